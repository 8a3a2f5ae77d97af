/*
 * Shows and edits the current organisation: its requisites, licence dates and divisions. Data
 * flows from CurOrg into the fields on a reload, and back into CurOrg and the organisation's
 * settings as the editing of a field ends; there is no separate save step. Divisions take another
 * path: SLKpp holds their codes and ArrKpp their details under the same index, one panel is built
 * for each, and edits go to the main database. Any change to the list of divisions therefore has
 * to be followed by a rebuild of the panels, which carry that index. Other screens learn of
 * changed text requisites through the OrgSettings notice.
 */
#include "core/ui/dfmOrg.h"

#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/Checks.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ui/AppSetup.h"
#include "core/ui/dfmEditAdres.h"
#include "core/ui/dfmWork.h"
#include "platform/text/Text.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {

std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// A TDateTime counts days from 30.12.1899, so 0 is that day, 2 is 01.01.1900 and 45292 is
// 01.01.2024.
const QDate kDayZero(1899, 12, 30);
// The cast drops the time of day: 45292.75 still gives 01.01.2024. The way back through FromQDate
// yields whole days.
QDate ToQDate(TDateTime d) { return kDayZero.addDays(static_cast<qint64>(d)); }
TDateTime FromQDate(const QDate& d) { return static_cast<TDateTime>(kDayZero.daysTo(d)); }

// The state is kept as a property besides the colour, so IsMarked need not compare palettes.
// Clearing a mark takes the base colour from the default palette, since the field's own may
// already be yellow.
void SetMark(QLineEdit* edit, bool yellow) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, yellow ? QColor(Qt::yellow) : QPalette().color(QPalette::Base));
    edit->setPalette(p);
    edit->setProperty("marked", yellow);
}

const char* const kWriteFailed = "Не удалось сохранить данные организации";
const char* const kDbWriteFailed = "Не удалось сохранить подразделение в базе данных";
const char* const kDbDeleteFailed = "Не удалось удалить подразделение из базы данных";

} // namespace

// Callers here pass a null QString, which Qt holds equal to an empty text, so an empty field is
// marked.
void MarkEditDefault(const QString& def, QLineEdit* edit) { SetMark(edit, edit->text() == def); }

void MarkMaskEditDefault(const QString& def, QLineEdit* edit) {
    // A half-typed "(342)12_-__-__" contains the blank "_" and is marked, "(342)123-45-67" is not.
    // The test for an empty def is needed because every text contains the empty string.
    auto incomplete = [&](const QString& t) { return (!def.isEmpty() && t.contains(def)) || t.contains(' '); };
    // The shown text keeps the mask's blanks, which text() drops. A stored text that does
    // not fit the mask (the default "(342) 000-00-00" has a blank) is squeezed into it on
    // display, so until the user types, the stored text decides.
    const bool fromStore = !edit->isModified() && edit->property("storedText").isValid();
    SetMark(edit, incomplete(edit->displayText()) || (fromStore && incomplete(edit->property("storedText").toString())));
}

bool IsMarked(const QLineEdit* edit) { return edit->property("marked").toBool(); }

