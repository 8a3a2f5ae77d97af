#include "register/RegisterGrids.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/DateTime.h"
#include "core/HugePages.h"
#include "core/Progress.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

const std::array<const char*, kColCaptionCount> ArrColCaption = {
    "КПП объекта",  // 0
    "№ накладной",  // 1
    "№ акта о браке",  // 2
    "Дата накладной",  // 3
    "Дата продажи",  // 4
    "Дата возврата",  // 5
    "Дата акта о браке",  // 6
    "ИНН поставщика",  // 7
    "КПП поставщика",  // 8
    "Наименование поставщика",  // 9
    "Код продукции EAN13",  // 10
    "Наименование продукции",  // 11
    "Кол-во",  // 12
    "№ ТД",  // 13
    "ИНН производителя",  // 14
    "КПП производителя",  // 15
    "Расход",  // 16
    "Остаток К.П.",  // 17
    "Объем, дал",  // 18
    "Наименование производ.",  // 19
    "Код АП",  // 20
    "% спирта",  // 21
    "Емккость",  // 22
    "Адрес поставщика",  // 23
    "Приход",  // 24
    "Остаток Н.П.",  // 25
    "Прочее",  // 26
    "Расход, дал",  // 27
    "Остаток, дал",  // 28
    "PK",  // 29
    "Код АП",  // 30
    "Ф.",  // 31
    "Возврат поставщику",  // 32
    "Возврат от покупателей",  // 33
    "Брак",  // 34
    "Итого",  // 35
    "Остаток, шт",  // 36
    "Приход, дал",  // 37
    "Возврат востовщику, дал",  // 38
    "Итого, дал",  // 39
    "C КПП",  // 40
    "на КПП",  // 41
    "Перемещ.-",  // 42
    "Перемещ.+",  // 43
    "Дата перемещ.",  // 44
    "Индивид.",  // 45
    "Серия",  // 46
    "Номер",  // 47
    "Дата начала лицензии",  // 48
    "Дата окончания лицензии",  // 49
    "Кем выдана",  // 50
    "Собственный",  // 51
    "Приход, XML,  дал",  // 52
    "Разница",  // 53
    "Остаток со старыми АМ",  // 54
    "Время",  // 55
    "Расход за квартал",  // 56
    "Текущий расход",  // 57
    "Код региона",  // 58
    "Адрес пр-ля",  // 59
};

