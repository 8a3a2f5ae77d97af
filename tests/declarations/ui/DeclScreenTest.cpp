/*
 * Takes the declaration screen, inside the real main window, from the choice of a quarter to the
 * signed and encrypted file. Org builds a complete small organisation for each test, with
 * databases, a register and fakes for messages, file dialogs, desktop and upload. The usual order
 * is Org, UseCertificate if signing is wanted, Show, Choose, the queued answers, then the click,
 * which runs the whole action. The working quarter is the second of 2021 while most tests declare
 * the first, and WorkingLists, taken before and after, shows that the working figures were left
 * alone.
 */
#include "tests/support/QtTestMain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <functional>
#include <ctime>
#include <filesystem>
#include <regex>

#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/SavedFile.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridHeader.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmWork.h"
#include "declarations/Cert.h"
#include "declarations/PrintForm.h"
#include "declarations/SignChain.h"
#include "declarations/XsdCheck.h"
#include "declarations/ui/dfmCombination.h"
#include "declarations/ui/dfmDecl.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "register/Movements.h"
#include "resources/Schemas.h"
#include "tests/support/Crash.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;
using dh::test::GostTestStore;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;

namespace {

const char* const kInn = "7701234567";  // the test certificate's organisation
// The same KPP is written out in the self_adres insert and in the expected messages, so all of
// them have to change together.
const char* const kKpp = "770101001";

// Records each upload as file, INN, quarter and year joined by bars, and reports success, so a
// test can compare the calls as plain strings.
class FakeUploader : public TDeclUploader {
public:
    std::vector<std::string> Calls;
    bool WriteDeclTL(const std::string& sfile, const std::string& Inn, int iKvart, int iYear) override {
        Calls.push_back(sfile + "|" + Inn + "|" + std::to_string(iKvart) + "|" + std::to_string(iYear));
        return true;
    }
};

// Fills a register row so completely that it passes the checks, except that a receipt (type 1)
// with an empty num counts as an error; sales (type 2) are entered without a number. The object is
// made with new and handed straight to SLAllDecl by the callers.
TDecl_Obj* Row(const char* pk, int type, TDateTime rep, long double amount, const char* num) {
    auto* o = new TDecl_Obj;
    TDeclaration& r = o->Data;
    r.pk = pk;
    r.TypeDecl = type;
    r.RepDate = r.DeclDate = rep;
    r.SelfKpp = kKpp;
    r.DeclNum = num;
    r.Amount = amount;
    r.forma = 11;
    TProduction p;
    p.EAN13 = "4600000000017";
    p.FNSCode = "200";
    p.Productname = "Водка Тестовая";
    // Together with the amount this gives the printed volumes: 60 bottles of 0.5 litre are 30
    // litres, or 3 decalitres.
    p.Capacity = 0.5L;
    p.prod.pId = "5";
    p.prod.pInn = "7707000001";
    p.prod.pKpp = "770701001";
    p.prod.pName = "Завод №1";
    r.product = p;
    TSaler s;
    s.sId = "3";
    s.sInn = "7708000002";
    s.sKpp = "770801001";
    s.sName = "Оптовик";
    s.lic.ser = "РА";
    s.lic.num = "00123";
    s.lic.dBeg = EncodeDate(2020, 1, 1);
    s.lic.dEnd = EncodeDate(2030, 1, 1);
    s.lic.RegOrg = "ФСРАР";
    r.sal = s;
    return o;
}

// An organisation with complete requisites, one division, a register with receipts and
// sales in the first quarter of 2021, and the second quarter as the working quarter.
struct Org {
    // Members are built from top to bottom and destroyed in reverse. work receives st and msg, so
    // it has to stay below them.
    test::TempDataRoot root;
    test::TempDir out;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    FakeUploader uploader;
    FixedClock clock{LocalDateTimeOf(std::time(nullptr))};
    ui::TfmWork work{st, msg};
    // Both stay null until the main window first makes the screen in question, so tests check the
    // pointer before comparing it with the current screen.
    QWidget* dashboard = nullptr;
    QWidget* card = nullptr;