// Builds the widgets and connections only; the fields stay empty until butReftClick loads them.
// RunEditor and RegistryRoot get defaults here that can be replaced after construction.
TfmOrg::TfmOrg(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger) {
    setObjectName("fmOrg");
    RunEditor = [](TfmEditAdres& dlg) { return dlg.exec(); };
    RegistryRoot = LegacyRegistryRoot();

    auto* top = new QVBoxLayout(this);
    auto* header = new QLabel(QString::fromUtf8("Данные организации"), this);
    header->setObjectName("lbHeader");
    QFont hf = header->font();
    hf.setPointSize(14);
    hf.setBold(true);
    header->setFont(hf);
    top->addWidget(header);

    pMain_ = new QWidget(this);
    pMain_->setObjectName("pMain");
    // The resize of this panel reaches pMainResize through eventFilter. That method uses gbRuk_
    // and pTel_, so both must exist before the first resize event is delivered.
    pMain_->installEventFilter(this);
    auto* mainLay = new QVBoxLayout(pMain_);
    top->addWidget(pMain_);

    auto* gbOrg = new QGroupBox(QString::fromUtf8("ДАННЫЕ ОРГАНИЗАЦИИ"), pMain_);
    gbOrg->setObjectName("gbOrg");
    auto* orgForm = new QFormLayout(gbOrg);
    eInn_ = AddEdit(gbOrg, "eInn");
    // The INN selects the settings that every other field is written to, so it is shown but cannot
    // be edited here.
    eInn_->setReadOnly(true);
    eNameOrg_ = AddEdit(gbOrg, "eNameOrg");
    eAdress_ = AddEdit(gbOrg, "eAdress");
    orgForm->addRow(QString::fromUtf8("ИНН"), eInn_);
    orgForm->addRow(QString::fromUtf8("Наименование"), eNameOrg_);
    orgForm->addRow(QString::fromUtf8("Адрес"), eAdress_);
    mainLay->addWidget(gbOrg);

    pTelEmail_ = new QWidget(pMain_);
    pTelEmail_->setObjectName("pTelEmail");
    pTelEmail_->installEventFilter(this);
    auto* telLay = new QHBoxLayout(pTelEmail_);
    telLay->setContentsMargins(0, 0, 0, 0);
    pTel_ = new QWidget(pTelEmail_);
    pTel_->setObjectName("pTel");
    auto* telForm = new QFormLayout(pTel_);
    eTel_ = AddEdit(pTel_, "eTel");
    // The character after the semicolon is what Qt shows for an untyped digit; ShowOrgData and
    // eTelExit pass the same "_" to MarkMaskEditDefault, so the three must change together. The
    // mask is 14 characters long, which the length limit below matches.
    eTel_->setInputMask("(999)999-99-99;_");
    eTel_->setMaxLength(14);
    telForm->addRow(QString::fromUtf8("Телефон"), eTel_);
    auto* pEmail = new QWidget(pTelEmail_);
    pEmail->setObjectName("pEmail");
    auto* emailForm = new QFormLayout(pEmail);
    eEmail_ = AddEdit(pEmail, "eEmail");
    emailForm->addRow("E-mail", eEmail_);
    telLay->addWidget(pTel_);
    telLay->addWidget(pEmail);
    mainLay->addWidget(pTelEmail_);

    pPeople_ = new QWidget(pMain_);
    pPeople_->setObjectName("pPeople");
    pPeople_->installEventFilter(this);
    auto* peopleLay = new QHBoxLayout(pPeople_);
    peopleLay->setContentsMargins(0, 0, 0, 0);
    gbRuk_ = new QGroupBox(QString::fromUtf8("РУКОВОДИТЕЛЬ"), pPeople_);
    gbRuk_->setObjectName("gbRuk");
    auto* rukForm = new QFormLayout(gbRuk_);
    eFRuk_ = AddEdit(gbRuk_, "eFRuk");
    eIRuk_ = AddEdit(gbRuk_, "eIRuk");
    eORuk_ = AddEdit(gbRuk_, "eORuk");
    rukForm->addRow(QString::fromUtf8("Фамилия"), eFRuk_);
    rukForm->addRow(QString::fromUtf8("Имя"), eIRuk_);
    rukForm->addRow(QString::fromUtf8("Отчество"), eORuk_);
    auto* gbBuh = new QGroupBox(QString::fromUtf8("ГЛАВНЫЙ БУХГАЛТЕР"), pPeople_);
    gbBuh->setObjectName("gbBuh");
    auto* buhForm = new QFormLayout(gbBuh);
    eFBuh_ = AddEdit(gbBuh, "eFBuh");
    eIBuh_ = AddEdit(gbBuh, "eIBuh");
    eOBuh_ = AddEdit(gbBuh, "eOBuh");
    buhForm->addRow(QString::fromUtf8("Фамилия"), eFBuh_);
    buhForm->addRow(QString::fromUtf8("Имя"), eIBuh_);
    buhForm->addRow(QString::fromUtf8("Отчество"), eOBuh_);
    peopleLay->addWidget(gbRuk_);
    peopleLay->addWidget(gbBuh);
    mainLay->addWidget(pPeople_);

    auto* gbLic = new QGroupBox(QString::fromUtf8("ЛИЦЕНЗИЯ"), pMain_);
    gbLic->setObjectName("gbLic");
    // Two fields a row: the divisions below keep the room to show a whole division.
    auto* licForm = new QGridLayout(gbLic);
    eLicSer_ = AddEdit(gbLic, "eLicSer");
    eLicNum_ = AddEdit(gbLic, "eLicNum");
    dtpLicDBeg_ = new QDateEdit(gbLic);
    dtpLicDBeg_->setObjectName("dtpLicDBeg");
    dtpLicDEnd_ = new QDateEdit(gbLic);
    dtpLicDEnd_->setObjectName("dtpLicDEnd");
    // Typing the day 15 first over an empty date, 30.12.1899, gives 15.12.1899 for a moment, which
    // lies before day zero. The lower limit set here works out as 30.12.1799.
    for (QDateEdit* d : {dtpLicDBeg_, dtpLicDEnd_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("dd.MM.yyyy");
        // Below day zero, where an empty licence date stands: a date typed day first over
        // it passes through days of that year's past, which a minimum of day zero refuses.
        d->setMinimumDate(kDayZero.addYears(-100));
        TakeTypedDates(*d);
    }
    connect(dtpLicDBeg_, &QDateEdit::editingFinished, this, &TfmOrg::dtpLicDBegExit);
    connect(dtpLicDEnd_, &QDateEdit::editingFinished, this, &TfmOrg::dtpLicDEndExit);
    const std::pair<const char*, QWidget*> licFields[] = {
        {"Серия", eLicSer_}, {"Номер", eLicNum_}, {"Дата начала", dtpLicDBeg_}, {"Дата окончания", dtpLicDEnd_}};
    // Each row holds two pairs of label and field. For i = 3 the row is 3 / 2 = 1, the label goes
    // to column 2 and the field to column 3; the stretch below goes to the field columns 1 and 3.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromUtf8(licFields[i].first), gbLic);
        label->setBuddy(licFields[i].second);
        licForm->addWidget(label, i / 2, (i % 2) * 2);
        licForm->addWidget(licFields[i].second, i / 2, (i % 2) * 2 + 1);
    }
    licForm->setColumnStretch(1, 1);
    licForm->setColumnStretch(3, 1);
    mainLay->addWidget(gbLic);

    // The signal comes when the user presses Enter or leaves the field, not when the program sets
    // the text, so loading the card writes nothing back. The telephone is also followed on every
    // change of its text.
    connect(eNameOrg_, &QLineEdit::editingFinished, this, &TfmOrg::eNameOrgExit);
    connect(eAdress_, &QLineEdit::editingFinished, this, &TfmOrg::eAdressExit);
    connect(eTel_, &QLineEdit::editingFinished, this, &TfmOrg::eTelExit);
    connect(eTel_, &QLineEdit::textChanged, this, &TfmOrg::eTelChange);
    connect(eEmail_, &QLineEdit::editingFinished, this, &TfmOrg::eEmailExit);
    connect(eFRuk_, &QLineEdit::editingFinished, this, &TfmOrg::eFRukExit);
    connect(eIRuk_, &QLineEdit::editingFinished, this, &TfmOrg::eIRukExit);
    connect(eORuk_, &QLineEdit::editingFinished, this, &TfmOrg::eORukExit);
    connect(eFBuh_, &QLineEdit::editingFinished, this, &TfmOrg::eFBuhExit);
    connect(eIBuh_, &QLineEdit::editingFinished, this, &TfmOrg::eIBuhExit);
    connect(eOBuh_, &QLineEdit::editingFinished, this, &TfmOrg::eOBuhExit);
    connect(eLicSer_, &QLineEdit::editingFinished, this, &TfmOrg::eLicSerExit);
    connect(eLicNum_, &QLineEdit::editingFinished, this, &TfmOrg::eLicNumExit);

    auto* kppRow = new QHBoxLayout;
    auto* kppTitle = new QLabel(QString::fromUtf8("ПОДРАЗДЕЛЕНИЯ"), this);
    kppTitle->setObjectName("lbKpp");
    btnAddKpp_ = new QPushButton(QString::fromUtf8("Добавить подразделение"), this);
    btnAddKpp_->setObjectName("btnAddKpp");
    kppRow->addWidget(kppTitle);
    kppRow->addStretch();
    kppRow->addWidget(btnAddKpp_);
    top->addLayout(kppRow);
    connect(btnAddKpp_, &QPushButton::clicked, this, &TfmOrg::btnAddKppClick);
    sbKPP_ = new QScrollArea(this);
    sbKPP_->setObjectName("sbKPP");
    sbKPP_->setWidgetResizable(true);
    top->addWidget(sbKPP_, 1);

    auto* buttons = new QHBoxLayout;
    SpeedButton1_ = new QPushButton(QString::fromUtf8("Перенести данные организации из реестра"), this);
    SpeedButton1_->setObjectName("SpeedButton1");
    Button1_ = new QPushButton(QString::fromUtf8("Вернуться на главную"), this);
    Button1_->setObjectName("Button1");
    // Hidden and in no layout: the reload behind it is reached by calling butReftClick directly,
    // as RegisterOrgCard does.
    butReft_ = new QPushButton(this);
    butReft_->setObjectName("butReft");
    butReft_->setVisible(false);
    buttons->addWidget(SpeedButton1_);
    buttons->addStretch();
    buttons->addWidget(Button1_);
    top->addLayout(buttons);
    connect(SpeedButton1_, &QPushButton::clicked, this, &TfmOrg::SpeedButton1Click);
    connect(Button1_, &QPushButton::clicked, this, &TfmOrg::Button1Click);
    connect(butReft_, &QPushButton::clicked, this, &TfmOrg::butReftClick);
}

