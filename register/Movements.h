#pragma once
// Movement of every product at every own division over a period, computed from the
// register rows in memory: balances, receipts, sales, returns, write-offs and moves in
// pieces and decalitres; the per-tab split of the period's rows with error counts; the
// list of non-zero balances.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"

namespace dh {

// Whole-day period membership: the day of `d` lies from the day of `start` to the day of
// `end`, so a row timed on the last day of a quarter belongs to it whatever its time.
bool DayInPeriod(TDateTime d, TDateTime start, TDateTime end);

// x rounded to a multiple of 1/divisor, half away from zero; a remainder of at least
// 0.495 of the last unit counts as a half, which absorbs representation error
// (1.234565 -> 1.23457 although the nearest long double lies just below).
long double RoundToFraction(long double divisor, long double x);
// Rounding of every quantity and decalitre total: 5 decimals.
long double OkruglDataDecl(long double x);

// Declaration form of a product-kind code: 12 for beer drinks ("261".."263") and for
// "500".."999", 11 above "000" and below "500", -1 otherwise; compared as text.
int FormOfProductCode(std::string_view code);

// True when any piece total except `oder` and `ostAM` is non-zero.
bool IsNotNullDecl(const TMove& move);

// The movement of one product at one division (the rows of one run) over start..end,
// whole days; rows reported before `start` make the opening balance, rows after `end`
// count nowhere. Null when every total is zero. Sorts `rows` by document date.
std::unique_ptr<TMove> DvizenieOneEAN(KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end);
// The same over rows already in document-date order, held by the caller.
std::unique_ptr<TMove> MoveOfRows(const TDecl_Obj* const* rows, std::size_t n, TDateTime start, TDateTime end);

// Movements of the rows of one division, one per product, keyed SelfKpp + EAN13 in
// ascending EAN13 order. Frees the movements `out` held before.
void BuildMovesPerEan(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end);

// Movements of all rows: divisions ascending, products ascending within each. Sorts
// `rows` itself by division (key 2), so its item texts become KPPs. Frees the movements
// `out` held before.
void BuildMovesPerKpp(TMoveList& out, KeyedList<TDecl_Obj>& rows, TDateTime start, TDateTime end);

// Splits the period's rows of SLAllDecl into SLPrih, SLRash, SLVPost, SLVPok, SLBrak and
// counts, per tab, the rows CheckRegisterRow finds in error into counters 0..4 (every
// counter is reset first).
void SplitRowsByTypeAndCountErrors(TProgramState& st, std::array<int, 8>& counters, const TMoveList& moves,
                                   TDateTime start, TDateTime end);
// The same into the five given tab lists (receipts, sales, returns to supplier, returns
// from buyers, write-offs; a null entry is skipped), for a caller that keeps a period of
// its own: the program-wide tab lists and SLMove are left alone.
void SplitRowsByTypeAndCountErrors(TProgramState& st, const std::array<TRowList*, 5>& tabs,
                                   std::array<int, 8>& counters, const TMoveList& moves, TDateTime start,
                                   TDateTime end);

// The computation of movements and the split for a caller that keeps a period of its own:
// the movements into `moves` (as BuildMovesPerKpp) and the period's rows into the five tab
// lists with counters 0..4 (as the split above), in one go, so that the split takes what the
// computation found out about each row. The program-wide lists are left alone.
void ComputeMovementsAndSplit(TProgramState& st, TMoveList& moves, const std::array<TRowList*, 5>& tabs,
                              std::array<int, 8>& counters, TDateTime start, TDateTime end);

// The movements whose closing balance is not zero; counter 5 counts those with a
// negative opening balance, counter 6 those with a negative closing balance.
void CollectNonZeroBalances(TMoveList& out, const TMoveList& moves, std::array<int, 8>& counters);

// The movement keyed `key` (SelfKpp + EAN13) in a list built by BuildMovesPerKpp or
// BuildMovesPerEan: a binary search on the order they build, and a scan of the list (case
// ignored) when the search finds nothing, so any list gives IndexOf's answer.
const TMove* FindMoveByKey(const TMoveList& moves, std::string_view key);

// The whole computation for one period into SLOborotKpp, the tab lists, SLOstatkiKpp
// and CountErr.
void RecomputeMovements(TProgramState& st, TDateTime start, TDateTime end);

// What a load tells of the row list it has just filled (TRegisterScan::ForMovements): the
// list, and how many rows it held, when its rows came in the movements' order, each
// division's together under the division's text and the divisions in the order of their
// texts' bytes; null otherwise.
struct TListedRows {
    const void* Rows = nullptr;
    int Count = 0;
};
// RecomputeMovements right after such a load: while SLAllDecl is that list with as many
// rows, the computation takes the rows in the order they come, and finds out on the way
// whether they still do; every list and counter is what RecomputeMovements gives.
void RecomputeMovements(TProgramState& st, TDateTime start, TDateTime end, const TListedRows& listed);

// A row whose record a save replaced: its record, now holding what was saved, and a copy of
// the record as it was.
struct TRowBefore {
    const TDeclaration* Row = nullptr;
    TDeclaration Before;
};
// RecomputeMovements after the records of `changed` were replaced, each keeping its
// division, EAN13, type and report date, done for their divisions and products alone: those
// movements are computed again from all their rows, the error counters of the tabs take in
// what the checks of those rows give now instead of before, and the balance list is made
// again; every list and counter is then what RecomputeMovements gives. Nothing changes and
// false comes back when the last computation was not of start..end over the rows as they
// are (the caller knows nothing else changed since), a record changed more than that, some
// text would be grouped ignoring case, or a movement would appear or vanish: the caller
// then computes the whole period. When it computes, `noted` (if given) holds the movements
// keyed by those divisions and products, by their places in SLOborotKpp (which stay), with
// whether each closing balance was below zero before.
struct TNotedMove {
    int At = -1;
    bool Negative = false;
};
bool RecomputeMovementsOfRows(TProgramState& st, TDateTime start, TDateTime end,
                              const std::vector<TRowBefore>& changed, std::vector<TNotedMove>* noted = nullptr);

// The start-up computes the working quarter's movements, and the dashboard, made right
// after it, would compute the same period again. HandOverMovements notes the last
// computation as handed over; TakeHandedOverMovements answers, once, whether the movements
// held now are still those of start..end over what they were computed from: no other
// computation since, no change told since (TChangeNotice), the same row list with as many
// rows, the same divisions and as many entries in each reference cache. When it answers
// false the caller computes.
void HandOverMovements(TProgramState& st);
bool TakeHandedOverMovements(TProgramState& st, TDateTime start, TDateTime end);
// TakeHandedOverMovements' answer, leaving what was handed over for the next to take: for
// a caller that only copies the movements held.
bool HandedOverMovementsHeld(const TProgramState& st, TDateTime start, TDateTime end);

// What a computation of movements is made from besides its period: the row list and how
// many rows it holds, the changes told so far (TChangeNotice), the divisions and how many
// entries each reference cache holds. Between two equal stamps a computation of the same
// period gives the same lists.
struct TMovementsStamp {
    const void* Rows = nullptr;
    int RowCount = 0;
    std::uint64_t Notices = 0;
    std::vector<std::string> Divisions;
    std::array<int, 4> References{};
    bool operator==(const TMovementsStamp&) const = default;
};
TMovementsStamp MovementsStamp(const TProgramState& st);

} // namespace dh
