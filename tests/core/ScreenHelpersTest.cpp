#include <gtest/gtest.h>

#include "core/GlobalUtils.h"
#include "core/GridHelpers.h"
#include "core/TextGrid.h"
#include "core/WorkingPeriod.h"

using namespace dh;

TEST(FillComboBox, ItemsSelectionAndDropDownCount) {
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
    EXPECT_EQ(GetCurrentCell(g, 3, 1), "");
    EXPECT_EQ(GetCurrentCell(g, 1, 3), "");
}

TEST(RefreshPeriodSelectors, RebuildsTheQuartersAndRefreshesTheScreensThatExist) {
    TProgramState st;
    CreateGlobalLists(st);
    const FixedClock clock(EncodeDateTime(2021, 5, 15, 10, 0, 0));
    st.NowYear = 2021;
    st.SLKpp->Add("590101001");
    st.SLKpp->Add("590102001");
    st.CurOrg.Kpp0 = "590102001";
    std::vector<std::string> settingsItems, editorItems;
    int dashboard = -1, editorSel = -1;
    TPeriodSelectors screens;
    screens.SettingsKpp = [&](const std::vector<std::string>& k) { settingsItems = k; };
    screens.DashboardQuarter = [&](int i) { dashboard = i; };
    screens.EditorKpp = [&](const std::vector<std::string>& k, int sel) {
        editorItems = k;
        editorSel = sel;
    };
    RefreshPeriodSelectors(st, clock, 1, screens);
    EXPECT_EQ(st.SLKvart->Count(), 3);
    EXPECT_EQ(settingsItems, editorItems);
    EXPECT_EQ(editorItems.size(), 2u);
    EXPECT_EQ(dashboard, 1);
    EXPECT_EQ(editorSel, 1);
    st.CurOrg.Kpp0 = "590109001";
    RefreshPeriodSelectors(st, clock, 0, screens);
    EXPECT_EQ(editorSel, 0) << "an unknown main KPP leaves the first item";
    RefreshPeriodSelectors(st, clock, 0, {});  // no screens: only the list
    FreeGlobalLists(st);
}
