/*
 * Builds the reference books screen and answers its buttons, tabs and context menu. Each tab shows
 * one TextGrid member, filled from the reference database, and the handlers pick their grid and
 * view by the current tab index. Toolbar actions on a record start from the view's focused row,
 * while the delete and server refresh items of the menu use the row that eventFilter noted at the
 * last mouse press. Adding, copying and editing go through one modal card, after which the grids
 * are filled again. RegisterRefScreen at the end ties creation and every showing to the main
 * window.
 */
#include "references/ui/dfmRef.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "core/Clock.h"
#include "core/OrgDatabase.h"
#include "core/ui/GridView.h"
#include "core/ui/QtPorts.h"
#include "core/ui/dfmWork.h"
#include "exchange/ExchangeLog.h"
#include "exchange/ProductUpdates.h"
#include "references/ProductDbf.h"
#include "references/RefCaches.h"
#include "references/RefCard.h"
#include "references/RefWrites.h"
#include "references/ui/dfmImportRefDBF.h"
#include "references/ui/dfmQuery.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "transfer/RegisterExports.h"

namespace dh::ui {

namespace {

// The object name lets the widget be found by name; the parent owns the button, so the returned
// pointer is never deleted by hand.
QPushButton* Button(QWidget* parent, QLayout* lay, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    lay->addWidget(b);
    return b;
}

QAction* Action(QMenu* menu, const char* name, const char* caption) {
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    return a;
}

} // namespace

// Widgets are made first and signals connected last. QTabWidget emits currentChanged when its
// first tab is added, and pgc1Change uses views that are not assigned at that moment.
TfmRef::TfmRef(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QWidget(parent),
      st_(state),
      msg_(messenger),
      ownDialogs_(std::make_unique<QtFileDialogs>(this)),
      ownDesktop_(std::make_unique<QtDesktop>()) {
    setObjectName("fmRef");
    // dialogs_ and desktop_ are borrowed pointers. They start at the screen's own Qt ports, so
    // they are usable even if SetPorts is not called.
    dialogs_ = ownDialogs_.get();
    desktop_ = ownDesktop_.get();

    auto* top = new QVBoxLayout(this);
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    auto* pl = new QHBoxLayout(panel);
    auto* title = new QLabel(QString::fromUtf8("Справочники"), panel);
    title->setObjectName("lbTitle");
    QFont f = title->font();
    f.setPointSize(14);
    f.setBold(true);
    title->setFont(f);
    pl->addWidget(title);
    pl->addStretch();
    Button1_ = Button(panel, pl, "Button1", "Вернуться на главную");
    top->addWidget(panel);

    auto* bar = new QWidget(this);
    bar->setObjectName("tlb_Decl");
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(0, 0, 0, 0);
    btn_Find_ = Button(bar, bl, "btn_Find", "Найти");
    btn_AddR_ = Button(bar, bl, "btn_AddR", "Добавить");
    btn1_ = Button(bar, bl, "btn1", "Импорт DBF");
    btn_CopyR_ = Button(bar, bl, "btn_CopyR", "Копировать");
    btn_EditR_ = Button(bar, bl, "btn_EditR", "Редактировать");
    btn_RefR_ = Button(bar, bl, "btn_RefR", "Обновить");
    btn_Imp_ = Button(bar, bl, "btn_Imp", "Экспорт");
    bl->addStretch();
    // Narrows the page shown to the names holding the typed text as it stands ("%" and
    // "_" included); the find dialog only moves to the next cell holding it.
    edtSearch_ = new QLineEdit(bar);
    edtSearch_->setObjectName("edtSearch");
    edtSearch_->setPlaceholderText(QString::fromUtf8("Поиск по наименованию"));
    edtSearch_->setClearButtonEnabled(true);
    edtSearch_->setMinimumWidth(200);
    bl->addWidget(edtSearch_);
    connect(edtSearch_, &QLineEdit::returnPressed, this,
            [this] { SearchActiveGrid(edtSearch_->text().toStdString()); });
    top->addWidget(bar);
    // The screen starts on the product page, where editing is not offered; pgc1Change sets the
    // state for the other pages.
    btn_EditR_->setEnabled(false);
    // The find dialog joins when its hook is set.
    btn_Find_->setEnabled(false);

    pmSG_ = new QMenu(this);
    pmSG_->setObjectName("pmSG");
    N2_ = Action(pmSG_, "N2", "Копировать в буфер");
    pmSG_->addSeparator();
    N1_ = Action(pmSG_, "N1", "Удалить текущую запись");
    N4_ = Action(pmSG_, "N4", "Обновить текущую запись");
    pmSG_->addSeparator();
    mni_RefSal_ = Action(pmSG_, "mni_RefSal", "Обновить продукцию поставщика");
    mni_RefSal_->setEnabled(false);

    pgc1_ = new QTabWidget(this);
    pgc1_->setObjectName("pgc1");
    // Mouse presses in a scroll area reach its viewport, not the view itself, so the event filter
    // goes on the viewport. The menu position arrives in viewport coordinates too and is mapped
    // from there.
    auto addPage = [this](TextGrid* grid, const char* gridName, const char* caption) {
        auto* view = new TGridView(grid, pgc1_);
        view->setObjectName(gridName);
        view->viewport()->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { pmSG_->popup(view->viewport()->mapToGlobal(pos)); });
        pgc1_->addTab(view, QString::fromUtf8(caption));
        return view;
    };
    SG_Product_ = addPage(&product_, "SG_Product", "Продукция");
    SG_Saler_ = addPage(&saler_, "SG_Saler", "Поставщик ");
    SG_Proizv_ = addPage(&proizv_, "SG_Proizv", "Производитель");
    SG_Prod_ = addPage(&producer_, "SG_Prod", "Производитель");
    // The hidden page keeps its place, so producers stay at index 3. Removing the tab would shift
    // them to 2 and break each switch and test on the index here.
    pgc1_->setTabVisible(2, false);
    top->addWidget(pgc1_, 1);

    connect(pgc1_, &QTabWidget::currentChanged, this, &TfmRef::pgc1Change);
    connect(Button1_, &QPushButton::clicked, this, &TfmRef::Button1Click);
    connect(btn_Find_, &QPushButton::clicked, this, &TfmRef::btn_FindClick);
    connect(btn_AddR_, &QPushButton::clicked, this, &TfmRef::btn_AddRClick);
    connect(btn1_, &QPushButton::clicked, this, &TfmRef::btn1Click);
    connect(btn_CopyR_, &QPushButton::clicked, this, &TfmRef::btn_CopyRClick);
    connect(btn_EditR_, &QPushButton::clicked, this, &TfmRef::btn_EditRClick);
    connect(btn_RefR_, &QPushButton::clicked, this, &TfmRef::btn_RefRClick);
    connect(btn_Imp_, &QPushButton::clicked, this, &TfmRef::btn_ImpClick);
    connect(N2_, &QAction::triggered, this, &TfmRef::N2Click);
    connect(N1_, &QAction::triggered, this, &TfmRef::N1Click);
    connect(N4_, &QAction::triggered, this, &TfmRef::N4Click);
    connect(mni_RefSal_, &QAction::triggered, this, &TfmRef::mni_RefSalClick);
}

TfmRef::~TfmRef() {
    // The views read the grids, which are members: they go first.
    delete pgc1_;
    // Both are also children of this widget. Deleting them now detaches them from it, so they are
    // not deleted twice, and they go while the port objects they were given still exist. Either
    // may be null if it was never opened.
    delete card_;
    delete dbfImport_;
}

// Null for dialogs or desktop brings back the Qt port; null for the bar means no progress is
// shown. An import screen already made gets the new ports here, a later one gets them in
// DbfImport.
void TfmRef::SetPorts(FileDialogs* dialogs, Desktop* desktop, Progress* bar) {
    dialogs_ = dialogs ? dialogs : ownDialogs_.get();
    desktop_ = desktop ? desktop : ownDesktop_.get();
    bar_ = bar;
    if (dbfImport_) dbfImport_->SetPorts(dialogs_, bar_);
}

TfmQuery& TfmRef::Card() {
    if (!card_) {
        card_ = new TfmQuery(st_, msg_, this);
        // Runs once per screen, so a hook assigned after the first call of Card has no effect.
        if (SetupCard) SetupCard(*card_);
    }
    return *card_;
}

// Without an open reference database the grids keep what they show. The hidden page's grid is not
// filled.
void TfmRef::FillGrids() {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref) return;
    FillProductReferenceGrid(product_, *ref);
    FillSalerReferenceGrid(saler_, *ref, st_.CurDBeg);
    FillProducerReferenceGrid(producer_, *ref);
    for (TGridView* v : {SG_Product_, SG_Saler_, SG_Prod_}) v->AutoSizeColumns();
}

