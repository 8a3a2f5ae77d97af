#include "app/StartUp.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <filesystem>
#include <memory>
#include <malloc.h>

#include "core/Backup.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/StaleTemps.h"
#include "core/WorkingPeriod.h"
#include "core/ui/dfmAbout.h"
#include "core/HelpActions.h"
#include "core/ui/QtPorts.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmGetOrg.h"
#include "core/ui/dfmMain.h"
#include "core/ui/dfmNewOrg.h"
#include "core/ui/dfmOrg.h"
#include "core/ui/dfmReplace.h"
#include "core/ui/dfmWork.h"
#include "core/ui/dfmAdmim.h"
#include "core/ui/dfmBD.h"
#include "core/ui/dfmSetting.h"
#include "declarations/Cert.h"
#include "declarations/ui/dfmDecl.h"
#include "declarations/ui/dfmSelSert.h"
#include "exchange/FtpTransfers.h"
#include "exchange/SelfUpdate.h"
#include "exchange/ui/dfmDataExchange.h"
#include "platform/shell/Shell.h"
#include "references/ProductKinds.h"
#include "references/RefCaches.h"
#include "references/ui/dfmImportRefDBF.h"
#include "references/ui/dfmQuery.h"
#include "references/ui/dfmRef.h"
#include "register/Movements.h"
#include "register/ProcOst.h"
#include "register/RegisterLoad.h"
#include "register/WorkingYear.h"
#include "register/ui/BalanceScreens.h"
#include "register/ui/RegisterScreens.h"
#include "register/ui/dfmMove.h"
#include "register/ui/ReportScreens.h"
#include "transfer/Journal.h"
#include "transfer/ui/DbfXlsImport.h"
#include "transfer/ui/TransferScreens.h"
#include "transfer/ui/RegisterImport.h"
#include "transfer/ui/dfmCorrect.h"
#include "core/ui/QtText.h"

namespace fs = std::filesystem;

