/*
 * Shows the dashboard: row and error counts of five registers, negative balances, the certificate,
 * and buttons leading to other work. Much of that work goes through handlers set from outside,
 * such as OpenEditorTab and ChangeWorkYear, and UpdateButtons has to run after they are set. The
 * program state is shared: a quarter chosen here is written to it and announced through its
 * Notice, and a follower refreshes the widgets when a change is announced. The helpers that bring
 * the year and quarter from the state into the widgets block signals, so that this is not taken
 * for a user's choice.
 */
#include "core/ui/dfmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/Dashboard.h"
#include "core/OrgChooser.h"
#include "core/DateTime.h"
#include "core/Download.h"
#include "core/HelpActions.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ui/QtPorts.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmSelPeriod.h"
#include "core/ui/dfmWork.h"
#include "declarations/Cert.h"
#include "exchange/FtpTransfers.h"
#include "register/Movements.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {


// Takes no focus, so Tab skips the figures and stops only at controls that can be operated.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// Red (and bold when asked) or black, normal.
void Paint(QLineEdit* e, bool red, bool bold = false) {
    QPalette p = e->palette();
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : QColor(Qt::black));
    e->setPalette(p);
    QFont f = e->font();
    // Set on every call, so an edit that was bold for a warning returns to normal when the warning
    // ends.
    f.setBold(red && bold);
    e->setFont(f);
}

