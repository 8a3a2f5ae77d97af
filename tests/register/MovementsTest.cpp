#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RowChecks.h"
#include "platform/text/Text.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

constexpr long double kEps = 1e-12L;

TEST(Rounding, FiveDecimalsHalfAwayFromZeroWithTolerance) {
    struct Case {
        long double in, out;
    } cases[] = {
        {1.234565L, 1.23457L},       // the nearest long double lies just below the half
        {-2.5000049L, -2.5L},
        {0.1234549L, 0.12345L},      // remainder 0.49 of the last unit
        {0.12345496L, 0.12346L},     // 0.496 counts as a half
        {-0.12345496L, -0.12346L},
        {0.123455L, 0.12346L},       // an exact half goes away from zero
        {-0.123455L, -0.12346L},
        {0.1234548L, 0.12345L},
        {2.0L, 2.0L},
        {0.0L, 0.0L},
        {-0.000004L, 0.0L},
        {123456789.000005L, 123456789.00001L},
    };
    for (const auto& c : cases) EXPECT_NEAR(OkruglDataDecl(c.in), c.out, kEps) << static_cast<double>(c.in);
}

TEST(Rounding, RemainderTiesGoToEvenAtTwoDecimals) {
    // The remainder of the last unit is rounded to two decimals first: 0.495 -> 0.50
    // (a half), 0.485 -> 0.48 (not a half).
    EXPECT_NEAR(RoundToFraction(10, 0.0495L), 0.1L, kEps);
    EXPECT_NEAR(RoundToFraction(10, 0.0485L), 0.0L, kEps);
    EXPECT_NEAR(RoundToFraction(100, 7.125L), 7.13L, kEps);
    EXPECT_NEAR(RoundToFraction(100, -7.125L), -7.13L, kEps);
    EXPECT_NEAR(RoundToFraction(1, 2.5L), 3.0L, kEps);
}

TEST(Rounding, MatchesTheRuleBitForBitOnBothSigns) {
    // The rule as written: the parts by modf, the remainder of the last unit rounded to two
    // decimals and compared with a half.
    auto rule = [](long double divisor, long double x) {
        long double whole = 0, i = 0;
        const long double frac = std::modf(x, &whole);
        if (frac == 0) return x;
        const long double rest = std::modf(frac * divisor, &i);
        const long double half = std::rint(rest * 100.0L) / 100.0L;
        if (half >= 0.5L) i += 1;
        else if (half <= -0.5L) i -= 1;
        return whole + i / divisor;
    };
    auto bits = [](long double v) {
        unsigned char b[10];
        std::memcpy(b, &v, sizeof b);
        return std::string(reinterpret_cast<const char*>(b), sizeof b);
    };
    std::uint64_t seed = 12345;
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (int k = 0; k < 20000; ++k) {
        // Quantities of five decimals, decalitres of them, and values of any size.
        long double x = k % 3 == 0   ? static_cast<long double>(next() >> 30) / 100000.0L
                        : k % 3 == 1 ? static_cast<long double>(next() >> 40) * 0.1L * 0.75L
                                     : std::ldexp(static_cast<long double>(next() >> 11), static_cast<int>(next() % 90) - 60);
        for (const long double divisor : {100000.0L, 10.0L, 1.0L, 0.1L}) {
            for (const long double v : {x, -x}) {
                SCOPED_TRACE(testing::Message() << static_cast<double>(divisor) << " " << static_cast<double>(v));
                EXPECT_EQ(bits(RoundToFraction(divisor, v)), bits(rule(divisor, v)));
            }
        }
    }
    EXPECT_TRUE(std::signbit(OkruglDataDecl(-0.0L)));
    EXPECT_TRUE(std::isnan(OkruglDataDecl(NAN)));
    EXPECT_EQ(OkruglDataDecl(-1e19L), -1e19L);
}

TEST(DayInPeriod, WholeDaysBothBoundsIncluded) {
    const TDateTime start = EncodeDate(2021, 4, 1), end = EncodeDate(2021, 6, 30);
    EXPECT_TRUE(DayInPeriod(start, start, end));
    EXPECT_TRUE(DayInPeriod(EncodeDateTime(2021, 6, 30, 23, 59, 59), start, end));
    EXPECT_TRUE(DayInPeriod(end, EncodeDateTime(2021, 4, 1, 12, 0, 0), EncodeDateTime(2021, 6, 30, 8, 0, 0)));
    EXPECT_FALSE(DayInPeriod(EncodeDateTime(2021, 3, 31, 23, 59, 59), start, end));
    EXPECT_FALSE(DayInPeriod(EncodeDate(2021, 7, 1), start, end));
}

TEST(FormOfProductCode, Table) {
    struct Case {
        const char* code;
        int form;
    } cases[] = {{"261", 12}, {"262", 12}, {"263", 12}, {"200", 11}, {"499", 11}, {"260", 11}, {"264", 11},
                 {"001", 11}, {"500", 12}, {"520", 12}, {"999", 12}, {"000", -1}, {"", -1},    {"abc", -1}};
    for (const auto& c : cases) EXPECT_EQ(FormOfProductCode(c.code), c.form) << '"' << c.code << '"';
}

