/*
 * Runs the exchange window and the register editor together against a scripted server on the local
 * machine and checks what the user would see and what the databases hold afterwards. The fixture's
 * receipts name goods and a supplier missing from the reference books, so the editor queues
 * requests in the window's grid. A test turns that grid into a JSON script, starts a server with
 * it, points the settings at its port and clicks the connect button. The server checks each line
 * the client sends, and the test then reads the log list, the recorded messages, the tables and
 * the grid. The script has to be built before connecting, because answered requests leave the
 * grid.
 */
#include "tests/support/QtTestMain.h"
#include <QCommandLinkButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/PayloadStream.h"
#include "platform/shell/Shell.h"
#include "exchange/ui/dfmDataExchange.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterLoad.h"
#include "references/ui/dfmQuery.h"
#include "references/ui/dfmRef.h"
#include "register/ui/dfmMove.h"
#include "tests/exchange/AnswerRecords.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/GostTestStore.h"
#include "tests/references/RefTestDb.h"

using namespace dh;
using namespace dh::ui;

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

// The SQL literals in ExchangeOrg and in the tests repeat several of these values, so a change
// here has to be made there too. kKnownEan and kSalInn are put into the reference books by the
// fixture; the kNew values are left out of them on purpose.
const char* const kKpp = "590101001";
const char* const kKnownEan = "4600000000017";
const char* const kNewEanA = "4600000000031";
const char* const kNewEanB = "4600000000048";
const char* const kSalInn = "7707083893";
const char* const kSalKpp = "770701001";
const char* const kNewSalInn = "7736050003";
const char* const kNewSalKpp = "773601001";
const char* const kProdInn = "1234567894";
const char* const kProdKpp = "500101001";
const char* const kVersion = "3.2.10.0";

// An organisation in the second quarter of 2021 whose receipts name two products and one
// supplier the reference books lack.
struct ExchangeOrg : test::RefOrg {
    // 20 May 2021 lies inside the second quarter, in agreement with CurKvart and the period bounds
    // set below.
    FixedClock clock{EncodeDateTime(2021, 5, 20, 10, 0, 0)};

    // The order matters: the working period comes first, then the reference rows and receipts, and
    // only then the loading calls. A receipt inserted after LoadRegisterRows would be in the
    // database but not in the loaded state the editor works from.
    ExchangeOrg() {
        st.ExeVersion = kVersion;
        st.CurOrg.Kpp0 = kKpp;
        st.SelKpp = kKpp;
        st.SLKpp->Add(kKpp);
        st.NowYear = st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        // This call gets nothing but st, so the year, the quarter and the quarter list must
        // already be filled in.
        st.IndexKvart = IndexOfWorkingQuarter(st);
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES ('4600000000017', '200', 'Водка известная', 40, 0.5, 1, 0, "
                    "'1234567894', '500101001')");
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        // Each receipt lacks exactly one thing. The first two pair an unknown product with the
        // known supplier, the third a known product with an unknown supplier, which makes two
        // product queries and one supplier query, three rows in the grid.
        Receipt(kNewEanA, kSalInn, kSalKpp, "2021-05-01 00:00:00");
        Receipt(kNewEanB, kSalInn, kSalKpp, "2021-05-02 00:00:00");
        Receipt(kKnownEan, kNewSalInn, kNewSalKpp, "2021-05-03 00:00:00");
        RefreshReferenceUsage(st, Main(), Ref(), nullptr);
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        LoadOstOldAcz(st, Main());
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }

    // Inserts one receipt of 10 units from the known producer, so that the producer never causes a
    // query. The date is bound once as :R and serves as both ReportDate and DeclDate; it must fall
    // within the working quarter for the receipt to belong to the period under test.
    void Receipt(const std::string& ean, const std::string& inn, const std::string& kpp, const std::string& date) {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('1', :R, :S, "
                                "'Н-1', :R, :I, :K, :E, '10', 1, '', :PI, :PK)");
        q.Bind(":R", date).Bind(":S", std::string(kKpp)).Bind(":I", inn).Bind(":K", kpp).Bind(":E", ean);
        q.Bind(":PI", std::string(kProdInn)).Bind(":PK", std::string(kProdKpp)).Exec();
    }
};

