/*
 * Drives the main page through its real widgets: tests find them by object name, click or type,
 * and compare texts, colours, messages and the shared program state. Each window works on a
 * temporary organisation whose messenger, file dialogs, desktop and clock are replaced by fakes,
 * so what would reach the user is recorded instead. Other screens are stood in for by callbacks
 * set on the window, and several tests call FormShow by hand because the window itself is never
 * shown. The download test talks to local servers and checks the files that arrive on disk.
 */
#include "tests/support/QtTestMain.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>
#include <filesystem>

#include "core/Dashboard.h"
#include "core/OrgChooser.h"
#include "core/DateTime.h"
#include "core/HelpActions.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ui/dfmMain.h"
#include "core/ui/dfmSelPeriod.h"
#include "exchange/FtpTransfers.h"
#include "platform/zip/Zip.h"
#include "tests/exchange/ScriptedServer.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::ui;
namespace fs = std::filesystem;

namespace {

const char* const kInn = "7701234560";
const char* const kPassword = "Zq7-secret-pw";
const char* const kName = "ООО \"Северная лоза\"";

// An organisation working in 2024 with the calendar on 15 November 2024, nothing in its
// register.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    test::FakeProgress progress;
    FixedClock clock{EncodeDate(2024, 11, 15)};
    // By default this is the third quarter of 2024. The year is written to both NowYear and
    // CurYear, and the quarter list is built last, after the values and the clock it belongs to
    // are in place.
    explicit Org(int nowYear = 2024, int kvart = 3) {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        st.CurOrg.SelfName = kName;
        SetOrgPaths(st, kInn);
        fs::create_directories(OrgFolder(kInn));
        st.NowYear = static_cast<std::uint16_t>(nowYear);
        st.CurYear = static_cast<std::uint16_t>(nowYear);
        st.CurKvart = static_cast<std::uint16_t>(kvart);
        BuildQuarterList(st, clock);
    }
    // Releases what CreateGlobalLists made. Tests declare the window after the Org, so the window
    // is destroyed first and never outlives the lists.
    ~Org() { FreeGlobalLists(st); }
    std::unique_ptr<TfmMain> Main() {
        auto m = std::make_unique<TfmMain>(st, msg, clock, dialogs, desktop, &progress);
        m->resize(1140, 760);
        return m;
    }
};

QLineEdit* Edit(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(name); }
// Warnings are shown through the text colour of the palette, so the check compares that colour and
// not a style sheet.
bool IsRed(QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }

// Both arrays keep the same order of sections, and in kErrorEdits the position is also the index
// into CountErr.
const char* const kCountEdits[] = {"le_PrihCount", "le_RashCount", "le_VPostCount", "le_VPokCount", "le_BrakCount"};
const char* const kErrorEdits[] = {"le_PrihErr", "le_RashErr", "le_VPostErr", "le_VPokErr", "le_BrakErr"};

// The exchange server's answer to one password request.
std::string PasswordScript(const std::string& answer) {
    // Steps are written from the server's side: it sends a greeting, expects PCNT followed by the
    // organisation's number, then "0", sends the answer and waits for the client to close. The
    // answer goes through test::Json so that quotes in it cannot break the script.
    return R"([{"send": "Connected to server. test"}, {"expect": "PCNT)" + std::string(kInn) +
           R"("}, {"expect": "0"}, {"send": )" + test::Json(answer) + R"(}, {"expect_close": true}])";
}

void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFileBytes(path, bytes);
}

void PutZip(const std::string& path, const std::string& inner) {
    fs::create_directories(fs::path(path).parent_path());
    // QVERIFY returns from this helper only. A failure is recorded, but the calling test goes on.
    QVERIFY(zip::CreateArchive(path, {zip::ZipSource::Data(inner, "<xml/>")}));
}

} // namespace

