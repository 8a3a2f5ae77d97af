/*
 * A screen puts toolbar, tabs, popup menu and status line over a TMoveEditor, which holds the
 * grids and does the work on the rows. User actions follow one path: call the editor, refresh
 * labels, status and buttons through AfterEdit, then place the current cell, which runs
 * SG_SelectCell. filling_ is raised around refills so that selection and tab signals are ignored
 * until the grids are complete. Leaving a tab or quarter first goes through RunLeaveCheck, and a
 * failed save keeps the user where they are. RegisterMoveEditor joins the screen to the main
 * window and builds it on demand.
 */
#include "register/ui/dfmMove.h"

#include "core/ui/dfmReplace.h"
#include "register/ui/ReportScreens.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ui/Colors.h"
#include "core/ui/GridView.h"
#include "core/ui/QtPorts.h"
#include "core/ui/ScreenNotice.h"
#include "core/WorkingPeriod.h"
#include "core/ui/dfmWork.h"
#include "register/WorkingYear.h"
#include "register/ui/BalanceScreens.h"
#include "register/ui/CellEditors.h"
#include "register/ui/MoveChoosers.h"
#include "register/ui/dfmAllOst.h"
#include "register/ui/dfmMoving.h"
#include "transfer/RegisterExports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {

// The filter value that FilterSelect passes to the editor, along with the one that clears a
// filter.
const char* const kMinusFilter = "Минусы";

// Only year, month and day are carried over; a time of day in the value is dropped.
QDate ToQDate(TDateTime d) { return QDate(YearOf(d), MonthOf(d), DayOf(d)); }
TDateTime FromQDate(const QDate& d) { return EncodeDate(d.year(), d.month(), d.day()); }

struct TabInfo {
    const char* Sheet;
    const char* Caption;
    const char* Grid;
    const char* ErrLabel;
};
// The rows are indexed by tab number, so their order must match the editor's constants, such as
// fRashod. Only the last tab may lack an error label, as ShowLabels writes to the first five
// without a test.
const TabInfo kTabs[TMoveEditor::kTabCount] = {
    {"ts_Prih", "Приход продукции  ", "SG_Prih", "labErrPrih"},
    {"ts_Rash", "Расход продукции  ", "SG_Rash", "labErrRash"},
    {"ts_VPost", "Возврат поставщику  ", "SG_VPost", "labErrVPost"},
    {"ts_VPok", "Возврат от покупателей  ", "SG_VPok", "lblErrVPok"},
    {"ts_Brak", "Брак        ", "SG_Brak", "labErrBrak"},
    {"ts_Moving", " Перемещение внутри организации", "SG_Moving", nullptr},
};

void SetLabel(QLabel* l, const TGridLabel& label) {
    l->setText(Q(label.Text));
    QPalette pal = l->palette();
    // A colour that does not convert falls back to the application's text colour, so a label does
    // not keep the colour of an earlier message.
    const QColor c = FromTColor(label.Color);
    pal.setColor(QPalette::WindowText, c.isValid() ? c : QApplication::palette().color(QPalette::WindowText));
    l->setPalette(pal);
}

} // namespace

TfmMove::TfmMove(TProgramState& state, db::Database& main, db::Database& ref, Messenger& messenger,
                 const Clock& clock, TMoveEditorHooks hooks, FileDialogs* dialogs, Progress* bar, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), bar_(bar), settings_(std::make_unique<OrgIniSettings>(state.CurOrg.Inn)),
      editor_(std::make_unique<TMoveEditor>(state, main, ref, *settings_, clock, messenger, bar)) {
    // The hooks go in before FormCreate, so the editor already has them while it loads.
    editor_->Hooks = std::move(hooks);
    setObjectName(QStringLiteral("fmMove"));
    setWindowTitle(U("Движение продукции"));
    RunDialog = [](QDialog& d) { return d.exec(); };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);
    // The order matters: BuildTabs ends by moving the toolbar onto the first page, so the toolbar
    // must exist by then, and FormCreate fills the widgets all of these have made.
    BuildTop(root);
    BuildToolbar();
    BuildTabs(root);
    BuildMenu();
    FormCreate();
    // What other screens change reaches the grids here; the editor's own saves, moves and
    // quarter choices do not come back.
    new TChangeFollower(
        st_.Notice, this,
        [this](TChanges c) {
            // While this is set the views' selection signals are ignored; FollowSelection handles
            // the final cell once, after the refill.
            filling_ = true;
            if (c.Has(TChange::Divisions)) FillKppList();
            // A new year or quarter takes this branch alone, even when the same notice also
            // reports changed references or rows.
            if (c.Has(TChange::WorkingYear) || c.Has(TChange::WorkingQuarter)) {
                editor_->FollowWorkingQuarter();
                LoadQuarterList(editor_->QuarterIndex());
                // Without the blocker setDate would emit dateChanged and write the date back to
                // the editor as if the user had chosen it.
                QSignalBlocker block(dtp_WorkDate_);
                dtp_WorkDate_->setDate(ToQDate(editor_->WorkDate()));
            } else if (c.Has(TChange::References) || c.Has(TChange::RegisterRows) || c.Has(TChange::Divisions)) {
                editor_->ShowDataAll();
            }
            filling_ = false;
            AfterEdit();
            FollowSelection();
        },
        editor_.get());
}

// Deleting the tabs still sends events to the watched views. closing_ makes eventFilter return
// before it looks up a view that may be half gone.
TfmMove::~TfmMove() {
    // The views read the editor's grids until they go; the editor goes after them.
    closing_ = true;
    // The movement box and the toolbar sit on these pages, so they go here too.
    delete pgc1_;
}