// The exchange window and the register editor wired as the program wires them: the
// editor queues into the window's grid and follows the change notice the exchange sends.
struct Screens {
    // Declared first and so destroyed last: the window and the editor are both built on this
    // object's state, databases and message recorder.
    ExchangeOrg o;
    TfmDataExchange fm{o.st, o.msg, o.clock};
    std::unique_ptr<TfmMove> editor;

    // The hook has to be set before the editor is built, since it is handed over in the
    // constructor call. It captures this, so it may only be used while the Screens object lives.
    // The queue is full when construction ends: tests read the requests without showing the editor
    // first.
    Screens() {
        TMoveEditorHooks hooks;
        hooks.CreateQueryGrid = [this] { return &fm.SG_Query(); };
        editor = std::make_unique<TfmMove>(o.st, o.Main(), o.Ref(), o.msg, o.clock, hooks);
        fm.resize(900, 500);
        fm.show();
    }
    TextGrid& Grid() { return fm.SG_Query(); }
    void UseServer(int port) { o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(port); }
    // The click is delivered synchronously, so this returns only when the button's handler has
    // finished. Tests can therefore check results on the next line, and one of them times the
    // call.
    void Connect() { QTest::mouseClick(fm.findChild<QPushButton*>("btn_Connect"), Qt::LeftButton); }
    // Reads the list widget and not the log object, so the checks cover what is on the screen.
    QStringList Shown() const {
        QStringList out;
        auto* list = fm.findChild<QListWidget*>("lst_Msg");
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Matches a part of a line, so a caller may give just the fixed beginning or a single word of
    // it.
    bool ShownHas(const std::string& text) const {
        for (const QString& l : Shown())
            if (l.contains(U(text))) return true;
        return false;
    }
};

// Builds one script step: Step("send", "OK") gives {"send": "OK"}. Only the value goes through
// test::Json; the kind is inserted as it is and must need no escaping.
std::string Step(const char* kind, const std::string& value) {
    return std::string("{\"") + kind + "\": " + test::Json(value) + "}";
}

// The greeting and the accepted identification, then the answers to the grid's queries in
// the grid's order, then the end of the queries.
std::string AnsweringScript(const TextGrid& g) {
    // The script is a snapshot of the grid. If requests are added, removed or reordered between
    // this call and the connection, the server's expectations no longer fit.
    std::string s = "[" + Step("send", kGreeting) + ", " + Step("expect", std::string("INN 7701234560 ") + kVersion) +
                    ", " + Step("send", "OK");
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        const std::string t = g.Cell(kRequestTextCol, r);
        if (RequestKind(t) == TRequestKind::ProductQuery) {
            test::ProductRecord p;
            // The grid holds a readable prefix before the code, while the protocol sends "EAN" and
            // the bare code, such as EAN4600000000031. The prefix is cut off here and the
            // protocol's word is put on below.
            p.ean = t.substr(std::string(kQueryEanPrefix).size());
            p.name = "Водка с сервера " + p.ean;
            // The answer names the producer the fixture already stores under PK 7, so the new
            // product refers to an existing producer.
            p.prodkod = p.inn = kProdInn;
            p.prodcod = p.kpp = kProdKpp;
            p.pk = "7";
            s += ", " + Step("expect", "EAN" + p.ean) + ", " + Step("send", "1") + ", " + Step("answer", p.Text());
        } else {
            // Any row that is not a product query gets this one supplier as its answer, so the
            // function suits a grid whose only supplier query is for kNewSalInn. The name is left
            // at the record's default, which the first test expects to find in Saler.
            test::OrgRecord org;
            org.inn = org.salerPk = kNewSalInn;
            org.kpp = org.salerKpp = kNewSalKpp;
            org.pk = "S100";
            // On the wire the two numbers follow each other without a separator,
            // INN7736050003773601001, unlike the grid text, which puts "/КПП " between them.
            s += ", " + Step("expect", std::string("INN") + kNewSalInn + kNewSalKpp) + ", " + Step("send", "1") + ", " +
                 Step("answer", org.Text());
        }
    }
    return s + ", " + Step("expect", "EOQR") + ", {\"expect_close\": true}]";
}

