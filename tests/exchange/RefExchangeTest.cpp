#include "exchange/RefExchange.h"

#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/RefCacheRefresh.h"
#include "platform/text/Text.h"
#include "references/RefCaches.h"
#include "register/RegisterGrids.h"
#include "tests/exchange/AnswerRecords.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

const std::string kInn = "7701234560";
const std::string kVersion = "3.2.10.0";
// Only the length of this text is used, 21 characters, to cut the stamp off a log line. It has to
// keep the shape of the stamp the log writes, or every expected text shifts.
const std::string kStampLen = "05.03.2026 09:07:02: ";

// Parses a record without a server, for tests that call the cache routines directly. The text is
// converted from UTF-8 to CP1251 first, so that a Cyrillic letter takes one byte instead of two.
TProductAnswer ProductAnswer(const ProductRecord &r) {
    TPayloadStream s(text::Utf8ToCp1251(r.Text()));
    return ReadProductAnswer(s);
}
// The second argument of the reader follows the length of the INN: a 12-character one such as
// 590000000123 gives 2, any other length gives 0.
TOrganisationAnswer OrgAnswer(const OrgRecord &r) {
    TPayloadStream s(text::Utf8ToCp1251(r.Text()));
    return ReadOrganisationAnswer(s, r.inn.size() == 12 ? 2 : 0);
}

// Builds one script step as a JSON object. The raw string has no quotes around the value, so Json
// has to supply them along with any escaping.
std::string Send(const std::string &line) {
    return R"({"send": )" + Json(line) + "}";
}
std::string Expect(const std::string &line) {
    return R"({"expect": )" + Json(line) + "}";
}
// Takes the plain record text; packing it for the line is left to the server that plays the step.
std::string Answer(const std::string &record) {
    return R"({"answer": )" + Json(record) + "}";
}

// Greeting and an accepted identification, then `steps`.
std::string Script(const std::vector<std::string> &steps) {
    std::string s = "[" + Send("Connected to server.") + ", " + Expect("INN " + kInn + " " + kVersion) +
                    ", " + Send("OK");
    // Three handshake steps already stand in the array, so each further step can be preceded by a
    // comma with no special case for the first one. An empty list still gives valid JSON.
    for (const auto &step : steps)
        s += ", " + step;
    return s + "]";
}

// Gives each test its own database, clock, log and grid. GoogleTest builds a new fixture object
// per test, so rows, caches and log lines do not carry over from one test to the next.
class RefExchange : public ::testing::Test {
protected:
    RefOrg org;
    // Must stay declared above the log: members are built in order of declaration, and the log is
    // constructed from this clock. The fixed time keeps the stamps the same on every run.
    FixedClock clock{EncodeDateTime(2026, 3, 5, 9, 7, 2)};
    TExchangeLog log{clock};
    TextGrid grid{3, 2, 1, 1};

    RefExchange() {
        grid.SetFooter(true);
        // Three headers for three columns: column 0 has no title, column 1 holds the request text
        // and column 2 its status. AddRequest and the checks on grid.Cell rely on these positions.
        grid.SetHeaders({"", "Сообщение", "Статус"});
    }

    // Returns the row index, which tests keep to look up the status of that request after the
    // exchange. Requests go out in the order the rows were added, so the scripts must list them in
    // the same order.
    int AddRequest(const std::string &text, const std::string &status) {
        int r = grid.AddRow();
        grid.SetCell(1, r, text);
        grid.SetCell(2, r, status);
        return r;
    }

    // Runs the exchange against the script; true when the server saw exactly its script.
    bool Run(ScriptedServer &server) {
        // The outcome of ExchangeQueries is dropped here, and tests that need it call the function
        // themselves. The return value speaks only for the server's side of the conversation, so a
        // true result says nothing about statuses or tables.
        TRefExchangeOptions options;
        options.ReadTimeout = 5000;
        ExchangeQueries(org.st, org.msg, log, grid, "127.0.0.1:" + std::to_string(server.Port()), kInn,
                        kVersion, options);
        return server.Finish();
    }

    // Log lines without their time stamps.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        // The log closes with an empty line, which has no stamp. It is passed through as it is,
        // because substr with position 21 on an empty string would throw std::out_of_range.
        for (const auto &l : log.Lines())
            out.push_back(l.empty() ? l : l.substr(kStampLen.size()));
        return out;
    }

    // Reads from the reference database. The result is one string, with fields joined by "|" and
    // each row ended by a line break, so an empty result compares equal to "".
    std::string Rows(const std::string &sql) { return org.Rows(org.Ref(), sql); }

    // Collects the fields stored under a key. A null cache, an absent key and an entry without
    // fields all give an empty vector. If the key occurred twice, the fields of both entries would
    // be joined, so a size check such as 10 also shows that there is just one entry.
    static std::vector<std::string> Entry(TCacheList *cache, const std::string &key) {
        std::vector<std::string> out;
        for (int i = 0; cache && i < cache->Count(); ++i)
            if (cache->Strings(i) == key && cache->Objects(i))
                for (int j = 0; j < cache->Objects(i)->Count(); ++j)
                    out.push_back(cache->Objects(i)->Strings(j));
        return out;
    }
};

const std::string kEanQuery = "Запрос кода EAN13 4600000000017";

// Pins the line sent for each shape of request text. What follows the 18-character prefix is told
// apart by its length: 22 or 24 characters are a 3-character code with a 10- or 12-digit INN and a
// 9-digit KPP, while 29 or 32 are a 13-digit code with a 7- or 10-digit INN and a KPP. With a
// producer present, the code is padded to 13 and the INN to 12. The longest line is cut to 13 + 12
// + 9 = 34 characters. Organisation lines are not padded.
TEST(RefRequestTexts, QueryLinesFollowTheLengthOfTheRequestText) {
    const std::string p = kQueryEanPrefix; // 18 characters
    struct Case {
        std::string text, line;
    } cases[] = {
        {p + "4600000000017", "EAN4600000000017"},
        {p + "46000000000171", "EAN46000000000171"},
        {p + "200" + "5900000001" + "590001001", "EAN200          5900000001  590001001"},
        {p + "200" + "590000000123" + "590001001", "EAN200          590000000123590001001"},
        {p + "4600000000017" + "1234567" + "590001001", "EAN46000000000171234567     590001001"},
        {p + "4600000000017" + "5900000001" + "590001001", "EAN46000000000175900000001  590001001"},
        {p + "500", "EAN500"}, // a beer kind code in place of an EAN13
        {p + std::string(40, '9'), "EAN" + std::string(34, '9')},
        {"Запрос ИНН 7701234567/КПП 770101001", "INN7701234567770101001"},
        {"Запрос ИНН 770123456789/КПП 770101001", "INN770123456789770101001"},
    };
    for (const auto &c : cases) {
        // One table serves both builders: the kind read from the text picks the function, so a
        // text classified wrongly also shows up here as a wrong line.
        const bool product = RequestKind(c.text) == TRequestKind::ProductQuery;
        EXPECT_EQ(product ? ProductQueryLine(c.text) : OrganisationQueryLine(c.text), c.line) << c.text;
    }
}