QLineEdit* TfmOrg::AddEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// Brings the whole card in line with the program state. The division panels are made anew, so
// nothing may keep a pointer to one of their fields across this call.
void TfmOrg::butReftClick() {
    pMainResize();
    ShowOrgData();
    BuildKppPanels();
}

void TfmOrg::ShowOrgData() {
    const TOrganization& o = st_.CurOrg;
    eInn_->setText(Q(o.Inn));
    // The INN is marked when it passes neither the 10-digit nor the 12-digit check.
    SetMark(eInn_, !CheckInn10(o.Inn) && !CheckInn12(o.Inn));
    eNameOrg_->setText(Q(o.SelfName));
    eAdress_->setText(Q(o.Address));
    {
        // Filling the telephone must not count as the user's change of it.
        const QSignalBlocker block(eTel_);
        eTel_->setText(Q(o.NPhone));
        // Keeps the number as stored, since the field itself holds only what the mask made of it;
        // MarkMaskEditDefault reads this property until the user types.
        eTel_->setProperty("storedText", Q(o.NPhone));
    }
    eEmail_->setText(Q(o.Email));
    eFRuk_->setText(Q(o.Ruk.RukF));
    eIRuk_->setText(Q(o.Ruk.RukI));
    eORuk_->setText(Q(o.Ruk.RukO));
    eFBuh_->setText(Q(o.Buh.BuhF));
    eIBuh_->setText(Q(o.Buh.BuhI));
    eOBuh_->setText(Q(o.Buh.BuhO));
    eLicSer_->setText(Q(o.Lic.SerLic));
    eLicNum_->setText(Q(o.Lic.NumLic));
    // An empty licence date, 0, is shown as 30.12.1899.
    dtpLicDBeg_->setDate(ToQDate(o.Lic.BegLic));
    dtpLicDEnd_->setDate(ToQDate(o.Lic.EndLic));
    for (QLineEdit* e : {eNameOrg_, eAdress_, eEmail_, eFRuk_, eIRuk_, eORuk_, eFBuh_, eIBuh_, eOBuh_, eLicSer_,
                         eLicNum_})
        MarkEditDefault(QString(), e);
    MarkMaskEditDefault("_", eTel_);
}

