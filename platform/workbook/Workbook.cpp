/*
 * Holds a workbook in memory and turns cell values into display text. A Workbook owns its sheets;
 * a Sheet stores just the cells that were touched, keyed by row and column from 1, along with
 * merges, sizes and frozen panes. Text, numbers, booleans and fills pass through SetValue, and the
 * range formatting methods through Style. Bad input raises WorkbookError, while a cell left with
 * neither value nor style is dropped by the value setters. Sheet::Text picks between the number
 * and date routines in detail by looking at the cell's number format.
 */
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace dh::wb {

namespace {

void CheckCell(int row, int col) {
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
        throw WorkbookError("Неверный адрес ячейки: строка " + std::to_string(row) + ", столбец " +
                            std::to_string(col));
}

// Styles are kept per cell, so a huge rectangle would cost memory out of all proportion.
constexpr long long kMaxStyledCells = 5'000'000;

size_t Utf8Length(const std::string &s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80)
            ++n;
    return n;
}

// Folds the two-byte capitals directly in UTF-8 without decoding; other characters are copied byte
// by byte.
std::string Lower(const std::string &s) {
    // Enough for telling sheet names apart: ASCII and the basic Cyrillic capitals.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch < 0x80) {
            out += static_cast<char>(std::tolower(ch));
        } else if (ch == 0xD0 && i + 1 < s.size()) {
            unsigned char nx = static_cast<unsigned char>(s[i + 1]);
            // The first half of the capitals keeps its lead byte: D0 90 becomes D0 B0.
            if (nx >= 0x90 && nx <= 0x9F) {
                out += '\xD0';
                out += static_cast<char>(nx + 0x20);
            } else if (nx >= 0xA0 && nx <= 0xAF) {
                out += '\xD1';
                out += static_cast<char>(nx - 0x20);
            } else if (nx == 0x81) {
                out += "\xD1\x91";
            } else {
                out += '\xD0';
                out += static_cast<char>(nx);
            }
            ++i;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// Counts days from 1970-01-01, negative before it. The year is taken to start in March, which puts
// the leap day at its end and lets one formula give the day of the year for every month. For
// 1899-12-30: era 4, year 299 of the era, day 304 of the year, day 109511 of the era, and 4 *
// 146097 + 109511 - 719468 = -25569.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; yoe then
    // stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and March-based years.
void CivilFromDays(long long z, int &y, int &m, int &d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Day 0 of the serial count, -25569 on the 1970 scale; serial 25569 is therefore 1970-01-01.
const long long kEpoch = DaysFromCivil(1899, 12, 30);

// The first section of a format with quoted parts, escapes and bracketed parts removed
// (elapsed-time brackets such as [h] keep their letters).
std::string FormatLetters(const std::string &format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char ch = format[i];
        if (ch == ';')
            break;
        // A quote or bracket that is not closed ends the scan, and what was gathered up to there
        // is the result.
        if (ch == '"') {
            size_t e = format.find('"', i + 1);
            if (e == std::string::npos)
                break;
            i = e;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i;
        } else if (ch == '[') {
            size_t e = format.find(']', i + 1);
            if (e == std::string::npos)
                break;
            std::string inner = format.substr(i + 1, e - i - 1);
            // "[h]:mm" yields "h:mm", but "[Red]0" yields "0"; without this test the 'd' of the
            // colour would make it look like a date format.
            bool elapsed = !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
                char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l == 'h' || l == 'm' || l == 's';
            });
            if (elapsed)
                out += inner;
            i = e;
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    return out;
}

} // namespace

namespace detail {

bool IsDateFormat(const std::string &format) {
    std::string letters = FormatLetters(format);
    if (letters == "general")
        return false;
    return letters.find_first_of("dmyhs") != std::string::npos;
}

// Exchanges '.' and ',' outside quoted, bracketed and escaped parts, so "#,##0.00" becomes
// "#.##0,00". Date formats come back unchanged, as a dot there separates parts of the date. Unlike
// FormatLetters, it goes on through the sections after a semicolon.
std::string SwapSeparators(const std::string &format) {
    if (IsDateFormat(format))
        return format;
    std::string out = format;
    for (size_t i = 0; i < out.size(); ++i) {
        char ch = out[i];
        if (ch == '"') {
            size_t e = out.find('"', i + 1);
            if (e == std::string::npos)
                break;
            i = e;
        } else if (ch == '[') {
            size_t e = out.find(']', i + 1);
            if (e == std::string::npos)
                break;
            i = e;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i;
        } else if (ch == '.') {
            out[i] = ',';
        } else if (ch == ',') {
            out[i] = '.';
        }
    }
    return out;
}

std::string NumberText(double v) {
    if (!std::isfinite(v))
        return {};
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        // Also catches negative zero, which printf would show as "-0".
        if (v == 0)
            return "0";
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as "0,3". Large
    // values keep an exponent, such as "1E+20".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    for (char &ch : s) {
        if (ch == '.')
            ch = ',';
        else if (ch == 'e')
            ch = 'E';
    }
    return s;
}

std::string DateText(double serial, bool date1904, bool timeOnly) {
    // The bound keeps the arithmetic below well within range; anything beyond it is shown as a
    // plain number.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return NumberText(serial);
    if (date1904)
        serial += 1462;
    // Rounding to whole seconds before the split lets a carry reach the day: 0.999999 gives 86400
    // seconds, which is day 1 at 00:00:00.
    long long total = std::llround(serial * 86400.0);
    long long days = total / 86400;
    long long secs = total % 86400;
    // Keeps the time of day positive: -0.25 is -21600 seconds and becomes day -1 at 18:00:00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    char buf[64];
    std::string date;
    if (!date1904 && days == 60) {
        date = "29.02.1900"; // the day the 1900 count has although it never was
    } else {
        // Before March 1900 the spreadsheet's count is one ahead of the calendar.
        if (!date1904 && days > 0 && days < 60)
            ++days;
        int y, m, d;
        CivilFromDays(kEpoch + days, y, m, d);
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
        date = buf;
    }
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    // A time-only format drops the date just for day 0; 1.5 still shows as "01.01.1900 12:00:00".
    // Since this comes before the midnight test, 0 gives "00:00:00".
    if (timeOnly && days == 0)
        return buf;
    if (secs == 0)
        return date;
    return date + " " + buf;
}

double SerialFromDate(int y, int m, int d) {
    return static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpoch);
}