// Kinds are recognised by the beginning of the text, and a truncated beginning such as "EAN1"
// gives None. Whether a row is pending depends on text and status together, so the same status can
// mean different things for a query and an addition.
TEST(RefRequestTexts, KindsAndPendingStatuses) {
    EXPECT_EQ(RequestKind(kEanQuery), TRequestKind::ProductQuery);
    EXPECT_EQ(RequestKind("Запрос ИНН 7701234567/КПП 770101001"), TRequestKind::OrganisationQuery);
    EXPECT_EQ(RequestKind("Добавление EAN13 500"), TRequestKind::ProductAddition);
    EXPECT_EQ(RequestKind("Добавление ИНН 7701234567/КПП 770101001"), TRequestKind::OrganisationAddition);
    EXPECT_EQ(RequestKind("Запрос кода EAN1"), TRequestKind::None);
    EXPECT_EQ(RequestKind(""), TRequestKind::None);

    EXPECT_TRUE(RequestPending(kEanQuery, kQueryPrepared));
    EXPECT_TRUE(RequestPending(kEanQuery, kAnswerNotFound));
    EXPECT_TRUE(RequestPending(kEanQuery, kAdditionSent)); // a taken addition is queried next
    EXPECT_FALSE(RequestPending(kEanQuery, kRefFilled));
    // Text after the filled status does not reopen the request, so the status cannot be tested for
    // plain equality.
    EXPECT_FALSE(RequestPending(kEanQuery, std::string(kRefFilled) + " (повтор)"));
    EXPECT_TRUE(RequestPending("Добавление EAN13 500", kAdditionFailed));
    // The counterpart of the query case above: with the status "sent" an addition is finished,
    // while a query is still to be asked. This is what lets an accepted addition become a query
    // just by changing its text.
    EXPECT_FALSE(RequestPending("Добавление EAN13 500", kAdditionSent));
    // A text of no known kind is not pending, even with a status that would make a query go out.
    EXPECT_FALSE(RequestPending("Прочее", kQueryPrepared));
}

// Follows one product answer through every place it has to reach: the grid status, both tables,
// both caches, a loaded register row and the log.
TEST_F(RefExchange, ProductAnswerIsWrittenWithBoundTextsIntoTableCachesAndRegisterRows) {
    // A register row still showing the product as not found.
    auto *row = new TDecl_Obj;
    // The register row carries the right EAN13 but a placeholder name. Only the exchange can turn
    // it into the name from the answer, which makes the change visible afterwards.
    TProduction missing;
    missing.EAN13 = "4600000000017";
    missing.Productname = "Продукция не найдена";
    row->Data.product = missing;
    org.st.SLAllDecl->Add("1", row);

    const int r = AddRequest(kEanQuery, kQueryPrepared);
    ProductRecord rec;
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("1"), Answer(rec.Text()), Expect("EOQR"),
                                  R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    EXPECT_EQ(grid.Cell(2, r), "Справочник пополнен");
    // LocRef is read as "IS NULL", and the 1 at the end of the expected row means it was left
    // unset by the insert. The code 77 in ProducerCode is the PK of the producer row written from
    // the same answer.
    EXPECT_EQ(Rows("SELECT EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, prodkod, prodcod, "
                   "LocRef IS NULL FROM Production"),
              "4600000000017|200|" + rec.name + "|40.0|0.5|77|5900000001|590001001|1\n");
    EXPECT_EQ(Rows("SELECT PK, FullName, INN, KPP, countrycode, RegionCode, Address FROM Producer"),
              "77|" + rec.fullName + "|5900000001|590001001|643|59|" + rec.address + "\n");

    // The cache holds texts, the table numbers: the strength is "40,0" here and 40.0 in the query
    // above. Field order and spelling are part of the check, including the upper-case "TRUE" of
    // products and producers, which differs from the "True" of suppliers.
    EXPECT_EQ(Entry(org.st.ListProduction.get(), "4600000000017"),
              (std::vector<std::string>{"4600000000017", "200", rec.name, "40,0", "0.5", "77", "TRUE", "TRUE",
                                        "5900000001", "590001001"}));
    EXPECT_EQ(Entry(org.st.ListProducer.get(), "77"),
              (std::vector<std::string>{"77", rec.fullName, "5900000001", "590001001", "643", "59",
                                        rec.address, "TRUE", "TRUE"}));
    EXPECT_EQ(row->Data.product->Productname.str(), rec.name);
    EXPECT_EQ(row->Data.product->AlcVol, 40.0L);
    EXPECT_EQ(row->Data.product->prod.pInn.str(), "5900000001");

    // Progress and result share one line: "Выполнено" is appended to the line that announced the
    // answer. The empty last entry is the blank line that closes the log.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 4600000000017... ",
                           "Ответ на запрос найден. Выполняется прием информации... Выполнено",
                           "Справочник продукции обновлен. Добавлена запись с EAN13 4600000000017",
                           "Cервер: Вы отключены от сервера",
                           "",
                       }));
}

// Product and producer of one answer are not written as a unit. When the producer fails, the
// product stays in its table, in the cache and in the register rows, while the request as a whole
// is marked as failed.
TEST_F(RefExchange, NewProductWhoseProducerFailsIsKeptInTableCacheAndRegisterRows) {
    auto *row = new TDecl_Obj;
    TProduction missing;
    missing.EAN13 = "4600000000017";
    missing.Productname = "Продукция не найдена";
    row->Data.product = missing;
    org.st.SLAllDecl->Add("1", row);
    // The trigger makes SQLite refuse each insert into Producer and leaves Production alone, so
    // the failure falls exactly between the two writes.
    org.Exec(org.Ref(), "CREATE TRIGGER no_producer BEFORE INSERT ON Producer BEGIN SELECT RAISE(ABORT, 'x'); END");

    const int r = AddRequest(kEanQuery, kQueryPrepared);
    ProductRecord rec;
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("1"), Answer(rec.Text()), Expect("EOQR"),
                                  R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    EXPECT_EQ(grid.Cell(2, r), "Ошибка пополнения справочника");
    // The product keeps ProducerCode 77 although no producer with that key exists, as the next
    // check shows.
    EXPECT_EQ(Rows("SELECT EAN13, Productname, ProducerCode FROM Production"), "4600000000017|" + rec.name + "|77\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
    EXPECT_EQ(Entry(org.st.ListProduction.get(), "4600000000017").size(), 10u);
    // The producer cache must not run ahead of its table: a refused row is not cached either.
    EXPECT_TRUE(Entry(org.st.ListProducer.get(), "77").empty());
    EXPECT_EQ(row->Data.product->Productname.str(), rec.name);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 4600000000017... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка",
                           "Ошибка пополнения справочника производителей",
                           "Cервер: Вы отключены от сервера",
                           "",
                       }));
}