void TfmRef::FormShow() {
    FillGrids();
    // Called by hand because showing the screen does not change the tab and so sends no signal. It
    // must follow the fill, since it focuses the first data row.
    pgc1Change(pgc1_->currentIndex());
}

// Refills only the page shown, so a search among suppliers leaves the product rows as they were.
// Any index without a searchable grid leaves before the columns are sized.
void TfmRef::SearchActiveGrid(const std::string& text) {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref) return;
    switch (pgc1_->currentIndex()) {
    case 0:
        FillProductReferenceGrid(product_, *ref, text);
        break;
    case 1:
        FillSalerReferenceGrid(saler_, *ref, st_.CurDBeg, text);
        break;
    case 3:
        FillProducerReferenceGrid(producer_, *ref, text);
        break;
    default:
        return;
    }
    ActiveView()->AutoSizeColumns();
}

// Null for the hidden page or when no tab is current; on pages 0 and 1 it is never null, which the
// menu handlers rely on when they test the page before using the grid.
TextGrid* TfmRef::ActiveGrid() {
    switch (pgc1_->currentIndex()) {
    case 0: return &product_;
    case 1: return &saler_;
    case 3: return &producer_;
    default: return nullptr;
    }
}

TGridView* TfmRef::ActiveView() {
    switch (pgc1_->currentIndex()) {
    case 0: return SG_Product_;
    case 1: return SG_Saler_;
    case 3: return SG_Prod_;
    default: return SG_Proizv_;
    }
}

