#pragma once
// Checks of register rows: one error code per row for the counters that stop a
// declaration, cell states for the grids' colours, and the tab error lists built from
// those states.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

class TextGrid;

// Cell states, the integer object of a checked grid cell.
enum TCellState {
    csNone = -1,         // no error
    csInput = 1,         // malformed value
    csMissing = 2,       // not in the reference books
    csLicense = 3,       // supplier licence
    csHighlight = 4,     // a colour the grids support; no check produces it
    csNegative = 5,      // negative balance (sale rows)
};
// A state that counts as a mark (0 is a cell nobody has checked).
inline bool IsMarked(int state) { return state > 0; }

// The placeholder supplier the balance transfer between divisions writes on its
// receipts. Its licence is a fixed record that ran out long ago, so the licence checks
// leave it alone.
bool IsTransferSaler(const TSaler& sal);

int CheckSelfKpp(const TProgramState& st, std::string_view kpp);
int CheckDeclNumber(std::string_view number);
int CheckDateInPeriod(const TProgramState& st, TDateTime date);
int CheckSupplier(const TProgramState& st, const TSaler& sal);
int CheckProduct(const TProduction& product);
int CheckAmount(bool strict, long double value);
int CheckProducer(const TProducer& producer);

// True when the row has an error, left as the only element of st.DeclErrs (emptied
// otherwise). `moves` is the movement list the balance test of a sale looks in.
bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMoveList& moves,
                      TDateTime start, TDateTime end);
// The same with the sale's movement already found (null when it has none).
bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMove* move, TDateTime start,
                      TDateTime end);
// The same again with CheckSelfKpp of the row's division already known, for a pass over
// many rows of few divisions.
bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMove* move, TDateTime start,
                      TDateTime end, int selfKppState);

// Grid layouts of the register tabs: 0 receipts and returns to supplier, 1 sales,
// 3 returns from buyers and write-offs. Tab kinds 2 and 4 use layouts 0 and 3.
int LayoutOfTab(int tabKind);
// Grid columns of each layout, column 0 ("№") included.
int LayoutColumnCount(int layout);

// Values kept by a record's address, in an open table that doubles when half full: a
// fill looks up a product's or division's checks for every row it writes.
template <class V>
class TAddressMap {
public:
    // The value kept for `key`, which stays where it is until the next Put; null for none.
    V* Find(const void* key) {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = Place(key);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[at];
            if (s.Key == key) return &s.Value;
            if (!s.Key) return nullptr;
        }
    }
    // Keeps `value` for a key not kept yet (null is never a key); where it is kept.
    V* Put(const void* key, const V& value) {
        if (!key) return nullptr;
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        std::size_t at = Place(key);
        while (slots_[at].Key) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = {key, value};
        ++count_;
        return &slots_[at].Value;
    }
    std::size_t size() const { return count_; }
    // Asks the processor for the place of `key`, looked up a little later.
    void Prefetch(const void* key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Place(key)]);
    }

private:
    struct Slot {
        const void* Key = nullptr;
        V Value{};
    };
    std::size_t Place(const void* key) const {
        const auto k = reinterpret_cast<std::uintptr_t>(key);
        return static_cast<std::size_t>((k >> 3) * 0x9E3779B97F4A7C15ULL >> 32) & (slots_.size() - 1);
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 16));
        old.swap(slots_);
        count_ = 0;
        for (const Slot& s : old)
            if (s.Key) Put(s.Key, s.Value);
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The cells of one grid row: text and state by grid column (0 is the row number).
// A cell's text is a view: of the cell's own string for a text made for the row, of the
// record's field for a field of a record the row holds (a product's, a supplier's, the
// division's text), which is then not copied. The views stay valid while the records do
// and the cells are not copied (a move keeps them).
struct TRowCells {
    std::vector<std::string> Text;  // the cells' own strings
    std::vector<std::string_view> View;
    std::vector<int> State;
    // Where a shown field lies: its record and the field's number there (no record for a
    // text made for the row), so that a grid sharing texts stores each field's once.
    std::vector<TextGrid::TextSource> Source;

