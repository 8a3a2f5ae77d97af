/*
 * Builds the yearly statistics of alcohol sales and stocks, shows them in a grid and writes them
 * to a workbook. Movements become one TStat per product, FillStatTable adds these up by table row
 * and derives imports and money from fixed percentages and two price lists, and both the grid and
 * the workbook take their figures from TStatTable::Text. The prices live in two ini sections that
 * TStatPrices reads and writes and TCenaTable edits. Table rows are numbered from 1 throughout and
 * stand at index row - 1 in the row definitions, the price arrays and the values. Rows 1 and 8 are
 * totals without a price of their own.
 */
#include "transfer/Statistics.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/TextGrid.h"
#include "platform/ini/IniFile.h"
#include "platform/workbook/Workbook.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

// The numbers after a caption are the form's line, then the product code, the imported share in
// percent and the sheet row. The totals have share 0 because it is not used for them. Sheet rows
// jump from 27 to 29 and from 35 to 37, since those two captions take two sheet rows. Tabs and
// "\n\r" in the captions are treated differently by SheetCaption and GridCaption.
const std::array<TStatRowDef, kStatRowCount> kRows = {{
    {"Спиртные напитки - всего", 9, "15.91.10.002*", 0, 26},
    {"\t\tиз них:\n\r\tводка", 10, "15.91.10.111*", 9, 27},
    {"\tликероводочные изделия с содержанием спирта до 25% включительно", 11, "15.91.10.103*", 11, 29},
    {"\tликероводочные изделия с содержанием спирта свыше 25%", 12, "15.91.10.106*", 11, 30},
    {"\tконьяки, коньячные напитки (включая бренди, кальвадосы)", 13, "15.91.10.108*", 50, 31},
    {"\tвиски", 14, "15.91.10.112*", 100, 32},
    {"\tнапитки слабоалкогольные (с содержанием этилового спирта не более 9%)", 15, "15.94.10.101*", 11, 33},
    {"Винодельческая продукция - всего", 16, "15.93.94.002*", 0, 34},
    {"\t\tв том числе:\n\r\tвино ", 17, "15.93.12.102*", 35, 35},
    {"\tвино ликерное", 18, "15.93.12.201*", 35, 37},
    {"\tвина фруктовое (плодовое)", 19, "15.93.12.106*", 35, 38},
    {"\tнапитки игристые и шампанские", 20, "15.93.11.101*", 35, 39},
    {"\tнапитки винные", 21, "15.94.10.504*", 35, 40},
    {"Пиво, кроме коктейлей пивных и напитка солодового", 22, "15.96.10.004*", 18, 41},
    {"Напитки изготовленные на основе пива", 23, "15.96.10.003*", 17, 42},
    {"Прочая алкогольная продукция (сидр, пуаре, медовуха и др.)", 24, "15.94.10.011*", 13, 43},
}};

// Captions of the price editor, in the order of kRows. The totals, rows 1 and 8, are empty because
// no price is entered for them.
const std::array<const char*, kStatRowCount> kCenaCaptions = {
    "",
    "Водка",
    "ликероводочные изделия с содержанием спирта до 25% включительно ",
    "ликероводочные изделия с содержанием спирта свыше 25%",
    "коньяки, коньячные напитки, бренди, кольвадоссы",
    "виски",
    "напитки слабоалкогольные (с содержанием этилового спирта не более 9%)",
    "",
    "вина",
    "вино ликерное",
    "вино фруктовое (плодовое)",
    "вина игристые шампанские",
    "напитки винные",
    "Пиво, кроме коктейлей пивных и напитка солодового",
    "Напитки, изготавливаемые на основе пива",
    "Прочая алкогольная продукция (сидр, пуаре, медовуха и пр.)",
};

// First sheet column of each value column. The step of 16 must equal kValWidth, and 71 follows
// directly on kCodeLast; otherwise the merged boxes would overlap or leave gaps.
constexpr std::array<int, kStatValueCols> kSheetCols = {71, 87, 103, 119, 135};

// One decimal, half away from zero, with the register's tolerance for representation
// error (a sum that should be x.x5 may lie a hair below it).
double Round1(double x) { return static_cast<double>(RoundToFraction(10.0L, static_cast<long double>(x))); }

