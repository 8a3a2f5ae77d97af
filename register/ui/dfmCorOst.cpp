/*
 * A dialog compares a quarter's opening balance with the one the user states for the end of the
 * quarter before, and writes a correction for the difference. The user picks quarter, division,
 * product kind and producer, forms the data into two grids, enters the old balance and confirms.
 * Changing one of these choices clears the formed figures through ClearData, so they have to be
 * formed again. UpdateButtons opens the steps in order: first forming, then correcting once a
 * difference other than zero is shown.
 */
#include "register/ui/dfmCorOst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/Conversions.h"
#include "core/OrgDatabase.h"
#include "core/ui/Colors.h"
#include "core/ui/GridView.h"
#include "references/ProductKinds.h"
#include "register/Movements.h"
#include "register/RegisterWrites.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
std::string S(const QString& s) { return s.toStdString(); }

QLineEdit* Edit(QWidget* parent, const char* name, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}
QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumContentsLength(12);
    // The width follows the minimum contents length and not the longest entry, so long producer
    // names cannot stretch the dialog.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}
} // namespace

TfmCorOst::TfmCorOst(TProgramState& state, db::Database& main, db::Database& ref, Messenger& messenger,
                     QWidget* parent)
    : QDialog(parent), st_(state), main_(main), ref_(ref), msg_(messenger),
      sg1_(std::make_unique<TextGrid>(11, 3, 1, 1)), sg2_(std::make_unique<TextGrid>(11, 3, 1, 1)) {
    setObjectName(QStringLiteral("fmCorOst"));
    setWindowTitle(U("Корректировка остатков"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    root->addLayout(form);

    // The input widgets are created before the layout is filled; Qt takes the default tab order
    // from the order of creation.
    cbKvart_ = Combo(this, "cbKvart");
    cbKPP_ = Combo(this, "cbKPP");
    leWAP_ = Edit(this, "leWAP");
    leWAP_->setMaximumWidth(60);
    cbbWap_ = Combo(this, "cbbWap");
    cbbWap_->setMinimumContentsLength(40);
    le2_ = Edit(this, "le2");
    cbFullName_ = Combo(this, "cbFullName");
    cbFullName_->setMinimumContentsLength(40);
    cbbKPP1_ = Combo(this, "cbbKPP1");
    le0_INN_ = Edit(this, "le0_INN", true);
    le0_Producer_ = Edit(this, "le0_Producer", true);

    int row = 0;
    form->addWidget(new QLabel(U("Корректируемый отчетный период:"), this), row, 0);
    form->addWidget(cbKvart_, row, 1);
    form->addWidget(new QLabel(U("КПП:"), this), row, 2);
    form->addWidget(cbKPP_, row++, 3);
    form->addWidget(new QLabel(U("Код продукции:"), this), row, 0);
    auto* wap = new QHBoxLayout;
    wap->addWidget(leWAP_);
    wap->addWidget(cbbWap_, 1);
    form->addLayout(wap, row++, 1, 1, 3);
    form->addWidget(new QLabel(U("Фильтр производителя (импортера) по ИНН или наименованию"), this), row++, 0, 1, 4);
    form->addWidget(le2_, row++, 0, 1, 4);
    form->addWidget(cbFullName_, row++, 0, 1, 4);
    form->addWidget(new QLabel(U("КПП производителя"), this), row, 0);
    form->addWidget(cbbKPP1_, row, 1);
    form->addWidget(le0_INN_, row, 2);
    form->addWidget(le0_Producer_, row++, 3);
    form->setColumnStretch(3, 1);

    auto* balances = new QGridLayout;
    root->addLayout(balances);
    btn2_ = new QPushButton(U("Сформировать данные"), this);
    btn2_->setObjectName(QStringLiteral("btn2"));
    leOstCur_ = Edit(this, "leOstCur", true);
    leOstOld_ = Edit(this, "leOstOld");
    chk1_ = new QCheckBox(U("Нет данных"), this);
    chk1_->setObjectName(QStringLiteral("chk1"));
    leOstDelta_ = Edit(this, "leOstDelta", true);
    balances->addWidget(btn2_, 0, 0, 2, 1);
    balances->addWidget(new QLabel(U("Остаток на начало отчетного периода"), this), 0, 1);
    balances->addWidget(new QLabel(U("Остаток на конец предыдущего периода"), this), 0, 2);
    balances->addWidget(new QLabel(U("Разница"), this), 0, 4);
    balances->addWidget(leOstCur_, 1, 1);
    balances->addWidget(leOstOld_, 1, 2);
    balances->addWidget(chk1_, 1, 3);
    balances->addWidget(leOstDelta_, 1, 4);

    GB_5_ = new QGroupBox(U("Предыдущий отчетный период"), this);
    GB_5_->setObjectName(QStringLiteral("GB_5"));
    GB_4_ = new QGroupBox(U("Текущий отчетный период"), this);
    GB_4_->setObjectName(QStringLiteral("GB_4"));
    // The grids are set up before the views are attached to them.
    SetupCorrectionGrid(*sg1_, 1);
    SetupCorrectionGrid(*sg2_, 2);
    SG_1_ = new TGridView(sg1_.get(), GB_5_);
    SG_1_->setObjectName(QStringLiteral("SG_1"));
    SG_2_ = new TGridView(sg2_.get(), GB_4_);
    SG_2_->setObjectName(QStringLiteral("SG_2"));
    (new QVBoxLayout(GB_5_))->addWidget(SG_1_);
    (new QVBoxLayout(GB_4_))->addWidget(SG_2_);
    root->addWidget(GB_5_, 1);
    root->addWidget(GB_4_, 1);

    auto* buttons = new QHBoxLayout;
    btnButt1_ = new QPushButton(U("Корректировка остатков"), this);
    btnButt1_->setObjectName(QStringLiteral("btnButt1"));
    btn1_ = new QPushButton(U("Очистить данные"), this);
    btn1_->setObjectName(QStringLiteral("btn1"));
    btnButt2_ = new QPushButton(U("Закрыть"), this);
    btnButt2_->setObjectName(QStringLiteral("btnButt2"));
    buttons->addWidget(btnButt1_);
    buttons->addWidget(btn1_);
    buttons->addStretch(1);
    buttons->addWidget(btnButt2_);
    root->addLayout(buttons);

    // activated reports only a choice by the user. Code that calls setCurrentIndex must therefore
    // call the matching slot itself where its effect is wanted, as FormShow, leWAPChange and
    // le2Change do.
    connect(cbKvart_, &QComboBox::activated, this, &TfmCorOst::cbKvartChange);
    connect(cbKPP_, &QComboBox::activated, this, &TfmCorOst::cbKPPChange);
    connect(leWAP_, &QLineEdit::textEdited, this, &TfmCorOst::leWAPChange);
    connect(cbbWap_, &QComboBox::activated, this, &TfmCorOst::cbbWapChange);
    connect(le2_, &QLineEdit::textEdited, this, &TfmCorOst::le2Change);
    connect(cbFullName_, &QComboBox::activated, this, &TfmCorOst::cbFullNameChange);
    connect(cbbKPP1_, &QComboBox::activated, this, &TfmCorOst::cbKPPChange);
    connect(btn2_, &QPushButton::clicked, this, &TfmCorOst::btn2Click);
    // textChanged also fires when code sets the text, so the difference follows the values written
    // by chk1Click, ClearData and btnButt1Click without a separate call.
    connect(leOstOld_, &QLineEdit::textChanged, this, &TfmCorOst::leOstOldChange);
    connect(chk1_, &QCheckBox::toggled, this, &TfmCorOst::chk1Click);
    connect(btnButt1_, &QPushButton::clicked, this, &TfmCorOst::btnButt1Click);
    connect(btn1_, &QPushButton::clicked, this, &TfmCorOst::btn1Click);
    connect(btnButt2_, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate.
    CleanRepProducer(ref_);
    // leWAPChange uses the result of FindKindEntry directly as an index into this combo, so the
    // entries must stay in the order the list gives.
    for (const auto& [text, code] : FillGroupCombo(ArrFNS, true)) cbbWap_->addItem(Q(text), code);
    cbbWap_->setCurrentIndex(-1);
    if (st_.SLKpp)
        for (int i = 0; i < st_.SLKpp->Count(); ++i) cbKPP_->addItem(Q(st_.SLKpp->Strings(i)));
    // A sole division is chosen at once, and btn1Click leaves it chosen.
    if (cbKPP_->count() == 1) cbKPP_->setCurrentIndex(0);
    resize(1000, 640);
    UpdateButtons();
}

// The views point at sg1_ and sg2_, which are destroyed before Qt would delete the child widgets,
// so the views go first.
TfmCorOst::~TfmCorOst() {
    delete SG_1_;
    delete SG_2_;
}

void TfmCorOst::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfmCorOst::done(int r) {
    // accept and reject both pass through done, so Closed is called however the dialog ends, after
    // it has been hidden.
    QDialog::done(r);
    if (Closed) Closed();
}

void TfmCorOst::FormShow() {
    busy_ = true;
    kvart_ = CorrectionQuarterEntries(st_);
    cbKvart_->clear();
    for (const std::string& k : kvart_) cbKvart_->addItem(Q(k));
    // Without a dashboard callback the index is worked out from -1. A result beyond the list is
    // turned into no choice: with four entries, 3 is kept and 4 becomes -1.
    const int i = CorrectionQuarterIndex(DashboardQuarter ? DashboardQuarter() : -1);
    cbKvart_->setCurrentIndex(i < cbKvart_->count() ? i : -1);
    producers_ = CorrectionProducers(ref_);
    cbFullName_->clear();
    for (const std::string& p : producers_) cbFullName_->addItem(Q(p));
    cbFullName_->setCurrentIndex(-1);
    busy_ = false;
    // setCurrentIndex does not emit activated, so the titles and the clearing are brought up to
    // date by hand.
    cbKvartChange(cbKvart_->currentIndex());
    // These two calls repeat what ClearData does, for the case where cbKvartChange found no pair
    // of quarters and returned early.
    RefreshGrids();
    UpdateButtons();
}

void TfmCorOst::cbKvartChange(int index) {
    std::string cur, prev;
    if (!CorrectionQuarters(kvart_, index, cur, prev)) return;
    // The titles are more than decoration: Query reads both quarters back from them, so their text
    // must stay exactly what CorrectionQuarters returned.
    GB_4_->setTitle(Q(cur));
    GB_5_->setTitle(Q(prev));
    ClearData();
}

void TfmCorOst::ClearData() {
    SetupCorrectionGrid(*sg1_, 1);
    SetupCorrectionGrid(*sg2_, 2);
    RefreshGrids();
    leOstCur_->clear();
    // Clearing this field runs leOstOldChange, which clears the difference too, as an empty old
    // balance has none.
    leOstOld_->clear();
    leOstDelta_->clear();
    // If the box was ticked, this runs chk1Click, which makes the old balance editable again and
    // restores its white background.
    chk1_->setChecked(false);
    UpdateButtons();
}

void TfmCorOst::RefreshGrids() {
    // A group holds a few products: the columns fit their captions and texts.
    for (TGridView* v : {SG_1_, SG_2_}) v->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

void TfmCorOst::cbKPPChange() { ClearData(); }

void TfmCorOst::leWAPChange(const QString& text) {
    // Text that matches no entry leaves the chosen kind and the formed data as they are.
    const int i = FindKindEntry(S(text));
    if (i < 0) return;
    cbbWap_->setCurrentIndex(i);
    // cbbWapChange writes the entry's first three characters into this field. The user's own text
    // is put back afterwards, so that typing is not overwritten halfway.
    const QString keep = leWAP_->text();
    cbbWapChange(i);
    if (leWAP_->text() != keep) leWAP_->setText(keep);
}

void TfmCorOst::cbbWapChange(int index) {
    ClearData();
    // The code is the first three characters of the entry: one that begins with "211" puts 211
    // into the field.
    if (index >= 0) leWAP_->setText(cbbWap_->itemText(index).left(3));
}

void TfmCorOst::le2Change(const QString& text) {
    cbFullName_->clear();
    // The filter runs on the list cached by FormShow, not on the database, so each keystroke is
    // cheap and a shorter text brings entries back.
    for (const std::string& p : FilterProducers(producers_, S(text))) cbFullName_->addItem(Q(p));
    le0_Producer_->clear();
    le0_INN_->clear();
    cbbKPP1_->clear();
    // The first match is taken at once. With no match the index is -1, and the INN cleared above
    // keeps the forming button disabled.
    cbFullName_->setCurrentIndex(cbFullName_->count() > 0 ? 0 : -1);
    cbFullNameChange(cbFullName_->currentIndex());
}

void TfmCorOst::cbFullNameChange(int index) {
    if (index < 0) {
        UpdateButtons();
        return;
    }
    std::string inn, name;
    SplitProducerText(S(cbFullName_->itemText(index)), inn, name);
    cbbKPP1_->clear();
    // The producer's KPP list depends on the INN just split off, and its first entry is chosen. An
    // empty list leaves no choice, which keeps the forming button disabled.
    for (const std::string& k : CorrectionProducerKpps(ref_, inn)) cbbKPP1_->addItem(Q(k));
    cbbKPP1_->setCurrentIndex(cbbKPP1_->count() > 0 ? 0 : -1);
    le0_INN_->setText(Q(inn));
    le0_Producer_->setText(Q(name));
    // Clearing comes last, so its UpdateButtons sees the new INN and KPP.
    ClearData();
}

TCorrectionQuery TfmCorOst::Query() const {
    TCorrectionQuery q;
    q.PreviousCaption = S(GB_5_->title());
    q.CurrentCaption = S(GB_4_->title());
    q.Kpp = S(cbKPP_->currentText());
    q.KindEntry = S(cbbWap_->currentText());
    q.ProducerInn = S(le0_INN_->text());
    q.ProducerKpp = S(cbbKPP1_->currentText());
    q.ProducerName = S(le0_Producer_->text());
    return q;
}

void TfmCorOst::btn2Click() {
    FormCorrectionData(st_, Query(), *sg1_, *sg2_);
    RefreshGrids();
    // The opening balance is column 4 of the last row of the first grid: with five rows, row 4. It
    // must be read after FormCorrectionData has filled the grid.
    leOstCur_->setText(Q(sg1_->Cell(4, sg1_->RowCount() - 1)));
    // No slot is connected to the current balance field, so the difference is recomputed
    // explicitly.
    leOstOldChange();
}

void TfmCorOst::leOstOldChange() {
    long double cur = 0, old = 0;
    // A current balance that does not parse counts as 0, while an empty or unreadable old balance
    // gives no difference at all.
    if (!TryStrToFloatAny(S(leOstCur_->text()), cur)) cur = 0;
    if (leOstOld_->text().isEmpty() || !TryStrToFloatAny(S(leOstOld_->text()), old)) {
        leOstDelta_->clear();
    } else {
        // The difference has no sign: 100 against 120.5 and 120.5 against 100 both give 20.5
        // before rounding.
        leOstDelta_->setText(Q(DeclAmountText(OkruglDataDecl(std::fabs(cur - old)))));
    }
    UpdateButtons();
}

void TfmCorOst::chk1Click(bool checked) {
    // A tick states an old balance of 0, so the difference becomes the whole current balance.
    // Removing the tick empties the field and with it the difference.
    leOstOld_->setText(checked ? QStringLiteral("0") : QString());
    leOstOld_->setReadOnly(checked);
    QPalette p = leOstOld_->palette();
    p.setColor(QPalette::Base, checked ? FromTColor(kNoDataColor) : QColor(Qt::white));
    leOstOld_->setPalette(p);
}

void TfmCorOst::btnButt1Click() {
    QString old = leOstOld_->text();
    // A decimal point is turned into a comma, so 12.5 is both shown and passed on as 12,5.
    old.replace(QLatin1Char('.'), QLatin1Char(','));
    if (old != leOstOld_->text()) leOstOld_->setText(old);
    // The query is taken once, so the question and the correction speak of the same quarters,
    // division and producer.
    const TCorrectionQuery q = Query();
    // Only the answer 1 goes on; any other leaves everything unchanged.
    if (msg_.ShowMsg(CorrectionQuestion(q, S(leOstCur_->text()), S(old)), mkConfirm) != 1) return;
    last_ = CorrectBalance(st_, main_, ref_, msg_, q, S(leOstCur_->text()), S(old), *sg1_);
    // The data is formed again so that the grids and the current balance show the register after
    // the correction; the difference is then recomputed against the old balance still in the
    // field.
    btn2Click();
    chk1_->setChecked(false);
}

void TfmCorOst::btn1Click() {
    busy_ = true;
    cbKvart_->setCurrentIndex(-1);
    // With a single division there is nothing else to choose, so it stays selected.
    if (cbKPP_->count() > 1) cbKPP_->setCurrentIndex(-1);
    cbbWap_->setCurrentIndex(-1);
    leWAP_->clear();
    le2_->clear();
    cbFullName_->setCurrentIndex(-1);
    cbbKPP1_->clear();
    le0_INN_->clear();
    le0_Producer_->clear();
    busy_ = false;
    ClearData();
}

void TfmCorOst::UpdateButtons() {
    // Forming needs every part of the query: quarter, division, kind, producer INN and producer
    // KPP.
    btn2_->setEnabled(cbKvart_->currentIndex() >= 0 && cbKPP_->currentIndex() >= 0 && cbbWap_->currentIndex() >= 0 &&
                      !le0_INN_->text().isEmpty() && cbbKPP1_->currentIndex() >= 0);
    const QString d = leOstDelta_->text();
    // The comparison is on the displayed text, so a difference that rounds to "0" leaves nothing
    // to correct.
    btnButt1_->setEnabled(!d.isEmpty() && d != QStringLiteral("0"));
}

} // namespace dh::ui

#include "moc_dfmCorOst.cpp"