    explicit Org(const std::string& inn = kInn) {
        // The lists have to exist before the register rows are added further down. The destructor
        // frees them while the other members are still alive.
        CreateGlobalLists(st);
        TOrganization& o = st.CurOrg;
        // Every requisite is filled in, so that a declaration is not refused by default;
        // missingRequisitesShowTheirMessagesThenTheCard blanks single fields to get the refusals.
        o.Inn = inn;
        o.Kpp0 = kKpp;
        o.SelfName = "ООО Ромашка";
        o.Address = "Москва, Тверская, 1";
        o.NPhone = "(495) 000-00-00";
        o.Email = "shop@example.ru";
        o.Ruk = {"Иванов", "Иван", "Иванович"};
        o.Buh = {"Петрова", "Мария", "Ивановна"};
        o.Lic.SerLic = "РА";
        o.Lic.NumLic = "00123";
        o.Lic.BegLic = EncodeDate(2020, 1, 1);
        o.Lic.EndLic = EncodeDate(2030, 1, 1);
        // The paths are set from the INN first, and the database files are created after that.
        SetOrgPaths(st, inn);
        if (!CreateOrgDbFiles(st, msg)) qFatal("cannot make the databases");
        db::Database& main = *MainConnection(st).Get();
        main.ExecOrThrow(
            "INSERT INTO self_adres (KPP, namename, Countrycode, IndexP, Codereg, City, Street, House) VALUES "
            "('770101001', 'Магазин', '643', '101000', '77', 'Москва', 'Тверская', '1')");
        main.ExecOrThrow("INSERT INTO self_license (ser, num, BegLic, EndLic, RegOrg) VALUES ('РА', '00123', "
                         "'2020-01-01 00:00:00', '2030-01-01 00:00:00', 'ФСРАР')");
        // Reads the division inserted above into st.ArrKpp, which tests later change through its
        // first element.
        if (!LoadDivisionAddresses(st, main)) qFatal("cannot load the divisions");
        st.NowYear = 2021;
        st.CurKvart = 2;
        st.CurYear = 2021;
        // The dates must describe the same quarter as CurKvart and CurYear, as RecomputeMovements
        // is called with them.
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        st.ExeVersion = "3.2.10.0";
        st.PathProg = root.Path() + "/Dravenholt/";
        // In the first quarter 60 are received and 45 sold, which leaves 15. The second quarter
        // adds a receipt of 10. Tests number their own rows from "4" on.
        st.SLAllDecl->Add("1", Row("1", 1, EncodeDate(2021, 2, 1), 60, "А-17"));
        st.SLAllDecl->Add("2", Row("2", 2, EncodeDate(2021, 2, 10), 45, ""));
        st.SLAllDecl->Add("3", Row("3", 1, EncodeDate(2021, 4, 2), 10, "А-18"));
        // Has to follow the rows above, or the working figures would be computed from an empty
        // register.
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        // The factories capture this and store the new widget in the member, so an Org must not be
        // copied or moved. The parent passed in owns the label.
        work.RegisterScreen("sb_Main", [this](QWidget* parent) { return dashboard = new QLabel("main", parent); });
        work.RegisterScreen("sb_Org", [this](QWidget* parent) { return card = new QLabel("card", parent); });
        RegisterDeclScreen(work, st, msg, clock, &uploader, &dialogs, &desktop);
    }
    ~Org() { FreeGlobalLists(st); }

    // Makes the window visible before opening the screen, since isVisible is true for a child only
    // when its window is shown too.
    TfmDecl* Show() {
        work.show();
        if (!work.ShowScreen("sb_Decl")) qFatal("no declaration screen");
        return qobject_cast<TfmDecl*>(work.Screen("sb_Decl"));
    }
    // Needs PathProg to be set, as the container is copied there before it is read. One PIN is
    // queued; signingAnExistingFile queues another before it signs again.
    void UseCertificate() {
        GostTestStore::Get().CopyTo(st.PathProg);
        st.findecp = true;
        st.CurSert = {};
        st.CurSert.path = GostTestStore::Get().Org256.Container;
        if (!ReadContainerCertificate(st, st.CurSert)) qFatal("no test certificate");
        msg.Inputs = {GostTestStore::Pin};
    }
    // What the dashboard and the editor read: the working quarter's figures.
    std::string WorkingLists() const {
        // Packs the counts of three lists, the opening and closing figures of each SLOborotKpp
        // entry and the error counters into one string, so that a single comparison notices a
        // change in any of them.
        std::string s = std::to_string(st.SLOborotKpp->Count()) + "/" + std::to_string(st.SLPrih->Count()) + "/" +
                        std::to_string(st.SLRash->Count());
        for (const auto& item : *st.SLOborotKpp)
            s += "|" + std::to_string(static_cast<double>(item.Object->dv.ost0)) + ":" +
                 std::to_string(static_cast<double>(item.Object->dv.ost1));
        for (int c : st.CountErr) s += "," + std::to_string(c);
        return s;
    }
};

template <class T>
T* Child(QWidget* w, const char* name) {
    // Stops with the name of the absent widget, where a null pointer would only crash later
    // without saying which one it was.
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// Calls the timer handler directly after changing the index, so the buttons match the new quarter
// at once and the test need not wait for the timer. The widget has to be the TfmDecl itself, since
// the cast is not checked.
void Choose(QWidget* w, int index) {
    Child<QComboBox>(w, "cbAllKvart")->setCurrentIndex(index);
    qobject_cast<TfmDecl*>(w)->tmr1Timer();
}

std::vector<std::string> Texts(const test::FakeMessenger& m) {
    std::vector<std::string> out;
    for (const auto& s : m.Log)
        if (!s.Masked) out.push_back(s.Text);
    return out;
}

QString U(const char* s) { return QString::fromUtf8(s); }

} // namespace

// The slots do not share members: each builds its own Org, so a changed register or a used PIN
// cannot reach the next test.
class DeclScreenTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheWorkingQuarterAndTheFirstEntryDisablesTheActions() {
        Org o;
        TfmDecl* s = o.Show();
        QVERIFY(s);
        QCOMPARE(Child<QLabel>(s, "lbTitle")->text(), U("Формирование декларации"));
        auto* cb = Child<QComboBox>(s, "cbAllKvart");
        // The list starts with the fourth quarter of 2020 at index 0 and has the first quarter of
        // 2021 at index 1, which is why so many tests call Choose with 1.
        QCOMPARE(cb->count(), 5);
        QCOMPARE(cb->itemText(0), U("4 квартал 2020 года"));
        QCOMPARE(cb->currentText(), U("2 квартал 2021 года"));
        QVERIFY(Child<QRadioButton>(s, "f11")->isChecked());
        QVERIFY(Child<QRadioButton>(s, "rb1")->isChecked());
        QVERIFY(Child<QRadioButton>(s, "rbf43")->isChecked());
        QVERIFY(Child<QCheckBox>(s, "chk_1C")->isChecked());
        QVERIFY(!Child<QCheckBox>(s, "chk_1C")->isVisible());
        QVERIFY(Child<QCheckBox>(s, "chk_declTL")->isChecked());
        QVERIFY(!Child<QSpinBox>(s, "seKor")->isVisible());
        QCOMPARE(Child<QTabWidget>(s, "pcPrint")->currentWidget(), Child<QPlainTextEdit>(s, "memoErr"));
        const char* actions[] = {"btn_decl", "btn_print", "btn_excel"};
        // Nothing has called the timer handler by hand yet, so the test waits for the running
        // timer to enable the button.
        QTRY_VERIFY(Child<QPushButton>(s, "btn_decl")->isEnabled());
        Choose(s, 0);
        for (const char* a : actions) QVERIFY2(!Child<QPushButton>(s, a)->isEnabled(), a);
        // The timer keeps them so.
        QTest::qWait(400);
        for (const char* a : actions) QVERIFY2(!Child<QPushButton>(s, a)->isEnabled(), a);
        QVERIFY(!Child<QPushButton>(s, "SpeedButton1")->isEnabled());
        Choose(s, 1);
        for (const char* a : actions) QVERIFY2(Child<QPushButton>(s, a)->isEnabled(), a);
        QVERIFY(Child<QPushButton>(s, "SpeedButton1")->isEnabled());
        QCOMPARE(s->Period().Kvart, 1);
        QCOMPARE(s->Period().Year, 2021);

