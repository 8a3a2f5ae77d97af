/*
 * Builds the turnover, balance and supplier report grids from register rows. A screen fill takes a
 * non-owning view of SLAllDecl, has moves or supplier lines computed from it, and hands the
 * resulting list to a grid filler with a matching column set. The fillers share one template that
 * resets the grid, sizes it, writes a row per object and finishes the columns. Supplier lines come
 * from nested grouping levels, each sorting its rows and passing every run of equal keys to the
 * next. Column numbers tie the column sets, row writers and visibility switches together, so they
 * have to change in step.
 */
#include "register/ReportGrids.h"

#include <algorithm>
#include <cstdio>

#include "core/GridColors.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterRows.h"
#include "platform/text/Text.h"

namespace dh {

namespace {

// Both ends are included: Range(6, 8) gives 6, 7, 8. A start above the end gives an empty list.
std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int c = from; c <= to; ++c) out.push_back(c);
    return out;
}

// Takes the first list by value so that nested calls can extend a temporary. Nothing is sorted or
// deduplicated.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Steps common to every report filler: headers only, filter off and cleared.
void StartReportGrid(TextGrid& grid, const std::vector<int>& kinds) {
    grid.SetFilterActive(false);
    grid.ClearFilters();
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    grid.SetFooter(true);
    // Shrinks the grid to its fixed and footer rows, which is all that remains visible when the
    // list turns out empty.
    grid.SetRowCount(grid.FixedRows() + grid.FooterRows());
    SetGridHeaders(grid, kinds);
    grid.SetRowColor(grid.FooterRow(), clNone);
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). A Cyrillic
// letter takes two bytes but counts once, so Russian captions do not get double width.
int Utf8Chars(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Runs after the rows are written, and also for an empty list. The filter that StartReportGrid
// switched off comes back on as the last step, once its columns are set.
void FinishReportGrid(TextGrid& grid, const TReportColumns& cols) {
    SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
    grid.SetFilterColumns(cols.Filters);
    // No column narrower than its caption (the view adds the room of a drop-down mark).
    for (int c = 0; c < grid.ColCount(); ++c) {
        // Only widens: a column that SetupGridColumns already made wide enough keeps its width.
        const int need = Utf8Chars(grid.Cell(c, 0)) * kAutoCharWidth + kAutoCellPadding;
        if (grid.ColWidth(c) < need) grid.SetColWidth(c, need);
    }
    grid.SetFilterActive(true);
}

// Applies the same test as the write loop in FillRows. If the two differed, the grid would end
// with blank rows or the writer would run into the footer.
template <class T>
int CountObjects(const KeyedList<T>& list) {
    int n = 0;
    for (const auto& item : list)
        if (item.Object) ++n;
    return n;
}

// The rows of `list` with objects, so that every grid row is written.
template <class T, class Write>
bool FillRows(TextGrid& grid, const KeyedList<T>& list, const TReportColumns& cols, Write write) {
    // Both ways out of this function have to reach EndUpdate.
    grid.BeginUpdate();
    StartReportGrid(grid, cols.Kinds);
    const int n = CountObjects(list);
    if (n == 0) {
        FinishReportGrid(grid, cols);
        grid.EndUpdate();
        return false;
    }
    // With 3 objects among 5 entries the grid gets 3 data rows, not 5.
    grid.SetRowCount(n + grid.FixedRows() + grid.FooterRows());
    EnableAllGridRows(grid, true);
    int r = grid.FirstDataRow();
    for (const auto& item : list) {
        if (!item.Object) continue;
        // Clears the colour before the writer runs, so a writer that sets its own colour, as the
        // turnover one does, has the last word.
        grid.SetRowColor(r, clNone);
        write(*item.Object, r);
        ++r;
    }
    FinishReportGrid(grid, cols);
    grid.EndUpdate();
    return true;
}

// Writes nine figures from opening to closing balance into col..col+8. Starting at 12 they fill
// 12..20, with move_out and move_in landing on 18 and 19, the columns that ShowTurnoverUnit hides.
// The order must match the caption codes in TurnoverBase.
void WriteTotals(TextGrid& grid, int col, const TDvizenie& d, int r) {
    const long double values[9] = {d.ost0, d.prih, d.rash, d.vozv_post, d.vozv_pokup, d.brak,
                                   d.move_out, d.move_in, d.ost1};
    for (int i = 0; i < 9; ++i) grid.SetFloat(col + i, r, values[i], 5);
}

} // namespace

