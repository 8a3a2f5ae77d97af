#pragma once
// TextGrid: the table every grid-shaped routine works on, without any widget. Rows and
// columns are addressed by their real indexes; the first FixedRows rows are headers,
// the first FixedCols columns fixed (column 0 usually numbers the rows), and an optional
// footer row is always the last real row. Each cell holds a text, one integer object,
// an optional shared payload, colours and an optional check box; each row a colour, a
// font colour and an enabled flag. Column filters decide which data rows are displayed;
// RealRowIndex / DisplRowIndex map between the two numberings. A view reads the grid
// through the display numbering and hears about changes through a GridObserver.
//
// A cell may be merged with the cells right of and below it (one rectangle drawn as one
// cell, its text the first cell's), a row drawn bold, a cell aligned, and a cell may have a
// hint, the text a view shows when the pointer rests on the cell.
//
// Storage: a grid holds hundreds of thousands of rows, so a cell keeps only its text's
// place in the grid's text arena and a small object (8 bytes); payloads, colours, check
// boxes and large objects live beside the row only for the cells that have them. Cell()
// and CellAt() therefore hand out a copy kept in a ring of the grid's own: the reference
// stays valid for the next kReadRing - 1 reads of the same grid (and until the grid goes);
// keep a copy for longer.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/GridColors.h"
#include "core/HugePages.h"

namespace dh {

class GridObserver {
public:
    virtual ~GridObserver() = default;
    // One cell's text, object or colours changed (real coordinates).
    virtual void GridCellChanged(int col, int row) = 0;
    // Rows, columns, filters, hidden columns or many cells at once changed.
    virtual void GridReset() = 0;
};

struct GridCell {
    std::string Text;
    std::int64_t Object = 0;
    std::shared_ptr<void> Data;  // a payload some screens hang on a cell (a product, a movement)
    TColor Color = clNone;
    TColor FontColor = clNone;
    signed char Check = -1;  // -1 no check box, 0 unchecked, 1 checked
};

// The texts of the data cells, by column (from the first non-fixed column), then by data
// row; the last column holds the row key.
using GridMatrix = std::vector<std::vector<std::string>>;

enum class RowChange { New, Changed, Unchanged };

// The same texts as a GridMatrix, kept compactly: one buffer of the texts, row by row,
// and the end of each cell's text in it. A grid of a quarter's rows holds a million
// cells, which as strings of their own cost several times their bytes to make. Taken
// by TextGrid::Snapshot(GridSnapshot&), which reuses the buffers of the one it replaces.
class GridSnapshot {
public:
    GridSnapshot() = default;
    // The key index points into the texts: a copy or a move makes its own on demand.
    GridSnapshot(const GridSnapshot& o) : cols_(o.cols_), rows_(o.rows_), bytes_(o.bytes_), ends_(o.ends_) {}
    GridSnapshot(GridSnapshot&& o) noexcept
        : cols_(o.cols_), rows_(o.rows_), bytes_(std::move(o.bytes_)), ends_(std::move(o.ends_)) {
        o.clear();
    }
    GridSnapshot& operator=(GridSnapshot o) noexcept {
        cols_ = o.cols_;
        rows_ = o.rows_;
        bytes_ = std::move(o.bytes_);
        ends_ = std::move(o.ends_);
        keyRow_.clear();
        indexed_ = false;
        return *this;
    }
    std::size_t size() const { return cols_; }  // columns, as a GridMatrix's size()
    bool empty() const { return cols_ == 0; }
    std::size_t Rows() const { return rows_; }
    // The text of a column (from the first non-fixed one) in a data row (from 0).
    std::string_view Text(std::size_t col, std::size_t row) const;
    // A whole column, as a GridMatrix holds it.
    std::vector<std::string> operator[](std::size_t col) const;
    std::vector<std::string> back() const { return (*this)[cols_ - 1]; }
    // The first row whose last column holds `key`; -1 when absent.
    int FindRow(std::string_view key) const;
    void clear();

private:
    friend class TextGrid;
    std::size_t cols_ = 0, rows_ = 0;
    // Megabytes for a quarter's grid, taken when the grid was just filled: on huge pages,
    // rather than faulted in 4 KiB at a time.
    std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>> bytes_;
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> ends_;  // rows_ * cols_ entries, row by row
    // The rows of the keys, made on the first look-up.
    mutable std::unordered_map<std::string_view, int> keyRow_;
    mutable bool indexed_ = false;
};

// A rectangle of merged cells in real coordinates, both ends included.
struct GridSpan {
    int Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
    int Cols() const { return Col2 - Col1 + 1; }
    int Rows() const { return Row2 - Row1 + 1; }
    bool Contains(int col, int row) const { return col >= Col1 && col <= Col2 && row >= Row1 && row <= Row2; }
    bool operator==(const GridSpan&) const = default;
};

// How a cell's text sits in it; Default leaves it to the view.
enum class CellAlign : signed char { Default = -1, Left = 0, Right = 1, Center = 2 };

class TextGrid {
public:
    // The drop-down entry that removes a column's filter.
    static constexpr const char* kClearFilter = "Очистить";