// Gives -1 when the focus is not on a data row, for instance on a heading, or the page has no
// grid. Callers take any negative value as nothing chosen.
int TfmRef::FocusedRow() {
    TextGrid* g = ActiveGrid();
    const int r = ActiveView()->CurrentRow();
    return g && g->IsDataRow(r) ? r : -1;
}

void TfmRef::pgc1Change(int index) {
    // Looked at again on each page change and showing, so a find hook set after construction takes
    // effect then.
    btn_Find_->setEnabled(static_cast<bool>(OpenFind));
    btn1_->setEnabled(index != 3);
    if (index == 0) {
        btn_CopyR_->setEnabled(true);
        btn_AddR_->setEnabled(true);
        btn_EditR_->setEnabled(false);
        mni_RefSal_->setEnabled(false);
        // An empty grid has no data row to focus, hence the count test.
        if (product_.DataRowCount() > 0) SG_Product_->FocusCell(2, product_.FirstDataRow());
    } else if (index == 1) {
        btn_EditR_->setEnabled(true);
        btn_AddR_->setEnabled(true);
        mni_RefSal_->setEnabled(true);
        btn_CopyR_->setEnabled(false);
        if (saler_.DataRowCount() > 0) SG_Saler_->FocusCell(kSalGridNameCol, saler_.FirstDataRow());
    } else if (index == 3) {
        btn_AddR_->setEnabled(false);
        btn_CopyR_->setEnabled(false);
        btn_EditR_->setEnabled(false);
    }
}

