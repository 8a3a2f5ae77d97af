#pragma once
// The supplier chooser "Выбор поставщика": one entry per INN, filtered by name or INN,
// then one of the supplier's KPPs.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgramState.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace dh::ui {

enum TEditRecord { fCopy, fEdit, fAdd, fRepl };

// A chosen supplier.
struct TChosenSaler {
    std::string Name, Inn, Kpp;
    bool Chosen = false;
};

class TfmFiltrSal : public QDialog {
    Q_OBJECT
public:
    TfmFiltrSal(TProgramState& state, QWidget* parent = nullptr);

    TEditRecord fStat = fEdit;
    // A selection text the caller may set; the chooser does not read it.
    std::string StrSQLS;

    static TChosenSaler Choose(TProgramState& state, QWidget* parent = nullptr);
    static std::function<int(TfmFiltrSal&)> RunModal;

    TChosenSaler Chosen() const;

public slots:
    void btn2Click();
    void eInnChange();
    void cbFullNameChange();
    void Timer1Timer();

private:
    TProgramState& st_;
    std::vector<std::string> SLSaler;
    QLineEdit* eInn_;
    QComboBox *cbFullName_, *cbKPP_;
    QPushButton *btOK_, *Button2_, *btn2_;
    QTimer* Timer1_;
};

} // namespace dh::ui
