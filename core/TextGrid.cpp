/*
 * Keeps a table of text cells with fixed rows on top, an optional footer row, filters, merges,
 * colours and snapshots for finding changed rows. A row points to an array of small slots, and a
 * slot points to bytes in chunks that are filled from front to back; rarer things such as check
 * boxes and merges lie in lists per row. Text edits end in CellChanged or Reset, which mark the
 * caches stale and tell the observer, or leave one reset for the outermost EndUpdate. Replaced
 * texts stay in their chunk until MaybeCompact moves the live ones, so a view of a cell must not
 * be held across a change.
 */
#include "core/TextGrid.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core/Conversions.h"
#include "platform/text/Text.h"

namespace dh {

namespace {

const std::string kEmpty;
const std::shared_ptr<void> kNoData;
const GridCell kNoCell;

// Takes a comma or a point as the decimal mark and needs the whole trimmed text to be a number: "
// 12,50 " gives 12.5, while "1 200" and "1e5" fail. On failure `out` is left as it was.
bool ParseNumber(std::string_view s, long double& out) {
    std::string t = text::Trim(s);
    if (t.empty()) return false;
    std::replace(t.begin(), t.end(), ',', '.');
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars does not accept a leading plus, so it is stepped over here; a plus alone is no
    // number.
    if (*b == '+') ++b;
    if (b == e) return false;
    long double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

// to_chars, unlike printf, never looks at the process locale (Qt sets it from the
// environment).
std::string FormatFixed(long double v, int decimals) {
    char buf[128];
    auto r = FixedChars(buf, buf + sizeof buf, v, decimals);
    // A value with more digits than the buffer holds comes out as "0".
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    std::replace(s.begin(), s.end(), '.', ',');
    // A small negative rounded to nothing would read "-0,00"; the sign is dropped when only zeros
    // and the comma follow it.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0,") == std::string::npos) s.erase(0, 1);
    return s;
}

// Matches the rest of `s` from `si` against the rest of the pattern from `pi`, to the end of both.
// A star tries every possible length: for "A*C" on "ABC" the rest "C" fails at "BC" and fits at
// "C".
bool WildMatch(const std::u32string& s, std::size_t si, const std::u32string& p, std::size_t pi) {
    while (pi < p.size()) {
        if (p[pi] == U'*') {
            while (pi < p.size() && p[pi] == U'*') ++pi;
            // A star at the end takes whatever is left, even nothing.
            if (pi == p.size()) return true;
            for (std::size_t k = si; k <= s.size(); ++k)
                if (WildMatch(s, k, p, pi)) return true;
            return false;
        }
        if (si >= s.size()) return false;
        if (p[pi] != U'?' && p[pi] != s[si]) return false;
        ++si;
        ++pi;
    }
    return si == s.size();
}

int Sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// `cmp` is the sign of cell against operand, so "<=" holds for -1 and 0. Numbers and texts share
// these rules.
bool OpHolds(std::string_view op, int cmp) {
    if (op == "<") return cmp < 0;
    if (op == ">") return cmp > 0;
    if (op == "<=") return cmp <= 0;
    if (op == ">=") return cmp >= 0;
    if (op == "<>") return cmp != 0;
    return cmp == 0;  // "="
}

} // namespace

TextGrid::TextGrid(int colCount, int rowCount, int fixedCols, int fixedRows) {
    // The columns come first because the fixed columns are clamped to their number, and the fixed
    // rows are set before SetRowCount, which uses them as its lower limit.
    SetColCount(std::max(colCount, 0));
    fixedCols_ = std::clamp(fixedCols, 0, cols_);
    fixedRows_ = std::max(fixedRows, 0);
    SetRowCount(std::max(rowCount, fixedRows_));
}

// Calls nest: the observer hears nothing until the last EndUpdate, which sends one GridReset if
// anything changed in between.
void TextGrid::BeginUpdate() { ++updates_; }

void TextGrid::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored and does not take the counter below zero.
    if (updates_ > 0 && --updates_ == 0 && pendingReset_) {
        pendingReset_ = false;
        if (observer_) observer_->GridReset();
    }
}

void TextGrid::Invalidate() const {
    mapDirty_ = true;
    footerDirty_ = true;
}

void TextGrid::Reset() {
    // The caches are marked stale even inside an update, so reads made before EndUpdate already
    // see the new rows; only the notice to the observer waits.
    Invalidate();
    if (updates_ > 0)
        pendingReset_ = true;
    else if (observer_)
        observer_->GridReset();
}

void TextGrid::CellChanged(int col, int row) {
    // The totals depend on cell texts, but the map of shown rows does not: an edited row stays
    // shown or hidden until ApplyFilter runs again.
    footerDirty_ = true;
    if (updates_ > 0) {
        pendingReset_ = true;
        return;
    }
    if (!observer_) return;
    observer_->GridCellChanged(col, row);
    // A change in a summed column changes its total as well, so the footer cell has to be drawn
    // again.
    if (footer_ && row != FooterRow() && IsSumColumn(col)) observer_->GridCellChanged(col, FooterRow());
}

// --- storage ---

namespace {
constexpr std::size_t kFirstChunk = std::size_t(32) << 10;
constexpr std::size_t kChunkStride = kHugePage;  // the largest chunk that takes several texts
constexpr std::size_t kCompactUnit = std::size_t(1) << 20;
// From this many cells a grid's blocks are of 2 MiB at once.
constexpr std::size_t kManyCells = std::size_t(1) << 16;
// The greatest length that fits the 24 bits a slot has for it, 16 in LenLow and 8 in LenHigh.
constexpr std::uint32_t kMaxText = (1u << 24) - 1;
// From this many rows a grid's row maps are of 2 MiB at once.
constexpr std::size_t kManyRows = std::size_t(1) << 16;
}  // namespace

TextGrid::Chunk::Chunk(std::size_t size) : Data(static_cast<char*>(AllocateHugeAware(size))), Size(size) {}

// The source is left with a null pointer, so that the block is freed once, by its last holder.
TextGrid::Chunk::Chunk(Chunk&& o) noexcept : Data(std::exchange(o.Data, nullptr)), Size(std::exchange(o.Size, 0)) {}

TextGrid::Chunk& TextGrid::Chunk::operator=(Chunk&& o) noexcept {
    if (this != &o) {
        if (Data) FreeHugeAware(Data, Size);
        Data = std::exchange(o.Data, nullptr);
        Size = std::exchange(o.Size, 0);
    }
    return *this;
}

TextGrid::Chunk::~Chunk() {
    if (Data) FreeHugeAware(Data, Size);
}

// Blocks double from 32 KiB so that a small grid stays small. A grid of many cells would
// fill each block below 2 MiB a 4 KiB page fault at a time, where a block of 2 MiB comes
// on huge pages: its blocks are of 2 MiB at once.
std::size_t TextGrid::NextBlockSize(std::size_t last) const {
    // Counted in cells, not rows: 8,192 rows of 8 columns make 65,536 cells and reach the limit.
    if (rows_.size() * static_cast<std::size_t>(std::max(cols_, 1)) >= kManyCells) return kChunkStride;
    return last == 0 ? kFirstChunk : std::min(kChunkStride, last * 2);
}

// Gives an array of cols_ empty slots, first from the arrays of removed rows, then from the unused
// part of the blocks. Every array in the pool has the same width, which is why a freed one fits
// any row; SetColCount starts a new pool for that reason.
TextGrid::Slot* TextGrid::NewRowSlots() {
    // With no columns an array still has one slot, so the block position moves on and two rows
    // never get the same address.
    const std::size_t bytes = static_cast<std::size_t>(std::max(cols_, 1)) * sizeof(Slot);
    Slot* out = nullptr;
    if (!freeSlots_.empty()) {
        out = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        // Blocks kept by ResetSlotPool are filled again in order before a new one is made. The end
        // of a block too short for a whole array is passed over.
        while (slotBlock_ < slotBlocks_.size() && slotBlockUsed_ + bytes > slotBlocks_[slotBlock_].Size) {
            ++slotBlock_;
            slotBlockUsed_ = 0;
        }
        if (slotBlock_ == slotBlocks_.size()) {
            const std::size_t size =
                std::max(bytes, NextBlockSize(slotBlocks_.empty() ? 0 : slotBlocks_.back().Size));
            slotBlocks_.emplace_back(size);
            slotBlockUsed_ = 0;
        }
        out = reinterpret_cast<Slot*>(slotBlocks_[slotBlock_].Data + slotBlockUsed_);
        slotBlockUsed_ += bytes;
    }
    // The memory is raw or still holds the slots of a removed row, so each slot is set to empty
    // before use.
    std::uninitialized_fill_n(out, static_cast<std::size_t>(std::max(cols_, 1)), Slot{});
    return out;
}

// Has to run before a row is erased, and while cols_ is still the width of its array. Otherwise
// its texts would go on counting as live and hold back compaction.
void TextGrid::FreeRowSlots(Row& r) {
    if (!r.Slots) return;
    for (int c = 0; c < cols_; ++c) DropText(r.Slots[static_cast<std::size_t>(c)]);
    freeSlots_.push_back(r.Slots);
    r.Slots = nullptr;
}

// The blocks stay for reuse, so no row may still point into them: Clear empties the rows first,
// and SetColCount takes the old blocks out beforehand.
void TextGrid::ResetSlotPool() {
    slotBlock_ = 0;
    slotBlockUsed_ = 0;
    freeSlots_.clear();
}

std::string_view TextGrid::View(const Slot& s) const {
    const std::uint32_t len = s.Len();
    if (len == 0) return {};
    // Off holds the chunk number and the place in the chunk as one number. With a stride of 2 MiB,
    // 4,194,404 is chunk 2 at byte 100, since 2 * 2,097,152 + 100 gives that value.
    return {chunks_[s.Off / kChunkStride].Data + s.Off % kChunkStride, len};
}

// Changes just the count of live bytes. The bytes themselves stay, as other cells may share them.
void TextGrid::DropText(const Slot& s) { liveBytes_ -= s.Len(); }

void TextGrid::AddChunk(std::size_t len) {
    const std::size_t size = std::max(len, NextBlockSize(chunks_.empty() ? 0 : chunks_.back().Size));
    // Chunks left by ResetArena are used first if the last of them is large enough. What remained
    // free in the current chunk is given up, because a text never spans two chunks.
    if (!spareChunks_.empty() && spareChunks_.back().Size >= size) {
        chunks_.push_back(std::move(spareChunks_.back()));
        spareChunks_.pop_back();
    } else {
        chunks_.emplace_back(size);
    }
    chunkUsed_ = 0;
}

// Points the slot at a fresh copy of the text and leaves its Obj byte alone. The old bytes are not
// overwritten, so `text` may itself be a view into this grid.
void TextGrid::StoreText(Slot& s, std::string_view text) {
    DropText(s);
    // Anything past 16,777,215 bytes is cut off, as the slot could not hold the length.
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    const std::size_t len = text.size();
    s.LenLow = static_cast<std::uint16_t>(len & 0xFFFF);
    s.LenHigh = static_cast<std::uint8_t>(len >> 16);
    if (len == 0) {
        s.Off = 0;
        return;
    }
    // A text longer than a chunk gets a chunk of its own at offset 0.
    if (chunks_.empty() || chunkUsed_ + len > chunks_.back().Size) AddChunk(len);
    char* at = chunks_.back().Data + chunkUsed_;
    std::memcpy(at, text.data(), len);
    // The chunk number is multiplied by the stride and not by the chunk's real size, so that View
    // finds smaller early chunks by the same division.
    s.Off = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunkStride + chunkUsed_);
    chunkUsed_ += len;
    if (len > kChunkStride) chunkUsed_ = chunks_.back().Size;  // nothing more goes into an oversized chunk
    arenaBytes_ += len;
    liveBytes_ += len;
}

