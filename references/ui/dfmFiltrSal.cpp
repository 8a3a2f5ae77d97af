/*
 * Lets the user pick a supplier and one of its KPPs, and returns the pair as a TChosenSaler. The
 * choice narrows in steps: btn2Click loads the supplier texts into SLSaler, eInnChange filters
 * them into cbFullName, and cbFullNameChange reads the KPPs of the selected supplier from the
 * reference database. Timer1Timer enables OK once both boxes have a selection, and Chosen applies
 * the same test before it splits the selected text into INN and name.
 */
#include "references/ui/dfmFiltrSal.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/OrgDatabase.h"
#include "references/RefCard.h"
#include "references/RefChoosers.h"

namespace dh::ui {

std::function<int(TfmFiltrSal&)> TfmFiltrSal::RunModal = [](TfmFiltrSal& d) { return d.exec(); };

TfmFiltrSal::TfmFiltrSal(TProgramState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName("fmFiltrSal");
    setWindowTitle(QString::fromUtf8("Выбор поставщика"));
    setMinimumWidth(520);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eInn_ = new QLineEdit(this);
    eInn_->setObjectName("eInn");
    eInn_->setMaxLength(13);
    form->addRow(QString::fromUtf8("Введите наименование поставщика или ИНН"), eInn_);
    cbFullName_ = new QComboBox(this);
    cbFullName_->setObjectName("cbFullName");
    form->addRow(QString::fromUtf8("ИНН и наименование поставщика"), cbFullName_);
    cbKPP_ = new QComboBox(this);
    cbKPP_->setObjectName("cbKPP");
    form->addRow(QString::fromUtf8("КПП поставщика"), cbKPP_);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btn2_ = new QPushButton(QString::fromUtf8("Обновить список"), this);
    btn2_->setObjectName("btn2");
    buttons->addWidget(btn2_);
    buttons->addStretch();
    btOK_ = new QPushButton(QString::fromUtf8("ОК"), this);
    btOK_->setObjectName("btOK");
    Button2_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button2_->setObjectName("Button2");
    buttons->addWidget(btOK_);
    buttons->addWidget(Button2_);
    top->addLayout(buttons);
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName("Timer1");
    Timer1_->setInterval(100);
    connect(Timer1_, &QTimer::timeout, this, &TfmFiltrSal::Timer1Timer);
    // Timer1Timer also runs from cbKPP's signal and straight from the slots; the 100 ms tick
    // repeats the same test, so the state of OK follows the two boxes in any case.
    Timer1_->start();
    connect(btOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn2_, &QPushButton::clicked, this, &TfmFiltrSal::btn2Click);
    connect(eInn_, &QLineEdit::textChanged, this, &TfmFiltrSal::eInnChange);
    connect(cbFullName_, &QComboBox::currentIndexChanged, this, &TfmFiltrSal::cbFullNameChange);
    connect(cbKPP_, &QComboBox::currentIndexChanged, this, &TfmFiltrSal::Timer1Timer);
    // Comes after the connections because the first fill relies on them: selecting the first
    // supplier signals cbFullNameChange, which loads the KPPs.
    btn2Click();
}

void TfmFiltrSal::btn2Click() {
    fStat = fEdit;
    StrSQLS.clear();
    db::Database* ref = RefConnection(st_).Get();
    // Without a connection the list becomes empty, so the boxes are emptied too and OK goes off.
    SLSaler = ref ? LoadSalerTexts(*ref) : std::vector<std::string>{};
    eInnChange();
}

void TfmFiltrSal::eInnChange() {
    {
        // Keeps the refill quiet. Otherwise the first addItem, which selects that item, would
        // already start a KPP query.
        QSignalBlocker b1(cbFullName_), b2(cbKPP_);
        cbFullName_->clear();
        cbKPP_->clear();
        for (const auto& t : FilterTexts(SLSaler, eInn_->text().toStdString()))
            cbFullName_->addItem(QString::fromStdString(t));
        cbFullName_->setCurrentIndex(-1);
    }
    // The index was put to -1 above, so going to 0 is a real change and the signal, no longer
    // blocked, runs cbFullNameChange.
    if (cbFullName_->count() > 0) cbFullName_->setCurrentIndex(0);
    Timer1Timer();
}

void TfmFiltrSal::cbFullNameChange() {
    QSignalBlocker block(cbKPP_);
    cbKPP_->clear();
    db::Database* ref = RefConnection(st_).Get();
    if (cbFullName_->currentIndex() >= 0 && ref) {
        const auto kpps = SalerKpps(*ref, SplitInnName(cbFullName_->currentText().toStdString()).first);
        for (const auto& k : kpps) cbKPP_->addItem(QString::fromStdString(k));
        // A single KPP is selected for the user. With two or more, or none, the index is -1 and OK
        // stays off until one is picked.
        cbKPP_->setCurrentIndex(kpps.size() == 1 ? 0 : -1);
    }
    Timer1Timer();
}

void TfmFiltrSal::Timer1Timer() {
    btOK_->setEnabled(cbFullName_->currentIndex() >= 0 && cbKPP_->currentIndex() >= 0);
}

TChosenSaler TfmFiltrSal::Chosen() const {
    TChosenSaler c;
    if (cbFullName_->currentIndex() < 0 || cbKPP_->currentIndex() < 0) return c;
    const auto [inn, name] = SplitInnName(cbFullName_->currentText().toStdString());
    c.Inn = inn;
    c.Name = name;
    c.Kpp = cbKPP_->currentText().toStdString();
    c.Chosen = true;
    return c;
}

TChosenSaler TfmFiltrSal::Choose(TProgramState& state, QWidget* parent) {
    TfmFiltrSal d(state, parent);
    // Cancelling gives a default TChosenSaler, whose Chosen is false, so callers test that flag
    // before they use the texts.
    if (RunModal(d) != QDialog::Accepted) return {};
    return d.Chosen();
}

} // namespace dh::ui

#include "moc_dfmFiltrSal.cpp"