class DashboardTest : public QObject {
    Q_OBJECT
private slots:
    void emptyRegisterShowsZerosInBlack() {
        Org o;
        auto m = o.Main();
        for (const char* name : kCountEdits) QCOMPARE(Edit(m.get(), name)->text(), QString("0"));
        for (const char* name : kErrorEdits) {
            QCOMPARE(Edit(m.get(), name)->text(), QString("0"));
            QVERIFY2(!IsRed(Edit(m.get(), name)), name);
        }
        for (const char* name : {"le_OstDB", "le_OstDE"}) {
            QCOMPARE(Edit(m.get(), name)->text(), QString::fromUtf8("0 позиций с минусами"));
            QVERIFY(!IsRed(Edit(m.get(), name)));
        }
        QCOMPARE(Edit(m.get(), "le_OstCount")->text(), QString("0"));
        QCOMPARE(m->findChild<QStackedWidget*>("Notebook1")->currentWidget()->objectName(), QString("Default"));
        // The window is never shown, so isVisible would be false for any panel. isVisibleTo asks
        // whether it would appear if the window did.
        QVERIFY(!m->findChild<QWidget*>("pEndSert")->isVisibleTo(m.get()));
    }

    void errorsTurnTheirLabelsRed() {
        Org o;
        auto m = o.Main();
        // Positions 0 to 4 belong to kErrorEdits. Position 5 holds the 3 expected in le_OstDB,
        // while le_OstDE must stay black.
        o.st.CountErr = {2, 0, 1, 0, 7, 3, 0, 0};
        // Counts come from the lists in the state: three rows here must show as 3 in le_RashCount,
        // and the single balance below as 1 in le_OstCount.
        for (int i = 0; i < 3; ++i) o.st.SLRash->Add("row");
        o.st.SLOstatkiKpp->Add("balance");
        m->WriteCaptionCount();  // as the other screens call it after a change
        const bool red[] = {true, false, true, false, true};
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(Edit(m.get(), kErrorEdits[k])->text(), QString::number(o.st.CountErr[std::size_t(k)]));
            QCOMPARE(IsRed(Edit(m.get(), kErrorEdits[k])), red[k]);
        }
        QCOMPARE(Edit(m.get(), "le_RashCount")->text(), QString("3"));
        QCOMPARE(Edit(m.get(), "le_OstDB")->text(), QString::fromUtf8("3 позиций с минусами"));
        QVERIFY(IsRed(Edit(m.get(), "le_OstDB")));
        QVERIFY(!IsRed(Edit(m.get(), "le_OstDE")));
        QCOMPARE(Edit(m.get(), "le_OstCount")->text(), QString("1"));

