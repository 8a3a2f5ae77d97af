/*
 * Shows a card on which a product or a supplier is entered or a licence is edited, and stores it
 * as a request to the reference books. OpenReferenceRequestForm is the way in: it resets the
 * checks, loads the producers, fills the page for the given mode and runs the dialog. While the
 * user types, CheckField marks wrong values and Timer1Timer recomputes whether saving is allowed
 * from the fields and checks_ together. btSaveClick passes the collected fields to SaveRefCard
 * with two hooks, one to send the request and one to bring the loaded register up to date.
 */
#include "references/ui/dfmQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/Checks.h"
#include "core/Clock.h"
#include "core/OrgDatabase.h"
#include "core/DateTime.h"
#include "exchange/ExchangeLog.h"
#include "exchange/RefExchange.h"
#include "exchange/SelfUpdate.h"
#include "references/ProductKinds.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "core/ui/AppSetup.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {

std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// TDateTime counts days from this date: 0 is 30 December 1899 and 2 is 1 January 1900. ToQDate
// drops any fraction, which is the time of day, and FromQDate gives a whole number of days, so a
// date that goes to a field and back loses its time.
const QDate kDayZero(1899, 12, 30);
QDate ToQDate(TDateTime d) { return kDayZero.addDays(static_cast<qint64>(d)); }
TDateTime FromQDate(const QDate& d) { return static_cast<TDateTime>(kDayZero.daysTo(d)); }

// A field the user cannot type into looks so: the window's colour behind its text.
void ShowReadOnly(QLineEdit* edit) {
    QPalette p = edit->palette();
    // A fresh palette holds the application's colours. Reading from it and not from the field lets
    // the field return to its normal colour after an earlier change.
    const QPalette plain;
    p.setColor(QPalette::Base, plain.color(edit->isReadOnly() ? QPalette::Window : QPalette::Base));
    edit->setPalette(p);
}

// Marks a field as wrong or takes the mark off. The "marked" property holds the state apart from
// the colour. ShowReadOnly writes the same Base colour, so whichever of the two ran last decides
// what is seen.
void SetYellow(QLineEdit* edit, bool yellow) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, yellow ? QColor(Qt::yellow) : QPalette().color(QPalette::Base));
    edit->setPalette(p);
    edit->setProperty("marked", yellow);
}

} // namespace

