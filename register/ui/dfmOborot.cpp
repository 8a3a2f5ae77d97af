/*
 * Shows the turnover of a period in two grids, one by division and EAN and one by EAN alone. The
 * period lives in dBeg_ and dEnd_: CreateOborot and the quarter combo set it and push it into the
 * date pickers, while edits of the pickers write it back. New figures come through FillFormOborot,
 * which refills both grids and resets the column check list; the unit and column switches work on
 * grids already filled. Find, export and the filter act on the tab shown, and the move buttons
 * hand a tab number to OpenEditorTab.
 */
#include "register/ui/dfmOborot.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmReplace.h"
#include "register/ReportGrids.h"
#include "register/ui/ReportParts.h"
#include "transfer/RegisterExports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
// These are page positions in pgc1_ and must follow the order of the AddTabPage calls in the
// constructor.
constexpr int kTabKpp = 0, kTabEan = 1;
}  // namespace

TfmOborot::TfmOborot(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
                     TfmReplace* replace, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), desktop_(desktop), replace_(replace) {
    setObjectName(QStringLiteral("fmOborot"));
    setWindowTitle(U("Оборот"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    auto* pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto* row1 = new QHBoxLayout(pnl1);
    row1->setContentsMargins(0, 0, 0, 0);
    auto* back = MakeButton(pnl1, "Button1", "Вернуться на главную");
    row1->addWidget(back);
    row1->addSpacing(12);
    cbAllKvart_ = new QComboBox(pnl1);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    cbAllKvart_->setMinimumWidth(170);
    row1->addWidget(cbAllKvart_);
    row1->addWidget(new QLabel(U("c"), pnl1));
    dtpDBeg_ = MakeDatePicker(pnl1, "dtpDBeg");
    row1->addWidget(dtpDBeg_);
    row1->addWidget(new QLabel(U("по"), pnl1));
    dtpDEnd_ = MakeDatePicker(pnl1, "dtpDEnd");
    row1->addWidget(dtpDEnd_);
    auto* form = MakeButton(pnl1, "SpeedButton1", "Сформировать отчет", true);
    row1->addWidget(form);
    row1->addStretch(1);
    auto* find = MakeButton(pnl1, "btn5", "НАЙТИ", true);
    auto* exp = MakeButton(pnl1, "SpeedButton5", "ЭКСПОРТ", true);
    row1->addWidget(find);
    row1->addWidget(exp);
    top->addWidget(pnl1);

    auto* pnl2 = new QWidget(this);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    auto* row2 = new QHBoxLayout(pnl2);
    row2->setContentsMargins(0, 0, 0, 0);
    auto* units = new QGroupBox(pnl2);
    units->setObjectName(QStringLiteral("gbUnits"));
    auto* unitsLay = new QHBoxLayout(units);
    unitsLay->addWidget(new QLabel(U("Количество  "), units));
    rb2_ = new QRadioButton(U("в \"шт\""), units);
    rb2_->setObjectName(QStringLiteral("rb2"));
    rb1_ = new QRadioButton(U("в \"дал\""), units);
    rb1_->setObjectName(QStringLiteral("rb1"));
    rb2_->setChecked(true);
    unitsLay->addWidget(rb2_);
    unitsLay->addWidget(rb1_);
    row2->addWidget(units);

    auto* vis = new QGroupBox(U("Видимость столбцов"), pnl2);
    vis->setObjectName(QStringLiteral("gbVisible"));
    auto* visLay = new QVBoxLayout(vis);
    visLay->setContentsMargins(4, 2, 4, 2);
    chklstVisible_ = new QListWidget(vis);
    chklstVisible_->setObjectName(QStringLiteral("chklstVisible"));
    // The position in this list is the group number that chklstVisibleClickCheck passes on: 0 for
    // the producer columns, 1 for the supplier columns. Reordering the entries would make a tick
    // switch the wrong group.
    for (const char* t : {"Данные производителя", "Данные поставщика"}) {
        auto* it = new QListWidgetItem(U(t), chklstVisible_);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    chklstVisible_->setFixedHeight(46);
    chklstVisible_->setMinimumWidth(190);
    visLay->addWidget(chklstVisible_);
    row2->addWidget(vis);

    GB_Move_ = new QGroupBox(U("Переход к ..."), pnl2);
    GB_Move_->setObjectName(QStringLiteral("GB_Move"));
    auto* pnl3 = new QWidget(GB_Move_);
    pnl3->setObjectName(QStringLiteral("pnl3"));
    auto* moveLay = new QHBoxLayout(pnl3);
    moveLay->setContentsMargins(0, 0, 0, 0);
    // The four buttons share the width equally.
    QPushButton* moves[4] = {MakeButton(pnl3, "btn1", "Расход"), MakeButton(pnl3, "btn2", "Возврат поставщику"),
                             MakeButton(pnl3, "btn4", "Возврат от покупателей"), MakeButton(pnl3, "btn3", "Брак")};
    for (QPushButton* b : moves) moveLay->addWidget(b, 1);
    auto* gbLay = new QVBoxLayout(GB_Move_);
    gbLay->addWidget(pnl3);
    row2->addWidget(GB_Move_, 1);
    top->addWidget(pnl2);

    pgc1_ = new QTabWidget(this);
    pgc1_->setObjectName(QStringLiteral("pgc1"));
    SG_EANKpp_ = new TGridView(&sgKpp_, pgc1_);
    SG_EANKpp_->setObjectName(QStringLiteral("SG_EANKpp"));
    SG_EAN_ = new TGridView(&sgEan_, pgc1_);
    SG_EAN_->setObjectName(QStringLiteral("SG_EAN"));
    AddTabPage(pgc1_, "ts_KppEan", "КПП и EAN", SG_EANKpp_);
    AddTabPage(pgc1_, "ts_EAN", "EAN", SG_EAN_);
    top->addWidget(pgc1_, 1);

    pm1_ = new QMenu(this);
    pm1_->setObjectName(QStringLiteral("pm1"));
    QAction* n1 = pm1_->addAction(U("Фильтр по текущему значению"));
    n1->setObjectName(QStringLiteral("N1"));
    connect(n1, &QAction::triggered, this, &TfmOborot::N1Click);
    for (TGridView* v : {SG_EAN_, SG_EANKpp_}) {
        // One menu serves both grids. For a scroll area the requested point is relative to the
        // viewport, so it is mapped to the screen from there and not from the view.
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& p) { pm1_->popup(v->viewport()->mapToGlobal(p)); });
        SortOnHeaderClick(v);
    }

    connect(back, &QPushButton::clicked, this, &TfmOborot::Button1Click);
    // activated, like clicked on the radio buttons below, is sent only for the user's action. The
    // code can therefore refill the combo or check a unit button without running these slots;
    // dateChanged and itemChanged have no such limit and need signal blockers.
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmOborot::cbAllKvartChange);
    connect(dtpDBeg_, &QDateEdit::dateChanged, this, &TfmOborot::dtpDBegChange);
    connect(dtpDEnd_, &QDateEdit::dateChanged, this, &TfmOborot::dtpDEndChange);
    connect(form, &QPushButton::clicked, this, &TfmOborot::SpeedButton1Click);
    connect(rb1_, &QRadioButton::clicked, this, &TfmOborot::rb1Click);
    connect(rb2_, &QRadioButton::clicked, this, &TfmOborot::rb2Click);
    connect(chklstVisible_, &QListWidget::itemChanged, this, &TfmOborot::chklstVisibleClickCheck);
    connect(moves[0], &QPushButton::clicked, this, &TfmOborot::btn1Click);
    connect(moves[1], &QPushButton::clicked, this, &TfmOborot::btn2Click);
    // The array follows the order on screen, not the names, so btn4 sits at index 2 and btn3 at
    // index 3.
    connect(moves[2], &QPushButton::clicked, this, &TfmOborot::btn4Click);
    connect(moves[3], &QPushButton::clicked, this, &TfmOborot::btn3Click);
    connect(find, &QPushButton::clicked, this, &TfmOborot::btn5Click);
    connect(exp, &QPushButton::clicked, this, &TfmOborot::SpeedButton5Click);
    find->setEnabled(replace_ != nullptr);
    // An empty hook greys out the move buttons until a real one is supplied.
    SetOpenEditorTab({});
    // The first fill has to wait until the combo, pickers, tabs and check list exist, since it
    // touches them all.
    CreateOborot();
    // A new working year starts the screen over; changed rows, references or divisions are
    // formed again for the period shown when the screen is next shown.
    const TChanges later = TChanges(TChange::RegisterRows).Add(TChange::References).Add(TChange::Divisions);
    new TChangeFollower(
        st_.Notice, this,
        [this](TChanges c) {
            // CreateOborot ends in a fill of its own, so when a new year arrives together with
            // other changes this branch covers them too and the grids are filled once.
            if (c.Has(TChange::WorkingYear))
                CreateOborot();
            else
                FillFormOborot();
        },
        nullptr, later);
}