QToolButton* TfmMove::AddButton(QWidget* group, const char* name, const char* caption, const char* hint,
                                void (TfmMove::*slot)()) {
    auto* b = new QToolButton(group);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(U(caption));
    // A button without a hint shows its caption as the tooltip.
    b->setToolTip(U(hint ? hint : caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus in the grid, so its keys go on working.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, slot);
    // The group widget must already have a layout, as the button is added to it directly.
    group->layout()->addWidget(b);
    return b;
}

void TfmMove::BuildTop(QVBoxLayout* root) {
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(2, 2, 2, 2);
    auto* back = new QPushButton(U("Вернуться на главную"), top);
    back->setObjectName(QStringLiteral("Button1"));
    connect(back, &QPushButton::clicked, this, &TfmMove::Button1Click);
    row->addWidget(back);
    row->addSpacing(16);
    cbKPP_ = new QComboBox(top);
    cbKPP_->setObjectName(QStringLiteral("cbKPP"));
    dtp_WorkDate_ = new QDateEdit(top);
    dtp_WorkDate_->setObjectName(QStringLiteral("dtp_WorkDate"));
    dtp_WorkDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtp_WorkDate_->setCalendarPopup(true);
    cbAllKvart_ = new QComboBox(top);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    const std::pair<const char*, QWidget*> fields[] = {
        {"Текущее КПП:", cbKPP_}, {"Дата накладной:", dtp_WorkDate_}, {"Квартал:", cbAllKvart_}};
    for (const auto& [caption, w] : fields) {
        auto* l = new QLabel(U(caption), top);
        l->setBuddy(w);
        row->addWidget(l);
        row->addWidget(w);
        row->addSpacing(12);
    }
    row->addStretch(1);
    root->addWidget(top);
    // The two combos react to the user's choice only, but dateChanged also fires for dates set in
    // code, which is why those places block the signal.
    connect(cbKPP_, &QComboBox::activated, this, &TfmMove::cbKPPChange);
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmMove::cbAllKvartChange);
    connect(dtp_WorkDate_, &QDateEdit::dateChanged, this, &TfmMove::dtp_WorkDateChange);
}