// The hourglass for the life of the object.
class BusyCursor {
public:
    // Override cursors stack, so each one needs its own restore. The destructor gives it on every
    // way out of the scope, early returns and exceptions included.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away one set by somebody else.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

// Builds the widgets first and then brings in the state: year, certificate, quarter list, working
// quarter. The follower comes last, so the notice sent by the first cbAllKvartChange does not
// reach it. The objects passed by reference are kept and must outlive the screen.
TfmMain::TfmMain(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
                 Desktop& desktop, Progress* progress, QWidget* parent)
    : QWidget(parent), st_(state), msg_(messenger), clock_(clock), dialogs_(dialogs), desktop_(desktop),
      progress_(progress) {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(U("Главная"));
    // A replacement has to return a QDialog result code, because sb1Click compares it with
    // Accepted.
    RunSelPeriod = [](TfmSelPeriod& d) { return d.exec(); };

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    PMain_ = new QWidget(this);
    PMain_->setObjectName(QStringLiteral("PMain"));
    // The columns have fixed widths, so the layout does not stretch them. Each resize of PMain_
    // has to be caught and passed to PResize.
    PMain_->installEventFilter(this);
    auto* cols = new QHBoxLayout(PMain_);
    cols->setContentsMargins(0, 0, 0, 0);
    cols->setSpacing(0);
    top->addWidget(PMain_, 1);

    // Left: the period, the five register kinds, the balances, the certificate warning.
    pLeft_ = new QWidget(PMain_);
    pLeft_->setObjectName(QStringLiteral("pLeft"));
    auto* left = new QVBoxLayout(pLeft_);
    left->setContentsMargins(4, 0, 4, 0);

    auto* gbPeriod = new QGroupBox(pLeft_);
    gbPeriod->setObjectName(QStringLiteral("gbPeriod"));
    auto* period = new QHBoxLayout(gbPeriod);
    seYear_ = new QSpinBox(gbPeriod);
    seYear_->setObjectName(QStringLiteral("seYear"));
    seYear_->setRange(2011, 2040);
    // The switch runs once the year is typed in full, not on every digit.
    seYear_->setKeyboardTracking(false);
    cbAllKvart_ = new QComboBox(gbPeriod);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    cbAllKvart_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* lbYear = new QLabel(U("Год:"), gbPeriod);
    lbYear->setObjectName(QStringLiteral("lbYear"));
    auto* lbKvart = new QLabel(U("Квартал:"), gbPeriod);
    lbKvart->setObjectName(QStringLiteral("lbKvart"));
    period->addWidget(lbYear);
    period->addWidget(seYear_);
    period->addSpacing(12);
    period->addWidget(lbKvart);
    period->addWidget(cbAllKvart_, 1);
    left->addWidget(gbPeriod);

    left->addWidget(MakeRegisterGroup(pLeft_, "gbPrih", U("ПРИХОД"), &le_PrihCount_, &le_PrihErr_, "Button1"));
    left->addWidget(MakeRegisterGroup(pLeft_, "gbRash", U("РАСХОД"), &le_RashCount_, &le_RashErr_, "Button2"));
    left->addWidget(
        MakeRegisterGroup(pLeft_, "gbVPost", U("ВОЗВРАТ ПОСТАВЩИКУ"), &le_VPostCount_, &le_VPostErr_, "Button3"));
    left->addWidget(
        MakeRegisterGroup(pLeft_, "gbVPok", U("ВОЗВРАТ ОТ ПОКУПАТЕЛЕЙ"), &le_VPokCount_, &le_VPokErr_, "Button4"));
    left->addWidget(MakeRegisterGroup(pLeft_, "gbBrak", U("БРАК"), &le_BrakCount_, &le_BrakErr_, "Button5"));
    // MakeRegisterGroup hands back the edits but not the button, so the buttons are looked up by
    // object name. The names must equal those passed above, or the pointer is null and its
    // connection below fails.
    Button1_ = pLeft_->findChild<QPushButton*>(QStringLiteral("Button1"));
    Button2_ = pLeft_->findChild<QPushButton*>(QStringLiteral("Button2"));
    Button3_ = pLeft_->findChild<QPushButton*>(QStringLiteral("Button3"));
    Button4_ = pLeft_->findChild<QPushButton*>(QStringLiteral("Button4"));
    Button5_ = pLeft_->findChild<QPushButton*>(QStringLiteral("Button5"));

    auto* gbOst = new QGroupBox(U("ИНФОРМАЦИЯ ПО ОСТАТКАМ"), pLeft_);
    gbOst->setObjectName(QStringLiteral("gbOst"));
    // The button under the three figures: beside them it would take the labels' room in
    // a narrow column.
    auto* ostLay = new QVBoxLayout(gbOst);
    auto* ostForm = new QFormLayout;
    le_OstDB_ = ReadOnlyEdit(gbOst, "le_OstDB");
    le_OstDE_ = ReadOnlyEdit(gbOst, "le_OstDE");
    le_OstCount_ = ReadOnlyEdit(gbOst, "le_OstCount");
    // Wide enough for a six-digit count and its words.
    const int ostWidth = le_OstDB_->fontMetrics().horizontalAdvance(U("000000 позиций с минусами")) + 16;
    for (QLineEdit* e : {le_OstDB_, le_OstDE_, le_OstCount_}) e->setFixedWidth(ostWidth);
    ostForm->addRow(U("Начало периода:"), le_OstDB_);
    ostForm->addRow(U("Конец периода:"), le_OstDE_);
    ostForm->addRow(U("Всего позиций:"), le_OstCount_);
    ostLay->addLayout(ostForm);
    Button6_ = new QPushButton(U("Корректировка остатков"), gbOst);
    Button6_->setObjectName(QStringLiteral("Button6"));
    ostLay->addWidget(Button6_, 0, Qt::AlignRight);
    left->addWidget(gbOst);

    pEndSert_ = new QWidget(pLeft_);
    pEndSert_->setObjectName(QStringLiteral("pEndSert"));
    auto* endLay = new QHBoxLayout(pEndSert_);
    endLay->setContentsMargins(0, 0, 0, 0);
    auto* lbEndSert = new QLabel(U("ДЕЙСТВИЕ СЕРТИФИКАТА ЗАКАНЧИВАЕТСЯ    "), pEndSert_);
    lbEndSert->setObjectName(QStringLiteral("lbEndSert"));
    QFont bold = lbEndSert->font();
    bold.setBold(true);
    lbEndSert->setFont(bold);
    lbledt_EndSert_ = ReadOnlyEdit(pEndSert_, "lbledt_EndSert");
    Paint(lbledt_EndSert_, true, true);
    endLay->addWidget(lbEndSert);
    endLay->addWidget(lbledt_EndSert_, 1);
    // Stays hidden until ShowCertWarning asks for it, so nothing shows here while there is no
    // certificate.
    pEndSert_->hide();
    left->addWidget(pEndSert_);
    left->addStretch(1);

    // Right: the certificate, the downloads, the manual and the remote help.
    pRight_ = new QWidget(PMain_);
    pRight_->setObjectName(QStringLiteral("pRight"));
    auto* right = new QVBoxLayout(pRight_);
    right->setContentsMargins(4, 0, 4, 0);
    auto* gbSert = new QGroupBox(U("ДАННЫЕ ЭЦП"), pRight_);
    gbSert->setObjectName(QStringLiteral("gbSert"));
    auto* sertLay = new QVBoxLayout(gbSert);
    Notebook1_ = new QStackedWidget(gbSert);
    Notebook1_->setObjectName(QStringLiteral("Notebook1"));
    pageDefault_ = new QWidget(Notebook1_);
    pageDefault_->setObjectName(QStringLiteral("Default"));
    auto* defLay = new QVBoxLayout(pageDefault_);
    auto* lbNoKey = new QLabel(U("НЕ НАЙДЕН КЛЮЧЕВОЙ НОСИТЕЛЬ"), pageDefault_);
    lbNoKey->setObjectName(QStringLiteral("lbNoKey"));
    lbNoKey->setFont(bold);
    lbNoKey->setAlignment(Qt::AlignCenter);
    defLay->addWidget(lbNoKey, 1);
    page1_ = new QWidget(Notebook1_);
    page1_->setObjectName(QStringLiteral("1"));
    auto* certForm = new QFormLayout(page1_);
    certForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    leFIO_ = ReadOnlyEdit(page1_, "leFIO");
    leNameOrg_ = ReadOnlyEdit(page1_, "leNameOrg");
    leINN_ = ReadOnlyEdit(page1_, "leINN");
    leDateBeg_ = ReadOnlyEdit(page1_, "leDateBeg");
    leDateEnd_ = ReadOnlyEdit(page1_, "leDateEnd");
    certForm->addRow(U("Владелец сертификата"), leFIO_);
    certForm->addRow(U("Наименование организации"), leNameOrg_);
    certForm->addRow(U("ИНН"), leINN_);
    certForm->addRow(U("Действителен с "), leDateBeg_);
    certForm->addRow(U("Действителен по"), leDateEnd_);
    Notebook1_->addWidget(pageDefault_);
    Notebook1_->addWidget(page1_);
    sertLay->addWidget(Notebook1_);
    Button8_ = new QPushButton(U("Выбрать сертификат"), gbSert);
    Button8_->setObjectName(QStringLiteral("Button8"));
    sertLay->addWidget(Button8_, 0, Qt::AlignRight);
    right->addWidget(gbSert);

    auto* gbNet = new QGroupBox(pRight_);
    gbNet->setObjectName(QStringLiteral("gbNet"));
    auto* netLay = new QVBoxLayout(gbNet);
    btn1_ = new QPushButton(U("Загрузить файлы поставщиков из интернет"), gbNet);
    btn1_->setObjectName(QStringLiteral("btn1"));
    sb1_ = new QPushButton(U("Загрузить XML файлы ДЕКЛАРАЦИИ из интернет"), gbNet);
    sb1_->setObjectName(QStringLiteral("sb1"));
    netLay->addWidget(btn1_);
    netLay->addWidget(sb1_);
    right->addWidget(gbNet);

    auto* gbHelp = new QGroupBox(pRight_);
    gbHelp->setObjectName(QStringLiteral("gbHelp"));
    auto* helpLay = new QVBoxLayout(gbHelp);
    btn9_ = new QPushButton(U("Справка по программе"), gbHelp);
    btn9_->setObjectName(QStringLiteral("btn9"));
    btn5_ = new QPushButton(QStringLiteral("TeamViewer"), gbHelp);
    btn5_->setObjectName(QStringLiteral("btn5"));
    helpLay->addWidget(btn9_);
    helpLay->addWidget(btn5_);
    right->addWidget(gbHelp);
    right->addStretch(1);

    cols->addWidget(pLeft_);
    cols->addWidget(pRight_);

    connect(Button1_, &QPushButton::clicked, this, &TfmMain::Button1Click);
    connect(Button2_, &QPushButton::clicked, this, &TfmMain::Button2Click);
    connect(Button3_, &QPushButton::clicked, this, &TfmMain::Button3Click);
    connect(Button4_, &QPushButton::clicked, this, &TfmMain::Button4Click);
    connect(Button5_, &QPushButton::clicked, this, &TfmMain::Button5Click);
    connect(Button6_, &QPushButton::clicked, this, &TfmMain::Button6Click);
    connect(Button8_, &QPushButton::clicked, this, &TfmMain::btSelectSertClick);
    connect(btn1_, &QPushButton::clicked, this, &TfmMain::btn1Click);
    connect(sb1_, &QPushButton::clicked, this, &TfmMain::sb1Click);
    connect(btn5_, &QPushButton::clicked, this, &TfmMain::btn5Click);
    connect(btn9_, &QPushButton::clicked, this, &TfmMain::btn9Click);
    // valueChanged also fires when the program sets the year, which is why SetYearSpin blocks it.
    // activated comes only from the user, and also when the same quarter is picked again.
    connect(seYear_, &QSpinBox::valueChanged, this, &TfmMain::seYearChange);
    connect(cbAllKvart_, &QComboBox::activated, this, &TfmMain::cbAllKvartChange);

    // FormCreate.
    SetYearSpin(st_.NowYear);
    if (st_.findecp) {
        ShowCertificate();
    } else {
        Notebook1_->setCurrentWidget(pageDefault_);
    }
    // The list is filled before the index is read back, because LoadQuarterList may turn the index
    // into -1. The state then holds what the combo really shows.
    LoadQuarterList(IndexOfWorkingQuarter(st_));
    st_.IndexKvart = cbAllKvart_->currentIndex();
    // A direct call, so sender() is not the combo and no caption is taken from it. It has to come
    // before made_ is set, since only then may the start-up movements be taken over.
    cbAllKvartChange();
    made_ = true;
    UpdateButtons();
    // The quarter list is rebuilt for a new year as well as for a new quarter, with the index
    // taken from the state. The certificate page is brought up only when an owner name is present,
    // so that empty fields do not replace the page shown. The counters are rewritten on every
    // notice, whatever it reports.
    new TChangeFollower(st_.Notice, this, [this](TChanges c) {
        if (c.Has(TChange::WorkingYear)) SetYearSpin(st_.NowYear);
        if (c.Has(TChange::WorkingYear) || c.Has(TChange::WorkingQuarter)) LoadQuarterList(st_.IndexKvart);
        if (c.Has(TChange::OrgSettings) && st_.findecp && !st_.CurSert.FIO.empty()) ShowCertificate();
        WriteCaptionCount();
    });
}

TfmMain::~TfmMain() = default;

// Builds the box of one register and hands its two edits back through `count` and `errors`, which
// must not be null.
QGroupBox* TfmMain::MakeRegisterGroup(QWidget* parent, const char* name, const QString& caption, QLineEdit** count,
                                      QLineEdit** errors, const char* button) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    auto* lay = new QHBoxLayout(g);
    // The name must start with a two-letter prefix, which is cut off here: "gbPrih" leaves "Prih",
    // and the children become "le_PrihCount", "le_PrihErr", "lbRowsPrih" and "lbErrPrih".
    const QByteArray kind = QByteArray(name).mid(2);
    *count = ReadOnlyEdit(g, ("le_" + kind + "Count").constData());
    *errors = ReadOnlyEdit(g, ("le_" + kind + "Err").constData());
    for (QLineEdit* e : {*count, *errors}) e->setMaximumWidth(90);
    auto* lbRows = new QLabel(U("Всего строк:"), g);
    lbRows->setObjectName(QString::fromLatin1("lbRows" + kind));
    auto* lbErr = new QLabel(U("Всего ошибок:"), g);
    lbErr->setObjectName(QString::fromLatin1("lbErr" + kind));
    auto* b = new QPushButton(U("Перейти к файлу"), g);
    b->setObjectName(QString::fromLatin1(button));
    lay->addWidget(lbRows);
    lay->addWidget(*count);
    lay->addSpacing(12);
    lay->addWidget(lbErr);
    lay->addWidget(*errors);
    lay->addStretch(1);
    lay->addWidget(b);
    return g;
}

