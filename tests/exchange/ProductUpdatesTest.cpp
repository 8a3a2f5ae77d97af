/*
 * Runs product and supplier updates against a ScriptedServer and checks what they leave in the
 * reference database, the grid, the register, the cache, the log and the message boxes. The
 * fixture wires a TProductUpdateContext to objects that record what happens; a test seeds rows,
 * builds a script, points the settings at the server's port, calls the update and reads the
 * results. The path under test is question, connection, greeting, identification, one EAN request
 * per product, then the announced number of answers, with good ones written to rows that already
 * exist.
 */
#include "exchange/ProductUpdates.h"

#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "exchange/ExchangeProtocol.h"
#include "platform/text/Text.h"
#include "references/RefCaches.h"
#include "references/RefRecords.h"
#include "tests/exchange/AnswerRecords.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

const std::string kInn = "7701234560";
const std::string kVersion = "3.2.10.0";
// Only the length counts: Texts() cuts this many characters (21) off a log line. The sample
// matches the moment held by the fixture's clock.
const std::string kStampLen = "05.03.2026 09:07:02: ";
const std::string kEan = "4600000000017";

// Other fields keep the defaults of ProductRecord; the name is built from the EAN so that a batch
// test can tell which record reached which row.
ProductRecord Rec(const std::string &ean) {
    ProductRecord r;
    r.ean = ean;
    r.name = "Продукт " + ean;
    return r;
}

// The raw strings hold no quotes around the value, because Json() has to supply them along with
// the escaping.
std::string Send(const std::string &line) {
    return R"({"send": )" + Json(line) + "}";
}
std::string Expect(const std::string &line) {
    return R"({"expect": )" + Json(line) + "}";
}
std::string Answer(const std::string &record) {
    return R"({"answer": )" + Json(record) + "}";
}
const std::string kClose = R"({"expect_close": true})";

// Greeting and the identification replied with `reply`, then `steps`.
std::string Script(const std::vector<std::string> &steps, const std::string &reply = "OK") {
    // The client must identify itself with kInn and kVersion before the given steps run.
    // Script({kClose}, "FAULT") makes four steps: the greeting, the expected INN line, the FAULT
    // reply and the wait for the client to close.
    std::string s = "[" + Send("Connected to server.") + ", " + Expect("INN " + kInn + " " + kVersion) +
                    ", " + Send(reply);
    for (const auto &step : steps)
        s += ", " + step;
    return s + "]";
}

// State shared by the helpers and checks of one test. Declaration order matters: log is built on
// clock, and ctx on org and log, and members are initialised from top to bottom.
class ProductUpdates : public ::testing::Test {
protected:
    RefOrg org;
    FixedClock clock{EncodeDateTime(2026, 3, 5, 9, 7, 2)};
    TExchangeLog log{clock};
    TextGrid products{10, 1, 1, 1};
    int reloads = 0;
    std::vector<bool> windowStates;
    TProductUpdateContext ctx{org.st, org.msg, log};

    ProductUpdates() {
        org.st.ExeVersion = kVersion;
        ctx.SG_Product = &products;
        ctx.bar = &org.bar;
        // Counts notices of changed references, which the tests take as the sign of a reload;
        // other kinds of change are ignored.
        org.st.Notice.Subscribe([this](TChange c) {
            if (c == TChange::References) ++reloads;
        });
        // The order of calls is kept, so a test can check that the window was disabled first and
        // enabled again at the end.
        ctx.EnableMainWindow = [this](bool on) { windowStates.push_back(on); };
        ctx.ReadTimeout = 5000;
    }

    // Call it once the server object exists, since its port is known only then.
    void UseServer(int port) { org.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(port); }

    db::Database &Ref() { return org.Ref(); }
    std::string Rows(const std::string &sql) { return org.Rows(org.Ref(), sql); }

    // LocRef is set to 1 so that a test can tell an updated row, which keeps it, from one inserted
    // anew, where it is NULL.
    void AddProductRow(const std::string &ean, const std::string &name) {
        db::Statement q(
            Ref(), "INSERT INTO Production (EAN13, Productname, LocRef, SelfMade) VALUES (:E, :N, 1, 0)");
        q.Bind(":E", ean).Bind(":N", name).Exec();
    }

