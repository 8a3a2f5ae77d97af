/*
 * Lets the user set the remainder percentages either for the two declaration forms or for each
 * product kind. st_.TypeOst selects the mode, 1 for forms and 2 for kinds, and EnableForm keeps
 * just the matching inputs active. Each edit is saved at once through the store, and Saved reports
 * a failure. FormShow reloads the inputs from the program state every time the dialog appears.
 */
#include "register/ui/dfmProcent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Conversions.h"
#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "register/ProcOst.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {

// The range 0 to 99 equals the limits CellEdited applies to the grid, so both ways of entry accept
// the same percentages.
QSpinBox* Spin(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 99);
    return s;
}
} // namespace

TfmProcent::TfmProcent(TProgramState& state, TProcOstStore& store, std::function<std::vector<TMove>()> moves,
                       QWidget* parent)
    : QDialog(parent), st_(state), store_(store), moves_(std::move(moves)),
      grid_(std::make_unique<TextGrid>(4, 2, 1, 1)) {
    setObjectName(QStringLiteral("fmProcent"));
    setWindowTitle(U("Процент остатка"));
    setProperty("tag", 3);
    auto* root = new QVBoxLayout(this);
    pnl_RB_ = new QWidget(this);
    pnl_RB_->setObjectName(QStringLiteral("pnl_RB"));
    auto* rb = new QHBoxLayout(pnl_RB_);
    rb->setContentsMargins(0, 0, 0, 0);
    rb_form_ = new QRadioButton(U("Остатки по типу декларации"), pnl_RB_);
    rb_form_->setObjectName(QStringLiteral("rb_form"));
    rb_fns_ = new QRadioButton(U("Остатки по кодам продукции"), pnl_RB_);
    rb_fns_->setObjectName(QStringLiteral("rb_fns"));
    rb->addWidget(rb_form_);
    rb->addWidget(rb_fns_);
    rb->addStretch(1);
    root->addWidget(pnl_RB_);

    // Builds one labelled spin box row and appends it to the dialog. The spin box and label come
    // back through the reference parameters, which is how the member pointers for forms 11 and 12
    // get their values.
    auto panel = [this, root](const char* name, const char* caption, QSpinBox*& spin, QLabel*& label,
                              const char* spinName) {
        auto* p = new QWidget(this);
        p->setObjectName(QString::fromLatin1(name));
        auto* l = new QHBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(U(caption), p);
        spin = Spin(p, spinName);
        l->addWidget(label);
        l->addWidget(spin);
        l->addStretch(1);
        root->addWidget(p);
        return p;
    };
    pnl_11_ = panel("pnl_11", "11 форма (крепкие алк. напитки)", seOst_11_, lb11_, "seOst_11");
    pnl_12_ = panel("pnl_12", "12 форма (пиво)", seOst_12_, lb12_, "seOst_12");

    grid_->SetHeaders({"N", "Код продукции", "Наименование", "Процент остатка"});
    SG_FNS_ = new TGridView(grid_.get(), this);
    SG_FNS_->setObjectName(QStringLiteral("SG_FNS"));
    TGridModel* model = SG_FNS_->GridModel();
    // Only the percentage column of data rows can be edited, and only in the mode by product kind.
    model->CanEditCell = [this](int col, int row) { return col == 3 && grid_->IsDataRow(row) && st_.TypeOst == 2; };
    model->CellEdited = [this](int col, int row, const std::string& text) {
        long double v = 0;
        // Returning false rejects the entry. Fractions are cut off, not rounded: 12.7 is stored as
        // 12, while 99.5 is already above the limit and is refused.
        if (col != 3 || !TryStrToFloatAny(text, v) || v < 0 || v > 99) return false;
        grid_->SetCell(col, row, std::to_string(static_cast<int>(v)));
        // Saves the whole grid after each accepted cell, so there is no separate save step.
        SG_FNSExit();
        return true;
    };
    root->addWidget(SG_FNS_, 1);

    auto* buttons = new QHBoxLayout;
    btn_Ok_ = new QPushButton(U("Сформировать РАСХОД"), this);
    btn_Ok_->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok_->setVisible(false);  // this dialog only sets the percentages
    btn_Cancel_ = new QPushButton(U("Закрыть"), this);
    btn_Cancel_->setObjectName(QStringLiteral("btn_Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(btn_Ok_);
    buttons->addWidget(btn_Cancel_);
    root->addLayout(buttons);

    connect(rb_form_, &QRadioButton::clicked, this, &TfmProcent::rb_formClick);
    connect(rb_fns_, &QRadioButton::clicked, this, &TfmProcent::rb_fnsClick);
    connect(seOst_11_, &QSpinBox::editingFinished, this, &TfmProcent::seOst_11Exit);
    connect(seOst_12_, &QSpinBox::editingFinished, this, &TfmProcent::seOst_12Exit);
    // Closing undoes nothing, because edits were saved as they were made.
    connect(btn_Cancel_, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 420);
}

// The view holds a raw pointer to grid_. Members are destroyed before the base class deletes child
// widgets, so without this the view would outlive its grid.
TfmProcent::~TfmProcent() { delete SG_FNS_; }

void TfmProcent::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

// Loading triggers no save: setChecked does not emit clicked, and setValue does not emit
// editingFinished.
void TfmProcent::FormShow() {
    pnl_RB_->setVisible(true);
    pnl_11_->setVisible(ShowForm11Percent(st_.CurOrg.Inn));
    (st_.TypeOst == 1 ? rb_form_ : rb_fns_)->setChecked(true);
    seOst_11_->setValue(st_.ProcOst11);
    seOst_12_->setValue(st_.ProcOst12);
    FillProcentKinds(st_, moves_ ? moves_() : std::vector<TMove>{}, *grid_);
    // Has to follow FillProcentKinds, since the decision is read from the filled grid.
    pnl_12_->setVisible(ShowForm12Percent(*grid_));
    EnableForm(st_.TypeOst == 1);
    SG_FNS_->AutoSizeColumns();
}

void TfmProcent::EnableForm(bool byForm) {
    for (QWidget* w : {static_cast<QWidget*>(seOst_11_), static_cast<QWidget*>(seOst_12_),
                       static_cast<QWidget*>(lb11_), static_cast<QWidget*>(lb12_)})
        w->setEnabled(byForm);
    SG_FNS_->setEnabled(!byForm);
}

// Rewrites the percentage column from st_.SLProcOst, a name=value list looked up by the first
// three characters of column 2. A missing list or an unknown key leaves the cell empty.
void TfmProcent::ShowPercents() {
    grid_->BeginUpdate();
    for (int r = grid_->FirstDataRow(); r <= grid_->LastDataRow(); ++r) {
        const std::string code = std::string(grid_->Cell(2, r)).substr(0, 3);
        const int i = st_.SLProcOst ? st_.SLProcOst->IndexOfName(code) : -1;
        grid_->SetCell(3, r, i >= 0 ? st_.SLProcOst->ValueFromIndex(i) : std::string());
    }
    grid_->EndUpdate();
}

void TfmProcent::Saved(bool ok) {
    if (!ok && Msg) Msg->ShowMsg(kProcOstSaveFailed, mkError);
}

void TfmProcent::rb_formClick() {
    EnableForm(true);
    // The type is switched before ShowPercents runs, because that reads the shared list for the
    // mode now in force.
    Saved(SelectProcOstType(st_, store_, 1));
    ShowPercents();
}

void TfmProcent::rb_fnsClick() {
    EnableForm(false);
    Saved(SelectProcOstType(st_, store_, 2));
    ShowPercents();
}

// Runs when Enter is pressed or the focus leaves the box, even if the value is unchanged. The list
// is rebuilt after the save, and the grid follows only in the mode by form; otherwise it shows the
// percentages per kind, which this box does not set.
void TfmProcent::seOst_11Exit() {
    Saved(SaveProcOst(st_, store_, seOst_11_->value(), 11));
    FillProcOstList(st_);
    if (st_.TypeOst == 1) ShowPercents();
}

void TfmProcent::seOst_12Exit() {
    Saved(SaveProcOst(st_, store_, seOst_12_->value(), 12));
    FillProcOstList(st_);
    if (st_.TypeOst == 1) ShowPercents();
}

void TfmProcent::SG_FNSExit() { Saved(StoreProcentKinds(st_, store_, *grid_)); }

} // namespace dh::ui

#include "moc_dfmProcent.cpp"
