/*
 * Shows receipts by supplier for a period in two grids, a total and a breakdown by product kind.
 * The period dBeg_ to dEnd_ is the shared state: the program's quarter, a quarter picked in the
 * combo box or the two date pickers set it, and FillFormSaler then rebuilds both lists and grids
 * from it. Find and export act on the grid of the active tab.
 */
#include "register/ui/dfmSaler.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmReplace.h"
#include "register/ui/ReportParts.h"
#include "transfer/RegisterExports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
}  // namespace

TfmSaler::TfmSaler(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
                   TfmReplace* replace, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), desktop_(desktop), replace_(replace) {
    setObjectName(QStringLiteral("fmSaler"));
    setWindowTitle(U("Поставщики"));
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
    row->addWidget(new QLabel(U("c"), pnl1));
    dtpDBeg_ = MakeDatePicker(pnl1, "dtpDBeg");
    row->addWidget(dtpDBeg_);
    row->addWidget(new QLabel(U("по"), pnl1));
    dtpDEnd_ = MakeDatePicker(pnl1, "dtpDEnd");
    row->addWidget(dtpDEnd_);
    auto* form = MakeButton(pnl1, "SpeedButton1", "Сформировать отчет", true);
    row->addWidget(form);
    row->addStretch(1);
    auto* find = MakeButton(pnl1, "btn5", "НАЙТИ", true);
    auto* exp = MakeButton(pnl1, "SpeedButton5", "ЭКСПОРТ", true);
    row->addWidget(find);
    row->addWidget(exp);
    top->addWidget(pnl1);

    pgc1_ = new QTabWidget(this);
    pgc1_->setObjectName(QStringLiteral("pgc1"));
    SG_Saler_ = new TGridView(&sgSaler_, pgc1_);
    SG_Saler_->setObjectName(QStringLiteral("SG_Saler"));
    SG_SalerFNS_ = new TGridView(&sgSalerFns_, pgc1_);
    SG_SalerFNS_->setObjectName(QStringLiteral("SG_SalerFNS"));
    // The order of these two calls matters: ActiveView takes page 0 for the total grid and any
    // other index for the grid by kind.
    AddTabPage(pgc1_, "ts_Saler", "Итог", SG_Saler_);
    AddTabPage(pgc1_, "ts_SalerFNS", "группа АП", SG_SalerFNS_);
    top->addWidget(pgc1_, 1);
    for (TGridView* v : {SG_Saler_, SG_SalerFNS_}) SortOnHeaderClick(v);

    connect(back, &QPushButton::clicked, this, &TfmSaler::Button1Click);
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmSaler::cbAllKvartChange);
    connect(form, &QPushButton::clicked, this, &TfmSaler::SpeedButton1Click);
    connect(find, &QPushButton::clicked, this, &TfmSaler::btn5Click);
    connect(exp, &QPushButton::clicked, this, &TfmSaler::SpeedButton5Click);
    // Without a find dialog the button is disabled; btn5Click still checks the pointer, as it is a
    // public slot.
    find->setEnabled(replace_ != nullptr);
    // Needs the combo box, pickers and grids built above, and gives the screen its first report
    // before any change is followed.
    CreateSaler();
    // A new working year starts the screen over; changed rows, references or divisions are
    // formed again for the period shown when the screen is next shown.
    const TChanges later = TChanges(TChange::RegisterRows).Add(TChange::References).Add(TChange::Divisions);
    new TChangeFollower(
        st_.Notice, this,
        [this](TChanges c) {
            // Tested first because CreateSaler also forms the report, so rows changed along with
            // the year need no second pass.
            if (c.Has(TChange::WorkingYear))
                CreateSaler();
            else
                FillFormSaler();
        },
        nullptr, later);
}

TfmSaler::~TfmSaler() {
    // The views watch the grids, which are members: the views go first.
    delete pgc1_;
    // The lists are emptied only after the views have been deleted.
    ClearSL(total_);
    ClearSL(perFns_);
}

TGridView* TfmSaler::ActiveView() const { return pgc1_->currentIndex() == 0 ? SG_Saler_ : SG_SalerFNS_; }

// Copies the period into the pickers with their signals blocked, so that setting the first date
// cannot announce a half-updated period.
void TfmSaler::SetPickers() {
    const QSignalBlocker b1(dtpDBeg_), b2(dtpDEnd_);
    dtpDBeg_->setDate(ToQDate(dBeg_));
    dtpDEnd_->setDate(ToQDate(dEnd_));
}

// Starts the screen over on the program's current quarter. When no valid quarter and year are set,
// the period stays as it was, which is 0 for both dates on the first call.
void TfmSaler::CreateSaler() {
    FillQuarterCombo(cbAllKvart_, st_);
    if (st_.CurKvart >= 1 && st_.CurKvart <= 4 && st_.CurYear > 0) {
        dBeg_ = Kvart_Beg(st_.CurKvart, st_.CurYear);
        // The period ends on the quarter's own end date, unlike the balances screen, which takes
        // the day after it.
        dEnd_ = Kvart_End(st_.CurKvart, st_.CurYear);
    }
    SetPickers();
    FillFormSaler();
}

void TfmSaler::FillFormSaler() {
    // Qualified, since the unqualified name would find this method and not the namespace function
    // that does the work.
    dh::FillFormSaler(st_, dBeg_, dEnd_, total_, perFns_, sgSaler_, sgSalerFns_);
    SG_Saler_->AutoSizeColumns();
    SG_SalerFNS_->AutoSizeColumns();
}

void TfmSaler::cbAllKvartChange() {
    int kvart = 0, year = 0;
    // A caption that does not name a quarter leaves the period, the pickers and the grids
    // untouched.
    if (!QuarterOfCaption(cbAllKvart_->currentText(), kvart, year)) return;
    dBeg_ = Kvart_Beg(kvart, year);
    dEnd_ = Kvart_End(kvart, year);
    SetPickers();
    FillFormSaler();
}

// Dates edited in the pickers take effect only here; until then the grids keep showing the period
// they were formed for.
void TfmSaler::SpeedButton1Click() {
    dBeg_ = FromQDate(dtpDBeg_->date());
    dEnd_ = FromQDate(dtpDEnd_->date());
    FillFormSaler();
}

void TfmSaler::SpeedButton5Click() {
    // Exports just the grid in front; both tabs share the same first numeric column.
    RunGridExport(*ActiveView()->Grid(), kSalerFirstNumeric, dialogs_, desktop_, msg_);
}

void TfmSaler::btn5Click() {
    if (replace_) replace_->ShowFind(ActiveView());
}

void TfmSaler::Button1Click() {
    if (ShowMain) ShowMain();
}

} // namespace dh::ui

#include "moc_dfmSaler.cpp"