TfmQuery::TfmQuery(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QDialog(parent), st_(state), msg_(messenger), ownGrid_(std::make_unique<TextGrid>(3, 2, 1, 1)) {
    setObjectName("fmQuery");
    setWindowTitle(QString::fromUtf8("Запрос на добавление"));
    setModal(true);
    ownGrid_->SetFooter(true);
    grid_ = ownGrid_.get();
    RunModal = [](QDialog& d) { return d.exec(); };
    // The default way to send a request; being a member, it can be replaced before the card is
    // saved, and btSaveClick takes the value it has then.
    SendNew = [this](int row) { return SendToServer(row); };

    auto* top = new QVBoxLayout(this);
    nb_ = new QStackedWidget(this);
    nb_->setObjectName("nb");
    top->addWidget(nb_);

    // Page 0: product.
    auto* prod = new QWidget(nb_);
    prod->setObjectName("nbProduct");
    auto* pf = new QFormLayout(prod);
    le0_NameProd_ = Edit(prod, "le0_NameProd");
    pf->addRow(QString::fromUtf8("Наименование продукции"), le0_NameProd_);
    cb0_Wap_ = new QComboBox(prod);
    cb0_Wap_->setObjectName("cb0_Wap");
    // The first three bytes of the entry, its code, are the item's data. ProductFields reads the
    // kind from there, and opening a card from a row finds the item by the same code.
    for (const char* entry : ArrFNS) cb0_Wap_->addItem(QString::fromUtf8(entry), QString::fromUtf8(entry, 3));
    // The first item added was selected by itself; a new card must start without a kind, which
    // ProductFields reports as an empty string.
    cb0_Wap_->setCurrentIndex(-1);
    cb0_Wap_->setMinimumContentsLength(40);
    cb0_Wap_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pf->addRow(QString::fromUtf8("Вид продукции"), cb0_Wap_);
    le0_EAN_ = Edit(prod, "le0_EAN");
    pf->addRow(QString::fromUtf8("Код продукции ЕАН13"), le0_EAN_);
    le0_AlcVol_ = Edit(prod, "le0_AlcVol");
    le0_AlcVol_->installEventFilter(this);
    pf->addRow(QString::fromUtf8("Крепость"), le0_AlcVol_);
    le0_Capacity_ = Edit(prod, "le0_Capacity");
    le0_Capacity_->installEventFilter(this);
    pf->addRow(QString::fromUtf8("Емкость"), le0_Capacity_);
    auto* gb = new QGroupBox(QString::fromUtf8("Фильтр производителя по ИНН или наименованию"), prod);
    gb->setObjectName("GroupBox1");
    auto* gl = new QVBoxLayout(gb);
    leFiltr_ = Edit(gb, "leFiltr");
    gl->addWidget(leFiltr_);
    cbFullName_ = new QComboBox(gb);
    cbFullName_->setObjectName("cbFullName");
    cbFullName_->setMinimumContentsLength(40);
    cbFullName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    gl->addWidget(cbFullName_);
    pf->addRow(gb);
    le0_Producer_ = Edit(prod, "le0_Producer");
    pf->addRow(QString::fromUtf8("Наименование производителя (импортера)"), le0_Producer_);
    le0_INN_ = Edit(prod, "le0_INN");
    pf->addRow(QString::fromUtf8("ИНН производителя"), le0_INN_);
    cbKPP_ = new QComboBox(prod);
    cbKPP_->setObjectName("cbKPP");
    // Editable so that a KPP which is not in the reference list can be typed. For that reason the
    // text, not the selected index, is what gets saved.
    cbKPP_->setEditable(true);
    pf->addRow(QString::fromUtf8("КПП производителя"), cbKPP_);
    le0_Adress_ = Edit(prod, "le0_Adress");
    pf->addRow(QString::fromUtf8("Адрес производителя"), le0_Adress_);
    nb_->addWidget(prod);

    // Page 1: organisation.
    auto* org = new QWidget(nb_);
    org->setObjectName("nbOrg");
    auto* of = new QFormLayout(org);
    le1_NameOrg_ = Edit(org, "le1_NameOrg");
    of->addRow(QString::fromUtf8("Наименование организации"), le1_NameOrg_);
    // One validator serves both fields and belongs to the dialog. It keeps out anything but digits
    // and does not limit the length, which is left to CheckField.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    le1_Inn_ = Edit(org, "le1_Inn");
    le1_Inn_->setValidator(digits);
    of->addRow(QString::fromUtf8("ИНН организации"), le1_Inn_);
    le1_KPP_ = Edit(org, "le1_KPP");
    le1_KPP_->setValidator(digits);
    of->addRow(QString::fromUtf8("КПП организации"), le1_KPP_);
    le1_adress_ = Edit(org, "le1_adress");
    of->addRow(QString::fromUtf8("Адрес организации"), le1_adress_);
    cb_beer_ = new QCheckBox(QString::fromUtf8("Пиво"), org);
    cb_beer_->setObjectName("cb_beer");
    // The tick is shown but cannot be clicked; the code sets it through SetBeer when a card is
    // opened.
    cb_beer_->setEnabled(false);
    of->addRow(QString::fromUtf8("Вид продукции"), cb_beer_);
    le1_Lic_ = Edit(org, "le1_Lic");
    le1_Lic_->setReadOnly(true);
    le1_Lic_->setText(QString::fromUtf8(kNoLicence));
    of->addRow(QString::fromUtf8("Серия"), le1_Lic_);
    le1_num_ = Edit(org, "le1_num");
    le1_num_->setReadOnly(true);
    le1_num_->setText(QString::fromUtf8(kNoLicence));
    of->addRow(QString::fromUtf8("Номер"), le1_num_);
    dtp1_beg_ = new QDateEdit(org);
    dtp1_beg_->setObjectName("dtp1_beg");
    dtp1_beg_->setDisplayFormat("dd.MM.yyyy");
    dtp1_beg_->setCalendarPopup(true);
    TakeTypedDates(*dtp1_beg_);
    of->addRow(QString::fromUtf8("Дата начала"), dtp1_beg_);
    dtp1_end_ = new QDateEdit(org);
    dtp1_end_->setObjectName("dtp1_end");
    dtp1_end_->setDisplayFormat("dd.MM.yyyy");
    dtp1_end_->setCalendarPopup(true);
    TakeTypedDates(*dtp1_end_);
    of->addRow(QString::fromUtf8("Дата окончания"), dtp1_end_);
    le1_org_ = Edit(org, "le1_org");
    le1_org_->setReadOnly(true);
    le1_org_->setText(QString::fromUtf8(kDefaultLicenceOrg));
    le1_org_->setCursorPosition(0);
    of->addRow(QString::fromUtf8("Кем выдана"), le1_org_);
    nb_->addWidget(org);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btSave_ = new QPushButton(QString::fromUtf8("Сохранить"), this);
    btSave_->setObjectName("btSave");
    btSave_->setEnabled(false);
    btCancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    btCancel_->setObjectName("btCancel");
    buttons->addWidget(btSave_);
    buttons->addWidget(btCancel_);
    top->addLayout(buttons);
    setMinimumWidth(620);

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName("Timer1");
    // Once a second the save button is computed again. The field signals below already do this at
    // once, so the tick covers what has no signal connected, such as the two dates.
    Timer1_->setInterval(1000);
    connect(Timer1_, &QTimer::timeout, this, &TfmQuery::Timer1Timer);
    Timer1_->start();

    connect(btSave_, &QPushButton::clicked, this, &TfmQuery::btSaveClick);
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(leFiltr_, &QLineEdit::textChanged, this, &TfmQuery::leFiltrChange);
    connect(cbFullName_, &QComboBox::currentIndexChanged, this, &TfmQuery::cbFullNameChange);
    connect(cbKPP_, &QComboBox::currentIndexChanged, this, &TfmQuery::cbKPPChange);
    connect(le0_EAN_, &QLineEdit::textChanged, this, [this] {
        CheckField(le0_EAN_, rfEan);
        const std::string ean = S(le0_EAN_);
        // True when the code passes CheckEan13 but fails CheckTypedEan13 and is not a box code.
        // That case gets a tooltip of its own; any other code clears it.
        const bool digitWrong = CheckEan13(ean) && !CheckTypedEan13(ean) && !IsBoxCode(ean);
        le0_EAN_->setToolTip(digitWrong ? QString::fromUtf8(kEan13CheckDigitWrong) : QString());
        // A box code changes what the volume must be.
        if (!le0_Capacity_->text().isEmpty() || IsBoxCode(S(le0_EAN_))) CheckField(le0_Capacity_, rfCapacity);
    });
    connect(le0_INN_, &QLineEdit::textChanged, this, [this] { CheckField(le0_INN_, rfProducerInn); });
    connect(le0_AlcVol_, &QLineEdit::textChanged, this, [this] { CheckField(le0_AlcVol_, rfAlcVol); });
    connect(le0_Capacity_, &QLineEdit::textChanged, this, [this] { CheckField(le0_Capacity_, rfCapacity); });
    connect(le1_Inn_, &QLineEdit::textChanged, this, [this] { CheckField(le1_Inn_, rfOrgInn); });
    connect(le1_KPP_, &QLineEdit::textChanged, this, [this] { CheckField(le1_KPP_, rfOrgKpp); });
    // These fields have no format check of their own, but they still count towards whether the
    // card may be saved.
    for (QLineEdit* e : {le0_NameProd_, le0_Producer_, le0_Adress_, le1_NameOrg_, le1_adress_})
        connect(e, &QLineEdit::textChanged, this, &TfmQuery::Timer1Timer);
    connect(cb0_Wap_, &QComboBox::currentIndexChanged, this, &TfmQuery::Timer1Timer);
    connect(cbKPP_, &QComboBox::currentTextChanged, this, &TfmQuery::Timer1Timer);
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // Date fields and editable combo boxes contain a QLineEdit of their own, which
        // findChildren returns too. Those are skipped, so their colours stay with the widget that
        // owns them.
        if (qobject_cast<QDateEdit*>(e->parentWidget()) || qobject_cast<QComboBox*>(e->parentWidget())) continue;
        ShowReadOnly(e);
        // Needed for the ReadOnlyChange event, which repaints the field. The strength and volume
        // fields already have this filter; installing it again moves it and does not make it run
        // twice.
        e->installEventFilter(this);
    }
}

