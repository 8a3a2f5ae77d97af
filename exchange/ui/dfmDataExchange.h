#pragma once
// The exchange window "Обмен данными с сервером обновлений": the exchange log on the
// left, the request grid that the register and the reference card queue into on the
// right, and the button that runs the request exchange and reloads the register. It is
// made at start and lives until the program ends; every exchange writes its steps into
// its log.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "exchange/DataExchange.h"
#include "exchange/ExchangeLog.h"
#include "exchange/SelfUpdate.h"

class QCommandLinkButton;
class QLabel;
class QListWidget;
class QPushButton;

namespace dh {
class Progress;
}

namespace dh::ui {

class TGridView;
class TfmWork;

class TfmDataExchange : public QWidget {
    Q_OBJECT
public:
    TfmDataExchange(TProgramState& state, Messenger& messenger, const Clock& clock, QWidget* parent = nullptr);
    ~TfmDataExchange() override;

    TExchangeLog& Log() { return log_; }
    TextGrid& SG_Query() { return grid_; }
    TGridView* QueryView() const { return SG_Query_; }

    // What the connect button reloads after a successful exchange.
    TDataExchangeHooks Hooks;
    // Back to the dashboard (Button1).
    std::function<void()> ShowMain;

    // The program's self-update with this window's log showing each step: the progress
    // window shows the bar and the main window is disabled while it runs; the main window
    // is closed once the received updater has started. With `tellUser` every outcome is
    // also told in a message; otherwise only the log shows it, except an updater that
    // cannot be started, which is always told. True when the updater was started.
    bool SelfUpdate(const TSelfUpdateOptions& options, bool tellUser);
    // "Обновление программы": the update with the settings of the running program, every
    // outcome told.
    bool UpdateProgram();

    // A new entry of the reference card, queued in row `requestRow` of the request grid:
    // when the server answers the probe, shows this window, marks the row as an addition
    // ready to go, sends it, and after ConnectDelayMs runs the connect button's exchange,
    // which fetches its answer and reloads the register. False when the server does not
    // answer the probe; a failed connection of the probe raises TExchangeError.
    bool SendAddition(int requestRow);
    int ConnectDelayMs = 1000;
    // Shows this window as its navigation button does; set by RegisterDataExchange.
    std::function<void()> ShowSelf;
    // Where the update reaches the main window; set by RegisterDataExchange.
    Progress* Bar = nullptr;
    std::function<void(bool)> EnableMainWindow;
    std::function<void()> CloseMainWindow;
    // Starts the received updater, never through a shell; false with the system's reason
    // in the third argument when it cannot. Empty: the platform's spawn.
    std::function<bool(const std::string&, const std::vector<std::string>&, std::string&)> StartProgram;

public slots:
    void FormCreate();
    void Panel2Resize();
    void Button1Click();
    void btn_ConnectClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LogChanged();
    // What every exchange does while it waits for the server: lets the screens' events
    // run, and gives false once the user has closed the program's window, so the exchange
    // ends as a broken connection and the program can go.
    bool KeepExchangeWaiting();

    TProgramState& st_;
    Messenger& msg_;
    TExchangeLog log_;
    TextGrid grid_;
    QWidget* Panel2_ = nullptr;
    QLabel* Label1_ = nullptr;
    QCommandLinkButton* Button1_ = nullptr;
    QListWidget* lst_Msg_ = nullptr;
    TGridView* SG_Query_ = nullptr;
    QPushButton* btn_Connect_ = nullptr;
    // The program's window, watched for the user's close while an exchange waits.
    QPointer<QWidget> watched_;
    bool closeAsked_ = false;
    bool closed_ = false;
};

// Joins the exchange window to the main window's "sb_DataExchange" button and makes it
// at once (it is made at start, before the update check writes to its log); `setup` runs
// once it is made.
TfmDataExchange* RegisterDataExchange(TfmWork& work, TProgramState& state, Messenger& messenger,
                                      const Clock& clock, std::function<void(TfmDataExchange&)> setup = {});
// The exchange window of the main window, made when it does not exist yet; null when
// it was never registered.
TfmDataExchange* DataExchange(TfmWork& work);

} // namespace dh::ui