    explicit TRowCells(int columns = 0)
        : Text(static_cast<std::size_t>(columns)), View(static_cast<std::size_t>(columns)),
          State(static_cast<std::size_t>(columns), 0), Source(static_cast<std::size_t>(columns)) {}
    TRowCells(const TRowCells&) = delete;
    TRowCells& operator=(const TRowCells&) = delete;
    TRowCells(TRowCells&&) noexcept = default;
    TRowCells& operator=(TRowCells&&) noexcept = default;
    std::string_view Cell(int c) const {
        return c >= 0 && c < static_cast<int>(View.size()) ? View[static_cast<std::size_t>(c)] : std::string_view();
    }
    int StateOf(int c) const {
        return c >= 0 && c < static_cast<int>(State.size()) ? State[static_cast<std::size_t>(c)] : 0;
    }
    bool Marked(int c) const { return IsMarked(StateOf(c)); }
    // The text is copied into the cell's own string, which keeps its memory from row to row.
    void Set(int c, std::string_view text) {
        std::string& own = Text.at(static_cast<std::size_t>(c));
        own.assign(text.data(), text.size());
        View.at(static_cast<std::size_t>(c)) = own;
        if (static_cast<std::size_t>(c) < Source.size()) Source[static_cast<std::size_t>(c)] = {};
    }
    // A text that lives on while the cells are used: field `fieldNo` (below
    // TextGrid::kSharedFields) of `record`, a record the row holds.
    void Show(int c, const std::string& field, const void* record, int fieldNo) {
        View.at(static_cast<std::size_t>(c)) = field;
        Source.at(static_cast<std::size_t>(c)) = {record, static_cast<std::uint8_t>(fieldNo)};
    }
    void Mark(std::initializer_list<int> cols, int state) {
        for (int c : cols) State.at(static_cast<std::size_t>(c)) = state;
    }

    // While KeepKppChecks is set, CheckSelfKpp of a row's division is made once per
    // division text the rows hold (the text's address: the load gives the rows of one
    // division one text) and kept in KppChecks. For a pass over many rows of few divisions
    // in which neither the division list nor the rows' records change (a grid fill).
    bool KeepKppChecks = false;
    TAddressMap<int> KppChecks;
    // The same for CheckProduct and CheckProducer of a row's product record, kept by the
    // record's address in ProductChecks (product, then producer state), when neither the
    // records nor the texts in them change while the pass goes.
    bool KeepProductChecks = false;
    struct ProductCheck {
        std::pair<int, int> States;
        std::uint8_t Measured = 0;  // the record's fields measured for the widths, a bit each
    };
    TAddressMap<ProductCheck> ProductChecks;
    // Where the row's product keeps its fields measured while ProductChecks holds it (null
    // otherwise): a fill that measures its texts for the column widths measures a field of
    // a record once, as the field's text stays what it was.
    const void* MeasuredRecord = nullptr;
    std::uint8_t* MeasuredFields = nullptr;
    // While KeepFixedTexts is set, the texts of the amounts and volumes written so far are
    // kept in FixedTexts, a place for each by its value: a quarter's rows hold few distinct
    // ones, which are then formatted once for all the rows the cells serve (a fill).
    bool KeepFixedTexts = false;
    struct FixedText {
        long double Value = 0;
        bool Used = false;
        std::uint8_t Size = 0;
        char Text[30] = {};
    };
    std::vector<FixedText> FixedTexts;
};

// The cells a register grid shows for a row in `layout`, with the states the grid fill
// gives them. `moves` decides the negative-balance state of sale rows.
TRowCells RegisterRowCells(const TProgramState& st, int layout, const TDeclaration& row, const TMoveList& moves);
// The same into `cells`, whose strings are reused (a fill passes one for all its rows),
// with the sale's movement already found: the movement of the row's division and product
// (null when it has none); other layouts ignore it.
void RegisterRowCells(const TProgramState& st, int layout, const TDeclaration& row, const TMove* saleMove,
                      TRowCells& cells);

// Rebuilds the entries of grid row `gridRow` in a tab error list from the row's cell
// states: entries "<row>=<message>" whose tag is the state of the cell concerned.
// Entries of other rows stay. True when any entry was added.
// `fresh` says the list holds no entry of that row yet (a fill appending rows), which
// spares the search for entries to replace.
bool CollectRowErrors(int layout, TStringList& list, const TRowCells& cells, int gridRow, const TMoveList& moves,
                      bool fresh = false);
// The same with the sale's movement already found (as for RegisterRowCells).
bool CollectRowErrors(int layout, TStringList& list, const TRowCells& cells, int gridRow, const TMove* saleMove,
                      bool fresh);
// The same for a register row as the grid would show it.
bool CollectRowErrors(const TProgramState& st, int layout, TStringList& list, const TDeclaration& row,
                      int gridRow, const TMoveList& moves);

// The same on a grid row whose cell objects hold the states.
bool CollectRowErrors(int layout, TStringList& list, const TextGrid& grid, int gridRow, const TMoveList& moves);

// Number of distinct row numbers in a tab error list; sorts the list.
int CountDistinctNames(TStringList& list);

} // namespace dh
