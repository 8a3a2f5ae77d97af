/*
 * Checks the retail statistics from the register down to the workbook. BuildStatistics sums sales
 * and stock per product for a period, FillStatTable puts these records into the numbered rows of
 * the form and prices them, and the grid and the export both take the finished table. Prices live
 * in an ini file read by TStatPrices and edited through TCenaTable, which must be shown before its
 * texts can be changed and stored. Many tests skip the register and start from records made by
 * hand with the default prices, so their expected numbers can be worked out on paper.
 */
#include "transfer/Statistics.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

#include "core/TextGrid.h"
#include "platform/ini/IniFile.h"
#include "platform/workbook/Workbook.h"
#include "tests/register/RegisterFixture.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh;
using dh::test::D;
using dh::test::FakeDesktop;
using dh::test::FakeFileDialogs;
using dh::test::MakeProduct;
using dh::test::RunCommand;
using dh::test::TempDir;

namespace {

// Sold and stock are volumes in decalitres; the other fields keep their defaults, since the table
// needs only the kind and these two.
TStat Stat(int kind, double sold, double stock = 0) {
    TStat s;
    s.FNSCode = kind;
    s.Prodaza = sold;
    s.Ostatok = stock;
    return s;
}

// Prices come from the built-in arrays and not from an ini file, so what a test stores in a file
// does not change the result.
TStatTable Defaults(const std::vector<TStat>& stats) { return FillStatTable(stats, ArrCenaRus, ArrCenaImp); }

} // namespace

// Columns 3 to 7 hold the volume sold, the imported part of it, the value of the sales, the value
// of the imported part, and the stock. For kind 200 the imported part is 9%, so 10 dal give 0,90,
// and the price of 473 per 100 gives 473 / 100 * 10 = 47,30.
TEST(StatisticsTable, VodkaWithDefaultPricesAndTotals) {
    const TStatTable t = Defaults({Stat(200, 10, 3)});
    ASSERT_TRUE(t.Filled);
    const std::vector<std::string> row2 = {"10,00", "0,90", "47,30", "5,80", "3,00"};
    for (int c = 3; c <= 7; ++c) {
        EXPECT_EQ(t.Text(2, c), row2[c - 3]) << c;
        EXPECT_EQ(t.Text(1, c), row2[c - 3]) << c;  // the total of rows 2..7
        EXPECT_EQ(t.Text(8, c), "0,00") << c;
    }
    // A table that was never filled gives empty texts, not "0,00".
    EXPECT_EQ(TStatTable{}.Text(2, 3), "");
}

// Each case names a cell and the span it must belong to, as first column, first row, last column,
// last row. The cell asked is often not the corner of its span, so SpanAt must answer for covered
// cells too; a cell that is not merged gives a span of itself.
TEST(StatisticsGrid, HeaderCaptionsAreMergedAndTheTotalsAndSingleGroupsBold) {
    TextGrid g;
    SetStatGridHeader(g);
    const struct {
        int col, row;
        GridSpan span;
    } merged[] = {
        {0, 2, {0, 0, 0, 2}}, {2, 1, {2, 0, 2, 2}}, {7, 0, {7, 0, 7, 2}}, {6, 0, {3, 0, 6, 0}},
        {4, 1, {3, 1, 4, 1}}, {6, 1, {5, 1, 6, 1}}, {4, 2, {4, 2, 4, 2}}, {3, 3, {3, 3, 3, 3}},
    };
    for (const auto& m : merged) EXPECT_EQ(g.SpanAt(m.col, m.row), m.span) << m.col << "," << m.row;
    EXPECT_TRUE(g.Merges(g.FixedRows()).empty());
    FillStatGrid(Defaults({Stat(200, 10, 3)}), g);
    // Table row r stands in grid row r + 3, because grid rows 0 to 3 lie above the first group.
    // Bold are the two totals (1 and 8) and the groups outside them (14 to 16).
    std::vector<int> bold;
    for (int r = 1; r <= kStatRowCount; ++r)
        if (g.RowBold(r + 3)) bold.push_back(r);
    EXPECT_EQ(bold, (std::vector<int>{1, 8, 14, 15, 16}));
    EXPECT_EQ(g.Cell(0, 4), "Спиртные напитки - всего");
}