int Rows(const TextGrid& g) { return g.DataRowCount(); }

// The answers to the grid's product queries only, in the grid's order.
std::string ProductAnswers(const TextGrid& g) {
    // Needs a grid with product queries only: the prefix is cut from every row without looking at
    // its kind, and a text shorter than the prefix would make substr throw.
    std::string s = "[" + Step("send", kGreeting) + ", " + Step("expect", std::string("INN 7701234560 ") + kVersion) +
                    ", " + Step("send", "OK");
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        test::ProductRecord p;
        p.ean = g.Cell(kRequestTextCol, r).substr(std::string(kQueryEanPrefix).size());
        p.name = "Водка с сервера " + p.ean;
        p.prodkod = p.inn = kProdInn;
        p.prodcod = p.kpp = kProdKpp;
        p.pk = "7";
        s += ", " + Step("expect", "EAN" + p.ean) + ", " + Step("send", "1") + ", " + Step("answer", p.Text());
    }
    return s + ", " + Step("expect", "EOQR") + ", {\"expect_close\": true}]";
}

// The reference card's new supplier as the server sees it: the probe, the addition, and
// the connection that fetches the answer.
std::string NewSupplierScript() {
    // Both fragments are reused because each connection starts with the greeting, and the second
    // and third identify themselves with INN. The first sends EXEC instead, is told NUPD, replies
    // OK and closes. The client must close each connection before the next one begins.
    const std::string hello = Step("send", kGreeting);
    const std::string identify = Step("expect", std::string("INN 7701234560 ") + kVersion) + ", " + Step("send", "OK");
    // pk is not set here, so the record's default is sent; the test using this script looks the
    // supplier up under S100.
    test::OrgRecord org;
    org.inn = org.salerPk = kNewSalInn;
    org.kpp = org.salerKpp = kNewSalKpp;
    // This is the name the test types into the card. The table is checked for it after the answer
    // has been stored.
    org.name = "Опт новый";
    org.start = "01.01.2020";
    return "[" + hello + ", " + Step("expect", std::string("EXEC7701234560 ") + kVersion) + ", " + Step("send", "NUPD") +
           ", " + Step("expect", "OK") + ", {\"expect_close\": true}, {\"next_connection\": true}, " + hello + ", " +
           identify + ", " + Step("expect", "EOQR") + ", {\"request\": \"ADRF\"}, " + Step("send", "OK") +
           ", {\"expect_close\": true}, {\"next_connection\": true}, " + hello + ", " + identify + ", " +
           Step("expect", std::string("INN") + kNewSalInn + kNewSalKpp) + ", " + Step("send", "1") + ", " +
           Step("answer", org.Text()) + ", " + Step("expect", "EOQR") + ", {\"expect_close\": true}]";
}

} // namespace

// Qt Test runs each private slot as a test. Every one builds its own Screens, so no rows, messages
// or settings pass from one test to the next.
class DataExchangeTest : public QObject {
    Q_OBJECT
private slots:
    // Follows one complete successful exchange: queued requests, answers, log, tables, caches and
    // finally the editor's own rows.
    void connectAnswersTheEditorsQueriesAndReloadsTheRegister() {
        Screens s;
        QCOMPARE(s.fm.findChild<QLabel*>("Label1")->text(), U("Обмен данными с сервером обновлений"));
        QCOMPARE(s.fm.findChild<QPushButton*>("btn_Connect")->text(), U("Подключиться к серверу"));
        TextGrid& g = s.Grid();
        QCOMPARE(g.Cell(1, 0), std::string("Сообщение"));
        QCOMPARE(g.Cell(2, 0), std::string("Статус"));
        // The editor queued two product queries and one supplier query.
        QStringList queued;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
            queued << U(g.Cell(1, r));
            QCOMPARE(g.Cell(2, r), std::string(kQueryPrepared));
        }
        QStringList expected = {U(std::string(kQueryEanPrefix) + kNewEanA), U(std::string(kQueryEanPrefix) + kNewEanB),
                                U(std::string(kQueryInnPrefix) + kNewSalInn + "/КПП " + kNewSalKpp)};
        // Both lists are sorted because the order in which the editor queues its requests is not
        // part of what is checked.
        queued.sort();
        expected.sort();
        QCOMPARE(queued, expected);

