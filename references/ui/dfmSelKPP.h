#pragma once
// The division chooser "Выбор КПП": one of the organisation's KPPs, offered by purpose.
#include <QDialog>
#include <functional>
#include <string>

#include "core/ProgramState.h"
#include "references/RefChoosers.h"

class QComboBox;
class QPushButton;

namespace dh::ui {

class TfmSelKPP : public QDialog {
    Q_OBJECT
public:
    TfmSelKPP(TProgramState& state, TTypeSelKPP purpose, QWidget* parent = nullptr);

    TTypeSelKPP fSKPPTypeF;
    // The index of the chosen KPP in SLKpp; -1 when none.
    int Tag = -1;

    // Runs the chooser; the chosen KPP, empty when cancelled or none was offered.
    static std::string Choose(TProgramState& state, TTypeSelKPP purpose, QWidget* parent = nullptr);
    // How Choose runs the dialog; QDialog::exec unless a test answers it.
    static std::function<int(TfmSelKPP&)> RunModal;

    std::string ChosenKpp() const;

public slots:
    void FormShow();
    void cbbKPPChange();

private:
    TProgramState& st_;
    QComboBox* cbbKPP_;
    QPushButton *btn_Ok_, *btn_Cancel_;
};

} // namespace dh::ui