void ViewOfAllRows(const TProgramState& st, TRowList& view) {
    // Ownership goes off before Clear, so that neither this Clear nor the view's later destruction
    // frees declarations that belong to the register.
    view.SetOwnsObjects(false);
    view.Clear();
    if (!st.SLAllDecl) return;
    view.Reserve(st.SLAllDecl->Count());
    for (const auto& item : *st.SLAllDecl) view.Add(item.Text, item.Object);
}

// --- turnover ----------------------------------------------------------------------------

namespace {

TReportColumns TurnoverBase() {
    TReportColumns c;
    // Thirty codes for columns 1..30. The run 25 … 17 stands twice, for the piece columns 12..20
    // and the decalitre columns 21..29, and the last code captions the blank column 30.
    c.Kinds = {0, 31, 30, 10, 11, 14, 15, 19, 7, 8, 9, 25, 24, 16, 32, 33, 34, 42, 43, 17,
               25, 24, 16, 32, 33, 34, 42, 43, 17, 29};
    c.Widths = {5, 8};
    c.Sums = Range(12, 29);
    return c;
}

} // namespace

TReportColumns TurnoverColumnsEan() {
    TReportColumns c = TurnoverBase();
    // Leaves 2..5, 12..17 and 20 visible. The division column 1 is hidden because these rows cover
    // the whole organisation.
    c.Hidden = Join(Join(Join({1}, Range(6, 11)), {18, 19}), Join(Range(21, 29), {30}));
    return c;
}

TReportColumns TurnoverColumnsKpp() {
    TReportColumns c = TurnoverBase();
    // Unlike the per-product set, this keeps the division column 1 and the move columns 18 and 19
    // visible.
    c.Hidden = Join(Range(6, 11), Range(21, 30));
    return c;
}

bool FillTurnoverGrid(TextGrid& grid, const TMoveList& moves, const TReportColumns& cols) {
    return FillRows(grid, moves, cols, [&grid](const TMove& m, int r) {
        grid.SetCell(1, r, m.SelfKpp.str());
        grid.SetCell(2, r, std::to_string(m.forma));
        grid.SetCell(3, r, m.FNS.str());
        grid.SetCell(4, r, m.product->EAN13.str());
        grid.SetCell(5, r, m.product->ProductNameF.str());
        grid.SetCell(6, r, m.product->prod.pInn.str());
        grid.SetCell(7, r, m.product->prod.pKpp.str());
        grid.SetCell(8, r, m.product->prod.pName.str());
        grid.SetCell(9, r, m.sal->sInn.str());
        grid.SetCell(10, r, m.sal->sKpp.str());
        grid.SetCell(11, r, m.sal->sName.str());
        WriteTotals(grid, kTurnoverPieces, m.dv, r);
        WriteTotals(grid, kTurnoverDal, m.dv_dal, r);
        grid.SetCell(30, r, "");
        // Only the closing balance in pieces decides the colour; a balance of exactly 0 stays
        // white, and a negative decalitre figure alone changes nothing.
        grid.SetRowColor(r, m.dv.ost1 < 0 ? clYellow : clWhite);
    });
}

