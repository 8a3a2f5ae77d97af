/*
 * Checks how register and report grids become text, Excel and DBF files. The register tests fill a
 * grid by caption, then call a single writer, the ExportRegister dispatcher that picks a writer by
 * kind, or RunRegisterExport, which takes the kind from the dialog's answer and tells the user the
 * outcome. Report grids go through ExportGridToExcel and RunGridExport. Results are read back with
 * the program's own readers and, for some workbooks and tables, with Python libraries as a second
 * opinion. The last tests kill an export midway or fill the temporary disk, to show that the
 * user's earlier file survives an export that fails.
 */
#include "transfer/RegisterExports.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

#include "core/DateTime.h"
#include "core/DbfTable.h"
#include "core/GlobalConst.h"
#include "core/SavedFile.h"
#include "platform/text/Text.h"
#include "platform/workbook/Workbook.h"
#include "register/RegisterGrids.h"
#include "platform/shell/TempFiles.h"
#include "tests/support/Crash.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh;
using dh::test::FakeDesktop;
using dh::test::FakeFileDialogs;
using dh::test::FakeMessenger;
using dh::test::FakeProgress;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

using Row = std::map<std::string, std::string>;

// A register grid of `layout` with a footer summing the amounts, filled by caption.
void FillRegisterGrid(TextGrid &grid, int layout, const std::vector<Row> &rows) {
    SetGridHeaders(grid, GridLayout(layout));
    grid.SetFooter(true);
    // One header, the data rows and one footer: two receipts make four rows. The exports must
    // leave that last row out, and the progress figures count it.
    grid.SetRowCount(1 + static_cast<int>(rows.size()) + 1);
    grid.SetCell(1, 1, "");
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto &[caption, value] : rows[i]) {
            // Cells are addressed by caption, so a row may list just some columns and the rest
            // stay blank. An unknown caption ends the filling here, since ASSERT returns from this
            // helper but not from the calling test.
            int col = FindGridColumnByCaption(grid, caption);
            ASSERT_GE(col, 0) << caption;
            grid.SetCell(col, static_cast<int>(i) + 1, value);
        }
    // A layout without this caption gets a footer with no sums, as -1 is not a column to add up.
    int amount = FindGridColumnByCaption(grid, "Кол-во");
    if (amount >= 0)
        grid.SetFooterSums({amount});
}

// The values are picked for what an export can spoil: a code with a leading zero, quotes and
// non-ASCII signs, the leap day 29.02.2024, a 12-digit ИНН, and 9999 as the largest amount of four
// digits. The second receipt leaves several columns out to give blank cells.
const std::vector<Row> kReceipts = {
    {{"Ф.", "11"},
     {"Код АП", "200"},
     {"КПП объекта", "770101001"},
     {"№ накладной", "Н-17/ё"},
     {"Дата накладной", "05.02.2024"},
     {"ИНН поставщика", "7701234567"},
     {"КПП поставщика", "770201001"},
     {"Наименование поставщика", "ООО \"Вектор\""},
     {"Код продукции EAN13", "0460123456789"},
     {"Наименование продукции", "Водка «Север» №1"},
     {"Кол-во", "12"},
     {"№ ТД", "10130010/050224/0001234"},
     {"ИНН производителя", "5001234567"},
     {"КПП производителя", "500101001"},
     {"PK", "41"}},
    {{"Код АП", "262"},
     {"КПП объекта", "770101001"},
     {"№ накладной", "88"},
     {"Дата накладной", "29.02.2024"},
     {"ИНН поставщика", "770123456789"},
     {"Код продукции EAN13", "4601234567890"},
     {"Кол-во", "9999"},
     {"PK", "NULL"}},
};

// `n` receipts like the first of kReceipts, numbered "Н-0" on.
std::vector<Row> ManyReceipts(int n) {
    std::vector<Row> many;
    for (int i = 0; i < n; ++i) {
        // A copy of the first receipt, so that just the number differs and a row can be recognised
        // by it after the export.
        Row r = kReceipts[0];
        r["№ накладной"] = "Н-" + std::to_string(i);
        many.push_back(r);
    }
    return many;
}

// Expected texts are written here in UTF-8, while the text export stores windows-1251, so they are
// converted before bytes are compared.
std::string Cp(const std::string &utf8) {
    return text::Utf8ToCp1251(utf8);
}