TfmQuery::~TfmQuery() = default;

QLineEdit* TfmQuery::Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The grid is not owned and must outlive its use here; null goes back to the card's own grid.
void TfmQuery::SetQueryGrid(TextGrid* grid) { grid_ = grid ? grid : ownGrid_.get(); }

void TfmQuery::CheckField(QLineEdit* edit, TRefCardField field) {
    // The EAN13 goes along with each check because the rule for the volume depends on whether the
    // code is a box code.
    SetYellow(edit, !checks_.Check(field, S(edit), S(le0_EAN_)));
    // Comes after the check, since the save button is decided from the results kept in checks_.
    Timer1Timer();
}

TRefCardProduct TfmQuery::ProductFields() const {
    TRefCardProduct p;
    p.Name = S(le0_NameProd_);
    p.Kind = cb0_Wap_->currentIndex() >= 0 ? cb0_Wap_->currentData().toString().toStdString() : std::string();
    p.Ean = S(le0_EAN_);
    p.AlcVol = S(le0_AlcVol_);
    p.Capacity = S(le0_Capacity_);
    p.Producer = S(le0_Producer_);
    p.Inn = S(le0_INN_);
    p.Kpp = cbKPP_->currentText().toStdString();
    p.Address = S(le0_Adress_);
    return p;
}