class MovementTest : public RegisterFixture {};

// Every row type of one product at one division around the second quarter of 2021.
TEST_F(MovementTest, OneProductOverAQuarterInPiecesAndDecalitres) {
    TDeclaration opening = Row(1, kOpeningRowKey, D(2020, 12, 31), 100);
    opening.DeclNum = kOpeningDeclNum;
    TSaler carried = MakeSaler(D(2030, 1, 1));
    carried.sInn = kCarriedSalerInn;
    carried.sKpp = kCarriedSalerKpp;
    opening.sal = carried;
    Add(opening);
    Add(Row(1, "1", D(2021, 3, 31), 20.0000049L));  // the day before: opening balance
    TDeclaration inPeriod = Row(1, "2", D(2021, 4, 1), 50);  // the first day: receipts
    TSaler latest = MakeSaler(D(2030, 1, 1));
    latest.sName = "Последний поставщик";
    inPeriod.sal = latest;
    Add(inPeriod);
    TDeclaration sale = Row(2, "3", EncodeDateTime(2021, 5, 15, 12, 0, 0), 30);
    sale.Ost.Edit().Value = 5;
    Add(sale);
    Add(Row(5, "4", D(2021, 5, 16), 2));
    Add(Row(3, "5", D(2021, 5, 17), 4));
    Add(Row(4, "6", D(2021, 5, 18), 1));
    Add(Row(6, "7", D(2021, 5, 19), 10));
    Add(Row(7, "8", D(2021, 5, 20), 3));
    TDeclaration lastDay = Row(2, "9", EncodeDateTime(2021, 6, 30, 18, 30, 0), 7);
    lastDay.RepDate = lastDay.DeclDate;  // a time on the last day still belongs to it
    Add(lastDay);
    Add(Row(2, "10", D(2021, 7, 1), 1000));  // after the period: nowhere
    Add(Row(8, "11", D(2021, 5, 1), 99));    // not a movement

    TMoveList moves(true);
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    ASSERT_EQ(moves.Count(), 1);
    EXPECT_EQ(moves.Strings(0), std::string(kKpp1) + kEanA);
    const TMove& m = *moves.Objects(0);

    struct Expect {
        const char* name;
        long double TDvizenie::*field;
        long double pieces;
    } totals[] = {
        {"ost0", &TDvizenie::ost0, 120},         {"prih", &TDvizenie::prih, 50},
        {"rash", &TDvizenie::rash, 37},          {"vozv_post", &TDvizenie::vozv_post, 4},
        {"vozv_pokup", &TDvizenie::vozv_pokup, 1}, {"brak", &TDvizenie::brak, 2},
        {"ost1", &TDvizenie::ost1, 121},         {"oder", &TDvizenie::oder, -12},
        {"move_in", &TDvizenie::move_in, 3},     {"move_out", &TDvizenie::move_out, 10},
        {"ostAM", &TDvizenie::ostAM, 5},
    };
    for (const auto& t : totals) {
        // Exact after rounding: the opening receipt's 0.0000049 is rounded away.
        EXPECT_NEAR(m.dv.*t.field, t.pieces, kEps) << t.name;
        // Decalitres: pieces x 0.75 l x 0.1.
        EXPECT_NEAR(m.dv_dal.*t.field, OkruglDataDecl(t.pieces * 0.075L), kEps) << t.name;
    }
    EXPECT_NEAR(m.dv_dal.ost1, 9.075L, kEps);
    EXPECT_NEAR(m.dv_dal.rash, 2.775L, kEps);
    EXPECT_EQ(m.sal->sName, "Последний поставщик");
    EXPECT_EQ(m.FNS, "200");
    EXPECT_EQ(m.forma, 11);
    EXPECT_EQ(m.SelfKpp, kKpp1);
    EXPECT_TRUE(m.product.SameRecord(productA));
    EXPECT_EQ(m.OldAM, 0);
    // The grouping sort leaves the rows ordered by division, with KPPs as item texts.
    for (const auto& item : *st.SLAllDecl) EXPECT_EQ(item.Text, kKpp1);
}

TEST_F(MovementTest, OpeningRowSupplierStaysWithoutALaterReceipt) {
    TDeclaration opening = Row(1, kOpeningRowKey, D(2020, 12, 31), 10);
    TSaler carried = MakeSaler(D(2030, 1, 1));
    carried.sInn = kCarriedSalerInn;
    carried.sKpp = kCarriedSalerKpp;
    opening.sal = carried;
    Add(opening);
    Add(Row(2, "1", D(2021, 4, 5), 4));
    KeyedList<TDecl_Obj> rows(false);
    for (const auto& item : *st.SLAllDecl) rows.Add(item.Text, item.Object);
    auto m = DvizenieOneEAN(rows, st.CurDBeg, st.CurDEnd);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sal->sInn, kCarriedSalerInn);
    EXPECT_NEAR(m->dv.ost0, 10, kEps);
    EXPECT_NEAR(m->dv.ost1, 6, kEps);
}

