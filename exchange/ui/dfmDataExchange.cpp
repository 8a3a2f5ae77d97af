/*
 * Shows the data exchange screen, a log beside a query grid, and starts exchanges, additions and
 * the self-update from it. The work runs on the GUI thread, so the screen stays alive by pumping
 * events itself: LogChanged does so after a log change, and a waiting exchange calls
 * KeepExchangeWaiting, whose false result tells it that the top window has closed. Both pumps
 * leave out user input. The entry points share one log and one grid, and reach the surrounding
 * window only through callbacks that RegisterDataExchange fills in.
 */
#include "exchange/ui/dfmDataExchange.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "core/Progress.h"
#include "exchange/ExchangeClient.h"
#include "core/ui/dfmWork.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


// Registration and creation both use this key; if they differed, DataExchange would not find the
// screen.
constexpr const char* kButton = "sb_DataExchange";
// The window whose hook the exchanges wait through: the last one made.
TfmDataExchange* waitHookOwner = nullptr;
constexpr int kFixedColWidth = 12;

// The middle panel: its resize lays out the log and the grid.
class TResizePanel : public QWidget {
public:
    TResizePanel(std::function<void()> onResize, QWidget* parent) : QWidget(parent), onResize_(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (onResize_) onResize_();
    }

private:
    std::function<void()> onResize_;
};

} // namespace