bool FillFormOborot(const TProgramState& st, TDateTime dBeg, TDateTime dEnd, TMoveList& perEan, TMoveList& perKpp,
                    TextGrid& sgEan, TextGrid& sgKpp) {
    // Both lists own the moves built below. The grids receive copies of the figures as cells,
    // while the caller's lists keep the moves themselves.
    perEan.SetOwnsObjects(true);
    perKpp.SetOwnsObjects(true);
    ClearSL(perEan);
    ClearSL(perKpp);
    const TDateTime b = DateOf(dBeg), e = DateOf(dEnd);
    TRowList view(false);
    ViewOfAllRows(st, view);
    BuildMovesPerEan(perEan, view, b, e);
    FillTurnoverGrid(sgEan, perEan, TurnoverColumnsEan());
    // With one division the second tab would repeat the first. perKpp has been emptied by now,
    // while sgKpp is not touched.
    if (!st.SLKpp || st.SLKpp->Count() < 2) return false;
    BuildMovesPerKpp(perKpp, view, b, e);
    FillTurnoverGrid(sgKpp, perKpp, TurnoverColumnsKpp());
    return true;
}

void ShowTurnoverUnit(TextGrid& grid, bool pieces) {
    // A grid that has not been given the turnover columns yet is left alone, since the column
    // numbers below would not exist in it.
    if (grid.ColCount() < kTurnoverColCount) return;
    grid.BeginUpdate();
    const int show = pieces ? kTurnoverPieces : kTurnoverDal;
    const int hide = pieces ? kTurnoverDal : kTurnoverPieces;
    for (int i = 0; i < 9; ++i) grid.HideColumn(hide + i);
    for (int i = 0; i < 9; ++i) grid.UnhideColumn(show + i);
    // Has to follow the unhide loop, whose range includes these two columns. For pieces: 21..29
    // are hidden, 12..20 shown, then 18 and 19 hidden again.
    const int moveOut = pieces ? kTurnoverMoveOut : kTurnoverMoveOutDal;
    grid.HideColumn(moveOut);
    grid.HideColumn(moveOut + 1);
    grid.EndUpdate();
}

void ShowTurnoverColumnGroup(TextGrid& grid, int item, bool shown) {
    if (item != 0 && item != 1) return;
    if (grid.ColCount() < kTurnoverColCount) return;
    grid.BeginUpdate();
    // Each group is three columns wide: item 0 covers 6..8, item 1 covers 9..11.
    const int first = item == 0 ? 6 : 9;
    for (int c = first; c < first + 3; ++c) {
        if (shown)
            grid.UnhideColumn(c);
        else
            grid.HideColumn(c);
    }
    grid.EndUpdate();
}

// --- balances ------------------------------------------------------------------------------

namespace {

TReportColumns BalanceBase() {
    TReportColumns c;
    // Eight codes for columns 1..8, in the order in which FillBalanceGrid writes its cells.
    c.Kinds = {0, 10, 11, 14, 19, 36, 28, 29};
    c.Widths = {3, 5};
    c.Sums = {6, 7};
    c.Filters = {1, 2, 4};
    return c;
}

// Gives 2.5 as "2,50000". A tiny negative such as -0.000001 rounds to "-0,00000", and the sign is
// dropped so that it does not look like a negative balance.
std::string Fixed5(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5Lf", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s == "-0,00000" ? "0,00000" : s;
}

} // namespace

TReportColumns BalanceColumnsEan() {
    TReportColumns c = BalanceBase();
    c.Hidden = {1, 8};
    return c;
}

TReportColumns BalanceColumnsKpp() {
    TReportColumns c = BalanceBase();
    c.Hidden = {8};
    return c;
}

// Only the closing balances are shown, pieces in column 6 and decalitres in 7. They go in as
// finished text, unlike the turnover figures, which are stored through SetFloat.
bool FillBalanceGrid(TextGrid& grid, const TMoveList& moves, const TReportColumns& cols) {
    return FillRows(grid, moves, cols, [&grid](const TMove& m, int r) {
        grid.SetCell(1, r, m.SelfKpp.str());
        grid.SetCell(2, r, m.product->EAN13.str());
        grid.SetCell(3, r, m.product->ProductNameF.str());
        grid.SetCell(4, r, m.product->prod.pInn.str());
        grid.SetCell(5, r, m.product->prod.pName.str());
        grid.SetCell(6, r, Fixed5(m.dv.ost1));
        grid.SetCell(7, r, Fixed5(m.dv_dal.ost1));
        grid.SetCell(8, r, "");
    });
}

