/*
 * Checks the turnover, balance and supplier grids, the moving of a balance between divisions, and
 * the sorting of grid rows. Rows are added to the register list in memory; a fill totals them into
 * lists the caller passes in and builds the grids from those. The register list must keep its
 * order, and a balance on another day must not disturb the working quarter's figures. The move
 * tests add a database, because a move has to reach table and memory together or neither.
 */
#include <gtest/gtest.h>

#include "core/GridColors.h"
#include "core/OrgDatabase.h"
#include "register/BalanceMove.h"
#include "register/Movements.h"
#include "register/ReportGrids.h"
#include "tests/register/RegisterFixture.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::test;

namespace {

// Fixture for the grid tests. Comparing Keys before and after a fill catches a sort or an
// insertion in the shared list, which other code reads by position.
class ReportGrids : public RegisterFixture {
protected:
    // The order and keys of SLAllDecl, to show that a fill leaves them alone.
    std::vector<std::string> Keys() const { return st.SLAllDecl->Texts(); }

    // Data row of the grid whose column `col` holds `text`; -1 when none.
    static int RowOf(const TextGrid& g, int col, const std::string& text) {
        // Header and footer lie outside this range, so a total or a title cannot be taken for a
        // match. The first matching row wins.
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            if (g.Cell(col, r) == text) return r;
        return -1;
    }
};

} // namespace

