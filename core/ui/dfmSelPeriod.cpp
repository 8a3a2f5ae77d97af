/*
 * Lets the user pick a quarter and a year and mirrors the choice in selKvart and selYear, where
 * the caller can read it once the dialog is accepted. A showing first resets both controls from
 * the program state through showEvent and FormShow; after that the controls' signals keep the two
 * fields in step.
 */
#include "core/ui/dfmSelPeriod.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Dashboard.h"

namespace dh::ui {

TfmSelPeriod::TfmSelPeriod(const TProgramState& state, const Clock& clock, QWidget* parent)
    : QDialog(parent), st_(state), clock_(clock) {
    setObjectName(QStringLiteral("fmSelPeriod"));
    setWindowTitle(QString::fromUtf8("Выбор периода для загрузки декларации"));
    setModal(true);
    edt1_ = new QSpinBox(this);
    edt1_->setObjectName(QStringLiteral("edt1"));
    // Every year the server may hold, up to this one.
    edt1_->setRange(kFirstDeclDownloadYear, LastDeclDownloadYear(clock_));
    edt1_->setValue(kFirstDeclDownloadYear);
    cbAllKvart_ = new QComboBox(this);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    for (int q = 1; q <= 4; ++q) cbAllKvart_->addItem(QString::fromUtf8("%1 квартал").arg(q));
    btn1_ = new QPushButton(QStringLiteral("OK"), this);
    btn1_->setObjectName(QStringLiteral("btn1"));
    btn1_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("Квартал:"), cbAllKvart_);
    form->addRow(QString::fromUtf8("Год:"), edt1_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1_);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);

    connect(edt1_, &QSpinBox::valueChanged, this, &TfmSelPeriod::edt1Change);
    // activated is emitted for a user's choice but not for setCurrentIndex, so FormShow has to set
    // selKvart itself.
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmSelPeriod::cbAllKvartChange);
    connect(btn1_, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmSelPeriod::FormShow() {
    // A working quarter outside 1..4 falls back to 1. Quarter 3 selects index 2.
    selKvart = st_.CurKvart >= 1 && st_.CurKvart <= 4 ? st_.CurKvart : 1;
    selYear = st_.CurYear;
    cbAllKvart_->setCurrentIndex(selKvart - 1);
    // The spin shows the year that will be asked for.
    edt1_->setValue(DeclDownloadStartYear(st_, clock_));
    // setValue emits nothing when the value is unchanged, so without this call selYear could keep
    // CurYear while the spin box shows another year.
    edt1Change();
}

void TfmSelPeriod::edt1Change() { selYear = edt1_->value(); }

void TfmSelPeriod::cbAllKvartChange() { selKvart = cbAllKvart_->currentIndex() + 1; }

void TfmSelPeriod::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show event comes from the window system, for example on restoring a minimised
    // window; resetting then would discard the user's choice.
    if (!e->spontaneous()) FormShow();
}

} // namespace dh::ui

#include "moc_dfmSelPeriod.cpp"
