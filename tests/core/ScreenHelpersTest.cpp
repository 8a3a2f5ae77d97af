/*
 * Checks how screen controls get their contents: a combo box from a string list, the current text
 * from a grid cell, and the quarter list with its main KPP from the program state. The last test
 * runs on a fixed clock and walks one state through successive changes, so its steps depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "core/GlobalUtils.h"
#include "core/GridHelpers.h"
#include "core/TextGrid.h"
#include "core/WorkingPeriod.h"

using namespace dh;

TEST(FillComboBox, ItemsSelectionAndDropDownCount) {
    // A bare nullptr gives the template nothing to deduce from, so the object type is spelled out.
    EXPECT_FALSE(FillComboBox<TNoObject>(nullptr).Filled);
    TStringList list;
    TComboFill empty = FillComboBox(&list);
    EXPECT_TRUE(empty.Filled);
    EXPECT_EQ(empty.ItemIndex, -1);
    EXPECT_EQ(empty.DropDownCount, 0);
    for (int i = 0; i < 19; ++i) list.Add("k" + std::to_string(i));
    TComboFill few = FillComboBox(&list);
    EXPECT_EQ(few.Items.size(), 19u);
    EXPECT_EQ(few.Items.front(), "k0");
    EXPECT_EQ(few.ItemIndex, 0);
    EXPECT_EQ(few.DropDownCount, 19);
    list.Add("k19");
    EXPECT_EQ(FillComboBox(&list).DropDownCount, 0) << "twenty items leave the box's own count";
}

TEST(GetCurrentCell, OnlyCellsOutsideTheHeaderAndTheRowNumbers) {
    TextGrid g(3, 3, 1, 1);
    g.SetCell(1, 0, "head");
    g.SetCell(0, 1, "1");
    g.SetCell(1, 1, "a");
    g.SetCell(2, 2, "b");
    EXPECT_EQ(GetCurrentCell(g, 1, 1), "a");
    EXPECT_EQ(GetCurrentCell(g, 2, 2), "b");
    EXPECT_EQ(GetCurrentCell(g, 1, 0), "");
    EXPECT_EQ(GetCurrentCell(g, 0, 1), "");
    // Columns and rows run from 0 to 2, so 3 is the first index past the edge.
    EXPECT_EQ(GetCurrentCell(g, 3, 1), "");
    EXPECT_EQ(GetCurrentCell(g, 1, 3), "");
}

TEST(RefreshPeriodSelectors, RebuildsTheQuartersAndTellsTheScreens) {
    TProgramState st;
    // The lists are reached through pointers, so they are created before the first Add and freed
    // last.
    CreateGlobalLists(st);
    const FixedClock clock(EncodeDateTime(2021, 5, 15, 10, 0, 0));
    st.NowYear = 2021;
    st.SLKpp->Add("590101001");
    st.SLKpp->Add("590102001");
    st.CurOrg.Kpp0 = "590102001";
    std::vector<TChange> told;
    st.Notice.Subscribe([&](TChange c) { told.push_back(c); });
    RefreshPeriodSelectors(st, clock, 1);
    EXPECT_EQ(st.SLKvart->Count(), 3);
    EXPECT_EQ(st.IndexKvart, 1);
    EXPECT_EQ(told, (std::vector<TChange>{TChange::Divisions, TChange::WorkingQuarter}));
    EXPECT_EQ(MainKppIndex(st), 1);
    st.CurOrg.Kpp0 = "590109001";
    // Index 7 lies beyond the three quarters, so the earlier 1 stays.
    RefreshPeriodSelectors(st, clock, 7);
    EXPECT_EQ(st.IndexKvart, 1) << "an index the list lacks keeps the quarter chosen";
    EXPECT_EQ(MainKppIndex(st), 0) << "an unknown main KPP leaves the first item";
    st.SLKpp->Clear();
    EXPECT_EQ(MainKppIndex(st), -1);
    FreeGlobalLists(st);
}