// Collects the organisation page. In a licence edit the name, INN, KPP and address come from
// opened_ and not from the fields, so the request names the supplier exactly as it was when the
// card opened; LicenceKey, which has no field, is filled in that case alone.
TRefCardOrg TfmQuery::OrgFields() const {
    TRefCardOrg o;
    o.Name = S(le1_NameOrg_);
    o.Inn = S(le1_Inn_);
    o.Kpp = S(le1_KPP_);
    o.Address = S(le1_adress_);
    o.Ser = S(le1_Lic_);
    o.Num = S(le1_num_);
    o.RegOrg = S(le1_org_);
    o.Beg = FromQDate(dtp1_beg_->date());
    o.End = FromQDate(dtp1_end_->date());
    if (editing_) {
        o.Name = opened_.Name;
        o.Inn = opened_.Inn;
        o.Kpp = opened_.Kpp;
        o.Address = opened_.Address;
        o.LicenceKey = opened_.LicenceKey;
    }
    return o;
}

// Changes the tick and nothing else. A caller that also wants the matching licence fields calls
// cb_beerClick after it.
void TfmQuery::SetBeer(bool on) {
    QSignalBlocker block(cb_beer_);
    cb_beer_->setChecked(on);
}

// Fills the licence fields to suit the tick: the beer defaults when it is set, otherwise empty
// texts and today's date for both ends of the period. It overwrites what was there, so it is not
// called for a supplier that has licence data.
void TfmQuery::cb_beerClick() {
    TRefCardOrg o;
    if (cb_beer_->isChecked()) {
        SetBeerLicenceDefaults(o);
    } else {
        o.Beg = o.End = FromQDate(QDate::currentDate());
    }
    le1_Lic_->setText(Q(o.Ser));
    le1_num_->setText(Q(o.Num));
    le1_org_->setText(Q(o.RegOrg));
    dtp1_beg_->setDate(ToQDate(o.Beg));
    dtp1_end_->setDate(ToQDate(o.End));
}

