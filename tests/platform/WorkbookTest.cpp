/*
 * Checks the workbook model together with its .xlsx writer and its readers for .xlsx and .xls.
 * Most paths run from a Workbook, built by Sample or opened from a generated file, through SaveAs
 * and Open to a comparison cell by cell. Python with openpyxl or zipfile makes and reads packages
 * independently, so writer and reader do not merely agree with each other. An .xls is read by a
 * helper program that sends its result back as a stream of messages. Damaged or oversized input
 * must end in WorkbookError. Rows and columns count from 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsFormulas.h"
#include "platform/workbook/XlsReader.h"
#include "tests/support/TempDir.h"

using namespace dh::wb;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// An absolute path, so a different python3 earlier on PATH is not picked up.
const std::string kPython = "/usr/bin/python3";

// Runs a Python script under Debian's interpreter and returns its output; fails the test
// when the script fails.
std::string Python(const TempDir &dir, const std::string &script, const std::string &args) {
    // A further call in the same folder overwrites script.py, which is fine because the script has
    // finished by the time this function returns.
    WriteFileBytes(dir / "script.py", script);
    std::string out;
    // The script's path is quoted here, but args goes to the shell as it is, so callers quote the
    // paths they pass.
    int rc = RunCommand(kPython + " '" + (dir / "script.py") + "' " + args, &out);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a string.
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// A workbook using every setting the callers need: texts, numbers, formats, merges,
// borders, alignments, widths and frozen panes, with a gap of empty cells.
Workbook Sample() {
    Workbook wb;
    Sheet &s = wb.First();
    s.SetName("Обороты за");
    // The block starts at B2 and covers B2:D4. C4 is given as an empty value, so it holds nothing
    // but the styles set further down.
    s.Fill(2, 2,
           std::vector<std::vector<CellValue>>{
               {CellValue::Text("КПП объекта"), CellValue::Text("Наименование"), CellValue::Text("Объём")},
               {CellValue::Text("771501001"), CellValue::Text("Водка «Зимняя»"), CellValue::Number(1.5)},
               {CellValue::Text("0012"), CellValue::Empty(), CellValue::Number(42)},
           });
    s.SetNumber(6, 4, -0.125);
    s.SetNumberFormat(CellRange(2, 2, 4, 3), kTextFormat);
    // Reaches from D3 to D6, while D5 never gets a value. That leaves a formatted but empty cell
    // for the round trip to carry.
    s.SetNumberFormat(CellRange(3, 4, 6, 4), kThreeDecimals);
    s.SetBorders(CellRange(2, 2, 4, 4));
    s.SetHorizontalAlignment(CellRange(2, 2, 4, 4), HAlign::Center);
    s.SetVerticalAlignment(CellRange(2, 2, 4, 4), VAlign::Top);
    // Has to come after the centring of the whole block: the later setting wins, so C3:C4 are
    // aligned left and the cells around them stay centred.
    s.SetHorizontalAlignment(CellRange(3, 3, 4, 3), HAlign::Left);
    s.SetBold(CellRange(2, 2, 2, 4));
    s.Merge(CellRange(8, 2, 8, 4));
    s.SetText(8, 2, "Итого");
    s.SetColumnWidth(3, 40);
    s.SetRowHeight(3, 60);
    s.SetFontSize(CellRange::Cell(8, 2), 9);
    s.SetWrap(CellRange::Cell(3, 3));
    s.FreezePanes(2, 1);
    wb.AddSheet("Второй").SetText(1, 1, "второй лист");
    return wb;
}

} // namespace

TEST(Workbook, RoundTripKeepsValuesStylesAndUsedRange) {
    TempDir dir;
    // The sample is a temporary that is gone after this line, so what the checks below see has
    // come through the file.
    Sample().SaveAs(dir / "out.xlsx");
    Workbook wb = Workbook::Open(dir / "out.xlsx");
    ASSERT_EQ(wb.SheetCount(), 2u);
    const Sheet &s = wb.First();
    EXPECT_EQ(s.Name(), "Обороты за");
    EXPECT_EQ(s.Text(2, 2), "КПП объекта");
    EXPECT_EQ(s.Text(3, 3), "Водка «Зимняя»");
    EXPECT_EQ(s.Text(4, 2), "0012"); // a text stays text, leading zero included
    EXPECT_EQ(s.Text(4, 3), "");
    // Text shows a decimal comma and does not pad to the format's three decimals: 1.5 gives "1,5",
    // not "1,500".
    EXPECT_EQ(s.Text(3, 4), "1,5");
    EXPECT_EQ(s.Text(4, 4), "42");
    EXPECT_EQ(s.Text(6, 4), "-0,125");
    EXPECT_EQ(s.Text(5, 4), ""); // formatted but empty
    EXPECT_EQ(s.Text(1, 1), "");
    EXPECT_EQ(s.Text(8, 2), "Итого");
    // The fields are first row, first column, number of rows and number of columns. Rows 2 to 8,
    // the last one from the merge, make 7; columns B to D make 3.
    EXPECT_EQ(s.Used(), (UsedRange{2, 2, 7, 3}));

    ASSERT_NE(s.Find(2, 2), nullptr);
    const CellStyle &head = s.Find(2, 2)->Style;
    EXPECT_EQ(head.NumberFormat, "@");
    EXPECT_TRUE(head.Bold);
    EXPECT_TRUE(head.Borders);
    EXPECT_EQ(head.Horizontal, HAlign::Center);
    EXPECT_EQ(head.Vertical, VAlign::Top);
    // The model uses the decimal comma in formats, although the file stores this one as "0.000".
    EXPECT_EQ(s.Find(3, 4)->Style.NumberFormat, "0,000");
    EXPECT_FALSE(s.Find(3, 4)->Style.Bold);
    EXPECT_EQ(s.Find(3, 3)->Style.Horizontal, HAlign::Left);
    EXPECT_EQ(s.Find(5, 4)->Style.NumberFormat, "0,000");
    EXPECT_EQ(s.Merges(), (std::vector<CellRange>{CellRange(8, 2, 8, 4)}));
    EXPECT_EQ(s.ColumnWidths().at(3), 40);
    EXPECT_EQ(s.RowHeights().at(3), 60);
    EXPECT_EQ(s.Find(8, 2)->Style.FontSize, 9);
    // Zero marks a cell whose font size was never set, in contrast to the 9 given to B8.
    EXPECT_EQ(s.Find(2, 2)->Style.FontSize, 0);
    EXPECT_TRUE(s.Find(3, 3)->Style.Wrap);
    EXPECT_FALSE(s.Find(2, 3)->Style.Wrap);
    EXPECT_EQ(s.FrozenRows(), 2);
    EXPECT_EQ(s.FrozenCols(), 1);
    EXPECT_EQ(wb.SheetAt(1).Name(), "Второй");
    EXPECT_EQ(wb.SheetAt(1).Text(1, 1), "второй лист");
}

TEST(Workbook, CellTextIsWhatTheUserSees) {
    struct Case {
        double value;
        std::string format;
        std::string text;
    };
    // Dates count days, with 1 for 1 January 1900. Day 60 is the 29 February that Excel counts
    // although 1900 had none, so 61 is 1 March. The fraction is the part of a day: 42465.5 is noon
    // and 0.75 is 18:00:00. The format decides just whether a number is a date, not how it is laid
    // out, so "d-mmm-yy" gives "05.04.2016" as well. Other numbers show up to 15 significant
    // digits, as 1/3 does.
    const Case cases[] = {
        {42, "", "42"},
        {3.0, "0,000", "3"}, // a whole number has no fraction whatever its format
        {-7, "", "-7"},
        {0.1, "", "0,1"},
        {1234567.25, "", "1234567,25"},
        {1.0 / 3, "", "0,333333333333333"},
        {1e20, "", "1E+20"},
        {42465, "dd.mm.yyyy", "05.04.2016"},
        {42465.5, "dd.mm.yyyy", "05.04.2016 12:00:00"},
        {42465, "d-mmm-yy", "05.04.2016"},
        {0.75, "hh:mm", "18:00:00"},
        {1, "dd.mm.yyyy", "01.01.1900"},
        {59, "dd.mm.yyyy", "28.02.1900"},
        {60, "dd.mm.yyyy", "29.02.1900"},
        {61, "dd.mm.yyyy", "01.03.1900"},
        {42465, "0,000", "42465"},
        {42465, "\"d\"0", "42465"}, // a quoted letter makes no date
    };
    Workbook wb;
    Sheet &s = wb.First();
    for (const Case &c : cases) {
        // The same cell serves all cases, so each pass also shows that the value and format of the
        // pass before are fully replaced, even by an empty format.
        s.SetNumber(1, 1, c.value);
        s.SetNumberFormat(CellRange::Cell(1, 1), c.format);
        EXPECT_EQ(s.Text(1, 1), c.text) << c.value << " " << c.format;
    }
    s.SetBoolean(2, 1, true);
    EXPECT_EQ(s.Text(2, 1), "TRUE");
    // An apostrophe forces text when typed and is not part of the value.
    s.SetText(3, 1, "'00123");
    EXPECT_EQ(s.Text(3, 1), "00123");
    s.SetText(3, 2, "''x");
    EXPECT_EQ(s.Text(3, 2), "'x");
    s.Fill(4, 1, std::vector<std::vector<std::string>>{{"'0012", "'"}});
    EXPECT_EQ(s.Text(4, 1), "0012");
    // A lone apostrophe leaves nothing once it is dropped, and an empty text makes no cell.
    EXPECT_EQ(s.Find(4, 2), nullptr);
    // A value read from a file or given as a value is kept as it is.
    s.SetValue(5, 1, CellValue::Text("'как есть"));
    EXPECT_EQ(s.Text(5, 1), "'как есть");
    TempDir dir;
    wb.SaveAs(dir / "quote.xlsx");
    // The apostrophe has to survive the file too: neither saving nor opening may treat it as typed
    // input.
    EXPECT_EQ(Workbook::Open(dir / "quote.xlsx").First().Text(5, 1), "'как есть");
}

TEST(Workbook, ModelRefusesBadAddressesNamesAndNumbers) {
    Workbook wb;
    Sheet &s = wb.First();
    EXPECT_EQ(s.Name(), "Лист1");
    // Counting starts at 1, so row 0 and column 0 are refused, as is one past either maximum.
    EXPECT_THROW(s.SetText(0, 1, "x"), WorkbookError);
    EXPECT_THROW(s.SetText(1, 0, "x"), WorkbookError);
    EXPECT_THROW(s.SetText(kMaxRows + 1, 1, "x"), WorkbookError);
    EXPECT_THROW(s.SetText(1, kMaxCols + 1, "x"), WorkbookError);
    EXPECT_THROW(s.SetNumber(1, 1, std::numeric_limits<double>::quiet_NaN()), WorkbookError);
    EXPECT_THROW(s.SetNumber(1, 1, std::numeric_limits<double>::infinity()), WorkbookError);
    // The last row, 0, lies above the first row, 1; a rectangle has to run downwards and to the
    // right.
    EXPECT_THROW(CellRange(1, 1, 0, 2), WorkbookError);
    // Refused are an empty name, the characters '/', '[', ']' and '?', a name enclosed in
    // apostrophes, and one of 33 characters, two over the limit of 31.
    for (const char *bad : {"", "a/b", "a[1]", "что?", "'x'", "Очень длинное имя листа больше 31"})
        EXPECT_THROW(s.SetName(bad), WorkbookError) << bad;
    // The limit counts characters: these 31 take 58 bytes in UTF-8, 27 letters of two bytes and 4
    // blanks.
    s.SetName("Ровно тридцать один символ лист"); // 31 Cyrillic letters and blanks
    // This differs from the first sheet's name in the case of one letter. Names are compared
    // without regard to case, so it is a duplicate.
    EXPECT_THROW(wb.AddSheet("ровно тридцать один символ лист"), WorkbookError);
    EXPECT_THROW(wb.SheetAt(5), WorkbookError);
    // Adds 39 sheets, enough to make a growing array move its elements. The reference s, taken
    // before the loop, must still point at the first sheet afterwards, so a change of the sheet
    // container has to keep sheet addresses stable.
    for (int i = 2; i <= 40; ++i)
        wb.AddSheet("Лист" + std::to_string(i));
    s.SetText(1, 1, "тот же лист"); // the reference taken before still holds
    EXPECT_EQ(wb.First().Text(1, 1), "тот же лист");
    // A rectangle that does not fit, or holds a bad number, changes no cell.
    EXPECT_THROW(s.Fill(kMaxRows, 1, std::vector<std::vector<std::string>>{{"a"}, {"b"}}), WorkbookError);
    // The first of the two rows would have fitted, so the whole rectangle has to be checked before
    // the first cell is written.
    EXPECT_EQ(s.Find(kMaxRows, 1), nullptr);
    EXPECT_THROW(s.Fill(1, kMaxCols, std::vector<std::vector<std::string>>{{"a", "b"}}), WorkbookError);
    EXPECT_EQ(s.Find(1, kMaxCols), nullptr);
    s.SetText(2, 1, "было");
    EXPECT_THROW(
        s.Fill(2, 1,
               std::vector<std::vector<CellValue>>{
                   {CellValue::Text("стало")}, {CellValue::Number(std::numeric_limits<double>::infinity())}}),
        WorkbookError);
    // The first value of the rectangle was good, yet the old text stays: Fill checks all values
    // before it changes any cell.
    EXPECT_EQ(s.Text(2, 1), "было");
    EXPECT_THROW(s.Fill(0, 1, std::vector<std::vector<std::string>>{{"a"}}), WorkbookError);
}

TEST(Workbook, UsedRangeCountsContentStylesAndMerges) {
    Workbook wb;
    Sheet &s = wb.First();
    // An empty sheet reports the single cell A1, not a range of size zero.
    EXPECT_EQ(s.Used(), (UsedRange{1, 1, 1, 1}));
    s.SetText(5, 3, "x");
    EXPECT_EQ(s.Used(), (UsedRange{5, 3, 1, 1}));
    s.SetBorders(CellRange(7, 2, 7, 2));
    // Now rows 5 to 7 and columns 2 to 3, hence 3 by 2. The cell at row 7 has no value and counts
    // for its borders alone.
    EXPECT_EQ(s.Used(), (UsedRange{5, 2, 3, 2}));
    s.Merge(CellRange(4, 6, 5, 8));
    // The merge covers rows 4 to 5 and columns 6 to 8. Joined with the range before, that is rows
    // 4 to 7 and columns 2 to 8, hence 4 by 7.
    EXPECT_EQ(s.Used(), (UsedRange{4, 2, 4, 7}));
    s.ClearValue(5, 3);
    // Taking the borders away must leave a cell that no longer counts, or the used range would
    // stay stretched for good.
    s.SetBorders(CellRange(7, 2, 7, 2), false);
    s.Merge(CellRange(4, 6, 4, 6)); // a single cell drops the overlapped merge and adds none
    EXPECT_TRUE(s.Merges().empty());
    EXPECT_EQ(s.Used(), (UsedRange{1, 1, 1, 1}));
    // Emptied by a bulk fill as well.
    s.Fill(2, 2, std::vector<std::vector<std::string>>{{"a", "b"}, {"c", ""}});
    EXPECT_EQ(s.Used(), (UsedRange{2, 2, 2, 2}));
    s.Fill(2, 2, std::vector<std::vector<std::string>>{{"", ""}, {"", ""}});
    EXPECT_EQ(s.Used(), (UsedRange{1, 1, 1, 1}));
}

TEST(Workbook, MergeReplacesOverlappingMerges) {
    Workbook wb;
    Sheet &s = wb.First();
    s.Merge(CellRange(1, 1, 1, 9));
    s.Merge(CellRange(2, 1, 3, 1));
    s.Merge(CellRange(1, 5, 2, 6)); // overlaps the first only
    // The new merge removes A1:I1, which it overlaps in row 1, and goes to the end of the list.
    // A2:A3 stays: it shares row 2 with the new merge but no column.
    EXPECT_EQ(s.Merges(), (std::vector<CellRange>{CellRange(2, 1, 3, 1), CellRange(1, 5, 2, 6)}));
    TempDir dir;
    wb.SaveAs(dir / "m.xlsx");
    EXPECT_EQ(Workbook::Open(dir / "m.xlsx").First().Merges().size(), 2u);
}

TEST(Workbook, OutsideReaderSeesValuesMergesFormatsAndStyles) {
    TempDir dir;
    Sample().SaveAs(dir / "out.xlsx");
    // openpyxl reads the package on its own, so the check sees what the file really says and not
    // what this library's reader makes of it. Cells with neither a value nor a style are left out
    // of the print.
    const std::string script = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("SHEETS", "|".join(wb.sheetnames))
ws = wb.worksheets[0]
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        print("%s|%s|%s|%s|%s|%s|%s" % (c.coordinate, "" if c.value is None else c.value, c.number_format,
              c.font.b, c.border.left.style, c.alignment.horizontal, c.alignment.vertical))
for m in ws.merged_cells.ranges:
    print("MERGE", m.coord)
print("FREEZE", ws.freeze_panes)
print("WIDTH", ws.column_dimensions["C"].width)
)PY";
    std::string out = Python(dir, script, "'" + (dir / "out.xlsx") + "'");
    // Formats appear in file notation here, with a point. D6 lies below the bordered and aligned
    // block, so it has its format alone. Freezing two rows and one column leaves B3 as the first
    // cell that scrolls. The writer stores the width 40 as 40.7109375, and the round trip test
    // shows that the reader takes the difference off again.
    for (const char *line : {
             "SHEETS Обороты за|Второй",
             "B2|КПП объекта|@|True|thin|center|top",
             "C3|Водка «Зимняя»|@|False|thin|left|top",
             "B4|0012|@|False|thin|center|top",
             "C4||@|False|thin|left|top",
             "D3|1.5|0.000|False|thin|center|top",
             "D4|42|0.000|False|thin|center|top",
             "D6|-0.125|0.000|False|None|None|None",
             "B8|Итого|General|False|None|None|None",
             "MERGE B8:D8",
             "FREEZE B3",
             "WIDTH 40.7109375",
         })
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
}

TEST(Workbook, ReadsWorkbookWrittenByOutsideWriter) {
    TempDir dir;
    const std::string script = R"PY(
import sys, datetime, openpyxl
from openpyxl.styles import Font, Border, Side
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Данные"
ws["B2"] = "Заголовок"
ws["B3"] = 1
ws["C3"] = datetime.datetime(2016, 4, 5)
ws["D3"] = 3.0
ws["E3"] = 0.5
ws["F3"] = True
ws["B5"] = 2
ws["C5"] = "Заголовок"
ws["D5"] = datetime.datetime(2016, 4, 5, 10, 30, 0)
ws["D5"].number_format = "dd.mm.yyyy hh:mm:ss"
ws["E5"] = 1.25
ws["E5"].number_format = "0.000"
ws["B2"].font = Font(bold=True)
thin = Side(style="thin")
ws["B3"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
ws.merge_cells("B7:D7")
ws["B7"] = "объединено"
ws.freeze_panes = "A3"
other = wb.create_sheet("Второй")
other["A1"] = "не читать"
wb.save(sys.argv[1])
)PY";
    // Saved under .xls on purpose: the content decides how it is read.
    Python(dir, script, "'" + (dir / "outside.xls") + "'");
    Workbook wb = Workbook::Open(dir / "outside.xls");
    ASSERT_EQ(wb.SheetCount(), 2u);
    const Sheet &s = wb.First();
    EXPECT_EQ(s.Name(), "Данные");
    // B2 to F7: 6 rows from row 2 and 5 columns from column 2. Row 7 comes from the merge and its
    // text, column F from the boolean in row 3.
    EXPECT_EQ(s.Used(), (UsedRange{2, 2, 6, 5}));
    struct Expect {
        int row, col;
        const char *text;
    };
    // A date at midnight shows without a time, while D5 at 10:30 shows both. C7 lies inside the
    // merge B7:D7 and is empty, since a merged range keeps its text in the top left cell.
    for (const Expect &e : std::initializer_list<Expect>{{2, 2, "Заголовок"},
                                                         {3, 2, "1"},
                                                         {3, 3, "05.04.2016"},
                                                         {3, 4, "3"},
                                                         {3, 5, "0,5"},
                                                         {3, 6, "TRUE"},
                                                         {4, 2, ""},
                                                         {5, 2, "2"},
                                                         {5, 3, "Заголовок"},
                                                         {5, 4, "05.04.2016 10:30:00"},
                                                         {5, 5, "1,25"},
                                                         {7, 2, "объединено"},
                                                         {7, 3, ""}})
        EXPECT_EQ(s.Text(e.row, e.col), e.text) << e.row << "," << e.col;
    EXPECT_TRUE(s.Find(2, 2)->Style.Bold);
    EXPECT_TRUE(s.Find(3, 2)->Style.Borders);
    EXPECT_FALSE(s.Find(2, 2)->Style.Borders);
    EXPECT_EQ(s.Find(5, 5)->Style.NumberFormat, "0,000");
    EXPECT_EQ(s.Merges(), (std::vector<CellRange>{CellRange(7, 2, 7, 4)}));
    // The panes are frozen at A3: rows 1 and 2 lie above it and no column lies to its left.
    EXPECT_EQ(s.FrozenRows(), 2);
    EXPECT_EQ(s.FrozenCols(), 0);
    EXPECT_EQ(wb.SheetAt(1).Text(1, 1), "не читать");

    // A template: opened, filled and saved under another name keeps what it had.
    Workbook filled = Workbook::Open(dir / "outside.xls");
    filled.First().SetText(9, 2, "добавлено");
    filled.SaveAs(dir / "filled.xlsx");
    Workbook again = Workbook::Open(dir / "filled.xlsx");
    // SaveAs writes a new package from the model, so whatever a template should keep has to be
    // held by the model: here the date with its format, the bold heading and the merge.
    EXPECT_EQ(again.First().Text(3, 3), "05.04.2016");
    EXPECT_EQ(again.First().Text(9, 2), "добавлено");
    EXPECT_TRUE(again.First().Find(2, 2)->Style.Bold);
    EXPECT_EQ(again.First().Merges().size(), 1u);
}

TEST(Workbook, ReadsHandWrittenPackageVariants) {
    // What other writers put in a package: a workbook part found through the package
    // relationships, inline strings, cells and rows without addresses, cached formula
    // results, error values, ISO dates, 1904 dates and rich text with phonetic runs.
    TempDir dir;
    // The workbook part uses a namespace prefix, and the relationship targets come in three forms:
    // relative to the part, from the root of the package and through "..". All of them must lead
    // to the parts under book/, so neither fixed part names nor plain tag names would do.
    const std::string script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/></Relationships>')
z.writestr("book/main.xml", '<?xml version="1.0"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:workbookPr date1904="1"/>'
  '<x:sheets><x:sheet name="Данные" sheetId="1" r:id="rId7"/></x:sheets></x:workbook>')
z.writestr("book/_rels/main.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/one.xml"/>'
  '<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/book/strings.xml"/>'
  '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="../book/styles.xml"/></Relationships>')
z.writestr("book/strings.xml", '<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
  '<si><r><t>Вод</t></r><r><rPr><b/></rPr><t xml:space="preserve">ка </t></r><rPh><t>фонетика</t></rPh></si></sst>')
z.writestr("book/styles.xml", '<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
  '<numFmts count="1"><numFmt numFmtId="164" formatCode="d/m/yyyy"/></numFmts><fonts count="1"><font><sz val="11"/></font></fonts>'
  '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>')
z.writestr("book/sheets/one.xml", '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
  '<row><c t="inlineStr"><is><t>первая</t></is></c><c><v>7</v></c><c t="s"><v>0</v></c></row>'
  '<row r="3"><c r="B3" t="str"><f>A1&amp;"!"</f><v>первая!</v></c><c t="e"><v>#N/A</v></c><c s="1"><v>0</v></c>'
  '<c r="F3" t="d"><v>2016-04-05T00:00:00</v></c><c r="G3"><v>1E3</v></c><c r="I2" s="2"/><c r="H3"/></row>'
  '</sheetData></worksheet>')
z.close()
)PY";
    Python(dir, script, "'" + (dir / "variants.xlsx") + "'");
    Workbook wb = Workbook::Open(dir / "variants.xlsx");
    ASSERT_EQ(wb.SheetCount(), 1u);
    const Sheet &s = wb.First();
    EXPECT_EQ(s.Name(), "Данные");
    struct Expect {
        int row, col;
        const char *text;
    };
    // A cell without an address follows the one before it: after B3 come C3 and D3. The two text
    // runs join to "Водка " with the blank at the end kept, and the phonetic text is left out. A
    // cached formula result is read as the cell's value, and 1E3 shows as 1000.
    for (const Expect &e : std::initializer_list<Expect>{{1, 1, "первая"},
                                                         {1, 2, "7"},
                                                         {1, 3, "Водка "},
                                                         {3, 2, "первая!"},
                                                         {3, 3, "#N/A"},
                                                         {3, 4, "01.01.1904"}, // day 0 of the 1904 count
                                                         {3, 6, "05.04.2016"},
                                                         {3, 7, "1000"},
                                                         {3, 8, ""}})
        EXPECT_EQ(s.Text(e.row, e.col), e.text) << e.row << "," << e.col;
    EXPECT_EQ(s.Used(), (UsedRange{1, 1, 3, 9})); // the styled empty I2 counts
}

TEST(Workbook, ReadsExcel97Workbook) {
    TempDir dir;
    std::string out;
    // DH_TEST_DATA is a string literal that joins its neighbours at compile time, which is why no
    // '+' stands around it.
    ASSERT_EQ(
        RunCommand(kPython + " '" DH_TEST_DATA "/workbook/make_xls.py' '" + (dir / "stock.xls") + "'", &out),
        0)
        << out;
    // Named .xlsx on purpose: the content decides how it is read.
    std::filesystem::copy_file(dir / "stock.xls", dir / "stock.xlsx");
    // Both names hold the same bytes, so the same expectations apply to each; a choice of reader
    // by extension would fail on the second.
    for (const char *name : {"stock.xls", "stock.xlsx"}) {
        Workbook wb = Workbook::Open(dir / name);
        ASSERT_EQ(wb.SheetCount(), 2u);
        const Sheet &s = wb.First();
        EXPECT_EQ(s.Name(), "Остатки");
        EXPECT_EQ(s.Text(1, 1), "КПП объекта");
        EXPECT_EQ(s.Text(1, 2), "Код");
        EXPECT_EQ(s.Text(2, 1), "771501001");
        EXPECT_EQ(s.Text(2, 2), "42");
        EXPECT_EQ(s.Text(2, 3), "1,5");
        EXPECT_EQ(s.Text(2, 4), "05.04.2016");
        EXPECT_EQ(s.Text(3, 1), "");
        EXPECT_EQ(s.Text(4, 3), "-3");
        EXPECT_EQ(s.Used(), (UsedRange{1, 1, 4, 4}));
        EXPECT_EQ(wb.SheetAt(1).Text(1, 1), "не читать");
    }
    // Read from .xls and written as .xlsx, a date stays a date.
    Workbook::Open(dir / "stock.xls").SaveAs(dir / "copy.xlsx");
    // The date format has to travel with the number; without it the cell would show 42465.
    EXPECT_EQ(Workbook::Open(dir / "copy.xlsx").First().Text(2, 4), "05.04.2016");
}

TEST(Workbook, ForeignOrDamagedFilesGiveClearErrors) {
    TempDir dir;
    Sample().SaveAs(dir / "good.xlsx");
    std::string good = ReadFileBytes(dir / "good.xlsx");
    WriteFileBytes(dir / "text.xlsx", "КПП;EAN13\n771501001;4600000000000\n");
    WriteFileBytes(dir / "empty.xls", "");
    // The directory of a zip file stands at its end, so half the package has lost the list of its
    // parts.
    WriteFileBytes(dir / "cut.xlsx", good.substr(0, good.size() / 2));
    WriteFileBytes(dir / "ole.xls",
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    std::string out;
    // A sound zip file that holds no workbook: it can be unpacked, but the parts a workbook needs
    // are not there.
    ASSERT_EQ(RunCommand("cd '" + dir.Path() + "' && echo hello > a.txt && " + kPython +
                             " -c \"import zipfile; zipfile.ZipFile('other.zip','w').write('a.txt')\"",
                         &out),
              0)
        << out;
    for (const char *name : {"text.xlsx", "empty.xls", "cut.xlsx", "ole.xls", "other.zip", "missing.xlsx"}) {
        try {
            Workbook::Open(dir / name);
            // Reached just when Open returns. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << name << " opened";
        } catch (const WorkbookError &e) {
            std::string what = e.what();
            // Whatever the kind of failure, the message has to name the file with its full path,
            // even for the file that does not exist.
            EXPECT_NE(what.find(dir / name), std::string::npos) << what;
        }
    }
}

TEST(Workbook, ReaderRefusesEntityTricks) {
    TempDir dir;
    Sample().SaveAs(dir / "good.xlsx");
    // The shared strings part gets a DTD with an entity that would swell on expansion.
    const std::string script = R"PY(
import sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
zin = zipfile.ZipFile(src)
zout = zipfile.ZipFile(dst, "w")
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/sharedStrings.xml":
        data = data.replace(b"?>", b"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>", 1)
        data = data.replace("КПП объекта".encode(), b"&b;")
    zout.writestr(item, data)
zout.close()
)PY";
    // The entity b would expand to ten times ten letters, 100 characters in all. So small a text
    // passes any size cap, which leaves the declaration itself as what gets the file refused.
    Python(dir, script, "'" + (dir / "good.xlsx") + "' '" + (dir / "evil.xlsx") + "'");
    EXPECT_THROW(Workbook::Open(dir / "evil.xlsx"), WorkbookError);
}

TEST(Workbook, ReaderRefusesPartsPastItsCaps) {
    // Packages that would make the reader hold far more than a register needs: a shared
    // strings bomb, a part that declares a small size and inflates past it, too many
    // shared strings, and too many cells. All are refused as damaged before a document
    // tree is built.
    TempDir dir;
    Sample().SaveAs(dir / "good.xlsx");
    // "bomb" is one text of 100 MiB, "liar" has 200,000 short strings, "strings" 1,100,000 entries
    // and "cells" 220,000 rows of 10 cells, 2,200,000 in all; another kind copies the package
    // unchanged. For "liar" the stated size is overwritten in both places where a zip keeps it.
    // The part's name follows a local header of 30 bytes and a directory entry of 46 bytes, so
    // stepping back from the name finds each record and the size field in it.
    const std::string script = R"PY(
import struct, sys, zipfile
src, out, kind = sys.argv[1], sys.argv[2], sys.argv[3]
head = b'<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
def strings(body):
    return head + body + b'</sst>'
def sheet(rows):
    body = b"".join(b"<row>" + b"".join(b"<c><v>%d</v></c>" % (r * 10 + i) for i in range(10)) + b"</row>"
                    for r in range(rows))
    return (b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            b'<sheetData>' + body + b'</sheetData></worksheet>')
zin = zipfile.ZipFile(src)
zout = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/sharedStrings.xml":
        if kind == "bomb":
            data = strings(b"<si><t>" + b"a" * (100 << 20) + b"</t></si>")
        elif kind == "liar":
            data = strings(b"<si><t>x</t></si>" * 200000)
        elif kind == "strings":
            data = strings(b"".join(b"<x:si><x:t>%d</x:t></x:si>" % i for i in range(1100000)))
    if kind == "cells" and item.filename == "xl/worksheets/sheet1.xml":
        data = sheet(220000)
    zout.writestr(item.filename, data)
zout.close()
if kind == "liar":
    # The part says it unpacks to 1000 bytes, in its local header and in the directory.
    raw = bytearray(open(out, "rb").read())
    name = b"xl/sharedStrings.xml"
    pos = 0
    while True:
        pos = raw.find(name, pos + 1)
        if pos < 0:
            break
        if raw[pos - 30:pos - 26] == b"PK\x03\x04":
            struct.pack_into("<I", raw, pos - 30 + 22, 1000)
        if raw[pos - 46:pos - 42] == b"PK\x01\x02":
            struct.pack_into("<I", raw, pos - 46 + 24, 1000)
    open(out, "wb").write(raw)
)PY";
    for (const char *kind : {"bomb", "liar", "strings", "cells"}) {
        const std::string file = dir / (std::string(kind) + ".xlsx");
        Python(dir, script, "'" + (dir / "good.xlsx") + "' '" + file + "' " + kind);
        try {
            Workbook::Open(file);
            ADD_FAILURE() << kind << " opened";
        } catch (const WorkbookError &e) {
            // rfind with position 0 tests for a prefix: it gives 0 just when the message starts
            // with this text. The detail that follows the prefix differs by kind and is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Файл " + file + " повреждён или не является книгой Excel", 0), 0u)
                << kind << ": " << e.what();
        }
    }
    // The same rewrite with the content of the sample opens.
    Python(dir, script, "'" + (dir / "good.xlsx") + "' '" + (dir / "same.xlsx") + "' none");
    // A control run: the rewriting alone does no harm, so the refusals above come from the changed
    // parts.
    EXPECT_EQ(Workbook::Open(dir / "same.xlsx").First().Text(2, 2), "КПП объекта");
}

TEST(Workbook, SaveReplacesAtomicallyAndFailureKeepsOldFile) {
    TempDir dir;
    const std::string path = dir / "journal_042016.xlsx";
    WriteFileBytes(path, "old");
    Sample().SaveAs(path);
    EXPECT_EQ(Workbook::Open(path).First().Text(2, 2), "КПП объекта");
    std::string saved = ReadFileBytes(path);

    // A text the format cannot hold makes the writer fail half-way.
    Workbook bad;
    bad.First().SetText(1, 1, "ok");
    // An .xlsx cell holds at most 32,767 characters, so 40,000 are too many. The model accepts the
    // text, and the error comes when the workbook is saved.
    bad.First().SetText(2, 1, std::string(40000, 'x'));
    EXPECT_THROW(bad.SaveAs(path), WorkbookError);
    // The file must be the same byte for byte, not merely still open as a workbook.
    EXPECT_EQ(ReadFileBytes(path), saved);

    // A write that fails while the file is being written: a child limited to a few
    // kilobytes per file saves a big workbook over the good one.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit is set in a child because it would otherwise bind the test process for the rest of
    // its run. SIGXFSZ has to be ignored first: by default it ends the process, whereas ignored it
    // lets the write fail with an error that SaveAs can report.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Workbook big;
        for (int r = 1; r <= 3000; ++r)
            big.First().SetText(r, 1, "строка " + std::to_string(r));
        // The exit code tells the parent what happened: 0 for the expected WorkbookError, 2 when
        // the save seemed to succeed, 3 for another exception. The child leaves through _exit so
        // that it neither runs on into the rest of the test nor flushes output buffers copied from
        // the parent.
        int code = 2;
        try {
            big.SaveAs(path);
        } catch (const WorkbookError &) {
            code = 0;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Fails when the child was ended by a signal, in which case there would be no exit code to
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report the failed write";
    EXPECT_EQ(ReadFileBytes(path), saved);

    // A target that cannot be replaced.
    std::filesystem::create_directory(dir / "taken.xlsx");
    // A folder already has the target's name, and a file cannot be renamed over a folder.
    EXPECT_THROW(Sample().SaveAs(dir / "taken.xlsx"), WorkbookError);
    EXPECT_THROW(Sample().SaveAs(dir / "no-such-folder/x.xlsx"), WorkbookError);

    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename());
    // Folder entries come in no fixed order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"journal_042016.xlsx", "taken.xlsx"})); // no temporary left

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRGRP, 0u); // an ordinary document, not a private temp file

    // A read-only folder; the superuser writes anyway, so only others check it.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(dir / "ro");
        Sample().SaveAs(dir / "ro/a.xlsx");
        std::string before = ReadFileBytes(dir / "ro/a.xlsx");
        ::chmod((dir / "ro").c_str(), 0555);
        // The folder loses its write permission, not the file, so no new file can be made beside
        // the target. The mode is set back right after, or the temporary folder could not be
        // emptied at the end.
        EXPECT_THROW(Workbook().SaveAs(dir / "ro/a.xlsx"), WorkbookError);
        ::chmod((dir / "ro").c_str(), 0755);
        EXPECT_EQ(ReadFileBytes(dir / "ro/a.xlsx"), before);
    }
}

TEST(Workbook, DamagedExcel97FilesFailWithoutTakingTheProgramDown) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(
        RunCommand(kPython + " '" DH_TEST_DATA "/workbook/make_xls.py' '" + (dir / "stock.xls") + "'", &out),
        0)
        << out;
    const std::string good = ReadFileBytes(dir / "stock.xls");
    // Random bytes past the compound file's header: some variants still read, others
    // stop the library (some of them by reading out of bounds, which a child absorbs).
    std::mt19937 rng(7);
    // The generator above has a fixed seed, so each run makes the same 40 variants and a failure
    // can be repeated.
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        std::string bad = good;
        int changes = 1 + static_cast<int>(rng() % 20);
        for (int k = 0; k < changes; ++k)
            bad[512 + rng() % (bad.size() - 512)] = static_cast<char>(rng() % 256);
        WriteFileBytes(dir / "bad.xls", bad);
        // Two outcomes pass: the file still reads, or it is refused with a message naming it. A
        // crash or another exception fails the test.
        try {
            Workbook::Open(dir / "bad.xls");
        } catch (const WorkbookError &e) {
            ++refused;
            EXPECT_NE(std::string(e.what()).find("bad.xls"), std::string::npos) << e.what();
        }
    }
    // At least one variant must be refused, or the damage had no effect and the loop proved
    // nothing.
    EXPECT_GT(refused, 0);
    // The generated workbook with random bytes changed on which the library reads past a
    // buffer (seen with the address sanitizer): without it the read may even pass.
    try {
        Workbook::Open(DH_TEST_DATA "/workbook/OutOfBoundsRead.xls");
    } catch (const WorkbookError &e) {
        EXPECT_NE(std::string(e.what()).find("OutOfBoundsRead.xls"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Workbook::Open(dir / "stock.xls").First().Text(2, 2), "42"); // and the reader still works
}

TEST(Workbook, Excel97FormulaCellsReadAsTheirCachedResults) {
    // The same workbook in both formats: numbers, texts, booleans, formulas on the other
    // sheet, an error, an empty text, a date and a text going on in a continuation record.
    const std::string longText = [] {
        std::string t;
        // 4,110 Cyrillic letters and 90 Latin ones make 4,200 characters. At two bytes each that
        // is 8,400, more than the 8,224 bytes one .xls record can hold, so the text has to go on
        // in a second record.
        for (int i = 0; i < 4110; ++i)
            t += "ё";
        return t + std::string(90, 'x');
    }();
    struct Expect {
        size_t sheet;
        int row, col;
        std::string text;
        CellKind kind;
    };
    // Sheet and position, then the shown text and the kind of value. The date is a Number, as it
    // is one by value and a date by its format. The digits 771501001 are a Text, so a result that
    // looks like a number must not turn into one.
    const std::vector<Expect> cells = {
        {0, 1, 3, "Объём, дал", CellKind::Text},
        {0, 2, 1, "22", CellKind::Number},
        {0, 2, 2, "0,55", CellKind::Number},
        {0, 2, 3, "12,1", CellKind::Number},
        {0, 3, 1, "Водка «Зимняя»", CellKind::Text},
        {0, 3, 2, "TRUE", CellKind::Boolean},
        {0, 3, 3, "FALSE", CellKind::Boolean},
        {0, 4, 1, "14", CellKind::Number},
        {0, 4, 2, "771501001", CellKind::Text},
        {0, 4, 3, "TRUE", CellKind::Boolean},
        {0, 5, 2, "", CellKind::Empty},
        {0, 5, 3, "05.04.2016", CellKind::Number},
        {0, 6, 1, longText, CellKind::Text},
        {1, 1, 1, "7", CellKind::Number},
        {1, 1, 2, "771501001", CellKind::Text},
        {1, 1, 3, "12,1", CellKind::Number},
    };
    const Workbook xls = Workbook::Open(DH_TEST_DATA "/workbook/FormulaResults.xls");
    const Workbook xlsx = Workbook::Open(DH_TEST_DATA "/workbook/FormulaResults.xlsx");
    // One list of expectations serves both files, so the two readers are held to the same results;
    // the pointer also tells which file failed.
    for (const Workbook *wb : {&xls, &xlsx}) {
        ASSERT_EQ(wb->SheetCount(), 2u);
        EXPECT_EQ(wb->SheetAt(0).Name(), "Приход");
        EXPECT_EQ(wb->SheetAt(1).Name(), "Справка");
        for (const Expect &e : cells) {
            const Sheet &s = wb->SheetAt(e.sheet);
            EXPECT_EQ(s.Text(e.row, e.col), e.text) << (wb == &xls ? "xls " : "xlsx ") << e.sheet << ":" << e.row
                                                    << "," << e.col;
            const Cell *c = s.Find(e.row, e.col);
            // An empty result may leave no cell in the sheet at all, so neither the pointer nor
            // the kind is checked for it.
            if (e.kind != CellKind::Empty) {
                ASSERT_NE(c, nullptr) << e.row << "," << e.col;
                EXPECT_EQ(c->Value.Kind, e.kind) << e.row << "," << e.col;
            }
        }
    }
    // Looks at the number itself. The shown text "12,1" is rounded and would hide a small loss of
    // precision.
    EXPECT_DOUBLE_EQ(xls.First().Find(2, 3)->Value.Num, 22 * 0.55);
    // An error result: the package keeps its code as text, the .xls reads as an empty cell.
    EXPECT_EQ(xlsx.First().Text(5, 1), "#DIV/0!");
    EXPECT_EQ(xls.First().Find(5, 1), nullptr);
    EXPECT_EQ(xls.First().Used(), (UsedRange{1, 1, 6, 3}));

    // Excel 5.0/95: the stream "Book", texts in the workbook's code page.
    const Workbook biff5 = Workbook::Open(DH_TEST_DATA "/workbook/FormulaResultsBiff5.xls");
    for (const Expect &e : std::vector<Expect>{{0, 1, 1, "Объём", CellKind::Text},
                                               {0, 2, 1, "22", CellKind::Number},
                                               {0, 2, 3, "12,1", CellKind::Number},
                                               {0, 3, 1, "Водка", CellKind::Text},
                                               {0, 3, 2, "TRUE", CellKind::Boolean}})
        EXPECT_EQ(biff5.First().Text(e.row, e.col), e.text) << "biff5 " << e.row << "," << e.col;
    EXPECT_EQ(biff5.First().Name(), "Приход");

    // Formula results survive a save as .xlsx.
    TempDir dir;
    xls.SaveAs(dir / "copy.xlsx");
    const Workbook copy = Workbook::Open(dir / "copy.xlsx");
    // Saving writes the cached results as cell values, so the copy has to show the same texts
    // although it was made from formulas.
    for (const Expect &e : cells)
        EXPECT_EQ(copy.SheetAt(e.sheet).Text(e.row, e.col), e.text) << e.sheet << ":" << e.row << "," << e.col;
}

// A workbook as LibreOffice Calc 7.4 saves it (tests/data/workbook/make_calc_xls.sh): Calc
// writes the result it kept for a formula joining texts as the number 0, without the
// text, and shows the joined text once it calculates again.
TEST(Workbook, Excel97FromCalcReadsAsCalcShowsIt) {
    const std::string file = DH_TEST_DATA "/workbook/CalcSheet.xls";
    const std::string good = ReadFileBytes(file);
    // Calls the formula reader directly, without the rest of the workbook reading. It returns one
    // entry per sheet, with the formula cells and, for a formula that joins texts, the parts it
    // joins.
    const auto formulas = detail::XlsFormulaResults(good);
    ASSERT_EQ(formulas.size(), 1u);
    const auto b1 = std::find_if(formulas[0].Cells.begin(), formulas[0].Cells.end(),
                                 [](const detail::XlsFormulaCell &c) { return c.Row == 1 && c.Col == 2; });
    ASSERT_NE(b1, formulas[0].Cells.end());
    // =A1&"!" comes out as two parts in order: a reference to row 1, column 1, and the literal
    // text.
    ASSERT_EQ(b1->Joined.size(), 2u);
    EXPECT_EQ(b1->Joined[0].Row, 1);
    EXPECT_EQ(b1->Joined[0].Col, 1);
    EXPECT_EQ(b1->Joined[1].Text, "!");

    struct Expect {
        int row, col;
        std::string text;
        CellKind kind;
    };
    // B3 joins D3, which stands further on in the same row and is a join itself. D3 has to be
    // worked out first: "Наименование", a blank and 42 give "Наименование 42", and B3 then adds
    // "!". Cells therefore cannot be settled in one pass in reading order.
    const std::vector<Expect> shown = {
        {1, 1, "Наименование", CellKind::Text},
        {1, 2, "Наименование!", CellKind::Text}, // =A1&"!"
        {1, 3, "12,5", CellKind::Number},
        {1, 4, "25", CellKind::Number}, // =C1*2
        {2, 1, "Водка «Зимняя»", CellKind::Text},
        {2, 2, "05.03.2024", CellKind::Number}, // a date
        {2, 3, "771501001", CellKind::Text},
        {2, 4, "771501001", CellKind::Text}, // =C2&""
        {3, 1, "42", CellKind::Number},
        {3, 2, "Наименование 42!", CellKind::Text}, // =D3&"!", a join of a join further on
        {3, 4, "Наименование 42", CellKind::Text},  // =A1&" "&(A3), a number joined
    };
    const Workbook wb = Workbook::Open(file);
    ASSERT_EQ(wb.SheetCount(), 1u);
    EXPECT_EQ(wb.First().Name(), "Приход");
    EXPECT_EQ(wb.First().Used(), (UsedRange{1, 1, 3, 4}));
    for (const Expect &e : shown) {
        EXPECT_EQ(wb.First().Text(e.row, e.col), e.text) << e.row << "," << e.col;
        const Cell *c = wb.First().Find(e.row, e.col);
        ASSERT_NE(c, nullptr) << e.row << "," << e.col;
        EXPECT_EQ(c->Value.Kind, e.kind) << e.row << "," << e.col;
    }
    // The format is checked as well, since the kind Number alone would not tell the date from a
    // plain number.
    EXPECT_EQ(wb.First().Find(2, 2)->Style.NumberFormat, kDateFormat);

    // The same file with a formula's tokens changed in place: joins that take each other
    // and joins of a value that is no text stay empty; the others read as before.
    const std::string b1Tokens("\x44\x00\x00\x00\xC0\x17\x01\x00\x21\x08", 10); // A1 "!" &
    // The length 10 is given because the bytes contain zeros, at which a string made from the bare
    // literal would end.
    const std::string b3Tokens("\x44\x02\x00\x03\xC0\x17\x01\x00\x21\x08", 10); // D3 "!" &
    const std::string d3Tokens("\x44\x00\x00\x00\xC0\x17\x01\x00\x20\x08", 10); // A1 " " &
    struct Change {
        const char *what;
        std::string from, to;
        // Row and column of the cells that must read as empty after the change; the others must
        // still match the list above.
        std::vector<std::pair<int, int>> empty;
    };
    // Each replacement is as long as what it replaces, so no record length or position in the file
    // shifts. Rows and columns in the tokens count from zero: the first change turns the reference
    // to D3 (row 2, column 3) into B3 (row 2, column 1), the formula's own cell. The second makes
    // D3 refer to B3, which already refers to D3. Following such references without a stop would
    // never end.
    const Change changes[] = {
        {"a join of itself", b3Tokens, std::string("\x44\x02\x00\x01\xC0", 5) + b3Tokens.substr(5), {{3, 2}}},
        {"two joins of each other",
         d3Tokens,
         std::string("\x44\x02\x00\x01\xC0", 5) + d3Tokens.substr(5),
         {{3, 2}, {3, 4}}},
        {"a join of an error value",
         b1Tokens,
         std::string("\x1C\x07\x15\x15\x15", 5) + b1Tokens.substr(5),
         {{1, 2}}},
    };
    TempDir dir;
    for (const Change &c : changes) {
        std::string bytes = good;
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        // The bytes must occur exactly once, or the change could land in a different formula.
        ASSERT_EQ(bytes.find(c.from, at + 1), std::string::npos) << c.what;
        bytes.replace(at, c.from.size(), c.to);
        WriteFileBytes(dir / "changed.xls", bytes);
        const Workbook changed = Workbook::Open(dir / "changed.xls");
        for (const Expect &e : shown) {
            const bool empty =
                std::find(c.empty.begin(), c.empty.end(), std::make_pair(e.row, e.col)) != c.empty.end();
            EXPECT_EQ(changed.First().Text(e.row, e.col), empty ? "" : e.text)
                << c.what << " " << e.row << "," << e.col;
        }
    }
    // Tokens changed at random never take the reader past its record (read in this process,
    // where the address sanitizer sees every access).
    const size_t tokens = good.find(b1Tokens);
    // The random changes below hit a window of 192 bytes that starts 64 bytes before the tokens,
    // so there have to be that many bytes ahead of them.
    ASSERT_GT(tokens, 64u);
    std::mt19937 rng(55);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[tokens - 64 + rng() % 192] = static_cast<char>(rng() % 256);
        // Neither a refusal nor a result is checked further: damaged tokens may still make a
        // readable formula. What counts is that the read returns or raises WorkbookError.
        try {
            detail::XlsFormulaResults(bytes);
        } catch (const WorkbookError &) {
        }
    }
}

TEST(Workbook, DamagedExcel97FormulaWorkbooksFailCleanly) {
    const std::string good = ReadFileBytes(DH_TEST_DATA "/workbook/FormulaResults.xls");
    ASSERT_GT(good.size(), 4096u);
    // Shows that the undamaged file reads, with one entry for each of its two sheets, so the
    // refusals below are due to the damage.
    ASSERT_EQ(detail::XlsFormulaResults(good).size(), 2u);
    // Read in this process, so that the address sanitizer sees every access: a cut file
    // (the stream ends within the last sector) always fails, changed bytes fail or read.
    for (size_t len = 0; len + 512 < good.size(); len += 7)
        EXPECT_THROW(detail::XlsFormulaResults(good.substr(0, len)), WorkbookError) << len;
    std::mt19937 rng(29);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string bad = good;
        int changes = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < changes; ++k)
            bad[rng() % bad.size()] = static_cast<char>(rng() % 256);
        // Unlike a cut file, one with changed bytes may still read, so refusals are counted rather
        // than demanded each time.
        try {
            detail::XlsFormulaResults(bad);
        } catch (const WorkbookError &) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    // A record length running past the stream, a STRING cut short of its characters and a
    // sector chain that loops.
    const size_t text = good.find(std::string("\x07\x02", 2)); // the first STRING record
    ASSERT_NE(text, std::string::npos);
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
    };
    // Counted from the start of the record, its length stands at bytes 2 and 3 and its character
    // count begins at byte 4. FF FF makes the length 65,535, past the end of the stream; 7F asks
    // for at least 127 characters, more than the record has. The last case writes 3 into entry 3
    // of the table after the 512-byte header, so that sector 3 is followed by itself.
    const Case cases[] = {
        {"record past the end", [&](std::string &b) { b[text + 2] = b[text + 3] = '\xFF'; }},
        {"string cut short", [&](std::string &b) { b[text + 4] = '\x7F'; }},
        {"looping chain", [](std::string &b) { std::memcpy(&b[512 + 3 * 4], "\x03\x00\x00\x00", 4); }},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string bad = good;
        c.damage(bad);
        // The damage is tried twice: here on the formula reader alone, then through Open, where
        // the message must call the file damaged.
        EXPECT_THROW(detail::XlsFormulaResults(bad), WorkbookError) << c.what;
        WriteFileBytes(dir / "bad.xls", bad);
        try {
            Workbook::Open(dir / "bad.xls");
            ADD_FAILURE() << c.what << " opened";
        } catch (const WorkbookError &e) {
            EXPECT_NE(std::string(e.what()).find("повреждён"), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // One cut takes half the file. The other takes 600 bytes, more than one sector of 512, so at
    // least one whole sector is lost.
    for (size_t len : {good.size() / 2, good.size() - 600}) {
        WriteFileBytes(dir / "cut.xls", good.substr(0, len));
        try {
            Workbook::Open(dir / "cut.xls");
            ADD_FAILURE() << len << " opened";
        } catch (const WorkbookError &e) {
            EXPECT_NE(std::string(e.what()).find("cut.xls"), std::string::npos) << e.what();
        }
    }
}

TEST(Workbook, NumberFormatsTranslateBetweenProgramAndFileNotation) {
    struct Case {
        const char *program;
        const char *file;
    };
    // Point and comma change places outside quoted text, and formats of dates are left alone:
    // "#.##0,00" becomes "#,##0.00". The exchange undoes itself, so one function serves both
    // directions, and the loop checks each pair both ways.
    const Case cases[] = {
        {"0,000", "0.000"},
        {"# ##0,00", "# ##0.00"},
        {"#.##0,00", "#,##0.00"},
        {"0,0\" р.,к.\"", "0.0\" р.,к.\""}, // quoted text stays as typed
        {"[Red]0,00;[Blue]-0,00", "[Red]0.00;[Blue]-0.00"},
        {"dd.mm.yyyy", "dd.mm.yyyy"}, // a date keeps its dots
        {"[$-419]d.m.yy h:mm", "[$-419]d.m.yy h:mm"},
        {"@", "@"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(detail::SwapSeparators(c.program), c.file) << c.program;
        EXPECT_EQ(detail::SwapSeparators(c.file), c.program) << c.file;
    }
    EXPECT_TRUE(detail::IsDateFormat("[$-419]d.m.yy h:mm"));
    EXPECT_TRUE(detail::IsDateFormat("hh:mm:ss"));
    EXPECT_FALSE(detail::IsDateFormat("General"));
    EXPECT_FALSE(detail::IsDateFormat("0.00E+00"));
    // The 'd' in the colour name stands within brackets and does not make this a date.
    EXPECT_FALSE(detail::IsDateFormat("[Red]0.00"));
    EXPECT_FALSE(detail::IsDateFormat("0\" шт.\""));
}

TEST(Workbook, AlignmentCodesMapToAlignments) {
    // Two codes lead to the same alignment, a small positive one and a negative one: 2 and -4131
    // are both left.
    const std::pair<int, HAlign> horizontal[] = {
        {1, HAlign::General},    {2, HAlign::Left},  {-4131, HAlign::Left}, {3, HAlign::Center},
        {-4108, HAlign::Center}, {4, HAlign::Right}, {-4152, HAlign::Right}};
    for (const auto &[code, align] : horizontal)
        EXPECT_EQ(HAlignFromCode(code), align) << code;
    // The same code can mean different things in the two directions: 2 is left across the cell but
    // centre from top to bottom. A code therefore has to go to the function for its own direction.
    const std::pair<int, VAlign> vertical[] = {{1, VAlign::Top},    {-4160, VAlign::Top},
                                               {2, VAlign::Center}, {-4108, VAlign::Center},
                                               {3, VAlign::Bottom}, {-4107, VAlign::Bottom}};
    for (const auto &[code, align] : vertical)
        EXPECT_EQ(VAlignFromCode(code), align) << code;
    EXPECT_THROW(HAlignFromCode(0), WorkbookError);
    // The code is known, but as horizontal left; it must not slip through as a vertical alignment.
    EXPECT_THROW(VAlignFromCode(-4131), WorkbookError);
}

namespace {

// A generated .xls of make_sized_xls.py (mode and count) in the folder.
std::string SizedXls(const TempDir &dir, const std::string &mode, int n = 1) {
    // Mode and count make up the file name, so one folder can hold several files: "shared" with 2
    // gives shared2.xls.
    const std::string path = dir / (mode + std::to_string(n) + ".xls");
    std::string out;
    EXPECT_EQ(RunCommand(kPython + " '" DH_TEST_DATA "/workbook/make_sized_xls.py' '" + path + "' " + mode + " " +
                             std::to_string(n),
                         &out),
              0)
        << out;
    return path;
}

// The most memory (KiB resident) the helper program took to read the file, measured by a
// parent of its own so that no other process counts.
long HelperPeakKiB(const TempDir &dir, const std::string &file) {
    const std::string script = R"PY(
import resource, subprocess, sys
subprocess.run([sys.argv[1], sys.argv[2]], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)PY";
    // Linux gives the peak in KiB. The script drops the helper's own output, which would otherwise
    // come before the number that stol reads.
    return std::stol(Python(dir, script, "'" + detail::XlsReaderPath() + "' '" + file + "'"));
}

} // namespace

// Files that declare or repeat far more than they store: sheet entries that all point at
// one worksheet, and sheets declaring the whole grid for one cell. They end in the
// workbook's message before the library makes room for what they declare; the helper's
// memory stays small (the worst of them took hundreds of MiB).
TEST(Workbook, Excel97FilesAreReadWithinWhatTheyStore) {
    TempDir dir;
    struct Case {
        const char *mode;
        int n;
        const char *why;
    };
    // Two entries pointing at one worksheet are refused just as 1,200 are, so the sharing itself
    // is the ground and not the number. In the same way a single sheet that declares too much is
    // enough.
    for (const Case &c : {Case{"shared", 1200, "несколько листов указывают на одни данные"},
                          Case{"shared", 2, "несколько листов указывают на одни данные"},
                          Case{"declared", 1, "лист объявляет слишком много ячеек"},
                          Case{"declared", 4, "лист объявляет слишком много ячеек"}}) {
        const std::string file = SizedXls(dir, c.mode, c.n);
        try {
            Workbook::Open(file);
            ADD_FAILURE() << c.mode << " " << c.n << " opened";
        } catch (const WorkbookError &e) {
            EXPECT_EQ(std::string(e.what()),
                      "Файл " + file + " повреждён или не является книгой Excel (.xls): " + c.why);
        }
        // The limit is 128 MiB. The helper runs a second time here, just to be measured, since
        // Open does not tell how much memory it took.
        EXPECT_LT(HelperPeakKiB(dir, file), 128 * 1024) << c.mode << " " << c.n;
    }
    // One entry for the worksheet of formulas reads it whole.
    const Workbook one = Workbook::Open(SizedXls(dir, "shared", 1));
    ASSERT_EQ(one.SheetCount(), 1u);
    EXPECT_EQ(one.First().Cells().size(), 1300u);
    // The values count from 0 and the rows from 1, so row 1300 shows 1299.
    EXPECT_EQ(one.First().Text(1300, 1), "1299");
    // A grid under the cap that stores two cells: both read, and nothing else is there.
    const std::string wide = SizedXls(dir, "wide");
    const Workbook w = Workbook::Open(wide);
    EXPECT_EQ(w.First().Cells().size(), 2u);
    EXPECT_EQ(w.First().Text(1, 1), "7");
    EXPECT_EQ(w.First().Text(65536, 30), "8,5");
    // The two cells stand in opposite corners of a grid of 65,536 by 30, which is 1,966,080
    // positions. The used range spans the whole grid, while the sheet holds two cells, so code
    // that walks the range visits far more positions than there are values.
    EXPECT_EQ(w.First().Used(), (UsedRange{1, 1, 65536, 30}));
    EXPECT_LT(HelperPeakKiB(dir, wide), 128 * 1024);
}

// The helper program shows its progress; one that hangs, dies, cannot start or sends
// nonsense ends in the workbook's message, a hanging one when its time is up.
TEST(Workbook, Excel97HelperIsBoundInTimeAndFailsCleanly) {
    TempDir dir;
    const std::string file = SizedXls(dir, "many", 1000);
    std::vector<std::pair<long long, long long>> steps;
    const Workbook wb = Workbook::Open(file, [&](long long done, long long total) { steps.emplace_back(done, total); });
    // With ten cells to a row, the last of 1,000 stands at row 100, column 10; counted from 0 it
    // holds 999.
    EXPECT_EQ(wb.First().Text(100, 10), "999");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), (std::pair<long long, long long>{1000, 1000}));
    // Pairs compare by the cells done first, so a sorted list means that progress never steps
    // back.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

    struct Case {
        const char *name;
        // The body of a shell script. "exec sleep" puts sleep in place of the shell, so that
        // stopping the helper's process stops the sleep too.
        std::string script; // the helper's stand-in
        const char *why;
    };
    // A message is a letter, a length of four bytes with the low byte first, and the content. The
    // escapes are octal: \012 is 10, which covers 'S' (1), the length of the name (4), "List" (4)
    // and the closing 'E' (1).
    const std::string oneSheet = "printf 'R\\012\\0\\0\\0S\\004\\0\\0\\0ListE'"; // a workbook of a sheet "List"
    // A 'P' message has 16 bytes (octal 020): cells done and cells in all, eight bytes each with
    // the low byte first. \350\003 is 232 + 3 × 256 = 1000, and \100 as the top byte makes 2^62. A
    // sound workbook follows both wrong progress messages, so it is the progress that ends the
    // read. The 'R' with four \377 announces nearly 4 GiB and has to be refused by its length,
    // before that much is waited for or stored.
    const Case cases[] = {
        {"hangs", "exec sleep 60", "чтение не закончилось за 2 с"},
        {"sends its workbook and hangs", "printf 'R\\001\\000\\000\\000E'; exec sleep 60", "чтение не закончилось за 2 с"},
        {"crashes", "kill -SEGV $$", "файл не читается"},
        {"fails", "exit 3", "файл не читается"},
        {"says nothing", "exit 0", "чтение прервано"},
        {"sends nonsense", "printf 'Z\\001\\000\\000\\000z'", "чтение прервано"},
        {"sends too much", "printf 'R\\377\\377\\377\\377'", "слишком много данных"},
        // Progress past what it counts (2^62 of 1000 cells), or past the cells a file holds,
        // before a workbook that would read.
        {"claims more done than in all",
         "printf 'P\\020\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\100\\350\\003\\0\\0\\0\\0\\0\\0'; " + oneSheet,
         "чтение прервано"},
        {"claims more cells than a file holds",
         "printf 'P\\020\\0\\0\\0\\001\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\100'; " + oneSheet,
         "чтение прервано"},
    };
    for (const Case &c : cases) {
        const std::string helper = dir / "helper.sh";
        WriteFileBytes(helper, std::string("#!/bin/sh\n") + c.script + "\n");
        ::chmod(helper.c_str(), 0755);
        const auto start = std::chrono::steady_clock::now();
        try {
            // A limit of two seconds keeps the hanging cases short. The empty last argument means
            // that nobody is told of the progress, which must be allowed.
            detail::ReadXlsThrough(helper, file, std::chrono::seconds(2), {});
            ADD_FAILURE() << c.name << ": read";
        } catch (const WorkbookError &e) {
            EXPECT_EQ(std::string(e.what()), "Файл " + file + " повреждён или не является книгой Excel (.xls): " + c.why)
                << c.name;
        }
        // Ten seconds leave room on a slow machine, yet are far below the 60 that a hanging helper
        // would sleep if it were waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
    {
        // Progress within its bounds goes to the caller, and the workbook reads.
        const std::string helper = dir / "helper.sh";
        WriteFileBytes(helper, "#!/bin/sh\nprintf 'P\\020\\0\\0\\0\\001\\0\\0\\0\\0\\0\\0\\0\\350\\003\\0\\0\\0\\0\\0\\0'; " +
                                   oneSheet + "\n");
        ::chmod(helper.c_str(), 0755);
        std::vector<std::pair<long long, long long>> told;
        const Workbook one = detail::ReadXlsThrough(helper, file, std::chrono::seconds(2),
                                                    [&](long long d, long long t) { told.emplace_back(d, t); });
        EXPECT_EQ(one.First().Name(), "List");
        // The message says 1 cell of 1000. It reaches the caller once and with both numbers
        // unchanged.
        EXPECT_EQ(told, (std::vector<std::pair<long long, long long>>{{1, 1000}}));
    }
    try {
        // A helper that cannot be started has its own message with the helper's path, so it is not
        // taken for a damaged workbook.
        detail::ReadXlsThrough(dir / "no-such-helper", file, std::chrono::seconds(2), {});
        ADD_FAILURE() << "a missing helper read";
    } catch (const WorkbookError &e) {
        EXPECT_NE(std::string(e.what()).find("не запускается программа чтения " + (dir / "no-such-helper")),
                  std::string::npos)
            << e.what();
    }
    // The time a file may take grows with its size, within bounds.
    EXPECT_EQ(detail::XlsTimeLimit(0), std::chrono::seconds(10));
    // The values fit 10 seconds plus 4 for each MiB: 10 MiB give 50. By that rule 1 GiB would get
    // 4,106 seconds, so the upper bound of 120 applies.
    EXPECT_EQ(detail::XlsTimeLimit(10u << 20), std::chrono::seconds(50));
    EXPECT_EQ(detail::XlsTimeLimit(1u << 30), std::chrono::seconds(120));
}

namespace {

// A package of one sheet: `cells` cells showing one shared string of `length` characters,
// and the given mergeCell references.
const char *kPackageScript = R"PY(
import sys, zipfile
out, length, cells, merges = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rels = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships %s><Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/></Relationships>' % (rels, kind))
z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook %s xmlns:r="%s"><sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, kind[:-1]))
z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships %s><Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%ssharedStrings" Target="sharedStrings.xml"/></Relationships>' % (rels, kind, kind))
z.writestr("xl/sharedStrings.xml", '<?xml version="1.0"?><sst %s><si><t>%s</t></si></sst>' % (ns, "x" * length))
rows = "".join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (r, r) for r in range(1, cells + 1))
if merges == "rows":
    refs = ["C%d:D%d" % (r, r) for r in range(1, int(sys.argv[5]) + 1)]
else:
    refs = [m for m in merges.split(",") if m]
merged = '<mergeCells>%s</mergeCells>' % "".join('<mergeCell ref="%s"/>' % m for m in refs) if refs else ""
z.writestr("xl/worksheets/sheet1.xml", '<?xml version="1.0"?><worksheet %s><sheetData>%s</sheetData>%s</worksheet>' % (ns, rows, merged))
z.close()
)PY";

// The cells stand in column A, one per row. `merges` is a list of references parted by commas, or
// the word "rows", which makes `count` merges C1:D1, C2:D2 and so on; `count` has no effect
// otherwise. An empty list leaves the mergeCells element out.
std::string Package(const TempDir &dir, const std::string &name, int length, int cells, const std::string &merges,
                    int count = 0) {
    const std::string path = dir / name;
    Python(dir, kPackageScript,
           "'" + path + "' " + std::to_string(length) + " " + std::to_string(cells) + " '" + merges + "' " +
               std::to_string(count));
    return path;
}

} // namespace

// One shared string of 131,000 characters shown by 8,000 cells (a file of some KB) would
// be a gigabyte of text: the cells share the string, and the text a workbook holds is capped.
TEST(Workbook, PackageCellsShareTheirStringsAndTheTextIsCapped) {
    TempDir dir;
    const std::string few = Package(dir, "few.xlsx", 131000, 100, "");
    const Workbook wb = Workbook::Open(few);
    const Sheet &s = wb.First();
    ASSERT_EQ(s.Cells().size(), 100u);
    // The text consists of the letter x, so bytes and characters are the same number.
    EXPECT_EQ(s.Text(100, 1).size(), 131000u);
    EXPECT_EQ(s.Find(1, 1)->Value.Str.Shared(), s.Find(100, 1)->Value.Str.Shared()); // held once
    // Copies of a workbook share its texts too.
    const Workbook copy = wb;
    EXPECT_EQ(copy.First().Find(1, 1)->Value.Str.Shared(), s.Find(1, 1)->Value.Str.Shared());

    // The cap goes by the text that all cells show, although the string itself is held once: 100
    // cells with 13,100,000 characters pass above, while 8,000 cells with 1,048,000,000 are
    // refused.
    const std::string many = Package(dir, "many.xlsx", 131000, 8000, "");
    EXPECT_LT(std::filesystem::file_size(many), 64u * 1024); // a small file
    try {
        Workbook::Open(many);
        ADD_FAILURE() << "opened";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Файл " + many + " повреждён или не является книгой Excel (.xlsx): слишком много текста");
    }
}

// Merges are checked against each other at once (not each against all before it), so a
// sheet of many merges reads in proportion to them; merges that overlap, and more merges
// than the cap, end in the workbook's message.
TEST(Workbook, PackageMergesAreCheckedTogetherAndCapped) {
    TempDir dir;
    const Workbook rows = Workbook::Open(Package(dir, "rows.xlsx", 1, 1, "rows", 76000));
    ASSERT_EQ(rows.First().Merges().size(), 76000u);
    // Merges keep the order of the file, so the last one is that of the last row, columns C and D.
    EXPECT_EQ(rows.First().Merges().back(), CellRange(76000, 3, 76000, 4));
    const Workbook some = Workbook::Open(Package(dir, "some.xlsx", 1, 1, "A2:B3,C2:C2,A4:B4,C1:D3"));
    // C2:C2 is a single cell and is dropped, so it does not clash with C1:D3, which contains it.
    // The other three lie side by side without a shared cell and stay in the order of the file.
    EXPECT_EQ(some.First().Merges(),
              (std::vector<CellRange>{CellRange(2, 1, 3, 2), CellRange(4, 1, 4, 2), CellRange(1, 3, 3, 4)}));

    // The two ranges share the cell A2 and no other, which is enough for the package to be
    // refused.
    const std::string crossed = Package(dir, "crossed.xlsx", 1, 1, "A1:A3,A2:C2");
    try {
        Workbook::Open(crossed);
        ADD_FAILURE() << "crossed merges opened";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Файл " + crossed + " повреждён или не является книгой Excel (.xlsx): "
                                              "Объединения ячеек пересекаются",
                                              0),
                  0u)
            << e.what();
    }
    // One merge more than the cap allows. The message names the part and the element, so it is
    // clear which limit was met.
    const std::string tooMany =
        Package(dir, "toomany.xlsx", 1, 1, "rows", static_cast<int>(detail::kMaxReadMerges) + 1);
    try {
        Workbook::Open(tooMany);
        ADD_FAILURE() << "too many merges opened";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(std::string(e.what()), "Файл " + tooMany +
                                             " повреждён или не является книгой Excel (.xlsx): "
                                             "xl/worksheets/sheet1.xml: слишком много элементов mergeCell");
    }
}

TEST(Workbook, AddMergesRefusesOverlapsAndChangesNothingThen) {
    struct Case {
        const char *name;
        std::vector<CellRange> ranges;
        bool overlap;
    };
    // In "a wide one over a tall one" B1:B3 and A2:C2 cross in B2, and neither holds a corner of
    // the other, so comparing corners would miss it. In the last case B3:C4 begins just below the
    // end of A1:E2 and F1:F4 runs beside both, so no cell is shared although their columns or rows
    // overlap.
    const Case cases[] = {
        {"apart", {CellRange(1, 1, 2, 2), CellRange(1, 3, 2, 4), CellRange(3, 1, 3, 4)}, false},
        {"one corner shared", {CellRange(1, 1, 2, 2), CellRange(2, 2, 3, 3)}, true},
        {"a tall one crossed by a wide one", {CellRange(1, 1, 3, 1), CellRange(2, 1, 2, 3)}, true},
        {"a wide one over a tall one", {CellRange(1, 2, 3, 2), CellRange(2, 1, 2, 3)}, true},
        {"one inside another", {CellRange(1, 1, 9, 9), CellRange(4, 4, 5, 5)}, true},
        {"the same twice", {CellRange(1, 1, 1, 2), CellRange(1, 1, 1, 2)}, true},
        {"a single cell inside is no merge", {CellRange(1, 1, 4, 4), CellRange(2, 2, 2, 2)}, false},
        {"after one ends below", {CellRange(1, 1, 2, 5), CellRange(3, 2, 4, 3), CellRange(1, 6, 4, 6)}, false},
    };
    for (const Case &c : cases) {
        Workbook wb;
        Sheet &s = wb.First();
        // Lies in row 20, away from the ranges of all cases. It shows that a refusal keeps the
        // merges already there and adds none of the new ones, not even those ahead of the clash.
        s.Merge(CellRange(20, 1, 20, 2));
        if (c.overlap) {
            EXPECT_THROW(s.AddMerges(c.ranges), WorkbookError) << c.name;
            EXPECT_EQ(s.Merges().size(), 1u) << c.name;
        } else {
            EXPECT_NO_THROW(s.AddMerges(c.ranges)) << c.name;
            // The exact number differs between the cases, since a single cell adds no merge; it is
            // enough that some were added to the one set before.
            EXPECT_GT(s.Merges().size(), 1u) << c.name;
        }
    }
    Workbook wb;
    wb.First().Merge(CellRange(1, 1, 2, 2));
    EXPECT_THROW(wb.First().AddMerges({CellRange(2, 2, 3, 3)}), WorkbookError); // against the sheet's own
    // The refused range is not in the list, and the merge it clashed with was not replaced. That
    // sets AddMerges apart from Merge, which drops what it overlaps.
    EXPECT_EQ(wb.First().Merges(), (std::vector<CellRange>{CellRange(1, 1, 2, 2)}));
}
