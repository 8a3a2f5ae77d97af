#include "declarations/Form78.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/Comparers.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclXmlBytes.h"
#include "declarations/XsdCheck.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "register/ExactTotals.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

namespace {

constexpr const char* kPlaceholderSalerInn = "1234567894";

const std::string& RowKind(const TDeclaration& r) { return r.product->FNSCode.str(); }

const std::string& MoveKind(const TMove& m) { return m.FNS.empty() ? m.product->FNSCode.str() : m.FNS.str(); }

// Skipped-data and similar lists take each exact line once.
void AddOnce(TStringList& list, const std::string& line) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i) == line) return;
    list.Add(line);
}

template <class Pred>
void FilterRows(const TRowList& SL, TRowList& out, Pred keep) {
    ClearSL(out);
    out.SetOwnsObjects(true);
    for (int i = 0; i < SL.Count(); ++i) {
        const TDecl_Obj* o = SL.Objects(i);
        if (o && keep(o->Data)) out.Add(SL.Strings(i), new TDecl_Obj{o->Data});
    }
}

template <class Pred>
void FilterMoves(const TMoveList& SL, TMoveList& out, Pred keep) {
    // The filtered list only refers to the source's records.
    out.SetOwnsObjects(false);
    out.Clear();
    for (int i = 0; i < SL.Count(); ++i) {
        TMove* m = SL.Objects(i);
        if (m && keep(*m)) out.Add(SL.Strings(i), m);
    }
}

std::string Volume5(long double v, char sep) {
    char buf[64];
    std::string s(buf, FormatDeclVolumeTo(buf, v));
    if (sep != '.')
        for (char& c : s)
            if (c == '.') c = sep;
    return s;
}


// Texts without lower-case or non-ASCII letters compare case-insensitively byte by byte
// (IsAsciiNoLower); the general comparison decodes both texts on every call.
bool TextLess(std::string_view a, std::string_view b) {
    if (IsAsciiNoLower(a) && IsAsciiNoLower(b)) return a < b;
    return text::CompareText(a, b) < 0;
}

// The order of the builder's row list: row key as text, case-insensitive.
bool RowKeyLess(const TDeclaration& a, const TDeclaration& b) { return TextLess(a.pk.str(), b.pk.str()); }
bool RowObjKeyLess(const TDecl_Obj* a, const TDecl_Obj* b) { return RowKeyLess(a->Data, b->Data); }

// A plain text of at most eight bytes as a number in the same order (zero bytes pad the
// end, and a text holds none, so a prefix comes first).
bool ShortPlainKey(std::string_view s, std::uint64_t& key) {
    if (s.size() > 8 || !IsAsciiNoLower(s)) return false;
    key = 0;
    for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return true;
}

// The same for a row key, without making a string of it.
bool ShortPlainKey(const KeyText<10>& k, std::uint64_t& key) {
    char b[24];
    return ShortPlainKey(k.View(b), key);
}

// Stable sort by row key; the usual numeric keys go through their numbers.
void SortByRowKey(std::vector<TDecl_Obj*>& rows) {
    struct Keyed {
        std::uint64_t key;
        TDecl_Obj* row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (TDecl_Obj* o : rows) {
        std::uint64_t k = 0;
        if (!ShortPlainKey(o->Data.pk, k)) {
            std::stable_sort(rows.begin(), rows.end(), RowObjKeyLess);
            return;
        }
        keyed.push_back({k, o});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].row;
}

// Equality of two short texts (KPPs, kind codes) compared in place, without a call.
bool SameShortText(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Whether the day of a date-time comes after a day, without working the day out: DateOf
// takes a date-time on or after the epoch to the nearest millisecond, half away from zero,
// so its day comes after `day` exactly when its milliseconds reach the next day's first
// less a half. Earlier date-times, and days too far off for the bound to be exact, go
// through DateOf.
class DayBound {
public:
    explicit DayBound(TDateTime day)
        : day_(day), exact_(std::fabs(day) < 1e7), bound_((day + 1) * kMSecPerDay - 0.5) {}
    bool After(TDateTime dt) const {
        if (exact_ && dt >= 0) return dt * kMSecPerDay >= bound_;
        return DateOf(dt) > day_;
    }

private:
    static constexpr double kMSecPerDay = 86400000.0;
    TDateTime day_;
    bool exact_;
    double bound_;
};

// ExactTotal::Scaled of row amounts to ExactTotal's amount units, remembered by the
// amounts' bits: a register's rows repeat a few amounts, and the scaling is long-double
// work and a library call per row.
class AmountUnits {
public:
    // Whether `x` is a whole number of units, and the number in `units` (0 when not).
    bool Of(const long double& x, std::int64_t& units) {
        static_assert(sizeof(long double) >= 10 && std::numeric_limits<long double>::digits == 64,
                      "an x87 extended value: a 64-bit significand, then sign and exponent");
        std::uint64_t significand = 0;
        std::uint16_t exponent = 0;
        std::memcpy(&significand, &x, sizeof significand);
        std::memcpy(&exponent, reinterpret_cast<const char*>(&x) + sizeof significand, sizeof exponent);
        Slot& s = slots_[((significand * 0x9E3779B97F4A7C15ull) >> 58 ^ exponent) & (kSlots - 1)];
        if (s.taken && s.significand == significand && s.exponent == exponent) {
            units = s.units;
            return s.exact;
        }
        units = 0;
        const bool exact = ExactTotal::Scaled(x, ExactTotal::kAmountScale, units);
        if (!exact) units = 0;
        s = {significand, units, exponent, exact, true};
        return exact;
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        std::uint64_t significand = 0;
        std::int64_t units = 0;
        std::uint16_t exponent = 0;
        bool exact = false;
        bool taken = false;
    };
    std::array<Slot, kSlots> slots_{};
};

// Facts about records (products) by the record's address, in one open-addressing table
// whose entries hold the facts themselves: a row's look-up touches one line, which can be
// asked for ahead of the row (Prefetch).
template <class T, class Facts>
class FactTable {
public:
    FactTable() : entries_(64) {}
    void Prefetch(const T* p) const { __builtin_prefetch(&entries_[Slot(p)]); }
    // The facts of `p`, made by `make()` on the first visit.
    template <class Make>
    const Facts& Get(const T* p, Make make) {
        std::size_t i = Slot(p);
        for (; entries_[i].key; i = (i + 1) & (entries_.size() - 1))
            if (entries_[i].key == p) return entries_[i].facts;
        Facts f = make();
        if ((count_ + 1) * 4 > entries_.size() * 3) {
            Grow();
            for (i = Slot(p); entries_[i].key; i = (i + 1) & (entries_.size() - 1)) {}
        }
        entries_[i].key = p;
        entries_[i].facts = f;
        ++count_;
        return entries_[i].facts;
    }
    // Replaces the facts of `p`, when it has any.
    void Set(const T* p, const Facts& f) {
        for (std::size_t i = Slot(p); entries_[i].key; i = (i + 1) & (entries_.size() - 1))
            if (entries_[i].key == p) {
                entries_[i].facts = f;
                return;
            }
    }

private:
    struct Entry {
        const T* key = nullptr;
        Facts facts{};
    };
    std::size_t Slot(const T* p) const {
        const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - std::countr_zero(entries_.size())));
    }
    void Grow() {
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        for (const Entry& e : old)
            if (e.key) {
                std::size_t i = Slot(e.key);
                while (entries_[i].key) i = (i + 1) & (entries_.size() - 1);
                entries_[i] = e;
            }
    }
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
};

// Records (products, suppliers) to small numbers, for the passes over a million rows that
// meet a few thousand records.
template <class T>
using RecordIndex = FactTable<T, int>;

// A row and its key as ShortPlainKey gives it, for the orders by row key.
struct KeyedRow {
    std::uint64_t key = 0;  // when `plainKey`
    bool plainKey = false;
    const TDeclaration* row = nullptr;
};