// Runs a Python snippet with Debian's interpreter; the file name is argv[1].
std::string Python(const TempDir &dir, const std::string &code, const std::string &file) {
    // The script stays in the given folder as check.py, so a later listing of that folder would
    // include it. Error output is merged into the result, which makes a traceback visible in the
    // failure message. A nonzero exit fails the test and does not skip it.
    const std::string script = dir / "check.py";
    WriteFileBytes(script, code);
    std::string out;
    int rc = RunCommand("/usr/bin/python3 '" + script + "' '" + file + "' 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

std::vector<std::string> FilesIn(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FindGridColumnByCaption, FindsDataColumnsOnlyByExactHeader) {
    TextGrid grid;
    FillRegisterGrid(grid, 0, {});
    // Column 0 holds the row numbers and is left out of the search, so the first hit possible is
    // 1. The match is on the whole caption and its case, and a miss gives -1; the last caption
    // belongs to the sales layout.
    EXPECT_EQ(FindGridColumnByCaption(grid, "Ф."), 1);
    EXPECT_EQ(FindGridColumnByCaption(grid, "PK"), grid.ColCount() - 1);
    EXPECT_EQ(FindGridColumnByCaption(grid, "№"), -1); // the fixed row-number column is not searched
    EXPECT_EQ(FindGridColumnByCaption(grid, "кол-во"), -1);
    EXPECT_EQ(FindGridColumnByCaption(grid, "Дата продажи"), -1);
}

TEST(ExportRegisterText, WritesHeaderAndDataRowsFromThirdColumnInCp1251) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    const int hidden = FindGridColumnByCaption(grid, "PK");
    grid.HideColumn(hidden);
    // The footer shows 12 + 9999. The same digits are searched for below to prove that the sum
    // does not reach the file.
    ASSERT_EQ(grid.Cell(FindGridColumnByCaption(grid, "Кол-во"), grid.FooterRow()), "10011,00000");
    FakeProgress bar;
    const std::string path = dir / "out.txt";
    ASSERT_TRUE(ExportRegisterText(path, grid, &bar));

    const std::string bytes = ReadFileBytes(path);
    // "\tКод АП\tКПП объекта" in windows-1251.
    EXPECT_EQ(bytes.substr(0, 19), "\t\xCA\xEE\xE4 \xC0\xCF\t\xCA\xCF\xCF \xEE\xE1\xFA\xE5\xEA\xF2\xE0");
    std::vector<std::string> lines;
    // Splits on CR LF and steps over both bytes. A last line without the pair fails the assertion
    // instead of being dropped unnoticed.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 3u); // header and two data rows; the footer is left out
    // A tab precedes each value, so a line starts with one, and two tabs in a row are a blank
    // column. Grid column 1 with its value 11 is missing, because the export begins at column 2.
    EXPECT_EQ(lines[1], Cp("\t200\t770101001\tН-17/ё\t05.02.2024\t7701234567\t770201001\tООО \"Вектор\""
                           "\t0460123456789\tВодка «Север» №1\t12\t\t10130010/050224/0001234\t\t5001234567"
                           "\t500101001\t41"));
    EXPECT_NE(lines[2].find("\t9999\t"), std::string::npos);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 5), "\tNULL"); // the hidden key is exported
    EXPECT_EQ(bytes.find("10011"), std::string::npos);
    // Row number × 100 / row count (four rows with the footer), then back to 0 by the dispatcher.
    EXPECT_EQ(bar.Positions, (std::vector<int>{0, 25, 50}));
    ASSERT_TRUE(ExportRegister(fPrihod, efkText, path, grid, &bar));
    EXPECT_EQ(bar.Positions.back(), 0);
}

TEST(ExportRegisterText, EmptyGridGivesOnlyTheHeaderLine) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 1, {});
    // The progress bar is optional. The grid still has a footer row here, which must not appear as
    // a second line.
    ASSERT_TRUE(ExportRegisterText(dir / "e.txt", grid, nullptr));
    const std::string bytes = ReadFileBytes(dir / "e.txt");
    ASSERT_EQ(bytes.front(), '\t');
    // The first line end found is also the end of the file, so there is exactly one line.
    EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2);
    EXPECT_NE(bytes.find(Cp("Дата продажи")), std::string::npos);
}

TEST(ExportRegisterText, FailureRaisesAndLeavesOldFileAndNoTemporary) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    const std::string path = dir / "old.txt";
    WriteFileBytes(path, "old");
    // These characters have no windows-1251 code. They sit in the second data row, so the failure
    // comes when the first row has already been converted, and the old file must still be whole.
    grid.SetCell(FindGridColumnByCaption(grid, "Наименование продукции"), 2, "Вино 葡萄");
    EXPECT_THROW(ExportRegisterText(path, grid, nullptr), ExportError);
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"old.txt"});

    FakeProgress bar;
    // The writer throws, while the dispatcher turns the same failure into false and leaves the bar
    // at 0.
    EXPECT_FALSE(ExportRegister(fPrihod, efkText, path, grid, &bar));
    EXPECT_EQ(bar.Pos, 0);
    EXPECT_THROW(ExportRegisterText(dir / "missing/x.txt", grid, nullptr), ExportError);
}

