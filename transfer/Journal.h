#pragma once
// The journal of the volume of retail sales: per division and quarter, every receipt with
// its supplier and waybill and every expense (sale, return to supplier, write-off), with
// container size and count and the totals; one grid per division, and one workbook per
// division written from a layout built in code.
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/OrgDivisions.h"  // kCheckKppJournKey, kept with the divisions it marks
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

inline constexpr const char* kJournalNotBuilt = "Сначала необходимо сформировать журнал";

// Journal grid layout: 15 columns, 4 header rows (groups, two caption rows, the column
// numbers), the data from row 4, a footer row.
inline constexpr int kJournalCols = 15;
inline constexpr int kJournalHeaderRows = 4;

// A rectangle of merged header cells (0-based grid coordinates).
struct TJournalMerge {
    int Col, Row, Cols, Rows;
};
// The merges of the grid's header rows.
const std::vector<TJournalMerge>& JournalHeaderMerges();

// The journal period: quarter 1..4, its year, first and last day.
struct TJournalPeriod {
    int Kvart = 0;
    int Year = 0;
    TDateTime DBeg = 0;
    TDateTime DEnd = 0;
};
// The period of a quarter caption ("<q> квартал <yyyy> года"); false for another text.
bool JournalPeriodOfCaption(const std::string& caption, TJournalPeriod& period);
// The quarter combo's entries: SLKvart without its first entry (the fourth quarter of the
// previous year), and the index to select: the working quarter when listed, else 0.
std::vector<std::string> JournalQuarterEntries(const TProgramState& st, int& selected);

// ListSelKpp from "CheckKppJourn" of "Parameters": one digit per division of SLKpp; a
// division without a stored digit is selected ("1") and the completed text written back.
void LoadCheckKppJourn(TProgramState& st, OrgSettingsStore& settings);
// The marks as "1"/"0", one per division, into "CheckKppJourn". False on a failed write.
bool StoreCheckKppJourn(const std::vector<int>& marks, OrgSettingsStore& settings);

// Column count, header rows, texts, merged captions and widths; cell hints on; one empty
// data row.
void SetJournalGridHeader(TextGrid& grid);
// Whether a register row belongs in a division's journal of first..last: a receipt, sale,
// return to supplier or write-off of the division whose document day lies in the period,
// not a carried balance of the year close.
bool JournalTakesRow(const TDeclaration& row, const std::string& kpp, TDateTime first, TDateTime last);
// The rows of SLAllDecl the journal takes, by document date (earlier first; equal dates
// keep the list's order). SLAllDecl itself keeps its order.
std::vector<const TDeclaration*> JournalRows(const TProgramState& st, const std::string& kpp, TDateTime first,
                                             TDateTime last);
// One data row per journal row, numbered, with the footer's count and the two sums.
void BuildJournalGrid(const TProgramState& st, TextGrid& grid, const std::string& kpp, TDateTime first,
                      TDateTime last);
// Columns 1..8 of a receipt, and 10..13 of a sale, return to supplier or write-off.
void JournalReceiptRow(TextGrid& grid, int row, const TDeclaration& d);
void JournalExpenseRow(TextGrid& grid, int row, const TDeclaration& d);

// The file of one division's journal: folder/"Journal_<INN>"[/"0<q><yyyy>"]/
// "journal_[<KPP>_]0<q><yyyy>.xlsx" (the KPP and the subfolder with several divisions).
std::string JournalFileName(const std::string& folder, const std::string& inn, int kvart, int year,
                            const std::string& kpp, bool severalDivisions);
// Writes a division's grid into its journal file, making the folders; false with `error`
// when a folder or the file cannot be written (an older file then stays as it was).
bool SaveJournalWorkbook(const TProgramState& st, int kvart, int year, const std::string& folder,
                         const std::string& kpp, const TextGrid& grid, std::string* fileName = nullptr,
                         std::string* error = nullptr);
// The journal layout filled with the grid's rows from row 4 and its footer, saved as
// `fileName`. Raises wb::WorkbookError on a failed save.
void FillJournalWorkbook(const std::string& fileName, const TextGrid& grid);

} // namespace dh
