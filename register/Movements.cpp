#include "register/Movements.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>
#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "core/HugePages.h"
#include "register/ExactTotals.h"
#include "register/KeyNumbers.h"
#include "platform/text/Text.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

bool DayInPeriod(TDateTime d, TDateTime start, TDateTime end) {
    const TDateTime day = DateOf(d);
    return day >= DateOf(start) && day <= DateOf(end);
}

namespace {

// The whole part of 0 <= x < 10^18 without a library call: adding and taking away
// 3 * 2^62 rounds such a value to a whole number in a long double's 64 bits, and a step
// down makes that the whole part.
inline long double WholeOfNonNegative(long double x) {
    constexpr long double kShift = 3 * 4611686018427387904.0L;
    long double t = (x + kShift) - kShift;
    if (t > x) t -= 1;
    return t;
}

// std::modf, for the values below 10^18 by the whole part of their magnitude. The parts
// and their signs are modf's, negative zeros included.
inline long double SplitWhole(long double x, long double* whole) {
    if (!(std::fabs(x) < 1e18L)) return std::modf(x, whole);
    const long double t = x >= 0 ? WholeOfNonNegative(x) : -WholeOfNonNegative(-x);
    *whole = std::copysign(t, x);
    return std::copysign(x - t, x);
}

// RoundToFraction in general: parts with their signs, as modf gives them.
long double RoundedToFractionSigned(long double divisor, long double x) {
    long double whole = 0;
    const long double frac = SplitWhole(x, &whole);
    if (frac == 0) return x;
    const long double f = frac * divisor;
    long double i = 0;
    const long double rest = SplitWhole(f, &i);
    // Two decimals of the remainder, ties to even (the default rounding mode), compared
    // with a half: rint(y) / 100 >= 0.5 exactly when y >= 49.5, as 49.5 goes to 50.
    const long double y = rest * 100.0L;
    if (y >= 49.5L) i += 1;
    else if (y <= -49.5L) i -= 1;
    return whole + i / divisor;
}

// RoundToFraction, in line where the totals are rounded by the hundred thousand. Every
// step of the rounding turns with the sign of x (the parts, their product with a positive
// divisor, the remainder's test), so a negative value is rounded as its magnitude and
// the sign put back; the usual divisors and values take that way.
[[gnu::always_inline]] inline long double RoundedToFraction(long double divisor, long double x) {
    const long double a = std::fabs(x);
    if (!(a < 1e18L && divisor > 0 && divisor <= 1e18L)) return RoundedToFractionSigned(divisor, x);
    const long double whole = WholeOfNonNegative(a);
    const long double frac = a - whole;
    // A whole number (most piece totals) is its own rounding, the sign of a zero included.
    if (frac == 0) return x;
    const long double f = frac * divisor;
    long double i = WholeOfNonNegative(f);
    if ((f - i) * 100.0L >= 49.5L) i += 1;
    const long double r = whole + i / divisor;
    return x < 0 ? -r : r;
}

} // namespace

long double RoundToFraction(long double divisor, long double x) { return RoundedToFraction(divisor, x); }

long double OkruglDataDecl(long double x) { return RoundedToFraction(100000.0L, x); }

int FormOfProductCode(std::string_view code) {
    if (code == "261" || code == "262" || code == "263") return 12;
    if (code > std::string_view("000") && code < std::string_view("500")) return 11;
    if (code >= std::string_view("500") && code <= std::string_view("999")) return 12;
    return -1;
}

bool IsNotNullDecl(const TMove& move) {
    const TDvizenie& d = move.dv;
    return d.ost0 != 0 || d.prih != 0 || d.rash != 0 || d.vozv_post != 0 || d.vozv_pokup != 0 || d.brak != 0 ||
           d.ost1 != 0 || d.move_in != 0 || d.move_out != 0;
}

namespace {

// Cuts a list sorted by its item texts into runs of equal text and hands each run, as a
// view, to `each`; items whose report day lies after `end` are left out.
template <class F>
void ForEachRun(const KeyedList<TDecl_Obj>& rows, TDateTime end, F each) {
    const TDateTime lastDay = DateOf(end);
    KeyedList<TDecl_Obj> run(false);
    const std::string* runKey = nullptr;
    for (int i = 0; i < rows.Count(); ++i) {
        const auto& item = rows[i];
        if (!item.Object || DateOf(item.Object->Data.RepDate) > lastDay) continue;
        if (runKey && !(item.Text == *runKey || text::SameText(item.Text, *runKey))) {
            each(run);
            run.Clear();
        }
        run.Add(item.Text, item.Object);
        runKey = &item.Text;
    }
    if (!run.Empty()) each(run);
}

} // namespace

namespace {

// What the movement of a product takes from one of its rows.
struct RowAmounts {
    long double amount;
    long double capacity;  // of the row's product
    long double ost;       // the old-stamp balance of a sale row, else 0
    TDateTime day;         // report day
    int type;
    const TDecl_Obj* obj;
};

// The totals of the movement of one product in one division from its rows in DeclDate
// order; row(i) gives the RowAmounts of the i-th row. `last` and `lastReceipt` receive the
// rows whose records the movement takes (see FinishMove).
template <class Row>
std::unique_ptr<TMove> MoveTotals(std::size_t n, Row row, TDateTime start, TDateTime end, const TDecl_Obj*& last,
                                  const TDecl_Obj*& lastReceipt) {
    auto move = std::make_unique<TMove>();
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);
    ExactDvizenie dv, dal;
    ExactTotal open, openDal;
    last = nullptr;
    lastReceipt = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const RowAmounts r = row(i);
        if (!r.obj) continue;
        last = r.obj;
        const ExactTerms q(r.amount, r.capacity);
        const TDateTime d = r.day;
        if (d < firstDay) {
            const int sign = TypeSign(r.type);
            open.AddSigned(sign, q.pieces);
            openDal.AddSigned(sign, q.litres);
            if (r.type == 1) lastReceipt = r.obj;
        } else if (d <= lastDay) {
            dv.AddToPeriod(r.type, q.pieces);
            dal.AddToPeriod(r.type, q.litres);
            if (r.type == 1) lastReceipt = r.obj;
            if (r.type == 2 && r.ost != 0) {
                const ExactTerms o(r.ost, r.capacity);
                dv.ostAM += o.pieces;
                dal.ostAM += o.litres;
            }
        }
    }
    dv.Close(open);
    dal.Close(openDal);
    move->dv = dv.Rounded(false, OkruglDataDecl);
    move->dv_dal = dal.Rounded(true, OkruglDataDecl);
    return move;
}

// The code, form and supplier are the last row's (the last receipt's), taken once. Null
// when every total is zero.
std::unique_ptr<TMove> FinishMove(std::unique_ptr<TMove> move, const TDecl_Obj* last, const TDecl_Obj* lastReceipt) {
    if (last) {
        move->FNS = last->Data.product->FNSCode;
        move->forma = last->Data.forma;
    }
    if (lastReceipt) move->sal = lastReceipt->Data.sal;
    if (last) {
        move->product = last->Data.product;
        move->SelfKpp = last->Data.SelfKpp;
    }
    if (!IsNotNullDecl(*move)) return nullptr;
    return move;
}

RowAmounts AmountsOf(const TDecl_Obj* o) {
    if (!o) return RowAmounts{0, 0, 0, 0, 0, nullptr};
    const TDeclaration& r = o->Data;
    return RowAmounts{r.Amount, r.product->Capacity, r.TypeDecl == 2 ? r.Ost->Value : 0, DateOf(r.RepDate), r.TypeDecl, o};
}

} // namespace

std::unique_ptr<TMove> MoveOfRows(const TDecl_Obj* const* rows, std::size_t n, TDateTime start, TDateTime end) {
    const TDecl_Obj *last, *lastReceipt;
    auto move = MoveTotals(n, [rows](std::size_t i) { return AmountsOf(rows[i]); }, start, end, last, lastReceipt);
    return FinishMove(std::move(move), last, lastReceipt);
}

namespace {

// A text of exactly `digits` digits as its number plus one (so that none is 0); 0 for any
// other text. Texts of the same length order as their numbers.
std::uint64_t DigitsNumber(std::string_view s, std::size_t digits) {
    if (s.size() != digits) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v + 1;
}

std::uint64_t EanNumber(std::string_view s) { return DigitsNumber(s, 13); }

bool NineDigits(std::string_view s) { return DigitsNumber(s, 9) != 0; }

// What the movement computation learnt of each item of the list, for the split that
// follows: by position, whether the row lies in the period and whether it is a sale whose
// division and EAN13 texts are the movement's key exactly; and the movements of the
// period's sales, one entry per sale in list order, which only a sale so flagged reads.
// The sales are a fraction of the list: an entry per item would be memory faulted in for
// every row to be read for a few. The entries, a megabyte or more, lie in a mapping of
// their own that goes back to the system with them.
struct RowFacts {
    enum : std::uint8_t { kInPeriod = 1, kKnownMove = 2 };
    std::vector<std::uint8_t> flags;
    std::vector<const TMove*, HugePageAllocator<const TMove*>> saleMove;
    std::size_t inPeriod = 0;  // rows flagged kInPeriod
};

constexpr std::uint32_t kNoSale = 0xFFFFFFFFU;

// BuildMoves for lists whose division or EAN13 texts hold lower-case or non-ASCII
// letters, which are grouped ignoring case.
void BuildMovesFolded(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end, RowFacts* facts) {
    ClearSL(out);
    if (facts) {
        facts->flags.assign(static_cast<std::size_t>(rows.Count()), 0);
        facts->saleMove.clear();
        facts->inPeriod = 0;
    }
    if (rows.Empty()) return;
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);