void TfmOrg::BuildKppPanels() {
    // A new host widget drops every old panel with it.
    kppHost_ = new QWidget;
    kppHost_->setObjectName("sbKPPHost");
    auto* lay = new QVBoxLayout(kppHost_);
    lay->setAlignment(Qt::AlignTop);
    sbKPP_->setWidget(kppHost_);
    // With no list or an empty one the area keeps the new empty host, so panels of a previous
    // organisation do not stay visible.
    if (!st_.SLKpp || st_.SLKpp->Empty()) return;
    QFont f = font();
    f.setPointSize(10);
    // The loop stops at the shorter of the two lists: 3 codes with 2 detail records give 2 panels,
    // and ArrKpp is not read past its end.
    for (int i = 0; i < st_.SLKpp->Count() && static_cast<std::size_t>(i) < st_.ArrKpp.size(); ++i) {
        const TKpp& d = st_.ArrKpp[static_cast<std::size_t>(i)];
        auto* panel = new QFrame(kppHost_);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setObjectName(QString("KPP_%1").arg(i));
        // The link from a field back to its division: PanelIndex reads this number to find the
        // record in ArrKpp.
        panel->setProperty("Tag", i);
        auto* form = new QFormLayout(panel);
        // Makes one labelled field named by prefix and index, such as "le2_0" for the first
        // address. eventFilter and PanelIndex recognise the fields by these prefixes, so a new
        // prefix has to be added there as well.
        auto make = [&](const char* prefix, const QString& label, const std::string& value) {
            auto* e = new QLineEdit(Q(value), panel);
            e->setObjectName(QString("%1_%2").arg(prefix).arg(i));
            e->setFont(f);
            auto* l = new QLabel(label, panel);
            l->setFont(f);
            form->addRow(l, e);
            return e;
        };
        // The code comes from SLKpp, not from the record's own KPP, and is read-only; the edit
        // handlers later copy it from this field into the record.
        QLineEdit* le1 = make("le1", QString::fromUtf8("КПП"), st_.SLKpp->Strings(i));
        le1->setReadOnly(true);
        SetMark(le1, !IsValidKpp(st_.SLKpp->Strings(i)));
        QLineEdit* le3 = make("le3", QString::fromUtf8("Наименование"), d.namename);
        QLineEdit* le2 = make("le2", QString::fromUtf8("Адрес"), FormatDivisionAddress(d));
        SetMark(le2, d.Countrycode.empty() || d.IndexP.empty());
        SetMark(le3, d.namename.empty());
        // Only the address and the name are watched, as the code above cannot be changed.
        le2->installEventFilter(this);
        le3->installEventFilter(this);
        auto* del = new QPushButton(QString::fromUtf8("Удалить подразделение"), panel);
        del->setObjectName(QString("btnDelKpp_%1").arg(i));
        del->setFont(f);
        form->addRow(QString(), del);
        form->setAlignment(del, Qt::AlignRight);
        // The captured index is right only as long as the list stays as it is, which is why adding
        // or deleting a division rebuilds the panels.
        connect(del, &QPushButton::clicked, this, [this, i] { btnDelKppClick(i); });
        lay->addWidget(panel);
    }
}