TfmOborot::~TfmOborot() {
    // The views watch the grids, which are members: the views go first.
    delete pgc1_;
    ClearSL(perEan_);
    ClearSL(perKpp_);
}

// The enabled state of the buttons is tied to the hook here; assigning OpenEditorTab directly
// would leave the group as it was. The member is tested and not the parameter, which has been
// moved from.
void TfmOborot::SetOpenEditorTab(std::function<void(int tab)> open) {
    OpenEditorTab = std::move(open);
    GB_Move_->setEnabled(bool(OpenEditorTab));
}

// Find, export and the filter all ask here, so they work on the grid the user is looking at.
TGridView* TfmOborot::ActiveView() const { return pgc1_->currentIndex() == kTabKpp ? SG_EANKpp_ : SG_EAN_; }

void TfmOborot::SetPickers() {
    // setDate would send dateChanged, and the handlers would copy the pickers back into dBeg_ and
    // dEnd_. The blockers keep the flow one way until the method returns.
    const QSignalBlocker b1(dtpDBeg_), b2(dtpDEnd_);
    dtpDBeg_->setDate(ToQDate(dBeg_));
    dtpDEnd_->setDate(ToQDate(dEnd_));
}

void TfmOborot::CreateOborot() {
    rb2_->setChecked(true);
    FillQuarterCombo(cbAllKvart_, st_);
    // A quarter outside 1 to 4, or a year of 0 or less, gives no period: the dates keep the values
    // they had, and the fill below still runs with them.
    if (st_.CurKvart >= 1 && st_.CurKvart <= 4 && st_.CurYear > 0) {
        dBeg_ = Kvart_Beg(st_.CurKvart, st_.CurYear);
        dEnd_ = Kvart_End(st_.CurKvart, st_.CurYear);
    }
    SetPickers();
    FillFormOborot();
}

