#pragma once
// An in-memory spreadsheet workbook: sheets of text, number and boolean cells with
// simple styles, merges, column widths, row heights and frozen panes. It is saved as
// .xlsx and opened from .xlsx or .xls (the kind is told by the file's content).
//
// Cells are addressed 1-based (row, column). Texts are UTF-8. Number formats are written
// in the program's notation, where "," is the decimal separator ("0,000" shows three
// decimals); "@" is the text format and "" the general one.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dh::wb {

// Every failure of this layer: bad address or name, unreadable or damaged file, failed save.
class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;
inline constexpr const char *kTextFormat = "@";
inline constexpr const char *kThreeDecimals = "0,000";
inline constexpr const char *kDateFormat = "dd.mm.yyyy";

// A rectangle of cells, 1-based and inclusive; the corners may be given in any order.
struct CellRange {
    int FirstRow = 1, FirstCol = 1, LastRow = 1, LastCol = 1;
    CellRange() = default;
    CellRange(int r1, int c1, int r2, int c2);
    static CellRange Cell(int row, int col) { return CellRange(row, col, row, col); }
    bool Contains(int row, int col) const {
        return row >= FirstRow && row <= LastRow && col >= FirstCol && col <= LastCol;
    }
    bool Overlaps(const CellRange &o) const {
        return FirstRow <= o.LastRow && o.FirstRow <= LastRow && FirstCol <= o.LastCol &&
               o.FirstCol <= LastCol;
    }
    bool operator==(const CellRange &) const = default;
};

enum class HAlign { General, Left, Center, Right };
enum class VAlign { Bottom, Top, Center };

// The spreadsheet's alignment codes as callers know them: horizontal 1 general, 2 left,
// 3 or -4108 centre, 4 right (-4131 left, -4152 right); vertical 1 or -4160 top, 2 or
// -4108 centre, 3 or -4107 bottom. Any other code raises.
HAlign HAlignFromCode(int code);
VAlign VAlignFromCode(int code);

struct CellStyle {
    std::string NumberFormat; // program notation, see the top of this file
    bool Bold = false;
    double FontSize = 0;  // points; 0 is the default font size
    bool Borders = false; // thin lines on all four sides
    HAlign Horizontal = HAlign::General;
    VAlign Vertical = VAlign::Bottom;
    bool Wrap = false;
    bool operator==(const CellStyle &) const = default;
    bool IsDefault() const { return *this == CellStyle{}; }
};

enum class CellKind { Empty, Text, Number, Boolean };

// The text of a cell, read like a const std::string. Copies share one string, so that
// the cells of a file that all show one shared string hold it once.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string s) // NOLINT: a text is given as a string
        : p_(s.empty() ? nullptr : std::make_shared<const std::string>(std::move(s))) {}
    explicit SharedText(std::shared_ptr<const std::string> p) : p_(std::move(p)) {}

    const std::string &str() const { return p_ ? *p_ : Blank(); }
    operator const std::string &() const { return str(); } // NOLINT
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char *c_str() const { return str().c_str(); }
    // The string itself, for texts to share it.
    const std::shared_ptr<const std::string> &Shared() const { return p_; }
    bool operator==(const SharedText &o) const { return str() == o.str(); }

private:
    static const std::string &Blank() {
        static const std::string blank;
        return blank;
    }
    std::shared_ptr<const std::string> p_;
};

// A value to store: what a cell holds, without its style.
struct CellValue {
    CellKind Kind = CellKind::Empty;
    SharedText Str;
    double Num = 0;
    static CellValue Empty() { return {}; }
    static CellValue Text(std::string s) { return {CellKind::Text, std::move(s), 0}; }
    static CellValue Text(SharedText s) { return {CellKind::Text, std::move(s), 0}; }
    static CellValue Number(double v) { return {CellKind::Number, {}, v}; }
    static CellValue Boolean(bool b) { return {CellKind::Boolean, {}, b ? 1.0 : 0.0}; }
};

struct Cell {
    CellValue Value;
    CellStyle Style;
};

// The used part of a sheet, as a spreadsheet reports it: first row and column and the
// number of rows and columns. An empty sheet reports (1, 1, 1, 1).
struct UsedRange {
    int Row = 1, Column = 1, Rows = 1, Columns = 1;
    bool operator==(const UsedRange &) const = default;
};

class Sheet {
public:
    explicit Sheet(std::string name);

    const std::string &Name() const { return name_; }
    // At most 31 characters, none of []:*?/\ and not empty; raises otherwise.
    void SetName(const std::string &name);

    // A leading apostrophe marks the input as text, as when typed into a spreadsheet,
    // and is not stored (here and in the bulk fill of texts; SetValue stores as given).
    // An empty text empties the cell.
    void SetText(int row, int col, const std::string &text);
    void SetNumber(int row, int col, double value); // a finite number, raises otherwise
    void SetBoolean(int row, int col, bool value);
    void SetValue(int row, int col, const CellValue &value);
    // Empties the content of a cell and keeps its style.
    void ClearValue(int row, int col);
    // Replaces the whole style of one cell.
    void SetStyle(int row, int col, const CellStyle &style);

    // Writes a rectangle starting at (row, col): values[i][j] goes to (row + i, col + j);
    // an empty value empties the cell. A rectangle that leaves the sheet or holds a bad
    // number raises before any cell changes.
    void Fill(int row, int col, const std::vector<std::vector<CellValue>> &values);
    void Fill(int row, int col, const std::vector<std::vector<std::string>> &texts);

