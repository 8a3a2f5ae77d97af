/*
 * Builds the administration page and turns its buttons into calls on the register and import
 * functions. FormShow refills the lists at each showing, two timers enable the replace and
 * transfer buttons once their fields are complete, and the click slots fetch the database
 * connections and pass on the chosen values. The division list comes from the shared program
 * state, while the quarter list, the progress window and the main window's hooks are set from
 * outside after construction, which RegisterAdminScreen does in part.
 */
#include "core/ui/dfmAdmim.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Backup.h"
#include "core/OrgDatabase.h"
#include "core/ui/dfmSetting.h"
#include "core/ui/dfmWork.h"
#include "register/AdminTools.h"
#include "register/BalanceTransfer.h"
#include "transfer/DeclImports.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumWidth(200);
    return c;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Refills a box with the divisions' KPPs, leaving out `except`, and ends with nothing selected, so
// the user has to choose before a button is enabled. Without a division list the box stays empty.
// The default `except` equals an empty text, so an empty entry is left out too.
void FillDivisions(QComboBox* box, const TProgramState& st, const QString& except = {}) {
    box->clear();
    if (st.SLKpp)
        for (int i = 0; i < st.SLKpp->Count(); ++i) {
            const QString kpp = Q(st.SLKpp->Strings(i));
            if (kpp != except) box->addItem(kpp);
        }
    box->setCurrentIndex(-1);
}

} // namespace

TfmAdmim::TfmAdmim(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
                   QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), clock_(clock), dialogs_(dialogs) {
    setObjectName(QStringLiteral("fmAdmim"));
    setWindowTitle(U("Администрирование"));
    auto* lay = new QVBoxLayout(this);

    auto* gKpp = new QGroupBox(U("Работа с КПП"), this);
    gKpp->setObjectName(QStringLiteral("grpKPP"));
    auto* lk = new QVBoxLayout(gKpp);
    auto* replace = new QHBoxLayout;
    lbledtKpp_ = new QLineEdit(gKpp);
    lbledtKpp_->setObjectName(QStringLiteral("lbledtKpp"));
    // The same length that tmr2Timer waits for before it enables the replacement.
    lbledtKpp_->setMaxLength(9);
    cbbKPP_ = Combo(gKpp, "cbbKPP");
    btnKPP_ = Button(gKpp, "btnKPP", "Заменить");
    replace->addWidget(new QLabel(U("Заменить КПП "), gKpp));
    replace->addWidget(lbledtKpp_);
    replace->addWidget(new QLabel(U("на КПП"), gKpp));
    replace->addWidget(cbbKPP_);
    replace->addWidget(btnKPP_);
    replace->addStretch(1);
    lk->addLayout(replace);

    pnlMove_ = new QWidget(gKpp);
    pnlMove_->setObjectName(QStringLiteral("pnlMove"));
    auto* lm = new QHBoxLayout(pnlMove_);
    lm->setContentsMargins(0, 0, 0, 0);
    cbb_MoveKPPold_ = Combo(pnlMove_, "cbb_MoveKPPold");
    cbb_MoveKPPnew_ = Combo(pnlMove_, "cbb_MoveKPPnew");
    cbb_DataMove_ = Combo(pnlMove_, "cbb_DataMove");
    btnMoveOst_ = Button(pnlMove_, "btnMoveOst", "Перенести");
    lm->addWidget(new QLabel(U("Перенести остатки с КПП"), pnlMove_));
    lm->addWidget(cbb_MoveKPPold_);
    lm->addWidget(new QLabel(U("на КПП"), pnlMove_));
    lm->addWidget(cbb_MoveKPPnew_);
    lm->addWidget(new QLabel(U("Дата переноса"), pnlMove_));
    lm->addWidget(cbb_DataMove_);
    lm->addWidget(btnMoveOst_);
    lm->addStretch(1);
    lk->addWidget(pnlMove_);
    lay->addWidget(gKpp);

    auto* gImp = new QGroupBox(U("Импорт данных"), this);
    gImp->setObjectName(QStringLiteral("grpImport"));
    auto* li = new QHBoxLayout(gImp);
    auto* btn4 = Button(gImp, "btn4", "Загрузить XML");
    btn1_ = Button(gImp, "btn1", "Производители");
    btn1_->hide();
    li->addWidget(btn4);
    li->addWidget(btn1_);
    li->addStretch(1);
    lay->addWidget(gImp);
    lay->addStretch(1);

    tmr1_ = new QTimer(this);
    tmr1_->setObjectName(QStringLiteral("tmr1"));
    tmr2_ = new QTimer(this);
    tmr2_->setObjectName(QStringLiteral("tmr2"));
    // The button states are polled every 3 seconds instead of following each edit, so a button may
    // change up to that much later than its fields.
    for (QTimer* t : {tmr1_, tmr2_}) t->setInterval(3000);
    connect(tmr1_, &QTimer::timeout, this, &TfmAdmim::tmr1Timer);
    connect(tmr2_, &QTimer::timeout, this, &TfmAdmim::tmr2Timer);
    tmr1_->start();
    tmr2_->start();

    // `activated` comes from a choice by the user, not from setCurrentIndex in code, so code that
    // selects an entry calls the slot itself, as FormShow does for the date.
    connect(cbb_MoveKPPold_, &QComboBox::activated, this, &TfmAdmim::cbb_MoveKPPoldChange);
    connect(cbb_DataMove_, &QComboBox::activated, this, &TfmAdmim::cbb_DataMoveChange);
    connect(btnKPP_, &QPushButton::clicked, this, &TfmAdmim::btnKPPClick);
    connect(btnMoveOst_, &QPushButton::clicked, this, &TfmAdmim::btnMoveOstClick);
    connect(btn4, &QPushButton::clicked, this, &TfmAdmim::btn4Click);
    connect(btn1_, &QPushButton::clicked, this, &TfmAdmim::btn1Click);
    btnKPP_->setEnabled(false);
    btnMoveOst_->setEnabled(false);
}

