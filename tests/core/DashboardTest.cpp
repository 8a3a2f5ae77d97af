/*
 * Checks the dashboard figures: counts taken from the string lists and error counters of a
 * TProgramState, and the years offered for a declaration download. Each test builds its own state,
 * and the second puts a FixedClock under the year functions so that the result does not depend on
 * the day of the run.
 */
#include <gtest/gtest.h>

#include "core/Dashboard.h"
#include "core/DateTime.h"

using namespace dh;

namespace {

TEST(Dashboard, CountsFromTheViewsAndTheErrorCounters) {
    TProgramState st;
    // Before the lists exist every count is 0.
    TDashboardCounts none = DashboardCounts(st);
    EXPECT_EQ(none.Rows, (std::array<int, dkCount>{}));
    EXPECT_EQ(none.Balances, 0);

    CreateGlobalLists(st);
    st.SLPrih->Add("a");
    st.SLPrih->Add("b");
    st.SLBrak->Add("c");
    st.SLOstatkiKpp->Add("d");
    // Eight different values, so that a counter read from the wrong slot shows up: the first five
    // belong to Errors, the sixth and seventh to the two negative counts.
    st.CountErr = {1, 2, 3, 4, 5, 6, 7, 8};
    const TDashboardCounts c = DashboardCounts(st);
    EXPECT_EQ(c.Rows, (std::array<int, dkCount>{2, 0, 0, 0, 1}));
    EXPECT_EQ(c.Errors, (std::array<int, dkCount>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.NegativeAtStart, 6);
    EXPECT_EQ(c.NegativeAtEnd, 7);
    EXPECT_EQ(c.Balances, 1);
    EXPECT_EQ(NegativeBalancesText(0), "0 позиций с минусами");
    FreeGlobalLists(st);
}

TEST(Dashboard, DeclarationDownloadYearsRunToThisYear) {
    struct {
        int today, working, last, start;
    } cases[] = {
        {2026, 2025, 2026, 2025}, {2026, 2026, 2026, 2026}, {2021, 2021, 2021, 2021},
        {2026, 0, 2026, 2014},  // no working quarter yet
        {2026, 2012, 2026, 2014}, {2026, 2031, 2026, 2026},
    };
    for (const auto& c : cases) {
        FixedClock clock(EncodeDate(c.today, 6, 30));
        TProgramState st;
        st.CurYear = static_cast<std::uint16_t>(c.working);
        EXPECT_EQ(LastDeclDownloadYear(clock), c.last) << c.today;
        // The working year is held between 2014 and the clock's year: 2012 and 0 rise to 2014,
        // 2031 drops to 2026, 2025 stays.
        EXPECT_EQ(DeclDownloadStartYear(st, clock), c.start) << c.today << " " << c.working;
    }
}

} // namespace