TEST_F(ReportGrids, TurnoverGridsTheirColumnsUnitsAndNegativeRows) {
    // Product A gets 10 and sells 4 at the first division, then one piece moves to the second.
    // Product B gets 6 and sells 8 at the second. That makes two lines per product but three per
    // division, since A appears at the second division through the move alone.
    Add(Row(1, "1", D(2021, 4, 5), 10));
    Add(Row(2, "2", D(2021, 4, 6), 4));
    Add(Row(1, "3", D(2021, 4, 7), 6, &productB, kKpp2));
    Add(Row(2, "4", D(2021, 5, 7), 8, &productB, kKpp2));  // closing balance -2
    Add(Row(6, "5", D(2021, 5, 8), 1));
    Add(Row(7, "6", D(2021, 5, 8), 1, nullptr, kKpp2));
    Add(Row(1, "7", D(2021, 7, 1), 100));  // after the period
    const auto before = Keys();

    TMoveList perEan(true), perKpp(true);
    TextGrid sgEan, sgKpp;
    // The result tells whether the per-division grid is to be shown; with a single division left
    // it is false, as the end of the test checks.
    ASSERT_TRUE(FillFormOborot(st, st.CurDBeg, st.CurDEnd, perEan, perKpp, sgEan, sgKpp));
    EXPECT_EQ(Keys(), before);
    const auto eanKeys = perEan.Texts();

    ASSERT_EQ(sgEan.ColCount(), kTurnoverColCount);
    // The headers checked sit at the edges of the column blocks: pieces take 12 to 20, decalitres
    // 21 to 29, and the key comes last.
    EXPECT_EQ(sgEan.Cell(12, 0), "Остаток Н.П.");
    EXPECT_EQ(sgEan.Cell(18, 0), "Перемещ.-");
    EXPECT_EQ(sgEan.Cell(29, 0), "Остаток К.П.");
    EXPECT_EQ(sgEan.Cell(30, 0), "PK");
    EXPECT_EQ(sgEan.DataRowCount(), 2);
    EXPECT_EQ(sgKpp.DataRowCount(), 3);
    // Per product: no division, producer, supplier or move columns; pieces only.
    for (int c : {1, 6, 7, 8, 9, 10, 11, 18, 19, 21, 29, 30}) EXPECT_TRUE(sgEan.IsHiddenColumn(c)) << c;
    for (int c : {2, 3, 4, 5, 12, 17, 20}) EXPECT_FALSE(sgEan.IsHiddenColumn(c)) << c;
    // Per division: the move columns in pieces show after a fill.
    for (int c : {1, 18, 19, 20}) EXPECT_FALSE(sgKpp.IsHiddenColumn(c)) << c;
    for (int c : {6, 11, 21, 30}) EXPECT_TRUE(sgKpp.IsHiddenColumn(c)) << c;

    const int a = RowOf(sgEan, 4, kEanA), b = RowOf(sgEan, 4, kEanB);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(sgEan.Cell(13, a), "10,00000");
    EXPECT_EQ(sgEan.Cell(20, a), "6,00000");  // 10 - 4; the move out and in cancel for the organisation
    EXPECT_EQ(sgEan.Cell(23, a), "0,30000");  // 4 sold x 0.75 l = 0.3 dal
    // B closes at 6 - 8 = -2, and a negative closing balance turns the line yellow.
    EXPECT_EQ(sgEan.RowColor(b), clYellow);
    EXPECT_EQ(sgEan.RowColor(a), clWhite);
    EXPECT_EQ(sgEan.Cell(2, a), "11");
    // Both A and B have a line at this division and the first is returned, so this only shows that
    // the division is present.
    const int moveIn = RowOf(sgKpp, 1, kKpp2);
    ASSERT_GE(moveIn, 0);
    // The footer's first column holds the number of data rows.
    EXPECT_EQ(sgKpp.Float(0, sgKpp.FooterRow()), 3);

    // Decalitres: 21..29 without their move columns; pieces again: 12..20 without 18, 19.
    ShowTurnoverUnit(sgKpp, false);
    for (int c : {21, 26, 29}) EXPECT_FALSE(sgKpp.IsHiddenColumn(c)) << c;
    for (int c : {12, 20, 27, 28}) EXPECT_TRUE(sgKpp.IsHiddenColumn(c)) << c;
    // Columns 18 and 19 were visible right after the fill, but switching back to pieces leaves
    // them hidden.
    ShowTurnoverUnit(sgKpp, true);
    for (int c : {18, 19, 21}) EXPECT_TRUE(sgKpp.IsHiddenColumn(c)) << c;
    EXPECT_FALSE(sgKpp.IsHiddenColumn(20));

    // Group 0 covers columns 6 to 8 only; column 9 must stay as it was.
    ShowTurnoverColumnGroup(sgEan, 0, true);
    for (int c : {6, 7, 8}) EXPECT_FALSE(sgEan.IsHiddenColumn(c));
    EXPECT_TRUE(sgEan.IsHiddenColumn(9));
    ShowTurnoverColumnGroup(sgEan, 0, false);
    EXPECT_TRUE(sgEan.IsHiddenColumn(6));

    // The lists are read, never reordered; a period without movement leaves headers only.
    EXPECT_EQ(perEan.Texts(), eanKeys);
    // The grid still holds the rows of the earlier fill, so an empty list has to clear them and
    // yet keep the headers.
    EXPECT_FALSE(FillTurnoverGrid(sgEan, TMoveList(false), TurnoverColumnsEan()));
    EXPECT_EQ(sgEan.DataRowCount(), 0);
    EXPECT_EQ(sgEan.Cell(4, 0), "Код продукции EAN13");

    // One division: no per-division tab.
    st.SLKpp->Delete(1);
    EXPECT_FALSE(FillFormOborot(st, st.CurDBeg, st.CurDEnd, perEan, perKpp, sgEan, sgKpp));
}

