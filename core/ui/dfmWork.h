#pragma once
// The main window: the navigation column of groups on the left, the organisation line
// and version on top, the host of the screens, and the work progress bar below. Each
// screen is created on its first use, kept until the program ends, and shown in PanelForm
// when its navigation button is clicked; a screen joins by registering a factory for its
// button. Buttons without a registered screen are disabled.
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

#include <cstdint>

#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolBox;

namespace dh::ui {

class TNavButton;
class TfmProgress;

class TfmWork : public QMainWindow {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*(QWidget* parent)>;
    using ScreenHook = std::function<void(QWidget* screen)>;

    TfmWork(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);
    ~TfmWork() override;

    // The screen behind a navigation button (by the button's object name). `beforeShow`
    // runs every time, after the leave check and just before the screen is shown.
    void RegisterScreen(const QString& button, ScreenFactory factory, ScreenHook beforeShow = {});
    // The screen's instance; null until its first use.
    QWidget* Screen(const QString& button) const;
    // The screen's instance, made (not shown) when it does not exist yet; null when no
    // screen is registered for the button.
    QWidget* CreateScreen(const QString& button);
    // Shows the screen of a button as its click does; false when no screen is registered
    // or the leave check keeps the editor.
    bool ShowScreen(const QString& button);
    QWidget* CurrentScreen() const;

    TNavButton* NavButton(const QString& name) const;
    // Every navigation button flat (none marked).
    void ResetNavButtons();

    // The register editor's leave check, run before another screen is shown and when the
    // window closes from the editor; false keeps the editor shown (its save failed).
    std::function<bool()> LeaveCheck;
    // Whether a typed text is the administrator password.
    std::function<bool(const std::string&)> CheckAdminPassword;

    // Locks (false) or unlocks (true) the navigation: every group takes the background
    // and button colours handed in (0x00BBGGRR) and is enabled or disabled with its labels.
    void SetNavigationLook(bool enabled, std::int32_t group, std::int32_t button);
    bool NavigationEnabled() const { return navEnabled_; }

    QToolBox* RollBox() const { return roll_; }
    QProgressBar* WorkBar() const { return pbWork_; }
    Progress& ProgressWindow();
    TProgramState& State() { return state_; }

    // The organisation line and version of the top panel.
    void SetOrgLine(const QString& org, const QString& version);

public slots:
    void sb_MainClick();
    void sb_DataExchangeClick();
    void sb_MoveProductionClick();
    void sb_DeclClick();
    void sb_RefClick();
    void sb_journClick();
    void sb_OstClick();
    void sb_OborClick();
    void sb_SalerClick();
    void sb_StaticticClick();
    void btn_CorrectClick();
    void sb_SetClick();
    void sb_OrgClick();
    void sb_AdminClick();
    void sb_helpClick();
    void SpeedButton2Click();

    void JvRoll_DeclClick();
    void JvRoll_DeclExpand();
    void JvRoll_ViewExpand();
    void JvRoll_EGAISExpand();
    void JvRoll_SetExpand();
    void JvRoll_Collapse();
    void Panel_JvRollResize();
    void FormShow();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Entry {
        ScreenFactory Factory;
        ScreenHook BeforeShow;
        QWidget* Instance = nullptr;
    };
    QWidget* MakeGroup(const char* name, const QString& caption, int tag,
                       const std::vector<std::pair<const char*, const char*>>& buttons);
    void GroupChanged(int index);
    void Expand(QWidget* group, int active);
    void MarkOnly(TNavButton* b);

    TProgramState& state_;
    Messenger& msg_;
    QWidget* panelRoll_ = nullptr;
    QToolBox* roll_ = nullptr;
    QWidget* rollDecl_ = nullptr;
    QWidget* rollView_ = nullptr;
    QWidget* rollEgais_ = nullptr;
    QWidget* rollSet_ = nullptr;
    QLabel* lbOrg_ = nullptr;
    QLabel* lbVers_ = nullptr;
    QStackedWidget* panelForm_ = nullptr;
    QProgressBar* pbWork_ = nullptr;
    TfmProgress* fmProgress_ = nullptr;
    QHash<QString, Entry> screens_;
    QHash<QString, TNavButton*> buttons_;
    bool shown_ = false;
    bool navEnabled_ = true;
};

} // namespace dh::ui
