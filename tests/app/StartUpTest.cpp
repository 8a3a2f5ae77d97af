/*
 * Runs the start-up object and the main window end to end over temporary data folders and checks
 * the state, labels, messages and files they leave. A test first makes its data root and fixture
 * files, then the program state, fake messenger, clock, window and start-up object. It then puts
 * lambdas into the start-up's hooks that press buttons on the real dialogs, and calls FormCreate.
 * A true result means the program runs, and the test can go on to open screens through the window;
 * false means the start ended. FormDestroy, or the start-up object's destructor, does the exit
 * work, so checks on exit backups come after it.
 */
#include "tests/support/QtTestMain.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/StartUp.h"
#include "core/Backup.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ProgramSettings.h"
#include "core/ui/dfmGetOrg.h"
#include "core/ui/dfmMain.h"
#include "core/ui/dfmNewOrg.h"
#include "core/ui/NavButton.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmReplace.h"
#include "core/ui/dfmWork.h"
#include "platform/crypto/Cms.h"
#include "register/Movements.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmOborot.h"
#include "register/ui/dfmOstatki.h"
#include "register/ui/dfmSaler.h"
#include "core/ui/dfmOrg.h"
#include "core/ui/dfmSetting.h"
#include "transfer/ui/dfmCorrect.h"
#include "transfer/ui/dfmJournal.h"
#include "transfer/ui/dfmStatistic.h"
#include "platform/db/Database.h"
#include <QLineEdit>
#include <QMenu>
#include <fstream>
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "references/ui/dfmQuery.h"
#include "references/ui/dfmRef.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/PayloadStream.h"
#include "exchange/SelfUpdate.h"
#include "exchange/ui/dfmDataExchange.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/NativeProgram.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::ui;
namespace fs = std::filesystem;

namespace {

// No test reaches the maker's server: the update check answers "no update" at once.
bool NoUpdateServer(const dh::TSelfUpdateOptions&, dh::ui::TfmDataExchange&) { return false; }

// The organisation the fixtures share. It names the folder, is written to the settings and as the
// last one chosen, and is passed to Open together with the register file. Some tests spell the
// same ten digits out in file names and labels, such as "ИНН 7701234560", so a change here alone
// breaks them.
constexpr const char* kInn = "7701234560";

// Directory iteration has no fixed order, so the paths are sorted to let two snapshots be compared
// with one QCOMPARE. Only names are compared: a file rewritten in place, with the same path, does
// not show as a difference. The iterator throws if the root does not exist.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// An organisation folder with its settings and no databases yet, chosen last time.
void MakeFixtureOrg() {
    // QVERIFY in this helper records a failure and returns from the helper alone; the calling test
    // carries on with a half-made organisation. The data root must already exist, because both the
    // folder and the program settings file are found through it.
    fs::create_directories(OrgFolder(kInn));
    OrgIniSettings ini(kInn);
    QVERIFY(ini.WriteOrgSetting("SelfName", "ООО \"Северная лоза\""));
    QVERIFY(ini.WriteOrgSetting("INN", kInn));
    QVERIFY(ini.WriteOrgSetting("KPP0", "770101001"));
    // With the last INN stored, the chooser's plain OK starts this organisation. Without it
    // PressOk lands on the new-organisation entry, which is what the tests that skip this fixture
    // rely on.
    QVERIFY(WriteLastInn(ProgramIniFile(shell::PathProg()), kInn));
}

// Works without running the dialog's own event loop: click() calls the connected slots directly,
// so result() already holds the code that accept or reject set. A dialog that did not close still
// gives 0, which is QDialog::Rejected.
int PressOk(TfmGetOrg& d) {
    d.findChild<QPushButton*>("btn_Ok")->click();
    return d.result();
}

// An absent backup folder gives an empty list, the same as a folder without matching files. The
// test rfind(prefix, 0) == 0 looks at position 0 alone: with the prefix "Decl", "Decl_1.rbk"
// counts and "old_Decl_1.rbk" does not.
std::vector<std::string> Backups(const TProgramState& st, const char* prefix) {
    std::vector<std::string> out;
    if (!fs::is_directory(st.PathBackUp)) return out;
    for (auto& e : fs::directory_iterator(st.PathBackUp)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

QString Line(TfmWork& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }

// The program settings name the exchange server before the first start.
void SetExchangeHost(const std::string& host) {
    fs::create_directories(shell::PathProg());
    ini::IniFile ini(ProgramIniFile(shell::PathProg()));
    // Mode 0600 lets the owner alone read and write the file, and is set before Save writes it.
    ini.SetFileMode(0600);
    // Load comes first so that what the file already holds survives the rewrite. MakeFixtureOrg
    // keeps the last INN in this same file, and losing it would send the chooser to the
    // new-organisation entry. The && chain stops at the first step that fails, so a failed Load is
    // not followed by a Save.
    QVERIFY(ini.Load() && ini.WriteString("Settings", "ExchangeHost", host) && ini.Save());
}

// An update file as the maker's server sends it: signed by the maker (or not), packed.
std::string UpdateFile(const std::string& content, bool sign) {
    // The buffer starts as the plain content, so the unsigned variant is packed in just the same
    // way as the signed one. The client can then unpack both, and what makes it turn one away is
    // the signature. qFatal is used for failures because QVERIFY cannot return from a function
    // that gives back a string.
    std::string der = content;
    if (sign) {
        const auto& store = test::GostTestStore::Get();
        std::string err;
        if (!crypto::SignAttached(content, store.Maker.Cert, store.Maker.Key, der, &err)) qFatal("%s", err.c_str());
    }
    std::string packed;
    // Packs with the password of default-constructed settings. The tests do not write another one
    // to the settings file, so the client unpacks with the same value.
    if (!PackPayload(der, packed, TProgramSettings{}.RefDbPassword)) qFatal("pack");
    return packed;
}

// The update check's conversation: an offer, then the two files with the answers the
// client must give to them.
std::string OfferScript(const std::string& updater, const std::string& update, const char* answer) {
    // The client's first words are EXEC, the INN, a space and its version; version 1.2 would send
    // "EXEC7701234560 1.2". That text goes through Json, which supplies the quotes, while the hex
    // digits and the short answers need no escaping and are set between literal quotes. Both files
    // must get the same answer, after which the client has to close the connection.
    const std::string exec = std::string("EXEC") + kInn + " " + shell::ProgramVersion();
    return std::string(R"([{"send": "Connected to server."}, {"expect": )") + test::Json(exec) +
           R"(}, {"send": "RFEX"}, {"expect": "OK"}, {"file_hex": ")" + test::Hex(updater) +
           R"("}, {"expect": ")" + answer + R"("}, {"file_hex": ")" + test::Hex(update) + R"("}, {"expect": ")" +
           answer + R"("}, {"expect_close": true}])";
}

// Looks for the text anywhere in a line, because a log line can hold more than the constant
// searched for, such as a path or a system error.
bool Logged(TfmDataExchange& fm, const std::string& part) {
    for (const auto& l : fm.Log().Lines())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The demo organisation started on the main window in the current year and shown.
struct DemoRun {
    // Members are destroyed in reverse order of declaration, so the data root goes last. The
    // state, the messenger and the clock also outlive the window and the start-up object built on
    // them, and the exit work still finds its folders.
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    SystemClock clock;  // the demo tool dates its movements in the current year
    // Default member initialisers run in declaration order, so this line has to stay below the
    // clock it reads.
    const int year = YearOf(clock.Now());
    std::unique_ptr<TfmWork> work;
    std::unique_ptr<app::TStartUp> su;

    // The demo tool must fill the data root before the start-up looks for organisations, and the
    // hooks must be in place before FormCreate calls them. Returns false when the tool exits with
    // a non-zero code or when the start ends; the destructor clears up in either case. The single
    // quotes keep a path with spaces as one argument.
    bool Start() {
        std::string out;
        if (test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out) != 0) return false;
        work = std::make_unique<TfmWork>(st, msg);
        su = std::make_unique<app::TStartUp>(st, msg, clock);
        su->RunSelfUpdate = NoUpdateServer;
        su->ShowSplash = false;
        // The year is set in the dialog before OK, so that the working year is the one the demo
        // rows are dated in whatever the dialog would have offered.
        su->RunChooser = [this](TfmGetOrg& d) {
            d.findChild<QSpinBox*>("edt1")->setValue(year);
            return PressOk(d);
        };
        if (!su->FormCreate(*work)) return false;
        // Shown only after a successful start, since showing the window makes the dashboard, which
        // reads the year, the quarter and the movements the start has just loaded.
        work->show();
        return true;
    }
    ~DemoRun() {
        su.reset();  // the exit work runs while the window still exists
        work.reset();
    }
    // A navigation button pressed as the user presses it; the screen it shows.
    template <class T = QWidget>
    T* Open(const char* button) {
        // Screen returns null until a screen has been made, and qobject_cast gives null for a
        // screen of another type. Callers therefore check the pointer before they use it. Pressing
        // the button of a screen made earlier shows that same object again.
        QTest::mouseClick(work->NavButton(button), Qt::LeftButton);
        return qobject_cast<T*>(work->Screen(button));
    }
    // Gives the connection the running program itself uses, so a row inserted by a test is in the
    // database the screens read, without a second connection to the file.
    db::Database& Main() { return *MainConnection(st).Get(); }
    // A receipt of `ean` at `kpp` on day 10 of `month` of `y`.
    void Receipt(int y, int month, const char* kpp, const char* ean, const char* amount) {
        // The text is 19 characters and a closing zero, well inside the 32 bytes: year 2023 and
        // month 5 give "2023-05-10 12:00:00". Day 10 exists in every month and lies clear of both
        // ends of a quarter.
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-10 12:00:00", y, month);
        // The name :R stands in the statement twice, so its one Bind fills both ReportDate and
        // DeclDate. The row is written straight to the table and no notice is sent, so lists
        // already loaded do not hold it until something reads the register again.
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('1', :R, :S, "
                                "'П-1', :R, '7707083893', '773601001', :E, :A, 1, '', '1234567894', '500101001')");
        q.Bind(":R", std::string(date)).Bind(":S", std::string(kpp)).Bind(":E", std::string(ean));
        q.Bind(":A", std::string(amount)).Exec();
    }
};