void TfmMove::BuildToolbar() {
    pnl_Decl_ = new QWidget(this);
    pnl_Decl_->setObjectName(QStringLiteral("pnl_Decl"));
    auto* outer = new QHBoxLayout(pnl_Decl_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tlb = new QWidget(pnl_Decl_);
    tlb->setObjectName(QStringLiteral("tlb_Decl"));
    auto* groups = new QHBoxLayout(tlb);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(4);
    outer->addWidget(tlb);
    outer->addStretch(1);

    struct Btn {
        TToolButton Id;
        const char* Name;
        const char* Caption;
        const char* Hint;
        void (TfmMove::*Slot)();
    };
    struct Group {
        const char* Name;
        const char* Caption;
        std::vector<Btn> Buttons;
    };
    // ApplyToolbarState walks through all ids below tbButtonCount and uses each pointer, so a new
    // id needs an entry here.
    const std::vector<Group> layout = {
        {"capFile", "Файл",
         {{tbSave, "btn_Save", "Сохран.", "Сохранить", &TfmMove::btn_SaveClick},
          {tbImport, "btn_Import", "Импорт", nullptr, &TfmMove::btn_ImportClick},
          {tbExport, "btn_Export", "Экспорт", nullptr, &TfmMove::btn_ExportClick}}},
        {"capFind", "Поиск",
         {{tbFind, "btn_Find", "Найти", "Поиск", &TfmMove::btn_FindClick},
          {tbReplace, "btn_Replace", "Замена", nullptr, &TfmMove::btn_ReplaceClick}}},
        {"capEdit", "Правка",
         {{tbCopy, "btn_Copy", "Копир.", "Копировать", &TfmMove::btn_CopyClick},
          {tbPast, "btn_Past", "Встав.", "Вставить", &TfmMove::btn_PastClick}}},
        {"capRow", "Строка",
         {{tbAddR, "btn_AddR", "Добавить", "Добавить строку", &TfmMove::btn_AddRClick},
          {tbDelR, "btn_DelR", "Удалить", "Удалить строку", &TfmMove::btn_DelRClick},
          {tbDelAll, "btn_DelAll", "Удалить все", nullptr, &TfmMove::btn_DelAllClick},
          {tbDupR, "btn_DupR", "Повтор", "Повтор строки", &TfmMove::btn_DupRClick}}},
        {"capErr", "Ошибки",
         {{tbFirstErr, "btn_FirstErr", "Пред.", "Предыдущая ошибка", &TfmMove::btn_FirstErrClick},
          {tbLastErr, "btn_LastErr", "След", "Следующая ошибка", &TfmMove::btn_LastErrClick}}},
        {"capMisc", "Разное",
         {{tbAutoRash, "btAutoRash", "Авто расход", nullptr, &TfmMove::btAutoRashClick},
          {tbOst, "btnOst", "Остаток", nullptr, &TfmMove::btnOstClick}}},
    };
    for (const Group& g : layout) {
        auto* box = new QWidget(tlb);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* btnRow = new QWidget(box);
        auto* br = new QHBoxLayout(btnRow);
        br->setContentsMargins(0, 0, 0, 0);
        br->setSpacing(0);
        std::vector<QToolButton*> made;
        for (const Btn& b : g.Buttons) {
            QToolButton* tb = AddButton(btnRow, b.Name, b.Caption, b.Hint, b.Slot);
            // Buttons are stored by their id and not by their place on the toolbar, so the groups
            // can be rearranged freely.
            buttons_[static_cast<std::size_t>(b.Id)] = tb;
            made.push_back(tb);
        }
        auto* cap = new QLabel(U(g.Caption), box);
        cap->setObjectName(QString::fromLatin1(g.Name));
        cap->setAlignment(Qt::AlignCenter);
        cap->setFrameShape(QFrame::StyledPanel);
        col->addWidget(btnRow);
        col->addWidget(cap);
        groups->addWidget(box);
        // The caption keeps its buttons with it because FormShow computes its width from theirs.
        captions_.emplace_back(cap, made);
        if (std::string_view(g.Name) == "capMisc") capMisc_ = cap;
    }
}

// Each tab gets a page, an optional error label and a view on the editor's grid of the same
// number. The callbacks hand cells to the editor in the grid's own coordinates, since a filtered
// view shows rows at other positions.
void TfmMove::BuildTabs(QVBoxLayout* root) {
    pgc1_ = new QTabWidget(this);
    pgc1_->setObjectName(QStringLiteral("pgc1"));
    for (int t = 0; t < TMoveEditor::kTabCount; ++t) {
        const TabInfo& info = kTabs[t];
        auto* page = new QWidget(pgc1_);
        page->setObjectName(QString::fromLatin1(info.Sheet));
        auto* lay = new QVBoxLayout(page);
        lay->setContentsMargins(2, 2, 2, 2);
        lay->setSpacing(2);
        pages_[static_cast<std::size_t>(t)] = page;
        pageLayouts_[static_cast<std::size_t>(t)] = lay;
        if (info.ErrLabel) {
            auto* l = new QLabel(page);
            l->setObjectName(QString::fromLatin1(info.ErrLabel));
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
            lay->addWidget(l);
            errLabels_[static_cast<std::size_t>(t)] = l;
        }
        auto* view = new TGridView(&editor_->Grid(t), page);
        view->setObjectName(QString::fromLatin1(info.Grid));
        // A refill lays out only the tab shown; another tab's grid is laid out when opened.
        view->SetLayoutWhenShown(true);
        // Each grid its own delegate: a delegate commits its editor's data to the one view
        // it serves.
        auto* delegate = new TCellEditorDelegate(view);
        // An index from another kind of model yields -1 for both coordinates, which stands for no
        // cell.
        delegate->RealCell = [](const QModelIndex& i) -> std::pair<int, int> {
            const auto* m = qobject_cast<const TGridModel*>(i.model());
            if (!m) return {-1, -1};
            return {m->RealCol(i), m->RealRow(i)};
        };
        delegate->EditorOf = [this](int col, int) { return editor_->EditorType(col); };
        delegate->KppList = [this] {
            QStringList out;
            for (const std::string& k : editor_->KppList()) out << Q(k);
            return out;
        };
        view->setItemDelegate(delegate);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // Both objects are watched: key presses arrive at the view, mouse presses at its viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        TGridModel* model = view->GridModel();
        // The editor judges cells of its current tab only, so a view of any other tab refuses
        // editing.
        model->CanEditCell = [this, t](int col, int row) { return t == editor_->Tab() && editor_->CanEditCell(col, row); };
        model->CellEdited = [this](int col, int row, const std::string& text) { return SG_CellValidate(col, row, text); };
        view->FilterSelect = [this](int col, const std::string& v) {
            // Only these two values go to the editor; for any other the callback returns false and
            // leaves it untouched.
            if (v != TextGrid::kClearFilter && v != kMinusFilter) return false;
            editor_->SelectFilter(col, v);
            return true;
        };
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, view](const QModelIndex& i) {
            // Signals raised during a refill, or by a view whose tab is not current, must not
            // change the editor's selection.
            if (filling_ || view != CurrentView()) return;
            SG_SelectCell(view->GridModel()->RealCol(i), view->GridModel()->RealRow(i));
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            const QModelIndex i = view->indexAt(p);
            // The clicked cell is recorded first, because pmRefPopup needs the reference page that
            // SG_MouseDown works out.
            SG_MouseDown(view->GridModel()->RealCol(i), view->GridModel()->RealRow(i));
            pmRefPopup();
            pmRef_->popup(view->viewport()->mapToGlobal(p));
        });
        views_[static_cast<std::size_t>(t)] = view;

        // The sales page shares its width 3 to 2 with a box of movements, which stays hidden until
        // SG_SelectCell meets a sales row.
        if (t == fRashod) {
            auto* split = new QHBoxLayout;
            split->addWidget(view, 3);
            GB_1_ = new QGroupBox(page);
            GB_1_->setObjectName(QStringLiteral("GB_1"));
            auto* box = new QVBoxLayout(GB_1_);
            SG_Dvizh_ = new TGridView(&editor_->MovementRows(), GB_1_);
            SG_Dvizh_->setObjectName(QStringLiteral("SG_Dvizh"));
            SG_1_ = new TGridView(&editor_->MovementSums(), GB_1_);
            SG_1_->setObjectName(QStringLiteral("SG_1"));
            SG_1_->setMaximumHeight(70);
            box->addWidget(SG_Dvizh_, 1);
            box->addWidget(SG_1_);
            GB_1_->hide();
            split->addWidget(GB_1_, 2);
            lay->addLayout(split, 1);
        } else {
            lay->addWidget(view, 1);
        }
        pgc1_->addTab(page, U(info.Caption));
    }
    root->addWidget(pgc1_, 1);
    // Connected only after the pages are added, since adding the first one already emits
    // currentChanged.
    connect(pgc1_, &QTabWidget::currentChanged, this, &TfmMove::pgc1Change);

    lblRowErrPrih_ = new QLabel(this);
    lblRowErrPrih_->setObjectName(QStringLiteral("lblRowErrPrih"));
    root->addWidget(lblRowErrPrih_);
    sb_ = new QStatusBar(this);
    sb_->setObjectName(QStringLiteral("sb"));
    sb_->setSizeGripEnabled(false);
    // Panels are numbered from 1, as in the editor's StatusPanel; the second one takes the spare
    // width.
    for (int p = 1; p <= 5; ++p) {
        auto* l = new QLabel(sb_);
        l->setObjectName(QStringLiteral("sbPanel%1").arg(p));
        l->setMinimumWidth(140);
        sb_->addWidget(l, p == 2 ? 1 : 0);
        panels_[static_cast<std::size_t>(p)] = l;
    }
    root->addWidget(sb_);
    MoveToolbarTo(0);
}