    // A loaded register row (a receipt when `receipt`) of product `ean` from supplier inn/kpp.
    TDecl_Obj *AddRegisterRow(const std::string &ean, const std::string &inn = "7701234567",
                              const std::string &kpp = "770101001", bool receipt = true) {
        // One object goes into both lists under the same key, the row count plus one, so the
        // receipt list and the full list see the same data. With two rows present the new key is
        // "3".
        auto *row = new TDecl_Obj;
        TProduction p;
        p.EAN13 = ean;
        p.Productname = "старое имя";
        p.FNSCode = "999";
        row->Data.product = p;
        TSaler s;
        s.sInn = inn;
        s.sKpp = kpp;
        row->Data.sal = s;
        const std::string key = std::to_string(org.st.SLAllDecl->Count() + 1);
        org.st.SLAllDecl->Add(key, row);
        if (receipt)
            org.st.SLPrih->Add(key, row);
        return row;
    }

    // Empty lines are passed on uncut, because substr with a start beyond the end throws.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto &l : log.Lines())
            out.push_back(l.empty() ? l : l.substr(kStampLen.size()));
        return out;
    }

    // Fields of all entries stored under the key are joined into one list, so a duplicate entry
    // would show as extra fields. A null cache or an unknown key gives an empty list.
    static std::vector<std::string> Entry(TCacheList *cache, const std::string &key) {
        std::vector<std::string> out;
        for (int i = 0; cache && i < cache->Count(); ++i)
            if (cache->Strings(i) == key && cache->Objects(i))
                for (int j = 0; j < cache->Objects(i)->Count(); ++j)
                    out.push_back(cache->Objects(i)->Strings(j));
        return out;
    }

    // How the last RunOne ended.
    TRecordRefresh outcome = TRecordRefresh::Declined;

    // Performs one update, with the record for the question fixed to kEan whatever ean is asked
    // for, and requires that the script was played to its end. ASSERT_TRUE leaves only this
    // helper, so the calling test still goes on after a failure here.
    void RunOne(ScriptedServer &server, const std::string &ean = kEan) {
        UseServer(server.Port());
        outcome = UpdateProductFromServer(ctx, ean, Ref(), {"", "", kEan, "", "Старое имя"});
        ASSERT_TRUE(server.Finish()) << server.Outcome();
    }
};