TEST_F(MovementTest, ProductsWithNothingToShowGetNoMovement) {
    Add(Row(1, "1", D(2021, 7, 2), 5, &productB));  // only after the period
    Add(Row(1, "2", D(2021, 1, 10), 5));             // cancels to zero before the period
    Add(Row(2, "3", D(2021, 2, 10), 5));
    TMoveList moves(true);
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    EXPECT_EQ(moves.Count(), 0);
}

TEST_F(MovementTest, MovementsOrderedByDivisionThenProduct) {
    Add(Row(1, "1", D(2021, 4, 2), 1, &productB, kKpp2));
    Add(Row(1, "2", D(2021, 4, 2), 1, &productA, kKpp2));
    Add(Row(1, "3", D(2021, 4, 2), 1, &productB, kKpp1));
    Add(Row(1, "4", D(2021, 4, 2), 1, &productA, kKpp1));
    Add(Row(1, "5", D(2021, 4, 3), 2, &productA, kKpp1));
    TMoveList moves(true);
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    std::vector<std::string> want = {std::string(kKpp1) + kEanA, std::string(kKpp1) + kEanB,
                                     std::string(kKpp2) + kEanA, std::string(kKpp2) + kEanB};
    EXPECT_EQ(moves.Texts(), want);
    EXPECT_NEAR(moves.Objects(0)->dv.prih, 3, kEps);
    // A second computation frees and replaces the first one's movements.
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    EXPECT_EQ(moves.Texts(), want);
}

TEST_F(MovementTest, UnknownProductAddsNothingInDecalitres) {
    TProduction unknown;
    unknown.EAN13 = kEanB;
    unknown.Productname = kProductNotFound;
    Shared<TProduction> u = unknown;
    Add(Row(1, "1", D(2021, 4, 2), 8, &u));
    TMoveList moves(true);
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    ASSERT_EQ(moves.Count(), 1);
    EXPECT_NEAR(moves.Objects(0)->dv.prih, 8, kEps);
    EXPECT_EQ(moves.Objects(0)->dv_dal.prih, 0);
}

TEST(IsNotNullDecl, OnlyOtherAndOldStampsDoNotCount) {
    TMove m;
    EXPECT_FALSE(IsNotNullDecl(m));
    m.dv.oder = 3;
    m.dv.ostAM = 2;
    m.dv_dal.prih = 1;
    EXPECT_FALSE(IsNotNullDecl(m));
    m.dv.move_out = 1;
    EXPECT_TRUE(IsNotNullDecl(m));
}

