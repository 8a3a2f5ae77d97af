#include "register/ui/ReportScreens.h"

#include <memory>

#include "core/ui/QtPorts.h"
#include "core/ui/dfmWork.h"
#include "register/ui/dfmOborot.h"
#include "register/ui/dfmOstatki.h"
#include "register/ui/dfmSaler.h"

namespace dh::ui {

namespace {

struct Ports {
    QtFileDialogs QtDialogs;
    QtDesktop QtDesk;
    FileDialogs* Dialogs = nullptr;
    Desktop* Desk = nullptr;
};

} // namespace

void RegisterReportScreens(TfmWork& work, TProgramState& state, Messenger& messenger, TfmReplace* replace,
                           FileDialogs* dialogs, Desktop* desktop) {
    auto ports = std::make_shared<Ports>();
    ports->QtDialogs.SetParent(&work);
    ports->Dialogs = dialogs ? dialogs : &ports->QtDialogs;
    ports->Desk = desktop ? desktop : &ports->QtDesk;
    auto showMain = [&work] {
        work.sb_MainClick();
        work.JvRoll_DeclExpand();
    };
    work.RegisterScreen("sb_Ost", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmOstatki(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        return s;
    });
    work.RegisterScreen("sb_Obor", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmOborot(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        return s;
    });
    work.RegisterScreen("sb_Saler", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmSaler(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        return s;
    });
}

void RecreateReportScreens(TfmWork& work) {
    if (auto* s = qobject_cast<TfmOstatki*>(work.Screen("sb_Ost"))) s->CreateOstatki();
    if (auto* s = qobject_cast<TfmOborot*>(work.Screen("sb_Obor"))) s->CreateOborot();
    if (auto* s = qobject_cast<TfmSaler*>(work.Screen("sb_Saler"))) s->CreateSaler();
}

} // namespace dh::ui