void TfmRef::Button1Click() {
    if (ShowMain) ShowMain();
}

TfmImportRefDBF& TfmRef::DbfImport() {
    if (!dbfImport_) {
        dbfImport_ = new TfmImportRefDBF(st_, msg_, this);
        dbfImport_->SetPorts(dialogs_, bar_);
        if (SetupDbfImport) SetupDbfImport(*dbfImport_);
    }
    return *dbfImport_;
}

// Leaving the file dialog or naming a file that is not there ends quietly; a file that is not a
// product DBF gets an error message. The grids are refilled however the import window was closed.
void TfmRef::btn1Click() {
    TfmImportRefDBF& fm = DbfImport();
    fm.SelectFirstPage();
    std::string file;
    if (!dialogs_->OpenFile("Выберите файл справочника", "Файл dBase (*.dbf)|*.dbf", "", file) || file.empty())
        return;
    // With an error code the existence test does not throw; a path that cannot be examined counts
    // as absent.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    fm.setWindowTitle(QString::fromStdString(file));
    fm.FileName = file;
    bool product = false;
    try {
        product = IsProductDbf(file);
    } catch (const std::exception&) {
        // A file the DBF class cannot read is no product reference either.
    }
    if (!product) {
        msg_.ShowMsg(kDbfNotProductFile, mkError);
        return;
    }
    TfmImportRefDBF::RunModal(fm);
    FillGrids();
}

void TfmRef::btn_FindClick() {
    if (OpenFind && ActiveGrid()) OpenFind(*ActiveView());
}

// The tab index doubles as the card's page number: 0 is a product, 1 an organisation. Mode 2 with
// a blank declaration opens an empty entry.
void TfmRef::btn_AddRClick() {
    const int page = pgc1_->currentIndex();
    if (page != 0 && page != 1) return;
    TypeRef = fNewRef;
    // Set before the card runs, because it reads TypeRef when saving.
    Card().TypeRef = TypeRef;
    Card().OpenReferenceRequestForm(page, 2, TDeclaration{});
    FillGrids();
}

void TfmRef::btn_CopyRClick() {
    const int r = FocusedRow();
    db::Database* ref = RefConnection(st_).Get();
    if (pgc1_->currentIndex() != 0 || r < 0) return;
    // Tested after the page and row, so the message comes only when there is a product to copy.
    if (!ref) {
        msg_.ShowMsg(kRefDbNotOpen, mkError);
        return;
    }
    TypeRef = fCopyRef;
    // The row is taken out of the grid before the card opens, so the later refill cannot affect
    // it.
    const TDeclaration row = ProductCopyFromGrid(st_, *ref, product_, r);
    Card().TypeRef = TypeRef;
    Card().OpenReferenceRequestForm(0, 0, row);
    FillGrids();
}

void TfmRef::btn_EditRClick() {
    const int r = FocusedRow();
    db::Database* ref = RefConnection(st_).Get();
    if (pgc1_->currentIndex() != 1 || r < 0 || !ref) return;
    TypeRef = fEditRef;
    TDeclaration row;
    // Only the supplier part is filled; the other fields of the declaration keep their defaults.
    row.sal = SalerFromGrid(st_, saler_, r);
    Card().TypeRef = TypeRef;
    Card().OpenReferenceRequestForm(1, 1, row);
    // Only the supplier grid is reloaded, unlike after adding or copying, where FillGrids reloads
    // all three.
    FillSalerReferenceGrid(saler_, *ref, st_.CurDBeg);
    SG_Saler_->AutoSizeColumns();
}