TEST(ExportRegisterExcel, StoresEveryCellAsTextFromSheetColumnTwo) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    // The cell has an apostrophe of its own in front, which must survive next to the one the
    // export adds to force text.
    grid.SetCell(FindGridColumnByCaption(grid, "№ накладной"), 2, "'0088");
    const std::string chosen = dir / "reg.xls";
    ASSERT_TRUE(ExportRegister(fPrihod, efkExcel, chosen, grid, nullptr));
    // The workbook is always in the new format, so a name ending in .xls is changed to .xlsx and
    // nothing is created under the name the user typed.
    EXPECT_FALSE(fs::exists(chosen));
    const std::string path = dir / "reg.xlsx";
    ASSERT_TRUE(fs::exists(path));

    wb::Workbook book = wb::Workbook::Open(path);
    const wb::Sheet &s = book.First();
    EXPECT_EQ(s.Text(1, 1), "");
    EXPECT_EQ(s.Text(1, 2), "Код АП");
    // Grid column c goes to sheet column c and grid row r to sheet row r + 1, so column 1 stays
    // blank and the code of grid column 9 is found at (2, 9). Stored as text, it keeps its leading
    // zero.
    EXPECT_EQ(s.Text(2, 9), "0460123456789");
    EXPECT_EQ(s.Text(3, 4), "'0088"); // only the added apostrophe is swallowed
    EXPECT_EQ(s.Text(3, grid.ColCount() - 1), "NULL");
    EXPECT_EQ(s.Used().Rows, 3); // no footer
    for (const auto &[at, cell] : s.Cells())
        EXPECT_EQ(cell.Value.Kind, wb::CellKind::Text) << at.first << "," << at.second;

    // openpyxl confirms that the cells are strings for a foreign reader too. The amount comes back
    // as '12' in quotes and not as a number.
    const std::string out = Python(dir,
                                   "import sys, openpyxl\n"
                                   "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                   "print(ws.max_row, ws.cell(1, 1).value)\n"
                                   "print(repr(ws.cell(2, 9).value), repr(ws.cell(2, 11).value))\n"
                                   "print(all(isinstance(c.value, str) for r in ws.iter_rows(min_col=2) "
                                   "for c in r if c.value is not None))\n",
                                   path);
    EXPECT_EQ(out, "3 None\n'0460123456789' '12'\nTrue\n");
}

TEST(ExportRegisterExcel, FailedSaveGivesFalseAndNoFile) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    // Unlike the text writer, this one answers false to a bad path and does not throw.
    EXPECT_FALSE(ExportRegisterExcel(dir / "missing/reg.xlsx", grid, nullptr));
    // A folder that already has the target's name cannot be replaced by a file. The listing
    // afterwards shows that the attempt left no temporary beside it.
    fs::create_directory(dir / "taken.xlsx");
    EXPECT_FALSE(ExportRegisterExcel(dir / "taken.xlsx", grid, nullptr));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"taken.xlsx"});
}