namespace {

// Characters, not bytes: the captions are Cyrillic.
int Utf8Length(std::string_view s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A row key that makes the row new: empty or "NULL" in any case.
bool IsNewKey(std::string_view key) {
    key = Trimmed(key);
    return key.empty() || SameTextAscii(key, "NULL");
}

const TMove* FindMovement(const TMoveList* moves, std::string_view kpp, std::string_view ean) {
    if (!moves) return nullptr;
    std::string key(kpp);
    key += ean;
    return FindMoveByKey(*moves, key);
}

// The movement of a sale's division and product.
const TMove* SaleMovement(const TMoveList& moves, const TDeclaration& row) {
    return FindMovement(&moves, row.SelfKpp.str(), row.product->EAN13.str());
}

// Asks the processor for what the fill of the rows ahead reads: the row 16 items further
// down, the product and supplier fields of the row 8 items down (whose own memory has
// come by then), and the long texts of those records 4 items down.
void PrefetchFillAhead(const TRowList& rows, int i) {
    auto lines = [](const void* p, std::size_t bytes) {
        const char* c = static_cast<const char*>(p);
        for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(c + off);
    };
    PrefetchRowAhead(rows, i, 16);
    const int n = rows.Count();
    if (i + 8 < n)
        if (const TDecl_Obj* o = rows.Objects(i + 8)) {
            const TProduction& p = o->Data.product.get();
            lines(&p, static_cast<std::size_t>(reinterpret_cast<const char*>(&p.prod.pAddress) -
                                               reinterpret_cast<const char*>(&p)));
            if (o->Data.sal.UseCount() > 0) lines(&o->Data.sal.get(), sizeof(TSaler));
        }
    if (i + 4 < n)
        if (const TDecl_Obj* o = rows.Objects(i + 4)) {
            const TProduction& p = o->Data.product.get();
            __builtin_prefetch(p.Productname.str().data());
            __builtin_prefetch(p.ProductNameF.str().data());
            __builtin_prefetch(p.prod.pName.str().data());
            if (o->Data.sal.UseCount() > 0) __builtin_prefetch(o->Data.sal->sName.str().data());
        }
}

// A division's KPP and an EAN13 as they mostly are, 9 and 13 digits, packed in the order
// of their joined text; false for any other text.
struct TPackedSaleKey {
    std::uint64_t Ean = 0;
    std::uint32_t Kpp = 0;
    std::uint32_t Pair = 0;
};
bool PackDigits(std::string_view s, std::size_t size, std::uint64_t& out) {
    if (s.size() != size) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}
// The joined text of a packed key.
std::string_view SaleKeyText(const TPackedSaleKey& k, char (&buf)[22]) {
    std::uint32_t kpp = k.Kpp;
    for (int i = 8; i >= 0; --i, kpp /= 10) buf[i] = static_cast<char>('0' + kpp % 10);
    std::uint64_t ean = k.Ean;
    for (int i = 21; i >= 9; --i, ean /= 10) buf[i] = static_cast<char>('0' + ean % 10);
    return {buf, sizeof buf};
}

// The places of (division text, product record) pairs, by the two addresses, in an open
// table that doubles when half full: a quarter's sales hold some ten thousand pairs, each
// looked up for every sale of it.
class TPairPlaces {
public:
    // The place of the pair, given `next` when it is new (then true).
    std::pair<std::uint32_t, bool> Place(const void* a, const void* b, std::uint32_t next) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        for (std::size_t at = Hash(a, b) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[at];
            if (!s.A) {
                s = {a, b, next};
                ++count_;
                return {next, true};
            }
            if (s.A == a && s.B == b) return {s.Place, false};
        }
    }

private:
    struct Slot {
        const void* A = nullptr;  // null: a free slot
        const void* B = nullptr;
        std::uint32_t Place = 0;
    };
    static std::size_t Hash(const void* first, const void* second) {
        const auto a = reinterpret_cast<std::uintptr_t>(first), b = reinterpret_cast<std::uintptr_t>(second);
        const std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b + 0x632BE59BD9B4E019ULL + (a << 6));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 1024));
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.A)
                for (std::size_t at = Hash(s.A, s.B) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1))
                    if (!slots_[at].A) {
                        slots_[at] = s;
                        break;
                    }
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// SaleMovement of every row of `rows` (null for an empty item). The load gives the rows of
// one division one text and the rows of one product one record, and rows of the same text
// and record have the same movement: it is found once for each such pair, and the rows'
// texts are not read for it. A movement list in key order is walked once along the pairs'
// keys sorted; a key of another shape, a key the walk does not find, or a list in another
// order is looked up as SaleMovement does.
// Megabytes for a quarter's sales: on huge pages, of 2 MiB at once from many rows on,
// rather than faulted in 4 KiB at a time.
using TSaleMoves = std::vector<const TMove*, HugePageAllocator<const TMove*>>;
TSaleMoves SaleMovements(const TRowList& rows, const TMoveList& moves) {
    const int n = rows.Count();
    constexpr std::size_t kManyRows = std::size_t{1} << 16;
    TSaleMoves out;
    if (static_cast<std::size_t>(n) >= kManyRows)
        out.reserve(std::max(static_cast<std::size_t>(n), kHugePage / sizeof(const TMove*)));
    out.assign(static_cast<std::size_t>(n), nullptr);
    const int count = moves.Count();
    bool ordered = true;
    for (int j = 1; j < count && ordered; ++j)
        ordered = std::string_view(moves.Strings(j - 1)) <= std::string_view(moves.Strings(j));
    // Each pair's place in `pairMove`, and each row's pair.
    TPairPlaces pairs;
    std::vector<const TMove*> pairMove;
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> pairOf(static_cast<std::size_t>(n), 0);
    std::vector<TPackedSaleKey> keys;
    for (int i = 0; i < n; ++i) {
        PrefetchRowAhead(rows, i);
        // A pair met first reads its product's code, which lies anywhere in memory: asked
        // for once the row ahead has come.
        if (i + 8 < n)
            if (const TDecl_Obj* ahead = rows.Objects(i + 8)) __builtin_prefetch(&ahead->Data.product.get().EAN13);
        const TDecl_Obj* o = rows.Objects(i);
        if (!o) continue;
        const auto [place, fresh] =
            pairs.Place(&o->Data.SelfKpp.str(), &o->Data.product.get(), static_cast<std::uint32_t>(pairMove.size()));
        pairOf[static_cast<std::size_t>(i)] = place;
        if (!fresh) continue;
        pairMove.push_back(nullptr);
        std::uint64_t kpp = 0, ean = 0;
        if (ordered && PackDigits(o->Data.SelfKpp.str(), 9, kpp) && PackDigits(o->Data.product->EAN13.str(), 13, ean))
            keys.push_back({ean, static_cast<std::uint32_t>(kpp), place});
        else
            pairMove.back() = SaleMovement(moves, o->Data);
    }
    std::sort(keys.begin(), keys.end(), [](const TPackedSaleKey& a, const TPackedSaleKey& b) {
        return a.Kpp != b.Kpp ? a.Kpp < b.Kpp : a.Ean < b.Ean;
    });
    int j = 0;
    char buf[22];
    for (const TPackedSaleKey& k : keys) {
        // The movements' keys are read one after another, each from memory of its own.
        if (j + 8 < count) __builtin_prefetch(moves.Strings(j + 8).data());
        const std::string_view key = SaleKeyText(k, buf);
        // The first movement not below the key, as the binary search finds it.
        while (j < count && std::string_view(moves.Strings(j)) < key) ++j;
        pairMove[k.Pair] = j < count && moves.Strings(j) == key ? moves.Objects(j) : FindMoveByKey(moves, key);
    }
    for (int i = 0; i < n; ++i)
        if (rows.Objects(i)) out[static_cast<std::size_t>(i)] = pairMove[pairOf[static_cast<std::size_t>(i)]];
    return out;
}