void TfmOborot::FillFormOborot() {
    // The dh:: is needed, because inside the class the plain name finds this method, which takes
    // no arguments. The result says whether the division page is to be shown.
    const bool perKpp = dh::FillFormOborot(st_, dBeg_, dEnd_, perEan_, perKpp_, sgEan_, sgKpp_);
    pgc1_->setTabVisible(kTabKpp, perKpp);
    // With the division page hidden, the EAN page is made current so that ActiveView does not
    // return a grid the user cannot see. When the division page comes back, the current tab is
    // left alone.
    if (!perKpp) pgc1_->setCurrentIndex(kTabEan);
    // A fill shows what its hidden columns leave; the check list starts over.
    const QSignalBlocker block(chklstVisible_);
    // Unblocked, clearing a ticked item would run chklstVisibleClickCheck and switch a column
    // group in the grids just filled.
    for (int i = 0; i < chklstVisible_->count(); ++i) chklstVisible_->item(i)->setCheckState(Qt::Unchecked);
    // Sizing comes after the fill because the widths depend on the new contents.
    SG_EAN_->AutoSizeColumns();
    SG_EANKpp_->AutoSizeColumns();
}

void TfmOborot::cbAllKvartChange() {
    rb2_->setChecked(true);
    int kvart = 0, year = 0;
    // kvart and year are filled from the caption. A caption that yields no quarter leaves the
    // period and the rows untouched.
    if (!QuarterOfCaption(cbAllKvart_->currentText(), kvart, year)) {
        pgc1_->setVisible(true);
        return;
    }
    dBeg_ = Kvart_Beg(kvart, year);
    dEnd_ = Kvart_End(kvart, year);
    // The pickers must show the chosen quarter, since SpeedButton1Click takes the period from them
    // and would otherwise go back to the earlier dates.
    SetPickers();
    // The tabs are hidden while both grids are refilled, so no half-built state is painted, and
    // they return when the columns have been sized.
    pgc1_->setVisible(false);
    FillFormOborot();
    pgc1_->setVisible(true);
}

