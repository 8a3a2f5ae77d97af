/*
 * Checks the comparison of one supplier's deliveries in the register with those in the supplier's
 * files. Rows enter a TRowList through AddRow, or from XML through ReadSalerFiles.
 * CompareSalerData groups the register's rows by waybill and product kind in a grid and sets the
 * file volumes beside them; CorrectTotals is called on that grid before its cells are read.
 * Further tests cover the quarter bounds, the supplier captions and the counts of skipped lines
 * and files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/GridColors.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "tests/references/RefTestDb.h"
#include "transfer/Reconciliation.h"

using namespace dh;

namespace {

TSaler Saler(const std::string& inn = "7701234560", const std::string& kpp = "770101001") {
    TSaler s;
    s.sInn = inn;
    s.sKpp = kpp;
    s.sName = "ООО Опт";
    return s;
}

// Rows made here share one EAN, so a comparison has to tell them apart by date, number, kind,
// supplier and division. Amount is ten times the volume, so taking one for the other would show in
// the figures. The list receives a TDecl_Obj made with new; the test that fills SLPrih deletes
// those objects itself.
void AddRow(TRowList& list, const std::string& kpp, const TSaler& s, TDateTime date, const std::string& num,
            const std::string& code, long double vol) {
    TDeclaration d;
    d.SelfKpp = kpp;
    d.sal = s;
    d.DeclDate = date;
    d.DeclNum = num;
    d.TypeDecl = 1;
    d.Vol = vol;
    d.Amount = vol * 10;
    TProduction& p = d.product.Edit();
    p.FNSCode = code;
    p.EAN13 = "4600000000001";
    list.Add(d.product->EAN13.str(), new TDecl_Obj{d});
}

// Rows of the comparison grid as "kind|12|17|18|coloured" lines.
std::vector<std::string> Lines(const TextGrid& g) {
    std::vector<std::string> out;
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        // Leaving out hidden rows lets the same helper check the difference-only view.
        if (!g.RowShown(r)) continue;
        // Column 12 is the register's volume, 17 that of the files and 18 the files' volume minus
        // the register's. A row without a colour ends in a bare bar.
        out.push_back(std::to_string(g.Object(kCorrectColMark, r)) + "|" + g.Cell(12, r) + "|" + g.Cell(17, r) + "|" +
                      g.Cell(18, r) + "|" + (g.RowColor(r) == clNone ? "" : "c"));
    }
    return out;
}

struct CompareFixture : ::testing::Test {
    TProgramState st;
    TRowList reg{true}, files{true};
    TextGrid grid;
    const TSaler s = Saler();
    const TDateTime d1 = EncodeDate(2026, 2, 1), d2 = EncodeDate(2026, 2, 2);
    bool Run() {
        // The comparison covers the first quarter of 2026, which contains both d1 and d2. Its
        // result is kept while CorrectTotals works on the grid, and the tests may call Run again
        // on the same grid.
        const bool diff = CompareSalerData(st, "770101001", s, files, grid, EncodeDate(2026, 1, 1),
                                           EncodeDate(2026, 3, 31), reg);
        CorrectTotals(grid);
        return diff;
    }
};

} // namespace

TEST(Reconciliation, QuarterBoundsAndSalerItems) {
    TDateTime a = 0, b = 0;
    ASSERT_TRUE(QuarterBounds("2 квартал 2026 года", a, b));
    EXPECT_EQ(a, EncodeDate(2026, 4, 1));
    EXPECT_EQ(b, EncodeDate(2026, 6, 30));
    EXPECT_FALSE(QuarterBounds("", a, b));

    TProgramState st;
    CreateGlobalLists(st);
    // A key is the INN of ten digits followed directly by the KPP of nine. This first supplier
    // gives no item, so one caption is expected from two keys.
    st.SLDeclSaler->Add("1234567894123400001");
    st.SLDeclSaler->Add("7701234560770101001");
    EXPECT_EQ(SalerItemsFromDeclSalers(st), std::vector<std::string>{"7701234560 / 770101001"});
    TRowList own(true);
    // The opening balance's supplier is left out, and the two receipts from the same supplier
    // after it give a single item.
    AddRow(*st.SLPrih, "770101001", Saler(kOpeningSalerInn, kOpeningSalerKpp), 1, "ОСТАТОК", "200", 1);
    AddRow(*st.SLPrih, "770101001", Saler(), 1, "Н", "200", 1);
    AddRow(*st.SLPrih, "770101001", Saler(), 1, "Н2", "200", 1);
    EXPECT_EQ(SalerItemsFromReceipts(st), std::vector<std::string>{"7701234560 / 770101001"});
    // The objects are deleted by hand, and Clear then drops the dead pointers before
    // FreeGlobalLists deals with the lists.
    for (int i = 0; i < st.SLPrih->Count(); ++i) delete st.SLPrih->Objects(i);
    st.SLPrih->Clear();
    std::string inn, kpp;
    SplitSalerItem("7701234560 / 770101001", inn, kpp);
    EXPECT_EQ(inn, "7701234560");
    EXPECT_EQ(kpp, "770101001");
    FreeGlobalLists(st);
}

TEST_F(CompareFixture, EqualToFiveDecimalsIsNotColouredAndTheSmallestDifferenceIs) {
    AddRow(reg, "770101001", s, d1, "Н-1", "200", 1.23456);
    AddRow(files, "770101001", s, d1, "Н-1", "200", 1.23456);
    AddRow(reg, "770101001", s, d2, "Н-2", "200", 2);
    // The difference of 0.00001 is the smallest that five decimals can show; it must colour the
    // waybill, the kind and the footer, but not the delivery row.
    AddRow(files, "770101001", s, d2, "Н-2", "200", 2.00001);
    EXPECT_TRUE(Run());
    // waybill, kind, delivery per group, then the footer.
    EXPECT_EQ(Lines(grid), (std::vector<std::string>{
                                   "1|1,23456|1,23456|0,00000|", "2|1,23456|1,23456|0,00000|", "0|1,23456|||",
                                   "1|2,00000|2,00001|0,00001|c", "2|2,00000|2,00001|0,00001|c", "0|2,00000|||",
                                   "3|3,23456|3,23457|0,00001|c"}));
    // Unlike the journal's separate footer row, the footer here is the last of the data rows.
    EXPECT_EQ(grid.Cell(0, grid.LastDataRow()), "2");
}

TEST_F(CompareFixture, KindMissingFromTheFilesAndWaybillTheRegisterLacks) {
    AddRow(reg, "770101001", s, d1, "Н-1", "200", 1);
    AddRow(reg, "770101001", s, d1, "Н-1", "261", 0.5);
    AddRow(files, "770101001", s, d1, "Н-1", "200", 1);
    // The register's rows decide which groups exist, and a waybill is matched by date and number
    // together. This row and the next therefore add no group, and the files' total stays at 1
    // instead of 11.
    AddRow(files, "770101001", s, d1, "Н-9", "200", 7);  // not in the register
    AddRow(files, "770101001", s, d2, "Н-1", "200", 3);  // another date
    // A row of another supplier and one of another division are not the register's side.
    AddRow(reg, "770102001", s, d1, "Н-1", "200", 4);
    AddRow(reg, "770101001", Saler("7707083893", "770701001"), d1, "Н-1", "200", 4);
    EXPECT_TRUE(Run());
    // The register has 1 + 0.5 = 1.5 on the waybill and the files have 1, hence -0,50000. Kind 261
    // shows 0,00000 for the files, not a blank, because files were given.
    EXPECT_EQ(Lines(grid), (std::vector<std::string>{"1|1,50000|1,00000|-0,50000|c", "2|1,00000|1,00000|0,00000|",
                                                     "0|1,00000|||", "2|0,50000|0,00000|-0,50000|c", "0|0,50000|||",
                                                     "3|1,50000|1,00000|-0,50000|c"}));

    // The difference-only view keeps the differing group and the footer.
    ShowDifferencesOnly(grid, true);
    // The one waybill differs, so its whole group stays, including the rows of kind 200 that
    // agree. That is why both views have six rows.
    EXPECT_EQ(Lines(grid).size(), 6u);
    ShowDifferencesOnly(grid, false);
    EXPECT_EQ(Lines(grid).size(), 6u);
}

TEST_F(CompareFixture, WithoutFilesNoFilesColumnAndNoColours) {
    AddRow(reg, "770101001", s, d1, "Н-1", "200", 1);
    // With no file rows there is nothing to compare: the result is false, and columns 17 and 18
    // stay blank rather than showing a shortage of 1.
    EXPECT_FALSE(Run());
    EXPECT_EQ(Lines(grid), (std::vector<std::string>{"1|1,00000|||", "2|1,00000|||", "0|1,00000|||", "3|1,00000|||"}));
}

TEST_F(CompareFixture, GroupRowsAreBoldWithTheirCaptionsMergedAndRightAligned) {
    AddRow(reg, "770101001", s, d1, "Н-1", "200", 1);
    AddRow(reg, "770101001", s, d1, "Н-1", "261", 0.5);
    AddRow(files, "770101001", s, d1, "Н-1", "200", 1);
    Run();
    struct Want {
        int kind;
        GridSpan caption;  // the merged caption, in the row's own coordinates (row 0)
        bool bold;
    };
    const Want want[] = {
        {crWaybill, {9, 0, 11, 0}, true}, {crKind, {10, 0, 11, 0}, true},    {crDelivery, {9, 0, 9, 0}, false},
        {crKind, {10, 0, 11, 0}, true},   {crDelivery, {9, 0, 9, 0}, false}, {crFooter, {9, 0, 9, 0}, false},
    };
    // The loop below reads six rows by position, so a different count has to stop the test here: a
    // waybill, two kinds with one delivery each, and the footer.
    ASSERT_EQ(grid.DataRowCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const int r = grid.FirstDataRow() + i;
        const Want& w = want[i];
        EXPECT_EQ(grid.Object(kCorrectColMark, r), w.kind) << i;
        // A kind's caption starts one column further right than a waybill's, at 10 instead of 9.
        // For delivery and footer rows column 9 is checked as an unmerged cell.
        const int col = w.kind == crKind ? 10 : 9;
        // The expected span was written for row 0, so both of its rows are replaced by the real
        // one.
        EXPECT_EQ(grid.SpanAt(col, r), (GridSpan{w.caption.Col1, r, w.caption.Col2, r})) << i;
        EXPECT_EQ(grid.RowBold(r), w.bold) << i;
        if (w.kind == crWaybill || w.kind == crKind) {
            EXPECT_EQ(grid.Alignment(col, r), CellAlign::Right) << i;
            EXPECT_EQ(grid.Alignment(12, r), CellAlign::Right) << i;
            EXPECT_EQ(grid.Alignment(17, r), w.kind == crKind ? CellAlign::Center : CellAlign::Right) << i;
        }
    }
    EXPECT_EQ(grid.Cell(9, grid.FirstDataRow()), "Дата 01.02.2026 Накладная Н-1");
    EXPECT_EQ(grid.Cell(10, grid.FirstDataRow() + 1), "Код АП 200");
    // A new comparison starts from a grid without the old groups.
    reg.Clear();
    Run();
    EXPECT_TRUE(grid.Merges(grid.FirstDataRow()).empty());
    EXPECT_FALSE(grid.RowBold(grid.FirstDataRow()));
}

TEST(Reconciliation, TwoFilesWithTheSameDeliveryDoubleItAndSkippedFilesAreReported) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    o.st.CurDEnd = EncodeDate(2026, 3, 31);
    // The first line is sound with a volume of 1.5; the second has an empty waybill number and
    // counts as a fault. Reading the same text from two files thus gives two rows and two faults.
    const std::string body =
            "<Файл>\n<Документ>\n<Оборот П000000000003=\"200\">\n"
            "<СведПроизвИмпорт NameOrg=\"Завод\" INN=\"1234567894\" KPP=\"123456789\">\n"
            "<Продукция П200000000013=\"01.02.2026\" П200000000014=\"Н-1\" П200000000015=\"\" П200000000016=\"1.5\"/>\n"
            "<Продукция П200000000013=\"01.02.2026\" П200000000014=\"\" П200000000015=\"\" П200000000016=\"1\"/>\n"
            "</СведПроизвИмпорт>\n</Оборот>\n</Документ>\n</Файл>\n";
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = o.st.PathDataBase + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    // The third file has an unclosed root element, so it cannot be read and yields no rows.
    const std::string a = write("a.xml", body), b = write("b.xml", body), bad = write("bad.xml", "<Файл>");
    TRowList rows(true);
    const TSalerFilesReport rep = ReadSalerFiles(o.st, o.Ref(), {a, b, bad}, rows, "770101001", Saler());
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rep.FaultLines, 2);
    EXPECT_EQ(rep.SkippedFiles, std::vector<std::string>{bad});
    // SkippedFiles keeps full paths, while the text for the user names the bare file.
    EXPECT_EQ(SalerFilesReportText(rep), "Пропущено строк с ошибками в файлах: 2; не прочитаны файлы: bad.xml");

    TRowList reg(true);
    AddRow(reg, "770101001", Saler(), EncodeDate(2026, 2, 1), "Н-1", "200", 3);
    TextGrid grid;
    // The two equal deliveries add up to 1.5 + 1.5 = 3, the register's volume, so no difference is
    // reported. If the repeated delivery were dropped, the files' column would show 1,50000.
    EXPECT_FALSE(CompareSalerData(o.st, "770101001", Saler(), rows, grid, EncodeDate(2026, 1, 1),
                                  EncodeDate(2026, 3, 31), reg));
    CorrectTotals(grid);
    EXPECT_EQ(grid.Cell(17, grid.FirstDataRow()), "3,00000");
}

TEST(Reconciliation, SkippedLinesAreCountedAsLinesAndAFileGivingRowsCountsAsRead) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    o.st.CurDEnd = EncodeDate(2026, 3, 31);
    auto line = [](const std::string& attrs) { return "<Продукция " + attrs + "/>\n"; };
    // The empty П200000000015 is not a fault, since this line must yield a row.
    const std::string good = line("П200000000013=\"01.02.2026\" П200000000014=\"Н-1\" П200000000015=\"\" "
                                  "П200000000016=\"1.5\"");
    // The kind is glued straight to the tag name, so a caller passes it with a leading space; an
    // empty one leaves the plain tag.
    auto block = [](const std::string& kind, const std::string& producer, const std::string& lines) {
        return "<Оборот" + kind + ">\n<СведПроизвИмпорт ИдПроизвИмп=\"" + producer + "\">\n<Поставщик>\n" + lines +
               "</Поставщик>\n</СведПроизвИмпорт>\n</Оборот>\n";
    };
    const std::string body =
            "<Файл>\n<ФормаОтч НомФорм=\"11\"/>\n<Справочники>\n"
            "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"ООО Завод\" П000000000005=\"1234567894\" "
            "П000000000006=\"123456789\"/>\n</Справочники>\n<Документ>\n<Организация>\n"
            "<Реквизиты ИННЮЛ=\"7707083893\"/>\n</Организация>\n"
            "<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"770101001\">\n" +
            // One sound line and one with three faults (no date, number or volume).
            block(" П000000000003=\"200\"", "1", good + line("П200000000015=\"\"")) +
            // No kind code: the block's three lines go, under one fault line.
            block("", "1", good + good + good) +
            // A producer the file does not list: two lines go without a fault line.
            block(" П000000000003=\"200\"", "9", good + good) +
            // A last part the reader stops at (no НаличиеОборота): it reports a failure after
            // its rows were read.
            "</ОбъемОборота>\n<ОбъемОборота КППЮЛ=\"770101001\"/>\n</Документ>\n</Файл>\n";
    const std::string path = o.st.PathDataBase + "/form11.xml";
    std::ofstream(path, std::ios::binary) << body;
    const std::string bad = o.st.PathDataBase + "/bad.xml";
    std::ofstream(bad, std::ios::binary) << "<Файл>";

    TRowList rows(true);
    EXPECT_EQ(ReadSalerFile(o.st, o.Ref(), path, rows, "770101001", Saler()), 1);
    ASSERT_EQ(rows.Count(), 1);
    // The list still holds the row from the call before, yet it must end with one row. Equal
    // deliveries are not merged, as the test above shows, so the list has to start afresh here.
    const TSalerFilesReport rep = ReadSalerFiles(o.st, o.Ref(), {path, bad}, rows, "770101001", Saler());
    ASSERT_EQ(rows.Count(), 1);
    // One line with several faults counts once, the block without a kind adds its three lines and
    // the unlisted producer adds two: 1 + 3 + 2 = 6. Counting fault messages instead would miss
    // lines that were dropped.
    EXPECT_EQ(rep.FaultLines, 6);
    EXPECT_EQ(rep.SkippedFiles, std::vector<std::string>{bad}) << "rows were taken from the form 11 file";
    EXPECT_EQ(SalerFilesReportText(rep), "Пропущено строк с ошибками в файлах: 6; не прочитаны файлы: bad.xml");
}