    TextGrid(int colCount = 2, int rowCount = 2, int fixedCols = 1, int fixedRows = 1);
    TextGrid(const TextGrid&) = delete;
    TextGrid& operator=(const TextGrid&) = delete;

    void SetObserver(GridObserver* observer) { observer_ = observer; }
    GridObserver* Observer() const { return observer_; }
    // Changes between BeginUpdate and EndUpdate reach the observer as one reset.
    void BeginUpdate();
    void EndUpdate();

    // --- size ---
    int ColCount() const { return cols_; }
    void SetColCount(int n);
    // All real rows: fixed, data and footer. Growing or shrinking keeps the footer last.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    void SetRowCount(int n);
    // Room for `n` rows in all, for a fill that adds its rows one at a time: the rows'
    // array is then made once rather than grown by copies.
    void ReserveRows(int n);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int n);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int n);
    bool HasFooter() const { return footer_; }
    void SetFooter(bool on);
    int FooterRows() const { return footer_ ? 1 : 0; }
    int FooterRow() const { return footer_ ? RowCount() - 1 : -1; }
    int FirstDataRow() const { return fixedRows_; }
    int LastDataRow() const { return RowCount() - FooterRows() - 1; }
    int DataRowCount() const;
    bool IsDataRow(int row) const { return row >= fixedRows_ && row <= LastDataRow(); }
    bool ValidCell(int col, int row) const { return col >= 0 && col < cols_ && row >= 0 && row < RowCount(); }

    // --- cells (real coordinates; reads outside the grid give empty values) ---
    const std::string& Cell(int col, int row) const;
    // The text stored in a cell, without a copy: no automatic row number and no footer sum
    // (those are made when Cell asks for them). Valid until the grid changes.
    std::string_view TextView(int col, int row) const;
    void SetCell(int col, int row, std::string_view text);
    // SetCell(firstCol + i, row, texts[i]) for every text, the row's cells found once.
    void SetCells(int row, int firstCol, std::span<const std::string> texts);
    // The same from views of texts that someone else holds.
    void SetCellViews(int row, int firstCol, std::span<const std::string_view> texts);
    // Where a cell's text comes from: field `Field` (below kSharedFields) of the record at
    // `Record`; no record for a text made for the cell.
    static constexpr int kSharedFields = 7;
    struct TextSource {
        const void* Record = nullptr;
        std::uint8_t Field = 0;
    };
    // The same with the texts' sources. Between BeginSharedTexts and EndSharedTexts the
    // cells of one source share one copy of its text: the caller promises that a source
    // stands for one text all the while (a field of a record the rows hold, which nothing
    // changes meanwhile). A fill of a quarter's rows repeats each product's and supplier's
    // texts on every row of theirs.
    void SetCells(int row, int firstCol, std::span<const std::string> texts, std::span<const TextSource> sources);
    void SetCellViews(int row, int firstCol, std::span<const std::string_view> texts,
                      std::span<const TextSource> sources);
    // Cells firstCol .. firstCol + count - 1 of row `to` take the texts of row `from`'s
    // cells of those columns, sharing their bytes rather than storing them again (a row
    // repeated in another block of a printed table); their objects stay.
    void ShareRowTexts(int from, int to, int firstCol, int count);
    void BeginSharedTexts();
    void EndSharedTexts();
    // Asks the processor for where the texts of `record` are kept while texts are shared,
    // for a fill that writes the record's fields a few rows on.
    void PrefetchSharedTexts(const void* record) const;
    std::int64_t Object(int col, int row) const;
    void SetObject(int col, int row, std::int64_t object);
    // SetObject(c, row, object) for every column c of `cols`, the row found once.
    void SetObjects(int row, std::span<const int> cols, std::int64_t object);
    const std::shared_ptr<void>& Data(int col, int row) const;
    template <class T>
    std::shared_ptr<T> DataAs(int col, int row) const { return std::static_pointer_cast<T>(Data(col, row)); }
    void SetData(int col, int row, std::shared_ptr<void> data);
    // The cell read as a number ("," or "." as separator); 0 when it is not one.
    long double Float(int col, int row) const;
    bool TryFloat(int col, int row, long double& value) const;
    // Fixed notation with `decimals` digits and "," as separator.
    void SetFloat(int col, int row, long double value, int decimals = 5);
    TColor CellColor(int col, int row) const;
    TColor CellFontColor(int col, int row) const;
    void SetCellColor(int col, int row, TColor brush, TColor font = clNone);
    // Room for the colours of `cells` cells of the row, which are about to be set one by one.
    void ReserveCellColors(int row, int cells);
    // Whether any cell of the row has a colour of its own.
    bool HasCellColors(int row) const;
    bool HasCheckBox(int col, int row) const;
    bool IsChecked(int col, int row) const;
    void AddCheckBox(int col, int row, bool checked = false);
    void RemoveCheckBox(int col, int row);
    void SetChecked(int col, int row, bool checked);
    const GridCell& CellAt(int col, int row) const;
    CellAlign Alignment(int col, int row) const;
    void SetAlignment(int col, int row, CellAlign align);

    // --- merged cells ---
    // Merges `cols` x `rows` cells from (col, row), cut to the grid; a 1 x 1 merge undoes
    // the one starting there. The merge belongs to its first cell: it moves with that
    // cell's row and goes with it. Merges must not overlap.
    void MergeCells(int col, int row, int cols, int rows);
    void SplitCells(int col, int row) { MergeCells(col, row, 1, 1); }
    // The merge covering a cell; the cell itself when it lies in none.
    GridSpan SpanAt(int col, int row) const;
    bool IsMerged(int col, int row) const { return SpanAt(col, row) != GridSpan{col, row, col, row}; }
    // Every merge in real rows first..last (all rows by default), by its first cell.
    std::vector<GridSpan> Merges(int first = 0, int last = -1) const;

    // --- hints ---
    // The hint of a cell: the grid's own hint source when it has one, else the cell's text
    // when cell hints are on (a cut text can be read whole); empty for none. Header rows
    // have none.
    std::string CellHint(int col, int row) const;
    void SetCellHints(bool on) { cellHints_ = on; }
    bool CellHints() const { return cellHints_; }
    // A screen's own hint texts (real coordinates); an empty result shows none.
    std::function<std::string(int col, int row)> HintSource;

    // --- rows ---
    TColor RowColor(int row) const;
    TColor RowFontColor(int row) const;
    void SetRowColor(int row, TColor color, TColor font = clNone);
    bool RowEnabled(int row) const;
    void SetRowEnabled(int row, bool enabled);
    // A row drawn in bold (group and total rows).
    bool RowBold(int row) const;
    void SetRowBold(int row, bool bold);
    // The change mark: integer object 1 in column 0.
    bool RowChanged(int row) const { return Object(0, row) == 1; }
    void SetRowChanged(int row, bool changed) { SetObject(0, row, changed ? 1 : 0); }
    // Inserts empty rows at a real index, kept between the fixed rows and the footer.
    // New rows are displayed whatever the filter until the next ApplyFilter.
    void InsertRows(int row, int count = 1);
    // Removes data rows only: fixed rows and the footer never go.
    void RemoveRows(int row, int count = 1);
    // A new data row before the footer; its real index.
    int AddRow();
    // Removes every data row: the headers and the footer stay.
    void ClearRows();
    // Empties every cell outside the fixed rows and columns (texts, objects, colours);
    // the rows stay.
    void ClearNormalCells();
    // Empties every cell, headers included, and every row attribute.
    void Clear();
    // Swaps two data rows with everything they carry.
    void SwapRows(int a, int b);

    // --- columns ---
    // Row 0 := captions from column 0; the column count grows to fit them.
    void SetHeaders(const std::vector<std::string>& captions);
    void HideColumn(int col);
    void UnhideColumn(int col);
    void UnhideAllColumns();
    bool IsHiddenColumn(int col) const;
    // Visible columns in order (what a view shows).
    std::vector<int> VisibleColumns() const;
    // Width in pixels for a view; 0 lets the view size the column.
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);

    // --- automatic row numbers: column 0 of each displayed data row reads 1, 2, ... ---
    void SetAutoNumber(bool on);
    bool AutoNumber() const { return autoNumber_; }

    // --- footer: column 0 counts the displayed data rows, sum columns add them up ---
    void SetFooterSums(std::vector<int> columns);
    const std::vector<int>& FooterSums() const { return sumCols_; }
    void SetFooterDecimals(int decimals);

    // --- column filters ---
    // A condition per column: "" none; "<0", ">=1,5", "<>x", "=x": comparisons (numeric
    // when the operand is a number); a text with * or ? is a case-insensitive wildcard;
    // any other text matches the cell ignoring case. Conditions apply to the data rows
    // while the filter is active, and again whenever it is applied.
    void SetFilter(int col, std::string condition);
    const std::string& Filter(int col) const;
    void ClearFilter(int col);
    void ClearFilters();
    bool HasFilters() const;
    void SetFilterActive(bool on);
    bool FilterActive() const { return filterActive_; }
    void ApplyFilter();
    static bool MatchesCondition(std::string_view cell, std::string_view condition);
    // Columns that offer a filter drop-down.
    void SetFilterColumns(std::vector<int> columns);
    bool OffersFilter(int col) const;
    // A fixed drop-down list for a column in place of its values.
    void SetFilterList(int col, std::vector<std::string> entries);
    // The drop-down entries: the fixed list, else kClearFilter and the distinct texts
    // of the column's data rows in case-insensitive order.
    std::vector<std::string> FilterValues(int col) const;

    // --- displayed rows ---
    // Fixed rows, then the data rows passing the filter, then the footer.
    int DisplayRowCount() const;
    int RealRowIndex(int displayRow) const;  // -1 outside
    int DisplRowIndex(int realRow) const;    // -1 when filtered out or outside
    bool RowShown(int realRow) const { return DisplRowIndex(realRow) >= 0; }

    // --- change detection ---
    // Every data row's texts from the first non-fixed column, real rows in order.
    GridMatrix Snapshot() const;
    // The snapshot row whose last column holds `key`; -1 when absent.
    static int FindSnapshotRow(const GridMatrix& snapshot, std::string_view key);
    // A row with an empty or "NULL" key is new; otherwise it is changed when its row in
    // the snapshot exists and differs in some cell.
    RowChange CompareWithSnapshot(const GridMatrix& snapshot, int row) const;
    // New: changed-row colour. Changed: changed-row colour, black font, mark 1.
    // Unchanged (or absent from the snapshot): no colour, black font, no mark.
    RowChange MarkBySnapshot(const GridMatrix& snapshot, int row);
    // The same with the compact snapshot.
    void Snapshot(GridSnapshot& into) const;
    // The same for a snapshot of this grid's rows in which only the data rows `rows` (real
    // rows, in any order) may hold other texts since it was taken: their texts are written
    // over, the others' kept as they lie. False, with `into` unchanged, when `into` does
    // not have this grid's rows and columns or a listed row's key is not its snapshot row's.
    bool SnapshotRows(GridSnapshot& into, std::vector<int> rows) const;
    RowChange CompareWithSnapshot(const GridSnapshot& snapshot, int row) const;
    RowChange MarkBySnapshot(const GridSnapshot& snapshot, int row);

    // How many Cell() / CellAt() results stay valid at once.
    static constexpr int kReadRing = 256;

