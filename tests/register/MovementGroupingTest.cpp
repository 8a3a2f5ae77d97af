#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "register/Movements.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

// The rounding written with the library's modf and rint.
long double LibraryRound(long double divisor, long double x) {
    long double whole = 0;
    const long double frac = std::modf(x, &whole);
    long double i = 0;
    const long double rest = std::modf(frac * divisor, &i);
    const long double r = std::rint(rest * 100.0L) / 100.0L;
    if (r >= 0.5L) i += 1;
    else if (r <= -0.5L) i -= 1;
    return whole + i / divisor;
}

bool SameValue(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(Rounding, SameValuesAndSignsAsTheLibrarySplit) {
    std::vector<long double> xs = {0.0L, -0.0L, 5.0L, -5.0L, 0.5L, -0.5L, 2.5L, -2.5L, 1.234565L, -2.5000049L,
                                   0.0495L, 0.0485L, 7.125L, -7.125L, 0.12345496L, -0.000004L, 1e-30L, -1e-30L,
                                   123456789.000005L, 999999999999999999.5L, -999999999999999999.5L, 1e18L, -1e18L,
                                   1e19L, -1e19L, 1e300L, std::numeric_limits<long double>::infinity(),
                                   -std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN()};
    std::uint32_t seed = 7;
    auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i) {
        // Sums of amounts with one decimal, times capacities, and plain fractions.
        const long double a = static_cast<long double>(rnd() % 100000) / 10.0L * (i % 2 ? 0.75L : 0.1L);
        xs.push_back(i % 3 ? a : -a);
        xs.push_back(static_cast<long double>(rnd()) / 4294967296.0L - 0.5L);
    }
    for (long double divisor : {1.0L, 10.0L, 100.0L, 100000.0L})
        for (long double x : xs)
            ASSERT_TRUE(SameValue(RoundToFraction(divisor, x), LibraryRound(divisor, x)))
                << static_cast<double>(x) << " / " << static_cast<double>(divisor);
}

class MovementGroupingTest : public RegisterFixture {
protected:
    std::vector<std::string> Snapshot(const TMoveList& moves) {
        std::vector<std::string> out;
        for (const auto& m : moves) {
            const TMove& v = *m.Object;
            char b[400];
            std::snprintf(b, sizeof b, "%s %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %.6Lf %s %s %d %p",
                          m.Text.c_str(), v.dv.ost0, v.dv.prih, v.dv.rash, v.dv.vozv_post, v.dv.vozv_pokup, v.dv.brak,
                          v.dv.ost1, v.dv.move_in, v.dv.move_out, v.dv.ostAM, v.dv_dal.ost1, v.dv_dal.ostAM,
                          v.sal->sInn.c_str(), v.FNS.c_str(), v.forma, static_cast<const void*>(&v.product.get()));
            out.push_back(b);
        }
        return out;
    }
    // Each division's run on its own through the per-product computation.
    std::vector<std::string> PerDivision() {
        std::vector<std::string> out;
        const TRowList& all = *st.SLAllDecl;
        for (int i = 0; i < all.Count();) {
            KeyedList<TDecl_Obj> run(false);
            int j = i;
            for (; j < all.Count() && all.Strings(j) == all.Strings(i); ++j)
                if (all.Objects(j)) run.Add(all.Strings(j), all.Objects(j));
            TMoveList moves(true);
            BuildMovesPerEan(moves, run, st.CurDBeg, st.CurDEnd);
            for (const std::string& s : Snapshot(moves)) out.push_back(s);
            i = j;
        }
        return out;
    }
    std::vector<std::vector<const TDecl_Obj*>> Tabs() {
        std::vector<std::vector<const TDecl_Obj*>> out;
        for (const TRowList* l : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get()}) {
            out.emplace_back();
            for (const auto& it : *l) out.back().push_back(it.Object);
        }
        return out;
    }
};

