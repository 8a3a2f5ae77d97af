/*
 * Exercises balance corrections, automatic expense and transfers of balances between divisions
 * against fixture databases. A typical test inserts receipts (type 1) and sales (type 2), loads
 * them into program memory, runs one operation, and compares the table, the loaded rows and the
 * messages shown. Quantities are stored in pieces while balances are stated in dal, so pieces
 * times litres divided by 10 links the two: 20 pieces of 0.5 l are 1 dal. Failures are provoked by
 * triggers that refuse inserts, by kills spread over a run and by a full disk, after which the
 * stored data must be wholly old or wholly new.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "register/AutoExpense.h"
#include "register/BalanceCorrection.h"
#include "register/BalanceTransfer.h"
#include "platform/ini/IniFile.h"
#include "references/ProductKinds.h"
#include "register/ProcOst.h"
#include "tests/register/EditorFixture.h"
#include "tests/register/RegisterFixture.h"
#include "tests/support/Crash.h"

using namespace dh;
using namespace dh::test;

namespace {

// The two quarters of a correction: its rows are dated on the last day of kPrev, not in kCur.
// Receipts dated kQ1 lie inside kPrev and so count towards the balance at kQ1End.
constexpr const char* kPrev = "1 квартал 2021 года";
constexpr const char* kCur = "2 квартал 2021 года";
constexpr const char* kQ1 = "2021-02-10 00:00:00";
constexpr const char* kQ1End = "2021-03-31 00:00:00";

// Kind 200 of the fixture's producer at the main division.
TCorrectionQuery Query(const std::string& kind = "200 - Водка") {
    TCorrectionQuery q;
    q.PreviousCaption = kPrev;
    q.CurrentCaption = kCur;
    q.Kpp = kEdKpp1;
    q.KindEntry = kind;
    q.ProducerInn = kEdProdInn;
    q.ProducerKpp = kEdProdKpp;
    q.ProducerName = "Завод";
    return q;
}

// Runs a correction in the order the functions need: load, form the grids, then correct. sg1 is
// filled by FormCorrectionData and read again by CorrectBalance, so both must work on the same
// query and the same loaded rows.
struct Correction {
    EditorOrg o;
    TextGrid sg1, sg2;

    TCorrectionResult Run(const std::string& stated, const TCorrectionQuery& q = Query()) {
        // Decl changes the table, and this load brings the rows into memory. A test that compares
        // memory before and after must therefore also load before it takes its first reading.
        o.Load();
        FormCorrectionData(o.st, q, sg1, sg2);
        // The last row of sg1 holds the total for the kind in column 4; it is passed on as the
        // current balance to compare with the stated one.
        const std::string cur = sg1.Cell(4, sg1.RowCount() - 1);
        return CorrectBalance(o.st, o.Main(), o.Ref(), o.msg, q, cur, stated, sg1);
    }
    // The rows the correction wrote (document number O20211).
    std::string Written() {
        // Ordering by PK keeps the order of writing, so the expected strings check which product
        // was handled first as well as the amounts.
        return o.Rows(o.Main(), "SELECT DeclType, substr(ReportDate, 1, 10), SelfKPP, EAN13, Amount FROM Declaration "
                                "WHERE DeclNumber = 'O20211' ORDER BY PK");
    }
};

// Makes inserts into one table fail with a known text. An empty condition refuses each insert,
// while a WHEN clause lets earlier rows through. In SQLite, RAISE(ABORT) undoes only the failing
// statement and leaves the transaction open, so rows already written vanish only if the tested
// code rolls back. Updates and deletes are not affected.
void Refuse(EditorOrg& o, const std::string& table, const std::string& when) {
    o.Exec(table == "Declaration" ? o.Main() : o.Ref(),
           "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " " + when + " BEGIN SELECT RAISE(ABORT, 'отказ'); END");
}

} // namespace

// The earliest entry still needs a quarter to compare with, so the previous one is computed rather
// than looked up: 1 квартал 2021 steps back over the year to 4 квартал 2020, which is not in the
// list.
TEST(BalanceCorrection, QuarterChoiceFollowsTheDashboardAndComparesWithTheQuarterBefore) {
    const std::vector<std::string> entries{"1 квартал 2021 года", "2 квартал 2021 года"};
    std::string cur, prev;
    ASSERT_TRUE(CorrectionQuarters(entries, 0, cur, prev));
    EXPECT_EQ(prev, "4 квартал 2020 года");
    ASSERT_TRUE(CorrectionQuarters(entries, 1, cur, prev));
    EXPECT_EQ(cur, "2 квартал 2021 года");
    EXPECT_EQ(prev, "1 квартал 2021 года");
    // Index 2 is one past the end of the two entries and must be refused.
    EXPECT_FALSE(CorrectionQuarters(entries, 2, cur, prev));
    // The dashboard on the fourth quarter of the previous year (entry 0) selects nothing.
    EXPECT_EQ(CorrectionQuarterIndex(0), -1);
    EXPECT_EQ(CorrectionQuarterIndex(2), 1);

    // Result codes: 0 equal, 1 a positive balance where there was none, 2 a positive balance gone
    // to zero, 3 higher, 4 lower. Codes 1 and 2 apply only when the other side is positive: from 0
    // to -0.5 is plain "lower" (4), and from -1 to 0 is plain "higher" (3).
    struct Case {
        double cur, old;
        int expected;
    } cases[] = {{1, 1, 0}, {1, 0, 1}, {0, 1, 2}, {2, 1, 3}, {1, 2, 4}, {-0.5, 0, 4}, {0, -1, 3}, {0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(CompareBalances(c.cur, c.old), c.expected) << c.cur << " " << c.old;
}

// 20 pieces of 0.5 l make 10 l, or 1 dal, which is exactly the stated balance.
TEST(BalanceCorrection, EqualBalancesWriteNothing) {
    Correction c;
    c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);
    const auto r = c.Run("1");
    EXPECT_FALSE(r.Written);
    EXPECT_TRUE(c.o.msg.Saw("совпадают"));
    EXPECT_EQ(c.Written(), "");
}

// Stating zero sells each product of the chosen division in full, on the last day of the previous
// quarter. The 30 pieces of the second division must stay untouched, although they are of a
// product that is being sold here.
TEST(BalanceCorrection, NoDataSellsEachProductsWholeBalanceAtThePreviousQuarterEnd) {
    Correction c;
    c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);   // 1 dal
    c.o.Decl("1", kEdKpp1, kEdEanB, "30", kQ1, kEdSalInn, kEdSalKpp);   // 2.25 dal
    c.o.Decl("1", kEdKpp2, kEdEanB, "30", kQ1, kEdSalInn, kEdSalKpp);   // other division
    // Loaded here only to count the rows in memory before the run; Run loads again, which leaves
    // this count unchanged.
    c.o.Load();
    const int before = c.o.st.SLAllDecl->Count();
    const auto r = c.Run("0");
    ASSERT_TRUE(r.Written) << c.o.msg.LastText();
    EXPECT_EQ(c.Written(), std::string("2|2021-03-31|") + kEdKpp1 + "|" + kEdEanA + "|20\n2|2021-03-31|" + kEdKpp1 +
                               "|" + kEdEanB + "|30\n");
    EXPECT_EQ(c.o.st.SLAllDecl->Count(), before + 2) << "the written rows are loaded";
}

// A shortfall is filled by a receipt instead of a sale: 10 pieces sold without a receipt stand at
// -0.5 dal, and 10 pieces received on the quarter's last day bring the balance to 0.
TEST(BalanceCorrection, StatedZeroWithANegativeBalanceWritesOneReceipt) {
    Correction c;
    c.o.Decl("2", kEdKpp1, kEdEanA, "10", kQ1);  // -0.5 dal
    const auto r = c.Run("0");
    ASSERT_TRUE(r.Written) << c.o.msg.LastText();
    EXPECT_EQ(c.Written(), std::string("1|2021-03-31|") + kEdKpp1 + "|" + kEdEanA + "|10\n");
}

// With no product of kind 211 there is nothing to attach a receipt to, so one is created in the
// reference with an EAN starting with 28. It counts as 1 l per piece, so 1 dal becomes 10 pieces.
TEST(BalanceCorrection, AnEmptyGroupGetsAPlaceholderProductOnce) {
    Correction c;
    const auto r = c.Run("1", Query("211 - Коньяк"));
    ASSERT_TRUE(r.Written) << c.o.msg.LastText();
    const std::string ean = c.o.One(c.o.Ref(), "SELECT EAN13 FROM Production WHERE FNSCode = '211'");
    EXPECT_EQ(ean.substr(0, 2), "28");
    EXPECT_EQ(c.o.One(c.o.Ref(), "SELECT Productname FROM Production WHERE FNSCode = '211'"), "Продукция группы 211. ");
    EXPECT_EQ(c.Written(), std::string("1|2021-03-31|") + kEdKpp1 + "|" + ean + "|10\n") << "1 dal of 1 l pieces";
}

// When a sale of the product already stands on the correction date, the amount is added to it and
// no second row appears. 20 received less 4 sold leaves 16, and 4 + 16 gives the expected 20 in a
// single row.
TEST(BalanceCorrection, ASaleOnThePreviousQuarterEndIsEnlarged) {
    Correction c;
    c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);
    c.o.Decl("2", kEdKpp1, kEdEanA, "4", kQ1End);
    const auto r = c.Run("0");
    ASSERT_TRUE(r.Written) << c.o.msg.LastText();
    EXPECT_EQ(c.o.Rows(c.o.Main(), "SELECT COUNT(*), MAX(Amount) FROM Declaration WHERE DeclType = '2'"), "1|20\n");
    const TDeclaration* sale = nullptr;
    // The changed amount must also reach the loaded row, since later calculations read memory and
    // not the table.
    for (const auto& it : *c.o.st.SLAllDecl)
        if (it.Object->Data.TypeDecl == 2) sale = &it.Object->Data;
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(static_cast<double>(sale->Amount), 20.0) << "memory follows the table";
}

// Selling at the end of the first quarter can push the balance at the end of the chosen quarter
// below zero, and then the sale dated on that day yields. Without a receipt that day the row is
// deleted outright, although 20 - 18 - 30 = -28 would leave 2 of its 30 pieces. With a receipt
// that day it is only cut by the shortage: 30 - 26 = 4.
TEST(BalanceCorrection, ASaleLeftBelowZeroAtTheQuarterEndGivesWay) {
    struct Case {
        const char* name;
        bool receiptAtEnd;
        std::string sales;  // the sales dated on the chosen quarter's last day afterwards
    } cases[] = {
        {"no receipt that day: the sale goes", false, ""},
        {"a receipt that day: the sale shrinks", true, "4\n"},  // 20 - 18 + 2 - 30 = -26
    };
    for (const auto& k : cases) {
        Correction c;
        c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);
        if (k.receiptAtEnd) c.o.Decl("1", kEdKpp1, kEdEanA, "2", "2021-06-30 00:00:00", kEdSalInn, kEdSalKpp);
        const std::int64_t sale = c.o.Decl("2", kEdKpp1, kEdEanA, "30", "2021-06-30 00:00:00");
        // 1 dal at the first quarter's end, 0,9 dal (18 pieces) sold to keep 0,1.
        const auto r = c.Run("0,1");
        ASSERT_TRUE(r.Written) << k.name << ": " << c.o.msg.LastText();
        EXPECT_EQ(c.o.Rows(c.o.Main(), "SELECT Amount FROM Declaration WHERE DeclType = '2' AND "
                                       "substr(ReportDate, 1, 10) = '2021-06-30'"),
                  k.sales)
            << k.name;
        bool loaded = false;
        // The original sale is looked up by its key, because the correction has also added a sale
        // of its own; the key is still loaded only in the case where the row was shrunk.
        for (const auto& it : *c.o.st.SLAllDecl) loaded = loaded || it.Object->Data.pk.str() == std::to_string(sale);
        EXPECT_EQ(loaded, k.receiptAtEnd) << k.name << ": memory follows the table";
    }
}

// Shows how the excess over the stated balance is spread over products. 20 of A are 1 dal and 30
// of B are 2.25, together 3.25. Stating 2,25 leaves an excess of 1, which A matches exactly.
// Stating 2 leaves 1.25, taken from B alone: 12.5 l / 0.75 = 16,66667 pieces. Stating 0,25 leaves
// 3, more than either row holds, so B goes whole and the remaining 0.75 dal comes from A as 15
// pieces.
TEST(BalanceCorrection, ReductionSellsDownToTheStatedBalance) {
    const std::string a = std::string("2|2021-03-31|") + kEdKpp1 + "|" + kEdEanA + "|";
    const std::string b = std::string("2|2021-03-31|") + kEdKpp1 + "|" + kEdEanB + "|";
    struct Case {
        const char* name;
        const char *piecesA, *piecesB, *stated;  // A of 0,5 l, B of 0,75 l
        std::string written;
    } cases[] = {
        {"a row holds the excess", "20", "30", "2,25", a + "20\n"},
        {"the smallest row above the excess", "20", "30", "2", b + "16,66667\n"},
        {"the largest row below, then the rest", "20", "30", "0,25", b + "30\n" + a + "15\n"},
        {"the first row is the largest: all sold but what is stated", "45", "10", "0,25", b + "10\n" + a + "40\n"},
    };
    for (const auto& k : cases) {
        Correction c;
        c.o.Decl("1", kEdKpp1, kEdEanA, k.piecesA, kQ1, kEdSalInn, kEdSalKpp);
        c.o.Decl("1", kEdKpp1, kEdEanB, k.piecesB, kQ1, kEdSalInn, kEdSalKpp);
        const auto r = c.Run(k.stated);
        ASSERT_TRUE(r.Written) << k.name << ": " << c.o.msg.LastText();
        EXPECT_EQ(c.Written(), k.written) << k.name;
    }
}

// A reduction needs a product with a positive balance to sell from. Here there is none: the second
// case stands at -1.25 dal and asks for -2, so looking for a row to sell could go on without end.
// The run has to stop, report it and leave the table as it was.
TEST(BalanceCorrection, ReductionThatCannotEndStopsAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> sales;  // product, pieces sold without receipt
        const char* stated;
    } cases[] = {
        {"no rows, negative stated", {}, "-1"},
        {"negative balances only", {{kEdEanA, "15"}, {kEdEanB, "6,66667"}}, "-2"},  // -0.75 and -0.5 dal
    };
    for (const auto& k : cases) {
        Correction c;
        for (const auto& [ean, qty] : k.sales) c.o.Decl("2", kEdKpp1, ean, qty, kQ1);
        const std::string table = c.o.Table();
        const auto r = c.Run(k.stated);
        EXPECT_FALSE(r.Written) << k.name;
        EXPECT_TRUE(c.o.msg.Saw("не скорректировано")) << k.name << ": " << c.o.msg.LastText();
        EXPECT_EQ(c.o.Table(), table) << k.name;
    }
}

// A capacity of zero gives no way to turn pieces into dal, so such a product is passed over and
// reported by its EAN. It does not block the others: the sale of A is still written and the run
// counts as written.
TEST(BalanceCorrection, ProductsOfCapacityZeroOrLeftAtNoSaleAreListedNotWritten) {
    Correction c;
    c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);
    c.o.Decl("1", kEdKpp1, kEdEanZ, "5", kQ1, kEdSalInn, kEdSalKpp);
    const auto r = c.Run("0");
    ASSERT_TRUE(r.Written);
    EXPECT_EQ(c.Written(), std::string("2|2021-03-31|") + kEdKpp1 + "|" + kEdEanA + "|20\n");
    ASSERT_EQ(r.Skipped.size(), 1u);
    EXPECT_NE(r.Skipped[0].find(kEdEanZ), std::string::npos);
    EXPECT_TRUE(c.o.msg.Saw(kEdEanZ));
}

TEST(BalanceCorrection, AFailedWriteLeavesTableAndMemoryUnchanged) {
    Correction c;
    c.o.Decl("1", kEdKpp1, kEdEanA, "20", kQ1, kEdSalInn, kEdSalKpp);
    c.o.Decl("1", kEdKpp1, kEdEanB, "30", kQ1, kEdSalInn, kEdSalKpp);
    // Only the second product is refused, so the first sale has already been inserted when the
    // failure comes and the test really depends on a rollback.
    Refuse(c.o, "Declaration", std::string("WHEN NEW.EAN13 = '") + kEdEanB + "'");
    c.o.Load();
    const std::string table = c.o.Table(), memory = c.o.Memory();
    const auto r = c.Run("0");
    EXPECT_FALSE(r.Written);
    EXPECT_TRUE(c.o.msg.Saw("отказ"));
    EXPECT_EQ(c.o.Table(), table) << "the first product's sale is rolled back";
    EXPECT_EQ(c.o.Memory(), memory);
}

// The kept part is the percentage of the balance cut down to whole pieces, and the rest is sold.
// At 50 percent, 7 pieces give 3.5, so 3 are kept and 4 sold; 1.5 gives 0.75, which is cut to 0,
// so the full 1.5 is sold. A kind without a percentage keeps nothing, and a negative balance stays
// as it is with nothing sold.
TEST(AutoExpense, SplitBalanceKeepsThePercentOfTheKind) {
    struct Case {
        const char* ean;
        const char* kind;
        double balance, sold, kept;
    } cases[] = {
        {"4600000000017", "200", 7, 4, 3},      // whole pieces kept
        {"2700000000017", "200", 1.5, 1.5, 0},  // 0.75 kept is below 1
        {"2900000000017", "200", 10, 10, 0},    // always sold
        {"4600000000017", "211", 5, 5, 0},      // kind not in the list
        {"4600000000017", "200", -3, 0, -3},    // nothing held, nothing sold
    };
    TProgramState st;
    CreateGlobalLists(st);
    st.SLProcOst = std::make_unique<TStringList>();
    st.SLProcOst->Add("200=50");
    for (const auto& c : cases) {
        TMove m;
        TProduction p = MakeProduct(c.ean, 0.5L, c.kind);
        m.product = p;
        m.dv.ost1 = c.balance;
        long double sold = 0, kept = 0, keptDal = 0, soldDal = 0;
        // Besides filling the four results, the call overwrites the movement's closing balance
        // with the kept part, so a second call on the same m would split what is left.
        SplitBalance(st, m, sold, kept, keptDal, soldDal, 0.5L);
        EXPECT_DOUBLE_EQ(static_cast<double>(sold), c.sold) << c.ean << " " << c.balance;
        EXPECT_DOUBLE_EQ(static_cast<double>(kept), c.kept) << c.ean << " " << c.balance;
        // One piece of 0.5 l is 0.05 dal, hence the factor.
        EXPECT_DOUBLE_EQ(static_cast<double>(soldDal), c.sold * 0.05) << c.ean;
        EXPECT_DOUBLE_EQ(static_cast<double>(m.dv.ost1), c.kept);
    }
    FreeGlobalLists(st);
}

// Sales typed in the editor but not yet saved must reduce what can be sold, or the same pieces
// would be sold twice: 10 received less 4 unsaved leaves 6. The product at -3 still gets a row,
// with an amount of zero.
TEST(AutoExpense, SellsWhatIsHeldCountingUnsavedSalesOnTheQuarterEndWhenTheDateIsOutside) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanB, "3", "2021-04-22 00:00:00");  // B: -3 held
    TMoveEditor& e = o.Open();
    e.ChangeTab(fRashod);
    const int unsaved = e.AddRow();
    ASSERT_TRUE(e.SetCellText(6, unsaved, kEdEanA));
    ASSERT_TRUE(e.SetCellText(8, unsaved, "4"));
    // The first of August lies outside the quarter being edited, so the new rows take the
    // quarter's last day, 30.06.2021, instead of the working date.
    e.SetWorkDate(EncodeDate(2021, 8, 1));
    std::vector<TMove> moves = e.CurrentMovements();
    auto lines = AutoExpenseLines(o.st, moves);
    ASSERT_EQ(lines.size(), 2u);
    const int added = e.AddExpenseRows(lines);
    ASSERT_EQ(added, 2);
    TextGrid& g = e.Current();
    // Collected by EAN so that the check does not depend on the order in which the rows were
    // added; starting after the unsaved row leaves the typed one out.
    std::map<std::string, std::string> sold;
    for (int r = unsaved + 1; r <= g.LastDataRow(); ++r) {
        EXPECT_EQ(g.Cell(4, r), "30.06.2021");
        sold[g.Cell(6, r)] = g.Cell(8, r);
    }
    EXPECT_EQ(sold[kEdEanA], "6,00000") << "10 held less the unsaved 4";
    EXPECT_EQ(sold[kEdEanB], "0,00000") << "a negative balance sells nothing";
    // The typed row plus the two added ones.
    EXPECT_EQ(e.CountNew(), 3);
}

// The sale and the kept balance share a fixed amount, 5 + 10 - 3 = 12, and editing either cell
// recomputes the other. Selling 4 keeps 8, and keeping 5 sells 7. Entries out of range are limited
// so that both cells stay within 0 to 12: keeping 30 becomes 12 kept and 0 sold.
TEST(AutoExpense, ManualGridKeepsExpenseAndBalanceWithinWhatIsAvailable) {
    TMove m;
    m.product = MakeProduct(kEdEanA, 0.5L);
    m.SelfKpp = kEdKpp1;
    m.dv.ost0 = 5;
    m.dv.prih = 10;
    m.dv.rash = 3;
    m.dv.ost1 = 12;
    TextGrid g;
    FillAddOstGrid({m}, g);
    ASSERT_EQ(g.DataRowCount(), 1);
    const int r = g.FirstDataRow();
    struct Case {
        int col;
        const char* typed;
        const char* current;
        const char* kept;
    } cases[] = {
        {aoCurrent, "4", "4,00", "8,00"}, {aoCurrent, "-20", "12,00", "0,00"}, {aoOst1, "5", "7,00", "5,00"},
        {aoOst1, "30", "0,00", "12,00"},
    };
    // The cases run one after another on the same row, so each edit must start from the available
    // 12 and not from what the previous edit left.
    for (const auto& c : cases) {
        ASSERT_TRUE(AddOstCellValidate(g, c.col, r, c.typed));
        EXPECT_EQ(g.Cell(aoCurrent, r), c.current) << c.typed;
        EXPECT_EQ(g.Cell(aoOst1, r), c.kept) << c.typed;
    }
    // Only the sale and the kept balance can be edited; the expense already recorded is refused.
    EXPECT_FALSE(AddOstCellValidate(g, aoRash, r, "1"));
    AddOstCellValidate(g, aoCurrent, r, "2");
    // The result carries the balance to keep, keyed by division and EAN, not the amount to sell.
    // ManualExpenseLines turns it back into a sale by subtracting it from the closing balance: 12
    // - 10 = 2.
    const auto entries = AddOstResult(g);
    ASSERT_EQ(entries, std::vector<std::string>{std::string(kEdKpp1) + kEdEanA + "=10,00"});
    const auto lines = ManualExpenseLines({m}, entries);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(lines[0].Sold), 2.0);
}

namespace {
// Settings store held in two maps, so a test can look at what was written and preset what will be
// read. The comma expressions store the value first and then return true, meaning success.
struct MemoryProcOst : TProcOstStore {
    std::map<std::string, std::string> params, section;
    bool WriteParameter(const std::string& k, const std::string& v) override { return params[k] = v, true; }
    std::vector<std::string> ReadProcOst() override {
        std::vector<std::string> out;
        for (const auto& [k, v] : section) out.push_back(k + "=" + v);
        return out;
    }
    bool WriteProcOst(const std::string& k, const std::string& v) override { return section[k] = v, true; }
};
} // namespace

// Type 1 takes one percentage per form, saved here as 30 for form 11 and 10 for form 12, and the
// list spreads them over kinds: 200 gets 30 and 500 gets 10. Type 2 takes the percentages stored
// per kind instead.
TEST(AutoExpense, PercentSettingsByFormOrByKind) {
    TProgramState st;
    CreateGlobalLists(st);
    MemoryProcOst store;
    ASSERT_TRUE(SaveProcOst(st, store, 30, 11));
    ASSERT_TRUE(SaveProcOst(st, store, 10, 12));
    SelectProcOstType(st, store, 1);
    EXPECT_EQ(store.params["TypeOst"], "1");
    EXPECT_EQ(store.params["ProcOst_11"], "30");
    EXPECT_EQ(st.SLProcOst->ValueFromIndex(st.SLProcOst->IndexOfName("200")), "30");
    EXPECT_EQ(st.SLProcOst->ValueFromIndex(st.SLProcOst->IndexOfName("500")), "10");

    store.section["200"] = "45";
    SelectProcOstType(st, store, 2);
    // Switching the type replaces the list and does not merge into it: only the single stored kind
    // remains.
    EXPECT_EQ(st.SLProcOst->Count(), 1);
    TMove a, b;
    a.product = MakeProduct(kEdEanA, 0.5L, "500");
    b.product = MakeProduct(kEdEanB, 0.5L, "200");
    TextGrid kinds;
    // Movements of the same kind share one row, so three movements give two rows. They come out
    // ordered by code, with 200 first although 500 was passed first.
    FillProcentKinds(st, {a, b, a}, kinds);
    ASSERT_EQ(kinds.DataRowCount(), 2);
    EXPECT_EQ(kinds.Cell(1, 1), "200");
    EXPECT_EQ(kinds.Cell(3, 1), "45");
    EXPECT_TRUE(ShowForm12Percent(kinds));
    // Row 2 is kind 500, which has no stored percentage until StoreProcentKinds writes the grid
    // back.
    kinds.SetCell(3, 2, "20");
    ASSERT_TRUE(StoreProcentKinds(st, store, kinds));
    EXPECT_EQ(store.section["500"], "20");

    EXPECT_FALSE(ShowForm11Percent("500100732259")) << "an individual entrepreneur has no form 11 percent";
    // A taxpayer number has 10 digits for an organisation and 12 for an individual entrepreneur,
    // and the choice follows from that.
    EXPECT_TRUE(ShowForm11Percent("7701234560"));
    FreeGlobalLists(st);
}

// A setting has to be stored before memory changes. If memory were changed first, a refused write
// would leave the program working with percentages that are gone after a restart.
TEST(AutoExpense, APercentSettingThatCannotBeStoredLeavesMemoryAsItWas) {
    struct RefusingStore : MemoryProcOst {
        bool WriteParameter(const std::string&, const std::string&) override { return false; }
    };
    TProgramState st;
    CreateGlobalLists(st);
    st.ProcOst11 = 5;
    st.ProcOst12 = 7;
    st.TypeOst = 1;
    FillProcOstList(st);
    const int before = st.SLProcOst->Count();
    RefusingStore store;
    // Gives the per-kind section one entry, so a list wrongly reread for type 2 would differ in
    // count from the one built from the two form percentages.
    store.section["200"] = "45";
    EXPECT_FALSE(SaveProcOst(st, store, 30, 11));
    EXPECT_FALSE(SaveProcOst(st, store, 10, 12));
    EXPECT_FALSE(SelectProcOstType(st, store, 2));
    EXPECT_EQ(st.ProcOst11, 5);
    EXPECT_EQ(st.ProcOst12, 7);
    EXPECT_EQ(st.TypeOst, 1);
    EXPECT_EQ(st.SLProcOst->Count(), before);
}

// The mark is 5 when the closing balance of that division and EAN is below zero. Both a positive
// balance and a pair missing from the list give -1, so the caller cannot tell those two apart.
TEST(AutoExpense, NegativeBalanceMarksTheSale) {
    TMoveList moves(true);
    auto* m = new TMove;
    m->dv.ost1 = -1;
    moves.Add(std::string(kEdKpp1) + kEdEanA, m);
    auto* n = new TMove;
    n->dv.ost1 = 2;
    moves.Add(std::string(kEdKpp1) + kEdEanB, n);
    EXPECT_EQ(NegativeBalanceMark(moves, kEdKpp1, kEdEanA), 5);
    EXPECT_EQ(NegativeBalanceMark(moves, kEdKpp1, kEdEanB), -1);
    EXPECT_EQ(NegativeBalanceMark(moves, kEdKpp2, kEdEanA), -1);
}

namespace {
// Runs a transfer dated 1 April 2021. Load comes first because the balances are taken from memory,
// while the result is written to the main and reference databases.
struct Transfer {
    EditorOrg o;
    bool Run(const std::string& from = kEdKpp1) {
        o.Load();
        return MoveOstKpp(o.st, o.Main(), o.Ref(), o.msg, &o.bar, from, kEdKpp2, EncodeDate(2021, 4, 1));
    }
    std::string Rows() {
        // The fixture's own rows carry the number Н-1, so leaving it out shows just what the
        // transfer wrote, in order of writing.
        return o.Rows(o.Main(), "SELECT DeclType, SelfKPP, substr(ReportDate, 1, 10), DeclNumber, EAN13, Amount, "
                                "SalerINN, SalerKPP FROM Declaration WHERE DeclNumber <> 'Н-1' ORDER BY PK");
    }
};
} // namespace

// Each product gives a pair: a sale at the source and an equal receipt at the target. A negative
// balance keeps its sign in both, so selling -3 lifts the source from -3 to 0 and receiving -3
// takes the target to -3. The total over both divisions does not change.
TEST(BalanceTransfer, MovesEveryBalanceNegativeOnesTooWithOneSupplier) {
    Transfer t;
    t.o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    t.o.Decl("2", kEdKpp1, kEdEanB, "3", "2021-06-30 00:00:00");
    ASSERT_TRUE(t.Run()) << t.o.msg.LastText();
    const std::string k1 = kEdKpp1, k2 = kEdKpp2, a = kEdEanA, b = kEdEanB;
    EXPECT_EQ(t.Rows(), "2|" + k1 + "|2021-04-01|списание c КПП|" + a + "|10|NULL|NULL\n" +
                            "1|" + k2 + "|2021-04-01|поступление на КПП|" + a + "|10|1234567809|123400002\n" +
                            "2|" + k1 + "|2021-04-01|списание c КПП|" + b + "|-3|NULL|NULL\n" +
                            "1|" + k2 + "|2021-04-01|поступление на КПП|" + b + "|-3|1234567809|123400002\n");
    EXPECT_TRUE(t.o.msg.Saw("Перенос остатков с КПП 590101001 на КПП 590102001 выполнен успешно"));
    // The second run finds the balances moved to the target: move them back.
    ASSERT_TRUE(t.Run(kEdKpp2));
    // After two transfers there is still one supplier and one licence: an existing supplier is
    // reused, not inserted again.
    EXPECT_EQ(t.o.One(t.o.Ref(), "SELECT COUNT(*) FROM Saler WHERE OrgINN = '1234567809'"), "1");
    EXPECT_EQ(t.o.One(t.o.Ref(), "SELECT COUNT(*) FROM Saler_license WHERE saler_pk = '1234567809'"), "1");
}

// Covers failure at three depths: before anything is written, while the supplier is created, and
// after the first product's rows are in. The supplier lives in the reference database and the rows
// in the main one, so the last case needs both to be undone together.
TEST(BalanceTransfer, FailuresWriteNothingAndSayWhy) {
    struct Case {
        const char* name;
        const char* table;  // "" for none
        std::string when;
        const char* message;
    } cases[] = {
        {"no balances", "", "", "На КПП 590101001 нет остатков"},
        {"supplier not created", "Saler", "", "Ошибка переноса данных"},
        {"second product refused", "Declaration", std::string("WHEN NEW.EAN13 = '") + kEdEanB + "'",
         "Ошибка переноса данных"},
    };
    for (const auto& c : cases) {
        Transfer t;
        if (std::string(c.name) != "no balances") {
            t.o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
            t.o.Decl("1", kEdKpp1, kEdEanB, "5", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
        }
        if (*c.table) Refuse(t.o, c.table, c.when);
        t.o.Load();
        // Memory is read after a load, since Run loads again; otherwise the comparison would show
        // the effect of loading rather than of the transfer.
        const std::string table = t.o.Table(), memory = t.o.Memory();
        EXPECT_FALSE(t.Run()) << c.name;
        EXPECT_TRUE(t.o.msg.Saw(c.message)) << c.name << ": " << t.o.msg.LastText();
        EXPECT_EQ(t.o.Table(), table) << c.name;
        EXPECT_EQ(t.o.Memory(), memory) << c.name;
        // The supplier is written in the rows' transaction: a refused row leaves no supplier.
        EXPECT_EQ(t.o.One(t.o.Ref(), "SELECT COUNT(*) FROM Saler_license WHERE saler_pk = '1234567809'"), "0")
            << c.name;
        EXPECT_EQ(t.o.One(t.o.Ref(), "SELECT COUNT(*) FROM Saler WHERE OrgINN = '1234567809'"), "0") << c.name;
    }
}

namespace {

// The state a transfer leaves: rows written, transfer suppliers and licences in the
// reference; both files pass the integrity check.
std::string TransferState(EditorOrg& o) {
    EXPECT_TRUE(o.Main().IntegrityCheck());
    EXPECT_TRUE(o.Ref().IntegrityCheck());
    // Reads as rows, suppliers and licences: "0|0|0" is untouched and "4|1|1" complete. Anything
    // between, such as rows without their supplier, is a torn transfer.
    const std::string s = o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE DeclNumber <> 'Н-1'") + "|" +
                          o.One(o.Ref(), "SELECT COUNT(*) FROM Saler WHERE OrgINN = '1234567809'") + "|" +
                          o.One(o.Ref(), "SELECT COUNT(*) FROM Saler_license WHERE saler_pk = '1234567809'");
    // Both connections are closed so that the next round can put the saved files back without an
    // open handle on them; Main() and Ref() open them again when asked.
    MainConnection(o.st).Close();
    RefConnection(o.st).Close();
    return s;
}

} // namespace

TEST(BalanceTransfer, KilledAtAnyMomentLeavesNothingOrEverything) {
    Transfer t;
    for (int i = 0; i < 12; ++i)
        t.o.Decl("1", kEdKpp1, i % 2 ? kEdEanA : kEdEanB, std::to_string(i + 1), "2021-04-20 00:00:00", kEdSalInn,
                 kEdSalKpp);
    t.o.Load();
    // Has to come before the snapshot, so that each restore brings back the databases in the form
    // this call leaves them.
    UsePlainDatabases(t.o.st);
    const FileSnapshot before({t.o.st.FileDataBase, t.o.st.FileRefBase});
    // The balances are handed over directly, so a round covers only the writing. Two products with
    // two rows each give the 4 rows of a complete state, whatever the twelve receipts add up to.
    TStringList list;
    list.Add(std::string(kEdEanA) + "=6");
    list.Add(std::string(kEdEanB) + "=6");
    KillAtSpreadMoments(
        12, [&] { before.Restore(); },
        [&](const std::function<void()>& ready) {
            // Both databases are opened before ready() is called, which puts the kills into the
            // transfer itself and not into the opening.
            db::Database& main = t.o.Main();
            db::Database& ref = t.o.Ref();
            ready();
            if (!TransferKppBalances(t.o.st, main, ref, t.o.msg, nullptr, list, kEdKpp1, kEdKpp2,
                                     EncodeDate(2021, 4, 1)))
                throw std::runtime_error(t.o.msg.LastText());
        },
        [&](bool finished) {
            // A killed run may end in either complete state, but a run that finished must show the
            // new one; without that second check, a transfer that wrote nothing would pass.
            const std::string state = TransferState(t.o);
            EXPECT_TRUE(state == "0|0|0" || state == "4|1|1") << state;
            if (finished) {
                EXPECT_EQ(state, "4|1|1");
            }
        });
}

TEST(BalanceTransfer, AFullDiskShowsTheErrorAndKeepsBothDatabases) {
    Transfer t;
    t.o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    t.o.Load();
    // The connections are closed before the files are copied, so the copies are complete and
    // nothing still writes to the old place.
    MainConnection(t.o.st).Close();
    RefConnection(t.o.st).Close();
    SmallDisk disk(t.o.root / "disk", "8m");
    // Mounting needs rights the machine may not give, so the test is skipped there instead of
    // failing.
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    // Both files moved onto the small disk, which is then full.
    for (std::string* file : {&t.o.st.FileDataBase, &t.o.st.FileRefBase}) {
        const std::string moved = t.o.root / ("disk/" + std::filesystem::path(*file).filename().string());
        std::filesystem::copy_file(*file, moved);
        *file = moved;
    }
    MainConnection(t.o.st).Set(t.o.st.FileDataBase, t.o.st.CurOrg.Inn);
    RefConnection(t.o.st).Set(t.o.st.FileRefBase, t.o.st.Settings.RefDbPassword);
    // Taken before the disk is filled. It also closes the connections, so the transfer has to open
    // both databases on the full disk.
    const std::string before = TransferState(t.o);
    disk.Fill();
    EXPECT_FALSE(MoveOstKpp(t.o.st, t.o.Main(), t.o.Ref(), t.o.msg, &t.o.bar, kEdKpp1, kEdKpp2,
                            EncodeDate(2021, 4, 1)));
    EXPECT_EQ(t.o.msg.Log.back().Kind, mkError);
    EXPECT_TRUE(t.o.msg.Saw("Ошибка переноса данных"));
    EXPECT_FALSE(t.o.msg.Saw("выполнен успешно"));
    EXPECT_EQ(TransferState(t.o), before);
}

// The placeholder product of an empty group is written in the correction's transaction:
// a refused receipt leaves no product behind, a kill at any moment both or neither.
TEST(BalanceCorrection, APlaceholderProductIsStoredOnlyWithItsReceipt) {
    {
        // The empty condition refuses each insert into Declaration, so the correction fails at the
        // receipt, and the product created for it must disappear from the reference as well.
        Correction c;
        Refuse(c.o, "Declaration", "");
        const auto r = c.Run("1", Query("211 - Коньяк"));
        EXPECT_FALSE(r.Written);
        EXPECT_EQ(c.o.msg.Log.back().Kind, mkError);
        EXPECT_EQ(c.o.One(c.o.Ref(), "SELECT COUNT(*) FROM Production WHERE FNSCode = '211'"), "0");
        EXPECT_EQ(c.Written(), "");
    }
    Correction c;
    c.o.Load();
    const TCorrectionQuery q = Query("211 - Коньяк");
    FormCorrectionData(c.o.st, q, c.sg1, c.sg2);
    // The grids and the current balance are prepared once, outside the killed part, because only
    // CorrectBalance writes. The restored files match them again in each round.
    const std::string cur = c.sg1.Cell(4, c.sg1.RowCount() - 1);
    UsePlainDatabases(c.o.st);
    const FileSnapshot before({c.o.st.FileDataBase, c.o.st.FileRefBase});
    KillAtSpreadMoments(
        12, [&] { before.Restore(); },
        [&](const std::function<void()>& ready) {
            db::Database& main = c.o.Main();
            db::Database& ref = c.o.Ref();
            ready();
            if (!CorrectBalance(c.o.st, main, ref, c.o.msg, q, cur, "1", c.sg1).Written)
                throw std::runtime_error(c.o.msg.LastText());
        },
        [&](bool finished) {
            EXPECT_TRUE(c.o.Main().IntegrityCheck());
            EXPECT_TRUE(c.o.Ref().IntegrityCheck());
            // Placeholder products, then declaration rows. No receipts were inserted beforehand,
            // so the only whole states are "0|0" and "1|1"; "1|0" would be a product without its
            // receipt.
            const std::string state = c.o.One(c.o.Ref(), "SELECT COUNT(*) FROM Production WHERE FNSCode = '211'") +
                                      "|" + c.o.One(c.o.Main(), "SELECT COUNT(*) FROM Declaration");
            MainConnection(c.o.st).Close();
            RefConnection(c.o.st).Close();
            EXPECT_TRUE(state == "0|0" || state == "1|1") << state;
            if (finished) {
                EXPECT_EQ(state, "1|1");
            }
        });
}

// The kept percentages per kind go to the settings file in one rewrite: a kill leaves all
// of them old or all new, and a failed write says so and changes nothing in memory.
TEST(AutoExpense, PercentagesPerKindAreStoredAllOrNone) {
    TempDir dir;
    const std::string ini = dir / "Dravenholt.ini";
    const std::string old = "[Parameters]\r\nTypeOst=2\r\n[ProcOst]\r\n200=10\r\n500=10\r\n510=10\r\n";
    TProgramState st;
    CreateGlobalLists(st);
    FillFNSCodeList(st);
    st.TypeOst = 2;
    TextGrid kinds;
    std::vector<TMove> moves;
    // Seven kinds against three in the old file, so the rewrite both changes existing entries and
    // adds new ones, and a partly written section would match neither the old nor the new state.
    for (const char* code : {"200", "211", "212", "229", "500", "510", "520"}) {
        TMove m;
        m.product = MakeProduct(kEdEanA, 0.5L, code);
        moves.push_back(m);
    }
    FillProcentKinds(st, moves, kinds);
    for (int r = kinds.FirstDataRow(); r <= kinds.LastDataRow(); ++r) kinds.SetCell(3, r, "40");
    // Reads the file afresh on each call, so the comparison rests on what reached the disk and not
    // on the grid or the list in memory.
    auto percents = [&] {
        ini::IniFile f(ini);
        EXPECT_TRUE(f.Load());
        std::string s;
        for (const std::string& v : f.ReadSectionValues("ProcOst")) s += v + ";";
        return s;
    };
    WriteFileBytes(ini, old);
    const std::string oldState = percents();
    std::string newState;
    KillAtSpreadMoments(
        12, [&] { WriteFileBytes(ini, old); },
        [&](const std::function<void()>& ready) {
            TIniProcOstStore store(ini);
            ready();
            if (!StoreProcentKinds(st, store, kinds)) throw std::runtime_error("not stored");
        },
        [&](bool finished) {
            const std::string now = percents();
            // The complete new state is taken from a finished run instead of being spelled out;
            // the checks after the loop make sure it really holds the new percentages.
            if (finished && newState.empty()) newState = now;  // the first run is not killed
            EXPECT_TRUE(now == oldState || now == newState) << now;
            if (finished) {
                EXPECT_EQ(now, newState);
            }
        });
    EXPECT_NE(newState.find("211=40;"), std::string::npos) << newState;
    EXPECT_NE(newState.find("500=40;"), std::string::npos) << newState;

    // A settings file that cannot be rewritten: false, memory as it was.
    SmallDisk disk(dir / "disk", "1m");
    if (disk.Mounted()) {
        const std::string full = dir / "disk/Dravenholt.ini";
        WriteFileBytes(full, old);
        disk.Fill();
        // Starting from an empty list makes a change visible: if the percentages were taken over
        // despite the failed write, the count would no longer be 0.
        st.SLProcOst->Clear();
        TIniProcOstStore store(full);
        EXPECT_FALSE(StoreProcentKinds(st, store, kinds));
        EXPECT_EQ(st.SLProcOst->Count(), 0);
        // Compared byte by byte, so a settings file cut short or left empty by the failed rewrite
        // would be noticed.
        EXPECT_EQ(ReadFileBytes(full), old);
    }
    FreeGlobalLists(st);
}