// Row 1 gives "cr1". Changing this form would make prices already stored in ini files impossible
// to find.
std::string Key(int row) { return "cr" + std::to_string(row); }

bool LoadPriceFile(ini::IniFile& f, std::string* error) { return f.Load(error); }

} // namespace

const std::array<TStatRowDef, kStatRowCount>& StatRows() { return kRows; }

// Default prices, indexed by row - 1; the zeros belong to the totals. FillStatTable's arithmetic
// treats a price as roubles per litre.
const std::array<double, kStatRowCount> ArrCenaRus = {0,   473, 384, 429,    1261, 1591.5, 120, 0,
                                                      287.21, 305, 305, 216.45, 200,  92,     115, 675};
const std::array<double, kStatRowCount> ArrCenaImp = {0,      639, 524, 567,    1781.5, 1591.5, 180, 0,
                                                      430.86, 427, 427, 324.67, 380,    115,    145, 915};

// Gives 0 for a kind code that belongs to no row, and FillStatTable then drops the product. Rows 1
// and 8 are never returned, being sums. Neighbouring codes may go to distant rows: 250 and 251 to
// row 13 but 252 to row 5, 260 to row 7 but 261 to 263 to row 16.
int StatRowOfKind(int k) {
    if (k == 200) return 2;
    if (k == 211 || k == 270) return 3;
    if (k == 212) return 4;
    if ((k >= 229 && k <= 232) || k == 238 || k == 239 || k == 241 || k == 242 || k == 252 || k == 300) return 5;
    if (k == 280) return 6;
    if (k == 260) return 7;
    if ((k >= 400 && k <= 403) || k == 410 || k == 460) return 9;
    if (k == 411) return 10;
    if (k == 420 || k == 421) return 11;
    if (k == 440 || k == 450) return 12;
    if (k == 250 || k == 251 || k == 461 || k == 462) return 13;
    if (k == 500 || k == 510) return 14;
    if (k == 520) return 15;
    if (k >= 261 && k <= 263) return 16;
    return 0;
}

void StatPeriodOfEntry(const std::string& entry, int year, TDateTime& dBeg, TDateTime& dEnd) {
    // The quarter is the first character of an entry containing "кварт". Other entries, and a
    // first character outside 1..4, mean the whole year. For "2 квартал" of 2014 the period is 1
    // April to 30 June, the latter got as 1 July minus one day.
    const int q = entry.find("кварт") == std::string::npos ? 0 : entry.empty() ? 0 : entry[0] - '0';
    if (q < 1 || q > 4) {
        dBeg = EncodeDate(year, 1, 1);
        dEnd = EncodeDate(year, 12, 31);
        return;
    }
    dBeg = EncodeDate(year, 3 * (q - 1) + 1, 1);
    // The day before the next quarter's first day.
    dEnd = (q == 4 ? EncodeDate(year + 1, 1, 1) : EncodeDate(year, 3 * q + 1, 1)) - 1;
}

std::vector<std::string> StatPeriodEntries(const TStringList& slKvart, int year) {
    // The year entry takes the place of item 0 of slKvart, so copying starts at item 1.
    std::vector<std::string> out{std::to_string(year) + " год"};
    for (int i = 1; i < slKvart.Count(); ++i) out.push_back(slKvart.Strings(i));
    return out;
}

void BuildStatList(const TMoveList& moves, std::vector<TStat>& out) {
    out.clear();
    for (int i = 0; i < moves.Count(); ++i) {
        const TMove* m = moves.Objects(i);
        if (!m) continue;
        const TProduction& p = *m->product;
        // Movements without a known product have no usable kind and are left out.
        if (p.Productname.str() == kProductNotFound) continue;
        TStat s;
        s.EAN13 = p.EAN13.str();
        const std::string& code = p.FNSCode.str();
        int kind = -1;
        auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), kind);
        // The whole text must be a number: "200" gives 200, while "200a" or an empty code gives
        // -1. Such a product stays in the list, but StatRowOfKind finds no row for -1, so it adds
        // nothing to the table.
        s.FNSCode = (ec == std::errc() && ptr == code.data() + code.size() && !code.empty()) ? kind : -1;
        s.Productname = p.Productname.str();
        s.Prodaza = static_cast<double>(m->dv_dal.rash);
        s.Ostatok = static_cast<double>(m->dv_dal.ost1);
        out.push_back(std::move(s));
    }
}

