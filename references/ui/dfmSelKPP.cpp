/*
 * Offers a list of KPPs in a combo box and returns the chosen one as text. The constructor fills
 * the box through FormShow, so the dialog is ready before it runs. Choose wraps the whole path:
 * build, run through RunModal, then read ChosenKpp while the dialog still exists. Tag follows the
 * box on each change.
 */
#include "references/ui/dfmSelKPP.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dh::ui {

// A replacement has to return QDialog::Accepted for Choose to read the KPP; another value counts
// as a cancel.
std::function<int(TfmSelKPP&)> TfmSelKPP::RunModal = [](TfmSelKPP& d) { return d.exec(); };

TfmSelKPP::TfmSelKPP(TProgramState& state, TTypeSelKPP purpose, QWidget* parent)
    : QDialog(parent), fSKPPTypeF(purpose), st_(state) {
    setObjectName("fmSelKPP");
    setWindowTitle(QString::fromUtf8("Выбор КПП"));
    setMinimumWidth(280);
    auto* top = new QVBoxLayout(this);
    cbbKPP_ = new QComboBox(this);
    cbbKPP_->setObjectName("cbbKPP");
    top->addWidget(cbbKPP_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_Ok_ = new QPushButton("OK", this);
    btn_Ok_->setObjectName("btn_Ok");
    btn_Cancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    btn_Cancel_->setObjectName("btn_Cancel");
    buttons->addWidget(btn_Ok_);
    buttons->addWidget(btn_Cancel_);
    top->addLayout(buttons);
    connect(btn_Ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_Cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbbKPP_, &QComboBox::currentIndexChanged, this, &TfmSelKPP::cbbKPPChange);
    FormShow();
}

void TfmSelKPP::FormShow() {
    const TKppChoice c = KppChoices(st_, fSKPPTypeF);
    // Clearing and filling the box would fire currentIndexChanged for half-built contents. The
    // blocker lasts to the end of the method, hence the direct call of cbbKPPChange below.
    QSignalBlocker block(cbbKPP_);
    cbbKPP_->clear();
    for (const auto& k : c.Items) cbbKPP_->addItem(QString::fromStdString(k));
    // Qt selects the first item added to an empty box by itself, so the index is set after the
    // filling, also when it is -1.
    cbbKPP_->setCurrentIndex(c.Selected);
    btn_Ok_->setEnabled(c.Selected >= 0);
    cbbKPPChange();
}

void TfmSelKPP::cbbKPPChange() { Tag = KppIndex(st_, ChosenKpp()); }

std::string TfmSelKPP::ChosenKpp() const {
    return cbbKPP_->currentIndex() >= 0 ? cbbKPP_->currentText().toStdString() : std::string();
}

std::string TfmSelKPP::Choose(TProgramState& state, TTypeSelKPP purpose, QWidget* parent) {
    TfmSelKPP d(state, purpose, parent);
    if (RunModal(d) != QDialog::Accepted) return {};
    return d.ChosenKpp();
}

} // namespace dh::ui

#include "moc_dfmSelKPP.cpp"
