#pragma once
// The printable declaration: for form 11 and form 12, table 1 (movement per product kind
// and producer) and table 2 (receipts with supplier and licence data), each filled into
// a grid for the screen and into a sheet of one workbook at the same time. The workbook's
// layout (header rows, merges, borders) is written here; no template file is used.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/workbook/Workbook.h"

namespace dh {

// Background of the total rows (a light grey).
inline constexpr TColor kPrintTotalColor = 14408667;
inline constexpr int kPrintHeaderRows1 = 5, kPrintCols1 = 21;
inline constexpr int kPrintHeaderRows2 = 4, kPrintCols2 = 17;

// The sheets of the workbook, in the order of the four grids.
inline constexpr std::array<const char*, 4> kPrintSheetNames = {"Форма 11 Таблица 1", "Форма 11 Таблица 2",
                                                                "Форма 12 Таблица 1", "Форма 12 Таблица 2"};
// The saved workbook's suggested name.
inline constexpr const char* kPrintExportName = "Print_forma.xlsx";

// A rectangle of grid cells shown as one (real coordinates, inclusive).
using TPrintMerge = GridSpan;

// A sheet cell of a data row that the grid's text does not give: a number (the grid shows
// it rounded) or a text other than the grid's (a licence cut to the sheet's width).
struct TPrintSheetNumber {
    int Row, Col;  // grid coordinates
    double Value;
};
struct TPrintSheetText {
    int Row, Col;
    std::string Text;
};

// One print grid: the cells, with the merged cells and the rows drawn bold kept by the grid.
struct TPrintGrid {
    TextGrid Grid{1, 1, 0, 1};
    int Table = 1;  // 1 or 2
    // With the grid's texts, colours, bold rows and merges, all that the sheet's rows below
    // the header hold (see WritePrintSheetRows); in the order the rows were written.
    std::vector<TPrintSheetNumber> SheetNumbers;
    std::vector<TPrintSheetText> SheetTexts;

    int HeaderRows() const { return Table == 1 ? kPrintHeaderRows1 : kPrintHeaderRows2; }
    bool IsBold(int row) const { return Grid.RowBold(row); }
    // The merge whose first cell is (col, row); none when none starts there.
    std::optional<TPrintMerge> MergeAt(int col, int row) const;
};

// Header builders: captions, merged header cells and widths; the grid is emptied and left
// with its header rows and one row below them.
void BuildPrintHeader1(TPrintGrid& g);
void BuildPrintHeader2(TPrintGrid& g);

// What the tables are made of: the chosen quarter's movement records and receipts-tab rows,
// the organisation, its divisions in order, and the product-kind names with their codes
// as tags.
struct TPrintInput {
    const TOrganization* Org = nullptr;
    std::vector<std::string> Kpps;
    const TMoveList* Moves = nullptr;
    // Table 1's records when given: what the declaration files declare (DeclaredMoves);
    // else the movement records themselves.
    const TMoveList* Declared = nullptr;
    const TRowList* Prih = nullptr;
    const TStringList* Kinds = nullptr;
};

// Fill the grid (its header already built) and the sheet of one table of `form` (11 or 12).
void FillPrintTable1(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in);
void FillPrintTable2(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in);
// The same without the sheet's data rows, which WritePrintSheetRows writes from the grid
// afterwards; the sheet gets its header and the organisation's lines.
void FillPrintGrid1(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in);
void FillPrintGrid2(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in);
void WritePrintSheetRows(const TPrintGrid& g, wb::Sheet& sheet);

// The four grids and the workbook of the declaration screen.
class TDeclPrintForm {
public:
    TDeclPrintForm();

    // 0: form 11 table 1, 1: form 11 table 2, 2: form 12 table 1, 3: form 12 table 2.
    std::array<TPrintGrid, 4> Grids;
    // The workbook of the form last filled. Its rows are written from the grids when it is
    // first asked for: the form is mostly looked at and seldom exported, and the sheets of
    // a busy quarter take far more memory and time than the grids.
    wb::Workbook& Book();

    // Headers of the four grids rebuilt, their rows cut to the header and one row; the
    // workbook keeps the form filled before.
    void RebuildHeaders();
    // Nothing printed: a fresh workbook of empty sheets and the grids back to their headers.
    void Clear();
    // A fresh workbook, the headers rebuilt and all four tables filled.
    void Fill(const TPrintInput& in);
    // Whether the workbook holds a filled form (Fill ran since the last Clear).
    bool Printed() const { return printed_; }
    // Asks for a file name (suggested: kPrintExportName in `startDir`), saves the workbook
    // there and opens it with the user's program. False when the user cancelled or nothing
    // is printed. A failed save raises wb::WorkbookError and leaves no file.
    bool Export(FileDialogs& dialogs, Desktop& desktop, const std::string& startDir, std::string* saved = nullptr);

private:
    void WritePendingRows();

    wb::Workbook book_;
    bool printed_ = false;
    bool pending_ = false;  // the sheets' data rows are still to be written from the grids
};

// Said when the printable form is exported before it was formed for the quarter shown.
inline constexpr const char* kPrintNotFormed =
    "Печатная форма не сформирована.\n\rНажмите \"Сформировать печатную форму\".";

} // namespace dh