TEST(StatisticsTable, KindCodesLandInTheirRows) {
    struct Case {
        int kind;
        int row;
    };
    // Neighbouring codes can land far apart: 260 goes to row 7, 261 and 263 to row 16, and 264
    // nowhere. A new code therefore needs its own look at the mapping and not a guess from the
    // codes beside it. Row 0 means the kind is left out of the table.
    const Case cases[] = {{200, 2}, {211, 3}, {270, 3}, {212, 4}, {229, 5}, {232, 5}, {300, 5}, {252, 5},
                          {280, 6}, {260, 7}, {400, 9}, {460, 9},  {411, 10}, {421, 11}, {450, 12},
                          {250, 13}, {462, 13}, {500, 14}, {510, 14}, {520, 15}, {261, 16}, {263, 16},
                          {130, 0}, {233, 0},  {264, 0},  {-1, 0},  {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(StatRowOfKind(c.kind), c.row) << c.kind;
        const TStatTable t = Defaults({Stat(c.kind, 2)});
        double sold = 0;
        // Adds up the sold column over the whole table, so a product counted twice, or in a wrong
        // total, changes the sum even when its own row is right.
        for (int r = 1; r <= kStatRowCount; ++r) sold += t.Values[r - 1][0];
        // A placed product counts in its row and once in a total (rows 14..16 have none).
        const double expected = c.row == 0 ? 0 : (c.row >= 14 ? 2 : 4);
        EXPECT_DOUBLE_EQ(sold, expected) << c.kind;
    }
}

TEST(StatisticsTable, SumsRoundEachStepAndTotalsAddRoundedRows) {
    // Each addition is rounded to one decimal: 1.04 + 1.04 gives 2.0, not round(2.08).
    const TStatTable t = Defaults({Stat(400, 1.04), Stat(401, 1.04), Stat(411, 2.26), Stat(520, 4)});
    EXPECT_DOUBLE_EQ(t.Values[8][0], 2.0);   // round(round(1.04) + 1.04) = round(2.04)
    EXPECT_DOUBLE_EQ(t.Values[8][1], 0.7);   // 2.0 * 35%
    EXPECT_DOUBLE_EQ(t.Values[8][2], 5.7);   // 287.21 / 100 * 2.0 = 5.7442
    EXPECT_DOUBLE_EQ(t.Values[8][3], 3.0);   // 430.86 / 100 * 0.7 = 3.016 (imported volume)
    EXPECT_DOUBLE_EQ(t.Values[9][0], 2.3);
    // Row 8 totals the rows of its block after they were rounded: 2.0 + 2.3 = 4.3.
    EXPECT_DOUBLE_EQ(t.Values[7][0], 2.0 + 2.3);
    EXPECT_DOUBLE_EQ(t.Values[14][1], 0.7);  // 4 * 17% = 0.68
    EXPECT_DOUBLE_EQ(t.Values[0][0], 0);     // beer drinks are in no total
}

class StatisticsRegister : public dh::test::RegisterFixture {};

TEST_F(StatisticsRegister, TwoDivisionsAddUpAndUnknownKindsAreLeftOut) {
    Shared<TProduction> vodka = MakeProduct("4600000000031", 1.0L, "200");
    Shared<TProduction> beer = MakeProduct("4600000000048", 0.5L, "500");
    Shared<TProduction> other = MakeProduct("4600000000055", 1.0L, "130");
    // Pieces of a litre or half a litre: ten of them make a decalitre or half of one.
    Add(Row(1, "1", D(2021, 1, 10), 300, &vodka, dh::test::kKpp1));
    Add(Row(1, "2", D(2021, 1, 10), 200, &vodka, dh::test::kKpp2));
    Add(Row(2, "3", D(2021, 2, 1), 60, &vodka, dh::test::kKpp1));
    Add(Row(2, "4", D(2021, 5, 1), 40, &vodka, dh::test::kKpp2));
    // 400 half-litre pieces in and 200 out: 100 l sold is 10 dal, and the same amount is left.
    Add(Row(1, "5", D(2021, 3, 1), 400, &beer));
    Add(Row(2, "6", D(2021, 3, 2), 200, &beer));
    Add(Row(1, "7", D(2021, 3, 1), 500, &other));
    Add(Row(2, "8", D(2021, 3, 2), 500, &other));
    Add(Row(2, "9", D(2022, 1, 5), 70, &vodka));  // after the period
    // Keeps the first line of the register, to show that building the statistics does not reorder
    // the list the program goes on using.
    const std::string before = st.SLAllDecl->Strings(0);

    TDateTime b = 0, e = 0;
    StatPeriodOfEntry("2021 год", 2021, b, e);
    const auto stats = BuildStatistics(st, b, e);
    EXPECT_EQ(st.SLAllDecl->Strings(0), before);  // the register keeps its order
    // The product of kind 130 still has its record here; it drops out only when the table is
    // filled, because its kind has no row.
    ASSERT_EQ(stats.size(), 3u);                    // one per product, divisions together
    const TStatTable t = Defaults(stats);
    EXPECT_EQ(t.Text(2, 3), "10,00");
    EXPECT_EQ(t.Text(2, 7), "40,00");
    EXPECT_EQ(t.Text(14, 3), "10,00");
    EXPECT_EQ(t.Text(14, 4), "1,80");
    EXPECT_EQ(t.Text(14, 5), "9,20");  // 92 / 100 * 10
    EXPECT_EQ(t.Text(14, 7), "10,00");
    EXPECT_EQ(t.Text(1, 3), "10,00");  // the 130 product counts nowhere

    // The quarter comes from the entry and the year from the argument, so "2019" is ignored. The
    // period holds only the vodka sale of 1 May, 40 l or 4,00 dal, and no sale of beer.
    StatPeriodOfEntry("2 квартал 2019", 2021, b, e);  // only the second quarter of 2021
    const TStatTable q2 = Defaults(BuildStatistics(st, b, e));
    EXPECT_EQ(q2.Text(2, 3), "4,00");
    EXPECT_EQ(q2.Text(14, 3), "0,00");
}

// Both ends belong to the period: the end is the last day itself, not the day after. An entry that
// names 2020 still gives dates in 2021, the working year passed in.
TEST(StatisticsPeriod, EntriesGiveTheirPeriodInTheWorkingYear) {
    struct Case {
        const char* entry;
        TDateTime b, e;
    };
    const Case cases[] = {{"2021 год", D(2021, 1, 1), D(2021, 12, 31)},
                          {"1 квартал 2021", D(2021, 1, 1), D(2021, 3, 31)},
                          {"2 квартал 2020", D(2021, 4, 1), D(2021, 6, 30)},
                          {"3 квартал 2021", D(2021, 7, 1), D(2021, 9, 30)},
                          {"4 квартал 2020", D(2021, 10, 1), D(2021, 12, 31)}};
    for (const Case& c : cases) {
        TDateTime b = 0, e = 0;
        StatPeriodOfEntry(c.entry, 2021, b, e);
        EXPECT_EQ(b, c.b) << c.entry;
        EXPECT_EQ(e, c.e) << c.entry;
    }
    // The list offers the whole year first and then the quarters of that year; the quarter of 2020
    // is dropped.
    TStringList kv;
    for (const char* s : {"4 квартал 2020", "1 квартал 2021", "2 квартал 2021"}) kv.Add(s);
    EXPECT_EQ(StatPeriodEntries(kv, 2021), (std::vector<std::string>{"2021 год", "1 квартал 2021", "2 квартал 2021"}));
}

TEST(StatisticsPrices, ParseAcceptsBothSeparatorsAndRefusesOtherText) {
    EXPECT_DOUBLE_EQ(ParseStatPrice("1591,5"), 1591.5);
    EXPECT_DOUBLE_EQ(ParseStatPrice(" 287.21 "), 287.21);
    EXPECT_DOUBLE_EQ(ParseStatPrice("0"), 0);
    // The whole text must be a finite number: a trailing letter or a second comma is refused, and
    // so are "inf" and "nan", which the usual conversion functions would accept. Spaces around a
    // number do no harm.
    for (const char* bad : {"", "abc", "12,5р", "1,2,3", "inf", "nan"}) EXPECT_THROW(ParseStatPrice(bad), StatPriceError) << bad;
    // Prices are written with a comma and without needless zeros, so 473 has no decimals.
    EXPECT_EQ(FormatStatPrice(1591.5), "1591,5");
    EXPECT_EQ(FormatStatPrice(287.21), "287,21");
    EXPECT_EQ(FormatStatPrice(473), "473");
}

TEST(StatisticsPrices, DefaultsStoredReadBackAndEditedThroughTheTable) {
    TempDir dir;
    const std::string iniPath = dir / "Dravenholt.ini";
    TStatPrices prices(iniPath);
    ASSERT_TRUE(prices.EnsureDefaults());
    EXPECT_EQ(prices.Read(kCenaSection), ArrCenaRus);
    EXPECT_EQ(prices.Read(kCenaImpSection), ArrCenaImp);
    {
        // Opens the file with a reader of its own, which shows that the defaults are on disk. Keys
        // count from 1 and arrays from 0, so "cr2" is index 1 below.
        ini::IniFile f(iniPath);
        ASSERT_TRUE(f.Load());
        EXPECT_EQ(f.ReadString("Cena", "cr6", ""), "1591,5");
        EXPECT_EQ(f.ReadString("CenaImp", "cr16", ""), "915");
        // A section the user filled is left as it stands; "." is read too.
        f.WriteString("Cena", "cr2", "500.5");
        ASSERT_TRUE(f.Save());
    }
    ASSERT_TRUE(prices.EnsureDefaults());
    EXPECT_DOUBLE_EQ(prices.Read(kCenaSection)[1], 500.5);

    TCenaTable table(prices);
    ASSERT_TRUE(table.Show());
    EXPECT_EQ(table.Rus[1], "500,5");
    // Indexes 0 and 7 are the total rows 1 and 8; they are sums and have no price to edit.
    EXPECT_FALSE(table.Visible[0]);
    EXPECT_FALSE(table.Visible[7]);
    EXPECT_TRUE(table.Visible[1]);

    table.Imp[1] = "700";
    ASSERT_TRUE(table.Ok());
    EXPECT_DOUBLE_EQ(prices.Read(kCenaImpSection)[1], 700);
    // The imported part of 10 dal is 0.9 dal. The built-in price still gives 5,80, while the
    // stored one gives 700 / 100 * 0.9 = 6,30.
    EXPECT_EQ(Defaults({Stat(200, 10)}).Text(2, 6), "5,80");
    EXPECT_EQ(FillStatTable({Stat(200, 10)}, prices.Read(kCenaSection), prices.Read(kCenaImpSection)).Text(2, 6),
              "6,30");

    // A text that is no number: refused, nothing stored.
    table.Rus[4] = "дорого";
    std::string error;
    EXPECT_FALSE(table.Ok(&error));
    EXPECT_NE(error.find("дорого"), std::string::npos);
    EXPECT_DOUBLE_EQ(prices.Read(kCenaSection)[4], 1261);

    // Refresh shows the defaults and stores nothing: a cancelled dialog keeps the user's
    // prices, the next show reads them back; only Ok writes the defaults.
    ASSERT_TRUE(table.RefreshDefaults());
    EXPECT_EQ(table.Rus[1], "473");
    EXPECT_DOUBLE_EQ(prices.Read(kCenaSection)[1], 500.5);
    EXPECT_DOUBLE_EQ(prices.Read(kCenaImpSection)[1], 700);
    // A second table knows nothing of the texts in the first, so what it shows must come from the
    // file.
    TCenaTable again(prices);
    ASSERT_TRUE(again.Show());
    EXPECT_EQ(again.Rus[1], "500,5");
    ASSERT_TRUE(table.Ok());
    EXPECT_EQ(prices.Read(kCenaSection), ArrCenaRus);
    EXPECT_EQ(prices.Read(kCenaImpSection), ArrCenaImp);
}

TEST(StatisticsPrices, AMissingOrBadPriceStopsTheBuild) {
    TempDir dir;
    const std::string iniPath = dir / "Dravenholt.ini";
    TStatPrices prices(iniPath);
    ASSERT_TRUE(prices.EnsureDefaults());
    ini::IniFile f(iniPath);
    ASSERT_TRUE(f.Load());
    // One section gets a text that is no number and the other loses a key. Both must throw: a
    // price taken as 0 would give a plausible table with wrong values.
    f.WriteString("CenaImp", "cr3", "x");
    f.DeleteKey("Cena", "cr9");
    ASSERT_TRUE(f.Save());
    EXPECT_THROW(prices.Read(kCenaImpSection), StatPriceError);
    EXPECT_THROW(prices.Read(kCenaSection), StatPriceError);
}

TEST(StatisticsExport, WorkbookHoldsTheValuesAtTheFormCells) {
    TempDir dir;
    // 12.34 is there to be rounded: the sheet must hold 12,3.
    const TStatTable t = Defaults({Stat(200, 10, 3), Stat(500, 12.34)});
    FakeFileDialogs dialogs;
    FakeDesktop desktop;
    const std::string path = dir / "Stat14.xlsx";
    // The fake dialog answers with this path; the export must save there, report the same path and
    // open the file once.
    dialogs.Answers.push_back(path);
    std::string saved;
    ASSERT_TRUE(ExportStatistics(t, dialogs, desktop, dir.Path(), &saved));
    EXPECT_EQ(saved, path);
    ASSERT_EQ(desktop.Opened, std::vector<std::string>{path});

    const wb::Workbook book = wb::Workbook::Open(path);
    ASSERT_EQ(book.SheetCount(), 2u);
    const wb::Sheet& sh = book.SheetAt(0);
    EXPECT_EQ(sh.Name(), "стр.2_3");
    EXPECT_EQ(book.SheetAt(1).Name(), "стр.1");
    // Table row 2 stands in sheet row 27. The value columns start at 71 and are 16 sheet columns
    // wide, which gives 71, 87, 103, 119 and 135.
    EXPECT_EQ(sh.Text(27, 71), "10");
    EXPECT_EQ(sh.Text(27, 87), "0,9");
    EXPECT_EQ(sh.Text(27, 103), "47,3");
    EXPECT_EQ(sh.Text(27, 119), "5,8");
    EXPECT_EQ(sh.Text(27, 135), "3");
    EXPECT_EQ(sh.Text(26, 71), "10");
    EXPECT_EQ(sh.Text(41, 71), "12,3");
    EXPECT_EQ(sh.Text(43, 71), "0");  // empty values are written as 0
    EXPECT_EQ(sh.Text(29, 1), "ликероводочные изделия с содержанием спирта до 25% включительно");
    EXPECT_EQ(sh.Text(29, 55), "11");
    EXPECT_EQ(sh.Text(29, 63), "15.91.10.103*");
    bool merged = false;
    // A value cell covers sheet rows 27 to 28 and columns 71 to 86, so the value is found only at
    // its top left corner.
    for (const auto& m : sh.Merges()) merged |= m == wb::CellRange(27, 71, 28, 86);
    EXPECT_TRUE(merged);

    // An unbuilt table exports zeros.
    const std::string zeros = dir / "zero.xlsx";
    BuildStatWorkbookFile(TStatTable{}, zeros);
    EXPECT_EQ(wb::Workbook::Open(zeros).SheetAt(0).Text(27, 71), "0");

    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    const std::string script = dir / "read.py";
    // A second library reads the file, to show that it does not open only in the program's own
    // reader. 47.3 printed with a point means that the cell holds a number and not the text
    // "47,3". Only a missing interpreter skips this part; openpyxl itself has to be installed.
    std::ofstream(script) << "import openpyxl,sys\n"
                             "wb=openpyxl.load_workbook(sys.argv[1])\n"
                             "ws=wb['стр.2_3']\n"
                             "print(wb.sheetnames==['стр.2_3','стр.1'], ws.cell(27,71).value, ws.cell(27,103).value,"
                             " ws.cell(41,71).value, ws.cell(22,1).value)\n";
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + script + "' '" + path + "'", &out), 0) << out;
    EXPECT_EQ(out, "True 10 47.3 12.3 Наименование товарных групп\n");
}

