#pragma once
// The register grids without a widget: column captions and layouts, the set-up of a
// grid's columns, the fill of a grid from a list of register rows with the cell checks
// and their colours, the request rows a fill queues for the exchange, the snapshot that
// recognises edited rows, and the texts of the editor's labels, hints, status bar and
// the movement box beside the sales grid. Screens call these and show the TextGrid.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/GlobalConst.h"
#include "core/GridColors.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

class Progress;

// Column captions by column-kind code.
inline constexpr int kColCaptionCount = 60;
extern const std::array<const char*, kColCaptionCount> ArrColCaption;

// Caption of the row-number column, column 0 of every register grid.
inline constexpr const char* kRowNumberCaption = "№";

// Register grid layouts: 0 receipts and returns to supplier, 1 sales, 3 returns from
// buyers and write-offs (LayoutOfTab maps a tab kind onto one of them). A layout is the
// list of caption codes of grid columns 1, 2, ...; the last is the row key.
const std::vector<int>& GridLayout(int layout);

// The columns a layout's grid sums in its footer, gives a fixed width and hides.
struct TGridColumns {
    std::vector<int> Sums;
    std::vector<int> Widths;
    std::vector<int> Hidden;
};
TGridColumns GridColumnsOfLayout(int layout);

// Unhides every column, sizes the grid to the layout and writes "№" and its captions.
void SetGridHeaders(TextGrid& grid, const std::vector<int>& layout);

// How SetupGridColumns sizes the columns: by the texts of the data rows, or by the
// header row (a grid holding a single data row).
enum TGridSizeMode { gsmDataRows, gsmHeaderRow };

// Pixels per character of the automatic column widths and of the fixed-width columns.
inline constexpr int kAutoCharWidth = 8;
inline constexpr int kAutoCellPadding = 8;
inline constexpr int kFixedCharWidth = 10;

// Footer row with the row count in column 0 and the sums of `sums`.
void SetupGridFooter(TextGrid& grid, const std::vector<int>& sums);
// Automatic row numbers, automatic widths, footer, fixed widths (characters of the header
// × 10 px) and hidden columns.
void SetupGridColumns(TGridSizeMode mode, TextGrid& grid, const std::vector<int>& sums,
                      const std::vector<int>& widths, const std::vector<int>& hidden);
// The same by the data rows, of which those from `measuredFrom` on were measured already
// into `widest` (one per grid column, the characters of each column's longest text, as
// FillRegisterRow measures the rows it writes): only the rows before it are read.
void SetupGridColumns(TextGrid& grid, int measuredFrom, std::vector<int> widest, const std::vector<int>& sums,
                      const std::vector<int>& widths, const std::vector<int>& hidden);

// Brush and font of a cell in a state (TCellState); state -1 has none of its own.
struct TCellColors {
    TColor Brush = clNone;
    TColor Font = clNone;
};
TCellColors CellStateColors(int state);
inline constexpr TColor clStateHighlight = 0x00CCFFD1;  // state 4, light green
inline constexpr TColor clStateNegative = 0x00CACAFF;   // state 5, light red

// A row is new while its key (last column) is empty or "NULL" in any case.
bool IsNewGridRow(const TextGrid& grid, int row);
// Stores the state as each cell's object and colours the cell; state -1 gives the cell
// the changed-row colour when the row is new or marked changed, no colour otherwise.
void MarkCells(TextGrid& grid, const std::vector<int>& columns, int state, int row);

// Enables or disables the displayed rows 1 … display count - 2, mapped to real rows,
// inside one update of the grid.
void EnableAllGridRows(TextGrid& grid, bool value);

// Request grid of the exchange window: "Сообщение" in column 1, "Статус" in column 2.
inline constexpr const char* kQueryPrepared = "Запрос подготовлен к отправке";
inline constexpr const char* kQueryEanPrefix = "Запрос кода EAN13 ";
inline constexpr const char* kQueryInnPrefix = "Запрос ИНН ";
// For state 2 only: appends the text to the request grid unless column 1 already holds
// it. An empty data row left at the end of the grid is used before a new one is added.
// True when a row was written; nothing happens without a grid.
bool QueueServerQuery(TextGrid* queryGrid, int state, const std::string& text);

// Requests a fill noted instead of queuing them, for a fill that runs where the request
// grid must not be touched: each text once, in the order the fill asked for it.
// QueueDeferredQueries queues them later as the fill would have.
struct TDeferredQueries {
    std::vector<std::string> Texts;
    std::unordered_set<std::string> Seen;
    void Add(std::string text) {
        if (Seen.insert(text).second) Texts.push_back(std::move(text));
    }
};

struct TRowCells;

// What a fill needs besides the grid and its rows.
struct TGridFillContext {
    explicit TGridFillContext(TProgramState& state, TextGrid* queryGrid = nullptr, Progress* bar = nullptr)
        : st(state), QueryGrid(queryGrid), Bar(bar) {}

    TProgramState& st;
    TextGrid* QueryGrid = nullptr;  // the exchange window's request grid, when it exists
    Progress* Bar = nullptr;        // the progress window, when shown
    // Set while FillRegisterGrid fills an emptied grid and error list: the rows have no
    // entries in the list yet.
    bool FreshRows = false;
    // Creates the exchange window on the first request when QueryGrid is null and hands
    // back its request grid (which is kept in QueryGrid from then on).
    std::function<TextGrid*()> CreateQueryGrid;