// The page decides which usage marks are synchronised: products on 0, suppliers on 1. On the
// producers page only the unknown references are resolved and the grids refilled.
void TfmRef::btn_RefRClick() {
    db::Database* main = MainConnection(st_).Get();
    db::Database* ref = RefConnection(st_).Get();
    if (!main || !ref) return;
    if (pgc1_->currentIndex() == 0) SyncProductLocRef(*main, *ref, bar_);
    if (pgc1_->currentIndex() == 1) SyncSalerLocRef(*main, *ref, bar_);
    ResolveUnknownReferences(st_, *ref);
    FillGrids();
    if (bar_) bar_->Hide();
}

void TfmRef::btn_ImpClick() {
    TextGrid* grid = ActiveGrid();
    std::string name;
    // The grid is tested first, so no dialog opens for a page without one; an empty name counts as
    // a cancel.
    if (!grid || !dialogs_->SaveFile("", "Экспорт в XLS|*.xls", "", name) || name.empty()) return;
    ExportGridAndReport(name, *grid, 20, *desktop_, msg_);
}

void TfmRef::N2Click() {
    const int page = pgc1_->currentIndex();
    if (page != 0 && page != 1) return;
    TGridView* v = ActiveView();
    // Takes the view's current cell, not the row noted in mouseRow_ that the delete and refresh
    // items use.
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(ActiveGrid()->Cell(v->CurrentCol(), v->CurrentRow())));
}

// Recounts rows and errors for the current period; does nothing while the turnover list is not
// there.
void TfmRef::AfterReferenceChange() {
    // The counters the dashboard shows when it is next shown (the writes told it).
    if (st_.SLOborotKpp) SplitRowsByTypeAndCountErrors(st_, st_.CountErr, *st_.SLOborotKpp, st_.CurDBeg, st_.CurDEnd);
}

void TfmRef::N1Click() {
    db::Database* main = MainConnection(st_).Get();
    db::Database* ref = RefConnection(st_).Get();
    const int page = pgc1_->currentIndex();
    TextGrid* grid = ActiveGrid();
    // The page test must stand before the grid is used: ActiveGrid can be null on other pages, and
    // the short circuit keeps it from being dereferenced.
    if (!main || !ref || (page != 0 && page != 1) || !grid->IsDataRow(mouseRow_)) return;
    // A copy of the texts, because the refill during the delete rewrites the grid they come from.
    const std::vector<std::string> row = GridRowTexts(*grid, mouseRow_);
    TRefRefresh refresh;
    try {
        if (page == 0) {
            // Handed over as a callback, so the delete itself decides when the grid is filled
            // again.
            refresh.RefillGrid = [this, ref] { FillProductReferenceGrid(product_, *ref); };
            DeleteReferenceProduct(st_, *main, *ref, msg_, bar_, row[kProdGridEanCol], row, refresh);
        } else {
            refresh.RefillGrid = [this, ref] { FillSalerReferenceGrid(saler_, *ref, st_.CurDBeg); };
            DeleteReferenceSaler(st_, *main, *ref, msg_, bar_, row[kSalGridKeyCol], row, refresh);
        }
    } catch (const std::exception& e) {
        msg_.ShowMsg(e.what(), mkError);
        return;
    }
    // After a delete the rows below move up: with row 5 gone, the former row 6 is row 5.
    // Forgetting the index keeps a menu opened by keyboard from deleting that neighbour. After an
    // exception it is kept.
    mouseRow_ = -1;
    AfterReferenceChange();
}

