/*
 * Edits the parts of one address in a modal form and shows the line they compose to. Fill copies a
 * division record into the edits, and Store copies the edits back into a record. The buttons only
 * close the dialog, so whoever runs it has to call Store after it is accepted. Every route that
 * changes a part ends in leExit, which rebuilds the read-only line from the edits.
 */
#include "core/ui/dfmEditAdres.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/OrgDivisions.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
// The text goes out as UTF-8 and untrimmed, so typed spaces reach both the composed line and the
// record.
std::string S(const QLineEdit* e) { return e->text().toStdString(); }
} // namespace

TfmEditAdres::TfmEditAdres(QWidget* parent) : QDialog(parent) {
    setObjectName("fmEditAdres");
    setWindowTitle(QString::fromUtf8("Редактирование адреса"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    // Lengths follow the columns of self_adres, so nothing typed is lost when it is stored.
    leCountrycode_ = AddEdit("leCountrycode", QString::fromUtf8("Код страны"), 3);
    leIndexP_ = AddEdit("leIndexP", QString::fromUtf8("Индекс"), 10);
    leCodereg_ = AddEdit("leCodereg", QString::fromUtf8("Код региона"), 2);
    leRaipo_ = AddEdit("leRaipo", QString::fromUtf8("Район"), 50);
    leCity_ = AddEdit("leCity", QString::fromUtf8("Город"), 50);
    leNasPunkt_ = AddEdit("leNasPunkt", QString::fromUtf8("Населенный пункт"), 50);
    leStreet_ = AddEdit("leStreet", QString::fromUtf8("Улица"), 50);
    leHouse_ = AddEdit("leHouse", QString::fromUtf8("Номер дома"), 20);
    leStruct_ = AddEdit("leStruct", QString::fromUtf8("Корпус"), 20);
    leABC_ = AddEdit("leABC", QString::fromUtf8("Литера"), 20);
    leQuart_ = AddEdit("leQuart", QString::fromUtf8("Номер квартиры"), 20);
    // A new edit has to join this list too, or it gets no row and no label. AddEdit keeps the
    // label text in the accessible name for this loop.
    for (QLineEdit* e : {leCountrycode_, leIndexP_, leCodereg_, leRaipo_, leCity_, leNasPunkt_, leStreet_, leHouse_,
                         leStruct_, leABC_, leQuart_})
        form->addRow(new QLabel(e->accessibleName(), this), e);
    // setText does not emit editingFinished, so these defaults reach the composed line only
    // through the leExit call that ends the constructor.
    leCountrycode_->setText("643");
    leCodereg_->setText(kDefaultRegion);

    // Must exist before leExit first runs, which writes to it without a check.
    leFullAdr_ = new QLineEdit(this);
    leFullAdr_->setObjectName("leFullAdr");
    leFullAdr_->setReadOnly(true);
    top->addWidget(new QLabel(QString::fromUtf8("Строка адреса"), this));
    top->addWidget(leFullAdr_);

    auto* buttons = new QHBoxLayout;
    BitBtn1_ = new QPushButton("OK", this);
    BitBtn1_->setObjectName("BitBtn1");
    BitBtn1_->setDefault(true);
    BitBtn2_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    BitBtn2_->setObjectName("BitBtn2");
    buttons->addStretch();
    buttons->addWidget(BitBtn1_);
    buttons->addWidget(BitBtn2_);
    top->addLayout(buttons);
    connect(BitBtn1_, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, sizeHint().height());
    leExit();
}

// editingFinished comes on Enter or when focus leaves, so the composed line follows a completed
// part, not every key. The length limit also holds for setText: a four-character country code
// given by Fill is cut to three.
QLineEdit* TfmEditAdres::AddEdit(const char* name, const QString& label, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setAccessibleName(label);
    e->setMaxLength(maxLength);
    connect(e, &QLineEdit::editingFinished, this, &TfmEditAdres::leExit);
    return e;
}

// Searches by object name, so "leFullAdr" is found as well. An unknown name gives null.
QLineEdit* TfmEditAdres::Edit(const char* name) const { return findChild<QLineEdit*>(name); }

std::string TfmEditAdres::RegionOfInn(const std::string& inn) {
    // The length is tested first, so that both index reads stay inside the string. An INN starting
    // with "77" gives "77", while "7", "x7" and "00" fall back to "59".
    if (inn.size() < 2 || inn[0] < '0' || inn[0] > '9' || inn[1] < '0' || inn[1] > '9' || inn.compare(0, 2, "00") == 0)
        return kDefaultRegion;
    return inn.substr(0, 2);
}

void TfmEditAdres::Fill(const TKpp& d, const std::string& region) {
    leCountrycode_->setText(d.Countrycode.empty() ? QString("643") : Q(d.Countrycode));
    leIndexP_->setText(Q(d.IndexP));
    // The region is only a fallback: a record with code "18" shows "18" even when `region` is
    // "77".
    leCodereg_->setText(d.Codereg.empty() ? Q(region) : Q(d.Codereg));
    leRaipo_->setText(Q(d.Raipo));
    leCity_->setText(Q(d.City));
    leNasPunkt_->setText(Q(d.NasPunkt));
    leStreet_->setText(Q(d.Street));
    leHouse_->setText(Q(d.House));
    leStruct_->setText(Q(d.Struct));
    leABC_->setText(Q(d.ABC));
    leQuart_->setText(Q(d.Quart));
    leExit();
}

// Codes that Fill supplied are stored like typed ones: a record that came with an empty country
// code goes back with "643" unless the user changed it.
void TfmEditAdres::Store(TKpp& d) const {
    d.Countrycode = S(leCountrycode_);
    d.IndexP = S(leIndexP_);
    d.Codereg = S(leCodereg_);
    d.Raipo = S(leRaipo_);
    d.City = S(leCity_);
    d.NasPunkt = S(leNasPunkt_);
    d.Street = S(leStreet_);
    d.House = S(leHouse_);
    d.Struct = S(leStruct_);
    d.ABC = S(leABC_);
    d.Quart = S(leQuart_);
}

// The arguments are all strings, so a swapped pair would still compile and show only as a wrongly
// composed line.
void TfmEditAdres::leExit() {
    leFullAdr_->setText(Q(BuildAddressLine(S(leCountrycode_), S(leIndexP_), S(leCodereg_), S(leRaipo_), S(leCity_),
                                           S(leNasPunkt_), S(leStreet_), S(leHouse_), S(leStruct_), S(leABC_),
                                           S(leQuart_))));
}

} // namespace dh::ui

#include "moc_dfmEditAdres.cpp"
