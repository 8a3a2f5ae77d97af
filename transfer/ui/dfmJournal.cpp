/*
 * Keeps one grid, one grid view and one tab page for each division in SLKpp, all found by the same
 * index as kpps_, the copy of the division list the tabs were made from. The quarter list sets
 * period_, printing fills the grids for that period and reveals tabs, and the export writes the
 * revealed tabs, one workbook each. Since everything hangs on that shared index, the handlers that
 * use the tabs first compare kpps_ with the live list. A rebuild discards the grids and leaves the
 * new tabs hidden until the next print.
 */
#include "transfer/ui/dfmJournal.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/SavedFile.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "register/ui/ReportParts.h"
#include "transfer/ui/dfmSelAllKPP.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
} // namespace

TfmJournal::TfmJournal(TProgramState& state, Messenger& messenger, FileDialogs& dialogs,
                       OrgSettingsStore& settings, Progress* bar, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), settings_(settings), bar_(bar) {
    setObjectName(QStringLiteral("fmJournal"));
    setWindowTitle(U("Журнал"));
    RunDialog = [](QDialog& d) { return d.exec(); };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* lb1 = new QLabel(U("Журнал учета объема розничной продажи "), this);
    lb1->setObjectName(QStringLiteral("lb1"));
    QFont f = lb1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    lb1->setFont(f);
    root->addWidget(lb1);

    auto* pnl = new QWidget(this);
    pnl->setObjectName(QStringLiteral("pnl1"));
    auto* row = new QHBoxLayout(pnl);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = MakeButton(pnl, "btn1", "Вернуться на главную");
    row->addWidget(back);
    row->addSpacing(12);
    auto* lbK = new QLabel(U("Квартал:   "), pnl);
    lbK->setObjectName(QStringLiteral("lbKvart"));
    row->addWidget(lbK);
    cbAllKvart_ = new QComboBox(pnl);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    cbAllKvart_->setMinimumWidth(170);
    row->addWidget(cbAllKvart_);
    auto* print = MakeButton(pnl, "sb_print", "Сформировать журнал", true);
    auto* excel = MakeButton(pnl, "sb_excel", "Экспорт журнала", true);
    row->addWidget(print);
    row->addWidget(excel);
    row->addStretch(1);
    root->addWidget(pnl);

    pgc_KPP_ = new QTabWidget(this);
    pgc_KPP_->setObjectName(QStringLiteral("pgc_KPP"));
    root->addWidget(pgc_KPP_, 1);

    connect(back, &QPushButton::clicked, this, &TfmJournal::btn1Click);
    // activated is emitted for the user's choice only, even when the same entry is picked again,
    // so filling the list in code does not come back through this slot.
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmJournal::cbAllKvartChange);
    connect(print, &QPushButton::clicked, this, &TfmJournal::sb_printClick);
    connect(excel, &QPushButton::clicked, this, &TfmJournal::sb_excelClick);
    // Has to follow the creation of the quarter list and the tab widget, because it fills both.
    CreateJournal();
    // Divisions added or retired get their tabs when the screen is next shown (showEvent).
    new TChangeFollower(st_.Notice, this, [this](TChanges c) {
        // Other kinds of change are ignored here because CreateJournal throws away the journals
        // already built.
        if (c.Has(TChange::WorkingYear)) CreateJournal();
    });
}

// Left to QWidget's destructor, the tab widget would be deleted as a child only after the members,
// grids_ among them, were already gone.
TfmJournal::~TfmJournal() {
    // The views watch the grids: they go first.
    delete pgc_KPP_;
}

void TfmJournal::CreateJournal() {
    int selected = 0;
    const std::vector<std::string> entries = JournalQuarterEntries(st_, selected);
    {
        const QSignalBlocker b(cbAllKvart_);
        cbAllKvart_->clear();
        for (const std::string& e : entries) cbAllKvart_->addItem(QString::fromStdString(e));
        // An empty list has no row to select, and the caption parsed below is then empty too.
        if (!entries.empty()) cbAllKvart_->setCurrentIndex(selected);
    }
    // With the previous year's last quarter as working quarter, the entry shown (the first
    // quarter) is the period: a journal never goes out named after a quarter it was not
    // built for.
    if (!JournalPeriodOfCaption(cbAllKvart_->currentText().toStdString(), period_)) period_ = TJournalPeriod{};
    // The grids are made anew even when the divisions are the same, because their contents belong
    // to the former period.
    BuildTabs();
}