// Three rows share the EAN13 of the answer, one of them with the placeholder "Укажите" as prodkod,
// and a fourth row has another EAN13. The exchange has to reduce the three to one without touching
// the fourth.
TEST_F(RefExchange, DuplicateAndPlaceholderRowsBecomeOneAndTheCachedEntryIsReplacedInPlace) {
    org.Exec(org.Ref(),
             "INSERT INTO Production (EAN13, Productname, prodkod, LocRef, SelfMade) VALUES "
             "('4600000000017', 'старое 1', 'Укажите', 1, 1), ('4600000000017', 'старое 2', '1', 1, 1), "
             "('4600000000017', 'старое 3', '2', 1, 1), ('4600000000099', 'другое', '3', 1, 1)");
    // This producer has another PK, 5, but the INN and KPP of the answer. It must be matched by
    // those two fields, after which its PK becomes 77.
    org.Exec(org.Ref(),
             "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (5, 'Старый', '5900000001', '590001001')");
    TCacheList &products = *ReferenceCache(org.st, rcProducts);
    // The keys go in unsorted, with the one being replaced in the middle. Finding it at index 1
    // afterwards tells a replacement in place from a removal followed by an append, which would
    // put it at index 2.
    for (const char *ean : {"4600000000099", "4600000000017", "4600000000055"}) {
        auto *e = new TStringList(true);
        e->Add(ean);
        e->Add("old");
        products.Add(ean, e);
    }
    // The cached producer starts with a single field, so the 9 fields found later can only come
    // from the answer.
    auto *producer = new TStringList(true);
    producer->Add("77");
    ReferenceCache(org.st, rcProducers)->Add("77", producer);

    // A row whose last answer was "not found" is still pending, so it is asked again and can be
    // filled.
    AddRequest(kEanQuery, kAnswerNotFound);
    ProductRecord rec;
    // A decimal point is used here, while the cached strength in the first product test has a
    // comma. Both forms are read as numbers, and the cache shows each in its own spelling.
    rec.alc = "12.5";
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("1"), Answer(rec.Text()), Expect("EOQR"),
                                  R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    // One row of the EAN13 is left, inserted anew (flags at their defaults); the other EAN13 is untouched.
    EXPECT_EQ(Rows("SELECT EAN13, Productname, AlcVol, LocRef IS NULL FROM Production ORDER BY EAN13"),
              "4600000000017|" + rec.name + "|12.5|1\n4600000000099|другое||0\n");
    // The producer with that INN and KPP is updated, not added.
    EXPECT_EQ(Rows("SELECT PK, FullName FROM Producer"), "77|" + rec.fullName + "\n");
    ASSERT_EQ(products.Count(), 3);
    EXPECT_EQ(products.Strings(1), "4600000000017");
    EXPECT_EQ(Entry(&products, "4600000000017").at(3), "12.5");
    EXPECT_EQ(Entry(&products, "4600000000017").size(), 10u);
    EXPECT_EQ(Entry(ReferenceCache(org.st, rcProducers), "77").size(), 9u);
    EXPECT_EQ(Entry(&products, "4600000000099"), (std::vector<std::string>{"4600000000099", "old"}));
}

// Covers the replies that bring no record. After a count of 1 or more, one reply follows per
// announced answer, and a line such as NOTFOUND may stand in place of a record. Counts of 0 and -1
// are followed by nothing, and the next query comes at once.
TEST_F(RefExchange, UnansweredQueriesAndEmptyCounts) {
    const int unknown = AddRequest(kEanQuery, kQueryPrepared);
    const int own = AddRequest("Запрос кода EAN13 2700000000015", kQueryPrepared);
    const int none = AddRequest("Запрос кода EAN13 4600000000031", kAnswerNotFound);
    // This row and the next have no Expect step in the script. If either were sent, the server
    // would see a line it does not expect and Run would return false.
    const int filled = AddRequest("Запрос кода EAN13 4600000000048", kRefFilled);
    const int foreign = AddRequest("Прочее", kQueryPrepared);
    // A count of -1 leaves the status as it was, just as 0 does, and the exchange goes on with the
    // next row.
    const int negative = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kQueryPrepared);
    const int answeredFirst = AddRequest("Запрос кода EAN13 4600000000079", kQueryPrepared);
    ProductRecord rec;
    rec.ean = "4600000000079";
    ScriptedServer server(
        Script({Expect("EAN4600000000017"), Send("1"), Send("NOTFOUND"), Expect("EAN2700000000015"),
                Send("1"), Send("NO"), Expect("EAN4600000000031"), Send("0"),
                Expect("INN7701234567770101001"), Send("-1"), Expect("EAN4600000000079"), Send("2"),
                Answer(rec.Text()), Send("NONE"), Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    // Both this row and the next were told that one answer exists and got a line without a record,
    // yet only this one changes. The status of 2700000000015 stays "prepared" and its log line
    // stays without a result.
    EXPECT_EQ(grid.Cell(2, unknown), "Ответ на запрос не найден");
    EXPECT_EQ(grid.Cell(2, own), "Запрос подготовлен к отправке");
    EXPECT_EQ(grid.Cell(2, none), "Ответ на запрос не найден");
    EXPECT_EQ(grid.Cell(2, filled), "Справочник пополнен");
    EXPECT_EQ(grid.Cell(2, foreign), "Запрос подготовлен к отправке");
    EXPECT_EQ(grid.Cell(2, negative), "Запрос подготовлен к отправке");
    EXPECT_EQ(grid.Cell(2, answeredFirst), "Справочник пополнен"); // a later empty line does not undo it
    EXPECT_EQ(Rows("SELECT EAN13 FROM Production"), "4600000000079\n");
    // A log line stays open until another one is started. That is why the reply to the second
    // announced answer for 4600000000079 continues the line written about the first.
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Cервер: Вы подключены к серверу",
                  "Запрос справочника продукции по EAN13 4600000000017... Ответ на запрос не найден",
                  "Свяжитесь с оператором сервера для пополнения справочников в базе данных сервера",
                  "Запрос справочника продукции по EAN13 2700000000015... ",
                  "Запрос справочника продукции по EAN13 4600000000031... ",
                  "Запрос справочника организации ИНН 7701234567/КПП 770101001... ",
                  "Запрос справочника продукции по EAN13 4600000000079... ",
                  "Ответ на запрос найден. Выполняется прием информации... Выполнено",
                  "Справочник продукции обновлен. Добавлена запись с EAN13 4600000000079Ответ на запрос не "
                  "найден",
                  "Свяжитесь с оператором сервера для пополнения справочников в базе данных сервера",
                  "Cервер: Вы отключены от сервера",
                  "",
              }));
}