void TfmMove::BuildMenu() {
    pmRef_ = new QMenu(this);
    pmRef_->setObjectName(QStringLiteral("pmRef"));
    auto add = [this](QMenu* m, const char* name, const char* caption, void (TfmMove::*slot)()) {
        QAction* a = m->addAction(U(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    mniN11_ = add(pmRef_, "mniN11", "Фильтр по текущему значению", &TfmMove::mniN11Click);
    mniN12_ = add(pmRef_, "mniN12", "Очистить фильтр в &столбце", &TfmMove::mniN12Click);
    mniN13_ = add(pmRef_, "mniN13", "Очистить все фильтры", &TfmMove::mniN13Click);
    pmRef_->addSeparator();
    N_Ref_ = add(pmRef_, "N_Ref", "Добавить из справочника", &TfmMove::N_RefClick);
    mniN14_ = add(pmRef_, "mniN14", "Добавить из остатков", &TfmMove::mniN14Click);
    pmRef_->addSeparator();
    N3_ = add(pmRef_, "N3", "Вставить", &TfmMove::N3Click);
    N2_ = add(pmRef_, "N2", "Копировать", &TfmMove::N2Click);
    pmRef_->addSeparator();
    N1_ = add(pmRef_, "N1", "Отменить удаление (текущая строка)", &TfmMove::N1Click);
    N7_ = add(pmRef_, "N7", "Отменить удаление (все строки)", &TfmMove::N7Click);
    QMenu* corr = pmRef_->addMenu(U("Корректировка"));
    corr->setObjectName(QStringLiteral("mniCorrect"));
    N8_ = add(corr, "N8", "Замена КПП своей организ. (одна строка)", &TfmMove::N8Click);
    // The items are brought up to date each time the menu opens, whichever way it is opened.
    connect(pmRef_, &QMenu::aboutToShow, this, &TfmMove::pmRefPopup);
}

// The editor's tab decides, not the tab widget's. During a switch the widget is already on the new
// page while the editor still holds the old one.
TGridView* TfmMove::CurrentView() const { return views_[static_cast<std::size_t>(editor_->Tab())]; }

QString TfmMove::PanelText(int panel) const {
    // A number outside 1 to 5 gives an empty text.
    if (panel < 1 || panel > 5) return {};
    return panels_[static_cast<std::size_t>(panel)]->text();
}

// --- set-up and refills ---------------------------------------------------------------

void TfmMove::FormCreate() {
    // Setting the tab below emits currentChanged; with filling_ set pgc1Change ignores it, so no
    // leave check runs during set-up.
    filling_ = true;
    editor_->FormCreate();
    cbAllKvart_->clear();
    for (const std::string& q : editor_->QuarterList()) cbAllKvart_->addItem(Q(q));
    cbAllKvart_->setCurrentIndex(editor_->QuarterIndex());
    FillKppList();
    {
        QSignalBlocker block(dtp_WorkDate_);
        dtp_WorkDate_->setDate(ToQDate(editor_->WorkDate()));
    }
    pgc1_->setCurrentIndex(editor_->Tab());
    MoveToolbarTo(editor_->Tab());
    filling_ = false;
    ShowLabels();
    ShowStatus();
    ApplyToolbarState();
    // This comes after filling_ is lowered, so that the first cell's selection reaches the editor.
    FocusFirstDataCell();
}

void TfmMove::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    FormShow();
}

void TfmMove::FormShow() {
    for (auto& [cap, made] : captions_) {
        // The caption is as wide as its buttons together plus 8: widths of 50 and 60 give 118.
        int w = 0;
        for (QToolButton* b : made) w += b->sizeHint().width();
        cap->setFixedWidth(w + 8);
    }
    pnl_Decl_->setEnabled(true);
    // A leave check answered while the editor was hidden may have refilled a grid.
    AfterEdit();
}

void TfmMove::ShowDataAll() {
    // The refill can move the views' current cells, and those signals are to be ignored until it
    // ends.
    filling_ = true;
    editor_->ShowDataAll();
    filling_ = false;
    AfterEdit();
}

void TfmMove::ShowDataGrid() {
    filling_ = true;
    editor_->ShowDataGrid();
    filling_ = false;
    AfterEdit();
}

void TfmMove::ShowLabels() {
    // The sixth tab has no error label, so the loop stops at five.
    for (int t = 0; t < 5; ++t) SetLabel(errLabels_[static_cast<std::size_t>(t)], editor_->ErrLabel(t).Label);
    SetLabel(lblRowErrPrih_, editor_->Hint());
}

void TfmMove::ShowStatus() {
    for (int p = 1; p <= 5; ++p) panels_[static_cast<std::size_t>(p)]->setText(Q(editor_->StatusPanel(p)));
}

// First the editor's own state is applied, then the buttons whose callback is empty are disabled
// on top of it. It has to run again after a callback is assigned, or that button stays as it was.
void TfmMove::ApplyToolbarState() {
    const TToolbarState s = editor_->ToolbarState();
    for (int b = 0; b < tbButtonCount; ++b) buttons_[static_cast<std::size_t>(b)]->setEnabled(s.Enabled[static_cast<std::size_t>(b)]);
    // A button whose screen was not handed to the editor stays disabled.
    const std::pair<TToolButton, bool> hooks[] = {{tbImport, bool(Import)},
                                                  {tbFind, bool(FindReplace)},
                                                  {tbReplace, bool(FindReplace)},
                                                  {tbAutoRash, bool(AutoExpense)},
                                                  {tbOst, bool(PercentOfBalance)}};
    for (const auto& [b, there] : hooks)
        if (!there) buttons_[static_cast<std::size_t>(b)]->setEnabled(false);
    buttons_[tbAutoRash]->setVisible(s.MiscVisible);
    buttons_[tbOst]->setVisible(s.MiscVisible);
    // The caption's parent is the whole group, so group and caption disappear together with their
    // buttons.
    if (capMisc_) capMisc_->parentWidget()->setVisible(s.MiscVisible);
}

// Call this after anything that may change rows, errors or totals; it reads the editor's state and
// changes no data.
void TfmMove::AfterEdit() {
    ShowLabels();
    ShowStatus();
    ApplyToolbarState();
}

// All tabs share one toolbar, which moves to the top of the page shown. Nothing is done if it is
// already there.
void TfmMove::MoveToolbarTo(int tab) {
    QVBoxLayout* lay = pageLayouts_[static_cast<std::size_t>(tab)];
    if (!lay || pnl_Decl_->parentWidget() == pages_[static_cast<std::size_t>(tab)]) return;
    pnl_Decl_->setParent(pages_[static_cast<std::size_t>(tab)]);
    lay->insertWidget(0, pnl_Decl_);
    // setParent hides a widget, so it has to be shown again.
    pnl_Decl_->show();
}

void TfmMove::FocusCell(int col, int row) {
    TGridView* v = CurrentView();
    v->setFocus();
    // A cell that becomes current is selected by the view's signal already; the selection
    // of a sale fills its movement box from the whole register, which is not done twice.
    const std::uint64_t selected = selections_;
    v->FocusCell(col, row);
    // An unchanged count means the view's signal did not run the selection, for example because
    // the cell was already current, so it is run here. If the count went from 7 to 8, it has been
    // done.
    if (selections_ == selected) SG_SelectCell(v->CurrentCol(), v->CurrentRow());
}

void TfmMove::FollowSelection() {
    TGridView* v = CurrentView();
    const TextGrid& g = editor_->Current();
    int col = v ? v->CurrentCol() : -1, row = v ? v->CurrentRow() : -1;
    // After a refill the old position may lie outside the data rows; the first displayed data row
    // then takes over, provided there is one.
    if (v && !g.IsDataRow(row) && g.DataRowCount() > 0) {
        col = g.FixedCols();
        row = g.RealRowIndex(g.FixedRows());
        v->FocusCell(col, row);
    }
    // This runs even if the position is unchanged, because the row there may now hold other data.
    SG_SelectCell(col, row);
}

void TfmMove::FocusLastDataRow() {
    const TextGrid& g = editor_->Current();
    if (g.DataRowCount() == 0) return;
    // Footer rows are skipped: with 1 fixed row, 5 data rows and 1 footer there are 7 displayed
    // rows, and 7 - 1 - 1 = 5 is the last data row, counted from 0.
    const int displayed = g.DisplayRowCount() - g.FooterRows() - 1;
    const int row = g.RealRowIndex(displayed);
    if (row >= 0) FocusCell(g.FixedCols(), row);
}

void TfmMove::FocusFirstDataCell() {
    const TextGrid& g = editor_->Current();
    if (g.DataRowCount() == 0) {
        // With no rows the selection is passed on as -1, so that status, hint and movement box do
        // not keep showing a row that is gone.
        SG_SelectCell(-1, -1);
        return;
    }
    // The position is a displayed one; with a filter on, RealRowIndex finds the grid row behind
    // it.
    FocusCell(g.FixedCols(), g.RealRowIndex(g.FixedRows()));
}

// --- tabs, quarter, division, working date ----------------------------------------------

bool TfmMove::pgc1Changing() {
    // The result is false only when a save was tried and failed; the row at fault is then shown
    // and the caller must not leave.
    const TLeaveCheck r = RunLeaveCheck(st_, editor_.get(), msg_);
    if (r.SaveFailed) ShowFailedRow(r.FailedRow);
    return !r.SaveFailed;
}

void TfmMove::ShowFailedRow(int row) {
    AfterEdit();
    const TextGrid& g = editor_->Current();
    // The column is kept if possible: a current column of -1 with one fixed column becomes 1, the
    // first one that is not fixed.
    if (g.IsDataRow(row)) FocusCell(std::max(CurrentView()->CurrentCol(), g.FixedCols()), row);
}

void TfmMove::pgc1Change(int index) {
    if (filling_ || index < 0 || index == editor_->Tab()) return;
    // The tab widget has already switched, but the editor has not, so the check still applies to
    // the tab being left.
    const TLeaveCheck left = RunLeaveCheck(st_, editor_.get(), msg_);
    if (left.SaveFailed) {
        // The edits of the tab left are still unsaved: that tab stays shown.
        filling_ = true;
        // Setting the tab back emits currentChanged again; filling_ stops it from starting a
        // second check.
        pgc1_->setCurrentIndex(editor_->Tab());
        filling_ = false;
        ShowFailedRow(left.FailedRow);
        return;
    }
    filling_ = true;
    // The editor changes first, because CurrentView and everything refreshed afterwards go by its
    // tab.
    editor_->ChangeTab(index);
    MoveToolbarTo(index);
    filling_ = false;
    if (GB_1_ && index != fRashod) GB_1_->hide();
    AfterEdit();
    FocusFirstDataCell();
}

void TfmMove::cbAllKvartChange(int index) {
    // The switch reloads every tab: the edits of the tab shown are offered for saving
    // first, and a failed save keeps the quarter.
    if (index >= 0 && index != editor_->QuarterIndex() && !pgc1Changing()) {
        const QSignalBlocker block(cbAllKvart_);
        cbAllKvart_->setCurrentIndex(editor_->QuarterIndex());
        return;
    }
    filling_ = true;
    editor_->ChangeQuarter(index);
    // The combo is set from the editor's answer and not from the requested index, so it shows the
    // quarter actually in force.
    cbAllKvart_->setCurrentIndex(editor_->QuarterIndex());
    {
        QSignalBlocker block(dtp_WorkDate_);
        dtp_WorkDate_->setDate(ToQDate(editor_->WorkDate()));
    }
    filling_ = false;
    AfterEdit();
    FocusFirstDataCell();
}

void TfmMove::SelectTab(int tab) {
    // This passes through pgc1Change and its leave check, so after a failed save the old tab
    // remains.
    if (tab >= 0 && tab < pgc1_->count()) pgc1_->setCurrentIndex(tab);
}

void TfmMove::SelectQuarter(int index) {
    {
        QSignalBlocker block(cbAllKvart_);
        // The combo is set silently; the grids are then refilled from the editor's present state.
        cbAllKvart_->setCurrentIndex(index);
    }
    ShowDataAll();
}

void TfmMove::LoadQuarterList(int index) {
    QSignalBlocker block(cbAllKvart_);
    cbAllKvart_->clear();
    for (const std::string& q : editor_->QuarterList()) cbAllKvart_->addItem(Q(q));
    cbAllKvart_->setCurrentIndex(index);
}

void TfmMove::FillKppList() {
    QSignalBlocker block(cbKPP_);
    cbKPP_->clear();
    for (const std::string& k : editor_->KppList()) cbKPP_->addItem(Q(k));
    // findText gives -1 for a division not in the list. Without any selected division the combo is
    // left with no choice.
    int at = cbKPP_->findText(Q(st_.SelKpp.str()));
    // A division that is no longer listed gives way to the main one.
    if (at < 0 && !st_.SelKpp.str().empty()) {
        // MainKppIndex is used as a position in this combo, so the combo has to keep the order of
        // the divisions in the state. The editor is told of the replacement, as a change made in
        // code does not reach cbKPPChange.
        at = MainKppIndex(st_);
        if (at >= 0) editor_->ChangeKpp(cbKPP_->itemText(at).toStdString());
    }
    cbKPP_->setCurrentIndex(at);
}

void TfmMove::cbKPPChange(int index) {
    if (index >= 0) editor_->ChangeKpp(cbKPP_->itemText(index).toStdString());
}

void TfmMove::dtp_WorkDateChange() { editor_->SetWorkDate(FromQDate(dtp_WorkDate_->date())); }

// --- cells --------------------------------------------------------------------------------

void TfmMove::SG_SelectCell(int col, int row) {
    // Each selection is counted; FocusCell compares the count to see whether the view's signal has
    // already done this work.
    ++selections_;
    // The editor must take the cell first: the status, the hint and the movement caption read
    // below all belong to its selection.
    editor_->SelectCell(col, row);
    ShowStatus();
    SetLabel(lblRowErrPrih_, editor_->Hint());
    if (GB_1_) {
        const bool sale = editor_->Tab() == fRashod && editor_->Current().IsDataRow(row);
        // The box is shown for a data row on the sales tab only, so a header, a footer or an empty
        // grid hides it.
        GB_1_->setVisible(sale);
        if (sale) {
            GB_1_->setTitle(Q(editor_->MovementCaption()));
            SG_Dvizh_->AutoSizeColumns();
            SG_1_->AutoSizeColumns();
        }
    }
}

void TfmMove::SG_MouseDown(int col, int row) {
    // The clicked cell is kept apart from the current one: N1Click uses its row, and the reference
    // page found for its column goes to N_RefClick.
    clickCol_ = col;
    clickRow_ = row;
    refPage_ = editor_->MenuState(col).ReferencePage;
}

// A replaced cell takes the same path as a typed one, so it is checked, refreshed and counted
// alike.
bool TfmMove::ReplaceCell(int col, int row, const std::string& text) { return SG_CellValidate(col, row, text); }

bool TfmMove::SG_CellValidate(int col, int row, const std::string& text) {
    const bool taken = editor_->SetCellText(col, row, text);
    AfterEdit();
    // The cell is selected again whether or not the text was taken, so the hint and movement box
    // reflect the row as it now is.
    SG_SelectCell(col, row);
    return taken;
}

bool TfmMove::eventFilter(QObject* watched, QEvent* event) {
    if (closing_) return false;
    TGridView* v = CurrentView();
    // Only the current tab's view is served. While the tabs are being built that view may still be
    // null, which matches no watched object.
    if (watched == v && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Returning true stops the key here, before the grid handles it.
        if (SG_KeyDown(k->key(), k->modifiers())) return true;
    }
    if (v && watched == v->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        const QModelIndex i = v->indexAt(m->position().toPoint());
        // The press is only noted, not consumed, so the grid still selects the cell.
        SG_MouseDown(v->GridModel()->RealCol(i), v->GridModel()->RealRow(i));
    }
    return QWidget::eventFilter(watched, event);
}

bool TfmMove::SG_KeyDown(int key, Qt::KeyboardModifiers mods) {
    // Ctrl must be the only modifier, apart from the keypad flag, so that End on the keypad works
    // too. Ctrl+Shift+C, for example, is left to the grid.
    if ((mods & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    switch (key) {
    case Qt::Key_End: {
        const TextGrid& g = editor_->Current();
        int last = -1;
        // The search goes upwards from the row above the footer and stops at the first displayed
        // row that has a grid row behind it.
        for (int d = g.DisplayRowCount() - 1 - g.FooterRows(); d >= g.FixedRows() && last < 0; --d) last = g.RealRowIndex(d);
        if (last >= 0) FocusCell(std::max(CurrentView()->CurrentCol(), g.FixedCols()), last);
        return true;
    }
    case Qt::Key_C: btn_CopyClick(); return true;
    case Qt::Key_V:
        // The shortcut obeys the button's state. The key counts as handled even when the button is
        // disabled, so the grid does not act on it.
        if (buttons_[tbPast]->isEnabled()) btn_PastClick();
        return true;
    case Qt::Key_Y:
        if (buttons_[tbDelR]->isEnabled()) btn_DelRClick();
        return true;
    default: return false;
    }
}

// --- toolbar ------------------------------------------------------------------------------

void TfmMove::btn_SaveClick() {
    // The column is read before saving, because a refill may move the current cell.
    const int col = CurrentView()->CurrentCol();
    filling_ = true;
    const TSaveResult r = editor_->Save();
    filling_ = false;
    AfterEdit();
    // After a failed save the failed row is shown in the same column; otherwise the cursor goes to
    // the first data cell.
    if (!r.Ok && editor_->Current().IsDataRow(r.FailedRow))
        FocusCell(std::max(col, editor_->Current().FixedCols()), r.FailedRow);
    else
        FocusFirstDataCell();
}

void TfmMove::btn_ImportClick() {
    if (Import) Import(*this);
    AfterEdit();
}

void TfmMove::btn_ExportClick() {
    QtFileDialogs fallback(this);
    // The caller's dialogs are preferred; the Qt ones on the stack live until the export is over.
    FileDialogs& dialogs = dialogs_ ? *dialogs_ : static_cast<FileDialogs&>(fallback);
    // The toolbar is locked while the export runs, so that its buttons cannot start another
    // command in the meantime.
    pnl_Decl_->setEnabled(false);
    RunRegisterExport(editor_->Tab(), editor_->Current(), dialogs, msg_, bar_);
    pnl_Decl_->setEnabled(true);
}

void TfmMove::btn_FindClick() {
    if (FindReplace) FindReplace(*this, false);
}

void TfmMove::btn_ReplaceClick() {
    if (FindReplace) FindReplace(*this, true);
}

void TfmMove::btn_CopyClick() {
    TGridView* v = CurrentView();
    QApplication::clipboard()->setText(Q(editor_->CopyCell(v->CurrentCol(), v->CurrentRow())));
}

void TfmMove::btn_PastClick() {
    TGridView* v = CurrentView();
    const QString text = QApplication::clipboard()->text();
    // A clipboard without visible text is ignored, so a paste cannot blank a cell this way.
    if (text.trimmed().isEmpty()) return;
    // The position is noted before pasting, and the same cell is selected again afterwards.
    const int col = v->CurrentCol(), row = v->CurrentRow();
    editor_->Paste(col, row, text.toStdString());
    AfterEdit();
    SG_SelectCell(col, row);
}

void TfmMove::btn_AddRClick() {
    // On the moves tab a row is not added in the grid but through a dialog, which is made once and
    // kept for later use.
    if (editor_->Tab() == fMove) {
        if (!fmMoving_) {
            fmMoving_ = new TfmMoving(st_, this);
            fmMoving_->FindDialog = [this](TfmMoving& d) {
                if (TfmReplace* r = FindReplaceDialog(window())) r->ShowFind(d.View());
            };
        }
        fmMoving_->TypeF = fMoving;
        fmMoving_->Prepare(st_.SelKpp.str());
        // A failed write is told here and leaves the dialog open.
        fmMoving_->OkPressed = [this](TfmMoving& d) {
            std::string error;
            // AddMoves may refill the grids while the dialog is still open, so selection signals
            // are ignored meanwhile.
            filling_ = true;
            const bool ok = editor_->AddMoves(d.Grid(), d.KppSourse, d.KppRecipient, &error);
            filling_ = false;
            if (!ok && !error.empty()) msg_.ShowMsg(error, mkError);
            return ok;
        };
        // The dialog's result is not needed: the moves are written in OkPressed, and the screen is
        // refreshed either way.
        RunDialog(*fmMoving_);
        AfterEdit();
        FocusFirstDataCell();
        return;
    }
    const int row = editor_->AddRow();
    AfterEdit();
    // A negative row means none was added, and the cursor then stays. Column 3 is the one N8Click
    // reads as the row's division.
    if (row >= 0) FocusCell(3, row);
}

void TfmMove::DeleteCurrentRow() {
    TGridView* v = CurrentView();
    const int col = v->CurrentCol(), row = v->CurrentRow();
    // With the cursor on a header or footer, or in an empty grid, there is nothing to delete.
    if (!editor_->Current().IsDataRow(row)) return;
    const int next = editor_->DeleteRow(row);
    AfterEdit();
    // The editor names the row to go to; it is tested again because the last data row may just
    // have gone.
    if (editor_->Current().IsDataRow(next)) FocusCell(std::max(col, editor_->Current().FixedCols()), next);
}

void TfmMove::btn_DelRClick() { DeleteCurrentRow(); }

void TfmMove::btn_DelAllClick() {
    editor_->DeleteAllRows();
    AfterEdit();
}

void TfmMove::btn_DupRClick() {
    TGridView* v = CurrentView();
    const int col = v->CurrentCol(), row = v->CurrentRow();
    if (!editor_->Current().IsDataRow(row)) return;
    const int copy = editor_->DuplicateRow(row);
    AfterEdit();
    // The cursor moves to the copy in the same column; a negative result means no copy was made.
    if (copy >= 0) FocusCell(col, copy);
}

void TfmMove::btAutoRashClick() {
    if (AutoExpense) AutoExpense(*this);
    AfterEdit();
}

void TfmMove::btnOstClick() {
    if (PercentOfBalance) PercentOfBalance(*this);
}

void TfmMove::GotoError(bool forward) {
    TGridView* v = CurrentView();
    int col = -1, row = -1;
    // The search starts from the current row in the given direction. If it finds nothing, the
    // cursor does not move.
    if (editor_->FindError(forward, v->CurrentRow(), col, row)) FocusCell(col, row);
}

// Despite their names, these two step back to the previous error and forward to the next one.
void TfmMove::btn_FirstErrClick() { GotoError(false); }
void TfmMove::btn_LastErrClick() { GotoError(true); }

// --- popup menu ---------------------------------------------------------------------------

void TfmMove::pmRefPopup() {
    const TMenuState m = editor_->MenuState(CurrentView()->CurrentCol());
    mniN14_->setEnabled(m.FromBalances);
    // Three things are needed: a column the editor fills from a reference, a page known from the
    // last click, and a chooser to open.
    N_Ref_->setEnabled(m.FromReference && refPage_ >= 0 && bool(ReferenceChooser));
    mniN11_->setEnabled(m.Filters);
    mniN12_->setEnabled(m.Filters);
    // The paste item copies the toolbar button's state, so both follow one rule.
    N3_->setEnabled(buttons_[tbPast]->isEnabled());
    N8_->setEnabled(editor_->CanMoveRowToDivision(CurrentView()->CurrentRow()));
}

void TfmMove::N1Click() {
    // The row is the one last clicked, which need not be the current one.
    editor_->UndoDelete(clickRow_);
    AfterEdit();
}

void TfmMove::N7Click() {
    editor_->UndoDeleteAll();
    AfterEdit();
}

void TfmMove::N2Click() { btn_CopyClick(); }
void TfmMove::N3Click() { btn_PastClick(); }

void TfmMove::N_RefClick() {
    if (ReferenceChooser) ReferenceChooser(*this, refPage_);
    AfterEdit();
}

void TfmMove::mniN11Click() {
    TGridView* v = CurrentView();
    const int col = v->CurrentCol(), row = v->CurrentRow();
    if (col < 0 || !editor_->Current().IsDataRow(row)) return;
    // The text of the current cell itself becomes the filter value for its column.
    v->ChooseFilter(col, Q(editor_->Current().Cell(col, row)));
}

void TfmMove::mniN12Click() {
    const int col = CurrentView()->CurrentCol();
    if (col < 0) return;
    CurrentView()->ChooseFilter(col, QString::fromUtf8(TextGrid::kClearFilter));
}

void TfmMove::mniN13Click() {
    TextGrid& g = editor_->Current();
    // Clearing and reapplying are bracketed as one update, so the views need not follow the steps
    // in between.
    g.BeginUpdate();
    g.ClearFilters();
    g.ApplyFilter();
    g.EndUpdate();
}

void TfmMove::mniN14Click() {
    if (!fmAllOst_) fmAllOst_ = new TfmAllOst(st_, this);
    if (RunDialog(*fmAllOst_) != QDialog::Accepted) return;
    const TEANOst& chosen = fmAllOst_->ostEAN;
    // The list is searched by division and code joined without a separator: 123456789 and
    // 4600000000000 make one key of 22 characters.
    const int i = st_.SLOstatkiKpp->IndexOf(chosen.SelfKpp + chosen.EAN13);
    // A code that was only typed has no division, so it is not taken; nor is a balance no longer
    // in the list.
    if (chosen.EAN13.empty() || chosen.SelfKpp.empty() || i < 0) return;
    const int row = editor_->AddFromBalance(CurrentView()->CurrentRow(), *st_.SLOstatkiKpp->Objects(i));
    AfterEdit();
    if (row >= 0) FocusCell(6, row);
}

void TfmMove::N8Click() {
    TGridView* v = CurrentView();
    const int row = v->CurrentRow();
    if (!editor_->CanMoveRowToDivision(row)) return;
    // Column 3 holds the row's present division, which is left out of the choices below.
    const std::string current = editor_->Current().Cell(3, row);
    std::string chosen;
    bool ok = false;
    if (ChooseKpp) {
        ok = ChooseKpp(current, chosen);
    } else {
        QInputDialog d(this);
        d.setObjectName(QStringLiteral("fmSelKPP"));
        d.setWindowTitle(U("Выбор КПП"));
        d.setLabelText(U("КПП"));
        QStringList items;
        for (const std::string& k : editor_->KppList())
            if (k != current) items << Q(k);
        d.setComboBoxItems(items);
        d.setComboBoxEditable(false);
        // With no other division to offer, the dialog is not run and the command ends.
        ok = !items.isEmpty() && RunDialog(d) == QDialog::Accepted;
        chosen = d.textValue().toStdString();
    }
    if (!ok || chosen.empty()) return;
    // Moving the row may refill the grid, so signals are held back and the cursor is placed afresh
    // afterwards.
    filling_ = true;
    editor_->MoveRowToDivision(row, chosen);
    filling_ = false;
    AfterEdit();
    FocusFirstDataCell();
}

void TfmMove::Button1Click() {
    if (ShowMain) ShowMain();
}

// --- the main window ----------------------------------------------------------------------

void RegisterMoveEditor(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                        FileDialogs* dialogs, std::function<void(TfmMove&)> setup,
                        std::function<TextGrid*()> queryGrid) {
    // One function sets the look of the navigation, both here at the start and later as the
    // editor's hook.
    auto look = [&work](bool value) {
        const TNavigationLook l = EnableNavigation(value);
        work.SetNavigationLook(l.Enabled, l.GroupColor, l.ButtonColor);
    };
    look(true);
    // The factory captures work, state, messenger and clock by reference, so they must outlive the
    // registered screen.
    work.RegisterScreen("sb_MoveProduction", [&work, &state, &messenger, &clock, dialogs, look, setup,
                                              queryGrid](QWidget* parent) -> QWidget* {
        db::Database* main = MainConnection(state).Get();
        db::Database* ref = RefConnection(state).Get();
        // The editor needs both databases; if either is not open, no screen is made.
        if (!main || !ref) return nullptr;
        TMoveEditorHooks h;
        h.EnableNavigation = look;
        h.EnableMainWindow = [&work](bool on) { work.setEnabled(on); };
        h.CreateQueryGrid = queryGrid;
        auto* fm = new TfmMove(state, *main, *ref, messenger, clock, std::move(h), dialogs, &work.ProgressWindow(),
                               parent);
        fm->ShowMain = [&work] {
            work.sb_MainClick();
            work.JvRoll_DeclExpand();
        };
        fm->FindReplace = EditorFindReplace(&work);
        // The constructor set the buttons before FindReplace existed, so they are set again.
        // Callbacks joined below are taken into account when FormShow runs AfterEdit.
        fm->ApplyToolbarState();
        SetReferenceChoosers(*fm, state);
        JoinBalanceDialogs(*fm, state, &messenger, dialogs);
        // The caller's set-up runs last and can therefore replace any callback assigned above.
        if (setup) setup(*fm);
        return fm;
    });
    work.LeaveCheck = [&work, &state, &messenger] {
        auto* fm = qobject_cast<TfmMove*>(work.Screen(QStringLiteral("sb_MoveProduction")));
        // If the editor has not been opened, the check runs with a null editor. The result is
        // false only after a failed save, and the row at fault is then shown.
        const TLeaveCheck r = RunLeaveCheck(state, fm ? &fm->Editor() : nullptr, messenger);
        if (r.SaveFailed && fm) fm->ShowFailedRow(r.FailedRow);
        return !r.SaveFailed;
    };
}

} // namespace dh::ui

#include "moc_dfmMove.cpp"