    // The cell's value as the user sees it: empty for an empty cell; a date-formatted
    // number as dd.mm.yyyy (with hh:mm:ss when it has a time, hh:mm:ss alone for a time
    // format); a whole number without a fraction; other numbers with "," and up to 15
    // significant digits whatever their format (as the value reads, not rounded to the
    // format's decimals); booleans as TRUE / FALSE.
    std::string Text(int row, int col) const;
    const Cell *Find(int row, int col) const;
    const std::map<std::pair<int, int>, Cell> &Cells() const { return cells_; }

    void SetNumberFormat(const CellRange &r, const std::string &format);
    void SetBold(const CellRange &r, bool bold = true);
    void SetFontSize(const CellRange &r, double points);
    void SetBorders(const CellRange &r, bool on = true);
    void SetHorizontalAlignment(const CellRange &r, HAlign a);
    void SetVerticalAlignment(const CellRange &r, VAlign a);
    void SetWrap(const CellRange &r, bool wrap = true);
    // Merges the rectangle; merges it overlaps are dropped first. A single cell is no merge.
    void Merge(const CellRange &r);
    // Merges many rectangles at once, in time growing with their number times its
    // logarithm (Merge looks at every merge the sheet has): single cells are left out, and
    // rectangles that overlap one another or the sheet's merges raise WorkbookError with
    // nothing merged.
    void AddMerges(const std::vector<CellRange> &ranges);
    const std::vector<CellRange> &Merges() const { return merges_; }

    // Width in characters of the default font, as spreadsheets measure it.
    void SetColumnWidth(int col, double width);
    const std::map<int, double> &ColumnWidths() const { return widths_; }
    void SetRowHeight(int row, double points);
    const std::map<int, double> &RowHeights() const { return heights_; }

    // Keeps the first `rows` rows and `cols` columns in view; (0, 0) unfreezes.
    void FreezePanes(int rows, int cols);
    int FrozenRows() const { return frozenRows_; }
    int FrozenCols() const { return frozenCols_; }

    // Cells with content or a style count as used, as in a spreadsheet.
    UsedRange Used() const;

private:
    Cell &At(int row, int col);
    template <class F> void Style(const CellRange &r, F f);

    std::string name_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::vector<CellRange> merges_;
    std::map<int, double> widths_;
    std::map<int, double> heights_;
    int frozenRows_ = 0, frozenCols_ = 0;
};

class Workbook {
public:
    // A new workbook with one empty sheet "Лист1".
    Workbook();

    // How far the reading of a file is (done of total), for a progress bar.
    using Progress = std::function<void(long long done, long long total)>;

    // Opens an .xlsx or .xls file, told apart by its first bytes (not by the name);
    // raises with a clear text for a missing, unreadable, damaged or foreign file, and for
    // one that holds more than the caps below. All sheets are read in order; an .xls gives
    // values only (no styles or merges) and is parsed by the helper program
    // "dravenholt-xls" beside this program, since its library is not safe on damaged
    // files; `progress` follows that reading.
    static Workbook Open(const std::string &path, const Progress &progress = {});

    // Writes .xlsx through a temporary file beside `path`, renamed over it only when
    // complete; an existing file is replaced. On failure the old file stays and the
    // temporary file is removed; raises.
    void SaveAs(const std::string &path) const;

    size_t SheetCount() const { return sheets_.size(); }
    // 0-based; raises for an index out of range.
    Sheet &SheetAt(size_t index);
    const Sheet &SheetAt(size_t index) const;
    Sheet &First() { return SheetAt(0); }
    const Sheet &First() const { return SheetAt(0); }
    // Appends a sheet; the name must be valid and not used yet (compared without case).
    // References to sheets stay valid while sheets are added.
    Sheet &AddSheet(const std::string &name);
    void RemoveAllSheets() { sheets_.clear(); }

private:
    std::deque<Sheet> sheets_; // a deque keeps references to sheets valid as sheets are added
};

// Helpers shared by the readers and writer.
namespace detail {
// What a file read may make a workbook hold, over all its sheets. A quarter's register of
// 100,000 rows of 20 columns needs 2,000,000 cells and well under 100 MiB of text.
inline constexpr size_t kMaxReadCells = 2u << 20;       // 2,097,152 cells
inline constexpr size_t kMaxReadText = 256u << 20;      // bytes of cell text, a shared string counted per cell
inline constexpr size_t kMaxReadMerges = 1u << 18;      // 262,144 merges
// Counts the text the cells of a workbook being read hold; raises WorkbookError with
// `refusal` once they hold more than kMaxReadText.
class TextBudget {
public:
    explicit TextBudget(std::string refusal) : refusal_(std::move(refusal)) {}
    void Take(size_t bytes) {
        if (bytes > kMaxReadText - used_)
            throw WorkbookError(refusal_);
        used_ += bytes;
    }

private:
    std::string refusal_;
    size_t used_ = 0;
};

// Converts a number format between the program's notation and the file's ("." decimal,
// "," grouping): outside quotes and brackets "." and "," swap, except in date formats.
std::string SwapSeparators(const std::string &format);
bool IsDateFormat(const std::string &format);
std::string NumberText(double v);
std::string DateText(double serial, bool date1904, bool timeOnly);
// Serial day number of a civil date (1899-12-30 is day 0, the spreadsheet's count for
// every date after February 1900).
double SerialFromDate(int y, int m, int d);
// "A1" -> (1, 1); false when it is no cell reference.
bool ParseCellRef(const std::string &ref, int &row, int &col);
Workbook ReadXlsx(const std::string &path);
Workbook ReadXls(const std::string &path, const Workbook::Progress &progress);
void WriteXlsx(const Workbook &wb, const std::string &path);
} // namespace detail

} // namespace dh::wb
