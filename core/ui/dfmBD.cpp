/*
 * Builds the database dialog and links its buttons to the backup, restore and year-close
 * functions. Backups and the year close are followed by ListPoints, so the restore lists show the
 * files there are now. Both ways of restoring, from a listed point or from a file, end in
 * Restarted when a database was replaced; it records the pending restart, calls the hook for
 * ending or locking the program and closes the dialog. The hooks are set from outside and may be
 * left empty, except AskInfo, which gets a default.
 */
#include "core/ui/dfmBD.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Backup.h"
#include "core/Restore.h"
#include "core/SavedFile.h"
#include "core/YearClose.h"
#include "core/ui/AppSetup.h"
#include "core/ui/dfmInfo.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Shows the wait cursor for the length of a scope, so that every way out, an exception included,
// brings the old one back. Qt stacks override cursors, so each set needs exactly one restore; a
// copy would restore twice and is therefore forbidden.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

TfmBD::TfmBD(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs, Desktop& desktop,
             QWidget* parent)
    : QDialog(parent), st_(state), msg_(messenger), clock_(clock), dialogs_(dialogs), desktop_(desktop) {
    setObjectName(QStringLiteral("fmBD"));
    setWindowTitle(U("Работа с базами данных"));
    setModal(true);
    // The default asks through TfmInfo with this dialog as parent. A replacement must be callable,
    // since the file restores call it without a check.
    AskInfo = [this](const std::string& t) { return TfmInfo::Ask(t, this); };

    auto* lay = new QVBoxLayout(this);
    auto* paths = new QGroupBox(U("Расположение файлов"), this);
    paths->setObjectName(QStringLiteral("gbPaths"));
    auto* pg = new QGridLayout(paths);
    ePathBD_ = new QLineEdit(paths);
    ePathBD_->setObjectName(QStringLiteral("ePathBD"));
    ePathArh_ = new QLineEdit(paths);
    ePathArh_->setObjectName(QStringLiteral("ePathArh"));
    for (QLineEdit* e : {ePathBD_, ePathArh_}) {
        // The paths are for display; the open buttons take the folders from the program state, not
        // from these fields.
        e->setReadOnly(true);
        e->setMinimumWidth(360);
    }
    pg->addWidget(new QLabel(U("Папка баз данных:"), paths), 0, 0);
    pg->addWidget(ePathBD_, 0, 1);
    auto* b7 = Button(paths, "SpeedButton7", "Открыть");
    pg->addWidget(b7, 0, 2);
    pg->addWidget(new QLabel(U("Папка резервных копий:"), paths), 1, 0);
    pg->addWidget(ePathArh_, 1, 1);
    auto* b6 = Button(paths, "SpeedButton6", "Открыть");
    pg->addWidget(b6, 1, 2);
    lay->addWidget(paths);

    auto* backups = new QGroupBox(U("Резервное копирование"), this);
    backups->setObjectName(QStringLiteral("gbBackUp"));
    auto* bl = new QHBoxLayout(backups);
    auto* b4 = Button(backups, "SpeedButton4", "Создать резервную копию декларации");
    auto* b5 = Button(backups, "SpeedButton5", "Создать резервную копию справочников");
    bl->addWidget(b4);
    bl->addWidget(b5);
    lay->addWidget(backups);

    auto* points = new QGroupBox(U("Восстановление из резервной копии"), this);
    points->setObjectName(QStringLiteral("gbRestore"));
    auto* rg = new QGridLayout(points);
    cbDecl_ = new QComboBox(points);
    cbDecl_->setObjectName(QStringLiteral("cbDecl"));
    cbRef_ = new QComboBox(points);
    cbRef_->setObjectName(QStringLiteral("cbRef"));
    for (QComboBox* c : {cbDecl_, cbRef_}) {
        c->setMinimumWidth(360);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    auto* b9 = Button(points, "SpeedButton9", "Восстановить базу данных декларирования");
    auto* b8 = Button(points, "SpeedButton8", "Восстановить базу данных справочников");
    rg->addWidget(cbDecl_, 0, 0);
    rg->addWidget(b9, 0, 1);
    rg->addWidget(cbRef_, 1, 0);
    rg->addWidget(b8, 1, 1);
    lay->addWidget(points);

    auto* files = new QGroupBox(U("Восстановление из файла"), this);
    files->setObjectName(QStringLiteral("gbFiles"));
    auto* fl = new QHBoxLayout(files);
    auto* b1 = Button(files, "SpeedButton1", "Скопировать базу данных декларирования");
    auto* b2 = Button(files, "SpeedButton2", "Скопировать базу данных справочников");
    fl->addWidget(b1);
    fl->addWidget(b2);
    lay->addWidget(files);

    auto* close = new QGroupBox(U("Свертка"), this);
    close->setObjectName(QStringLiteral("gbClose"));
    auto* cl = new QHBoxLayout(close);
    auto* b10 = Button(close, "SpeedButton10", "Свернуть базу данных декларации");
    cl->addWidget(b10);
    cl->addStretch(1);
    lay->addWidget(close);

    auto* foot = new QHBoxLayout;
    auto* bb = Button(this, "BitBtn1", "Закрыть");
    foot->addStretch(1);
    foot->addWidget(bb);
    lay->addLayout(foot);

    connect(b4, &QPushButton::clicked, this, &TfmBD::SpeedButton4Click);
    connect(b5, &QPushButton::clicked, this, &TfmBD::SpeedButton5Click);
    connect(b9, &QPushButton::clicked, this, &TfmBD::SpeedButton9Click);
    connect(b8, &QPushButton::clicked, this, &TfmBD::SpeedButton8Click);
    connect(b1, &QPushButton::clicked, this, &TfmBD::SpeedButton1Click);
    connect(b2, &QPushButton::clicked, this, &TfmBD::SpeedButton2Click);
    connect(b10, &QPushButton::clicked, this, &TfmBD::SpeedButton10Click);
    connect(b7, &QPushButton::clicked, this, &TfmBD::SpeedButton7Click);
    connect(b6, &QPushButton::clicked, this, &TfmBD::SpeedButton6Click);
    connect(bb, &QPushButton::clicked, this, &TfmBD::BitBtn1Click);
    // Has to come last, because it fills the fields and boxes made above.
    FormCreate();
}

void TfmBD::FormCreate() {
    ePathBD_->setText(Q(st_.PathDataBase));
    ePathArh_->setText(Q(st_.PathBackUp));
    // However deep the data lie, the folders show whole.
    for (QLineEdit* e : {ePathBD_, ePathArh_}) FitFieldToText(*e, 300);
    ListPoints();
}

// Reads the restore points of both databases again. The boxes are cleared first, so a choice the
// user made earlier gives way to the one the listing function proposes.
void TfmBD::ListPoints() {
    BusyCursor busy;
    // Both listing functions share one signature, so a single routine fills either box.
    auto fill = [](QComboBox* box, bool (*list)(const TProgramState&, TStringList&, int&), const TProgramState& st) {
        TStringList items;
        // Stays -1 if the listing function proposes nothing; the box then has no selection and
        // RestorePoint stops with its message.
        int selected = -1;
        list(st, items, selected);
        box->clear();
        for (int i = 0; i < items.Count(); ++i) box->addItem(Q(items.Strings(i)));
        box->setCurrentIndex(selected);
    };
    fill(cbRef_, &ListReferenceBackups, st_);
    fill(cbDecl_, &ListRegisterBackups, st_);
}

void TfmBD::SpeedButton4Click() {
    MakeDbBackupReported(st_, TBackupKind::Register, clock_, msg_);
    // The lists are read again whatever came of the backup.
    ListPoints();
}

void TfmBD::SpeedButton5Click() {
    MakeDbBackupReported(st_, TBackupKind::Reference, clock_, msg_);
    ListPoints();
}

// Restores the point selected in `box`: kind 0 means the register database, any other value the
// reference one. The kind and the box must belong together, as in the two slots below.
void TfmBD::RestorePoint(int kind, QComboBox* box) {
    // Without a restore point there is nothing to restore.
    if (box->currentIndex() < 0) {
        msg_.ShowMsg("Ошибка открытия файла резервной копии декларации!\r\nФайл не найден!", mkError);
        return;
    }
    // The lambda limits the wait cursor to the restore itself, so the normal cursor is back before
    // Restarted runs the hooks and closes the dialog.
    const TRestoreOutcome r = [&] {
        BusyCursor busy;
        return RestoreFromRestorePoint(st_, kind == 0 ? TBackupKind::Register : TBackupKind::Reference,
                                       box->currentText().toStdString(), msg_, clock_);
    }();
    // Here the program is ended without a question, unlike after a restore from a file. With any
    // other outcome the dialog stays open.
    if (r == TRestoreOutcome::RestartRequired) Restarted(true);
}

void TfmBD::SpeedButton9Click() { RestorePoint(0, cbDecl_); }
void TfmBD::SpeedButton8Click() { RestorePoint(1, cbRef_); }

void TfmBD::SpeedButton1Click() {
    // The question comes only after a database was really replaced. An answer of 1 ends the
    // program now; any other answer locks it until the user restarts.
    if (RestoreMainDbFromFile(st_, dialogs_, msg_, clock_) == TRestoreOutcome::RestartRequired)
        Restarted(AskInfo(kRestartQuestion) == 1);
}

void TfmBD::SpeedButton2Click() {
    if (RestoreReferenceDbFromFile(st_, dialogs_, msg_, clock_) == TRestoreOutcome::RestartRequired)
        Restarted(AskInfo(kRestartQuestion) == 1);
}

// Closes the dialog after a replaced database. With `atOnce` it calls EndProgram, otherwise
// LockForRestart, and skips a hook that is not set.
void TfmBD::Restarted(bool atOnce) {
    // Set before the hooks and accept(), so that whoever gets control next already sees
    // RestartPending as true. Nothing in this class sets it back.
    restart_ = true;
    if (atOnce) {
        if (EndProgram) EndProgram();
    } else if (LockForRestart) {
        LockForRestart();
    }
    accept();
}

void TfmBD::SpeedButton10Click() {
    // RegisterChanged runs only if the year close reports success, while the restore lists are
    // read again in either case.
    if (CloseYearReported(st_, clock_, msg_) && RegisterChanged) RegisterChanged();
    ListPoints();
}

void TfmBD::SpeedButton7Click() { OpenFolder(msg_, desktop_, st_.PathDataBase); }
void TfmBD::SpeedButton6Click() { OpenFolder(msg_, desktop_, st_.PathBackUp); }
// Ends the dialog with the rejected result, whereas a pending restart ends it with the accepted
// one.
void TfmBD::BitBtn1Click() { reject(); }

} // namespace dh::ui

#include "moc_dfmBD.cpp"