// Starts the page afresh from the current program state. The transfer panel needs a source and a
// different target, so it is shown from two divisions up.
void TfmAdmim::FormShow() {
    FillDivisions(cbbKPP_, st_);
    const bool several = st_.SLKpp && st_.SLKpp->Count() >= 2;
    pnlMove_->setVisible(several);
    if (several) {
        FillDivisions(cbb_MoveKPPold_, st_);
        // The target list stays empty until a source is picked, because it has to leave the source
        // out.
        cbb_MoveKPPnew_->clear();
        cbb_DataMove_->clear();
        if (QuarterEntries) cbb_DataMove_->addItems(QuarterEntries());
        // Preselects the last quarter entry; with no entries this is index -1, which means no
        // choice and keeps the transfer disabled.
        cbb_DataMove_->setCurrentIndex(cbb_DataMove_->count() - 1);
        cbb_DataMoveChange();
    }
    // Both checks run now, so the buttons are right at once and not only after the first timer
    // tick.
    tmr1Timer();
    tmr2Timer();
}

void TfmAdmim::tmr1Timer() {
    btnMoveOst_->setEnabled(cbb_MoveKPPold_->currentIndex() >= 0 && cbb_MoveKPPnew_->currentIndex() >= 0 &&
                            cbb_DataMove_->currentIndex() >= 0);
}

void TfmAdmim::tmr2Timer() {
    btnKPP_->setEnabled(cbbKPP_->currentIndex() >= 0 && lbledtKpp_->text().size() == 9);
}

void TfmAdmim::cbb_MoveKPPoldChange() {
    // Refilling also drops an earlier target, so source and target cannot be the same division:
    // with A, B and C listed, picking A offers B and C and selects neither.
    FillDivisions(cbb_MoveKPPnew_, st_, cbb_MoveKPPold_->currentText());
}

void TfmAdmim::cbb_DataMoveChange() { MoveOstDate = QuarterCaptionFirstDay(cbb_DataMove_->currentText().toStdString()); }

void TfmAdmim::btnKPPClick() {
    db::Database* main = MainConnection(st_).Get();
    if (!main) return;
    // The typed KPP is the one to be replaced and the chosen one takes its place, as the labels
    // around the two fields read.
    const TKppReplaceResult r = ReplaceKpp(st_, *main, lbledtKpp_->text().trimmed().toStdString(),
                                           cbbKPP_->currentText().toStdString(), msg_);
    // The success message is for Done alone; after any other result this page adds nothing of its
    // own.
    if (r != TKppReplaceResult::Done) return;
    msg_.ShowMsg(kKppReplaced, mkInfo);
}

void TfmAdmim::btnMoveOstClick() {
    db::Database* main = MainConnection(st_).Get();
    db::Database* ref = RefConnection(st_).Get();
    if (!main || !ref) return;
    // The date of the entry shown now, whatever was chosen before.
    cbb_DataMoveChange();
    // A date of 0 stands for no date, as in the field's initial value, and no balances are moved
    // for it.
    if (MoveOstDate == 0) return;
    MoveOstKpp(st_, *main, *ref, msg_, ProgressWindow, cbb_MoveKPPold_->currentText().toStdString(),
               cbb_MoveKPPnew_->currentText().toStdString(), MoveOstDate);
}

void TfmAdmim::btn4Click() {
    // Only the answer 1 counts as yes. Neither question cancels the import: two refusals still
    // start it, with both flags false.
    const bool withOst = msg_.ShowMsg(kAskImportOst, mkConfirm) == 1;
    const bool withOrg = msg_.ShowMsg(kAskImportOrg, mkConfirm) == 1;
    // The ports are put together at each click, so they take the hooks as they are now, including
    // those set after construction.
    TDeclImportPorts ports = DeclImportPorts(st_, clock_, msg_, dialogs_, ProgressWindow,
                                             {EnableMainWindow, LeaveCheck});
    ImportDataXML(st_, ports, withOst, withOrg);
}

void TfmAdmim::btn1Click() {
    if (db::Database* ref = RefConnection(st_).Get()) CleanRepProducer(*ref);
}

// Hands the main window two callbacks, one that makes the page and one that runs at its showing.
// The first keeps references to the state, messenger, clock and dialogs, so these must live as
// long as the page can still be made or used; `setup` is copied.
void RegisterAdminScreen(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                         FileDialogs& dialogs, std::function<void(TfmAdmim&)> setup) {
    work.RegisterScreen(
        QStringLiteral("sb_Admin"),
        [&work, &state, &messenger, &clock, &dialogs, setup](QWidget* parent) {
            auto* fm = new TfmAdmim(state, messenger, clock, dialogs, parent);
            fm->ProgressWindow = &work.ProgressWindow();
            fm->EnableMainWindow = [&work](bool on) { work.setEnabled(on); };
            // Looks up the main window's check at the time of the call, so it may be set later
            // than the page; without a check, leaving is allowed.
            fm->LeaveCheck = [&work] { return !work.LeaveCheck || work.LeaveCheck(); };
            // Runs last, so it can add the quarter entries and replace the hooks set above.
            if (setup) setup(*fm);
            return fm;
        },
        [](QWidget* screen) {
            if (auto* fm = qobject_cast<TfmAdmim*>(screen)) fm->FormShow();
        });
}

} // namespace dh::ui

#include "moc_dfmAdmim.cpp"