// RowKeyLess of the two rows, through the packed keys when both have them (the same
// order: the packed bytes compare as the plain texts do).
// The texts' comparison stays out of line, so that the packed keys' one is made in place
// in the passes over the rows.
[[gnu::noinline]] bool TextKeyLess(const KeyedRow& a, const KeyedRow& b) { return RowKeyLess(*a.row, *b.row); }
inline bool TakenKeyLess(const KeyedRow& a, const KeyedRow& b) {
    if (a.plainKey && b.plainKey) [[likely]]
        return a.key < b.key;
    return TextKeyLess(a, b);
}

// A row's place in the order the grouping answers for: its place in the list gone through,
// or, for rows gone through in the program's order on behalf of a list that a stable sort
// by division KPP (case ignored) made from them, that list's order: the KPPs' first, then
// the places in the program's list. Only rows with equal keys are ever told apart by it.
struct RowPlace {
    std::uint32_t at = 0;
    const std::string* kpp = nullptr;  // set for the division order
};

// The division order's comparison of two KPPs: their upper-cased bytes.
int CompareFolded(const std::string& a, const std::string& b) {
    if (IsAsciiNoLower(a) && IsAsciiNoLower(b)) return a.compare(b);
    return text::UpperCase(a).compare(text::UpperCase(b));
}

bool PlaceBefore(const RowPlace& a, const RowPlace& b) {
    // The rows' division texts are shared: one text is mostly one object.
    if (a.kpp && b.kpp && a.kpp != b.kpp && *a.kpp != *b.kpp)
        if (const int c = CompareFolded(*a.kpp, *b.kpp)) return c < 0;
    return a.at < b.at;
}

// What NoErrRowDel looks at belongs to the product or to the supplier, so a pass over the
// rows judges each record once. These tell which records can fail it.
bool ProductLeftOut(const TProduction& p) { return p.prod.pName == kProducerNotFound || p.Productname == kProductNotFound; }
bool SupplierLeftOut(const TSaler& s, TDateTime dB) {
    return s.sName == kSalerNotFound || (!IsTransferSaler(s) && DateOf(s.lic.dEnd) < DateOf(dB));
}

// The skipped-data lines of a pass over the rows: the first failing row of a record gives
// the line of its record, and the lines come out in the row-key order of the first row
// that gives each, ties in list order.
class SkippedLines {
public:
    static constexpr int kPasses = -1;
    // The line NoErrRowDel gives `r`, numbered; kPasses when the row stays.
    int Judge(const tForm7_8& form, const TDeclaration& r) {
        scratch_.Clear();
        if (!form.NoErrRowDel(r, scratch_)) return kPasses;
        lines_.push_back(scratch_.Count() > 0 ? scratch_.Strings(0) : std::string());
        first_.emplace_back();
        return static_cast<int>(lines_.size()) - 1;
    }
    // The row `key` stands for, at place `at`, is left out with line `line`.
    void LeftOut(int line, const KeyedRow& key, const RowPlace& at) {
        FirstRow& f = first_[static_cast<std::size_t>(line)];
        if (!f.taken || TakenKeyLess(key, f.row) || (!TakenKeyLess(f.row, key) && PlaceBefore(at, f.at)))
            f = {key, at, true};
    }
    void Into(TStringList& out) const {
        std::vector<int> order;
        for (std::size_t l = 0; l < lines_.size(); ++l)
            if (first_[l].taken) order.push_back(static_cast<int>(l));
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const FirstRow& x = first_[static_cast<std::size_t>(a)];
            const FirstRow& y = first_[static_cast<std::size_t>(b)];
            if (TakenKeyLess(x.row, y.row)) return true;
            if (TakenKeyLess(y.row, x.row)) return false;
            return PlaceBefore(x.at, y.at);
        });
        for (int l : order) AddOnce(out, lines_[static_cast<std::size_t>(l)]);
    }

private:
    struct FirstRow {
        KeyedRow row;
        RowPlace at;  // its place
        bool taken = false;
    };
    std::vector<std::string> lines_;
    std::vector<FirstRow> first_;
    TStringList scratch_;
};

// Suppliers of the reference section from rows taken in any order: each supplier key
// once, with the record of its first row in row-key order, the keys in that order and then
// sorted as numbers.
class SupplierCollector {
public:
    explicit SupplierCollector(bool f11) : f11_(f11) {}

    void Take(const TDeclaration& r) {
        KeyedRow t;
        t.plainKey = ShortPlainKey(r.pk, t.key);
        t.row = &r;
        Take(t);
    }

    // `t` needs only its key and row; `kindOfForm` tells whether the row's product kind
    // belongs to the form when the caller knows it already (-1: not known). Rows come in
    // the order answered for unless `at` gives their places in it (then every row does).
    void Take(const KeyedRow& t, int kindOfForm = -1, const RowPlace* at = nullptr) {
        const TDeclaration& r = *t.row;
        if (r.TypeDecl != 1 && r.TypeDecl != 3) return;
        if (r.forma != (f11_ ? 11 : 12)) return;
        // What decides about a supplier depends on its record alone: once per record.
        const TSaler* record = &r.sal.get();
        int slot = slotOf_.Get(record, [&] {
            return record->sName == kSalerNotFound || record->sInn == kPlaceholderSalerInn ? kLeftOut : kNoSlotYet;
        });
        if (slot == kLeftOut) return;
        if (kindOfForm < 0 ? !tForm7_8::InDecl(RowKind(r), f11_) : kindOfForm == 0) return;
        if (slot == kNoSlotYet) {
            slot = static_cast<int>(at_.emplace(record->sId.str(), first_.size()).first->second);
            if (static_cast<std::size_t>(slot) == first_.size()) first_.push_back({});
            slotOf_.Set(record, slot);
        }
        First& f = first_[static_cast<std::size_t>(slot)];
        if (at) {
            placed_ = true;
            // The key's first row in the order answered for opens the slot there.
            if (!f.row || PlaceBefore(*at, f.opened)) f.opened = *at;
            if (!f.row || TakenKeyLess(t, f) || (!TakenKeyLess(f, t) && PlaceBefore(*at, f.at))) {
                f.Set(t);
                f.at = *at;
            }
            return;
        }
        if (!f.row || TakenKeyLess(t, f)) f.Set(t);
    }

    void Into(TSalerList& SLPost) const {
        ClearSL(SLPost);
        SLPost.SetOwnsObjects(true);
        std::vector<KeyedRow> firsts;
        std::vector<const First*> placed;
        for (const First& f : first_)
            if (f.row) {
                firsts.push_back(f);
                placed.push_back(&f);
            }
        if (placed_) {
            // Equal keys keep the order in which their slots open in the order answered
            // for, as they do when the rows come in it.
            std::sort(placed.begin(), placed.end(), [](const First* a, const First* b) {
                if (TakenKeyLess(*a, *b)) return true;
                if (TakenKeyLess(*b, *a)) return false;
                return PlaceBefore(a->opened, b->opened);
            });
            for (std::size_t i = 0; i < placed.size(); ++i) firsts[i] = *placed[i];
        } else {
            std::stable_sort(firsts.begin(), firsts.end(), TakenKeyLess);
        }
        for (const KeyedRow& t : firsts) {
            const TSaler& sal = t.row->sal;
            SLPost.Add(sal.sId.str(), new TSaler_Obj{sal});
        }
        SLPost.CustomSort(CompNumAsc<TSaler_Obj>);
    }

private:
    struct First : KeyedRow {
        RowPlace at;      // of `row`, when the rows come with places
        RowPlace opened;  // of the slot's first row, likewise
        void Set(const KeyedRow& t) { static_cast<KeyedRow&>(*this) = t; }
    };
    static constexpr int kLeftOut = -1;    // a supplier the section leaves out
    static constexpr int kNoSlotYet = -2;  // none of its rows taken yet
    bool f11_;
    bool placed_ = false;  // the rows came with places
    RecordIndex<TSaler> slotOf_;  // supplier record -> place in first_
    std::unordered_map<std::string, std::size_t> at_;
    std::vector<First> first_;
};