        // The rows stay in the lists, so it is the cleared error counts alone that must take the
        // red away.
        o.st.CountErr = {};
        m->WriteCaptionCount();
        for (const char* name : kErrorEdits) QVERIFY2(!IsRed(Edit(m.get(), name)), name);
        QVERIFY(!IsRed(Edit(m.get(), "le_OstDB")));
    }

    void choosingAQuarterStoresItUnlessItIsLastYearsFourth() {
        Org o;
        auto m = o.Main();
        std::vector<int> editorIndexes;
        // Collects the list index on each quarter notice, to prove that one choice produces
        // exactly one notice.
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::WorkingQuarter) editorIndexes.push_back(o.st.IndexKvart);
        });
        auto* combo = m->findChild<QComboBox*>("cbAllKvart");
        // Five entries: position 0 is the fourth quarter of 2023, and positions 1 to 4 are the
        // quarters of 2024, so within the working year the index equals the quarter number.
        QCOMPARE(combo->count(), 5);
        QCOMPARE(combo->currentText(), QString::fromUtf8("3 квартал 2024 года"));
        OrgIniSettings ini(kInn);
        combo->setFocus();
        // Real key presses are used because they take the same path as a user's choice, which
        // setting the index from code might not.
        QTest::keyClick(combo, Qt::Key_Home);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(int(o.st.CurKvart), 4);
        QCOMPARE(int(o.st.CurYear), 2023);
        QVERIFY2(!ini.HasOrgSetting("Kvartal"), "the previous year's last quarter is not stored");
        struct {
            int index, kvart;
        } steps[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        for (const auto& s : steps) {
            QTest::keyClick(combo, Qt::Key_Down);
            QCOMPARE(combo->currentIndex(), s.index);
            QCOMPARE(int(o.st.CurKvart), s.kvart);
            QCOMPARE(int(o.st.CurYear), 2024);
            // A new settings object is made on each pass, so the value is read back rather than
            // remembered by the test.
            QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("Kvartal", "-"), std::to_string(s.index));
            QCOMPARE(o.st.IndexKvart, s.index);
        }
        QCOMPARE(editorIndexes, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(Kvart_Beg(4, 2024), o.st.CurDBeg);

        // Called by another screen: the working quarter stays and is shown again.
        m->cbAllKvartChange();
        QCOMPARE(int(o.st.CurKvart), 4);
        QCOMPARE(combo->currentIndex(), 4);
        // The callback refers to a local vector that is destroyed before the state, so it must not
        // stay subscribed.
        o.st.Notice.Unsubscribe(told);
    }

    void aPastWorkingYearOffersTheSwitchOnShow() {
        // The working year is 2023 while the clock stands in November 2024, which is what makes
        // FormShow offer 2024.
        Org o(2023, 2);
        auto m = o.Main();
        auto* spin = m->findChild<QSpinBox*>("seYear");
        QCOMPARE(spin->value(), 2023);
        std::vector<int> asked;
        bool answer = false;
        // The answer is captured by reference, so changing the variable later changes the reply to
        // the next question.
        m->ChangeWorkYear = [&](int year) {
            asked.push_back(year);
            return answer;
        };
        m->FormShow();
        QCOMPARE(asked, std::vector<int>{2024});
        QCOMPARE(spin->value(), 2023);  // "Нет": the spin goes back
        // A refusal is not remembered: the next showing asks the same question again.
        m->FormShow();
        QCOMPARE(asked, (std::vector<int>{2024, 2024}));
        answer = true;
        m->FormShow();
        QCOMPARE(spin->value(), 2024);

        // The current year asks nothing.
        Org now;
        auto m2 = now.Main();
        m2->ChangeWorkYear = [&](int year) {
            asked.push_back(year);
            return true;
        };
        m2->FormShow();
        // Still the three questions of the first window, so the second one asked none.
        QCOMPARE(asked.size(), std::size_t(3));
    }

    void buttonsWithoutTheirScreenAreDisabled() {
        Org o;
        auto m = o.Main();
        m->FormShow();
        for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
            QVERIFY2(!m->findChild<QPushButton*>(name)->isEnabled(), name);
        QVERIFY(!m->findChild<QSpinBox*>("seYear")->isEnabled());
        std::vector<int> tabs;
        m->OpenEditorTab = [&](int tab) { tabs.push_back(tab); };
        // The buttons are looked at again when the form is shown, so FormShow has to run after the
        // callback is set. A click on a disabled button would do nothing and leave its tab number
        // out of the list.
        m->FormShow();
        for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5"})
            QTest::mouseClick(m->findChild<QPushButton*>(name), Qt::LeftButton);
        QCOMPARE(tabs, (std::vector<int>{0, 1, 2, 3, 4}));
    }

    void noCertificateIsTold() {
        Org o;
        auto m = o.Main();
        int chooser = 0;
        // The comma expression counts the call and returns true. The count must stay at 0, since
        // there is nothing to choose from.
        m->RunSelSert = [&] { return ++chooser, true; };
        QTest::mouseClick(m->findChild<QPushButton*>("Button8"), Qt::LeftButton);
        // The program's text, then where containers go and how one is made.
        QCOMPARE(o.msg.LastText(), NoCertificateMessage());
        // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
        QVERIFY(o.msg.LastText().rfind("Не найдено ни одного сертификата\n\r", 0) == 0);
        QVERIFY(o.msg.Saw(shell::PathProg() + "keys/"));
        QVERIFY(o.msg.Saw("scripts/import-pfx"));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QCOMPARE(chooser, 0);
        QCOMPARE(m->findChild<QStackedWidget*>("Notebook1")->currentWidget()->objectName(), QString("Default"));
        // The setting must exist even though no certificate was found.
        QVERIFY(OrgIniSettings(kInn).HasOrgSetting("Sert"));
    }

    void periodDialogOffersEveryYearUpToThisOne() {
        TProgramState st;
        st.CurKvart = 2;
        st.CurYear = 2025;
        FixedClock clock(EncodeDate(2026, 3, 1));
        // The dialog needs just the state and the clock: the state gives the starting quarter, the
        // clock the last year on offer.
        TfmSelPeriod d(st, clock);
        QCOMPARE(d.windowTitle(), QString::fromUtf8("Выбор периода для загрузки декларации"));
        d.show();
        auto* spin = d.findChild<QSpinBox*>("edt1");
        QCOMPARE(spin->minimum(), 2014);
        QCOMPARE(spin->maximum(), 2026);
        QCOMPARE(spin->value(), 2025);
        QCOMPARE(d.selYear, 2025);
        QCOMPARE(d.selKvart, 2);
        auto* combo = d.findChild<QComboBox*>("cbAllKvart");
        QCOMPARE(combo->currentText(), QString::fromUtf8("2 квартал"));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_End);
        QCOMPARE(d.selKvart, 4);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(d.selYear, 2024);
        // Quarter 4 of 2024 is now selected, so the second showing proves that an abandoned choice
        // does not carry over.
        d.hide();
        // Every showing starts again on the working quarter.
        d.show();
        QCOMPARE(d.selKvart, 2);
        QCOMPARE(d.selYear, 2025);
    }

    void downloadsFromTheServerTellWhatHappened() {
        test::TempDir server, local;
        // Server folders are named by quarter and year. 032024 has supplier data but no Decl
        // folder, 042024 has two declarations, and 022024 has nothing except a Decl folder, so
        // both "no data" messages can be provoked.
        Put(server / "032024/7701234500/a.xml", "a");
        PutZip(server / "042024/Decl/R1_a.xml.zip", "R1_a.xml");
        PutZip(server / "042024/Decl/R2_a.xml.zip", "R2_a.xml");
        Put(server / "022024/Decl/copy.zip", "c");
        test::PythonServer ftp("ftp_server.py",
                               {"--root", server.Path(), "--user", std::string("0-") + kInn, "--password", kPassword},
                               "ftp server");
        struct {
            const char* button;
            int kvart;       // the working quarter, or the one picked in the period dialog
            bool ftpUp;
            std::string text;
            int kind;
        } cases[] = {
            {"btn1", 3, false, std::string(kFtpConnectFailed) + "\n\r" + kServerUnreachable, mkError},
            {"sb1", 4, false, std::string(kFtpConnectFailed) + "\n\r" + kServerUnreachable, mkError},
            {"btn1", 2, true, FtpNoSalerDataText(kName), mkError},
            {"sb1", 3, true, FtpNoDeclDataText(kName), mkError},
            {"btn1", 3, true, kFtpLoaded, mkInfo},
            {"sb1", 4, true, kFtpDeclTwo, mkInfo},
        };
        for (const auto& c : cases) {
            // The script covers one conversation, so each case needs its own server. The password
            // it hands out is the one the FTP server above was started with.
            test::ScriptedServer exchange(PasswordScript(kPassword));
            Org o(2024, c.kvart);
            o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(exchange.Port());
            auto m = o.Main();
            m->FtpPort = c.ftpUp ? ftp.Port() : test::ClosedPort();
            // Replaces the modal run of the dialog: it is shown, its own btn1 is clicked and the
            // result is returned. Showing it selects the working quarter, so c.kvart decides the
            // folder here as well.
            m->RunSelPeriod = [&](TfmSelPeriod& d) {
                d.show();  // opens on the working quarter
                QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton);
                return d.result();
            };
            o.dialogs.Answers = {local.Path()};
            QTest::mouseClick(m->findChild<QPushButton*>(c.button), Qt::LeftButton);
            // Exactly one message per click: neither a failure nor a success may be reported
            // twice.
            QVERIFY2(o.msg.Log.size() == 1, c.text.c_str());
            QCOMPARE(o.msg.Log[0].Text, c.text);
            QCOMPARE(o.msg.Log[0].Kind, c.kind);
            QVERIFY(!o.progress.Visible);
        }
        // The quotes in the organisation's name are dropped from the folder name, and the archives
        // arrive unpacked. Supplier data below keeps its subfolder.
        QVERIFY(fs::exists(local / "DECL_ООО Северная лоза_042024/R1_a.xml"));
        QVERIFY(fs::exists(local / "DECL_ООО Северная лоза_042024/R2_a.xml"));
        QVERIFY(fs::exists(local / "ООО Северная лоза_032024/7701234500/a.xml"));

        // No password from the exchange server: access refused, nothing asked.
        Org o;
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(test::ClosedPort());
        auto m = o.Main();
        QTest::mouseClick(m->findChild<QPushButton*>("btn1"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kFtpNoAccess) + "\n\r" + kServerUnreachable);
        // No dialog title was recorded, so the user is not asked for a folder before access is
        // granted.
        QVERIFY(o.dialogs.Titles.empty());
    }
    void aChosenCertificateFillsPageOneAndWarns() {
        Org o;
        // The program folder is pointed at a temporary place and filled with test containers
        // before the window is made.
        o.st.PathProg = o.root.Path() + "/Dravenholt/";
        test::GostTestStore::Get().CopyTo(o.st.PathProg);
        o.st.CurOrg.Inn = "7701234567";
        auto m = o.Main();
        // Plays the user's choice by picking one container by path from the list that is already
        // filled when the chooser runs.
        m->RunSelSert = [&] {
            for (const TSert& s : o.st.ArrSert)
                if (s.path == "org256") o.st.CurSert = s;
            return true;
        };
        auto* page = m->findChild<QStackedWidget*>("Notebook1");
        QTest::mouseClick(m->findChild<QPushButton*>("Button8"), Qt::LeftButton);
        QVERIFY(o.msg.Log.empty());
        QCOMPARE(page->currentWidget()->objectName(), QString("1"));
        QCOMPARE(Edit(m.get(), "leINN")->text(), QString("7701234567"));
        QCOMPARE(Edit(m.get(), "leDateEnd")->text(), QString::fromStdString(DateToStr(o.st.CurSert.dEnd)));
        QVERIFY(!Edit(m.get(), "leFIO")->text().isEmpty());
        QVERIFY(!IsRed(Edit(m.get(), "leINN")));
        QVERIFY(!IsRed(Edit(m.get(), "leDateEnd")));
        QVERIFY(!m->findChild<QWidget*>("pEndSert")->isVisibleTo(m.get()));
        QCOMPARE(OrgIniSettings(o.st.CurOrg.Inn).ReadOrgSetting("Sert", "-"), std::string("org256"));

        // Another organisation's certificate that ends before the quarter's deadline.
        o.st.CurOrg.Inn = kInn;
        // The year is taken from the certificate itself, so its end falls before the deadline
        // whatever date the test store carries. For an end in year N, the working year becomes N +
        // 1.
        o.st.CurYear = static_cast<std::uint16_t>(YearOf(o.st.CurSert.dEnd) + 1);
        QTest::mouseClick(m->findChild<QPushButton*>("Button8"), Qt::LeftButton);
        QVERIFY(IsRed(Edit(m.get(), "leINN")));
        QVERIFY(Edit(m.get(), "leINN")->font().bold());
        QVERIFY(IsRed(Edit(m.get(), "leDateEnd")));
        QVERIFY(m->findChild<QWidget*>("pEndSert")->isVisibleTo(m.get()));
        QCOMPARE(Edit(m.get(), "lbledt_EndSert")->text(), QString::fromStdString(DateToStr(o.st.CurSert.dEnd)));
    }

    void helpButtonsOpenTheManualAndTheRemoteHelper() {
        Org o;
        o.st.PathProg = o.root.Path() + "/Dravenholt/";
        Put(o.st.PathProg + kHelpFileName, "%PDF");
        auto m = o.Main();
        m->RemoteHelperTool = "https://help.example/qs";
        QTest::mouseClick(m->findChild<QPushButton*>("btn9"), Qt::LeftButton);
        QTest::mouseClick(m->findChild<QPushButton*>("btn5"), Qt::LeftButton);
        // The fake desktop only records what it is asked to open, so the order of the entries is
        // the order of the clicks.
        QCOMPARE(o.desktop.Opened,
                 (std::vector<std::string>{o.st.PathProg + kHelpFileName, "https://help.example/qs"}));
        QVERIFY(o.msg.Log.empty());
    }
};

DH_QTEST_MAIN(DashboardTest)
#include "DashboardTest.moc"