bool FillFormOstatki(TProgramState& st, TDateTime d, TMoveList& perEan, TMoveList& perKpp, TMoveList& ostKpp,
                     TextGrid& sgEan, TextGrid& sgKpp) {
    const TDateTime day = DateOf(d);
    perEan.SetOwnsObjects(true);
    ClearSL(perEan);
    TRowList view(false);
    ViewOfAllRows(st, view);
    // The same day serves as start and end, so the closing figure of each move is the balance at
    // the end of that day.
    BuildMovesPerEan(perEan, view, day, day);
    // A non-owning list: it disappears on return, while the moves it points to stay in perEan.
    TMoveList balances(false);
    // The day's counts of negative balances are the screen's: the dashboard's follow the
    // working quarter.
    std::array<int, 8> dayCounts{};
    CollectNonZeroBalances(balances, perEan, dayCounts);
    FillBalanceGrid(sgEan, balances, BalanceColumnsEan());
    // The balance view points into the per-division moves, which are freed next.
    ostKpp.SetOwnsObjects(false);
    ostKpp.Clear();
    perKpp.SetOwnsObjects(true);
    ClearSL(perKpp);
    // Leaves perKpp and ostKpp empty, so no balances of a previously chosen day remain in them.
    if (!st.SLKpp || st.SLKpp->Count() < 2) return false;
    // The day's lists are the screen's own: the other screens read the working quarter
    // from SLOborotKpp and SLOstatkiKpp.
    BuildMovesPerKpp(perKpp, view, day, day);
    CollectNonZeroBalances(ostKpp, perKpp, dayCounts);
    FillBalanceGrid(sgKpp, ostKpp, BalanceColumnsKpp());
    return true;
}

void GetMinusOst(const TProgramState& st, std::array<int, 8>& counters) {
    // Zeroed before the list is tested, so a missing list reports 0 rather than an old count. A
    // move negative at both ends of the period counts in both counters.
    counters[5] = 0;
    counters[6] = 0;
    if (!st.SLOstatkiKpp) return;
    for (const auto& item : *st.SLOstatkiKpp) {
        const TMove* m = item.Object;
        if (!m) continue;
        if (m->dv.ost0 < 0) ++counters[5];
        if (m->dv.ost1 < 0) ++counters[6];
    }
}

const TMove* FindBalance(const TProgramState& st, std::string_view kpp, std::string_view ean13) {
    if (!st.SLOstatkiKpp) return nullptr;
    return FindBalance(*st.SLOstatkiKpp, kpp, ean13);
}

// Linear search with exact comparison of both texts. The result points into the list and is valid
// only as long as the list keeps that move.
const TMove* FindBalance(const TMoveList& balances, std::string_view kpp, std::string_view ean13) {
    for (const auto& item : balances) {
        const TMove* m = item.Object;
        if (m && m->SelfKpp.str() == kpp && m->product->EAN13.str() == ean13) return m;
    }
    return nullptr;
}

// --- receipts by supplier ---------------------------------------------------------------------

