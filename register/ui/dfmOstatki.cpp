/*
 * Shows product balances as of one day in two grids, per division and for the whole organisation,
 * and starts the transfer of a balance to another division. The day d_ drives the screen: a chosen
 * quarter, the report button or a new working year sets it, and FillFormOstatki then rebuilds the
 * lists and both grids from it. The transfer takes the current row of the division grid, looks up
 * its supplier and product in ostKpp_, runs the move dialog and hands the answer to
 * MoveBalanceToKpp.
 */
#include "register/ui/dfmOstatki.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmReplace.h"
#include "register/BalanceMove.h"
#include "register/Movements.h"
#include "register/ReportGrids.h"
#include "register/ui/ReportParts.h"
#include "register/ui/dfmMoves.h"
#include "transfer/RegisterExports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
// Positions of the pages in pgc1_. They must match the order of the AddTabPage calls in the
// constructor, or ActiveView, the hiding of the division tab and the menu check would act on the
// wrong page.
constexpr int kTabKpp = 0, kTabEan = 1;
const char* const kMoveFailed = "Перенос продукции не выполнен: ";
const char* const kMoveOutsideYear =
    "Перенос продукции возможен только на дату рабочего года. Выберите дату остатков в рабочем году";
}  // namespace

TfmOstatki::TfmOstatki(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
                       TfmReplace* replace, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), desktop_(desktop), replace_(replace) {
    setObjectName(QStringLiteral("fmOstatki"));
    setWindowTitle(U("Остатки"));
    RunMoves = [](TfmMoves& d) { return d.exec(); };
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    auto* pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto* row = new QHBoxLayout(pnl1);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = MakeButton(pnl1, "Button1", "Вернуться на главную");
    row->addWidget(back);
    row->addSpacing(12);
    cbAllKvart_ = new QComboBox(pnl1);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    cbAllKvart_->setMinimumWidth(170);
    row->addWidget(cbAllKvart_);
    row->addWidget(new QLabel(U("на"), pnl1));
    dtpDEnd_ = MakeDatePicker(pnl1, "dtpDEnd");
    row->addWidget(dtpDEnd_);
    auto* form = MakeButton(pnl1, "btn1", "Сформировать отчет", true);
    row->addWidget(form);
    row->addStretch(1);
    auto* find = MakeButton(pnl1, "btn5", "НАЙТИ", true);
    auto* exp = MakeButton(pnl1, "SpeedButton5", "ЭКСПОРТ", true);
    row->addWidget(find);
    row->addWidget(exp);
    top->addWidget(pnl1);

    pgc1_ = new QTabWidget(this);
    pgc1_->setObjectName(QStringLiteral("pgc1"));
    SG_EANKpp_ = new TGridView(&sgKpp_, pgc1_);
    SG_EANKpp_->setObjectName(QStringLiteral("SG_EANKpp"));
    SG_EAN_ = new TGridView(&sgEan_, pgc1_);
    SG_EAN_->setObjectName(QStringLiteral("SG_EAN"));
    AddTabPage(pgc1_, "ts_KppEan", "КПП и EAN", SG_EANKpp_);
    AddTabPage(pgc1_, "ts_EAN", "EAN", SG_EAN_);
    top->addWidget(pgc1_, 1);
    for (TGridView* v : {SG_EAN_, SG_EANKpp_}) SortOnHeaderClick(v);

    pm1_ = new QMenu(this);
    pm1_->setObjectName(QStringLiteral("pm1"));
    mniMoveOst_ = pm1_->addAction(U("Перенести продукцию на другое КПП"));
    mniMoveOst_->setObjectName(QStringLiteral("mniMoveOst"));
    N1_ = pm1_->addAction(U("Фильтр по текущему значению"));
    N1_->setObjectName(QStringLiteral("N1"));
    connect(pm1_, &QMenu::aboutToShow, this, &TfmOstatki::pm1Popup);
    connect(mniMoveOst_, &QAction::triggered, this, &TfmOstatki::mniMoveOstClick);
    connect(N1_, &QAction::triggered, this, &TfmOstatki::N1Click);
    SG_EANKpp_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested point is in viewport coordinates, so it is mapped through the viewport;
    // mapping through the view itself would shift the menu by the size of the headers.
    connect(SG_EANKpp_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pm1_->popup(SG_EANKpp_->viewport()->mapToGlobal(p)); });

    connect(back, &QPushButton::clicked, this, &TfmOstatki::Button1Click);
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmOstatki::cbAllKvartChange);
    connect(form, &QPushButton::clicked, this, &TfmOstatki::btn1Click);
    connect(find, &QPushButton::clicked, this, &TfmOstatki::btn5Click);
    connect(exp, &QPushButton::clicked, this, &TfmOstatki::SpeedButton5Click);
    find->setEnabled(replace_ != nullptr);
    // Comes after all widgets exist, because it fills the combo box, the picker and both grids.
    CreateOstatki();
    // A new working year starts the screen over; changed rows, references or divisions are
    // formed again for the period shown when the screen is next shown.
    const TChanges later = TChanges(TChange::RegisterRows).Add(TChange::References).Add(TChange::Divisions);
    new TChangeFollower(
        st_.Notice, this,
        [this](TChanges c) {
            // The working year is tested first: CreateOstatki ends in FillFormOstatki, so other
            // changes reported together with it are covered as well.
            if (c.Has(TChange::WorkingYear))
                CreateOstatki();
            else
                FillFormOstatki();
        },
        nullptr, later);
}

