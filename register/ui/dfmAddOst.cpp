/*
 * A modal dialog shows product balances in a grid, lets the user edit two columns and turns the
 * rows into a list of strings for the caller. The caller fills it with LoadAddOstGrid, runs it and
 * reads SLROstRash once it is accepted. The grid can also be loaded from a template file, which
 * works only after SetTemplatePorts has supplied the ports. The view writes edits through the
 * model's callbacks into the grid the dialog owns.
 */
#include "register/ui/dfmAddOst.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmReplace.h"
#include "register/AutoExpense.h"
#include "transfer/BalanceTemplate.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TfmAddOst::TfmAddOst(QWidget* parent) : QDialog(parent), grid_(std::make_unique<TextGrid>(13, 2, 1, 1)) {
    setObjectName(QStringLiteral("fmAddOst"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btn3_ = Button(this, "btn3", "Найти");
    btn_shabl_ = Button(this, "btn_shabl", "Получить файл шаблона остатков");
    btn_loadOst_ = Button(this, "btn_loadOst", "Загрузить файл остатков");
    // The find dialog is the main window's; the template buttons wait for their ports.
    btn3_->setEnabled(false);
    btn_shabl_->setEnabled(false);
    btn_loadOst_->setEnabled(false);
    connect(btn3_, &QPushButton::clicked, this, &TfmAddOst::btn3Click);
    connect(btn_shabl_, &QPushButton::clicked, this, &TfmAddOst::btn_shablClick);
    connect(btn_loadOst_, &QPushButton::clicked, this, &TfmAddOst::btn_loadOstClick);
    top->addWidget(btn3_);
    top->addStretch(1);
    top->addWidget(btn_shabl_);
    top->addWidget(btn_loadOst_);
    root->addLayout(top);

    FillAddOstGrid({}, *grid_);
    SG_Ost_ = new TGridView(grid_.get(), this);
    SG_Ost_->setObjectName(QStringLiteral("SG_Ost"));
    TGridModel* model = SG_Ost_->GridModel();
    // Editing is limited to data rows, and there to the aoCurrent and aoOst1 columns.
    model->CanEditCell = [this](int col, int row) {
        return grid_->IsDataRow(row) && (col == aoCurrent || col == aoOst1);
    };
    model->CellEdited = [this](int col, int row, const std::string& text) {
        return AddOstCellValidate(*grid_, col, row, text);
    };
    root->addWidget(SG_Ost_, 1);

    auto* buttons = new QHBoxLayout;
    btn1_ = Button(this, "btn1", " Создать РАСХОД");
    btn2_ = Button(this, "btn2", "Отменить создание расхода");
    buttons->addStretch(1);
    buttons->addWidget(btn1_);
    buttons->addWidget(btn2_);
    root->addLayout(buttons);
    connect(btn1_, &QPushButton::clicked, this, &TfmAddOst::btn1Click);
    connect(btn2_, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 520);
}

// Qt deletes child widgets in the base destructor, after grid_ is gone, so the view that points at
// the grid must go first.
TfmAddOst::~TfmAddOst() { delete SG_Ost_; }

void TfmAddOst::LoadAddOstGrid(const std::vector<TMove>& moves) {
    grid_->ClearFilters();
    FillAddOstGrid(moves, *grid_);
    SG_Ost_->AutoSizeColumns();
    // The main window's dialog is looked up again at each load, so Find is enabled only if that
    // dialog exists by then.
    btn3_->setEnabled(FindDialog() != nullptr);
}

TfmReplace* TfmAddOst::FindDialog() const {
    // The dialog lives below the main window, above the dialogs that opened this one.
    QWidget* top = const_cast<TfmAddOst*>(this);
    while (top->parentWidget()) top = top->parentWidget();
    return FindReplaceDialog(top);
}

void TfmAddOst::btn3Click() {
    if (TfmReplace* r = FindDialog()) r->ShowFind(SG_Ost_);
}

void TfmAddOst::SetTemplatePorts(TBalanceTemplatePorts ports) {
    ports_ = std::move(ports);
    // The argument has been moved from, so the test reads the member. Complete does not look at
    // ProductName, which may therefore be empty.
    btn_shabl_->setEnabled(ports_.Complete());
    btn_loadOst_->setEnabled(ports_.Complete());
}

void TfmAddOst::btn_shablClick() {
    if (!ports_.Complete()) return;
    std::string file;
    if (SaveShOst(*ports_.Dialogs, file))
        ports_.Msg->ShowMsg(kShOstSaved + file, mkInfo);
    else
        ports_.Msg->ShowMsg(kShOstSaveFailed, mkError);
}

void TfmAddOst::btn_loadOstClick() {
    if (!ports_.Complete()) return;
    std::string file;
    // A cancelled choice, an empty name and a missing file all end here silently, before the title
    // or the grid changes.
    if (!ports_.Dialogs->OpenFile(kShOstOpenTitle, kShOstOpenFilter, {}, file) || file.empty() ||
        !QFileInfo::exists(QString::fromStdString(file)))
        return;
    setWindowTitle(QString::fromStdString(file));
    int errors = 0;
    if (!LoadShOst(file, *grid_, errors, ports_.ProductName)) {
        ports_.Msg->ShowMsg(kShOstLoadFailed, mkError);
        return;
    }
    // A load that returned true may still have counted errors; the chosen file is then opened for
    // the user.
    if (errors > 0) {
        ports_.Msg->ShowMsg(kShOstLoadPartly, mkInfo);
        ports_.Desk->OpenPath(file);
    } else {
        ports_.Msg->ShowMsg(kShOstLoadDone, mkInfo);
    }
}

void TfmAddOst::btn1Click() {
    // The list is built before accept, because the caller reads it as soon as the dialog returns.
    // A rejected run keeps the previous list, so the result code has to be checked first.
    SLROstRash = AddOstResult(*grid_);
    accept();
}

} // namespace dh::ui

#include "moc_dfmAddOst.cpp"
