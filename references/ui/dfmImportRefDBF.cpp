/*
 * Compares a supplier's DBF file with the reference table and lets the user act on the
 * differences. Load is the centre: it refills new_ and cur_ from FileName, and it runs when the
 * screen is shown, after a new file is picked and after either bulk action. SG_NewClick and the
 * cell callbacks complete rows of new_ in place; btn1Click turns the complete ones into add
 * requests, and btn8Click refreshes the products listed in cur_ from the server. The views read
 * the grids directly, so the grids have to outlive them.
 */
#include "references/ui/dfmImportRefDBF.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/Clock.h"
#include "core/OrgDatabase.h"
#include "core/ui/AppSetup.h"
#include "core/ui/GridView.h"
#include "core/ui/QtPorts.h"
#include "exchange/ExchangeLog.h"
#include "exchange/ProductUpdates.h"
#include "references/ProductDbf.h"
#include "references/ProductKinds.h"
#include "references/RefCard.h"
#include "references/RefWrites.h"
#include "references/ui/dfmFNS.h"
#include "references/ui/dfmFiltrProd.h"
#include "core/ui/QtText.h"

namespace dh::ui {

std::function<int(TfmImportRefDBF&)> TfmImportRefDBF::RunModal = [](TfmImportRefDBF& d) { return d.exec(); };

namespace {

constexpr const char* kCaption = "Импорт справочника поставщика";
constexpr const char* kReadFailed = "Ошибка чтения файла справочника DBF";
constexpr const char* kDbfStoreFailed =
    "Ошибка записи в справочник продукции.\n\rНовые записи не добавлены, справочник не изменен";
constexpr std::size_t kProductRequestColumns = 10;  // the columns of MasQueryProd


// Makes a captioned button and appends it to the layout, so the order of the calls is the order on
// screen. The parent widget owns the button.
QPushButton* Button(QWidget* parent, QBoxLayout* lay, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    lay->addWidget(b);
    return b;
}

// EAN13 takes digits only; volume and strength a number with "," or ".".
class TDbfCellDelegate : public QStyledItemDelegate {
public:
    // The view is the parent and so owns the delegate, which keeps view_ valid for as long as the
    // delegate is used.
    TDbfCellDelegate(TGridView* view) : QStyledItemDelegate(view), view_(view) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* le = qobject_cast<QLineEdit*>(w)) {
            // The index counts the view's columns while dnEan counts the grid's, so the column is
            // translated before the two are compared.
            const int col = view_->GridModel()->RealCol(index.column());
            // The EAN13 pattern takes 0 to 13 digits, so a short code can be typed and is left to
            // the later check. The number pattern takes "0,75", "40" or ".5" but not "1.2.3", as
            // it allows one separator. It serves all the columns except dnEan, so a new editable
            // text column would need a case of its own here.
            const QString pattern = col == dnEan ? QStringLiteral("\\d{0,13}") : QStringLiteral("\\d*[.,]?\\d*");
            le->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), le));
        }
        return w;
    }

private:
    TGridView* view_;
};

} // namespace