        // The server must be listening before the click, and it gets the password from the same
        // settings the client works with.
        test::ScriptedServer server(AnsweringScript(g), s.o.st.Settings.RefDbPassword);
        s.UseServer(server.Port());
        s.Connect();
        // Finish tells whether the conversation went as scripted, and Outcome supplies the text
        // for the failure report. It comes before the other checks so that a protocol mismatch is
        // reported as such and not as a missing row.
        QVERIFY2(server.Finish(), server.Outcome().c_str());

        // The log, shown live in the list, one entry per line.
        QCOMPARE(s.Shown().size(), int(s.fm.Log().Lines().size()));
        QVERIFY(s.ShownHas(kLogConnected));
        QVERIFY(s.ShownHas(std::string("Справочник продукции обновлен. Добавлена запись с EAN13 ") + kNewEanA));
        QVERIFY(s.ShownHas(std::string("Справочник продукции обновлен. Добавлена запись с EAN13 ") + kNewEanB));
        QVERIFY(s.ShownHas(std::string("Справочник организаций обновлен. Добавлена запись с ИНН ") + kNewSalInn));
        QVERIFY(s.ShownHas(kLogDisconnected));
        // The last line being current shows that the list follows the log as it grows.
        auto* list = s.fm.findChild<QListWidget*>("lst_Msg");
        QCOMPARE(list->currentRow(), list->count() - 1);
        QCOMPARE(s.o.msg.LastText(), std::string(kDataUpdated));
        QCOMPARE(s.o.msg.Log.back().Kind, int(mkInfo));

        // The answers are in the reference tables and the caches.
        QCOMPARE(s.o.One(s.o.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 IN ('4600000000031', "
                                    "'4600000000048')"),
                 std::string("2"));
        QCOMPARE(s.o.One(s.o.Ref(), "SELECT OrgName FROM Saler WHERE OrgINN = '7736050003'"),
                 std::string("ООО \"Поставщик\""));
        for (const char* ean : {kNewEanA, kNewEanB}) QVERIFY2(s.o.st.ListProduction->IndexOf(ean) >= 0, ean);
        QVERIFY(s.o.st.ListSaler->IndexOf("S100") >= 0);

        // The editor, shown, has the rows resolved, and nothing is left to ask.
        QCOMPARE(Rows(g), 0);
        s.editor->show();
        // Counted again after showing the editor, since showing it could queue requests anew for
        // rows that were still unresolved.
        QCOMPARE(Rows(g), 0);
        TextGrid& prih = s.editor->Editor().Grid(0);
        // Every column is searched, so the check does not depend on where the product name stands.
        // The two receipts with new products give one matching cell each, hence 2.
        int named = 0;
        for (int r = prih.FirstDataRow(); r <= prih.LastDataRow(); ++r)
            for (int c = 0; c < prih.ColCount(); ++c)
                if (prih.Cell(c, r).find("Водка с сервера") != std::string::npos) ++named;
        QCOMPARE(named, 2);
    }