// MarkCells with the row's changed state already known.
void MarkCellsOfRow(TextGrid& grid, const std::vector<int>& columns, int state, int row, bool changed);

// Characters, not bytes, of each column's longest text, measured while a fill writes
// its rows; one per grid column.
using TWidest = std::vector<int>;

// Copies the checked cells into the grid row: texts everywhere (the key cell among them,
// so that MarkCells sees whether the row is new), then states on the cells the fill
// marks, in the order of `marked`. The cells' strings stay for the next row.
void WriteCells(TextGrid& grid, int gridRow, const TRowCells& cells, const std::vector<std::vector<int>>& marked,
                TWidest* widest) {
    const int last = static_cast<int>(cells.Text.size()) - 1;
    if (last < 1) return;
    grid.SetCellViews(gridRow, 1, std::span<const std::string_view>(cells.View).subspan(1),
                      std::span<const TextGrid::TextSource>(cells.Source).subspan(1));
    // Whether the row counts as changed stays the same while its cells are marked (the
    // key and the change mark in column 0 are not touched): asked once.
    const bool changed = IsNewKey(cells.Cell(last)) || grid.RowChanged(gridRow);
    if (changed) {
        // Every marked cell of a new or changed row gets a colour: room for them at once.
        std::size_t coloured = 0;
        for (const auto& group : marked) coloured += group.size();
        grid.ReserveCellColors(gridRow, static_cast<int>(coloured));
    }
    for (const auto& group : marked) MarkCellsOfRow(grid, group, cells.StateOf(group.front()), gridRow, changed);
    // A text has no more characters than bytes: one no longer than the column's widest so
    // far cannot widen it, and its characters are not counted. Nor are those of a field of
    // the row's product measured on an earlier row: the widest took them in then.
    if (widest)
        for (int c = 1; c <= last && c < static_cast<int>(widest->size()); ++c) {
            int& w = (*widest)[static_cast<std::size_t>(c)];
            const std::string_view text = cells.Cell(c);
            if (text.size() <= static_cast<std::size_t>(w)) continue;
            const TextGrid::TextSource& from = cells.Source[static_cast<std::size_t>(c)];
            if (from.Record && from.Record == cells.MeasuredRecord) {
                const auto bit = static_cast<std::uint8_t>(1U << from.Field);
                if (*cells.MeasuredFields & bit) continue;
                *cells.MeasuredFields |= bit;
            }
            w = std::max(w, Utf8Length(text));
        }
}

void StartRow(TextGrid& grid, int gridRow) {
    grid.SetRowColor(gridRow, clNone, grid.RowFontColor(gridRow));
    grid.SetRowChanged(gridRow, false);
    grid.SetRowEnabled(gridRow, true);
}

// Only a missing reference is asked for, and only where a request grid is or can be made:
// the text is built just then.
template <class Text>
void Queue(TGridFillContext& ctx, int state, Text&& text) {
    if (state != csMissing || !(ctx.QueryGrid || ctx.CreateQueryGrid)) return;
    if (ctx.Deferred)
        ctx.Deferred->Add(text());
    else
        QueueServerQuery(ctx, state, text());
}

} // namespace

const std::vector<int>& GridLayout(int layout) {
    static const std::vector<int> receipts = {31, 30, 0, 1, 3, 7, 8, 9, 10, 11, 12, 18, 13, 19, 14, 15, 29};
    static const std::vector<int> sales = {31, 30, 0, 4, 55, 10, 11, 16, 18, 19, 14, 15, 29};
    static const std::vector<int> others = {31, 30, 0, 1, 3, 10, 11, 12, 18, 13, 19, 14, 15, 29};
    switch (layout) {
    case 1: return sales;
    case 3:
    case 4: return others;
    default: return receipts;
    }
}

TGridColumns GridColumnsOfLayout(int layout) {
    switch (layout) {
    case 1: return {{8, 9}, {5, 7}, {10}};
    case 3:
    case 4: return {{8, 9}, {7, 11}, {11}};
    default: return {{11, 12}, {8, 10, 14}, {14}};
    }
}

void SetGridHeaders(TextGrid& grid, const std::vector<int>& layout) {
    grid.BeginUpdate();
    grid.UnhideAllColumns();
    grid.SetColCount(static_cast<int>(layout.size()) + 1);
    std::vector<std::string> captions{kRowNumberCaption};
    for (int code : layout)
        captions.emplace_back(code >= 0 && code < kColCaptionCount ? ArrColCaption[static_cast<std::size_t>(code)] : "");
    grid.SetHeaders(captions);
    grid.EndUpdate();
}

void SetupGridFooter(TextGrid& grid, const std::vector<int>& sums) {
    grid.SetFooter(true);
    grid.SetFooterDecimals(5);
    grid.SetFooterSums(sums);
}