// Rows of the working quarter with one error per tab, and balances that go negative.
TEST_F(MovementTest, ErrorAndNegativeBalanceCountersOnAFixture) {
    // Receipts tab (types 1 and 6): an unknown supplier and a move out of nothing.
    TDeclaration r1 = Row(1, "1", D(2021, 4, 2), 10);
    TSaler unknown = MakeSaler(D(2030, 1, 1));
    unknown.sName = kSalerNotFound;
    r1.sal = unknown;
    Add(r1);
    Add(Row(6, "2", D(2021, 4, 3), 0));
    Add(Row(1, "3", D(2021, 4, 3), 100));  // clean
    // Sales tab: product B sells more than there is (closing balance -5).
    Add(Row(2, "4", D(2021, 4, 4), 5, &productB));
    Add(Row(7, "5", D(2021, 4, 4), 1));  // clean move in
    // Returns to supplier: licence ended before the quarter.
    TDeclaration r6 = Row(3, "6", D(2021, 4, 5), 1);
    r6.sal = MakeSaler(D(2021, 3, 31));
    Add(r6);
    // Returns from buyers: unknown product.
    TProduction np = MakeProduct("4600000000031");
    np.Productname = kProductNotFound;
    Shared<TProduction> npShared = np;
    Add(Row(4, "7", D(2021, 4, 6), 1, &npShared));
    // Write-off documented outside the quarter, reported inside.
    TDeclaration r8 = Row(5, "8", D(2021, 3, 20), 1);
    r8.RepDate = D(2021, 4, 1);
    Add(r8);
    // Product C at division 2: negative opening, positive closing -> counter 5 only.
    TProduction pc = MakeProduct("4600000000048");
    Shared<TProduction> c = pc;
    Add(Row(2, "9", D(2021, 1, 10), 3, &c, kKpp2));
    Add(Row(1, "10", D(2021, 4, 10), 10, &c, kKpp2));
    // Product D at division 2: negative opening, zero closing -> counted nowhere.
    TProduction pd = MakeProduct("4600000000055");
    Shared<TProduction> d = pd;
    Add(Row(2, "11", D(2021, 1, 10), 2, &d, kKpp2));
    Add(Row(1, "12", D(2021, 4, 10), 2, &d, kKpp2));
    // A row of type 8 and a row after the quarter go nowhere.
    Add(Row(8, "13", D(2021, 4, 10), 2));
    Add(Row(2, "14", D(2021, 7, 10), 500));

    st.CountErr.fill(9);
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    std::array<int, 8> want = {2, 1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(st.CountErr, want);
    EXPECT_EQ(st.SLPrih->Count(), 5);  // 1, 2, 3, 10, 12
    EXPECT_EQ(st.SLRash->Count(), 2);  // 4, 5
    EXPECT_EQ(st.SLVPost->Count(), 1);
    EXPECT_EQ(st.SLVPok->Count(), 1);
    EXPECT_EQ(st.SLBrak->Count(), 1);
    // Balances: A, B (negative) and the unknown product at division 1, C at division 2;
    // D closes at zero.
    EXPECT_EQ(st.SLOstatkiKpp->Count(), 4);
    EXPECT_EQ(st.SLOstatkiKpp->IndexOf(std::string(kKpp2) + "4600000000055"), -1);
    EXPECT_FALSE(st.SLOstatkiKpp->OwnsObjects());
    EXPECT_EQ(st.SLOstatkiKpp->Objects(0), st.SLOborotKpp->Objects(0));

    // A second run over the same rows gives the same counts (nothing accumulates).
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    EXPECT_EQ(st.CountErr, want);
    EXPECT_EQ(st.SLPrih->Count(), 5);
}

// A sale whose division and EAN13 differ from its movement's key only in letter case is
// checked against that movement, as the sales grid finds it, and counted when it fails.
TEST_F(MovementTest, SaleErrorCountFindsItsMovementIgnoringLetterCase) {
    Shared<TProduction> upper = MakeProduct("46000000000AB");
    Shared<TProduction> lower = MakeProduct("46000000000ab");
    Add(Row(2, "1", D(2021, 4, 2), 5, &lower));   // more than there is
    Add(Row(1, "2", D(2021, 4, 3), 2, &upper));   // the last row: the movement's key is upper-case
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    ASSERT_EQ(st.SLOborotKpp->Count(), 1);
    EXPECT_EQ(st.SLOborotKpp->Strings(0), std::string(kKpp1) + "46000000000AB");
    EXPECT_EQ(st.SLOborotKpp->Objects(0)->dv.ost1, -3);
    EXPECT_EQ(st.CountErr[1], 1);
    EXPECT_EQ(st.CountErr[6], 1);
}

// The split over a list whose divisions come interleaved, one product record shared by two
// divisions whose balances differ, a sale of a product the division has no movement of and
// a sale keyed in the other letter case: each sale is checked against its own division's
// movement, as the grid finds it row by row (FindMoveByKey), also when the rows met before
// it were of the same product at another division.
TEST_F(MovementTest, SplitChecksEachSaleAgainstItsOwnDivisionsMovement) {
    Shared<TProduction> upper = MakeProduct("46000000000AB");
    Shared<TProduction> lower = MakeProduct("46000000000ab");
    Add(Row(1, "1", D(2021, 4, 1), 10));                             // A at division 1
    Add(Row(1, "2", D(2021, 4, 1), 2, &productA, kKpp2));            // A at division 2
    Add(Row(2, "3", D(2021, 4, 2), 5));                              // fits division 1
    Add(Row(2, "4", D(2021, 4, 2), 5, &productA, kKpp2));            // more than division 2 holds
    Add(Row(2, "5", D(2021, 4, 3), 1, &productB, kKpp2));            // B only ever sold: -1
    Add(Row(2, "6", D(2021, 4, 3), 4));                              // fits division 1 still
    Add(Row(1, "7", D(2021, 4, 4), 3, &upper, kKpp2));
    Add(Row(2, "8", D(2021, 4, 5), 1, &lower, kKpp2));               // found ignoring case
    Add(Row(2, "9", D(2021, 4, 5), 2, &productA, kKpp2));
    Add(Row(2, "10", D(2021, 4, 6), 9, &productB));                  // B at division 1: none there
    // The rows as they were added, divisions interleaved, and in the division order the
    // computation puts its own list of them in.
    TRowList sorted(false);
    for (const auto& item : *st.SLAllDecl) sorted.Add(item.Text, item.Object);
    TMoveList moves(true);
    BuildMovesPerKpp(moves, sorted, st.CurDBeg, st.CurDEnd);
    for (const bool interleaved : {true, false}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "in division order");
        if (!interleaved) st.SLAllDecl->Swap(sorted);
        std::array<int, 8> want{};
        std::vector<std::string> wantRash;
        for (const auto& item : *st.SLAllDecl) {
            const TDeclaration& r = item.Object->Data;
            if (r.TypeDecl != 2) continue;
            wantRash.push_back(r.pk.str());
            const TMove* m = FindMoveByKey(moves, r.SelfKpp.str() + r.product->EAN13.str());
            if (CheckRegisterRow(st, 2, r, m, st.CurDBeg, st.CurDEnd, CheckSelfKpp(st, r.SelfKpp.str()))) ++want[1];
        }
        ASSERT_EQ(want[1], 4) << "the fixture's faults: the sales of rows 4, 5, 9 and 10";
        std::array<int, 8> counts{};
        TRowList prih(false), rash(false);
        SplitRowsByTypeAndCountErrors(st, {&prih, &rash, nullptr, nullptr, nullptr}, counts, moves, st.CurDBeg,
                                      st.CurDEnd);
        EXPECT_EQ(counts, want);
        std::vector<std::string> got;
        for (const auto& item : rash) got.push_back(item.Object->Data.pk.str());
        EXPECT_EQ(got, wantRash);
        EXPECT_EQ(prih.Count(), 3);
    }
    st.SLAllDecl->Swap(sorted);  // the list that owns the rows back
}

