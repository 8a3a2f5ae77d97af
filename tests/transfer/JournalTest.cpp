/*
 * Checks the journal of receipts and outgoings from grid to workbook. The fixture loads a register
 * of ten rows; the grid tests set up a header, fill it for one division and the first quarter of
 * 2021, and compare cells as text. The workbook tests pass such grids to SaveJournalWorkbook and
 * read the result back with a Python script, so they need /usr/bin/python3 with openpyxl. The
 * remaining tests cover file names, the quarter list and the stored division marks, working on the
 * program state st.
 */
#include "transfer/Journal.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/WorkingPeriod.h"
#include "tests/register/RegisterFixture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh;
using namespace dh::test;

namespace {

// Five of the ten rows belong to kKpp1 and the first quarter. The other five are there to be left
// out, by type, date, division or supplier, so a wrong filter changes the row count or a footer
// sum.
class Journal : public RegisterFixture {
protected:
    void SetUp() override {
        RegisterFixture::SetUp();
        // This number becomes part of the folder name Journal_5902000007 that the workbook tests
        // expect.
        st.CurOrg.Inn = "5902000007";
        // Entered out of date order: the journal sorts by document date.
        Add(Row(1, "1", D(2021, 1, 10), 12));                                   // receipt
        Add(Row(2, "2", D(2021, 1, 5) + EncodeTime(14, 30, 0), 2));             // sale, earlier
        Add(Row(3, "3", D(2021, 2, 15), 1));                                    // return to supplier
        Add(Row(5, "4", D(2021, 3, 20), 0.5L, &productB));                      // write-off
        Add(Row(4, "5", D(2021, 2, 1), 1));                                     // return from a buyer
        Add(Row(6, "6", D(2021, 2, 2), 3));                                     // move out
        // With the time added, the value is greater than plain 31 March, the end date
        // JournalPeriodOfCaption gives. A bare comparison with that date would lose this receipt
        // and its 6 units.
        Add(Row(1, "7", D(2021, 3, 31) + EncodeTime(23, 59, 0), 6, &productB)); // last minute of the quarter
        Add(Row(1, "8", D(2021, 4, 1), 100));                                   // next quarter
        Add(Row(1, "9", D(2021, 2, 3), 4, nullptr, kKpp2));                     // the other division
        // Type, date and division all fit the quarter, so the supplier's INN and KPP alone mark
        // this row as carried over. If it slipped in, the receipts total would be 68 instead of
        // 18.
        TDeclaration carried = Row(1, "10", D(2021, 1, 1), 50);
        TSaler s = *saler;
        s.sInn = kCarriedSalerInn;
        s.sKpp = kCarriedSalerKpp;
        carried.sal = s;
        Add(carried);                                                           // year-close balance
    }

    // The header goes first because it sets up the columns, fixed rows and footer that the build
    // then writes into.
    void BuildQ1(TextGrid& g, const char* kpp = kKpp1) {
        SetJournalGridHeader(g);
        BuildJournalGrid(st, g, kpp, Kvart_Beg(1, 2021), Kvart_End(1, 2021));
    }
};

// What the workbook holds, read by an independent reader.
std::string ReadBack(const std::string& file) {
    const fs::path script = fs::path(file).parent_path() / "read.py";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before Python starts. Empty cells print as nothing between the bars, and numbers print
    // as stored values without their cell format.
    std::ofstream(script) << R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("sheet", ws.title, ws.max_row)
for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=15):
    print("|".join("" if c.value is None else str(c.value) for c in row))
print("merges", " ".join(sorted(str(m) for m in ws.merged_cells.ranges)))
print("format", ws["I5"].number_format, ws["M5"].number_format, ws["B5"].number_format)
print("border", ws["A5"].border.left.style, ws["O10"].border.bottom.style)
)";
    std::string out;
    // EXPECT is used because the ASSERT macros need a function returning void. On failure the
    // script's output is shown and still returned.
    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + script.string() + "' '" + file + "'", &out), 0) << out;
    return out;
}

} // namespace