namespace {
// `mask` is the table size less one and should be all one bits, or some places could never be
// reached. The low four bits of an address are dropped since they vary little between allocated
// records.
std::size_t SharedPlace(std::uintptr_t key, std::size_t mask) {
    return static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ULL >> 24) & mask;
}
}  // namespace

void TextGrid::PrefetchSharedTexts(const void* record) const {
    // Merely a hint to the processor for a caller that knows the next record. An empty table has
    // to be left out, because size less one would wrap round.
    if (sharing_ && !shared_.empty())
        __builtin_prefetch(&shared_[SharedPlace(reinterpret_cast<std::uintptr_t>(record), shared_.size() - 1)]);
}

// Lets cells filled from the same field of the same record point to one copy of the text. The
// table goes from the record's address to a known slot per field; texts without a source, empty
// ones and overlong ones are stored singly.
void TextGrid::StoreShared(Slot& s, std::string_view text, const TextSource& source) {
    if (!sharing_ || !source.Record || source.Field >= kSharedFields || text.empty() || text.size() > kMaxText) {
        StoreText(s, text);
        return;
    }
    const auto place = SharedPlace;
    // The table stays at most half full, so that a probe soon meets an empty place and ends. With
    // 1,024 places the 513th record makes it double.
    if (2 * (sharedCount_ + 1) > shared_.size()) {
        decltype(shared_) old;
        old.swap(shared_);
        // A grid of many rows starts with a table of 2 MiB, which comes on huge pages.
        const std::size_t first = rows_.size() >= kManyRows ? kHugePage / sizeof(SharedSlot) : std::size_t{1} << 10;
        shared_.assign(std::max(first, 2 * old.size()), SharedSlot{});
        sharedCount_ = 0;
        // The remembered place belongs to the old table and would point to another record after
        // the move.
        lastSharedKey_ = 0;
        const std::size_t mask = shared_.size() - 1;
        // Each record is placed anew, since its place depends on the size of the table. Key 0
        // marks an empty place; it cannot be a record because null records were turned away above.
        for (const SharedSlot& e : old) {
            if (e.Key == 0) continue;
            std::size_t i = place(e.Key, mask);
            while (shared_[i].Key != 0) i = (i + 1) & mask;
            shared_[i] = e;
            ++sharedCount_;
        }
    }
    const auto key = reinterpret_cast<std::uintptr_t>(source.Record);
    // A row's cells come mostly a few of one record after another (a product's code, name
    // and producer): the place of the record looked up last is kept.
    if (key != lastSharedKey_) {
        const std::size_t mask = shared_.size() - 1;
        std::size_t i = place(key, mask);
        while (shared_[i].Key != 0 && shared_[i].Key != key) i = (i + 1) & mask;
        if (shared_[i].Key == 0) {
            shared_[i].Key = key;
            ++sharedCount_;
        }
        lastSharedKey_ = key;
        lastShared_ = i;
    }
    SharedSlot& e = shared_[lastShared_];
    Slot& known = e.Texts[source.Field];
    // Lengths are compared, not bytes, so a record's field must keep its text for as long as
    // sharing is on. A field not seen yet has length 0 and cannot match, because empty texts never
    // get here.
    if (known.Len() == text.size()) {
        // The bytes are never written again while the arena lasts: the cells share them.
        DropText(s);
        s.Off = known.Off;
        s.LenLow = known.LenLow;
        s.LenHigh = known.LenHigh;
        // Each cell sharing the text counts its full length as live, while arenaBytes_ grows just
        // once. DropText can then subtract the same length for each cell.
        liveBytes_ += text.size();
        return;
    }
    StoreText(s, text);
    known = s;
}

// Needed whenever texts move or the arena starts over, since the known slots hold offsets into it.
// The table keeps its size for the next records.
void TextGrid::ForgetSharedTexts() {
    std::fill(shared_.begin(), shared_.end(), SharedSlot{});
    sharedCount_ = 0;
    lastSharedKey_ = 0;
}

// Starts with no known texts: the address of a record freed since the last run may now belong to
// another one.
void TextGrid::BeginSharedTexts() {
    sharing_ = true;
    ForgetSharedTexts();
}

void TextGrid::EndSharedTexts() {
    sharing_ = false;
    // Swapping with an empty table gives the memory back, which clearing would not do. Cells that
    // share a text keep it.
    decltype(shared_)().swap(shared_);
    sharedCount_ = 0;
    lastSharedKey_ = 0;
}

// Starts the arena over and keeps its chunks as spares. No slot may still refer to a text, so
// Clear drops the rows before calling this.
void TextGrid::ResetArena() {
    ForgetSharedTexts();
    spareChunks_.clear();
    // Moved from last to first, so the chunk made first ends up at the back of the spares, where
    // AddChunk takes from.
    while (!chunks_.empty()) {
        spareChunks_.push_back(std::move(chunks_.back()));
        chunks_.pop_back();
    }
    chunkUsed_ = 0;
    arenaBytes_ = 0;
    liveBytes_ = 0;
}