namespace {

// The longest text of each column from column 1 in data rows `from` to `to` (excluded) into
// `widest`, but for the columns of `fixed`, whose widths are set from their captions. Row by
// row: a row's cells lie together, a column's are spread over every row. The texts are read
// where the grid holds them, not copied out; a text of no more bytes than the longest so far
// has no more characters either, and is not counted.
void MeasureDataRows(const TextGrid& grid, int from, int to, std::vector<int>& widest, const std::vector<int>& fixed) {
    std::vector<int> measured;
    for (int c = 1; c < grid.ColCount(); ++c)
        if (std::find(fixed.begin(), fixed.end(), c) == fixed.end()) measured.push_back(c);
    for (int r = from; r < to; ++r)
        for (int c : measured) {
            const std::string_view t = grid.TextView(c, r);
            int& w = widest[static_cast<std::size_t>(c)];
            if (t.size() > static_cast<std::size_t>(w)) w = std::max(w, Utf8Length(t));
        }
}

// SetupGridColumns with the longest text of each column already measured (for the data
// rows from column 1, for the header rows from column 0).
void SetupMeasuredColumns(TGridSizeMode mode, TextGrid& grid, std::vector<int> widest, const std::vector<int>& sums,
                          const std::vector<int>& widths, const std::vector<int>& hidden) {
    grid.BeginUpdate();
    grid.SetAutoNumber(true);
    grid.UnhideAllColumns();
    widest.resize(static_cast<std::size_t>(std::max(grid.ColCount(), 0)), 0);
    if (mode == gsmDataRows && !widest.empty()) {
        // The automatic numbers 1 … the displayed data rows: the widest is the last.
        const int shown = grid.DisplayRowCount() - grid.FixedRows() - grid.FooterRows();
        widest[0] = 0;
        for (int n = shown; n > 0; n /= 10) ++widest[0];
    }
    for (int c = 0; c < grid.ColCount(); ++c)
        grid.SetColWidth(c, widest[static_cast<std::size_t>(c)] * kAutoCharWidth + kAutoCellPadding);
    SetupGridFooter(grid, sums);
    for (int c : widths)
        if (!grid.IsHiddenColumn(c) && c < grid.ColCount())
            grid.SetColWidth(c, Utf8Length(grid.Cell(c, 0)) * kFixedCharWidth);
    for (int c : hidden) grid.HideColumn(c);
    grid.EndUpdate();
}

} // namespace

void SetupGridColumns(TGridSizeMode mode, TextGrid& grid, const std::vector<int>& sums,
                      const std::vector<int>& widths, const std::vector<int>& hidden) {
    std::vector<int> widest(static_cast<std::size_t>(std::max(grid.ColCount(), 0)), 0);
    if (mode == gsmHeaderRow) {
        for (int r = 0; r < grid.FixedRows(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c)
                widest[static_cast<std::size_t>(c)] =
                    std::max(widest[static_cast<std::size_t>(c)], Utf8Length(grid.Cell(c, r)));
    } else {
        MeasureDataRows(grid, grid.FirstDataRow(), grid.LastDataRow() + 1, widest, widths);
    }
    SetupMeasuredColumns(mode, grid, std::move(widest), sums, widths, hidden);
}

void SetupGridColumns(TextGrid& grid, int measuredFrom, std::vector<int> widest, const std::vector<int>& sums,
                      const std::vector<int>& widths, const std::vector<int>& hidden) {
    widest.resize(static_cast<std::size_t>(std::max(grid.ColCount(), 0)), 0);
    MeasureDataRows(grid, grid.FirstDataRow(), std::min(measuredFrom, grid.LastDataRow() + 1), widest, widths);
    SetupMeasuredColumns(gsmDataRows, grid, std::move(widest), sums, widths, hidden);
}

TCellColors CellStateColors(int state) {
    switch (state) {
    case csInput: return {clYellow, clWindowText};
    case csMissing: return {clRed, clWhite};
    case csLicense: return {clLime, clWindowText};
    case csHighlight: return {clStateHighlight, clNone};
    case csNegative: return {clStateNegative, clNone};
    default: return {};
    }
}

bool IsNewGridRow(const TextGrid& grid, int row) {
    // The key column is neither the row number nor a sum: its stored text is the cell's.
    const int last = grid.ColCount() - 1;
    return IsNewKey(last > 0 && grid.IsDataRow(row) ? grid.TextView(last, row) : std::string_view(grid.Cell(last, row)));
}

void MarkCells(TextGrid& grid, const std::vector<int>& columns, int state, int row) {
    const bool plain = !IsMarked(state);
    MarkCellsOfRow(grid, columns, state, row, plain && (IsNewGridRow(grid, row) || grid.RowChanged(row)));
}

namespace {

void MarkCellsOfRow(TextGrid& grid, const std::vector<int>& columns, int state, int row, bool changed) {
    const TCellColors colors = CellStateColors(state);
    const bool plain = !IsMarked(state);
    // Column 0 carries the change mark.
    const auto outside = [&grid](int c) { return c <= 0 || c >= grid.ColCount(); };
    if (std::none_of(columns.begin(), columns.end(), outside)) {
        grid.SetObjects(row, columns, plain ? csNone : state);
        // A plain cell of an unchanged row has no colour: in a row without colours there is
        // none to take off.
        if (plain && !changed && !grid.HasCellColors(row)) return;
        for (int c : columns)
            if (plain)
                grid.SetCellColor(c, row, changed ? clChangedRow : clNone, clNone);
            else
                grid.SetCellColor(c, row, colors.Brush, colors.Font);
        return;
    }
    for (int c : columns) {
        if (outside(c)) continue;
        grid.SetObject(c, row, plain ? csNone : state);
        if (plain)
            grid.SetCellColor(c, row, changed ? clChangedRow : clNone, clNone);
        else
            grid.SetCellColor(c, row, colors.Brush, colors.Font);
    }
}

}  // namespace

void EnableAllGridRows(TextGrid& grid, bool value) {
    grid.BeginUpdate();
    for (int d = 1; d <= grid.DisplayRowCount() - 2; ++d) {
        const int real = grid.RealRowIndex(d);
        if (real >= 0) grid.SetRowEnabled(real, value);
    }
    grid.EndUpdate();
}

bool QueueServerQuery(TextGrid* queryGrid, int state, const std::string& text) {
    if (state != csMissing || !queryGrid) return false;
    TextGrid& g = *queryGrid;
    if (g.ColCount() < 3) g.SetColCount(3);
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(1, r) == text) return false;
    int row = g.LastDataRow();
    if (!g.IsDataRow(row) || !g.Cell(1, row).empty() || !g.Cell(2, row).empty()) row = g.AddRow();
    g.SetCell(1, row, text);
    g.SetCell(2, row, kQueryPrepared);
    return true;
}

