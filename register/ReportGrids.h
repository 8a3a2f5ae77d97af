#pragma once
// The report grids of the turnover, balance and supplier screens without a widget: the
// column sets, the fillers that write a list of movements or supplier lines into a
// TextGrid, the screens' fills over the loaded register rows, the unit and column
// switches of the turnover grids and the negative-balance count.
//
// The fillers only read the lists they are handed: order, keys and objects stay as they
// were (the user sorts a grid by its column headers). The fills leave SLAllDecl's order
// alone as well: they work on views of it.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

// What a filler does with the columns of its grid.
struct TReportColumns {
    std::vector<int> Kinds;    // caption codes of grid columns 1, 2, ... (ArrColCaption)
    std::vector<int> Widths;   // sized at 10 px per header character
    std::vector<int> Sums;     // summed in the footer
    std::vector<int> Hidden;
    std::vector<int> Filters;  // offering a filter drop-down
};

// --- turnover ------------------------------------------------------------------------

// Column 0 numbers the rows; 1..11 texts, 12..20 the piece totals, 21..29 the same in
// decalitres, 30 the empty "PK".
inline constexpr int kTurnoverColCount = 31;
inline constexpr int kTurnoverFirstNumeric = 12;
inline constexpr int kTurnoverPieces = 12;    // first piece column (opening balance)
inline constexpr int kTurnoverDal = 21;       // first decalitre column
inline constexpr int kTurnoverMoveOut = 18;   // "Перемещ.-" in pieces; +1 "Перемещ.+"
inline constexpr int kTurnoverMoveOutDal = 27;

TReportColumns TurnoverColumnsEan();
TReportColumns TurnoverColumnsKpp();

// One row per list entry with an object, in list order; yellow when the closing balance
// in pieces is below 0. False, and headers only, for an empty list.
bool FillTurnoverGrid(TextGrid& grid, const TMoveList& moves, const TReportColumns& cols);

// The turnover screen's fill of both grids for a period (whole days): per-product moves of
// the whole organisation into `perEan` and `sgEan`; with two divisions or more also the
// per-division moves into `perKpp` and `sgKpp`. Returns whether the per-division tab is
// shown (false with fewer than two divisions; `sgKpp` then keeps what it had).
bool FillFormOborot(const TProgramState& st, TDateTime dBeg, TDateTime dEnd, TMoveList& perEan, TMoveList& perKpp,
                    TextGrid& sgEan, TextGrid& sgKpp);

// Unit switch of a turnover grid: pieces show 12..20, decalitres 21..29; the move
// columns of the unit shown are hidden afterwards.
void ShowTurnoverUnit(TextGrid& grid, bool pieces);
// Column-visibility check list: item 0 the producer columns 6..8, item 1 the supplier
// columns 9..11; other items change nothing.
void ShowTurnoverColumnGroup(TextGrid& grid, int item, bool shown);

// --- balances ------------------------------------------------------------------------

inline constexpr int kBalanceColCount = 9;
inline constexpr int kBalanceFirstNumeric = 6;
inline constexpr int kBalanceKppCol = 1, kBalanceEanCol = 2, kBalanceOstCol = 6;

TReportColumns BalanceColumnsEan();
TReportColumns BalanceColumnsKpp();

// The balances as 5-decimal texts, no row colours; false for an empty list.
bool FillBalanceGrid(TextGrid& grid, const TMoveList& moves, const TReportColumns& cols);

// The balance screen's fill for the one-day period [d, d]: every row reported on or
// before d counts. The per-product balances of the whole organisation go into `perEan`
// (owning its moves) and `sgEan`; with two divisions or more the per-division moves of
// that day go into `perKpp` (owning), their non-zero balances into `ostKpp` (a view of
// `perKpp`) and `sgKpp`. The program-wide SLOborotKpp, SLOstatkiKpp and CountErr (the
// dashboard's counters) keep the working quarter. Returns whether the
// per-division tab is shown.
bool FillFormOstatki(TProgramState& st, TDateTime d, TMoveList& perEan, TMoveList& perKpp, TMoveList& ostKpp,
                     TextGrid& sgEan, TextGrid& sgKpp);

// counters[5]: balances of SLOstatkiKpp with a negative opening value; counters[6]: with a
// negative closing value. The other counters stay.
void GetMinusOst(const TProgramState& st, std::array<int, 8>& counters);

// The first balance of SLOstatkiKpp of the division and product; null when none.
const TMove* FindBalance(const TProgramState& st, std::string_view kpp, std::string_view ean13);
// The same in a list of balances of the caller's.
const TMove* FindBalance(const TMoveList& balances, std::string_view kpp, std::string_view ean13);

// --- receipts by supplier --------------------------------------------------------------

// One supplier line: receipts and returns to the supplier of one division, supplier and
// (on the second tab) product kind.
struct TSalerDvizenie {
    long double prihod = 0, vozvr_post = 0, itogo = 0;
    long double prihod_dal = 0, vozvr_post_dal = 0, itogo_dal = 0;
    std::string FNS, sInn, SKpp, sName, SelfKpp;
};
using TSalerList = KeyedList<TSalerDvizenie>;

inline constexpr int kSalerFirstNumeric = 5;

TReportColumns SalerColumns();     // tab "Итог", 12 columns
TReportColumns SalerColumnsFns();  // tab "группа АП", 13 columns

// The line of a group of rows; null when receipts, returns and total are all 0.
std::unique_ptr<TSalerDvizenie> ComputeSalerMove(const TRowList& rows);

// The grouping levels. Each frees what `out` held, sorts the list it is handed (a view
// serves when the caller's order matters) and appends the lines of its groups. The
// levels with dates take only the rows whose report day lies in dBeg..dEnd.
void SalerMovesPerKpp(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd);
void SalerMovesPerSaler(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd);
void SalerMovesPerSalerKpp(TSalerList& out, TRowList& rows);
void SalerMovesPerKpp2(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd);
void SalerMovesPerSaler2(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd);
void SalerMovesPerSalerKpp2(TSalerList& out, TRowList& rows);
void SalerMovesPerFNS2(TSalerList& out, TRowList& rows);

bool FillSalerMovesGrid(TextGrid& grid, const TSalerList& lines, const TReportColumns& cols);
bool FillSalerMovesGrid2(TextGrid& grid, const TSalerList& lines, const TReportColumns& cols);

// Both tabs of the supplier screen for a period, over a view of SLAllDecl.
void FillFormSaler(const TProgramState& st, TDateTime dBeg, TDateTime dEnd, TSalerList& total, TSalerList& perFns,
                   TextGrid& sgSaler, TextGrid& sgSalerFns);

// A view of every row of SLAllDecl (an empty view without the list).
void ViewOfAllRows(const TProgramState& st, TRowList& view);

} // namespace dh

namespace dh {

// Reorders the data rows by one column, stable: numbers as numbers when both cells hold
// one, other texts ignoring case. The footer and fixed rows stay.
void SortGridRows(TextGrid& grid, int col, bool ascending);

} // namespace dh