// Replaced and removed texts are given back once they outweigh the live ones.
void TextGrid::MaybeCompact() {
    // Nothing is moved below 4 MiB, and above it only when the arena is at least twice the live
    // bytes plus 1 MiB. With 2 MiB live that point is 5 MiB, so the cost of a move is spread over
    // many edits.
    if (arenaBytes_ < 4 * kCompactUnit || arenaBytes_ < 2 * liveBytes_ + kCompactUnit) return;
    // The texts move: each cell gets a copy of its own.
    ForgetSharedTexts();
    std::vector<Chunk> old;
    old.swap(chunks_);
    spareChunks_.clear();
    chunkUsed_ = 0;
    arenaBytes_ = 0;
    liveBytes_ = 0;
    for (Row& r : rows_) {
        if (!r.Slots) continue;
        for (int c = 0; c < cols_; ++c) {
            Slot& s = r.Slots[static_cast<std::size_t>(c)];
            const std::uint32_t len = s.Len();
            if (len == 0) continue;
            std::string text(old[s.Off / kChunkStride].Data + s.Off % kChunkStride, len);
            // The live count has just restarted at zero; with its old length still in the slot,
            // StoreText would subtract bytes that were never added to it.
            s.LenLow = 0;
            s.LenHigh = 0;
            StoreText(s, text);
        }
    }
}

// Hands out the strings of a ring in turn, so a reference returned by Cell keeps its text until
// kReadRing further reads have come round. The ring is sized once, because growing it would move
// the strings.
std::string& TextGrid::NextRead() const {
    if (readRing_.empty()) readRing_.resize(kReadRing);
    std::string& out = readRing_[readPos_++ % kReadRing];
    return out;
}

// Null stands for a cell outside the grid and also for a row without slots, whose cells are all
// empty.
const TextGrid::Slot* TextGrid::SlotAt(int col, int row) const {
    if (!ValidCell(col, row)) return nullptr;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    return r.Slots ? &r.Slots[static_cast<std::size_t>(col)] : nullptr;
}

TextGrid::Slot* TextGrid::MutableSlot(int col, int row) {
    if (!ValidCell(col, row)) return nullptr;
    Row& r = rows_[static_cast<std::size_t>(row)];
    // A row gets its slots with the first thing stored in it, so empty rows cost no slot memory.
    if (!r.Slots) r.Slots = NewRowSlots();
    return &r.Slots[static_cast<std::size_t>(col)];
}

const TextGrid::Extra* TextGrid::ExtraAt(int col, int row) const {
    if (!ValidCell(col, row)) return nullptr;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (!r.Extras) return nullptr;
    for (const Extra& e : *r.Extras)
        if (e.Col == col) return &e;
    return nullptr;
}

const TextGrid::CellColors* TextGrid::ColorsAt(int col, int row) const {
    if (!ValidCell(col, row)) return nullptr;
    for (const CellColors& c : rows_[static_cast<std::size_t>(row)].Colors)
        if (c.Col == col) return &c;
    return nullptr;
}

// Finds or adds the cell's entry. The pointer is good until another entry is added to the same
// row, which may move the list.
TextGrid::Extra* TextGrid::MutableExtra(int col, int row) {
    if (!ValidCell(col, row)) return nullptr;
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (!r.Extras) r.Extras = std::make_unique<std::vector<Extra>>();
    for (Extra& e : *r.Extras)
        if (e.Col == col) return &e;
    r.Extras->push_back(Extra{});
    r.Extras->back().Col = col;
    return &r.Extras->back();
}

void TextGrid::InsertEmptyRows(int at, int count) {
    if (count <= 0) return;
    // New rows at the end, then the rows after `at` (mostly just the footer) moved behind
    // them: no second array of the new rows.
    rows_.resize(rows_.size() + static_cast<std::size_t>(count));
    // With rows H a b F, `at` 3 and `count` 2, the resize gives H a b F n n and the rotation H a b
    // n n F.
    std::rotate(rows_.begin() + at, rows_.end() - count, rows_.end());
}

// --- size ---

void TextGrid::SetColCount(int n) {
    n = std::max(n, 0);
    if (n != cols_) {
        // Every row's slots move to a pool of arrays of the new width.
        std::vector<Chunk> oldBlocks;
        oldBlocks.swap(slotBlocks_);
        // Also forgets the freed arrays, which have the old width. The old blocks live on in
        // oldBlocks until each row is copied.
        ResetSlotPool();
        const int oldCols = cols_;
        for (Row& r : rows_) {
            if (r.Slots) {
                Slot* old = r.Slots;
                // NewRowSlots measures by cols_, so the new width is set for this call only; the
                // loops around it still need the old one.
                cols_ = n;
                Slot* slots = NewRowSlots();
                cols_ = oldCols;
                // Slots are copied with their offsets, so the texts stay where they are. Those of
                // lost columns stop counting as live.
                for (int c = 0; c < oldCols; ++c) {
                    if (c < n)
                        slots[static_cast<std::size_t>(c)] = old[static_cast<std::size_t>(c)];
                    else
                        DropText(old[static_cast<std::size_t>(c)]);
                }
                r.Slots = slots;
            }
            if (r.Extras)
                r.Extras->erase(std::remove_if(r.Extras->begin(), r.Extras->end(),
                                               [n](const Extra& e) { return e.Col >= n; }),
                                r.Extras->end());
            r.Colors.erase(std::remove_if(r.Colors.begin(), r.Colors.end(),
                                          [n](const CellColors& c) { return c.Col >= n; }),
                           r.Colors.end());
        }
    }
    cols_ = n;
    hidden_.resize(static_cast<std::size_t>(n), false);
    widths_.resize(static_cast<std::size_t>(n), 0);
    filters_.resize(static_cast<std::size_t>(n));
    fixedCols_ = std::min(fixedCols_, n);
    // Must wait until cols_ has the new value, as compaction walks that many slots in each row.
    MaybeCompact();
    Reset();
}

void TextGrid::SetRowCount(int n) {
    // The fixed rows and the footer cannot be removed this way: with one fixed row and a footer,
    // asking for 0 leaves 2 rows.
    n = std::max(n, fixedRows_ + FooterRows());
    int cur = RowCount();
    if (n == cur) return;
    // Rows come and go just before the footer so that it stays the last row.
    int at = cur - FooterRows();
    if (n > cur) {
        InsertEmptyRows(at, n - cur);
    } else {
        // From 10 rows with a footer down to 7, `at` is 9 and rows 6 to 8 go; the footer moves
        // from 9 to 6.
        for (int r = at - (cur - n); r < at; ++r) FreeRowSlots(rows_[static_cast<std::size_t>(r)]);
        rows_.erase(rows_.begin() + (at - (cur - n)), rows_.begin() + at);
        MaybeCompact();
    }
    Reset();
}

// Makes room without adding rows, so that a later growth to `n` does not move the row array again.
void TextGrid::ReserveRows(int n) {
    if (n > RowCount()) rows_.reserve(static_cast<std::size_t>(n));
}

void TextGrid::SetFixedCols(int n) {
    fixedCols_ = std::clamp(n, 0, cols_);
    Reset();
}

void TextGrid::SetFixedRows(int n) {
    fixedRows_ = std::max(n, 0);
    // Rows are added before the footer when there are too few. Otherwise the first data rows
    // become fixed ones, with their contents.
    if (RowCount() < fixedRows_ + FooterRows())
        InsertEmptyRows(RowCount() - FooterRows(), fixedRows_ + FooterRows() - RowCount());
    Reset();
}

void TextGrid::SetFooter(bool on) {
    if (on == footer_) return;
    if (on) {
        // Runs while footer_ is still off, so the new row goes to the very end; the flag changes
        // once the row exists.
        InsertEmptyRows(RowCount(), 1);
    } else {
        FreeRowSlots(rows_.back());
        rows_.pop_back();
    }
    footer_ = on;
    Reset();
}

int TextGrid::DataRowCount() const { return std::max(0, RowCount() - fixedRows_ - FooterRows()); }

// --- cells ---