// Resize and focus events are only observed: false lets the watched widget handle them as usual. A
// mouse press on an address is swallowed with true, because the address is edited in the dialog
// and not in the line itself.
bool TfmOrg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == pMain_) pMainResize();
        if (watched == pPeople_) pPeopleResize();
        if (watched == pTelEmail_) pTelEmailResize();
        return false;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit) return false;
    const QString name = edit->objectName();
    if (event->type() == QEvent::MouseButtonPress && name.startsWith("le2")) {
        LabeledEditClick(edit);
        return true;
    }
    // Both fields lead to the same handler, which saves the record on each loss of focus, whether
    // or not the text changed.
    if (event->type() == QEvent::FocusOut && (name.startsWith("le2") || name.startsWith("le3")))
        LabeledNameEditExit(edit);
    return false;
}

// Finds the division a field belongs to and the three fields of its panel. The result is -1 for a
// null field, a parent without a Tag, an index outside ArrKpp or an incomplete panel. The out
// pointers may then be unset or null, so callers must test the result before using them.
int TfmOrg::PanelIndex(QLineEdit* edit, QLineEdit** kppEdit, QLineEdit** addrEdit, QLineEdit** nameEdit) const {
    QWidget* panel = edit ? edit->parentWidget() : nullptr;
    if (!panel || !panel->property("Tag").isValid()) return -1;
    const int i = panel->property("Tag").toInt();
    if (i < 0 || static_cast<std::size_t>(i) >= st_.ArrKpp.size()) return -1;
    *kppEdit = *addrEdit = *nameEdit = nullptr;
    for (auto* e : panel->findChildren<QLineEdit*>()) {
        if (e->objectName().startsWith("le1")) *kppEdit = e;
        if (e->objectName().startsWith("le2")) *addrEdit = e;
        if (e->objectName().startsWith("le3")) *nameEdit = e;
    }
    return (*kppEdit && *addrEdit && *nameEdit) ? i : -1;
}

