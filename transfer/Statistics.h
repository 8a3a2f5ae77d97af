#pragma once
// The yearly report to the statistics office on sales and stocks of alcoholic products:
// sixteen product groups computed from the register over all divisions, the average
// prices per litre kept in the organisation's ini (sections "Cena" and "CenaImp"), the
// logic of the price table and the export of the form into an .xlsx workbook.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/ProgramState.h"

namespace dh {

class FileDialogs;
class Desktop;

inline constexpr int kStatRowCount = 16;
inline constexpr int kStatValueCols = 5;  // grid columns 3..7
inline constexpr const char* kCenaSection = "Cena";
inline constexpr const char* kCenaImpSection = "CenaImp";

// A price text that is no number, or a price that is missing from its section.
class StatPriceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One statistics row (1-based row number = index + 1).
struct TStatRowDef {
    const char* Caption;  // grid caption, column 0
    int Line;             // column 1: row number + 8
    const char* Code;     // column 2
    int ImportPercent;    // share of imports; 0 for the two totals
    int SheetRow;         // row of the export sheet
};
const std::array<TStatRowDef, kStatRowCount>& StatRows();

// Built-in average prices per litre, rows 1..16.
extern const std::array<double, kStatRowCount> ArrCenaRus;
extern const std::array<double, kStatRowCount> ArrCenaImp;

// The statistics row (1..16) counting a product-kind code; 0 for a code counted nowhere.
// The totals (rows 1 and 8) count no code of their own.
int StatRowOfKind(int kindCode);

// One product of the period.
struct TStat {
    std::string EAN13;
    int FNSCode = -1;  // -1 when the product's kind code is no number
    std::string Productname;
    double Prodaza = 0;  // decalitres sold
    double Ostatok = 0;  // closing stock, decalitres
    bool InStat = false;
};

// The period of an entry of the period combo: an entry without "кварт" is the whole
// year; otherwise its first character is the quarter. The year is always `year` (that of
// the working date), whatever year the entry names.
void StatPeriodOfEntry(const std::string& entry, int year, TDateTime& dBeg, TDateTime& dEnd);
// The combo's entries: "<year> год" first, then the quarter list without its first entry.
std::vector<std::string> StatPeriodEntries(const TStringList& slKvart, int year);

// One TStat per movement whose product is found: decalitres sold and closing stock.
void BuildStatList(const TMoveList& moves, std::vector<TStat>& out);
// The movements of all register rows of SLAllDecl over dBeg..dEnd, one per product over
// all divisions together, into the statistics list. SLAllDecl keeps its order.
std::vector<TStat> BuildStatistics(const TProgramState& st, TDateTime dBeg, TDateTime dEnd);

// The value columns of the grid: Values[row - 1][col - 3] for grid columns 3..7 (sold
// decalitres, of them imported, thousand roubles, of them imported, stocks).
struct TStatTable {
    std::array<std::array<double, kStatValueCols>, kStatRowCount> Values{};
    bool Filled = false;  // false: the value columns are empty (not built, or prices changed)
    void Clear() { *this = TStatTable{}; }
    // The grid text of a value cell: fixed with two decimals and ",", empty when not filled.
    std::string Text(int row, int col) const;
};

// The rows drawn bold: the two totals and the three groups without subrows (1, 8, 14 to 16).
inline bool StatRowIsBold(int row) { return row == 1 || row == 8 || row >= 14; }

class TextGrid;
// The statistics grid SG_Stat: 8 columns, 4 header rows, 16 data rows (grid row =
// statistics row + 3) with the row captions in column 0; the value columns empty. Header
// captions are merged as the form has them; the total rows are bold.
void SetStatGridHeader(TextGrid& grid);
// Writes the line numbers, codes and the table's values (empty when not filled) into it.
void FillStatGrid(const TStatTable& table, TextGrid& grid);

// Computes the table from the statistics list and the prices of rows 1..16.
TStatTable FillStatTable(const std::vector<TStat>& stats, const std::array<double, kStatRowCount>& rus,
                         const std::array<double, kStatRowCount>& imp);

// A price text as a number: "," and "." both accepted, blanks around ignored. Raises
// StatPriceError for anything else.
double ParseStatPrice(const std::string& text);
// A price as the ini stores it: with the program's decimal separator, no needless zeros.
std::string FormatStatPrice(double price);

// The average prices of one organisation's ini file.
class TStatPrices {
public:
    explicit TStatPrices(std::string iniFile);
    const std::string& IniFile() const { return ini_; }

    // Writes the sixteen defaults into each of the two sections that is empty. False with
    // `error` on a failed write.
    bool EnsureDefaults(std::string* error = nullptr);
    // Prices of rows 1..16 of a section, by the keys "cr1".."cr16". Raises StatPriceError
    // for a missing key or a text that is no number.
    std::array<double, kStatRowCount> Read(const std::string& section) const;
    // The texts of a section's keys "cr1".."cr16" (empty for a missing key).
    std::array<std::string, kStatRowCount> ReadTexts(const std::string& section) const;
    // Replaces a section by the keys "cr1".."cr16" with the given texts, in row order.
    bool Write(const std::string& section, const std::array<std::string, kStatRowCount>& texts,
               std::string* error = nullptr);
    // Erases both sections.
    bool EraseAll(std::string* error = nullptr);

private:
    std::string ini_;
};

// The state of the price table: Russian prices in column 1, imported in column 2, one
// row per statistics row; rows 1 and 8 (the totals) are hidden.
class TCenaTable {
public:
    static const std::array<const char*, kStatRowCount>& Captions();
    static constexpr const char* kCaption = "Цены на алкогольную продукцию (для статистики)";

    explicit TCenaTable(TStatPrices& prices) : prices_(prices) {}

    // On show: empty sections get the defaults written; both are shown with "," as
    // separator. False with `error` on a failed write.
    bool Show(std::string* error = nullptr);
    // "Обновить цены": the defaults shown; nothing is stored until Ok, so a cancelled
    // dialog keeps the stored prices.
    bool RefreshDefaults(std::string* error = nullptr);
    // Stores both columns. Every text must be a number: otherwise nothing is stored,
    // false, and `error` names the cell.
    bool Ok(std::string* error = nullptr);

    std::array<std::string, kStatRowCount> Rus, Imp;
    std::array<bool, kStatRowCount> Visible{};

private:
    void ShowDefaults();
    TStatPrices& prices_;
};

// The reporting organisation as the form names it.
struct TStatOrg {
    std::string Name, Inn, Kpp, Address, Phone, Email, Head, Accountant;
    std::vector<std::string> Kpps;  // its divisions
};
TStatOrg StatOrgOf(const TProgramState& st);

// Writes the form with the table's values (0 for empty cells) into a new workbook: sheet
// "стр.2_3" with section 1 (the organisation) above the table of section 2 (values at the
// rows of StatRows() and columns 71, 87, 103, 119, 135), and the title sheet "стр.1"
// naming the organisation.
void BuildStatWorkbookFile(const TStatTable& table, const std::string& path, const TStatOrg& org = {});

// Asks where to save (suggesting "Stat14.xlsx" in `startDir`), saves and opens the file.
// False, writing nothing, when the user cancels. Raises on a failed save.
bool ExportStatistics(const TStatTable& table, FileDialogs& dialogs, Desktop& desktop, const std::string& startDir,
                      std::string* savedPath = nullptr, const TStatOrg& org = {});

} // namespace dh