// Opens the card on a page: mode 0 fills the product from the row, mode 1 edits the licence of the
// row's supplier, and any other mode gives an empty card. Returns what RunModal returns, or 0, the
// value of QDialog::Rejected, when there is no database or the preparation throws.
int TfmQuery::OpenReferenceRequestForm(int page, int mode, const TDeclaration& row) {
    // The card reads the producers from the reference database: without it, it is not shown.
    if (!RefConnection(st_).Get()) {
        msg_.ShowMsg(kRefDbNotOpen, mkError);
        return 0;
    }
    try {
        // Has to come before the fields are filled: setting a text runs its check through
        // textChanged, and a later reset would throw those results away.
        checks_.Reset();
        // A licence edit changes the licence alone: the supplier's own fields only show it.
        editing_ = mode == 1;
        // The dialog can be opened again, so the supplier kept from an earlier licence edit is
        // dropped.
        opened_ = TRefCardOrg{};
        for (QLineEdit* e : {le1_NameOrg_, le1_Inn_, le1_KPP_, le1_adress_}) {
            e->clear();
            e->setReadOnly(editing_);
        }
        nb_->setCurrentIndex(page);
        const TProduction& p = row.product.get();
        // Loads the producers before the fill below and leaves none selected, so the list does not
        // write over the producer taken from the row.
        FormShow();
        if (mode == 0) {
            le0_NameProd_->setText(Q(p.Productname.str()));
            le0_AlcVol_->setText(Q(ShortNumberText(p.AlcVol)));
            // A code that is not in the list gives -1, which leaves the kind unselected for the
            // user to choose.
            cb0_Wap_->setCurrentIndex(cb0_Wap_->findData(Q(p.FNSCode.str())));
            // Proposes a code generated from the producer's INN and KPP and the kind; setting it
            // runs the EAN13 check like typing does.
            le0_EAN_->setText(Q(GenEan13("29", p.prod.pInn.str(), p.prod.pKpp.str(), p.FNSCode.str())));
            cbFullName_->setCurrentIndex(-1);
            // The row gives no volume to the card, so it starts empty and is typed in.
            le0_Capacity_->clear();
            le0_Producer_->setText(Q(p.prod.pName.str()));
            le0_INN_->setText(Q(p.prod.pInn.str()));
            cbKPP_->clear();
            // The list is empty here, so the KPP is plain text with index -1, and cbKPPChange
            // leaves the address alone.
            cbKPP_->setEditText(Q(p.prod.pKpp.str()));
            le0_Adress_->setText(Q(p.prod.pAddress.str()));
        } else if (mode == 1) {
            const TSaler& s = row.sal.get();
            // Kept apart from the fields because OrgFields takes the supplier from here during a
            // licence edit.
            opened_.Name = s.sName.str();
            opened_.Inn = s.sInn.str();
            opened_.Kpp = s.sKpp.str();
            opened_.Address = s.sAddress.str();
            opened_.LicenceKey = s.lic.lId.str();
            le1_NameOrg_->setText(Q(s.sName.str()));
            le1_Inn_->setText(Q(s.sInn.str()));
            le1_KPP_->setText(Q(s.sKpp.str()));
            le1_adress_->setText(Q(s.sAddress.str()));
            const TSalLicense& lic = s.lic;
            if (lic.ser.empty() && lic.num.empty() && lic.RegOrg.empty()) {
                // No licence data at all: the supplier starts from the beer defaults.
                SetBeer(true);
                cb_beerClick();
            } else {
                // Sets the tick without cb_beerClick, as the defaults would replace the stored
                // licence that is shown below.
                SetBeer(s.lic.ser.str() == kNoLicence);
                le1_Lic_->setText(Q(s.lic.ser.str()));
                le1_num_->setText(Q(s.lic.num.str()));
                dtp1_beg_->setDate(ToQDate(s.lic.dBeg));
                dtp1_end_->setDate(ToQDate(s.lic.dEnd));
                le1_org_->setText(Q(s.lic.RegOrg.str()));
            }
        } else {
            for (QLineEdit* e : {le0_NameProd_, le0_EAN_, le0_AlcVol_, le0_Capacity_, le0_Producer_, le0_INN_,
                                 le0_Adress_, leFiltr_})
                e->clear();
            cb0_Wap_->setCurrentIndex(-1);
            cbKPP_->clear();
            cbFullName_->setCurrentIndex(-1);
            // A new organisation starts as a beer seller without a licence.
            SetBeer(true);
            cb_beerClick();
        }
        le1_org_->setCursorPosition(0);
        // The grid may be one set by SetQueryGrid, so it is prepared at each opening and not just
        // once in the constructor.
        PrepareQueryGrid(*grid_);
        Timer1Timer();
    } catch (const std::exception&) {
        return 0;
    }
    // Stands outside the try block, so an exception raised while the dialog runs reaches the
    // caller and is not turned into 0.
    return RunModal(*this);
}

