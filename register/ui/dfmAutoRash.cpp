/*
 * A small chooser offers two ways of creating expense rows in the register editor, and a cancel.
 * The manual way runs the balances dialog and turns its list into rows; the automatic way computes
 * rows from the program state and the current movements. Both hand their lines to the editor's
 * AddExpenseRows, keep the returned number in added_ and accept the dialog.
 */
#include "register/ui/dfmAutoRash.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "core/DateTime.h"
#include "register/AutoExpense.h"
#include "register/RegisterWrites.h"
#include "register/ui/dfmAddOst.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    return b;
}
} // namespace

TfmAutoRash::TfmAutoRash(TProgramState& state, TMoveEditor& editor, QWidget* parent)
    : QDialog(parent), st_(state), editor_(editor) {
    setObjectName(QStringLiteral("fmAutoRash"));
    setWindowTitle(U("Автоматическое создание расхода"));
    auto* root = new QVBoxLayout(this);
    sbOst0_ = Button(this, "sbOst0", "Ручное занесение остатков");
    sbOst1_ = Button(this, "sbOst1", "Автоматическое занесение остатков\nс разнесением по типу декларации (в %)");
    sbOst2_ = Button(this, "sbOst2", "Автоматическое занесение остатков\nс разнесением по кодам продукции (в %)");
    sbCancel_ = Button(this, "sbCancel", "Отмена создания авторасхода");
    // The loop order is the order of the buttons on the screen.
    for (QPushButton* b : {sbOst0_, sbOst1_, sbOst2_, sbCancel_}) root->addWidget(b);
    connect(sbOst0_, &QPushButton::clicked, this, &TfmAutoRash::sbOst0Click);
    connect(sbOst1_, &QPushButton::clicked, this, &TfmAutoRash::sbOst1Click);
    // Both percentage buttons share one slot. It is not told which was pressed; AutoExpenseLines
    // receives the program state instead, and FormShow enables only the button that matches
    // TypeOst.
    connect(sbOst2_, &QPushButton::clicked, this, &TfmAutoRash::sbOst1Click);
    connect(sbCancel_, &QPushButton::clicked, this, &TfmAutoRash::sbCancelClick);
    RunDialog = [](QDialog& d) { return d.exec(); };
}

TfmAutoRash::~TfmAutoRash() = default;

void TfmAutoRash::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfmAutoRash::FormShow() {
    // The count is reset at each showing, so a cancelled run does not report the rows of the one
    // before.
    added_ = 0;
    sbOst1_->setEnabled(st_.TypeOst == 1);
    sbOst2_->setEnabled(st_.TypeOst == 2);
}

void TfmAutoRash::sbOst0Click() {
    // The balances dialog is made on first use and kept; as a child of this one it is deleted with
    // it.
    if (!addOst_) addOst_ = new TfmAddOst(this);
    addOst_->SetTemplatePorts(TemplatePorts);
    addOst_->setWindowTitle(U("Создание расхода на основании остатков на ") +
                            QString::fromStdString(DateToStr(RowDateInQuarter(st_, editor_.WorkDate()))));
    // One snapshot of the movements serves both the grid and ManualExpenseLines, so the kept
    // balances are applied to the same movements the user saw.
    const std::vector<TMove> moves = editor_.CurrentMovements();
    addOst_->LoadAddOstGrid(moves);
    if (RunDialog(*addOst_) != QDialog::Accepted) return;
    added_ = editor_.AddExpenseRows(ManualExpenseLines(moves, addOst_->SLROstRash));
    accept();
}

void TfmAutoRash::sbOst1Click() {
    // Outside the expense tab nothing is added and the dialog stays open.
    if (editor_.Tab() != fRashod) return;
    std::vector<TMove> moves = editor_.CurrentMovements();
    added_ = editor_.AddExpenseRows(AutoExpenseLines(st_, moves));
    // Navigation is switched off once the rows are in; cancelling switches it on. The hook is
    // optional, hence the test.
    if (editor_.Hooks.EnableNavigation) editor_.Hooks.EnableNavigation(false);
    accept();
}

void TfmAutoRash::sbCancelClick() {
    reject();
    if (editor_.Hooks.EnableNavigation) editor_.Hooks.EnableNavigation(true);
}

} // namespace dh::ui

#include "moc_dfmAutoRash.cpp"
