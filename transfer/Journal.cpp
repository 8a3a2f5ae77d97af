/*
 * Builds the journal of receipts and expenses of one division over a span of days. Register rows
 * are filtered and sorted by date, then written to a grid with receipts on the left, expenses on
 * the right and the two totals in the footer. SetJournalGridHeader lays out the columns and footer
 * that BuildJournalGrid relies on. The workbook is filled from the grid's cell texts, not from the
 * register, so the grid must be built before saving.
 */
#include "transfer/Journal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Conversions.h"
#include "core/WorkingPeriod.h"
#include "platform/workbook/Workbook.h"
#include "register/RegisterRows.h"

namespace fs = std::filesystem;

namespace dh {

namespace {

// Grid columns.
enum { jcNum = 0, jcName = 1, jcFns = 2, jcSaler = 3, jcInn = 4, jcDate = 5, jcDocNum = 6, jcCapacity = 7,
       jcAmount = 8, jcTotalIn = 9, jcKind = 10, jcOutName = 11, jcOutCapacity = 12, jcOutAmount = 13,
       jcTotalOut = 14 };

constexpr int kDecimals = 5;

// The shortest text that reads back as the number, with the program's separator.
std::string NumberText(long double v) {
    char buf[64];
    // The format drops trailing zeros, so 0.5 becomes "0,5"; from 1e15 up, or below 0.0001, it
    // turns to exponent form.
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Col and Row count from 0 as in the grid; the workbook adds 1 to both.
struct HeaderText {
    int Col, Row;
    const char* Text;
};

// A caption that spans several cells stands at the top left cell of its range in
// JournalHeaderMerges, so the two tables must be changed together.
const HeaderText kGridHeader[] = {
    {jcNum, 0, "№ п/п"},
    {jcName, 0, "ПОСТУПЛЕНИЯ"},
    {jcKind, 0, "РАСХОД"},
    {jcName, 1, "Вид и наименование продукции"},
    {jcFns, 1, "Код вида продукции"},
    {jcSaler, 1, "Поставщик продукции"},
    {jcSaler, 2, "Наименование организации"},
    {jcInn, 2, "ИНН"},
    {jcDate, 1, "ТТН"},
    {jcDate, 2, "Дата"},
    {jcDocNum, 2, "Номер"},
    {jcCapacity, 2, "Емкость тары (упаковки) (л)"},
    {jcAmount, 2, "Кол-во тары (упаковки)"},
    {jcTotalIn, 1, "Итого поступило за отчетный период"},
    {jcKind, 1, "Содержание записи"},
    {jcOutName, 1, "Вид и наименование продукции"},
    {jcOutCapacity, 1, "Емкость тары (упаковки) (л)"},
    {jcOutAmount, 1, "Кол-во тары (упаковки) (л)"},
    {jcTotalOut, 1, "Итого расход за отчетный период"},
};

// One width per column in the order of the jc constants; the workbook derives its column widths
// from the same numbers.
const int kGridWidths[kJournalCols] = {45, 225, 50, 100, 90, 85, 85, 72, 72, 75, 95, 225, 80, 80, 80};

// The workbook's header differs from the grid's in a few captions.
const HeaderText kSheetHeader[] = {
    {jcNum, 0, "N п/п"},
    {jcName, 0, "ПОСТУПЛЕНИЯ"},
    {jcKind, 0, "РАСХОД"},
    {jcName, 1, "Вид и наименование продукции"},
    {jcFns, 1, "Код вида продукции"},
    {jcSaler, 1, "Поставщик продукции"},
    {jcSaler, 2, "Наименование организации"},
    {jcInn, 2, "ИНН"},
    {jcDate, 1, "ТТН"},
    {jcDate, 2, "Дата"},
    {jcDocNum, 2, "Номер"},
    {jcCapacity, 2, "Емкость тары (упаковки) (л.)"},
    {jcAmount, 2, "Кол-во тары (упаковки)"},
    {jcTotalIn, 1, "Итого поступлений за отчетный период"},
    {jcKind, 1, "Содержание записи"},
    {jcOutName, 1, "Вид и наименование продукции"},
    {jcOutCapacity, 1, "Емкость тары (упаковки) (л.)"},
    {jcOutAmount, 1, "Кол-во тары (упаковки) (л)"},
    {jcTotalOut, 1, "Итого расход за отчетный период"},
};

// Columns 7 to 9 and 12 to 14, which are sheet columns 8 to 10 and 13 to 15, where
// FillJournalWorkbook sets the three-decimal format.
bool IsNumberColumn(int col) {
    return (col >= jcCapacity && col <= jcTotalIn) || (col >= jcOutCapacity && col <= jcTotalOut);
}

// Quarter 3 of 2024 gives "032024". The fixed zero suits a one-digit quarter only.
std::string Digits(int kvart, int year) { return "0" + std::to_string(kvart) + std::to_string(year); }

} // namespace

// Each entry is column, row, number of columns, number of rows. The grid and the workbook share
// the list, so their headers have the same shape.
const std::vector<TJournalMerge>& JournalHeaderMerges() {
    static const std::vector<TJournalMerge> merges = {
        {jcNum, 0, 1, 3},          // "№ п/п" over rows 0..2
        {jcName, 0, 9, 1},         // "ПОСТУПЛЕНИЯ" over columns 1..9
        {jcKind, 0, 5, 1},         // "РАСХОД" over columns 10..14
        {jcName, 1, 1, 2},         {jcFns, 1, 1, 2},
        {jcSaler, 1, 2, 1},        // "Поставщик продукции" over columns 3 and 4
        {jcDate, 1, 4, 1},         // "ТТН" over columns 5..8
        {jcTotalIn, 1, 1, 2},      {jcKind, 1, 1, 2},
        {jcOutName, 1, 1, 2},      {jcOutCapacity, 1, 1, 2},
        {jcOutAmount, 1, 1, 2},    {jcTotalOut, 1, 1, 2},
    };
    return merges;
}

bool JournalPeriodOfCaption(const std::string& caption, TJournalPeriod& period) {
    int kvart = 0, year = 0;
    // The period is filled only after the caption has passed, so on false the caller's value is
    // unchanged.
    if (!ParseQuarterCaption(caption, kvart, year) || kvart < 1 || kvart > 4) return false;
    period.Kvart = kvart;
    period.Year = year;
    period.DBeg = Kvart_Beg(kvart, year);
    period.DEnd = Kvart_End(kvart, year);
    return true;
}

std::vector<std::string> JournalQuarterEntries(const TProgramState& st, int& selected) {
    std::vector<std::string> out;
    selected = 0;
    if (!st.SLKvart) return out;
    const std::string working = QuarterCaption(st.CurKvart, st.CurYear);
    // Entry 0 of the quarter list is left out, so `selected` counts within the result: a working
    // quarter at index 3 of SLKvart gives 2. It stays 0 when the quarter is not found.
    for (int i = 1; i < st.SLKvart->Count(); ++i) {
        if (st.SLKvart->Strings(i) == working) selected = static_cast<int>(out.size());
        out.push_back(st.SLKvart->Strings(i));
    }
    return out;
}

// The setting holds one character per division, matched by position in SLKpp, so the marks depend
// on that list's order. Only '0' means unmarked. A text shorter than the list is padded with '1':
// "01" with three divisions becomes "011" and marks 0, 1, 1.
void LoadCheckKppJourn(TProgramState& st, OrgSettingsStore& settings) {
    std::string text = settings.ReadOrgSetting(kCheckKppJournKey, "");
    const int n = st.SLKpp ? st.SLKpp->Count() : 0;
    if (!st.ListSelKpp) st.ListSelKpp = std::make_unique<std::vector<int>>();
    std::vector<int>& marks = *st.ListSelKpp;
    marks.clear();
    const std::string stored = text;
    for (int i = 0; i < n; ++i) {
        if (static_cast<std::size_t>(i) >= text.size()) text += '1';
        marks.push_back(text[static_cast<std::size_t>(i)] == '0' ? 0 : 1);
    }
    // Only padding changes the text, so the settings are written just when divisions had no
    // character yet.
    if (text != stored) settings.WriteOrgSetting(kCheckKppJournKey, text);
}

// Writes the form LoadCheckKppJourn reads, one character per mark in the same order. The whole
// text is replaced, so characters stored beyond the given marks are lost.
bool StoreCheckKppJourn(const std::vector<int>& marks, OrgSettingsStore& settings) {
    std::string text;
    for (int m : marks) text += m ? '1' : '0';
    return settings.WriteOrgSetting(kCheckKppJournKey, text);
}

void SetJournalGridHeader(TextGrid& grid) {
    grid.BeginUpdate();
    grid.Clear();
    grid.SetColCount(kJournalCols);
    grid.SetFooter(true);
    // Two rows beyond the header: one for data and one for the footer.
    grid.SetRowCount(kJournalHeaderRows + 2);
    grid.SetFixedRows(kJournalHeaderRows);
    grid.SetFixedCols(1);
    for (const HeaderText& h : kGridHeader) grid.SetCell(h.Col, h.Row, h.Text);
    for (const TJournalMerge& m : JournalHeaderMerges()) grid.MergeCells(m.Col, m.Row, m.Cols, m.Rows);
    // Names and suppliers are often longer than their columns: a cell's hint shows it whole.
    grid.SetCellHints(true);
    for (int c = 0; c < kJournalCols; ++c) {
        // The last header row carries the column numbers 1 to 15; the captions stay in the rows
        // above it.
        grid.SetCell(c, kJournalHeaderRows - 1, std::to_string(c + 1));
        grid.SetColWidth(c, kGridWidths[c]);
    }
    // BuildJournalGrid leaves the first column of the data rows unwritten, so their numbering
    // rests on this setting.
    grid.SetAutoNumber(true);
    grid.SetFooterDecimals(kDecimals);
    grid.EndUpdate();
}

bool JournalTakesRow(const TDeclaration& d, const std::string& kpp, TDateTime first, TDateTime last) {
    // Returns from buyers and moves between divisions have no place in the journal.
    if (d.TypeDecl != 1 && d.TypeDecl != 2 && d.TypeDecl != 3 && d.TypeDecl != 5) return false;
    if (d.SelfKpp.str() != kpp) return false;
    // Whole days are compared, so a row dated 45000.75 still belongs to a period whose last day is
    // 45000.
    const TDateTime day = std::floor(d.DeclDate);
    if (day < std::floor(first) || day > std::floor(last)) return false;
    const TSaler& sal = *d.sal;
    // Rows of the supplier with the carried-over INN are left out; a supplier with an empty id
    // passes whatever its INN.
    return sal.sId.empty() || sal.sInn.str() != kCarriedSalerInn;
}

// The pointers refer to data held by st.SLAllDecl, so use them before that list changes. A missing
// list gives an empty result, and null objects are skipped.
std::vector<const TDeclaration*> JournalRows(const TProgramState& st, const std::string& kpp, TDateTime first,
                                             TDateTime last) {
    std::vector<const TDeclaration*> rows;
    if (!st.SLAllDecl) return rows;
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
        const TDecl_Obj* o = st.SLAllDecl->Objects(i);
        if (o && JournalTakesRow(o->Data, kpp, first, last)) rows.push_back(&o->Data);
    }
    // A stable sort keeps rows with equal DeclDate in register order, so the journal comes out the
    // same each time.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TDeclaration* a, const TDeclaration* b) { return a->DeclDate < b->DeclDate; });
    return rows;
}

// Fills only the receipt side. The total column stays empty here, since BuildJournalGrid puts the
// sum in the footer.
void JournalReceiptRow(TextGrid& grid, int row, const TDeclaration& d) {
    const TProduction& p = *d.product;
    const TSaler& s = *d.sal;
    grid.SetCell(jcName, row, p.Productname.str());
    grid.SetCell(jcFns, row, p.FNSCode.str());
    grid.SetCell(jcSaler, row, s.sName.str());
    grid.SetCell(jcInn, row, s.sInn.str());
    grid.SetCell(jcDate, row, DateToStr(std::floor(d.DeclDate)));
    grid.SetCell(jcDocNum, row, d.DeclNum.str());
    grid.SetCell(jcCapacity, row, NumberText(p.Capacity));
    grid.SetFloat(jcAmount, row, d.Amount, kDecimals);
}

void JournalExpenseRow(TextGrid& grid, int row, const TDeclaration& d) {
    // The last case stands for type 5: JournalTakesRow admits only 1, 2, 3 and 5, and
    // BuildJournalGrid sends type 1 to JournalReceiptRow. Admitting another type there needs a
    // caption here.
    const char* kind = d.TypeDecl == 2 ? "Реализация" : d.TypeDecl == 3 ? "Возврат поставщику" : "Брак";
    const TProduction& p = *d.product;
    grid.SetCell(jcKind, row, kind);
    grid.SetCell(jcOutName, row, p.Productname.str());
    grid.SetFloat(jcOutCapacity, row, p.Capacity, kDecimals);
    grid.SetFloat(jcOutAmount, row, d.Amount, kDecimals);
}

void BuildJournalGrid(const TProgramState& st, TextGrid& grid, const std::string& kpp, TDateTime first,
                      TDateTime last) {
    const std::vector<const TDeclaration*> rows = JournalRows(st, kpp, first, last);
    grid.BeginUpdate();
    grid.ClearRows();
    grid.ClearNormalCells();
    // Room for the rows is made before any cell is written, and an empty journal inserts nothing.
    if (!rows.empty()) grid.InsertRows(grid.FirstDataRow(), static_cast<int>(rows.size()));
    long double in = 0, out = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = kJournalHeaderRows + static_cast<int>(i);
        const TDeclaration& d = *rows[i];
        if (d.TypeDecl == 1) {
            JournalReceiptRow(grid, r, d);
            in += d.Amount;
        } else {
            JournalExpenseRow(grid, r, d);
            // Sales, returns to the supplier and defects all add to the expense total. Receipts of
            // 12 and 8 with a sale of 5 give footer sums of 20 and 5.
            out += d.Amount;
        }
    }
    // Asked for after the insertion, because the footer's position depends on the number of rows.
    const int f = grid.FooterRow();
    grid.SetFloat(jcTotalIn, f, in, kDecimals);
    grid.SetFloat(jcTotalOut, f, out, kDecimals);
    grid.EndUpdate();
}