        QTest::mouseClick(Child<QRadioButton>(s, "rbKor"), Qt::LeftButton);
        QVERIFY(Child<QSpinBox>(s, "seKor")->isVisible());
        QCOMPARE(Child<QSpinBox>(s, "seKor")->maximum(), 100);
        QTest::mouseClick(Child<QRadioButton>(s, "rb1"), Qt::LeftButton);
        QVERIFY(!Child<QSpinBox>(s, "seKor")->isVisible());
        // Going to form 12 and back must leave the hidden check box hidden.
        QTest::mouseClick(Child<QRadioButton>(s, "f12"), Qt::LeftButton);
        QTest::mouseClick(Child<QRadioButton>(s, "f11"), Qt::LeftButton);
        QVERIFY(!Child<QCheckBox>(s, "chk_1C")->isVisible());
    }

    void twelveDigitInnOpensOnBeer() {
        // Twelve digits are the INN of a person and ten that of a legal entity. The length alone
        // changes here, and with it the form that is preselected.
        Org person("500100732259");
        TfmDecl* s = person.Show();
        QVERIFY(Child<QRadioButton>(s, "f12")->isChecked());
        QCOMPARE(Child<QRadioButton>(s, "f12")->text(), U("Форма 8 (Пивная)"));
        Org firm;
        QVERIFY(Child<QRadioButton>(firm.Show(), "f11")->isChecked());
    }

    void missingRequisitesShowTheirMessagesThenTheCard() {
        // spoil is a plain function pointer, so its lambdas cannot capture anything and get the
        // state as a parameter. The messages are compared whole, including the list of empty
        // fields.
        struct Case {
            const char* name;
            void (*spoil)(TProgramState&);
            std::vector<std::string> messages;
        };
        const Case cases[] = {
            {"main KPP", [](TProgramState& st) { st.CurOrg.Kpp0 = ""; }, {kDeclNoMainKpp}},
            {"organisation", [](TProgramState& st) { st.CurOrg.Ruk.RukO = ""; },
             {std::string(kDeclNoOrgData) + "\n\rНе заполнено: отчество руководителя"}},
            {"division", [](TProgramState& st) { st.ArrKpp[0].IndexP = ""; },
             {std::string(kDeclNoKppData) + "\n\rНе заполнено: КПП 770101001: индекс"}},
            {"both",
             [](TProgramState& st) {
                 st.CurOrg.Email = "";
                 st.ArrKpp[0].Codereg = "";
             },
             {std::string(kDeclNoOrgAndKppData) + "\n\rНе заполнено: E-mail, КПП 770101001: код региона"}},
        };
        for (const Case& c : cases) {
            Org o;
            TfmDecl* s = o.Show();
            Choose(s, 1);
            // The field is blanked after the screen was opened and the quarter chosen, so the
            // click itself has to check the requisites anew.
            c.spoil(o.st);
            QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
            QVERIFY2(Texts(o.msg) == c.messages, c.name);
            for (const auto& m : o.msg.Log) QCOMPARE(m.Kind, int(mkInfo));
            // The card must be the current screen, and the pointer also shows that it was really
            // created.
            QVERIFY2(o.card && o.work.CurrentScreen() == o.card, c.name);
            QVERIFY2(o.dialogs.Titles.empty(), "no folder is asked");
            QVERIFY(fs::is_empty(o.out.Path()));
        }
    }