bool QueueServerQuery(TGridFillContext& ctx, int state, const std::string& text) {
    if (state != csMissing) return false;
    if (!ctx.QueryGrid && ctx.CreateQueryGrid) ctx.QueryGrid = ctx.CreateQueryGrid();
    if (!ctx.QueryGrid) return false;
    TextGrid& g = *ctx.QueryGrid;
    if (g.ColCount() < 3) g.SetColCount(3);
    TGridFillContext::QueryIndex& ix = ctx.Queued;
    if (ix.Grid != &g || ix.Rows != g.RowCount()) {
        ix.RowOf.clear();
        ix.RowOf.reserve(static_cast<std::size_t>(std::max(g.DataRowCount(), 0)) * 2);
        // The first row of a text is the one the walk would find.
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) ix.RowOf.emplace(g.Cell(1, r), r);
        ix.Grid = &g;
        ix.Rows = g.RowCount();
    }
    if (const auto it = ix.RowOf.find(text); it != ix.RowOf.end()) {
        if (g.IsDataRow(it->second) && g.Cell(1, it->second) == text) return false;
        // The cell was rewritten by someone else: the walk decides, the index is made anew.
        ix.Grid = nullptr;
        return QueueServerQuery(&g, state, text);
    }
    if (ctx.BatchQueries && !ctx.QueryBatch) {
        g.BeginUpdate();
        ctx.QueryBatch = &g;
    }
    int row = g.LastDataRow();
    if (!g.IsDataRow(row) || !g.Cell(1, row).empty() || !g.Cell(2, row).empty()) row = g.AddRow();
    // The reused empty row no longer holds the empty text.
    if (const auto it = ix.RowOf.find(std::string()); it != ix.RowOf.end() && it->second == row) {
        ix.Grid = nullptr;
    }
    g.SetCell(1, row, text);
    g.SetCell(2, row, kQueryPrepared);
    if (ix.Grid) {
        ix.RowOf.emplace(text, row);
        ix.Rows = g.RowCount();
    }
    return true;
}

namespace {
// While one lives, the requests queued through the context reach the request grid's view
// as one change, when the outermost ends.
struct QueryBatch {
    TGridFillContext& ctx;
    const bool was;
    explicit QueryBatch(TGridFillContext& c) : ctx(c), was(c.BatchQueries) { ctx.BatchQueries = true; }
    ~QueryBatch() {
        ctx.BatchQueries = was;
        if (!was && ctx.QueryBatch) {
            ctx.QueryBatch->EndUpdate();
            ctx.QueryBatch = nullptr;
        }
    }
    QueryBatch(const QueryBatch&) = delete;
    QueryBatch& operator=(const QueryBatch&) = delete;
};
} // namespace

void QueueDeferredQueries(TGridFillContext& ctx, const TDeferredQueries& queries) {
    const QueryBatch batch(ctx);
    for (const std::string& text : queries.Texts) QueueServerQuery(ctx, csMissing, text);
}

