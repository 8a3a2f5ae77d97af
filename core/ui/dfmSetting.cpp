/*
 * Builds the settings screen and turns its buttons into maintenance jobs: updating the reference
 * book, importing XML data, archiving, restoring and choosing a certificate. The handlers do
 * little of the work themselves; they gather the program state, the messenger, the file dialogs
 * and the progress sinks and pass them to routines of other modules, often as a structure of
 * ports. Changes to shared data are announced through st_.Notice, and a follower refills the KPP
 * lists and the certificate fields. RegisterSettingScreen supplies the hooks that tie the screen
 * to the main window.
 */
#include "core/ui/dfmSetting.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/Backup.h"
#include "core/OrgChooser.h"
#include "core/DateTime.h"
#include "core/HelpActions.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/Restore.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmBD.h"
#include "core/ui/dfmInfo.h"
#include "core/ui/dfmWork.h"
#include "declarations/Cert.h"
#include "exchange/ExchangeLog.h"
#include "exchange/RefUpdateServer.h"
#include "references/RefUpdate.h"
#include "register/AdminTools.h"
#include "register/RegisterLoad.h"
#include "transfer/BalanceTemplate.h"
#include "transfer/DeclImports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLineEdit* ReadOnly(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    // Keeps the display fields out of the Tab order.
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// Sets colour and weight for both states, so a field that was red and bold goes back to black and
// regular once its warning is gone.
void Paint(QLineEdit* e, bool red) {
    QPalette p = e->palette();
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : QColor(Qt::black));
    e->setPalette(p);
    QFont f = e->font();
    f.setBold(red);
    e->setFont(f);
}

// Shows the wait cursor for the length of a scope. Qt keeps override cursors on a stack, so each
// set needs exactly one restore; copying is deleted because a copy would restore a second time.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The main window's bar as a Progress.
class BarProgress : public Progress {
public:
    // The bar is borrowed and has to outlive this adapter.
    explicit BarProgress(QProgressBar* bar) : bar_(bar) {}
    // Captions, showing and hiding are ignored; just the range and the position reach the bar.
    void Show(const std::string&) override {}
    void Hide() override {}
    void SetText(const std::string&) override {}
    void SetRange(int minimum, int maximum) override { bar_->setRange(minimum, maximum); }
    void SetPosition(int position) override { bar_->setValue(position); }
    int Position() const override { return bar_->value(); }
    // User input stays queued while a job runs, so a click cannot start a second job in the middle
    // of the first.
    void ProcessEvents() override { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

private:
    QProgressBar* bar_;
};

} // namespace

// mainBar_ owns the adapter and MainBar is a plain pointer to it for the ports. A null bar clears
// both, and a new call destroys the earlier adapter, so a pointer taken from MainBar must not be
// kept across calls.
void TfmSetting::SetMainBar(QProgressBar* bar) {
    mainBar_ = bar ? std::make_unique<BarProgress>(bar) : nullptr;
    MainBar = mainBar_.get();
}