TEST_F(ProductUpdates, OneProductOverwritesRowsGridRegisterAndCache) {
    AddProductRow(kEan, "Старое имя");
    org.Exec(Ref(), "INSERT INTO Production (EAN13, Productname) VALUES ('4600000000099', 'другое')");
    // Two register rows sharing one record, one of another product.
    TDecl_Obj *a = AddRegisterRow(kEan);
    // After this assignment both rows hold the same record. The update must change it in place:
    // giving each row a new record would part them, which the SameRecord check below would catch.
    auto *b = new TDecl_Obj;
    b->Data.product = a->Data.product;
    org.st.SLAllDecl->Add("shared", b);
    TDecl_Obj *other = AddRegisterRow("4600000000099");
    // A grid row of the product and one of another.
    const int g = products.AddRow();
    products.SetCell(2, g, kEan);
    const int h = products.AddRow();
    products.SetCell(2, h, "4600000000099");
    products.SetCell(4, h, "другое");
    // The cached entry: fields 0, 5, 6 and 7 must stay.
    auto *e = new TStringList(true);
    // Fields 1 to 4, 8 and 9 start with values unlike the answer's, so a field the update misses
    // is seen in the comparison.
    for (const char *f : {kEan.c_str(), "1", "старое", "1", "1", "PK5", "FALSE", "TRUE", "1", "2"})
        e->Add(f);
    ReferenceCache(org.st, rcProducts)->Add(kEan, e);
    // A remembered look-up of the product, which later resolved rows would be handed.
    auto *remembered = new TProduction_Obj;
    remembered->Data = a->Data.product.get();
    org.st.SLDeclProduction->Add(kEan, remembered);

    ProductRecord rec;
    ScriptedServer server(Script({Expect("EAN" + kEan), Send("1"), Answer(rec.Text()), kClose}));
    RunOne(server);
    EXPECT_EQ(outcome, TRecordRefresh::Done);

    ASSERT_EQ(org.msg.Log.size(), 1u);
    EXPECT_EQ(org.msg.Log[0].Kind, mkConfirm);
    EXPECT_EQ(org.msg.Log[0].Text,
              "Будет обновлена запись:\n\rНаименование продукции = 'Старое имя\n\r' EAN13 = " + kEan +
                  "\n\r\n\rПродолжить?");
    // LocRef is still 1, which shows that the row was updated and not inserted anew, and
    // ProducerCode 77 leads to the producer row checked next.
    EXPECT_EQ(
        Rows("SELECT EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, prodkod, prodcod, LocRef "
             "FROM Production ORDER BY EAN13"),
        kEan + "|200|" + rec.name + "|40.0|0.5|77|5900000001|590001001|1\n4600000000099||другое||||||\n");
    EXPECT_EQ(Rows("SELECT PK, FullName, INN, KPP, countrycode, RegionCode, Address FROM Producer"),
              "77|" + rec.fullName + "|5900000001|590001001|643|59|" + rec.address + "\n");

    // Column c is compared with item c - 3: column 3 with "200", column 9 with the KPP. The
    // strength has a comma here and in the cache (40,0), while the database gives 40.0; the
    // capacity has a point in all three.
    for (int c = 3; c <= 9; ++c)
        EXPECT_EQ(products.Cell(c, g), (std::vector<std::string>{"200", rec.name, "40,0", "0.5", rec.fullName,
                                                                 "5900000001", "590001001"}[c - 3]))
            << c;
    EXPECT_EQ(products.Cell(4, h), "другое");

    const TProduction &p = a->Data.product.get();
    EXPECT_EQ(p.FNSCode.str(), "200");
    EXPECT_EQ(p.Productname.str(), rec.name);
    EXPECT_EQ(p.AlcVol, 40.0L);
    EXPECT_EQ(p.Capacity, 0.5L);
    EXPECT_EQ(p.ProductNameF.str(), ProductDescription(rec.name, 40.0L, 0.5L));
    EXPECT_EQ(p.prod.pId.str(), "77");
    EXPECT_EQ(p.prod.pInn.str(), "5900000001");
    EXPECT_EQ(p.prod.pKpp.str(), "590001001");
    EXPECT_EQ(p.prod.pName.str(), rec.fullName);
    EXPECT_EQ(p.prod.pAddress.str(), rec.address);
    EXPECT_TRUE(b->Data.product.SameRecord(a->Data.product)); // still one shared record
    EXPECT_EQ(other->Data.product->Productname.str(), "старое имя");
    EXPECT_EQ(remembered->Data.Productname.str(), rec.name);
    EXPECT_EQ(remembered->Data.prod.pName.str(), rec.fullName);

    EXPECT_EQ(Entry(ReferenceCache(org.st, rcProducts), kEan),
              (std::vector<std::string>{kEan, "200", rec.name, "40,0", "0.5", "PK5", "FALSE", "TRUE",
                                        "5900000001", "590001001"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 " + kEan,
                           "Ответ на запрос найден. Выполняется прием информации... Выполнено",
                           "Справочник продукции обновлен. Добавлена запись с EAN13 " + kEan,
                       }));
}

TEST_F(ProductUpdates, UnknownProductIsNotAddedYetTheSuccessIsLogged) {
    ScriptedServer server(Script({Expect("EAN" + kEan), Send("1"), Answer(ProductRecord().Text()), kClose}));
    RunOne(server);
    EXPECT_EQ(outcome, TRecordRefresh::Failed) << "nothing was refreshed";
    // An update needs an existing row: without one neither the product nor its producer is stored
    // and no reload is announced, though the log ends with the same line as after a real update.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Production"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
    EXPECT_EQ(reloads, 0);
    ASSERT_EQ(Texts().size(), 4u);
    EXPECT_EQ(Texts()[3], "Справочник продукции обновлен. Добавлена запись с EAN13 " + kEan);
}