TfmImportRefDBF::TfmImportRefDBF(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QDialog(parent),
      st_(state),
      msg_(messenger),
      new_(dnColCount, 1, 1, 1),
      cur_(11, 2, 1, 2),
      ownQuery_(3, 2, 1, 1),
      ownDialogs_(std::make_unique<QtFileDialogs>(this)),
      dialogs_(ownDialogs_.get()) {
    setObjectName("fmImportRefDBF");
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(1100, 600);
    // The kind codes are shared program state, so they are filled here when no earlier screen has
    // done it.
    if (!st_.SLFNSCode || st_.SLFNSCode->Empty()) FillFNSCodeList(st_);
    // The grids are laid out before the views are built over them further down.
    SetupDbfImportGrids(cur_, new_);
    PrepareQueryGrid(ownQuery_);

    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8("Выбран справочник: "), this);
    label->setObjectName("lbl_FileName");
    head->addWidget(label);
    le_FileName_ = new QLineEdit(this);
    le_FileName_->setObjectName("le_FileName");
    le_FileName_->setReadOnly(true);
    head->addWidget(le_FileName_, 1);
    btn5_ = Button(this, head, "btn5", "Загрузить новый справочник");
    top->addLayout(head);

    pgcDBF_ = new QTabWidget(this);
    pgcDBF_->setObjectName("pgcDBF");
    // Builds one tab with a grid view above a row for buttons. The new view goes out through the
    // reference parameter, and the returned pair is the page and its button row, for the caller to
    // fill.
    auto page = [this](const char* name, const char* caption, TextGrid* grid, const char* gridName,
                       TGridView*& view) {
        auto* w = new QWidget(pgcDBF_);
        w->setObjectName(name);
        auto* lay = new QVBoxLayout(w);
        view = new TGridView(grid, w);
        view->setObjectName(gridName);
        lay->addWidget(view, 1);
        pgcDBF_->addTab(w, QString::fromUtf8(caption));
        auto* buttons = new QHBoxLayout;
        lay->addLayout(buttons);
        return std::make_pair(w, buttons);
    };
    auto [pageNew, barNew] = page("ts_New", "Новые данные", &new_, "SG_New", SG_New_);
    btn1_ = Button(pageNew, barNew, "btn1", "Добавить новые данные");
    barNew->addStretch();
    btn6_ = Button(pageNew, barNew, "btn6", "Закрыть");
    auto [pageCur, barCur] = page("ts_Cur", "Текущие данные", &cur_, "SG_Cur", SG_Cur_);
    btn8_ = Button(pageCur, barCur, "btn8", "Обновить все записи");
    BitBtn1_ = Button(pageCur, barCur, "BitBtn1", "Сохранение результатов");
    BitBtn1_->setEnabled(false);
    barCur->addStretch();
    btn7_ = Button(pageCur, barCur, "btn7", "Закрыть");
    top->addWidget(pgcDBF_, 1);

    // Only the marked EAN13, volume and strength cells of a new product are typed into.
    SG_New_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    SG_New_->setItemDelegate(new TDbfCellDelegate(SG_New_));
    SG_New_->GridModel()->CanEditCell = [this](int col, int row) { return DbfNewCellEditable(new_, col, row); };
    SG_New_->GridModel()->CellEdited = [this](int col, int row, const std::string& text) {
        // Repeats the test of CanEditCell, so a text that reaches the grid by another way than the
        // editor is refused for the same cells.
        if (!DbfNewCellEditable(new_, col, row)) return false;
        new_.SetCell(col, row, text);
        // Runs after SetCell, because the mark has to be judged on the new text.
        RemarkDbfNewCell(new_, col, row);
        return true;
    };
    // SG_Cur takes typing; only its EAN13 column is read back.
    SG_Cur_->GridModel()->CanEditCell = [this](int, int row) { return cur_.IsDataRow(row); };
    SG_Cur_->GridModel()->CellEdited = [this](int col, int row, const std::string& text) {
        cur_.SetCell(col, row, text);
        return true;
    };

    connect(SG_New_, &QAbstractItemView::clicked, this, [this](const QModelIndex&) {
        SG_NewClick(SG_New_->CurrentCol(), SG_New_->CurrentRow());
    });
    connect(btn1_, &QPushButton::clicked, this, &TfmImportRefDBF::btn1Click);
    connect(btn5_, &QPushButton::clicked, this, &TfmImportRefDBF::btn5Click);
    connect(btn8_, &QPushButton::clicked, this, &TfmImportRefDBF::btn8Click);
    connect(btn6_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn7_, &QPushButton::clicked, this, &QDialog::accept);
}

// C++ destroys the members before the QDialog base deletes its child widgets. Without the explicit
// delete the views would for a moment stand over grids that are already gone.
TfmImportRefDBF::~TfmImportRefDBF() {
    // The views read the grids, which are members: they go first.
    delete pgcDBF_;
}