TEST_F(Journal, HeaderLayout) {
    TextGrid g;
    SetJournalGridHeader(g);
    EXPECT_EQ(g.ColCount(), kJournalCols);
    EXPECT_EQ(g.FixedRows(), 4);
    // Setting up the header leaves one data row; a build that finds nothing must bring this down
    // to zero.
    EXPECT_EQ(g.DataRowCount(), 1);
    EXPECT_TRUE(g.HasFooter());
    EXPECT_EQ(g.Cell(0, 0), "№ п/п");
    EXPECT_EQ(g.Cell(1, 0), "ПОСТУПЛЕНИЯ");
    EXPECT_EQ(g.Cell(10, 0), "РАСХОД");
    EXPECT_EQ(g.Cell(3, 1), "Поставщик продукции");
    EXPECT_EQ(g.Cell(4, 2), "ИНН");
    EXPECT_EQ(g.Cell(5, 1), "ТТН");
    EXPECT_EQ(g.Cell(13, 1), "Кол-во тары (упаковки) (л)");
    for (int c = 0; c < kJournalCols; ++c) EXPECT_EQ(g.Cell(c, 3), std::to_string(c + 1));
    EXPECT_EQ(g.ColWidth(1), 225);
    EXPECT_EQ(g.ColWidth(9), 75);
    // The captions merged as the journal's form has them; the numbers row stays unmerged.
    const struct {
        int col, row;
        // A span reads first column, first row, last column, last row. SpanAt may be asked about a
        // cell inside a merge: column 5, row 0 gives {1, 0, 9, 0}. An unmerged cell, such as
        // column 4, row 2, gives itself.
        GridSpan span;
    } merged[] = {
        {0, 2, {0, 0, 0, 2}},   {5, 0, {1, 0, 9, 0}},   {14, 0, {10, 0, 14, 0}}, {1, 2, {1, 1, 1, 2}},
        {4, 1, {3, 1, 4, 1}},   {4, 2, {4, 2, 4, 2}},   {8, 1, {5, 1, 8, 1}},    {7, 2, {7, 2, 7, 2}},
        {9, 2, {9, 1, 9, 2}},   {13, 1, {13, 1, 13, 2}}, {6, 3, {6, 3, 6, 3}},
    };
    for (const auto& m : merged) EXPECT_EQ(g.SpanAt(m.col, m.row), m.span) << m.col << "," << m.row;
    // FixedRows() is 4, which as a zero-based index is the first row below the header.
    EXPECT_TRUE(g.Merges(g.FixedRows()).empty());
    EXPECT_TRUE(g.CellHints());
}

TEST_F(Journal, LinesNumberingAndFooterOfOneDivision) {
    TextGrid g;
    BuildQ1(g);
    // Sale 05.01, receipt 10.01, return 15.02, write-off 20.03, receipt 31.03 23:59. Returns
    // from buyers, moves, the next quarter, the other division and the carried balance
    // are not in it.
    ASSERT_EQ(g.DataRowCount(), 5);
    const int r0 = g.FirstDataRow();
    EXPECT_EQ(g.Cell(0, r0), "1");
    EXPECT_EQ(g.Cell(0, r0 + 4), "5");

    // An outgoing line fills columns 10 to 13 and a receipt columns 1 to 8, the other side staying
    // empty. The capacity reads 0,75000 here but 0,75 on a receipt.
    EXPECT_EQ(g.Cell(10, r0), "Реализация");
    EXPECT_EQ(g.Cell(11, r0), "Водка " + std::string(kEanA));
    EXPECT_EQ(g.Cell(12, r0), "0,75000");
    EXPECT_EQ(g.Cell(13, r0), "2,00000");
    EXPECT_EQ(g.Cell(1, r0), "");
    EXPECT_EQ(g.CellHint(11, r0), "Водка " + std::string(kEanA));  // a cut name can be read whole

    const int rc = r0 + 1;
    EXPECT_EQ(g.Cell(1, rc), "Водка " + std::string(kEanA));
    EXPECT_EQ(g.Cell(2, rc), "200");
    EXPECT_EQ(g.Cell(3, rc), "Поставщик");
    EXPECT_EQ(g.Cell(4, rc), kSalerInn);
    EXPECT_EQ(g.Cell(5, rc), "10.01.2021");
    EXPECT_EQ(g.Cell(6, rc), "Н-1");
    EXPECT_EQ(g.Cell(7, rc), "0,75");
    EXPECT_EQ(g.Cell(8, rc), "12,00000");
    EXPECT_EQ(g.Cell(10, rc), "");

    // The text in column 10 follows the row type: 2 gives Реализация, 3 gives Возврат поставщику
    // and 5 gives Брак.
    EXPECT_EQ(g.Cell(10, r0 + 2), "Возврат поставщику");
    EXPECT_EQ(g.Cell(10, r0 + 3), "Брак");
    EXPECT_EQ(g.Cell(12, r0 + 3), "0,50000");
    EXPECT_EQ(g.Cell(5, r0 + 4), "31.03.2021");
    EXPECT_EQ(g.Cell(7, r0 + 4), "0,5");

    // The footer holds the number of lines and the two totals, which have columns of their own, 9
    // and 14. Column 8, where the single receipts stand, stays blank.
    const int f = g.FooterRow();
    EXPECT_EQ(g.Cell(0, f), "5");
    EXPECT_EQ(g.Cell(9, f), "18,00000");   // 12 + 6
    EXPECT_EQ(g.Cell(14, f), "3,50000");   // 2 + 1 + 0.5
    EXPECT_EQ(g.Cell(8, f), "");

    // A division without rows: no data row, a count of 0.
    TextGrid other;
    SetJournalGridHeader(other);
    BuildJournalGrid(st, other, "590103001", Kvart_Beg(1, 2021), Kvart_End(1, 2021));
    EXPECT_EQ(other.DataRowCount(), 0);
    EXPECT_EQ(other.Cell(0, other.FooterRow()), "0");
    EXPECT_EQ(other.Cell(9, other.FooterRow()), "0,00000");
}

