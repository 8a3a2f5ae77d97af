#pragma once
// Receipts and sales from dBase files into the register editor's grids. A file is read
// and converted whole before any row reaches the grid: a record that cannot be read adds
// nothing and the result names the record and the field.
#include <array>
#include <functional>
#include <string>

#include "core/DbfTable.h"
#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

class Progress;

// What an import into a register grid works with, and what it leaves for the editor.
struct TRegisterImportContext {
    TRegisterImportContext(TProgramState& state, db::Database& reference) : st(state), ref(reference) {}

    TProgramState& st;
    db::Database& ref;
    Progress* bar = nullptr;
    // The exchange window's request grid, made when needed; unknown products and
    // suppliers are asked for there as the grid fills do.
    std::function<TextGrid*()> CreateQueryGrid;

    int Added = 0;      // rows added to the grid: the editor's count of new rows grows by it
    std::string Error;  // why the import failed: the record or line and the field
};

// The sales layout, in field order.
extern const std::array<const char*, 4> ArrDbfRash;

// Result codes of the DBF import and their messages: 0 done, 1 failed, 2 no records,
// 3 a sales file without one of the fields of ArrDbfRash.
enum TDbfImportResult { dirDone = 0, dirFailed = 1, dirEmpty = 2, dirSalesFormat = 3 };
extern const std::array<const char*, 4> ArrMsgDBF;

// One record of a sales file.
struct TDBFRash {
    std::string selfkpp;
    TDateTime reportdate = 0;
    std::string ean13;
    long double amount = 0;
};

// Fills `row` (a fresh row) from receipts record `record`: fields found by name without
// case, a missing field keeps the fresh value, a blank selfkpp gives the main KPP.
// Raises naming the field when a date or number cannot be read.
void ReadReceiptDbfRecord(TProgramState& st, TDeclaration& row, TDbfTable& table, int record);
// One record of a sales file; raises as above.
TDBFRash ReadSalesDbfRecord(TDbfTable& table, int record);

// Receipts (fPrihod) or returns to supplier (fVPost) appended to `grid`; the rows are
// marked changed and their faults go to the tab's own error list.
int ImportReceiptsDbf(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid);
// Sales appended to `grid`, sorted by division and then EAN13.
int ImportSalesDbf(TRegisterImportContext& ctx, const std::string& fileName, TextGrid& grid);
// Runs the import of the tab's kind. Kinds without a DBF layout give dirFailed and read
// nothing. `workDate` is not used by either layout.
int ImportDBF(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid,
              TDateTime workDate);

} // namespace dh
