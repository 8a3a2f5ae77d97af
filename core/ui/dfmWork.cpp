/*
 * Builds the main window: a column of grouped navigation buttons beside a stack of screens, with a
 * title line above and a progress bar below. A click calls the slot named after the button, which
 * passes that name to ShowScreen. This makes the screen on first use through the factory given to
 * RegisterScreen, asks LeaveCheck, marks the button, runs the BeforeShow hook and brings the
 * screen to the front. The open group is kept in state_.ActiveRollOut, and state_.OutOfMove tells
 * closeEvent whether the editor is being left. The dashboard must be registered before the window
 * is first shown, because FormShow opens it just once.
 */
#include "core/ui/dfmWork.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBox>
#include <QVBoxLayout>

#include "core/ui/Colors.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmProgress.h"
#include "core/ui/dfmShowInf.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


constexpr int kColumnWidth = 140;
// Going to this screen skips LeaveCheck, and while it is shown OutOfMove is false, which makes
// closing the window run the check.
const char* const kEditorButton = "sb_MoveProduction";

QStyle::StandardPixmap GlyphOf(const QString& name) {
    static const QHash<QString, QStyle::StandardPixmap> glyphs = {
        {"sb_Main", QStyle::SP_DirHomeIcon},
        {"sb_DataExchange", QStyle::SP_BrowserReload},
        {"sb_MoveProduction", QStyle::SP_FileDialogDetailedView},
        {"sb_Decl", QStyle::SP_FileDialogContentsView},
        {"sb_Ref", QStyle::SP_DirOpenIcon},
        {"sb_journ", QStyle::SP_FileDialogListView},
        {"sb_Ost", QStyle::SP_DriveHDIcon},
        {"sb_Obor", QStyle::SP_ArrowRight},
        {"sb_Saler", QStyle::SP_DialogApplyButton},
        {"sb_Statictic", QStyle::SP_FileDialogInfoView},
        {"btn_Correct", QStyle::SP_DialogYesButton},
        {"SpeedButton2", QStyle::SP_DriveNetIcon},
        {"sb_Set", QStyle::SP_FileDialogDetailedView},
        {"sb_Org", QStyle::SP_ComputerIcon},
        {"sb_Admin", QStyle::SP_VistaShield},
        {"sb_help", QStyle::SP_DialogHelpButton},
    };
    return glyphs.value(name, QStyle::SP_FileIcon);
}

} // namespace

