/*
 * Presses the buttons of the settings, database tools and administrator screens and checks what
 * they leave in the databases, files, messages and program state. An Org supplies a complete
 * organisation with fake dialogs, desktop and progress window, and Setting makes the settings
 * screen over it. The screens reach the outside through callbacks such as RunBD, AskInfo,
 * EndProgram and LeaveCheck, which the tests replace to answer, count or refuse. Subscriptions to
 * Notice count the announcements that other windows depend on. Answers are queued before the click
 * that uses them, 1 meaning "Да" and 2 meaning "Нет".
 */
#include "tests/support/QtTestMain.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "core/Backup.h"
#include "core/OrgChooser.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/SavedFile.h"
#include "core/PackedFile.h"
#include "core/ProgramSettings.h"
#include "core/Restore.h"
#include "core/WorkingPeriod.h"
#include "core/ui/dfmAdmim.h"
#include "core/ui/dfmBD.h"
#include "core/ui/dfmSetting.h"
#include "core/ui/dfmWork.h"
#include "exchange/RefUpdateServer.h"
#include "exchange/SelfUpdate.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "references/RefUpdate.h"
#include "register/AdminTools.h"
#include "tests/exchange/ScriptedServer.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "transfer/BalanceTemplate.h"
#include "transfer/DeclImports.h"

using namespace dh;
using namespace dh::ui;
namespace fs = std::filesystem;

namespace {

const char* const kInn = "7701234560";

// An organisation of two divisions working in the second quarter of 2026, with both
// databases and an empty register.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    test::FakeProgress progress;
    // 15 May 2026 lies in the second quarter, in step with CurKvart and CurYear below.
    FixedClock clock{EncodeDateTime(2026, 5, 15, 10, 30, 0)};
    // The INN is a parameter because its length decides the kind of organisation. Paths are set
    // before the databases are made, and the divisions are listed before a screen is built over
    // them.
    explicit Org(const std::string& inn = kInn) {
        CreateGlobalLists(st);
        st.CurOrg.Inn = inn;
        st.CurOrg.SelfName = "ООО Лоза";
        SetOrgPaths(st, inn);
        fs::create_directories(OrgFolder(inn));
        test::WriteFileBytes(OrgIniFile(inn), "[Parameters]\r\nINN=" + inn + "\r\n");
        if (!CreateOrgDbFiles(st, msg)) qFatal("databases");
        st.SLKpp->Add("770101001");
        st.SLKpp->Add("770102001");
        st.CurOrg.Kpp0 = "770101001";
        st.NowYear = st.CurYear = 2026;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2026);
        st.CurDEnd = Kvart_End(2, 2026);
        // The self-update test expects this text in the request sent to the server.
        st.ExeVersion = "3.2.10.0";
        BuildQuarterList(st, clock);
        FillFNSCodeList(st);
        // Messages from the setup are dropped, so tests can count entries from zero.
        msg.Log.clear();
    }
    ~Org() { FreeGlobalLists(st); }
    // The screen keeps references to this Org and a pointer to its progress window, so it must be
    // destroyed first. The tests get that by declaring it after the Org.
    std::unique_ptr<TfmSetting> Setting() {
        auto s = std::make_unique<TfmSetting>(st, msg, clock, dialogs, desktop);
        s->ProgressWindow = &progress;
        s->resize(1000, 760);
        return s;
    }
    db::Database& Main() { return *MainConnection(st).Get(); }
    // A reference database that does not open ends the run with its file name and error, which
    // tells more than a crash on a null pointer would.
    db::Database& Ref() {
        db::Database* d = RefConnection(st).Get();
        if (!d) qFatal("reference database %s: %s", RefConnection(st).File().c_str(), RefConnection(st).LastError().c_str());
        return *d;
    }
    std::string One(db::Database& db, const std::string& sql) {
        db::Statement q(db, sql);
        return q.Step() ? q.Text(0) : std::string("<none>");
    }
    std::string Path(const std::string& name) const { return root.Path() + "/" + name; }
};

