#include "register/ui/dfmAddOst.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "register/AutoExpense.h"

namespace dh::ui {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TfmAddOst::TfmAddOst(QWidget* parent) : QDialog(parent), grid_(std::make_unique<TextGrid>(13, 2, 1, 1)) {
    setObjectName(QStringLiteral("fmAddOst"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btn3_ = Button(this, "btn3", "Найти");
    btn_shabl_ = Button(this, "btn_shabl", "Получить файл шаблона остатков");
    btn_loadOst_ = Button(this, "btn_loadOst", "Загрузить файл остатков");
    // The find dialog and the balance template files come with later work.
    btn3_->setEnabled(false);
    btn_shabl_->setEnabled(false);
    btn_loadOst_->setEnabled(false);
    top->addWidget(btn3_);
    top->addStretch(1);
    top->addWidget(btn_shabl_);
    top->addWidget(btn_loadOst_);
    root->addLayout(top);

    FillAddOstGrid({}, *grid_);
    SG_Ost_ = new TGridView(grid_.get(), this);
    SG_Ost_->setObjectName(QStringLiteral("SG_Ost"));
    TGridModel* model = SG_Ost_->GridModel();
    model->CanEditCell = [this](int col, int row) {
        return grid_->IsDataRow(row) && (col == aoCurrent || col == aoOst1);
    };
    model->CellEdited = [this](int col, int row, const std::string& text) {
        return AddOstCellValidate(*grid_, col, row, text);
    };
    root->addWidget(SG_Ost_, 1);

    auto* buttons = new QHBoxLayout;
    btn1_ = Button(this, "btn1", " Создать РАСХОД");
    btn2_ = Button(this, "btn2", "Отменить создание расхода");
    buttons->addStretch(1);
    buttons->addWidget(btn1_);
    buttons->addWidget(btn2_);
    root->addLayout(buttons);
    connect(btn1_, &QPushButton::clicked, this, &TfmAddOst::btn1Click);
    connect(btn2_, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 520);
}

TfmAddOst::~TfmAddOst() { delete SG_Ost_; }

void TfmAddOst::LoadAddOstGrid(const std::vector<TMove>& moves) {
    grid_->ClearFilters();
    FillAddOstGrid(moves, *grid_);
    SG_Ost_->AutoSizeColumns();
}

void TfmAddOst::btn1Click() {
    SLROstRash = AddOstResult(*grid_);
    accept();
}

} // namespace dh::ui
