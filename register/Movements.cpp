#include "register/Movements.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>
#include <algorithm>
#include <deque>
#include <string_view>

#include "core/HugePages.h"
#include "platform/text/Text.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

bool DayInPeriod(TDateTime d, TDateTime start, TDateTime end) {
    const TDateTime day = DateOf(d);
    return day >= DateOf(start) && day <= DateOf(end);
}

long double RoundToFraction(long double divisor, long double x) {
    long double whole = 0;
    const long double frac = std::modf(x, &whole);
    const long double f = frac * divisor;
    long double i = 0;
    const long double rest = std::modf(f, &i);
    // Two decimals of the remainder, ties to even (the default rounding mode).
    const long double r = std::rint(rest * 100.0L) / 100.0L;
    if (r >= 0.5L) i += 1;
    else if (r <= -0.5L) i -= 1;
    return whole + i / divisor;
}

long double OkruglDataDecl(long double x) { return RoundToFraction(100000.0L, x); }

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

void RoundTotals(TDvizenie& d, long double scale) {
    for (long double* v : {&d.ost0, &d.prih, &d.rash, &d.vozv_post, &d.vozv_pokup, &d.brak, &d.ost1, &d.oder,
                           &d.move_in, &d.move_out, &d.ostAM})
        // Rounding leaves a zero as it is, sign included; most totals of a movement are zero.
        if (*v != 0) *v = OkruglDataDecl(*v * scale);
}

void AddToPeriod(TDvizenie& d, int type, long double q) {
    switch (type) {
    case 1: d.prih += q; break;
    case 2: d.rash += q; break;
    case 3: d.vozv_post += q; d.oder -= q; break;
    case 4: d.vozv_pokup += q; d.oder += q; break;
    case 5: d.brak += q; d.oder -= q; break;
    case 6: d.move_out += q; d.oder -= q; break;
    case 7: d.move_in += q; d.oder += q; break;
    default: break;
    }
}

void CloseBalance(TDvizenie& d, long double opening) {
    d.ost0 = opening;
    d.ost1 = d.ost0 + d.prih - d.rash - d.vozv_post + d.vozv_pokup - d.brak + d.move_in - d.move_out;
}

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
    long double open = 0, openDal = 0;
    last = nullptr;
    lastReceipt = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const RowAmounts r = row(i);
        if (!r.obj) continue;
        last = r.obj;
        const long double capacity = r.capacity;
        const long double a = r.amount;
        const long double p = r.amount * capacity;
        const TDateTime d = r.day;
        if (d < firstDay) {
            const int sign = TypeSign(r.type);
            open += sign * a;
            openDal += sign * p;
            if (r.type == 1) lastReceipt = r.obj;
        } else if (d <= lastDay) {
            AddToPeriod(move->dv, r.type, a);
            AddToPeriod(move->dv_dal, r.type, p);
            if (r.type == 1) lastReceipt = r.obj;
            if (r.type == 2) {
                move->dv.ostAM += r.ost;
                move->dv_dal.ostAM += r.ost * capacity;
            }
        }
    }
    CloseBalance(move->dv, open);
    CloseBalance(move->dv_dal, openDal);
    RoundTotals(move->dv, 1);
    RoundTotals(move->dv_dal, 0.1L);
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

bool IsAsciiNoLower(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
    return true;
}

// Thirteen digits as their number plus one (so that none is 0); 0 for any other text.
// Texts of the same length order as their numbers.
std::uint64_t EanNumber(std::string_view s) {
    if (s.size() != 13) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v + 1;
}

