/*
 * Lets the user search the reference books from a two-page dialog and shows the matches in a
 * second window. Run builds the dialog, selects the page, hands over the row callback and shows
 * it; btOKClick then reads the fields of the open page, fills a TfmRezRef grid and runs that
 * window with the same callback. The page index goes along the whole path, as the tab, as the
 * result window's Tag and as the argument that tells the search what to look for.
 */
#include "references/ui/dfmFiltrRef.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/OrgDatabase.h"
#include "references/ProductKinds.h"
#include "references/RefChoosers.h"
#include "references/ui/dfmRezRef.h"

namespace dh::ui {

std::function<int(TfmFiltrRef&)> TfmFiltrRef::RunModal = [](TfmFiltrRef& d) { return d.exec(); };
std::function<int(TfmRezRef&)> TfmFiltrRef::RunResult = [](TfmRezRef& d) { return d.exec(); };

TfmFiltrRef::TfmFiltrRef(TProgramState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName("fmFiltrRef");
    setWindowTitle(QString::fromUtf8("Фильтр \"СПРАВОЧНИК\""));
    setMinimumWidth(520);
    auto* top = new QVBoxLayout(this);
    nbFiltr_ = new QTabWidget(this);
    nbFiltr_->setObjectName("nbFiltr");
    auto* prod = new QWidget(nbFiltr_);
    prod->setObjectName("Prod");
    auto* pf = new QFormLayout(prod);
    leProdName_ = new QLineEdit(prod);
    leProdName_->setObjectName("leProdName");
    pf->addRow(QString::fromUtf8("Наименование продукции"), leProdName_);
    cbFNS_ = new QComboBox(prod);
    cbFNS_->setObjectName("cbFNS");
    cbFNS_->setMinimumContentsLength(40);
    cbFNS_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The whole entry is the item's text and its first three bytes are the item's data. btOKClick
    // passes that data to the search as the kind, so an entry has to begin with its
    // three-character code.
    for (const char* entry : ArrFNS) cbFNS_->addItem(QString::fromUtf8(entry), QString::fromUtf8(entry, 3));
    pf->addRow(QString::fromUtf8("Код АП"), cbFNS_);
    nbFiltr_->addTab(prod, QString::fromUtf8("Продукция"));
    auto* sal = new QWidget(nbFiltr_);
    sal->setObjectName("Saler");
    auto* sf = new QFormLayout(sal);
    leSalName_ = new QLineEdit(sal);
    leSalName_->setObjectName("leSalName");
    sf->addRow(QString::fromUtf8("Наименование поставщика"), leSalName_);
    nbFiltr_->addTab(sal, QString::fromUtf8("Поставщик"));
    top->addWidget(nbFiltr_);
    pb_filtr_ = new QProgressBar(this);
    pb_filtr_->setObjectName("pb_filtr");
    pb_filtr_->setVisible(false);
    top->addWidget(pb_filtr_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK_ = new QPushButton("OK", this);
    btOK_->setObjectName("btOK");
    btCancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    btCancel_->setObjectName("btCancel");
    buttons->addWidget(btOK_);
    buttons->addWidget(btCancel_);
    top->addLayout(buttons);
    connect(btOK_, &QPushButton::clicked, this, &TfmFiltrRef::btOKClick);
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Has to follow the fill of cbFNS: a combo box selects the first item added to it, and
    // FormShow takes that selection back to none.
    FormShow();
}

void TfmFiltrRef::SelectPage(int page) { nbFiltr_->setCurrentIndex(page); }

void TfmFiltrRef::FormShow() {
    cbFNS_->setCurrentIndex(-1);
    leProdName_->clear();
    leSalName_->clear();
}

void TfmFiltrRef::btOKClick() {
    db::Database* ref = RefConnection(st_).Get();
    // Without a reference connection the dialog stays open and the typed text is kept.
    if (!ref) return;
    pb_filtr_->setVisible(true);
    try {
        TfmRezRef result(this);
        result.Tag = nbFiltr_->currentIndex();
        const bool products = result.Tag == 0;
        // The kind goes to the search when the product page is open and a kind is selected;
        // otherwise it is an empty string.
        const std::string kind = products && cbFNS_->currentIndex() >= 0
                                     ? cbFNS_->currentData().toString().toStdString()
                                     : std::string();
        FillReferenceSearchGrid(result.SG_Filtr(), *ref, result.Tag,
                                (products ? leProdName_ : leSalName_)->text().toStdString(), kind);
        pb_filtr_->setValue(100);
        pb_filtr_->setValue(0);
        // Set before RunResult, which by default returns only after the result window has closed.
        result.CopyRow = Copy;
        result.SizeColumns();
        RunResult(result);
    } catch (const std::exception&) {
    }
    pb_filtr_->setVisible(false);
    accept();
}

void TfmFiltrRef::Run(TProgramState& state, int page, CopyRow copy, QWidget* parent) {
    TfmFiltrRef d(state, parent);
    d.SelectPage(page);
    d.Copy = std::move(copy);
    RunModal(d);
}

} // namespace dh::ui

#include "moc_dfmFiltrRef.cpp"