TEST_F(ReportGrids, BalancesOnADayCountEveryRowUpToIt) {
    // On 1 July product A stands at 10 - 10 = 0. B has 3 at the first division and -7 at the
    // second, so -4 in all, because the 5 received on 2 July do not count yet.
    Add(Row(1, "1", D(2021, 4, 5), 10));
    Add(Row(2, "2", D(2021, 7, 1), 10));  // sold out on the first day of the next quarter
    Add(Row(1, "3", D(2021, 4, 5), 3, &productB));
    Add(Row(1, "4", D(2021, 7, 2), 5, &productB));  // after the day
    Add(Row(2, "5", D(2021, 5, 1), 7, &productB, kKpp2));  // a negative balance
    // The dashboard's counts of the working quarter: the balance at the second division is
    // negative at its end, none at its start.
    RecomputeMovements(st, D(2021, 4, 1), D(2021, 6, 30));
    // A copy, so that the comparison after the fill sees a change in the original. Slot 5 counts
    // negative opening balances and slot 6 negative closing ones.
    const auto quarterCounts = st.CountErr;
    ASSERT_EQ(quarterCounts[5], 0);
    ASSERT_EQ(quarterCounts[6], 1);
    const auto before = Keys();

    TMoveList perEan(true), perKpp(true), ostKpp(false);
    TextGrid sgEan, sgKpp;
    // The added 0.75 is 18:00: a time of day in the argument must neither shut out the sale of 1
    // July nor let in the receipt of the next day.
    ASSERT_TRUE(FillFormOstatki(st, D(2021, 7, 1) + 0.75, perEan, perKpp, ostKpp, sgEan, sgKpp));
    EXPECT_EQ(Keys(), before);
    EXPECT_EQ(RowOf(sgEan, 2, kEanA), -1) << "receipts and sales cancel out";
    const int b = RowOf(sgEan, 2, kEanB);
    ASSERT_GE(b, 0);
    EXPECT_EQ(sgEan.Cell(6, b), "-4,00000");
    // Decalitres: -4 pieces of half a litre are -2 l, or -0.2 dal.
    EXPECT_EQ(sgEan.Cell(7, b), "-0,20000");
    EXPECT_TRUE(sgEan.IsHiddenColumn(1));
    EXPECT_TRUE(sgEan.IsHiddenColumn(8));
    EXPECT_TRUE(sgEan.OffersFilter(4));
    EXPECT_FALSE(sgEan.OffersFilter(3));

    ASSERT_EQ(sgKpp.DataRowCount(), 2);
    EXPECT_FALSE(sgKpp.IsHiddenColumn(1));
    // Only the two balances of B remain, 3 and -7; the zero balance of A gets no entry.
    EXPECT_EQ(ostKpp.Count(), 2);
    // On the day the sale at the second division makes a negative opening balance too; the
    // dashboard's counters still show the working quarter.
    EXPECT_EQ(st.CountErr, quarterCounts);
    const TMove* m = FindBalance(ostKpp, kKpp2, kEanB);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dv.ost1, -7);
    // Slot 0 is preset to 9 to show that GetMinusOst leaves a counter that is not its own alone.
    std::array<int, 8> counters{};
    counters[0] = 9;
    st.SLOstatkiKpp->Clear();
    // The key is the division followed by the EAN13. The entry is borrowed from ostKpp, which the
    // next fill rebuilds, so the list has to be cleared before that or it would keep a stale
    // pointer.
    st.SLOstatkiKpp->Add(std::string(kKpp2) + kEanB, const_cast<TMove*>(m));
    GetMinusOst(st, counters);
    EXPECT_EQ(counters[5], 1);
    EXPECT_EQ(counters[6], 1);
    EXPECT_EQ(counters[0], 9);
    st.SLOstatkiKpp->Clear();

    // A day earlier the sale of A has not happened yet.
    FillFormOstatki(st, D(2021, 6, 30), perEan, perKpp, ostKpp, sgEan, sgKpp);
    EXPECT_GE(RowOf(sgEan, 2, kEanA), 0);

    st.SLKpp->Delete(1);
    EXPECT_FALSE(FillFormOstatki(st, D(2021, 7, 1), perEan, perKpp, ostKpp, sgEan, sgKpp));
    // The list is emptied even though there is no per-division tab, so entries for the earlier day
    // do not linger.
    EXPECT_EQ(ostKpp.Count(), 0);
}