    // One visit per row: the division becomes the item's text, as the sort by division
    // (SortSLCol) sets it, and what the movements need of the row is taken beside it, by
    // the item's place before the sort.
    struct Taken {
        long double amount, ost;  // the old-stamp balance of a sale row, else 0
        long double capacity;
        TDateTime day, declDate;
        std::uint64_t number;     // EanNumber of the product's EAN13
        const TProduction* product;
        const TDecl_Obj* obj;
        int type;
    };
    const std::size_t count = static_cast<std::size_t>(rows.Count());
    HugeArray<Taken> taken(count);
    bool plain = true;
    for (std::size_t i = 0; i < count; ++i) {
        PrefetchRowAhead(rows, static_cast<int>(i));
        auto& item = rows[static_cast<int>(i)];
        Taken& t = taken[i];
        t.obj = item.Object;
        if (!item.Object) {
            item.Text.clear();
            continue;
        }
        const TDeclaration& r = item.Object->Data;
        if (item.Text != r.SelfKpp.str()) item.Text = r.SelfKpp.str();
        plain = plain && IsAsciiNoLower(item.Text);
        t.amount = r.Amount;
        t.type = r.TypeDecl;
        t.ost = r.TypeDecl == 2 ? r.Ost->Value : 0;
        t.day = DateOf(r.RepDate);
        t.declDate = r.DeclDate;
        t.product = &r.product.get();
        t.capacity = t.product->Capacity;
        t.number = EanNumber(t.product->EAN13.str());
    }
    // The list's order by division text, stable; it compares upper-cased texts, which
    // only texts with letters need.
    std::vector<std::uint32_t> order;
    if (plain) {
        order = StableTextOrder(rows);
    } else {
        std::vector<std::string> folded(count);
        for (std::size_t i = 0; i < count; ++i) folded[i] = text::UpperCase(rows[static_cast<int>(i)].Text);
        order.resize(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return folded[a] < folded[b]; });
    }
    if (order.empty()) rows.SetSorted(false);
    else rows.Permute(order);

    // The same as handing each division's run to BuildMovesPerEan, without the lists and
    // texts of the views: each division's rows go in product order (stable, by the
    // upper-cased EAN13), each product's rows in DeclDate order (stable).
    struct Entry {
        std::string_view ean;  // the order key
        std::uint64_t number;  // an EAN13 of thirteen digits as its number (their order is the text's), else 0
        TDateTime declDate;
        RowAmounts amounts;
        std::uint32_t index;   // in the list
        std::uint32_t sale;    // a sale of the period: its place among them, else kNoSale
    };
    // Upper-cased keys, for the rare ones that need it; a deque keeps the views valid.
    std::deque<std::string> foldedKeys;
    std::vector<Entry> run;
    std::vector<std::uint32_t> productOrder, byDate;  // positions in `run`
    std::vector<std::pair<std::uint64_t, std::uint32_t>> numbered;
    // A division's movements with their totals, waiting for their records.
    struct Pending {
        std::unique_ptr<TMove> move;
        const TDecl_Obj* last = nullptr;
        const TDecl_Obj* lastReceipt = nullptr;
    };
    std::vector<Pending> pending;
    bool runExact = true;  // every item of the division's run has the same text
    const std::string* runKey = nullptr;
    auto flush = [&] {
        bool allNumbers = true;
        for (const Entry& e : run) allNumbers = allNumbers && e.number != 0;
        const bool keyed = facts && runExact && allNumbers && runKey && NineDigits(*runKey);
        const std::size_t n = run.size();
        productOrder.resize(n);
        if (allNumbers) {
            // Numbers and positions: a plain sort of pairs gives the stable order by text.
            numbered.resize(n);
            for (std::size_t k = 0; k < n; ++k) numbered[k] = {run[k].number, static_cast<std::uint32_t>(k)};
            std::sort(numbered.begin(), numbered.end());
            for (std::size_t k = 0; k < n; ++k) productOrder[k] = numbered[k].second;
        } else {
            // Numbered entries carry no text: theirs is the product's EAN13 itself.
            for (Entry& e : run)
                if (e.number) e.ean = e.amounts.obj->Data.product->EAN13.str();
            for (std::size_t k = 0; k < n; ++k) productOrder[k] = static_cast<std::uint32_t>(k);
            std::stable_sort(productOrder.begin(), productOrder.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return run[a].ean < run[b].ean; });
        }
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            if (allNumbers) {
                // Equal numbers are equal texts, and different ones differ in any case.
                while (j < n && run[productOrder[j]].number == run[productOrder[i]].number) ++j;
            } else {
                // A product's run ends where the EAN13 differs ignoring case, as the list compares.
                const std::string& first = run[productOrder[i]].amounts.obj->Data.product->EAN13.str();
                const bool firstPlain = IsAsciiNoLower(first);
                for (; j < n; ++j) {
                    const std::string& e = run[productOrder[j]].amounts.obj->Data.product->EAN13.str();
                    if (e == first) continue;
                    // Two different texts without a lower-case or non-ASCII letter differ in any case.
                    if (firstPlain && IsAsciiNoLower(e)) break;
                    if (!text::SameText(e, first)) break;
                }
            }
            byDate.assign(productOrder.begin() + static_cast<std::ptrdiff_t>(i), productOrder.begin() + static_cast<std::ptrdiff_t>(j));
            auto earlier = [&](std::uint32_t a, std::uint32_t b) { return run[a].declDate < run[b].declDate; };
            // A product has a handful of rows in a division: an insertion sort, stable as
            // well, spares the buffer a stable sort allocates on every call.
            if (byDate.size() <= 16) {
                for (std::size_t k = 1; k < byDate.size(); ++k)
                    for (std::size_t m = k; m > 0 && earlier(byDate[m], byDate[m - 1]); --m)
                        std::swap(byDate[m], byDate[m - 1]);
            } else {
                std::stable_sort(byDate.begin(), byDate.end(), earlier);
            }
            Pending p;
            p.move = MoveTotals(byDate.size(), [&](std::size_t k) { return run[byDate[k]].amounts; }, start, end,
                                p.last, p.lastReceipt);
            if (!IsNotNullDecl(*p.move)) p.move.reset();
            // The rows' own texts make the movement's key, and no other movement's, when
            // every row has the same nine-digit division and thirteen-digit EAN13.
            if (keyed)
                for (std::uint32_t k : byDate) {
                    facts->flags[run[k].index] |= RowFacts::kKnownMove;
                    if (run[k].sale != kNoSale) facts->saleMove[run[k].sale] = p.move.get();
                }
            if (p.move) pending.push_back(std::move(p));
            i = j;
        }
        // The records of the movements come from rows visited a while ago: they are asked
        // for a few movements ahead.
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (k + 4 < pending.size())
                for (const TDecl_Obj* o : {pending[k + 4].last, pending[k + 4].lastReceipt})
                    if (o)
                        for (std::size_t off = 0; off < sizeof(*o); off += 64)
                            __builtin_prefetch(reinterpret_cast<const char*>(o) + off);
            Pending& p = pending[k];
            auto move = FinishMove(std::move(p.move), p.last, p.lastReceipt);
            std::string key = move->SelfKpp + move->product->EAN13.str();
            out.Add(std::move(key), move.release());
        }
        pending.clear();
        run.clear();
        foldedKeys.clear();
        runExact = true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (!order.empty() && i + 16 < count) __builtin_prefetch(&taken[order[i + 16]]);
        const Taken& t = taken[order.empty() ? i : order[i]];
        if (!t.obj) continue;
        const auto& item = rows[static_cast<int>(i)];
        const RowAmounts amounts{t.amount, t.capacity, t.ost, t.day, t.type, t.obj};
        std::uint32_t sale = kNoSale;
        if (facts && t.day >= firstDay && t.day <= lastDay) {
            facts->flags[i] = RowFacts::kInPeriod;
            ++facts->inPeriod;
            if (t.type == 2) {
                sale = static_cast<std::uint32_t>(facts->saleMove.size());
                facts->saleMove.push_back(nullptr);
            }
        }
        if (t.day > lastDay) continue;
        if (runKey && item.Text != *runKey) {
            if (!text::SameText(item.Text, *runKey)) flush();
            else runExact = false;
        }
        if (t.number) {
            run.push_back(Entry{{}, t.number, t.declDate, amounts, static_cast<std::uint32_t>(i), sale});
            runKey = &item.Text;
            continue;
        }
        const std::string& ean = t.product->EAN13.str();
        if (IsAsciiNoLower(ean)) {
            run.push_back(Entry{ean, 0, t.declDate, amounts, static_cast<std::uint32_t>(i), sale});
        } else {
            foldedKeys.push_back(text::UpperCase(ean));
            run.push_back(Entry{foldedKeys.back(), 0, t.declDate, amounts, static_cast<std::uint32_t>(i), sale});
        }
        runKey = &item.Text;
    }
    if (!run.empty()) flush();
}