// Expects an index already checked by PanelIndex. By now the record in memory holds the new
// values; no connection counts as a failed write, and the user sees one fixed message for both
// cases.
void TfmOrg::SaveDivision(int i) {
    db::Database* db = MainConnection(st_).Get();
    std::string error;
    if (!db || !SaveDivisionAddress(st_, st_.ArrKpp[static_cast<std::size_t>(i)], *db, &error))
        msg_.ShowMsg(kDbWriteFailed, mkError);
}

void TfmOrg::LabeledEditClick(QLineEdit* edit) {
    QLineEdit *le1, *le2, *le3;
    const int i = PanelIndex(edit, &le1, &le2, &le3);
    if (i < 0) return;
    TKpp& d = st_.ArrKpp[static_cast<std::size_t>(i)];
    {
        // The inner block destroys the dialog before the database is written and before a failure
        // message can appear.
        TfmEditAdres dlg(this);
        // An empty region code is proposed from the organisation's INN.
        dlg.Fill(d, TfmEditAdres::RegionOfInn(st_.CurOrg.Inn));
        // Only an accepted dialog changes the address. After a cancel the code and name are still
        // taken from the panel and the record is saved all the same.
        if (RunEditor(dlg) == QDialog::Accepted) dlg.Store(d);
    }
    d.KPP = S(le1);
    d.namename = S(le3);
    le2->setText(Q(FormatDivisionAddress(d)));
    SetMark(le2, d.IndexP.empty() || d.Codereg.empty());
    SaveDivision(i);
}

// The address line is written again from the record, so text typed into it by keyboard does not
// survive; the code and the name are the parts taken from the panel.
void TfmOrg::LabeledNameEditExit(QLineEdit* edit) {
    QLineEdit *le1, *le2, *le3;
    const int i = PanelIndex(edit, &le1, &le2, &le3);
    if (i < 0) return;
    TKpp& d = st_.ArrKpp[static_cast<std::size_t>(i)];
    d.KPP = S(le1);
    d.namename = S(le3);
    le2->setText(Q(FormatDivisionAddress(d)));
    SetMark(le3, d.namename.empty());
    SetMark(le2, d.IndexP.empty() || d.Codereg.empty());
    SaveDivision(i);
}

// Opens the settings of the current INN for each write, so a change of organisation needs no extra
// step here. On failure it has already told the user, and callers need not.
bool TfmOrg::WriteSetting(const char* key, const std::string& value) {
    OrgIniSettings ini(st_.CurOrg.Inn);
    if (ini.WriteOrgSetting(key, value)) return true;
    msg_.ShowMsg(kWriteFailed, mkError);
    return false;
}

void TfmOrg::RequisiteExit(QLineEdit* edit, const char* key) {
    // RequisiteValue yields a reference into CurOrg, so the assignment below updates the program
    // state itself. A key that is not in the table saves nothing, and only the mark is refreshed.
    for (const auto& r : TextRequisites()) {
        if (std::string(r.Key) != key) continue;
        std::string& value = RequisiteValue(st_.CurOrg, r);
        // Must be taken before the assignment, which makes both sides equal. Leaving a field
        // without a change thus sends no notice to the other screens.
        const bool changed = value != S(edit);
        value = S(edit);
        if (WriteSetting(key, value) && changed) st_.Notice.Send(TChange::OrgSettings, this);
    }
    MarkEditDefault(QString(), edit);
}