namespace {

TReportColumns SalerBase(bool fns) {
    TReportColumns c;
    c.Kinds = {0, 7, 8, 9};
    if (fns) c.Kinds.push_back(20);
    for (int k : {24, 32, 35, 37, 38, 39, 29}) c.Kinds.push_back(k);
    // The extra code 20 takes column 5 and shifts the rest by one: the six figures stand in 5..10
    // without it and 6..11 with it, and the hidden blank column moves from 11 to 12.
    const int first = fns ? 6 : 5;
    c.Widths = {3};
    c.Sums = Range(first, first + 5);
    c.Hidden = {first + 6};
    c.Filters = fns ? std::vector<int>{1, 2, 3, 5} : std::vector<int>{1, 2, 3};
    return c;
}

// Walks rows sorted by `key`; each run of equal key texts (compared exactly) among the
// rows that qualify goes to `level` as a view, whose lines are appended to `out`.
template <class Level>
void GroupRows(TSalerList& out, TRowList& rows, int key, bool dated, TDateTime dBeg, TDateTime dEnd, Level level) {
    ClearSL(out);
    out.SetOwnsObjects(true);
    // The loop below compares only neighbouring texts, so equal keys must stand together;
    // otherwise one key would yield several groups.
    SortSLCol(key, rows);
    const TDateTime b = DateOf(dBeg), e = DateOf(dEnd);
    TRowList group(false);
    // Points at a text inside `rows`, not `group`, so it survives group.Clear(). For that reason
    // `rows` must not change during the walk.
    const std::string* groupKey = nullptr;
    auto close = [&] {
        if (group.Empty()) return;
        TSalerList lines(true);
        level(lines, group);
        for (int i = 0; i < lines.Count(); ++i) out.Add(lines.Strings(i), lines.Objects(i));
        // The line objects now belong to `out`. Without giving up ownership here, `lines` would
        // free them at the end of this scope.
        lines.SetOwnsObjects(false);
        group.Clear();
    };
    for (const auto& item : rows) {
        if (!item.Object) continue;
        if (dated) {
            const TDateTime day = DateOf(item.Object->Data.RepDate);
            // Both end days count. A skipped row leaves groupKey as it was, so it neither closes
            // nor splits a group.
            if (day < b || day > e) continue;
        }
        if (groupKey && item.Text != *groupKey) close();
        group.Add(item.Text, item.Object);
        groupKey = &item.Text;
    }
    // No change of key follows the last group, so it is closed here.
    close();
}

// The last level: one line per group, keyed by the group's text.
void LineLevel(TSalerList& out, TRowList& rows, int key) {
    ClearSL(out);
    out.SetOwnsObjects(true);
    SortSLCol(key, rows);
    TRowList group(false);
    const std::string* groupKey = nullptr;
    auto close = [&] {
        if (group.Empty()) return;
        const std::string text = group.Strings(0);
        // A group without receipts or returns gives null and adds no line. Otherwise `out`, which
        // owns its objects, takes over the line.
        if (auto line = ComputeSalerMove(group)) out.Add(text, line.release());
        group.Clear();
    };
    for (const auto& item : rows) {
        if (!item.Object) continue;
        if (groupKey && item.Text != *groupKey) close();
        group.Add(item.Text, item.Object);
        groupKey = &item.Text;
    }
    close();
}

} // namespace

TReportColumns SalerColumns() { return SalerBase(false); }
TReportColumns SalerColumnsFns() { return SalerBase(true); }

std::unique_ptr<TSalerDvizenie> ComputeSalerMove(const TRowList& rows) {
    auto line = std::make_unique<TSalerDvizenie>();
    for (const auto& item : rows) {
        if (!item.Object) continue;
        const TDeclaration& r = item.Object->Data;
        // The identifying fields are overwritten by each row, so the last one wins. Without
        // grouping by FNS a line may mix several codes and keeps just the last, which is why only
        // the second tab shows that column.
        line->sInn = r.sal->sInn.str();
        line->SKpp = r.sal->sKpp.str();
        line->sName = r.sal->sName.str();
        line->SelfKpp = r.SelfKpp.str();
        line->FNS = r.product->FNSCode.str();
        // Pieces to decalitres: 20 pieces of capacity 0.5 give 20 * 0.1 * 0.5 = 1.
        const long double dal = r.Amount * 0.1L * r.product->Capacity;
        // Receipts (1) add to the total and returns to the supplier (3) subtract from it; rows of
        // other types add nothing.
        if (r.TypeDecl == 1) {
            line->prihod += r.Amount;
            line->prihod_dal += dal;
            line->itogo += r.Amount;
            line->itogo_dal += dal;
        } else if (r.TypeDecl == 3) {
            line->vozvr_post += r.Amount;
            line->vozvr_post_dal += dal;
            line->itogo -= r.Amount;
            line->itogo_dal -= dal;
        }
    }
    // Receipts of 10 fully returned give a total of 0 but still a line, because the receipts
    // themselves are not 0.
    if (line->prihod == 0 && line->vozvr_post == 0 && line->itogo == 0) return nullptr;
    return line;
}