TEST(ExportRegisterDbf, WritesTheTenFieldReceiptsLayout) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    const std::string path = dir / "prih.dbf";
    ASSERT_TRUE(ExportRegister(fPrihod, efkDbf, path, grid, nullptr));

    TDbfTable t(path);
    ASSERT_EQ(t.FieldsCount(), 10);
    // TDbfTable numbers fields and records from 1, the layout array from 0, hence i + 1 on one
    // side.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.GetFieldName(i + 1), ArrDbfPrih[static_cast<std::size_t>(i)].Name);
        EXPECT_EQ(t.GetFieldLength(i + 1), ArrDbfPrih[static_cast<std::size_t>(i)].Length);
    }
    // Two records for two receipts: neither the header nor the footer row becomes a record.
    ASSERT_EQ(t.RecordsCount(), 2u);
    EXPECT_EQ(t.ReadCharacter(1, "wbnumber"), "Н-17/ё");
    EXPECT_EQ(t.ReadDate(1, "wbdate"), EncodeDate(2024, 2, 5));
    EXPECT_EQ(t.ReadInteger(2, "amount"), 9999);
    EXPECT_EQ(t.ReadCharacter(2, "salerinn"), "770123456789");
    EXPECT_EQ(t.ReadCharacter(2, "tm"), "");
    // The table is closed before Python opens the same file.
    t.Close();

    // dbfread reads the file without help from TDbfTable, which guards against a mistake shared by
    // writer and reader. In the second record the ИНН of the producer is blank, which prints as
    // two spaces in a row.
    const std::string out = Python(dir,
                                   "import sys, dbfread\n"
                                   "t = dbfread.DBF(sys.argv[1], encoding='cp1251')\n"
                                   "print([(f.name, f.type, f.length) for f in t.fields])\n"
                                   "for r in t: print(r['selfkpp'], r['wbnumber'], r['wbdate'], r['ean13'], "
                                   "r['amount'], r['inn'], repr(r['tm']))\n",
                                   path);
    EXPECT_EQ(out, "[('selfkpp', 'C', 9), ('wbnumber', 'C', 50), ('wbdate', 'D', 8), ('salerinn', 'C', 12), "
                   "('salerkpp', 'C', 9), ('ean13', 'C', 13), ('amount', 'N', 4), ('inn', 'C', 12), "
                   "('kpp', 'C', 9), ('tm', 'C', 50)]\n"
                   "770101001 Н-17/ё 2024-02-05 0460123456789 12 5001234567 '10130010/050224/0001234'\n"
                   "770101001 88 2024-02-29 4601234567890 9999  ''\n");
}

TEST(ExportRegisterDbf, MissingColumnLeavesItsFieldBlankAndEmptyGridNoRecords) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    // Fields find their columns by caption, so a renamed header leaves tm without a source. The
    // field stays blank, the export still succeeds, and the neighbouring kpp keeps its own value.
    grid.SetCell(FindGridColumnByCaption(grid, "№ ТД"), 0, "Таможня");
    ASSERT_TRUE(ExportRegisterDbf(fPrihod, dir / "a.dbf", grid, nullptr));
    TDbfTable a(dir / "a.dbf");
    EXPECT_EQ(a.ReadCharacter(1, "tm"), "");
    EXPECT_EQ(a.ReadCharacter(1, "kpp"), "500101001");

    TextGrid empty;
    // With no receipts the result is still a proper table with its ten fields and zero records.
    FillRegisterGrid(empty, 0, {});
    ASSERT_TRUE(ExportRegisterDbf(fPrihod, dir / "e.dbf", empty, nullptr));
    TDbfTable e(dir / "e.dbf");
    EXPECT_EQ(e.RecordsCount(), 0u);
    EXPECT_EQ(e.FieldsCount(), 10);
}

TEST(ExportRegisterDbf, CellThatDoesNotFitFailsWithoutTouchingTheTarget) {
    struct Case {
        const char *Caption;
        std::string Value;
    };
    // Each value breaks one rule of the layout: 10000 needs five digits where amount has four, the
    // amount takes no fraction, sign, word or blank, dates must exist, 51 characters exceed the 50
    // of wbnumber and ten digits the 9 of selfkpp. The last text has characters outside
    // windows-1251.
    const std::vector<Case> cases = {
        {"Кол-во", "10000"},
        {"Кол-во", "1,5"},
        {"Кол-во", "-1"},
        {"Кол-во", "много"},
        {"Кол-во", ""},
        {"Дата накладной", "32.13.2024"},
        {"Дата накладной", "вчера"},
        {"№ накладной", std::string(51, '7')},
        {"КПП объекта", "7701010011"},
        {"№ ТД", "ТД 葡萄"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Caption) + " = " + c.Value);
        TempDir dir;
        TextGrid grid;
        FillRegisterGrid(grid, 0, kReceipts);
        // Row 2 is the second receipt, so the first one has passed when the bad cell is met.
        grid.SetCell(FindGridColumnByCaption(grid, c.Caption), 2, c.Value);
        const std::string path = dir / "prih.dbf";
        WriteFileBytes(path, "previous");
        FakeProgress bar;
        EXPECT_FALSE(ExportRegister(fPrihod, efkDbf, path, grid, &bar));
        EXPECT_EQ(bar.Pos, 0);
        EXPECT_EQ(ReadFileBytes(path), "previous");
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"prih.dbf"});
    }
}

