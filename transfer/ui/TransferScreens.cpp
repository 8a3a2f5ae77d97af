/*
 * Registers with the main window the functions that make the journal and statistics screens. Both
 * capture one shared Ports, which holds the dialogs, desktop and settings handed to them by
 * reference.
 */
#include "transfer/ui/TransferScreens.h"

#include <memory>

#include "core/OrgSettings.h"
#include "core/ui/QtPorts.h"
#include "core/ui/dfmWork.h"
#include "transfer/ui/dfmJournal.h"
#include "transfer/ui/dfmStatistic.h"

namespace dh::ui {

namespace {

struct Ports {
    QtFileDialogs QtDialogs;
    QtDesktop QtDesk;
    FileDialogs* Dialogs = nullptr;
    Desktop* Desk = nullptr;
    std::unique_ptr<OrgIniSettings> Settings;
};

} // namespace

void RegisterJournalAndStatistics(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                                  FileDialogs* dialogs, Desktop* desktop) {
    auto ports = std::make_shared<Ports>();
    ports->QtDialogs.SetParent(&work);
    // The caller's port wins; otherwise the pointer leads to the Qt object inside the same Ports,
    // which the factories keep alive.
    ports->Dialogs = dialogs ? dialogs : &ports->QtDialogs;
    ports->Desk = desktop ? desktop : &ports->QtDesk;
    auto showMain = [&work] {
        work.sb_MainClick();
        work.JvRoll_DeclExpand();
    };
    work.RegisterScreen("sb_journ", [&work, &state, &messenger, ports, showMain](QWidget* parent) {
        // Built when the screen is made, so it takes the INN current then. It sits in Ports
        // because the journal gets a reference.
        ports->Settings = std::make_unique<OrgIniSettings>(state.CurOrg.Inn);
        auto* s = new TfmJournal(state, messenger, *ports->Dialogs, *ports->Settings, &work.ProgressWindow(), parent);
        s->ShowMain = showMain;
        return s;
    });
    work.RegisterScreen("sb_Statictic", [&state, &messenger, &clock, ports, showMain](QWidget* parent) {
        auto* s = new TfmStatistic(state, messenger, clock, *ports->Dialogs, *ports->Desk, parent);
        s->ShowMain = showMain;
        return s;
    });
}

} // namespace dh::ui