private:
    // A cell's text (offset and length in the arena) and its object when it fits a byte.
    struct Slot {
        std::uint32_t Off = 0;
        std::uint16_t LenLow = 0;
        std::uint8_t LenHigh = 0;
        std::int8_t Obj = 0;  // kBigObject: the object is in the cell's extra
        std::uint32_t Len() const { return LenLow | static_cast<std::uint32_t>(LenHigh) << 16; }
    };
    static constexpr std::int8_t kBigObject = -128;
    // A cell's colours, kept for the cells that have any.
    struct CellColors {
        std::int32_t Col = 0;
        TColor Color = clNone;
        TColor FontColor = clNone;
    };
    // What a few cells carry besides: a large object, a payload, a check box.
    struct Extra {
        int Col = 0;
        signed char Check = -1;
        CellAlign Align = CellAlign::Default;
        std::uint16_t SpanCols = 1;  // a merge starting at this cell: its size
        std::uint16_t SpanRows = 1;
        std::int64_t Object = 0;
        std::shared_ptr<void> Data;
    };
    struct Row {
        Slot* Slots = nullptr;  // ColCount entries from the grid's slot pool; null while the row is empty
        std::vector<CellColors> Colors;
        std::unique_ptr<std::vector<Extra>> Extras;
        TColor Color = clNone;
        TColor FontColor = clNone;
        bool Enabled = true;
        bool FilteredOut = false;
        bool Bold = false;
    };
    template <class Text>
    void SetCellsFrom(int row, int firstCol, std::span<const Text> texts, std::span<const TextSource> sources);
    void InsertEmptyRows(int at, int count);
    Slot* MutableSlot(int col, int row);
    const Slot* SlotAt(int col, int row) const;
    const Extra* ExtraAt(int col, int row) const;
    const CellColors* ColorsAt(int col, int row) const;
    Extra* MutableExtra(int col, int row);
    std::string_view View(const Slot& s) const;
    std::string_view CellView(int col, int row) const;  // what Cell() gives
    void StoreText(Slot& s, std::string_view text);
    void StoreShared(Slot& s, std::string_view text, const TextSource& source);
    void ForgetSharedTexts();
    void DropText(const Slot& s);
    void ResetArena();
    void MaybeCompact();
    std::string& NextRead() const;
    void CellChanged(int col, int row);
    void Reset();
    void Invalidate() const;
    void EnsureMap() const;
    bool IsSumColumn(int col) const;
    const std::string& FooterText(int col) const;
    template <class Snap, class Find, class At>
    RowChange CompareWith(const Snap& snapshot, int row, Find find, At at) const;
    RowChange Mark(RowChange change, int row);

    int cols_ = 0;
    int fixedCols_ = 0;
    int fixedRows_ = 0;
    bool footer_ = false;
    // A grid of a quarter's rows holds megabytes of them: the array comes on huge pages.
    std::vector<Row, HugePageAllocator<Row>> rows_;
    std::vector<bool> hidden_;
    std::vector<int> widths_;
    std::vector<std::string> filters_;
    std::vector<int> filterCols_;
    std::vector<std::pair<int, std::vector<std::string>>> filterLists_;
    std::vector<int> sumCols_;
    int footerDecimals_ = 5;
    bool filterActive_ = false;
    bool autoNumber_ = false;
    bool cellHints_ = false;
    bool merged_ = false;  // a merge was made since the last Clear
    int tallestMerge_ = 1;  // rows of the tallest merge made since the last Clear
    GridObserver* observer_ = nullptr;
    int updates_ = 0;
    bool pendingReset_ = false;

    // A block of the text arena: from the heap while small, on huge pages from 2 MiB.
    struct Chunk {
        char* Data = nullptr;
        std::size_t Size = 0;
        explicit Chunk(std::size_t size);
        Chunk(Chunk&& o) noexcept;
        Chunk& operator=(Chunk&& o) noexcept;
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        ~Chunk();
    };
    void AddChunk(std::size_t len);
    // The size of the block of slots or texts that follows one of `last` bytes (0: none yet).
    std::size_t NextBlockSize(std::size_t last) const;

    // The rows' slots: arrays of ColCount slots cut from blocks that double in size up to
    // 2 MiB (those on huge pages; a grid of many cells takes 2 MiB at once); a row's array
    // goes back to a free list when the row goes, and Clear starts cutting from the first
    // block again.
    Slot* NewRowSlots();
    void FreeRowSlots(Row& r);
    void ResetSlotPool();
    std::vector<Chunk> slotBlocks_;
    std::size_t slotBlock_ = 0;     // the block being cut
    std::size_t slotBlockUsed_ = 0; // bytes cut from it
    std::vector<Slot*> freeSlots_;

    // The texts: chunks that double in size up to 2 MiB as the slots' blocks do (a longer
    // text gets a chunk of its own); a slot's offset is the chunk index times 2 MiB plus the
    // place in it. Replaced texts stay until the arena is compacted. The chunks a grid
    // emptied are used again, smallest first, before new ones are taken.
    std::vector<Chunk> chunks_;
    std::vector<Chunk> spareChunks_;  // the last one is used first
    std::size_t chunkUsed_ = 0;        // bytes used in the last chunk
    std::size_t arenaBytes_ = 0;       // bytes ever stored since the last compaction
    std::size_t liveBytes_ = 0;        // bytes of the texts the cells hold now (a shared text once per cell)

    // While texts are shared: the stored texts of each record's fields (a length of 0 for
    // none yet), by the record's address in an open-addressed table (Key 0 is a free place).
    // One record's texts fill one cache line.
    struct alignas(64) SharedSlot {
        std::uintptr_t Key = 0;
        Slot Texts[kSharedFields];
    };
    // Megabytes for a fill of many records: on huge pages, and of 2 MiB at once in a grid
    // of many cells, rather than faulted in 4 KiB at a time as it doubles.
    std::vector<SharedSlot, HugePageAllocator<SharedSlot>> shared_;
    std::size_t sharedCount_ = 0;
    std::uintptr_t lastSharedKey_ = 0;  // the record looked up last (0 for none) and its place
    std::size_t lastShared_ = 0;
    bool sharing_ = false;

    mutable std::vector<std::string> readRing_;
    mutable std::vector<GridCell> cellRing_;
    mutable unsigned readPos_ = 0, cellPos_ = 0;

    // Derived lazily from the rows' filter flags.
    mutable bool mapDirty_ = true;
    // Of 2 MiB at once on huge pages in a grid of many rows (see EnsureMap).
    mutable std::vector<int, HugePageAllocator<int>> shown_;     // display row -> real row
    mutable std::vector<int, HugePageAllocator<int>> displOf_;   // real row -> display row or -1
    mutable bool footerDirty_ = true;
    mutable std::vector<std::string> footerTexts_;
};

} // namespace dh
