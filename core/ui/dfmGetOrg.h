#pragma once
// The organisation chooser shown before the main window: organisation, working year, or
// an organisation taken from a certificate. Cancel creates nothing.
#include <QDialog>
#include <string>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/OrgChooser.h"
#include "core/ProgramState.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace dh::ui {

class TfmGetOrg : public QDialog {
    Q_OBJECT
public:
    // `programFolder` and `registryRoot` default to the program's own.
    TfmGetOrg(TProgramState& state, Messenger& messenger, const Clock& clock, TCertificatePicker picker,
              QWidget* parent = nullptr, std::string programFolder = {}, std::string registryRoot = {});

public slots:
    void FormCreate();
    void cbb_OrgInnChange();
    void edt1Change();
    void btn_OkClick();
    void Button1Click();
    void btn1Click();

private:
    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    TCertificatePicker picker_;
    std::string folder_, regRoot_, programIni_;
    QLabel *lbl1_, *lbl_Org_, *lb1_;
    QComboBox* cbb_OrgInn_;
    QSpinBox* edt1_;
    QPushButton *btn_Ok_, *Button1_, *btn1_;
};

} // namespace dh::ui