void TfmQuery::FormShow() {
    db::Database* ref = RefConnection(st_).Get();
    producers_ = ref ? LoadProducerTexts(*ref) : std::vector<std::string>{};
    // While the list is refilled, the first item added selects itself. Unblocked, that would run
    // cbFullNameChange and put the first producer into the fields.
    QSignalBlocker block(cbFullName_);
    cbFullName_->clear();
    for (const auto& t : producers_) cbFullName_->addItem(Q(t));
    cbFullName_->setCurrentIndex(-1);
}

void TfmQuery::ClearProducer() {
    // Keeps cbKPPChange from running while the producer is emptied. The line edits are not
    // blocked, so the INN is checked again and the save button follows.
    QSignalBlocker block(cbKPP_);
    le0_Producer_->clear();
    le0_INN_->clear();
    cbKPP_->clear();
    cbKPP_->setEditText(QString());
    le0_Adress_->clear();
}

// Rebuilds the producer list for the typed filter and takes the first match. The old producer is
// cleared first, so when nothing matches the fields stay empty and do not show a producer that is
// outside the filter.
void TfmQuery::leFiltrChange() {
    {
        QSignalBlocker block(cbFullName_);
        cbFullName_->clear();
        ClearProducer();
        for (const auto& t : FilterTexts(producers_, S(leFiltr_))) cbFullName_->addItem(Q(t));
        cbFullName_->setCurrentIndex(-1);
    }
    // The index is -1 after the refill, so selecting item 0 is a change and signals
    // cbFullNameChange, which fills the producer's fields.
    if (cbFullName_->count() > 0) cbFullName_->setCurrentIndex(0);
}

void TfmQuery::cbFullNameChange() {
    // No selection leaves the fields as they are; a card opened from a row depends on this,
    // because its producer is not picked from the list.
    if (cbFullName_->currentIndex() < 0) return;
    const auto [inn, name] = SplitInnName(cbFullName_->currentText().toStdString());
    {
        QSignalBlocker block(cbKPP_);
        cbKPP_->clear();
        if (db::Database* ref = RefConnection(st_).Get())
            for (const auto& [kpp, address] : ProducerKpps(*ref, inn)) cbKPP_->addItem(Q(kpp), Q(address));
        // Undoes the selection made by the first addItem, so that choosing item 0 below is
        // signalled. Each item carries the address of its KPP as data.
        cbKPP_->setCurrentIndex(-1);
    }
    le0_INN_->setText(Q(inn));
    le0_Producer_->setText(Q(name));
    if (cbKPP_->count() > 0) cbKPP_->setCurrentIndex(0);
    cbKPPChange();
}

void TfmQuery::cbKPPChange() {
    // A KPP typed by hand may have no item and so no address; the address field then keeps its
    // text.
    if (cbKPP_->currentIndex() >= 0) le0_Adress_->setText(cbKPP_->currentData().toString());
}