// Division KPPs to their places: a probe of a small table instead of a hash of a string
// object per row.
class DivisionIndex {
public:
    explicit DivisionIndex(const std::vector<std::string>& kpps) {
        std::size_t size = 16;
        while (size < kpps.size() * 4) size *= 2;
        slots_.assign(size, -1);
        for (const std::string& k : kpps) {
            if (Find(k) >= 0) continue;
            std::size_t i = Hash(k) & (slots_.size() - 1);
            while (slots_[i] >= 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = static_cast<int>(kpps_.size());
            kpps_.push_back(k);
        }
    }
    int Count() const { return static_cast<int>(kpps_.size()); }
    // The place of the KPP among the distinct ones, first seen first; -1 when absent.
    int Find(std::string_view k) const {
        for (std::size_t i = Hash(k) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const int at = slots_[i];
            if (at < 0) return -1;
            if (kpps_[static_cast<std::size_t>(at)] == k) return at;
        }
    }

private:
    static std::size_t Hash(std::string_view s) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    std::vector<int> slots_;
    std::vector<std::string> kpps_;
};

// The movement of one group: the totals MoveOfRows gives for the same rows, but for the
// old-stamp balance, which the declaration does not carry. Every total is rounded once to
// five decimals at the end. The whole numbers of a total add up alike in any order; a
// value held as it is (no decimal of the places taken back) is added in the order the
// rows come, as its rounding errors fall.
struct GroupSums {
    ExactDvizenie dv, dal;
    ExactTotal open, openDal;
    KeyedRow first;  // the group's first row in row-key order, ties in list order

    // A row's terms, before the quarter or in it.
    void Add(int type, bool inQuarter, const ExactTotal& pieces, const ExactTotal& litres) {
        if (!inQuarter) {
            const int sign = TypeSign(type);
            open.AddSigned(sign, pieces);
            openDal.AddSigned(sign, litres);
        } else {
            dv.AddToPeriod(type, pieces);
            dal.AddToPeriod(type, litres);
        }
    }
    // `move` is left alone (and false returned) when every total is zero.
    bool Move(TMove& move) const {
        ExactDvizenie pieces = dv, litres = dal;
        pieces.Close(open);
        litres.Close(openDal);
        TMove m;
        m.dv = pieces.Rounded(false, OkruglDataDecl);
        m.dv_dal = litres.Rounded(true, OkruglDataDecl);
        if (!IsNotNullDecl(m)) return false;
        move.dv = m.dv;
        move.dv_dal = m.dv_dal;
        return true;
    }
};

// What the deliveries read of a receipt, taken while the grouping's pass has its row at
// hand: the rows lie all over memory, and the deliveries would otherwise visit them again.
struct ReceiptFacts {
    ExactTotal litres;          // the row's volume, its amount times its product's capacity
    const TSaler* saler;
    const std::string* number;  // the invoice number
    TDateTime day;              // the invoice's day

    // `amountUnits`/`amountExact` and `capacityUnits`/`capacityExact` as ExactTotal::Scaled
    // gives them for the row's amount and its product's capacity.
    ReceiptFacts(const TDeclaration& r, std::int64_t amountUnits, bool amountExact, long double capacity,
                 std::int64_t capacityUnits, bool capacityExact)
        : litres(ExactTotal::Litres(r.Amount, amountUnits, amountExact, capacity, capacityUnits, capacityExact)),
          saler(&r.sal.get()), number(&r.DeclNum.str()), day(DateOf(r.DeclDate)) {}
};

// The deliveries of one group from its receipts in row-key order: suppliers by key as
// text, each supplier's invoice days in the order they first come, each day's invoice
// numbers as text; an invoice's volume adds its rows in that order. A stable sort by
// supplier, day and number brings each invoice's receipts together in their order, and
// each supplier's, day's and invoice's first receipt tells where it first comes.
void Deliveries(const std::vector<const ReceiptFacts*>& receipts, std::vector<TDeclXmlSupplier>& out) {
    struct Entry {
        std::string_view supplier;
        TDateTime day;
        std::string_view number;
        std::uint32_t at;  // place among the receipts
    };
    std::vector<Entry> entries;
    entries.reserve(receipts.size());
    std::vector<ExactTotal> litres;
    litres.reserve(receipts.size());
    // The invoice numbers' texts lie all over memory: each is asked for a few receipts ahead.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = receipts.size();
    for (std::size_t j = 0; j < std::min(count, kAhead); ++j) __builtin_prefetch(receipts[j]->number);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(receipts[i + kAhead]->number);
        const ReceiptFacts& f = *receipts[i];
        entries.push_back({f.saler->sId.str(), f.day, *f.number, static_cast<std::uint32_t>(i)});
        litres.push_back(f.litres);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.supplier != b.supplier) return a.supplier < b.supplier;
        if (a.day != b.day) return a.day < b.day;
        return a.number < b.number;
    });
    struct Invoice {
        std::string_view number;
        std::uint32_t first;
        ExactTotal litres;
    };
    struct Day {
        TDateTime day;
        std::uint32_t first;
        std::vector<Invoice> invoices;
    };
    struct Supplier {
        std::string_view id;
        std::uint32_t first;
        std::vector<Day> days;
    };
    std::vector<Supplier> found;
    for (std::size_t i = 0; i < entries.size();) {
        Supplier sup{entries[i].supplier, entries[i].at, {}};
        for (; i < entries.size() && entries[i].supplier == sup.id;) {
            Day d{entries[i].day, entries[i].at, {}};
            for (; i < entries.size() && entries[i].supplier == sup.id && entries[i].day == d.day;) {
                Invoice inv{entries[i].number, entries[i].at, {}};
                for (; i < entries.size() && entries[i].supplier == sup.id && entries[i].day == d.day &&
                       entries[i].number == inv.number;
                     ++i)
                    inv.litres += litres[entries[i].at];
                d.first = std::min(d.first, inv.first);
                d.invoices.push_back(inv);
            }
            sup.first = std::min(sup.first, d.first);
            sup.days.push_back(std::move(d));
        }
        found.push_back(std::move(sup));
    }
    // Texts equal as TextLess compares them keep the order in which they first come.
    std::sort(found.begin(), found.end(), [](const Supplier& a, const Supplier& b) {
        if (TextLess(a.id, b.id)) return true;
        if (TextLess(b.id, a.id)) return false;
        return a.first < b.first;
    });
    for (Supplier& sup : found) {
        TDeclXmlSupplier xs;
        xs.SupplierId = std::string(sup.id);
        std::sort(sup.days.begin(), sup.days.end(), [](const Day& a, const Day& b) { return a.first < b.first; });
        for (Day& d : sup.days) {
            std::sort(d.invoices.begin(), d.invoices.end(), [](const Invoice& a, const Invoice& b) {
                if (TextLess(a.number, b.number)) return true;
                if (TextLess(b.number, a.number)) return false;
                return a.first < b.first;
            });
            // An invoice's volume is not rounded: its exact sum, written with five decimals.
            for (const Invoice& inv : d.invoices)
                xs.Invoices.push_back({d.day, std::string(inv.number), inv.litres.CutDecalitres()});
        }
        out.push_back(std::move(xs));
    }
}

// Division addresses from table self_adres through one prepared query, for the runs that
// read one per division; each answer as GetKPPAdres gives it.
class AddressReader {
public:
    explicit AddressReader(db::Database* db) : db_(db) {}

    std::string Read(const std::string& kpp, TOrgAdres& adr, bool& failed) {
        adr = TOrgAdres{};
        failed = false;
        if (!db_ || !db_->IsOpen()) {
            failed = true;
            return "Null";
        }
        try {
            if (q_)
                q_->Reset();
            else
                q_ = std::make_unique<db::Statement>(*db_, "SELECT * FROM self_adres WHERE KPP = :KPP ORDER BY KPP LIMIT 1");
            q_->Bind(":KPP", kpp);
            if (!q_->Step()) return "";
            db::Statement& q = *q_;
            adr.kpp = q.Text("KPP");
            adr.name = q.Text("namename");
            adr.kod_str = q.Text("Countrycode");
            adr.postindex = q.Text("IndexP");
            adr.kod_reg = q.Text("Codereg");
            adr.raion = q.Text("Raipo");
            adr.gorod = q.Text("City");
            adr.naspunkt = q.Text("NasPunkt");
            adr.ulica = q.Text("Street");
            adr.dom = q.Text("House");
            adr.korpus = q.Text("Struct");
            adr.litera = q.Text("ABC");
            adr.kvart = q.Text("Quart");
            return adr.name;
        } catch (const db::DbError&) {
            adr = TOrgAdres{};
            failed = true;
            // The next answer starts from a fresh query.
            q_.reset();
            return "Null";
        }
    }

private:
    db::Database* db_;
    std::unique_ptr<db::Statement> q_;
};

}  // namespace