// A row of BuildMovesPlain's computation.
struct PlainRec {
    long double amount;
    TDateTime declDate;
    std::uint32_t pos;      // in the list
    std::uint32_t product;  // number of the product record
    std::uint32_t extra;    // a receipt: number of its supplier record; a sale: its old-stamp balance in `osts`, or kNone
    std::uint32_t rank;     // of the product's EAN13, once the products are ranked
    std::uint32_t sale;     // a sale of the period: its place among them in list order
    std::int16_t forma;
    std::int8_t type;
    std::int8_t when;
};

enum : std::int8_t { kBefore = 0, kIn = 1, kNowhere = 2 };  // kNowhere: a day that compares with nothing

// Where a row's report day lies against the period's days: false for a row reported after
// the period, which counts nowhere.
bool PlaceInPeriod(TDateTime repDate, TDateTime firstDay, TDateTime lastDay, std::int8_t& when) {
    const TDateTime day = DateOf(repDate);
    if (day < firstDay) when = kBefore;
    else if (day <= lastDay) when = kIn;
    else if (day > lastDay) return false;
    else when = kNowhere;
    return true;
}

constexpr std::uint32_t kNone = 0xFFFFFFFFU;

// What the plain computations number as they visit the rows: the product and supplier
// records the rows share, by their addresses, and the old-stamp balances.
struct PlainTables {
    struct Product {
        const TProduction* record;
        Shared<TProduction> handle;  // as the rows hold it
    };
    KeyNumbers productNumbers, salerNumbers;
    std::vector<Product> products;
    // What the passes ask of a product per row, in arrays small enough to stay in the cache.
    std::vector<long double> capacityOf;
    std::vector<std::int64_t> capacityUnitsOf;  // the capacity in millionths of a litre, when exact
    std::vector<std::uint8_t> capacityExactOf;
    std::vector<std::uint8_t> numberOf;     // the EAN13 is thirteen digits
    std::vector<std::uint64_t> eanNumberOf; // its EanNumber: texts of thirteen digits order as these
    std::vector<std::uint8_t> finiteOf;     // the capacity is a finite number
    std::vector<Shared<TSaler>> salers;
    // Old-stamp balances other than a plain zero, which adds nothing to a total that
    // is never a negative zero, unless the capacity is not a finite number.
    std::vector<long double> osts;

    // The row's record `r`, of the period's side `when`, into `t` (all but its place, rank
    // and sale); false when the row needs the other way (a form or type outside the narrow
    // fields, an EAN13 to fold).
    bool Take(const TDeclaration& r, std::int8_t when, PlainRec& t) {
        if (r.forma != static_cast<std::int16_t>(r.forma) || r.TypeDecl != static_cast<std::int8_t>(r.TypeDecl))
            return false;
        t.amount = r.Amount;
        t.declDate = r.DeclDate;
        t.forma = static_cast<std::int16_t>(r.forma);
        t.type = static_cast<std::int8_t>(r.TypeDecl);
        t.when = when;
        const TProduction* product = &r.product.get();
        bool isNew;
        t.product = productNumbers.Find(reinterpret_cast<std::uintptr_t>(product),
                                        static_cast<std::uint32_t>(products.size()), isNew);
        if (isNew) {
            const std::string& ean = product->EAN13.str();
            if (!IsAsciiNoLower(ean)) return false;
            products.push_back(Product{product, r.product});
            capacityOf.push_back(product->Capacity);
            std::int64_t cu = 0;
            capacityExactOf.push_back(ExactTotal::Scaled(product->Capacity, ExactTotal::kCapacityScale, cu));
            capacityUnitsOf.push_back(cu);
            eanNumberOf.push_back(EanNumber(ean));
            numberOf.push_back(eanNumberOf.back() != 0);
            finiteOf.push_back(std::isfinite(product->Capacity));
        }
        t.extra = kNone;
        if (r.TypeDecl == 1) {
            t.extra = salerNumbers.Find(reinterpret_cast<std::uintptr_t>(&r.sal.get()),
                                        static_cast<std::uint32_t>(salers.size()), isNew);
            if (isNew) salers.push_back(r.sal);
        } else if (r.TypeDecl == 2) {
            const long double ost = r.Ost->Value;
            if (!(ost == 0 && !std::signbit(ost) && finiteOf[t.product])) {
                t.extra = static_cast<std::uint32_t>(osts.size());
                osts.push_back(ost);
            }
        }
        return true;
    }
};

// The movements of one division `kpp` from its records `run`, in product rank order (each
// product's in list order), one per product with a total, added to `out`. `known`: the
// rows' texts make each movement's key, which the facts then note for the rows.
void AddDivisionMoves(TMoveList::Refill& out, const PlainTables& tables, PlainRec* run, std::size_t n,
                      const std::string& kpp, bool known, RowFacts* facts) {
    using Rec = PlainRec;
    using Product = PlainTables::Product;
    const auto& products = tables.products;
    const auto& salers = tables.salers;
    const auto& osts = tables.osts;
    const auto& capacityOf = tables.capacityOf;
    const auto& capacityUnitsOf = tables.capacityUnitsOf;
    const auto& capacityExactOf = tables.capacityExactOf;
    constexpr std::size_t kRecordsAhead = 24;
    for (std::size_t i = 0; i < n;) {
        // A movement copies its product's and supplier's handles and reads the
        // product's codes: their records, a few thousand of them anywhere in memory,
        // are asked for some movements ahead.
        if (i + kRecordsAhead < n) {
            const Rec& later = run[i + kRecordsAhead];
            const Product& p = products[later.product];
            p.handle.PrefetchCount();
            __builtin_prefetch(&p.record->EAN13);
            __builtin_prefetch(&p.record->FNSCode);
            if (later.type == 1) salers[later.extra].PrefetchCount();
        }
        std::size_t j = i + 1;
        while (j < n && run[j].rank == run[i].rank) ++j;
        Rec* g = run + i;
        const std::size_t m = j - i;
        auto earlier = [](const Rec& a, const Rec& b) { return a.declDate < b.declDate; };
        if (m <= 16) {
            for (std::size_t k = 1; k < m; ++k)
                for (std::size_t q = k; q > 0 && earlier(g[q], g[q - 1]); --q) std::swap(g[q], g[q - 1]);
        } else {
            std::stable_sort(g, g + m, earlier);
        }
        ExactDvizenie dv, dal;
        ExactTotal open, openDal;
        const Rec* last = nullptr;
        const Rec* lastReceipt = nullptr;
        for (std::size_t k = 0; k < m; ++k) {
            const Rec& r = g[k];
            last = &r;
            if (r.when != kBefore && r.when != kIn) continue;
            const std::size_t pr = r.product;
            std::int64_t au = 0;
            const bool aExact = ExactTotal::Scaled(r.amount, ExactTotal::kAmountScale, au);
            const ExactTotal a = ExactTotal::Pieces(r.amount, au, aExact);
            const ExactTotal p = ExactTotal::Litres(r.amount, au, aExact, capacityOf[pr], capacityUnitsOf[pr],
                                                    capacityExactOf[pr]);
            if (r.when == kBefore) {
                const int sign = TypeSign(r.type);
                open.AddSigned(sign, a);
                openDal.AddSigned(sign, p);
                if (r.type == 1) lastReceipt = &r;
            } else {
                dv.AddToPeriod(r.type, a);
                dal.AddToPeriod(r.type, p);
                if (r.type == 1) lastReceipt = &r;
                if (r.type == 2 && r.extra != kNone) {
                    const long double ost = osts[r.extra];
                    std::int64_t ou = 0;
                    const bool oExact = ExactTotal::Scaled(ost, ExactTotal::kAmountScale, ou);
                    dv.ostAM += ExactTotal::Pieces(ost, ou, oExact);
                    dal.ostAM += ExactTotal::Litres(ost, ou, oExact, capacityOf[pr], capacityUnitsOf[pr],
                                                    capacityExactOf[pr]);
                }
            }
        }
        dv.Close(open);
        dal.Close(openDal);
        const TDvizenie dvr = dv.Rounded(false, OkruglDataDecl);
        const TDvizenie dalr = dal.Rounded(true, OkruglDataDecl);
        TMove* made = nullptr;
        // IsNotNullDecl on the totals, before a movement is made for them.
        if (dvr.ost0 != 0 || dvr.prih != 0 || dvr.rash != 0 || dvr.vozv_post != 0 || dvr.vozv_pokup != 0 ||
            dvr.brak != 0 || dvr.ost1 != 0 || dvr.move_in != 0 || dvr.move_out != 0) {
            // The totals go straight in; the other fields as a new movement has them.
            // The code, form and supplier are the last row's (the last receipt's); every
            // field is made in place rather than made empty and then assigned.
            const Product& product = products[last->product];
            std::unique_ptr<TMove> move(new TMove{dvr, dalr, product.handle,
                                                  lastReceipt ? salers[lastReceipt->extra] : Shared<TSaler>(), kpp,
                                                  last->forma, product.record->FNSCode, 0});
            made = move.get();
            out.Add(made->SelfKpp.str(), product.record->EAN13.str(), move.release());
        }
        if (known)
            for (std::size_t k = 0; k < m; ++k) {
                facts->flags[g[k].pos] |= RowFacts::kKnownMove;
                if (g[k].when == kIn && g[k].type == 2) facts->saleMove[g[k].sale] = made;
            }
        i = j;
    }
}