TfmOstatki::~TfmOstatki() {
    // The views watch the grids, which are members: the views go first.
    delete pgc1_;
    // ostKpp_, built with false where the other two lists are built with true, is emptied before
    // them.
    ostKpp_.Clear();
    ClearSL(perKpp_);
    ClearSL(perEan_);
}

TGridView* TfmOstatki::ActiveView() const { return pgc1_->currentIndex() == kTabKpp ? SG_EANKpp_ : SG_EAN_; }

// Resets the screen to the program's current quarter and forms the report. If that quarter or year
// is not set, d_ keeps its earlier value, which is 0 on the first call.
void TfmOstatki::CreateOstatki() {
    FillQuarterCombo(cbAllKvart_, st_);
    // The balance day is the day after the quarter's end: a quarter that ends on 31 March gives 1
    // April.
    if (st_.CurKvart >= 1 && st_.CurKvart <= 4 && st_.CurYear > 0) d_ = Kvart_End(st_.CurKvart, st_.CurYear) + 1;
    // Keeps the picker from signalling a date change that the user did not make; the block lasts
    // until the method returns.
    const QSignalBlocker block(dtpDEnd_);
    dtpDEnd_->setDate(ToQDate(d_));
    FillFormOstatki();
}

void TfmOstatki::FillFormOstatki() {
    // The qualifier is needed because this method hides the namespace function of the same name.
    // The result tells whether the division tab is to be shown.
    const bool perKpp = dh::FillFormOstatki(st_, d_, perEan_, perKpp_, ostKpp_, sgEan_, sgKpp_);
    pgc1_->setTabVisible(kTabKpp, perKpp);
    // With the division page hidden, the other one must be current, so that find, filter and
    // export, which go through ActiveView, work on a grid the user can see.
    if (!perKpp) pgc1_->setCurrentIndex(kTabEan);
    SG_EAN_->AutoSizeColumns();
    SG_EANKpp_->AutoSizeColumns();
}

// Moves the balance day to the chosen quarter, using the same day-after rule as CreateOstatki. A
// caption that is not a quarter leaves the day and the grids as they are.
void TfmOstatki::cbAllKvartChange() {
    int kvart = 0, year = 0;
    if (QuarterOfCaption(cbAllKvart_->currentText(), kvart, year)) {
        pgc1_->setVisible(false);
        d_ = Kvart_End(kvart, year) + 1;
        const QSignalBlocker block(dtpDEnd_);
        dtpDEnd_->setDate(ToQDate(d_));
        FillFormOstatki();
    }
    // Stands outside the condition, so the tabs are shown again on both paths.
    pgc1_->setVisible(true);
}