// First chain: own division, then supplier INN, then supplier KPP. The result is one line for each
// combination of the three.
void SalerMovesPerKpp(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd) {
    GroupRows(out, rows, skSelfKpp, true, dBeg, dEnd,
              [&](TSalerList& lines, TRowList& g) { SalerMovesPerSaler(lines, g, dBeg, dEnd); });
}

namespace {

// Sorted by supplier INN and KPP, grouped by the INN alone: the KPP level splits further.
template <class Level>
void PerSalerInn(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd, Level level) {
    SortSLCol(skSalerInnKpp, rows);
    TRowList byInn(false);
    byInn.Reserve(rows.Count());
    // Swaps the combined sort text for the bare INN, so that GroupRows does not split a supplier
    // at each KPP. `byInn` is only a view; `rows` stays in the new order.
    for (const auto& item : rows) byInn.Add(item.Object ? item.Object->Data.sal->sInn.str() : item.Text, item.Object);
    GroupRows(out, byInn, 0, true, dBeg, dEnd, level);
}

} // namespace

void SalerMovesPerSaler(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd) {
    PerSalerInn(out, rows, dBeg, dEnd, [](TSalerList& lines, TRowList& g) { SalerMovesPerSalerKpp(lines, g); });
}

void SalerMovesPerSalerKpp(TSalerList& out, TRowList& rows) { LineLevel(out, rows, skSalerKpp); }

// Second chain: the same levels with the FNS code added at the end. A supplier that delivered two
// codes to one division has two lines here and one in the first chain.
void SalerMovesPerKpp2(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd) {
    GroupRows(out, rows, skSelfKpp, true, dBeg, dEnd,
              [&](TSalerList& lines, TRowList& g) { SalerMovesPerSaler2(lines, g, dBeg, dEnd); });
}

void SalerMovesPerSaler2(TSalerList& out, TRowList& rows, TDateTime dBeg, TDateTime dEnd) {
    PerSalerInn(out, rows, dBeg, dEnd, [](TSalerList& lines, TRowList& g) { SalerMovesPerSalerKpp2(lines, g); });
}

void SalerMovesPerSalerKpp2(TSalerList& out, TRowList& rows) {
    // Dates are not tested at this level, so the two zeros are unused; the levels above have
    // already dropped the rows outside the period.
    GroupRows(out, rows, skSalerKpp, false, 0, 0, [](TSalerList& lines, TRowList& g) { SalerMovesPerFNS2(lines, g); });
}

void SalerMovesPerFNS2(TSalerList& out, TRowList& rows) { LineLevel(out, rows, skFnsCode); }

namespace {

void WriteSalerLine(TextGrid& grid, const TSalerDvizenie& s, int r, bool fns) {
    grid.SetCell(1, r, s.SelfKpp);
    grid.SetCell(2, r, s.sInn);
    grid.SetCell(3, r, s.SKpp);
    grid.SetCell(4, r, s.sName);
    // The running column mirrors SalerBase: the figures start at 5, or at 6 after the FNS code,
    // and the blank cell lands on the hidden last column.
    int c = 5;
    if (fns) grid.SetCell(c++, r, s.FNS);
    for (long double v : {s.prihod, s.vozvr_post, s.itogo, s.prihod_dal, s.vozvr_post_dal, s.itogo_dal})
        grid.SetCell(c++, r, Fixed5(v));
    grid.SetCell(c, r, "");
}

} // namespace