// BuildMoves for lists whose division and EAN13 texts hold no lower-case or non-ASCII
// letter, so that equal texts ignoring case are equal texts. One visit per row takes
// what the movements need into a narrow record; the products, suppliers and divisions
// the rows share are numbered by their records' addresses and texts, and the rows are
// grouped by those numbers instead of by their texts. False when some text needs folding
// (or the divisions are too many to number): only item texts have been set by then.
bool BuildMovesPlain(TMoveList::Refill& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end,
                     RowFacts* facts) {
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);
    const std::size_t count = static_cast<std::size_t>(rows.Count());

    // A row of the computation: every row with a record, except those reported after the
    // period, which count nowhere.
    using Rec = PlainRec;
    // The records of this computation, mapped on their own and given back when it ends: kept
    // for the next one, they would stay resident beside the rows all the while. They are left
    // unset, as each is written before it is read: the rows reported after the period take
    // none, and the pages of the records never taken are never touched.
    HugeArray<Rec> store(count);
    Rec* const recs = &store[0];
    std::size_t nrec = 0;
    std::vector<std::uint16_t> divOf(count);  // division number of each item
    std::vector<std::string> divText;
    KeyNumbers divNumbers;
    std::unordered_map<std::string, std::uint32_t> otherDivs;  // texts other than nine digits
    PlainTables tables;
    const auto& products = tables.products;
    const auto& numberOf = tables.numberOf;
    std::vector<std::uint32_t> rankOf;      // of its EAN13 among the products'
    const std::string* lastDiv = nullptr;
    std::uint32_t lastDivId = 0;
    bool plain = true;
    auto divisionOf = [&](const std::string& text) -> std::uint32_t {
        if (lastDiv && text == *lastDiv) return lastDivId;
        const auto fresh = static_cast<std::uint32_t>(divText.size());
        std::uint32_t id;
        bool isNew;
        if (const std::uint64_t key = DigitsNumber(text, 9)) {
            id = divNumbers.Find(key, fresh, isNew);
        } else {
            const auto [it, added] = otherDivs.try_emplace(text, fresh);
            id = it->second;
            isNew = added;
        }
        if (isNew) {
            divText.push_back(text);
            plain = plain && IsAsciiNoLower(text);
        }
        lastDiv = &divText[id];
        lastDivId = id;
        return id;
    };
    for (std::size_t i = 0; i < count; ++i) {
        PrefetchRowAhead(rows, static_cast<int>(i), 24);
        auto& item = rows[static_cast<int>(i)];
        if (!item.Object) item.Text.clear();
        else if (item.Text != item.Object->Data.SelfKpp.str()) item.Text = item.Object->Data.SelfKpp.str();
        const std::uint32_t div = divisionOf(item.Text);
        if (div > 0xFFFF) return false;
        divOf[i] = static_cast<std::uint16_t>(div);
        if (!item.Object) continue;
        const TDeclaration& r = item.Object->Data;
        std::int8_t when;
        if (!PlaceInPeriod(r.RepDate, firstDay, lastDay, when)) continue;
        // Forms and types outside the narrow fields, and texts to fold, go the other way.
        Rec& t = recs[nrec++];
        t.pos = static_cast<std::uint32_t>(i);
        if (!tables.Take(r, when, t)) return false;
    }
    if (!plain) return false;

    if (facts) {
        facts->flags.assign(count, 0);
        facts->saleMove.clear();
        facts->inPeriod = 0;
    }

    // The list in division order (stable, by the texts' bytes), the records with it.
    std::vector<std::uint32_t> divRank(divText.size());
    {
        std::vector<std::uint32_t> byText(divText.size());
        for (std::size_t k = 0; k < byText.size(); ++k) byText[k] = static_cast<std::uint32_t>(k);
        std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) { return divText[a] < divText[b]; });
        for (std::size_t r = 0; r < byText.size(); ++r) divRank[byText[r]] = static_cast<std::uint32_t>(r);
    }
    bool inOrder = true;
    for (std::size_t i = 1; i < count && inOrder; ++i) inOrder = divRank[divOf[i - 1]] <= divRank[divOf[i]];
    std::vector<std::uint32_t> recOrder;  // the records in list order, when they were taken in another
    if (inOrder) {
        rows.SetSorted(false);
    } else {
        std::vector<std::uint32_t> at(divText.size() + 1, 0);
        for (std::size_t i = 0; i < count; ++i) ++at[divRank[divOf[i]] + 1];
        for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
        // Every item's text is its division's (set above), so only the objects and tags
        // move: they are scattered to their new places in one pass along the list, and
        // written back in another, with the texts of the new places' divisions. The
        // items themselves, a million of them, stay where they are.
        std::vector<std::uint32_t> newPos(count);
        {
            std::vector<TDecl_Obj*, HugePageAllocator<TDecl_Obj*>> objects(count);
            std::vector<std::int64_t> tags;  // only when some item carries one
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t k = at[divRank[divOf[i]]]++;
                newPos[i] = k;
                const auto& item = rows[static_cast<int>(i)];
                objects[k] = item.Object;
                if (item.Tag != 0) {
                    if (tags.empty()) tags.assign(count, 0);
                    tags[k] = item.Tag;
                }
            }
            // The divisions in the new order: runs of their ranks, `at` now holding each
            // run's end.
            std::vector<std::uint16_t> idOfRank(divText.size());
            for (std::size_t id = 0; id < divText.size(); ++id) idOfRank[divRank[id]] = static_cast<std::uint16_t>(id);
            for (std::size_t r = 0, k = 0; r < idOfRank.size(); ++r)
                for (; k < at[r]; ++k) divOf[k] = idOfRank[r];
            for (std::size_t k = 0; k < count; ++k) {
                auto& item = rows[static_cast<int>(k)];
                item.Object = objects[k];
                item.Tag = tags.empty() ? 0 : tags[k];
                const std::string& text = divText[divOf[k]];
                if (item.Text != text) item.Text = text;
            }
            rows.SetSorted(false);
        }
        // The records were taken in the old order, which the stable sort keeps within a
        // division: their places in division order are counted out in the same way.
        std::vector<std::uint32_t> recAt(divText.size() + 1, 0);
        for (std::size_t k = 0; k < nrec; ++k) {
            recs[k].pos = newPos[recs[k].pos];
            ++recAt[divRank[divOf[recs[k].pos]] + 1];
        }
        for (std::size_t r = 1; r < recAt.size(); ++r) recAt[r] += recAt[r - 1];
        recOrder.resize(nrec);
        for (std::size_t k = 0; k < nrec; ++k) recOrder[recAt[divRank[divOf[recs[k].pos]]]++] = static_cast<std::uint32_t>(k);
    }
    // The k-th record in list order.
    auto rec = [&](std::size_t k) -> Rec& { return recOrder.empty() ? recs[k] : recs[recOrder[k]]; };

    // The products in EAN13 order; equal texts share a rank.
    std::uint32_t ranks = 0;
    rankOf.resize(products.size());
    {
        std::vector<std::uint32_t> byText(products.size());
        for (std::size_t k = 0; k < byText.size(); ++k) byText[k] = static_cast<std::uint32_t>(k);
        auto ean = [&](std::uint32_t p) -> const std::string& { return products[p].record->EAN13.str(); };
        std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) { return ean(a) < ean(b); });
        for (std::size_t k = 0; k < byText.size(); ++k) {
            if (k > 0 && ean(byText[k]) != ean(byText[k - 1])) ++ranks;
            rankOf[byText[k]] = ranks;
        }
        ++ranks;
    }

    // The divisions' runs of records, and an upper bound of the movements to come.
    struct Division {
        std::size_t begin, end;  // in list order
        std::uint32_t id;
    };
    std::vector<Division> divisions;
    std::size_t groups = 0, widest = 0;
    std::uint32_t sales = 0;  // of the period, in list order
    for (std::size_t b = 0; b < nrec;) {
        const std::uint16_t id = divOf[rec(b).pos];
        std::size_t e = b;
        for (; e < nrec && divOf[rec(e).pos] == id; ++e) {
            Rec& r = rec(e);
            r.rank = rankOf[r.product];
            if (facts && r.when == kIn) {
                facts->flags[r.pos] = RowFacts::kInPeriod;
                ++facts->inPeriod;
                if (r.type == 2) r.sale = sales++;
            }
        }
        divisions.push_back(Division{b, e, id});
        widest = std::max(widest, e - b);
        groups += std::min<std::size_t>(e - b, ranks);
        b = e;
    }
    out.Reserve(static_cast<int>(std::min<std::size_t>(groups, nrec)));
    // Only a sale flagged kKnownMove reads its entry, and those are written below.
    if (facts) {
        facts->saleMove.reserve(count);
        facts->saleMove.resize(sales);
    }

    // Each division's records by product rank (stable), then each product's by DeclDate
    // (stable), copied into `run`: a count of the ranks, or a sort of rank and place when
    // the products far outnumber the division's rows.
    std::vector<Rec> run(widest);
    std::vector<std::uint32_t> rankCount(ranks + 1);
    std::vector<std::uint64_t> keyed;
    for (const Division& d : divisions) {
        const std::string& kpp = divText[d.id];
        const std::size_t n = d.end - d.begin;
        auto from = [&](std::size_t k) -> const Rec& { return rec(d.begin + k); };
        bool allNumbers = true;
        if (ranks <= 8 * n + 1024) {
            std::fill(rankCount.begin(), rankCount.end(), 0);
            for (std::size_t k = 0; k < n; ++k) ++rankCount[from(k).rank + 1];
            for (std::size_t r = 1; r <= ranks; ++r) rankCount[r] += rankCount[r - 1];
            for (std::size_t k = 0; k < n; ++k) {
                const Rec& r = from(k);
                run[rankCount[r.rank]++] = r;
                allNumbers = allNumbers && numberOf[r.product];
            }
        } else {
            keyed.resize(n);
            for (std::size_t k = 0; k < n; ++k) keyed[k] = static_cast<std::uint64_t>(from(k).rank) << 32 | k;
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t k = 0; k < n; ++k) {
                run[k] = from(static_cast<std::uint32_t>(keyed[k]));
                allNumbers = allNumbers && numberOf[run[k].product];
            }
        }
        // The rows' own texts make the movement's key, and no other movement's, when
        // every row has the same nine-digit division and thirteen-digit EAN13.
        AddDivisionMoves(out, tables, run.data(), n, kpp, facts && allNumbers && NineDigits(kpp), facts);
    }
    return true;
}

