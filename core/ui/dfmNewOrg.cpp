/*
 * Runs a modal dialog that gives the program an organisation, either taken from a certificate or
 * restored from a zip archive or a folder. The choice of the upper radio button decides which
 * panel is visible and which path "OK" takes. Both paths work on the shared program state: they
 * leave the organisation in CurOrg, clear NewOrgSelected on success and have the INN at hand for
 * the settings file. An archive is first unpacked to a temporary folder and from there follows the
 * same route as a folder.
 */
#include "core/OrgChooser.h"
#include "core/ui/dfmNewOrg.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/Restore.h"
#include "core/WorkingPeriod.h"
#include "core/ui/QtPorts.h"
#include "platform/shell/Shell.h"
#include "core/ui/QtText.h"

namespace fs = std::filesystem;

namespace dh::ui {

namespace {


// Passes every message on and remembers that one was shown, so a restore that ended
// without a word of its own can still be explained to the user.
class CountingMessenger : public Messenger {
public:
    explicit CountingMessenger(Messenger& inner) : inner_(inner) {}
    int ShowMsg(const std::string& text, int kind) override {
        // Counted before the call is passed on, so a message counts whatever the user answers to
        // it.
        ++Shown;
        return inner_.ShowMsg(text, kind);
    }
    int ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked) override {
        ++Shown;
        return inner_.ShowInputMsg(text, kind, value, masked);
    }
    void ClearInput() override { inner_.ClearInput(); }
    int Shown = 0;

private:
    Messenger& inner_;
};

constexpr const char* kRestoreDone = "Данные организации восстановлены.";
constexpr const char* kRestoreNothing = "Данные организации не восстановлены: в выбранном месте нет файлов для восстановления.";

} // namespace