TEST_F(MovementTest, OldStampBalanceRaisesOstAMButNotTheClosingBalance) {
    Add(Row(1, "1", D(2021, 4, 1), 10));
    TDeclaration sale = Row(2, "2", D(2021, 4, 2), 3);
    sale.Ost.Edit().Value = 5;
    Add(sale);
    TMoveList moves(true);
    BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
    ASSERT_EQ(moves.Count(), 1);
    EXPECT_NEAR(moves.Objects(0)->dv.ostAM, 5, kEps);
    EXPECT_NEAR(moves.Objects(0)->dv_dal.ostAM, 0.375L, kEps);
    EXPECT_NEAR(moves.Objects(0)->dv.ost1, 7, kEps);
}

} // namespace

// Many rows of every type over divisions and products whose texts take every path of the
// computation: nine-digit divisions, a short one, one written in two letter cases;
// thirteen-digit EAN13s, a short one, one with letters in two cases. The whole
// computation must give what its steps give one by one, and each division's movements
// what the per-product computation gives for that division alone.
TEST_F(MovementTest, WholeComputationAgreesWithItsStepsOnMixedTexts) {
    const std::vector<std::vector<const char*>> kppSets = {
        {kKpp1, kKpp2, "590103001", "5901"},                       // digits only: the list sorts by bytes
        {kKpp1, kKpp2, "59ab01001", "59AB01001", "5901"},          // letters in two cases: sorted folded
    };
    const std::vector<std::vector<const char*>> eanSets = {
        {kEanA, kEanB, "4600000000031", "460000000004"},
        {kEanA, kEanB, "4600000000031", "460000000004", "46000000000x8", "46000000000X8"},
    };
    for (std::size_t set = 0; set < kppSets.size(); ++set) {
        SCOPED_TRACE(set);
        st.SLAllDecl->Clear();
        std::vector<Shared<TProduction>> products;
        for (const char* ean : eanSets[set]) products.emplace_back(MakeProduct(ean, 0.5L));
        const std::vector<const char*>& kpps = kppSets[set];
        for (const char* k : kpps)
            if (st.SLKpp->IndexOf(k) < 0) st.SLKpp->Add(k);
        std::uint32_t seed = 29;
        auto rnd = [&seed](std::size_t n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<std::uint32_t>((seed >> 8) % n);
        };
        const TDateTime first = D(2021, 1, 1);
        for (int i = 0; i < 3000; ++i) {
            const int type = 1 + static_cast<int>(rnd(7));
            const TDateTime day = first + static_cast<int>(rnd(273)) + rnd(86400) / 86400.0;
            // The first two divisions hold thirteen-digit EAN13s only, the others any.
            const std::size_t kpp = rnd(kpps.size());
            TDeclaration r = Row(type, std::to_string(i + 1), day, 1 + rnd(9),
                                 &products[rnd(kpp < 2 ? 3 : products.size())], kpps[kpp]);
            if (rnd(8) == 0) r.DeclDate = day - static_cast<int>(rnd(5));  // documented before its report day
            if (type == 2 && rnd(4) == 0) r.Ost = TOstOldAcz{"", "", static_cast<long double>(rnd(5)), day};
            Add(r);
        }
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        auto snapshot = [](const TMoveList& moves) {
            std::vector<std::string> out;
            for (const auto& m : moves) {
                const TDvizenie& d = m.Object->dv;
                char b[320];
                std::snprintf(b, sizeof b, "%s %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.6Lf %s",
                              m.Text.c_str(), d.ost0, d.prih, d.rash, d.vozv_post, d.vozv_pokup, d.brak, d.ost1,
                              d.move_in, d.move_out, d.ostAM, m.Object->dv_dal.ost1, m.Object->sal->sInn.c_str());
                out.push_back(b);
            }
            return out;
        };
        auto tabs = [&] {
            std::vector<std::vector<const TDecl_Obj*>> out;
            for (const TRowList* l : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get()}) {
                out.emplace_back();
                for (const auto& it : *l) out.back().push_back(it.Object);
            }
            return out;
        };
        const auto whole = snapshot(*st.SLOborotKpp);
        const auto wholeBalances = snapshot(*st.SLOstatkiKpp);
        const auto wholeTabs = tabs();
        const std::array<int, 8> wholeCounts = st.CountErr;
        ASSERT_GE(whole.size(), 14u);
        EXPECT_GT(wholeCounts[1], 0);  // sales beyond the balance

        st.SLOstatkiKpp->Clear();
        std::array<int, 8> counts{};
        BuildMovesPerKpp(*st.SLOborotKpp, *st.SLAllDecl, st.CurDBeg, st.CurDEnd);
        SplitRowsByTypeAndCountErrors(st, counts, *st.SLOborotKpp, st.CurDBeg, st.CurDEnd);
        CollectNonZeroBalances(*st.SLOstatkiKpp, *st.SLOborotKpp, counts);
        EXPECT_EQ(snapshot(*st.SLOborotKpp), whole);
        EXPECT_EQ(snapshot(*st.SLOstatkiKpp), wholeBalances);
        EXPECT_EQ(tabs(), wholeTabs);
        EXPECT_EQ(counts, wholeCounts);

        // The list is in division order, stable, and each division's run on its own gives
        // the same movements through the per-product computation.
        std::vector<std::string> perDivision;
        const TRowList& all = *st.SLAllDecl;
        for (int i = 0; i < all.Count();) {
            KeyedList<TDecl_Obj> run(false);
            int j = i;
            for (; j < all.Count() && text::SameText(all.Strings(j), all.Strings(i)); ++j) {
                if (j > i && all.Strings(j) == all.Strings(j - 1)) {
                    EXPECT_LT(std::stoi(all.Objects(j - 1)->Data.pk.str()), std::stoi(all.Objects(j)->Data.pk.str()));
                }
                run.Add(all.Strings(j), all.Objects(j));
            }
            if (j < all.Count()) {
                EXPECT_LT(text::CompareText(all.Strings(i), all.Strings(j)), 0);
            }
            TMoveList moves(true);
            BuildMovesPerEan(moves, run, st.CurDBeg, st.CurDEnd);
            for (const std::string& s : snapshot(moves)) perDivision.push_back(s);
            i = j;
        }
        EXPECT_EQ(perDivision, whole);
    }
}