// Reads references such as "$AB$12": the letters form a number in base 26 with A as 1, so AB is 1
// * 26 + 2 = 28. Small letters are accepted too. row and col are written on success only.
bool ParseCellRef(const std::string &ref, int &row, int &col) {
    size_t i = 0;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    long long c = 0;
    size_t letters = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        // Checked after every letter, as the row is after every digit, so a long input is refused
        // before the number can overflow.
        if (c > kMaxCols)
            return false;
        ++i;
        ++letters;
    }
    if (i < ref.size() && ref[i] == '$')
        ++i;
    long long r = 0;
    size_t digits = 0;
    while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxRows)
            return false;
        ++i;
        ++digits;
    }
    // Turns down a missing part ("AB", "12"), row 0, and anything after the digits, as in "A1:B2".
    if (letters == 0 || digits == 0 || i != ref.size() || r < 1)
        return false;
    row = static_cast<int>(r);
    col = static_cast<int>(c);
    return true;
}

} // namespace detail

// Takes either a small ordinal or a negative constant for the same alignment; General has just the
// ordinal. An unknown code throws instead of falling back to a default.
HAlign HAlignFromCode(int code) {
    switch (code) {
    case 1:
        return HAlign::General;
    case 2:
    case -4131:
        return HAlign::Left;
    case 3:
    case -4108:
        return HAlign::Center;
    case 4:
    case -4152:
        return HAlign::Right;
    default:
        throw WorkbookError("Неизвестное выравнивание по горизонтали: " + std::to_string(code));
    }
}

// The ordinals differ from the horizontal ones: 2 is the centre here but the left edge there, so
// the two functions are not interchangeable.
VAlign VAlignFromCode(int code) {
    switch (code) {
    case 1:
    case -4160:
        return VAlign::Top;
    case 2:
    case -4108:
        return VAlign::Center;
    case 3:
    case -4107:
        return VAlign::Bottom;
    default:
        throw WorkbookError("Неизвестное выравнивание по вертикали: " + std::to_string(code));
    }
}

// Takes any two opposite corners: (5, 3, 2, 1) becomes rows 2 to 5 and columns 1 to 3.
CellRange::CellRange(int r1, int c1, int r2, int c2) {
    CheckCell(r1, c1);
    CheckCell(r2, c2);
    FirstRow = std::min(r1, r2);
    LastRow = std::max(r1, r2);
    FirstCol = std::min(c1, c2);
    LastCol = std::max(c1, c2);
}

Sheet::Sheet(std::string name) {
    SetName(name);
}