// Expects the columns of SalerColumns. With SalerColumnsFns the figures would stand one column
// left of their captions.
bool FillSalerMovesGrid(TextGrid& grid, const TSalerList& lines, const TReportColumns& cols) {
    return FillRows(grid, lines, cols, [&grid](const TSalerDvizenie& s, int r) { WriteSalerLine(grid, s, r, false); });
}

bool FillSalerMovesGrid2(TextGrid& grid, const TSalerList& lines, const TReportColumns& cols) {
    return FillRows(grid, lines, cols, [&grid](const TSalerDvizenie& s, int r) { WriteSalerLine(grid, s, r, true); });
}

void FillFormSaler(const TProgramState& st, TDateTime dBeg, TDateTime dEnd, TSalerList& total, TSalerList& perFns,
                   TextGrid& sgSaler, TextGrid& sgSalerFns) {
    TRowList view(false);
    ViewOfAllRows(st, view);
    SalerMovesPerKpp(total, view, dBeg, dEnd);
    FillSalerMovesGrid(sgSaler, total, SalerColumns());
    // Reuses the view that the first chain has re-sorted. That does no harm, since each level
    // sorts again before grouping.
    SalerMovesPerKpp2(perFns, view, dBeg, dEnd);
    FillSalerMovesGrid2(sgSalerFns, perFns, SalerColumnsFns());
}

} // namespace dh

namespace dh {

void SortGridRows(TextGrid& grid, int col, bool ascending) {
    if (col < 0 || col >= grid.ColCount() || grid.DataRowCount() < 2) return;
    const int first = grid.FirstDataRow();
    const int n = grid.DataRowCount();
    std::vector<int> order(static_cast<std::size_t>(n));
    // Sorts row numbers first and moves no cell meanwhile, because the comparison reads the grid
    // by those numbers.
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = first + i;
    auto cmp = [&](int a, int b) {
        long double x = 0, y = 0;
        // As numbers 9 comes before 10; compared as text it would come after.
        if (grid.TryFloat(col, a, x) && grid.TryFloat(col, b, y)) return x < y ? -1 : (x > y ? 1 : 0);
        return text::CompareText(grid.Cell(col, a), grid.Cell(col, b));
    };
    // Descending order swaps the arguments instead of reversing the result, so rows with equal
    // cells keep their order both ways.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ascending ? cmp(a, b) < 0 : cmp(b, a) < 0; });
    // Apply the order with swaps: cur[k] is the original row now at position k.
    std::vector<int> cur(static_cast<std::size_t>(n)), pos(static_cast<std::size_t>(n));
    // `pos` is the inverse of `cur`: it tells where an original row stands now. Each swap has to
    // update both.
    for (int i = 0; i < n; ++i) cur[static_cast<std::size_t>(i)] = pos[static_cast<std::size_t>(i)] = i;
    grid.BeginUpdate();
    for (int i = 0; i < n; ++i) {
        // Positions before i are final, so p is never below i. Cells 3, 1, 2 ascending: position 0
        // wants row 1 and the swap gives 1, 3, 2; position 1 wants row 2, now at 2, giving 1, 2,
        // 3; position 2 is already right.
        const int want = order[static_cast<std::size_t>(i)] - first;
        const int p = pos[static_cast<std::size_t>(want)];
        if (p == i) continue;
        grid.SwapRows(first + i, first + p);
        const int other = cur[static_cast<std::size_t>(i)];
        cur[static_cast<std::size_t>(i)] = want;
        cur[static_cast<std::size_t>(p)] = other;
        pos[static_cast<std::size_t>(want)] = i;
        pos[static_cast<std::size_t>(other)] = p;
    }
    grid.EndUpdate();
}

} // namespace dh