// A null dialogs goes back to the screen's own Qt dialogs, while a null bar is kept as null and
// passed on so. Neither object is owned here, so both must live as long as the screen uses them.
void TfmImportRefDBF::SetPorts(FileDialogs* dialogs, Progress* bar) {
    dialogs_ = dialogs ? dialogs : ownDialogs_.get();
    bar_ = bar;
}

// Loading on show lets the caller set FileName, the ports and the callbacks between construction
// and RunModal.
void TfmImportRefDBF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfmImportRefDBF::SelectFirstPage() { pgcDBF_->setCurrentIndex(0); }

void TfmImportRefDBF::ShowFileName() {
    le_FileName_->setText(Q(FileName));
    FitFieldToText(*le_FileName_, 200);
}

void TfmImportRefDBF::Load() {
    // Done before the early return, so with no connection or no file name the pages show fresh
    // grids and not the rows of an earlier load.
    SetupDbfImportGrids(cur_, new_);
    db::Database* ref = RefConnection(st_).Get();
    if (!ref || FileName.empty()) return;
    try {
        LoadProductDbf(*ref, FileName, new_, cur_, bar_);
    } catch (const std::exception& e) {
        // The load may have stopped half way with some rows already in the grids; they are set up
        // again so that no partial comparison can be acted on.
        SetupDbfImportGrids(cur_, new_);
        msg_.ShowMsg(std::string(kReadFailed) + "\n" + e.what(), mkError);
    }
    SG_New_->AutoSizeColumns();
    SG_Cur_->AutoSizeColumns();
}

void TfmImportRefDBF::FormShow() {
    ShowFileName();
    Load();
}

// Offers a chooser for a marked cell. A click on a marked kind opens the kind list; a click from
// dnProducer to dnKpp opens the producer list when any of producer, INN or KPP is marked in that
// row. Other clicks do nothing here, and EAN13, volume and strength are typed into the cell.
void TfmImportRefDBF::SG_NewClick(int col, int row) {
    if (!new_.IsDataRow(row)) return;
    if (col == dnKind && DbfCellMarked(new_, col, row)) {
        int code = 0;
        try {
            // An empty or non-numeric cell makes stoi throw, and code stays 0 for the chooser.
            code = std::stoi(new_.Cell(col, row));
        } catch (const std::exception&) {
        }
        const int chosen = TfmFNS::Choose(code, this);
        char buf[16];
        // Kinds are stored as three digits, so 5 becomes "005". A result of 0 or less empties the
        // cell, which then gets the missing colour.
        std::snprintf(buf, sizeof buf, "%03d", chosen);
        new_.SetCell(col, row, chosen > 0 ? std::string(buf) : std::string());
        new_.SetCellColor(col, row, new_.Cell(col, row).empty() ? clDbfMissing : clDbfCorrected);
        return;
    }
    if (col >= dnProducer && col <= dnKpp &&
        (DbfCellMarked(new_, dnProducer, row) || DbfCellMarked(new_, dnInn, row) || DbfCellMarked(new_, dnKpp, row))) {
        const TChosenProducer p = TfmFiltrProd::Choose(st_, this);
        if (!p.Chosen) return;
        // The four values describe one producer and are replaced together, even where only one of
        // them was marked; a mix of two producers would not match any entry.
        new_.SetCell(dnProducer, row, p.Name);
        new_.SetCell(dnInn, row, p.Inn);
        new_.SetCell(dnKpp, row, p.Kpp);
        new_.SetCell(dnAddress, row, p.Address);
        // Cells that were not marked keep their look; only the marked ones are judged again on the
        // new values.
        for (int c = dnProducer; c <= dnAddress; ++c)
            if (DbfCellMarked(new_, c, row)) RemarkDbfNewCell(new_, c, row);
    }
}