std::string_view TextGrid::TextView(int col, int row) const {
    // The stored text alone. Row numbers and footer totals are worked out in CellView and Cell and
    // do not show up here.
    const Slot* s = SlotAt(col, row);
    return s ? View(*s) : std::string_view();
}

// What the user sees in the cell, without a copy for stored texts. The view may point into the
// arena, the read ring or the footer texts, so it should be used before the next change to the
// grid.
std::string_view TextGrid::CellView(int col, int row) const {
    if (!ValidCell(col, row)) return {};
    if (col == 0 && autoNumber_ && IsDataRow(row)) return Cell(col, row);
    if (footer_ && row == FooterRow() && (col == 0 || IsSumColumn(col))) return FooterText(col);
    return TextView(col, row);
}

const std::string& TextGrid::Cell(int col, int row) const {
    if (!ValidCell(col, row)) return kEmpty;
    if (col == 0 && autoNumber_ && IsDataRow(row)) {
        EnsureMap();
        const int d = displOf_[static_cast<std::size_t>(row)];
        if (d < 0) return kEmpty;
        std::string& out = NextRead();
        // Numbers follow the shown order: with one fixed row, the data row at display place 3 gets
        // number 3 whatever its real index is. A row hidden by the filter has place -1 and no
        // number.
        out = std::to_string(d - fixedRows_ + 1);
        return out;
    }
    if (footer_ && row == FooterRow() && (col == 0 || IsSumColumn(col))) return FooterText(col);
    const std::string_view v = TextView(col, row);
    if (v.empty()) return kEmpty;
    std::string& out = NextRead();
    out.assign(v.data(), v.size());
    return out;
}

void TextGrid::SetCell(int col, int row, std::string_view text) {
    if (!ValidCell(col, row)) return;
    // Setting the same text again sends no notice. The comparison is with the stored text, so a
    // computed number or total does not count.
    if (TextView(col, row) == text) return;
    StoreText(*MutableSlot(col, row), text);
    MaybeCompact();
    CellChanged(col, row);
}

void TextGrid::SetCells(int row, int firstCol, std::span<const std::string> texts) {
    // Without sources every text is stored for its own cell.
    SetCellsFrom(row, firstCol, texts, {});
}

void TextGrid::SetCellViews(int row, int firstCol, std::span<const std::string_view> texts) {
    SetCellsFrom(row, firstCol, texts, {});
}

// `sources` goes with `texts` by position and may be shorter; texts beyond its end get a copy of
// their own.
void TextGrid::SetCells(int row, int firstCol, std::span<const std::string> texts,
                        std::span<const TextSource> sources) {
    SetCellsFrom(row, firstCol, texts, sources);
}

void TextGrid::SetCellViews(int row, int firstCol, std::span<const std::string_view> texts,
                            std::span<const TextSource> sources) {
    SetCellsFrom(row, firstCol, texts, sources);
}

// Gives row `to` the texts of row `from` by pointing at the same bytes, whether or not sharing is
// switched on. Objects, colours and check boxes are not copied.
void TextGrid::ShareRowTexts(int from, int to, int firstCol, int count) {
    if (from == to || !ValidCell(firstCol, from) || !ValidCell(firstCol, to)) return;
    // Columns beyond the right edge are left out; a count of zero or less copies nothing.
    count = std::min(count, cols_ - firstCol);
    for (int c = firstCol; c < firstCol + count; ++c) {
        const Slot* s = SlotAt(c, from);
        const std::uint32_t len = s ? s->Len() : 0;
        const Row& t = rows_[static_cast<std::size_t>(to)];
        // As SetCell: an unchanged text is left, and an empty one on an empty row needs no slots.
        if (t.Slots ? View(t.Slots[static_cast<std::size_t>(c)]) == (s ? View(*s) : std::string_view()) : len == 0)
            continue;
        Slot& d = *MutableSlot(c, to);
        DropText(d);
        // The bytes are never written again while the arena lasts: the cells share them.
        d.Off = len ? s->Off : 0;
        d.LenLow = static_cast<std::uint16_t>(len & 0xFFFF);
        d.LenHigh = static_cast<std::uint8_t>(len >> 16);
        liveBytes_ += len;
        CellChanged(c, to);
    }
    MaybeCompact();
}

template <class Text>
void TextGrid::SetCellsFrom(int row, int firstCol, std::span<const Text> texts, std::span<const TextSource> sources) {
    if (row < 0 || row >= RowCount() || firstCol < 0) return;
    // Texts that would fall right of the last column are dropped. A firstCol past the edge gives a
    // negative count and ends the call.
    const int count = std::min(static_cast<int>(texts.size()), cols_ - firstCol);
    if (count <= 0) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    // Within an update the changes come out as one reset: noted once for the row.
    bool noted = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view text = texts[static_cast<std::size_t>(i)];
        // As SetCell: an empty text leaves an empty row without slots.
        if (r.Slots ? View(r.Slots[static_cast<std::size_t>(firstCol + i)]) == text : text.empty()) continue;
        if (!r.Slots) r.Slots = NewRowSlots();
        StoreShared(r.Slots[static_cast<std::size_t>(firstCol + i)], text,
                    static_cast<std::size_t>(i) < sources.size() ? sources[static_cast<std::size_t>(i)] : TextSource{});
        if (updates_ > 0)
            noted = true;
        else
            CellChanged(firstCol + i, row);
    }
    if (noted) {
        footerDirty_ = true;
        pendingReset_ = true;
    }
    MaybeCompact();
}

std::int64_t TextGrid::Object(int col, int row) const {
    const Slot* s = SlotAt(col, row);
    if (!s) return 0;
    // Small values lie in the slot's own byte, and kBigObject there says that the real value is in
    // the extras.
    if (s->Obj != kBigObject) return s->Obj;
    const Extra* e = ExtraAt(col, row);
    return e ? e->Object : 0;
}

void TextGrid::SetObject(int col, int row, std::int64_t object) {
    if (!ValidCell(col, row) || Object(col, row) == object) return;
    Slot* s = MutableSlot(col, row);
    // A value that fits goes into the byte. An older big value may stay in the extras, but it is
    // no longer read once the byte differs from kBigObject.
    if (object > kBigObject && object <= 127) {
        s->Obj = static_cast<std::int8_t>(object);
    } else {
        s->Obj = kBigObject;
        MutableExtra(col, row)->Object = object;
    }
    CellChanged(col, row);
}

void TextGrid::SetObjects(int row, std::span<const int> cols, std::int64_t object) {
    if (row < 0 || row >= RowCount()) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const bool small = object > kBigObject && object <= 127;
    // Within an update the changes come out as one reset: noted once for the row.
    bool noted = false;
    // The same object goes to each listed column. After SetObject has made the row's slots, the
    // following columns can take the short way.
    for (int c : cols) {
        // A small object over a small one is the slot's byte; anything else as SetObject.
        if (!small || !r.Slots || c < 0 || c >= cols_ || r.Slots[static_cast<std::size_t>(c)].Obj == kBigObject) {
            SetObject(c, row, object);
            continue;
        }
        Slot& s = r.Slots[static_cast<std::size_t>(c)];
        if (s.Obj == object) continue;
        s.Obj = static_cast<std::int8_t>(object);
        if (updates_ > 0)
            noted = true;
        else
            CellChanged(c, row);
    }
    if (noted) {
        footerDirty_ = true;
        pendingReset_ = true;
    }
}

const std::shared_ptr<void>& TextGrid::Data(int col, int row) const {
    const Extra* e = ExtraAt(col, row);
    return e ? e->Data : kNoData;
}

void TextGrid::SetData(int col, int row, std::shared_ptr<void> data) {
    if (!ValidCell(col, row)) return;
    // Clearing data that was never set should not create an entry for the cell. No notice is sent
    // for data in either case.
    if (!data && !ExtraAt(col, row)) return;
    MutableExtra(col, row)->Data = std::move(data);
}

// Reads what is shown, so row numbers and footer totals count as numbers too. `value` is unchanged
// when false is returned.
bool TextGrid::TryFloat(int col, int row, long double& value) const { return ParseNumber(CellView(col, row), value); }

long double TextGrid::Float(int col, int row) const {
    long double v = 0;
    return TryFloat(col, row, v) ? v : 0;
}

void TextGrid::SetFloat(int col, int row, long double value, int decimals) {
    SetCell(col, row, FormatFixed(value, decimals));
}