TEST(StatisticsExport, SectionOneAndTheTitlePageNameTheOrganisation) {
    TempDir dir;
    TProgramState st;
    CreateGlobalLists(st);
    st.CurOrg.SelfName = "ООО Ромашка";
    st.CurOrg.Inn = "7701234567";
    st.CurOrg.Kpp0 = "770101001";
    st.CurOrg.Address = "Москва, Тверская, 1";
    st.CurOrg.NPhone = "(495) 000-00-00";
    st.CurOrg.Email = "shop@example.ru";
    st.CurOrg.Ruk = {"Иванов", "Иван", "Иванович"};
    // With no patronymic the joined name must end after "Мария", without a trailing space.
    st.CurOrg.Buh = {"Петрова", "Мария", ""};
    st.SLKpp->Add("770101001");
    st.SLKpp->Add("770102001");
    const TStatOrg org = StatOrgOf(st);
    EXPECT_EQ(org.Head, "Иванов Иван Иванович");
    EXPECT_EQ(org.Accountant, "Петрова Мария");
    // The lists are freed before org is used, so org must hold its own texts and not refer to the
    // state.
    FreeGlobalLists(st);

    const std::string path = dir / "Stat14.xlsx";
    BuildStatWorkbookFile(Defaults({Stat(200, 10, 3)}), path, org);
    const wb::Workbook book = wb::Workbook::Open(path);
    const wb::Sheet& sh = book.SheetAt(0);
    // Section 1 above the table, which stays where it was.
    std::map<std::string, std::string> section1;
    // Labels stand in column 1 and their values in column 55. Stopping before row 20 keeps the
    // headings of the table, at row 22, out of the map.
    for (int r = 1; r < 20; ++r)
        if (!sh.Text(r, 1).empty()) section1[sh.Text(r, 1)] = sh.Text(r, 55);
    EXPECT_EQ(section1.count("Раздел 1. Сведения об организации"), 1u);
    EXPECT_EQ(section1["Полное наименование организации"], "ООО Ромашка");
    EXPECT_EQ(section1["ИНН"], "7701234567");
    EXPECT_EQ(section1["КПП"], "770101001");
    EXPECT_EQ(section1["Адрес (место нахождения)"], "Москва, Тверская, 1");
    EXPECT_EQ(section1["Руководитель"], "Иванов Иван Иванович");
    EXPECT_EQ(section1["КПП обособленных подразделений"], "770101001, 770102001");
    EXPECT_EQ(sh.Text(22, 1), "Наименование товарных групп");
    EXPECT_EQ(sh.Text(27, 71), "10");
    // The title page: the survey, the form and who reports.
    const wb::Sheet& title = book.SheetAt(1);
    // Gathers the texts of the page's top left block, so the checks ask what it says and not in
    // which cell.
    std::vector<std::string> texts;
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 2; ++c)
            if (!title.Text(r, c).empty()) texts.push_back(title.Text(r, c));
    for (const char* want : {"ФЕДЕРАЛЬНОЕ СТАТИСТИЧЕСКОЕ НАБЛЮДЕНИЕ",
                             "Сведения о продаже и запасах алкогольной продукции", "за 20 14 год",
                             "Наименование отчитывающейся организации", "ООО Ромашка", "Москва, Тверская, 1",
                             "7701234567"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
}

TEST(StatisticsExport, CancelledSaveWritesNothing) {
    TempDir dir;
    FakeFileDialogs dialogs;
    FakeDesktop desktop;
    // An empty answer is a cancelled dialog: no file is made and nothing is opened.
    dialogs.Answers.push_back("");
    EXPECT_FALSE(ExportStatistics(Defaults({Stat(200, 1)}), dialogs, desktop, dir.Path()));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_TRUE(desktop.Opened.empty());
}
