/*
 * Registers the balance, turnover and buyer screens with the main window and supplies the find and
 * replace action of the register editor. The screens are made later by factories the main window
 * keeps, so these own what they need through a shared object. The replace action works through
 * hooks that check, at each call, that the editor still exists and still shows the tab it began
 * on.
 */
#include "register/ui/ReportScreens.h"

#include <QPointer>
#include <QTabWidget>
#include <memory>

#include "core/ui/QtPorts.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmReplace.h"
#include "core/ui/dfmWork.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmOborot.h"
#include "register/ui/dfmOstatki.h"
#include "register/ui/dfmSaler.h"

namespace dh::ui {

namespace {

// Dialogs and Desk may point at the members above, so the object is shared by pointer; a copy
// would point into the original.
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
    // This runs after the function has returned. The locals are therefore captured by value, while
    // `state` and `messenger` stay references and must outlive the main window's use of the
    // factory.
    work.RegisterScreen("sb_Ost", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmOstatki(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        return s;
    });
    work.RegisterScreen("sb_Obor", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmOborot(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        // "Переход к ...": the register editor on the tab of the button.
        s->SetOpenEditorTab([&work](int tab) {
            // The editor screen has to be shown first; if that is refused, the tab is left as it
            // is.
            if (!work.ShowScreen(QStringLiteral("sb_MoveProduction"))) return;
            if (auto* fm = qobject_cast<TfmMove*>(work.Screen(QStringLiteral("sb_MoveProduction"))))
                if (auto* tabs = fm->findChild<QTabWidget*>(QStringLiteral("pgc1"))) tabs->setCurrentIndex(tab);
        });
        return s;
    });
    work.RegisterScreen("sb_Saler", [&, ports, replace, showMain](QWidget* parent) {
        auto* s = new TfmSaler(state, messenger, *ports->Dialogs, *ports->Desk, replace, parent);
        s->ShowMain = showMain;
        return s;
    });
}

std::function<void(TfmMove&, bool replace)> EditorFindReplace(QWidget* mainWindow) {
    // Becomes null when the main window is destroyed, so the stored action never holds a dangling
    // pointer.
    QPointer<QWidget> main(mainWindow);
    return [main](TfmMove& editor, bool replace) {
        TfmReplace* dialog = FindReplaceDialog(main);
        if (!dialog) return;
        TGridView* view = editor.CurrentView();
        if (!replace) {
            // Finding changes nothing in the grid and needs no hooks.
            dialog->ShowFind(view);
            return;
        }
        QPointer<TfmMove> fm(&editor);
        // The dialog stays bound to the tab it was opened on: the editor's rules and writes
        // follow the tab shown, so once another tab is shown the search ends.
        const int tab = editor.Editor().Tab();
        // Tests the pointer before using it. Opened on tab 0, the dialog gets false as soon as tab
        // 1 is shown or the editor is gone.
        auto shown = [fm, tab] { return fm && fm->Editor().Tab() == tab; };
        TfmReplace::ReplaceHooks h;
        h.GridShown = shown;
        h.CanReplace = [fm, shown](int col, int row) { return shown() && fm->Editor().CanEditCell(col, row); };
        // `shown()` comes first, so `fm` is not dereferenced once the editor is destroyed; the
        // cell then counts as not written.
        h.WriteCell = [fm, shown](int col, int row, const std::string& text) {
            return shown() && fm->ReplaceCell(col, row, text);
        };
        // Here only the editor's existence matters: it must be enabled again even if another tab
        // is now shown.
        h.EnableCaller = [fm](bool on) {
            if (fm) fm->setEnabled(on);
        };
        dialog->ShowReplace(view, std::move(h));
    };
}

} // namespace dh::ui
