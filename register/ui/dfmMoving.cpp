/*
 * Lets the user tick balances of one division, either to move them to another or to turn them into
 * sales. Prepare fills the source combo and goes through cbSourceChange, which rebuilds the
 * recipient list and the grid; showEvent then applies the wording for the mode in TypeF. Ticks
 * reach CheckChanged through the model's dataChanged signal, and it recolours the rows and updates
 * the footer count. busy_ holds that handler off while the code itself changes the grid. What
 * happens to the chosen rows is left to OkPressed, which is handed the dialog.
 */
#include "register/ui/dfmMoving.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/ui/Colors.h"
#include "core/ui/GridView.h"
#include "register/RegisterWrites.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
// Checked rows are painted in the selection colour.
constexpr TColor kCheckedRow = 0x00FFCC99;
} // namespace

// The grid is made in the initializer list because the view built below takes a raw pointer to it.
TfmMoving::TfmMoving(TProgramState& state, QWidget* parent)
    : QDialog(parent), st_(state), grid_(std::make_unique<TextGrid>(2, 2, 1, 1)) {
    setObjectName(QStringLiteral("fmMoving"));
    auto* root = new QVBoxLayout(this);
    pKPP_ = new QWidget(this);
    pKPP_->setObjectName(QStringLiteral("pKPP"));
    auto* kpp = new QHBoxLayout(pKPP_);
    kpp->setContentsMargins(0, 0, 0, 0);
    cbSource_ = new QComboBox(pKPP_);
    cbSource_->setObjectName(QStringLiteral("cbSource"));
    cbRecipient_ = new QComboBox(pKPP_);
    cbRecipient_->setObjectName(QStringLiteral("cbRecipient"));
    kpp->addWidget(new QLabel(U("КПП источника"), pKPP_));
    kpp->addWidget(cbSource_);
    kpp->addWidget(new QLabel(U("КПП получателя"), pKPP_));
    kpp->addWidget(cbRecipient_);
    kpp->addStretch(1);
    SpeedButton11_ = new QToolButton(pKPP_);
    SpeedButton11_->setObjectName(QStringLiteral("SpeedButton11"));
    SpeedButton11_->setText(U("Найти"));
    kpp->addWidget(SpeedButton11_);
    root->addWidget(pKPP_);

    SG_Moving_ = new TGridView(grid_.get(), this);
    SG_Moving_->setObjectName(QStringLiteral("SG_Moving"));
    SG_Moving_->setSelectionBehavior(QAbstractItemView::SelectRows);
    root->addWidget(SG_Moving_, 1);

    auto* buttons = new QHBoxLayout;
    btn_Ok_ = new QPushButton(U("создать авторасход"), this);
    btn_Ok_->setObjectName(QStringLiteral("btn_Ok"));
    Button1_ = new QPushButton(U("Отмена"), this);
    Button1_->setObjectName(QStringLiteral("Button1"));
    buttons->addStretch(1);
    buttons->addWidget(btn_Ok_);
    buttons->addWidget(Button1_);
    root->addLayout(buttons);

    connect(btn_Ok_, &QPushButton::clicked, this, &TfmMoving::btn_OkClick);
    connect(Button1_, &QPushButton::clicked, this, &QDialog::reject);
    // activated is sent for the user's choice and not for setCurrentIndex, so Prepare has to call
    // cbSourceChange itself.
    connect(cbSource_, &QComboBox::activated, this, &TfmMoving::cbSourceChange);
    connect(cbRecipient_, &QComboBox::activated, this, &TfmMoving::cbRecipientChange);
    connect(SpeedButton11_, &QToolButton::clicked, this, &TfmMoving::SpeedButton11Click);
    connect(SG_Moving_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The clicked section is a position in the view; RealCol turns it into the grid's own
        // column before the test for the check column.
        if (SG_Moving_->GridModel()->RealCol(section) == 0) SG_MovingCheckAll();
    });
    connect(SG_Moving_->GridModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex&, const QList<int>& roles) {
                // In Qt an empty role list means that any role may have changed, so it counts as a
                // possible tick; changes that name only other roles are ignored.
                if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                    CheckChanged(SG_Moving_->GridModel()->RealRow(a));
            });
    resize(800, 500);
}

// grid_ is destroyed right after this body, but child widgets only later, in the QWidget
// destructor. Leaving the view to Qt would let it outlive its grid.
TfmMoving::~TfmMoving() {
    delete SG_Moving_;  // the view reads the grid until it goes
}