// BuildMovesPlain for a list a load has just put in the movements' order: each division's
// rows together under the division's text, the divisions in the order of their texts'
// bytes. One pass along the list then computes division by division, each division's
// records gathered where the next division's go, its products ranked among themselves:
// no record of every row is kept until the end, and the list's order is not worked out.
// False when the list is not so, or when it needs the other ways: the movements of the
// divisions before may have been added by then, and the facts are partly set.
bool BuildMovesListed(TMoveList::Refill& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end,
                      RowFacts* facts) {
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);
    const std::size_t count = static_cast<std::size_t>(rows.Count());
    if (facts) {
        facts->flags.assign(count, 0);
        facts->saleMove.clear();
        facts->inPeriod = 0;
    }
    // Room for a movement and a sale per row, which only maps memory: what is not filled
    // is never touched, where growing would copy what was filled into fresh memory.
    out.Reserve(static_cast<int>(count));
    if (facts) facts->saleMove.reserve(count);
    PlainTables tables;
    std::vector<PlainRec> recs, run;      // the division's records, in list order and by product
    std::vector<std::uint32_t> seenIn;    // by product number: the last division that met it, counted from 1
    std::vector<std::uint32_t> rankOf;    // by product number: its rank in that division
    std::vector<std::uint32_t> met, rankCount;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> numbered;  // EanNumber, product
    std::uint32_t sales = 0, divisions = 0;
    const std::string* lastKpp = nullptr;
    for (std::size_t i = 0; i < count;) {
        const auto& head = rows[static_cast<int>(i)];
        if (!head.Object) return false;
        const std::string& kpp = head.Text;
        // Each division once, in ascending order, with a text the plain way takes as it is.
        if ((lastKpp && !(*lastKpp < kpp)) || !IsAsciiNoLower(kpp) || ++divisions > 0xFFFF) return false;
        lastKpp = &kpp;
        recs.clear();
        std::size_t j = i;
        for (; j < count; ++j) {
            PrefetchRowAhead(rows, static_cast<int>(j), 24);
            const auto& item = rows[static_cast<int>(j)];
            if (item.Text != kpp) break;
            if (!item.Object) return false;
            const TDeclaration& r = item.Object->Data;
            if (r.SelfKpp.str() != kpp) return false;
            std::int8_t when;
            if (!PlaceInPeriod(r.RepDate, firstDay, lastDay, when)) continue;
            PlainRec t;
            t.pos = static_cast<std::uint32_t>(j);
            if (!tables.Take(r, when, t)) return false;
            if (facts && when == kIn) {
                facts->flags[j] = RowFacts::kInPeriod;
                ++facts->inPeriod;
                if (t.type == 2) {
                    t.sale = sales++;
                    facts->saleMove.push_back(nullptr);
                }
            }
            recs.push_back(t);
        }
        i = j;
        if (recs.empty()) continue;
        // The division's products in EAN13 order; equal texts share a rank. Among the
        // division's products these ranks order as the ranks among all products would.
        const std::size_t productCount = tables.products.size();
        if (seenIn.size() < productCount) {
            seenIn.resize(productCount, 0);
            rankOf.resize(productCount, 0);
        }
        met.clear();
        for (const PlainRec& r : recs)
            if (seenIn[r.product] != divisions) {
                seenIn[r.product] = divisions;
                met.push_back(r.product);
            }
        bool allNumbers = true;
        for (const std::uint32_t p : met) allNumbers = allNumbers && tables.numberOf[p];
        std::uint32_t ranks = 0;
        if (allNumbers) {
            // Equal numbers are equal texts: the products' records, anywhere in memory, are
            // not read.
            numbered.clear();
            for (const std::uint32_t p : met) numbered.emplace_back(tables.eanNumberOf[p], p);
            std::sort(numbered.begin(), numbered.end());
            for (std::size_t k = 0; k < numbered.size(); ++k) {
                if (k > 0 && numbered[k].first != numbered[k - 1].first) ++ranks;
                rankOf[numbered[k].second] = ranks;
            }
        } else {
            auto ean = [&](std::uint32_t p) -> const std::string& { return tables.products[p].record->EAN13.str(); };
            std::sort(met.begin(), met.end(), [&](std::uint32_t a, std::uint32_t b) { return ean(a) < ean(b); });
            for (std::size_t k = 0; k < met.size(); ++k) {
                if (k > 0 && ean(met[k]) != ean(met[k - 1])) ++ranks;
                rankOf[met[k]] = ranks;
            }
        }
        ++ranks;
        // The records by rank, stable: a count of the ranks.
        rankCount.assign(ranks + 1, 0);
        for (const PlainRec& r : recs) ++rankCount[rankOf[r.product] + 1];
        for (std::size_t r = 1; r <= ranks; ++r) rankCount[r] += rankCount[r - 1];
        run.resize(recs.size());
        for (const PlainRec& r : recs) {
            PlainRec& to = run[rankCount[rankOf[r.product]]++];
            to = r;
            to.rank = rankOf[r.product];
        }
        // The rows' own texts make the movement's key, and no other movement's, when
        // every row has the same nine-digit division and thirteen-digit EAN13.
        AddDivisionMoves(out, tables, run.data(), run.size(), kpp, facts && allNumbers && NineDigits(kpp), facts);
    }
    rows.SetSorted(false);
    return true;
}

// The movements of `rows` into `out` with the facts for the split; `listed` when a load has
// just put the list in the movements' order (BuildMovesListed).
void BuildMoves(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end, RowFacts* facts,
                bool listed = false) {
    if (rows.Empty()) {
        ClearSL(out);
        if (facts) {
            facts->flags.clear();
            facts->saleMove.clear();
            facts->inPeriod = 0;
        }
        return;
    }
    // The movements of the last computation go first, so that theirs is the memory the new
    // ones take. The new movements' key texts are written over the old ones'.
    bool built = false;
    if (listed) {
        TMoveList::Refill refill(out, true);
        built = BuildMovesListed(refill, rows, start, end, facts);
    }
    // A way that gives up leaves the list as it found it but for item texts set to their
    // rows' divisions, which the next way sets as well; the movements it added go with the
    // next refill, and the folded way starts from an empty list.
    if (!built) {
        TMoveList::Refill refill(out, true);
        built = BuildMovesPlain(refill, rows, start, end, facts);
    }
    if (!built) BuildMovesFolded(out, rows, start, end, facts);
}