tForm7_8::tForm7_8(const Clock& clock) : clock_(clock) {}

bool tForm7_8::InDecl(const std::string& grup, bool form11) {
    if (grup.empty()) return false;
    return FormOfProductCode(grup) == (form11 ? 11 : 12);
}

namespace {

std::string UnknownProducerLine(const TProducer& pr) {
    return "Строки с производителем  ИНН " + pr.pInn.str() + " КПП " + pr.pKpp.str() +
           " не войдут в декларацию  ввиду отсутствия данных в справочнике";
}

}  // namespace

bool tForm7_8::NoErrRowDel(const TDeclaration& decl, TStringList& SLErr) const {
    const TProducer& pr = decl.product->prod;
    if (pr.pName == kProducerNotFound) {
        AddOnce(SLErr, UnknownProducerLine(pr));
        return true;
    }
    if (decl.product->Productname == kProductNotFound) {
        AddOnce(SLErr, "Строки с продукцией  EAN13 " + decl.product->EAN13.str() +
                           " не войдут в декларацию  ввиду отсутствия данных в справочнике");
        return true;
    }
    if (decl.TypeDecl != 1) return false;
    const TSaler& s = decl.sal;
    if (s.sName == kSalerNotFound) {
        AddOnce(SLErr, "Строки с поставщиком  ИНН " + s.sInn.str() + " КПП " + s.sKpp.str() +
                           " не войдут в декларацию  ввиду отсутствия данных в справочнике");
        return true;
    }
    // The balance transfer's own supplier carries a licence that ran out long ago; its
    // receipts are moves inside the organisation, as the row checks treat them.
    if (!IsTransferSaler(s) && DateOf(s.lic.dEnd) < DateOf(Src.dB)) {
        AddOnce(SLErr, "Строки с поставщиком  ИНН " + s.sInn.str() + " КПП " + s.sKpp.str() + " " + s.sName.str() +
                           "  не войдут в декларацию ввиду истекшей или отсутствующей лцензии (" +
                           DateToStr(s.lic.dEnd) + ")");
        return true;
    }
    return false;
}

template <class Take>
void tForm7_8::UsableRows(TStringList& SLErr, TDateTime dB, TDateTime dE, Take take) const {
    if (!Src.SLAllDecl_) return;
    const TRowList& all = *Src.SLAllDecl_;
    const TDateTime first = DateOf(dB), last = DateOf(dE);
    constexpr int kPasses = SkippedLines::kPasses;
    SkippedLines skipped;
    RecordIndex<TProduction> productLine;
    RecordIndex<TSaler> supplierLine;
    auto lineOf = [&](const TDeclaration& r) {
        const TProduction* p = &r.product.get();
        const int pl = productLine.Get(p, [&] { return ProductLeftOut(*p) ? skipped.Judge(*this, r) : kPasses; });
        if (pl != kPasses || r.TypeDecl != 1) return pl;
        const TSaler* sal = &r.sal.get();
        return supplierLine.Get(sal, [&] { return SupplierLeftOut(*sal, Src.dB) ? skipped.Judge(*this, r) : kPasses; });
    };
    for (int i = 0; i < all.Count(); ++i) {
        PrefetchRowAhead(all, i);
        TDecl_Obj* o = all.Objects(i);
        if (!o) continue;
        const TDeclaration& r = o->Data;
        const TDateTime d = DateOf(r.RepDate);
        if (d > last) continue;
        if (d >= first) {
            const int line = lineOf(r);
            if (line != kPasses) {
                KeyedRow key;
                key.plainKey = ShortPlainKey(r.pk, key.key);
                key.row = &r;
                skipped.LeftOut(line, key, RowPlace{static_cast<std::uint32_t>(i), nullptr});
                continue;
            }
        }
        take(o);
    }
    skipped.Into(SLErr);
}

void tForm7_8::GetDataDecl(TRowList& SL, TStringList& SLErr, TDateTime dB, TDateTime dE) const {
    ClearSL(SL);
    SL.SetOwnsObjects(true);
    // The program's list is only read: the row-key order is that of the copies.
    std::vector<TDecl_Obj*> rows;
    UsableRows(SLErr, dB, dE, [&](TDecl_Obj* o) { rows.push_back(o); });
    SortByRowKey(rows);
    for (const TDecl_Obj* o : rows) SL.Add(o->Data.pk.str(), new TDecl_Obj{o->Data});
}

void tForm7_8::GetAllProizv(const TMoveList& SL, TProducerList& SLPr, bool f11) {
    ClearSL(SLPr);
    SLPr.SetOwnsObjects(true);
    std::unordered_set<std::string> known;
    // The records of one product name one producer: each product record is looked at once.
    RecordIndex<TProduction> seen;
    for (int i = 0; i < SL.Count(); ++i) {
        const TMove* m = SL.Objects(i);
        if (!m || !InDecl(MoveKind(*m), f11)) continue;
        seen.Get(&m->product.get(), [&] {
            const TProducer& p = m->product->prod;
            if (p.pName != kProducerNotFound && known.insert(p.pId.str()).second)
                SLPr.Add(p.pId.str(), new TProducer_Obj{p});
            return 0;
        });
    }
    SLPr.CustomSort(CompNumAsc<TProducer_Obj>);
}

void tForm7_8::GetAllSaler(const TRowList& SL, TSalerList& SLPost, TStringList& /*SalErr*/, bool f11) {
    SupplierCollector suppliers(f11);
    for (int i = 0; i < SL.Count(); ++i)
        if (const TDecl_Obj* o = SL.Objects(i)) suppliers.Take(o->Data);
    suppliers.Into(SLPost);
}

void tForm7_8::GetMinusOst(std::string& /*sErr*/, const TMoveList& SLOst) {
    masErr.fill(0);
    for (int i = 0; i < SLOst.Count(); ++i) {
        const TMove* m = SLOst.Objects(i);
        if (!m) continue;
        if (m->dv.ost0 < 0) ++masErr[5];
        if (m->dv.ost1 < 0) ++masErr[6];
    }
}

bool tForm7_8::IsMassErr() const {
    return std::any_of(masErr.begin(), masErr.end(), [](int v) { return v > 0; });
}

void tForm7_8::GetDataKPPXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.SelfKpp == s; });
}
void tForm7_8::GetDataGroupXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return RowKind(r) == s; });
}
void tForm7_8::GetDataProizvXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.product->prod.pId == s; });
}
void tForm7_8::GetDataSalXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.sal->sId == s; });
}
void tForm7_8::GetDataNaclXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.DeclNum == s; });
}
void tForm7_8::GetDataXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return DateToStr(r.DeclDate) == s; });
}
void tForm7_8::GetDataOKPPXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return m.SelfKpp == s; });
}
void tForm7_8::GetDataOGroupXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return MoveKind(m) == s; });
}
void tForm7_8::GetDataOProizvXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return m.product->prod.pId == s; });
}

std::unique_ptr<TMove> tForm7_8::DvizenieOneEAN(TRowList& SL, TDateTime d1, TDateTime d2) {
    return dh::DvizenieOneEAN(SL, d1, d2);
}

bool tForm7_8::MinusMove(const TMove& dv) {
    const TDvizenie& d = dv.dv;
    return d.ost0 < 0 || d.prih < 0 || d.rash < 0 || d.vozv_post < 0 || d.vozv_pokup < 0 || d.brak < 0 || d.ost1 < 0;
}