// Checks that the button exists and is enabled, so a click on a dead button is reported and not
// quietly ignored. A failed check returns from this helper only; the calling test runs on.
void Click(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// A click that reports instead of failing, for code inside a dialog's run.
bool Press(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(name);
    if (!b || !b->isEnabled()) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// The text is converted from UTF-8 so that the bytes agree with the encoding named in the XML
// header.
void Write1251(const std::string& path, const std::string& body) {
    test::WriteFileBytes(path, text::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body));
}

// A small declaration with one maker and one product line. The turnover carries the KPP of the
// second division, 770102001, so the imports show that rows go to the division named in the file,
// not to the main one.
const char* kOstFile = R"(<Файл>
<ФормаОтч НомФорм="11" ПризПериодОтч="3" ГодПериодОтч="2026"/>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="ООО Завод" П000000000005="1234567894" П000000000006="123456789"/>
</Справочники>
<Документ>
<ОбъемОборота НаличиеОборота="true" КППЮЛ="770102001">
<Оборот П000000000003="200"><СведПроизвИмпорт ИдПроизвИмп="1"><Движение П100000000020="2" П100000000019="1" П100000000006="3"/></СведПроизвИмпорт></Оборот>
</ОбъемОборота>
</Документ>
</Файл>
)";

// Counts the backup files whose names start with the prefix. The folder is tested first because
// directory_iterator throws on a missing one, and no folder simply means no backups.
int Backups(const Org& o, const char* prefix) {
    int n = 0;
    if (fs::exists(o.st.PathBackUp))
        for (const auto& e : fs::directory_iterator(o.st.PathBackUp))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

} // namespace

class ServiceScreensTest : public QObject {
    Q_OBJECT
private slots:
    void mainDivisionChoiceAndItsVisibility() {
        {
            Org o;
            auto s = o.Setting();
            int redrawn = 0;
            const int told = o.st.Notice.Subscribe([&](TChange c) {
                if (c == TChange::OrgSettings) ++redrawn;
            });
            s->show();
            auto* box = s->findChild<QComboBox*>("cbMainKpp");
            QVERIFY(box->isVisible());
            QCOMPARE(box->currentText(), QString("770101001"));
            QCOMPARE(s->findChild<QLineEdit*>("leINN")->text(), QString(kInn));
            QCOMPARE(s->findChild<QLineEdit*>("lePath")->text(), QString::fromUtf8(kNoCertSelected));
            box->setCurrentIndex(1);
            // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the
            // signal is sent by hand.
            emit box->activated(1);
            QCOMPARE(o.st.CurOrg.Kpp0.str(), std::string("770102001"));
            QCOMPARE(redrawn, 1);
            o.st.Notice.Unsubscribe(told);
        }
        {
            // A sole trader never chooses a main division, however many there are.
            Org o("770123456789");
            // A twelve-digit INN belongs to a person, a ten-digit one to a company. This Org has
            // the same two divisions as the one above, so only the INN can hide the box.
            auto s = o.Setting();
            s->show();
            QVERIFY(!s->findChild<QComboBox*>("cbMainKpp")->isVisible());
            QVERIFY(!s->findChild<QLabel*>("lb3")->isVisible());
        }
    }

    // With no certificate found the chooser must not open. The path on screen is cleared, while
    // the container kept in CurSert still goes to the ini file.
    void noCertificateOnTheComputer() {
        Org o;
        o.st.PathProg = o.root.Path() + "/Dravenholt/";
        o.st.CurSert.path = "old-container";
        auto s = o.Setting();
        int chooser = 0;
        // Would report a successful choice if it were called, so the zero count below proves it
        // was not.
        s->RunSelSert = [&] { return ++chooser > 0; };
        Click(s.get(), "SpeedButton8");
        // The program's text, then where containers go and how one is made.
        QCOMPARE(o.msg.LastText(), NoCertificateMessage());
        QVERIFY(o.msg.LastText().rfind("Не найдено ни одного сертификата\n\r", 0) == 0);
        QVERIFY(o.msg.Saw(shell::PathProg() + "keys/"));
        QVERIFY(o.msg.Saw("scripts/import-pfx"));
        QCOMPARE(chooser, 0);
        QVERIFY(s->findChild<QLineEdit*>("lePath")->text().isEmpty());
        // The key container of CurSert is still written.
        OrgIniSettings ini(kInn);
        QCOMPARE(ini.ReadOrgSetting("Sert", "-"), std::string("old-container"));
    }