// Stores add requests for the new products that TakeDbfNewRow accepts; the other rows are passed
// over. Each accepted row is made into a request in the query grid, offered to the server through
// SendAddition, and gathered in batch. The batch is written in one call after the loop, and the
// file is compared again so that the page shows what is left.
void TfmImportRefDBF::btn1Click() {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref) return;
    TextGrid* query = QueryGrid ? QueryGrid() : nullptr;
    if (!query) query = &ownQuery_;
    // The requests of every taken row, stored together once the server has been asked.
    std::vector<StringMas> batch;
    for (int r = new_.FirstDataRow(); r <= new_.LastDataRow(); ++r) {
        TDbfNewRow row;
        if (!TakeDbfNewRow(new_, r, row)) continue;
        // Cuts the query grid back to its header and footer rows, so the request of the previous
        // row is gone before the next one is added.
        query->SetRowCount(query->FixedRows() + query->FooterRows());
        TRefCardProduct p{row.Name, row.Kind, row.Ean, row.AlcVol, row.Capacity, row.Producer, row.Inn, row.Kpp,
                          row.Address};
        bool hasRequest = false;
        const int requestRow = AddCardRequest(st_, *query, 0, p, TRefCardOrg{}, hasRequest);
        if (!hasRequest) continue;
        if (SendAddition) {
            try {
                SendAddition(requestRow);
            } catch (const std::exception&) {
                // The server could not be asked: the request is still kept here.
            }
        }
        // Gathers the requests inside the loop, after the sending, because the next pass works
        // with the same MasQueryProd again.
        AppendRequests(batch, st_.MasQueryProd, kProductRequestColumns);
    }
    const int count = StoreProductRequestBatch(*ref, batch);
    Load();
    // A negative count means the store failed; 0 is a normal result and is reported as no records
    // added.
    if (count < 0) {
        msg_.ShowMsg(kDbfStoreFailed, mkError);
        return;
    }
    msg_.ShowMsg("Добавлено " + std::to_string(count) + " записей", mkInfo);
}

// Asks the server for the products on the second page. The codes come from column 1 of the grid as
// it stands, so an EAN13 the user has typed over is the one that is asked for; rows with an empty
// code are skipped.
void TfmImportRefDBF::btn8Click() {
    db::Database* ref = RefConnection(st_).Get();
    if (!ref) return;
    std::vector<std::string> eans;
    for (int r = cur_.FirstDataRow(); r <= cur_.LastDataRow(); ++r)
        if (!cur_.Cell(1, r).empty()) eans.push_back(cur_.Cell(1, r));
    SystemClock clock;
    // The clock, the log and the context are declared in this order because each refers to the one
    // before it, and locals are destroyed in reverse.
    TExchangeLog own(clock);
    TExchangeLog* shared = ExchangeLog ? ExchangeLog() : nullptr;
    TProductUpdateContext ctx(st_, msg_, shared ? *shared : own);
    ctx.bar = bar_;
    try {
        UpdateProductsFromServer(ctx, *ref, eans);
    } catch (const std::exception& e) {
        msg_.ShowMsg(e.what(), mkError);
    }
    // Runs after a failure as well, since some products may have been refreshed before it.
    Load();
}

void TfmImportRefDBF::btn5Click() {
    SelectFirstPage();
    std::string file;
    if (!dialogs_->OpenFile("Выберите файл справочника", "Файл dBase (*.dbf)|*.dbf", "", file) || file.empty())
        return;
    // The overload with an error code does not throw for a missing or unreachable path; it gives
    // false, and the current file stays in place.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    FileName = file;
    setWindowTitle(Q(file));
    // Stays false when the check throws, so an unreadable file gets the same message as a DBF of
    // another kind.
    bool product = false;
    try {
        product = IsProductDbf(file);
    } catch (const std::exception&) {
    }
    if (!product) {
        msg_.ShowMsg(kDbfNotProductFile, mkError);
        return;
    }
    ShowFileName();
    Load();
}

} // namespace dh::ui

#include "moc_dfmImportRefDBF.cpp"
