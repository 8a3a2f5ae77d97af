#pragma once
// The grid of the all-balances dialog without a widget: one row per non-zero balance,
// the balance picked from a row, and the search of rows by a part of their EAN13.
#include <string>
#include <string_view>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

// The balance the dialog hands back.
struct TEANOst {
    std::string EAN13;
    std::string SelfKpp;
    long double Amount = 0;
};

// Columns of the all-balances grid.
enum TAllOstColumn { aocKpp = 1, aocEan = 2, aocName = 3, aocAmount = 4 };
inline constexpr int kAllOstNameWidth = 450;

// Header "№", "КПП объекта", "Код продукции EAN13", "Наименование продукции",
// "Остаток, шт", then one row per entry of `balances`: division, EAN13, short product
// name, closing balance in pieces; automatic row numbers, the footer counts the rows.
// Each row carries its movement as column 0's payload.
void FillAllOstGrid(const TMoveList& balances, TextGrid& grid);
// The balance of a data row; empty outside the data rows.
TEANOst AllOstRow(const TextGrid& grid, int row);
// Shows only the rows whose EAN13 contains `part` (all rows for an empty text). The
// single row left, or -1 when none or several remain.
int FindAllOstRows(TextGrid& grid, const std::string& part);

} // namespace dh