// The picker is read only here, so a date typed into it has no effect until the report is
// requested.
void TfmOstatki::btn1Click() {
    d_ = FromQDate(dtpDEnd_->date());
    FillFormOstatki();
}

void TfmOstatki::btn5Click() {
    if (replace_) replace_->ShowFind(ActiveView());
}

void TfmOstatki::SpeedButton5Click() {
    RunGridExport(*ActiveView()->Grid(), kBalanceFirstNumeric, dialogs_, desktop_, msg_);
}

// A move needs the division tab in front and at least two divisions in the list, since with one
// there is nowhere to move to.
void TfmOstatki::pm1Popup() {
    mniMoveOst_->setEnabled(pgc1_->currentIndex() == kTabKpp && pgc1_->isTabVisible(kTabKpp) && st_.SLKpp &&
                            st_.SLKpp->Count() >= 2);
}

void TfmOstatki::mniMoveOstClick() {
    // Evaluates the condition afresh, because this slot can also be called without the menu having
    // been opened.
    pm1Popup();
    if (!mniMoveOst_->isEnabled()) return;
    const int row = SG_EANKpp_->CurrentRow();
    if (!sgKpp_.IsDataRow(row)) return;
    // The dialog is created on first use and kept, so each field set below must be overwritten on
    // every call or it would carry over from the previous row.
    if (!fmMoves_) fmMoves_ = new TfmMoves(st_, window());
    TfmMoves& d = *fmMoves_;
    d.EAN13 = sgKpp_.Cell(kBalanceEanCol, row).substr(0, 13);
    d.KPP1 = sgKpp_.Cell(kBalanceKppCol, row).substr(0, 9);
    d.Ost = sgKpp_.Float(kBalanceOstCol, row);
    // Emptied first, so a row that FindBalance does not find cannot keep the previous row's
    // supplier and product.
    d.sal = TSaler{};
    d.prod = TProduction{};
    // The supplier and product of the balance shown, whatever quarter the program works in.
    if (const TMove* m = FindBalance(ostKpp_, d.KPP1, d.EAN13)) {
        d.sal = *m->sal;
        d.prod = *m->product;
    }
    // The move is made on the day whose balance is shown, so that it changes no other
    // period; the register holds the working year only.
    if (st_.NowYear != 0 && YearOf(d_) != st_.NowYear) {
        msg_.ShowMsg(kMoveOutsideYear, mkError);
        return;
    }
    d.FormShow();
    if (RunMoves(d) != QDialog::Accepted) return;
    db::Database* db = MainConnection(st_).Get();
    // This text is shown when there is no connection: the condition below then stops at db and
    // MoveBalanceToKpp is not called to report an error of its own.
    std::string err = "нет соединения с базой данных";
    if (db && MoveBalanceToKpp(st_, *db, d.KPP1, d.KPP2, d.prod, d.sal, d.Kolvo, &err, d_)) {
        // The working quarter's lists (the dashboard's counts, the editor's tabs) take the
        // two new rows too.
        if (st_.CurDBeg != 0 && st_.CurDEnd != 0) RecomputeMovements(st_, st_.CurDBeg, st_.CurDEnd);
        msg_.ShowMsg(kMoveBalanceDone, mkInfo);
    }
    else
        msg_.ShowMsg(kMoveFailed + err, mkError);
}

void TfmOstatki::N1Click() { FilterByCurrentValue(ActiveView()); }

void TfmOstatki::Button1Click() {
    if (ShowMain) ShowMain();
}

} // namespace dh::ui

#include "moc_dfmOstatki.cpp"
