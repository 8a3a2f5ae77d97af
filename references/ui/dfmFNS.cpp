/*
 * Shows a modal list of product kinds and returns the chosen code. Choose puts the starting code
 * into Tag, FormShow selects its entry, and btn1Click writes the selection back to Tag before
 * accepting.
 */
#include "references/ui/dfmFNS.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "references/ProductKinds.h"

namespace dh::ui {

std::function<int(TfmFNS&)> TfmFNS::RunModal = [](TfmFNS& d) { return d.exec(); };

TfmFNS::TfmFNS(QWidget* parent) : QDialog(parent) {
    setObjectName("fmFNS");
    setWindowTitle(QString::fromUtf8("Код алкогольной продукции"));
    auto* top = new QVBoxLayout(this);
    cbbFNS_ = new QComboBox(this);
    cbbFNS_->setObjectName("cbbFNS");
    cbbFNS_->setMinimumContentsLength(50);
    cbbFNS_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The first three bytes of each entry become its integer data, so an entry starting with "200"
    // is found by findData(200).
    for (const char* entry : ArrFNS) cbbFNS_->addItem(QString::fromUtf8(entry), QString::fromUtf8(entry, 3).toInt());
    // Qt selects the first item added to an empty combo box; without this reset, OK would return
    // that kind unasked.
    cbbFNS_->setCurrentIndex(-1);
    top->addWidget(cbbFNS_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn1_ = new QPushButton("OK", this);
    btn1_->setObjectName("btn1");
    btn2_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    btn2_->setObjectName("btn2");
    buttons->addWidget(btn1_);
    buttons->addWidget(btn2_);
    top->addLayout(buttons);
    connect(btn1_, &QPushButton::clicked, this, &TfmFNS::btn1Click);
    connect(btn2_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmFNS::FormShow() {
    if (Tag > 0) cbbFNS_->setCurrentIndex(cbbFNS_->findData(Tag));
}

void TfmFNS::btn1Click() {
    // With nothing selected Tag keeps the starting code.
    if (cbbFNS_->currentIndex() >= 0) Tag = cbbFNS_->currentData().toInt();
    accept();
}

int TfmFNS::Choose(int code, QWidget* parent) {
    TfmFNS d(parent);
    d.Tag = code;
    d.FormShow();
    return RunModal(d) == QDialog::Accepted ? d.Tag : code;
}

} // namespace dh::ui

#include "moc_dfmFNS.cpp"