std::string TfmMain::SelectFolder(const std::string& comment, const std::string& directory, QWidget* wnd) {
    // Another window gets file dialogs made for it, which live only for this call. Null and this
    // screen itself use the shared dialogs_.
    if (wnd && wnd != this) {
        QtFileDialogs owned(wnd);
        return dh::SelectFolder(owned, comment, directory);
    }
    return dh::SelectFolder(dialogs_, comment, directory);
}

// Refills the combo from the list in the state; if there is no list it stays empty. An index past
// the end means no selection: with four quarters, 3 selects the last one and 4 becomes -1.
void TfmMain::LoadQuarterList(int index) {
    const QSignalBlocker block(cbAllKvart_);
    cbAllKvart_->clear();
    if (st_.SLKvart)
        for (int i = 0; i < st_.SLKvart->Count(); ++i) cbAllKvart_->addItem(Q(st_.SLKvart->Strings(i)));
    cbAllKvart_->setCurrentIndex(index < cbAllKvart_->count() ? index : -1);
}

void TfmMain::ShowQuarter(int index) {
    const QSignalBlocker block(cbAllKvart_);
    cbAllKvart_->setCurrentIndex(index);
}

// Without the blocker the new value would run seYearChange and ask for a switch to the year just
// taken from the state. seYearChange depends on this too: when it puts the year back after a
// refusal, it must not start itself again.
void TfmMain::SetYearSpin(int year) {
    const QSignalBlocker block(seYear_);
    seYear_->setValue(year);
}

