#pragma once
// The producer chooser "Фильтр производителя продукции": a producer filtered by name or
// INN, one of its KPPs and the address of that KPP.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgramState.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dh::ui {

enum class TFormStat { fEdit, fRepl };

struct TChosenProducer {
    std::string Inn, Name, Kpp, Address;
    bool Chosen = false;
};

class TfmFiltrProd : public QDialog {
    Q_OBJECT
public:
    TfmFiltrProd(TProgramState& state, QWidget* parent = nullptr);

    TFormStat fStat = TFormStat::fEdit;

    static TChosenProducer Choose(TProgramState& state, QWidget* parent = nullptr);
    static std::function<int(TfmFiltrProd&)> RunModal;

    TChosenProducer Chosen() const;

public slots:
    void FormShow();
    void eInnChange();
    void cbFullNameChange();
    void cbKPPChange();

private:
    TProgramState& st_;
    std::vector<std::string> SLProducer;
    QLineEdit *eInn_, *edt_Adr_;
    QComboBox *cbFullName_, *cbKPP_;
    QPushButton *TBSave_, *TBCancel_;
};

} // namespace dh::ui
