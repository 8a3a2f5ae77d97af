/*
 * Asks how much of one product's balance goes to another division, and which division that is. The
 * caller fills the public fields and calls FormShow, which copies them into the widgets;
 * btnSaveClick writes KPP2 and Kolvo back and accepts, while a cancel leaves both as they were.
 * The transfer itself is not done here. Whether the move is allowed is kept in no field: tmr1Timer
 * works it out from the target combo and the quantity box, on a timer and whenever a radio button
 * switches the quantity.
 */
#include "register/ui/dfmMoves.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Conversions.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


// The edit belongs to its parent through Qt, so the returned pointer serves only to fill it later
// and must not be deleted by hand.
QLineEdit* AddReadOnly(QWidget* parent, QFormLayout* form, const char* name, const char* caption) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    form->addRow(U(caption), e);
    return e;
}

// A row added without a label spans both columns of the form, which gives long names the full
// width; text beyond the fixed height scrolls.
QPlainTextEdit* AddMemo(QWidget* parent, QFormLayout* form, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setFixedHeight(48);
    form->addRow(m);
    return m;
}

} // namespace

TfmMoves::TfmMoves(const TProgramState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName(QStringLiteral("fmMoves"));
    setWindowTitle(U("Перемещения внутри организации"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    leEAN_ = AddReadOnly(this, form, "leEAN", "EAN13 ");
    leKPP1_ = AddReadOnly(this, form, "leKPP1", "с КПП ");
    cbKPP2_ = new QComboBox(this);
    cbKPP2_->setObjectName(QStringLiteral("cbKPP2"));
    form->addRow(U("на КПП"), cbKPP2_);
    leOst_ = AddReadOnly(this, form, "leOst", "текущий остаток");
    top->addLayout(form);

    auto* qty = new QHBoxLayout();
    rb1_ = new QRadioButton(U("весь остаток"), this);
    rb1_->setObjectName(QStringLiteral("rb1"));
    rb1_->setChecked(true);
    rb2_ = new QRadioButton(U("кол-во (бут)"), this);
    rb2_->setObjectName(QStringLiteral("rb2"));
    edtCount_ = new QDoubleSpinBox(this);
    edtCount_->setObjectName(QStringLiteral("edtCount"));
    // A balance of 12.34567 shows here as 12.3457, so the box is not an exact copy of Ost.
    edtCount_->setDecimals(4);
    edtCount_->setSingleStep(0.1);
    // The quantity starts at 0 when "кол-во (бут)" is chosen; the move stays disabled then.
    edtCount_->setMinimum(0);
    edtCount_->hide();
    qty->addWidget(rb1_);
    qty->addWidget(rb2_);
    qty->addWidget(edtCount_, 1);
    top->addLayout(qty);

    auto* GB_2 = new QGroupBox(U("Производитель продукции"), this);
    GB_2->setObjectName(QStringLiteral("GB_2"));
    auto* f2 = new QFormLayout(GB_2);
    leProdInn_ = AddReadOnly(GB_2, f2, "leProdInn", "ИНН");
    leProdKpp_ = AddReadOnly(GB_2, f2, "leProdKpp", "КПП");
    mmoProdName_ = AddMemo(GB_2, f2, "mmoProdName");
    top->addWidget(GB_2);
    auto* GB_1 = new QGroupBox(U("Поставщик продукции"), this);
    GB_1->setObjectName(QStringLiteral("GB_1"));
    auto* f1 = new QFormLayout(GB_1);
    leSaInn_ = AddReadOnly(GB_1, f1, "leSaInn", "ИНН");
    leSalKpp_ = AddReadOnly(GB_1, f1, "leSalKpp", "КПП");
    mmoSalName_ = AddMemo(GB_1, f1, "mmoSalName");
    top->addWidget(GB_1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnSave_ = new QPushButton(U("Перенести"), this);
    btnSave_->setObjectName(QStringLiteral("btnSave"));
    btnSave_->setDefault(true);
    btnSave_->setEnabled(false);
    btnSave1_ = new QPushButton(U("Отмена"), this);
    btnSave1_->setObjectName(QStringLiteral("btnSave1"));
    buttons->addWidget(btnSave_);
    buttons->addWidget(btnSave1_);
    top->addLayout(buttons);

    tmr1_ = new QTimer(this);
    tmr1_->setObjectName(QStringLiteral("tmr1"));
    // Polling five times a second catches typing in the quantity and a new target, neither of
    // which has a handler of its own.
    tmr1_->setInterval(200);
    connect(tmr1_, &QTimer::timeout, this, &TfmMoves::tmr1Timer);
    // clicked is sent for the user's action and not for setChecked, so FormShow can reset the
    // choice without running rb1Click and has to set the quantity itself.
    connect(rb1_, &QRadioButton::clicked, this, &TfmMoves::rb1Click);
    connect(rb2_, &QRadioButton::clicked, this, &TfmMoves::rb2Click);
    connect(btnSave_, &QPushButton::clicked, this, &TfmMoves::btnSaveClick);
    connect(btnSave1_, &QPushButton::clicked, this, &QDialog::reject);
    tmr1_->start();
    leEAN_->clear();
    setMinimumWidth(420);
}

void TfmMoves::FormShow() {
    leOst_->setText(Q(FloatToStr5(Ost)));
    leEAN_->setText(Q(EAN13));
    leKPP1_->setText(Q(KPP1));
    edtCount_->hide();
    rb1_->setChecked(true);
    cbKPP2_->clear();
    // With no division list, or no division but the source, the combo stays empty, its index is -1
    // and tmr1Timer keeps the button off.
    if (st_.SLKpp)
        for (const auto& item : *st_.SLKpp)
            if (item.Text != KPP1) cbKPP2_->addItem(Q(item.Text));
    if (cbKPP2_->count() > 0) cbKPP2_->setCurrentIndex(0);
    // The maximum goes first because a spin box clamps a new value to its range: under Qt's
    // default maximum of 99.99 a balance of 150 would come out as 99.99.
    edtCount_->setMaximum(static_cast<double>(Ost));
    edtCount_->setValue(static_cast<double>(Ost));
    leSaInn_->setText(Q(sal.sInn.str()));
    leSalKpp_->setText(Q(sal.sKpp.str()));
    mmoSalName_->setPlainText(Q(sal.sName.str()));
    leProdInn_->setText(Q(prod.prod.pInn.str()));
    leProdKpp_->setText(Q(prod.prod.pKpp.str()));
    mmoProdName_->setPlainText(Q(prod.prod.pName.str()));
    tmr1Timer();
}

// Refreshing here makes the button right as the dialog appears, not up to 200 ms later.
void TfmMoves::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    tmr1Timer();
}

// The hidden box still decides whether the button is enabled, so it must hold the balance again;
// the 0 left by rb2Click would keep the move disabled.
void TfmMoves::rb1Click() {
    edtCount_->hide();
    edtCount_->setValue(static_cast<double>(Ost));
    tmr1Timer();
}

void TfmMoves::rb2Click() {
    edtCount_->show();
    edtCount_->setValue(0);
    tmr1Timer();
}

void TfmMoves::tmr1Timer() { btnSave_->setEnabled(cbKPP2_->currentIndex() >= 0 && edtCount_->value() != 0); }

void TfmMoves::btnSaveClick() {
    // The target is taken by its text, since the combo leaves out the source and its index does
    // not match SLKpp: with A, B, C and source A, index 0 is B.
    KPP2 = cbKPP2_->currentText().toStdString();
    // The whole balance is moved exactly as it stands, not as the edit rounds it.
    Kolvo = rb1_->isChecked() ? Ost : static_cast<long double>(edtCount_->value());
    accept();
}

} // namespace dh::ui

#include "moc_dfmMoves.cpp"
