/*
 * Runs a modeless find and replace dialog over the grid it was last pointed at. ShowFind and
 * ShowReplace set the hooks and go through Open, which picks the parent window, the page and the
 * default button and keeps the grid in SGFind. The buttons then search from the grid's current
 * cell and focus the hit, so repeated clicks walk on through the grid. A replace passes the
 * caller's hooks to TGridReplace and keeps caller and dialog disabled while it runs.
 */
#include "core/ui/dfmReplace.h"

#include <QApplication>
#include <algorithm>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/GridSearch.h"
#include "core/ui/GridView.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {

std::string S(const QLineEdit* e) { return e->text().toStdString(); }

constexpr int kFindClientHeight = 90;

QPushButton* AddButton(QWidget* parent, QBoxLayout* row, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    // A push button in a QDialog is auto-default unless told otherwise, and would take Enter when
    // focused. Open names the default button for the page shown instead.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

QLineEdit* AddEdit(QWidget* parent, QFormLayout* form, const char* name, const char* caption) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    auto* l = new QLabel(U(caption), parent);
    l->setBuddy(e);
    form->addRow(l, e);
    return e;
}

} // namespace

TfmReplace::TfmReplace(Messenger& messenger, QWidget* parent) : QDialog(parent), msg_(messenger), home_(parent) {
    setObjectName(QStringLiteral("fmReplace"));
    setWindowTitle(U("Заменить"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    Notebook1_ = new QStackedWidget(this);
    Notebook1_->setObjectName(QStringLiteral("Notebook1"));
    top->addWidget(Notebook1_);

    auto* find = new QWidget(Notebook1_);
    find->setObjectName(QStringLiteral("pgFind"));
    auto* findLay = new QVBoxLayout(find);
    findLay->setContentsMargins(0, 0, 0, 0);
    auto* findForm = new QFormLayout();
    leFind_ = AddEdit(find, findForm, "leFind", "Найти текст в таблице");
    findLay->addLayout(findForm);
    auto* findRow = new QHBoxLayout();
    findRow->addStretch(1);
    Button2_ = AddButton(find, findRow, "Button2", "Найти");
    auto* b3 = AddButton(find, findRow, "Button3", "Закрыть");
    findLay->addLayout(findRow);
    Notebook1_->addWidget(find);

    auto* repl = new QWidget(Notebook1_);
    repl->setObjectName(QStringLiteral("pgReplace"));
    auto* replLay = new QVBoxLayout(repl);
    replLay->setContentsMargins(0, 0, 0, 0);
    auto* replForm = new QFormLayout();
    leStart_ = AddEdit(repl, replForm, "leStart", "Заменить текст в таблице");
    leFinish_ = AddEdit(repl, replForm, "leFinish", "на текст");
    replLay->addLayout(replForm);
    auto* scope = new QHBoxLayout();
    scope->addWidget(new QLabel(U("Поиск и замена:"), repl));
    ColumnCheck_ = new QRadioButton(U("в столбце"), repl);
    ColumnCheck_->setObjectName(QStringLiteral("ColumnCheck"));
    TableCheck_ = new QRadioButton(U("в таблице"), repl);
    TableCheck_->setObjectName(QStringLiteral("TableCheck"));
    // The two radio buttons share a parent and so exclude each other; the whole table is the
    // starting scope.
    TableCheck_->setChecked(true);
    scope->addWidget(ColumnCheck_);
    scope->addWidget(TableCheck_);
    scope->addStretch(1);
    replLay->addLayout(scope);
    auto* replRow = new QHBoxLayout();
    replRow->addStretch(1);
    Button5_ = AddButton(repl, replRow, "Button5", "Заменить");
    auto* b6 = AddButton(repl, replRow, "Button6", "Заменить все");
    auto* b8 = AddButton(repl, replRow, "Button8", "Закрыть");
    replLay->addLayout(replRow);
    Notebook1_->addWidget(repl);

    connect(Button2_, &QPushButton::clicked, this, &TfmReplace::Button2Click);
    connect(b3, &QPushButton::clicked, this, &TfmReplace::Button3Click);
    connect(Button5_, &QPushButton::clicked, this, &TfmReplace::Button5Click);
    connect(b6, &QPushButton::clicked, this, &TfmReplace::Button6Click);
    connect(b8, &QPushButton::clicked, this, &TfmReplace::Button8Click);
    setMinimumWidth(420);
    resize(420, kFindClientHeight);
}

int TfmReplace::Page() const { return Notebook1_->currentIndex(); }

void TfmReplace::FollowHost(QWidget* host) {
    // A modal dialog blocks every window but its own children: opened from one, the dialog
    // becomes its child until it closes, then returns to the main window.
    auto* modal = qobject_cast<QDialog*>(host);
    // A host that is null, not a dialog or not modal sends the dialog back to the main window. So
    // does a modal host that is the main window itself.
    QWidget* want = (modal && modal->isModal() && modal != home_) ? modal : home_.data();
    if (parentWidget() == want) return;
    // setParent without flags would clear the window flags and embed the dialog in its new parent
    // as a plain child widget. Changing the parent also hides it, so Open has to call show
    // afterwards.
    const Qt::WindowFlags flags = windowFlags();
    setParent(want, flags);
    if (want == modal)
        connect(modal, &QDialog::finished, this, [this, modal] {
            // The connection outlives one showing, so it acts only while the dialog still belongs
            // to this modal window; a later Open may have moved it elsewhere.
            if (parentWidget() != modal) return;
            hide();
            setParent(home_, windowFlags());
        });
}

void TfmReplace::Open(TGridView* grid, int page) {
    // A dialog still open for an earlier search is closed first, so that parent, page and size
    // change while it is hidden.
    if (isVisible()) close();
    FollowHost(grid ? grid->window() : nullptr);
    Notebook1_->setCurrentIndex(page);
    // The default button of the page: Enter finds, or replaces.
    Button2_->setDefault(page == 0);
    Button5_->setDefault(page == 1);
    // SGFind is a QPointer and turns null when the grid is destroyed, which is why the button
    // handlers test it before use.
    SGFind = grid;
    // The notebook is as tall as the page shown, not as its tallest page.
    for (int i = 0; i < Notebook1_->count(); ++i)
        Notebook1_->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                             i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    setWindowTitle(U(page == 0 ? "Найти" : "Заменить"));
    adjustSize();
    // The find page is 90 pixels tall unless its contents need more: a minimum hint of 70 gives
    // 90, one of 104 gives 104.
    if (page == 0) resize(width(), std::max(kFindClientHeight, minimumSizeHint().height()));
    show();
    raise();
    activateWindow();
}

void TfmReplace::ShowFind(TGridView* grid) {
    // Drops the hooks of an earlier replace together with whatever their closures hold.
    hooks_ = {};
    Open(grid, 0);
    leFind_->setFocus();
}

void TfmReplace::ShowReplace(TGridView* grid, ReplaceHooks hooks) {
    hooks_ = std::move(hooks);
    Open(grid, 1);
    leStart_->setFocus();
}

void TfmReplace::Button2Click() {
    TGridView* view = SGFind;
    if (!view) return;
    // Starting at the current cell and focusing the hit makes that hit the start of the next
    // search. Without a hit the focus stays where it was.
    const TGridPos p = FindNext(*view->Grid(), view->CurrentCol(), view->CurrentRow(), S(leFind_));
    if (p.Found()) view->FocusCell(p.Col, p.Row);
}

void TfmReplace::Button3Click() { close(); }
void TfmReplace::Button8Click() { close(); }
void TfmReplace::Button5Click() { Replace(false); }
void TfmReplace::Button6Click() { Replace(true); }

void TfmReplace::Replace(bool all) {
    TGridView* view = SGFind;
    // A caller that gave no GridShown counts as still showing its grid.
    if (view && hooks_.GridShown && !hooks_.GridShown()) view = nullptr;
    if (!view) {
        // The grid searched is gone or no longer shown: nothing to replace in.
        close();
        return;
    }
    // An empty search text does nothing and leaves the dialog open.
    if (leStart_->text().isEmpty()) return;
    const std::string from = S(leStart_), to = S(leFinish_);
    if (from == to) {
        // The dialog is out of sight while the warning is up and comes back with both texts kept.
        hide();
        msg_.ShowMsg(kReplaceSameText, mkWarning);
        show();
        return;
    }
    // The caller and the dialog stay off until the end, whatever happens on the way.
    struct Busy {
        TfmReplace* d;
        explicit Busy(TfmReplace* dlg) : d(dlg) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (d->hooks_.EnableCaller) d->hooks_.EnableCaller(false);
            d->setEnabled(false);
        }
        ~Busy() {
            d->setEnabled(true);
            if (d->hooks_.EnableCaller) d->hooks_.EnableCaller(true);
            QApplication::restoreOverrideCursor();
        }
    };
    // Declared outside the try block so that its message can be shown once the dialog is enabled
    // again.
    TGridReplace::Result res;
    try {
        // Its scope ends with the try block, so the cursor, the caller and the dialog are restored
        // before the message below, also when a hook throws.
        Busy busy(this);
        TGridReplace rep(*view->Grid());
        rep.Editable = hooks_.CanReplace;
        rep.WriteCell = hooks_.WriteCell;
        rep.CellReplaced = hooks_.CellReplaced;
        const bool inColumn = ColumnCheck_->isChecked();
        res = all ? rep.ReplaceAll(view->CurrentCol(), view->CurrentRow(), from, to, inColumn)
                  : rep.ReplaceOnce(view->CurrentCol(), view->CurrentRow(), from, to, inColumn);
        if (res.Current.Found()) view->FocusCell(res.Current.Col, res.Current.Row);
        // Reached just by a full replace that changed something; a single replace does not call
        // this hook.
        if (all && res.Count > 0 && hooks_.ReplacedAll) hooks_.ReplacedAll(res.Count);
    } catch (const std::exception&) {
        // A failing cell check leaves the grid as far as it got; the dialog stays usable.
    }
    if (!res.Message.empty()) msg_.ShowMsg(res.Message, mkWarning);
    if (isVisible() && isEnabled()) activateWindow();
}

} // namespace dh::ui

namespace dh::ui {

TfmReplace* FindReplaceDialog(QWidget* mainWindow) {
    // Searched below the main window, since a modal caller holds it while open.
    return mainWindow ? mainWindow->findChild<TfmReplace*>(QStringLiteral("fmReplace")) : nullptr;
}

TfmReplace* CreateReplaceDialog(QWidget* mainWindow, Messenger& messenger) {
    // The lookup by object name keeps one dialog per main window. With a null main window it finds
    // nothing, and a new dialog without a parent is made on each call.
    if (TfmReplace* d = FindReplaceDialog(mainWindow)) return d;
    return new TfmReplace(messenger, mainWindow);
}

} // namespace dh::ui

#include "moc_dfmReplace.cpp"