void Sheet::SetName(const std::string &name) {
    // The limit is 31 characters, not bytes, so 31 Cyrillic letters in 62 bytes still pass. The
    // emptiness test has to come first because front() and back() need a character.
    if (name.empty() || Utf8Length(name) > 31 || name.find_first_of("[]:*?/\\") != std::string::npos ||
        name.front() == '\'' || name.back() == '\'')
        throw WorkbookError("Недопустимое имя листа: \"" + name + "\"");
    name_ = name;
}

Cell &Sheet::At(int row, int col) {
    CheckCell(row, col);
    // Adds an empty cell when there is none. Find does not, and answers nullptr even for an
    // address off the sheet.
    return cells_[{row, col}];
}

const Cell *Sheet::Find(int row, int col) const {
    auto it = cells_.find({row, col});
    return it == cells_.end() ? nullptr : &it->second;
}

// One leading apostrophe is taken as a text marker and removed: "'007" is stored as "007". A lone
// apostrophe leaves an empty text, which SetValue stores as no value.
void Sheet::SetText(int row, int col, const std::string &text) {
    if (!text.empty() && text.front() == '\'')
        SetValue(row, col, CellValue::Text(text.substr(1)));
    else
        SetValue(row, col, CellValue::Text(text));
}

void Sheet::SetNumber(int row, int col, double value) {
    SetValue(row, col, CellValue::Number(value));
}

void Sheet::SetBoolean(int row, int col, bool value) {
    SetValue(row, col, CellValue::Boolean(value));
}

void Sheet::SetValue(int row, int col, const CellValue &value) {
    if (value.Kind == CellKind::Number && !std::isfinite(value.Num))
        throw WorkbookError("Недопустимое число в ячейке: строка " + std::to_string(row) + ", столбец " +
                            std::to_string(col));
    // A bound in bytes: 32767 characters of at most four bytes each, so no text within that many
    // characters is refused.
    if (value.Kind == CellKind::Text && value.Str.size() > 32767 * 4)
        throw WorkbookError("Слишком длинный текст ячейки");
    Cell &cell = At(row, col);
    cell.Value = value;
    if (value.Kind == CellKind::Text && value.Str.empty())
        cell.Value = CellValue::Empty();
    // This has to stay the last step, since erasing the entry ends the life of the cell that the
    // reference names.
    if (cell.Value.Kind == CellKind::Empty && cell.Style.IsDefault())
        cells_.erase({row, col});
}

// The style outlives the value; the entry goes only when the style is the default one. A cell that
// does not exist is left absent.
void Sheet::ClearValue(int row, int col) {
    auto it = cells_.find({row, col});
    if (it == cells_.end())
        return;
    it->second.Value = CellValue::Empty();
    if (it->second.Style.IsDefault())
        cells_.erase(it);
}

void Sheet::SetStyle(int row, int col, const CellStyle &style) {
    At(row, col).Style = style;
}

namespace {

// The whole rectangle is checked before the first cell changes, so a bad fill changes nothing.
template <class Row> void CheckRectangle(int row, int col, const std::vector<Row> &rows) {
    size_t width = 0;
    // Rows may differ in length, so the widest one decides how far right the fill reaches.
    for (const Row &r : rows)
        width = std::max(width, r.size());
    CheckCell(row, col);
    if (rows.empty() || width == 0)
        return;
    // The sums are made in long long so that a huge input cannot overflow before it is compared
    // with the limits.
    long long lastRow = row + static_cast<long long>(rows.size()) - 1;
    long long lastCol = col + static_cast<long long>(width) - 1;
    if (lastRow > kMaxRows || lastCol > kMaxCols)
        throw WorkbookError("Диапазон выходит за пределы листа: строка " + std::to_string(lastRow) +
                            ", столбец " + std::to_string(lastCol));
}

} // namespace

void Sheet::Fill(int row, int col, const std::vector<std::vector<CellValue>> &values) {
    CheckRectangle(row, col, values);
    // Numbers are checked up front too; SetValue would find a bad one only after earlier cells had
    // changed.
    for (const auto &line : values)
        for (const CellValue &v : line)
            if (v.Kind == CellKind::Number && !std::isfinite(v.Num))
                throw WorkbookError("Недопустимое число в заполняемом диапазоне");
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values[i].size(); ++j) {
            int r = row + static_cast<int>(i), c = col + static_cast<int>(j);
            // An empty value clears the cell but keeps its formatting. Cells beyond the end of a
            // short row are not touched.
            if (values[i][j].Kind == CellKind::Empty)
                ClearValue(r, c);
            else
                SetValue(r, c, values[i][j]);
        }
}

void Sheet::Fill(int row, int col, const std::vector<std::vector<std::string>> &texts) {
    CheckRectangle(row, col, texts);
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts[i].size(); ++j) {
            int r = row + static_cast<int>(i), c = col + static_cast<int>(j);
            if (texts[i][j].empty())
                ClearValue(r, c);
            else
                SetText(r, c, texts[i][j]);
        }
}