TEST_F(ReportGrids, TheBalanceDayIsTheScreensOwnAndTheWorkingQuarterStays) {
    Add(Row(1, "1", D(2021, 4, 5), 40));
    Add(Row(2, "2", D(2021, 5, 10), 15));
    Add(Row(1, "3", D(2021, 4, 6), 12, nullptr, kKpp2));
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    // Gives opening balance, received, spent and closing balance of product A at one division,
    // read from the working quarter's list. A missing entry yields a text of its own instead of a
    // null access.
    auto quarter = [this](const char* kpp) {
        const TMove* m = FindMoveByKey(*st.SLOborotKpp, std::string(kpp) + kEanA);
        return m ? std::to_string(static_cast<double>(m->dv.ost0)) + "/" + std::to_string(static_cast<double>(m->dv.prih)) +
                       "/" + std::to_string(static_cast<double>(m->dv.rash)) + "/" +
                       std::to_string(static_cast<double>(m->dv.ost1))
                 : std::string("none");
    };
    const std::string before1 = quarter(kKpp1), before2 = quarter(kKpp2);
    // 40 received less 15 sold leaves 25. The balance on 20 April is 40, so a fill that overwrote
    // the quarter's list would be noticed.
    ASSERT_EQ(before1, "0.000000/40.000000/15.000000/25.000000");
    const int balances = st.SLOstatkiKpp->Count();

    // The balances on a day before the sale, as the balance screen forms them.
    TMoveList perEan(true), perKpp(true), ostKpp(false);
    TextGrid sgEan, sgKpp;
    ASSERT_TRUE(FillFormOstatki(st, D(2021, 4, 20), perEan, perKpp, ostKpp, sgEan, sgKpp));
    ASSERT_NE(FindBalance(ostKpp, kKpp1, kEanA), nullptr);
    EXPECT_EQ(FindBalance(ostKpp, kKpp1, kEanA)->dv.ost1, 40);
    EXPECT_EQ(sgKpp.Cell(6, RowOf(sgKpp, 1, kKpp1)), "40,00000");

    // The editor, the dashboard and the move dialogs still read the working quarter.
    EXPECT_EQ(quarter(kKpp1), before1);
    EXPECT_EQ(quarter(kKpp2), before2);
    EXPECT_EQ(st.SLOstatkiKpp->Count(), balances);
    // Given the register instead of a list, FindBalance looks in the working quarter's balances,
    // so it must still find 25 where the screen's own list has 40.
    ASSERT_NE(FindBalance(st, kKpp1, kEanA), nullptr);
    EXPECT_EQ(FindBalance(st, kKpp1, kEanA)->dv.ost1, 25);
}

