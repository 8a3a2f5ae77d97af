#pragma once
// The dashboard, the first screen of the main window: for the working quarter the rows and
// errors of each register kind, the negative balances, the user's certificate; the working
// year and quarter; jumps to the register editor's tabs; the download of suppliers' and
// declaration files from the maker's server; the manual and the remote-help tool.
//
// What belongs to later screens is reached through hooks the program sets; a button whose
// hook is not set is disabled. The screen follows the change notice (counters, year, quarter
// list, certificate) and tells TChange::WorkingQuarter when the user picks a quarter.
#include <QWidget>
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace dh {
class TExchangeLog;
}

namespace dh::ui {

class TfmSelPeriod;
class TfmWork;

class TfmMain : public QWidget {
    Q_OBJECT
public:
    // FormCreate runs here. `progress` may be null.
    TfmMain(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs, Desktop& desktop,
            Progress* progress, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Shows the register editor through the navigation on tab 0 (receipts), 1 (sales),
    // 2 (returns to suppliers), 3 (returns from buyers) or 4 (write-off).
    std::function<void(int tab)> OpenEditorTab;
    // The working-year switch to `year`, the register editor's leave check first; true
    // when the working year changed. On false the spin goes back to the working year.
    std::function<bool(int year)> ChangeWorkYear;
    // The balance-correction dialog, modal.
    std::function<void()> OpenBalanceCorrection;
    // The certificate chooser; true when the user picked a certificate (CurSert).
    std::function<bool()> RunSelSert;
    // Runs the period dialog; QDialog::exec by default.
    std::function<int(TfmSelPeriod&)> RunSelPeriod;

    // The maker's FTP server: the host of ExchangeHost on this port.
    int FtpPort = 21;
    // The exchange log the FTP password request writes to (the exchange window's); none
    // when empty or null.
    std::function<TExchangeLog*()> ExchangeLog;
    // Where the manual is fetched from, and the remote-help tool with its download page.
    std::string UpdateSite;
    std::string RemoteHelperTool;
    std::string RemoteHelperUrl;

    // A folder browser owned by `wnd` (this screen when null), titled `comment`, offering
    // only file-system folders and opening on `directory` when one is given: the chosen
    // folder or an empty text when cancelled.
    std::string SelectFolder(const std::string& comment, const std::string& directory, QWidget* wnd = nullptr);

    // The quarter combo filled again from SLKvart with `index` selected (-1: none).
    void LoadQuarterList(int index);
    // Selects quarter `index` in the combo without running its handler.
    void ShowQuarter(int index);
    QComboBox* QuarterCombo() const { return cbAllKvart_; }
    QSpinBox* YearSpin() const { return seYear_; }
    // Sets the year spin without running the year switch.
    void SetYearSpin(int year);
    // Buttons enabled as far as their hooks are set.
    void UpdateButtons();
    // The certificate page filled from CurSert (also after a choice on another screen).
    void ShowCertificate();

public slots:
    // Every counter again from the program-wide state.
    void WriteCaptionCount();
    // The quarter combo's handler; called with another sender (or none) it recomputes the
    // working quarter's movements and refreshes everything.
    void cbAllKvartChange();
    void FormShow();
    void PResize();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void btSelectSertClick();
    void btn1Click();
    void sb1Click();
    void btn5Click();
    void btn9Click();
    void seYearChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* MakeRegisterGroup(QWidget* parent, const char* name, const QString& caption, QLineEdit** count,
                                 QLineEdit** errors, const char* button);
    void ClearCertificate();
    void ShowCertWarning();
    void OpenTab(int tab);

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    Progress* progress_;
    TfmSelPeriod* fmSelPeriod_ = nullptr;
    bool made_ = false;  // the constructor has run

    QWidget* PMain_ = nullptr;
    QWidget *pLeft_ = nullptr, *pRight_ = nullptr;
    QLineEdit *le_PrihCount_, *le_PrihErr_, *le_RashCount_, *le_RashErr_, *le_VPostCount_, *le_VPostErr_,
        *le_VPokCount_, *le_VPokErr_, *le_BrakCount_, *le_BrakErr_;
    QLineEdit *le_OstDB_, *le_OstDE_, *le_OstCount_;
    QSpinBox* seYear_;
    QComboBox* cbAllKvart_;
    QStackedWidget* Notebook1_;
    QWidget *pageDefault_, *page1_;
    QLineEdit *leFIO_, *leNameOrg_, *leINN_, *leDateBeg_, *leDateEnd_;
    QWidget* pEndSert_;
    QLineEdit* lbledt_EndSert_;
    QPushButton *Button1_, *Button2_, *Button3_, *Button4_, *Button5_, *Button6_, *Button8_;
    QPushButton *btn1_, *sb1_, *btn5_, *btn9_;
};

// The dashboard of the main window, null before it was first shown.
TfmMain* Dashboard(TfmWork& work);

// Joins the dashboard to the main window's "sb_Main" button; `setup` sets its hooks when
// it is created. Every showing runs FormShow.
void RegisterDashboard(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                       FileDialogs& dialogs, Desktop& desktop, std::function<void(TfmMain&)> setup = {});

} // namespace dh::ui