TColor TextGrid::CellColor(int col, int row) const {
    const CellColors* c = ColorsAt(col, row);
    return c ? c->Color : clNone;
}

TColor TextGrid::CellFontColor(int col, int row) const {
    const CellColors* c = ColorsAt(col, row);
    return c ? c->FontColor : clNone;
}

void TextGrid::SetCellColor(int col, int row, TColor brush, TColor font) {
    if (!ValidCell(col, row)) return;
    auto& colors = rows_[static_cast<std::size_t>(row)].Colors;
    auto it = std::find_if(colors.begin(), colors.end(), [col](const CellColors& c) { return c.Col == col; });
    const TColor oldBrush = it != colors.end() ? it->Color : clNone;
    const TColor oldFont = it != colors.end() ? it->FontColor : clNone;
    // Also makes sure that `it` points to an entry where it is erased below: without an entry the
    // old pair is clNone twice, and clearing it again ends here.
    if (oldBrush == brush && oldFont == font) return;
    if (brush == clNone && font == clNone) {
        colors.erase(it);  // no colours: nothing kept
        if (colors.empty()) colors.shrink_to_fit();
    } else if (it != colors.end()) {
        it->Color = brush;
        it->FontColor = font;
    } else {
        colors.push_back(CellColors{col, brush, font});
    }
    CellChanged(col, row);
}

void TextGrid::ReserveCellColors(int row, int cells) {
    if (row < 0 || row >= RowCount() || cells <= 0) return;
    rows_[static_cast<std::size_t>(row)].Colors.reserve(static_cast<std::size_t>(cells));
}

bool TextGrid::HasCellColors(int row) const {
    return row >= 0 && row < RowCount() && !rows_[static_cast<std::size_t>(row)].Colors.empty();
}

bool TextGrid::HasCheckBox(int col, int row) const {
    const Extra* e = ExtraAt(col, row);
    // Check is -1 for no box, 0 for an empty one and 1 for a ticked one.
    return e && e->Check >= 0;
}
bool TextGrid::IsChecked(int col, int row) const {
    const Extra* e = ExtraAt(col, row);
    return e && e->Check == 1;
}

void TextGrid::AddCheckBox(int col, int row, bool checked) {
    if (!ValidCell(col, row)) return;
    MutableExtra(col, row)->Check = checked ? 1 : 0;
    CellChanged(col, row);
}

void TextGrid::RemoveCheckBox(int col, int row) {
    if (!HasCheckBox(col, row)) return;
    MutableExtra(col, row)->Check = -1;
    CellChanged(col, row);
}

void TextGrid::SetChecked(int col, int row, bool checked) {
    // A cell without a box is left alone; AddCheckBox is the way to make one.
    if (!HasCheckBox(col, row)) return;
    MutableExtra(col, row)->Check = checked ? 1 : 0;
    CellChanged(col, row);
}

CellAlign TextGrid::Alignment(int col, int row) const {
    const Extra* e = ExtraAt(col, row);
    return e ? e->Align : CellAlign::Default;
}

void TextGrid::SetAlignment(int col, int row, CellAlign align) {
    if (!ValidCell(col, row) || Alignment(col, row) == align) return;
    MutableExtra(col, row)->Align = align;
    CellChanged(col, row);
}

// --- merged cells ---

void TextGrid::MergeCells(int col, int row, int cols, int rows) {
    if (!ValidCell(col, row)) return;
    // The span is cut to the grid and to the 16 bits it is stored in. It belongs to the top left
    // cell, and a span of 1 by 1 undoes the merge.
    cols = std::clamp(cols, 1, std::min(cols_ - col, 0xFFFF));
    rows = std::clamp(rows, 1, std::min(RowCount() - row, 0xFFFF));
    const Extra* e = ExtraAt(col, row);
    if (e && e->SpanCols == cols && e->SpanRows == rows) return;
    if (!e && cols == 1 && rows == 1) return;
    Extra* m = MutableExtra(col, row);
    m->SpanCols = static_cast<std::uint16_t>(cols);
    m->SpanRows = static_cast<std::uint16_t>(rows);
    if (cols > 1 || rows > 1) {
        merged_ = true;
        // An upper limit that SpanAt relies on. It is not lowered when a merge is undone, which
        // costs some searching but misses nothing.
        tallestMerge_ = std::max(tallestMerge_, rows);
    }
    Reset();
}

GridSpan TextGrid::SpanAt(int col, int row) const {
    GridSpan self{col, row, col, row};
    if (!merged_ || !ValidCell(col, row)) return self;
    // Only the rows a merge as tall as the tallest could start in are looked at.
    for (int r = row; r >= 0 && r > row - tallestMerge_; --r) {
        const Row& x = rows_[static_cast<std::size_t>(r)];
        if (!x.Extras) continue;
        for (const Extra& e : *x.Extras) {
            if (e.SpanCols == 1 && e.SpanRows == 1) continue;
            // Cut again at reading, since columns or rows may have been removed after the merge
            // was made.
            const GridSpan s{e.Col, r, std::min(e.Col + e.SpanCols, cols_) - 1,
                             std::min(r + e.SpanRows, RowCount()) - 1};
            if (s.Contains(col, row)) return s;
        }
    }
    return self;
}

std::vector<GridSpan> TextGrid::Merges(int first, int last) const {
    std::vector<GridSpan> out;
    if (!merged_) return out;
    // A negative `last`, or one past the end, means up to the last row.
    if (last < 0 || last >= RowCount()) last = RowCount() - 1;
    for (int r = std::max(first, 0); r <= last; ++r) {
        const Row& x = rows_[static_cast<std::size_t>(r)];
        if (!x.Extras) continue;
        for (const Extra& e : *x.Extras)
            if ((e.SpanCols > 1 || e.SpanRows > 1) && e.Col < cols_)
                out.push_back({e.Col, r, std::min(e.Col + e.SpanCols, cols_) - 1,
                               std::min(r + e.SpanRows, RowCount()) - 1});
    }
    // The entries of a row lie in the order they were made, so the result is put in order of row
    // and then column.
    std::sort(out.begin(), out.end(), [](const GridSpan& a, const GridSpan& b) {
        return a.Row1 != b.Row1 ? a.Row1 < b.Row1 : a.Col1 < b.Col1;
    });
    return out;
}

// --- hints ---

std::string TextGrid::CellHint(int col, int row) const {
    if (!ValidCell(col, row) || row < fixedRows_) return {};
    // A HintSource replaces the cell text as the hint, even when cellHints_ is off.
    if (HintSource) return HintSource(col, row);
    if (!cellHints_) return {};
    return Cell(col, row);
}

const GridCell& TextGrid::CellAt(int col, int row) const {
    if (!ValidCell(col, row)) return kNoCell;
    if (cellRing_.empty()) cellRing_.resize(kReadRing);
    // A filled copy from a ring, as with NextRead: writing to it would not change the grid, and it
    // is reused after kReadRing calls.
    GridCell& out = cellRing_[cellPos_++ % kReadRing];
    const std::string_view v = CellView(col, row);
    out.Text.assign(v.data(), v.size());
    out.Object = Object(col, row);
    const Extra* e = ExtraAt(col, row);
    out.Data = e ? e->Data : nullptr;
    const CellColors* colors = ColorsAt(col, row);
    out.Color = colors ? colors->Color : clNone;
    out.FontColor = colors ? colors->FontColor : clNone;
    out.Check = e ? e->Check : -1;
    return out;
}

// --- rows ---

TColor TextGrid::RowColor(int row) const {
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].Color : clNone;
}

TColor TextGrid::RowFontColor(int row) const {
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].FontColor : clNone;
}

void TextGrid::SetRowColor(int row, TColor color, TColor font) {
    if (row < 0 || row >= RowCount()) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.Color == color && r.FontColor == font) return;
    r.Color = color;
    r.FontColor = font;
    // Row colours do not affect totals or the map, so no cache is marked stale; the cells are just
    // drawn again.
    if (updates_ > 0) {
        pendingReset_ = true;
    } else if (observer_) {
        for (int c = 0; c < cols_; ++c) observer_->GridCellChanged(c, row);
    }
}

bool TextGrid::RowEnabled(int row) const {
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].Enabled : false;
}