// Enables only the controls that have a handler behind them. Assigning a handler does not update
// anything by itself, so call this after every such assignment.
void TfmMain::UpdateButtons() {
    for (QPushButton* b : {Button1_, Button2_, Button3_, Button4_, Button5_}) b->setEnabled(bool(OpenEditorTab));
    Button6_->setEnabled(bool(OpenBalanceCorrection));
    seYear_->setEnabled(bool(ChangeWorkYear));
}

void TfmMain::WriteCaptionCount() {
    const TDashboardCounts c = DashboardCounts(st_);
    // Both arrays must keep the register order of the counts: receipts, expenses, returns to
    // suppliers, returns from customers, defects. An entry out of place would show one register's
    // figure under another's caption, and dkCount must not exceed their length.
    QLineEdit* counts[] = {le_PrihCount_, le_RashCount_, le_VPostCount_, le_VPokCount_, le_BrakCount_};
    QLineEdit* errors[] = {le_PrihErr_, le_RashErr_, le_VPostErr_, le_VPokErr_, le_BrakErr_};
    for (int k = 0; k < dkCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        counts[i]->setText(QString::number(c.Rows[i]));
        errors[i]->setText(QString::number(c.Errors[i]));
        // Also called for zero errors, which turns a formerly red figure black again.
        Paint(errors[i], c.Errors[i] > 0);
    }
    le_OstDE_->setText(Q(NegativeBalancesText(c.NegativeAtEnd)));
    Paint(le_OstDE_, c.NegativeAtEnd > 0);
    le_OstDB_->setText(Q(NegativeBalancesText(c.NegativeAtStart)));
    Paint(le_OstDB_, c.NegativeAtStart > 0);
    le_OstCount_->setText(QString::number(c.Balances));
}