std::string tForm7_8::GenErr(const TMove& dv) {
    const TDvizenie& d = dv.dv_dal;
    auto v = [](long double x) { return Volume5(x, ','); };
    return "Остаток на НП = " + v(d.ost0) + " Приход = " + v(d.prih) + " Расход = " + v(d.rash) +
           " Возвр.пост. = " + v(d.vozv_post) + " Возвр.покуп. = " + v(d.vozv_pokup) + " Брак = " + v(d.brak) +
           " Движение (-) = " + v(d.move_out) + " Движение (+) = " + v(d.move_in) + " Остаток на КП = " + v(d.ost1);
}

long double tForm7_8::OborotDate(TDateTime d, const TRowList& SL) {
    const TDateTime day = DateOf(d);
    ExactTotal sum;
    for (int i = 0; i < SL.Count(); ++i) {
        const TDecl_Obj* o = SL.Objects(i);
        if (!o || o->Data.TypeDecl != 1 || DateOf(o->Data.DeclDate) != day) continue;
        sum += ExactTerms(o->Data.Amount, o->Data.product->Capacity).litres;
    }
    return sum.CutDecalitres();
}

std::string tForm7_8::GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr) {
    bool failed = false;
    return GetKPPAdres(DBQ, kpp, adr, failed);
}

std::string tForm7_8::GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr, bool& failed) {
    AddressReader reader(DBQ);
    return reader.Read(kpp, adr, failed);
}

std::vector<TLic> tForm7_8::GetSelfLicenses(db::Database* DBQ) {
    std::vector<TLic> out;
    if (!DBQ || !DBQ->IsOpen()) return out;
    try {
        db::Statement q(*DBQ, "SELECT DISTINCT ser, num, BegLic, EndLic FROM self_license");
        while (q.Step()) {
            TLic l;
            l.SerLic = q.Text("ser");
            l.NumLic = q.Text("num");
            l.BegLic = SqlToDateTime(q.Text("BegLic")).value_or(0);
            l.EndLic = SqlToDateTime(q.Text("EndLic")).value_or(0);
            out.push_back(l);
        }
    } catch (const db::DbError&) {
        out.clear();
    }
    return out;
}

bool tForm7_8::FindErrXSD(const std::string& fXML, bool f11, bool /*f43*/, std::string& sErr) const {
    return dh::FindErrXSD(fXML, f11, sErr);
}

bool tForm7_8::CleanRepProducer(db::Database* DBQ) { return DBQ && DBQ->IsOpen() && dh::CleanRepProducer(*DBQ); }

bool tForm7_8::ValidOrgname(const std::string& s) { return text::Length(s) > 3; }

bool tForm7_8::InnUL(const std::string& s) { return text::Length(s) == 10; }

std::string tForm7_8::UseStr(const std::string& s, const std::string& error, const std::string& use) {
    if (error.empty() ? Empty(s) : s.find(error) != std::string::npos) return use;
    return s;
}

bool tForm7_8::Valid_SerLic(const std::string& s) { return ValidLicenceSeries(s); }

bool tForm7_8::Valid_NumLic(const std::string& s) { return ValidLicenceNumber(s); }

bool tForm7_8::ValidLic(const std::string& ser, const std::string& num) { return Valid_SerLic(ser) && Valid_NumLic(num); }

TDateTime tForm7_8::GetCurDate(int kv) const { return DeclFileDate(clock_.Now(), Src.NowYear_, kv); }

std::string tForm7_8::DeclFileName() const {
    const TOrganization org = AdjustOrgForXml(Src.forg);
    return DeclXmlFileName(Src.Path, Src.f11, org.Inn, Src.CiKvart, Src.CiYear, GetCurDate(Src.CiKvart), CreateGuid());
}

// The rows' part of the declaration's groups: one pass over the rows up to the quarter's
// end sums each group's movement as its rows come, keeps the quarter's receipts, which the
// deliveries list one by one, and takes the suppliers and the skipped-data lines.
class tForm7_8::RowGroups {
public:
    explicit RowGroups(bool f11, bool keepsReceipts = true) : withReceipts(keepsReceipts), suppliers(f11) {}
    struct Receipt {
        int slot;
        std::uint32_t seq;  // place in the order of the pass
        KeyedRow row;
    };
    // Whether `receipts` are kept: the deliveries of a file need them, the records declared
    // do not.
    bool withReceipts;
    SkippedLines skippedLines;
    SupplierCollector suppliers;
    // Division, product kind and producer (the three filters of the groups):
    // slotOf[division][kind and producer] is the group's place in `sums` plus one, 0 for none.
    std::unordered_map<std::string, int> kindProducerOf;
    std::vector<std::vector<int>> slotOf;
    // A group's sums are large and made one at a time as the pass meets the group: they are
    // kept where they are made rather than moved into a larger array as more come.
    std::deque<GroupSums> sums;
    std::vector<Receipt> receipts;         // by group, each group's in row-key order
    std::vector<ReceiptFacts> receiptFacts;  // by Receipt::seq
    std::vector<std::size_t> receiptsFrom;  // group -> its first receipt; one more entry for the end
    std::vector<const Shared<TProduction>*> products;  // first seen first
};

void tForm7_8::GroupRows(RowGroups& g, const TRowList* all, bool byDivision) const {
    std::array<RowGroups*, 2> forms{};
    forms[Src.f11 ? 0 : 1] = &g;
    GroupRows(forms, all, byDivision, nullptr);
}