// The outcome tells the caller whether the exchange ran through: only then may it reload
// its views and say so.
TEST_F(RefExchange, OutcomeSaysWhetherTheExchangeRanThrough) {
    // Four endings of an exchange, one per table row. Refused means the server answered the
    // identification with something other than OK, NotConnected that no connection came about, and
    // Broken that a reply in the middle could not be used.
    struct Case {
        const char *name;
        std::string script; // empty: nobody listens
        TExchangeOutcome outcome;
    } cases[] = {
        {"ran through", Script({Expect("EAN4600000000017"), Send("0"), Expect("EOQR"), R"({"expect_close": true})"}),
         TExchangeOutcome::Done},
        {"nobody listens", "", TExchangeOutcome::NotConnected},
        {"identification refused",
         "[" + Send("Connected to server.") + ", " + Expect("INN " + kInn + " " + kVersion) + ", " + Send("FAULT") +
             R"(, {"expect_close": true}])",
         TExchangeOutcome::Refused},
        {"count line broken", Script({Expect("EAN4600000000017"), Send("many"), Expect("EOQR"), R"({"expect_close": true})"}),
         TExchangeOutcome::Broken},
    };
    for (const Case &c : cases) {
        // A count of 0 leaves the request pending, so a row left from the previous case would be
        // sent again. The script expects one query, and a second EAN line would break it.
        grid.ClearRows();
        AddRequest(kEanQuery, kQueryPrepared);
        TRefExchangeOptions options;
        options.ReadTimeout = 5000;
        // For the empty script no server is created, and the client is pointed at a port where
        // nobody listens.
        if (c.script.empty()) {
            EXPECT_EQ(ExchangeQueries(org.st, org.msg, log, grid, "127.0.0.1:" + std::to_string(ClosedPort()), kInn,
                                      kVersion, options),
                      TExchangeOutcome::NotConnected);
            continue;
        }
        ScriptedServer server(c.script);
        EXPECT_EQ(ExchangeQueries(org.st, org.msg, log, grid, "127.0.0.1:" + std::to_string(server.Port()), kInn,
                                  kVersion, options),
                  c.outcome)
            << c.name;
        // Checks the server's side as well as the outcome. In the case of the unreadable count
        // "many", the script still expects EOQR, so the client has to end the queries in order
        // before it closes.
        EXPECT_TRUE(server.Finish()) << c.name << ": " << server.Outcome();
    }
}