// The movement a sale's check reads: the first in list order keyed by the row's division
// and EAN13, ignoring letter case when no key matches exactly (as FindMoveByKey finds it
// for the grid). Rows of one product record at one division share it, so the key text is
// made and looked up once per division and product record, not once per sale.
class SaleMoves {
public:
    explicit SaleMoves(const TMoveList& moves) : moves_(moves) {}

    const TMove* Of(const TDeclaration& row) {
        const std::string& kpp = row.SelfKpp.str();
        if (&kpp != lastKpp_ && (!lastKpp_ || kpp != *lastKpp_)) {
            const auto at = std::find(divisions_.begin(), divisions_.end(), kpp);
            division_ = static_cast<std::uint64_t>(at - divisions_.begin());
            if (at == divisions_.end()) divisions_.push_back(kpp);
        }
        lastKpp_ = &kpp;
        const auto product = reinterpret_cast<std::uintptr_t>(&row.product.get());
        // The division's number above the record's address, which takes 48 bits at most.
        if (division_ >= (1u << 15) || (product >> 48) != 0) return ByText(kpp, row.product->EAN13.str());
        bool isNew = false;
        const std::uint32_t at = known_.Find(product | (division_ + 1) << 48, static_cast<std::uint32_t>(found_.size()), isNew);
        if (isNew) found_.push_back(ByText(kpp, row.product->EAN13.str()));
        return found_[at];
    }

private:
    const TMove* ByText(const std::string& kpp, const std::string& ean) {
        if (!byKeyBuilt_) {
            // Views of the movements' own key texts, which outlive the map.
            byKey_.reserve(static_cast<std::size_t>(moves_.Count()));
            for (const auto& m : moves_) byKey_.emplace(m.Text, m.Object);
            byKeyBuilt_ = true;
        }
        key_.assign(kpp).append(ean);
        const auto it = byKey_.find(key_);
        if (it != byKey_.end()) return it->second;
        if (!foldedBuilt_) {
            for (const auto& m : moves_) folded_.emplace(text::UpperCase(m.Text), m.Object);
            foldedBuilt_ = true;
        }
        const auto f = folded_.find(text::UpperCase(key_));
        return f != folded_.end() ? f->second : nullptr;
    }

    const TMoveList& moves_;
    std::unordered_map<std::string_view, const TMove*> byKey_;
    bool byKeyBuilt_ = false;
    std::unordered_map<std::string, const TMove*> folded_;  // upper-cased keys, when a key is missed
    bool foldedBuilt_ = false;
    std::string key_;
    std::vector<std::string> divisions_;  // met so far, numbered in order
    const std::string* lastKpp_ = nullptr;  // of the last row, which outlives the pass
    std::uint64_t division_ = 0;
    KeyNumbers known_;  // division and product record -> place in found_
    std::vector<const TMove*> found_;
};

void SplitRows(TProgramState& st, const std::array<TRowList*, 5>& tabs, std::array<int, 8>& counters,
               const TMoveList& moves, TDateTime start, TDateTime end, const RowFacts* facts) {
    for (TRowList* l : tabs)
        if (l) l->Clear();
    counters.fill(0);
    if (!st.SLAllDecl) return;
    const TRowList& all = *st.SLAllDecl;
    if (facts && facts->flags.size() != static_cast<std::size_t>(all.Count())) facts = nullptr;
    if (facts) {
        // Room for every row of the period in each list, which only maps memory: what a
        // list does not fill is never touched. Growing would copy the items into fresh
        // memory again and again.
        for (TRowList* l : tabs)
            if (l) l->Reserve(static_cast<int>(facts->inPeriod));
    }

    SaleMoves saleMoves(moves);
    const std::string* lastKpp = nullptr;  // of a row, which outlives the pass
    int kppState = 0;
    std::size_t sale = 0;  // the period's sales met, whose entries in facts->saleMove follow on
    // A sale's check reads its movement's balances, which lie anywhere in memory: asked for
    // some sales ahead.
    constexpr std::size_t kSalesAhead = 8;
    if (facts)
        for (std::size_t k = 0; k < kSalesAhead && k < facts->saleMove.size(); ++k)
            PrefetchBalances(facts->saleMove[k]);

    for (int i = 0; i < all.Count(); ++i) {
        const std::uint8_t flags = facts ? facts->flags[static_cast<std::size_t>(i)] : 0;
        if (facts && !(flags & RowFacts::kInPeriod)) continue;
        PrefetchRowAhead(all, i, 16);
        // The check reads the row's product, one of thousands anywhere in memory: asked for
        // once the row ahead has come.
        if (i + 8 < all.Count())
            if (const TDecl_Obj* later = all.Objects(i + 8)) {
                const TProduction& product = later->Data.product.get();
                __builtin_prefetch(&product.Productname);
                __builtin_prefetch(&product.prod.pName);
            }
        const auto& item = all[i];
        if (!item.Object) continue;
        const TDeclaration& row = item.Object->Data;
        if (!facts && !DayInPeriod(row.RepDate, start, end)) continue;
        int tab;
        switch (row.TypeDecl) {
        case 1: case 6: tab = 0; break;
        case 2: case 7: tab = 1; break;
        case 3: tab = 2; break;
        case 4: tab = 3; break;
        case 5: tab = 4; break;
        default: continue;
        }
        const TMove* move = nullptr;
        if (row.TypeDecl == 2) {
            // Every sale of the period has its entry, in the list's order.
            if ((flags & RowFacts::kKnownMove) && sale < facts->saleMove.size()) move = facts->saleMove[sale];
            else move = saleMoves.Of(row);
            if (facts) {
                ++sale;
                if (sale + kSalesAhead - 1 < facts->saleMove.size())
                    PrefetchBalances(facts->saleMove[sale + kSalesAhead - 1]);
            }
        }
        // The list comes in runs of one division: its check is made once per run.
        if (!lastKpp || row.SelfKpp.str() != *lastKpp) {
            lastKpp = &row.SelfKpp.str();
            kppState = CheckSelfKpp(st, *lastKpp);
        }
        const bool err = CheckRegisterRow(st, row.TypeDecl, row, move, start, end, kppState);
        if (tabs[tab]) tabs[tab]->Add(item.Text, item.Object);
        if (err) ++counters[static_cast<std::size_t>(tab)];
    }
    // Each list had room for every row of the period: the pages of the room it did not fill
    // go back to the system instead of staying resident beside the rows.
    if (facts)
        for (TRowList* l : tabs)
            if (l) l->ReleaseUnusedRoom();
}

} // namespace

std::unique_ptr<TMove> DvizenieOneEAN(KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end) {
    SortSLCol(skDeclDate, rows, CompareDeclDateAsc);
    std::vector<const TDecl_Obj*> objs;
    objs.reserve(static_cast<std::size_t>(rows.Count()));
    for (const auto& item : rows) objs.push_back(item.Object);
    return MoveOfRows(objs.data(), objs.size(), start, end);
}

void BuildMovesPerEan(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end) {
    ClearSL(out);
    if (rows.Empty()) return;
    SortSLCol(skEan, rows);
    ForEachRun(rows, end, [&](KeyedList<TDecl_Obj>& run) {
        if (auto move = DvizenieOneEAN(run, start, end)) {
            std::string key = move->SelfKpp + move->product->EAN13.str();
            out.Add(std::move(key), move.release());
        }
    });
}

void BuildMovesPerKpp(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end) {
    BuildMoves(out, rows, start, end, nullptr);
}

// The program-wide tab lists, with SLMove emptied as the split of the working period does.
static std::array<TRowList*, 5> ProgramTabs(TProgramState& st) {
    if (st.SLMove) st.SLMove->Clear();
    return {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get()};
}

void SplitRowsByTypeAndCountErrors(TProgramState& st, std::array<int, 8>& counters, const TMoveList& moves,
                                   TDateTime start, TDateTime end) {
    SplitRows(st, ProgramTabs(st), counters, moves, start, end, nullptr);
}

void SplitRowsByTypeAndCountErrors(TProgramState& st, const std::array<TRowList*, 5>& tabs,
                                   std::array<int, 8>& counters, const TMoveList& moves, TDateTime start,
                                   TDateTime end) {
    SplitRows(st, tabs, counters, moves, start, end, nullptr);
}