// With one division the path is Journal_<inn>/journal_032024.xlsx under the folder. With several
// it is Journal_<inn>/032024/journal_<kpp>_032024.xlsx, where the KPP keeps one division's file
// from replacing another's.
std::string JournalFileName(const std::string& folder, const std::string& inn, int kvart, int year,
                            const std::string& kpp, bool severalDivisions) {
    fs::path dir = fs::path(folder) / ("Journal_" + inn);
    if (severalDivisions) dir /= Digits(kvart, year);
    const std::string name =
        severalDivisions ? "journal_" + kpp + "_" + Digits(kvart, year) + ".xlsx" : "journal_" + Digits(kvart, year) + ".xlsx";
    return (dir / name).string();
}

bool SaveJournalWorkbook(const TProgramState& st, int kvart, int year, const std::string& folder,
                         const std::string& kpp, const TextGrid& grid, std::string* fileName, std::string* error) {
    const bool several = st.SLKpp && st.SLKpp->Count() > 1;
    const std::string file = JournalFileName(folder, st.CurOrg.Inn, kvart, year, kpp, several);
    // Set before anything can fail below, so the caller can name the file in an error message too.
    if (fileName) *fileName = file;
    std::error_code ec;
    // With the error code passed in, a folder that already exists is no error, and a failure by
    // the system is reported through `ec` instead of thrown.
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (ec) {
        if (error) *error = "Не удалось создать папку " + fs::path(file).parent_path().string() + ": " + ec.message();
        return false;
    }
    try {
        // Faults derived from std::exception become a false result with their text, so the caller
        // needs no handler for them.
        FillJournalWorkbook(file, grid);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

void FillJournalWorkbook(const std::string& fileName, const TextGrid& grid) {
    wb::Workbook book;
    wb::Sheet& sh = book.First();
    // The layout: the header of the grid in rows 1 to 3, row 4 empty, data from row 5.
    for (const HeaderText& h : kSheetHeader) sh.SetText(h.Row + 1, h.Col + 1, h.Text);
    for (const TJournalMerge& m : JournalHeaderMerges())
        sh.Merge(wb::CellRange(m.Row + 1, m.Col + 1, m.Row + m.Rows, m.Col + m.Cols));
    const wb::CellRange head(1, 1, 3, kJournalCols);
    sh.SetBold(head);
    sh.SetBorders(head);
    sh.SetWrap(head);
    sh.SetHorizontalAlignment(head, wb::HAlign::Center);
    sh.SetVerticalAlignment(head, wb::VAlign::Center);
    sh.SetRowHeight(3, 45);
    for (int c = 0; c < kJournalCols; ++c) sh.SetColumnWidth(c + 1, kGridWidths[c] / 7.0);

    // Grid row g goes to sheet row g + 1, grid column c to sheet column c + 1.
    const int R = grid.RowCount();
    std::vector<std::vector<wb::CellValue>> values;
    // Starts below the grid's header and runs through the footer, so the sums are copied along
    // with the rows.
    for (int g = kJournalHeaderRows; g < R; ++g) {
        std::vector<wb::CellValue> line;
        for (int c = 0; c < kJournalCols; ++c) {
            const std::string& text = grid.Cell(c, g);
            long double v = 0;
            // Only finite numbers in the number columns become numeric cells. Other columns stay
            // text, which preserves the leading zeros of an INN or a document number.
            if (IsNumberColumn(c) && !text.empty() && TryStrToFloatAny(text, v) && std::isfinite(v))
                line.push_back(wb::CellValue::Number(static_cast<double>(v)));
            else
                line.push_back(wb::CellValue::Text(text));
        }
        values.push_back(std::move(line));
    }
    if (!values.empty()) sh.Fill(5, 1, values);

    // Sheet row R is the footer and rows 5 to R - 1 are the data; with R below 5 there is nothing
    // under the header to format.
    if (R >= 5) {
        const auto cols = [&](int c1, int c2, const std::string& format) {
            sh.SetNumberFormat(wb::CellRange(5, c1, R, c2), format);
        };
        cols(1, 7, "");
        cols(11, 12, "");
        cols(8, 10, wb::kThreeDecimals);
        cols(13, 15, wb::kThreeDecimals);
        // Without data rows the range would end above its start. The merged cells are blank, as
        // only the footer carries values in these two columns.
        if (R - 1 >= 5) {
            sh.Merge(wb::CellRange(5, 10, R - 1, 10));
            sh.Merge(wb::CellRange(5, 15, R - 1, 15));
        }
        // The footer: the sums in columns 10 and 15 under their merged captions.
        sh.ClearValue(R, 1);
        sh.Merge(wb::CellRange(R, 1, R, 9));
        sh.Merge(wb::CellRange(R, 11, R, 14));
        sh.SetBorders(wb::CellRange(5, 1, R, kJournalCols));
        for (auto [c1, c2] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{8, 10}, std::pair{13, 15}})
            sh.SetHorizontalAlignment(wb::CellRange(5, c1, R, c2), wb::HAlign::Center);
    }
    // Saved last, so a fault thrown while filling leaves the function before this call.
    book.SaveAs(fileName);
}

} // namespace dh