TfmNewOrg::TfmNewOrg(TProgramState& state, Messenger& messenger, const Clock& clock, TCertificatePicker picker,
                     std::string programIni, QWidget* parent)
    : QDialog(parent), st_(state), msg_(messenger), clock_(clock), picker_(std::move(picker)),
      programIni_(std::move(programIni)) {
    setObjectName("fmNewOrg");
    setWindowTitle(U("Добавление новой организации"));
    // The dialog owns this default, while dialogs_ is the pointer that gets used; SetFileDialogs
    // swaps only the pointer, so a replacement stays the property of its caller.
    ownDialogs_ = std::make_unique<QtFileDialogs>(this);
    dialogs_ = ownDialogs_.get();

    auto* top = new QHBoxLayout;
    Conf_ = new QLabel(this);
    Conf_->setObjectName("Conf");
    Conf_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    top->addWidget(Conf_, 0, Qt::AlignTop);

    auto* choices = new QVBoxLayout;
    rb1_ = new QRadioButton(U("Новая организация"), this);
    rb1_->setObjectName("rb1");
    rb2_ = new QRadioButton(U("Восстановление данных"), this);
    rb2_->setObjectName("rb2");
    pnl_new_ = new QWidget(this);
    pnl_new_->setObjectName("pnl_new");
    auto* newLay = new QVBoxLayout(pnl_new_);
    // Qt makes radio buttons exclusive among children of one parent. With rb6 in its own panel,
    // and rb3 and rb4 in another, a choice there leaves rb1 and rb2 as they are.
    rb6_ = new QRadioButton(U("ЭЦП"), pnl_new_);
    rb6_->setObjectName("rb6");
    newLay->addWidget(rb6_);
    pnlRefresh_ = new QWidget(this);
    pnlRefresh_->setObjectName("pnlRefresh");
    auto* refLay = new QVBoxLayout(pnlRefresh_);
    rb3_ = new QRadioButton(U("Из архива"), pnlRefresh_);
    rb3_->setObjectName("rb3");
    rb4_ = new QRadioButton(U("Из папки"), pnlRefresh_);
    rb4_->setObjectName("rb4");
    refLay->addWidget(rb3_);
    refLay->addWidget(rb4_);
    choices->addWidget(rb1_);
    choices->addWidget(pnl_new_);
    choices->addWidget(rb2_);
    choices->addWidget(pnlRefresh_);
    top->addLayout(choices);

    auto* buttons = new QHBoxLayout;
    Butt1_ = new QPushButton(U("OK"), this);
    Butt1_->setObjectName("Butt1");
    Butt1_->setDefault(true);
    Butt2_ = new QPushButton(U("Отмена"), this);
    Butt2_->setObjectName("Butt2");
    buttons->addStretch();
    buttons->addWidget(Butt1_);
    buttons->addWidget(Butt2_);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(buttons);

    // Wide enough for the whole title with the window's icon and buttons beside it (the
    // window manager draws the title in its own, often bold, font).
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    // A title font smaller than the dialog's own would make the measured width too small, so the
    // larger of the two sizes is taken.
    if (titleFont.pointSizeF() < font().pointSizeF()) titleFont.setPointSizeF(font().pointSizeF());
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const int titleBar = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this),
                                  titleMetrics.height() + 8);
    // The four title bar heights stand for the icon and the buttons: with a bar of 30 pixels the
    // minimum is the width of the text plus 120.
    setMinimumWidth(titleMetrics.horizontalAdvance(windowTitle()) + 4 * titleBar);

    rb1_->setChecked(true);
    rb6_->setChecked(true);
    rb3_->setChecked(true);
    connect(rb1_, &QRadioButton::clicked, this, &TfmNewOrg::rb1Click);
    connect(rb2_, &QRadioButton::clicked, this, &TfmNewOrg::rb2Click);
    connect(rb6_, &QRadioButton::clicked, this, &TfmNewOrg::rb6Click);
    connect(Butt1_, &QPushButton::clicked, this, &TfmNewOrg::Butt1Click);
    connect(Butt2_, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TfmNewOrg::~TfmNewOrg() = default;

void TfmNewOrg::FormCreate() { rb1Click(); }

void TfmNewOrg::rb1Click() {
    rb1_->setChecked(true);
    pnl_new_->setVisible(true);
    pnlRefresh_->setVisible(false);
}

void TfmNewOrg::rb2Click() {
    rb2_->setChecked(true);
    pnl_new_->setVisible(false);
    pnlRefresh_->setVisible(true);
}

void TfmNewOrg::rb6Click() { rb1Click(); }

// A cancelled file, folder or certificate choice returns normally from either method, so it closes
// the dialog with Retry too.
void TfmNewOrg::Butt1Click() {
    if (rb2_->isChecked())
        Restore();
    else
        NewFromCertificate();
    done(Retry);
}

void TfmNewOrg::Restore() {
    const TDateTime today = clock_.Now();
    // The period is set from the clock before anything is restored, and CurKvart comes before
    // CurDate because GetCurDate is given it.
    st_.CurKvart = static_cast<std::uint16_t>(KvartOfMonth(MonthOf(today)));
    st_.CurYear = static_cast<std::uint16_t>(YearOf(today));
    st_.CurDate = GetCurDate(st_, clock_, st_.CurKvart);
    CountingMessenger msg(msg_);
    TRestoreOutcome outcome = TRestoreOutcome::Cancelled;
    std::string chosen;
    if (rb4_->isChecked()) {
        if (!dialogs_->ChooseFolder("Выберите папку с файлами для восстановления", "", chosen)) return;
        outcome = RestoreOrgFromFolder(st_, chosen, msg, clock_);
    } else {
        if (!dialogs_->OpenFile("Выбор архива для восстановления: ", "Файлы архива|*.zip", "", chosen)) return;
        // Override cursors stack in Qt, so each set needs its restore: a return added between here
        // and restoreOverrideCursor would leave the wait cursor on.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        if (st_.con1ADOCon) st_.con1ADOCon->Close();
        if (st_.con2ADOCon) st_.con2ADOCon->Close();
        const std::string folder = shell::RunTempFolder() + "/restore";
        std::error_code ec;
        // Files left by an earlier run would otherwise be restored along with the archive's. The
        // next call overwrites ec, so the test below judges only whether the folder could be
        // created.
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        // The counting messenger goes to both steps, so a message from the unpacking also counts.
        // When unpacking fails the outcome stays Cancelled.
        if (!ec && ExtractBackupZip(chosen, folder, &msg)) outcome = RestoreOrgFromFolder(st_, folder, msg, clock_);
        else if (ec) outcome = TRestoreOutcome::Failed;
        fs::remove_all(folder, ec);
        QGuiApplication::restoreOverrideCursor();
    }
    // The failure text appears only if nothing was said before: with Shown at 0 the user gets
    // kRestoreNothing, with Shown at 1 the earlier message has to suffice.
    if (outcome == TRestoreOutcome::RestartRequired)
        msg_.ShowMsg(kRestoreDone, mkInfo);
    else if (msg.Shown == 0)
        msg_.ShowMsg(kRestoreNothing, mkError);
    // The INN is remembered as the last one only after a completed restore that produced a real
    // organisation; an empty INN or the placeholder kNoOrganisation leaves the settings file and
    // NewOrgSelected untouched.
    if (outcome == TRestoreOutcome::RestartRequired && !st_.CurOrg.Inn.empty() && st_.CurOrg.Inn != kNoOrganisation) {
        st_.NewOrgSelected = false;
        WriteLastInn(programIni_, st_.CurOrg.Inn);
    }
}

void TfmNewOrg::NewFromCertificate() {
    // An unset Find hook counts as no certificate found, and the result stays in the program state
    // for other code to read.
    st_.findecp = picker_.Find && picker_.Find(st_);
    if (!st_.findecp) {
        msg_.ShowMsg(NoCertificateMessage(), mkError);
        return;
    }
    TSert cert;
    // A cancelled choice, or a missing Choose hook, ends here without a message.
    if (!picker_.Choose || !picker_.Choose(st_, cert)) return;
    if (TakeOrgFromCertificate(st_, cert, msg_, false, programIni_)) st_.NewOrgSelected = false;
}

} // namespace dh::ui

#include "moc_dfmNewOrg.cpp"
