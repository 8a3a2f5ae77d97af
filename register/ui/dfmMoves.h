#pragma once
// "Перемещения внутри организации": the quantity of one product's balance to move from one
// division to another. The fields are the dialog's input and output.
#include <QDialog>
#include <string>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace dh::ui {

class TfmMoves : public QDialog {
    Q_OBJECT
public:
    explicit TfmMoves(const TProgramState& state, QWidget* parent = nullptr);

    std::string EAN13;  // 13 characters
    std::string KPP1;   // source division
    std::string KPP2;   // target division (output)
    long double Ost = 0;    // current balance, pieces
    long double Kolvo = 0;  // quantity to move (output)
    TSaler sal;
    TProduction prod;

    // Shows the fields; called each time before the dialog is shown.
    void FormShow();

public slots:
    void rb1Click();
    void rb2Click();
    void tmr1Timer();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    const TProgramState& st_;
    QLineEdit *leEAN_, *leKPP1_, *leOst_, *leProdInn_, *leProdKpp_, *leSaInn_, *leSalKpp_;
    QComboBox* cbKPP2_;
    QRadioButton *rb1_, *rb2_;
    QDoubleSpinBox* edtCount_;
    QPlainTextEdit *mmoProdName_, *mmoSalName_;
    QPushButton *btnSave_, *btnSave1_;
    QTimer* tmr1_;
};

} // namespace dh::ui