std::string Sheet::Text(int row, int col) const {
    const Cell *cell = Find(row, col);
    if (!cell)
        return {};
    const CellValue &v = cell->Value;
    switch (v.Kind) {
    case CellKind::Empty:
        return {};
    case CellKind::Text:
        return v.Str;
    case CellKind::Boolean:
        return v.Num != 0 ? "TRUE" : "FALSE";
    case CellKind::Number:
        if (detail::IsDateFormat(cell->Style.NumberFormat)) {
            std::string letters = FormatLetters(cell->Style.NumberFormat);
            // 'm' may stand for months or minutes, so it decides nothing; without a day or year
            // the format counts as time only, as with "mm:ss".
            bool timeOnly = letters.find_first_of("dy") == std::string::npos;
            return detail::DateText(v.Num, false, timeOnly);
        }
        return detail::NumberText(v.Num);
    }
    return {};
}

// Applies f to the style of each cell in the range, creating the cells that are missing. Since f
// gets the existing style, the setters below change one property and keep the others. Address and
// size checks come before the first change.
template <class F> void Sheet::Style(const CellRange &r, F f) {
    CheckCell(r.FirstRow, r.FirstCol);
    CheckCell(r.LastRow, r.LastCol);
    long long area = static_cast<long long>(r.LastRow - r.FirstRow + 1) * (r.LastCol - r.FirstCol + 1);
    if (area > kMaxStyledCells)
        throw WorkbookError("Слишком большой диапазон ячеек");
    for (int row = r.FirstRow; row <= r.LastRow; ++row)
        for (int col = r.FirstCol; col <= r.LastCol; ++col)
            f(cells_[{row, col}].Style);
}

void Sheet::SetNumberFormat(const CellRange &r, const std::string &format) {
    Style(r, [&](CellStyle &s) { s.NumberFormat = format; });
}
void Sheet::SetBold(const CellRange &r, bool bold) {
    Style(r, [&](CellStyle &s) { s.Bold = bold; });
}
void Sheet::SetFontSize(const CellRange &r, double points) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well;
    // the width and height checks do the same.
    if (!(points >= 0 && points <= 409))
        throw WorkbookError("Недопустимый размер шрифта");
    Style(r, [&](CellStyle &s) { s.FontSize = points; });
}
void Sheet::SetBorders(const CellRange &r, bool on) {
    Style(r, [&](CellStyle &s) { s.Borders = on; });
}
void Sheet::SetHorizontalAlignment(const CellRange &r, HAlign a) {
    Style(r, [&](CellStyle &s) { s.Horizontal = a; });
}
void Sheet::SetVerticalAlignment(const CellRange &r, VAlign a) {
    Style(r, [&](CellStyle &s) { s.Vertical = a; });
}
void Sheet::SetWrap(const CellRange &r, bool wrap) {
    Style(r, [&](CellStyle &s) { s.Wrap = wrap; });
}

void Sheet::Merge(const CellRange &r) {
    CheckCell(r.FirstRow, r.FirstCol);
    CheckCell(r.LastRow, r.LastCol);
    // The newest merge wins: earlier ones that it overlaps are dropped. A single-cell range is not
    // stored, so merging one cell just undoes the merge that covers it.
    std::erase_if(merges_, [&](const CellRange &m) { return m.Overlaps(r); });
    if (r.FirstRow != r.LastRow || r.FirstCol != r.LastCol)
        merges_.push_back(r);
}

