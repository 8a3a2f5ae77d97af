/*
 * A dialog lists balances from the program state and leaves the chosen one in ostEAN for its
 * caller. A choice comes from selecting a row, from a double click, which also accepts, or from
 * typing a code and searching. Each showing refills the grid and forgets the last choice, so one
 * instance can be reused. Every path that changes ostEAN ends in tmr1Timer, which keeps the OK
 * button in step.
 */
#include "register/ui/dfmAllOst.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/GridView.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
} // namespace

TfmAllOst::TfmAllOst(TProgramState& state, QWidget* parent)
    : QDialog(parent), st_(state), grid_(std::make_unique<TextGrid>(5, 2, 1, 1)) {
    setObjectName(QStringLiteral("fmAllOst"));
    setWindowTitle(U("Остатки продукции"));
    auto* root = new QVBoxLayout(this);
    AdvSG_Ost_ = new TGridView(grid_.get(), this);
    AdvSG_Ost_->setObjectName(QStringLiteral("AdvSG_Ost"));
    AdvSG_Ost_->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(AdvSG_Ost_, 1);

    auto* row = new QHBoxLayout;
    auto* lbl = new QLabel(U("EAN13 "), this);
    le_EAN_ = new QLineEdit(this);
    le_EAN_->setObjectName(QStringLiteral("le_EAN"));
    lbl->setBuddy(le_EAN_);
    btn1_ = new QPushButton(U("Найти"), this);
    btn1_->setObjectName(QStringLiteral("btn1"));
    // As the default button, Find answers the Enter key, so Enter in the code field searches and
    // does not close the dialog.
    btn1_->setDefault(true);
    btn_Ok_ = new QPushButton(QStringLiteral("OK"), this);
    btn_Ok_->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok_->hide();
    row->addWidget(lbl);
    row->addWidget(le_EAN_, 1);
    row->addWidget(btn1_);
    row->addWidget(btn_Ok_);
    root->addLayout(row);

    pm_ = new QMenu(this);
    QAction* mniN1 = pm_->addAction(U("Фильтр по текущему значению"));
    mniN1->setObjectName(QStringLiteral("mniN1"));
    connect(mniN1, &QAction::triggered, this, &TfmAllOst::mniN1Click);
    connect(AdvSG_Ost_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pm_->popup(AdvSG_Ost_->viewport()->mapToGlobal(p)); });

    // textEdited reports typing only, so the setText of a row selection and the clear in FormShow
    // do not wipe the choice.
    connect(le_EAN_, &QLineEdit::textEdited, this, &TfmAllOst::le_EANChange);
    connect(btn1_, &QPushButton::clicked, this, &TfmAllOst::btn1Click);
    connect(btn_Ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(AdvSG_Ost_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) {
                TGridModel* m = AdvSG_Ost_->GridModel();
                AdvSG_OstSelectCell(m->RealCol(cur), m->RealRow(cur));
            });
    connect(AdvSG_Ost_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        TGridModel* m = AdvSG_Ost_->GridModel();
        AdvSG_OstDblClick(m->RealCol(i), m->RealRow(i));
    });
    tmr1Timer();
}

TfmAllOst::~TfmAllOst() {
    delete AdvSG_Ost_;  // the view reads the grid until it goes
}

void TfmAllOst::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfmAllOst::FormShow() {
    FillAllOstGrid(*st_.SLOstatkiKpp, *grid_);
    // The choice is reset after the fill, so a selection change raised by the refill cannot
    // survive as a choice.
    ostEAN = {};
    le_EAN_->clear();
    AdvSG_Ost_->AutoSizeColumns();
    // The dialog is made as wide as its grid: with a row header of 30 and columns of 100 and 200,
    // w is 30 + 40 + 300 = 370. The height stays.
    int w = AdvSG_Ost_->verticalHeader()->width() + 40;
    for (int s = 0; s < AdvSG_Ost_->model()->columnCount(); ++s) w += AdvSG_Ost_->columnWidth(s);
    resize(w, height());
    tmr1Timer();
}

void TfmAllOst::AdvSG_OstSelectCell(int, int row) {
    if (!grid_->IsDataRow(row)) return;
    // The whole row is taken, so the choice has its division as well as the code; typed text alone
    // gives only the code.
    ostEAN = AllOstRow(*grid_, row);
    selecting_ = true;
    le_EAN_->setText(QString::fromStdString(ostEAN.EAN13));
    selecting_ = false;
    tmr1Timer();
}

void TfmAllOst::AdvSG_OstDblClick(int col, int row) {
    if (!grid_->IsDataRow(row)) return;
    // The row is read again before accept, so ostEAN matches the row clicked even if the current
    // cell did not change. A double click outside the data rows does not close the dialog.
    AdvSG_OstSelectCell(col, row);
    accept();
}

void TfmAllOst::le_EANChange() {
    if (selecting_) return;
    FindAllOstRows(*grid_, std::string());
    ostEAN = {};
    ostEAN.EAN13 = le_EAN_->text().trimmed().toStdString();
    tmr1Timer();
}

void TfmAllOst::btn1Click() {
    // A negative row means nothing was found, and the choice is then emptied so that an earlier
    // one is not returned.
    const int row = FindAllOstRows(*grid_, le_EAN_->text().trimmed().toStdString());
    ostEAN = row >= 0 ? AllOstRow(*grid_, row) : TEANOst{};
    tmr1Timer();
}

void TfmAllOst::mniN1Click() {
    const int col = AdvSG_Ost_->CurrentCol(), row = AdvSG_Ost_->CurrentRow();
    if (col < 0 || !grid_->IsDataRow(row)) return;
    AdvSG_Ost_->ChooseFilter(col, QString::fromStdString(grid_->Cell(col, row)));
}

// The length is the only test: 12 characters leave OK disabled, 13 enable it, whatever they are.
void TfmAllOst::tmr1Timer() { btn_Ok_->setEnabled(ostEAN.EAN13.size() == 13); }

} // namespace dh::ui

#include "moc_dfmAllOst.cpp"