TEST_F(Journal, BuildingLeavesTheRegisterOrderAlone) {
    // The strings are copied first: the fixture's rows are out of date order, so sorting the
    // register list in place could move them.
    std::vector<std::string> before;
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) before.push_back(st.SLAllDecl->Strings(i));
    TextGrid g;
    BuildQ1(g);
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) EXPECT_EQ(st.SLAllDecl->Strings(i), before[i]);
}

TEST_F(Journal, FileNamesByDivisionCount) {
    // The quarter is padded to two digits and the year follows, so 4 and 2016 give 042016. With
    // false as the last argument the KPP passed in does not appear in the path.
    EXPECT_EQ(JournalFileName("/x", "5902000007", 4, 2016, kKpp1, false), "/x/Journal_5902000007/journal_042016.xlsx");
    EXPECT_EQ(JournalFileName("/x", "5902000007", 1, 2021, kKpp1, true),
              "/x/Journal_5902000007/012021/journal_590101001_012021.xlsx");
}

TEST_F(Journal, QuarterListSkipsThePreviousYearsLastQuarter) {
    st.SLKvart->Clear();
    for (const char* q : {"4 квартал 2020 года", "1 квартал 2021 года", "2 квартал 2021 года"}) st.SLKvart->Add(q);
    st.CurKvart = 2;
    st.CurYear = 2021;
    int selected = -1;
    // The selected index counts within the returned entries, not within SLKvart: the second
    // quarter stands at 2 there and at 1 here.
    const auto entries = JournalQuarterEntries(st, selected);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(selected, 1);
    // The previous year's last quarter as working quarter is not listed: the first entry
    // is chosen, and the period follows it.
    st.CurKvart = 4;
    st.CurYear = 2020;
    // selected still holds 1 from the first call, so reading 0 afterwards proves it was set anew.
    JournalQuarterEntries(st, selected);
    EXPECT_EQ(selected, 0);
    TJournalPeriod p;
    ASSERT_TRUE(JournalPeriodOfCaption(entries[0], p));
    EXPECT_EQ(p.Kvart, 1);
    EXPECT_EQ(p.Year, 2021);
    EXPECT_EQ(p.DBeg, D(2021, 1, 1));
    EXPECT_EQ(p.DEnd, D(2021, 3, 31));
    EXPECT_FALSE(JournalPeriodOfCaption("2021 год", p));
}

TEST_F(Journal, CheckKppJournMarks) {
    struct Case {
        const char* stored;
        int divisions;
        std::vector<int> marks;
        const char* written;
    };
    // One character stands for one division. With nothing stored, both divisions get 1; "10" for
    // three divisions is filled up with a 1 to "101"; "0110" for two gives its first two marks and
    // stays stored at full length.
    const Case cases[] = {
        {nullptr, 2, {1, 1}, "11"},
        {"10", 3, {1, 0, 1}, "101"},
        {"01", 2, {0, 1}, "01"},
        {"0110", 2, {0, 1}, "0110"},
    };
    for (const Case& c : cases) {
        // A new store per case keeps one case's string from reaching the next.
        MemoryOrgSettings settings;
        if (c.stored) settings.WriteOrgSetting(kCheckKppJournKey, c.stored);
        st.SLKpp->Clear();
        for (int i = 0; i < c.divisions; ++i) st.SLKpp->Add("59010" + std::to_string(i + 1) + "001");
        LoadCheckKppJourn(st, settings);
        EXPECT_EQ(*st.ListSelKpp, c.marks) << c.divisions;
        EXPECT_EQ(settings.Get(kCheckKppJournKey), c.written);
    }
    MemoryOrgSettings settings;
    ASSERT_TRUE(StoreCheckKppJourn({0, 1, 0}, settings));
    EXPECT_EQ(settings.Get(kCheckKppJournKey), "010");
}