bool NineDigits(std::string_view s) {
    if (s.size() != 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// What the movement computation learnt of each item of the list, by position, for the
// split that follows: whether the row lies in the period, and the movement of a sale row
// whose division and EAN13 texts are the movement's key exactly.
struct RowFacts {
    enum : std::uint8_t { kInPeriod = 1, kKnownMove = 2 };
    std::vector<std::uint8_t> flags;
    std::vector<const TMove*, HugePageAllocator<const TMove*>> move;
};

void BuildMoves(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end, RowFacts* facts) {
    ClearSL(out);
    if (facts) {
        facts->flags.assign(static_cast<std::size_t>(rows.Count()), 0);
        facts->move.assign(static_cast<std::size_t>(rows.Count()), nullptr);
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
                    facts->move[run[k].index] = p.move.get();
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
        if (facts && t.day >= firstDay && t.day <= lastDay) facts->flags[i] = RowFacts::kInPeriod;
        if (t.day > lastDay) continue;
        if (runKey && item.Text != *runKey) {
            if (!text::SameText(item.Text, *runKey)) flush();
            else runExact = false;
        }
        if (t.number) {
            run.push_back(Entry{{}, t.number, t.declDate, amounts, static_cast<std::uint32_t>(i)});
            runKey = &item.Text;
            continue;
        }
        const std::string& ean = t.product->EAN13.str();
        if (IsAsciiNoLower(ean)) {
            run.push_back(Entry{ean, 0, t.declDate, amounts, static_cast<std::uint32_t>(i)});
        } else {
            foldedKeys.push_back(text::UpperCase(ean));
            run.push_back(Entry{foldedKeys.back(), 0, t.declDate, amounts, static_cast<std::uint32_t>(i)});
        }
        runKey = &item.Text;
    }
    if (!run.empty()) flush();
}

void SplitRows(TProgramState& st, const std::array<TRowList*, 5>& tabs, std::array<int, 8>& counters,
               const TMoveList& moves, TDateTime start, TDateTime end, const RowFacts* facts) {
    for (TRowList* l : tabs)
        if (l) l->Clear();
    counters.fill(0);
    if (!st.SLAllDecl) return;
    const TRowList& all = *st.SLAllDecl;
    if (facts && facts->flags.size() != static_cast<std::size_t>(all.Count())) facts = nullptr;

    // One hash look-up per row instead of a scan of the movement list, built when a row
    // needs it. Views of the movements' own key texts, which outlive the map.
    std::unordered_map<std::string_view, const TMove*> byKey;
    bool byKeyBuilt = false;
    std::string key;

    for (int i = 0; i < all.Count(); ++i) {
        const std::uint8_t flags = facts ? facts->flags[static_cast<std::size_t>(i)] : 0;
        if (facts && !(flags & RowFacts::kInPeriod)) continue;
        PrefetchRowAhead(all, i);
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
            if (flags & RowFacts::kKnownMove) {
                move = facts->move[static_cast<std::size_t>(i)];
            } else {
                if (!byKeyBuilt) {
                    byKey.reserve(static_cast<std::size_t>(moves.Count()));
                    for (const auto& m : moves) byKey.emplace(m.Text, m.Object);
                    byKeyBuilt = true;
                }
                key.assign(row.SelfKpp.str()).append(row.product->EAN13.str());
                auto it = byKey.find(key);
                if (it != byKey.end()) move = it->second;
            }
        }
        const bool err = CheckRegisterRow(st, row.TypeDecl, row, move, start, end);
        if (tabs[tab]) tabs[tab]->Add(item.Text, item.Object);
        if (err) ++counters[static_cast<std::size_t>(tab)];
    }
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

void CollectNonZeroBalances(TMoveList& out, const TMoveList& moves, std::array<int, 8>& counters) {
    out.Clear();
    counters[5] = 0;
    counters[6] = 0;
    for (const auto& item : moves) {
        const TMove* m = item.Object;
        if (!m || m->dv.ost1 == 0) continue;
        out.Add(item.Text, item.Object);
        if (m->dv.ost0 < 0) ++counters[5];
        if (m->dv.ost1 < 0) ++counters[6];
    }
}

void RecomputeMovements(TProgramState& st, TDateTime start, TDateTime end) {
    st.CountErr.fill(0);
    if (!st.SLOborotKpp || !st.SLAllDecl) return;
    // The balance view points into SLOborotKpp, whose movements are freed next.
    if (st.SLOstatkiKpp) st.SLOstatkiKpp->Clear();
    RowFacts facts;
    BuildMoves(*st.SLOborotKpp, *st.SLAllDecl, start, end, &facts);
    SplitRows(st, ProgramTabs(st), st.CountErr, *st.SLOborotKpp, start, end, &facts);
    if (st.SLOstatkiKpp) CollectNonZeroBalances(*st.SLOstatkiKpp, *st.SLOborotKpp, st.CountErr);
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