// Makes a quarter the working one and tells the rest of the program. Only a choice made in the
// combo supplies a caption and a new index; on a direct call SetWorkingQuarter gets an empty
// caption and IndexKvart as it stood.
void TfmMain::cbAllKvartChange() {
    std::string caption;
    if (sender() == cbAllKvart_ && cbAllKvart_->currentIndex() >= 0) {
        caption = cbAllKvart_->currentText().toStdString();
        st_.IndexKvart = cbAllKvart_->currentIndex();
    }
    OrgIniSettings settings(st_.CurOrg.Inn);
    // The alias lets the callback capture the state alone instead of the whole screen.
    TProgramState& st = st_;
    // Made right after the start-up computed the working quarter, the screen takes those
    // movements when nothing changed since.
    const bool making = !made_;
    SetWorkingQuarter(st_, clock_, settings, caption, [&st, making](TDateTime beg, TDateTime end) {
        if (!(making && TakeHandedOverMovements(st, beg, end))) RecomputeMovements(st, beg, end);
    });
    // The index is read again after the switch, so the combo shows the state's quarter. With -1
    // the combo is left as it is.
    if (st_.IndexKvart != -1) ShowQuarter(st_.IndexKvart);
    // The counters come after the switch, which may have recomputed the movements. The notice
    // follows last of the two, so its receivers already find the new quarter in the state.
    WriteCaptionCount();
    // The editor, the reconciliation and the other screens take the quarter from here.
    st_.Notice.Send(TChange::WorkingQuarter, this);
    // The movements are those of the quarter now: the editor, made later, takes them when
    // nothing changed in between.
    HandOverMovements(st_);
}

