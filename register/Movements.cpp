#include "register/Movements.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>
#include <algorithm>
#include <deque>
#include <string_view>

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

// The movement of one product in one division from its rows in DeclDate order.
std::unique_ptr<TMove> MoveOfRows(const TDecl_Obj* const* rows, std::size_t n, TDateTime start, TDateTime end) {
    auto move = std::make_unique<TMove>();
    const TDateTime firstDay = DateOf(start), lastDay = DateOf(end);
    long double open = 0, openDal = 0;
    // The code, form and supplier are the last row's (the last receipt's), taken once.
    const TDecl_Obj* last = nullptr;
    const TDecl_Obj* lastReceipt = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const TDecl_Obj* o = rows[i];
        if (!o) continue;
        const TDeclaration& r = o->Data;
        last = o;
        const long double capacity = r.product->Capacity;
        const long double a = r.Amount;
        const long double p = r.Amount * capacity;
        const TDateTime d = DateOf(r.RepDate);
        if (d < firstDay) {
            const int sign = TypeSign(r.TypeDecl);
            open += sign * a;
            openDal += sign * p;
            if (r.TypeDecl == 1) lastReceipt = o;
        } else if (d <= lastDay) {
            AddToPeriod(move->dv, r.TypeDecl, a);
            AddToPeriod(move->dv_dal, r.TypeDecl, p);
            if (r.TypeDecl == 1) lastReceipt = o;
            if (r.TypeDecl == 2) {
                move->dv.ostAM += r.Ost->Value;
                move->dv_dal.ostAM += r.Ost->Value * capacity;
            }
        }
    }
    CloseBalance(move->dv, open);
    CloseBalance(move->dv_dal, openDal);
    RoundTotals(move->dv, 1);
    RoundTotals(move->dv_dal, 0.1L);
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

bool IsAsciiNoLower(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
    return true;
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
    ClearSL(out);
    if (rows.Empty()) return;
    SortSLCol(skSelfKpp, rows);
    // The same as handing each division's run to BuildMovesPerEan, without the lists and
    // texts of the views: each division's rows go in product order (stable, by the
    // upper-cased EAN13), each product's rows in DeclDate order (stable).
    const TDateTime lastDay = DateOf(end);
    struct Entry {
        std::string_view ean;  // the order key
        const TDecl_Obj* obj;
    };
    // Upper-cased keys, for the rare ones that need it; a deque keeps the views valid.
    std::deque<std::string> foldedKeys;
    std::vector<Entry> run;
    std::vector<const TDecl_Obj*> product;
    auto flush = [&] {
        std::stable_sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) { return a.ean < b.ean; });
        for (std::size_t i = 0; i < run.size();) {
            // A product's run ends where the EAN13 differs ignoring case, as the list compares.
            const std::string& first = run[i].obj->Data.product->EAN13.str();
            const bool firstPlain = IsAsciiNoLower(first);
            std::size_t j = i + 1;
            for (; j < run.size(); ++j) {
                const std::string& e = run[j].obj->Data.product->EAN13.str();
                if (e == first) continue;
                // Two different texts without a lower-case or non-ASCII letter differ in any case.
                if (firstPlain && IsAsciiNoLower(e)) break;
                if (!text::SameText(e, first)) break;
            }
            product.clear();
            for (std::size_t k = i; k < j; ++k) product.push_back(run[k].obj);
            auto earlier = [](const TDecl_Obj* a, const TDecl_Obj* b) { return a->Data.DeclDate < b->Data.DeclDate; };
            // A product has a handful of rows in a division: an insertion sort, stable as
            // well, spares the buffer a stable sort allocates on every call.
            if (product.size() <= 16) {
                for (std::size_t k = 1; k < product.size(); ++k)
                    for (std::size_t m = k; m > 0 && earlier(product[m], product[m - 1]); --m)
                        std::swap(product[m], product[m - 1]);
            } else {
                std::stable_sort(product.begin(), product.end(), earlier);
            }
            if (auto move = MoveOfRows(product.data(), product.size(), start, end)) {
                std::string key = move->SelfKpp + move->product->EAN13.str();
                out.Add(std::move(key), move.release());
            }
            i = j;
        }
        run.clear();
        foldedKeys.clear();
    };
    const std::string* runKey = nullptr;
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRowAhead(rows, i);
        const auto& item = rows[i];
        if (!item.Object || DateOf(item.Object->Data.RepDate) > lastDay) continue;
        if (runKey && !(item.Text == *runKey || text::SameText(item.Text, *runKey))) flush();
        const std::string& ean = item.Object->Data.product->EAN13.str();
        if (IsAsciiNoLower(ean)) {
            run.push_back(Entry{ean, item.Object});
        } else {
            foldedKeys.push_back(text::UpperCase(ean));
            run.push_back(Entry{foldedKeys.back(), item.Object});
        }
        runKey = &item.Text;
    }
    if (!run.empty()) flush();
}

void SplitRowsByTypeAndCountErrors(TProgramState& st, std::array<int, 8>& counters, const TMoveList& moves,
                                   TDateTime start, TDateTime end) {
    TRowList* tabs[5] = {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get()};
    for (TRowList* l : tabs)
        if (l) l->Clear();
    if (st.SLMove) st.SLMove->Clear();
    counters.fill(0);
    if (!st.SLAllDecl) return;

    // One hash look-up per row instead of a scan of the movement list.
    // Views of the movements' own key texts, which outlive the map.
    std::unordered_map<std::string_view, const TMove*> byKey;
    std::string key;
    byKey.reserve(static_cast<std::size_t>(moves.Count()));
    for (const auto& item : moves) byKey.emplace(item.Text, item.Object);

    const TRowList& all = *st.SLAllDecl;
    for (int i = 0; i < all.Count(); ++i) {
        PrefetchRowAhead(all, i);
        const auto& item = all[i];
        if (!item.Object) continue;
        const TDeclaration& row = item.Object->Data;
        if (!DayInPeriod(row.RepDate, start, end)) continue;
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
            key.assign(row.SelfKpp.str()).append(row.product->EAN13.str());
            auto it = byKey.find(key);
            if (it != byKey.end()) move = it->second;
        }
        const bool err = CheckRegisterRow(st, row.TypeDecl, row, move, start, end);
        if (tabs[tab]) tabs[tab]->Add(item.Text, item.Object);
        if (err) ++counters[static_cast<std::size_t>(tab)];
    }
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
    BuildMovesPerKpp(*st.SLOborotKpp, *st.SLAllDecl, start, end);
    SplitRowsByTypeAndCountErrors(st, st.CountErr, *st.SLOborotKpp, start, end);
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