// Only the date is stored; the grids keep the old period until the next fill, whatever starts it.
void TfmOborot::dtpDBegChange() { dBeg_ = FromQDate(dtpDBeg_->date()); }
void TfmOborot::dtpDEndChange() { dEnd_ = FromQDate(dtpDEnd_->date()); }

void TfmOborot::SpeedButton1Click() {
    // Both ends are read from the pickers again, so the report matches the dates on screen whether
    // or not a change handler ran before.
    dBeg_ = FromQDate(dtpDBeg_->date());
    dEnd_ = FromQDate(dtpDEnd_->date());
    FillFormOborot();
    // The fill shows pieces; checking the button here is no unit switch.
    rb2_->setChecked(true);
}

// true selects pieces, false in rb1Click selects dal. Both grids are switched together, so the
// unit stays the same when the user changes the tab.
void TfmOborot::rb2Click() {
    ShowTurnoverUnit(sgEan_, true);
    ShowTurnoverUnit(sgKpp_, true);
}

void TfmOborot::rb1Click() {
    ShowTurnoverUnit(sgEan_, false);
    ShowTurnoverUnit(sgKpp_, false);
}

// The new state is read from the item itself, and both grids receive it, including the one on the
// tab not shown.
void TfmOborot::chklstVisibleClickCheck(QListWidgetItem* item) {
    const int i = chklstVisible_->row(item);
    const bool shown = item->checkState() == Qt::Checked;
    ShowTurnoverColumnGroup(sgEan_, i, shown);
    ShowTurnoverColumnGroup(sgKpp_, i, shown);
}

// The group is disabled while the hook is empty, but a slot can also be called directly, hence the
// check here and in the three slots below.
void TfmOborot::btn1Click() {
    if (OpenEditorTab) OpenEditorTab(1);
}
void TfmOborot::btn2Click() {
    if (OpenEditorTab) OpenEditorTab(2);
}
// From here button names and tab numbers part: btn4 opens tab 3 and btn3 opens tab 4.
void TfmOborot::btn4Click() {
    if (OpenEditorTab) OpenEditorTab(3);
}
void TfmOborot::btn3Click() {
    if (OpenEditorTab) OpenEditorTab(4);
}

void TfmOborot::btn5Click() {
    if (replace_) replace_->ShowFind(ActiveView());
}

void TfmOborot::SpeedButton5Click() {
    // The same kTurnoverFirstNumeric goes with either grid, so a change to the columns of one has
    // to keep it valid for both.
    RunGridExport(*ActiveView()->Grid(), kTurnoverFirstNumeric, dialogs_, desktop_, msg_);
}

void TfmOborot::N1Click() { FilterByCurrentValue(ActiveView()); }

void TfmOborot::Button1Click() {
    if (ShowMain) ShowMain();
}

} // namespace dh::ui

#include "moc_dfmOborot.cpp"