    // Adds a supplier through the reference card, which makes the window run three connections,
    // and then lets an ordinary connection answer the two product queries that remain.
    void theCardsNewSupplierAndTheEditorsQueriesGoThroughTheWindow() {
        Screens s;
        s.fm.ConnectDelayMs = 0;
        bool shown = false;
        s.fm.ShowSelf = [&shown] { shown = true; };
        TfmRef ref(s.o.st, s.o.msg);
        // These hooks take the place of the program's wiring: the card writes its request into the
        // window's grid and passes the row number to SendAddition. They refer to s, which is
        // declared before ref and so outlives it.
        ref.ExchangeLog = [&s] { return &s.fm.Log(); };
        ref.SetupCard = [&s](TfmQuery& card) {
            card.SetQueryGrid(&s.fm.SG_Query());
            card.SendNew = [&s](int row) { return s.fm.SendAddition(row); };
        };
        ref.show();
        ref.FormShow();
        ref.findChild<QTabWidget*>("pgc1")->setCurrentIndex(1);
        TfmQuery& card = ref.Card();
        // Replaces the modal loop, which would wait for a person. The fields are filled and the
        // save button clicked in code, and the dialog's result is returned as a real run would
        // return it.
        card.RunModal = [&card](QDialog& d) {
            d.show();
            card.findChild<QLineEdit*>("le1_NameOrg")->setText(U("Опт новый"));
            card.findChild<QLineEdit*>("le1_adress")->setText(U("Москва"));
            card.findChild<QLineEdit*>("le1_Inn")->setText(kNewSalInn);
            card.findChild<QLineEdit*>("le1_KPP")->setText(kNewSalKpp);
            QTest::mouseClick(card.findChild<QPushButton*>("btSave"), Qt::LeftButton);
            return d.result();
        };
        {
            // One server plays all three connections on the same port. The inner block ends its
            // life before the second server is started.
            test::ScriptedServer server(NewSupplierScript(), s.o.st.Settings.RefDbPassword);
            s.UseServer(server.Port());
            QTest::mouseClick(ref.findChild<QPushButton*>("btn_AddR"), Qt::LeftButton);
            QVERIFY2(server.Finish(), server.Outcome().c_str());
        }
        QVERIFY(shown);
        QVERIFY(s.o.msg.Saw(kRefUpdated));
        QVERIFY(s.ShownHas(std::string("Запрос на добавление в справочник организации с ИНН ") + kNewSalInn));
        QVERIFY(s.ShownHas(std::string("Справочник организаций обновлен. Добавлена запись с ИНН ") + kNewSalInn));
        QCOMPARE(s.o.One(s.o.Ref(), "SELECT OrgName FROM Saler WHERE OrgINN = '7736050003'"),
                 std::string("Опт новый"));
        QVERIFY(s.o.st.ListSaler->IndexOf("S100") >= 0);
        // The editor, shown, is reloaded: its supplier row is resolved, its two products are asked.
        s.editor->show();
        TextGrid& g = s.Grid();
        QCOMPARE(Rows(g), 2);
        // ProductAnswers relies on every row being a product query, so this is checked before the
        // script is built.
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            QCOMPARE(int(RequestKind(g.Cell(kRequestTextCol, r))), int(TRequestKind::ProductQuery));

        test::ScriptedServer server(ProductAnswers(g), s.o.st.Settings.RefDbPassword);
        s.UseServer(server.Port());
        s.Connect();
        QVERIFY2(server.Finish(), server.Outcome().c_str());
        QCOMPARE(s.o.msg.LastText(), std::string(kDataUpdated));
        QCOMPARE(Rows(g), 0);
        QCOMPARE(s.o.One(s.o.Ref(), "SELECT COUNT(*) FROM Production WHERE Productname LIKE 'Водка с сервера%'"),
                 std::string("2"));
    }

    // Runs two failures through the same checks: no connection at all, and a server that answers
    // the identification with FAULT. Both must give one error message, no success message and an
    // untouched queue.
    void aServerThatRefusesShowsItsErrorAndNoSuccess() {
        struct Case {
            const char* name;
            std::string script;  // empty: nobody listens
            std::string logLine;
        } cases[] = {
            {"nobody listens", "", kLogConnectFailed},
            {"identification refused",
             "[" + Step("send", kGreeting) + ", " + Step("expect", std::string("INN 7701234560 ") + kVersion) + ", " +
                 Step("send", "FAULT") + ", {\"expect_close\": true}]",
             kLogServerFault},
        };
        for (const Case& c : cases) {
            Screens s;
            QCOMPARE(Rows(s.Grid()), 3);
            std::unique_ptr<test::ScriptedServer> server;
            if (!c.script.empty()) {
                server = std::make_unique<test::ScriptedServer>(c.script, s.o.st.Settings.RefDbPassword);
                s.UseServer(server->Port());
            } else {
                // Takes a port with no listener, so the attempt fails at connecting and no script
                // is needed.
                s.UseServer(test::ClosedPort());
            }
            s.Connect();
            if (server) QVERIFY2(server->Finish(), server->Outcome().c_str());
            QVERIFY2(s.ShownHas(c.logLine), c.name);
            QVERIFY2(!s.o.msg.Saw(kDataUpdated), c.name);
            // Nobody listening is told as a server that did not answer.
            const std::string shown =
                c.script.empty() ? std::string(kConnectError) + "\n\r" + kServerUnreachable : std::string(kConnectError);
            // The comparison is exact, including the line feed followed by a carriage return
            // between the two parts. A refused identification shows the first part alone.
            QCOMPARE(s.o.msg.LastText(), shown);
            QCOMPARE(s.o.msg.Log.back().Kind, int(mkError));
            int errors = 0;
            // rfind with position 0 tests for a prefix, and the result adds 0 or 1. Both variants
            // of the message start with kConnectError, so a second box of either kind would make
            // the count 2.
            for (const auto& m : s.o.msg.Log) errors += m.Text.rfind(kConnectError, 0) == 0;
            QCOMPARE(errors, 1);
            // The queued requests wait for the next try.
            QCOMPARE(Rows(s.Grid()), 3);
        }
    }

