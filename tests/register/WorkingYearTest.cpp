/*
 * Checks how the working quarter and the list of percentages by product kind are derived from
 * stored settings. An in-memory store feeds the table of quarter cases, so they need no files, and
 * a fixed clock keeps the current month repeatable. The list test fills program state whose lists
 * have to be created first. The last test joins both routines through the hooks of LoadIni, over a
 * real settings file in a temporary data root, with one TProgramState shared by all of them.
 */
#include <gtest/gtest.h>

#include "core/OrgSettings.h"
#include "core/OrgSettingsStore.h"
#include "register/ProcOst.h"
#include "register/WorkingYear.h"
#include "tests/support/TempDir.h"

using namespace dh;

namespace {

// Keys without write-back, as ReadOrgSetting behaves on the organisation ini.
class Stored : public OrgSettingsStore {
public:
    std::map<std::string, std::string> Values;
    // The default comes back only when the key is absent; a key stored with an empty value yields
    // that empty value.
    std::string ReadOrgSetting(const std::string& key, const std::string& def) override {
        auto it = Values.find(key);
        return it == Values.end() ? def : it->second;
    }
    bool WriteOrgSetting(const std::string& key, const std::string& value) override {
        Values[key] = value;
        return true;
    }
};

} // namespace

TEST(ReadWorkingQuarter, ChoosesTheQuarterAndItsDays) {
    // May gives quarter (5 - 1) / 3 + 1 = 2 in whole numbers, which is what the cases below get
    // when the stored quarter does not apply.
    const FixedClock clock(EncodeDateTime(2020, 5, 15, 12, 0, 0));  // quarter 2 of 2020
    struct Case {
        const char* name;
        std::map<std::string, std::string> ini;
        int year;
        int kvart, curYear;
        const char* beg;
        const char* end;
    } cases[] = {
        {"stored year and quarter", {{"Year", "2019"}, {"Kvartal", "4"}}, 2019, 4, 2019, "01.10.2019", "31.12.2019"},
        {"another year opens on the current month's quarter", {{"Year", "2019"}, {"Kvartal", "4"}}, 2018, 2, 2018,
         "01.04.2018", "30.06.2018"},
        {"year 1 means this calendar year", {{"Year", "1"}, {"Kvartal", "1"}}, 2020, 1, 2020, "01.01.2020", "31.03.2020"},
        {"no keys at all", {}, 2020, 2, 2020, "01.04.2020", "30.06.2020"},
        {"no Kvartal", {{"Year", "2020"}}, 2020, 2, 2020, "01.04.2020", "30.06.2020"},
        {"a quarter out of range", {{"Year", "2020"}, {"Kvartal", "7"}}, 2020, 2, 2020, "01.04.2020", "30.06.2020"},
        {"an unset year is this year", {{"Year", "2020"}, {"Kvartal", "3"}}, 0, 3, 2020, "01.07.2020", "30.09.2020"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState st;
        Stored s;
        s.Values = c.ini;
        ReadWorkingQuarter(st, s, clock, c.year);
        EXPECT_EQ(st.CurKvart, c.kvart);
        EXPECT_EQ(st.CurYear, c.curYear);
        EXPECT_EQ(DateToStr(st.CurDBeg), c.beg);
        EXPECT_EQ(DateToStr(st.CurDEnd), c.end);
        // The store would accept a write without a word, so the whole map is compared with the
        // input: falling back to another quarter must leave the stored one alone.
        EXPECT_EQ(s.Values, c.ini) << "nothing is written";
    }
}

TEST(FillProcOstList, SetsEveryKindFromItsFormAndKeepsOtherItems) {
    TProgramState st;
    CreateGlobalLists(st);
    st.SLProcOst->Add("999=77");
    st.SLProcOst->Add("200=5");
    st.ProcOst11 = 30;
    st.ProcOst12 = 10;
    FillProcOstList(st);
    // The 60 items are the foreign 999 and 59 kinds: 200 was in the list already and is
    // overwritten in place, its 5 becoming 30.
    EXPECT_EQ(st.SLProcOst->Count(), 60);
    EXPECT_EQ(st.SLProcOst->Values("999"), "77");
    EXPECT_EQ(st.SLProcOst->Values("200"), "30");
    EXPECT_EQ(st.SLProcOst->Values("261"), "10");
    EXPECT_EQ(st.SLProcOst->Values("263"), "10");
    EXPECT_EQ(st.SLProcOst->Values("460"), "30");
    EXPECT_EQ(st.SLProcOst->Values("520"), "10");
}

// LoadIni with the register's own routines wired in, as the program does.
TEST(LoadIniWithTheRegister, TheWorkingQuarterComesFromTheIni) {
    test::TempDataRoot root;
    TProgramState st;
    CreateGlobalLists(st);
    st.CurOrg.Inn = "7701234567";
    st.NowYear = 2019;
    const FixedClock clock(EncodeDateTime(2020, 5, 15, 12, 0, 0));
    OrgIniSettings org(st.CurOrg.Inn);
    ASSERT_TRUE(org.WriteOrgSetting("Year", "2019"));
    ASSERT_TRUE(org.WriteOrgSetting("Kvartal", "3"));
    ASSERT_TRUE(org.WriteOrgSetting("ProcOst", "15"));
    TOrgSettingsHooks hooks;
    // The hooks hold st, org and clock by reference, so all three have to outlive the LoadIni
    // call.
    hooks.ReadWorkingQuarter = [&](int year) { ReadWorkingQuarter(st, org, clock, year); };
    hooks.FillProcOstList = [&] { FillProcOstList(st); };
    ASSERT_TRUE(LoadIni(st, clock, hooks));
    // The stored year and the year in st are both 2019, so the stored quarter 3 holds although the
    // clock stands in quarter 2 of 2020.
    EXPECT_EQ(st.CurKvart, 3);
    EXPECT_EQ(st.CurOrg.Kvart, 3);
    EXPECT_EQ(st.CurOrg.Year, 2019);
    EXPECT_EQ(DateToStr(st.CurDEnd), "30.09.2019");
    EXPECT_EQ(st.SLProcOst->Values("200"), "15");
    // The licence defaults follow the working date: the last day of quarter 3 of 2019.
    EXPECT_EQ(DateToStr(st.CurOrg.Lic.BegLic), "01.07.2019");
    EXPECT_EQ(DateToStr(st.CurOrg.Lic.EndLic), "30.09.2019");
}