void tForm7_8::GroupRows(const std::array<RowGroups*, 2>& forms, const TRowList* all, bool byDivision,
                         TRowList* receiptsTab) const {
    using Receipt = RowGroups::Receipt;
    const tToXml& s = Src;
    const DivisionIndex divisionOf(s.slkpp_);
    // Form 11's groups first, form 12's second; what leaves a row out belongs to neither
    // form, so every set of groups present takes the same skipped-data lines.
    RowGroups* const first = forms[0] ? forms[0] : forms[1];
    if (!first) return;
    for (RowGroups* g : forms)
        if (g) g->slotOf.assign(static_cast<std::size_t>(divisionOf.Count()), {});
    // What decides about a row belongs to its product or to its supplier: each record is
    // looked at once, and a row then only needs the record's place in a small table.
    constexpr int kPasses = SkippedLines::kPasses;
    struct ProductFacts {
        long double capacity;
        std::int64_t capacityUnits;
        bool capacityExact;
        int form;   // 0: form 11, 1: form 12, -1: neither, or a form whose groups are not made
        int group;  // kind and producer in the groups of `form`
        int line;   // the skipped-data line of its rows in the quarter, or kPasses
    };
    struct SalerFacts {
        int line;  // the skipped-data line of its receipts in the quarter, or kPasses
        bool placeholder;
    };
    std::vector<SalerFacts> salerFacts;
    FactTable<TProduction, ProductFacts> productFacts;
    RecordIndex<TSaler> salerAt;
    // The same line, numbered alike, in every set of groups.
    auto judge = [&](const TDeclaration& r) {
        int line = kPasses;
        for (RowGroups* g : forms)
            if (g) line = g->skippedLines.Judge(*this, r);
        return line;
    };
    auto productOf = [&](const TDeclaration& r) -> const ProductFacts& {
        const TProduction* p = &r.product.get();
        return productFacts.Get(p, [&] {
            const std::string& kind = RowKind(r);
            ProductFacts f;
            f.capacity = p->Capacity;
            f.capacityUnits = 0;
            f.capacityExact = ExactTotal::Scaled(f.capacity, ExactTotal::kCapacityScale, f.capacityUnits);
            f.form = InDecl(kind, true) ? 0 : InDecl(kind, false) ? 1 : -1;
            if (f.form >= 0 && !forms[static_cast<std::size_t>(f.form)]) f.form = -1;
            f.group = -1;
            if (f.form >= 0) {
                RowGroups& g = *forms[static_cast<std::size_t>(f.form)];
                f.group = g.kindProducerOf
                              .emplace(kind + '\x1f' + p->prod.pId.str(), static_cast<int>(g.kindProducerOf.size()))
                              .first->second;
            }
            f.line = ProductLeftOut(*p) ? judge(r) : kPasses;
            for (RowGroups* g : forms)
                if (g) g->products.push_back(&r.product);
            return f;
        });
    };
    // Asked only for rows whose product passes.
    auto salerOf = [&](const TDeclaration& r) -> const SalerFacts& {
        const TSaler* sal = &r.sal.get();
        const int at = salerAt.Get(sal, [&] {
            SalerFacts f;
            f.placeholder = sal->sInn == kPlaceholderSalerInn;
            f.line = r.TypeDecl == 1 && SupplierLeftOut(*sal, s.dB) ? judge(r) : kPasses;
            salerFacts.push_back(f);
            return static_cast<int>(salerFacts.size()) - 1;
        });
        return salerFacts[static_cast<std::size_t>(at)];
    };

    const TDateTime firstDay = DateOf(s.dB), lastDay = DateOf(s.dE);
    const DayBound pastQuarter(lastDay), inQuarterFrom(firstDay - 1);
    std::string lastKpp;
    int lastDivision = -2;  // none looked up yet
    // The rows of one group whose amounts and capacities are whole numbers of ExactTotal's
    // units, by type, apart before the quarter and in it: their amounts, and their volumes
    // (each row's amount times its product's capacity). Whole numbers add up alike in any
    // order, so the group's totals take them once at the end. Also the group's first row in
    // row-key order, ties in list order.
    struct GroupWhole {
        std::int64_t amounts[2][7] = {};  // [in the quarter][type - 1], in amount units
        unsigned __int128 litres[2][7] = {};
        KeyedRow first;
    };
    std::array<std::vector<GroupWhole>, 2> wholes;
    AmountUnits amountUnits;
    // The rows are asked for a steady distance ahead, and the product facts of a row asked
    // for once its row has come, so that their memory comes while earlier rows are worked on.
    constexpr int kRowsAhead = 16, kFactsAhead = 8;
    const int count = all ? all->Count() : 0;
    for (int i = 0; i < count; ++i) {
        PrefetchRowAhead(*all, i, kRowsAhead);
        if (i + kFactsAhead < count)
            if (const TDecl_Obj* o = all->Objects(i + kFactsAhead)) productFacts.Prefetch(&o->Data.product.get());
        const TDecl_Obj* o = all->Objects(i);
        if (!o) continue;
        const TDeclaration& r = o->Data;
        if (pastQuarter.After(r.RepDate)) continue;
        const int type = r.TypeDecl;
        const ProductFacts& pf = productOf(r);
        const bool inQuarter = inQuarterFrom.After(r.RepDate);
        // The receipts tab's rows, as the split of the quarter lists them.
        if (receiptsTab && inQuarter && (type == 1 || type == 6)) receiptsTab->Add(all->Strings(i), all->Objects(i));
        const RowPlace place{static_cast<std::uint32_t>(i), byDivision ? &r.SelfKpp.str() : nullptr};
        KeyedRow key;
        key.plainKey = ShortPlainKey(r.pk, key.key);
        key.row = &r;
        // Rows of the quarter the declaration must leave out; the earlier ones only make
        // the opening balances and always stay.
        if (inQuarter) {
            int line = pf.line;
            if (line == kPasses && type == 1) line = salerOf(r).line;
            if (line != kPasses) {
                for (RowGroups* g : forms)
                    if (g) g->skippedLines.LeftOut(line, key, place);
                continue;
            }
        }
        if (type == 1 || type == 3)
            for (std::size_t f = 0; f < forms.size(); ++f)
                if (forms[f])
                    forms[f]->suppliers.Take(key, pf.form == static_cast<int>(f) ? 1 : 0, byDivision ? &place : nullptr);
        if (pf.group < 0) continue;
        // The list comes in runs of one division.
        const std::string& kpp = r.SelfKpp.str();
        if (lastDivision == -2 || !SameShortText(kpp, lastKpp)) {
            lastDivision = divisionOf.Find(kpp);
            lastKpp = kpp;
        }
        const int d = lastDivision;
        if (d < 0) continue;
        RowGroups& g = *forms[static_cast<std::size_t>(pf.form)];
        std::vector<GroupWhole>& ofForm = wholes[static_cast<std::size_t>(pf.form)];
        auto& byKind = g.slotOf[static_cast<std::size_t>(d)];
        if (static_cast<std::size_t>(pf.group) >= byKind.size()) byKind.resize(static_cast<std::size_t>(pf.group) + 1, 0);
        int& slotAt = byKind[static_cast<std::size_t>(pf.group)];
        if (slotAt == 0) {
            g.sums.emplace_back();
            ofForm.emplace_back().first = key;
            slotAt = static_cast<int>(g.sums.size());
        }
        const int slot = slotAt - 1;
        GroupWhole& whole = ofForm[static_cast<std::size_t>(slot)];
        if (TakenKeyLess(key, whole.first)) whole.first = key;
        // Deliveries count only receipts reported in the quarter.
        if (g.withReceipts && type == 1 && inQuarter && !salerOf(r).placeholder) {
            g.receipts.push_back({slot, static_cast<std::uint32_t>(g.receipts.size()), key});
            std::int64_t units = 0;
            const bool amountExact = amountUnits.Of(r.Amount, units);
            g.receiptFacts.emplace_back(r, units, amountExact, pf.capacity, pf.capacityUnits, pf.capacityExact);
        }
        // Other types move no total.
        if (type < 1 || type > 7) continue;
        std::int64_t units = 0;
        const bool amountExact = amountUnits.Of(r.Amount, units);
        if (amountExact && pf.capacityExact) {
            const int q = inQuarter ? 1 : 0;
            std::int64_t& amount = whole.amounts[q][type - 1];
            const std::int64_t before = amount;
            if (__builtin_add_overflow(before, units, &amount)) {
                g.sums[static_cast<std::size_t>(slot)].Add(type, inQuarter, ExactTotal::Pieces(0, before, true),
                                                           ExactTotal::Units(0));
                amount = units;
            }
            whole.litres[q][type - 1] += static_cast<unsigned __int128>(static_cast<__int128>(units) * pf.capacityUnits);
            continue;
        }
        g.sums[static_cast<std::size_t>(slot)].Add(
            type, inQuarter, ExactTotal::Pieces(r.Amount, units, amountExact),
            ExactTotal::Litres(r.Amount, units, amountExact, pf.capacity, pf.capacityUnits, pf.capacityExact));
    }
    // Each group's whole amounts and volumes into its totals, and its first row.
    for (std::size_t f = 0; f < forms.size(); ++f) {
        if (!forms[f]) continue;
        for (std::size_t slot = 0; slot < wholes[f].size(); ++slot) {
            const GroupWhole& whole = wholes[f][slot];
            GroupSums& sums = forms[f]->sums[slot];
            for (int q = 0; q < 2; ++q)
                for (int t = 0; t < 7; ++t)
                    if (whole.amounts[q][t] != 0 || whole.litres[q][t] != 0)
                        sums.Add(t + 1, q == 1, ExactTotal::Pieces(0, whole.amounts[q][t], true),
                                 ExactTotal::Units(static_cast<__int128>(whole.litres[q][t])));
            sums.first = whole.first;
        }
    }
    for (RowGroups* g : forms) {
        if (!g) continue;
        auto& receipts = g->receipts;
        // Each group's receipts in row-key order, ties in the order answered for (within a
        // group, one division's, that of the rows gone through).
        std::sort(receipts.begin(), receipts.end(), [](const Receipt& a, const Receipt& b) {
            if (a.slot != b.slot) return a.slot < b.slot;
            if (TakenKeyLess(a.row, b.row)) return true;
            if (TakenKeyLess(b.row, a.row)) return false;
            return a.seq < b.seq;
        });
        std::vector<std::size_t>& receiptsFrom = g->receiptsFrom;
        receiptsFrom.assign(g->sums.size() + 1, 0);
        for (const Receipt& rc : receipts) ++receiptsFrom[static_cast<std::size_t>(rc.slot) + 1];
        for (std::size_t i = 1; i < receiptsFrom.size(); ++i) receiptsFrom[i] += receiptsFrom[i - 1];
    }
}

