/*
 * Lets the user edit two average prices per product group and stores them on OK. Prices travel
 * from table_ into the grid in ShowTable and back in btn1Click, so edits stay in the grid until
 * OK. The view works on the same grid as the dialog.
 */
#include "transfer/ui/dfmCena.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TfmCena::TfmCena(TStatPrices& prices, Messenger& messenger, QWidget* parent)
    : QDialog(parent), table_(prices), msg_(messenger), grid_(std::make_unique<TextGrid>(3, 1 + kStatRowCount, 1, 1)) {
    setObjectName(QStringLiteral("fmCena"));
    setWindowTitle(U(TCenaTable::kCaption));
    grid_->SetHeaders({"Наименование продукции", "Средняя цена российской продукции (за 1 л.)",
                       "Средняя цена импортной продукции (за 1 л.)"});
    grid_->SetColWidth(0, 480);
    grid_->SetColWidth(1, 170);
    grid_->SetColWidth(2, 170);
    // Row 0 holds the headings, so group r sits in grid row r + 1 throughout: group 0 is row 1.
    for (int r = 0; r < kStatRowCount; ++r) grid_->SetCell(0, r + 1, TCenaTable::Captions()[r]);

    auto* root = new QVBoxLayout(this);
    SG_Cena_ = new TGridView(grid_.get(), this);
    SG_Cena_->setObjectName(QStringLiteral("SG_Cena"));
    SG_Cena_->horizontalHeader()->setMinimumHeight(48);
    TGridModel* model = SG_Cena_->GridModel();
    // Product names in column 0 and the heading row stay read-only.
    model->CanEditCell = [this](int col, int row) { return grid_->IsDataRow(row) && (col == 1 || col == 2); };
    root->addWidget(SG_Cena_, 1);

    auto* buttons = new QHBoxLayout;
    auto* refresh = Button(this, "btn3", "Обновить цены");
    auto* ok = Button(this, "btn1", "OK");
    auto* cancel = Button(this, "btn2", "Cancel");
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(refresh, &QPushButton::clicked, this, &TfmCena::btn3Click);
    connect(ok, &QPushButton::clicked, this, &TfmCena::btn1Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(1180, 560);
}

// Members are destroyed before QObject deletes the children, so the view must go while grid_ still
// exists.
TfmCena::~TfmCena() { delete SG_Cena_; }

void TfmCena::showEvent(QShowEvent* e) {
    // Filled before the base class handles the event, at each showing.
    FormShow();
    QDialog::showEvent(e);
}

void TfmCena::ShowTable() {
    grid_->BeginUpdate();
    for (int r = 0; r < kStatRowCount; ++r) {
        grid_->SetCell(1, r + 1, table_.Rus[r]);
        grid_->SetCell(2, r + 1, table_.Imp[r]);
    }
    grid_->EndUpdate();
    // Model row r is data row r: the two totals are not priced.
    for (int r = 0; r < kStatRowCount; ++r) SG_Cena_->setRowHidden(r, !table_.Visible[r]);
}

void TfmCena::FormShow() {
    std::string error;
    // A failed load is reported, and the table is still drawn from what table_ holds.
    if (!table_.Show(&error)) msg_.ShowMsg(error, mkError);
    ShowTable();
}

void TfmCena::btn3Click() {
    // Works on table_ alone; ShowTable then overwrites the price cells, including anything typed
    // there since.
    table_.RefreshDefaults();
    ShowTable();
}

// Takes the hidden rows along as well. When table_.Ok fails, the dialog stays open with the typed
// prices still in the grid.
void TfmCena::btn1Click() {
    for (int r = 0; r < kStatRowCount; ++r) {
        table_.Rus[r] = grid_->Cell(1, r + 1);
        table_.Imp[r] = grid_->Cell(2, r + 1);
    }
    std::string error;
    if (!table_.Ok(&error)) {
        msg_.ShowMsg(error, mkError);
        return;
    }
    accept();
}

} // namespace dh::ui

#include "moc_dfmCena.cpp"
