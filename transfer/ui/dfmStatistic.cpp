/*
 * Leads the report through a chain of steps: the chosen list entry gives dBeg_ and dEnd_, the
 * build button combines that period with the average prices into table_, and grid_ displays
 * table_. The export takes table_, not the grid. Choosing a period or accepting the price window
 * empties table_, so figures made from former inputs do not linger. The price window works on the
 * same prices_ object that the build reads.
 */
#include "transfer/ui/dfmStatistic.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/OrgSettings.h"
#include "core/SavedFile.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "register/ui/ReportParts.h"
#include "transfer/ui/dfmCena.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
} // namespace

// The price file is chosen once, from the organization current at this moment, and nothing here
// chooses it again later.
TfmStatistic::TfmStatistic(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
                           Desktop& desktop, QWidget* parent)
    : QWidget(parent),
      st_(state),
      msg_(messenger),
      clock_(clock),
      dialogs_(dialogs),
      desktop_(desktop),
      prices_(OrgIniFile(state.CurOrg.Inn)) {
    setObjectName(QStringLiteral("fmStatistic"));
    setWindowTitle(U("Статистика"));
    RunDialog = [](QDialog& d) { return d.exec(); };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* lbl1 = new QLabel(U("Отчетность в статистику"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    QFont f = lbl1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    lbl1->setFont(f);
    root->addWidget(lbl1);

    auto* pnl = new QWidget(this);
    pnl->setObjectName(QStringLiteral("pnl1"));
    auto* row = new QHBoxLayout(pnl);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = MakeButton(pnl, "btn1", "Вернуться на главную");
    row->addWidget(back);
    row->addSpacing(12);
    cbbAllKvart_ = new QComboBox(pnl);
    cbbAllKvart_->setObjectName(QStringLiteral("cbbAllKvart"));
    cbbAllKvart_->setMinimumWidth(170);
    row->addWidget(cbbAllKvart_);
    row->addWidget(new QLabel(U("c"), pnl));
    dtpDBeg_ = MakeDatePicker(pnl, "dtpDBeg");
    row->addWidget(dtpDBeg_);
    row->addWidget(new QLabel(U("по"), pnl));
    dtpDEnd_ = MakeDatePicker(pnl, "dtpDEnd");
    row->addWidget(dtpDEnd_);
    // The pickers only show the period the list chose.
    for (QDateEdit* d : {dtpDBeg_, dtpDEnd_}) {
        d->setReadOnly(true);
        d->setButtonSymbols(QAbstractSpinBox::NoButtons);
        d->setCalendarPopup(false);
    }
    auto* build = MakeButton(pnl, "btn2", "Сформировать отчет", true);
    row->addWidget(build);
    row->addStretch(1);
    auto* exp = MakeButton(pnl, "btn3", "Экспорт в Excel", true);
    auto* prices = MakeButton(pnl, "btn4", "Средние цены", true);
    row->addWidget(exp);
    row->addWidget(prices);
    root->addWidget(pnl);

    SetStatGridHeader(grid_);
    SG_Stat_ = new TGridView(&grid_, this);
    SG_Stat_->setObjectName(QStringLiteral("SG_Stat"));
    SG_Stat_->setWordWrap(true);
    SG_Stat_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    SG_Stat_->horizontalHeader()->setMinimumHeight(60);
    root->addWidget(SG_Stat_, 1);

    connect(back, &QPushButton::clicked, this, &TfmStatistic::btn1Click);
    // Only the user's choice raises activated, which is why CreateStatistic calls the slot itself.
    connect(cbbAllKvart_, &QComboBox::activated, this, &TfmStatistic::cbbAllKvartChange);
    connect(build, &QPushButton::clicked, this, &TfmStatistic::btn2Click);
    connect(exp, &QPushButton::clicked, this, &TfmStatistic::btn3Click);
    connect(prices, &QPushButton::clicked, this, &TfmStatistic::btn4Click);

    std::string error;
    // A failure here is reported, but the screen still opens.
    if (!prices_.EnsureDefaults(&error)) msg_.ShowMsg(error, mkError);
    // Comes last because it reaches the list, both date pickers, the grid and its view.
    CreateStatistic();
    new TChangeFollower(st_.Notice, this, [this](TChanges c) {
        if (c.Has(TChange::WorkingYear)) CreateStatistic();
    });
}

// As a child, the view would otherwise be deleted by QWidget's destructor, after grid_ had already
// been destroyed.
TfmStatistic::~TfmStatistic() {
    // The view watches the grid, a member: the view goes first.
    delete SG_Stat_;
}

void TfmStatistic::CreateStatistic() {
    // The year comes from the working date, not directly from today's date; cbbAllKvartChange
    // derives it the same way, so the entries are read back with the year they were made for.
    const int year = YearOf(GetCurDate(st_, clock_, st_.CurKvart));
    {
        const QSignalBlocker b(cbbAllKvart_);
        cbbAllKvart_->clear();
        // Stands in for a null SLKvart, so the period entries can be asked for in either case.
        const TStringList empty;
        for (const std::string& e : StatPeriodEntries(st_.SLKvart ? *st_.SLKvart : empty, year))
            cbbAllKvart_->addItem(QString::fromStdString(e));
        cbbAllKvart_->setCurrentIndex(0);
    }
    // Brings the dates, the table and the grid into line with the entry just selected, since no
    // signal does it.
    cbbAllKvartChange();
}

void TfmStatistic::cbbAllKvartChange() {
    const int year = YearOf(GetCurDate(st_, clock_, st_.CurKvart));
    StatPeriodOfEntry(cbbAllKvart_->currentText().toStdString(), year, dBeg_, dEnd_);
    {
        const QSignalBlocker b1(dtpDBeg_), b2(dtpDEnd_);
        dtpDBeg_->setDate(ToQDate(dBeg_));
        dtpDEnd_->setDate(ToQDate(dEnd_));
    }
    // Emptied together with the grid, so an export cannot write the former period's figures after
    // a new choice.
    table_.Clear();
    SetStatGridHeader(grid_);
    SG_Stat_->resizeRowsToContents();
}

// table_ is assigned only once the prices are read and the whole table is computed. If any of that
// throws, the message is shown and the previous table and grid stay as they were.
void TfmStatistic::btn2Click() {
    try {
        const auto rus = prices_.Read(kCenaSection);
        const auto imp = prices_.Read(kCenaImpSection);
        table_ = FillStatTable(BuildStatistics(st_, dBeg_, dEnd_), rus, imp);
    } catch (const std::exception& e) {
        msg_.ShowMsg(e.what(), mkError);
        return;
    }
    FillStatGrid(table_, grid_);
}

void TfmStatistic::btn3Click() {
    try {
        // Goes to the export in place of the desktop itself, so that afterwards it can be asked
        // what became of opening the file.
        TOpenWatch watch(desktop_);
        std::string saved;
        // A false result brings no report of a saved file. The last argument of the report is true
        // only if opening was asked for and did not succeed; if it was not asked for, or it
        // succeeded, the argument is false.
        if (ExportStatistics(table_, dialogs_, watch, ProgramFolderOf(st_), &saved, StatOrgOf(st_)))
            ReportSavedFiles(msg_, {saved}, watch.Asked() && !watch.Opened());
    } catch (const std::exception& e) {
        msg_.ShowMsg(e.what(), mkError);
    }
}

void TfmStatistic::btn4Click() {
    // Made on first use and kept for later calls; as a child it is deleted with this window.
    if (!cena_) cena_ = new TfmCena(prices_, msg_, this);
    // Any result other than Accepted keeps the report on screen.
    if (RunDialog(*cena_) != QDialog::Accepted) return;
    // The prices changed: the report must be built again.
    table_.Clear();
    // Filling from the emptied table brings the grid into line with it, so the old figures do not
    // stay on view.
    FillStatGrid(table_, grid_);
}

void TfmStatistic::btn1Click() {
    if (ShowMain) ShowMain();
}

} // namespace dh::ui

#include "moc_dfmStatistic.cpp"