void TfmRef::N4Click() {
    db::Database* ref = RefConnection(st_).Get();
    const int page = pgc1_->currentIndex();
    TextGrid* grid = ActiveGrid();
    if (!ref || (page != 0 && page != 1) || !grid->IsDataRow(mouseRow_)) return;
    const std::vector<std::string> row = GridRowTexts(*grid, mouseRow_);
    SystemClock clock;
    TExchangeLog own(clock);
    // The local log serves only when no shared one is supplied. It is declared before the context,
    // so it outlives it.
    TExchangeLog* shared = ExchangeLog ? ExchangeLog() : nullptr;
    TProductUpdateContext ctx(st_, msg_, shared ? *shared : own);
    ctx.SG_Product = &product_;
    ctx.bar = bar_;
    ctx.EnableMainWindow = EnableMainWindow;
    TRecordRefresh outcome = TRecordRefresh::Failed;
    {
        // The main window stays off while the server is asked, on every way out.
        struct TOff {
            // A reference is enough, since the member it points to outlives this block. An unset
            // function is skipped at both ends.
            const std::function<void(bool)>& enable;
            explicit TOff(const std::function<void(bool)>& e) : enable(e) {
                if (enable) enable(false);
            }
            ~TOff() {
                if (enable) enable(true);
            }
        } off(EnableMainWindow);
        // The block ends before any message is shown, so the main window is enabled again by then.
        outcome = page == 0 ? UpdateProductFromServer(ctx, row[kProdGridEanCol], *ref, row)
                            : UpdateSalerFromServer(ctx, row);
    }
    // A declined refresh ends without a recount or message. Both other outcomes recount, the
    // failed one included.
    if (outcome == TRecordRefresh::Declined) return;
    AfterReferenceChange();
    if (outcome == TRecordRefresh::Done)
        msg_.ShowMsg("Обновление справочника выполнено", mkInfo);
    else
        msg_.ShowMsg(kRefRecordUpdateFailed, mkError);
}

// Works from the supplier page but updates products, which is why the context gets the product
// grid. The supplier is passed as name, INN and KPP, in that order.
void TfmRef::mni_RefSalClick() {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref || pgc1_->currentIndex() != 1 || !saler_.IsDataRow(mouseRow_)) return;
    SystemClock clock;
    TExchangeLog own(clock);
    TExchangeLog* shared = ExchangeLog ? ExchangeLog() : nullptr;
    TProductUpdateContext ctx(st_, msg_, shared ? *shared : own);
    ctx.SG_Product = &product_;
    ctx.bar = bar_;
    ctx.EnableMainWindow = EnableMainWindow;
    UpdateSalerProductsFromServer(ctx, *ref,
                                  {saler_.Cell(kSalGridNameCol, mouseRow_), saler_.Cell(kSalGridInnCol, mouseRow_),
                                   saler_.Cell(kSalGridKppCol, mouseRow_)});
}

// Notes the cell under any mouse press, before the context menu can open. A press beside the cells
// is not filtered here; the menu handlers check IsDataRow themselves. The event is passed on, so
// the view still moves its focus.
bool TfmRef::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (TGridView* v : {SG_Product_, SG_Saler_, SG_Proizv_, SG_Prod_}) {
            if (watched != v->viewport()) continue;
            const QModelIndex i = v->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            mouseRow_ = v->GridModel()->RealRow(i);
            mouseCol_ = v->GridModel()->RealCol(i);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The factory runs later, when the screen is needed, and holds the window, state and messenger by
// reference, so these must outlive it; setup is copied.
void RegisterRefScreen(TfmWork& work, TProgramState& state, Messenger& messenger,
                       std::function<void(TfmRef&)> setup) {
    work.RegisterScreen(
        "sb_Ref",
        [&work, &state, &messenger, setup](QWidget* parent) {
            auto* screen = new TfmRef(state, messenger, parent);
            screen->SetPorts(nullptr, nullptr, &work.ProgressWindow());
            screen->ShowMain = [&work] {
                work.sb_MainClick();
                work.JvRoll_DeclExpand();
            };
            screen->EnableMainWindow = [&work](bool on) { work.setEnabled(on); };
            // Runs after the default hooks and ports are in place, so it can replace them.
            if (setup) setup(*screen);
            return screen;
        },
        [](QWidget* screen) {
            if (auto* r = qobject_cast<TfmRef*>(screen)) r->FormShow();
        });
}

} // namespace dh::ui

#include "moc_dfmRef.cpp"