// EOQR belongs to the conversation even when there is nothing to ask; the script has it directly
// after the identification.
TEST_F(RefExchange, FilledGridSendsNoQueryButEndsTheQueries) {
    AddRequest(kEanQuery, kRefFilled);
    ScriptedServer server(Script({Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();
}

// Two organisation answers in one exchange: the first updates an existing supplier and adds its
// licence, the second goes into the Producer table.
TEST_F(RefExchange, SupplierAnswerUpdatesTheSupplierAndStoresItsLicence) {
    // The row is found by its INN and KPP, not by its PK: S1 becomes S100. LocRef is set to 1 so
    // that the later check can tell an update, which keeps it, from a new row.
    org.Exec(org.Ref(),
             "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) VALUES "
             "('S1', 'Старое имя', '7701234567', '770101001', '50', 'старый адрес', 1, 0)");
    // Cached under S100, the key the answer brings, and with an old name. The entry can therefore
    // be replaced, while an entry under S1 would not match.
    auto *cached = new TStringList(true);
    for (const char *f : {"S100", "старое", "7701234567", "770101001", "50", "", "True", "True"})
        cached->Add(f);
    ReferenceCache(org.st, rcSalers)->Add("S100", cached);

    const int supplier = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kQueryPrepared);
    const int producer = AddRequest("Запрос ИНН 590000000123/КПП 590101001", kQueryPrepared);
    OrgRecord sal;
    OrgRecord prod;
    // Everything that identifies this organisation is set apart from the supplier's record, so a
    // mix-up of the two answers would show in the tables. The kind "643" comes back as the country
    // code of the producer.
    prod.pk = "42";
    prod.name = "АО \"Винзавод\"";
    prod.inn = "590000000123";
    prod.kpp = "590101001";
    prod.kind = "643";
    prod.region = "59";
    ScriptedServer server(Script({Expect("INN7701234567770101001"), Send("1"), Answer(sal.Text()),
                                  Expect("INN590000000123590101001"), Send("1"), Answer(prod.Text()),
                                  Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    EXPECT_EQ(grid.Cell(2, supplier), "Справочник пополнен");
    EXPECT_EQ(grid.Cell(2, producer), "Справочник пополнен");
    EXPECT_EQ(Rows("SELECT PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef FROM Saler"),
              "S100|" + sal.name + "|7701234567|770101001|77|" + sal.address + "|1\n");
    // The column saler_pk holds the INN 7701234567, not the supplier's PK S100, and the KPP stands
    // in its own column. Dates are stored with a time part, while the cache further down has them
    // as 01.02.2025 and 31.01.2030.
    EXPECT_EQ(
        Rows("SELECT PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp FROM Saler_license"),
        "L900|7701234567|АБ|0012345|2025-02-01 00:00:00|2030-01-31 00:00:00|" + sal.regorg + "|770101001\n");
    EXPECT_EQ(Rows("SELECT PK, FullName, INN, KPP, countrycode, RegionCode FROM Producer"),
              "42|" + prod.name + "|590000000123|590101001|643|59\n");

    EXPECT_EQ(Entry(ReferenceCache(org.st, rcSalers), "S100"),
              (std::vector<std::string>{"S100", sal.name, "7701234567", "770101001", "77", sal.address,
                                        "True", "True"}));
    // The licence had no cached entry before and gets one here, unlike the supplier, whose entry
    // was replaced.
    EXPECT_EQ(Entry(ReferenceCache(org.st, rcLicenses), "L900"),
              (std::vector<std::string>{"L900", "АБ", "0012345", "01.02.2025", "31.01.2030", sal.regorg,
                                        "7701234567", "770101001"}));
    EXPECT_EQ(ReferenceCache(org.st, rcProducers)->Count(), 0); // producers of this answer stay out

    // The supplier and its licence are reported on separate lines, and "Выполнено" follows the
    // supplier's line. For the producer it stands on the line announcing the answer, as it does
    // for products.
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Cервер: Вы подключены к серверу",
                  "Запрос справочника организации ИНН 7701234567/КПП 770101001... ",
                  "Ответ на запрос найден. Выполняется прием информации... ",
                  "Справочник организаций обновлен. Добавлена запись с ИНН 7701234567/КПП 770101001Выполнено",
                  "Справочник организаций обновлен. Добавлена запись с ИНН Лицензии 7701234567/КПП 770101001",
                  "Запрос справочника организации ИНН 590000000123/КПП 590101001... ",
                  "Ответ на запрос найден. Выполняется прием информации... Выполнено",
                  "Справочник организаций обновлен. Добавлена запись с ИНН 590000000123/КПП 590101001",
                  "Cервер: Вы отключены от сервера",
                  "",
              }));
}

// A new licence has to reach rows already loaded in the register, not only the database. Rows are
// matched by INN and KPP together.
TEST_F(RefExchange, AnsweredLicenceReachesTheLoadedRowsOfTheSupplier) {
    org.Exec(org.Ref(),
             "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) VALUES "
             "('S1', 'Опт', '7701234567', '770101001', '77', 'Москва', 1, 0)");
    // Two receipts of the supplier under one shared record, one of another supplier.
    TSaler old;
    old.sInn = "7701234567";
    old.sKpp = "770101001";
    old.sName = "Опт";
    old.lic.ser = "АБ";
    old.lic.dEnd = EncodeDate(2024, 12, 31);
    // Same INN, other KPP: 770102001 instead of 770101001. A match on the INN alone would change
    // this row too and fail the last check.
    TSaler other = old;
    other.sKpp = "770102001";
    // Two rows hold the same shared record, so the update must be visible through both of them and
    // must not stop at the first row it finds.
    const Shared<TSaler> shared(old);
    for (const char *pk : {"1", "2", "3"}) {
        auto *o = new TDecl_Obj;
        o->Data.pk = pk;
        o->Data.TypeDecl = 1;
        o->Data.sal = std::string(pk) == "3" ? Shared<TSaler>(other) : shared;
        org.st.SLAllDecl->Add(pk, o);
    }
    const int supplier = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kQueryPrepared);
    OrgRecord sal;
    ScriptedServer server(Script({Expect("INN7701234567770101001"), Send("1"), Answer(sal.Text()),
                                  Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();
    ASSERT_EQ(grid.Cell(2, supplier), "Справочник пополнен");
    // Indexes 0 and 1 are the two rows of the queried supplier. Both dates and the number are
    // checked, since the old record had only a series and an end date.
    for (int i = 0; i < 2; ++i) {
        const TSaler &s = org.st.SLAllDecl->Objects(i)->Data.sal.get();
        EXPECT_EQ(DateToStr(s.lic.dEnd), "31.01.2030");
        EXPECT_EQ(DateToStr(s.lic.dBeg), "01.02.2025");
        EXPECT_EQ(s.lic.num.str(), "0012345");
    }
    // The row with the other KPP keeps its old end date, 31.12.2024.
    EXPECT_EQ(DateToStr(org.st.SLAllDecl->Objects(2)->Data.sal->lic.dEnd), "31.12.2024");
}

// Additions travel after the queries on the same connection. An accepted one is rewritten into the
// matching query, so the next exchange asks for what this one added; a refused one keeps its text
// and can be sent again.
TEST_F(RefExchange, AdditionsAreSentTakenOnesTurnIntoQueries) {
    // Product request columns 1..9 (column 0 unused here).
    org.st.MasQueryProd.assign(10, {});
    // The table is stored by column: the first index is the field, the second the request. Column
    // 2 holds the EAN13 by which a grid row finds its values.
    const std::vector<std::string> prodValues = {"",      "200Водка Новая", "4600000000024", "40",
                                                 "0,7",   "ООО Завод",      "5900000001",    "590001001",
                                                 "Пермь", "Пермь"};
    for (std::size_t c = 0; c < prodValues.size(); ++c)
        org.st.MasQueryProd[c].push_back(prodValues[c]);
    org.st.MasQuerySal.assign(11, {});
    // The same layout for organisations, with the INN in column 2 and the KPP in column 3. The
    // name in column 1 carries its "SLR" prefix into the payload unchanged.
    const std::vector<std::string> salValues = {"",
                                                "SLRООО Опт",
                                                "7701234567",
                                                "770101001",
                                                "Москва",
                                                "Москва",
                                                "нет",
                                                "нет",
                                                "01.01.2025",
                                                "31.12.2029",
                                                "Федеральная служба по регулированию алкогольного рынка"};
    for (std::size_t c = 0; c < salValues.size(); ++c)
        org.st.MasQuerySal[c].push_back(salValues[c]);

    const int product = AddRequest("Добавление EAN13 4600000000024", kAdditionPrepared);
    // No column holds 4600000000093, so this row has nothing to send. It is announced in the log,
    // but the script has no request for it, and its status stays as it was.
    const int unmatched = AddRequest("Добавление EAN13 4600000000093", kAdditionPrepared);
    // Starts as failed, which still counts as pending. Its status is the same before and after the
    // refusal, so it is the log that shows the second attempt.
    const int organisation = AddRequest("Добавление ИНН 7701234567/КПП 770101001", kAdditionFailed);
    const int done = AddRequest("Добавление EAN13 4600000000086", kAdditionSent);
    ScriptedServer server(Script({Expect("EOQR"), R"({"request": "ADRF"})", Send("OK"),
                                  R"({"request": "ADRF"})", Send("REFUSED"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    // The payload is a three-letter tag followed by fields of fixed width, with no separators. The
    // widths add up to 774, and the tag makes it 777 bytes.
    std::string wantProduct = "EAN";
    const std::size_t pw[] = {180, 13, 10, 10, 180, 12, 9, 180, 180};
    // The index is shifted by one because column 0 is not sent. Padding is done before the
    // conversion to CP1251, and the size check below holds only if Pad counts characters rather
    // than UTF-8 bytes.
    for (std::size_t i = 0; i < 9; ++i)
        wantProduct += text::Utf8ToCp1251(Pad(prodValues[i + 1], pw[i]));
    std::string wantOrg = "INN";
    // These widths add up to 861, plus 3 for the tag: 864 bytes.
    const std::size_t ow[] = {180, 12, 9, 180, 180, 10, 20, 10, 10, 250};
    for (std::size_t i = 0; i < 10; ++i)
        wantOrg += text::Utf8ToCp1251(Pad(salValues[i + 1], ow[i]));
    EXPECT_EQ(wantProduct.size(), 777u);
    EXPECT_EQ(wantOrg.size(), 864u);
    ASSERT_EQ(server.Requests().size(), 2u);
    // The payload is the part of the recorded request after its last space, in hex. Cutting there
    // keeps the check independent of what stands in front of it.
    EXPECT_EQ(server.Requests()[0].substr(server.Requests()[0].rfind(' ') + 1), Hex(wantProduct));
    EXPECT_EQ(server.Requests()[1].substr(server.Requests()[1].rfind(' ') + 1), Hex(wantOrg));

    // The text now reads as a query while the status still says the addition was sent. Only this
    // pairing makes the row pending for the next exchange.
    EXPECT_EQ(grid.Cell(1, product), "Запрос кода EAN13 4600000000024");
    EXPECT_EQ(grid.Cell(2, product), "Запрос на добавление отправлен");
    EXPECT_EQ(grid.Cell(1, unmatched), "Добавление EAN13 4600000000093");
    EXPECT_EQ(grid.Cell(2, unmatched), "Запрос на добавление подготовлен");
    EXPECT_EQ(grid.Cell(1, organisation), "Добавление ИНН 7701234567/КПП 770101001");
    EXPECT_EQ(grid.Cell(2, organisation), "Ошибка отправки запроса на добавление");
    EXPECT_EQ(grid.Cell(1, done), "Добавление EAN13 4600000000086");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Cервер: Вы подключены к серверу",
                  "Отправка запроса на добавление в справочник продукции EAN13 4600000000024",
                  "Запрос на добавление в справочник продукции с EAN13 4600000000024 отправлен",
                  "Отправка запроса на добавление в справочник продукции EAN13 4600000000093",
                  "Отправка запроса на добавление в справочник организаций ИНН 7701234567/КПП 770101001",
                  "Ошибка отправки запроса на добавление в справочник организации с ИНН 7701234567/КПП "
                  "770101001",
                  "Cервер: Вы отключены от сервера",
                  "",
              }));

    // The next exchange queries what was added.
    log.Clear();
    // The same grid goes through a second exchange. The accepted product is now queried by its
    // EAN13, and the refused organisation is the only addition sent; the unmatched row still has
    // no values and the finished one is not pending.
    ScriptedServer next(Script({Expect("EAN4600000000024"), Send("0"), Expect("EOQR"),
                                R"({"request": "ADRF"})", Send("OK"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(next)) << next.Outcome();
    EXPECT_EQ(grid.Cell(1, organisation), "Запрос ИНН 7701234567/КПП 770101001");
}

// Checks two unusual keys, a 3-character beer code and a 12-digit INN, and then a connection that
// breaks while the second addition waits for its reply.
TEST_F(RefExchange, AdditionKeysOfBeerCodesAndLongInnsAndABrokenLineEndsTheAdditionsSilently) {
    org.st.MasQueryProd.assign(10, {});
    // Only three of the ten columns get a value. The others stay without an entry for this
    // request, and the payload must carry blanks of full width in their place.
    org.st.MasQueryProd[1].push_back("500Пиво светлое");
    org.st.MasQueryProd[2].push_back("500");
    org.st.MasQueryProd[4].push_back("1");
    org.st.MasQuerySal.assign(11, {});
    for (auto [c, v] : {std::pair{1, "SLRИП Петров"}, {2, "590000000123"}, {3, "590101001"}})
        org.st.MasQuerySal[static_cast<std::size_t>(c)].push_back(v);

    const int beer = AddRequest("Добавление EAN13 500", kAdditionPrepared);
    const int person = AddRequest("Добавление ИНН 590000000123/КПП 590101001", kAdditionPrepared);
    // Has the same key as the first row, so its values would be found. It stays unsent only
    // because the line is gone by then.
    const int later = AddRequest("Добавление EAN13 500", kAdditionFailed);
    // The second request is read but not answered, because the server closes the connection
    // instead of replying.
    ScriptedServer server(Script({Expect("EOQR"), R"({"request": "ADRF"})", Send("OK"),
                                  R"({"request": "ADRF"})", R"({"close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    ASSERT_EQ(server.Requests().size(), 2u);
    // The final 561 blanks are the last five fields together: 180 + 12 + 9 + 180 + 180. With the
    // tag and the first four fields this again gives 777 bytes.
    const std::string beerPayload = text::Utf8ToCp1251("EAN" + Pad("500Пиво светлое", 180) + Pad("500", 13) +
                                                       Pad("", 10) + Pad("1", 10) + std::string(561, ' '));
    EXPECT_EQ(server.Requests()[0].substr(server.Requests()[0].rfind(' ') + 1), Hex(beerPayload));
    const std::string personHex = server.Requests()[1].substr(server.Requests()[1].rfind(' ') + 1);
    EXPECT_EQ(personHex.substr(0, 6), Hex("INN"));
    // Each byte takes two hex digits, so the offset skips the tag and the name, 183 bytes or 366
    // digits. The 21 bytes taken are the INN and the KPP, which touch because a 12-digit INN fills
    // its field.
    EXPECT_EQ(personHex.substr(2 * (3 + 180), 2 * 21), Hex("590000000123590101001"));

    EXPECT_EQ(grid.Cell(1, beer), "Запрос кода EAN13 500");
    EXPECT_EQ(grid.Cell(2, beer), "Запрос на добавление отправлен");
    EXPECT_EQ(grid.Cell(1, person), "Добавление ИНН 590000000123/КПП 590101001");
    // Without a reply it is unknown whether the addition was taken, so text and status stay as
    // they were and the row goes out again next time.
    EXPECT_EQ(grid.Cell(2, person), "Запрос на добавление подготовлен");
    EXPECT_EQ(grid.Cell(2, later), "Ошибка отправки запроса на добавление"); // never reached
    // The break leaves no error line: after the announcement of the second addition comes the
    // ordinary disconnect line.
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Cервер: Вы подключены к серверу",
                  "Отправка запроса на добавление в справочник продукции EAN13 500",
                  "Запрос на добавление в справочник продукции с EAN13 500 отправлен",
                  "Отправка запроса на добавление в справочник организаций ИНН 590000000123/КПП 590101001",
                  "Cервер: Вы отключены от сервера",
                  "",
              }));
}

// FAULT in place of a count stops the remaining queries and all additions, but not the orderly
// end: the client still sends EOQR and closes. Rows written before the fault stay.
TEST_F(RefExchange, FaultMidExchangeKeepsWhatWasWrittenAndSendsNoAdditions) {
    const int first = AddRequest(kEanQuery, kQueryPrepared);
    const int second = AddRequest("Запрос кода EAN13 4600000000031", kQueryPrepared);
    const int third = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kAnswerNotFound);
    const int addition = AddRequest("Добавление EAN13 4600000000024", kAdditionPrepared);
    // The addition gets its values, so the empty request list at the end can only come from the
    // fault and not from an addition without data.
    org.st.MasQueryProd.assign(10, {});
    org.st.MasQueryProd[2].push_back("4600000000024");
    ProductRecord rec;
    ScriptedServer server(
        Script({Expect("EAN4600000000017"), Send("1"), Answer(rec.Text()), Expect("EAN4600000000031"),
                Send("FAULT"), Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    EXPECT_EQ(grid.Cell(2, first), "Справочник пополнен");
    EXPECT_EQ(grid.Cell(2, second), "Запрос подготовлен к отправке");
    EXPECT_EQ(grid.Cell(2, third), "Ответ на запрос не найден");
    EXPECT_EQ(grid.Cell(2, addition), "Запрос на добавление подготовлен");
    EXPECT_EQ(Rows("SELECT EAN13 FROM Production"), "4600000000017\n");
    EXPECT_TRUE(server.Requests().empty());
    const auto texts = Texts();
    // The checks below index from the end of the log, down to size - 3. Without this guard a
    // shorter log would make the unsigned index wrap around.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_NE(texts[texts.size() - 3].find("FAULT"), std::string::npos); // the error's own line
    EXPECT_EQ(texts[texts.size() - 2], "Cервер: Вы отключены от сервера");
}

// Four answers fail in four ways: a cut record, an unreadable number, a refused producer and an
// impossible date. Each failure stays within its own answer, and the queries after it still go
// out.
TEST_F(RefExchange, BrokenAnswersWriteNothingOfThemselves) {
    // The third answer has this EAN13, so its product replaces an existing row instead of being
    // new. That decides what happens to the cache below.
    org.Exec(org.Ref(),
             "INSERT INTO Production (EAN13, Productname, prodkod) VALUES ('4600000000055', 'прежнее', '1')");
    // Producers cannot be written: the product of that answer stays, its producer is reported.
    org.Exec(org.Ref(),
             "CREATE TRIGGER no_producer BEFORE INSERT ON Producer BEGIN SELECT RAISE(ABORT, 'x'); END");

    const int cut = AddRequest(kEanQuery, kQueryPrepared);
    const int badNumber = AddRequest("Запрос кода EAN13 4600000000031", kQueryPrepared);
    const int noProducer = AddRequest("Запрос кода EAN13 4600000000055", kQueryPrepared);
    const int badDate = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kQueryPrepared);
    ProductRecord full;
    ProductRecord bad;
    bad.ean = "4600000000031";
    // A letter stands in place of a digit, so the strength does not read as a number and the
    // product is not written at all.
    bad.alc = "4O,0";
    ProductRecord third;
    third.ean = "4600000000055";
    OrgRecord org2;
    // Month 13 does not exist, while the rest of the organisation record stays valid.
    org2.finish = "31.13.2030";
    ScriptedServer server(
        Script({Expect("EAN4600000000017"), Send("1"), Answer(text::Left(full.Text(), 400)),
                Expect("EAN4600000000031"), Send("1"), Answer(bad.Text()), Expect("EAN4600000000055"),
                Send("1"), Answer(third.Text()), Expect("INN7701234567770101001"), Send("1"),
                Answer(org2.Text()), Expect("EOQR"), R"({"expect_close": true})"}));
    ASSERT_TRUE(Run(server)) << server.Outcome();

    // A record that cannot be unpacked or is cut short leaves the status alone, so the request
    // stays pending as before. Answers that were read but could not be stored get the error status
    // instead.
    EXPECT_EQ(grid.Cell(2, cut), "Запрос подготовлен к отправке");
    EXPECT_EQ(grid.Cell(2, badNumber), "Ошибка пополнения справочника");
    EXPECT_EQ(grid.Cell(2, noProducer), "Ошибка пополнения справочника");
    EXPECT_EQ(grid.Cell(2, badDate), "Ошибка пополнения справочника");
    EXPECT_EQ(Rows("SELECT EAN13, Productname, prodkod FROM Production"),
              "4600000000055|" + third.name + "|" + third.prodkod + "\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
    // The supplier is stored (and asked no more); only its licence, whose end date does not
    // read, is refused, by that field.
    EXPECT_EQ(Rows("SELECT OrgINN, OrgKPP FROM Saler"), "7701234567|770101001\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Saler_license"), "0\n");
    // The product of the third answer was written, yet the cache stays empty: it replaced a row
    // already in the table, and then a cached entry is only updated, not added. The supplier was
    // new and is therefore cached.
    EXPECT_EQ(ReferenceCache(org.st, rcProducts)->Count(), 0);
    EXPECT_EQ(ReferenceCache(org.st, rcSalers)->Count(), 1);
    EXPECT_EQ(ReferenceCache(org.st, rcLicenses)->Count(), 0);

    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 4600000000017... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           "Запрос справочника продукции по EAN13 4600000000031... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка",
                           "Ошибка пополнения справочника продукции",
                           "Запрос справочника продукции по EAN13 4600000000055... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка",
                           "Ошибка пополнения справочника производителей",
                           "Запрос справочника организации ИНН 7701234567/КПП 770101001... ",
                           "Ответ на запрос найден. Выполняется прием информации... ",
                           "Справочник организаций обновлен. Добавлена запись с ИНН 7701234567/КПП "
                           "770101001Выполнено",
                           "Ошибка пополнения справочника лицензий: неверная дата окончания лицензии "
                           "\"31.13.2030\"",
                           "Cервер: Вы отключены от сервера",
                           "",
                       }));
}

// Contrasts two kinds of oversized answer. One turns out too large while it is unpacked, after its
// bytes have left the line, so the next query can follow. The other is too large by its announced
// size, and the exchange ends there.
TEST_F(RefExchange, AnswersAboveTheirCapWriteNothingAndOneNotTakenEndsTheExchange) {
    const int product = AddRequest(kEanQuery, kQueryPrepared);
    const int org1 = AddRequest("Запрос ИНН 7701234567/КПП 770101001", kQueryPrepared);
    const int later = AddRequest("Запрос кода EAN13 4600000000031", kQueryPrepared);
    const int addition = AddRequest("Добавление EAN13 4600000000048", kAdditionPrepared);
    org.st.MasQueryProd.assign(10, {});
    org.st.MasQueryProd[2] = {"4600000000048"};
    ProductRecord p;
    // 2 to the power of 28, so the server announces "OK268435456" and sends no block after it. The
    // size in the announcement alone has to be enough for the refusal.
    const std::string announced = std::to_string(std::size_t{1} << 28);
    // The product answer unpacks beyond its cap; the organisation answer is announced
    // beyond it, so its bytes are never taken and nothing after it can be read.
    ScriptedServer server(Script({Expect("EAN4600000000017"), Send("1"), Answer(p.Text() + std::string(4096, ' ')),
                                  Expect("INN7701234567770101001"), Send("1"), Send("OK" + announced),
                                  R"({"expect_close": true})"}));
    TRefExchangeOptions options;
    options.ReadTimeout = 5000;
    // Called directly because Run drops the outcome, and here it has to be Broken.
    EXPECT_EQ(ExchangeQueries(org.st, org.msg, log, grid, "127.0.0.1:" + std::to_string(server.Port()), kInn,
                              kVersion, options),
              TExchangeOutcome::Broken);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    // All three queries stay prepared, including the last one, which was not sent. The script has
    // no EOQR either, since the conversation cannot go on past bytes that were not taken.
    for (int r : {product, org1, later})
        EXPECT_EQ(grid.Cell(2, r), kQueryPrepared) << r;
    EXPECT_EQ(grid.Cell(2, addition), kAdditionPrepared);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Production"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Producer"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Saler"), "0\n");
    // Both refusals are logged with the same two lines. Only the announced size adds a third,
    // which names the size and the cap, before the disconnect line.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cервер: Вы подключены к серверу",
                           "Запрос справочника продукции по EAN13 4600000000017... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           "Запрос справочника организации ИНН 7701234567/КПП 770101001... ",
                           "Ответ на запрос найден. Выполняется прием информации... Ошибка декомпрессии",
                           "Прием справочника прерван - ошибка декомпрессии",
                           BlockTooLargeText(std::size_t{1} << 28, kAnswerBlockCap.Packed),
                           "Cервер: Вы отключены от сервера",
                           "",
                       }));
}

// Three ways to get no exchange at all, with the same request row each time: a refusal by the
// server, a line that breaks during identification, and a port without a listener. The request
// stays prepared for a later attempt.
TEST_F(RefExchange, RefusedIdentificationAndNoServer) {
    const int r = AddRequest(kEanQuery, kQueryPrepared);
    {
        // The read_line step takes whatever line comes, unlike an expect step. The count of one
        // line afterwards proves that neither a query nor EOQR followed the refusal.
        ScriptedServer server("[" + Send("Connected to server.") + ", " + R"({"read_line": true}, )" +
                              Send("FAULT") + R"(, {"expect_close": true}])");
        ASSERT_TRUE(Run(server)) << server.Outcome();
        EXPECT_EQ(server.Lines().size(), 1u); // nothing after the identification
    }
    EXPECT_EQ(grid.Cell(2, r), "Запрос подготовлен к отправке");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Cервер: Вы подключены к серверу",
                                                 "Подключение прервано сервером: Неисправность на сервере",
                                                 "Cервер: Вы отключены от сервера", ""}));

    // The line breaks before the identification is answered: a connection failure.
    log.Clear();
    {
        ScriptedServer server("[" + Send("Connected to server.") +
                              R"(, {"read_line": true}, {"close": true}])");
        ASSERT_TRUE(Run(server)) << server.Outcome();
    }
    // The greeting was already logged as a connection, but without a reply to the identification
    // the attempt counts as failed. No disconnect line is written in this case.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Cервер: Вы подключены к серверу",
                                                 "Не удалось подключиться к серверу",
                                                 "Ошибка подключения к серверу", ""}));
    EXPECT_EQ(grid.Cell(2, r), "Запрос подготовлен к отправке");

    // Messages of the two earlier attempts are dropped, so that the count of one below belongs to
    // the last attempt alone.
    org.msg.Log.clear();
    log.Clear();
    ExchangeQueries(org.st, org.msg, log, grid, "127.0.0.1:" + std::to_string(ClosedPort()), kInn, kVersion);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Не удалось подключиться к серверу",
                                                 "Ошибка подключения к серверу", ""}));
    ASSERT_EQ(org.msg.Log.size(), 1u);
    // Nobody answered at all: the message says so on a line of its own.
    EXPECT_EQ(org.msg.Log[0].Text, std::string("Ошибка подключения к серверу\n\r") + kServerUnreachable);
    EXPECT_EQ(org.msg.Log[0].Kind, mkError);
}