// Compares position by position, so a mere reordering counts as a change: tab i must stand for
// SLKpp entry i. The counts are compared first, which keeps the index into kpps_ within range, and
// a null SLKpp counts as an empty list.
bool TfmJournal::DivisionsChanged() const {
    const int n = st_.SLKpp ? st_.SLKpp->Count() : 0;
    if (n != static_cast<int>(kpps_.size())) return true;
    for (int i = 0; i < n; ++i)
        if (st_.SLKpp->Strings(i) != kpps_[static_cast<std::size_t>(i)]) return true;
    return false;
}

// Takes the pages down before grids_ is cleared, because the views in them hold plain pointers to
// the grids. Then it makes a page for each division in list order, which keeps the tab number
// equal to the index in kpps_, grids_ and views_.
void TfmJournal::BuildTabs() {
    while (pgc_KPP_->count() > 0) {
        QWidget* page = pgc_KPP_->widget(0);
        // removeTab only detaches the page and does not delete it, hence the pointer taken before
        // and the delete after.
        pgc_KPP_->removeTab(0);
        delete page;
    }
    views_.clear();
    grids_.clear();
    kpps_.clear();
    const int n = st_.SLKpp ? st_.SLKpp->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const std::string kpp = st_.SLKpp->Strings(i);
        kpps_.push_back(kpp);
        // Each grid is a separate heap object, so the pointer handed to its view stays valid when
        // the vector grows.
        grids_.push_back(std::make_unique<TextGrid>());
        SetJournalGridHeader(*grids_.back());
        auto* view = new TGridView(grids_.back().get());
        const std::string name = "SG_" + std::to_string(i);
        view->setObjectName(QString::fromStdString(name));
        view->setToolTip(QString());
        views_.push_back(view);
        QWidget* page = AddTabPage(pgc_KPP_, ("tSh_" + std::to_string(i)).c_str(), ("КПП - " + kpp).c_str(), view);
        (void)page;
        // The tab has nothing to show yet; printing reveals it.
        pgc_KPP_->setTabVisible(i, false);
    }
}

bool TfmJournal::TabShown(int tab) const { return pgc_KPP_->isTabVisible(tab); }

void TfmJournal::SetTabShown(int tab, bool shown) {
    pgc_KPP_->setTabVisible(tab, shown);
    if (shown) pgc_KPP_->setCurrentIndex(tab);
}

void TfmJournal::showEvent(QShowEvent* e) {
    // Divisions added since the screen was made get their tabs.
    if (DivisionsChanged()) BuildTabs();
    QWidget::showEvent(e);
}

// Sets the period but builds no journal; that waits for the next print.
void TfmJournal::cbAllKvartChange() {
    if (!JournalPeriodOfCaption(cbAllKvart_->currentText().toStdString(), period_)) return;
    if (DivisionsChanged()) {
        BuildTabs();
        return;
    }
    for (auto& g : grids_) SetJournalGridHeader(*g);
}

// The caller must pass a tab from 0 to TabCount() - 1, since neither vector is checked for range.
void TfmJournal::Build(int tab) {
    BuildJournalGrid(st_, Grid(tab), kpps_[static_cast<std::size_t>(tab)], period_.DBeg, period_.DEnd);
}