TEST_F(ReportGrids, SupplierTotalsPerDivisionSupplierAndKind) {
    // Edit must change the copy alone: saler is used again below and has to keep its own KPP.
    Shared<TSaler> other = saler;
    other.Edit().sKpp = "770702001";  // the same supplier under a second KPP
    Shared<TSaler> second = saler;
    second.Edit().sInn = "5902000002";
    second.Edit().sKpp = "590201001";
    second.Edit().sName = "Второй";
    // Row with a chosen supplier, whose report date follows the given day so that both dates fall
    // inside or outside the period together.
    auto rowWith = [&](int type, const char* pk, TDateTime day, long double n, const Shared<TProduction>* p,
                       const Shared<TSaler>& s, const char* kpp = kKpp1) {
        TDeclaration r = Row(type, pk, day, n, p, kpp);
        r.sal = s;
        r.RepDate = day;
        return r;
    };
    Add(rowWith(1, "1", D(2021, 4, 5), 10, nullptr, saler));
    Add(rowWith(1, "2", D(2021, 4, 6), 4, &productB, saler));
    // The late hour checks that the whole last day belongs to the period, not just its midnight.
    Add(rowWith(3, "3", D(2021, 6, 30) + 23.0 / 24, 2, nullptr, saler));  // 23:00 on the last day
    Add(rowWith(1, "4", D(2021, 4, 7), 5, nullptr, other));
    Add(rowWith(1, "5", D(2021, 4, 8), 3, nullptr, second, kKpp2));
    Add(rowWith(3, "6", D(2021, 4, 9), 3, nullptr, second, kKpp2));  // delivered and taken back
    Add(rowWith(1, "7", D(2021, 7, 1), 50, nullptr, saler));  // outside
    Add(Row(2, "8", D(2021, 4, 10), 9));                     // a sale: no supplier line
    const auto before = Keys();

    TSalerList total(true), perFns(true);
    TextGrid sg, sgFns;
    FillFormSaler(st, st.CurDBeg, st.CurDEnd, total, perFns, sg, sgFns);
    EXPECT_EQ(Keys(), before);

    ASSERT_EQ(sg.ColCount(), 12);
    EXPECT_EQ(sg.Cell(9, 0), "Возврат востовщику, дал");
    EXPECT_TRUE(sg.IsHiddenColumn(11));
    ASSERT_EQ(sg.DataRowCount(), 3);
    // The first line receives 10 + 4 and returns 2, which leaves 12. In decalitres that is 8
    // pieces of 0.75 l and 4 of 0.5 l, together 8 l or 0.8 dal. The third line nets to zero but is
    // still listed, because goods did come and go.
    struct Line {
        const char* kpp;
        const char* inn;
        const char* skpp;
        const char* prihod;
        const char* vozvr;
        const char* itogo;
        const char* itogoDal;
    } want[] = {
        {kKpp1, kSalerInn, kSalerKpp, "14,00000", "2,00000", "12,00000", "0,80000"},
        {kKpp1, kSalerInn, "770702001", "5,00000", "0,00000", "5,00000", "0,37500"},
        {kKpp2, "5902000002", "590201001", "3,00000", "3,00000", "0,00000", "0,00000"},
    };
    for (const Line& w : want) {
        // The line is looked up by division, INN and KPP, since the order of lines is not part of
        // what is tested.
        int r = -1;
        for (int i = sg.FirstDataRow(); i <= sg.LastDataRow(); ++i)
            if (sg.Cell(1, i) == w.kpp && sg.Cell(2, i) == w.inn && sg.Cell(3, i) == w.skpp) r = i;
        ASSERT_GE(r, 0) << w.skpp;
        EXPECT_EQ(sg.Cell(5, r), w.prihod) << w.skpp;
        EXPECT_EQ(sg.Cell(6, r), w.vozvr) << w.skpp;
        EXPECT_EQ(sg.Cell(7, r), w.itogo) << w.skpp;
        EXPECT_EQ(sg.Cell(10, r), w.itogoDal) << w.skpp;
    }
    // Received in all: 14 + 5 + 3 = 22.
    EXPECT_EQ(sg.Float(5, sg.FooterRow()), 22);

    // Per kind: the first supplier's main KPP splits into "200" and "263".
    ASSERT_EQ(sgFns.ColCount(), 13);
    EXPECT_EQ(sgFns.Cell(5, 0), "Код АП");
    EXPECT_TRUE(sgFns.IsHiddenColumn(12));
    ASSERT_EQ(sgFns.DataRowCount(), 4);
    int kinds = 0;
    for (int i = sgFns.FirstDataRow(); i <= sgFns.LastDataRow(); ++i) {
        if (sgFns.Cell(3, i) != kSalerKpp) continue;
        ++kinds;
        // Product B is the one of kind 263, with 4 received and none returned. Product A has 10
        // received and 2 returned.
        EXPECT_EQ(sgFns.Cell(6, i), sgFns.Cell(5, i) == "263" ? "4,00000" : "10,00000");
        EXPECT_EQ(sgFns.Cell(7, i), sgFns.Cell(5, i) == "263" ? "0,00000" : "2,00000");
    }
    EXPECT_EQ(kinds, 2);
    // Net decalitres: 8 x 0.075 and 4 x 0.05 for the main KPP, 5 x 0.075 for the second one, and
    // zero for the other supplier. The tolerance absorbs the rounding of the fractions.
    EXPECT_NEAR(static_cast<double>(sgFns.Float(11, sgFns.FooterRow())), 0.6 + 0.2 + 0.375, 1e-9);

    // Nothing received or returned: headers only.
    FillFormSaler(st, D(2021, 1, 1), D(2021, 3, 31), total, perFns, sg, sgFns);
    // The same grids and lists are used again, so the lines of the earlier period have to be gone.
    EXPECT_EQ(sg.DataRowCount(), 0);
    EXPECT_EQ(sgFns.DataRowCount(), 0);
}