    // The request grid's column-1 texts with their rows, made on the fill's first request
    // and kept up to date by the requests it adds, so that each request is looked up by its
    // text rather than by a walk over the grid. Made again when the grid is another one or
    // its row count changed under the fill.
    struct QueryIndex {
        const TextGrid* Grid = nullptr;
        int Rows = -1;
        std::unordered_map<std::string, int> RowOf;
    };
    QueryIndex Queued;
    // Set while FillRegisterGrid runs: the requests it adds reach the request grid's view
    // as one change at the end of the fill rather than one per request.
    bool BatchQueries = false;
    TextGrid* QueryBatch = nullptr;  // the request grid held in one update, if any
    // Set for a fill whose requests are noted there rather than queued: the request grid
    // is then neither created nor read.
    TDeferredQueries* Deferred = nullptr;
    // Set for a fill whose move rows (types 6 and 7) carry their type as their key cell's
    // object.
    bool MarkMoveRows = false;
};
// QueueServerQuery through the context: the request grid is created when needed.
bool QueueServerQuery(TGridFillContext& ctx, int state, const std::string& text);
// The noted requests queued in their order through the context, the request grid's view
// told once at the end; the same rows as the fill that noted them would have queued.
void QueueDeferredQueries(TGridFillContext& ctx, const TDeferredQueries& queries);

// One register row into grid row `gridRow` in the receipts layout (returns to supplier
// use it too); the row's forma and Vol are recomputed on the way.
void FillRegisterRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow);
// The same with the cells' strings kept from row to row: a pass over many rows passes one
// TRowCells for all of them (see its KeepKppChecks). `widest`, when given, takes in the
// length of each text written, as SetupGridColumns measures it.
void FillRegisterRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow,
                     TRowCells& cells, std::vector<int>* widest = nullptr);
// The same in the sales layout; `moves` decides the negative-balance state.
void FillRegisterRowSale(TGridFillContext& ctx, TStringList& errors, const TMoveList& moves, TDeclaration& row,
                         int gridRow, TextGrid& grid);
// The same in the layout of returns from buyers and write-offs.
void FillRegisterRowOther(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid,
                          int gridRow);

// Fills the grid of a tab (TTypeForm) from `rows`, sorted by key as text on the way;
// returns the number of rows with messages in `errors`.
int FillRegisterGrid(TGridFillContext& ctx, TStringList& errors, TextGrid& grid, TRowList& rows,
                     const TMoveList& moves, int tabKind, const std::vector<int>& widths,
                     const std::vector<int>& sums, const std::vector<int>& hidden);
// The same with the tab's own column set-up.
int FillRegisterGrid(TGridFillContext& ctx, TStringList& errors, TextGrid& grid, TRowList& rows,
                     const TMoveList& moves, int tabKind);

// Takes the snapshot of the shown grid into st.MasGridOld.
void GridToStringMatrix(TProgramState& st, const TextGrid& grid);
// Colours and marks one grid row by the snapshot (nothing without one).
RowChange MarkChangedRow(TProgramState& st, int gridRow, TextGrid& grid);
// The snapshot row of a key; -1 when absent.
int FindSnapshotRow(const TProgramState& st, std::string_view key);

// A label of the editor: text and colour.
struct TGridLabel {
    std::string Text;
    TColor Color = clNone;
};
// Hint of a cell by its state; states 4 and 5 leave the label as it was.
void CellErrorHint(const TextGrid& grid, int col, int row, TGridLabel& label);
// The grid's cells show the error of their state as their hint (states 1 to 3; none else).
void SetCellErrorHints(TextGrid& grid);

// The tab's error label and whether the previous/next-error buttons are enabled.
struct TErrLabel {
    TGridLabel Label;
    bool ButtonsEnabled = false;
};
TErrLabel ErrGrid(int tabKind, int count);

// Status bar panels of the editor.
std::string StatusRowText(int gridRow, int dataRows);
std::string StatusKeyText(std::string_view key);
std::string StatusDeletedText(int count);
std::string StatusAddedText(int count);
std::string StatusChangedText(int count);

// The movement box beside the sales grid.
std::string MovementBoxCaption(std::string_view ean13, std::string_view kpp);
// Rows of SLAllDecl of the product at the division reported in the working quarter, in
// date order: date and time in column 1, quantity in column type + 1 (2 … 8); the last
// row sums columns 2 … 8.
void FillMovementRows(const TProgramState& st, TextGrid& grid, std::string_view ean13, std::string_view kpp);
// Opening balance, income, expense and closing balance of the product's movement in
// SLOborotKpp (zeros without one).
std::array<long double, 4> MovementSummary(const TProgramState& st, std::string_view ean13, std::string_view kpp);
void FillMovementSummary(const TProgramState& st, TextGrid& grid, std::string_view ean13, std::string_view kpp);
// Everything the box shows for one row of the sales grid; returns the box caption.
std::string ShowSaleMovement(const TProgramState& st, const TextGrid& salesGrid, int gridRow, TextGrid& rowsGrid,
                             TextGrid& summaryGrid);

} // namespace dh