void TfmJournal::sb_printClick() {
    // Must come before the count is taken, so that the tabs, SLKpp and the marks in ListSelKpp
    // agree in their numbering.
    if (DivisionsChanged()) BuildTabs();
    const int n = TabCount();
    // A zero Kvart is treated as no period. The test for no tabs also protects the uses of
    // kpps_[0] below.
    if (n == 0 || period_.Kvart == 0) return;
    // A single division needs no choice: the marks are not consulted, and its tab is shown even if
    // the journal has no rows.
    if (n == 1) {
        ProgressScope scope(bar_, "Формирование журнала для КПП " + kpps_[0]);
        Build(0);
        SetTabShown(0, true);
        return;
    }
    // Made at the first need and then kept; as a child of this window it is deleted with it.
    if (!chooser_) chooser_ = new TfmSelAllKPP(st_, settings_, this);
    // Cancelling leaves the tabs of the last print as they were.
    if (RunDialog(*chooser_) != QDialog::Accepted) return;
    ProgressScope scope(bar_, "Формирование журнала для КПП " + kpps_[0]);
    if (bar_) bar_->SetRange(0, n);
    // Clears away the tabs of an earlier print, so that a division no longer marked does not stay
    // on show and get exported.
    for (int i = 0; i < n; ++i) pgc_KPP_->setTabVisible(i, false);
    // Read only after the chooser exists, because its constructor creates ListSelKpp when that is
    // still null.
    const std::vector<int>& marks = *st_.ListSelKpp;
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (bar_) {
            bar_->SetText("Формирование журнала для КПП " + kpps_[static_cast<std::size_t>(i)]);
            // Counts unmarked divisions as well, so the bar always ends at n. With marks 1, 0, 1
            // the positions are 1, 2, 3 while only tabs 0 and 2 are built.
            bar_->SetPosition(i + 1);
            bar_->ProcessEvents();
        }
        if (static_cast<std::size_t>(i) >= marks.size() || marks[static_cast<std::size_t>(i)] != 1) continue;
        Build(i);
        // A journal without rows keeps its tab hidden and so stays out of the export. If tabs 0
        // and 2 were built and 0 is empty, only tab 2 appears and first becomes 2.
        if (Grid(i).DataRowCount() > 0) {
            pgc_KPP_->setTabVisible(i, true);
            if (first < 0) first = i;
        }
    }
    if (first >= 0) pgc_KPP_->setCurrentIndex(first);
}

void TfmJournal::sb_excelClick() {
    // Cleared before the early returns, so Exported() never shows the files of a previous run.
    exported_.clear();
    // The tabs still stand for the former divisions, so nothing is exported from them.
    if (DivisionsChanged()) return;
    std::vector<int> shown;
    for (int i = 0; i < TabCount(); ++i)
        if (TabShown(i)) shown.push_back(i);
    if (shown.empty()) {
        msg_.ShowMsg(kJournalNotBuilt, mkError);
        return;
    }
    const std::string folder = SelectFolder(dialogs_, "Выберите папку для сохранения журнала");
    if (folder.empty()) return;
    std::string failures;
    {
        ProgressScope scope(bar_, "Импортирование журнала для КПП " + kpps_[static_cast<std::size_t>(shown[0])]);
        if (bar_) bar_->SetRange(0, static_cast<int>(shown.size()));
        int step = 0;
        for (int i : shown) {
            const std::string& kpp = kpps_[static_cast<std::size_t>(i)];
            if (bar_) {
                bar_->SetText("Импортирование журнала для КПП " + kpp);
                // Counts only the tabs being exported, to match the range set from shown.size().
                bar_->SetPosition(++step);
                bar_->ProcessEvents();
            }
            std::string file, error;
            // A failed workbook does not stop the others; its file name and reason are collected
            // for one message at the end.
            if (SaveJournalWorkbook(st_, period_.Kvart, period_.Year, folder, kpp, Grid(i), &file, &error))
                exported_.push_back(file);
            else
                failures += "\n\r" + file + ": " + error;
        }
    }
    ReportSavedFiles(msg_, exported_, false);
    // No separator is needed after the colon, because each collected failure begins with its own
    // line break.
    if (!failures.empty()) msg_.ShowMsg("Ошибка сохранения журнала:" + failures, mkError);
}

void TfmJournal::btn1Click() {
    if (ShowMain) ShowMain();
}

} // namespace dh::ui

#include "moc_dfmJournal.cpp"