TEST_F(ProductUpdates, DuplicateRowsBecomeOneAndAnExistingProducerIsUpdated) {
    AddProductRow(kEan, "первая");
    AddProductRow(kEan, "вторая");
    org.Exec(Ref(),
             "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (5, 'Старый', '5900000001', '590001001'), "
             "(6, 'Чужой', '5900000002', '590001001')");
    ProductRecord rec;
    ScriptedServer server(Script({Expect("EAN" + kEan), Send("1"), Answer(rec.Text()), kClose}));
    RunOne(server);
    // The row is inserted anew, so its flags are back at their defaults.
    EXPECT_EQ(Rows("SELECT EAN13, Productname, LocRef IS NULL FROM Production"),
              kEan + "|" + rec.name + "|1\n");
    // Producers are matched by INN and KPP together: row 5 has both and gives way to the row with
    // key 77, while row 6 shares only the KPP and stays.
    EXPECT_EQ(Rows("SELECT PK, FullName FROM Producer ORDER BY PK"), "6|Чужой\n77|" + rec.fullName + "\n");
}

TEST_F(ProductUpdates, FailedWritesAreLoggedAndLeaveTheDatabaseAsItWas) {
    struct Case {
        const char *what;
        std::string alc, trigger;
        std::string product; // the Production row afterwards
        // The last two log lines: first the step that failed, then a summary naming the reference
        // that could not be filled.
        std::vector<std::string> tail;
    } cases[] = {
        {"bad number",
         "сорок",
         "",
         "Старое имя|",
         {"Неверное число в ответе сервера: \"сорок\"Ошибка", "Ошибка пополнения справочника продукции"}},
        {"product write refused",
         "40",
         "CREATE TRIGGER t BEFORE UPDATE ON Production BEGIN SELECT RAISE(ABORT, 'нет'); END",
         "Старое имя|",
         {"нетОшибка", "Ошибка пополнения справочника продукции"}},
        {"producer write refused",
         "40",
         "CREATE TRIGGER t BEFORE INSERT ON Producer BEGIN SELECT RAISE(ABORT, 'нет'); END",
         "Новое имя|77",
         {"Ответ на запрос найден. Выполняется прием информации... Ошибка",
          "Ошибка пополнения справочника производителей"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so the rows of the case before must go, and its trigger
        // too: the name t is used again, and CREATE TRIGGER fails on a name that exists.
        org.Exec(Ref(), "DELETE FROM Production; DELETE FROM Producer; DROP TRIGGER IF EXISTS t");
        AddProductRow(kEan, "Старое имя");
        if (!c.trigger.empty())
            org.Exec(Ref(), c.trigger);
        log.Clear();
        ProductRecord rec;
        rec.alc = c.alc;
        rec.name = "Новое имя";
        ScriptedServer server(Script({Expect("EAN" + kEan), Send("1"), Answer(rec.Text()), kClose}));
        RunOne(server);
        EXPECT_EQ(outcome, TRecordRefresh::Failed);
        // Name and producer code are joined by a bar, and a NULL code prints as nothing. In the
        // third case the product is stored before the producer insert fails and it stays stored:
        // the two writes are not undone together, yet the outcome is Failed.
        EXPECT_EQ(Rows("SELECT Productname, ProducerCode FROM Production"), c.product + "\n");
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
        const auto t = Texts();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()), c.tail);
    }
}

TEST_F(ProductUpdates, BrokenAnswersWriteNothingAndBrokenLinesEndQuietly) {
    AddProductRow(kEan, "Старое имя");
    ProductRecord rec;
    // A block that does not unpack, a record cut short, a line that is no block, then a good one.
    ScriptedServer server(
        Script({Expect("EAN" + kEan), Send("4"), R"({"answer_raw_hex": "00112233445566"})",
                Answer(rec.Text().substr(0, 100)), Send("NOTHING"), Answer(rec.Text()), kClose}));
    RunOne(server);
    EXPECT_EQ(Rows("SELECT Productname FROM Production"), rec.name + "\n");
    // Two lines for the connection and the request, then two for each of three answers. The record
    // cut short is reported in the same words as the block that does not unpack, and NOTHING
    // leaves no line at all, yet each of them uses up one of the four announced answers.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 " + kEan,
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           "Ответ на запрос найден. Выполняется прием информации... Выполнено",
                           "Справочник продукции обновлен. Добавлена запись с EAN13 " + kEan,
                       }));

    // One is no number and the other does not fit 32 bits; either way the update ends after the
    // request has been logged, with no message shown.
    for (const char *count : {"many", "99999999999"}) {
        log.Clear();
        ScriptedServer broken(Script({Expect("EAN" + kEan), Send(count), kClose}));
        RunOne(broken);
        EXPECT_EQ(outcome, TRecordRefresh::Failed) << count;
        EXPECT_EQ(Texts().size(), 2u) << count;
    }
    // One for each update run here: the good answer and the two bad counts.
    EXPECT_EQ(org.msg.Log.size(), 3u); // the questions only
}