void TfmMain::FormShow() {
    PResize();
    UpdateButtons();
    WriteCaptionCount();
    // With a working year of 2023 and a clock in 2024 the spin moves to 2024 and seYearChange
    // calls ChangeWorkYear(2024); a refusal puts 2023 back. This setValue must therefore stay
    // unblocked.
    const int year = YearOf(clock_.Now());
    // A past working year: the spin moves to this year and its change offers the switch.
    if (ChangeWorkYear && seYear_->value() != year) seYear_->setValue(year);
}

void TfmMain::PResize() {
    const QList<QWidget*> panels{pLeft_, pRight_};
    // Two panels in 801 pixels get 400 - 1 = 399 each. The pixel taken off keeps their sum below
    // the available width.
    const int w = PMain_->width() / static_cast<int>(panels.size()) - 1;
    // Before the layout has given PMain_ a width the result can be -1, which is no usable width.
    if (w <= 0) return;
    for (QWidget* p : panels) p->setFixedWidth(w);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PMain_ && event->type() == QEvent::Resize) PResize();
    // The filter only listens: returning false lets PMain_ handle the event itself.
    return false;
}

void TfmMain::OpenTab(int tab) {
    // The slots can be called without a click on an enabled button, so the handler is tested here
    // as well.
    if (OpenEditorTab) OpenEditorTab(tab);
}

// The tab numbers follow the register groups from top to bottom, starting at 0. They must agree
// with what the OpenEditorTab handler takes them for.
void TfmMain::Button1Click() { OpenTab(0); }
void TfmMain::Button2Click() { OpenTab(1); }
void TfmMain::Button3Click() { OpenTab(2); }
void TfmMain::Button4Click() { OpenTab(3); }
void TfmMain::Button5Click() { OpenTab(4); }

void TfmMain::Button6Click() {
    if (OpenBalanceCorrection) OpenBalanceCorrection();
}

void TfmMain::ClearCertificate() {
    for (QLineEdit* e : {leFIO_, leNameOrg_, leINN_, leDateBeg_, leDateEnd_}) e->clear();
}

// Copies the certificate in the state into the fields and turns to their page. The warnings come
// last because they are worked out from the same state and recolour fields filled here.
void TfmMain::ShowCertificate() {
    const TSert& s = st_.CurSert;
    leDateBeg_->setText(Q(DateToStr(s.dBeg)));
    leDateEnd_->setText(Q(DateToStr(s.dEnd)));
    leNameOrg_->setText(Q(s.OrgName));
    leFIO_->setText(Q(s.FIO));
    leINN_->setText(Q(s.INN));
    Notebook1_->setCurrentWidget(page1_);
    ShowCertWarning();
}

// The end date, the INN and the warning panel are judged separately. Each is written even when
// there is nothing to warn of, so the marks of a previous certificate do not stay on the next one.
void TfmMain::ShowCertWarning() {
    const TSertWarn w = ShowSertWarnMain(st_);
    Paint(leDateEnd_, w.EndWarning, true);
    pEndSert_->setVisible(w.ShowDate);
    lbledt_EndSert_->setText(Q(w.DateText));
    Paint(leINN_, w.InnWarning, true);
}

