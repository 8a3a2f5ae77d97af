/*
 * Connects the balance dialogs to the screens that open them. JoinBalanceDialogs stores two hooks
 * in the register editor, which find or create their dialog when called, while
 * OpenBalanceCorrection does the same at once for any owner widget. A dialog is looked up among
 * the owner's direct children, so it is reused on the next opening and destroyed with its owner.
 */
#include "register/ui/BalanceScreens.h"

#include <memory>

#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ui/QtPorts.h"
#include "references/RefLookups.h"
#include "register/AutoExpense.h"
#include "register/ui/dfmAutoRash.h"
#include "register/ui/dfmCorOst.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmProcent.h"

namespace dh::ui {

namespace {
int Run(const std::function<int(QDialog&)>& run, QDialog& d) { return run ? run(d) : d.exec(); }
} // namespace

namespace {
struct TemplatePorts {
    QtFileDialogs QtDialogs;
    QtDesktop QtDesk;
};
} // namespace

void JoinBalanceDialogs(TfmMove& editor, TProgramState& state, Messenger* messenger, FileDialogs* dialogs,
                        Desktop* desktop) {
    TProgramState* st = &state;
    // `ports` holds raw pointers that may lead into this object. The ProductName lambda captures
    // the shared pointer, so every copy of `ports` keeps the Qt dialogs and desktop alive after
    // this function returns.
    auto qt = std::make_shared<TemplatePorts>();
    qt->QtDialogs.SetParent(&editor);
    TBalanceTemplatePorts ports;
    ports.Msg = messenger;
    ports.Dialogs = dialogs ? dialogs : &qt->QtDialogs;
    ports.Desk = desktop ? desktop : &qt->QtDesk;
    ports.ProductName = [st, qt](const std::string& ean) {
        TProduction p;
        p.EAN13 = ean;
        // The text the caller gets when there is no reference database to look in.
        p.Productname = "Продукция не найдена";
        bool producer = false;
        if (db::Database* ref = RefConnection(*st).Get()) FindProductByEan(*st, *ref, p, producer, true);
        return p.Productname.str();
    };
    editor.AutoExpense = [st, ports](TfmMove& fm) {
        auto* d = fm.findChild<TfmAutoRash*>(QString(), Qt::FindDirectChildrenOnly);
        if (!d) d = new TfmAutoRash(*st, fm.Editor(), &fm);
        // Set on every opening, because the dialog found may be one made earlier.
        d->TemplatePorts = ports;
        d->RunDialog = [&fm](QDialog& dlg) { return Run(fm.RunDialog, dlg); };
        Run(fm.RunDialog, *d);
    };
    // The file is chosen once, here, so CurOrg.Inn must be filled before the join. The hook shares
    // ownership of the store that the dialog is given.
    auto store = std::make_shared<TIniProcOstStore>(OrgIniFile(state.CurOrg.Inn));
    editor.PercentOfBalance = [st, store, messenger](TfmMove& fm) {
        auto* d = fm.findChild<TfmProcent*>(QString(), Qt::FindDirectChildrenOnly);
        if (!d) d = new TfmProcent(*st, *store, [&fm] { return fm.Editor().CurrentMovements(); }, &fm);
        d->Msg = messenger;
        Run(fm.RunDialog, *d);
    };
    editor.ApplyToolbarState();
}

bool OpenBalanceCorrection(QWidget& owner, TProgramState& state, Messenger& messenger, std::function<int()> quarter,
                           std::function<void()> closed, const std::function<int(QDialog&)>& run) {
    db::Database* main = MainConnection(state).Get();
    db::Database* ref = RefConnection(state).Get();
    // The dialog's constructor takes both databases by reference, so neither may be null.
    if (!main || !ref) return false;
    auto* d = owner.findChild<TfmCorOst*>(QString(), Qt::FindDirectChildrenOnly);
    if (!d) d = new TfmCorOst(state, *main, *ref, messenger, &owner);
    // Replaced at each opening: a reused dialog would otherwise keep the callbacks of the previous
    // caller.
    d->DashboardQuarter = std::move(quarter);
    d->Closed = std::move(closed);
    Run(run, *d);
    return true;
}

} // namespace dh::ui