TEST_F(ProductUpdates, AnswerAnnouncedAboveItsCapIsRefusedAndEndsTheUpdate) {
    AddProductRow(kEan, "Старое имя");
    ProductRecord rec;
    // 64 MiB, that is 67108864, is announced as OK67108864 but no such block is sent, so the
    // refusal has to rest on the announced size.
    const std::size_t count = std::size_t{64} << 20;
    // Two answers are promised, but the client must close after refusing the first and not wait
    // for the second.
    ScriptedServer server(
        Script({Expect("EAN" + kEan), Send("2"), Send("OK" + std::to_string(count)), kClose}));
    RunOne(server);
    EXPECT_EQ(Rows("SELECT Productname FROM Production"), "Старое имя\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 " + kEan,
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           BlockTooLargeText(count, kAnswerBlockCap.Packed),
                       }));
    EXPECT_EQ(org.msg.Log.size(), 1u); // the question only
}

TEST_F(ProductUpdates, NoRequestWithoutConsentOrIdentification) {
    AddProductRow(kEan, "Старое имя");
    UseServer(ClosedPort());
    // Answer 2 declines. With the port closed, an update that went on to connect would end in
    // Failed, so Declined and the empty log show that the question comes first.
    org.msg.Answers = {2};
    EXPECT_EQ(UpdateProductFromServer(ctx, kEan, Ref(), {}), TRecordRefresh::Declined);
    EXPECT_TRUE(log.Lines().empty());

    // None of these is the OK that Script replies by default, so the client must close without
    // sending an EAN request; a repeated greeting does not count as an identification accepted.
    for (const char *reply : {"FAULT", "NUPD", "Connected to server."}) {
        ScriptedServer server(Script({kClose}, reply));
        RunOne(server);
        EXPECT_EQ(outcome, TRecordRefresh::Failed) << reply;
        EXPECT_EQ(Rows("SELECT Productname FROM Production"), "Старое имя\n");
    }
    UseServer(ClosedPort());
    // no connection: nothing logged, the caller tells the failure
    EXPECT_EQ(UpdateProductFromServer(ctx, kEan, Ref(), {}), TRecordRefresh::Failed);
    // One question for the declined run, three for the refused identifications and one for the
    // closed port; the failures add no message of their own.
    EXPECT_EQ(org.msg.Log.size(), 5u);
}

TEST_F(ProductUpdates, SupplierEansLeaveOutPlaceholdersRepeatsAndOtherSuppliers) {
    AddRegisterRow("4600000000031");
    AddRegisterRow("2700000000015");
    AddRegisterRow("4600000000017");
    AddRegisterRow("4600000000031");
    AddRegisterRow("4600000000048", "7701234567", "770102001");
    AddRegisterRow("4600000000055", "7701234568", "770101001");
    AddRegisterRow("4600000000062", "7701234567", "770101001", false); // not a receipt
    // Order of first appearance is kept, not sorted. Left out are the placeholder 2700000000015,
    // the repeat, the row with another KPP, the row with another INN and the one missing from the
    // receipt list.
    EXPECT_EQ(SalerProductEans(org.st, "7701234567", "770101001"),
              (std::vector<std::string>{"4600000000031", "4600000000017"}));
    EXPECT_TRUE(SalerProductEans(org.st, "1", "2").empty());
}