void TfmOrg::eNameOrgExit() { RequisiteExit(eNameOrg_, "SelfName"); }
void TfmOrg::eAdressExit() { RequisiteExit(eAdress_, "AddressOrg"); }
// The e-mail is stored under the key "Address" and the postal address under "AddressOrg";
// exchanging the two would write one over the other.
void TfmOrg::eEmailExit() { RequisiteExit(eEmail_, "Address"); }
void TfmOrg::eFRukExit() { RequisiteExit(eFRuk_, "RukF"); }
void TfmOrg::eIRukExit() { RequisiteExit(eIRuk_, "RukI"); }
void TfmOrg::eORukExit() { RequisiteExit(eORuk_, "RukO"); }
void TfmOrg::eFBuhExit() { RequisiteExit(eFBuh_, "BuhF"); }
void TfmOrg::eIBuhExit() { RequisiteExit(eIBuh_, "BuhI"); }
void TfmOrg::eOBuhExit() { RequisiteExit(eOBuh_, "BuhO"); }
void TfmOrg::eLicSerExit() { RequisiteExit(eLicSer_, "SerLic"); }
void TfmOrg::eLicNumExit() { RequisiteExit(eLicNum_, "NumLic"); }

// Only what the user typed replaces the stored number: the mask would otherwise rewrite a
// stored text that does not fit it.
void TfmOrg::eTelChange() {
    // setText clears Qt's modified flag, so after ShowOrgData this condition is false until the
    // user edits the number.
    if (eTel_->isModified()) st_.CurOrg.NPhone = S(eTel_);
}

void TfmOrg::eTelExit() {
    // Brings NPhone up to date first. For an untouched field it does nothing, and the stored
    // number is written back in its original form.
    eTelChange();
    OrgIniSettings ini(st_.CurOrg.Inn);
    ini.WriteOrgSetting("NPhone", st_.CurOrg.NPhone);  // a failure here is deliberately quiet
    MarkMaskEditDefault("_", eTel_);
}

void TfmOrg::dtpLicDBegExit() {
    // A field left at 30.12.1899 gives 0 again, so an empty date remains empty in memory.
    st_.CurOrg.Lic.BegLic = FromQDate(dtpLicDBeg_->date());
    WriteSetting("BegLic", DateToStr(st_.CurOrg.Lic.BegLic));
}

void TfmOrg::dtpLicDEndExit() {
    st_.CurOrg.Lic.EndLic = FromQDate(dtpLicDEnd_->date());
    WriteSetting("EndLic", DateToStr(st_.CurOrg.Lic.EndLic));
}

void TfmOrg::Button1Click() {
    if (ShowMain) ShowMain();
}

void TfmOrg::SpeedButton1Click() {
    // The reader works on a copy, so a failed read leaves CurOrg as it was, and any member it does
    // not fill keeps its present value.
    TOrganization read = st_.CurOrg;
    if (!ReadLegacyRequisites(RegistryRoot, st_.CurOrg.Inn, read)) {
        msg_.ShowMsg("Данные организации в реестре не найдены", mkError);
        return;
    }
    // The requisites the program works with are the stored ones: memory follows the file
    // only once the one rewrite of it succeeded.
    OrgIniSettings ini(st_.CurOrg.Inn);
    if (!WriteRequisites(ini, read)) {
        msg_.ShowMsg(kWriteFailed, mkError);
        return;
    }
    // From here memory and settings agree, so the fields can be refilled and the other screens
    // told to read the new values.
    st_.CurOrg = read;
    ShowOrgData();
    st_.Notice.Send(TChange::OrgSettings, this);
}