std::shared_ptr<const tForm7_8::RowGroups> tForm7_8::GroupRowsByDivision(const TRowList& rows) const {
    auto g = std::make_shared<RowGroups>(Src.f11);
    GroupRows(*g, &rows, true);
    return g;
}

std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> tForm7_8::GroupRowsOfBothForms(const TRowList& rows,
                                                                                         TRowList* receipts,
                                                                                         bool deliveriesOfSrcForm) const {
    auto f11 = std::make_shared<RowGroups>(true, !deliveriesOfSrcForm || Src.f11);
    auto f12 = std::make_shared<RowGroups>(false, !deliveriesOfSrcForm || !Src.f11);
    GroupRows({f11.get(), f12.get()}, &rows, true, receipts);
    return {f11, f12};
}

const std::vector<const Shared<TProduction>*>& tForm7_8::ProductsOf(const RowGroups& groups) {
    return groups.products;
}

// What a pass over the movement records gives every collection over them alike: each
// record's kind, producer key and division, in the records' order.
class tForm7_8::MoveFacts {
public:
    struct Move {
        int kind;      // place in `kindCodes`
        int producer;  // number of the producer key, in `producerIdOf`
        int division;  // place among the divisions, -1 for another division
        bool found;    // the producer is in the reference book
        const TProduction* product;
    };
    std::vector<Move> moves;
    std::vector<std::string> kindCodes;
    // The views are of the records' own texts, which the movement records keep alive.
    std::vector<const std::string*> producerIdOf;
};

