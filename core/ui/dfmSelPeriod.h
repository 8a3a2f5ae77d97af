#pragma once
// The quarter and year of the declaration files to download from the maker's server.
#include <QDialog>

#include "core/Clock.h"
#include "core/ProgramState.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace dh::ui {

class TfmSelPeriod : public QDialog {
    Q_OBJECT
public:
    TfmSelPeriod(const TProgramState& state, const Clock& clock, QWidget* parent = nullptr);

    int selKvart = 1;  // 1..4
    int selYear = 0;

public slots:
    // Every showing starts on the working quarter and its year.
    void FormShow();
    void edt1Change();
    void cbAllKvartChange();

protected:
    void showEvent(QShowEvent* e) override;

private:
    const TProgramState& st_;
    const Clock& clock_;
    QSpinBox* edt1_;
    QComboBox* cbAllKvart_;
    QPushButton* btn1_;
};

} // namespace dh::ui