    // Declines the server update, the update from a folder and the database tools in turn, and
    // checks that none of them got past its question.
    void answeringNoChangesNothing() {
        Org o;
        auto s = o.Setting();
        int tools = 0, exchangePage = 0;
        s->ShowExchangePage = [&] { ++exchangePage; };
        s->AskInfo = [](const std::string&) { return 2; };
        s->RunBD = [&](TfmBD&) { return ++tools; };
        o.msg.DefaultAnswer = 2;
        const std::string refBefore = test::ReadFileBytes(o.st.FileRefBase);
        Click(s.get(), "SpeedButton9");
        Click(s.get(), "btn1");
        Click(s.get(), "SpeedButton5");
        QCOMPARE(exchangePage, 0);
        QCOMPARE(tools, 0);
        QVERIFY(o.dialogs.Titles.empty());
        // Three buttons but two entries: the question before the database tools goes through
        // AskInfo, which is replaced above and does not write to this log.
        QCOMPARE(o.msg.Log.size(), std::size_t(2));  // the two questions, nothing after them
        QVERIFY(s->isEnabled());
        // No set-aside copy of the reference database exists, so neither declined update began to
        // replace it.
        QVERIFY(!fs::exists(OldReferenceFileName(o.st.FileRefBase)));
        // The balance template goes into the folder chosen; a cancelled browser is a failure.
        test::TempDir folder;
        // Two answers for two clicks: the folder for the first, and an empty string, a cancelled
        // browser, for the second.
        o.dialogs.Answers = {folder.Path(), ""};
        o.msg.Log.clear();
        Click(s.get(), "btn_ShOst");
        QVERIFY(fs::exists(folder / "shOst.xlsx"));
        QVERIFY(!o.msg.Log.empty() && o.msg.Log.back().Text.find("Файл шаблона остатков сохранен") != std::string::npos);
        Click(s.get(), "btn_ShOst");
        QVERIFY(o.msg.Log.back().Text.find(kShOstSaveFailed) != std::string::npos);
    }

