#pragma once
// The administrator's page, opened from "Администрирование" after the administrator
// password: the replacement of a division KPP in every register row, the transfer of all
// balances of one division to another, the import of a whole declaration, and the repair
// of producer keys that occur more than once.
#include <QWidget>
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace dh::ui {

class TfmWork;

class TfmAdmim : public QWidget {
    Q_OBJECT
public:
    TfmAdmim(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
             QWidget* parent = nullptr);

    // The dashboard's quarter entries (its quarter combo) for the transfer date.
    std::function<QStringList()> QuarterEntries;
    // The register editor's leave check; false when its save failed.
    std::function<bool()> LeaveCheck;
    std::function<void(bool)> EnableMainWindow;
    Progress* ProgressWindow = nullptr;

    // The transfer date: the first day of the quarter chosen in cbb_DataMove.
    TDateTime MoveOstDate = 0;

public slots:
    void FormShow();
    void tmr1Timer();
    void tmr2Timer();
    void cbb_MoveKPPoldChange();
    void cbb_DataMoveChange();
    void btnKPPClick();
    void btnMoveOstClick();
    void btn4Click();
    void btn1Click();

private:
    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    FileDialogs& dialogs_;
    QLineEdit* lbledtKpp_;
    QComboBox *cbbKPP_, *cbb_MoveKPPold_, *cbb_MoveKPPnew_, *cbb_DataMove_;
    QPushButton *btnKPP_, *btnMoveOst_, *btn1_;
    QWidget* pnlMove_;
    QTimer *tmr1_, *tmr2_;
};

// Joins the screen to the main window's "sb_Admin" button (the password is asked by the
// button); every showing runs FormShow. `setup` sets its hooks when it is made.
void RegisterAdminScreen(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                         FileDialogs& dialogs, std::function<void(TfmAdmim&)> setup = {});

} // namespace dh::ui