void ComputeMovementsAndSplit(TProgramState& st, TMoveList& moves, const std::array<TRowList*, 5>& tabs,
                              std::array<int, 8>& counters, TDateTime start, TDateTime end) {
    if (!st.SLAllDecl) {
        ClearSL(moves);
        SplitRows(st, tabs, counters, moves, start, end, nullptr);
        return;
    }
    RowFacts facts;
    BuildMoves(moves, *st.SLAllDecl, start, end, &facts);
    SplitRows(st, tabs, counters, moves, start, end, &facts);
}

namespace {

// The movements of `moves` with a closing balance, added to `out` (a list or a refill).
template <class List>
void AddNonZeroBalances(List& out, const TMoveList& moves, std::array<int, 8>& counters) {
    counters[5] = 0;
    counters[6] = 0;
    // Sized once: the list would otherwise grow by copies into fresh memory.
    out.Reserve(moves.Count());
    for (const auto& item : moves) {
        TMove* m = item.Object;
        if (!m || m->dv.ost1 == 0) continue;
        out.Add(item.Text, m);
        if (m->dv.ost0 < 0) ++counters[5];
        if (m->dv.ost1 < 0) ++counters[6];
    }
}

} // namespace

void CollectNonZeroBalances(TMoveList& out, const TMoveList& moves, std::array<int, 8>& counters) {
    out.Clear();
    AddNonZeroBalances(out, moves, counters);
}

namespace {

void Recompute(TProgramState& st, TDateTime start, TDateTime end, bool listed) {
    // Any computation, also one cut short, ends what an earlier one handed over.
    const std::uint64_t runs = ++st.MovementsBasis.Runs;
    st.MovementsBasis.Rows = nullptr;
    st.CountErr.fill(0);
    if (!st.SLOborotKpp || !st.SLAllDecl) return;
    // The balance view points into SLOborotKpp, whose movements are freed next: it loses
    // its objects now and is refilled last, over its old key texts.
    std::optional<TMoveList::Refill> balances;
    if (st.SLOstatkiKpp) balances.emplace(*st.SLOstatkiKpp, false);
    // What the split needs of the computation, given back with it.
    RowFacts facts;
    BuildMoves(*st.SLOborotKpp, *st.SLAllDecl, start, end, &facts, listed);
    SplitRows(st, ProgramTabs(st), st.CountErr, *st.SLOborotKpp, start, end, &facts);
    if (balances) AddNonZeroBalances(*balances, *st.SLOborotKpp, st.CountErr);
    // The receipts list the moves out in the rows' order: the moves tab is filled from them
    // while nothing changed, rather than by a walk over every loaded row.
    st.MovementsBasis.MovesOut.clear();
    if (st.SLPrih)
        for (const auto& item : *st.SLPrih)
            if (item.Object && item.Object->Data.TypeDecl == 6) st.MovementsBasis.MovesOut.push_back(item.Object);
    st.MovementsBasis.MovesOutRuns = runs;
    st.MovementsBasis.Runs = runs;
    st.MovementsBasis.Beg = start;
    st.MovementsBasis.End = end;
    st.MovementsBasis.Rows = st.SLAllDecl.get();
    st.MovementsBasis.RowCount = st.SLAllDecl->Count();
}

} // namespace

void RecomputeMovements(TProgramState& st, TDateTime start, TDateTime end) { Recompute(st, start, end, false); }

void RecomputeMovements(TProgramState& st, TDateTime start, TDateTime end, const TListedRows& listed) {
    Recompute(st, start, end,
              st.SLAllDecl && listed.Rows == st.SLAllDecl.get() && listed.Count == st.SLAllDecl->Count());
}

namespace {

// The tab of a row type, as the split puts the period's rows; -1 for a type no tab shows.
int TabOfType(int type) {
    switch (type) {
    case 1: case 6: return 0;
    case 2: case 7: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return -1;
    }
}

} // namespace