void TextGrid::SetRowEnabled(int row, bool enabled) {
    if (row < 0 || row >= RowCount()) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.Enabled == enabled) return;
    r.Enabled = enabled;
    if (updates_ > 0) {
        pendingReset_ = true;
    } else if (observer_) {
        for (int c = 0; c < cols_; ++c) observer_->GridCellChanged(c, row);
    }
}

bool TextGrid::RowBold(int row) const {
    return row >= 0 && row < RowCount() && rows_[static_cast<std::size_t>(row)].Bold;
}

void TextGrid::SetRowBold(int row, bool bold) {
    if (row < 0 || row >= RowCount()) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.Bold == bold) return;
    r.Bold = bold;
    if (updates_ > 0) {
        pendingReset_ = true;
    } else if (observer_) {
        for (int c = 0; c < cols_; ++c) observer_->GridCellChanged(c, row);
    }
}

void TextGrid::InsertRows(int row, int count) {
    if (count <= 0) return;
    // Keeps new rows below the fixed ones and above the footer, wherever the caller asks for them.
    row = std::clamp(row, fixedRows_, LastDataRow() + 1);
    InsertEmptyRows(row, count);
    Reset();
}

void TextGrid::RemoveRows(int row, int count) {
    // Cuts the range to data rows: with one fixed row, removing 3 rows from row 0 takes rows 1 and
    // 2.
    int from = std::max(row, fixedRows_);
    int to = std::min(row + count, LastDataRow() + 1);
    if (from >= to) return;
    for (int r = from; r < to; ++r) FreeRowSlots(rows_[static_cast<std::size_t>(r)]);
    rows_.erase(rows_.begin() + from, rows_.begin() + to);
    MaybeCompact();
    Reset();
}

int TextGrid::AddRow() {
    int at = LastDataRow() + 1;
    InsertRows(at, 1);
    return at;
}

void TextGrid::ClearRows() { SetRowCount(fixedRows_ + FooterRows()); }

void TextGrid::ClearNormalCells() {
    // Empties the cells outside the fixed rows and columns, the footer's stored texts included,
    // while the rows themselves and their colours stay. Merges that start in these cells go with
    // their extras.
    for (int r = fixedRows_; r < RowCount(); ++r) {
        Row& x = rows_[static_cast<std::size_t>(r)];
        if (x.Slots)
            for (int c = fixedCols_; c < cols_; ++c) {
                Slot& s = x.Slots[static_cast<std::size_t>(c)];
                DropText(s);
                s = Slot{};
            }
        if (x.Extras)
            x.Extras->erase(std::remove_if(x.Extras->begin(), x.Extras->end(),
                                           [this](const Extra& e) { return e.Col >= fixedCols_; }),
                            x.Extras->end());
        x.Colors.erase(std::remove_if(x.Colors.begin(), x.Colors.end(),
                                      [this](const CellColors& c) { return c.Col >= fixedCols_; }),
                       x.Colors.end());
    }
    MaybeCompact();
    Reset();
}

void TextGrid::Clear() {
    // The number of rows stays, but everything in them goes, headings too. This has to come before
    // the pools are reset, or the rows would point to memory given out again.
    for (Row& r : rows_) r = Row{};
    merged_ = false;
    tallestMerge_ = 1;
    ResetSlotPool();
    ResetArena();
    Reset();
}

void TextGrid::SwapRows(int a, int b) {
    if (!IsDataRow(a) || !IsDataRow(b) || a == b) return;
    // The whole row changes place with its slots, extras, colours and filter state; no text is
    // copied.
    std::swap(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
    Reset();
}

// --- columns ---

void TextGrid::SetHeaders(const std::vector<std::string>& captions) {
    // One reset covers new columns, the first row and all captions. Columns are added for extra
    // captions but never removed for missing ones.
    BeginUpdate();
    if (static_cast<int>(captions.size()) > cols_) SetColCount(static_cast<int>(captions.size()));
    if (RowCount() == 0) SetRowCount(1);
    for (std::size_t i = 0; i < captions.size(); ++i) SetCell(static_cast<int>(i), 0, captions[i]);
    EndUpdate();
}

void TextGrid::HideColumn(int col) {
    if (col < 0 || col >= cols_ || hidden_[static_cast<std::size_t>(col)]) return;
    // Affects display only: the cells keep their texts, and a hidden column is still filtered and
    // summed.
    hidden_[static_cast<std::size_t>(col)] = true;
    Reset();
}

void TextGrid::UnhideColumn(int col) {
    if (col < 0 || col >= cols_ || !hidden_[static_cast<std::size_t>(col)]) return;
    hidden_[static_cast<std::size_t>(col)] = false;
    Reset();
}

void TextGrid::UnhideAllColumns() {
    std::fill(hidden_.begin(), hidden_.end(), false);
    Reset();
}

bool TextGrid::IsHiddenColumn(int col) const { return col >= 0 && col < cols_ && hidden_[static_cast<std::size_t>(col)]; }

std::vector<int> TextGrid::VisibleColumns() const {
    std::vector<int> out;
    for (int c = 0; c < cols_; ++c)
        if (!hidden_[static_cast<std::size_t>(c)]) out.push_back(c);
    return out;
}

int TextGrid::ColWidth(int col) const { return col >= 0 && col < cols_ ? widths_[static_cast<std::size_t>(col)] : 0; }

void TextGrid::SetColWidth(int col, int width) {
    if (col < 0 || col >= cols_) return;
    widths_[static_cast<std::size_t>(col)] = std::max(width, 0);
    Reset();
}

// --- numbers and footer ---

void TextGrid::SetAutoNumber(bool on) {
    autoNumber_ = on;
    Reset();
}

void TextGrid::SetFooterSums(std::vector<int> columns) {
    sumCols_ = std::move(columns);
    Reset();
}

void TextGrid::SetFooterDecimals(int decimals) {
    // Between 0 and 18 decimals, which keeps the totals well within FormatFixed's buffer for
    // ordinary sums.
    footerDecimals_ = std::clamp(decimals, 0, 18);
    Reset();
}

bool TextGrid::IsSumColumn(int col) const { return std::find(sumCols_.begin(), sumCols_.end(), col) != sumCols_.end(); }

const std::string& TextGrid::FooterText(int col) const {
    // The totals run over shown_, so the map has to be up to date first.
    EnsureMap();
    if (footerDirty_) {
        footerTexts_.assign(static_cast<std::size_t>(cols_), std::string());
        int shownData = 0;
        // shown_ holds the fixed rows and the footer as well, hence the test for data rows. Column
        // 0 gets their number.
        for (int real : shown_)
            if (IsDataRow(real)) ++shownData;
        if (cols_ > 0) footerTexts_[0] = std::to_string(shownData);
        for (int c : sumCols_) {
            // Column 0 is taken by the count, and a listed column may be gone since the list was
            // set.
            if (c <= 0 || c >= cols_) continue;
            long double sum = 0;
            for (int real : shown_)
                if (long double v = 0; IsDataRow(real) && ParseNumber(CellView(c, real), v)) sum += v;
            footerTexts_[static_cast<std::size_t>(c)] = FormatFixed(sum, footerDecimals_);
        }
        footerDirty_ = false;
    }
    return footerTexts_[static_cast<std::size_t>(col)];
}

// --- filters ---

void TextGrid::SetFilter(int col, std::string condition) {
    if (col < 0 || col >= cols_) return;
    filters_[static_cast<std::size_t>(col)] = std::move(condition);
    // While filtering is off the condition is merely stored and takes effect with SetFilterActive.
    if (filterActive_) ApplyFilter();
}

const std::string& TextGrid::Filter(int col) const {
    return col >= 0 && col < cols_ ? filters_[static_cast<std::size_t>(col)] : kEmpty;
}

void TextGrid::ClearFilter(int col) { SetFilter(col, std::string()); }

void TextGrid::ClearFilters() {
    for (auto& f : filters_) f.clear();
    if (filterActive_) ApplyFilter();
}

bool TextGrid::HasFilters() const {
    return std::any_of(filters_.begin(), filters_.end(), [](const std::string& f) { return !f.empty(); });
}

void TextGrid::SetFilterActive(bool on) {
    filterActive_ = on;
    ApplyFilter();
}

// A row stays shown if it meets the conditions of all columns; the first one it fails decides.
// With filtering off each data row is let back in.
void TextGrid::ApplyFilter() {
    for (int r = fixedRows_; r <= LastDataRow(); ++r) {
        bool out = false;
        if (filterActive_)
            for (int c = 0; c < cols_ && !out; ++c) {
                const std::string& f = filters_[static_cast<std::size_t>(c)];
                if (!f.empty() && !MatchesCondition(CellView(c, r), f)) out = true;
            }
        rows_[static_cast<std::size_t>(r)].FilteredOut = out;
    }
    // The map, the row numbers and the totals all follow FilteredOut, so they are worked out anew.
    Reset();
}

bool TextGrid::MatchesCondition(std::string_view cell, std::string_view condition) {
    if (condition.empty()) return true;
    std::string_view op;
    // The two-character signs are tried first, or "<=5" would be read as "<" with the operand
    // "=5".
    for (std::string_view o : {"<=", ">=", "<>", "<", ">", "="})
        if (condition.substr(0, o.size()) == o) {
            op = o;
            break;
        }
    if (!op.empty()) {
        std::string operand = text::Trim(condition.substr(op.size()));
        long double want = 0, have = 0;
        // A numeric operand compares by value, so ">5" takes "10", which would come before "5" as
        // text. A cell that is no number then satisfies nothing but "<>".
        if (ParseNumber(operand, want)) {
            if (!ParseNumber(cell, have)) return op == "<>";
            return OpHolds(op, Sign(have - want));
        }
        return OpHolds(op, text::CompareText(cell, operand));
    }
    // Both sides go to upper case to ignore case, and to UTF-32 so that "?" stands for one
    // character and not one byte.
    if (condition.find_first_of("*?") != std::string_view::npos)
        return WildMatch(text::ToU32(text::UpperCase(cell)), 0, text::ToU32(text::UpperCase(condition)), 0);
    // Without a sign or wildcard the whole text must be equal; "5" does not find "5,0" here,
    // though "=5" does.
    return text::SameText(cell, condition);
}

void TextGrid::SetFilterColumns(std::vector<int> columns) { filterCols_ = std::move(columns); }

bool TextGrid::OffersFilter(int col) const {
    if (std::find(filterCols_.begin(), filterCols_.end(), col) != filterCols_.end()) return true;
    return std::any_of(filterLists_.begin(), filterLists_.end(), [col](const auto& p) { return p.first == col; });
}

void TextGrid::SetFilterList(int col, std::vector<std::string> entries) {
    for (auto& p : filterLists_)
        if (p.first == col) {
            p.second = std::move(entries);
            return;
        }
    filterLists_.emplace_back(col, std::move(entries));
}

std::vector<std::string> TextGrid::FilterValues(int col) const {
    for (const auto& p : filterLists_)
        if (p.first == col) return p.second;
    std::vector<std::string> values;
    // Rows hidden by the present filter are included, so the user can pick a value that is not
    // shown now.
    for (int r = fixedRows_; r <= LastDataRow(); ++r) {
        const std::string_view t = CellView(col, r);
        if (!t.empty()) values.emplace_back(t);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string& a, const std::string& b) { return text::CompareText(a, b) < 0; });
    // Texts differing only in case become one entry; as the sort is stable, the one from the
    // topmost row stays.
    values.erase(std::unique(values.begin(), values.end(),
                             [](const std::string& a, const std::string& b) { return text::SameText(a, b); }),
                 values.end());
    values.insert(values.begin(), kClearFilter);
    return values;
}

