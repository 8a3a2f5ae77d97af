#pragma once
// "Автоматическое создание расхода": the chooser of the register editor's automatic
// expense, by hand through the manual balances or by the kept percentages.
#include <QDialog>
#include <functional>

#include "core/ProgramState.h"
#include "register/MoveEditor.h"
#include "register/ui/dfmAddOst.h"

class QPushButton;

namespace dh::ui {

class TfmAutoRash : public QDialog {
    Q_OBJECT
public:
    TfmAutoRash(TProgramState& state, TMoveEditor& editor, QWidget* parent = nullptr);
    ~TfmAutoRash() override;

    // Runs a modal dialog; exec() by default, replaced by tests.
    std::function<int(QDialog&)> RunDialog;
    // Handed to the manual balances dialog for its template buttons.
    TBalanceTemplatePorts TemplatePorts;
    TfmAddOst* AddOst() const { return addOst_; }
    int Added() const { return added_; }

public slots:
    void FormShow();
    void sbOst0Click();
    void sbOst1Click();
    void sbCancelClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TProgramState& st_;
    TMoveEditor& editor_;
    TfmAddOst* addOst_ = nullptr;
    int added_ = 0;
    QPushButton *sbOst0_, *sbOst1_, *sbOst2_, *sbCancel_;
};

} // namespace dh::ui