// A save that rewrote stored rows brings the computation up to date for their divisions
// and products alone: every list and counter must be what the whole computation gives then,
// with sales that go below zero and back, errors that come and go, several divisions, a
// receipt documented on another day from another supplier. A change it cannot follow leaves
// every list as it was, for the whole computation to run.
TEST_F(MovementTest, RowsRewrittenAloneGiveWhatTheWholeComputationGives) {
    const std::vector<const char*> kpps = {kKpp1, kKpp2, "590103001"};
    std::vector<Shared<TProduction>> products;
    for (const char* ean : {kEanA, kEanB, "4600000000031", "4600000000048"})
        products.emplace_back(MakeProduct(ean, 0.5L));
    Shared<TProduction> alone = MakeProduct("4600000000079");
    const Shared<TProduction> lowerCase = MakeProduct("460000000008x");
    TSaler other = MakeSaler(D(2025, 1, 1));
    other.sInn = "7702070139";
    const Shared<TSaler> otherSaler = other;
    for (const char* k : kpps)
        if (st.SLKpp->IndexOf(k) < 0) st.SLKpp->Add(k);
    auto fill = [&] {
        st.SLAllDecl->Clear();
        std::uint32_t seed = 7;
        auto rnd = [&seed](std::size_t n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<std::uint32_t>((seed >> 8) % n);
        };
        for (int i = 0; i < 900; ++i) {
            const int type = 1 + static_cast<int>(rnd(7));
            const TDateTime day = D(2021, 1, 1) + static_cast<int>(rnd(273)) + rnd(86400) / 86400.0;
            TDeclaration r = Row(type, std::to_string(i + 1), day, type == 1 ? 4 + rnd(9) : 1 + rnd(4),
                                 &products[rnd(products.size())], kpps[rnd(kpps.size())]);
            if (type == 2 && rnd(4) == 0) r.Ost = TOstOldAcz{"", "", static_cast<long double>(rnd(3)), day};
            Add(r);
        }
        // A product of its own at one division: a receipt and the sale of all of it.
        Add(Row(1, "901", D(2021, 5, 3), 2, &alone, kKpp2));
        Add(Row(2, "902", D(2021, 5, 4), 2, &alone, kKpp2));
    };
    auto picture = [&] {
        std::string out;
        auto move = [&](const TMove& m) {
            char b[400];
            const TDvizenie& d = m.dv;
            const TDvizenie& l = m.dv_dal;
            std::snprintf(b, sizeof b,
                          "%.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf / %.5Lf %.5Lf %.5Lf %.5Lf %.5Lf "
                          "%.5Lf %.5Lf %.5Lf %.5Lf %.5Lf %p %p %s %d %s",
                          d.ost0, d.prih, d.rash, d.vozv_post, d.vozv_pokup, d.brak, d.ost1, d.move_in, d.move_out,
                          d.ostAM, l.ost0, l.prih, l.rash, l.vozv_post, l.vozv_pokup, l.brak, l.ost1, l.move_in,
                          l.move_out, l.ostAM, static_cast<const void*>(&m.product.get()),
                          static_cast<const void*>(&m.sal.get()), m.SelfKpp.c_str(), m.forma, m.FNS.c_str());
            return std::string(b);
        };
        for (const auto& m : *st.SLOborotKpp) out += m.Text + " " + move(*m.Object) + "\n";
        for (const auto& m : *st.SLOstatkiKpp) {
            int at = -1;
            for (int i = 0; i < st.SLOborotKpp->Count() && at < 0; ++i)
                if (st.SLOborotKpp->Objects(i) == m.Object) at = i;
            out += "balance " + m.Text + " " + std::to_string(at) + "\n";
        }
        for (const TRowList* l : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(),
                                  st.SLBrak.get(), st.SLAllDecl.get()}) {
            out += "list";
            for (const auto& it : *l) out += " " + it.Text + "=" + it.Object->Data.pk.str();
            out += "\n";
        }
        for (int c : st.CountErr) out += std::to_string(c) + " ";
        return out + std::to_string(st.SLMove->Count());
    };
    auto each = [&](const std::function<bool(const TDeclaration&)>& which,
                    const std::function<void(TDeclaration&)>& change) {
        return [which, change](TProgramState& s, std::vector<TRowBefore>& changed) {
            for (auto& it : *s.SLAllDecl)
                if (which(it.Object->Data)) {
                    changed.push_back(TRowBefore{&it.Object->Data, it.Object->Data});
                    change(it.Object->Data);
                }
        };
    };
    auto pk = [](const TDeclaration& d) { return std::stoi(d.pk.str()); };
    auto inQuarter = [this](const TDeclaration& d) { return DayInPeriod(d.RepDate, st.CurDBeg, st.CurDEnd); };
    struct Case {
        const char* name;
        std::function<void(TProgramState&, std::vector<TRowBefore>&)> edit;
        bool rowsOnly;
        bool errorsChange = false;  // the error counts of the rows left as they were change
    };
    const std::vector<Case> cases{
        {"sales of every division raised past their stock",
         each([&](const TDeclaration& d) { return d.TypeDecl == 2 && inQuarter(d) && pk(d) % 3 == 0; },
              [](TDeclaration& d) { d.Amount += 25; }),
         true},
        {"sales lowered, one to nothing",
         each([&](const TDeclaration& d) { return d.TypeDecl == 2 && pk(d) % 4 == 1; },
              [&](TDeclaration& d) { d.Amount = pk(d) % 8 == 1 ? 0 : 1; }),
         true},
        {"receipts documented on other days, from another supplier",
         each([&](const TDeclaration& d) { return d.TypeDecl == 1 && pk(d) % 5 == 0; },
              [&](TDeclaration& d) {
                  d.DeclDate = d.DeclDate + (pk(d) % 2 ? 9 : -9);
                  d.sal = otherSaler;
                  d.Amount += 1;
              }),
         true},
        {"old-stamp balances and product records anew under the same EAN13",
         each([&](const TDeclaration& d) { return pk(d) % 6 == 2 && d.pk != "902"; },
              [](TDeclaration& d) {
                  if (d.TypeDecl == 2) d.Ost.Edit().Value = 4;
                  d.product.Edit().FNSCode = "263";
              }),
         true},
        // The sales after them, not rewritten, fall below their stock or their old-stamp
        // balance, or rise back above it: their errors are counted anew.
        {"receipts lowered under the sales that follow them",
         each([&](const TDeclaration& d) { return d.TypeDecl == 1 && pk(d) % 2 == 0; },
              [](TDeclaration& d) { d.Amount = 1; }),
         true, true},
        {"receipts raised over the sales that follow them",
         each([&](const TDeclaration& d) { return d.TypeDecl == 1 && pk(d) % 3 != 0; },
              [](TDeclaration& d) { d.Amount += 40; }),
         true, true},
        {"a sale moved to another division",
         each([](const TDeclaration& d) { return d.pk == "902"; }, [](TDeclaration& d) { d.SelfKpp = kKpp1; }),
         false},
        {"a report date moved", each([](const TDeclaration& d) { return d.pk == "902"; },
                                     [](TDeclaration& d) { d.RepDate = d.RepDate + 1; }),
         false},
        {"a product of another EAN13",
         each([](const TDeclaration& d) { return d.pk == "902"; }, [&](TDeclaration& d) { d.product = productB; }),
         false},
        {"a movement that comes to nothing",
         each([](const TDeclaration& d) { return d.pk == "901" || d.pk == "902"; },
              [](TDeclaration& d) { d.Amount = 0; }),
         false},
        // The whole computation would fold the texts of every row up to the period's end,
        // of the divisions and products no changed row has too.
        {"a row left as it was, of another division, whose product's EAN13 has a small letter",
         [&](TProgramState& s, std::vector<TRowBefore>& changed) {
             bool marked = false;
             for (auto& it : *s.SLAllDecl) {
                 TDeclaration& d = it.Object->Data;
                 if (d.pk == "902") {
                     changed.push_back(TRowBefore{&d, d});
                     d.Amount = 1;
                 } else if (!marked && d.SelfKpp.str() != kKpp2 && d.RepDate <= s.CurDEnd) {
                     d.product = lowerCase;
                     marked = true;
                 }
             }
         },
         false},
    };
    int negativesNoted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        const std::string before = picture();
        const std::array<int, 8> errorsBefore = st.CountErr;
        std::vector<TRowBefore> changed;
        c.edit(st, changed);
        ASSERT_FALSE(changed.empty());
        // The movements of the changed rows' keys, each with its balance before.
        std::set<std::string> keys;
        for (const TRowBefore& b : changed) keys.insert(b.Row->SelfKpp.str() + b.Row->product->EAN13.str());
        std::vector<std::pair<int, bool>> movesOfKeys;
        for (int i = 0; i < st.SLOborotKpp->Count(); ++i)
            if (keys.count(st.SLOborotKpp->Strings(i))) movesOfKeys.emplace_back(i, st.SLOborotKpp->Objects(i)->dv.ost1 < 0);
        std::vector<TNotedMove> noted;
        const bool rowsOnly = RecomputeMovementsOfRows(st, st.CurDBeg, st.CurDEnd, changed, &noted);
        EXPECT_EQ(rowsOnly, c.rowsOnly);
        if (!rowsOnly) {
            EXPECT_EQ(picture(), before);
            continue;
        }
        std::vector<std::pair<int, bool>> notedMoves;
        for (const TNotedMove& n : noted) notedMoves.emplace_back(n.At, n.Negative);
        EXPECT_EQ(notedMoves, movesOfKeys);
        for (const auto& m : movesOfKeys) negativesNoted += m.second;
        const std::string after = picture();
        EXPECT_NE(after, before) << "the edit changes what the computation gives";
        if (c.errorsChange) {
            EXPECT_NE(st.CountErr, errorsBefore);
        }
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        EXPECT_EQ(after, picture());
    }

    EXPECT_GT(negativesNoted, 0) << "some movement noted was below zero before";

    // Another period's computation, or rows added since: the whole computation runs.
    fill();
    RecomputeMovements(st, D(2021, 1, 1), D(2021, 3, 31));
    std::vector<TRowBefore> changed;
    cases[0].edit(st, changed);
    EXPECT_FALSE(RecomputeMovementsOfRows(st, st.CurDBeg, st.CurDEnd, changed));
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    Add(Row(1, "903", D(2021, 5, 5), 1));
    EXPECT_FALSE(RecomputeMovementsOfRows(st, st.CurDBeg, st.CurDEnd, changed));
}