// --- displayed rows ---

void TextGrid::EnsureMap() const {
    // Builds both directions in one pass. With rows 0 to 4, row 0 fixed and row 2 filtered out,
    // shown_ is 0 1 3 4 and displOf_ is 0 1 -1 2 3.
    if (!mapDirty_) return;
    shown_.clear();
    // Room for every row at once; from this many rows on, 2 MiB or more, on huge pages.
    const std::size_t room =
        rows_.size() >= kManyRows ? std::max(rows_.size(), kHugePage / sizeof(int)) : rows_.size();
    if (shown_.capacity() < room) shown_.reserve(room);
    if (displOf_.capacity() < room) displOf_.reserve(room);
    displOf_.assign(rows_.size(), -1);
    for (int r = 0; r < RowCount(); ++r) {
        // Fixed rows and the footer are shown whatever the filter says.
        if (IsDataRow(r) && rows_[static_cast<std::size_t>(r)].FilteredOut) continue;
        displOf_[static_cast<std::size_t>(r)] = static_cast<int>(shown_.size());
        shown_.push_back(r);
    }
    mapDirty_ = false;
}

int TextGrid::DisplayRowCount() const {
    EnsureMap();
    return static_cast<int>(shown_.size());
}

int TextGrid::RealRowIndex(int displayRow) const {
    EnsureMap();
    if (displayRow < 0 || displayRow >= static_cast<int>(shown_.size())) return -1;
    return shown_[static_cast<std::size_t>(displayRow)];
}

int TextGrid::DisplRowIndex(int realRow) const {
    EnsureMap();
    if (realRow < 0 || realRow >= RowCount()) return -1;
    return displOf_[static_cast<std::size_t>(realRow)];
}

// --- change detection ---

GridMatrix TextGrid::Snapshot() const {
    // One vector per column, with the fixed columns left out, so matrix column 0 is grid column
    // fixedCols_. The last column serves as the key of a row later.
    GridMatrix m(static_cast<std::size_t>(std::max(cols_ - fixedCols_, 0)));
    for (auto& column : m) column.reserve(static_cast<std::size_t>(DataRowCount()));
    // Row by row: a row's slots and texts lie together.
    for (int r = fixedRows_; r <= LastDataRow(); ++r)
        for (int c = fixedCols_; c < cols_; ++c) m[static_cast<std::size_t>(c - fixedCols_)].emplace_back(CellView(c, r));
    return m;
}