namespace {

// Register fixture with database files of its own, for moves that write to the table and to
// memory.
class BalanceMoveDb : public RegisterFixture {
protected:
    void SetUp() override {
        RegisterFixture::SetUp();
        // The INN has to be set before SetOrgPaths, which takes it, and the paths before the files
        // are created. The base SetUp runs first so that it cannot undo these values.
        st.CurOrg.Inn = "7701234560";
        SetOrgPaths(st, st.CurOrg.Inn);
        ASSERT_TRUE(CreateOrgDbFiles(st, msg));
        // Noon on a day inside the quarter, so a move without a day of its own is dated here.
        st.CurDate = D(2021, 5, 20) + 0.5;
    }
    // Runs before the fixture's members are destroyed, so the database is closed by the time root
    // goes.
    void TearDown() override { MainConnection(st).Close(); }
    db::Database& Db() { return *MainConnection(st).Get(); }
    // The condition is pasted into the query as it stands; 1 = 1 counts the whole table.
    int Count(const std::string& where) {
        db::Statement q(Db(), "SELECT COUNT(*) FROM Declaration WHERE " + where);
        q.Step();
        return static_cast<int>(q.Int(0));
    }

    TempDataRoot root;
    FakeMessenger msg;
};

} // namespace

TEST_F(BalanceMoveDb, MoveWritesOnePairAndTheRowsInMemory) {
    // The receipt goes into the table and the list separately, as nothing is loaded here. Its key
    // 41 makes the next ones 42 and 43, which shows that numbering continues from the table.
    Db().ExecOrThrow("INSERT INTO Declaration (PK, DeclType, SelfKPP, EAN13, Amount) VALUES (41, '1', '" +
                     std::string(kKpp1) + "', '" + kEanA + "', '10')");
    Add(Row(1, "41", D(2021, 4, 5), 10));
    std::string err;
    // The old division comes first and the new one second.
    ASSERT_TRUE(MoveBalanceToKpp(st, Db(), kKpp1, kKpp2, *productA, *saler, 2.5L, &err)) << err;
    // The table holds the date the loaded row has, so the next load reads the same row.
    EXPECT_EQ(Count("PK = 42 AND DeclType = '6' AND SelfKPP = '590101001' AND Amount = '2,5' AND "
                    "SalerINN = '7707083893' AND EAN13 = '4600000000017' AND inn = '500100732259' AND "
                    "ReportDate LIKE '2021-05-20%' AND DeclDate LIKE '2021-05-20%'"),
              1);
    EXPECT_EQ(Count("PK = 43 AND DeclType = '7' AND SelfKPP = '590102001' AND Amount = '2,5'"), 1);
    EXPECT_EQ(Count("1 = 1"), 3);
    ASSERT_EQ(st.SLAllDecl->Count(), 3);
    const TDeclaration& out = st.SLAllDecl->Objects(1)->Data;
    EXPECT_EQ(st.SLAllDecl->Strings(1), "42");
    EXPECT_EQ(out.TypeDecl, 6);
    EXPECT_EQ(out.RepDate, st.CurDate) << "the working date lies in the quarter";
    EXPECT_EQ(out.DeclDate, st.CurDate);
    EXPECT_EQ(out.forma, 11);
    // 2.5 pieces of 0.75 l are 1.875 l, or 0.1875 dal. The comparison is exact, so multiplying in
    // another order inside the move could upset it in the last digit.
    EXPECT_EQ(out.Vol, 0.1L * 2.5L * productA->Capacity);
    EXPECT_EQ(st.SLAllDecl->Objects(2)->Data.Vol, 0.1L * 2.5L * productA->Capacity);
    EXPECT_EQ(st.SLAllDecl->Objects(2)->Data.SelfKpp.str(), kKpp2);

    // The balances on the day after the quarter follow.
    TMoveList perEan(true), perKpp(true), ostKpp(false);
    TextGrid sgEan, sgKpp;
    FillFormOstatki(st, D(2021, 7, 1), perEan, perKpp, ostKpp, sgEan, sgKpp);
    ASSERT_NE(FindBalance(ostKpp, kKpp1, kEanA), nullptr);
    // 10 received less 2.5 moved out; the second division has just the 2.5 moved in.
    EXPECT_EQ(FindBalance(ostKpp, kKpp1, kEanA)->dv.ost1, 7.5L);
    ASSERT_NE(FindBalance(ostKpp, kKpp2, kEanA), nullptr);
    EXPECT_EQ(FindBalance(ostKpp, kKpp2, kEanA)->dv.ost1, 2.5L);

    // A working date outside the quarter dates the rows on its last day, in memory and in
    // the table alike.
    st.CurDate = D(2021, 8, 1);
    ASSERT_TRUE(MoveBalanceToKpp(st, Db(), kKpp2, kKpp1, *productA, *saler, 1, &err));
    // Each move appends its two rows, the move out first, so this one takes positions 3 and 4 with
    // keys 44 and 45.
    EXPECT_EQ(st.SLAllDecl->Objects(3)->Data.RepDate, st.CurDEnd);
    EXPECT_EQ(st.SLAllDecl->Objects(3)->Data.DeclDate, st.CurDEnd);
    EXPECT_EQ(Count("PK = 44 AND ReportDate LIKE '2021-06-30%' AND DeclDate LIKE '2021-06-30%'"), 1);

    // A move made on a day of its own is dated on that day whatever the working date.
    ASSERT_TRUE(MoveBalanceToKpp(st, Db(), kKpp1, kKpp2, *productA, *saler, 1, &err, D(2021, 7, 10) + 0.3));
    // 10 July lies outside the quarter and is kept all the same, unlike a working date. Only the
    // time, 0.3 of a day, is dropped.
    EXPECT_EQ(st.SLAllDecl->Objects(5)->Data.RepDate, D(2021, 7, 10));
    EXPECT_EQ(st.SLAllDecl->Objects(6)->Data.DeclDate, D(2021, 7, 10));
    EXPECT_EQ(Count("PK IN (46, 47) AND ReportDate LIKE '2021-07-10%' AND DeclDate LIKE '2021-07-10%'"), 2);
}