// Whether a combo lists a caption.
bool Lists(QComboBox* c, const std::string& caption) { return c && c->findText(QString::fromStdString(caption)) >= 0; }

// The grid row whose cells hold `text`, -1 when none.
int RowWith(const TextGrid& g, const std::string& text) {
    // Walks the data rows only, so a heading with the same text is not a match, and compares whole
    // cells, not parts of them. The result is the grid's own row number, ready for Cell, and not a
    // count from the first data row. With several matches the topmost row wins.
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            if (g.Cell(c, r) == text) return r;
    return -1;
}

} // namespace

// Each private slot is a test of its own, and Qt Test calls them in the order they are declared.
// They share no members: every slot builds its own state, and those that touch the disk build
// their own data root, so one slot's files do not reach the next.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void cancellingTheChooserEndsAndCreatesNothing() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        // Taken after the fixture and before the start-up object exists, so any path added by the
        // chooser, the window or the exit work shows up as a difference.
        const auto before = Tree(root.Path());
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        {
            // The inner scope destroys the start-up object and the window before the tree is read
            // again. Whatever their destructors might write is then part of the comparison.
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = [](TfmGetOrg& d) {
                d.findChild<QPushButton*>("Button1")->click();
                return d.result();
            };
            QVERIFY(!su.FormCreate(work));
        }
        QCOMPARE(Tree(root.Path()), before);
        // The databases would be made in this folder, so its absence shows that the start ended
        // before it prepared the organisation.
        QVERIFY(!fs::exists(OrgFolder(kInn) + "/DataBase"));
        QVERIFY(msg.Log.empty());

        // On a machine that never ran the program not even the program settings appear.
        test::TempDataRoot fresh;
        TProgramState st2;
        {
            TfmWork work(st2, msg);
            app::TStartUp su(st2, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.RunChooser = [](TfmGetOrg&) { return int(QDialog::Rejected); };
            QVERIFY(!su.FormCreate(work));
        }
        QVERIFY(Tree(fresh.Path()).empty());
    }

    // Covers two ways a start can end in the new-organisation dialog: the user cancels it, or
    // presses OK with no certificate to take the organisation from. Both must leave FormCreate
    // false and no folder on the disk.
    void newOrganisationCancelledOrWithoutCertificateEnds() {
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        {
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = PressOk;  // only "Новая организация" is listed
            su.RunNewOrg = [](TfmNewOrg& d) {
                d.findChild<QPushButton*>("Butt2")->click();
                return d.result();
            };
            QVERIFY(!su.FormCreate(work));
        }
        {
            // "OK" on a machine without certificates: retry, but no organisation was made.
            TProgramState st2;
            app::TStartUp su(st2, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            // Empties the picker's hooks, so pressing OK ends in the kNoCertificate message
            // instead of a choice.
            su.Picker = {};
            su.RunChooser = PressOk;
            su.RunNewOrg = [](TfmNewOrg& d) {
                d.findChild<QPushButton*>("Butt1")->click();
                return d.result();
            };
            QVERIFY(!su.FormCreate(work));
            QVERIFY(msg.Saw(kNoCertificate));
            QCOMPARE(st2.CurOrg.Inn, std::string(kNoOrganisation));
        }
        // kNoOrganisation is held where an INN would be. If the start took it for a real one, an
        // organisation folder of that name would appear under the program folder.
        QVERIFY(!fs::exists(shell::PathProg() + kNoOrganisation));
    }

    void keyContainersAreFoundWhateverTheWorkingDirectory() {
        test::TempDataRoot root;
        test::GostTestStore::Get().CopyTo(shell::PathProg());
        test::TempDir elsewhere;
        struct InFolder {
            // The member is initialised before the constructor's body runs, so it holds the folder
            // in force before the change, and the destructor goes back to it for the tests that
            // follow. The guard is declared after the temporary folder and so destroyed first: the
            // process leaves that folder before it is removed.
            fs::path old = fs::current_path();
            explicit InFolder(const fs::path& p) { fs::current_path(p); }
            ~InFolder() { fs::current_path(old); }
        } inElsewhere(elsewhere.Path());
        TProgramState st;
        test::FakeMessenger msg;
        SystemClock clock;  // the test certificates are valid around today
        std::vector<std::vector<std::string>> scans;  // the containers each scan offered
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            // Only Choose is replaced; the search for containers stays the program's own, which is
            // what the test is about. The lambda copies the names offered, because the list
            // belongs to the state and can change by the next scan, and returns false as if the
            // user had picked nothing.
            su.Picker.Choose = [&](TProgramState& s, TSert&) {
                std::vector<std::string> names;
                for (int i = 0; i < s.SLContainers->Count(); ++i) names.push_back(s.SLContainers->Strings(i));
                scans.push_back(names);
                return false;
            };
            // The chooser's "ЭЦП", then the new-organisation dialog's "ЭЦП".
            su.RunChooser = [](TfmGetOrg& d) {
                d.findChild<QPushButton*>("btn1")->click();
                return d.result();
            };
            su.RunNewOrg = [](TfmNewOrg& d) {
                d.findChild<QPushButton*>("Butt1")->click();
                return d.result();
            };
            QVERIFY(!su.FormCreate(work));
        }
        QVERIFY(!msg.Saw(kNoCertificate));
        // One scan comes from the chooser's button and one from the new-organisation dialog. A
        // count of 1 would mean that one of the two paths never reached the choice.
        QCOMPARE(scans.size(), std::size_t(2));
        for (const auto& names : scans) {
            // A container with a current certificate has to be offered in both scans, while the
            // one whose certificate has expired has to be left out of both.
            QVERIFY(std::find(names.begin(), names.end(), test::GostTestStore::Get().Org256.Container) != names.end());
            QVERIFY(std::find(names.begin(), names.end(), test::GostTestStore::Get().Expired.Container) == names.end());
        }
        QCOMPARE(st.PathProg, shell::PathProg());
    }

    void newOrganisationDialogShowsItsWholeTitle() {
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        // The dialog is built directly, without a start-up object, since only its width is under
        // test. The empty braces leave it with no certificate picker.
        TfmNewOrg dlg(st, msg, clock, {}, ProgramIniFile(shell::PathProg()));
        dlg.show();
        // Waits until the window is on the screen, so that the width read below is the one the
        // layout and the window system settled on.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("Добавление новой организации"));
        QFont bold = dlg.font();
        bold.setBold(true);
        // The title in bold, with room for the frame's icon and three buttons.
        QVERIFY2(dlg.width() >= QFontMetrics(bold).horizontalAdvance(dlg.windowTitle()) + 100,
                 QByteArray::number(dlg.width()).constData());
        dlg.reject();
    }

    void newOrganisationFromACertificateStarts() {
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.RunSelfUpdate = NoUpdateServer;
        su.ShowSplash = false;
        // Reports that certificates were found without looking for any, so the machine's own key
        // containers play no part and Choose is called.
        su.Picker.Find = [](TProgramState&) { return true; };
        su.Picker.Choose = [](TProgramState& s, TSert& cert) {
            // Ten digits padded with two zeros to twelve. The start has to drop them, 007701234560
            // becoming 7701234560, because the folder, the label and the stored last INN all use
            // the short form. With the zeros kept, the organisation would live in a folder of
            // another name.
            cert.INN = "007701234560";  // a legal entity's INN in a twelve-digit field
            cert.kpp = "770105001";
            cert.OrgName = "ООО \"Из подписи\"";
            cert.path = "container-1";
            s.CurSert = cert;  // as the certificate chooser leaves it
            return true;
        };
        su.RunChooser = PressOk;
        su.RunNewOrg = [](TfmNewOrg& d) {
            d.findChild<QPushButton*>("Butt1")->click();
            return d.result();
        };
        QVERIFY(su.FormCreate(work));
        QCOMPARE(st.CurOrg.Inn, std::string(kInn));
        QCOMPARE(Line(work, "lbOrg"), QString::fromUtf8("ООО \"Из подписи\"   ИНН 7701234560   КПП 770105001"));
        // Read through a new settings object, so the name is known to be on the disk and not just
        // in the program's state.
        QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("SelfName", ""), std::string("ООО \"Из подписи\""));
        QCOMPARE(st.SLKpp->Count(), 1);
        QCOMPARE(st.SLKpp->Strings(0), std::string("770105001"));  // the certificate KPP, not INN + "01001"
        QCOMPARE(ReadLastInn(ProgramIniFile(shell::PathProg())), std::string(kInn));
        su.FormDestroy();
    }

    void restoreFromAnEmptyFolderIsReported() {
        test::TempDataRoot root;
        test::TempDir empty;
        TProgramState st;
        test::FakeMessenger msg;
        test::FakeFileDialogs dialogs;
        dialogs.Answers.push_back(empty.Path());
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.RunSelfUpdate = NoUpdateServer;
        su.ShowSplash = false;
        su.RunChooser = PressOk;
        su.RunNewOrg = [&](TfmNewOrg& d) {
            // The fake file dialogs are given before any button is pressed. A real file dialog
            // would wait for a user and hang the test. The answer queued here is a folder, used
            // with rb4; the test with a single file uses rb3.
            d.SetFileDialogs(&dialogs);
            d.findChild<QRadioButton*>("rb2")->click();
            d.findChild<QRadioButton*>("rb4")->click();
            d.findChild<QPushButton*>("Butt1")->click();
            return d.result();
        };
        QVERIFY(!su.FormCreate(work));
        // Exactly one message: an empty log would mean the start ended without a word, and a
        // second entry that the same failure was told twice.
        QCOMPARE(msg.Log.size(), std::size_t(1));
        QCOMPARE(msg.Log[0].Kind, int(mkError));
    }

    void restoreFromAFileThatIsNoArchiveSaysSo() {
        test::TempDataRoot root;
        test::TempDir t;
        // The name and the extension are those of an archive but the bytes are plain text, so the
        // refusal has to come from reading the content.
        test::WriteFileBytes(t / "Arh_7701234560.zip", "это текст, а не архив");
        TProgramState st;
        test::FakeMessenger msg;
        test::FakeFileDialogs dialogs;
        dialogs.Answers.push_back(t / "Arh_7701234560.zip");
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.RunSelfUpdate = NoUpdateServer;
        su.ShowSplash = false;
        su.RunChooser = PressOk;
        su.RunNewOrg = [&](TfmNewOrg& d) {
            d.SetFileDialogs(&dialogs);
            d.findChild<QRadioButton*>("rb2")->click();
            d.findChild<QRadioButton*>("rb3")->click();
            d.findChild<QPushButton*>("Butt1")->click();
            return d.result();
        };
        QVERIFY(!su.FormCreate(work));
        QCOMPARE(msg.Log.size(), std::size_t(1));
        QCOMPARE(msg.Log[0].Kind, int(mkError));
        QVERIFY(msg.Saw("Неправильная структура файла архива."));
        // Two different failures must stay apart: a file that is no archive, and an archive or
        // folder with nothing in it to restore.
        QVERIFY(!msg.Saw("нет файлов для восстановления"));
    }

    void restoreWithOnlyTheRegisterBackupStartsWithBothDatabases() {
        test::TempDir saved;
        {
            // This data root lives in the inner scope and is gone before the new one is made. The
            // copies in the saved folder are the only thing carried from the old machine to the
            // new one.
            test::TempDataRoot old;
            MakeFixtureOrg();
            TProgramState st;
            test::FakeMessenger m;
            st.CurOrg.Inn = kInn;
            // The paths are worked out from the INN first, because CreateOrgDbFiles and
            // MakeDbBackup take the file names from the state.
            SetOrgPaths(st, kInn);
            QVERIFY(CreateOrgDbFiles(st, m));
            std::string made;
            QVERIFY(MakeDbBackup(st, TBackupKind::Register, FixedClock(EncodeDate(2024, 4, 2)), &made));
            // Only the register's backup and the settings file are copied. Leaving the reference
            // backup out is the case under test: the start must make that database itself.
            fs::copy_file(made, saved / fs::path(made).filename().string());
            fs::copy_file(OrgIniFile(kInn), saved / "Dravenholt.ini");
        }
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        test::FakeFileDialogs dialogs;
        dialogs.Answers.push_back(saved.Path());
        FixedClock clock(EncodeDate(2024, 5, 1));
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = PressOk;
            su.RunNewOrg = [&](TfmNewOrg& d) {
                d.SetFileDialogs(&dialogs);
                d.findChild<QRadioButton*>("rb2")->click();
                d.findChild<QRadioButton*>("rb4")->click();
                d.findChild<QPushButton*>("Butt1")->click();
                return d.result();
            };
            QVERIFY(su.FormCreate(work));
            QVERIFY(msg.Saw("восстановлены"));
            QCOMPARE(st.CurOrg.Inn, std::string(kInn));
            QVERIFY(fs::exists(st.FileDataBase));
            // No backup of the reference database was in the folder, so its presence shows that
            // the start created the database the restore did not supply.
            QVERIFY(fs::exists(st.FileRefBase));
            QVERIFY(Line(work, "lbOrg").contains(QString::fromUtf8("ИНН 7701234560")));
        }
        QCOMPARE(ReadLastInn(ProgramIniFile(shell::PathProg())), std::string(kInn));
    }

    // Follows a whole run, from an organisation with settings but no databases through to the exit
    // backups, and then opens the register again to see what the run stored.
    void firstStartMakesOneDefaultDivisionAndExitBacksUpBoth() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.RunChooser = PressOk;
            QVERIFY(su.FormCreate(work));
            QCOMPARE(Line(work, "lbOrg"),
                     QString::fromUtf8("ООО \"Северная лоза\"   ИНН 7701234560   КПП 770101001"));
            QVERIFY(Line(work, "lbVers").startsWith(QString::fromUtf8("Версия ")));
            QVERIFY(work.windowTitle().startsWith(QString::fromUtf8("Dravenholt, версия ")));
            // The list of KPPs and the array of division details run in parallel, one entry for
            // each division, so their sizes are checked together. With no divisions stored yet,
            // the single entry comes from KPP0 in the settings.
            QCOMPARE(st.SLKpp->Count(), 1);
            QCOMPARE(st.SLKpp->Strings(0), std::string("770101001"));
            QCOMPARE(st.ArrKpp.size(), std::size_t(1));
            // The start-up has to install this hook on the window, so it is tested for being set
            // before it is called.
            QVERIFY(work.CheckAdminPassword && work.CheckAdminPassword(kDefaultAdminPassword));
            QVERIFY(!work.CheckAdminPassword("640919"));
            // Screens are made on their first showing: the pointer is null until ShowScreen asks
            // for the screen.
            QVERIFY(work.Screen("sb_Org") == nullptr);
            QVERIFY(work.ShowScreen("sb_Org"));
            su.FormDestroy();
            su.FormDestroy();  // a second call must not make more backups
            QVERIFY(!fs::exists(shell::RunTempFolder()));
        }
        // One backup of each database, although the exit work was asked for three times: by two
        // calls of FormDestroy and by the destructor.
        QCOMPARE(Backups(st, kRegisterBackupPrefix).size(), std::size_t(1));
        QCOMPARE(Backups(st, kReferenceBackupPrefix).size(), std::size_t(1));
        // The exit work also gives up the global lists, so code that runs after it must not read
        // SLKpp.
        QVERIFY(!st.SLKpp);

        // The default division was stored: the next start reads it back from self_adres.
        TProgramState st2;
        // A second state with nothing but its paths filled stands for the next start. What
        // LoadDivisionList returns can then come from the database file alone and not from the
        // first run's memory.
        SetOrgPaths(st2, kInn);
        db::Database main;
        QVERIFY(main.Open(st2.FileDataBase, kInn));
        QVERIFY(LoadDivisionList(st2, main));
        QCOMPARE(st2.SLKpp->Count(), 1);
    }

    // An organisation known only from the registry starts by storing its settings; when
    // they cannot be stored the start says so and goes on.
    void aFirstStartWhoseSettingsCannotBeStoredSaysSo() {
        test::TempDataRoot root;
        {
            // The key is flushed and then closed at the end of the inner scope, before the start
            // reads it. The organisation's settings are in the registry only; on the disk it has
            // just an empty folder.
            reg::RegistryKey rk(LegacyRegistryRoot());
            QVERIFY(rk.OpenKey(LegacyRegistryKey(kInn), true));
            rk.WriteString("SelfName", "ООО Реестр");
            rk.WriteString("KPP0", "770101001");
            QVERIFY(rk.Flush());
        }
        fs::create_directories(OrgFolder(kInn));
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.RunChooser = [](TfmGetOrg& d) {
                // OK is pressed while the program settings can still be used, and its result is
                // kept. The file is spoiled only afterwards, so the chooser works normally and the
                // failure falls on the later step that stores the settings.
                const int r = PressOk(d);
                // The program settings can no longer be written.
                const std::string programIni = ProgramIniFile(shell::PathProg());
                fs::remove(programIni);
                // A folder under the file's name makes every later attempt to write the file fail.
                // The file has to be removed first, because a folder cannot be made where a file
                // stands.
                fs::create_directories(programIni);
                return r;
            };
            QVERIFY(su.FormCreate(work));
            QVERIFY2(msg.Saw(kOrgSettingsNotSaved), msg.LastText().c_str());
            // The name read from the registry is in use for this run even though it could not be
            // stored.
            QCOMPARE(st.CurOrg.SelfName, std::string("ООО Реестр"));
            su.FormDestroy();
        }
        fs::remove_all(ProgramIniFile(shell::PathProg()));
    }

    void twoDivisionsShowTheMainKppAndARestoredDatabaseIsNotBackedUp() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        {
            TProgramState prep;
            test::FakeMessenger m;
            prep.CurOrg.Inn = kInn;
            SetOrgPaths(prep, kInn);
            QVERIFY(CreateOrgDbFiles(prep, m));
            db::Database* db = MainConnection(prep).Get();
            QVERIFY(db);
            // Makes the list objects; SLKpp is null until then, and the Add calls below would
            // fail.
            CreateGlobalLists(prep);
            prep.SLKpp->Add("770101001");
            prep.SLKpp->Add("770102001");
            // Turns the two KPPs in the list into rows of the register database, which is where
            // the real start further down gets its divisions from.
            QVERIFY(EnsureDivisionRows(prep, *db));
            // Both connections are closed before the start opens the same files, so the start
            // meets them as it would after an ordinary exit.
            MainConnection(prep).Close();
            RefConnection(prep).Close();
        }
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = PressOk;
            QVERIFY(su.FormCreate(work));
            // With two divisions the label says "Основное КПП" and gives the main one; with a
            // single division it says just "КПП".
            QCOMPARE(Line(work, "lbOrg"),
                     QString::fromUtf8("ООО \"Северная лоза\"   ИНН 7701234560   Основное КПП 770101001"));
            QCOMPARE(st.SLKpp->Count(), 2);
            QCOMPARE(st.ArrKpp.size(), std::size_t(2));
            // Marks the register as restored during this run. The exit work then skips the
            // register's backup, while the reference database, which has no such mark, is still
            // backed up.
            st.MainDbRestored = true;
        }  // the start-up object ends the run itself
        QVERIFY(Backups(st, kRegisterBackupPrefix).empty());
        QCOMPARE(Backups(st, kReferenceBackupPrefix).size(), std::size_t(1));
    }

    void temporariesOfAKilledRunGoAtTheNextStartAndTheUsersFilesStay() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        // This state is used only to work out the paths and to list the restore points; the run
        // itself uses another one.
        TProgramState paths;
        paths.CurOrg.Inn = kInn;
        SetOrgPaths(paths, kInn);
        const std::string keys = shell::PathProg() + "keys/Контейнер";
        for (const std::string& f : {paths.PathDataBase, paths.PathBackUp, paths.PathRef, keys})
            fs::create_directories(f);
        // A real backup, and also the base of one of the stale names. The two lists below show
        // what counts as a temporary: ".dh-tmp-" and six letters or digits at the very end of the
        // name, with "-journal" allowed after them. So "notes.dh-tmp", a three-letter ending and a
        // marker in the middle of a name all stay.
        const std::string backup = paths.PathBackUp + "/Decl_BackUp_7701234560_20240101120000.rbk";
        // What writers killed midway leave, one of each kind, changed an hour before this run.
        std::vector<std::string> stale = {
            OrgIniFile(kInn) + ".dh-tmp-Ab12Cd",
            paths.FileDataBase + ".dh-tmp-x1y2z3",
            paths.FileDataBase + ".dh-tmp-x1y2z3-journal",
            backup + ".dh-tmp-QwErTy",
            paths.PathRef + "RefrRefs.kvq.dh-tmp-000aaa",
            paths.PathRef + "DH_Spr.dat.dh-tmp-R2d2C3",
            ProgramIniFile(shell::PathProg()) + ".dh-tmp-Zz09aQ",
            keys + "/certificate.cer.dh-tmp-k3y5ab",
        };
        // The user's own files with names like those, a backup, and a temporary changed
        // after the run started (another run's), all stay.
        std::vector<std::string> kept = {
            OrgFolder(kInn) + "/pack.tmp.txt",
            OrgFolder(kInn) + "/notes.dh-tmp",
            paths.PathDataBase + "/report.xlsx.dh-tmp-abc",
            paths.PathDataBase + "/report.dh-tmp-abcdef.xlsx",
            backup,
            paths.PathBackUp + "/Refs_BackUp_7701234560_20240101120000.rbk.dh-tmp-n3w0ne",
        };
        // A workbook saved into a folder of the user's: its temporary was recorded in the
        // program's folder, so the clean-up finds it there too; the user's file stays.
        const std::string userFolder = root / "Документы";
        fs::create_directories(userFolder);
        fs::create_directories(shell::PendingRecordFolder());
        // The ending of the record's name, Ab12Cd, differs from that of the temporary, Qw12Er. The
        // clean-up therefore has to go by the path written inside the record, looking beside
        // journal_042016.xlsx for temporaries made from that name.
        const std::string record = shell::PendingRecordFolder() + "/record-Ab12Cd";
        stale.push_back(userFolder + "/journal_042016.xlsx.dh-tmp-Qw12Er");
        // Inserted at the front and not appended: the last entry must remain the recent temporary,
        // because its time is changed through kept.back() further down.
        kept.insert(kept.begin(), userFolder + "/journal_042016.xlsx");
        const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
        test::WriteFileBytes(record, userFolder + "/journal_042016.xlsx\n");
        fs::last_write_time(record, hourAgo);
        for (const std::string& f : stale) {
            test::WriteFileBytes(f, "half written");
            // The time is set after the bytes are written, since writing would set it to now. An
            // hour back puts these files before the start of this run, which is what lets the
            // clean-up take them.
            fs::last_write_time(f, hourAgo);
        }
        for (const std::string& f : kept) {
            test::WriteFileBytes(f, "mine");
            fs::last_write_time(f, hourAgo);
        }
        // The last name has the same form as the stale ones, so nothing but its time protects it.
        // A time ahead of this run marks it as belonging to another program that is still writing.
        fs::last_write_time(kept.back(), fs::file_time_type::clock::now() + std::chrono::hours(1));
        // No list of restore points shows a temporary.
        TStringList items;
        int selected = -1;
        // Of the two names in the backup folder that begin like a register backup, only the
        // finished one is listed. The one reference backup there is a temporary, so that list is
        // empty.
        QVERIFY(ListRegisterBackups(paths, items, selected));
        QCOMPARE(items.Count(), 1);
        QVERIFY(items.Strings(0).find("Decl_BackUp_7701234560_20240101120000.rbk") != std::string::npos);
        QVERIFY(items.Strings(0).find("dh-tmp") == std::string::npos);
        QVERIFY(ListReferenceBackups(paths, items, selected));
        QCOMPARE(items.Count(), 0);

        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.ShowSplash = false;
        su.RunChooser = PressOk;
        QVERIFY(su.FormCreate(work));
        // Checked before FormDestroy, so it is the start that has to remove the files and not the
        // exit.
        for (const std::string& f : stale) QVERIFY2(!fs::exists(f), f.c_str());
        for (const std::string& f : kept) QVERIFY2(fs::exists(f), f.c_str());
        QVERIFY(!fs::exists(record));
        su.FormDestroy();
    }

    // An import killed after its commit, before its new settings file was renamed in
    // place: the next start puts that file in place before it reads the requisites, and
    // removes the one of a run whose commit never came.
    void settingsLeftAsideByAKilledImportAreFinishedAtTheNextStart() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        // Does one complete run and calls the check while the program is running, when the state
        // still has its lists and requisites. Each call builds a new state, so what a later run
        // sees has come from the disk.
        auto start = [&](const std::function<void(TProgramState&)>& check) {
            TProgramState st;
            test::FakeMessenger msg;
            FixedClock clock(EncodeDate(2024, 5, 1));
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.ShowSplash = false;
            su.RunChooser = PressOk;
            QVERIFY(su.FormCreate(work));
            check(st);
            su.FormDestroy();
        };
        start([](TProgramState&) {});  // the databases are made
        const std::string ini = OrgIniFile(kInn);
        for (const char* token : {"00aa", "11bb"}) {
            // Both copies start from the unchanged settings and differ only in RukF, "Новый 00aa"
            // and "Новый 11bb". SaveAs writes them beside the settings file under names made from
            // the token, so the file in place keeps its old value.
            ini::IniFile aside(ini);
            QVERIFY(aside.Load() && aside.WriteString(kParameters, "RukF", std::string("Новый ") + token));
            QVERIFY(aside.SaveAs(SettingsSwapFile(ini, token)));
        }
        {
            TProgramState paths;
            SetOrgPaths(paths, kInn);
            db::Database main;
            QVERIFY(main.Open(paths.FileDataBase, kInn));
            db::Transaction tx(main);
            // The token is stored in the register inside a transaction, so it is there only if the
            // commit went through. It tells the next start which file belongs to a finished
            // import: 00aa is put in place, and 11bb, which has no token stored, is thrown away.
            StoreSettingsSwapToken(main, "00aa");
            tx.Commit();
        }
        start([&](TProgramState& st) {
            QCOMPARE(st.CurOrg.Ruk.RukF, std::string("Новый 00aa"));
            // The value is checked both in the state and on the disk: the file has to be swapped
            // in before the requisites are read, or the state would show the old name for one more
            // run.
            QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("RukF", ""), std::string("Новый 00aa"));
            QVERIFY(!fs::exists(SettingsSwapFile(ini, "00aa")));
            QVERIFY(!fs::exists(SettingsSwapFile(ini, "11bb")));
        });
    }

    void demoDataStartsWithItsDivisionsAndMovements() {
        test::TempDataRoot root;
        std::string out;
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out), 0);
        TProgramState st;
        test::FakeMessenger msg;
        SystemClock clock;  // the tool dates its movements in the current year
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = [&](TfmGetOrg& d) {
                d.findChild<QSpinBox*>("edt1")->setValue(YearOf(clock.Now()));
                return PressOk(d);
            };
            QVERIFY(su.FormCreate(work));
            QVERIFY(Line(work, "lbOrg").contains(QString::fromUtf8("Основное КПП 770101001")));
            QCOMPARE(st.SLKpp->Count(), 2);
            // Index 1 is the second division; index 0 is the main one, whose KPP stands in the
            // label above.
            QCOMPARE(QString::fromStdString(st.ArrKpp[1].namename), QString::fromUtf8("Магазин на Лесной"));
            QVERIFY(st.SLAllDecl->Count() >= 6);
            // The reference books open from their navigation button with the products in use.
            QVERIFY(work.ShowScreen("sb_Ref"));
            auto* books = qobject_cast<TfmRef*>(work.Screen("sb_Ref"));
            QVERIFY(books);
            QVERIFY(books->SG_Product().DataRowCount() > 0);
            // Its "Найти" opens the one find dialog on the grid shown.
            auto* find = books->findChild<QPushButton*>("btn_Find");
            QVERIFY(find && find->isEnabled());
            QTest::mouseClick(find, Qt::LeftButton);
            TfmReplace* dialog = FindReplaceDialog(&work);
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(dialog->Page(), 0);
            // The addresses are compared, so the dialog must search the very grid the user sees
            // and not a copy of it.
            QVERIFY(dialog->SGFind && dialog->SGFind->Grid() == &books->SG_Product());
            dialog->close();
            // "Движение продукции" opens the register editor in the client panel.
            QTest::mouseClick(work.NavButton("sb_MoveProduction"), Qt::LeftButton);
            QVERIFY(work.CurrentScreen());
            QCOMPARE(work.CurrentScreen()->objectName(), QString("fmMove"));
            QVERIFY(!st.OutOfMove);
            QVERIFY(work.NavigationEnabled());
        }
        // Looked at after the scope has ended, so errors told by the exit work are caught as well.
        for (const auto& m : msg.Log) QVERIFY2(m.Kind != mkError, m.Text.c_str());
        // A second run leaves the organisation as it is.
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out), 0);
        QVERIFY(QString::fromStdString(out).contains("already"));
    }

    void updateCheckWithAnUnresolvableHostGoesOnQuietly() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        // The name cannot resolve, and the resolver is not even asked.
        SetExchangeHost("exchange..invalid");
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.ShowSplash = false;
        su.RunChooser = PressOk;
        TSelfUpdateOptions seen;
        int checks = 0;
        // Notes the options the start passes and then runs the real check with them, so the test
        // sees both what was asked for and what came of it.
        su.RunSelfUpdate = [&](const TSelfUpdateOptions& o, TfmDataExchange& fm) {
            seen = o;
            ++checks;
            return fm.SelfUpdate(o, false);
        };
        QVERIFY(su.FormCreate(work));
        QCOMPARE(checks, 1);
        QCOMPARE(seen.Host, std::string("exchange..invalid"));
        // Both limits have to be above zero and short, at most 3000 and 5000, because the user
        // waits for the program while the check runs.
        QVERIFY(seen.ConnectTimeout > 0 && seen.ConnectTimeout <= 3000);
        QVERIFY(seen.CheckTime > 0 && seen.CheckTime <= 5000);
        QVERIFY(!seen.TellUser);
        QVERIFY(msg.Log.empty());
        // The failure is in the exchange window's log, which the navigation shows.
        auto* fm = qobject_cast<TfmDataExchange*>(work.Screen("sb_DataExchange"));
        QVERIFY(fm);
        QVERIFY(Logged(*fm, kLogConnectFailedTo));
        QVERIFY(!Logged(*fm, kLogConnected));
        QVERIFY(work.ShowScreen("sb_DataExchange"));
        QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(fm));
        // What an exchange tells reaches no screen that is not made, and leaves the window
        // shown.
        QVERIFY(!work.Screen("sb_MoveProduction"));
        st.Notice.Send(TChange::References);
        QVERIFY(!work.Screen("sb_MoveProduction"));
        QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(fm));
        // The register editor queues into the window's request grid.
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* editor = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(editor && editor->Editor().Hooks.CreateQueryGrid);
        // Compares addresses: a request grid of the editor's own would take the requests but not
        // show them in the exchange window.
        QCOMPARE(editor->Editor().Hooks.CreateQueryGrid(), &fm->SG_Query());
        // So does the dashboard's request for the FTP password.
        QVERIFY(work.ShowScreen("sb_Main"));
        TfmMain* dashboard = Dashboard(work);
        QVERIFY(dashboard && dashboard->ExchangeLog);
        QCOMPARE(dashboard->ExchangeLog(), &fm->Log());
        // And the reference books: the product updates write to its log, the card queues
        // into its grid.
        QVERIFY(work.ShowScreen("sb_Ref"));
        auto* ref = qobject_cast<TfmRef*>(work.Screen("sb_Ref"));
        QVERIFY(ref);
        QVERIFY(ref->ExchangeLog);
        QCOMPARE(ref->ExchangeLog(), &fm->Log());
        QCOMPARE(&ref->Card().SG_Query(), &fm->SG_Query());
        // A refresh from the server holds the main window off while it runs.
        QVERIFY(ref->EnableMainWindow);
        ref->EnableMainWindow(false);
        QVERIFY(!work.isEnabled());
        ref->EnableMainWindow(true);
        QVERIFY(work.isEnabled());
    }

    // Runs three offers against a scripted server: a signed update that starts its updater, an
    // unsigned one the client answers with ERRR, and a signed one whose updater the system cannot
    // run. The last still gets OK, because that answer is about receiving and checking the file,
    // not about starting it.
    void signedUpdateStartsTheUpdaterAndAnUnsignedOneIsRefused() {
        enum Ends { Starts, Refused, CannotStart };
        struct Case {
            Ends ends;
            const char* answer;
        } cases[] = {{Starts, "OK"}, {Refused, "ERRR"}, {CannotStart, "OK"}};
        const std::string program = test::NativeProgramBytes();
        // The offered program's version is the current one with ".1" added, so 1.2 would be
        // offered 1.2.1.
        const std::string update = test::ProgramOfVersion(shell::ProgramVersion() + ".1");
        for (const Case& c : cases) {
            test::TempDataRoot root;
            MakeFixtureOrg();
            fs::create_directories(shell::PathProg() + "certs");
            // Puts the signer's certificate where the program looks for it, so the signed files
            // can be checked. The folder must be made before the file is saved into it.
            QVERIFY(test::GostTestStore::Get().Maker.Cert.SaveDer(shell::PathProg() + kUpdateSignerCertName));
            const std::string updater = c.ends == CannotStart ? test::UnrunnableProgramBytes() : program;
            test::ScriptedServer server(OfferScript(UpdateFile(updater, c.ends != Refused),
                                                    UpdateFile(update, c.ends != Refused), c.answer));
            // The port is known once the server has been constructed, so the settings are written
            // after it and before the start reads them.
            SetExchangeHost("127.0.0.1:" + std::to_string(server.Port()));
            TProgramState st;
            test::FakeMessenger msg;
            FixedClock clock(EncodeDate(2024, 5, 1));
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.ShowSplash = false;
            su.RunChooser = PressOk;
            std::vector<std::string> started;
            TfmDataExchange* window = nullptr;
            su.RunSelfUpdate = [&](const TSelfUpdateOptions& o, TfmDataExchange& fm) {
                window = &fm;
                // The real start for the updater the system cannot run.
                if (c.ends != CannotStart)
                    fm.StartProgram = [&](const std::string& path, const std::vector<std::string>& args,
                                          std::string&) {
                        started.push_back(path);
                        return args.empty();
                    };
                return fm.SelfUpdate(o, false);
            };
            // An update that starts its updater ends the start; any other goes on.
            QCOMPARE(su.FormCreate(work), c.ends != Starts);
            // Finish confirms that the conversation went to its end as scripted. It comes before
            // the file checks, so that a broken exchange is reported as such and not as a file
            // with the wrong bytes.
            QVERIFY2(server.Finish(), server.Outcome().c_str());
            QVERIFY(window);
            const std::string path = shell::PathProg() + kUpdaterFileName;
            if (c.ends == Starts) {
                QCOMPARE(started, std::vector<std::string>{path});
                QCOMPARE(test::ReadFileBytes(path), program);
                QCOMPARE(test::ReadFileBytes(shell::PathProg() + kUpdateFileName), update);
                QVERIFY(Logged(*window, kLogStartingUpdater));
                QVERIFY(msg.Log.empty());
            } else if (c.ends == Refused) {
                QVERIFY(started.empty());
                QVERIFY(!fs::exists(path));
                QVERIFY(Logged(*window, kUpdateBadSignature));
                QVERIFY(work.isEnabled());
                QVERIFY(msg.Log.empty()); // the start-up check is quiet
            } else {
                // Received and checked, but the system cannot run it: the program stays,
                // and says so even at start-up.
                QVERIFY(work.isEnabled());
                QCOMPARE(msg.Log.size(), std::size_t{1});
                QCOMPARE(msg.Log[0].Kind, int(mkError));
                QCOMPARE(msg.Log[0].Text,
                         kUpdaterNotStarted + path + ": " + std::strerror(ENOEXEC) + "\n\r" + kProgramGoesOn);
                QVERIFY(Logged(*window, std::strerror(ENOEXEC)));
            }
            QVERIFY(Logged(*window, kLogConnected));
            QVERIFY(Logged(*window, kLogUpdateOffered));
        }
    }

    void updateCheckAgainstASilentServerHoldsTheStartNoLongerThanItsBound() {
        test::TempDataRoot root;
        MakeFixtureOrg();
        // The server takes the connection and then says nothing, so the connect limit does not
        // help here and the limit on the whole check has to end the wait.
        test::ScriptedServer silent(R"([{"sleep": 20}])");
        SetExchangeHost("127.0.0.1:" + std::to_string(silent.Port()));
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.ShowSplash = false;
        su.RunChooser = PressOk;
        std::chrono::steady_clock::duration took{};
        su.RunSelfUpdate = [&](const TSelfUpdateOptions& o, TfmDataExchange& fm) {
            // Only the check is timed. The dialogs and the making of the databases also take time
            // during the start and would blur the limit.
            const auto start = std::chrono::steady_clock::now();
            const bool started = fm.SelfUpdate(o, false);
            took = std::chrono::steady_clock::now() - start;
            return started;
        };
        QVERIFY(su.FormCreate(work));
        // The margin of 1500 milliseconds over the check's own limit allows for a slow machine,
        // and is still far below the 20 the script sleeps for, if that is in seconds.
        QVERIFY2(took < std::chrono::milliseconds(kStartUpCheckTime + 1500),
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()).c_str());
        QVERIFY(msg.Log.empty());
        silent.Finish(100);
    }

    void orgLineCountsDivisions() {
        TProgramState st;
        st.CurOrg.SelfName = "А";
        st.CurOrg.Inn = kInn;
        // The KPP shown in the line comes from here; the list of divisions decides only the
        // wording, "КПП" when it holds exactly one entry and "Основное КПП" otherwise.
        st.CurOrg.Kpp0 = "770101001";
        // No list at all (before the lists exist) is not "one division".
        QCOMPARE(app::OrgLine(st), std::string("А   ИНН 7701234560   Основное КПП 770101001"));
        CreateGlobalLists(st);
        st.SLKpp->Add("770101001");
        QCOMPARE(app::OrgLine(st), std::string("А   ИНН 7701234560   КПП 770101001"));
    }
    void dashboardInAPastYearOffersTheCurrentOne() {
        test::TempDataRoot root;
        std::string out;
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out), 0);
        TProgramState st;
        test::FakeMessenger msg;
        SystemClock clock;
        const int thisYear = YearOf(clock.Now());
        const char* question = "Текущий год будет изменен.\n\rПродолжить?";
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.RunSelfUpdate = NoUpdateServer;
        su.ShowSplash = false;
        su.RunChooser = [&](TfmGetOrg& d) {
            d.findChild<QSpinBox*>("edt1")->setValue(thisYear - 1);
            return PressOk(d);
        };
        QVERIFY(su.FormCreate(work));
        QCOMPARE(int(st.NowYear), thisYear - 1);
        // The demo's rows lie in the working quarter and the one before: last year holds
        // some of them only when this is the first quarter.
        const bool firstQuarter = KvartOfMonth(MonthOf(clock.Now())) == 1;
        // In February 2024 the demo has rows in the first quarter of 2024 and the last of 2023, so
        // a start in 2023 finds some. In May 2024 both quarters lie in 2024 and a start in 2023
        // finds none.
        QCOMPARE(st.SLAllDecl->Count() > 0, firstQuarter);
        // Answers are used up by the questions in turn. Here 2 declines, and the year must stay as
        // it was; 1, further down, accepts.
        msg.Answers = {2};
        work.show();  // the dashboard is the first screen
        QCOMPARE(msg.LastText(), std::string(question));
        QCOMPARE(int(st.NowYear), thisYear - 1);
        auto* spin = work.findChild<QSpinBox*>("seYear");
        QCOMPARE(spin->value(), thisYear - 1);

        // Shown again, it asks again; "Да" loads this year's register.
        msg.Log.clear();
        msg.Answers = {1};
        // The question is asked as the dashboard is shown, so the test goes to another screen and
        // back to make it come again.
        work.sb_OrgClick();
        work.sb_MainClick();
        QCOMPARE(msg.Log.size(), std::size_t(1));
        QCOMPARE(msg.LastText(), std::string(question));
        QCOMPARE(int(st.NowYear), thisYear);
        QCOMPARE(spin->value(), thisYear);
        QVERIFY(st.SLAllDecl->Count() >= 6);
        auto* combo = work.findChild<QComboBox*>("cbAllKvart");
        QCOMPARE(combo->currentText().toStdString(), QuarterCaption(st.CurKvart, st.CurYear));
        QVERIFY(work.isEnabled());
    }
    void dashboardGoesToEachTabOfTheEditorAndSharesTheQuarter() {
        test::TempDataRoot root;
        std::string out;
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out), 0);
        TProgramState st;
        test::FakeMessenger msg;
        SystemClock clock;
        TfmWork work(st, msg);
        app::TStartUp su(st, msg, clock);
        su.RunSelfUpdate = NoUpdateServer;
        su.ShowSplash = false;
        su.RunChooser = [&](TfmGetOrg& d) {
            d.findChild<QSpinBox*>("edt1")->setValue(YearOf(clock.Now()));
            return PressOk(d);
        };
        QVERIFY(su.FormCreate(work));
        work.show();
        TfmMain* main = Dashboard(work);
        QVERIFY(main);
        QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(main));
        // The buttons are numbered from 1 and the tabs from 0, so Button1 must open tab 0 and
        // Button5 tab 4. Each round ends on the dashboard, since the next button has to be visible
        // to be pressed.
        for (int tab = 0; tab < 5; ++tab) {
            auto* go = main->findChild<QPushButton*>(QString("Button%1").arg(tab + 1));
            QVERIFY(go->isEnabled());
            QTest::mouseClick(go, Qt::LeftButton);
            QWidget* editor = work.Screen("sb_MoveProduction");
            QVERIFY(editor);
            QCOMPARE(work.CurrentScreen(), editor);
            QCOMPARE(editor->findChild<QTabWidget*>("pgc1")->currentIndex(), tab);
            QCOMPARE(int(st.CurTypeForm), tab);
            QVERIFY(!st.OutOfMove);
            work.sb_MainClick();
            QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(main));
        }

        // A quarter chosen on the dashboard is the editor's quarter too, once it is shown.
        auto* combo = main->findChild<QComboBox*>("cbAllKvart");
        auto* editorCombo = work.Screen("sb_MoveProduction")->findChild<QComboBox*>("cbAllKvart");
        combo->setFocus();
        // A key press counts as the user's own choice, which setCurrentIndex alone would not: the
        // combo sends its activated signal. Home takes the first entry, a quarter of last year,
        // and End, used on the editor's combo, the last one of this year.
        QTest::keyClick(combo, Qt::Key_Home);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(int(st.CurYear), YearOf(clock.Now()) - 1);
        QTest::mouseClick(work.NavButton("sb_MoveProduction"), Qt::LeftButton);
        QCOMPARE(editorCombo->currentIndex(), 0);
        QCOMPARE(editorCombo->currentText(), combo->currentText());
        // And the other way round.
        editorCombo->setFocus();
        QTest::keyClick(editorCombo, Qt::Key_End);
        QCOMPARE(int(st.CurYear), YearOf(clock.Now()));
        work.sb_MainClick();
        QCOMPARE(combo->currentIndex(), combo->count() - 1);

        // "Корректировка остатков" opens its dialog on the dashboard's quarter.
        auto* correction = main->findChild<QPushButton*>("Button6");
        QVERIFY(correction->isEnabled());
        QString shown, quarter;
        // The press below opens a modal dialog and does not return until it closes, so the
        // inspection is queued beforehand and runs inside the dialog's own event loop. It reads
        // the dialog's name and quarter and then closes it. If no dialog is open the strings stay
        // empty and the comparisons fail.
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d) return;
            shown = d->objectName();
            if (auto* kvart = d->findChild<QComboBox*>("cbKvart")) quarter = kvart->currentText();
            if (auto* close = d->findChild<QPushButton*>("btnButt2")) close->click();
        });
        QTest::mouseClick(correction, Qt::LeftButton);
        QCOMPARE(shown, QString("fmCorOst"));
        QCOMPARE(quarter, combo->currentText());
        QCOMPARE(combo->currentIndex(), combo->count() - 1);
    }

    // The dashboard, made as the window is first shown, takes the movements the start-up
    // computed for the same quarter instead of computing them again, and shows what a
    // computation shows; a quarter chosen on it is computed.
    void theDashboardTakesTheStartUpsMovements() {
        DemoRun d;
        QVERIFY(d.Start());
        auto* main = d.Open<TfmMain>("sb_Main");
        QVERIFY(main && main->isVisible());
        // The start has computed the movements once. The count is still 1 after the dashboard was
        // made and shown, so the dashboard used that result.
        QCOMPARE(d.st.MovementsBasis.Runs, std::uint64_t(1));
        const char* const edits[] = {"le_PrihCount", "le_RashCount", "le_VPostCount", "le_VPokCount", "le_BrakCount",
                                     "le_PrihErr",   "le_RashErr",   "le_OstDB",      "le_OstDE",     "le_OstCount"};
        auto shown = [&] {
            QStringList texts;
            for (const char* e : edits) texts << main->findChild<QLineEdit*>(e)->text();
            return texts;
        };
        const QStringList taken = shown();
        QVERIFY(d.st.SLAllDecl->Count() > 0);
        // Computes again for the same dates, which raises the count to 2, and refills the fields.
        // Equal texts show that the values taken over were the ones a computation gives.
        RecomputeMovements(d.st, d.st.CurDBeg, d.st.CurDEnd);
        main->WriteCaptionCount();
        QCOMPARE(shown(), taken);
        QCOMPARE(d.st.MovementsBasis.Runs, std::uint64_t(2));
        auto* combo = main->findChild<QComboBox*>("cbAllKvart");
        QVERIFY(combo && combo->count() > 0);
        combo->setCurrentIndex(combo->count() - 1);
        // Setting the index in code does not send activated, which a choice by the user does, so
        // it is sent by hand. The chosen quarter is computed and the count goes to 3.
        emit combo->activated(combo->count() - 1);
        QCOMPARE(d.st.MovementsBasis.Runs, std::uint64_t(3));
    }

    // The register editor, opened when nothing changed since the start-up computed the
    // working quarter, fills from those movements and shows what a computation of its own
    // shows; a change told before it opens makes it compute.
    void theEditorsFirstOpenTakesTheComputedMovements() {
        // Flattens every tab into one list: the text and attached number of each cell, headings
        // included, and whether the buttons of the error label are enabled. Tabs above index 4
        // read label 4.
        auto shown = [](TfmMove& fm) {
            std::vector<std::string> out;
            for (int tab = 0; tab < TMoveEditor::kTabCount; ++tab) {
                const TextGrid& g = fm.Editor().Grid(tab);
                for (int r = 0; r < g.RowCount(); ++r)
                    for (int c = 0; c < g.ColCount(); ++c)
                        out.push_back(g.Cell(c, r) + "|" + std::to_string(g.Object(c, r)));
                out.push_back(std::to_string(fm.Editor().ErrLabel(std::min(tab, 4)).ButtonsEnabled));
            }
            return out;
        };
        struct Case {
            const char* name;
            bool told;
        };
        for (const Case c : {Case{"nothing changed", false}, Case{"a change told", true}}) {
            DemoRun d;
            QVERIFY2(d.Start(), c.name);
            auto* main = d.Open<TfmMain>("sb_Main");
            QVERIFY(main && main->isVisible());
            QVERIFY(d.st.SLAllDecl->Count() > 0);
            const std::uint64_t runs = d.st.MovementsBasis.Runs;
            // Sent before the editor is made, so the editor cannot receive it itself. It has to
            // notice on opening that the movements computed earlier no longer hold.
            if (c.told) d.st.Notice.Send(TChange::RegisterRows);
            auto* editor = d.Open<TfmMove>("sb_MoveProduction");
            QVERIFY2(editor, c.name);
            // With a count of 1 beforehand, the editor opens at 1 when nothing changed and at 2
            // after the notice. ShowDataAll then computes once more in both cases, giving 2 and 3.
            QCOMPARE(d.st.MovementsBasis.Runs, runs + (c.told ? 1 : 0));
            const std::vector<std::string> first = shown(*editor);
            editor->Editor().ShowDataAll();
            QCOMPARE(d.st.MovementsBasis.Runs, runs + (c.told ? 2 : 1));
            QVERIFY2(shown(*editor) == first, c.name);
        }
    }

    void everyScreenMadeFollowsAYearSwitchOverTheNewYearsRows() {
        DemoRun d;
        QVERIFY(d.Start());
        const int last = d.year - 1;
        // Last year holds one receipt of another product in the quarter of this month.
        const int month = MonthOf(d.clock.Now());
        // Dated in the same month a year back. The demo's rows lie in this quarter and the one
        // before, so none of them falls in last year's matching quarter, and every screen can be
        // expected to count exactly one receipt.
        d.Receipt(last, month, "770101001", "4601234567800", "7");
        // Every screen is made before the switch.
        auto* ost = d.Open<TfmOstatki>("sb_Ost");
        auto* obor = d.Open<TfmOborot>("sb_Obor");
        auto* saler = d.Open<TfmSaler>("sb_Saler");
        auto* stat = d.Open<TfmStatistic>("sb_Statictic");
        auto* correct = d.Open<TfmCorrect>("btn_Correct");
        auto* decl = d.Open<QWidget>("sb_Decl");
        auto* journal = d.Open<TfmJournal>("sb_journ");
        auto* editor = d.Open<TfmMove>("sb_MoveProduction");
        auto* main = d.Open<TfmMain>("sb_Main");
        QVERIFY(ost && obor && saler && stat && correct && decl && journal && editor && main);
        // The first quarter's caption serves as the sign that a year is in a list: after the
        // switch each list must hold last year's and no longer this year's.
        const std::string thisYears = QuarterCaption(1, d.year), lastYears = QuarterCaption(1, last);
        QVERIFY(Lists(decl->findChild<QComboBox*>("cbAllKvart"), thisYears));

        d.msg.Answers = {1};
        main->findChild<QSpinBox*>("seYear")->setValue(last);
        QCOMPARE(int(d.st.NowYear), last);
        QVERIFY(d.msg.Saw("Текущий год будет изменен"));
        QVERIFY(d.work->isEnabled());
        // From here on a past working year is not switched back on the dashboard.
        d.msg.DefaultAnswer = 2;
        const std::string working = QuarterCaption(d.st.CurKvart, d.st.CurYear);
        QCOMPARE(d.st.CurYear, std::uint16_t(last));

        // The dashboard shows the new year and counts its one receipt.
        auto* combo = main->findChild<QComboBox*>("cbAllKvart");
        QVERIFY(Lists(combo, lastYears) && !Lists(combo, thisYears));
        QCOMPARE(combo->currentText().toStdString(), working);
        QCOMPARE(main->findChild<QLineEdit*>("le_PrihCount")->text(), QString("1"));

        // Each screen, shown, lists the new year's quarters and its figures.
        QCOMPARE(d.Open<QWidget>("sb_Decl"), decl);
        QVERIFY(Lists(decl->findChild<QComboBox*>("cbAllKvart"), lastYears));
        QVERIFY(!Lists(decl->findChild<QComboBox*>("cbAllKvart"), thisYears));
        QCOMPARE(decl->findChild<QComboBox*>("cbAllKvart")->currentText().toStdString(), working);

        d.Open("sb_MoveProduction");
        QVERIFY(Lists(editor->findChild<QComboBox*>("cbAllKvart"), lastYears));
        QCOMPARE(editor->findChild<QComboBox*>("cbAllKvart")->currentText().toStdString(), working);
        TextGrid& receipts = editor->Editor().Grid(0);
        QCOMPARE(receipts.DataRowCount(), 1);
        QVERIFY(RowWith(receipts, "4601234567800") >= 0);
        d.work->sb_MainClick();

        for (auto [button, screen] : {std::pair<const char*, QWidget*>{"sb_Ost", ost}, {"sb_Obor", obor},
                                      {"sb_Saler", saler}}) {
            d.Open(button);
            QVERIFY2(Lists(screen->findChild<QComboBox*>("cbAllKvart"), lastYears), button);
            QVERIFY2(!Lists(screen->findChild<QComboBox*>("cbAllKvart"), thisYears), button);
        }
        // Goods, turnover and sellers each come down to the one receipt; a demo row left over from
        // this year would raise a count.
        QCOMPARE(ost->GridEan().DataRowCount(), 1);
        QVERIFY(RowWith(ost->GridEan(), "4601234567800") >= 0);
        QCOMPARE(obor->GridEan().DataRowCount(), 1);
        QVERIFY(RowWith(obor->GridEan(), "4601234567800") >= 0);
        QCOMPARE(saler->GridSaler().DataRowCount(), 1);

        d.Open("sb_Statictic");
        QVERIFY(Lists(stat->findChild<QComboBox*>("cbbAllKvart"), lastYears));
        QVERIFY(!Lists(stat->findChild<QComboBox*>("cbbAllKvart"), thisYears));
        d.Open("sb_journ");
        QVERIFY(Lists(journal->findChild<QComboBox*>("cbAllKvart"), lastYears));
        QVERIFY(!Lists(journal->findChild<QComboBox*>("cbAllKvart"), thisYears));
        d.Open("btn_Correct");
        QCOMPARE(correct->findChild<QComboBox*>("cbbAllKvart")->currentText().toStdString(), working);
        QVERIFY(!Lists(correct->findChild<QComboBox*>("cbbAllKvart"), thisYears));
        for (const auto& m : d.msg.Log) QVERIFY2(m.Kind != mkError, m.Text.c_str());
    }

    void aYearWhoseRegisterCannotBeReadLeavesTheOldYearAndSaysSo() {
        DemoRun d;
        QVERIFY(d.Start());
        auto* editor = d.Open<TfmMove>("sb_MoveProduction");
        auto* decl = d.Open<QWidget>("sb_Decl");
        auto* main = d.Open<TfmMain>("sb_Main");
        const int rows = d.st.SLAllDecl->Count();
        const int editorRows = editor->Editor().Grid(0).DataRowCount();
        const QString quarter = main->findChild<QComboBox*>("cbAllKvart")->currentText();
        QVERIFY(rows >= 6);
        // The register file is overwritten behind the open connection: nothing can be read.
        const std::string file = d.st.FileDataBase;
        std::string kept;
        {
            std::ifstream in(file, std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Shows that the register was really read; with an empty copy nothing would be overwritten
        // below, and the file would be put back empty.
        QVERIFY(kept.size() > 1024);
        {
            // Opened for reading and writing without truncation, so the same file keeps its size
            // and the program's open connection meets the changed bytes. As many bytes are written
            // as the file holds, so no part of it stays readable.
            std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
            io.seekp(0);
            io << std::string(kept.size(), '\x5a');
        }
        d.msg.Answers = {1};
        main->findChild<QSpinBox*>("seYear")->setValue(d.year - 1);
        {
            // The file back as it was, for the exit backups.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // Put back before the first comparison. A failed QCOMPARE leaves the test at once, and
            // the exit work run by DemoRun's destructor still has to back this file up.
            out << kept;
        }
        QCOMPARE(d.msg.Log.back().Kind, int(mkError));
        QVERIFY2(d.msg.LastText().find("не загружены") != std::string::npos, d.msg.LastText().c_str());
        // The failed switch has to leave everything as it was: the year in the state and in the
        // spin box, the quarter, the loaded rows, and the screens already made once they are shown
        // again.
        QCOMPARE(int(d.st.NowYear), d.year);
        QCOMPARE(main->findChild<QSpinBox*>("seYear")->value(), d.year);
        QCOMPARE(main->findChild<QComboBox*>("cbAllKvart")->currentText(), quarter);
        QCOMPARE(d.st.SLAllDecl->Count(), rows);
        QVERIFY(d.work->isEnabled());
        d.Open("sb_MoveProduction");
        QCOMPARE(editor->Editor().Grid(0).DataRowCount(), editorRows);
        QCOMPARE(editor->findChild<QComboBox*>("cbAllKvart")->currentText(), quarter);
        d.Open("sb_Decl");
        QVERIFY(Lists(decl->findChild<QComboBox*>("cbAllKvart"), QuarterCaption(1, d.year)));
    }

    void aDeletedProductReachesTheEditorAndTheDashboardCounters() {
        DemoRun d;
        QVERIFY(d.Start());
        auto* main = d.Open<TfmMain>("sb_Main");
        // The demo's working quarter has a receipt and a sale of this vodka in the main division.
        auto* editor = d.Open<TfmMove>("sb_MoveProduction");
        TextGrid& receipts = editor->Editor().Grid(0);
        const int row = RowWith(receipts, "4601234567893");
        QVERIFY(row >= 0);
        QVERIFY(RowWith(receipts, "Продукция не найдена") < 0);
        d.work->sb_MainClick();
        // The sales have no errors yet.
        QCOMPARE(main->findChild<QLineEdit*>("le_RashErr")->text(), QString("0"));

        auto* books = d.Open<TfmRef>("sb_Ref");
        TextGrid& products = books->SG_Product();
        const int at = RowWith(products, "4601234567893");
        QVERIFY(at >= 0);
        auto* view = books->findChild<TGridView*>("SG_Product");
        // The row may lie anywhere in the grid, so the place to press is asked of the view, at the
        // middle of column 4. The right press makes this product the current one; the menu's
        // action is then triggered directly, without opening the menu.
        const QRect rect = view->visualRect(view->GridModel()->IndexOf(4, at));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        d.msg.Answers = {1};
        books->findChild<QMenu*>("pmSG")->findChild<QAction*>("N1")->trigger();
        QCOMPARE(RowWith(products, "4601234567893"), -1);

        // The editor, shown, marks the row's product as not found; the dashboard counts the
        // sale of it as a row with an error.
        d.Open("sb_MoveProduction");
        const int now = RowWith(receipts, "4601234567893");
        QVERIFY(now >= 0);
        bool notFound = false;
        // The text is looked for in every column of the row, so the test does not depend on which
        // column the editor writes its error to.
        for (int c = 0; c < receipts.ColCount(); ++c) notFound |= receipts.Cell(c, now) == "Продукция не найдена";
        QVERIFY(notFound);
        d.work->sb_MainClick();
        QCOMPARE(main->findChild<QLineEdit*>("le_RashErr")->text(), QString("1"));
    }

    void divisionsChangedOnTheCardReachEveryListAndTheJournalMarks() {
        DemoRun d;
        QVERIFY(d.Start());
        auto* editor = d.Open<TfmMove>("sb_MoveProduction");
        auto* settings = d.Open<TfmSetting>("sb_Set");
        auto* journal = d.Open<TfmJournal>("sb_journ");
        auto* card = d.Open<TfmOrg>("sb_Org");
        QVERIFY(editor && settings && journal && card);
        // Handed to the card's input prompt as the new division's KPP. It sorts before 770101001
        // and so becomes the first entry, which moves the other two up by one.
        d.msg.Inputs = {"770100001"};
        QTest::mouseClick(card->findChild<QPushButton*>("btnAddKpp"), Qt::LeftButton);
        QCOMPARE(d.st.SLKpp->Count(), 3);
        d.Open("sb_MoveProduction");
        QVERIFY(Lists(editor->findChild<QComboBox*>("cbKPP"), "770100001"));
        // The editor's selection must follow its division and not its position, as each older
        // division now has a different index.
        QCOMPARE(editor->findChild<QComboBox*>("cbKPP")->currentText().toStdString(), d.st.SelKpp.str());
        d.Open("sb_Set");
        QVERIFY(Lists(settings->findChild<QComboBox*>("cbKPP"), "770100001"));
        QVERIFY(Lists(settings->findChild<QComboBox*>("cbMainKpp"), "770100001"));
        QCOMPARE(settings->findChild<QComboBox*>("cbMainKpp")->currentText(), QString("770101001"));

        // The journal leaves out the main division (as its chooser would store it), then
        // the new division goes again: each mark stays with its division.
        *d.st.ListSelKpp = {1, 0, 1};
        d.Open("sb_Org");
        d.msg.Answers = {1};
        card->findChild<QPushButton*>("btnDelKpp_0")->click();
        QVERIFY2(d.st.SLKpp->Count() == 2, d.msg.LastText().c_str());
        QCOMPARE(*d.st.ListSelKpp, (std::vector<int>{0, 1}));
        QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("CheckKppJourn", ""), std::string("01"));
        d.Open("sb_journ");
        QCOMPARE(journal->TabCount(), 2);
        auto* quarter = journal->findChild<QComboBox*>("cbAllKvart");
        const int q1 = quarter->findText(QString::fromStdString(QuarterCaption(d.st.CurKvart, d.st.CurYear)));
        QVERIFY(q1 >= 0);
        quarter->setCurrentIndex(q1);
        emit quarter->activated(q1);
        // Shows the journal's dialog without waiting in it and answers as if it had been accepted,
        // so the marks stored above are used unchanged.
        journal->RunDialog = [](QDialog& dlg) {
            dlg.show();
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(journal->findChild<QPushButton*>("sb_print"), Qt::LeftButton);
        QVERIFY(!journal->TabShown(0));  // 770101001, left out
        QVERIFY(journal->TabShown(1));   // 770102001, with its receipts and sales
        // The editor's own division cannot go.
        d.st.SelKpp = "770102001";
        d.Open("sb_Org");
        d.msg.Answers = {1};
        card->findChild<QPushButton*>("btnDelKpp_1")->click();
        QCOMPARE(d.st.SLKpp->Count(), 2);
    }
};

// The test class is declared in this source file and not in a header, so the moc output is
// included below to supply its meta-object, through which Qt Test finds the slots.
DH_QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
