#pragma once
// The new-organisation dialog shown when the chooser's "Новая организация" was confirmed:
// the organisation is made from the user's certificate, or restored from a backup archive
// or folder. Every run of "OK" ends with Retry; the caller checks whether an organisation
// is set (CurOrg.Inn other than "0000000000").
#include <QDialog>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/OrgChooser.h"
#include "core/ProgramState.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace dh::ui {

class TfmNewOrg : public QDialog {
    Q_OBJECT
public:
    // The dialog's result after "OK" (the organisation is ready to be read, or none was made).
    static constexpr int Retry = 4;

    TfmNewOrg(TProgramState& state, Messenger& messenger, const Clock& clock, TCertificatePicker picker,
              std::string programIni, QWidget* parent = nullptr);
    ~TfmNewOrg() override;

    // The folder browser and open dialog; Qt's own unless replaced (tests).
    void SetFileDialogs(FileDialogs* dialogs) { dialogs_ = dialogs; }

public slots:
    void FormCreate();
    void rb1Click();
    void rb2Click();
    void rb6Click();
    void Butt1Click();

private:
    void Restore();
    void NewFromCertificate();

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    TCertificatePicker picker_;
    std::string programIni_;
    std::unique_ptr<FileDialogs> ownDialogs_;
    FileDialogs* dialogs_ = nullptr;
    QLabel* Conf_;
    QRadioButton *rb1_, *rb2_, *rb6_, *rb3_, *rb4_;
    QWidget *pnl_new_, *pnlRefresh_;
    QPushButton *Butt1_, *Butt2_;
};

} // namespace dh::ui