// One EAN13 under two product records of different capacities, an EAN13 of twelve digits
// beside thirteen-digit ones, items without a row, rows after the period, a division text
// that is not nine digits, old-stamp balances of either sign of zero, divisions arriving
// out of order: the grouped computation agrees with the per-product one, and a second
// computation over the list it left in division order gives the same again.
TEST_F(MovementGroupingTest, AgreesWithThePerProductComputationOnMixedRecords) {
    std::vector<Shared<TProduction>> products = {productA, productB, MakeProduct(kEanA, 0.5L, "263"),
                                                 MakeProduct("460000000004", 1.0L), MakeProduct("4600000000031", 3.0L)};
    const std::vector<const char*> kpps = {kKpp2, kKpp1, "5901", "590103001"};
    for (const char* k : kpps)
        if (st.SLKpp->IndexOf(k) < 0) st.SLKpp->Add(k);
    std::uint32_t seed = 41;
    auto rnd = [&seed](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint32_t>((seed >> 8) % n);
    };
    for (int i = 0; i < 2000; ++i) {
        if (i % 97 == 0) st.SLAllDecl->Add("", nullptr);
        const int type = 1 + static_cast<int>(rnd(7));
        const TDateTime day = D(2021, 1, 1) + static_cast<int>(rnd(300)) + rnd(86400) / 86400.0;
        const std::size_t kpp = rnd(kpps.size());
        // The second division holds thirteen-digit EAN13s only.
        TDeclaration r = Row(type, std::to_string(i + 1), day, 1 + rnd(9), &products[rnd(kpp == 1 ? 2 : products.size())],
                             kpps[kpp]);
        if (rnd(6) == 0) r.DeclDate = day - static_cast<int>(rnd(4));
        if (rnd(9) == 0) r.forma = 12;
        if (type == 2 && rnd(3) == 0)
            r.Ost = TOstOldAcz{"", "", rnd(2) ? -0.0L : static_cast<long double>(rnd(4)), day};
        Add(r);
    }
    // The list comes out in division order, stable, each item with its own object and tag.
    struct Placed {
        std::string division;
        const TDecl_Obj* object;
        std::int64_t tag;
        bool operator==(const Placed&) const = default;
    };
    std::vector<Placed> expected;
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
        auto& item = (*st.SLAllDecl)[i];
        if (i % 5 == 0) item.Tag = 1000 + i;
        expected.push_back({item.Object ? item.Object->Data.SelfKpp.str() : std::string(), item.Object, item.Tag});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Placed& a, const Placed& b) { return a.division < b.division; });
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    std::vector<Placed> placed;
    for (const auto& item : *st.SLAllDecl) placed.push_back({item.Text, item.Object, item.Tag});
    EXPECT_TRUE(placed == expected);
    const auto first = Snapshot(*st.SLOborotKpp);
    const auto firstTabs = Tabs();
    const auto firstCounts = st.CountErr;
    ASSERT_EQ(first.size(), 14u);  // each division with each of its EAN13s
    EXPECT_EQ(PerDivision(), first);

    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    EXPECT_EQ(Snapshot(*st.SLOborotKpp), first);
    EXPECT_EQ(Tabs(), firstTabs);
    EXPECT_EQ(st.CountErr, firstCounts);
    EXPECT_EQ(PerDivision(), first);
}

// A product's rows at one division, more of them than a few: in document-date order with
// the rows before the period after them, as a load lists them; with two rows late; and in
// reverse. The last day's four receipts come from different suppliers in different forms,
// so the movement's supplier and form tell which row was taken for the last: the last of
// them in the list's order.
TEST_F(MovementGroupingTest, ManyRowsOfAProductInAnyOrderGiveThePerProductMovement) {
    std::vector<Shared<TSaler>> salers;
    for (int k = 0; k < 4; ++k) {
        TSaler s = MakeSaler(D(2025, 1, 1));
        s.sInn = "77070838" + std::to_string(90 + k);
        salers.emplace_back(s);
    }
    std::vector<TDeclaration> rows;
    for (int k = 0; k < 36; ++k) {
        // Three rows a day, a sale among every four.
        TDeclaration r = Row(k % 4 == 1 ? 2 : 1, std::to_string(k + 1), D(2021, 4, 1) + k / 3 + (k % 3) / 100.0,
                             1 + k % 5);
        if (r.TypeDecl == 1) r.sal = salers[static_cast<std::size_t>(k % 3)];
        r.forma = 20 + k % 3;
        rows.push_back(r);
    }
    for (int k = 0; k < 4; ++k) {
        TDeclaration r = Row(1, std::to_string(37 + k), D(2021, 6, 20), 2);
        r.sal = salers[static_cast<std::size_t>(k)];
        r.forma = 11 + k;
        rows.push_back(r);
    }
    rows.push_back(Row(1, "41", D(2021, 3, 15), 30));  // before the period
    TDeclaration opening = Row(1, kOpeningRowKey, D(2020, 12, 31), 100);
    opening.sal = salers[2];
    rows.push_back(opening);
    const int n = static_cast<int>(rows.size());
    struct Layout {
        const char* name;
        std::vector<int> order;  // places in `rows`
        int last;                // the last day's receipt taken for the last row
    };
    std::vector<Layout> layouts = {{"listed", {}, 3}, {"two late", {}, 3}, {"reversed", {}, 0}};
    for (int i = 0; i < n; ++i) layouts[0].order.push_back(i);
    for (int i = 0; i < n; ++i)
        if (i != 10 && i != 20) layouts[1].order.push_back(i);
    layouts[1].order.push_back(20);
    layouts[1].order.push_back(10);
    for (int i = n - 1; i >= 0; --i) layouts[2].order.push_back(i);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ClearSL(*st.SLAllDecl);
        for (int i : layout.order) Add(rows[static_cast<std::size_t>(i)]);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        const auto grouped = Snapshot(*st.SLOborotKpp);
        ASSERT_EQ(grouped.size(), 1u);
        EXPECT_EQ(grouped, PerDivision());
        const TMove& move = *st.SLOborotKpp->Objects(0);
        EXPECT_EQ(move.sal->sInn, salers[static_cast<std::size_t>(layout.last)]->sInn);
        EXPECT_EQ(move.forma, 11 + layout.last);
    }
}

} // namespace