    void registerWithErrorsGivesTheMessageAndTheDashboard() {
        Org o;
        TfmDecl* s = o.Show();
        // Taken before the faulty row is added, as this is what the dashboard should go on
        // showing.
        const std::string working = o.WorkingLists();
        // A receipt of the first quarter without its invoice number.
        o.st.SLAllDecl->Add("4", Row("4", 1, EncodeDate(2021, 3, 1), 5, ""));
        Choose(s, 1);
        QCOMPARE(o.WorkingLists(), working);
        // A folder is offered although none should be asked for. The empty list of titles below
        // then proves that the run stopped earlier.
        o.dialogs.Answers = {o.out.Path()};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QCOMPARE(Texts(o.msg), std::vector<std::string>{kDeclMoveErrors});
        QCOMPARE(o.msg.Log[0].Kind, int(mkError));
        QVERIFY(o.dashboard && o.work.CurrentScreen() == o.dashboard);
        // The navigation button of the screen in front is not flat, so this shows that the menu
        // followed the change of screen.
        QVERIFY(!o.work.NavButton("sb_Main")->Flat());
        QVERIFY(o.dialogs.Titles.empty());
        QVERIFY(fs::is_empty(o.out.Path()));
        // The dashboard still reads the working quarter.
        QCOMPARE(o.WorkingLists(), working);
        // The error tab names the row that blocks the declaration.
        auto* memo = Child<QPlainTextEdit>(s, "memoErr");
        QCOMPARE(Child<QTabWidget>(s, "pcPrint")->currentWidget(), static_cast<QWidget*>(memo));
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QString::fromUtf8("В таблице прихода ошибок: 1"));
        QCOMPARE(lines.value(1), QString::fromUtf8("  ID = 4, 01.03.2021, КПП 770101001, EAN13 4600000000017, "
                                                   "Водка Тестовая: номер накладной"));
        // One heading with the count and one line for the faulty row. The rows without errors are
        // not listed.
        QCOMPARE(lines.size(), 2);
    }

    // The working quarter as the start-up or the editor handed it over: the click takes its
    // movements and counters without a split of its own, and the file, the printable form
    // and the error tab are those of a quarter computed anew.
    void aHandedOverWorkingQuarterIsDeclaredPrintedAndCheckedAsComputed() {
        // Runs four times: with and without a faulty receipt, each with figures computed by the
        // screen and with figures handed over. The computed outcome is at index 0 and the handed
        // over one at index 1, and the two strings must be equal.
        for (const bool withError : {false, true}) {
            std::string outcome[2];
            for (const bool handedOver : {false, true}) {
                Org o;
                o.st.SLAllDecl->Add("4", Row("4", 1, EncodeDate(2021, 5, 3), 20, "А-20"));
                o.st.SLAllDecl->Add("5", Row("5", 6, EncodeDate(2021, 5, 3), 2, "П-1"));
                o.st.SLAllDecl->Add("6", Row("6", 2, EncodeDate(2021, 5, 4), 5, ""));
                o.st.SLAllDecl->Add("7", Row("7", 1, EncodeDate(2021, 5, 6), 4, "А-21"));
                if (withError) o.st.SLAllDecl->Add("8", Row("8", 1, EncodeDate(2021, 5, 5), 7, ""));
                // Has to run after the extra rows are added and before HandOverMovements, which
                // would otherwise pass on figures without them.
                RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
                if (handedOver) HandOverMovements(o.st);
                TfmDecl* s = o.Show();
                QCOMPARE(Child<QComboBox>(s, "cbAllKvart")->currentText(), U("2 квартал 2021 года"));
                o.dialogs.Answers = {o.out.Path()};
                QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
                // False only when the quarter was handed over and has no errors. With an error the
                // tables are made even then, because the error tab has to name the rows.
                QCOMPARE(s->Period().TabsMade(), !handedOver || withError);
                std::string& out = outcome[handedOver ? 1 : 0];
                for (const std::string& t : Texts(o.msg)) out += t + "\n";
                out += Child<QPlainTextEdit>(s, "memoErr")->toPlainText().toStdString() + "\n";
                // Adds every cell of every printed grid with a tab after it, so a difference in
                // any one cell makes the outcomes differ.
                for (const TPrintGrid& g : s->PrintForm().Grids)
                    for (int r = 0; r < g.Grid.RowCount(); ++r)
                        for (int c = 0; c < g.Grid.ColCount(); ++c) out += std::string(g.Grid.TextView(c, r)) + "\t";
                if (withError) {
                    QVERIFY(s->LastFile().empty());
                    QVERIFY2(out.find("ID = 8") != std::string::npos, out.c_str());
                } else {
                    QVERIFY2(!s->LastFile().empty(), out.c_str());
                    const std::string xml = text::Cp1251ToUtf8(ReadFileBytes(s->LastFile()));
                    // The receipt of 6 May stands after the other added rows, so finding its
                    // number shows that the last rows reached the file too.
                    QVERIFY2(xml.find("\"А-21\"") != std::string::npos, xml.c_str());
                    // The identifiers in the file are not the same from run to run, so each one is
                    // replaced by a fixed word before the texts are compared. The pattern matches
                    // capital hex digits only.
                    out += std::regex_replace(xml, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"),
                                              "GUID");
                }
            }
            QCOMPARE(outcome[1], outcome[0]);
        }
    }

    // A sale beyond the stock: the sale and the division's product below zero are named.
    void negativeBalancesAreListedByDivisionAndProduct() {
        Org o;
        TfmDecl* s = o.Show();
        // With 60 received and 45 sold earlier, a further sale of 100 brings the balance to 60 -
        // 45 - 100 = -85, the figure expected in the error tab.
        o.st.SLAllDecl->Add("4", Row("4", 2, EncodeDate(2021, 3, 1), 100, ""));
        Choose(s, 1);
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QCOMPARE(Texts(o.msg), std::vector<std::string>{kDeclMoveErrors});
        const QString text = Child<QPlainTextEdit>(s, "memoErr")->toPlainText();
        QVERIFY2(text.contains(QString::fromUtf8("В таблице расхода ошибок: 2")), qPrintable(text));
        QVERIFY2(text.contains(QString::fromUtf8("  ID = 4, 01.03.2021, КПП 770101001, EAN13 4600000000017, "
                                                 "Водка Тестовая: отрицательный остаток")),
                 qPrintable(text));
        QVERIFY2(text.contains(QString::fromUtf8("Отрицательный остаток на конец периода: 1\n  КПП 770101001, EAN13 "
                                                 "4600000000017, Водка Тестовая: -85")),
                 qPrintable(text));
        // Negative balances stop the run before a folder is asked for.
        QVERIFY(o.dialogs.Titles.empty());
    }

    void correctionNumberThreeReachesTheFile() {
        Org o;
        TfmDecl* s = o.Show();
        Choose(s, 1);
        QTest::mouseClick(Child<QRadioButton>(s, "rbKor"), Qt::LeftButton);
        // The value is set after rbKor is clicked, as the spin box is shown only for a correction.
        Child<QSpinBox>(s, "seKor")->setValue(3);
        o.dialogs.Answers = {o.out.Path()};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QCOMPARE(o.dialogs.Titles, std::vector<std::string>{"Выберите папку для сохранения декларации"});
        QVERIFY(!s->LastFile().empty());
        const std::string xml = text::Cp1251ToUtf8(ReadFileBytes(s->LastFile()));
        QVERIFY2(xml.find("<Корректирующая НомерКорр=\"3\"/>") != std::string::npos, xml.c_str());
        // No certificate was installed, so the file is written but neither signed nor stored, and
        // the message has one line for each of the three outcomes.
        QCOMPARE(o.msg.LastText(), std::string(kDeclHeadOk) + "\n\r" + kDeclNoCert + "\n\r" + kDeclCopyNotStored);
    }

    // The register changes while the folder is chosen (a receipt arrives and the change is
    // told): the file declares the register as it is then, not as the printable form had it.
    void aChangeWhileTheFolderIsChosenReachesTheFile() {
        Org o;
        // Runs a callback at the moment the user would be choosing a folder, which puts a change
        // of the register between the click and the writing of the file.
        struct ChangingDialogs : test::FakeFileDialogs {
            std::function<void()> During;
            bool ChooseFolder(const std::string& title, const std::string& start, std::string& chosen) override {
                if (During) During();
                return FakeFileDialogs::ChooseFolder(title, start, chosen);
            }
        } dialogs;
        // Registered again with the special dialogs. This must come before Show, which creates the
        // screen.
        RegisterDeclScreen(o.work, o.st, o.msg, o.clock, &o.uploader, &dialogs, &o.desktop);
        TfmDecl* s = o.Show();
        Choose(s, 1);
        dialogs.Answers = {o.out.Path()};
        dialogs.During = [&o] {
            // The row is added first and the change announced after it, so whoever reacts to the
            // notice finds the row already there.
            o.st.SLAllDecl->Add("4", Row("4", 1, EncodeDate(2021, 3, 1), 30, "А-19"));
            o.st.Notice.Send(TChange::RegisterRows);
        };
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QVERIFY2(!s->LastFile().empty(), o.msg.LastText().c_str());
        const std::string xml = text::Cp1251ToUtf8(ReadFileBytes(s->LastFile()));
        // The new receipt must be in the file together with the earlier one, so the quarter is
        // read again as a whole.
        QVERIFY2(xml.find("\"А-19\"") != std::string::npos, xml.c_str());
        QVERIFY2(xml.find("\"А-17\"") != std::string::npos, xml.c_str());
    }

    // A folder on a full disk: the run stops, and the screen says so as an error.
    void aRunOnAFullDiskIsShownAsAnError() {
        Org o;
        o.UseCertificate();
        TfmDecl* s = o.Show();
        Choose(s, 1);
        // A file system of its own with 1 MB, which can be filled up without touching the real
        // disk. Mounting needs rights that not every machine gives, hence the skip.
        test::SmallDisk disk(o.out / "disk", "1m");
        if (!disk.Mounted()) QSKIP("a small tmpfs cannot be mounted here");
        disk.Fill();
        o.dialogs.Answers = {o.out / "disk"};
        o.msg.Log.clear();
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        // A single entry means that no PIN was asked for either: the run ended before signing
        // began.
        QCOMPARE(o.msg.Log.size(), std::size_t(1));
        const std::string said = o.msg.LastText();
        // Only the beginning is compared; what follows in the message is left open.
        QVERIFY2(said.rfind(std::string(kDeclAborted) + "\n\rНе удалось сохранить файл декларации", 0) == 0,
                 said.c_str());
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QVERIFY(s->LastFile().empty());
        QVERIFY(o.uploader.Calls.empty());
    }

    void cancelledFolderWritesNothing() {
        Org o;
        TfmDecl* s = o.Show();
        Choose(s, 1);
        // Stands for a folder dialog that was closed without a choice.
        o.dialogs.Answers = {""};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kDeclCancelled));
        QVERIFY(s->LastFile().empty());
    }

    // The whole run with a test certificate: the file passes the embedded schema and
    // xmllint, and the openssl tool opens the envelope and verifies the signature.
    void fullRunSignsAndEncrypts() {
        Org o;
        o.UseCertificate();
        TfmDecl* s = o.Show();
        Choose(s, 1);
        // The first quarter is declared while the second is the working one, so the figures have
        // to be the same after the full run.
        const std::string working = o.WorkingLists();
        o.dialogs.Answers = {o.out.Path()};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        const std::string fn = s->LastFile();
        QVERIFY(!fn.empty());
        QCOMPARE(o.msg.LastText(),
                 std::string(kDeclHeadOk) + "\n\r" + kDeclSigned + "\n\r" + kDeclCopyStored);
        // Exactly one upload, and it carries the working quarter, 2 of 2021, not the declared
        // first quarter.
        QCOMPARE(o.uploader.Calls, std::vector<std::string>{fn + "|" + kInn + "|2|2021"});
        QVERIFY(Child<QPlainTextEdit>(s, "memoErr")->toPlainText().isEmpty());
        QCOMPARE(o.WorkingLists(), working);

        // Checks the finished file with a separate form object, apart from the one the screen used
        // to write it.
        tForm7_8 check(o.clock);
        std::string err;
        QVERIFY2(check.FindErrXSD(fn, true, true, err), err.c_str());
        test::TempDir work;
        WriteFileBytes(work / "f11.xsd", std::string(resources::XsdForm11_44()));
        std::string log;
        // The slash binds tighter than the plus, so the path of the schema is put together before
        // the command string is. 2>&1 brings the messages of xmllint into the log.
        QVERIFY2(RunCommand("xmllint --noout --schema '" + work / "f11.xsd" + "' '" + fn + "' 2>&1", &log) == 0,
                 log.c_str());
        WriteFileBytes(work / "ca.pem", GostTestStore::Get().Ca.Cert.Pem());
        const auto& r = GostTestStore::Get().ResFsrar;
        WriteFileBytes(work / "r.pem", r.Cert.Pem());
        // The password has to match the -passin argument of the command below.
        QVERIFY(r.Key.SaveEncrypted(work / "r.key", "pw", true));
        const std::string entry = fs::path(fn).filename().string() + ".sig";
        // Decrypts, unpacks and verifies in one chain of commands. A failing step stops the rest,
        // and the log then shows what it said.
        QVERIFY2(RunCommand("cd '" + work.Path() + "' && "
                            "openssl cms -engine gost -decrypt -binary -inform DER -in '" + fn + ".sig.zip.enc' "
                            "-recip r.pem -inkey r.key -passin pass:pw -out x.zip && "
                            "unzip -p x.zip '" + entry + "' > x.sig && "
                            "openssl cms -engine gost -verify -binary -inform DER -in x.sig -CAfile ca.pem -out x.xml",
                            &log) == 0,
                 log.c_str());
        QVERIFY(ReadFileBytes(work / "x.xml") == ReadFileBytes(fn));
    }

    void signingAnExistingFile() {
        Org o;
        TfmDecl* s = o.Show();
        const std::string fn = o.out / "decl.xml";
        WriteFileBytes(fn, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл/>\n");
        // A cancelled choice ends without any message, though the dialog was opened under its
        // title.
        o.dialogs.Answers = {""};
        QTest::mouseClick(Child<QPushButton>(s, "btn1"), Qt::LeftButton);
        QVERIFY(o.msg.Log.empty());
        QCOMPARE(o.dialogs.Titles, std::vector<std::string>{"Выбор файла декларации XML"});
        o.dialogs.Answers = {fn};
        QTest::mouseClick(Child<QPushButton>(s, "btn1"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kDeclNoCert));

        // The state is changed while the screen is open, so the button has to look for the
        // certificate at each click.
        o.UseCertificate();
        // With the box unchecked the file is signed but not uploaded, which the still empty list
        // of calls confirms.
        Child<QCheckBox>(s, "chk_declTL")->setChecked(false);
        o.dialogs.Answers = {fn};
        QTest::mouseClick(Child<QPushButton>(s, "btn1"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kDeclSigned) + "\n\r" + kDeclCopyNotStored);
        QVERIFY(fs::exists(fn + ".sig.zip.enc"));
        QVERIFY(o.uploader.Calls.empty());

        // The PIN from UseCertificate served the signing above, so a new one is queued for this
        // one.
        o.msg.Inputs = {GostTestStore::Pin};
        Child<QCheckBox>(s, "chk_declTL")->setChecked(true);
        o.dialogs.Answers = {fn};
        QTest::mouseClick(Child<QPushButton>(s, "btn1"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kDeclSigned) + "\n\r" + kDeclCopyStored);
        // One call in all, although the file was signed twice: the first signing ran with the box
        // unchecked.
        QCOMPARE(o.uploader.Calls, std::vector<std::string>{fn + "|" + kInn + "|2|2021"});

        o.msg.Inputs = {"wrong pin"};
        o.dialogs.Answers = {fn};
        QTest::mouseClick(Child<QPushButton>(s, "btn1"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kDeclCryptoFailed));
    }

    // A mistyped PIN is offered again; the third wrong one ends in one error whose
    // sentences stand each on its own line.
    void aMistypedPinIsAskedAgain() {
        Org o;
        o.UseCertificate();
        TfmDecl* s = o.Show();
        Choose(s, 1);
        // The answers are used in order, so the first prompt gets the wrong PIN and the second the
        // right one. That gives three log entries: two prompts and the result.
        o.msg.Inputs = {"0000", GostTestStore::Pin};
        o.dialogs.Answers = {o.out.Path()};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        QCOMPARE(o.msg.Log.size(), std::size_t(3));
        QCOMPARE(o.msg.Log[0].Kind, int(mkInput));
        QCOMPARE(o.msg.Log[1].Kind, int(mkInput));
        QVERIFY(o.msg.Log[1].Masked);
        // The error is part of the second prompt and not a message of its own, so the user sees it
        // where the PIN is typed again.
        QVERIFY2(o.msg.Log[1].Text.find("\n\rНеверный PIN-код") != std::string::npos, o.msg.Log[1].Text.c_str());
        QCOMPARE(o.msg.LastText(), std::string(kDeclHeadOk) + "\n\r" + kDeclSigned + "\n\r" + kDeclCopyStored);
        QCOMPARE(o.msg.Log[2].Kind, int(mkInfo));
        QVERIFY(fs::exists(s->LastFile() + ".sig.zip.enc"));

        o.msg.Log.clear();
        o.msg.Inputs = {"1", "2", "3"};
        o.dialogs.Answers = {o.out.Path()};
        QTest::mouseClick(Child<QPushButton>(s, "btn_decl"), Qt::LeftButton);
        // One prompt for each attempt and a single closing error.
        QCOMPARE(o.msg.Log.size(), std::size_t(kPinAttempts + 1));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        const std::string container = GostTestStore::Get().Org256.Container;
        // The lines within the signing error are parted by CR LF, but the parts joined by the
        // screen by LF CR. The comparison is exact, so both orders have to be kept.
        QCOMPARE(o.msg.LastText(), "Не удалось подписать сообщение\r\nНеверный PIN-код ключевого контейнера \"" +
                                       container + "\"\n\r" + kDeclHeadOk + "\n\r" + kDeclCryptoFailed);
    }

    void printAndExportKeepTheWorkingQuarter() {
        Org o;
        TfmDecl* s = o.Show();
        const std::string working = o.WorkingLists();
        Choose(s, 1);
        QTest::mouseClick(Child<QPushButton>(s, "btn_print"), Qt::LeftButton);
        // Printing the first quarter computes that quarter's figures, and the lists of the second
        // must not be replaced by them.
        QCOMPARE(o.WorkingLists(), working);
        auto* view = Child<QTableView>(s, "SG_Print_111");
        // The printed table comes forward, its captions merged as on paper and whole.
        QCOMPARE(Child<QTabWidget>(s, "pcPrint")->currentWidget(), static_cast<QWidget*>(view));
        QTRY_VERIFY(view->isVisible());
        auto* header = qobject_cast<ui::TGridHeader*>(view->horizontalHeader());
        QVERIFY(header);
        bool supplier = false;
        for (const ui::TGridHeader::Cell& c : header->Cells()) {
            // Measures each caption wrapped to the width of its cell, with a height limit too
            // large to matter, and then asks whether the result fits in the room the header gives
            // it.
            const QRect room = header->TextRect(c);
            const QRect need = header->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                                  ui::TGridHeader::TextFlags(), c.Text);
            QVERIFY2(need.width() <= room.width() && need.height() <= room.height(), qPrintable(c.Text));
            if (c.Text.startsWith(U("Сведения о производителе"))) {
                supplier = true;
                // The caption over the producer covers the columns 3 to 5, so its cell must be as
                // wide as the three together.
                QCOMPARE(c.Rect.width(), view->columnWidth(3) + view->columnWidth(4) + view->columnWidth(5));
            }
        }
        QVERIFY(supplier);
        // KPPs and dates fit their columns.
        const QFontMetrics fm(view->font());
        QVERIFY(view->columnWidth(5) > fm.horizontalAdvance(U("500101001")));
        // "По организации", the producer, the kind total, the organisation total, the
        // division heading, its producer and kind and division totals, the last total.
        QCOMPARE(view->model()->rowCount(), 9);
        QCOMPARE(view->model()->index(1, 1).data().toString(),
                 U("200") + QString::fromStdString(o.st.SLFNSCode->Strings(o.st.SLFNSCode->IndexOfTag(200))));
        QCOMPARE(view->model()->index(1, 8).data().toString(), U("3"));
        // 60 received less 45 sold leaves 15 bottles of 0.5 litre. These are 7.5 litres or 0.75
        // decalitre, shown with a decimal comma.
        QCOMPARE(view->model()->index(1, 20).data().toString(), U("0,75"));
        // A heading row spans all 21 columns, and a total joins five columns for its caption.
        QCOMPARE(view->columnSpan(0, 0), 21);
        QCOMPARE(view->columnSpan(2, 1), 5);
        QVERIFY(view->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());

        const std::string file = o.out / "print.xlsx";
        o.dialogs.Answers = {file};
        QTest::mouseClick(Child<QPushButton>(s, "btn_excel"), Qt::LeftButton);
        QCOMPARE(o.desktop.Opened, std::vector<std::string>{file});
        QVERIFY(fs::exists(file));
        // The user is told where it went, and when nothing on the machine opens it.
        QCOMPARE(o.msg.LastText(), std::string(kTableSaved) + file);
        QCOMPARE(o.msg.Log.back().Kind, int(mkInfo));
        // The desktop now reports that nothing opens the file. The table is still saved, and the
        // message gets a second line that says so.
        o.desktop.Result = false;
        o.dialogs.Answers = {file};
        QTest::mouseClick(Child<QPushButton>(s, "btn_excel"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kTableSaved) + file + "\n\r" + kNothingOpensFile);
        // A cancelled save says nothing.
        const std::size_t said = o.msg.Log.size();
        o.dialogs.Answers = {""};
        QTest::mouseClick(Child<QPushButton>(s, "btn_excel"), Qt::LeftButton);
        QCOMPARE(o.msg.Log.size(), said);

        // Another quarter empties the grids back to their headers.
        Choose(s, 2);
        // Only the header row is left, so figures of the first quarter cannot be taken for those
        // of the quarter now chosen.
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(o.WorkingLists(), working);
    }

    // A column of the printed form widens to the longest text it holds, and narrows back to
    // its own width when the next print holds only short texts.
    void printedColumnsFitWhatTheyHoldAndNarrowAgain() {
        Org o;
        const std::string supplier = "Общество с ограниченной ответственностью «Оптовик и партнёры»";
        // Only the receipt of February gets the long name, changed in a copy and assigned back.
        // The receipt of April keeps the short one, which makes the second print narrow.
        TSaler longer = o.st.SLAllDecl->Objects(0)->Data.sal;
        longer.sName = supplier;
        o.st.SLAllDecl->Objects(0)->Data.sal = longer;
        TfmDecl* s = o.Show();
        auto* view = Child<QTableView>(s, "SG_Print_112");
        // Read before anything is printed, as the lower limit to which the column may shrink
        // again.
        const int own = s->PrintForm().Grids[1].Grid.ColWidth(6);
        Choose(s, 1);
        QTest::mouseClick(Child<QPushButton>(s, "btn_print"), Qt::LeftButton);
        QCOMPARE(view->model()->index(1, 6).data().toString(), QString::fromStdString(supplier));
        const int wide = view->columnWidth(6);
        QVERIFY(wide > QFontMetrics(view->font()).horizontalAdvance(QString::fromStdString(supplier)));
        QVERIFY(wide > own);

        Choose(s, 2);
        QTest::mouseClick(Child<QPushButton>(s, "btn_print"), Qt::LeftButton);
        QCOMPARE(view->model()->index(1, 6).data().toString(), U("Оптовик"));
        // Narrower than with the long name, but not below the width the column started with.
        QVERIFY(view->columnWidth(6) < wide);
        QVERIFY(view->columnWidth(6) >= own);
    }

    void exportWritesThePrintOfTheQuarterShownOrRefuses() {
        Org o;
        TfmDecl* s = o.Show();
        auto* view = Child<QTableView>(s, "SG_Print_111");
        const std::string file = o.out / "print.xlsx";
        // Clears the log first, so that Saw and the last message concern this export alone. A file
        // name is queued even where the export should be refused.
        auto exportTo = [&] {
            o.msg.Log.clear();
            o.dialogs.Answers = {file};
            QTest::mouseClick(Child<QPushButton>(s, "btn_excel"), Qt::LeftButton);
        };

        // Before any print: refused, no file.
        Choose(s, 1);
        // The quarter is chosen but not printed, so there is nothing to export, and the refusal
        // has to come without a file.
        exportTo();
        QVERIFY(o.msg.Saw("Печатная форма не сформирована"));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QVERIFY(!fs::exists(file));
        QVERIFY(o.desktop.Opened.empty());

        // Printed, away to the dashboard and back: the grids are still there and export.
        QTest::mouseClick(Child<QPushButton>(s, "btn_print"), Qt::LeftButton);
        QCOMPARE(view->model()->rowCount(), 9);
        QVERIFY(o.work.ShowScreen("sb_Main"));
        QVERIFY(o.work.ShowScreen("sb_Decl"));
        // The same view pointer is used after leaving and returning, and it still holds the nine
        // rows, so the screen was kept and not made anew.
        QCOMPARE(view->model()->rowCount(), 9);
        exportTo();
        QVERIFY(!o.msg.Saw("Печатная форма не сформирована"));
        QVERIFY(fs::exists(file));
        // Removed so that the check after the next export cannot be met by this file.
        fs::remove(file);

        // Another quarter: the print of the first one is not offered for it.
        Choose(s, 2);
        exportTo();
        QVERIFY(o.msg.Saw("Печатная форма не сформирована"));
        QVERIFY(!fs::exists(file));
        // The single opening belongs to the export in the middle; both refused ones opened
        // nothing.
        QCOMPARE(o.desktop.Opened.size(), std::size_t(1));
    }

    void mergeDialogIsMadeOnceAndShownModally() {
        Org o;
        TfmDecl* s = o.Show();
        Choose(s, 1);
        std::vector<TfmCombination*> shown;
        // Replaces the modal run, which would block the test until somebody closed the dialog, and
        // notes which dialog was to be shown.
        s->RunCombination = [&](TfmCombination& d) { shown.push_back(&d); };
        QTest::mouseClick(Child<QPushButton>(s, "SpeedButton1"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(s, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(int(shown.size()), 2);
        // Equal addresses mean that the second click reused the dialog of the first. The screen is
        // its parent and so destroys it along with itself.
        QCOMPARE(shown[0], shown[1]);
        QCOMPARE(shown[0]->parent(), static_cast<QObject*>(s));
        QCOMPARE(s->findChildren<TfmCombination*>().size(), 1);
    }

    void backToTheDashboardAndTheRegulatorsSite() {
        Org o;
        TfmDecl* s = o.Show();
        QTest::mouseClick(Child<QLabel>(s, "FSRAR"), Qt::LeftButton);
        // The fake desktop only records the address, so no browser is started.
        QCOMPARE(o.desktop.Opened, std::vector<std::string>{o.st.Settings.FsrarSiteUrl});
        QCOMPARE(o.st.Settings.FsrarSiteUrl, std::string("https://service.fsrar.ru/"));
        QTest::mouseClick(Child<QPushButton>(s, "Button1"), Qt::LeftButton);
        QVERIFY(o.dashboard && o.work.CurrentScreen() == o.dashboard);
        QVERIFY(!o.work.NavButton("sb_Main")->Flat());
    }
};

DH_QTEST_MAIN(DeclScreenTest)
#include "DeclScreenTest.moc"