// Unlike Merge, this treats an overlap as an error, among the new ranges as well as with existing
// ones. The work is done on a copy, so a throw leaves the sheet's merges as they were.
void Sheet::AddMerges(const std::vector<CellRange> &ranges) {
    std::vector<CellRange> all;
    all.reserve(merges_.size() + ranges.size());
    all = merges_;
    for (const CellRange &r : ranges) {
        CheckCell(r.FirstRow, r.FirstCol);
        CheckCell(r.LastRow, r.LastCol);
        if (r.FirstRow != r.LastRow || r.FirstCol != r.LastCol)
            all.push_back(r);
    }
    // A sweep down the rows: the column spans of the rectangles the current row crosses
    // never overlap while the rectangles are apart, so each new span is checked against
    // its neighbours only.
    std::vector<size_t> byFirst(all.size()), byLast(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        byFirst[i] = byLast[i] = i;
    // One order tells when a rectangle enters the sweep, the other when it leaves.
    std::sort(byFirst.begin(), byFirst.end(), [&](size_t a, size_t b) { return all[a].FirstRow < all[b].FirstRow; });
    std::sort(byLast.begin(), byLast.end(), [&](size_t a, size_t b) { return all[a].LastRow < all[b].LastRow; });
    std::map<int, int> spans; // first column -> last column of the rectangles crossing the row
    size_t gone = 0;
    for (size_t k = 0; k < byFirst.size(); ++k) {
        const CellRange &r = all[byFirst[k]];
        // Rectangles that ended above this row leave the sweep. The comparison is strict, because
        // one ending on this very row can still collide. The first column is enough as a key,
        // since active spans do not overlap.
        for (; gone < byLast.size() && all[byLast[gone]].LastRow < r.FirstRow; ++gone)
            spans.erase(all[byLast[gone]].FirstCol);
        // With 1-3 and 6-8 active, a new 4-5 fits: the next span starts after 5 and the previous
        // one ends before 4. A new 3-5 collides with the previous span, which ends at 3.
        auto next = spans.lower_bound(r.FirstCol);
        bool overlaps = next != spans.end() && next->first <= r.LastCol;
        if (!overlaps && next != spans.begin())
            overlaps = std::prev(next)->second >= r.FirstCol;
        if (overlaps)
            throw WorkbookError("Объединения ячеек пересекаются: строка " + std::to_string(r.FirstRow) +
                                ", столбец " + std::to_string(r.FirstCol));
        spans.emplace(r.FirstCol, r.LastCol);
    }
    merges_ = std::move(all);
}

void Sheet::SetColumnWidth(int col, double width) {
    CheckCell(1, col);
    if (!(width >= 0 && width <= 255))
        throw WorkbookError("Недопустимая ширина столбца");
    widths_[col] = width;
}

void Sheet::SetRowHeight(int row, double points) {
    CheckCell(row, 1);
    if (!(points >= 0 && points <= 409))
        throw WorkbookError("Недопустимая высота строки");
    heights_[row] = points;
}

void Sheet::FreezePanes(int rows, int cols) {
    // The strict limit leaves at least one row and one column unfrozen; zeros remove the freeze.
    if (rows < 0 || cols < 0 || rows >= kMaxRows || cols >= kMaxCols)
        throw WorkbookError("Недопустимое закрепление областей");
    frozenRows_ = rows;
    frozenCols_ = cols;
}

UsedRange Sheet::Used() const {
    // The bounds start inside out, so the first cell or merge taken sets all four, and r2 still at
    // 0 means that nothing was found.
    int r1 = kMaxRows + 1, c1 = kMaxCols + 1, r2 = 0, c2 = 0;
    auto take = [&](int ra, int ca, int rb, int cb) {
        r1 = std::min(r1, ra);
        c1 = std::min(c1, ca);
        r2 = std::max(r2, rb);
        c2 = std::max(c2, cb);
    };
    // Formatted cells without a value count, but default entries do not, and neither do column
    // widths or row heights. Cells at (2, 3) and (5, 4) give start 2, 3 with 4 rows and 2 columns.
    for (const auto &[pos, cell] : cells_)
        if (cell.Value.Kind != CellKind::Empty || !cell.Style.IsDefault())
            take(pos.first, pos.second, pos.first, pos.second);
    for (const CellRange &m : merges_)
        take(m.FirstRow, m.FirstCol, m.LastRow, m.LastCol);
    if (r2 == 0)
        return {};
    return {r1, c1, r2 - r1 + 1, c2 - c1 + 1};
}

Workbook::Workbook() {
    // A new workbook starts with one sheet, so SheetAt(0) works at once.
    sheets_.emplace_back("Лист1");
}

Sheet &Workbook::SheetAt(size_t index) {
    if (index >= sheets_.size())
        throw WorkbookError("В книге нет листа с номером " + std::to_string(index + 1));
    return sheets_[index];
}

const Sheet &Workbook::SheetAt(size_t index) const {
    if (index >= sheets_.size())
        throw WorkbookError("В книге нет листа с номером " + std::to_string(index + 1));
    return sheets_[index];
}

Sheet &Workbook::AddSheet(const std::string &name) {
    // Building the sheet first validates the name before it is compared. Names that differ just in
    // case count as the same, and a failure leaves the workbook unchanged.
    Sheet sheet(name);
    for (const Sheet &s : sheets_)
        if (Lower(s.Name()) == Lower(name))
            throw WorkbookError("Лист \"" + name + "\" уже есть в книге");
    sheets_.push_back(std::move(sheet));
    return sheets_.back();
}

} // namespace dh::wb