TEST(ExportRegisterDbf, OnlyReceiptsHaveADbfLayout) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 1, {});
    // For a tab without a layout the writer answers true and creates nothing. Its result alone
    // therefore does not prove that a file exists.
    EXPECT_TRUE(ExportRegisterDbf(fRashod, dir / "s.dbf", grid, nullptr));
    EXPECT_FALSE(fs::exists(dir / "s.dbf"));
    // Through the dispatcher the same choice must not be told "saved".
    EXPECT_FALSE(ExportRegister(fRashod, efkDbf, dir / "s.dbf", grid, nullptr));
    // Kinds 4 and 0 match none of the writers and must be refused without leaving a file.
    EXPECT_FALSE(ExportRegister(fPrihod, 4, dir / "s.dbf", grid, nullptr));
    EXPECT_FALSE(ExportRegister(fPrihod, 0, dir / "s.dbf", grid, nullptr));
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(RunRegisterExport, DialogChoiceDecidesWriterAndMessage) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    FakeFileDialogs dialogs;
    FakeMessenger messenger;

    // An empty answer from the dialog means cancel: no message and no file, as the user has
    // already decided.
    dialogs.Answers = {""}; // cancelled
    EXPECT_FALSE(RunRegisterExport(fPrihod, grid, dialogs, messenger, nullptr));
    EXPECT_TRUE(messenger.Log.empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    EXPECT_EQ(dialogs.Titles.back(), "Сохранить файл");

    struct Case {
        std::string Chosen;
        std::string Written;
    };
    // With no filter given, the extension chooses the writer. A bare name becomes .txt, and .XLS
    // gets an x appended, which keeps the typed capitals and gives c.XLSx. The message must name
    // the file as written, not as chosen.
    for (const Case &c : std::vector<Case>{{"a.txt", "a.txt"},
                                           {"b", "b.txt"},
                                           {"c.XLS", "c.XLSx"},
                                           {"d.xlsx", "d.xlsx"},
                                           {"e.dbf", "e.dbf"}}) {
        SCOPED_TRACE(c.Chosen);
        dialogs.Answers = {dir / c.Chosen};
        ASSERT_TRUE(RunRegisterExport(fPrihod, grid, dialogs, messenger, nullptr));
        EXPECT_EQ(messenger.LastText(), "Таблица сохранена в файле " + (dir / c.Written));
        EXPECT_EQ(messenger.Log.back().Kind, mkInfo);
        EXPECT_TRUE(fs::exists(dir / c.Written));
    }

    // The first name has an unknown extension; the second asks for DBF on the sales tab, which has
    // no such layout. Both end in the same error message and leave no file.
    for (const std::string chosen : {"f.csv", "g.dbf"}) {
        SCOPED_TRACE(chosen);
        dialogs.Answers = {dir / chosen};
        EXPECT_FALSE(RunRegisterExport(fRashod, grid, dialogs, messenger, nullptr));
        EXPECT_EQ(messenger.LastText(), "Экспорт в выбранный формат невозможен.");
        EXPECT_EQ(messenger.Log.back().Kind, mkError);
        EXPECT_FALSE(fs::exists(dir / chosen));
    }
    // The filter list offers DBF for receipts only, so the dialog does not invite a choice that
    // would be refused.
    EXPECT_EQ(RegisterExportFilter(fRashod).find("DBF"), std::string::npos);
    EXPECT_NE(RegisterExportFilter(fPrihod).find("Экспорт в DBF (*.dbf)"), std::string::npos);
}

TEST(RunRegisterExport, TheChosenFilterDecidesTheKindAndTheExtension) {
    TempDir dir;
    TextGrid grid;
    FillRegisterGrid(grid, 0, kReceipts);
    FakeFileDialogs dialogs;
    FakeMessenger messenger;
    // Reads the first n bytes. A file that is shorter leaves zero bytes in the buffer, so it
    // cannot match the expected head by accident.
    auto head = [](const std::string& file, std::size_t n) {
        std::ifstream in(file, std::ios::binary);
        std::string b(n, '\0');
        in.read(b.data(), static_cast<std::streamsize>(n));
        return b;
    };
    struct Case {
        int Tab;
        std::string Chosen;
        int Filter;  // 1 TXT, 2 XLS, 3 DBF; 0 not told
        std::string Written;
        std::string Head;  // the file's first bytes
    };
    // First bytes that tell the kinds apart whatever the name says: a zip archive for a workbook,
    // the version byte of a DBF table, and the tab that opens each text line.
    const std::string zip = "PK", dbf = "\x03", text = "\t";
    // A chosen filter outranks the typed extension: k.txt with the Excel filter becomes
    // k.txt.xlsx. An extension that already fits is kept in its own case, as with l.XLSX. Filter 0
    // falls back to the name, and n without an extension becomes text.
    for (const Case& c : std::vector<Case>{{fPrihod, "h", 2, "h.xlsx", zip},
                                          {fPrihod, "i", 3, "i.dbf", dbf},
                                          {fPrihod, "j", 1, "j.txt", text},
                                          {fPrihod, "k.txt", 2, "k.txt.xlsx", zip},
                                          {fPrihod, "l.XLSX", 2, "l.XLSX", zip},
                                          {fRashod, "m", 2, "m.xlsx", zip},
                                          {fRashod, "n", 0, "n.txt", text}}) {
        SCOPED_TRACE(c.Chosen);
        dialogs.Answers = {dir / c.Chosen};
        dialogs.FilterAnswers = {c.Filter};
        ASSERT_TRUE(RunRegisterExport(c.Tab, grid, dialogs, messenger, nullptr));
        EXPECT_EQ(messenger.LastText(), "Таблица сохранена в файле " + (dir / c.Written));
        ASSERT_TRUE(fs::exists(dir / c.Written));
        EXPECT_EQ(head(dir / c.Written, c.Head.size()), c.Head);
    }
    // Filter 2 for the bare name h must not also leave a text file or a file without an extension.
    EXPECT_FALSE(fs::exists(dir / "h.txt"));
    EXPECT_FALSE(fs::exists(dir / "h"));
}