TEST_F(BalanceMoveDb, FailedMoveInWritesNothingAndKeepsMemory) {
    // Only type 7 is refused, so the move out of type 6 gets through first and there is something
    // to roll back.
    Db().ExecOrThrow("CREATE TRIGGER no_move_in BEFORE INSERT ON Declaration WHEN NEW.DeclType = '7' "
                     "BEGIN SELECT RAISE(ABORT, 'move in refused'); END");
    // This receipt is in memory only. The table starts empty, so a count of 0 afterwards means
    // that not even the move out stayed.
    Add(Row(1, "1", D(2021, 4, 5), 10));
    std::string err;
    EXPECT_FALSE(MoveBalanceToKpp(st, Db(), kKpp1, kKpp2, *productA, *saler, 3, &err));
    EXPECT_NE(err.find("move in refused"), std::string::npos) << err;
    EXPECT_EQ(Count("1 = 1"), 0) << "the move out is rolled back with the move in";
    EXPECT_EQ(st.SLAllDecl->Count(), 1);
}

TEST(ReportGridSort, NumbersAsNumbersTextsIgnoringCaseFooterStays) {
    TextGrid g(3, 1, 1, 1);
    g.SetFooter(true);
    // Row 0 is the header, rows 1 to 4 hold data and row 5 is the footer.
    g.SetRowCount(6);
    const char* rows[4][2] = {{"б", "10,5"}, {"А", "9"}, {"в", "-1"}, {"а", "9"}};
    for (int r = 0; r < 4; ++r) {
        g.SetCell(1, r + 1, rows[r][0]);
        g.SetCell(2, r + 1, rows[r][1]);
    }
    g.SetCell(1, 5, "footer");
    auto column = [&](int c) {
        std::vector<std::string> out;
        for (int r = 1; r <= 4; ++r) out.push_back(g.Cell(c, r));
        return out;
    };
    // Compared as texts, 10,5 would come before 9; the order expected here needs the decimal comma
    // read as part of a number.
    SortGridRows(g, 2, true);
    EXPECT_EQ(column(2), (std::vector<std::string>{"-1", "9", "9", "10,5"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"в", "А", "а", "б"})) << "equal values keep their order";
    // The two letters that differ only in case count as equal and keep the order the first sort
    // left. Simply reversing an ascending result would swap them.
    SortGridRows(g, 1, false);
    EXPECT_EQ(column(1), (std::vector<std::string>{"в", "б", "А", "а"}));
    EXPECT_EQ(g.Cell(1, 5), "footer");
}