    // A log line wider than the log is cut with "…"; the whole line shows as its hint.
    void logLinesCutShowTheirWholeTextAsHint() {
        Screens s;
        // Narrow enough that a line of the failed connection's log does not fit into the list.
        s.fm.resize(520, 400);
        s.UseServer(test::ClosedPort());
        s.Connect();
        auto* list = s.fm.findChild<QListWidget*>("lst_Msg");
        // With an empty list the loop below would check nothing.
        QVERIFY(list->count() > 0);
        bool cut = false;
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            // One line wider than the viewport is enough; without it the test would say nothing
            // about cut lines. The hint is compared for every line, and item->text() is the whole
            // text, since the cutting happens only when it is drawn.
            cut = cut || list->fontMetrics().horizontalAdvance(item->text()) > list->viewport()->width();
            QCOMPARE(item->data(Qt::ToolTipRole).toString(), item->text());
        }
        QVERIFY2(cut, "a line is wider than the log");
    }

    // Offers an updater without a signature and checks that it is refused, that the user is told
    // why and that no program is started.
    void programUpdateFromTheSettingsTellsTheUserWhyItWasRefused() {
        Screens s;
        s.o.st.PathProg = shell::PathProg();
        // PathProg already ends with a separator, as the folder name is appended directly. The
        // signer's certificate is put in place so that the refusal concerns the offered file and
        // not an absent certificate.
        std::filesystem::create_directories(s.o.st.PathProg + "certs");
        QVERIFY(test::GostTestStore::Get().Maker.Cert.SaveDer(s.o.st.PathProg + kUpdateSignerCertName));
        bool started = false;
        // Stands in for launching a process: it records the call and reports success, so a wrongly
        // accepted update would show in started.
        s.fm.StartProgram = [&started](const std::string&, const std::vector<std::string>&, std::string&) {
            return started = true;
        };
        // An unsigned updater: refused, told in a message and in the log.
        std::string packed;
        QVERIFY(PackPayload("updater-bytes", packed, s.o.st.Settings.RefDbPassword));
        const std::string hex = test::Hex(packed);
        // The same file is sent twice. The client answers ERRR to the first copy, receives it
        // again, answers ERRR once more and then has to close, so a bad file gets exactly one
        // retry.
        test::ScriptedServer server(
            "[" + Step("send", kGreeting) + ", " + Step("expect", std::string("EXEC7701234560 ") + kVersion) + ", " +
                Step("send", "RFEX") + ", " + Step("expect", "OK") + ", " + Step("file_hex", hex) + ", " +
                Step("expect", "ERRR") + ", " + Step("file_hex", hex) + ", " + Step("expect", "ERRR") +
                ", {\"expect_close\": true}]",
            s.o.st.Settings.RefDbPassword);
        s.UseServer(server.Port());
        QVERIFY(!s.fm.UpdateProgram());
        QVERIFY2(server.Finish(), server.Outcome().c_str());
        QVERIFY(!started);
        QCOMPARE(s.o.msg.LastText(), std::string(kUpdateBadSignature));
        QVERIFY(s.ShownHas(kUpdateBadSignature));
        QVERIFY(s.ShownHas(kLogUpdateOffered));
        // A host the setting cannot name: said at once.
        s.o.st.Settings.ExchangeHost = "";
        QVERIFY(!s.fm.UpdateProgram());
        QCOMPARE(s.o.msg.Log.back().Kind, int(mkError));
        QVERIFY(s.o.msg.LastText().find("Неверный адрес сервера обмена") != std::string::npos);
    }

    // Connect blocks until the exchange ends, so everything that happens meanwhile, the ticks and
    // the closing of the window, depends on events being processed during the wait.
    void aWaitingExchangeKeepsTheScreensLiveAndEndsWhenTheUserClosesTheWindow() {
        Screens s;
        TextGrid& g = s.Grid();
        QVERIFY(Rows(g) > 0);
        // The identification is taken; the answer to the first query then trickles in,
        // each byte well inside the read time-out.
        test::ScriptedServer server("[" + Step("send", kGreeting) + ", " +
                                        Step("expect", std::string("INN 7701234560 ") + kVersion) + ", " +
                                        Step("send", "OK") + R"(, {"read_line": true}, )" +
                                        R"({"trickle": {"line": "1", "every": 3}}, {"sleep": 20}])",
                                    s.o.st.Settings.RefDbPassword);
        s.UseServer(server.Port());
        int ticks = 0;
        QTimer clock;
        // Both timers belong to the test's own thread. They can fire only if the waiting exchange
        // lets events through.
        QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
        clock.start(50);
        // Closes the window 800 ms into the exchange. As the slow answer never runs into the read
        // time-out, this is what ends it, and the limit of 4000 ms below leaves room for winding
        // up.
        QTimer::singleShot(800, &s.fm, [&s] { s.fm.window()->close(); });
        QElapsedTimer took;
        took.start();
        s.Connect();
        QVERIFY2(took.elapsed() < 4000, QByteArray::number(took.elapsed()).constData());
        // The screens' timers ran all along the wait.
        QVERIFY2(ticks >= 8, QByteArray::number(ticks).constData());
        // The result is ignored because the client leaves before the script is over.
        server.Finish(100);
        // The broken query is told in the log and nothing more is sent; the requests wait
        // for the next time.
        QVERIFY(s.ShownHas("прерван"));
        QVERIFY(s.ShownHas(kLogDisconnected));
        // A query broken off halfway must keep its prepared status like those never sent, or it
        // would not be asked again.
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) QCOMPARE(g.Cell(2, r), std::string(kQueryPrepared));
        QVERIFY(!s.fm.isVisible());
    }

    // Checks the window's layout at several widths, then the button that leads back to the main
    // screen.
    void resizingKeepsTheGridAtHalfWithEqualColumns() {
        Screens s;
        auto* panel = s.fm.findChild<QWidget*>("Panel2");
        auto* view = s.fm.findChild<TGridView*>("SG_Query");
        auto* list = s.fm.findChild<QListWidget*>("lst_Msg");
        for (int width : {640, 901, 1300}) {
            s.fm.resize(width, 480);
            // The layout may follow the resize with a delay, so this waits for the panel before
            // anything else is measured.
            QTRY_COMPARE(panel->width(), width);
            // Integer division: a contents width of 901 gives 901 / 2 - 1 = 449 for the grid and
            // leaves 452 for the list. The odd width makes sure the spare pixel is not lost.
            const int half = panel->contentsRect().width() / 2 - 1;
            QCOMPARE(view->width(), half);
            QCOMPARE(list->width() + view->width(), panel->contentsRect().width());
            QCOMPARE(view->columnWidth(1), view->columnWidth(2));
            // All three columns must fit into the viewport, so that no sideways scrolling is
            // needed.
            QVERIFY(view->columnWidth(0) + 2 * view->columnWidth(1) <= view->viewport()->width());
            QVERIFY(view->columnWidth(1) > 0);
        }
        bool back = false;
        s.fm.ShowMain = [&back] { back = true; };
        QTest::mouseClick(s.fm.findChild<QCommandLinkButton*>("Button1"), Qt::LeftButton);
        QVERIFY(back);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the full definition.
DH_QTEST_MAIN(DataExchangeTest)
#include "DataExchangeTest.moc"