void TfmQuery::Timer1Timer() {
    // The page index tells the rule which of the two sets of fields counts; both are collected
    // each time.
    btSave_->setEnabled(RefCardSaveEnabled(nb_->currentIndex(), ProductFields(), OrgFields(), checks_));
}

// Runs the exchange for one request row of the grid. False means that no options were available or
// the server did not answer, and the grid is then untouched. True means the exchange was carried
// out; it does not say that the server accepted the request.
bool TfmQuery::SendToServer(int requestRow) {
    TSelfUpdateOptions options;
    if (!SelfUpdateOptionsFor(st_, options)) return false;
    if (!CheckServerOnline(options)) return false;
    TextGrid& grid = *grid_;
    // The row is marked as prepared before the first exchange, which works from this same grid.
    grid.SetCell(kRequestStatusCol, requestRow, kAdditionPrepared);
    grid.SetObject(kRequestStatusCol, requestRow, 1);
    SystemClock clock;
    TExchangeLog log(clock);
    // Blocks input to the card during the exchange, so the fields cannot change and save cannot be
    // pressed a second time.
    setEnabled(false);
    ExchangeQueries(st_, msg_, log, grid, st_.Settings.ExchangeHost, st_.CurOrg.Inn, st_.ExeVersion);
    // Gives the server time between the two connections. This sleeps on the window's own thread,
    // so nothing is repainted meanwhile; a delay of 0 or less skips it, which also keeps a
    // negative value out of the unsigned cast.
    if (ConnectDelayMs > 0) QThread::msleep(static_cast<unsigned long>(ConnectDelayMs));
    // The connection that fetches the answer to the addition just sent.
    ExchangeQueries(st_, msg_, log, grid, st_.Settings.ExchangeHost, st_.CurOrg.Inn, st_.ExeVersion);
    setEnabled(true);
    return true;
}

void TfmQuery::btSaveClick() {
    // The button can be up to a second behind the fields, so the rule is applied once more before
    // anything is stored.
    Timer1Timer();
    if (!btSave_->isEnabled()) return;
    TRefCardSaveHooks hooks;
    hooks.SendNew = SendNew;
    hooks.Saved = [this] {
        // Loaded rows that named the entry as not found take it now, as "Обновить" does.
        if (db::Database* r = RefConnection(st_).Get()) ResolveUnknownReferences(st_, *r);
        // Follows the resolving, because the movements are to be computed with the references just
        // found. The notice goes last for the same reason.
        RecomputeMovements(st_, st_.CurDBeg, st_.CurDEnd);
        // The other screens show the rows over the movements just computed.
        st_.Notice.Send(TChange::References, this);
    };
    db::Database* ref = RefConnection(st_).Get();
    if (!ref) {
        // The card stays open here, so what was typed is not lost.
        msg_.ShowMsg(kRefRecordUpdateFailed, mkError);
        return;
    }
    SaveRefCard(st_, *ref, msg_, *grid_, TypeRef, nb_->currentIndex(), ProductFields(), OrgFields(), hooks);
    accept();
}

// Does two jobs: it repaints a field whose read-only state changed, and it filters the keys typed
// into strength and volume. Returning true swallows the key. A text that arrives without a key
// press does not pass this test, but CheckField still sees it through textChanged.
bool TfmQuery::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ReadOnlyChange)
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) ShowReadOnly(edit);
    if ((watched == le0_AlcVol_ || watched == le0_Capacity_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString t = key->text();
        // Keys without text, such as the arrows, and the two deleting keys go on to the field,
        // since they do not insert a character to judge.
        if (t.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return false;
        auto* edit = static_cast<QLineEdit*>(watched);
        // The typed character replaces the selection, so the test needs its place and length. In
        // "40.5" with "0.5" selected these are 1 and 3, and with no selection they are the cursor
        // position and 0.
        const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const int selLength = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
        // Takes the first whole code point, so a character that needs two UTF-16 units is judged
        // as one.
        const char32_t c = t.toUcs4().value(0);
        return !NumberKeyAccepted(edit->text().toStdString(), selStart, selLength, c);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace dh::ui

#include "moc_dfmQuery.cpp"