void TfmMoving::Prepare(const std::string& source) {
    SetupAddRowsGrid(*grid_);
    cbSource_->clear();
    for (int i = 0; i < st_.SLKpp->Count(); ++i) cbSource_->addItem(QString::fromStdString(st_.SLKpp->Strings(i)));
    // A source that is not in the list gives -1: the combo shows nothing, both KPP fields stay
    // empty and no balances are loaded.
    const int i = cbSource_->findText(QString::fromStdString(source));
    cbSource_->setCurrentIndex(i);
    KppSourse.clear();
    KppRecipient.clear();
    cbRecipient_->clear();
    if (i >= 0) cbSourceChange(i);
}

void TfmMoving::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

// Runs on each show and after each change of source, so TypeF and FindDialog can be set after
// construction, as long as that happens before the dialog opens.
void TfmMoving::FormShow() {
    const bool moving = TypeF == fMoving;
    pKPP_->setVisible(moving);
    btn_Ok_->setText(moving ? U("Переместить") : U("Создать расход"));
    setWindowTitle(moving ? U("Перемещение продукции внутри организации") : U("Создание расхода с выбором EAN13"));
    // The fixed widths have to come after AutoSizeColumns, which is why cbSourceChange calls this
    // method last.
    SG_Moving_->setColumnWidth(0, 20);
    if (moving) SG_Moving_->setColumnWidth(1, 20);
    SpeedButton11_->setEnabled(bool(FindDialog));
}

void TfmMoving::cbSourceChange(int index) {
    if (index < 0) return;
    const std::string source = cbSource_->itemText(index).toStdString();
    cbRecipient_->clear();
    // The source is left out so that nothing can be moved onto itself. With A, B and C in the list
    // and B as the source, the recipients are A and C, with A preselected; if there is only one
    // division, KppRecipient ends up empty.
    for (int i = 0; i < st_.SLKpp->Count(); ++i)
        if (st_.SLKpp->Strings(i) != source) cbRecipient_->addItem(QString::fromStdString(st_.SLKpp->Strings(i)));
    if (cbRecipient_->count() > 0) cbRecipient_->setCurrentIndex(0);
    // Changes signalled during the refill are ignored, so CheckChanged does not walk a half-filled
    // grid.
    busy_ = true;
    grid_->ClearRows();
    KppSourse = source;
    FillMovingGrid(*st_.SLOstatkiKpp, *grid_, source);
    busy_ = false;
    KppRecipient = cbRecipient_->currentText().toStdString();
    SG_Moving_->AutoSizeColumns();
    FormShow();
}

void TfmMoving::cbRecipientChange(int index) {
    if (index >= 0) KppRecipient = cbRecipient_->itemText(index).toStdString();
}

// Sets ticks and does not clear them, so a second click on the header changes nothing more. Rows
// without a check box are passed over. busy_ is released before the closing CheckChanged, which
// would otherwise return at once; ticking 300 rows thus costs one recolouring pass, not one per
// row.
void TfmMoving::SG_MovingCheckAll() {
    busy_ = true;
    grid_->BeginUpdate();
    for (int r = grid_->FirstDataRow(); r <= grid_->LastDataRow(); ++r)
        if (grid_->HasCheckBox(0, r)) grid_->SetChecked(0, r, true);
    grid_->EndUpdate();
    busy_ = false;
    CheckChanged(-1);
}

int TfmMoving::CheckedCount() const {
    int n = 0;
    for (int r = grid_->FirstDataRow(); r <= grid_->LastDataRow(); ++r)
        if (grid_->IsChecked(0, r)) ++n;
    return n;
}

// The row number is not used: all data rows are recoloured and counted afresh, whichever tick
// changed. Colours and the footer text are written to the same grid, and busy_ stops signals from
// those writes calling this method again.
void TfmMoving::CheckChanged(int) {
    if (busy_) return;
    busy_ = true;
    grid_->BeginUpdate();
    for (int r = grid_->FirstDataRow(); r <= grid_->LastDataRow(); ++r)
        grid_->SetRowColor(r, grid_->IsChecked(0, r) ? kCheckedRow : clNone);
    // Column 0 of the footer counts the rows; the checked ones are counted beside it.
    if (grid_->HasFooter() && grid_->ColCount() > 1)
        grid_->SetCell(1, grid_->FooterRow(), std::to_string(CheckedCount()));
    grid_->EndUpdate();
    busy_ = false;
}

void TfmMoving::btn_OkClick() {
    if (!OkPressed || OkPressed(*this)) accept();
}

void TfmMoving::SpeedButton11Click() {
    if (FindDialog) FindDialog(*this);
}

} // namespace dh::ui

#include "moc_dfmMoving.cpp"