int TextGrid::FindSnapshotRow(const GridMatrix& snapshot, std::string_view key) {
    if (snapshot.empty()) return -1;
    const auto& keys = snapshot.back();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

template <class Snap, class Find, class At>
RowChange TextGrid::CompareWith(const Snap& snapshot, int row, Find find, At at) const {
    std::string key = text::Trim(CellView(cols_ - 1, row));
    // The last column carries the row's key. A row without one, or with the word NULL, has not
    // been seen before and counts as new.
    if (key.empty() || text::SameText(key, "NULL")) return RowChange::New;
    const int found = find(key);
    // A key the snapshot does not know gives no ground for comparison, and the row is reported as
    // unchanged.
    if (found < 0) return RowChange::Unchanged;
    for (int c = fixedCols_; c < cols_; ++c) {
        const std::size_t sc = static_cast<std::size_t>(c - fixedCols_);
        // A column added after the snapshot was taken makes the row count as changed.
        if (sc >= snapshot.size()) return RowChange::Changed;
        std::string_view old;
        if (!at(sc, static_cast<std::size_t>(found), old) || old != CellView(c, row)) return RowChange::Changed;
    }
    return RowChange::Unchanged;
}

RowChange TextGrid::CompareWithSnapshot(const GridMatrix& snapshot, int row) const {
    return CompareWith(
        snapshot, row, [&](std::string_view key) { return FindSnapshotRow(snapshot, key); },
        [&](std::size_t col, std::size_t at, std::string_view& text) {
            if (at >= snapshot[col].size()) return false;
            text = snapshot[col][at];
            return true;
        });
}

RowChange TextGrid::CompareWithSnapshot(const GridSnapshot& snapshot, int row) const {
    return CompareWith(
        snapshot, row, [&](std::string_view key) { return snapshot.FindRow(key); },
        [&](std::size_t col, std::size_t at, std::string_view& text) {
            if (at >= snapshot.Rows()) return false;
            text = snapshot.Text(col, at);
            return true;
        });
}

RowChange TextGrid::Mark(RowChange change, int row) {
    switch (change) {
    case RowChange::New:
        // A new row keeps its font colour and its changed flag; the other two cases set both.
        SetRowColor(row, clChangedRow, RowFontColor(row));
        break;
    case RowChange::Changed:
        SetRowColor(row, clChangedRow, clBlack);
        SetRowChanged(row, true);
        break;
    case RowChange::Unchanged:
        SetRowColor(row, clNone, clBlack);
        SetRowChanged(row, false);
        break;
    }
    return change;
}

RowChange TextGrid::MarkBySnapshot(const GridMatrix& snapshot, int row) {
    // Without a snapshot, or on a fixed row or the footer, the present marks are left as they are.
    if (snapshot.empty() || !IsDataRow(row)) return RowChange::Unchanged;
    return Mark(CompareWithSnapshot(snapshot, row), row);
}

RowChange TextGrid::MarkBySnapshot(const GridSnapshot& snapshot, int row) {
    if (snapshot.empty() || !IsDataRow(row)) return RowChange::Unchanged;
    return Mark(CompareWithSnapshot(snapshot, row), row);
}

void TextGrid::Snapshot(GridSnapshot& into) const {
    into.clear();
    const int cols = std::max(cols_ - fixedCols_, 0);
    const int rows = std::max(LastDataRow() - fixedRows_ + 1, 0);
    into.cols_ = static_cast<std::size_t>(cols);
    // Without columns there are no cells and no key, so the row count is zero as well.
    into.rows_ = static_cast<std::size_t>(cols > 0 ? rows : 0);
    into.bytes_.reserve(liveBytes_);
    into.ends_.reserve(into.cols_ * into.rows_);
    if (cols == 0) return;
    for (int r = fixedRows_; r <= LastDataRow(); ++r)
        for (int c = fixedCols_; c < cols_; ++c) {
            into.bytes_.append(CellView(c, r));
            // The end of each text is noted, and the next one begins there: "ab", "" and "c" give
            // the ends 2, 2 and 3.
            into.ends_.push_back(static_cast<std::uint32_t>(into.bytes_.size()));
        }
}

// Brings just the given rows of a snapshot up to date. False means that the size or a row's key no
// longer fits; all checks come before the first write, so the snapshot is then untouched.
bool TextGrid::SnapshotRows(GridSnapshot& into, std::vector<int> rows) const {
    const int cols = std::max(cols_ - fixedCols_, 0);
    const int dataRows = std::max(LastDataRow() - fixedRows_ + 1, 0);
    if (cols == 0 || into.cols_ != static_cast<std::size_t>(cols) || into.rows_ != static_cast<std::size_t>(dataRows))
        return false;
    // The moves below need ascending rows, and a row given twice would be counted twice in the
    // shift.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const std::size_t width = into.cols_;
    auto begin = [&](std::size_t cell) -> std::size_t { return cell == 0 ? 0 : into.ends_[cell - 1]; };
    bool sameLengths = true;
    for (int r : rows) {
        if (!IsDataRow(r)) return false;
        const std::size_t first = static_cast<std::size_t>(r - fixedRows_) * width;
        // A changed key would make the index wrong and give the row another identity, so such a
        // row is refused.
        if (into.Text(width - 1, static_cast<std::size_t>(r - fixedRows_)) != CellView(cols_ - 1, r)) return false;
        for (std::size_t c = 0; c < width && sameLengths; ++c)
            sameLengths = CellView(fixedCols_ + static_cast<int>(c), r).size() == into.ends_[first + c] - begin(first + c);
    }
    if (sameLengths) {
        // Every text where it lay: the key index, which points into the texts, stays valid.
        for (int r : rows) {
            const std::size_t first = static_cast<std::size_t>(r - fixedRows_) * width;
            for (std::size_t c = 0; c < width; ++c) {
                const std::string_view t = CellView(fixedCols_ + static_cast<int>(c), r);
                if (!t.empty()) std::memcpy(into.bytes_.data() + begin(first + c), t.data(), t.size());
            }
        }
        return true;
    }
    // The texts between the rows written move as one block each, by what the rows before
    // them grew, within the buffer: the blocks moving left front to back, then those moving
    // right back to front, so that none is written over before it moved; the rows written
    // go in last, and the texts are not copied to a buffer of their own.
    struct Block {
        std::size_t from, to, firstCell, endCell;
        std::int64_t shift;
    };
    std::vector<Block> blocks;
    std::vector<std::size_t> rowAt;  // where each row written begins now
    blocks.reserve(rows.size() + 1);
    rowAt.reserve(rows.size());
    std::size_t from = 0, cell = 0;
    std::int64_t shift = 0;
    for (int r : rows) {
        const std::size_t first = static_cast<std::size_t>(r - fixedRows_) * width;
        const std::size_t oldBegin = begin(first), oldEnd = into.ends_[first + width - 1];
        // Holds the untouched texts before this row. With "a1b2c3" in two columns and "b" becoming
        // "bbb", the blocks are "a1" with shift 0 and "c3" with shift 2, which gives "a1bbb2c3".
        blocks.push_back(Block{from, oldBegin, cell, first, shift});
        std::size_t length = 0;
        for (std::size_t c = 0; c < width; ++c) length += CellView(fixedCols_ + static_cast<int>(c), r).size();
        // The row begins where it did before, plus what the rows above it have grown or shrunk by.
        rowAt.push_back(static_cast<std::size_t>(static_cast<std::int64_t>(oldBegin) + shift));
        shift += static_cast<std::int64_t>(length) - static_cast<std::int64_t>(oldEnd - oldBegin);
        from = oldEnd;
        cell = first + width;
    }
    blocks.push_back(Block{from, into.bytes_.size(), cell, into.ends_.size(), shift});
    const std::size_t size = into.bytes_.size();
    const std::size_t newSize = static_cast<std::size_t>(static_cast<std::int64_t>(size) + shift);
    // Growing comes before the moves to the right, which need the room; shrinking waits until
    // everything has moved left. The data pointer is taken afterwards, as growing may move the
    // buffer.
    if (newSize > size) into.bytes_.resize(newSize);
    char* data = into.bytes_.data();
    auto move = [&](const Block& b) {
        if (b.to > b.from) std::memmove(data + static_cast<std::int64_t>(b.from) + b.shift, data + b.from, b.to - b.from);
        // The ends belong to the moved texts and shift with them; the cells of rewritten rows get
        // theirs in the last loop.
        for (std::size_t k = b.firstCell; k < b.endCell; ++k)
            into.ends_[k] = static_cast<std::uint32_t>(into.ends_[k] + b.shift);
    };
    for (const Block& b : blocks)
        if (b.shift < 0) move(b);
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
        if (b->shift > 0) move(*b);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t first = static_cast<std::size_t>(rows[i] - fixedRows_) * width;
        std::size_t at = rowAt[i];
        for (std::size_t c = 0; c < width; ++c) {
            const std::string_view t = CellView(fixedCols_ + static_cast<int>(c), rows[i]);
            if (!t.empty()) std::memcpy(data + at, t.data(), t.size());
            at += t.size();
            into.ends_[first + c] = static_cast<std::uint32_t>(at);
        }
    }
    if (newSize < size) into.bytes_.resize(newSize);
    // The index holds views into bytes that have moved, so it is dropped and FindRow builds it
    // again.
    into.keyRow_.clear();
    into.indexed_ = false;
    return true;
}

// --- GridSnapshot ---

std::string_view GridSnapshot::Text(std::size_t col, std::size_t row) const {
    // Texts lie row after row, so in 3 columns the cell at column 1 of row 2 is number 7. Neither
    // index is checked; the caller must keep within the snapshot.
    const std::size_t i = row * cols_ + col;
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

// Copies the whole column at each call, so it should not stand inside a loop over rows.
std::vector<std::string> GridSnapshot::operator[](std::size_t col) const {
    std::vector<std::string> out;
    out.reserve(rows_);
    for (std::size_t r = 0; r < rows_; ++r) out.emplace_back(Text(col, r));
    return out;
}

int GridSnapshot::FindRow(std::string_view key) const {
    if (cols_ == 0) return -1;
    // Built at the first search and kept until the texts move or are cleared, so marking many rows
    // does not walk the key column each time.
    if (!indexed_) {
        keyRow_.reserve(rows_);
        // The first row of a key is the one a walk down the column would find.
        for (std::size_t r = 0; r < rows_; ++r) keyRow_.emplace(Text(cols_ - 1, r), static_cast<int>(r));
        indexed_ = true;
    }
    const auto it = keyRow_.find(key);
    return it == keyRow_.end() ? -1 : it->second;
}

void GridSnapshot::clear() {
    cols_ = rows_ = 0;
    bytes_.clear();
    ends_.clear();
    // The keys are views into bytes_, so the index may not outlive the texts.
    keyRow_.clear();
    indexed_ = false;
}

} // namespace dh