namespace dh::app {

namespace {

using ui::Q;

// The register editor of the main window; null before it was first shown.
ui::TfmMove* Editor(ui::TfmWork& work) {
    return qobject_cast<ui::TfmMove*>(work.Screen(QStringLiteral("sb_MoveProduction")));
}

// The connections open lazily; null when the file does not open with its key.
db::Database* MainDb(TProgramState& st) { return MainConnection(st).Get(); }
db::Database* RefDb(TProgramState& st) { return RefConnection(st).Get(); }

} // namespace

namespace {

// The settings, service and administration screens.
void WireServiceScreens(ui::TfmWork& work, TProgramState& st, Messenger& msg, const Clock& clock,
                        FileDialogs& dialogs, Desktop& desktop) {
    ui::TfmWork* w = &work;
    ui::RegisterSettingScreen(work, st, msg, clock, dialogs, desktop, [w, &st](ui::TfmSetting& fm) {
        fm.UpdateProgram = [w] {
            ui::TfmDataExchange* ex = ui::DataExchange(*w);
            return ex && ex->UpdateProgram();
        };
        fm.ShowExchangePage = [w] { w->ShowScreen(QStringLiteral("sb_DataExchange")); };
        fm.ExchangeLog = [w]() -> TExchangeLog* {
            ui::TfmDataExchange* ex = ui::DataExchange(*w);
            return ex ? &ex->Log() : nullptr;
        };
        fm.RunSelSert = [&st, w] { return TfmSelSert::Choose(st, w); };
        // A replaced database: nothing may be written before the restart.
        fm.EndProgram = [w] { w->close(); };
        fm.SetupBD = [w](ui::TfmBD& bd) {
            bd.LockForRestart = [w] {
                w->SetNavigationLook(false, clNavLocked, clNavLockedButton);
                if (QWidget* shown = w->CurrentScreen()) shown->setEnabled(false);
            };
        };
        fm.UpdateSite = kUpdateSite;
        fm.RemoteHelperTool = kRemoteHelperProgram;
        fm.RemoteHelperUrl = UpdateSiteUrl(kUpdateSite, kRemoteHelperSitePath);
    });
    ui::RegisterAdminScreen(work, st, msg, clock, dialogs, [&st](ui::TfmAdmim& fm) {
        // The quarters the dashboard offers: the working year's list.
        fm.QuarterEntries = [&st] {
            QStringList entries;
            if (st.SLKvart)
                for (int i = 0; i < st.SLKvart->Count(); ++i) entries << Q(st.SLKvart->Strings(i));
            return entries;
        };
    });
}

} // namespace

std::string OrgLine(const TProgramState& st) {
    const bool single = st.SLKpp && st.SLKpp->Count() == 1;
    return st.CurOrg.SelfName + "   ИНН " + st.CurOrg.Inn + (single ? "   КПП " : "   Основное КПП ") +
           st.CurOrg.Kpp0.str();
}

std::string VersionLine(const TProgramState& st) { return "Версия " + st.ExeVersion + "   "; }

TStartUp::TStartUp(TProgramState& state, Messenger& messenger, const Clock& clock)
    : st_(state), msg_(messenger), clock_(clock) {
    RunChooser = [](ui::TfmGetOrg& d) { return d.exec(); };
    RunNewOrg = [](ui::TfmNewOrg& d) { return d.exec(); };
    RunSelfUpdate = [](const TSelfUpdateOptions& options, ui::TfmDataExchange& fm) {
        return fm.SelfUpdate(options, false);
    };
    const Clock* c = &clock_;
    Picker.Find = [c](TProgramState& st) { return CheckCryptoPro(st, *c); };
    Picker.Choose = [](TProgramState& st, TSert& cert) {
        if (!TfmSelSert::Choose(st)) return false;
        cert = st.CurSert;
        return true;
    };
}

TStartUp::~TStartUp() {
    if (created_) FormDestroy();
}

bool TStartUp::SelfUpdate(ui::TfmWork& work) {
    ui::TfmDataExchange* fm = ui::DataExchange(work);
    if (!fm) fm = ui::RegisterDataExchange(work, st_, msg_, clock_);
    if (!fm || !RunSelfUpdate) return false;
    TSelfUpdateOptions options;
    std::string error;
    if (!SelfUpdateOptionsFor(st_, options, &error)) {
        fm->Log().LogExchange(error);
        return false;
    }
    MakeStartUpCheck(options);
    return RunSelfUpdate(options, *fm);
}
void TStartUp::LoadCheckKppJourn() {
    OrgIniSettings settings(st_.CurOrg.Inn);
    dh::LoadCheckKppJourn(st_, settings);
}

void TStartUp::SetProgramPaths() {
    st_.PathProgramFiles = shell::PathProgramFiles();
    st_.PathProg = shell::PathProg();
}

void TStartUp::CreateProgramFolder() {
    SetProgramPaths();
    std::error_code ec;
    fs::create_directories(st_.PathProgramFiles, ec);
    if (ec || !fs::is_directory(st_.PathProgramFiles)) msg_.ShowMsg("Ошибка создания папки \"Program Files\"", mkError);
}

bool TStartUp::OpenChosenOrganisation() {
    const std::string inn = st_.CurOrg.Inn;
    // An import killed between its commit and its settings rewrite: finished before the
    // settings are read.
    FinishPendingOrgSettings(st_);
    const bool iniExists = fs::exists(OrgIniFile(inn));
    if (!OrgDatabasesExist(st_, inn) && !SetupDbConnections(st_, msg_)) return false;
    TOrgSettingsHooks hooks;
    OrgIniSettings settings(inn);
    hooks.ReadWorkingQuarter = [&](int year) { ReadWorkingQuarter(st_, settings, clock_, year); };
    hooks.FillProcOstList = [&] { FillProcOstList(st_); };
    if (iniExists) {
        LoadIni(st_, clock_, hooks);
    } else {
        LoadReg(st_, clock_, msg_);
        // The organisation then starts from the registry again next time: said, not hidden.
        std::string error;
        if (!SaveIniParams(st_, &error)) msg_.ShowMsg(kOrgSettingsNotSaved + error, mkError);
    }
    CreateProgramFolder();
    return OpenOrgDatabases();
}

// Both databases made where missing and opened, the division list read, the working date set.
bool TStartUp::OpenOrgDatabases() {
    if (!CreateOrgDbFiles(st_, msg_)) return false;
    db::Database* main = MainDb(st_);
    if (!main) return false;
    LoadDivisionList(st_, *main);
    st_.CurDate = GetCurDate(st_, clock_, st_.CurKvart);
    return true;
}

bool TStartUp::OpenNewOrganisation(ui::TfmWork& work) {
    ui::TfmNewOrg dlg(st_, msg_, clock_, Picker, programIni_, &work);
    const int result = RunNewOrg(dlg);
    if (result != ui::TfmNewOrg::Retry || st_.CurOrg.Inn.empty() || st_.CurOrg.Inn == kNoOrganisation) return false;
    const std::string inn = st_.CurOrg.Inn;
    OrgIniSettings settings(inn);
    TOrgSettingsHooks hooks;
    hooks.ReadWorkingQuarter = [&](int year) { ReadWorkingQuarter(st_, settings, clock_, year); };
    hooks.FillProcOstList = [&] { FillProcOstList(st_); };
    // The dialog stores the certificate's KPP as "KPP", while the settings keep the main
    // division as "KPP0"; without this the new organisation would start with no main KPP.
    const std::string dialogKpp = st_.CurOrg.Kpp0.str();
    LoadIni(st_, clock_, hooks);
    if (st_.CurOrg.Kpp0.empty() && dialogKpp != "000000000") st_.CurOrg.Kpp0 = dialogKpp;
    SetOrgPaths(st_, inn);
    CreateProgramFolder();
    // A restore may have brought back only one of the databases (or none, when the
    // folder held just the settings): make whatever is missing now rather than failing
    // later on the first query.
    return OpenOrgDatabases();
}

bool TStartUp::FormCreate(ui::TfmWork& work) {
    st_.ExeVersion = shell::ProgramVersion();
    // Known before anything looks for certificates or settings: the chooser and the
    // new-organisation dialog list the key containers below it.
    SetProgramPaths();
    programIni_ = ProgramIniFile(st_.PathProg);
    // Read only when the program folder is there already: the chooser's cancel must leave
    // no trace on a machine that never ran the program.
    if (fs::exists(programIni_)) LoadProgramSettings(programIni_, st_.Settings);
    st_.MainDbRestored = false;
    st_.RefDbRestored = false;
    work.JvRoll_DeclExpand();

    CreateGlobalLists(st_);
    st_.IndexKvart = -1;
    {
        ui::TfmGetOrg chooser(st_, msg_, clock_, Picker);
        if (RunChooser(chooser) != QDialog::Accepted) return false;
    }
    if (!fs::exists(programIni_)) LoadProgramSettings(programIni_, st_.Settings);

    if (st_.NewOrgSelected ? !OpenNewOrganisation(work) : !OpenChosenOrganisation()) return false;
    created_ = true;
    // The organisation's folders are known now: what a killed earlier run left goes.
    RemoveStaleTemporaries(st_, runStart_);
    return LoadOrganisation(work);
}

bool TStartUp::LoadOrganisation(ui::TfmWork& work) {
    work.setWindowTitle(Q("Dravenholt, версия " + st_.ExeVersion));
    st_.SLKpp->Sort();
    if (SelfUpdate(work)) return false;
    work.SetOrgLine(Q(OrgLine(st_)), Q(VersionLine(st_)));
    LoadCheckKppJourn();
    st_.OutOfMove = true;
    work.JvRoll_DeclExpand();
    FillGroupList(*st_.SLFNSCode, ArrFNS);

    OrgIniSettings settings(st_.CurOrg.Inn);
    UpgradeDeclarationAmount(st_, settings);
    BuildQuarterList(st_, clock_);

    std::unique_ptr<ui::TAboutBox> splash;
    Progress* bar = nullptr;
    if (ShowSplash) {
        splash = std::make_unique<ui::TAboutBox>();
        splash->ShowSplash(Q(st_.ExeVersion));
        bar = splash.get();
    }
    db::Database* main = MainDb(st_);
    db::Database* ref = RefDb(st_);
    if (!main || !ref) {
        msg_.ShowMsg(kDbSetupFailed, mkError);
        return false;
    }
    LoadDivisionAddresses(st_, *main);
    CheckCryptoPro(st_, clock_);
    st_.findecp = LoadUserCertificate(st_, settings);
    AddDefaultDivision(st_, *main);
    // A first start has no main KPP until its only division exists.
    if (st_.CurOrg.Kpp0.empty() && st_.SLKpp->Count() == 1) st_.CurOrg.Kpp0 = st_.SLKpp->Strings(0);
    // The line was drawn before the default division existed; a first start would
    // otherwise call the only division the main one.
    work.SetOrgLine(Q(OrgLine(st_)), Q(VersionLine(st_)));
    if (st_.findecp) FillOrgDefaultsFromCertificate(st_);
    CreateInventTable(st_);

    auto setPeriod = [&] {
        if (st_.CurYear == 0 || st_.CurKvart == 0) return false;
        st_.CurDBeg = Kvart_Beg(st_.CurKvart, st_.CurYear);
        st_.CurDEnd = Kvart_End(st_.CurKvart, st_.CurYear);
        return true;
    };
    // The markings' used keys come from the load's own pass over the register, made under
    // their caption: the table is read once for both. The pass is made for the working
    // period the load will have.
    TRegisterScan scan;
    const TDateTime begBefore = st_.CurDBeg, endBefore = st_.CurDEnd;
    RefreshReferenceUsage(st_, *main, *ref, bar, [&] {
        setPeriod();
        std::optional<TUsedKeys> used = ScanRegisterRows(st_, *main, scan);
        st_.CurDBeg = begBefore;
        st_.CurDEnd = endBefore;
        return used;
    });

    // The working quarter's movements are computed right after the load: its rows come
    // listed as that computation orders them.
    scan.ForMovements = setPeriod() && st_.SLOborotKpp;
    std::function<void(const std::string&)> label;
    if (splash) label = [&](const std::string& t) { splash->SetText(t); };
    LoadRegisterRows(st_, *main, *ref, bar, label, *st_.SLAllDecl, nullptr, &scan);
    // The old-stamp balances the pass met, without a read of their own.
    LoadOstOldAcz(st_, *main, &scan);
    if (setPeriod()) {
        // The load tells whether the rows came in that order.
        RecomputeMovements(st_, st_.CurDBeg, st_.CurDEnd, scan.Listed);
        // The dashboard, made when the window is first shown, would compute them again.
        HandOverMovements(st_);
    }
    // The pass's tables, freed during the load, were taken again by the balances and the
    // movements as far as they needed: the rest goes back to the system.
    malloc_trim(0);

    Wire(work);
    return true;
}

void TStartUp::Wire(ui::TfmWork& work) {
    TProgramState& st = st_;
    work.CheckAdminPassword = [&st](const std::string& typed) {
        return VerifyAdminPassword(st.Settings.AdminPassword, typed);
    };
    // The one find and replace dialog, made now and kept by the main window.
    ui::TfmReplace* replace = ui::CreateReplaceDialog(&work, msg_);
    ui::RegisterReportScreens(work, st_, msg_, replace);
    ui::TfmWork* w = &work;
    // The organisation line follows the divisions and the requisites.
    new ui::TChangeFollower(st_.Notice, &work, [w, &st](TChanges c) {
        if (c.Has(TChange::Divisions) || c.Has(TChange::OrgSettings))
            w->SetOrgLine(Q(OrgLine(st)), Q(VersionLine(st)));
    });
    ui::RegisterOrgCard(work, st_, msg_);
    if (!ftp_) ftp_ = std::make_unique<TFtpTransfers>(st_, &msg_, nullptr);
    ftp_->FtpPort = DeclFtpPort;
    RegisterDeclScreen(work, st_, msg_, clock_, ftp_.get());
    dialogs_ = std::make_unique<ui::QtFileDialogs>(&work);
    desktop_ = std::make_unique<ui::QtDesktop>();
    ui::RegisterJournalAndStatistics(work, st_, msg_, clock_, dialogs_.get(), desktop_.get());
    // The exchange window exists since the update check; its request grid is the one
    // every register grid and the reference card queue into, its log the one every
    // exchange writes to.
    ui::TfmDataExchange* exchange = ui::DataExchange(work);
    if (!exchange) exchange = ui::RegisterDataExchange(work, st_, msg_, clock_);
    ui::RegisterRefScreen(work, st_, msg_, [w](ui::TfmRef& ref) {
        ref.ExchangeLog = [w]() -> TExchangeLog* {
            ui::TfmDataExchange* fm = ui::DataExchange(*w);
            return fm ? &fm->Log() : nullptr;
        };
        ref.SetupCard = [w](ui::TfmQuery& card) {
            ui::TfmDataExchange* fm = ui::DataExchange(*w);
            if (!fm) return;
            card.SetQueryGrid(&fm->SG_Query());
            card.SendNew = [fm](int row) { return fm->SendAddition(row); };
        };
        ref.OpenFind = [w](ui::TGridView& view) {
            if (ui::TfmReplace* find = ui::FindReplaceDialog(w)) find->ShowFind(&view);
        };
        // "Импорт DBF" asks for new products through the exchange window.
        ref.SetupDbfImport = [w](ui::TfmImportRefDBF& fm) {
            fm.QueryGrid = [w]() -> TextGrid* {
                ui::TfmDataExchange* ex = ui::DataExchange(*w);
                return ex ? &ex->SG_Query() : nullptr;
            };
            fm.SendAddition = [w](int row) {
                ui::TfmDataExchange* ex = ui::DataExchange(*w);
                return ex && ex->SendAddition(row);
            };
            fm.ExchangeLog = [w]() -> TExchangeLog* {
                ui::TfmDataExchange* ex = ui::DataExchange(*w);
                return ex ? &ex->Log() : nullptr;
            };
        };
    });
    ui::RegisterMoveEditor(
        work, st_, msg_, clock_, dialogs_.get(),
        [w, this](ui::TfmMove& fm) {
            {
                // "Импорт": the register imports by file kind.
                TProgramState* s = &st_;
                ui::TRegisterImports imports =
                    ui::DbfXlsImports(st_, msg_, &w->ProgressWindow(), [w]() -> TextGrid* {
                        ui::TfmDataExchange* ex = ui::DataExchange(*w);
                        return ex ? &ex->SG_Query() : nullptr;
                    });
                imports.Xml = ui::XmlRegisterImport(st_, msg_, [s] { return RefDb(*s); }, w);
                FileDialogs* files = dialogs_.get();
                fm.Import = [files, imports](ui::TfmMove& editor) { ui::RunRegisterImport(editor, *files, imports); };
                fm.ApplyToolbarState();
            }
        },
        [w]() -> TextGrid* {
            ui::TfmDataExchange* fm = ui::DataExchange(*w);
            return fm ? &fm->SG_Query() : nullptr;
        });
    ui::RegisterCorrectScreen(work, st_, msg_, *dialogs_, [&st] { return RefDb(st); });
    Messenger& msg = msg_;
    const Clock& clock = clock_;
    ui::RegisterDashboard(work, st_, msg_, clock_, *dialogs_, *desktop_, [&st, &msg, &clock, w](ui::TfmMain& main) {
        main.RunSelSert = [&st, &main] { return TfmSelSert::Choose(st, &main); };
        ui::TfmMain* m = &main;
        main.ChangeWorkYear = [&st, &msg, &clock, w](int year) {
            db::Database* mainDb = MainDb(st);
            db::Database* refDb = RefDb(st);
            if (!mainDb || !refDb) return false;
            OrgIniSettings settings(st.CurOrg.Inn);
            ui::TfmMove* editor = Editor(*w);
            // The screens follow the notice the switch sends once the new year is loaded.
            TYearSwitchHooks hooks;
            hooks.EnableMainWindow = [w](bool on) { w->setEnabled(on); };
            return ChangeWorkYear(st, settings, clock, msg, *mainDb, *refDb, &w->ProgressWindow(), year,
                                  editor ? &editor->Editor() : nullptr, hooks);
        };
        main.OpenEditorTab = [w](int tab) {
            w->sb_MoveProductionClick();
            if (ui::TfmMove* editor = Editor(*w)) editor->SelectTab(tab);
        };
        main.OpenBalanceCorrection = [&st, &msg, m] {
            ui::OpenBalanceCorrection(
                *m, st, msg, [m] { return m->QuarterCombo()->currentIndex(); }, [m] { m->cbAllKvartChange(); });
        };
        main.ExchangeLog = [w]() -> TExchangeLog* {
            ui::TfmDataExchange* fm = ui::DataExchange(*w);
            return fm ? &fm->Log() : nullptr;
        };
        main.UpdateSite = kUpdateSite;
        main.RemoteHelperTool = kRemoteHelperProgram;
        main.RemoteHelperUrl = UpdateSiteUrl(kUpdateSite, kRemoteHelperSitePath);
    });
    WireServiceScreens(work, st_, msg_, clock_, *dialogs_, *desktop_);
}

void TStartUp::FormDestroy() {
    if (!created_ || destroyed_) return;
    destroyed_ = true;
    SaveIniParams(st_);
    FreeGlobalLists(st_);
    QApplication::processEvents();
    RefConnection(st_).Close();
    MainConnection(st_).Close();
    // A database restored during the run is the one the user wants; packing the file that
    // was replaced over it would put it first in the list of restore points.
    if (!st_.MainDbRestored) MakeDbBackup(st_, TBackupKind::Register, clock_);
    if (!st_.RefDbRestored) MakeDbBackup(st_, TBackupKind::Reference, clock_);
    DeleteFolder(shell::RunTempFolder());
}

} // namespace dh::app