namespace {

// A report grid: row numbers, three text columns (one hidden), numbers, a footer.
void FillReportGrid(TextGrid &grid, bool footer) {
    grid.SetColCount(7);
    grid.SetHeaders({"№", "Код АП", "Наименование", "Скрытый", "ИНН", "Приход", "Остаток"});
    grid.SetFooter(footer);
    grid.SetRowCount(1 + 2 + (footer ? 1 : 0));
    // The cells probe number reading: 12,5 and 3.25 use different decimal signs, one numeric cell
    // is blank, one holds a word, and the ИНН starts with zeros that a number would lose.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "200", "Водка «Север»", "x", "0012345678", "12,5", "3.25"},
        {"2", "262", "Пиво", "y", "7701234567", "", "н/д"},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 7; ++c)
            grid.SetCell(c, r + 1, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    // Column 3 is hidden in the middle, so a writer that skips it must also close the gap.
    grid.HideColumn(3);
    if (footer)
        grid.SetFooterSums({5});
}

} // namespace

TEST(ExportGridToExcel, VisibleColumnsTextAndNumbersWithFormats) {
    TempDir dir;
    TextGrid grid;
    FillReportGrid(grid, true);
    FakeDesktop desktop;
    std::string saved;
    // Numbers start at grid column 5. Visible grid columns 1, 2, 4, 5 and 6 become sheet columns 1
    // to 5, so the first numeric one is sheet column 4. The result name has its extension
    // corrected, and that same path is handed to the desktop to open.
    ASSERT_TRUE(ExportGridToExcel(dir / "r.xls", grid, 5, desktop, &saved));
    EXPECT_EQ(saved, dir / "r.xlsx");
    EXPECT_EQ(desktop.Opened, std::vector<std::string>{saved});

    wb::Workbook book = wb::Workbook::Open(saved);
    const wb::Sheet &s = book.First();
    EXPECT_EQ(s.Name(), "Обороты за");
    // Hidden column 3 and the row numbers are left out; the footer too.
    EXPECT_EQ(s.Text(1, 1), "Код АП");
    EXPECT_EQ(s.Text(1, 3), "ИНН");
    // The cell lies before the first numeric column, so it stays text with both zeros although its
    // format is already the numeric one.
    EXPECT_EQ(s.Text(2, 3), "0012345678");
    EXPECT_EQ(s.Find(2, 4)->Value.Kind, wb::CellKind::Number);
    // Comma and point are both read as the decimal sign. A blank cell stays blank instead of
    // becoming 0, and a word in a numeric column is kept as text.
    EXPECT_DOUBLE_EQ(s.Find(2, 4)->Value.Num, 12.5);
    EXPECT_DOUBLE_EQ(s.Find(2, 5)->Value.Num, 3.25);
    EXPECT_EQ(s.Find(3, 4)->Value.Kind, wb::CellKind::Empty);
    EXPECT_EQ(s.Text(3, 5), "н/д");
    EXPECT_EQ(s.Used().Rows, 3);
    EXPECT_EQ(s.Used().Columns, 5);
    EXPECT_EQ(s.Find(2, 1)->Style.NumberFormat, "@");
    EXPECT_EQ(s.Find(2, 3)->Style.NumberFormat, "0,000"); // grid column 4 = first numeric - 1
    EXPECT_TRUE(s.Find(3, 5)->Style.Borders);
    EXPECT_EQ(s.Find(2, 3)->Style.Horizontal, wb::HAlign::Left);
    EXPECT_EQ(s.Find(2, 4)->Style.Horizontal, wb::HAlign::Center);
    EXPECT_EQ(s.Find(2, 4)->Style.Vertical, wb::VAlign::Top);

    const std::string out = Python(dir,
                                   "import sys, openpyxl\n"
                                   "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                   "print(ws.title, ws.max_row, ws.max_column)\n"
                                   "print([ws.cell(2, c).number_format for c in range(1, 6)])\n"
                                   "print([ws.cell(2, c).value for c in range(1, 6)])\n"
                                   "print(ws.cell(3, 4).value, ws.cell(1, 4).value)\n",
                                   saved);
    // The file itself holds the format as 0.000, while the program's own reader gives it back as
    // 0,000; both checks look at the same cells.
    EXPECT_EQ(out, "Обороты за 3 5\n"
                   "['@', '@', '0.000', '0.000', '0.000']\n"
                   "['200', 'Водка «Север»', '0012345678', 12.5, 3.25]\n"
                   "None Приход\n");
}