void TfmOrg::btnAddKppClick() {
    std::string kpp;
    msg_.ClearInput();
    // Any answer other than 1 counts as a cancel and ends without a message.
    if (msg_.ShowInputMsg("КПП нового подразделения", mkInput, kpp) != 1) return;
    kpp = text::Trim(kpp);
    db::Database* db = MainConnection(st_).Get();
    std::string error;
    OrgIniSettings ini(st_.CurOrg.Inn);
    // AddDivision takes the database by reference, so a missing connection is turned into DbFailed
    // without calling it.
    const TDivisionChange r = db ? AddDivision(st_, kpp, *db, &error, &ini) : TDivisionChange::DbFailed;
    switch (r) {
    // Only this result rebuilds the panels; in the other cases the present ones stay and a message
    // gives the reason.
    case TDivisionChange::Done:
        BuildKppPanels();
        return;
    case TDivisionChange::BadKpp:
        msg_.ShowMsg("КПП подразделения должен состоять из 9 цифр", mkError);
        return;
    case TDivisionChange::Listed:
        msg_.ShowMsg("Подразделение с КПП " + kpp + " уже есть", mkError);
        return;
    default:
        msg_.ShowMsg(kDbWriteFailed, mkError);
    }
}

void TfmOrg::btnDelKppClick(int index) {
    // The index comes from a panel's button and is checked against the list as it is now.
    if (!st_.SLKpp || index < 0 || index >= st_.SLKpp->Count()) return;
    // Copied by value, because the messages below still need the code after RetireDivision may
    // have changed the list.
    const std::string kpp = st_.SLKpp->Strings(index);
    db::Database* db = MainConnection(st_).Get();
    // Tested before the question, so the user is not asked to confirm a deletion that cannot be
    // carried out.
    if (!db) {
        msg_.ShowMsg(kDbDeleteFailed, mkError);
        return;
    }
    if (msg_.ShowMsg("Удалить подразделение с КПП " + kpp + "?", mkConfirm) != 1) return;
    std::string error;
    OrgIniSettings ini(st_.CurOrg.Inn);
    // Each refusal has its own text, so the user learns what stands in the way; results not named
    // here share the general failure message.
    switch (RetireDivision(st_, kpp, *db, &error, &ini)) {
    case TDivisionChange::Done:
        BuildKppPanels();
        return;
    case TDivisionChange::InUse:
        msg_.ShowMsg("Подразделение с КПП " + kpp + " удалить нельзя:\n\rв реестре есть записи этого подразделения",
                     mkError);
        return;
    case TDivisionChange::MainKpp:
        msg_.ShowMsg("Подразделение с основным КПП организации удалить нельзя", mkError);
        return;
    case TDivisionChange::CurrentKpp:
        msg_.ShowMsg("Подразделение с КПП " + kpp +
                         " удалить нельзя:\n\rоно выбрано текущим КПП в разделе \"Движение продукции\"",
                     mkError);
        return;
    case TDivisionChange::OnlyOne:
        msg_.ShowMsg("Единственное подразделение организации удалить нельзя", mkError);
        return;
    default:
        msg_.ShowMsg(kDbDeleteFailed, mkError);
    }
}

void TfmOrg::pMainResize() {
    // Gives the manager's group and the telephone the same width, so the two rows line up in the
    // middle: a width of 801 gives 400 - 1 = 399. Widths below 4 give nothing positive and leave
    // the old sizes.
    const int half = pMain_->width() / 2 - 1;
    if (half <= 0) return;
    gbRuk_->setFixedWidth(half);
    pTel_->setFixedWidth(half);
}

// The two halves follow pMain; these parents need nothing of their own.
void TfmOrg::pPeopleResize() {}
void TfmOrg::pTelEmailResize() {}

// The callbacks hold references to the window, state and messenger, so all three must outlive the
// registration. The first makes the card under the given parent and links its return button to the
// main window; the second reloads the card from the program state.
void RegisterOrgCard(TfmWork& work, TProgramState& state, Messenger& messenger) {
    work.RegisterScreen(
        "sb_Org",
        [&work, &state, &messenger](QWidget* parent) {
            auto* card = new TfmOrg(state, messenger, parent);
            card->ShowMain = [&work] {
                work.sb_MainClick();
                work.JvRoll_DeclExpand();
            };
            return card;
        },
        [](QWidget* screen) {
            // The cast gives null for a widget of another class, which is then left alone.
            if (auto* card = qobject_cast<TfmOrg*>(screen)) card->butReftClick();
        });
}

} // namespace dh::ui

#include "moc_dfmOrg.cpp"