TfmSetting::TfmSetting(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
                       Desktop& desktop, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), clock_(clock), dialogs_(dialogs), desktop_(desktop) {
    setObjectName(QStringLiteral("fmSetting"));
    setWindowTitle(U("Настройка программы"));
    // The question and the database dialog run through replaceable functions; these defaults open
    // the real dialogs.
    AskInfo = [this](const std::string& t) { return TfmInfo::Ask(t, this); };
    RunBD = [](TfmBD& d) { return d.exec(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* header = new QHBoxLayout;
    auto* back = Button(this, "Button1", "Вернуться на главную");
    auto* title = new QLabel(U("Настройка программы"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    header->addWidget(back);
    header->addStretch(1);
    header->addWidget(title);
    header->addStretch(1);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sbSetting"));
    // Lets the body follow the size of the viewport, so the stretches of the grid take effect and
    // scroll bars appear when the groups no longer fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("pSetting"));
    auto* grid = new QGridLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // "ОБНОВЛЕНИЕ"
    auto* gUpd = new QGroupBox(U("ОБНОВЛЕНИЕ"), body);
    gUpd->setObjectName(QStringLiteral("gbUpdate"));
    auto* lu = new QVBoxLayout(gUpd);
    auto* sb9 = Button(gUpd, "SpeedButton9", "Обновление справочника через интернет");
    SpeedButton11_ = Button(gUpd, "SpeedButton11", "Обновление программы");
    auto* site = Button(gUpd, "labMarvesk", "Перейти на сайт МАРВЕСК");
    site->setFlat(true);
    site->setCursor(Qt::PointingHandCursor);
    site->setStyleSheet(QStringLiteral("QPushButton { color: blue; text-decoration: underline; border: none; }"));
    lu->addWidget(sb9);
    lu->addWidget(SpeedButton11_);
    lu->addWidget(site);
    lu->addStretch(1);
    grid->addWidget(gUpd, 0, 0);

    // "ДАННЫЕ ОРГАНИЗАЦИИ"
    auto* gOrg = new QGroupBox(U("ДАННЫЕ ОРГАНИЗАЦИИ"), body);
    gOrg->setObjectName(QStringLiteral("gbOrg"));
    auto* lo = new QGridLayout(gOrg);
    leINN_ = ReadOnly(gOrg, "leINN");
    cbKPP_ = new QComboBox(gOrg);
    cbKPP_->setObjectName(QStringLiteral("cbKPP"));
    cbMainKpp_ = new QComboBox(gOrg);
    cbMainKpp_->setObjectName(QStringLiteral("cbMainKpp"));
    lb3_ = new QLabel(U("Основное КПП:"), gOrg);
    lb3_->setObjectName(QStringLiteral("lb3"));
    lo->addWidget(new QLabel(U("ИНН"), gOrg), 0, 0);
    lo->addWidget(leINN_, 0, 1);
    lo->addWidget(new QLabel(U("КПП"), gOrg), 1, 0);
    lo->addWidget(cbKPP_, 1, 1);
    lo->addWidget(lb3_, 2, 0);
    lo->addWidget(cbMainKpp_, 2, 1);
    lo->setRowStretch(3, 1);
    grid->addWidget(gOrg, 0, 1);

    // "РАБОТА С БАЗАМИ ДАННЫХ"
    auto* gDb = new QGroupBox(U("РАБОТА С БАЗАМИ ДАННЫХ"), body);
    gDb->setObjectName(QStringLiteral("gbDataBase"));
    auto* ld = new QVBoxLayout(gDb);
    auto* sb5row = new QHBoxLayout;
    auto* sb5 = Button(gDb, "SpeedButton5", "Открыть");
    auto* label4 = new QLabel(U("Резервное копирование, восстановление и удаление базы данных"), gDb);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setWordWrap(true);
    sb5row->addWidget(sb5);
    sb5row->addWidget(label4, 1);
    ld->addLayout(sb5row);
    auto* sb1 = Button(gDb, "sb1", "Загрузить данные из XML");
    auto* btn4 = Button(gDb, "btn4", "Загрузить остатки из XML");
    auto* btn1 = Button(gDb, "btn1", "Обновление справочника из файла");
    auto* btn6 = Button(gDb, "btn6", "Архивация всех файлов организации");
    for (QPushButton* b : {sb1, btn4, btn1, btn6}) ld->addWidget(b);
    ld->addStretch(1);
    grid->addWidget(gDb, 1, 0);

    // "ВОССТАНОВЛЕНИЕ ФАЙЛОВ"
    auto* gRes = new QGroupBox(U("ВОССТАНОВЛЕНИЕ ФАЙЛОВ"), body);
    gRes->setObjectName(QStringLiteral("gbRestore"));
    auto* lr = new QVBoxLayout(gRes);
    auto* btn8 = Button(gRes, "btn8", " из архива");
    auto* btn7 = Button(gRes, "btn7", " из папки");
    btn_ShOst_ = Button(gRes, "btn_ShOst", "Загрузить шаблон остатков");
    for (QPushButton* b : {btn8, btn7, btn_ShOst_}) lr->addWidget(b);
    lr->addStretch(1);
    grid->addWidget(gRes, 1, 1);

    // "КРИПТОГРАФИЯ"
    auto* gCrypt = new QGroupBox(U("КРИПТОГРАФИЯ"), body);
    gCrypt->setObjectName(QStringLiteral("gbCrypt"));
    auto* lc = new QGridLayout(gCrypt);
    leFIO_ = ReadOnly(gCrypt, "leFIO");
    leNameOrg_ = ReadOnly(gCrypt, "leNameOrg");
    le_Inn_ = ReadOnly(gCrypt, "le_Inn");
    leDateBeg_ = ReadOnly(gCrypt, "leDateBeg");
    leDateEnd_ = ReadOnly(gCrypt, "leDateEnd");
    leEmail_ = ReadOnly(gCrypt, "leEmail");
    lePath_ = ReadOnly(gCrypt, "lePath");
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Владелец сертификата", leFIO_}, {"Наименование организации", leNameOrg_}, {"ИНН", le_Inn_},
        {"Действителен с ", leDateBeg_},   {"Действителен по", leDateEnd_},          {"e-mail", leEmail_},
        {"Место хранения", lePath_}};
    // The seven captions take rows 0 to 6, which leaves r at 7 for the button under them.
    int r = 0;
    for (const auto& [caption, edit] : fields) {
        lc->addWidget(new QLabel(U(caption), gCrypt), r, 0);
        lc->addWidget(edit, r, 1);
        ++r;
    }
    auto* sb8 = Button(gCrypt, "SpeedButton8", "Выбрать ЭЦП");
    lc->addWidget(sb8, r, 1, Qt::AlignRight);
    grid->addWidget(gCrypt, 2, 0, 1, 2);
    // Row 3 holds no group and takes the spare height, so the groups above stay compact in a tall
    // window.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* footer = new QHBoxLayout;
    auto* btn9 = Button(this, "btn9", "Справка по программе");
    auto* btn5 = Button(this, "btn5", "TeamViewer");
    footer->addStretch(1);
    footer->addWidget(btn9);
    footer->addWidget(btn5);
    outer->addLayout(footer);

    connect(back, &QPushButton::clicked, this, &TfmSetting::Button1Click);
    connect(sb9, &QPushButton::clicked, this, &TfmSetting::SpeedButton9Click);
    connect(SpeedButton11_, &QPushButton::clicked, this, &TfmSetting::SpeedButton11Click);
    connect(site, &QPushButton::clicked, this, &TfmSetting::labMarveskClick);
    // activated comes from a user's choice and not from setCurrentIndex, so refilling the list
    // cannot overwrite the organisation's main KPP.
    connect(cbMainKpp_, &QComboBox::activated, this, &TfmSetting::cbMainKppChange);
    connect(sb5, &QPushButton::clicked, this, &TfmSetting::SpeedButton5Click);
    connect(sb1, &QPushButton::clicked, this, &TfmSetting::sb1Click);
    connect(btn4, &QPushButton::clicked, this, &TfmSetting::btn4Click);
    connect(btn1, &QPushButton::clicked, this, &TfmSetting::btn1Click);
    connect(btn6, &QPushButton::clicked, this, &TfmSetting::btn6Click);
    connect(btn7, &QPushButton::clicked, this, &TfmSetting::btn7Click);
    connect(btn8, &QPushButton::clicked, this, &TfmSetting::btn8Click);
    connect(btn_ShOst_, &QPushButton::clicked, this, &TfmSetting::btn_ShOstClick);
    connect(sb8, &QPushButton::clicked, this, &TfmSetting::SpeedButton8Click);
    connect(btn9, &QPushButton::clicked, this, &TfmSetting::btn9Click);
    connect(btn5, &QPushButton::clicked, this, &TfmSetting::btn5Click);
    // Comes after the widgets are built, since it writes into the fields, both KPP lists and the
    // update button.
    FormCreate();
    // Refreshes what a change touches: new divisions refill the KPP lists, and changed settings
    // also redraw the certificate.
    new TChangeFollower(st_.Notice, this, [this](TChanges c) {
        if (c.Has(TChange::Divisions) || c.Has(TChange::OrgSettings)) FillKppLists();
        // An empty FIO means that no certificate is chosen; skipping the redraw then keeps the
        // notice that FormCreate put into the path field.
        if (c.Has(TChange::OrgSettings) && !st_.CurSert.FIO.empty()) ShowCertificate();
    });
}

TfmSetting::~TfmSetting() = default;

// The button follows the UpdateProgram hook. During construction the hook is not yet set, so
// whoever assigns it later has to call this again, as RegisterSettingScreen does.
void TfmSetting::UpdateButtons() { SpeedButton11_->setEnabled(static_cast<bool>(UpdateProgram)); }

// Rebuilds both KPP lists from st_.SLKpp and selects the main KPP again. It changes the widgets
// and leaves the program state as it is, so it can run on any notice.
void TfmSetting::FillKppLists() {
    // Clearing and refilling move the current index several times; the blockers keep those steps
    // from being signalled.
    const QSignalBlocker blockKpp(cbKPP_), blockMain(cbMainKpp_);
    cbKPP_->clear();
    cbMainKpp_->clear();
    if (st_.SLKpp)
        for (int i = 0; i < st_.SLKpp->Count(); ++i) {
            cbKPP_->addItem(Q(st_.SLKpp->Strings(i)));
            cbMainKpp_->addItem(Q(st_.SLKpp->Strings(i)));
        }
    // The first division is the fallback, and -1 stands for an empty or missing list.
    cbKPP_->setCurrentIndex(cbKPP_->count() > 0 ? 0 : -1);
    cbMainKpp_->setCurrentIndex(cbMainKpp_->count() > 0 ? 0 : -1);
    // A Kpp0 that is not in the list leaves the first entry selected, while st_.CurOrg.Kpp0 itself
    // keeps its value.
    const int main = cbMainKpp_->findText(Q(st_.CurOrg.Kpp0.str()));
    if (main >= 0) cbMainKpp_->setCurrentIndex(main);
    // A sole trader has no KPP, and one division leaves nothing to choose.
    const bool hide = st_.CurOrg.Inn.size() == 12 || cbMainKpp_->count() == 1;
    cbMainKpp_->setVisible(!hide);
    lb3_->setVisible(!hide);
}

void TfmSetting::FormCreate() {
    leINN_->setText(Q(st_.CurOrg.Inn));
    FillKppLists();
    if (!st_.CurSert.FIO.empty()) {
        ShowCertificate();
    } else {
        ClearCertificate();
        // With no certificate chosen the path field carries the notice and the other certificate
        // fields stay empty.
        lePath_->setText(U(kNoCertSelected));
    }
    UpdateButtons();
}

void TfmSetting::ShowCertificate() {
    const TSert& s = st_.CurSert;
    leFIO_->setText(Q(s.FIO));
    leNameOrg_->setText(Q(s.OrgName));
    le_Inn_->setText(Q(s.INN));
    leDateBeg_->setText(Q(DateToStr(s.dBeg)));
    leDateEnd_->setText(Q(DateToStr(s.dEnd)));
    leEmail_->setText(Q(s.email));
    lePath_->setText(Q(s.path));
    // Both flags are applied on each call, true or false, so the marks of a previous certificate
    // do not stay on the new one.
    const TSertWarn w = ShowSertWarnSetting(st_);
    Paint(leDateEnd_, w.EndWarning);
    Paint(le_Inn_, w.InnWarning);
}

// Removes the texts but not the colours; those last until ShowCertificate paints the fields again.
void TfmSetting::ClearCertificate() {
    for (QLineEdit* e : {leFIO_, leNameOrg_, le_Inn_, leDateBeg_, leDateEnd_, leEmail_, lePath_}) e->clear();
}

void TfmSetting::Button1Click() {
    if (ShowMain) ShowMain();
}

void TfmSetting::cbMainKppChange() {
    // An empty list has index -1 and no text, which must not replace the main KPP.
    if (cbMainKpp_->currentIndex() < 0) return;
    st_.CurOrg.Kpp0 = cbMainKpp_->currentText().toStdString();
    // The setting is written with the others at the end of the run.
    st_.Notice.Send(TChange::OrgSettings, this);
}

// Updates the reference book from the server. Any answer but 1 leaves before anything is touched;
// otherwise the exchange page is opened, the main window is locked, and the transfer runs with its
// progress and log passed in as ports.
void TfmSetting::SpeedButton9Click() {
    if (msg_.ShowMsg(kAskRefUpdate, mkConfirm) != 1) return;
    if (ShowExchangePage) ShowExchangePage();
    // Stands in when there is no ExchangeLog hook or it returns null, so the transfer has a log to
    // write to either way. It is declared at this level because log may point to it until the
    // transfer ends.
    TExchangeLog own(clock_);
    TExchangeLog* log = ExchangeLog ? ExchangeLog() : nullptr;
    if (!log) log = &own;
    if (ProgressWindow) ProgressWindow->Show(kLoadingRefs);
    if (EnableMainWindow) EnableMainWindow(false);
    TRefServerPorts ports;
    ports.Msg = &msg_;
    ports.Bar = ProgressWindow;
    ports.MainBar = MainBar;
    ports.EnableMainWindow = EnableMainWindow;
    // The transfer can switch this screen and the main window on or off by itself and can close
    // the progress window early, for instance before it shows a message.
    ports.EnableSettingsScreen = [this](bool on) { setEnabled(on); };
    ports.CloseProgressWindow = [this] {
        if (ProgressWindow) ProgressWindow->Hide();
    };
    ports.Today = &clock_;
    if (UpdateReferencesFromServer(st_, ports, *log, st_.Settings.ExchangeHost, st_.CurOrg.Inn)) {
        // The rows are reloaded before the notice goes out, so that screens reacting to it find
        // the reload already done.
        ReloadRegisterRows();
        st_.Notice.Send(TChange::References, this);
    }
    // Runs after success and failure alike and does not rely on what the transfer did through its
    // ports; otherwise a failed update could leave the windows disabled.
    if (ProgressWindow) ProgressWindow->Hide();
    if (EnableMainWindow) EnableMainWindow(true);
    setEnabled(true);
}

// Reloads the register from the main and reference databases and tells the user when that fails.
// The server update and the database dialog both come through here.
void TfmSetting::ReloadRegisterRows() {
    db::Database* main = MainConnection(st_).Get();
    db::Database* ref = RefConnection(st_).Get();
    // The preset text covers a missing connection, where the && stops before ReloadRegister is
    // called. ReloadRegister gets the address and can put its own reason there.
    std::string error = "Нет соединения с базой данных";
    if (main && ref && ReloadRegister(st_, *main, *ref, ProgressWindow, &error)) return;
    msg_.ShowMsg(kRegisterNotReloaded + error, mkError);
}

void TfmSetting::SpeedButton11Click() {
    // Without the hook the button is disabled; the test covers a direct call of the slot.
    if (!UpdateProgram) return;
    setEnabled(false);
    // True: the updater runs and the main window is closing, so the screen stays as it
    // is. Otherwise the update has told why it did not happen and the program goes on.
    if (UpdateProgram()) return;
    setEnabled(true);
}

void TfmSetting::labMarveskClick() { desktop_.OpenUrl(st_.Settings.MakerSiteUrl); }

// Updates the reference book from a file in stages: read the new book, swap it in, then bring
// marks, register rows and quarter figures in line with it. The screen is disabled throughout and
// enabled again on success and failure alike.
void TfmSetting::btn1Click() {
    if (msg_.ShowMsg(kAskRefUpdate, mkConfirm) != 1) return;
    setEnabled(false);
    TExchangeLog* log = ExchangeLog ? ExchangeLog() : nullptr;
    TRefUpdatePorts ports;
    ports.Msg = &msg_;
    ports.Dialogs = &dialogs_;
    ports.Bar = MainBar;
    // Without an exchange log both log functions stay empty; unlike the server update, this one
    // makes no log of its own.
    if (log) {
        ports.Log = [log](const std::string& t) { log->LogExchange(t); };
        ports.AppendLog = [log](const std::string& t) { log->AppendToLastLogLine(t); };
    }
    ports.EnableMainWindow = EnableMainWindow;
    std::string folder;
    bool ok = UpdateReferencesFromFile(st_, ports, true, folder);
    // The swap is tried only when the first stage succeeded, and the follow-up work only when the
    // swap did. A failure in either ends in the same not-updated message.
    if (ok) ok = SwapInNewReferenceDb(st_, ports, st_.PathRef, st_.FileRefBase);
    if (ok) {
        // The new reference book is in place either way; the marks and caches may not be.
        const bool refreshed = RefreshAfterReferenceUpdate(st_, MainBar);
        // The connection is fetched after the swap, since the database behind it has just been
        // replaced. A null one skips the resolving step and nothing else.
        db::Database* ref = RefConnection(st_).Get();
        if (ref) ResolveUnknownReferences(st_, *ref);
        // Follows the resolving step, so that the quarter is computed with references that were
        // unknown a moment ago.
        RecomputeWorkingQuarter(st_);
        st_.Notice.Send(TChange::References, this);
        // The flag chooses the closing message and nothing more; the steps above have run
        // whichever way it went.
        if (refreshed)
            msg_.ShowMsg(kRefsUpdated, mkInfo);
        else
            msg_.ShowMsg(kRefUpdateFailed, mkError);
    } else {
        msg_.ShowMsg("Справочники не обновлены", mkInfo);
    }
    setEnabled(true);
}

// Packs what a declaration import needs without requiring the settings screen. The ports keep the
// addresses of the messenger, dialogs, clock and state, so those objects must outlive the ports.
TDeclImportPorts DeclImportPorts(TProgramState& st, const Clock& clock, Messenger& msg, FileDialogs& dialogs,
                                 Progress* bar, const TDeclImportHooks& hooks) {
    TDeclImportPorts ports;
    ports.Msg = &msg;
    ports.Dialogs = &dialogs;
    ports.Bar = bar;
    ports.EnableMainWindow = hooks.EnableMainWindow;
    ports.LeaveCheck = hooks.LeaveCheck;
    ports.Today = &clock;
    TProgramState* state = &st;
    const Clock* c = &clock;
    // The closure runs after this function has returned, so it copies two pointers rather than
    // refer to local names. No backup is made here; that happens when the import calls it.
    ports.MakeRestorePoint = [state, c] { return MakeDbBackup(*state, TBackupKind::Register, *c); };
    return ports;
}

void TfmSetting::FillImportPorts(TDeclImportPorts& ports) {
    // Assigns the whole structure, so anything put into ports before this call is lost.
    ports = DeclImportPorts(st_, clock_, msg_, dialogs_, ProgressWindow,
                           {EnableMainWindow, LeaveCheck});
}

// The two questions set what is imported besides the declarations. An answer other than 1 counts
// as no, and neither question cancels the import: two refusals still start it, with both flags
// false.
void TfmSetting::sb1Click() {
    const bool withOst = msg_.ShowMsg(kAskImportOst, mkConfirm) == 1;
    const bool withOrg = msg_.ShowMsg(kAskImportOrg, mkConfirm) == 1;
    TDeclImportPorts ports;
    FillImportPorts(ports);
    ImportDataXML(st_, ports, withOst, withOrg);
}

void TfmSetting::btn4Click() {
    TDeclImportPorts ports;
    FillImportPorts(ports);
    ImportOstXML(st_, ports);
}

void TfmSetting::btn6Click() { ArchiveOrganisation(st_, dialogs_, msg_, clock_); }

// The outcome arrives as an int and is cast back to the enum. RestartRequired ends the program
// through the hook; other outcomes, or a missing hook, leave it running.
void TfmSetting::Restored(int outcome) {
    if (static_cast<TRestoreOutcome>(outcome) == TRestoreOutcome::RestartRequired && EndProgram) EndProgram();
}

void TfmSetting::btn7Click() {
    TRestoreOutcome r;
    {
        // The inner scope ends before Restored is called, so the normal cursor is back by the time
        // the program may be told to close.
        BusyCursor busy;
        r = RestoreOrgFromChosenFolder(st_, dialogs_, msg_, clock_);
    }
    Restored(static_cast<int>(r));
}

void TfmSetting::btn_ShOstClick() {
    // SaveShOst receives this by reference, and the success message appends it.
    std::string file;
    if (SaveShOst(dialogs_, file))
        msg_.ShowMsg(kShOstSaved + file, mkInfo);
    else
        msg_.ShowMsg(kShOstSaveFailed, mkError);
}

void TfmSetting::btn8Click() {
    TRestoreOutcome r;
    {
        // Scoped as in the folder restore, with the cursor given back before Restored acts on the
        // outcome.
        BusyCursor busy;
        r = RestoreOrgFromChosenArchive(st_, dialogs_, msg_, clock_);
    }
    Restored(static_cast<int>(r));
}

// Looks for the cryptographic provider, lets the user choose a certificate and stores its path in
// the organisation's settings. The old texts are cleared first and come back only through a
// completed choice.
void TfmSetting::SpeedButton8Click() {
    st_.findecp = CheckCryptoPro(st_, clock_);
    ClearCertificate();
    if (st_.findecp) {
        // A missing hook counts as no choice. ShowCertificate reads st_.CurSert, so the hook has
        // to have stored the chosen certificate there before it returns true.
        if (RunSelSert && RunSelSert()) {
            ShowCertificate();
            st_.Notice.Send(TChange::OrgSettings, this);
        }
    } else {
        msg_.ShowMsg(NoCertificateMessage(), mkError);
    }
    OrgIniSettings settings(st_.CurOrg.Inn);
    // Reached on each path, also after a cancelled choice or without a provider: whatever path
    // st_.CurSert holds at this point is written.
    settings.WriteOrgSetting("Sert", st_.CurSert.path);
}

// Opens the database tools after a question. The dialog lives on the stack, so hooks given to it
// are needed just until RunBD returns.
void TfmSetting::SpeedButton5Click() {
    if (AskInfo(kAskDbTools) != 1) return;
    TfmBD dlg(st_, msg_, clock_, dialogs_, desktop_, this);
    dlg.EndProgram = EndProgram;
    dlg.RegisterChanged = [this] { ReloadRegisterRows(); };
    // Runs after the two assignments above and can therefore replace them as well as add further
    // hooks.
    if (SetupBD) SetupBD(dlg);
    RunBD(dlg);
}

void TfmSetting::btn9Click() {
    // Passed in so that the help routine can switch the wait cursor. A call with true has to be
    // matched by one with false, or the override cursor stays on Qt's stack.
    OpenHelpFile(st_.PathProg, UpdateSite, msg_, desktop_, DownloadHelpFile, [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TfmSetting::btn5Click() { RunRemoteHelper(RemoteHelperTool, RemoteHelperUrl, msg_, desktop_); }

// The cast gives null when Screen returns null or a widget of another class, so callers have to
// test the result.
TfmSetting* SettingScreen(TfmWork& work) {
    return qobject_cast<TfmSetting*>(work.Screen(QStringLiteral("sb_Set")));
}

// Hands the main window a factory for this screen. The factory copies setup but holds references
// to the other objects, so they must live as long as the window can still call it.
void RegisterSettingScreen(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                           FileDialogs& dialogs, Desktop& desktop, std::function<void(TfmSetting&)> setup) {
    work.RegisterScreen(QStringLiteral("sb_Set"), [&work, &state, &messenger, &clock, &dialogs, &desktop,
                                                   setup](QWidget* parent) {
        auto* fm = new TfmSetting(state, messenger, clock, dialogs, desktop, parent);
        fm->ShowMain = [&work] {
            work.sb_MainClick();
            work.JvRoll_DeclExpand();
        };
        // The progress window and the bar belong to the main window; the screen just borrows them
        // for its jobs.
        fm->ProgressWindow = &work.ProgressWindow();
        fm->SetMainBar(work.WorkBar());
        fm->EnableMainWindow = [&work](bool on) { work.setEnabled(on); };
        // A main window without a LeaveCheck counts as agreeing. The member is read at the time of
        // the call, so a check assigned after the screen was made is honoured too.
        fm->LeaveCheck = [&work] { return !work.LeaveCheck || work.LeaveCheck(); };
        // Comes after the standard wiring, so setup can override any of these hooks.
        if (setup) setup(*fm);
        // Has to follow setup, which may be what assigns UpdateProgram; without this call the
        // update button would keep the state it got in the constructor.
        fm->UpdateButtons();
        return fm;
    });
}

} // namespace dh::ui

#include "moc_dfmSetting.cpp"