// The update routines change only keys that are cached, and the add routines only keys that are
// not. Calling the wrong one of the pair has no effect, so the caller has to know whether the
// record was new.
TEST_F(RefExchange, CacheRoutinesAddOnlyMissingAndReplaceOnlyPresentKeys) {
    ProductRecord p;
    OrgRecord s;
    CacheUpdateProducer(org.st, ProductAnswer(p));
    CacheUpdateSaler(org.st, OrgAnswer(s));
    CacheUpdateLicense(org.st, OrgAnswer(s));
    EXPECT_EQ(ReferenceCache(org.st, rcProducers)->Count(), 0);
    EXPECT_EQ(ReferenceCache(org.st, rcSalers)->Count(), 0);
    EXPECT_EQ(ReferenceCache(org.st, rcLicenses)->Count(), 0);

    CacheAddSaler(org.st, OrgAnswer(s));
    EXPECT_EQ(Entry(ReferenceCache(org.st, rcSalers), "S100").back(), "True");
    // Adds the same key with another name. The entry must keep the first name, which shows that
    // adding does not overwrite.
    s.name = "другое";
    CacheAddSaler(org.st, OrgAnswer(s)); // present: unchanged
    EXPECT_EQ(ReferenceCache(org.st, rcSalers)->Count(), 1);
    EXPECT_EQ(Entry(ReferenceCache(org.st, rcSalers), "S100").at(1), "ООО \"Поставщик\"");

    // A product already cached changes nothing, not even the register rows.
    auto *row = new TDecl_Obj;
    // The same placeholder row as in the first product test, but here it must stay unchanged:
    // updating register rows depends on the product really being added to the cache.
    TProduction missing;
    missing.EAN13 = p.ean;
    missing.Productname = "Продукция не найдена";
    row->Data.product = missing;
    org.st.SLAllDecl->Add("1", row);
    // A one-field entry is enough, since only the presence of the key counts.
    auto *e = new TStringList(true);
    e->Add(p.ean);
    ReferenceCache(org.st, rcProducts)->Add(p.ean, e);
    CacheAddProduct(org.st, org.Ref(), ProductAnswer(p));
    EXPECT_EQ(ReferenceCache(org.st, rcProducts)->Count(), 1);
    EXPECT_EQ(row->Data.product->Productname.str(), "Продукция не найдена");

    TProductAnswer badNumber = ProductAnswer(p);
    // A new EAN13 is needed here. With the cached one the routine would change nothing, and the
    // unreadable capacity would not come into play.
    badNumber.EAN13 = "4600000000062";
    badNumber.Capacity = "пол-литра";
    EXPECT_THROW(CacheAddProduct(org.st, org.Ref(), badNumber), std::invalid_argument);
    // The exception leaves the cache as it was: no half-built entry remains under the new key.
    EXPECT_EQ(ReferenceCache(org.st, rcProducts)->Count(), 1);
}

} // namespace
} // namespace dh::test