TfmWork::TfmWork(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QMainWindow(parent), state_(state), msg_(messenger) {
    setObjectName(QStringLiteral("fmWork"));
    setWindowTitle(U("Декларирование оборота алкогольной продукции в организациях розничной торговли"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FromTColor(clFormBack));
    setPalette(pal);
    setAutoFillBackground(true);
    TfmShowInf::SetMainWindow(this);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    panelRoll_ = new QWidget(central);
    panelRoll_->setObjectName(QStringLiteral("Panel_JvRoll"));
    panelRoll_->setFixedWidth(kColumnWidth);
    QFont bold = panelRoll_->font();
    bold.setBold(true);
    panelRoll_->setFont(bold);
    auto* col = new QVBoxLayout(panelRoll_);
    col->setContentsMargins(2, 2, 2, 2);
    roll_ = new QToolBox(panelRoll_);
    roll_->setObjectName(QStringLiteral("Panel_JvRollBox"));
    col->addWidget(roll_);

    // The numbers 1 to 4 given to the groups are the ones Expand stores in ActiveRollOut and
    // Panel_JvRollResize turns back into a group.
    rollDecl_ = MakeGroup("JvRoll_Decl", U("Декларация"), 1,
                          {{"sb_Main", "Главная"},
                           {"sb_DataExchange", "Обмен данными"},
                           {"sb_MoveProduction", "Движение продукции"},
                           {"sb_Decl", "Формирование декларации"},
                           {"sb_Ref", "Справочники"},
                           {"sb_journ", "Формирование журнала"}});
    rollView_ = MakeGroup("JvRoll_View", U("Отчетность"), 2,
                          {{"sb_Ost", "Остатки"},
                           {"sb_Obor", "Обороты"},
                           {"sb_Saler", "Сверка с поставщиками"},
                           {"sb_Statictic", "Статистика"},
                           {"btn_Correct", "Сверка по накладным поставщика"}});
    rollEgais_ = MakeGroup("JvRoll_EGAIS", U("ЕГАИС"), 3, {{"SpeedButton2", "Обмен данными с ЕГАИС"}});
    rollSet_ = MakeGroup("JvRoll_Set", U("Настройки"), 4,
                         {{"sb_Set", "Параметры"},
                          {"sb_Org", "Данные организации"},
                          {"sb_Admin", "Администри- рование"},
                          {"sb_help", "Справка"}});
    NavButton(QStringLiteral("sb_help"))->hide();
    NavButton(QStringLiteral("SpeedButton2"))->setEnabled(false);

    roll_->addItem(rollDecl_, rollDecl_->windowTitle());
    roll_->addItem(rollView_, rollView_->windowTitle());
    roll_->addItem(rollSet_, rollSet_->windowTitle());
    // The ЕГАИС group exists but is never offered.
    rollEgais_->setParent(panelRoll_);
    rollEgais_->hide();
    // Qt makes the header buttons, with this object name, in addItem, so the search has to follow
    // the addItem calls. The click is taken besides currentChanged because clicking the header of
    // a group already open changes no page, yet still leads to the dashboard.
    for (QAbstractButton* header : roll_->findChildren<QAbstractButton*>(QStringLiteral("qt_toolbox_toolboxbutton")))
        if (header->text() == rollDecl_->windowTitle())
            connect(header, &QAbstractButton::clicked, this, &TfmWork::JvRoll_DeclClick);
    // Connected after the pages are added: the first addItem selects its page, and that signal
    // would otherwise overwrite ActiveRollOut through GroupChanged.
    connect(roll_, &QToolBox::currentChanged, this, &TfmWork::GroupChanged);
    row->addWidget(panelRoll_);

    auto* pnl1 = new QWidget(central);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto* body = new QVBoxLayout(pnl1);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* pnl2 = new QWidget(pnl1);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    pnl2->setFixedHeight(25);
    auto* top = new QHBoxLayout(pnl2);
    top->setContentsMargins(4, 0, 4, 0);
    lbOrg_ = new QLabel(pnl2);
    lbOrg_->setObjectName(QStringLiteral("lbOrg"));
    lbOrg_->setFont(bold);
    lbOrg_->setAlignment(Qt::AlignCenter);
    lbVers_ = new QLabel(pnl2);
    lbVers_->setObjectName(QStringLiteral("lbVers"));
    lbVers_->setFont(bold);
    lbVers_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(lbOrg_, 1);
    top->addWidget(lbVers_);
    panelForm_ = new QStackedWidget(pnl1);
    panelForm_->setObjectName(QStringLiteral("PanelForm"));
    // The window keeps its width from screen to screen: a screen made later lays itself
    // out in the room there is instead of widening the window to its own wish.
    panelForm_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pbWork_ = new QProgressBar(pnl1);
    pbWork_->setObjectName(QStringLiteral("pbWork"));
    pbWork_->setRange(0, 100);
    pbWork_->setValue(0);
    pbWork_->setTextVisible(false);
    pbWork_->setFixedHeight(16);
    body->addWidget(pnl2);
    body->addWidget(panelForm_, 1);
    body->addWidget(pbWork_);
    row->addWidget(pnl1, 1);
    setCentralWidget(central);

    fmProgress_ = new TfmProgress(this);
    fmProgress_->SetMainWindow(this);

    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
        const QString name = it.key();
        // "sb_Ref" becomes "sb_RefClick". The slot is looked up by this text at run time, so
        // renaming the button or the slot alone still compiles but leaves the click without
        // effect.
        const QByteArray slot = name.toLatin1() + "Click";
        // Each button reaches its own handler, so later screens can hook by name.
        connect(it.value(), &QAbstractButton::clicked, this,
                [this, slot] { QMetaObject::invokeMethod(this, slot.constData()); });
    }
    // The whole screen from the start, also where no window manager maximises the window.
    QSize start(1024, 700);
    // Each side takes the larger value: a work area of 1280 x 680 gives 1280 x 700, which
    // showEvent can trim later.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        start = start.expandedTo(screen->availableGeometry().size());
    resize(start);
}

TfmWork::~TfmWork() = default;

// Enters the buttons in buttons_ under their object names, which must be unique across the groups
// because a repeat would replace the earlier entry. The caption is kept as the window title, from
// which the constructor takes the header text.
QWidget* TfmWork::MakeGroup(const char* name, const QString& caption, int tag,
                            const std::vector<std::pair<const char*, const char*>>& buttons) {
    auto* group = new QWidget(roll_);
    group->setObjectName(QString::fromLatin1(name));
    group->setWindowTitle(caption);
    group->setProperty("tag", tag);
    auto* lay = new QVBoxLayout(group);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    for (const auto& [objectName, text] : buttons) {
        auto* b = new TNavButton(QString::fromLatin1(objectName), U(text), group);
        b->setIcon(style()->standardIcon(GlyphOf(b->objectName())));
        // Offered only once a screen stands behind it (RegisterScreen).
        b->setEnabled(false);
        lay->addWidget(b);
        buttons_.insert(b->objectName(), b);
    }
    lay->addStretch(1);
    return group;
}

// Registering a button again replaces the factory and the hook but keeps a screen already made. A
// name without a button is accepted too, and its screen can still be opened through ShowScreen.
void TfmWork::RegisterScreen(const QString& button, ScreenFactory factory, ScreenHook beforeShow) {
    Entry& e = screens_[button];
    e.Factory = std::move(factory);
    e.BeforeShow = std::move(beforeShow);
    if (TNavButton* b = NavButton(button)) b->setEnabled(true);
}

// Null both for an unknown name and for a screen not made yet, which lets closeEvent ask whether
// the editor exists.
QWidget* TfmWork::Screen(const QString& button) const {
    auto it = screens_.find(button);
    return it == screens_.end() ? nullptr : it->Instance;
}

QWidget* TfmWork::CurrentScreen() const { return panelForm_->currentWidget(); }

QWidget* TfmWork::CreateScreen(const QString& button) {
    auto it = screens_.find(button);
    if (it == screens_.end() || !it->Factory) return nullptr;
    Entry& e = *it;
    if (!e.Instance) {
        QWidget* made = e.Factory(panelForm_);
        // The entry stays empty when the factory gives nothing, so the next call tries again.
        if (!made) return nullptr;
        // The entry is found again by name, so the code does not depend on `e` outliving whatever
        // the factory did to the table, such as registering further screens.
        screens_[button].Instance = made;
        QWidget* shown = panelForm_->currentWidget();
        panelForm_->addWidget(made);
        // Made ahead of its first showing, it must not cover the screen shown.
        if (shown) panelForm_->setCurrentWidget(shown);
    }
    return screens_[button].Instance;
}

// Creation comes first, so a button without a screen returns false before LeaveCheck is asked.
// LeaveCheck in turn precedes the marking and switching: on refusal the marked button, OutOfMove
// and the shown screen stay as they were. It is asked on the way to any screen but the editor,
// whichever screen is current.
bool TfmWork::ShowScreen(const QString& button) {
    if (!CreateScreen(button)) return false;
    Entry& e = screens_[button];
    const bool editor = button == QLatin1String(kEditorButton);
    if (!editor && LeaveCheck && !LeaveCheck()) return false;
    MarkOnly(NavButton(button));
    state_.OutOfMove = !editor;
    // Runs on each showing, not just the first, and before the stack switches, so the screen can
    // refresh itself before it comes to the front.
    if (e.BeforeShow) e.BeforeShow(e.Instance);
    panelForm_->setCurrentWidget(e.Instance);
    e.Instance->show();
    return true;
}

TNavButton* TfmWork::NavButton(const QString& name) const { return buttons_.value(name, nullptr); }

void TfmWork::ResetNavButtons() {
    for (TNavButton* b : buttons_) b->SetFlat(true);
}

// Flat means not selected; a null button just clears the marks.
void TfmWork::MarkOnly(TNavButton* b) {
    ResetNavButtons();
    if (b) b->SetFlat(false);
}

void TfmWork::SetNavigationLook(bool value, std::int32_t group, std::int32_t buttonColor) {
    navEnabled_ = value;
    const QColor back = FromTColor(group);
    const QColor button = FromTColor(buttonColor);
    for (QWidget* g : {rollDecl_, rollView_, rollEgais_, rollSet_}) {
        QPalette pal = g->palette();
        pal.setColor(QPalette::Window, back);
        pal.setColor(QPalette::Button, button);
        g->setPalette(pal);
        g->setAutoFillBackground(true);
        // Disabling a group disables its buttons with it. On unlocking, Qt keeps those disabled
        // that were switched off themselves, so buttons without a registered screen stay off.
        g->setEnabled(value);
        for (QLabel* l : g->findChildren<QLabel*>()) l->setEnabled(value);
    }
    // The group headers switch groups; while locked they stay closed too.
    for (QAbstractButton* header : roll_->findChildren<QAbstractButton*>(QStringLiteral("qt_toolbox_toolboxbutton"))) {
        QPalette pal = header->palette();
        pal.setColor(QPalette::Button, button);
        header->setPalette(pal);
        header->setEnabled(value);
    }
}

Progress& TfmWork::ProgressWindow() { return *fmProgress_; }

void TfmWork::SetOrgLine(const QString& org, const QString& version) {
    lbOrg_->setText(org);
    lbVers_->setText(version);
}

// These slots do not look at whether the button is enabled. Called directly for a screen that was
// never registered, they do nothing, because CreateScreen returns null.
void TfmWork::sb_MainClick() { ShowScreen(QStringLiteral("sb_Main")); }
void TfmWork::sb_DataExchangeClick() { ShowScreen(QStringLiteral("sb_DataExchange")); }
void TfmWork::sb_MoveProductionClick() { ShowScreen(QStringLiteral("sb_MoveProduction")); }
void TfmWork::sb_DeclClick() { ShowScreen(QStringLiteral("sb_Decl")); }
void TfmWork::sb_RefClick() { ShowScreen(QStringLiteral("sb_Ref")); }
void TfmWork::sb_journClick() { ShowScreen(QStringLiteral("sb_journ")); }
void TfmWork::sb_OstClick() { ShowScreen(QStringLiteral("sb_Ost")); }
void TfmWork::sb_OborClick() { ShowScreen(QStringLiteral("sb_Obor")); }
void TfmWork::sb_SalerClick() { ShowScreen(QStringLiteral("sb_Saler")); }
void TfmWork::sb_StaticticClick() { ShowScreen(QStringLiteral("sb_Statictic")); }
void TfmWork::btn_CorrectClick() { ShowScreen(QStringLiteral("btn_Correct")); }
void TfmWork::sb_SetClick() { ShowScreen(QStringLiteral("sb_Set")); }
void TfmWork::sb_OrgClick() { ShowScreen(QStringLiteral("sb_Org")); }

void TfmWork::sb_AdminClick() {
    std::string typed;
    int r = msg_.ShowInputMsg("Пароль администратора", mkInput, typed, true);
    if (r == 1) {
        // With no CheckAdminPassword set, every entry counts as a wrong password. A cancelled
        // prompt ends without a message.
        if (CheckAdminPassword && CheckAdminPassword(typed))
            ShowScreen(QStringLiteral("sb_Admin"));
        else
            msg_.ShowMsg("Неверный пароль", mkError);
    }
    // Overwritten after a cancel too, because the dialog's ShowInputMsg copies the field out
    // whatever the outcome.
    typed.assign(typed.size(), '\0');
    // The password must not wait in the dialog for the next prompt.
    msg_.ClearInput();
}

// Opens no screen: the current one stays in view while its button loses the mark.
void TfmWork::sb_helpClick() { MarkOnly(NavButton(QStringLiteral("sb_help"))); }

// The constructor connects each button to a slot of its name, so this one exists although the
// constructor leaves its button disabled.
void TfmWork::SpeedButton2Click() {}

void TfmWork::JvRoll_DeclClick() { sb_MainClick(); }

void TfmWork::GroupChanged(int index) {
    QWidget* g = roll_->widget(index);
    if (g == rollDecl_)
        JvRoll_DeclExpand();
    else if (g == rollView_)
        JvRoll_ViewExpand();
    else if (g == rollSet_)
        JvRoll_SetExpand();
}

// setCurrentWidget comes back here through currentChanged and GroupChanged with the same group;
// the page is current by then, so the second pass does not switch again. The ЕГАИС group is not in
// the box, so for it only the number is stored.
void TfmWork::Expand(QWidget* group, int active) {
    state_.ActiveRollOut = active;
    // The box shows one page at a time: opening a group closes the others.
    if (roll_->indexOf(group) >= 0 && roll_->currentWidget() != group) roll_->setCurrentWidget(group);
    Panel_JvRollResize();
}

void TfmWork::JvRoll_DeclExpand() { Expand(rollDecl_, 1); }
void TfmWork::JvRoll_ViewExpand() { Expand(rollView_, 2); }
void TfmWork::JvRoll_EGAISExpand() { Expand(rollEgais_, 3); }
void TfmWork::JvRoll_SetExpand() { Expand(rollSet_, 4); }
void TfmWork::JvRoll_Collapse() { Panel_JvRollResize(); }

void TfmWork::Panel_JvRollResize() {
    // The box itself never closes its open page; this only matters before it has one.
    if (roll_->currentIndex() >= 0) return;
    QWidget* byActive[] = {rollDecl_, rollView_, rollEgais_, rollSet_};
    int a = state_.ActiveRollOut;
    QWidget* g = a >= 1 && a <= 4 ? byActive[a - 1] : rollDecl_;
    // An ActiveRollOut of 3 names the ЕГАИС group, which the box does not hold, so it falls back
    // to the first group, as 0 or 5 does.
    if (roll_->indexOf(g) < 0) g = rollDecl_;
    roll_->setCurrentWidget(g);
}

void TfmWork::FormShow() {
    Panel_JvRollResize();
    sb_MainClick();
}

void TfmWork::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Runs on the first show only, so hiding and showing the window again keeps the screen the
    // user was on.
    if (!shown_) {
        shown_ = true;
        // Where the window frame was added to the screen's size, the window is made
        // smaller by it, so that its edges and its status line stay on the screen.
        if (const QScreen* screen = this->screen(); screen && !isMaximized() && !isFullScreen()) {
            const QRect room = screen->availableGeometry();
            if (!room.contains(frameGeometry())) {
                // With a work area of 1920 x 1040 and a frame adding 16 x 39, the inner size is
                // cut to at most 1904 x 1001.
                const QSize frame = frameGeometry().size() - geometry().size();
                resize(size().boundedTo(room.size() - frame));
                move(room.topLeft());
            }
        }
        FormShow();
    }
}

void TfmWork::closeEvent(QCloseEvent* e) {
    // Asked only while the editor is the current screen, since ShowScreen already asked on the way
    // to another one. The test for an existing editor covers OutOfMove being false before the
    // editor was ever made.
    if (!state_.OutOfMove && Screen(QLatin1String(kEditorButton)) && LeaveCheck && !LeaveCheck()) {
        // The editor's save failed: the window stays with the edits.
        e->ignore();
        return;
    }
    e->accept();
}

void TfmWork::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    Panel_JvRollResize();
}

} // namespace dh::ui

#include "moc_dfmWork.cpp"
