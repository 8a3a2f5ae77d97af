#pragma once
// The database tools "Работа с базами данных": backups of either database now, restore
// from a restore point or from a file the user picks, the year close, and the two folders
// opened in the file manager. A restore that replaced a database ends in the restart
// state (RestartPending): the program must end before any other work.
#include <QDialog>
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dh::ui {

inline constexpr const char* kRestartQuestion =
    "Для вступления в силу изменений необходимо перезапустить программу.\n\rДА - переpезапустить программу "
    "немедленно\n\rНЕТ - переpезапустить программу позже самостоятельно";

class TfmBD : public QDialog {
    Q_OBJECT
public:
    TfmBD(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs, Desktop& desktop,
          QWidget* parent = nullptr);

    // The confirmation dialog TfmInfo (1 for "Да"); replaced by tests.
    std::function<int(const std::string&)> AskInfo;
    // Ends the program now (a database was replaced and the user wants the restart).
    std::function<void()> EndProgram;
    // The user restarts later: nothing may be written until then.
    std::function<void()> LockForRestart;
    // After the year close: the register reloaded and the screens refreshed.
    std::function<void()> RegisterChanged;

    bool RestartPending() const { return restart_; }

public slots:
    void FormCreate();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton9Click();
    void SpeedButton8Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton10Click();
    void SpeedButton7Click();
    void SpeedButton6Click();
    void BitBtn1Click();

private:
    void ListPoints();
    void RestorePoint(int kind, QComboBox* box);
    void Restarted(bool atOnce);

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    bool restart_ = false;
    QLineEdit *ePathBD_, *ePathArh_;
    QComboBox *cbRef_, *cbDecl_;
};

} // namespace dh::ui