TEST_F(ProductUpdates, SupplierBatchUpdatesItsProductsAndReportsTheListSize) {
    AddProductRow("4600000000031", "старое");
    AddProductRow("4600000000017", "старое");
    TDecl_Obj *first = AddRegisterRow("4600000000031");
    AddRegisterRow("2700000000015");
    AddRegisterRow("4600000000017");
    AddRegisterRow("4600000000048"); // the server knows nothing of it
    // Its capacity is not a number, so the answer arrives but the row must keep its old name.
    ProductRecord bad = Rec("4600000000017");
    bad.cap = "?";
    // One greeting and one identification serve the whole batch; the requests then follow in
    // register order on the same connection.
    ScriptedServer server(Script({Expect("EAN4600000000031"), Send("1"), Answer(Rec("4600000000031").Text()),
                                  Expect("EAN4600000000017"), Send("1"), Answer(bad.Text()),
                                  Expect("EAN4600000000048"), Send("-1"), kClose}));
    UseServer(server.Port());
    UpdateSalerProductsFromServer(ctx, Ref(), {"ООО \"Поставщик\"", "7701234567", "770101001"});
    ASSERT_TRUE(server.Finish()) << server.Outcome();

    const std::string who = "Поставщик = ООО \"Поставщик\"\n\r ИНН = 7701234567 КПП = 770101001\n\r";
    ASSERT_EQ(org.msg.Log.size(), 2u);
    // Three is the number of distinct products found for the supplier, and both texts give it,
    // though just one row is written: the second product has a bad capacity and the third is
    // answered with -1.
    EXPECT_EQ(org.msg.Log[0].Text, "Будет обновлено 3 записей c продукцией\n\r" + who + "\n\rПродолжить?");
    EXPECT_EQ(org.msg.Log[1].Text, "УСПЕШНО обновлено 3 записей c продукцией\n\r" + who);
    EXPECT_EQ(org.msg.Log[1].Kind, mkInfo);
    EXPECT_EQ(Rows("SELECT EAN13, Productname FROM Production ORDER BY EAN13"),
              "4600000000017|старое\n4600000000031|Продукт 4600000000031\n");
    EXPECT_EQ(first->Data.product->Productname.str(), "Продукт 4600000000031");
    EXPECT_EQ(reloads, 1);
    // The main window is disabled once before the work and enabled once after it, not around each
    // product.
    EXPECT_EQ(windowStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(org.bar.Caption, "Выполняется обновление продукции поставщика ... ");
    EXPECT_EQ(org.bar.Max, 2);
    // Starts at 0 and moves on after each of the three products, failed ones included.
    EXPECT_EQ(org.bar.Positions, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(org.bar.Visible);
    // Batch failures pass silently.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Cервер: Вы подключены к серверу"}));
}

TEST_F(ProductUpdates, ListBatchCountsTheProductsWritten) {
    AddProductRow("4600000000017", "старое");
    AddProductRow("4600000000031", "старое");
    org.Exec(Ref(), "CREATE TRIGGER t BEFORE INSERT ON Producer BEGIN SELECT RAISE(ABORT, 'нет'); END");
    ProductRecord bad = Rec("4600000000031");
    bad.alc = "x";
    // One request may bring several records: the first is answered with two, so the number of
    // writes cannot be taken from the number of requests or of products listed.
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("2"), Answer(Rec("4600000000017").Text()),
                                  Answer(bad.Text()), Expect("EAN4600000000099"), Send("1"),
                                  Answer(Rec("4600000000099").Text()), kClose}));
    UseServer(server.Port());
    UpdateProductsFromServer(ctx, Ref(), {"4600000000017", "4600000000099"});
    ASSERT_TRUE(server.Finish()) << server.Outcome();

    ASSERT_EQ(org.msg.Log.size(), 2u);
    EXPECT_EQ(org.msg.Log[0].Text, "Будет обновлено 2 записей c продукцией\n\rПродолжить?");
    // The producer failure still counts; the bad number and the unknown product do not.
    EXPECT_EQ(org.msg.Log[1].Text, "УСПЕШНО обновлено 1 записей c продукцией");
    EXPECT_EQ(org.bar.Caption, "Выполняется обновление продукции ... ");
    EXPECT_EQ(Rows("SELECT EAN13, Productname FROM Production ORDER BY EAN13"),
              "4600000000017|Продукт 4600000000017\n4600000000031|старое\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
    EXPECT_EQ(reloads, 1);
}

