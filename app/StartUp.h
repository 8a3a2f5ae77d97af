#pragma once
// The main window's start-up and shutdown: the organisation is chosen, its folders,
// databases, settings and in-memory lists are made ready before TfmWork is shown, and at
// the end the settings are saved, the connections closed and the two exit backups made.
//
// The dialogs run through replaceable functions so a test can script them; by default
// they run modally.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/OrgChooser.h"
#include "core/ProgramState.h"

class QDialog;

namespace dh {
class TFtpTransfers;
struct TSelfUpdateOptions;
}

namespace dh::ui {
class TfmWork;
class TfmDataExchange;
class TfmGetOrg;
class TfmNewOrg;
class TAboutBox;
} // namespace dh::ui

namespace dh::app {

// The organisation line of the main window: name, INN, and the KPP ("   КПП ") when the
// organisation has exactly one division, else the main KPP ("   Основное КПП ").
std::string OrgLine(const TProgramState& st);
// "Версия <version>   ".
std::string VersionLine(const TProgramState& st);

class TStartUp {
public:
    TStartUp(TProgramState& state, Messenger& messenger, const Clock& clock);
    ~TStartUp();
    TStartUp(const TStartUp&) = delete;
    TStartUp& operator=(const TStartUp&) = delete;

    // The key containers offered by the chooser's "ЭЦП".
    TCertificatePicker Picker;
    // Runs the chooser; its QDialog result. Default: exec().
    std::function<int(ui::TfmGetOrg&)> RunChooser;
    // Runs the new-organisation dialog; its result (TfmNewOrg::Retry continues).
    std::function<int(ui::TfmNewOrg&)> RunNewOrg;
    // Whether to show the splash while the lists load (off for tests that need no window).
    bool ShowSplash = true;
    // The port of the exchange host's FTP server, which keeps the copies of signed
    // declarations (tests run their own on another port).
    int DeclFtpPort = 21;

    // The whole set-up of the organisation, then the main window's wiring. False when the
    // program must end (chooser cancelled, no organisation made, databases unusable).
    bool FormCreate(ui::TfmWork& work);
    // Settings saved, lists freed, connections closed, the exit backups of the databases
    // not restored during the run, the run's private temporary folder removed. Runs once,
    // and only after a FormCreate that succeeded.
    void FormDestroy();

    // The update check at every start, through the exchange window (made here when it
    // does not exist yet), bounded to kStartUpCheckTime from connecting to the server's
    // reply so an unreachable or silent server does not hold the start; its outcome goes
    // to the exchange log only, except an updater that cannot be started. True when the
    // received updater was started: the program then ends.
    bool SelfUpdate(ui::TfmWork& work);
    // Runs the check; tests replace it. Default: the exchange window's SelfUpdate.
    std::function<bool(const TSelfUpdateOptions&, ui::TfmDataExchange&)> RunSelfUpdate;
    // A step of a feature that comes later; it does nothing yet.
    void LoadCheckKppJourn();

    // PathProgramFiles and PathProg from the data root; nothing is created.
    void SetProgramPaths();
    // The program folder below the data root, created when missing; a failure is shown
    // and start-up goes on.
    void CreateProgramFolder();

private:
    bool OpenChosenOrganisation();
    bool OpenNewOrganisation(ui::TfmWork& work);
    bool OpenOrgDatabases();
    bool LoadOrganisation(ui::TfmWork& work);
    void Wire(ui::TfmWork& work);

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    // Temporaries older than this were left by an earlier run.
    std::filesystem::file_time_type runStart_ = std::filesystem::file_time_type::clock::now();
    std::unique_ptr<FileDialogs> dialogs_;
    std::unique_ptr<Desktop> desktop_;
    std::string programIni_;
    // The server copies of signed declarations.
    std::unique_ptr<TFtpTransfers> ftp_;
    bool created_ = false;
    bool destroyed_ = false;
};

} // namespace dh::app