void TfmMain::btSelectSertClick() {
    // The check runs afresh on each click, so the result left in the state from start-up does not
    // decide which way this goes.
    st_.findecp = CheckCryptoPro(st_, clock_);
    ClearCertificate();
    if (st_.findecp) {
        if (RunSelSert && RunSelSert()) ShowCertificate();
    } else {
        msg_.ShowMsg(NoCertificateMessage(), mkError);
        Notebook1_->setCurrentWidget(pageDefault_);
    }
    // Reached on every path, also when no certificate was found or chosen: the path the state
    // holds now is saved for the current organisation. The notice follows the write, so receivers
    // that read the settings get the new value.
    OrgIniSettings settings(st_.CurOrg.Inn);
    settings.WriteOrgSetting("Sert", st_.CurSert.path);
    st_.Notice.Send(TChange::OrgSettings, this);
}

void TfmMain::btn1Click() {
    BusyCursor busy;
    // The log is optional: without an ExchangeLog handler the transfers get a null pointer.
    TFtpTransfers ftp(st_, &msg_, ExchangeLog ? ExchangeLog() : nullptr);
    ftp.FtpPort = FtpPort;
    // The progress window (which disables the main window) is up only while files come
    // in, so the folder browser and the messages stay usable.
    ftp.LoadSalerFilesFromInternet(dialogs_, progress_);
}

void TfmMain::sb1Click() {
    // Made at the first click and then reused, with this screen as its parent and owner.
    if (!fmSelPeriod_) fmSelPeriod_ = new TfmSelPeriod(st_, clock_, this);
    if (RunSelPeriod(*fmSelPeriod_) != QDialog::Accepted) return;
    // Set only after the period is accepted, so the hourglass does not cover the choice and a
    // cancelled dialog never shows it.
    BusyCursor busy;
    TFtpTransfers ftp(st_, &msg_, ExchangeLog ? ExchangeLog() : nullptr);
    ftp.FtpPort = FtpPort;
    ftp.LoadDeclFilesFromInternet(dialogs_, progress_, fmSelPeriod_->selKvart, fmSelPeriod_->selYear);
}

void TfmMain::btn5Click() { RunRemoteHelper(RemoteHelperTool, RemoteHelperUrl, msg_, desktop_); }

void TfmMain::btn9Click() {
    // The callback must be called in pairs, true and then false, because each override cursor
    // stays until its own restore.
    OpenHelpFile(st_.PathProg, UpdateSite, msg_, desktop_, DownloadHelpFile, [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TfmMain::seYearChange() {
    const int year = seYear_->value();
    // A missing handler and a refused switch end alike: the spin returns to the year in the state.
    if (!ChangeWorkYear || !ChangeWorkYear(year)) {
        SetYearSpin(st_.NowYear);
        return;
    }
    // The notice of the new year has refilled the combo and the counters.
}

// Gives null when the screen returned under that name is null or of another class, so check the
// result before use.
TfmMain* Dashboard(TfmWork& work) { return qobject_cast<TfmMain*>(work.Screen(QStringLiteral("sb_Main"))); }

// Registers two callbacks: one makes the dashboard for a given parent, the other runs FormShow on
// it. The first keeps references to the state and the services, which must stay alive as long as
// it can be called; `setup` is copied into it.
void RegisterDashboard(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                       FileDialogs& dialogs, Desktop& desktop, std::function<void(TfmMain&)> setup) {
    TfmWork* w = &work;
    work.RegisterScreen(
        QStringLiteral("sb_Main"),
        [w, &state, &messenger, &clock, &dialogs, &desktop, setup](QWidget* parent) {
            auto* main = new TfmMain(state, messenger, clock, dialogs, desktop, &w->ProgressWindow(), parent);
            // `setup` is the place to assign the handlers, and the constructor has already set the
            // buttons without them. UpdateButtons therefore has to follow it.
            if (setup) setup(*main);
            main->UpdateButtons();
            return main;
        },
        [](QWidget* screen) {
            if (auto* main = qobject_cast<TfmMain*>(screen)) main->FormShow();
        });
}

} // namespace dh::ui

#include "moc_dfmMain.cpp"