TEST(ExportGridToExcel, FirstNumericThreeAndGridWithoutFooter) {
    TempDir dir;
    TextGrid grid;
    FillReportGrid(grid, false);
    // With nothing hidden, sheet columns equal grid columns 1 to 6. Numbers start at 3 and the
    // numeric format one column earlier, at 2.
    grid.UnhideAllColumns();
    FakeDesktop desktop;
    ASSERT_TRUE(ExportGridToExcel(dir / "n.xlsx", grid, 3, desktop));
    wb::Workbook book = wb::Workbook::Open(dir / "n.xlsx");
    const wb::Sheet &s = book.First();
    EXPECT_EQ(s.Used().Rows, 3); // without a footer the last data row stays
    EXPECT_EQ(s.Text(3, 1), "262");
    EXPECT_EQ(s.Find(2, 1)->Style.NumberFormat, "@");
    for (int col = 2; col <= 6; ++col)
        EXPECT_EQ(s.Find(2, col)->Style.NumberFormat, "0,000") << col;
    EXPECT_EQ(s.Find(2, 2)->Value.Kind, wb::CellKind::Text); // below the first numeric column
    EXPECT_EQ(s.Find(2, 3)->Value.Kind, wb::CellKind::Text); // "x" is no number
}

TEST(RunGridExport, CancelWritesNothingAndFailureIsReported) {
    TempDir dir;
    TextGrid grid;
    FillReportGrid(grid, true);
    FakeFileDialogs dialogs;
    FakeDesktop desktop;
    FakeMessenger messenger;
    dialogs.Answers = {""};
    EXPECT_FALSE(RunGridExport(grid, 6, dialogs, desktop, messenger));
    EXPECT_TRUE(desktop.Opened.empty());
    EXPECT_TRUE(messenger.Log.empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty());

    // The folder does not exist, so the save fails. The user gets the error, and the desktop must
    // not be asked to open a file that was never written.
    dialogs.Answers = {dir / "missing/r.xlsx"};
    EXPECT_FALSE(RunGridExport(grid, 6, dialogs, desktop, messenger));
    EXPECT_EQ(messenger.LastText(), "Экспорт в выбранный формат невозможен.");
    EXPECT_TRUE(desktop.Opened.empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty());

    dialogs.Answers = {dir / "ok"};
    EXPECT_TRUE(RunGridExport(grid, 6, dialogs, desktop, messenger));
    EXPECT_EQ(desktop.Opened, std::vector<std::string>{dir / "ok.xlsx"});
    // The one entry is the failure from the step before, so a successful export that opens adds no
    // message.
    EXPECT_EQ(messenger.Log.size(), 1u); // opened for the user: nothing more to say

    // Without a program to show it, the user is told where the workbook is.
    desktop.Result = false;
    dialogs.Answers = {dir / "again.xlsx"};
    EXPECT_TRUE(RunGridExport(grid, 6, dialogs, desktop, messenger));
    EXPECT_EQ(messenger.LastText(), "Таблица сохранена в файле " + (dir / "again.xlsx") + "\n\r" + kNothingOpensFile);
    EXPECT_TRUE(fs::exists(dir / "again.xlsx"));
}

