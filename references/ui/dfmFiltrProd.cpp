/*
 * Lets the user narrow the producers by name or INN and pick one with its KPP and address. Control
 * runs down a chain: the filter text refills the producer list, a producer fills the KPP list, and
 * a KPP fetches the address. Signals are blocked while a list is refilled, so a step runs only for
 * a real choice or an explicit call. Choose runs the dialog and returns what Chosen reads from the
 * fields.
 */
#include "references/ui/dfmFiltrProd.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/OrgDatabase.h"
#include "references/RefCard.h"
#include "references/RefChoosers.h"

namespace dh::ui {

std::function<int(TfmFiltrProd&)> TfmFiltrProd::RunModal = [](TfmFiltrProd& d) { return d.exec(); };

TfmFiltrProd::TfmFiltrProd(TProgramState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName("fmFiltrProd");
    setWindowTitle(QString::fromUtf8("Фильтр производителя продукции"));
    setMinimumWidth(560);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eInn_ = new QLineEdit(this);
    eInn_->setObjectName("eInn");
    form->addRow(QString::fromUtf8("Введите наименование производителя или ИНН"), eInn_);
    cbFullName_ = new QComboBox(this);
    cbFullName_->setObjectName("cbFullName");
    form->addRow(QString::fromUtf8("Наименование и ИНН  производителя"), cbFullName_);
    cbKPP_ = new QComboBox(this);
    cbKPP_->setObjectName("cbKPP");
    form->addRow(QString::fromUtf8("КПП производителя"), cbKPP_);
    edt_Adr_ = new QLineEdit(this);
    edt_Adr_->setObjectName("edt_Adr");
    edt_Adr_->setReadOnly(true);
    form->addRow(QString::fromUtf8("Адрес производителя"), edt_Adr_);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    TBSave_ = new QPushButton("OK", this);
    TBSave_->setObjectName("TBSave");
    TBCancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    TBCancel_->setObjectName("TBCancel");
    buttons->addWidget(TBSave_);
    buttons->addWidget(TBCancel_);
    top->addLayout(buttons);
    connect(TBSave_, &QPushButton::clicked, this, &QDialog::accept);
    connect(TBCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(eInn_, &QLineEdit::textChanged, this, &TfmFiltrProd::eInnChange);
    connect(cbFullName_, &QComboBox::currentIndexChanged, this, &TfmFiltrProd::cbFullNameChange);
    connect(cbKPP_, &QComboBox::currentIndexChanged, this, &TfmFiltrProd::cbKPPChange);
    // Has to come last, as it clears and fills the widgets created above.
    FormShow();
}

void TfmFiltrProd::FormShow() {
    edt_Adr_->clear();
    db::Database* ref = RefConnection(st_).Get();
    SLProducer = ref ? LoadProducerTexts(*ref) : std::vector<std::string>{};
    // Clearing the field would run eInnChange only if it held text. Blocking the signal and
    // calling the slot directly fills the list exactly once in either case.
    QSignalBlocker block(eInn_);
    eInn_->clear();
    eInnChange();
}

void TfmFiltrProd::eInnChange() {
    // Adding the first item changes the current index, which would otherwise start a KPP lookup
    // for a producer nobody picked.
    QSignalBlocker b1(cbFullName_), b2(cbKPP_);
    cbFullName_->clear();
    cbKPP_->clear();
    for (const auto& t : FilterTexts(SLProducer, eInn_->text().toStdString()))
        cbFullName_->addItem(QString::fromStdString(t));
    cbFullName_->setCurrentIndex(-1);
}

void TfmFiltrProd::cbFullNameChange() {
    edt_Adr_->clear();
    db::Database* ref = RefConnection(st_).Get();
    {
        QSignalBlocker block(cbKPP_);
        cbKPP_->clear();
        if (cbFullName_->currentIndex() < 0 || !ref) return;
        for (const auto& [kpp, address] : ProducerKpps(*ref, SplitInnName(cbFullName_->currentText().toStdString()).first))
            cbKPP_->addItem(QString::fromStdString(kpp));
        // A single KPP is selected at once; with two or more nothing is selected and the user has
        // to pick.
        cbKPP_->setCurrentIndex(cbKPP_->count() == 1 ? 0 : -1);
    }
    // The selection above was made with signals blocked, so the address lookup is called by hand.
    if (cbKPP_->currentIndex() >= 0) cbKPPChange();
}

void TfmFiltrProd::cbKPPChange() {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref || cbKPP_->currentIndex() < 0) return;
    edt_Adr_->setText(QString::fromStdString(ProducerAddress(
        *ref, SplitInnName(cbFullName_->currentText().toStdString()).first, cbKPP_->currentText().toStdString())));
}

// Chosen depends on the producer alone: Kpp and Address can be empty when the producer has several
// KPPs and none was picked.
TChosenProducer TfmFiltrProd::Chosen() const {
    TChosenProducer c;
    if (cbFullName_->currentIndex() < 0) return c;
    const auto [inn, name] = SplitInnName(cbFullName_->currentText().toStdString());
    c.Inn = inn;
    c.Name = name;
    c.Kpp = cbKPP_->currentText().toStdString();
    c.Address = edt_Adr_->text().toStdString();
    c.Chosen = true;
    return c;
}

// Chosen is false both after a cancel and after OK without a producer, so callers test that flag.
TChosenProducer TfmFiltrProd::Choose(TProgramState& state, QWidget* parent) {
    TfmFiltrProd d(state, parent);
    if (RunModal(d) != QDialog::Accepted) return {};
    return d.Chosen();
}

} // namespace dh::ui

#include "moc_dfmFiltrProd.cpp"
