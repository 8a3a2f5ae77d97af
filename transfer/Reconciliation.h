#pragma once
// Reconciliation of the register with a supplier's XML files: the register's receipts from
// one supplier at one division in one quarter grouped by date, waybill and product kind,
// each group's decalitres beside what the files give for it, the groups that differ
// coloured. A side grid lists the quarter's receipts from the supplier per division.
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"
#include "register/ReportGrids.h"

namespace dh {

// The comparison grid's columns and those hidden.
inline constexpr int kCorrectCols = 20;
inline constexpr int kCorrectColVol = 12, kCorrectColXml = 17, kCorrectColDiff = 18, kCorrectColMark = 19;
const std::vector<int>& CorrectColumnsHidden();

// The kind of each row of the comparison grid (TextGrid row object of column 19).
enum TCorrectRowKind { crDelivery = 0, crWaybill = 1, crKind = 2, crFooter = 3 };

// The placeholder supplier of carried balances, never offered.
inline constexpr const char* kOpeningSalerInn = "1234567894";
inline constexpr const char* kOpeningSalerKpp = "123400001";

// "<n> квартал <year> года": the quarter's first and last day; false for another text.
bool QuarterBounds(const std::string& caption, TDateTime& first, TDateTime& last);

// Supplier combo items "INN / KPP", sorted, each once.
std::vector<std::string> SalerItemsFromDeclSalers(const TProgramState& st);
std::vector<std::string> SalerItemsFromReceipts(const TProgramState& st);
// Splits an item at its first "/": INN before it less the blank, KPP after the blank.
void SplitSalerItem(const std::string& item, std::string& inn, std::string& kpp);

// What the reading of the files left out.
struct TSalerFilesReport {
    int FaultLines = 0;                    // delivery lines left out for their faults
    std::vector<std::string> SkippedFiles;  // files nothing was taken from: not read, or not of a supplier's form
};
// Reads one file into `rows` with the division and the supplier; 0 when read, 1 otherwise.
int ReadSalerFile(TProgramState& st, db::Database& ref, const std::string& file, TRowList& rows,
                  const std::string& kpp, const TSaler& saler);
TSalerFilesReport ReadSalerFiles(TProgramState& st, db::Database& ref, const std::vector<std::string>& files,
                                 TRowList& rows, const std::string& kpp, const TSaler& saler);
// The report as the text under the grid; empty when nothing was left out.
std::string SalerFilesReportText(const TSalerFilesReport& report);

// The side grid: "№", "КПП объекта", "Приход, дал"; one row per line of the supplier INN.
void SetupSalerReceiptsGrid(TextGrid& grid);
void FillSalerReceiptsPerKpp(TextGrid& grid, const TSalerList& lines, const std::string& inn);

// The comparison grid's headers (20 columns, no data row).
void SetupCorrectGrid(TextGrid& grid);
// Fills the comparison grid; true when a group differs. `fileRows` may be empty: the
// register's groups are shown without the files' column and colours. The group rows are
// bold, their captions right-aligned and merged: a waybill's over columns 9 to 11, a
// kind's over 10 and 11.
bool CompareSalerData(const TProgramState& st, const std::string& kpp, const TSaler& saler, const TRowList& fileRows,
                      TextGrid& grid, TDateTime first, TDateTime last, const TRowList& registerRows);
// The differences of the group rows and the footer's totals over the rows shown.
void CorrectTotals(TextGrid& grid);
// Only the waybill groups that differ (true) or every row (false).
void ShowDifferencesOnly(TextGrid& grid, bool only);

} // namespace dh