    void referenceUpdateFromTheServer() {
        Org o;
        // The script greets, waits for the command REFS7701234560, answers FAULT and expects the
        // program to close the connection.
        test::ScriptedServer server(R"([{"send": "Connected to server."}, {"expect": "REFS)" + std::string(kInn) +
                                    R"("}, {"send": "FAULT"}, {"expect_close": true}])");
        // The port is known once the server object exists, so the address is set after it and
        // before the click.
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(server.Port());
        auto s = o.Setting();
        int exchangePage = 0, refreshed = 0;
        s->ShowExchangePage = [&] { ++exchangePage; };
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::References) ++refreshed;
        });
        Click(s.get(), "SpeedButton9");
        // Finish comes before the outcome is read, so that the script has run to its end.
        QVERIFY(server.Finish());
        QCOMPARE(server.Outcome(), std::string("DONE"));
        QCOMPARE(exchangePage, 1);
        QVERIFY(o.msg.Saw(kRefServerFault));
        // A failed update must not tell other windows to reread the references, and it must hide
        // the progress window and free the screen.
        QCOMPARE(refreshed, 0);
        QVERIFY(!o.progress.Visible);
        QVERIFY(s->isEnabled());
        o.st.Notice.Unsubscribe(told);
    }

    void referenceUpdateFromAPackedFile() {
        Org o;
        const std::string folder = o.Path("upd");
        fs::create_directories(folder);
        {
            const std::string file = o.Path("release.db");
            db::Database rel;
            // The release database is made with RefPackKey, and the packing below uses the same
            // key.
            QVERIFY(rel.Create(file, o.st.Settings.RefPackKey));
            // The four tables an update carries, with one new product as the trace to look for
            // afterwards.
            rel.ExecOrThrow(
                "CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
                "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), "
                "AlcVol Float, Capacity Float, ProducerCode integer, LocRef bit, SelfMade bit, prodkod varchar(12), "
                "prodcod varchar(9));"
                "CREATE TABLE Saler (PK varchar(10), OrgName VarChar(180), OrgINN VarChar(12), OrgKPP VarChar(9), "
                "RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                "CREATE TABLE Saler_license (PK varchar(10), saler_pk varchar(12), ser VarChar(10), num VarChar(20), "
                "Date_start datetime, Date_finish datetime, regOrg VarChar(250), saler_kpp VarChar(9));"
                "INSERT INTO Production VALUES ('4600000000100', '200', 'Новинка', 40, 1, 1, 0, 0, '', '');");
            // Closed before its bytes are read, so that the packed copy is the finished file.
            rel.Close();
            std::string packed;
            QVERIFY(PackStream(test::ReadFileBytes(file), packed, o.st.Settings.RefPackKey));
            // The update looks in the chosen folder for this exact file name.
            test::WriteFileBytes(folder + "/" + kRefPackFileName, packed);
        }
        auto s = o.Setting();
        int refreshed = 0;
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::References) ++refreshed;
        });
        // A folder without the pack first: nothing changes.
        fs::create_directories(o.Path("empty"));
        o.dialogs.Answers = {o.Path("empty")};
        Click(s.get(), "btn1");
        QCOMPARE(o.msg.LastText(), std::string("Справочники не обновлены"));
        QCOMPARE(refreshed, 0);

        o.dialogs.Answers = {folder};
        // The same click as before, now with the pack in the folder: one success message, one
        // announcement, and the new product readable through the organisation's own connection.
        Click(s.get(), "btn1");
        QCOMPARE(o.msg.LastText(), std::string(kRefsUpdated));
        QCOMPARE(refreshed, 1);
        QCOMPARE(o.One(o.Ref(), "SELECT Productname FROM Production WHERE EAN13 = '4600000000100'"),
                 std::string("Новинка"));
        QVERIFY(s->isEnabled());

        // The new book is in place, but the marks over a register that cannot be read are
        // not rebuilt: no success is said.
        o.Main().ExecOrThrow("ALTER TABLE Declaration RENAME TO Declaration_gone");
        o.dialogs.Answers = {folder};
        // The register's table has been renamed, so the step after the reference update fails. Its
        // failure must decide the message although the references themselves were replaced.
        Click(s.get(), "btn1");
        QCOMPARE(o.msg.LastText(), std::string(kRefUpdateFailed));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QVERIFY(s->isEnabled());
        // The table gets its name back so that the register can be read again.
        o.Main().ExecOrThrow("ALTER TABLE Declaration_gone RENAME TO Declaration");
        o.st.Notice.Unsubscribe(told);
    }

    // The database tools' changes reload the register; a reload that fails is said, and the
    // rows in memory stay.
    void aRegisterReloadThatFailsIsSaid() {
        Org o;
        auto s = o.Setting();
        s->AskInfo = [](const std::string&) { return 1; };
        auto* row = new TDecl_Obj;
        // The row exists in memory and not in the database. A reload that cleared the list before
        // reading would leave 0, so the count of 1 shows that the old rows are given up only for
        // new ones.
        o.st.SLAllDecl->Add("1", row);
        // Plays a session in the database tools: it breaks the register and then reports a change
        // through RegisterChanged, as the dialog would.
        s->RunBD = [&](TfmBD& bd) -> int {
            o.Main().ExecOrThrow("ALTER TABLE Declaration RENAME TO Declaration_gone");
            if (bd.RegisterChanged) bd.RegisterChanged();
            return 1;
        };
        Click(s.get(), "SpeedButton5");
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        // Only the start is compared, because details of the failure may follow the fixed text.
        QVERIFY2(o.msg.LastText().rfind(kRegisterNotReloaded, 0) == 0, o.msg.LastText().c_str());
        QCOMPARE(o.st.SLAllDecl->Count(), 1);
        QVERIFY(!o.progress.Visible);
    }

    void programUpdateAndTheMakersSite() {
        Org o;
        // The request is the command, the INN, a blank and the program's ExeVersion:
        // EXEC7701234560 3.2.10.0. The answer NUPD means there is nothing to install.
        test::ScriptedServer server(R"([{"send": "Connected to server."}, {"expect": "EXEC)" + std::string(kInn) +
                                    R"( 3.2.10.0"}, {"send": "NUPD"}, {"expect_close": true}])");
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(server.Port());
        auto s = o.Setting();
        // UpdateProgram has not been set yet, so there is nothing for the button to start.
        // UpdateButtons is called after the assignment to bring it to life.
        QVERIFY(!s->findChild<QPushButton*>("SpeedButton11")->isEnabled());
        // The settings screen hands over to the self-update the exchange window runs, and
        // waits for it.
        bool enabledDuring = true;
        // Returns true when the updater has taken over and false when the program goes on. The
        // screen must already be disabled when this runs, so the state is noted on entry.
        s->UpdateProgram = [&] {
            enabledDuring = s->isEnabled();
            TSelfUpdateOptions options;
            if (!SelfUpdateOptionsFor(o.st, options)) return false;
            options.ReadTimeout = 10000;
            TSelfUpdatePorts ports;
            return SelfUpdate(options, ports, nullptr);
        };
        s->UpdateButtons();
        Click(s.get(), "SpeedButton11");
        QVERIFY(server.Finish());
        QCOMPARE(server.Outcome(), std::string("DONE"));
        QVERIFY(!enabledDuring);
        // No update: the program goes on and the screen is usable again.
        QVERIFY(s->isEnabled());
        // The updater runs: the main window is closing, nothing is given back.
        s->UpdateProgram = [] { return true; };
        Click(s.get(), "SpeedButton11");
        QVERIFY(!s->isEnabled());
        // The screen rightly stays disabled after a true result, so the test enables it by hand;
        // Click refuses a disabled button.
        s->setEnabled(true);

        Click(s.get(), "labMarvesk");
        QCOMPARE(o.desktop.Opened.back(), o.st.Settings.MakerSiteUrl);
    }

    // One file is imported twice, as balances and as a whole declaration, and then refused. The
    // counters show that an import asks LeaveCheck once and announces RegisterRows once.
    void importsMakeARestorePointAndStoreTheRows() {
        Org o;
        auto s = o.Setting();
        int leave = 0, quarter = 0;
        s->LeaveCheck = [&] {
            ++leave;
            return true;
        };
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::RegisterRows) ++quarter;
        });
        const std::string file = o.Path("ost.xml");
        Write1251(file, kOstFile);

        o.dialogs.Answers = {file};
        Click(s.get(), "btn4");
        QCOMPARE(o.msg.LastText(), std::string(kImportXmlDone));
        // The file's movement values are 2, 1 and 3; the stored amount, 20, is ten times the
        // first. The declaration number "остаток" marks the row as an imported balance.
        QCOMPARE(o.One(o.Main(), "SELECT SelfKPP || '|' || Amount || '|' || DeclNumber FROM Declaration"),
                 std::string("770102001|20|остаток"));
        // The register was backed up before the rows went in, which gives the user a way back.
        QCOMPARE(Backups(o, kRegisterBackupPrefix), 1);
        QCOMPARE(leave, 1);
        QCOMPARE(quarter, 1);

        // The whole declaration with "Нет" to both questions: the sale, no opening balance.
        o.msg.Answers = {2, 2};
        o.dialogs.Answers = {file};
        Click(s.get(), "sb1");
        QCOMPARE(o.msg.LastText(), std::string(kImportXmlDone));
        // Imported rows are told apart by their declaration number: the sale is there, and the
        // opening balance declined above is not.
        QCOMPARE(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE DeclNumber = 'расход XML'"), std::string("1"));
        QCOMPARE(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE DeclNumber = 'остаток н.п. XML'"),
                 std::string("0"));
        QCOMPARE(leave, 2);
        QCOMPARE(quarter, 2);

        // The editor's unsaved rows could not be saved: no import starts.
        s->LeaveCheck = [&] {
            ++leave;
            return false;
        };
        // The titles are counted to show that a refused LeaveCheck stops the import before the
        // file dialog, not merely before the writing.
        const std::size_t titles = o.dialogs.Titles.size();
        const std::string count = o.One(o.Main(), "SELECT COUNT(*) FROM Declaration");
        o.dialogs.Answers = {file};
        Click(s.get(), "btn4");
        QCOMPARE(leave, 3);
        QCOMPARE(o.dialogs.Titles.size(), titles);
        QCOMPARE(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration"), count);
        QCOMPARE(quarter, 2);
        o.st.Notice.Unsubscribe(told);
    }

    void archiveAndRestoreEndInTheRestart() {
        Org o;
        auto s = o.Setting();
        int ended = 0;
        // Replaces the real end of the program, which would take the test process with it, and
        // counts the calls.
        s->EndProgram = [&] { ++ended; };
        const std::string folder = o.Path("arh");
        fs::create_directories(folder);
        o.dialogs.Answers = {folder};
        Click(s.get(), "btn6");
        std::string archive;
        // The folder was created for this test, so the one entry found is the archive just made.
        for (const auto& e : fs::directory_iterator(folder)) archive = e.path().string();
        QVERIFY(fs::path(archive).filename().string().rfind(std::string("Arh_") + kInn + "_", 0) == 0);

        // A cancelled folder browser restores nothing.
        o.dialogs.Answers = {""};
        // btn7 asks for a folder and btn8 for an archive file; after the cancelled folder nothing
        // restarts.
        Click(s.get(), "btn7");
        QCOMPARE(ended, 0);

        o.dialogs.Answers = {archive};
        o.msg.DefaultAnswer = 1;
        Click(s.get(), "btn8");
        QCOMPARE(ended, 1);
        // The flags stay in the state for the restart to pick up; at least one database must have
        // come back from the archive.
        QVERIFY(o.st.MainDbRestored || o.st.RefDbRestored);
    }

    // The first part restores a backup from the list and ends the program at once. The second
    // restores a picked file and puts the restart off, which must lock the program instead.
    void databaseToolsBehindTheirQuestions() {
        Org o;
        auto s = o.Setting();
        int ended = 0, locked = 0;
        s->EndProgram = [&] { ++ended; };
        s->SetupBD = [&](TfmBD& bd) { bd.LockForRestart = [&] { ++locked; }; };
        s->AskInfo = [](const std::string&) { return 1; };
        // Code inside RunBD leaves early with 0 when something is amiss, and this number tells the
        // check after the click which step was reached.
        int stage = 0;  // how far the run inside the dialog got
        s->RunBD = [&](TfmBD& bd) -> int {
            stage = 1;
            if (bd.findChild<QLineEdit*>("ePathBD")->text() != QString::fromStdString(o.st.PathDataBase)) return 0;
            // These two buttons make a register backup and a reference backup. Each list must then
            // hold one entry, with the register's already selected for the restore.
            if (!Press(&bd, "SpeedButton4") || !Press(&bd, "SpeedButton5")) return 0;
            auto* decl = bd.findChild<QComboBox*>("cbDecl");
            if (decl->count() != 1 || bd.findChild<QComboBox*>("cbRef")->count() != 1) return 0;
            if (decl->currentIndex() != 0) return 0;
            stage = 2;
            const std::string before = test::ReadFileBytes(o.st.FileDataBase);
            // "Нет" to the restore question: the database stays.
            o.msg.Answers = {2};
            if (!Press(&bd, "SpeedButton9")) return 0;
            // The whole file is compared with its earlier bytes, so even a partial restore would
            // be noticed.
            if (bd.RestartPending() || test::ReadFileBytes(o.st.FileDataBase) != before) return 0;
            stage = 3;
            Press(&bd, "SpeedButton7");
            // A folder nothing can show is an error that names it.
            o.desktop.Result = false;
            // The desktop is told to fail for this one press and is put back at once, so the later
            // steps are not affected.
            Press(&bd, "SpeedButton6");
            o.desktop.Result = true;
            if (o.msg.LastText() != kFolderNotOpened + o.st.PathBackUp + "\n\r" + kNothingOpensFolder ||
                o.msg.Log.back().Kind != mkError)
                return 0;
            // "Да": the restore point replaces the database and the program ends at once.
            o.msg.Answers = {1};
            Press(&bd, "SpeedButton9");
            if (bd.RestartPending()) stage = 4;
            return 1;
        };
        Click(s.get(), "SpeedButton5");
        QCOMPARE(stage, 4);
        QVERIFY(o.msg.Saw("Создание резервной копии декларации завершено."));
        QVERIFY(o.msg.Saw("Создание резервной копии справочников завершено."));
        // SpeedButton7 was pressed before SpeedButton6, so the first folder opened is that of the
        // databases.
        QCOMPARE(o.desktop.Opened.front(), o.st.PathDataBase);
        QCOMPARE(ended, 1);
        QVERIFY(o.st.MainDbRestored);

        // A picked backup file, restart later: the program waits locked for it.
        Org p;
        std::string made;
        // The second organisation needs a real backup file to pick; its path is returned in made.
        QVERIFY(MakeDbBackup(p.st, TBackupKind::Register, p.clock, &made));
        TfmBD bd(p.st, p.msg, p.clock, p.dialogs, p.desktop);
        int ended2 = 0;
        bd.EndProgram = [&] { ++ended2; };
        bd.LockForRestart = [&] { ++locked; };
        // Agrees to everything except the restart question, which gives the "restart later" path.
        bd.AskInfo = [](const std::string& t) { return t == kRestartQuestion ? 2 : 1; };
        p.msg.DefaultAnswer = 1;
        p.dialogs.Answers = {made};
        Click(&bd, "SpeedButton1");
        QVERIFY(bd.RestartPending());
        QCOMPARE(ended2, 0);
        // The counter is shared by both parts, so 1 also proves that the immediate restart above
        // did not lock.
        QCOMPARE(locked, 1);
    }

    void adminPasswordOpensTheScreen() {
        Org o;
        TfmWork work(o.st, o.msg);
        // The check works on a hash and the typed text, so the password itself is not kept.
        const std::string hash = HashAdminPassword("s3cret");
        work.CheckAdminPassword = [&](const std::string& typed) { return VerifyAdminPassword(hash, typed); };
        RegisterAdminScreen(work, o.st, o.msg, o.clock, o.dialogs);
        work.show();
        o.msg.Inputs = {"wrong"};
        o.msg.Answers = {1};
        work.sb_AdminClick();
        QCOMPARE(o.msg.LastText(), std::string("Неверный пароль"));
        // A wrong password must not even build the screen: Screen returns null until the right one
        // is given.
        QVERIFY(!work.Screen("sb_Admin"));
        o.msg.Inputs = {"s3cret"};
        o.msg.Answers = {1};
        work.sb_AdminClick();
        QVERIFY(work.Screen("sb_Admin"));
        QCOMPARE(work.CurrentScreen()->objectName(), QString("fmAdmim"));
    }

    void adminKppReplacementAndTransfer() {
        Org o;
        // Row 1 carries 770109001, which is no division of this organisation, and row 2 the valid
        // 770101001. Replacing the first by the second must therefore leave two rows under
        // 770101001.
        o.Main().ExecOrThrow(
            "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, SalerKPP, "
            "EAN13, Amount, IsGood) VALUES (1, '1', '2026-05-01 00:00:00', '770109001', 'Н-1', '2026-05-01 00:00:00', "
            "'NULL', 'NULL', '4600000000003', '5', 1), (2, '1', '2026-05-01 00:00:00', '770101001', 'Н-2', "
            "'2026-05-01 00:00:00', 'NULL', 'NULL', '4600000000003', '5', 1)");
        TDeclaration row;
        row.pk = "1";
        row.SelfKpp = "770109001";
        // The same row 1 in memory: a replacement has to change the loaded list as well as the
        // table, or the screens would go on showing the old KPP.
        o.st.SLAllDecl->Add("1", new TDecl_Obj{row});
        TfmAdmim fm(o.st, o.msg, o.clock, o.dialogs);
        fm.QuarterEntries = [&] {
            QStringList l;
            for (int i = 0; i < o.st.SLKvart->Count(); ++i) l << QString::fromStdString(o.st.SLKvart->Strings(i));
            return l;
        };
        int refreshed = 0;
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::RegisterRows) ++refreshed;
        });
        fm.show();
        fm.FormShow();

        auto* typed = fm.findChild<QLineEdit*>("lbledtKpp");
        auto* target = fm.findChild<QComboBox*>("cbbKPP");
        auto* replace = fm.findChild<QPushButton*>("btnKPP");
        // Index 0 is 770101001, the first division.
        target->setCurrentIndex(0);
        QTest::keyClicks(typed, "77010900");
        // The timer handler decides whether the button is enabled and is called directly, so the
        // test need not wait. Eight digits keep it disabled, the ninth enables it.
        fm.tmr2Timer();
        QVERIFY(!replace->isEnabled());
        QTest::keyClicks(typed, "1");
        fm.tmr2Timer();
        QVERIFY(replace->isEnabled());
        QTest::mouseClick(replace, Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kKppReplaced));
        QCOMPARE(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE SelfKPP = '770101001'"), std::string("2"));
        QCOMPARE(o.st.SLAllDecl->Objects(0)->Data.SelfKpp.str(), std::string("770101001"));
        QCOMPARE(refreshed, 1);

        typed->setText("770101001");
        fm.tmr2Timer();
        QTest::mouseClick(replace, Qt::LeftButton);
        // Source and target are equal here; nine good digits enable the button, so the comparison
        // is made on the click.
        QCOMPARE(o.msg.LastText(), std::string(kKppMustDiffer));

        // The target list never offers the source; the date is the first day of the entry.
        auto* source = fm.findChild<QComboBox*>("cbb_MoveKPPold");
        auto* dest = fm.findChild<QComboBox*>("cbb_MoveKPPnew");
        auto* date = fm.findChild<QComboBox*>("cbb_DataMove");
        QVERIFY(fm.findChild<QWidget*>("pnlMove")->isVisible());
        QCOMPARE(source->currentIndex(), -1);
        QCOMPARE(dest->count(), 0);
        // Index 1 is 770102001, which leaves 770101001 as the single target.
        source->setCurrentIndex(1);
        emit source->activated(1);
        QCOMPARE(dest->count(), 1);
        QCOMPARE(dest->itemText(0), QString("770101001"));
        QCOMPARE(date->currentIndex(), date->count() - 1);
        date->setCurrentIndex(0);
        // Choosing a date sets MoveOstDate from the entry's caption, so the two must be kept in
        // step.
        emit date->activated(0);
        QCOMPARE(fm.MoveOstDate, QuarterCaptionFirstDay(date->itemText(0).toStdString()));
        fm.FormShow();  // back on the screen: the last entry again
        QCOMPARE(date->currentIndex(), date->count() - 1);
        QCOMPARE(fm.MoveOstDate, QuarterCaptionFirstDay(date->currentText().toStdString()));
        source->setCurrentIndex(1);
        emit source->activated(1);
        dest->setCurrentIndex(0);
        // Called after source and target are set, so that the transfer button can be clicked
        // without waiting for the timer.
        fm.tmr1Timer();
        QTest::mouseClick(fm.findChild<QPushButton*>("btnMoveOst"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string("На КПП 770102001 нет остатков"));
        QCOMPARE(refreshed, 1);  // a refused transfer tells nothing
        o.st.Notice.Unsubscribe(told);

        // One division: no transfer panel.
        o.st.SLKpp->Clear();
        o.st.SLKpp->Add("770101001");
        // The panel's visibility is decided on showing the screen, so a changed division list
        // takes effect at the next FormShow.
        fm.FormShow();
        QVERIFY(!fm.findChild<QWidget*>("pnlMove")->isVisible());
    }

    void kppReplacementRefusesWhatIsNoDivision() {
        Org o;
        // Source and target pairs, each with one flaw: an empty source, a letter in the source, a
        // well-formed target that is no division here, and an empty target.
        const char* refused[][2] = {{"", "770101001"}, {"77010100A", "770101001"}, {"770109001", "770105001"},
                                    {"770109001", ""}};
        for (const auto& c : refused) {
            QCOMPARE(ReplaceKpp(o.st, o.Main(), c[0], c[1], o.msg), TKppReplaceResult::Refused);
        }
        QCOMPARE(QuarterCaptionFirstDay("2 квартал 2026 года"), Kvart_Beg(2, 2026));
        // A caption without a quarter and a year gives the zero date and no error, so callers must
        // treat 0 as "no date".
        QCOMPARE(QuarterCaptionFirstDay("квартал"), TDateTime(0));
    }
};

DH_QTEST_MAIN(ServiceScreensTest)
#include "ServiceScreensTest.moc"