TEST_F(ProductUpdates, BatchBrokenMidwayKeepsWhatWasWrittenAndShowsNothing) {
    AddProductRow("4600000000017", "старое");
    AddProductRow("4600000000031", "старое");
    // FAULT in place of a count breaks the batch at its second product; the first has been written
    // by then and is not undone.
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("1"), Answer(Rec("4600000000017").Text()),
                                  Expect("EAN4600000000031"), Send("FAULT"), kClose}));
    UseServer(server.Port());
    UpdateProductsFromServer(ctx, Ref(), {"4600000000017", "4600000000031"});
    ASSERT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_EQ(Rows("SELECT Productname FROM Production ORDER BY EAN13"), "Продукт 4600000000017\nстарое\n");
    EXPECT_EQ(org.msg.Log.size(), 1u);
    // A batch cut off midway announces no reload even though a row changed, but the window must
    // still be enabled and the bar hidden.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(windowStates, (std::vector<bool>{false, true}));
    EXPECT_FALSE(org.bar.Visible);

    // No connection at all: the same quiet end.
    UseServer(ClosedPort());
    windowStates.clear();
    UpdateProductsFromServer(ctx, Ref(), {"4600000000017"});
    EXPECT_EQ(org.msg.Log.size(), 2u);
    EXPECT_EQ(reloads, 0);
    // Accepts a window that was never disabled as well as one enabled again; what matters is that
    // it is not left disabled.
    EXPECT_TRUE(windowStates.empty() || windowStates.back());
    EXPECT_FALSE(org.bar.Visible);
}

TEST_F(ProductUpdates, RefusedIdentificationInABatchStillReloadsAndReports) {
    AddRegisterRow("4600000000017");
    ScriptedServer server(Script({kClose}, "FAULT"));
    UseServer(server.Port());
    UpdateSalerProductsFromServer(ctx, Ref(), {"П", "7701234567", "770101001"});
    ASSERT_TRUE(server.Finish()) << server.Outcome();
    // The supplier report gives the list size, 1, although no product was requested; the list
    // batch below gives its writes, 0.
    EXPECT_EQ(org.msg.LastText(),
              "УСПЕШНО обновлено 1 записей c продукцией\n\rПоставщик = П\n\r ИНН = 7701234567 "
              "КПП = 770101001\n\r");
    EXPECT_EQ(reloads, 1);

    ScriptedServer again(Script({kClose}, "FAULT"));
    UseServer(again.Port());
    UpdateProductsFromServer(ctx, Ref(), {"4600000000017"});
    ASSERT_TRUE(again.Finish()) << again.Outcome();
    EXPECT_EQ(org.msg.LastText(), "УСПЕШНО обновлено 0 записей c продукцией");
}

TEST_F(ProductUpdates, SupplierRecordUpdateAsksNothingAndWritesNothing) {
    org.Exec(
        Ref(),
        "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP) VALUES ('S1', 'Имя', '7701234567', '770101001')");
    for (const char *reply : {"RFEX", "OK", "FAULT"}) {
        std::vector<std::string> steps;
        // RFEX is the one reply here that the client must answer, with a line OK, before it
        // closes; after OK or FAULT it closes without sending more.
        if (std::string(reply) == "RFEX")
            steps.push_back(Expect("OK"));
        steps.push_back(kClose);
        ScriptedServer server(Script(steps, reply));
        UseServer(server.Port());
        const TRecordRefresh r = UpdateSalerFromServer(ctx, {"", "", "Имя", "7701234567", "770101001"});
        EXPECT_EQ(r, std::string(reply) == "FAULT" ? TRecordRefresh::Failed : TRecordRefresh::Done) << reply;
        ASSERT_TRUE(server.Finish()) << reply << ": " << server.Outcome();
    }
    UseServer(ClosedPort());
    EXPECT_EQ(UpdateSalerFromServer(ctx, {"", "", "Имя", "7701234567", "770101001"}), TRecordRefresh::Failed);
    // The port is still closed, so a result of Failed would mean that a connection was tried in
    // spite of the refusal.
    org.msg.Answers = {2};
    EXPECT_EQ(UpdateSalerFromServer(ctx, {"", "", "Имя", "7701234567", "770101001"}), TRecordRefresh::Declined);
    EXPECT_EQ(org.msg.Log[0].Text,
              "Будет обновлена запись:\n\rНаименование поставщика = 'Имя'\n\rИНН = 7701234567    "
              "КПП = 770101001.\n\r\n\rПродолжить?");
    // Done tells only that the server took the identification, not that a record changed: the row
    // is still as it was inserted.
    EXPECT_EQ(Rows("SELECT PK, OrgName FROM Saler"), "S1|Имя\n");
    // One line for each server that took the connection, whatever it replied; the closed port and
    // the declined question log nothing.
    EXPECT_EQ(Texts(), (std::vector<std::string>(3, "Cервер: Вы подключены к серверу")));
}

} // namespace
} // namespace dh::test
