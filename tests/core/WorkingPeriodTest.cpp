/*
 * Exercises quarter arithmetic, the caption text and its parser, the list of quarters to choose
 * from, and the switch to another working quarter. A TProgramState carries everything between
 * calls: NowYear has to be set before BuildQuarterList fills SLKvart, and IndexOfWorkingQuarter
 * then looks up CurKvart and CurYear in that list. SetWorkingQuarter turns a caption into the
 * quarter, year and date bounds in the same state, stores part of the choice in the settings and
 * calls back with the bounds. FixedClock supplies today's date, so the expected values hold on
 * whatever day the tests run.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/WorkingPeriod.h"

using namespace dh;

TEST(QuarterArithmetic, BeginningsAndEnds) {
    struct Case {
        int q;
        int bm, bd, em, ed;
    } cases[] = {{1, 1, 1, 3, 31}, {2, 4, 1, 6, 30}, {3, 7, 1, 9, 30}, {4, 10, 1, 12, 31}};
    for (const auto &c : cases) {
        EXPECT_EQ(Kvart_Beg(c.q, 2020), EncodeDate(2020, c.bm, c.bd)) << c.q;
        EXPECT_EQ(Kvart_End(c.q, 2020), EncodeDate(2020, c.em, c.ed)) << c.q;
    }
    // The two functions differ at 0: the end is that of quarter 1, while the beginning throws as
    // for other bad numbers.
    EXPECT_EQ(Kvart_End(0, 2020), EncodeDate(2020, 3, 31));
    for (int bad : {-1, 5, 100}) {
        EXPECT_THROW(Kvart_Beg(bad, 2020), std::invalid_argument) << bad;
        EXPECT_THROW(Kvart_End(bad, 2020), std::invalid_argument) << bad;
    }
    EXPECT_THROW(Kvart_Beg(0, 2020), std::invalid_argument);
}

TEST(QuarterArithmetic, QuarterOfADate) {
    struct Case {
        int y, m, d;
        int sm, em, ed;
    } cases[] = {{2020, 1, 1, 1, 3, 31},
                 {2020, 3, 31, 1, 3, 31},
                 {2020, 4, 1, 4, 6, 30},
                 {2020, 8, 15, 7, 9, 30},
                 {2020, 12, 31, 10, 12, 31}};
    for (const auto &c : cases) {
        // An evening time shows that both bounds come back as plain dates: 15 August 18:30 gives 1
        // July and 30 September at midnight.
        const TDateTime d = EncodeDateTime(c.y, c.m, c.d, 18, 30, 0);
        EXPECT_EQ(Kvart_Start(d), EncodeDate(c.y, c.sm, 1));
        EXPECT_EQ(Kvart_Finish(d), EncodeDate(c.y, c.em, c.ed));
    }
    // Indexed by month; 0 and 13 lie just outside the year and give -1.
    const int expected[] = {-1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, -1};
    for (int m = 0; m <= 13; ++m)
        EXPECT_EQ(KvartOfMonth(m), expected[m]) << m;
}

TEST(QuarterArithmetic, PeriodCodesAndBetween) {
    // Indexed by quarter. Quarters 1 to 3 give three times their number, but quarter 4 gives 0
    // just as an invalid quarter does, so 0 alone doesn't tell them apart.
    const int codes[] = {0, 3, 6, 9, 0, 0};
    for (int q = 0; q <= 5; ++q)
        EXPECT_EQ(Period_Otch(q), codes[q]) << q;
    EXPECT_EQ(Period_Otch(-1), 0);

    const TDateTime d1 = EncodeDate(2020, 1, 1), d2 = EncodeDate(2020, 3, 31);
    // Both bounds belong to the range, but the upper one is midnight, so the rest of 31 March
    // falls outside.
    EXPECT_TRUE(DBetween(d1, d1, d2));
    EXPECT_TRUE(DBetween(d2, d1, d2));
    EXPECT_FALSE(DBetween(EncodeDateTime(2020, 3, 31, 0, 0, 1), d1, d2)); // the time counts
    EXPECT_FALSE(DBetween(d1 - 1, d1, d2));
}

TEST(QuarterCaption, Text) {
    EXPECT_EQ(QuarterCaption(2, 2020), "2 квартал 2020 года");
    int q = 0, y = 0;
    ASSERT_TRUE(ParseQuarterCaption("4 квартал 2019 года", q, y));
    EXPECT_EQ(q, 4);
    EXPECT_EQ(y, 2019);
    // Each caption breaks one part of the format: a missing or non-numeric quarter, a quarter
    // above 4, a year that isn't four digits, a missing last word.
    for (const char *bad : {"", "квартал 2019 года", "5 квартал 2019 года", "4 квартал 19 года",
                            "4 квартал 2019", "x квартал 2019 года", "4 квартал 20x9 года"})
        EXPECT_FALSE(ParseQuarterCaption(bad, q, y)) << bad;
}

TEST(QuarterList, DependsOnTodayAndTheWorkingYear) {
    struct Case {
        int nowYear;
        int todayYear, todayMonth;
        std::vector<std::string> list;
    } cases[] = {
        {2021, 2021, 5, {"4 квартал 2020 года", "1 квартал 2021 года", "2 квартал 2021 года"}},
        {2021, 2021, 1, {"4 квартал 2020 года", "1 квартал 2021 года"}},
        {2021,
         2021,
         12,
         {"4 квартал 2020 года", "1 квартал 2021 года", "2 квартал 2021 года", "3 квартал 2021 года",
          "4 квартал 2021 года"}},
        {2020,
         2021,
         5,
         {"4 квартал 2019 года", "1 квартал 2020 года", "2 квартал 2020 года", "3 квартал 2020 года",
          "4 квартал 2020 года"}},
        {2022,
         2021,
         5, // a working year ahead of the clock lists all its quarters
         {"4 квартал 2021 года", "1 квартал 2022 года", "2 квартал 2022 года", "3 квартал 2022 года",
          "4 квартал 2022 года"}},
    };
    // The list opens with the previous year's fourth quarter. The working year follows up to
    // today's quarter if it is the clock's year, otherwise with all four: May 2021 gives 1 + 2
    // entries, and working year 2020 gives 1 + 4.
    for (const auto &c : cases) {
        TProgramState st;
        st.NowYear = static_cast<std::uint16_t>(c.nowYear);
        FixedClock clock(EncodeDateTime(c.todayYear, c.todayMonth, 15, 10, 0, 0));
        BuildQuarterList(st, clock);
        ASSERT_TRUE(st.SLKvart);
        EXPECT_EQ(st.SLKvart->Texts(), c.list) << c.nowYear << " " << c.todayMonth;
        BuildQuarterList(st, clock); // rebuilding does not add
        EXPECT_EQ(st.SLKvart->Count(), static_cast<int>(c.list.size()));
    }
}

TEST(QuarterList, IndexOfTheWorkingQuarter) {
    TProgramState st;
    st.NowYear = 2021;
    FixedClock clock(EncodeDate(2021, 5, 15));
    EXPECT_EQ(IndexOfWorkingQuarter(st), -1); // no list yet
    BuildQuarterList(st, clock);
    st.CurKvart = 4;
    st.CurYear = 2020;
    EXPECT_EQ(IndexOfWorkingQuarter(st), 0);
    st.CurKvart = 2;
    st.CurYear = 2021;
    // The previous year's quarter takes index 0, so a quarter of the working year sits at its own
    // number.
    EXPECT_EQ(IndexOfWorkingQuarter(st), 2);
    st.CurKvart = 3;
    // In May the third quarter hasn't begun, so it isn't listed.
    EXPECT_EQ(IndexOfWorkingQuarter(st), -1);
}

TEST(WorkingDate, NowInTheCurrentYearElseTheQuarterEnd) {
    TProgramState st;
    const TDateTime now = EncodeDateTime(2021, 5, 15, 10, 20, 30);
    FixedClock clock(now);
    st.NowYear = 2021;
    // Quarter 1 is asked for in May, yet the clock's moment is returned, because the working year
    // equals the clock's year.
    EXPECT_EQ(GetCurDate(st, clock, 1), now); // with the time of day, whatever the quarter
    st.NowYear = 2020;
    EXPECT_EQ(GetCurDate(st, clock, 2), EncodeDate(2020, 6, 30)); // quarter 2 is today's, but of 2021
    EXPECT_EQ(GetCurDate(st, clock, 4), EncodeDate(2020, 12, 31));
}

TEST(SetWorkingQuarter, SwitchesStoresAndRecomputes) {
    TProgramState st;
    st.NowYear = 2020;
    FixedClock clock(EncodeDate(2020, 11, 2));
    MemoryOrgSettings settings;
    std::vector<std::pair<TDateTime, TDateTime>> runs;
    auto recompute = [&](TDateTime b, TDateTime e) { runs.emplace_back(b, e); };

    // The caller sets IndexKvart beforehand; the caption alone decides the quarter and year.
    st.IndexKvart = 0; // the previous year's last quarter
    ASSERT_TRUE(SetWorkingQuarter(st, clock, settings, "4 квартал 2019 года", recompute));
    EXPECT_EQ(st.CurKvart, 4);
    EXPECT_EQ(st.CurYear, 2019);
    EXPECT_EQ(st.CurDBeg, EncodeDate(2019, 10, 1));
    EXPECT_EQ(st.CurDEnd, EncodeDate(2019, 12, 31));
    EXPECT_FALSE(settings.Has("Kvartal")) << "index 0 is never stored as the quarter";
    // The year comes from the caption, not from NowYear, which is 2020 here.
    EXPECT_EQ(settings.Get("Year"), "2019");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::make_pair(st.CurDBeg, st.CurDEnd));

    st.IndexKvart = 3;
    ASSERT_TRUE(SetWorkingQuarter(st, clock, settings, "3 квартал 2020 года", recompute));
    EXPECT_EQ(settings.Get("Kvartal"), "3");
    EXPECT_EQ(settings.Get("Year"), "2020");
    EXPECT_EQ(st.CurDate, 0) << "the working date stays";

    // An empty caption changes nothing but still recomputes the current quarter.
    ASSERT_TRUE(SetWorkingQuarter(st, clock, settings, "", recompute));
    ASSERT_EQ(runs.size(), 3u);
    // The bounds are those of the quarter left in the state by the previous call.
    EXPECT_EQ(runs[2], std::make_pair(EncodeDate(2020, 7, 1), EncodeDate(2020, 9, 30)));

    // A caption that is none leaves the quarter as it was.
    EXPECT_FALSE(SetWorkingQuarter(st, clock, settings, "мусор", recompute));
    EXPECT_EQ(st.CurKvart, 3);
    EXPECT_EQ(settings.Get("Kvartal"), "3");
}

TEST(SetWorkingQuarter, PastWorkingYearStoresOnlyTheYear) {
    TProgramState st;
    st.NowYear = 2019;
    // A non-zero index, so what keeps the quarter out of the settings is the working year lying
    // behind the clock's.
    st.IndexKvart = 2;
    FixedClock clock(EncodeDate(2020, 11, 2));
    MemoryOrgSettings settings;
    // The callback is optional: with null the switch still succeeds and sets the bounds.
    ASSERT_TRUE(SetWorkingQuarter(st, clock, settings, "2 квартал 2019 года", nullptr));
    EXPECT_FALSE(settings.Has("Kvartal"));
    EXPECT_EQ(settings.Get("Year"), "2019");
    EXPECT_EQ(st.CurDEnd, EncodeDate(2019, 6, 30));
}