TfmDataExchange::TfmDataExchange(TProgramState& state, Messenger& messenger, const Clock& clock, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), log_(clock), grid_(3, 2, 1, 1) {
    setObjectName(QStringLiteral("fmDataExchange"));
    log_.AddSecrets(st_.Settings);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(2, 2, 2, 2);
    Button1_ = new QCommandLinkButton(QStringLiteral("Вернуться на главную"), top);
    Button1_->setObjectName(QStringLiteral("Button1"));
    row->addWidget(Button1_);
    Label1_ = new QLabel(Q(kDataExchangeCaption), top);
    Label1_->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1_->font();
    bold.setBold(true);
    Label1_->setFont(bold);
    Label1_->setAlignment(Qt::AlignCenter);
    row->addWidget(Label1_, 1);
    root->addWidget(top);

    // The callback touches lst_Msg_ and SG_Query_, created just below. That works because Qt holds
    // back the resize event of a hidden widget until it is shown.
    Panel2_ = new TResizePanel([this] { Panel2Resize(); }, this);
    Panel2_->setObjectName(QStringLiteral("Panel2"));
    lst_Msg_ = new QListWidget(Panel2_);
    lst_Msg_->setObjectName(QStringLiteral("lst_Msg"));
    lst_Msg_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lst_Msg_->setUniformItemSizes(true);
    SG_Query_ = new TGridView(&grid_, Panel2_);
    SG_Query_->setObjectName(QStringLiteral("SG_Query"));
    SG_Query_->horizontalHeader()->setStretchLastSection(false);
    root->addWidget(Panel2_, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel3"));
    auto* brow = new QHBoxLayout(bottom);
    brow->setContentsMargins(0, 0, 0, 0);
    btn_Connect_ = new QPushButton(QStringLiteral("Подключиться к серверу"), bottom);
    btn_Connect_->setObjectName(QStringLiteral("btn_Connect"));
    btn_Connect_->setFlat(true);
    QFont bf = btn_Connect_->font();
    bf.setBold(true);
    btn_Connect_->setFont(bf);
    btn_Connect_->setMinimumHeight(35);
    brow->addWidget(btn_Connect_);
    root->addWidget(bottom);

    connect(Button1_, &QCommandLinkButton::clicked, this, &TfmDataExchange::Button1Click);
    connect(btn_Connect_, &QPushButton::clicked, this, &TfmDataExchange::btn_ConnectClick);
    // Connected only after the widgets exist, since LogChanged writes straight into lst_Msg_.
    log_.OnChanged = [this] { LogChanged(); };
    // The window lives as long as the program; every exchange waits through it.
    SetExchangeWaitHook([this] { return KeepExchangeWaiting(); });
    waitHookOwner = this;
    FormCreate();
}

TfmDataExchange::~TfmDataExchange() {
    // A window made later has replaced the hook with its own; clearing it unconditionally would
    // take the hook away from that window.
    if (waitHookOwner == this) {
        SetExchangeWaitHook(nullptr);
        waitHookOwner = nullptr;
    }
    if (watched_) watched_->removeEventFilter(this);
    log_.OnChanged = nullptr;
    // The view asks its grid while it goes; the grid is a member and would go first.
    delete SG_Query_;
}

void TfmDataExchange::FormCreate() {
    SetupQueryGrid(grid_);
    Panel2Resize();
}

// Gives the grid half the panel less one pixel and the log the rest, then splits the grid's inner
// width between columns 1 and 2. For a width of 801 the grid gets 400 - 1 = 399 and the log 402.
// With a 1-pixel frame, no header or scroll bar and column 0 at 12, client is 397 and each column
// (397 - 12) / 2 - 1 = 191. The columns then take 394 of 397 pixels, so no horizontal scroll bar
// is needed. The max calls keep a very narrow panel from giving negative sizes.
void TfmDataExchange::Panel2Resize() {
    const int width = Panel2_->contentsRect().width();
    const int height = Panel2_->contentsRect().height();
    const int gridWidth = std::max(0, width / 2 - 1);
    lst_Msg_->setGeometry(0, 0, std::max(0, width - gridWidth), height);
    SG_Query_->setGeometry(width - gridWidth, 0, gridWidth, height);
    SG_Query_->setColumnWidth(0, kFixedColWidth);
    // The viewport has its final width only once the view is laid out; its frame and
    // vertical scroll bar are taken off the grid's width instead.
    int client = gridWidth - 2 * SG_Query_->frameWidth();
    if (SG_Query_->verticalHeader()->isVisible()) client -= SG_Query_->verticalHeader()->width();
    if (SG_Query_->verticalScrollBar()->isVisible()) client -= SG_Query_->verticalScrollBar()->width();
    const int col = std::max(0, (client - SG_Query_->columnWidth(0)) / 2 - 1);
    SG_Query_->setColumnWidth(1, col);
    SG_Query_->setColumnWidth(2, col);
}

void TfmDataExchange::Button1Click() {
    if (ShowMain) ShowMain();
}

void TfmDataExchange::btn_ConnectClick() {
    // Events are handled while the exchange runs, so the button is locked to keep a second
    // exchange from starting inside the first.
    btn_Connect_->setEnabled(false);
    RunDataExchange(st_, msg_, log_, grid_, Hooks);
    btn_Connect_->setEnabled(true);
}

bool TfmDataExchange::SelfUpdate(const TSelfUpdateOptions& options, bool tellUser) {
    TSelfUpdatePorts ports;
    Progress* bar = Bar;
    // Without a bar the four progress ports stay empty, which the update allows; it then runs
    // without showing progress.
    if (bar) {
        ports.ShowProgress = [bar](const std::string& caption, int maximum) {
            bar->Show(caption);
            bar->SetRange(0, maximum);
            bar->SetPosition(0);
            bar->ProcessEvents();
        };
        ports.StepProgress = [bar] {
            bar->SetPosition(bar->Position() + 1);
            bar->ProcessEvents();
        };
        ports.KeepResponsive = [bar] { bar->ProcessEvents(); };
        ports.CloseProgress = [bar] { bar->Hide(); };
    }
    ports.EnableMainWindow = EnableMainWindow;
    ports.CloseMainWindow = CloseMainWindow;
    ports.StartProgram = StartProgram;
    ports.Message = [this](const std::string& text, int kind) { msg_.ShowMsg(text, kind); };
    TSelfUpdateOptions o = options;
    // The argument overrides whatever TellUser the options carried; working on a copy leaves the
    // caller's options as they were.
    o.TellUser = tellUser;
    // The qualifier is needed: unqualified, the name would find this member function instead.
    return dh::SelfUpdate(o, ports, &log_);
}

bool TfmDataExchange::UpdateProgram() {
    TSelfUpdateOptions options;
    std::string error;
    if (!SelfUpdateOptionsFor(st_, options, &error)) {
        log_.LogExchange(error);
        msg_.ShowMsg(error, mkError);
        return false;
    }
    return SelfUpdate(options, true);
}

// Both early returns come before the screen is switched or the grid touched, as does a
// TExchangeError from CheckServerOnline, which passes to the caller. True means that both
// connections were gone through, not that they succeeded; their outcome has to be read from the
// log and the grid.
bool TfmDataExchange::SendAddition(int requestRow) {
    TSelfUpdateOptions options;
    if (!SelfUpdateOptionsFor(st_, options)) return false;
    if (!CheckServerOnline(options)) return false;
    if (ShowSelf) ShowSelf();
    grid_.SetCell(kRequestStatusCol, requestRow, kAdditionPrepared);
    grid_.SetObject(kRequestStatusCol, requestRow, 1);
    // Locks the whole screen across both connections. btn_ConnectClick re-enables its own button
    // at its end, but a child of a disabled widget stays disabled until the screen itself is
    // enabled again.
    setEnabled(false);
    const TExchangeIdentity me = ExchangeIdentity(st_);
    ExchangeQueries(st_, msg_, log_, grid_, st_.Settings.ExchangeHost, me.Inn, me.Version);
    // The test also keeps a negative delay from becoming a huge unsigned one. The pause blocks the
    // GUI thread, so no events are handled during it.
    if (ConnectDelayMs > 0) QThread::msleep(static_cast<unsigned long>(ConnectDelayMs));
    // The connection that fetches the answer to the addition just sent.
    btn_ConnectClick();
    setEnabled(true);
    return true;
}

bool TfmDataExchange::eventFilter(QObject* watched, QEvent* event) {
    // Only notes the request and lets the event through. The filter runs before the window has
    // accepted or refused the close, so the outcome is judged later, in KeepExchangeWaiting.
    if (watched == watched_ && event->type() == QEvent::Close) closeAsked_ = true;
    return QWidget::eventFilter(watched, event);
}

bool TfmDataExchange::KeepExchangeWaiting() {
    QWidget* top = window();
    // The screen can end up under another top-level window; the filter then moves along and close
    // marks from the old window are dropped.
    if (top != watched_) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = top;
        top->installEventFilter(this);
        closeAsked_ = closed_ = false;
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (closeAsked_) {
        closeAsked_ = false;
        // A close the window refused (unsaved edits) lets the exchange go on.
        closed_ = !top->isVisible();
    } else if (closed_ && top->isVisible()) {
        // The window was shown again after a close. Without this reset every later wait would be
        // told to stop at once.
        closed_ = false;
    }
    return !closed_;
}

void TfmDataExchange::LogChanged() {
    const auto& lines = log_.Lines();
    const int have = lst_Msg_->count();
    const int want = static_cast<int>(lines.size());
    if (want < have) {
        lst_Msg_->clear();
    } else if (have > 0) {
        // The last shown line may have had an outcome appended since.
        QListWidgetItem* last = lst_Msg_->item(have - 1);
        last->setText(Q(lines[static_cast<std::size_t>(have - 1)]));
        last->setToolTip(last->text());
    }
    // A line wider than the log is cut with "…": its whole text shows as the item's hint.
    for (int i = lst_Msg_->count(); i < want; ++i) {
        auto* item = new QListWidgetItem(Q(lines[static_cast<std::size_t>(i)]));
        item->setToolTip(item->text());
        lst_Msg_->addItem(item);
    }
    if (want > 0) {
        lst_Msg_->clearSelection();
        lst_Msg_->setCurrentRow(want - 1);
        lst_Msg_->scrollToBottom();
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TfmDataExchange* RegisterDataExchange(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                                      std::function<void(TfmDataExchange&)> setup) {
    // The factory holds work, state, messenger and clock by reference, so they must outlive its
    // last use; setup is copied.
    work.RegisterScreen(kButton, [&work, &state, &messenger, &clock, setup](QWidget* parent) -> QWidget* {
        auto* fm = new TfmDataExchange(state, messenger, clock, parent);
        fm->ShowMain = [&work] {
            work.sb_MainClick();
            work.JvRoll_DeclExpand();
        };
        fm->Bar = &work.ProgressWindow();
        fm->EnableMainWindow = [&work](bool on) { work.setEnabled(on); };
        fm->CloseMainWindow = [&work] { work.close(); };
        fm->ShowSelf = [&work] { work.sb_DataExchangeClick(); };
        // Runs last, so setup can replace any callback assigned above.
        if (setup) setup(*fm);
        return fm;
    });
    // Requesting the screen here matters beyond display: its constructor installs the wait hook
    // for exchanges.
    return DataExchange(work);
}

TfmDataExchange* DataExchange(TfmWork& work) {
    // Gives null when the created widget is null or of another class.
    return qobject_cast<TfmDataExchange*>(work.CreateScreen(QString::fromLatin1(kButton)));
}

} // namespace dh::ui

#include "moc_dfmDataExchange.cpp"