std::vector<TStat> BuildStatistics(const TProgramState& st, TDateTime dBeg, TDateTime dEnd) {
    std::vector<TStat> out;
    if (!st.SLAllDecl) return out;
    // The movement routine sorts the list it gets: a view keeps SLAllDecl's order for the
    // register screens.
    TRowList view(false);
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) view.Add(st.SLAllDecl->Strings(i), st.SLAllDecl->Objects(i));
    TMoveList moves(true);
    BuildMovesPerEan(moves, view, dBeg, dEnd);
    // The figures have to be taken over into out before ClearSL empties the movements.
    BuildStatList(moves, out);
    ClearSL(moves);
    return out;
}

std::string TStatTable::Text(int row, int col) const {
    // Columns are the grid's own, 3 to 7, so column 3 is value index 0. The text is empty until
    // the table is filled, which tells a table not yet calculated from one of zeros.
    if (!Filled || row < 1 || row > kStatRowCount || col < 3 || col > 7) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", Values[row - 1][col - 3]);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

TStatTable FillStatTable(const std::vector<TStat>& stats, const std::array<double, kStatRowCount>& rus,
                         const std::array<double, kStatRowCount>& imp) {
    TStatTable t;
    auto& v = t.Values;
    for (const TStat& s : stats) {
        const int row = StatRowOfKind(s.FNSCode);
        if (row == 0) continue;
        // The running sum is rounded after each product, not once at the end. Two products of 0.06
        // give 0.1 and then 0.16, rounded to 0.2, where a single rounding of 0.12 would give 0.1.
        // Moving the rounding, or changing the order of the products, can therefore change the
        // reported figures.
        v[row - 1][0] = Round1(v[row - 1][0] + s.Prodaza);
        v[row - 1][4] = Round1(v[row - 1][4] + s.Ostatok);
    }
    // Rows 1 and 8 are left out here; they are summed below from the finished rows.
    for (int r = 2; r <= kStatRowCount; ++r) {
        if (r == 8) continue;
        auto& c = v[r - 1];
        c[1] = Round1(c[0] * kRows[r - 1].ImportPercent / 100.0);
        // A price per litre times 10 litres in a decalitre, divided by 1000 for thousands of
        // roubles, comes to price / 100. For vodka at the default prices, 100 dal sold give 9 dal
        // imported, 473.0 thousand for the whole volume and 639 / 100 * 9 = 57.51, so 57.5
        // thousand, for the imported part.
        c[2] = Round1(rus[r - 1] / 100.0 * c[0]);
        c[3] = Round1(imp[r - 1] / 100.0 * c[1]);
    }
    // Runs after the derived columns, which it adds up as well. Row 1 is the sum of rows 2 to 7
    // and row 8 that of rows 9 to 13; rows 14 to 16 enter neither total.
    for (int col = 0; col < kStatValueCols; ++col) {
        v[0][col] = 0;
        for (int r = 2; r <= 7; ++r) v[0][col] += v[r - 1][col];
        v[7][col] = 0;
        for (int r = 9; r <= 13; ++r) v[7][col] += v[r - 1][col];
    }
    // Set even when the list was empty, so that a period without sales shows zeros instead of
    // blanks.
    t.Filled = true;
    return t;
}

// Accepts blanks and tabs around the number and either decimal sign: " 1591,5 " gives 1591.5. The
// rest must be read to its last character, so "1 200" and "12a" are refused, as is an empty text.
// from_chars also reads "inf" and "nan", hence the isfinite test. The message quotes the text as
// it was typed.
double ParseStatPrice(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string s = text.substr(b, e - b);
    for (char& c : s)
        if (c == ',') c = '.';
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        throw StatPriceError("\"" + text + "\" не является числом");
    return v;
}

std::string FormatStatPrice(double price) {
    char buf[64];
    // Fifteen significant digits without trailing zeros: 1591.5 gives "1591,5" and 473 gives
    // "473". ParseStatPrice reads both back.
    std::snprintf(buf, sizeof buf, "%.15g", price);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

TStatPrices::TStatPrices(std::string iniFile) : ini_(std::move(iniFile)) {}

// Makes sure both price sections exist before they are read. The file is saved only when something
// was added.
bool TStatPrices::EnsureDefaults(std::string* error) {
    ini::IniFile f(ini_);
    if (!LoadPriceFile(f, error)) return false;
    for (const char* section : {kCenaSection, kCenaImpSection}) {
        // A section holding anything at all is left as it is, even if some rows lack a price; Read
        // reports those.
        if (!f.ReadSection(section).empty()) continue;
        const auto& defs = std::string(section) == kCenaSection ? ArrCenaRus : ArrCenaImp;
        for (int r = 1; r <= kStatRowCount; ++r) f.WriteString(section, Key(r), FormatStatPrice(defs[r - 1]));
    }
    return !f.Modified() || f.Save(error);
}

// For the editor: a missing price comes back as an empty text and nothing is parsed, so that
// faulty entries can be shown and corrected. A file that does not load raises StatPriceError.
std::array<std::string, kStatRowCount> TStatPrices::ReadTexts(const std::string& section) const {
    ini::IniFile f(ini_);
    std::string error;
    if (!f.Load(&error)) throw StatPriceError(error);
    std::array<std::string, kStatRowCount> out;
    for (int r = 1; r <= kStatRowCount; ++r) out[r - 1] = f.ReadString(section, Key(r), "");
    return out;
}

// For the calculation: a missing or unreadable price raises StatPriceError, so the caller gets a
// complete set or none.
std::array<double, kStatRowCount> TStatPrices::Read(const std::string& section) const {
    ini::IniFile f(ini_);
    std::string error;
    if (!f.Load(&error)) throw StatPriceError(error);
    std::array<double, kStatRowCount> out{};
    for (int r = 1; r <= kStatRowCount; ++r) {
        auto v = f.Find(section, Key(r));
        if (!v) throw StatPriceError("Нет цены " + Key(r) + " в разделе " + section);
        out[r - 1] = ParseStatPrice(*v);
    }
    return out;
}

// Replaces the whole section, so a key in it other than the row keys is dropped. The texts are
// tested before anything is erased, and changes are made in memory until Save, so a refused text
// leaves the file as it was. The test covers what an ini value may hold; that the texts are
// numbers is checked by TCenaTable::Ok.
bool TStatPrices::Write(const std::string& section, const std::array<std::string, kStatRowCount>& texts,
                        std::string* error) {
    ini::IniFile f(ini_);
    if (!LoadPriceFile(f, error)) return false;
    for (const auto& t : texts)
        if (!ini::IniFile::ValidValue(t)) {
            if (error) *error = "\"" + t + "\" не является числом";
            return false;
        }
    // Erased first, so that the keys stand in row order.
    f.EraseSection(section);
    for (int r = 1; r <= kStatRowCount; ++r) f.WriteString(section, Key(r), texts[r - 1]);
    return f.Save(error);
}

// With both sections gone, the next EnsureDefaults writes the default prices again.
bool TStatPrices::EraseAll(std::string* error) {
    ini::IniFile f(ini_);
    if (!LoadPriceFile(f, error)) return false;
    f.EraseSection(kCenaSection);
    f.EraseSection(kCenaImpSection);
    return !f.Modified() || f.Save(error);
}

const std::array<const char*, kStatRowCount>& TCenaTable::Captions() { return kCenaCaptions; }

namespace {
std::string WithComma(std::string s) {
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}
} // namespace

bool TCenaTable::Show(std::string* error) {
    // Has to come first, so that a new or emptied file already holds the defaults when the texts
    // are read.
    if (!prices_.EnsureDefaults(error)) return false;
    try {
        // Both sections are read before the first text is replaced, so a failure leaves the table
        // showing what it showed before.
        const auto rus = prices_.ReadTexts(kCenaSection);
        const auto imp = prices_.ReadTexts(kCenaImpSection);
        for (int r = 0; r < kStatRowCount; ++r) {
            Rus[r] = WithComma(rus[r]);
            Imp[r] = WithComma(imp[r]);
        }
    } catch (const StatPriceError& e) {
        if (error) *error = e.what();
        return false;
    }
    Visible.fill(true);
    // The totals have no price to edit. Their texts are still held in Rus and Imp and go through
    // Ok like the others.
    Visible[0] = Visible[7] = false;
    return true;
}

// Changes the texts on show but not the ini file; the defaults are stored once Ok is called.
void TCenaTable::ShowDefaults() {
    for (int r = 0; r < kStatRowCount; ++r) {
        Rus[r] = FormatStatPrice(ArrCenaRus[r]);
        Imp[r] = FormatStatPrice(ArrCenaImp[r]);
    }
    Visible.fill(true);
    Visible[0] = Visible[7] = false;
}

// Cannot fail, so the error argument stays untouched.
bool TCenaTable::RefreshDefaults(std::string*) {
    ShowDefaults();
    return true;
}

// Parses the texts of both lists before writing, the hidden totals included, so an empty text in
// row 1 or 8 is refused too. The row number in the message counts from 1 with the totals. The
// second section is written only if the first was saved.
bool TCenaTable::Ok(std::string* error) {
    for (int r = 0; r < kStatRowCount; ++r)
        for (const std::string* t : {&Rus[r], &Imp[r]}) {
            try {
                ParseStatPrice(*t);
            } catch (const StatPriceError& e) {
                if (error) *error = std::string("Строка ") + std::to_string(r + 1) + ": " + e.what();
                return false;
            }
        }
    return prices_.Write(kCenaSection, Rus, error) && prices_.Write(kCenaImpSection, Imp, error);
}

namespace {

// Column spans of the table of section 2 on sheet "стр.2_3".
constexpr int kCapFirst = 1, kCapLast = 54, kLineFirst = 55, kLineLast = 62, kCodeFirst = 63, kCodeLast = 70;
// Number of narrow sheet columns merged into one value column.
constexpr int kValWidth = 16;
constexpr int kHeadTop = 22;  // header rows 22..24, column numbers in row 25

// Drops tabs and "\r" but keeps "\n" as the line break inside the cell: "\t\tиз них:\n\r\tводка"
// becomes "из них:" above "водка".
std::string SheetCaption(const char* caption) {
    std::string s;
    for (const char* p = caption; *p; ++p) {
        if (*p == '\t' || *p == '\r') continue;
        s += *p;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void Boxed(wb::Sheet& sh, int r1, int c1, int r2, int c2, const std::string& text, bool bold = false,
           bool center = true) {
    const wb::CellRange r(r1, c1, r2, c2);
    if (r1 != r2 || c1 != c2) sh.Merge(r);
    // An empty text leaves the cell unset, so that the caller can put a number into the top left
    // cell afterwards.
    if (!text.empty()) sh.SetText(r1, c1, text);
    sh.SetBorders(r);
    sh.SetWrap(r);
    sh.SetVerticalAlignment(r, wb::VAlign::Center);
    sh.SetHorizontalAlignment(r, center ? wb::HAlign::Center : wb::HAlign::Left);
    if (bold) sh.SetBold(r);
}

// Empty parts are skipped together with their blank, so a missing patronymic leaves no trailing
// space.
std::string FullName(const std::string& f, const std::string& i, const std::string& o) {
    std::string out;
    for (const std::string* part : {&f, &i, &o}) {
        if (part->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *part;
    }
    return out;
}

// The title page: the survey, the form's name and year, and who reports.
void BuildStatTitle(wb::Sheet& title, const TStatOrg& org) {
    title.SetColumnWidth(1, 45);
    title.SetColumnWidth(2, 70);
    auto centred = [&title](int row, const std::string& text, bool bold, double points) {
        const wb::CellRange r(row, 1, row, 2);
        title.Merge(r);
        title.SetText(row, 1, text);
        title.SetHorizontalAlignment(r, wb::HAlign::Center);
        title.SetWrap(r);
        if (bold) title.SetBold(r);
        // A size of 0 keeps the sheet's default font size.
        if (points > 0) title.SetFontSize(r, points);
    };
    centred(1, "ФЕДЕРАЛЬНОЕ СТАТИСТИЧЕСКОЕ НАБЛЮДЕНИЕ", true, 0);
    centred(3, "КОНФИДЕНЦИАЛЬНОСТЬ ГАРАНТИРУЕТСЯ ПОЛУЧАТЕЛЕМ ИНФОРМАЦИИ", false, 0);
    centred(5, "Сведения о продаже и запасах алкогольной продукции", true, 14);
    centred(6, "за 20 14 год", true, 0);
    const std::pair<const char*, std::string> lines[] = {
        {"Наименование отчитывающейся организации", org.Name},
        {"Почтовый адрес", org.Address},
        {"ИНН", org.Inn},
        {"КПП", org.Kpp},
    };
    int row = 8;
    for (const auto& [label, value] : lines) {
        title.SetText(row, 1, label);
        // A requisite without a value keeps its bordered line, only with an empty cell.
        if (!value.empty()) title.SetText(row, 2, value);
        title.SetBorders(wb::CellRange(row, 1, row, 2));
        title.SetWrap(wb::CellRange(row, 1, row, 2));
        ++row;
    }
}

// Section 1 above the table: one boxed line per requisite, the caption over the columns
// of the group captions and the value over the rest of the table's width.
void BuildStatSection1(wb::Sheet& sh, const TStatOrg& org) {
    sh.SetText(2, 1, "Раздел 1. Сведения об организации");
    sh.SetBold(wb::CellRange::Cell(2, 1));
    std::string kpps;
    for (const std::string& k : org.Kpps) kpps += (kpps.empty() ? "" : ", ") + k;
    const std::pair<const char*, std::string> lines[] = {
        {"Полное наименование организации", org.Name},
        {"ИНН", org.Inn},
        {"КПП", org.Kpp},
        {"Адрес (место нахождения)", org.Address},
        {"Телефон", org.Phone},
        {"Адрес электронной почты", org.Email},
        {"Руководитель", org.Head},
        {"Главный бухгалтер", org.Accountant},
        {"КПП обособленных подразделений", kpps},
    };
    // Right edge of the table: 135 + 16 - 1 = 150. The nine lines below take rows 4 to 12, clear
    // of the heading of section 2 in row 20.
    const int last = kSheetCols.back() + kValWidth - 1;
    int row = 4;
    for (const auto& [label, value] : lines) {
        Boxed(sh, row, kCapFirst, row, kCapLast, label, false, false);
        Boxed(sh, row, kLineFirst, row, last, value, false, false);
        ++row;
    }
}

} // namespace

TStatOrg StatOrgOf(const TProgramState& st) {
    TStatOrg o;
    const TOrganization& org = st.CurOrg;
    o.Name = org.SelfName;
    o.Inn = org.Inn;
    o.Kpp = org.Kpp0.str();
    o.Address = org.Address;
    o.Phone = org.NPhone;
    o.Email = org.Email;
    o.Head = FullName(org.Ruk.RukF, org.Ruk.RukI, org.Ruk.RukO);
    o.Accountant = FullName(org.Buh.BuhF, org.Buh.BuhI, org.Buh.BuhO);
    // Without a KPP list the line for the separate units is printed with an empty value.
    if (st.SLKpp)
        for (int i = 0; i < st.SLKpp->Count(); ++i) o.Kpps.push_back(st.SLKpp->Strings(i));
    return o;
}

void BuildStatWorkbookFile(const TStatTable& table, const std::string& path, const TStatOrg& org) {
    wb::Workbook book;
    book.RemoveAllSheets();
    wb::Sheet& sh = book.AddSheet("стр.2_3");
    wb::Sheet& title = book.AddSheet("стр.1");
    BuildStatTitle(title, org);

    // 150 columns of width 1 form a fine raster, so the width of a box is simply the number of
    // columns it merges.
    for (int c = 1; c <= kSheetCols.back() + kValWidth - 1; ++c) sh.SetColumnWidth(c, 1.0);
    BuildStatSection1(sh, org);
    sh.SetText(20, 1, "Раздел 2. Сведения о продаже и запасах алкогольной продукции");
    sh.SetBold(wb::CellRange::Cell(20, 1));

    // Captions take rows 22 to 24 and the column numbers row 25. The first table row is 26 by
    // kRows, so moving kHeadTop means moving the SheetRow values too.
    const int h0 = kHeadTop, h2 = kHeadTop + 2, nums = kHeadTop + 3;
    Boxed(sh, h0, kCapFirst, h2, kCapLast, "Наименование товарных групп");
    Boxed(sh, h0, kLineFirst, h2, kLineLast, "№ строки");
    Boxed(sh, h0, kCodeFirst, h2, kCodeLast, "Код на основе ОКПД");
    Boxed(sh, h0, kSheetCols[0], h0, kSheetCols[3] + kValWidth - 1, "Продано всего");
    Boxed(sh, h0 + 1, kSheetCols[0], h0 + 1, kSheetCols[1] + kValWidth - 1, "дкл");
    Boxed(sh, h0 + 1, kSheetCols[2], h0 + 1, kSheetCols[3] + kValWidth - 1, "тыс. руб.");
    for (int i = 0; i < 4; ++i)
        Boxed(sh, h2, kSheetCols[i], h2, kSheetCols[i] + kValWidth - 1,
              i % 2 == 0 ? "всего" : "в том числе импортного производства");
    Boxed(sh, h0, kSheetCols[4], h2, kSheetCols[4] + kValWidth - 1, "Запасы на конец отчетного периода");
    sh.SetRowHeight(h2, 45);

    const int spans[][2] = {{kCapFirst, kCapLast}, {kLineFirst, kLineLast}, {kCodeFirst, kCodeLast}};
    // The first three columns take their edges from spans, the other five from kSheetCols, which
    // is why i - 3 indexes it. The numbers printed are 1 to 8.
    for (int i = 0; i < 8; ++i) {
        const int c1 = i < 3 ? spans[i][0] : kSheetCols[i - 3];
        const int c2 = i < 3 ? spans[i][1] : kSheetCols[i - 3] + kValWidth - 1;
        Boxed(sh, nums, c1, nums, c2, "");
        sh.SetNumber(nums, c1, i + 1);
    }

    for (int r = 1; r <= kStatRowCount; ++r) {
        const TStatRowDef& def = kRows[r - 1];
        // Rows 2 and 9 carry the "of them" line above their caption: two sheet rows.
        const int top = def.SheetRow;
        // Row 2 fills sheet rows 27 and 28, row 9 fills 35 and 36; kRows leaves room for the
        // second one.
        const int bottom = (r == 2 || r == 9) ? top + 1 : top;
        const bool bold = StatRowIsBold(r);
        Boxed(sh, top, kCapFirst, bottom, kCapLast, SheetCaption(def.Caption), bold, false);
        Boxed(sh, top, kLineFirst, bottom, kLineLast, "", bold);
        sh.SetNumber(top, kLineFirst, def.Line);
        Boxed(sh, top, kCodeFirst, bottom, kCodeLast, def.Code, bold);
        for (int c = 0; c < kStatValueCols; ++c) {
            Boxed(sh, top, kSheetCols[c], bottom, kSheetCols[c] + kValWidth - 1, "", bold);
            // The value as the grid shows it (two decimals); an empty cell gives 0.
            const std::string text = table.Text(r, c + 3);
            // Reading the displayed text back makes the workbook agree with the grid: "12,30" is
            // written as the number 12.3.
            double v = 0;
            if (!text.empty()) v = ParseStatPrice(text);
            sh.SetNumber(top, kSheetCols[c], v);
            sh.SetNumberFormat(wb::CellRange(top, kSheetCols[c], bottom, kSheetCols[c] + kValWidth - 1), "0,00");
        }
    }
    book.SaveAs(path);
}

// A cancelled dialog or an empty name gives false and writes nothing. The file is complete and its
// path handed back before the desktop is asked to open it, and the result does not depend on
// whether it opens.
bool ExportStatistics(const TStatTable& table, FileDialogs& dialogs, Desktop& desktop, const std::string& startDir,
                      std::string* savedPath, const TStatOrg& org) {
    std::string chosen;
    const std::string suggested = (std::filesystem::path(startDir) / "Stat14.xlsx").string();
    if (!dialogs.SaveFile("Экспорт в Excel", "Книга Excel (*.xlsx);;Все файлы (*)", suggested, chosen) ||
        chosen.empty())
        return false;
    BuildStatWorkbookFile(table, chosen, org);
    if (savedPath) *savedPath = chosen;
    desktop.OpenPath(chosen);
    return true;
}

namespace {
// A caption of the statistics rows as a grid cell shows it: the form's tab indents as
// blanks, one line break for "\n\r".
std::string GridCaption(const char* caption) {
    // Each tab becomes four blanks: "\t\tиз них:\n\r\tводка" gives "из них:" indented by eight
    // and, on the next line, "водка" indented by four.
    std::string s;
    for (const char* p = caption; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\t')
            s += "    ";
        else
            s += *p;
    }
    return s;
}
} // namespace

// Clears and lays out the grid, so it has to run before FillStatGrid, which relies on the size set
// here. Cells are addressed as column, then row. The value cells stay empty until the table is
// filled in.
void SetStatGridHeader(TextGrid& grid) {
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFooter(false);
    grid.SetColCount(8);
    grid.SetRowCount(4 + kStatRowCount);
    grid.SetFixedRows(4);
    grid.SetFixedCols(1);
    grid.SetAutoNumber(false);
    grid.SetCell(0, 0, "Наименование товарных групп");
    grid.SetCell(1, 0, "№ строки");
    grid.SetCell(2, 0, "Код на основе ОКПД");
    grid.SetCell(3, 0, "Продано всего");
    grid.SetCell(7, 0, "Запасы на конец отчетного периода");
    grid.SetCell(3, 1, "дкл");
    grid.SetCell(5, 1, "тыс. руб.");
    for (int c : {3, 5}) grid.SetCell(c, 2, "всего");
    for (int c : {4, 6}) grid.SetCell(c, 2, "в том числе импортного производства");
    // The fourth fixed row carries the column numbers 1 to 8, as the form does.
    for (int c = 0; c < 8; ++c) grid.SetCell(c, 3, std::to_string(c + 1));
    const int widths[8] = {300, 50, 100, 75, 75, 75, 75, 75};
    for (int c = 0; c < 8; ++c) grid.SetColWidth(c, widths[c]);
    // The arguments are column, row, columns spanned and rows spanned. These four captions have no
    // sub-headings and run down three rows, stopping above the row of column numbers.
    for (int c : {0, 1, 2, 7}) grid.MergeCells(c, 0, 1, 3);
    grid.MergeCells(3, 0, 4, 1);  // "Продано всего"
    grid.MergeCells(3, 1, 2, 1);  // "дкл"
    grid.MergeCells(5, 1, 2, 1);  // "тыс. руб."
    for (int r = 1; r <= kStatRowCount; ++r) {
        // Table row r stands in grid row r + 3, below the four fixed rows.
        grid.SetCell(0, r + 3, GridCaption(kRows[r - 1].Caption));
        grid.SetRowBold(r + 3, StatRowIsBold(r));
    }
    grid.EndUpdate();
}

// Writes line numbers, codes and values into a grid prepared by SetStatGridHeader and leaves the
// captions alone. A table that is not filled gives empty texts, which wipes the values shown
// before.
void FillStatGrid(const TStatTable& table, TextGrid& grid) {
    grid.BeginUpdate();
    for (int r = 1; r <= kStatRowCount; ++r) {
        const int g = r + 3;
        grid.SetCell(1, g, std::to_string(kRows[r - 1].Line));
        grid.SetCell(2, g, kRows[r - 1].Code);
        for (int c = 3; c <= 7; ++c) grid.SetCell(c, g, table.Text(r, c));
        grid.SetRowBold(g, StatRowIsBold(r));
    }
    grid.EndUpdate();
}

} // namespace dh