TEST_F(Journal, WorkbookPerDivisionReadBack) {
    TempDir dir;
    TextGrid g1, g2;
    BuildQ1(g1, kKpp1);
    BuildQ1(g2, kKpp2);
    std::string f1, f2, error;
    // The fixture's SLKpp holds more than one division, so the file goes into the quarter's
    // subfolder with the KPP in its name.
    ASSERT_TRUE(SaveJournalWorkbook(st, 1, 2021, dir.Path(), kKpp1, g1, &f1, &error)) << error;
    ASSERT_TRUE(SaveJournalWorkbook(st, 1, 2021, dir.Path(), kKpp2, g2, &f2, &error)) << error;
    EXPECT_EQ(f1, dir.Path() + "/Journal_5902000007/012021/journal_590101001_012021.xlsx");
    EXPECT_TRUE(fs::exists(f2));

    const std::string out = ReadBack(f1);
    // Five data rows in sheet rows 5 to 9, the footer in row 10.
    EXPECT_NE(out.find("sheet Лист1 10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("N п/п|ПОСТУПЛЕНИЯ|||||||||РАСХОД||||\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|Итого поступлений за отчетный период|"), std::string::npos) << out;
    EXPECT_NE(out.find("Емкость тары (упаковки) (л.)|Кол-во тары (упаковки)|"), std::string::npos) << out;
    EXPECT_NE(out.find("\n||||||||||||||\n"), std::string::npos) << "row 4 empty\n" << out;
    // The sheet holds numbers, not the grid's text: 0,75000 becomes 0.75 and 2,00000 becomes 2.
    EXPECT_NE(out.find("\n1||||||||||Реализация|Водка 4600000000017|0.75|2|\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n2|Водка 4600000000017|200|Поставщик|7707083893|10.01.2021|Н-1|0.75|12||||||\n"),
              std::string::npos)
        << out;
    // The footer: no count in its first cell, the two sums.
    EXPECT_NE(out.find("\n|||||||||18|||||3.5\n"), std::string::npos) << out;
    // Four header rows put the five lines in rows 5 to 9. The total columns J and O are merged
    // down over them, and the footer merges the cells before its two sums.
    for (const char* m : {"A1:A3", "B1:J1", "K1:O1", "D2:E2", "F2:I2", "J5:J9", "O5:O9", "A10:I10", "K10:N10"})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
    EXPECT_NE(out.find("format 0.000 0.000 General"), std::string::npos) << out;
    EXPECT_NE(out.find("border thin thin"), std::string::npos) << out;

    const std::string other = ReadBack(f2);
    // Four header rows, one line and the footer make six.
    EXPECT_NE(other.find("sheet Лист1 6\n"), std::string::npos) << other;
    EXPECT_NE(other.find("|Водка 4600000000017|200|Поставщик|7707083893|03.02.2021|Н-9|0.75|4||||||\n"),
              std::string::npos)
        << other;

    // One division: no subfolder, no KPP in the name.
    st.SLKpp->Clear();
    st.SLKpp->Add(kKpp1);
    // The grid is unchanged; the list of divisions in st decides the path.
    ASSERT_TRUE(SaveJournalWorkbook(st, 1, 2021, dir.Path(), kKpp1, g1, &f1, &error)) << error;
    EXPECT_EQ(f1, dir.Path() + "/Journal_5902000007/journal_012021.xlsx");
    EXPECT_TRUE(fs::exists(f1));
}

TEST_F(Journal, AFolderThatCannotBeMadeIsReported) {
    TempDir dir;
    // A plain file holds the folder's name, so the folder cannot be created and the save must
    // return false with a message.
    std::ofstream(dir / "Journal_5902000007") << "a file in the way";
    TextGrid g;
    BuildQ1(g);
    std::string file, error;
    EXPECT_FALSE(SaveJournalWorkbook(st, 1, 2021, dir.Path(), kKpp1, g, &file, &error));
    EXPECT_FALSE(error.empty());
}
