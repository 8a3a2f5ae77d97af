#pragma once
// The settings and service page "Настройка программы": the main division, the reference
// updates from the exchange server and from a file, the program update, the imports of a
// filed declaration, the organisation archive and its restore, the certificate, the
// database tools behind a confirmation, help and remote help.
//
// What belongs to other screens (the exchange window, the certificate chooser) is reached
// through hooks the program sets; the other screens follow what this page changes through
// the change notice (divisions, settings, references, register rows).
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dh {
class TExchangeLog;
struct TDeclImportPorts;
}

namespace dh::ui {

class TfmBD;
class TfmWork;

inline constexpr const char* kAskRefUpdate = "Справочники будут обновлены.\n\rПродолжить?";
inline constexpr const char* kAskDbTools =
    "Раздел \"РАБОТА С БАЗАМИ ДАННЫХ\" содержит инструменты для удаления и восстановления баз данных из "
    "резервных копий, неправильное использование которых может повлечь потерю ценной информации по "
    "декларированию.\n\rПродолжить открытие раздела?";
inline constexpr const char* kNoCertSelected = "СЕРТИФИКАТ НЕ ВЫБРАН";

class TfmSetting : public QWidget {
    Q_OBJECT
public:
    // FormCreate runs here.
    TfmSetting(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs, Desktop& desktop,
               QWidget* parent = nullptr);
    ~TfmSetting() override;

    // Back to the dashboard.
    std::function<void()> ShowMain;
    // The exchange window's "Обновление программы", which tells its outcome; true when
    // the updater runs and the main window is closing. The button is disabled without it.
    std::function<bool()> UpdateProgram;
    // Shows the exchange window (its log follows the reference update).
    std::function<void()> ShowExchangePage;
    std::function<TExchangeLog*()> ExchangeLog;
    // The progress window and the main window's bar; either may be null.
    Progress* ProgressWindow = nullptr;
    Progress* MainBar = nullptr;
    // Makes MainBar show on the main window's bar.
    void SetMainBar(QProgressBar* bar);
    std::function<void(bool)> EnableMainWindow;
    // The register editor's leave check; false when its save failed.
    std::function<bool()> LeaveCheck;
    // The certificate chooser; true when the user picked one (CurSert).
    std::function<bool()> RunSelSert;
    // The confirmation dialog TfmInfo (1 for "Да"); replaced by tests.
    std::function<int(const std::string&)> AskInfo;
    // Runs the database-tools dialog; exec by default. The program sets its hooks here.
    std::function<int(TfmBD&)> RunBD;
    std::function<void(TfmBD&)> SetupBD;
    // Ends the program after a restore that replaced a database.
    std::function<void()> EndProgram;
    // The manual's update site and the remote-help tool with its download page.
    std::string UpdateSite;
    std::string RemoteHelperTool;
    std::string RemoteHelperUrl;

    void ShowCertificate();
    void UpdateButtons();
    // cbKPP and cbMainKpp from SLKpp, the main KPP selected.
    void FillKppLists();

public slots:
    void FormCreate();
    void Button1Click();
    void SpeedButton9Click();
    void SpeedButton11Click();
    void labMarveskClick();
    void cbMainKppChange();
    void SpeedButton5Click();
    void sb1Click();
    void btn4Click();
    void btn1Click();
    void btn6Click();
    void btn7Click();
    void btn8Click();
    void btn_ShOstClick();
    void SpeedButton8Click();
    void btn9Click();
    void btn5Click();

private:
    // ReloadRegister on the main window's connections; a load that fails is said.
    void ReloadRegisterRows();
    void FillImportPorts(TDeclImportPorts& ports);
    void Restored(int outcome);
    void ClearCertificate();

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    FileDialogs& dialogs_;
    Desktop& desktop_;

    QLineEdit *leINN_, *leFIO_, *leNameOrg_, *le_Inn_, *leDateBeg_, *leDateEnd_, *leEmail_, *lePath_;
    QComboBox *cbKPP_, *cbMainKpp_;
    QLabel* lb3_;
    QPushButton *SpeedButton11_, *btn_ShOst_;
    std::unique_ptr<Progress> mainBar_;
};

// Joins the screen to the main window's "sb_Set" button; `setup` sets its hooks when it
// is made.
// The screens' hooks the declaration imports call.
struct TDeclImportHooks {
    std::function<void(bool)> EnableMainWindow;
    std::function<bool()> LeaveCheck;
};

// The ports of the declaration imports, as the settings and administration screens give them:
// a restore point of the register database first, then the quarter shown again.
TDeclImportPorts DeclImportPorts(TProgramState& st, const Clock& clock, Messenger& msg, FileDialogs& dialogs,
                                 Progress* bar, const TDeclImportHooks& hooks);

void RegisterSettingScreen(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                           FileDialogs& dialogs, Desktop& desktop, std::function<void(TfmSetting&)> setup = {});
// The screen, null before it was first shown.
TfmSetting* SettingScreen(TfmWork& work);

} // namespace dh::ui