bool RecomputeMovementsOfRows(TProgramState& st, TDateTime start, TDateTime end,
                              const std::vector<TRowBefore>& changed, std::vector<TNotedMove>* noted) {
    if (!st.SLOborotKpp || !st.SLAllDecl || changed.empty()) return false;
    const TRowList& all = *st.SLAllDecl;
    const TMovementsBasis& basis = st.MovementsBasis;
    if (basis.Rows != &all || basis.Beg != start || basis.End != end || basis.RowCount != all.Count()) return false;
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);

    // The divisions and products of the changed rows, numbered; the old record of each.
    constexpr std::uint32_t kNone = 0xFFFFFFFFU;
    std::unordered_map<std::string, int> divisionOf, eanOf;
    // The pair of (division + 1) << 32 | EAN13; a pair of no changed row, once asked for,
    // answers kNone.
    KeyNumbers pairOf;
    auto pairNumber = [](int division, int ean) {
        return static_cast<std::uint64_t>(division + 1) << 32 | static_cast<std::uint32_t>(ean);
    };
    std::vector<std::string> pairKey;  // SelfKpp + EAN13, the movement's key
    std::unordered_map<const TDeclaration*, const TDeclaration*> before;
    for (const TRowBefore& c : changed) {
        if (!c.Row) return false;
        const TDeclaration& now = *c.Row;
        const TDeclaration& was = c.Before;
        const std::string& kpp = now.SelfKpp.str();
        const std::string& ean = now.product->EAN13.str();
        if (kpp != was.SelfKpp.str() || ean != was.product->EAN13.str() || now.TypeDecl != was.TypeDecl ||
            !(now.RepDate == was.RepDate) || !IsAsciiNoLower(kpp) || !IsAsciiNoLower(ean))
            return false;
        if (!before.emplace(c.Row, &c.Before).second) return false;
        const int d = divisionOf.try_emplace(kpp, static_cast<int>(divisionOf.size())).first->second;
        const int e = eanOf.try_emplace(ean, static_cast<int>(eanOf.size())).first->second;
        bool fresh;
        pairOf.Find(pairNumber(d, e), static_cast<std::uint32_t>(pairKey.size()), fresh);
        if (fresh) pairKey.push_back(kpp + ean);
    }

    // One walk over the rows: the rows of those pairs, in the list's order. The whole
    // computation would keep the list as it is (in division order, each item's text its
    // division) and take the plain way (no text to fold, the fields narrow): anything else,
    // and it is left to that computation.
    // What the steps after the walk read of a row is taken with it: the row itself is far
    // in memory, and a second visit of each would cost as much as the walk.
    // Narrow, as there are many: the division by its number among the changed rows',
    // whose text is that of the division's key in divisionOf.
    struct PairRow {
        TDecl_Obj* Object;
        std::uint32_t Pair;
        std::uint16_t Division;
        std::int8_t Type;
        bool InPeriod;
    };
    if (divisionOf.size() > 0xFFFF) return false;
    std::vector<PairRow> pairRows;
    std::vector<const std::string*> divisionText(divisionOf.size(), nullptr);
    for (const auto& [kpp, d] : divisionOf) divisionText[static_cast<std::size_t>(d)] = &kpp;
    std::array<int, 5> inTab{};
    KeyNumbers productNumbers;    // of the product records, by address
    std::vector<int> eanOfProduct;  // the number of its EAN13 among the changed rows'; -1 for another
    const std::string* lastKpp = nullptr;
    int lastDivision = -1, divisions = 0;
    for (int i = 0; i < all.Count(); ++i) {
        PrefetchRowAhead(all, i, 24);
        const auto& item = all[i];
        if (!item.Object) return false;
        const TDeclaration& r = item.Object->Data;
        const std::string& kpp = r.SelfKpp.str();
        if (!lastKpp || kpp != *lastKpp) {
            if ((lastKpp && kpp < *lastKpp) || !IsAsciiNoLower(kpp) || ++divisions > 0xFFFF) return false;
            lastKpp = &kpp;
            const auto d = divisionOf.find(kpp);
            lastDivision = d == divisionOf.end() ? -1 : d->second;
        }
        if (item.Text != kpp) return false;
        const TDateTime day = DateOf(r.RepDate);
        if (day > lastDay) continue;
        if (r.forma != static_cast<std::int16_t>(r.forma) || r.TypeDecl != static_cast<std::int8_t>(r.TypeDecl))
            return false;
        const bool in = day >= firstDay && day <= lastDay;
        const int tab = TabOfType(r.TypeDecl);
        if (in && tab >= 0) ++inTab[static_cast<std::size_t>(tab)];
        bool fresh;
        const std::uint32_t product =
            productNumbers.Find(reinterpret_cast<std::uintptr_t>(&r.product.get()),
                                static_cast<std::uint32_t>(eanOfProduct.size()), fresh);
        if (fresh) {
            const std::string& ean = r.product->EAN13.str();
            if (!IsAsciiNoLower(ean)) return false;
            const auto e = eanOf.find(ean);
            eanOfProduct.push_back(e == eanOf.end() ? -1 : e->second);
        }
        const int ean = eanOfProduct[product];
        if (lastDivision < 0 || ean < 0) continue;
        const std::uint32_t pair = pairOf.Find(pairNumber(lastDivision, ean), kNone, fresh);
        if (pair == kNone) continue;
        pairRows.push_back(PairRow{item.Object, pair, static_cast<std::uint16_t>(lastDivision),
                                   static_cast<std::int8_t>(r.TypeDecl), in});
    }

    // The tab lists hold the period's rows of the last computation.
    const std::array<const TRowList*, 5> tabs{st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(),
                                              st.SLBrak.get()};
    for (std::size_t t = 0; t < tabs.size(); ++t)
        if (!tabs[t] || tabs[t]->Count() != inTab[t]) return false;
    KeyedList<TDecl_Obj> rows(false);
    rows.Reserve(static_cast<int>(pairRows.size()));
    for (const PairRow& pr : pairRows) rows.Add(*divisionText[pr.Division], pr.Object);

    // The movements of those pairs as they are, and as the rows make them now.
    // The first movement of each pair's key, by one look-up of each movement among the
    // pairs: the pairs are few beside the movements.
    std::vector<int> oldAt(pairKey.size(), -1);
    {
        std::unordered_map<std::string_view, std::size_t> pairAt;
        pairAt.reserve(pairKey.size());
        std::vector<std::size_t> same(pairKey.size());  // the first pair of the same key text
        for (std::size_t k = 0; k < pairKey.size(); ++k) same[k] = pairAt.emplace(pairKey[k], k).first->second;
        if (noted) noted->clear();
        for (int i = 0; i < st.SLOborotKpp->Count(); ++i) {
            const auto p = pairAt.find(st.SLOborotKpp->Strings(i));
            if (p == pairAt.end()) continue;
            if (oldAt[p->second] < 0) oldAt[p->second] = i;
            if (noted)
                if (const TMove* m = st.SLOborotKpp->Objects(i)) noted->push_back(TNotedMove{i, m->dv.ost1 < 0});
        }
        for (std::size_t k = 0; k < pairKey.size(); ++k) oldAt[k] = oldAt[same[k]];
    }
    TMoveList fresh(true);
    BuildMoves(fresh, rows, start, end, nullptr);
    std::unordered_map<std::string_view, TMove*> freshOf;
    freshOf.reserve(static_cast<std::size_t>(fresh.Count()));
    for (const auto& m : fresh) freshOf.emplace(m.Text, m.Object);
    std::vector<const TMove*> oldMove(pairKey.size(), nullptr), newMove(pairKey.size(), nullptr);
    for (std::size_t k = 0; k < pairKey.size(); ++k) {
        if (oldAt[k] >= 0) oldMove[k] = st.SLOborotKpp->Objects(oldAt[k]);
        const auto n = freshOf.find(pairKey[k]);
        if (n != freshOf.end()) newMove[k] = n->second;
        if (!oldMove[k] != !newMove[k]) return false;
    }

    // The error counts: a sale's check reads its movement, any row's check its record.
    std::array<int, 5> delta{};
    std::unordered_map<std::string, int> kppState;
    auto kppStateOf = [&](const std::string& kpp) {
        const auto [it, added] = kppState.try_emplace(kpp, 0);
        if (added) it->second = CheckSelfKpp(st, kpp);
        return it->second;
    };
    // A sale the save left as it was reads its movement first, in the balance test: when the
    // old and new movements give that test one answer, the rest of its check reads the same
    // record, and its state is the same. The last row is checked in full all the same: the
    // error a check leaves in the program's state is that row's, as it was.
    auto checked = [&](const PairRow& pr) {
        return pr.InPeriod && TabOfType(pr.Type) >= 0 && (pr.Type == 2 || before.count(&pr.Object->Data));
    };
    const PairRow* lastChecked = nullptr;
    for (auto it = pairRows.rbegin(); it != pairRows.rend() && !lastChecked; ++it)
        if (checked(*it)) lastChecked = &*it;
    auto balanceFails = [](const TDeclaration& row, const TMove* move) {
        return move && (move->dv.ost0 < 0 || move->dv.ost1 < 0 ||
                        (row.Ost->Value != 0 && OkruglDataDecl(move->dv.ost1 - row.Ost->Value) < 0));
    };
    for (const PairRow& pr : pairRows) {
        if (!pr.InPeriod) continue;
        const int tab = TabOfType(pr.Type);
        if (tab < 0) continue;
        const TDeclaration& now = pr.Object->Data;
        const auto b = before.find(&now);
        if (b == before.end() && pr.Type != 2) continue;
        if (b == before.end() && &pr != lastChecked &&
            balanceFails(now, oldMove[pr.Pair]) == balanceFails(now, newMove[pr.Pair]))
            continue;
        const TDeclaration& was = b == before.end() ? now : *b->second;
        const bool sale = now.TypeDecl == 2;
        const int state = kppStateOf(now.SelfKpp.str());
        const bool errWas = CheckRegisterRow(st, was.TypeDecl, was, sale ? oldMove[pr.Pair] : nullptr, start, end, state);
        const bool errNow = CheckRegisterRow(st, now.TypeDecl, now, sale ? newMove[pr.Pair] : nullptr, start, end, state);
        delta[static_cast<std::size_t>(tab)] += static_cast<int>(errNow) - static_cast<int>(errWas);
    }

    // From here on the lists change.
    const std::uint64_t runs = ++st.MovementsBasis.Runs;
    for (std::size_t k = 0; k < pairKey.size(); ++k)
        if (oldAt[k] >= 0) *st.SLOborotKpp->Objects(oldAt[k]) = *newMove[k];
    const std::array<int, 8> was = st.CountErr;
    st.CountErr.fill(0);
    for (std::size_t t = 0; t < delta.size(); ++t) st.CountErr[t] = was[t] + delta[t];
    if (st.SLMove) st.SLMove->Clear();
    if (st.SLOstatkiKpp) {
        TMoveList::Refill balances(*st.SLOstatkiKpp, false);
        AddNonZeroBalances(balances, *st.SLOborotKpp, st.CountErr);
    }
    st.MovementsBasis.Runs = runs;
    st.MovementsBasis.Beg = start;
    st.MovementsBasis.End = end;
    st.MovementsBasis.Rows = st.SLAllDecl.get();
    st.MovementsBasis.RowCount = st.SLAllDecl->Count();
    return true;
}

namespace {

std::vector<std::string> DivisionTexts(const TProgramState& st) {
    std::vector<std::string> out;
    if (st.SLKpp)
        for (int i = 0; i < st.SLKpp->Count(); ++i) out.push_back(st.SLKpp->Strings(i));
    return out;
}

std::array<int, 4> ReferenceCounts(const TProgramState& st) {
    std::array<int, 4> out{};
    const std::unique_ptr<TCacheList>* lists[] = {&st.ListProduction, &st.ListProducer, &st.ListSaler,
                                                  &st.ListSalLicense};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = *lists[i] ? (*lists[i])->Count() : -1;
    return out;
}

} // namespace

void HandOverMovements(TProgramState& st) {
    TMovementsHandOver& h = st.MovementsHandOver;
    h.Valid = st.MovementsBasis.Runs > 0;
    h.Runs = st.MovementsBasis.Runs;
    h.Notices = st.Notice.SentCount();
    h.Divisions = DivisionTexts(st);
    h.References = ReferenceCounts(st);
}

bool TakeHandedOverMovements(TProgramState& st, TDateTime start, TDateTime end) {
    const bool held = HandedOverMovementsHeld(st, start, end);
    st.MovementsHandOver = TMovementsHandOver{};
    return held;
}

bool HandedOverMovementsHeld(const TProgramState& st, TDateTime start, TDateTime end) {
    const TMovementsHandOver& h = st.MovementsHandOver;
    const TMovementsBasis& b = st.MovementsBasis;
    return h.Valid && h.Runs == b.Runs && h.Notices == st.Notice.SentCount() && b.Beg == start && b.End == end &&
           st.SLAllDecl && st.SLOborotKpp && b.Rows == st.SLAllDecl.get() && b.RowCount == st.SLAllDecl->Count() &&
           h.Divisions == DivisionTexts(st) && h.References == ReferenceCounts(st);
}

TMovementsStamp MovementsStamp(const TProgramState& st) {
    TMovementsStamp s;
    s.Rows = st.SLAllDecl.get();
    s.RowCount = st.SLAllDecl ? st.SLAllDecl->Count() : 0;
    s.Notices = st.Notice.SentCount();
    s.Divisions = DivisionTexts(st);
    s.References = ReferenceCounts(st);
    return s;
}

const TMove* FindMoveByKey(const TMoveList& moves, std::string_view key) {
    int lo = 0, hi = moves.Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (std::string_view(moves.Strings(mid)) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < moves.Count() && moves.Strings(lo) == key) return moves.Objects(lo);
    const int i = moves.IndexOf(key);
    return i < 0 ? nullptr : moves.Objects(i);
}

} // namespace dh
