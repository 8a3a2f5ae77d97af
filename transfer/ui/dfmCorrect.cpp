/*
 * Compares one supplier's receipts in the register with that supplier's XML files, for a chosen
 * quarter and division. The choices are kept both in the combo boxes and in strings (salInn_,
 * salKpp_, kvartCaption_, kpp_), which the handlers bring up to date. btn1Click does the work: it
 * fills the side grid per division, reads the files into fileRows_, then fills and totals the main
 * grid. Changing the supplier, the division or the file list empties both grids, so old results do
 * not stand beside new choices.
 */
#include "transfer/ui/dfmCorrect.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmWork.h"
#include "transfer/Reconciliation.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
}  // namespace

TfmCorrect::TfmCorrect(TProgramState& state, Messenger& messenger, FileDialogs& dialogs,
                       std::function<db::Database*()> refDb, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), dialogs_(dialogs), refDb_(std::move(refDb)) {
    setObjectName(QStringLiteral("fmCorrect"));
    setWindowTitle(U("Сверка по накладным поставщика"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    auto* pnl = new QWidget(this);
    pnl->setObjectName(QStringLiteral("pnl_Top"));
    auto* row = new QHBoxLayout(pnl);
    row->setContentsMargins(0, 0, 0, 0);
    auto* choices = new QVBoxLayout;
    // Adds a captioned combo box as one line of `choices` and returns it for the caller to keep.
    auto addChoice = [&](const char* caption, const char* name) {
        auto* line = new QHBoxLayout;
        auto* l = new QLabel(U(caption), pnl);
        // Fixes the label at its full text width so that the stretching combo box cannot squeeze
        // it.
        l->setMinimumWidth(l->sizeHint().width());
        line->addWidget(l);
        auto* c = new QComboBox(pnl);
        c->setObjectName(QString::fromLatin1(name));
        c->setMinimumWidth(200);
        line->addWidget(c, 1);
        choices->addLayout(line);
        return c;
    };
    cbbAllKvart_ = addChoice("Квартал:", "cbbAllKvart");
    cbbKPP_ = addChoice("Текущее КПП:", "cbbKPP");
    {
        auto* line = new QHBoxLayout;
        auto* l = new QLabel(U("Поставщик"), pnl);
        line->addWidget(l);
        cbbSal_ = new QComboBox(pnl);
        cbbSal_->setObjectName(QStringLiteral("cbbSal"));
        cbbSal_->setMinimumWidth(220);
        line->addWidget(cbbSal_, 1);
        btn4_ = new QPushButton(U("Обновить"), pnl);
        btn4_->setObjectName(QStringLiteral("btn4"));
        line->addWidget(btn4_);
        choices->addLayout(line);
    }
    row->addLayout(choices);

    auto* gb = new QGroupBox(U("XML файлы поставщика"), pnl);
    gb->setObjectName(QStringLiteral("gb_Files"));
    auto* gbl = new QHBoxLayout(gb);
    lst_file_ = new QListWidget(gb);
    lst_file_->setObjectName(QStringLiteral("lst_file"));
    lst_file_->setMinimumHeight(70);
    gbl->addWidget(lst_file_, 1);
    auto* fileButtons = new QVBoxLayout;
    btn2_ = new QPushButton(U("Добавить"), gb);
    btn2_->setObjectName(QStringLiteral("btn2"));
    btnSal_ = new QPushButton(U("Очистить"), gb);
    btnSal_->setObjectName(QStringLiteral("btnSal"));
    fileButtons->addWidget(btn2_);
    fileButtons->addWidget(btnSal_);
    fileButtons->addStretch(1);
    gbl->addLayout(fileButtons);
    row->addWidget(gb, 1);

    auto* runBox = new QVBoxLayout;
    btn1_ = new QPushButton(U("Сформировать данные по поставщику"), pnl);
    btn1_->setObjectName(QStringLiteral("btn1"));
    QFont f = btn1_->font();
    f.setBold(true);
    btn1_->setFont(f);
    runBox->addWidget(btn1_);
    rb_all_ = new QRadioButton(U("Все данные"), pnl);
    rb_all_->setObjectName(QStringLiteral("rb_all"));
    rb_all_->setChecked(true);
    rb_delta_ = new QRadioButton(U("Расхождение"), pnl);
    rb_delta_->setObjectName(QStringLiteral("rb_delta"));
    runBox->addWidget(rb_all_);
    runBox->addWidget(rb_delta_);
    runBox->addStretch(1);
    row->addLayout(runBox);
    top->addWidget(pnl);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spl_Grids"));
    // Both views show grids that are members of this object, which decides the order of deletion
    // in the destructor.
    SG_Saler_ = new TGridView(&sgSaler_, split);
    SG_Saler_->setObjectName(QStringLiteral("SG_Saler"));
    SG_All_ = new TGridView(&sgAll_, split);
    SG_All_->setObjectName(QStringLiteral("SG_All"));
    split->addWidget(SG_Saler_);
    split->addWidget(SG_All_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    // Room for the side grid's three columns.
    SG_All_->setMinimumWidth(320);
    top->addWidget(split, 1);
    lbl_Skipped_ = new QLabel(this);
    lbl_Skipped_->setObjectName(QStringLiteral("lbl_Skipped"));
    lbl_Skipped_->setWordWrap(true);
    lbl_Skipped_->hide();
    top->addWidget(lbl_Skipped_);

    connect(btn1_, &QPushButton::clicked, this, &TfmCorrect::btn1Click);
    connect(btn2_, &QPushButton::clicked, this, &TfmCorrect::btn2Click);
    connect(btn4_, &QPushButton::clicked, this, &TfmCorrect::btn4Click);
    connect(btnSal_, &QPushButton::clicked, this, &TfmCorrect::btnSalClick);
    // QComboBox emits `activated` for a user's choice only, so the setCurrentIndex calls in this
    // class do not run these handlers.
    connect(cbbAllKvart_, &QComboBox::activated, this, &TfmCorrect::cbbAllKvartChange);
    connect(cbbKPP_, &QComboBox::activated, this, &TfmCorrect::cbbKPPChange);
    connect(cbbSal_, &QComboBox::activated, this, &TfmCorrect::cbbSalChange);
    connect(rb_all_, &QRadioButton::clicked, this, &TfmCorrect::rb_allClick);
    connect(rb_delta_, &QRadioButton::clicked, this, &TfmCorrect::rb_deltaClick);
    // Must follow the creation of the widgets, because it fills the combo boxes and sets up the
    // grids.
    FormCreate();
    // The screen works on the working quarter: a new one, or a new year, starts the
    // comparison over on it.
    new TChangeFollower(st_.Notice, this, [this](TChanges c) {
        // Divisions come first and separately: FillDivisions clears the grids itself when the
        // chosen division is gone, and leaves them alone when it is still listed.
        if (c.Has(TChange::Divisions)) FillDivisions();
        if (c.Has(TChange::WorkingYear) || c.Has(TChange::WorkingQuarter)) {
            CreateCorrect();
            ClearGrids();
        }
    });
}

TfmCorrect::~TfmCorrect() {
    // The views watch the grids, which are members: the views go first.
    delete SG_Saler_;
    delete SG_All_;
}

// The list widget is the sole store of the chosen paths; they are read back from its items in the
// order shown.
std::vector<std::string> TfmCorrect::Files() const {
    std::vector<std::string> out;
    for (int i = 0; i < lst_file_->count(); ++i) out.push_back(lst_file_->item(i)->text().toStdString());
    return out;
}

// isVisible is also false while the screen itself is not shown, so the text is then empty too.
QString TfmCorrect::SkippedText() const { return lbl_Skipped_->isVisible() ? lbl_Skipped_->text() : QString(); }

void TfmCorrect::CreateCorrect() {
    // Clearing and refilling a combo box moves its current index; the blocker keeps those steps
    // from sending signals.
    const QSignalBlocker b(cbbAllKvart_);
    cbbAllKvart_->clear();
    if (st_.SLKvart)
        for (int i = 0; i < st_.SLKvart->Count(); ++i) cbbAllKvart_->addItem(Q(st_.SLKvart->Strings(i)));
    cbbAllKvart_->setCurrentIndex(IndexOfWorkingQuarter(st_));
    // Read back after the selection, so it is empty when no quarter is selected.
    kvartCaption_ = cbbAllKvart_->currentText().toStdString();
}

void TfmCorrect::FillDivisions() {
    const QSignalBlocker b(cbbKPP_);
    cbbKPP_->clear();
    if (st_.SLKpp)
        for (int i = 0; i < st_.SLKpp->Count(); ++i) cbbKPP_->addItem(Q(st_.SLKpp->Strings(i)));
    // The division chosen stays while it is listed.
    const int keep = kpp_.empty() ? -1 : cbbKPP_->findText(Q(kpp_));
    // Falls back to the first division, or to -1 when the list is empty. With "A" and "B" listed,
    // a kept "B" selects 1, while a vanished "C" selects 0.
    cbbKPP_->setCurrentIndex(keep >= 0 ? keep : (cbbKPP_->count() ? 0 : -1));
    // The division has changed or none was chosen before, so kpp_ follows the combo box and the
    // results shown for the former one are dropped.
    if (keep < 0) {
        kpp_ = cbbKPP_->currentText().toStdString();
        ClearGrids();
    }
}

void TfmCorrect::SelectQuarter(int index) {
    // An index outside the list is ignored, so a caller with a different quarter list leaves the
    // selection as it was.
    if (index < 0 || index >= cbbAllKvart_->count()) return;
    const QSignalBlocker b(cbbAllKvart_);
    cbbAllKvart_->setCurrentIndex(index);
    kvartCaption_ = cbbAllKvart_->currentText().toStdString();
}

void TfmCorrect::FillSalers(const std::vector<std::string>& items) {
    const QSignalBlocker b(cbbSal_);
    // Taken before clear() wipes it, so the same supplier can be found again by its text in the
    // new list; otherwise the first one is selected.
    const QString current = cbbSal_->currentText();
    cbbSal_->clear();
    for (const std::string& s : items) cbbSal_->addItem(Q(s));
    const int keep = cbbSal_->findText(current);
    cbbSal_->setCurrentIndex(keep >= 0 ? keep : (cbbSal_->count() ? 0 : -1));
    // Signals are blocked here, so the INN and KPP must be brought up to date by hand.
    RememberSaler();
}

void TfmCorrect::RememberSaler() {
    // With nothing selected both parts are emptied, so that btn1Click does not go on with the
    // former supplier.
    if (cbbSal_->currentIndex() < 0) {
        salInn_.clear();
        salKpp_.clear();
        return;
    }
    SplitSalerItem(cbbSal_->currentText().toStdString(), salInn_, salKpp_);
}

void TfmCorrect::FormCreate() {
    salInn_.clear();
    salKpp_.clear();
    kvartCaption_.clear();
    // Emptied before FillDivisions, which would otherwise look for the old division and keep it.
    kpp_.clear();
    CreateCorrect();
    FillDivisions();
    // Starts from the declared suppliers; FormShow later replaces this list with the one drawn
    // from the receipts.
    FillSalers(SalerItemsFromDeclSalers(st_));
    ClearGrids();
}

void TfmCorrect::FormShow() {
    // Steps in only when nothing is selected though there are entries; a choice already made
    // stays.
    if (cbbAllKvart_->currentIndex() < 0 && cbbAllKvart_->count()) {
        const QSignalBlocker b(cbbAllKvart_);
        cbbAllKvart_->setCurrentIndex(0);
        kvartCaption_ = cbbAllKvart_->currentText().toStdString();
    }
    if (cbbKPP_->currentIndex() < 0 && cbbKPP_->count()) {
        const QSignalBlocker b(cbbKPP_);
        cbbKPP_->setCurrentIndex(0);
        kpp_ = cbbKPP_->currentText().toStdString();
    }
    FillSalers(SalerItemsFromReceipts(st_));
}

void TfmCorrect::showEvent(QShowEvent* e) {
    // The lists are refreshed at each showing, so receipts entered in between can bring in new
    // suppliers.
    QWidget::showEvent(e);
    FormShow();
}

void TfmCorrect::ClearGrids() {
    // The setup calls put the grids back to their empty layout, and the columns are sized again to
    // match. The note on skipped files goes too, as it belongs to the results.
    SetupCorrectGrid(sgSaler_);
    SetupSalerReceiptsGrid(sgAll_);
    lbl_Skipped_->hide();
    SG_Saler_->AutoSizeColumns();
    SG_All_->AutoSizeColumns();
}

void TfmCorrect::btn4Click() { FormShow(); }

void TfmCorrect::cbbAllKvartChange() {
    kvartCaption_ = cbbAllKvart_->currentText().toStdString();
    // Refills the supplier list; a supplier still listed remains selected.
    FormShow();
}

void TfmCorrect::cbbSalChange() {
    rb_all_->setChecked(true);
    ClearGrids();
    // The files came from the former supplier, so they are dropped with the results. cbbKPPChange
    // keeps them, since another division can be compared against the same files.
    lst_file_->clear();
    RememberSaler();
}

void TfmCorrect::cbbKPPChange() {
    rb_all_->setChecked(true);
    ClearGrids();
    kpp_ = cbbKPP_->currentText().toStdString();
}

void TfmCorrect::btnSalClick() {
    lst_file_->clear();
    ClearGrids();
}

void TfmCorrect::btn2Click() {
    std::vector<std::string> chosen;
    // Cancelling leaves both the file list and the results as they were.
    if (!dialogs_.OpenFiles("Выбор файла поставщика", "Файл XML|*.xml", {}, chosen)) return;
    for (const std::string& f : chosen) {
        const QString q = Q(f);
        // A path already listed is skipped, so choosing a.xml twice does not feed its rows into
        // the comparison twice.
        if (lst_file_->findItems(q, Qt::MatchExactly).isEmpty()) lst_file_->addItem(q);
    }
    // The results shown were made without the added files.
    ClearGrids();
}

void TfmCorrect::rb_allClick() {
    // Works on the grid as it is filled; switching between the two buttons does not read files or
    // compare again.
    ShowDifferencesOnly(sgSaler_, false);
    SG_Saler_->AutoSizeColumns();
}

void TfmCorrect::rb_deltaClick() {
    ShowDifferencesOnly(sgSaler_, true);
    SG_Saler_->AutoSizeColumns();
}

void TfmCorrect::btn1Click() {
    // A new comparison starts with all rows shown, so the button has to agree with that.
    rb_all_->setChecked(true);
    ClearGrids();
    TDateTime first = 0, last = 0;
    // Leaves before the hourglass is set, so there is nothing to restore when the caption gives no
    // quarter.
    if (!QuarterBounds(cbbAllKvart_->currentText().toStdString(), first, last)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A separate list with the entries of SLAllDecl: SalerMovesPerKpp gets this one, while
    // CompareSalerData below gets the original.
    TRowList view(false);
    if (st_.SLAllDecl) {
        view.Reserve(st_.SLAllDecl->Count());
        for (int i = 0; i < st_.SLAllDecl->Count(); ++i)
            view.Add(st_.SLAllDecl->Strings(i), st_.SLAllDecl->Objects(i));
    }
    {
        // The inner block frees `lines` as soon as the side grid is filled.
        TSalerList lines(true);
        SalerMovesPerKpp(lines, view, first, last);
        FillSalerReceiptsPerKpp(sgAll_, lines, salInn_);
    }
    TSaler saler;
    saler.sInn = salInn_;
    saler.sKpp = salKpp_;
    // Without a division only the side grid can be filled. This exit has to take down the
    // hourglass itself.
    if (kpp_.empty() || cbbKPP_->currentIndex() < 0) {
        QApplication::restoreOverrideCursor();
        SG_All_->AutoSizeColumns();
        return;
    }
    // Rows of the previous run must go first, or they would be compared again with the new ones.
    fileRows_.Clear();
    const std::vector<std::string> files = Files();
    if (!files.empty()) {
        db::Database* ref = refDb_ ? refDb_() : nullptr;
        TSalerFilesReport report;
        // Without a reference database no file is read, and the whole list is reported as skipped.
        if (ref)
            report = ReadSalerFiles(st_, *ref, files, fileRows_, kpp_, saler);
        else
            report.SkippedFiles = files;
        const std::string text = SalerFilesReportText(report);
        if (!text.empty()) {
            lbl_Skipped_->setText(Q(text));
            lbl_Skipped_->show();
        }
    }
    // Runs without files as well; fileRows_ is then empty and the register's receipts are compared
    // with nothing.
    if (st_.SLAllDecl) CompareSalerData(st_, kpp_, saler, fileRows_, sgSaler_, first, last, *st_.SLAllDecl);
    // Comes after the comparison because it totals the rows that step has put into the grid.
    CorrectTotals(sgSaler_);
    QApplication::restoreOverrideCursor();
    SG_Saler_->AutoSizeColumns();
    SG_All_->AutoSizeColumns();
}

void RegisterCorrectScreen(TfmWork& work, TProgramState& state, Messenger& messenger, FileDialogs& dialogs,
                           std::function<db::Database*()> refDb) {
    // `state`, `messenger` and `dialogs` are captured by reference and must live as long as the
    // screen can be made; refDb is copied.
    work.RegisterScreen("btn_Correct", [&state, &messenger, &dialogs, refDb](QWidget* parent) -> QWidget* {
        return new TfmCorrect(state, messenger, dialogs, refDb, parent);
    });
}

} // namespace dh::ui

#include "moc_dfmCorrect.cpp"
