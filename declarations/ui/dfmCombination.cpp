/*
 * Builds the merge dialog, keeps the list of files its user picks and hands them in their listed
 * order to CombineDeclFiles. The list widget is the only store of the paths, so the handlers read
 * and change them there. The merge button follows the list: the handlers that change it refresh
 * the button at once, and a 200 ms timer repeats the check. The dialog closes as accepted only
 * when the merge reports success.
 */
#include "declarations/ui/dfmCombination.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "declarations/DeclMerge.h"

namespace dh {

namespace {
QString Q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TfmCombination::TfmCombination(TProgramState& st, Messenger& msg, FileDialogs& dialogs, const Clock& clock,
                               QWidget* parent)
    : QDialog(parent), st_(st), msg_(msg), dialogs_(dialogs), clock_(clock) {
    setObjectName("fmCombination");
    setWindowTitle(Q("Объединение нескольких XML "));
    resize(640, 400);
    auto* layout = new QVBoxLayout(this);
    lst_file_ = new QListWidget(this);
    lst_file_->setObjectName("lst_file");
    layout->addWidget(lst_file_, 1);
    auto* listButtons = new QHBoxLayout;
    btn2_ = new QPushButton(Q("Добавить файлы"), this);
    btn2_->setObjectName("btn2");
    btnSal_ = new QPushButton(Q("Очистить список"), this);
    btnSal_->setObjectName("btnSal");
    listButtons->addWidget(btn2_);
    listButtons->addWidget(btnSal_);
    listButtons->addStretch(1);
    layout->addLayout(listButtons);
    lb1_ = new QLabel(this);
    lb1_->setObjectName("lb1");
    lb1_->setWordWrap(true);
    layout->addWidget(lb1_);
    auto* actions = new QHBoxLayout;
    btn_Comb_ = new QPushButton(Q("Объединить файлы"), this);
    btn_Comb_->setObjectName("btn_Comb");
    btn1_ = new QPushButton(Q("Отмена"), this);
    btn1_->setObjectName("btn1");
    actions->addStretch(1);
    actions->addWidget(btn_Comb_);
    actions->addWidget(btn1_);
    layout->addLayout(actions);
    tmr1_ = new QTimer(this);
    tmr1_->setObjectName("tmr1");
    tmr1_->setInterval(200);

    connect(btn2_, &QPushButton::clicked, this, &TfmCombination::btn2Click);
    connect(btnSal_, &QPushButton::clicked, this, &TfmCombination::btnSalClick);
    connect(btn_Comb_, &QPushButton::clicked, this, &TfmCombination::btn_CombClick);
    connect(btn1_, &QPushButton::clicked, this, &TfmCombination::btn1Click);
    connect(tmr1_, &QTimer::timeout, this, &TfmCombination::tmr1Timer);
    tmr1_->start();
    // The timer first fires after 200 ms; until then the merge button would be enabled over an
    // empty list.
    tmr1Timer();
}

void TfmCombination::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The same dialog object can be shown many times, so each showing forgets the files and the folder
// of the one before.
void TfmCombination::FormShow() {
    lst_file_->clear();
    lb1_->clear();
    tmr1Timer();
}

void TfmCombination::btn2Click() {
    std::vector<std::string> chosen;
    if (dialogs_.OpenFiles("Выбор файла декларации", "Файл XML|*.xml", "", chosen)) {
        for (const std::string& f : chosen) {
            const QString name = QString::fromStdString(f);
            // The whole path is compared, so a file chosen twice is listed and merged once, while
            // the same name in another folder is a separate entry.
            if (lst_file_->findItems(name, Qt::MatchExactly).isEmpty()) lst_file_->addItem(name);
        }
    }
    // Without a listed file there is no folder to name.
    if (lst_file_->count() > 0) {
        // The first listed file decides: with C:/decl/a.xml and then D:/x/b.xml the label names
        // C:/decl.
        const std::string folder =
            std::filesystem::path(lst_file_->item(0)->text().toStdString()).parent_path().string();
        lb1_->setText(Q("Новая декларация будет сохранена в папке ") + QString::fromStdString(folder));
    }
    tmr1Timer();
}

void TfmCombination::btnSalClick() {
    lst_file_->clear();
    tmr1Timer();
}

void TfmCombination::tmr1Timer() { btn_Comb_->setEnabled(lst_file_->count() > 0); }

void TfmCombination::btn1Click() { reject(); }

void TfmCombination::btn_CombClick() {
    std::vector<std::string> files;
    for (int i = 0; i < lst_file_->count(); ++i) files.push_back(lst_file_->item(i)->text().toStdString());
    // After a failed merge the dialog stays open with its list, so the user can change it and try
    // again.
    if (CombineDeclFiles(st_, msg_, clock_, files)) accept();
}

}  // namespace dh

#include "moc_dfmCombination.cpp"