TEST(FindMoveByKey, FindsInTheBuildOrderAndInAnyOther) {
    TMoveList moves(true);
    for (const char* key : {"590101001460", "590101001461", "590102001460"}) moves.Add(key, new TMove);
    const TMove* middle = moves.Objects(1);
    EXPECT_EQ(FindMoveByKey(moves, "590101001461"), middle);
    EXPECT_EQ(FindMoveByKey(moves, "590101001462"), nullptr);
    TMoveList shuffled(false);
    shuffled.Add("590102001460", moves.Objects(2));
    shuffled.Add("590101001461", moves.Objects(1));
    shuffled.Add("590101001460", moves.Objects(0));
    EXPECT_EQ(FindMoveByKey(shuffled, "590101001460"), moves.Objects(0)) << "out of order: the scan finds it";
    EXPECT_EQ(FindMoveByKey(shuffled, "590102001460"), moves.Objects(2));
}

// The movements the start-up hands over are taken once, and only while nothing they were
// computed from changed: any change below makes the dashboard compute again.
TEST_F(MovementTest, HandedOverMovementsAreTakenOnceAndOnlyWhileNothingChanged) {
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool taken;
    };
    const std::vector<Case> cases{
        {"nothing", [] {}, true},
        {"another computation", [this] { RecomputeMovements(st, st.CurDBeg, st.CurDEnd); }, false},
        {"a change told", [this] { st.Notice.Send(TChange::RegisterRows); }, false},
        {"a row added", [this] { Add(Row(2, "9", D(2021, 5, 3), 1)); }, false},
        {"a row deleted", [this] { st.SLAllDecl->Delete(0); }, false},
        {"a division added", [this] { st.SLKpp->Add("590103001"); }, false},
        {"a reference cached", [this] { ReferenceCache(st, rcProducts)->Add("x", new TStringList(true)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        st.SLAllDecl->Clear();
        Add(Row(1, "1", D(2021, 4, 1), 10));
        Add(Row(2, "2", D(2021, 5, 1), 4));
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        HandOverMovements(st);
        c.apply();
        EXPECT_EQ(TakeHandedOverMovements(st, st.CurDBeg, st.CurDEnd), c.taken);
        EXPECT_FALSE(TakeHandedOverMovements(st, st.CurDBeg, st.CurDEnd)) << "taken once";
    }
    // Another period than the one computed.
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    HandOverMovements(st);
    EXPECT_FALSE(TakeHandedOverMovements(st, D(2021, 7, 1), D(2021, 9, 30)));
    // Nothing handed over.
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    EXPECT_FALSE(TakeHandedOverMovements(st, st.CurDBeg, st.CurDEnd));
}