// Each export written over an earlier file of the user's and killed at spread moments:
// the file is the earlier one or the new one every time, and after the next start's
// clean-up nothing else is left in the user's folder.
TEST(ExportRegister, KilledAtAnyMomentLeavesTheOldOrTheNewFileAndNoTemporary) {
    dh::test::TempDataRoot root;
    TextGrid grid;
    // Three hundred rows make the export long enough to be interrupted and give files well above
    // the 1000 bytes checked at the end.
    FillRegisterGrid(grid, 0, ManyReceipts(300));
    for (const auto &[fileKind, name] : {std::pair{efkText, "prih.txt"}, std::pair{efkDbf, "prih.dbf"},
                                        std::pair{efkExcel, "prih.xlsx"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string target = dir / name;
        std::string fresh;
        // Three steps are passed for each of the 12 runs: put the earlier file in place, export
        // over it, then judge what is on disk. The export step calls ready first, so the kill
        // moments relate to the export and not to the preparation.
        dh::test::KillAtSpreadMoments(
            12, [&] { WriteFileBytes(target, "old"); },
            [&, fileKind = fileKind](const std::function<void()> &ready) {
                ready();
                if (!ExportRegister(fPrihod, fileKind, target, grid, nullptr))
                    throw std::runtime_error("not exported");
            },
            [&, fileKind = fileKind](bool finished) {
                const std::string now = ReadFileBytes(target);
                if (finished && fresh.empty())
                    fresh = now;  // the first run is not killed
                // A workbook carries its time of making: a complete archive is the new state.
                const bool isNew = fileKind == efkExcel
                                       ? now.size() > 1000 && now.rfind("PK\x03\x04", 0) == 0 &&
                                             now.find("PK\x05\x06", now.size() - 64) != std::string::npos
                                       : now == fresh;
                EXPECT_TRUE(now == "old" || isNew) << now.size() << " bytes";
                if (finished) {
                    EXPECT_TRUE(isNew) << now.size() << " bytes";
                }
                // The time limit lies a second ahead, so that temporaries left by the run just
                // killed also count as old enough to remove.
                dh::shell::RemoveRecordedTemps(fs::file_time_type::clock::now() + std::chrono::seconds(1));
                EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{name});
            });
        // Proves that an unkilled run did finish and supplied the reference; with fresh still
        // empty the comparisons above would mean little.
        EXPECT_GT(fresh.size(), 1000u);
    }
}

// The workbook's parts are written into temporaries before they are packed. With the
// system's temporary folder full, whatever the room left and wherever the run's own folder
// lies, a workbook said saved opens with every row, and one that could not be written
// leaves the user's earlier file.
TEST(ExportRegisterExcel, AFullTemporaryDiskGivesAWholeWorkbookOrAFailure) {
    TextGrid grid;
    FillRegisterGrid(grid, 0, ManyReceipts(2000));
    TempDir dir;
    const std::string target = dir / "prih.xlsx";
    for (const bool roomyRunFolder : {true, false})
        for (const int freeKiB : {0, 8, 64, 256}) {
            SCOPED_TRACE(std::to_string(freeKiB) + " KiB free" + (roomyRunFolder ? ", run folder elsewhere" : ""));
            // The earlier file is put back for each combination, so the result of one cannot pass
            // for the next.
            WriteFileBytes(target, "old");
            // The result is 1 for saved, 0 for a refused export and negative when the full disk
            // could not be set up. The export uses a relative name, which must lead to the target
            // in dir.
            const int saved = dh::test::RunWithFullTemp(dir.Path(), freeKiB, roomyRunFolder, [&] {
                return ExportRegister(fPrihod, efkExcel, "prih.xlsx", grid, nullptr) ? 1 : 0;
            });
            if (saved < 0) GTEST_SKIP() << "a private /tmp cannot be mounted here";
            if (saved == 1) {
                std::optional<wb::Workbook> book;
                // A file that does not open is noted as a failure without ending the test, so the
                // remaining sizes are still tried.
                try {
                    book = wb::Workbook::Open(target);
                } catch (const std::exception &e) {
                    ADD_FAILURE() << "said saved, but does not open: " << e.what();
                    continue;
                }
                // 2000 receipts and the header make 2001 rows. Numbers start at 0, so the last row
                // must show Н-1999, which a workbook cut short could not.
                EXPECT_EQ(book->First().Used().Rows, 2001);
                EXPECT_EQ(book->First().Text(2001, 4), "Н-1999");
            } else {
                EXPECT_EQ(saved, 0);
                EXPECT_EQ(ReadFileBytes(target), "old");
            }
            // When the run's own folder has room, a full system folder is no excuse: the export
            // must succeed even with 0 KiB free.
            if (roomyRunFolder) {
                EXPECT_EQ(saved, 1) << "the run's own folder has room";
            }
            EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"prih.xlsx"});
        }
}