std::shared_ptr<const tForm7_8::MoveFacts> tForm7_8::FactsOfMoves() const {
    const tToXml& s = Src;
    auto facts = std::make_shared<MoveFacts>();
    static const TMoveList kNoMoves(false);
    const TMoveList& moves = s.SLOborotKpp_ ? *s.SLOborotKpp_ : kNoMoves;
    const DivisionIndex divisionOf(s.slkpp_);
    std::vector<std::string>& kindCodes = facts->kindCodes;
    // A code of three digits by its number -> its place in `kindCodes`; -1 while not met.
    std::array<int, 1000> kindOfCode;
    kindOfCode.fill(-1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Producer keys as numbers, worked out once per product record.
    std::unordered_map<std::string_view, int> producerNo;
    struct ProductProducer {
        int producer;
        bool found;
    };
    FactTable<TProduction, ProductProducer> producerOfProduct;
    std::string lastKpp;
    bool looked = false;
    int d = -1;
    int kind = -1;
    // The records' texts and product lie at their end; they are asked for a block ahead,
    // and the products' entries a block ahead of their look-up.
    constexpr int kBlock = 32;
    const int count = moves.Count();
    facts->moves.reserve(static_cast<std::size_t>(count));
    auto askForMove = [&](int j) {
        if (const TMove* m = moves.Objects(j)) {
            __builtin_prefetch(&m->product);
            __builtin_prefetch(&m->SelfKpp);
            __builtin_prefetch(&m->FNS);
        }
    };
    for (int j = 0; j < std::min(count, kBlock); ++j) askForMove(j);
    for (int i = 0; i < count; ++i) {
        if (i % kBlock == 0) {
            for (int j = i + kBlock; j < std::min(count, i + 2 * kBlock); ++j) askForMove(j);
            for (int j = i; j < std::min(count, i + kBlock); ++j)
                if (const TMove* m = moves.Objects(j)) producerOfProduct.Prefetch(&m->product.get());
        }
        const TMove* m = moves.Objects(i);
        if (!m) continue;
        const std::string& k = MoveKind(*m);
        if (kind < 0 || !SameShortText(kindCodes[static_cast<std::size_t>(kind)], k)) {
            // The records' kinds change from one record to the next: a code of three digits
            // finds its place by its number, any other among the codes met.
            if (k.size() == 3 && digit(k[0]) && digit(k[1]) && digit(k[2])) {
                int& at = kindOfCode[static_cast<std::size_t>((k[0] - '0') * 100 + (k[1] - '0') * 10 + (k[2] - '0'))];
                if (at < 0) {
                    at = static_cast<int>(kindCodes.size());
                    kindCodes.push_back(k);
                }
                kind = at;
            } else {
                auto at = std::find(kindCodes.begin(), kindCodes.end(), k);
                if (at == kindCodes.end()) {
                    kindCodes.push_back(k);
                    at = kindCodes.end() - 1;
                }
                kind = static_cast<int>(at - kindCodes.begin());
            }
        }
        const TProduction* p = &m->product.get();
        const ProductProducer pp = producerOfProduct.Get(p, [&] {
            const auto it = producerNo.emplace(p->prod.pId.str(), static_cast<int>(producerNo.size()));
            if (it.second) facts->producerIdOf.push_back(&p->prod.pId.str());
            return ProductProducer{it.first->second, p->prod.pName != kProducerNotFound};
        });
        // The list comes in runs of one division.
        const std::string& kpp = m->SelfKpp.str();
        if (!looked || !SameShortText(kpp, lastKpp)) {
            d = divisionOf.Find(kpp);
            lastKpp = kpp;
            looked = true;
        }
        facts->moves.push_back({kind, pp.producer, d, pp.found, p});
    }
    return facts;
}

TDeclXmlInput tForm7_8::CollectXmlInput(TStringList& skipped, TStringList& negative,
                                        std::vector<std::string>* failedAddresses, const RowGroups* groups,
                                        TMoveList* declared, const MoveFacts* facts) const {
    TDeclXmlInput in = Collect(&skipped, &negative, groups, declared, facts);
    ReadXmlInputHead(in, failedAddresses);
    return in;
}

TDeclXmlInput tForm7_8::CollectXmlBody(TStringList& skipped, TStringList& negative, const RowGroups* groups,
                                       TMoveList* declared, const MoveFacts* facts) const {
    return Collect(&skipped, &negative, groups, declared, facts);
}

void tForm7_8::CollectDeclared(const RowGroups* groups, TMoveList& declared, const MoveFacts* facts) const {
    Collect(nullptr, nullptr, groups, &declared, facts);
}

TDeclXmlInput tForm7_8::Collect(TStringList* skippedLines, TStringList* negativeLines, const RowGroups* groups,
                                TMoveList* declared, const MoveFacts* givenFacts) const {
    const tToXml& s = Src;
    // Without the lists the caller wants only the records declared: the reference section
    // and the deliveries are left out.
    const bool whole = skippedLines && negativeLines;
    TDeclXmlInput in;
    // The movement records give the producers of the reference section (as GetAllProizv)
    // and each division's records, as their kinds and producer keys, in their order.
    std::shared_ptr<const MoveFacts> ownFacts;
    if (!givenFacts) ownFacts = FactsOfMoves();
    const MoveFacts& facts = givenFacts ? *givenFacts : *ownFacts;
    const DivisionIndex divisionOf(s.slkpp_);
    struct MoveOf {
        int kind;      // place in `kindCodes`
        int producer;  // number of the producer key
    };
    std::vector<std::vector<MoveOf>> divisionMoves(static_cast<std::size_t>(divisionOf.Count()));
    const std::vector<std::string>& kindCodes = facts.kindCodes;
    std::vector<char> kindOfForm(kindCodes.size());
    for (std::size_t k = 0; k < kindCodes.size(); ++k) kindOfForm[k] = InDecl(kindCodes[k], s.f11) ? 1 : 0;
    const std::vector<const std::string*>& producerIdOf = facts.producerIdOf;
    std::vector<char> producerListed(producerIdOf.size(), 0);
    TProducerList producers(true);
    // Records of a producer missing from the reference book are left out of the body as
    // its rows are: each such producer named once.
    std::vector<std::string> unknownProducers;
    std::unordered_set<std::string> unknownNamed;
    for (const MoveFacts::Move& m : facts.moves) {
        const bool ofForm = kindOfForm[static_cast<std::size_t>(m.kind)];
        if (whole && ofForm && m.found && !producerListed[static_cast<std::size_t>(m.producer)]) {
            producerListed[static_cast<std::size_t>(m.producer)] = 1;
            producers.Add(m.product->prod.pId.str(), new TProducer_Obj{m.product->prod});
        }
        if (m.division < 0) continue;
        if (!m.found) {
            if (whole && ofForm) {
                std::string line = UnknownProducerLine(m.product->prod);
                if (unknownNamed.insert(line).second) unknownProducers.push_back(std::move(line));
            }
            continue;
        }
        divisionMoves[static_cast<std::size_t>(m.division)].push_back({m.kind, m.producer});
    }
    producers.CustomSort(CompNumAsc<TProducer_Obj>);
    for (int i = 0; i < producers.Count(); ++i) in.Producers.push_back(producers.Objects(i)->Data);
    // The rows' part: given, or made here from the run's list in its order.
    std::optional<RowGroups> own;
    // Groups made without their receipts serve the records declared alone.
    if (groups && whole && !groups->withReceipts) groups = nullptr;
    if (!groups) GroupRows(own.emplace(s.f11), s.SLAllDecl_, false);
    const RowGroups& g = own ? *own : *groups;
    const auto& kindProducerOf = g.kindProducerOf;
    const auto& slotOf = g.slotOf;
    const auto& sums = g.sums;
    const auto& receipts = g.receipts;
    const auto& receiptsFrom = g.receiptsFrom;
    TStringList noLines;
    TStringList& skipped = skippedLines ? *skippedLines : noLines;
    TStringList& negative = negativeLines ? *negativeLines : noLines;
    if (whole) {
        g.skippedLines.Into(skipped);
        for (const std::string& line : unknownProducers) AddOnce(skipped, line);
        TSalerList list(true);
        g.suppliers.Into(list);
        for (int i = 0; i < list.Count(); ++i) in.Suppliers.push_back(list.Objects(i)->Data);
    }

    std::vector<const ReceiptFacts*> groupReceipts;
    for (const std::string& kpp : s.slkpp_) {
        TDeclXmlDivision div;
        const int division = divisionOf.Find(kpp);
        // The division's kinds of the form in the order their records first come, each with
        // its producers in that order.
        struct KindProducers {
            int kind;
            std::vector<int> producers;
            std::vector<char> seen;  // by producer number
        };
        std::vector<KindProducers> kinds;
        std::vector<int> kindAt(kindCodes.size(), -1);
        for (const MoveOf& m : divisionMoves[static_cast<std::size_t>(division)]) {
            if (!kindOfForm[static_cast<std::size_t>(m.kind)]) continue;
            int& at = kindAt[static_cast<std::size_t>(m.kind)];
            if (at < 0) {
                at = static_cast<int>(kinds.size());
                kinds.push_back({m.kind, {}, std::vector<char>(producerIdOf.size(), 0)});
            }
            KindProducers& kp = kinds[static_cast<std::size_t>(at)];
            if (!kp.seen[static_cast<std::size_t>(m.producer)]) {
                kp.seen[static_cast<std::size_t>(m.producer)] = 1;
                kp.producers.push_back(m.producer);
            }
        }
        for (const KindProducers& kindProducers : kinds) {
            const std::string& kind = kindCodes[static_cast<std::size_t>(kindProducers.kind)];
            TDeclXmlKind xk;
            xk.Code = kind;
            for (const int producer : kindProducers.producers) {
                const std::string& pid = *producerIdOf[static_cast<std::size_t>(producer)];
                TDeclXmlProducer xp;
                xp.ProducerId = pid;
                const GroupSums* group = nullptr;
                auto kp = kindProducerOf.find(kind + '\x1f' + pid);
                const auto& byKind = slotOf[static_cast<std::size_t>(division)];
                if (kp != kindProducerOf.end() && static_cast<std::size_t>(kp->second) < byKind.size() &&
                    byKind[static_cast<std::size_t>(kp->second)] > 0) {
                    const std::size_t slot = static_cast<std::size_t>(byKind[static_cast<std::size_t>(kp->second)] - 1);
                    group = &sums[slot];
                    if (whole) {
                        groupReceipts.clear();
                        for (std::size_t k = receiptsFrom[slot]; k < receiptsFrom[slot + 1]; ++k)
                            groupReceipts.push_back(&g.receiptFacts[receipts[k].seq]);
                        Deliveries(groupReceipts, xp.Suppliers);
                    }
                }
                TMove mv;
                if (group && group->Move(mv)) {
                    xp.MoveDal = mv.dv_dal;
                    if (declared) {
                        auto* rec = new TMove(mv);
                        rec->product = group->first.row->product;
                        rec->SelfKpp = kpp;
                        rec->FNS = kind;
                        rec->forma = s.f11 ? 11 : 12;
                        declared->Add(kpp + rec->product->EAN13.str(), rec);
                    }
                    if (whole && MinusMove(mv)) {
                        // Taken from the group's first row.
                        const TDeclaration& r = *group->first.row;
                        const TProducer& p = r.product->prod;
                        negative.Add("КПП = " + r.SelfKpp.str() + " гр. АП = " + kind + " ID = " + p.pId.str() +
                                     " ИНН = " + p.pInn.str() + " КПП = " + p.pKpp.str() + "  " + p.pName.str());
                        negative.Add(GenErr(mv));
                        negative.Add("");
                    }
                }
                xk.Producers.push_back(std::move(xp));
            }
            div.Kinds.push_back(std::move(xk));
        }
        in.Divisions.push_back(std::move(div));
    }
    return in;
}

void tForm7_8::ReadXmlInputHead(TDeclXmlInput& in, std::vector<std::string>* failedAddresses) const {
    const tToXml& s = Src;
    AddressReader addresses(s.que1_sql_);
    auto address = [&](const std::string& kpp, TOrgAdres& adr) {
        bool failed = false;
        addresses.Read(kpp, adr, failed);
        if (failed && failedAddresses) failedAddresses->push_back(kpp);
    };
    in.f11 = s.f11;
    in.CiKvart = s.CiKvart;
    in.CiYear = s.CiYear;
    in.rbKor = s.rbKor;
    in.seKor = s.seKor;
    in.chk_1C = s.chk_1C;
    in.exe_version_ = s.exe_version_;
    in.Today = DateOf(clock_.Now());
    in.forg = s.forg;
    if (!s.forg.Kpp0.empty()) address(s.forg.Kpp0.str(), in.forg.adres);
    in.SelfLicenses = GetSelfLicenses(s.que1_sql_);
    // One division of the body per division KPP, in their order.
    for (std::size_t i = 0; i < in.Divisions.size() && i < s.slkpp_.size(); ++i)
        address(s.slkpp_[i], in.Divisions[i].Adres);
}

void DeclaredMoves(const tToXml& src, const Clock& clock, TMoveList& out,
                   std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2>* groups, TRowList* receipts,
                   TDeclCollected* collected) {
    ClearSL(out);
    out.SetOwnsObjects(true);
    std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> made;
    if (src.SLAllDecl_) {
        tForm7_8 form(clock);
        form.Src = src;
        made = form.GroupRowsOfBothForms(*src.SLAllDecl_, receipts, collected != nullptr);
    }
    // Both forms' collections read the same movement records alike.
    std::shared_ptr<const tForm7_8::MoveFacts> facts;
    {
        tForm7_8 form(clock);
        form.Src = src;
        facts = form.FactsOfMoves();
    }
    for (const bool f11 : {true, false}) {
        tForm7_8 form(clock);
        form.Src = src;
        form.Src.f11 = f11;
        if (collected && f11 == src.f11) {
            collected->f11 = f11;
            // The run reads the header's part when it writes the file.
            collected->In = form.CollectXmlBody(collected->Skipped, collected->Negative, made[f11 ? 0 : 1].get(), &out,
                                                facts.get());
            continue;
        }
        form.CollectDeclared(made[f11 ? 0 : 1].get(), out, facts.get());
    }
    // The other form's groups lack the receipts its file would need.
    if (collected) made[src.f11 ? 1 : 0].reset();
    if (groups) *groups = std::move(made);
}

}  // namespace dh