namespace {

// The fills of one row in each layout, with the cells' strings reused from row to row and
// the sale's movement found beforehand.
void FillReceiptRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow,
                    TRowCells& cells, TWidest* widest) {
    StartRow(grid, gridRow);
    row.forma = FormOfProductCode(row.product->FNSCode);
    row.Vol = row.Amount * 0.1L * row.product->Capacity;
    RegisterRowCells(ctx.st, 0, row, nullptr, cells);
    static const std::vector<std::vector<int>> receipts = {{3},     {4},  {5},  {6, 7, 8},
                                                           {9, 10}, {11}, {12}, {14, 15, 16}};
    static const std::vector<std::vector<int>> others = {{3}, {5}, {6, 7, 8}, {9, 10}, {11}, {12}, {14, 15, 16}};
    CollectRowErrors(0, errors, cells, gridRow, nullptr, ctx.FreshRows);
    WriteCells(grid, gridRow, cells, row.TypeDecl == 1 ? receipts : others, widest);

    Queue(ctx, cells.StateOf(6),
          [&] { return kQueryInnPrefix + row.sal->sInn.str() + "/КПП " + row.sal->sKpp.str(); });
    Queue(ctx, cells.StateOf(9), [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
    if (cells.StateOf(14) != csNone)
        Queue(ctx, csMissing, [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
}

void FillSaleRow(TGridFillContext& ctx, TStringList& errors, const TMove* move, TDeclaration& row, int gridRow,
                 TextGrid& grid, TRowCells& cells, TWidest* widest) {
    StartRow(grid, gridRow);
    RegisterRowCells(ctx.st, 1, row, move, cells);
    static const std::vector<std::vector<int>> marked = {{3}, {4}, {6, 7}, {10, 11, 12}, {8, 9}};
    CollectRowErrors(1, errors, cells, gridRow, move, ctx.FreshRows);
    WriteCells(grid, gridRow, cells, marked, widest);
    // Only the product's own check asks the server; a negative balance is no request. The
    // product's cells hold that check's state unless it found nothing: a missing product
    // is the state there.
    Queue(ctx, cells.StateOf(6), [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
    Queue(ctx, cells.StateOf(10), [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
}

void FillOtherRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow,
                  TRowCells& cells, TWidest* widest) {
    StartRow(grid, gridRow);
    row.forma = FormOfProductCode(row.product->FNSCode);
    row.Vol = row.Amount * 0.1L * row.product->Capacity;
    RegisterRowCells(ctx.st, 3, row, nullptr, cells);
    static const std::vector<std::vector<int>> marked = {{3}, {5}, {6, 7}, {8}, {9}, {11, 12, 13}};
    CollectRowErrors(3, errors, cells, gridRow, nullptr, ctx.FreshRows);
    WriteCells(grid, gridRow, cells, marked, widest);
    Queue(ctx, cells.StateOf(6), [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
    if (cells.StateOf(11) != csNone)
        Queue(ctx, csMissing, [&] { return kQueryEanPrefix + row.product->EAN13.str(); });
}

} // namespace

void FillRegisterRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow) {
    TRowCells cells;
    FillReceiptRow(ctx, errors, row, grid, gridRow, cells, nullptr);
}

void FillRegisterRow(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid, int gridRow,
                     TRowCells& cells, std::vector<int>* widest) {
    if (widest) widest->resize(static_cast<std::size_t>(std::max(grid.ColCount(), 0)), 0);
    FillReceiptRow(ctx, errors, row, grid, gridRow, cells, widest);
}

void FillRegisterRowSale(TGridFillContext& ctx, TStringList& errors, const TMoveList& moves, TDeclaration& row,
                         int gridRow, TextGrid& grid) {
    TRowCells cells;
    FillSaleRow(ctx, errors, SaleMovement(moves, row), row, gridRow, grid, cells, nullptr);
}

void FillRegisterRowOther(TGridFillContext& ctx, TStringList& errors, TDeclaration& row, TextGrid& grid,
                          int gridRow) {
    TRowCells cells;
    FillOtherRow(ctx, errors, row, grid, gridRow, cells, nullptr);
}

int FillRegisterGrid(TGridFillContext& ctx, TStringList& errors, TextGrid& grid, TRowList& rows,
                     const TMoveList& moves, int tabKind, const std::vector<int>& widths,
                     const std::vector<int>& sums, const std::vector<int>& hidden) {
    errors.Clear();
    const int layout = LayoutOfTab(tabKind);
    // The sales' movements are found before the sort, in the order the rows come, which
    // is mostly that of their records in memory, and follow the rows to their places.
    TSaleMoves saleMoves;
    if (layout == 1) {
        const TSaleMoves given = SaleMovements(rows, moves);
        std::vector<std::uint32_t> placeOf;
        SortSLCol(skPk, rows, placeOf);
        if (placeOf.size() == given.size()) {
            // Megabytes for a quarter's sales: on huge pages, as SaleMovements takes them.
            if (given.size() >= (std::size_t{1} << 16)) saleMoves.reserve(std::max(given.size(), kHugePage / sizeof(const TMove*)));
            saleMoves.assign(given.size(), nullptr);
            for (std::size_t i = 0; i < given.size(); ++i) saleMoves[placeOf[i]] = given[i];
        } else {
            saleMoves = SaleMovements(rows, moves);
        }
    } else {
        SortSLCol(skPk, rows);
    }
    // The request grid's view hears of the fill's requests once, when the fill ends.
    const QueryBatch batch(ctx);

    grid.BeginUpdate();
    grid.SetFilterActive(false);
    grid.Clear();
    SetGridHeaders(grid, GridLayout(layout));
    grid.SetFooter(true);
    grid.SetRowCount(rows.Count() + grid.FixedRows() + grid.FooterRows());
    // Cleared, every row is a fresh one and enabled: nothing to enable.

    const bool fresh = ctx.FreshRows;
    ctx.FreshRows = true;
    TRowCells cells;
    // Neither the divisions nor the rows' records change while the fill goes.
    cells.KeepKppChecks = true;
    cells.KeepProductChecks = true;
    cells.KeepFixedTexts = true;
    TWidest widest(static_cast<std::size_t>(grid.ColCount()), 0);
    // The rows of one product, supplier or division repeat its texts: the grid keeps one
    // copy of each field for all of them.
    struct Sharing {
        TextGrid& g;
        explicit Sharing(TextGrid& grid) : g(grid) { g.BeginSharedTexts(); }
        ~Sharing() { g.EndSharedTexts(); }
    };
    std::optional<Sharing> sharing(std::in_place, grid);
    int shownPercent = -1;
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchFillAhead(rows, i);
        // The places of the product's checks and texts lie anywhere in their tables.
        if (i + 8 < rows.Count())
            if (const TDecl_Obj* ahead = rows.Objects(i + 8)) {
                const TProduction* p = &ahead->Data.product.get();
                cells.ProductChecks.Prefetch(p);
                grid.PrefetchSharedTexts(p);
            }
        // A sale reads its movement's balance, which lies anywhere in memory.
        if (layout == 1 && static_cast<std::size_t>(i) + 8 < saleMoves.size())
            PrefetchBalances(saleMoves[static_cast<std::size_t>(i) + 8]);
        TDecl_Obj* obj = rows.Objects(i);
        if (!obj) continue;
        const int gridRow = i + grid.FixedRows();
        switch (layout) {
        case 1:
            FillSaleRow(ctx, errors, saleMoves[static_cast<std::size_t>(i)], obj->Data, gridRow, grid, cells, &widest);
            break;
        case 3: FillOtherRow(ctx, errors, obj->Data, grid, gridRow, cells, &widest); break;
        default: FillReceiptRow(ctx, errors, obj->Data, grid, gridRow, cells, &widest); break;
        }
        if (ctx.MarkMoveRows && (obj->Data.TypeDecl == 6 || obj->Data.TypeDecl == 7))
            grid.SetObject(grid.ColCount() - 1, gridRow, obj->Data.TypeDecl);
        // The bar moves by whole percents: it is told (and the events run) only when its
        // position changes, not for every row of a quarter.
        if (ctx.Bar) {
            const int percent = static_cast<int>(static_cast<long long>(i + 1) * 100 / rows.Count());
            if (percent != shownPercent) {
                StepProgress(*ctx.Bar, i + 1, rows.Count());
                shownPercent = percent;
            }
        }
    }
    sharing.reset();
    ctx.FreshRows = fresh;
    SetupMeasuredColumns(gsmDataRows, grid, std::move(widest), sums, widths, hidden);
    grid.SetFilterActive(true);
    grid.EndUpdate();
    return CountDistinctNames(errors);
}

int FillRegisterGrid(TGridFillContext& ctx, TStringList& errors, TextGrid& grid, TRowList& rows,
                     const TMoveList& moves, int tabKind) {
    const TGridColumns cols = GridColumnsOfLayout(LayoutOfTab(tabKind));
    return FillRegisterGrid(ctx, errors, grid, rows, moves, tabKind, cols.Widths, cols.Sums, cols.Hidden);
}

void GridToStringMatrix(TProgramState& st, const TextGrid& grid) { grid.Snapshot(st.MasGridOld); }

RowChange MarkChangedRow(TProgramState& st, int gridRow, TextGrid& grid) {
    if (st.MasGridOld.empty()) return RowChange::Unchanged;
    // Once in key order the list is kept there (marked sorted, so that what is added goes
    // to its place): an import marks every row it adds and an edit every cell typed, and
    // neither must sort the tab's whole list again each time.
    if (st.SLCurDecl && !st.SLCurDecl->Sorted()) {
        SortSLCol(skPk, *st.SLCurDecl);
        st.SLCurDecl->SetSorted(true);
    }
    return grid.MarkBySnapshot(st.MasGridOld, gridRow);
}

int FindSnapshotRow(const TProgramState& st, std::string_view key) {
    return st.MasGridOld.FindRow(key);
}

namespace {
// The error of a cell's state; null for a state that is no error.
const char* StateError(std::int64_t state) {
    switch (state) {
    case csInput: return "Ошибка ввода";
    case csMissing: return "Ошибка отсутствия данных в базе";
    case csLicense: return "Ошибка лицензии поставщика";
    default: return nullptr;
    }
}
} // namespace

void CellErrorHint(const TextGrid& grid, int col, int row, TGridLabel& label) {
    const std::int64_t state = grid.Object(col, row);
    if (const char* error = StateError(state))
        label = {error, clRed};
    else if (state != csHighlight && state != csNegative)
        label = {"В ячейке нет ошибок", clNone};
}

void SetCellErrorHints(TextGrid& grid) {
    grid.HintSource = [&grid](int col, int row) {
        const char* error = grid.IsDataRow(row) ? StateError(grid.Object(col, row)) : nullptr;
        return error ? std::string(error) : std::string();
    };
}

TErrLabel ErrGrid(int tabKind, int count) {
    static const char* const words[] = {"прихода", "расхода", "возврата поставщикам", "возврата от покупателей",
                                        "брака"};
    const int k = std::clamp(tabKind, 0, 4);
    const std::string head = std::string("В таблице ") + words[k] + " ";
    TErrLabel out;
    out.ButtonsEnabled = count >= 1;
    if (count >= 1)
        out.Label = {head + std::to_string(count) + " ошибок", clRed};
    else
        out.Label = {head + "нет ошибок", clBlack};
    return out;
}

std::string StatusRowText(int gridRow, int dataRows) {
    return "Строка " + std::to_string(gridRow) + " из " + std::to_string(dataRows);
}

std::string StatusKeyText(std::string_view key) {
    if (key.empty()) return "Новая строка декларации";
    return "ID = " + std::string(key);
}

std::string StatusDeletedText(int count) { return "Удалено строк " + std::to_string(count); }
std::string StatusAddedText(int count) { return "Добавлено строк " + std::to_string(count); }
std::string StatusChangedText(int count) { return "Изменено строк " + std::to_string(count); }

std::string MovementBoxCaption(std::string_view ean13, std::string_view kpp) {
    return "EAN " + std::string(ean13) + " КПП " + std::string(kpp);
}

void FillMovementRows(const TProgramState& st, TextGrid& grid, std::string_view ean13, std::string_view kpp) {
    TRowList found(false);
    if (st.SLAllDecl) {
        // The tests that need only the record itself come first: most rows fail on the day
        // or the division, before their product is looked at.
        const TDateTime firstDay = DateOf(st.CurDBeg), lastDay = DateOf(st.CurDEnd);
        for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
            // Each row costs little beside its wait for memory: the rows are asked for as
            // far ahead as the register's other walks over every row ask for them.
            PrefetchRowAhead(*st.SLAllDecl, i, 24);
            TDecl_Obj* o = st.SLAllDecl->Objects(i);
            if (!o) continue;
            const TDeclaration& r = o->Data;
            if (r.TypeDecl < 1 || r.TypeDecl > 7) continue;
            const TDateTime day = DateOf(r.RepDate);
            if (day < firstDay || day > lastDay) continue;
            if (r.SelfKpp.str() != kpp || r.product->EAN13.str() != ean13) continue;
            found.Add(r.pk.str(), o);
        }
    }
    // Date order: the key's text (dd.mm.yyyy) alone would order by the day of the month.
    SortSLCol(skDeclDate, found, CompareDeclDateAsc);

    static const int quantityCaptions[] = {24, 16, 32, 33, 34, 42, 43};
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFooter(false);
    grid.SetFixedRows(1);
    grid.SetFixedCols(0);
    grid.SetColCount(9);
    grid.SetFixedCols(1);
    grid.SetAutoNumber(false);
    grid.SetRowCount(found.Count() + 2);
    std::vector<std::string> headers{kRowNumberCaption, "Дата"};
    for (int code : quantityCaptions) headers.emplace_back(ArrColCaption[static_cast<std::size_t>(code)]);
    grid.SetHeaders(headers);

    std::array<long double, 9> sums{};
    for (int i = 0; i < found.Count(); ++i) {
        const TDeclaration& r = found.Objects(i)->Data;
        const int gridRow = i + 1;
        grid.SetCell(0, gridRow, std::to_string(gridRow));
        grid.SetCell(1, gridRow, DateTimeToStr(r.DeclDate));
        const int col = r.TypeDecl + 1;
        grid.SetFloat(col, gridRow, r.Amount);
        sums[static_cast<std::size_t>(col)] += r.Amount;
    }
    const int sumRow = found.Count() + 1;
    grid.SetCell(1, sumRow, ArrColCaption[35]);
    for (int c = 2; c <= 8; ++c) grid.SetFloat(c, sumRow, OkruglDataDecl(sums[static_cast<std::size_t>(c)]));
    grid.EndUpdate();
}

std::array<long double, 4> MovementSummary(const TProgramState& st, std::string_view ean13, std::string_view kpp) {
    const TMove* m = FindMovement(st.SLOborotKpp.get(), kpp, ean13);
    if (!m) return {0, 0, 0, 0};
    const TDvizenie& d = m->dv;
    return {d.ost0, OkruglDataDecl(d.prih + d.vozv_pokup + d.move_in),
            OkruglDataDecl(d.rash + d.vozv_post + d.brak + d.move_out), d.ost1};
}

void FillMovementSummary(const TProgramState& st, TextGrid& grid, std::string_view ean13, std::string_view kpp) {
    const auto values = MovementSummary(st, ean13, kpp);
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFooter(false);
    grid.SetFixedCols(0);
    grid.SetFixedRows(1);
    grid.SetColCount(4);
    grid.SetRowCount(2);
    grid.SetHeaders({ArrColCaption[25], ArrColCaption[24], ArrColCaption[16], ArrColCaption[17]});
    for (int c = 0; c < 4; ++c) grid.SetFloat(c, 1, values[static_cast<std::size_t>(c)]);
    grid.EndUpdate();
}

std::string ShowSaleMovement(const TProgramState& st, const TextGrid& salesGrid, int gridRow, TextGrid& rowsGrid,
                             TextGrid& summaryGrid) {
    const std::string ean = salesGrid.Cell(6, gridRow);
    const std::string kpp = salesGrid.Cell(3, gridRow);
    FillMovementRows(st, rowsGrid, ean, kpp);
    FillMovementSummary(st, summaryGrid, ean, kpp);
    return MovementBoxCaption(ean, kpp);
}

} // namespace dh
