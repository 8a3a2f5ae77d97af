/*
 * Runs the declaration screen, where the user picks a quarter, form and kind, prints and exports
 * the tables, makes a signed declaration or signs an existing file. The quarter's figures live in
 * the screen's own period object, and the print form owns the grids the table models show. Making
 * a declaration keeps a fixed order: requisites, movements, error check, print form, folder, then
 * the run, which reuses what the filling prepared if nothing changed meanwhile. A change of
 * quarter discards the printed tables. Dialogs, the desktop and navigation come from outside as
 * interfaces and callbacks.
 */
#include "declarations/ui/dfmDecl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

#include "core/OrgDatabase.h"
#include "core/SavedFile.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridHeader.h"
#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"
#include "core/ui/NavButton.h"
#include "core/ui/QtPorts.h"
#include "core/ui/ScreenNotice.h"
#include "core/ui/dfmWork.h"
#include "declarations/PrintForm.h"
#include "declarations/SignChain.h"
#include "declarations/ui/dfmCombination.h"
#include "references/ProductKinds.h"
#include "core/ui/QtText.h"

namespace dh {

namespace {

using ui::U;
using ui::Q;

// The cursor shows the wait while a long step runs, and comes back on every path.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack and each restore pops one, so a copy of this object
    // would pop a cursor it never set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Without `dialogs` or `desktop` the screen creates and owns the Qt ones. The references are bound
// to those objects, and members are initialized in the order of their declaration, so the owning
// pointers must stay declared before the references. `uploader` may be null; btn1Click then signs
// without sending a copy.
TfmDecl::TfmDecl(TProgramState& st, Messenger& msg, const Clock& clock, FileDialogs* dialogs, Desktop* desktop,
                 TDeclUploader* uploader, QWidget* parent)
    : QWidget(parent),
      st_(st),
      msg_(msg),
      clock_(clock),
      ownDialogs_(dialogs ? nullptr : std::make_unique<ui::QtFileDialogs>(this)),
      ownDesktop_(desktop ? nullptr : std::make_unique<ui::QtDesktop>()),
      dialogs_(dialogs ? *dialogs : *ownDialogs_),
      desktop_(desktop ? *desktop : *ownDesktop_),
      uploader_(uploader),
      print_(std::make_unique<TDeclPrintForm>()) {
    setObjectName(QStringLiteral("fmDecl"));
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    lbTitle_ = new QLabel(U("Формирование декларации"), this);
    lbTitle_->setObjectName(QStringLiteral("lbTitle"));
    QFont big = lbTitle_->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    lbTitle_->setFont(big);
    FSRAR_ = new QLabel(U("Перейти на сайт ФСРАР"), this);
    FSRAR_->setObjectName(QStringLiteral("FSRAR"));
    FSRAR_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter turns the label's mouse events into calls of
    // the FSRAR handlers.
    FSRAR_->installEventFilter(this);
    FSRARMouseLeave();
    Button1_ = new QPushButton(U("Вернуться на главную"), this);
    Button1_->setObjectName(QStringLiteral("Button1"));
    top->addWidget(lbTitle_, 1);
    top->addWidget(FSRAR_);
    top->addWidget(Button1_);
    root->addLayout(top);

    auto* choices = new QHBoxLayout;
    auto* quarterBox = new QGroupBox(U("Отчетный период"), this);
    auto* ql = new QVBoxLayout(quarterBox);
    cbAllKvart_ = new QComboBox(quarterBox);
    cbAllKvart_->setObjectName(QStringLiteral("cbAllKvart"));
    ql->addWidget(cbAllKvart_);
    choices->addWidget(quarterBox);

    auto* formBox = new QGroupBox(U("Форма"), this);
    auto* fl = new QVBoxLayout(formBox);
    f11_ = new QRadioButton(U("Форма 7 (Вино-водочная)"), formBox);
    f11_->setObjectName(QStringLiteral("f11"));
    f12_ = new QRadioButton(U("Форма 8 (Пивная)"), formBox);
    f12_->setObjectName(QStringLiteral("f12"));
    f11_->setChecked(true);
    chk_1C_ = new QCheckBox(U("1C"), formBox);
    chk_1C_->setObjectName(QStringLiteral("chk_1C"));
    chk_1C_->setChecked(true);
    chk_1C_->hide();
    fl->addWidget(f11_);
    fl->addWidget(f12_);
    fl->addWidget(chk_1C_);
    choices->addWidget(formBox);

    auto* kindBox = new QGroupBox(U("Вид декларации"), this);
    auto* kl = new QVBoxLayout(kindBox);
    rb1_ = new QRadioButton(U("Первичная"), kindBox);
    rb1_->setObjectName(QStringLiteral("rb1"));
    rbKor_ = new QRadioButton(U("Корректировка"), kindBox);
    rbKor_->setObjectName(QStringLiteral("rbKor"));
    rb1_->setChecked(true);
    seKor_ = new QSpinBox(kindBox);
    seKor_->setObjectName(QStringLiteral("seKor"));
    // The correction number runs from 1 to 100; the box appears only once a correction is chosen.
    seKor_->setRange(1, 100);
    seKor_->setValue(1);
    seKor_->hide();
    kl->addWidget(rb1_);
    kl->addWidget(rbKor_);
    kl->addWidget(seKor_);
    choices->addWidget(kindBox);

    // The format switch is kept for the run's record; the user never sees it.
    auto* versBox = new QGroupBox(this);
    versBox->setObjectName(QStringLiteral("pnlVers"));
    auto* vl = new QVBoxLayout(versBox);
    rb2_ = new QRadioButton(U("Форма 4.20"), versBox);
    rb2_->setObjectName(QStringLiteral("rb2"));
    rbf43_ = new QRadioButton(U("Форма 4.30"), versBox);
    rbf43_->setObjectName(QStringLiteral("rbf43"));
    rbf43_->setChecked(true);
    vl->addWidget(rb2_);
    vl->addWidget(rbf43_);
    versBox->hide();
    choices->addWidget(versBox);

    auto* actions = new QVBoxLayout;
    btn_decl_ = new QPushButton(U("Выгрузить и подписать декларацию"), this);
    btn_decl_->setObjectName(QStringLiteral("btn_decl"));
    btn1_ = new QPushButton(U("Подписать декларацию"), this);
    btn1_->setObjectName(QStringLiteral("btn1"));
    SpeedButton1_ = new QPushButton(U("Объединение нескольких XML"), this);
    SpeedButton1_->setObjectName(QStringLiteral("SpeedButton1"));
    btn_print_ = new QPushButton(U("Сформировать печатную форму"), this);
    btn_print_->setObjectName(QStringLiteral("btn_print"));
    btn_excel_ = new QPushButton(U("Экспорт печатной формы"), this);
    btn_excel_->setObjectName(QStringLiteral("btn_excel"));
    for (QPushButton* b : {btn_decl_, btn1_, SpeedButton1_, btn_print_, btn_excel_}) actions->addWidget(b);
    // btn1 is left enabled, because signing an existing file does not depend on the quarter. The
    // other four wait until tmr1Timer finds a suitable quarter selected.
    for (QPushButton* b : {btn_decl_, btn_print_, btn_excel_, SpeedButton1_}) b->setEnabled(false);
    chk_declTL_ = new QCheckBox(U("Сохранять копию XML декларации на сервере ТЛ (при наличии Internet)"), this);
    chk_declTL_->setObjectName(QStringLiteral("chk_declTL"));
    chk_declTL_->setChecked(true);
    actions->addWidget(chk_declTL_);
    choices->addLayout(actions);
    choices->addStretch(1);
    root->addLayout(choices);

    pcPrint_ = new QTabWidget(this);
    pcPrint_->setObjectName(QStringLiteral("pcPrint"));
    // The order is relied on elsewhere: indices 0 and 1 are the tables of form 11, 2 and 3 those
    // of form 12, and btn_printClick picks the tab to show by them.
    const char* names[4] = {"SG_Print_111", "SG_Print_112", "SG_Print_121", "SG_Print_122"};
    const char* tabs[4] = {"Форма 11 Табл.1", "Форма 11 Табл.2", "Форма 12 Табл.1", "Форма 12 Табл.2"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto* view = new QTableView(pcPrint_);
        view->setObjectName(QString::fromLatin1(names[i]));
        view->setHorizontalHeader(new ui::TGridHeader(view));
        // The model holds a pointer to a grid inside the print form, so the form must outlive it.
        // The view is the model's parent and takes it along when deleted.
        models_[i] = new ui::TGridModel(&print_->Grids[i].Grid, view);
        view->setModel(models_[i]);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->hide();
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grids_[i] = view;
        pcPrint_->addTab(view, U(tabs[i]));
    }
    memoErr_ = new QPlainTextEdit(pcPrint_);
    memoErr_->setObjectName(QStringLiteral("memoErr"));
    memoErr_->setReadOnly(true);
    pcPrint_->addTab(memoErr_, U("Ошибки формирования декларации"));
    pcPrint_->setCurrentWidget(memoErr_);
    root->addWidget(pcPrint_, 1);

    tmr1_ = new QTimer(this);
    tmr1_->setObjectName(QStringLiteral("tmr1"));
    tmr1_->setInterval(300);
    connect(tmr1_, &QTimer::timeout, this, &TfmDecl::tmr1Timer);
    tmr1_->start();

    connect(Button1_, &QPushButton::clicked, this, &TfmDecl::Button1Click);
    connect(btn_decl_, &QPushButton::clicked, this, &TfmDecl::btn_declClick);
    connect(btn_print_, &QPushButton::clicked, this, &TfmDecl::btn_printClick);
    connect(btn_excel_, &QPushButton::clicked, this, &TfmDecl::btn_excelClick);
    connect(btn1_, &QPushButton::clicked, this, &TfmDecl::btn1Click);
    connect(SpeedButton1_, &QPushButton::clicked, this, &TfmDecl::SpeedButton1Click);
    // `clicked` is emitted for the user's clicks and not for setChecked, so FormShow can select
    // form 12 without running f12Click. The combo box signal below is different: it also fires
    // when code changes the index.
    connect(f11_, &QRadioButton::clicked, this, &TfmDecl::f11Click);
    connect(f12_, &QRadioButton::clicked, this, &TfmDecl::f12Click);
    connect(rb1_, &QRadioButton::clicked, this, &TfmDecl::rb1Click);
    connect(rbKor_, &QRadioButton::clicked, this, &TfmDecl::rbKorClick);
    connect(cbAllKvart_, &QComboBox::currentIndexChanged, this, &TfmDecl::cbAllKvartChange);

    // Comes after the widgets and connections, since it fills the quarter list and sets the
    // buttons. The grids are laid out after it because it rebuilds the table headers.
    FormCreate();
    RefreshGrids();
    // A new working year brings its own quarters; the figures are computed when a
    // declaration or its form is made, so nothing else needs following.
    new ui::TChangeFollower(st_.Notice, this, [this](TChanges c) {
        if (!c.Has(TChange::WorkingYear)) return;
        CreateDecl();
        print_->RebuildHeaders();
        RefreshGrids();
    });
}

// Deleting a view also deletes its model, so no model is left pointing at a grid when the members
// are destroyed.
TfmDecl::~TfmDecl() {
    FormDestroy();
    // The models observe grids of the print form, which goes before the child widgets.
    for (QTableView* v : grids_) delete v;
}

void TfmDecl::FormCreate() {
    CreateDecl();
    FillFNSCodeList(st_);
    // The selected quarter, as a change of the list takes it, without computing yet.
    period_.SetCaption(cbAllKvart_->currentText().toStdString());
    print_->RebuildHeaders();
}

// Refills the quarter list from the program's list and selects the working quarter. The period
// takes the new caption, but no figures are computed here. It runs at creation and again when the
// working year changes.
void TfmDecl::CreateDecl() {
    // The screen's own counters: the program-wide ones belong to the working quarter.
    period_.CountErr.fill(0);
    // Clearing and filling the list moves its current index. Unblocked, that would call
    // cbAllKvartChange in the middle of the refill, which can recompute the period and clear the
    // printed form.
    const QSignalBlocker block(cbAllKvart_);
    cbAllKvart_->clear();
    if (st_.SLKvart)
        for (int i = 0; i < st_.SLKvart->Count(); ++i) cbAllKvart_->addItem(Q(st_.SLKvart->Strings(i)));
    // When the working quarter is not listed the last entry is taken: index 4 of five. An empty
    // list gives -1, which leaves nothing selected and the buttons disabled.
    const int at = IndexOfWorkingQuarter(st_);
    cbAllKvart_->setCurrentIndex(at >= 0 ? at : cbAllKvart_->count() - 1);
    period_.SetCaption(cbAllKvart_->currentText().toStdString());
    tmr1Timer();
}

void TfmDecl::FormShow() {
    // The grids keep what was printed for the quarter shown.
    RefreshGrids();
    f11_->setVisible(true);
    f12_->setVisible(true);
    // A 12-digit INN belongs to a person, a company's has 10 digits. For such an owner form 12 is
    // selected again at each showing; both buttons share one group box, so f11 is unchecked by it.
    if (st_.CurOrg.Inn.size() == 12) f12_->setChecked(true);
}

void TfmDecl::FormDestroy() {}

void TfmDecl::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    FormShow();
}

// Enter and leave events are passed on after the colour changes, while a mouse release is consumed
// here by returning true.
bool TfmDecl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FSRAR_) {
        switch (event->type()) {
        case QEvent::Enter: FSRARMouseEnter(); break;
        case QEvent::Leave: FSRARMouseLeave(); break;
        case QEvent::MouseButtonRelease: FSRARClick(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The caption is set first, because the recomputation works on the quarter the period then holds.
// When SetCaption returns false the figures and the printed form stay as they are.
void TfmDecl::cbAllKvartChange() {
    if (!period_.SetCaption(cbAllKvart_->currentText().toStdString())) return;
    {
        WaitCursor wait;
        period_.Recompute(st_);
    }
    // What was printed belongs to the quarter left.
    print_->Clear();
    RefreshGrids();
    tmr1Timer();
}

void TfmDecl::f11Click() { chk_1C_->setVisible(!f11_->isChecked()); }

// For a 12-character INN, choosing form 12 turns the box on again whatever it was before;
// AddTToXml passes its state to the run.
void TfmDecl::f12Click() {
    if (st_.CurOrg.Inn.size() == 12) chk_1C_->setChecked(true);
}

void TfmDecl::rb1Click() { seKor_->hide(); }
void TfmDecl::rbKorClick() { seKor_->show(); }

// Both index 0, the first quarter listed, and -1, an empty list, disable the four buttons; they
// work from the second entry on. The timer repeats this every 300 ms, and the handlers that change
// the list call it directly.
void TfmDecl::tmr1Timer() {
    const bool later = cbAllKvart_->currentIndex() > 0;
    btn_decl_->setEnabled(later);
    btn_print_->setEnabled(later);
    btn_excel_->setEnabled(later);
    SpeedButton1_->setEnabled(later);
}

void TfmDecl::Button1Click() {
    if (ShowMain) ShowMain();
}

void TfmDecl::FSRARClick() { desktop_.OpenUrl(st_.Settings.FsrarSiteUrl); }

void TfmDecl::FSRARMouseEnter() { FSRAR_->setStyleSheet(QStringLiteral("color: red; text-decoration: underline;")); }
void TfmDecl::FSRARMouseLeave() { FSRAR_->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;")); }

void TfmDecl::SpeedButton1Click() {
    // Made at the first click and kept as a child of the screen; later clicks reuse it, and its
    // own show handler empties the file list. RunCombination, when set, takes the place of the
    // modal exec.
    if (!fmCombination_) fmCombination_ = new TfmCombination(st_, msg_, dialogs_, clock_, this);
    if (RunCombination)
        RunCombination(*fmCombination_);
    else
        fmCombination_->exec();
}

// Fills the four tables from the period's figures and the screen's choices. Both arguments are
// optional: btn_declClick passes them to keep the row groups and collected data for the run that
// follows, btn_printClick passes neither. With `collected` the schema check is started as well, so
// the caller must keep that object alive beyond this call.
void TfmDecl::FillPrint(std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2>* groups,
                        TDeclCollected* collected) {
    TPrintInput in;
    in.Org = &st_.CurOrg;
    if (st_.SLKpp)
        for (int i = 0; i < st_.SLKpp->Count(); ++i) in.Kpps.push_back(st_.SLKpp->Strings(i));
    in.Moves = &period_.Moves;
    // Table 1 shows what the declaration files declare, without the rows they leave out.
    tToXml src;
    // The path is empty because no folder has been chosen at this point; btn_declClick asks for it
    // only after the form is filled.
    AddTToXml(src, std::string());
    TMoveList declared(true);
    // A period left without its tab lists gets its receipts from the grouping's pass over
    // the rows, rather than from one of its own.
    TRowList receipts(false);
    const bool ownReceipts = !period_.TabsMade();
    if (ownReceipts && st_.SLPrih) receipts.Reserve(st_.SLPrih->Count());
    DeclaredMoves(src, clock_, declared, groups, ownReceipts ? &receipts : nullptr, collected);
    // The file's schema check runs while the form is filled.
    if (collected) StartDeclCheck(src, clock_, *collected);
    in.Declared = &declared;
    in.Prih = ownReceipts ? &receipts : &period_.Prih;
    in.Kinds = st_.SLFNSCode.get();
    // `in` points at the local lists `declared` and, at times, `receipts`, which end with this
    // method, so they serve this call only.
    print_->Fill(in);
    RefreshGrids();
}

// Lays out all four tables again. It has to follow each change to the print form, whether filling,
// clearing or rebuilt headers, since the column widths and spans come from the grids' present
// contents.
void TfmDecl::RefreshGrids() {
    // The four grids show many of the same texts (suppliers, dates, captions).
    ui::TextWidths measured;
    for (std::size_t i = 0; i < 4; ++i) {
        QTableView* v = grids_[i];
        const TPrintGrid& g = print_->Grids[i];
        ui::ApplyGridSpans(*v, *models_[i]);
        // The grid's width, or wider as in the printed workbook when what the column holds
        // needs it; all set before the header is laid out anew for them.
        const std::vector<int> need = ui::ContentWidths(*v, *models_[i], measured);
        std::vector<int> width(need.size());
        for (std::size_t s = 0; s < width.size(); ++s) width[s] = v->columnWidth(static_cast<int>(s));
        // A print width of 0 leaves the view's own width as the base. For example, a view width of
        // 100, a print width of 80 and content needing 95 give 95, because the print width
        // replaces the 100 before the maximum is taken; without a print width the column stays at
        // 100.
        for (int c = 0; c < g.Grid.ColCount() && c < static_cast<int>(width.size()); ++c)
            if (g.Grid.ColWidth(c) > 0) width[static_cast<std::size_t>(c)] = g.Grid.ColWidth(c);
        for (std::size_t s = 0; s < width.size(); ++s) width[s] = std::max(width[s], need[s]);
        // The cast holds because the constructor gave each view a TGridHeader.
        static_cast<ui::TGridHeader*>(v->horizontalHeader())->ResizeSections(width);
    }
}

void TfmDecl::btn_printClick() {
    WaitCursor wait;
    // The register may have changed since the quarter was chosen.
    period_.Recompute(st_);
    // No arguments: only the tables are wanted, so no groups are kept and no schema check is
    // started.
    FillPrint();
    // The user asked to see the form: its first table of the chosen form comes forward.
    pcPrint_->setCurrentWidget(grids_[f11_->isChecked() ? 0 : 2]);
}

// The folder the file dialogs open in is the process's current directory. The error_code form does
// not throw when it cannot be read, and the dialogs then get an empty text.
std::string TfmDecl::StartFolder() const {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

void TfmDecl::btn_excelClick() {
    if (!print_->Printed()) {
        msg_.ShowMsg(kPrintNotFormed, mkError);
        return;
    }
    try {
        // The export gets this watch in place of the desktop, so the report can tell an opening
        // that was asked for and did not succeed from one not asked for. A false result from
        // Export ends the handler without a report.
        TOpenWatch watch(desktop_);
        std::string saved;
        if (print_->Export(dialogs_, watch, StartFolder(), &saved))
            ReportSavedFiles(msg_, {saved}, watch.Asked() && !watch.Opened());
    } catch (const std::exception& e) {
        msg_.ShowMsg(std::string("Не удалось сохранить печатную форму: ") + e.what(), mkError);
    }
}

// The `dh::` is needed: inside the class the member's name hides the free function's.
bool TfmDecl::IsOrgDataIncomplete(bool& orgMissing, bool& kppMissing) const {
    return dh::IsOrgDataIncomplete(st_, orgMissing, kppMissing);
}

// Returns true when something is missing, and the caller must then stop. Each message is shown in
// turn before the organization card is opened once.
bool TfmDecl::CheckDeclRequisites() {
    const std::vector<std::string> messages = DeclRequisitesMessages(st_);
    if (messages.empty()) return false;
    for (const std::string& m : messages) msg_.ShowMsg(m, mkInfo);
    if (ShowOrgCard) ShowOrgCard();
    return true;
}

// Returns true when the declaration must stop. The counters are those of the last recomputation,
// so the caller recomputes the movements first; the full recomputation is made only when errors
// are found, for the texts of the lines.
bool TfmDecl::CheckMoveErrors() {
    if (!HasMoveErrors(period_.CountErr)) return false;
    // The lines name the rows of each tab.
    period_.Recompute(st_);
    // The error tab names what blocks the declaration; the message only says that something does.
    QStringList lines;
    for (const std::string& l : MoveErrorLines(st_, period_)) lines << Q(l);
    memoErr_->setPlainText(lines.join(QLatin1Char('\n')));
    pcPrint_->setCurrentWidget(memoErr_);
    msg_.ShowMsg(kDeclMoveErrors, mkError);
    if (ShowMain) ShowMain();
    return true;
}

// Gathers the screen's choices and the program's data for one run. Balances, movements and the
// declaration list go as pointers into the period and the program state, so `src` must not outlive
// either. A declaration calls this twice, with an empty path for the tables and with the chosen
// folder for the file, and both take the settings from here so that they agree.
void TfmDecl::AddTToXml(tToXml& src, const std::string& path) const {
    src.Path = path;
    src.SLOstatkiKpp = &period_.Balances;
    src.SLOborotKpp_ = &period_.Moves;
    src.SLAllDecl_ = st_.SLAllDecl.get();
    src.que2_sql_ = RefConnection(st_).Get();
    src.que1_sql_ = MainConnection(st_).Get();
    src.cbAllKvart = cbAllKvart_->currentText().toStdString();
    src.dB = period_.DBeg;
    src.dE = period_.DEnd;
    src.f11 = f11_->isChecked();
    src.rbf43 = rbf43_->isChecked();
    src.chk_1C = chk_1C_->isChecked();
    src.rbKor = rbKor_->isChecked();
    // The quarter chosen on this screen and the program's working quarter are passed separately;
    // they differ as soon as the user picks another entry in the list.
    src.CiKvart = period_.Kvart;
    src.CiYear = period_.Year;
    // The number is passed for a primary declaration too, while its box is hidden; rbKor carries
    // the kind that was chosen.
    src.seKor = seKor_->value();
    src.CurKvart = st_.CurKvart;
    src.CurYear = st_.CurYear;
    src.forg = st_.CurOrg;
    src.slkpp_.clear();
    if (st_.SLKpp)
        for (int i = 0; i < st_.SLKpp->Count(); ++i) src.slkpp_.push_back(st_.SLKpp->Strings(i));
    src.exe_version_ = st_.ExeVersion;
    src.NowYear_ = st_.NowYear;
    src.NameProg = "Dravenholt";
    src.findecp = st_.findecp;
    src.fSert_ = st_.CurSert;
    src.chk_declTL = chk_declTL_->isChecked();
}

void TfmDecl::btn_declClick() {
    memoErr_->clear();
    if (CheckDeclRequisites()) return;
    {
        // The block ends the wait cursor before CheckMoveErrors shows its messages.
        WaitCursor wait;
        period_.RecomputeMovements(st_);
    }
    if (CheckMoveErrors()) return;
    std::string path;
    std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> groups;
    TDeclCollected collected;
    try {
        // Declared inside the try block, so the normal cursor is back before the catch shows its
        // message.
        WaitCursor wait;
        tForm7_8::CleanRepProducer(RefConnection(st_).Get());
        FillPrint(&groups, &collected);
    } catch (const std::exception& e) {
        msg_.ShowMsg(std::string("Ошибка формирования печатной формы: ") + e.what(), mkError);
        return;
    }
    // Taken after the filling and compared after the folder dialog. Equal stamps mean the figures
    // still fit the program's data and can be handed on; otherwise `prepared` stays empty and the
    // run gets nothing from the filling.
    const TMovementsStamp filledFrom = MovementsStamp(st_);
    // A cancelled choice does not end the handler: the run is still made, with an empty path.
    if (!dialogs_.ChooseFolder("Выберите папку для сохранения декларации", StartFolder(), path)) path.clear();
    // Made outside the try block, because its file name, lines and result are read after it.
    auto run = std::make_unique<TDeclRun>(st_, msg_, clock_, uploader_);
    try {
        tToXml src;
        AddTToXml(src, path);
        // The quarter's movements and the groups table 1 was made from serve the run, unless
        // something changed while the folder was chosen.
        TDeclPrepared prepared;
        if (MovementsStamp(st_) == filledFrom) {
            prepared.Moves = &period_.Moves;
            prepared.Balances = &period_.Balances;
            // Index 0 holds the groups of form 11 and index 1 those of form 12.
            prepared.Groups = groups[src.f11 ? 0 : 1];
            prepared.Collected = &collected;
        }
        // Drops this method's own shares. The chosen form's groups live on through `prepared` if
        // they were handed over; the others need not stay in memory during the run.
        groups = {};
        // No wait cursor here: the run asks for the key container's PIN.
        run->toXml(src, &prepared);
    } catch (const std::exception& e) {
        msg_.ShowMsg(std::string("Ошибка формирования декларации: ") + e.what(), mkError);
        return;
    }
    lastFile_ = run->FileName;
    QStringList lines;
    for (int i = 0; i < run->memoErr.Count(); ++i) lines << Q(run->memoErr.Strings(i));
    memoErr_->setPlainText(lines.join(QLatin1Char('\n')));
    // With an empty RezInf no message appears here and the lines in the error tab are the only
    // result shown. Either of the two failure flags makes it an error message.
    if (!run->RezInf.empty()) msg_.ShowMsg(run->RezInf, run->RezError || run->Failed ? mkError : mkInfo);
}

// Signs a file the user picks, whatever quarter this screen shows; a copy for the server is sent
// under the program's working quarter. A missing certificate or a failed signing ends the handler
// with its own message, before any upload is tried.
void TfmDecl::btn1Click() {
    std::string file;
    if (!dialogs_.OpenFile("Выбор файла декларации XML", "Шифрование и подпись XML|*.xml", StartFolder(), file) ||
        file.empty())
        return;
    try {
        if (!st_.findecp) {
            msg_.ShowMsg(kDeclNoCert, mkInfo);
            return;
        }
        if (!WriteXML(st_, msg_, file, clock_)) {
            msg_.ShowMsg(kDeclCryptoFailed, mkError);
            return;
        }
        // This text stands when the box is off or there is no uploader. After an upload it becomes
        // the stored note on true and empty on false; an exception brings the not-stored note.
        std::string copy = std::string(kDeclSep) + kDeclCopyNotStored;
        if (chk_declTL_->isChecked() && uploader_) {
            // The file is already signed here, so a failed upload is caught on its own and changes
            // only the note, not the message that the signing succeeded.
            try {
                copy = uploader_->WriteDeclTL(file, st_.CurOrg.Inn, st_.CurKvart, st_.CurYear)
                           ? std::string(kDeclSep) + kDeclCopyStored
                           : std::string();
            } catch (...) {
                copy = std::string(kDeclSep) + kDeclCopyNotStored;
            }
        }
        msg_.ShowMsg(std::string(kDeclSigned) + copy, mkInfo);
    } catch (...) {
        // Nothing from the signing reaches the user beyond its own messages.
    }
}

// Registers a factory under "sb_Decl"; the screen is built when the factory is called, not here.
// The lambda captures the window, state, messenger and clock by reference and the other three as
// pointers, so all of them must live as long as the factory or a screen made by it is in use.
void RegisterDeclScreen(ui::TfmWork& work, TProgramState& st, Messenger& msg, const Clock& clock,
                        TDeclUploader* uploader, FileDialogs* dialogs, Desktop* desktop) {
    work.RegisterScreen("sb_Decl", [&work, &st, &msg, &clock, uploader, dialogs, desktop](QWidget* parent) {
        auto* screen = new TfmDecl(st, msg, clock, dialogs, desktop, uploader, parent);
        // Leaving the screen takes more than switching to the main one: the navigation is set to
        // match. The button lookup can give null, so it is changed only when found.
        screen->ShowMain = [&work] {
            work.sb_MainClick();
            if (ui::TNavButton* b = work.NavButton(QStringLiteral("sb_Main"))) b->SetFlat(false);
            work.JvRoll_DeclExpand();
        };
        screen->ShowOrgCard = [&work] { work.sb_OrgClick(); };
        return screen;
    });
}

} // namespace dh

#include "moc_dfmDecl.cpp"
