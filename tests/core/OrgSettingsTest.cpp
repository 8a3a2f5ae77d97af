/*
 * Checks how an organisation's settings are loaded, completed with defaults, saved and swapped,
 * from the ini file and from the legacy registry that came before it. The Settings fixture
 * supplies a temporary root, a fixed clock and counting hooks; a test writes an ini file or
 * registry key, calls LoadIni, LoadReg or OrgIniSettings, and then looks at both the state in
 * memory and the file on disk. The two can rightly differ, as some values are corrected in memory
 * only. Refused loads must leave state and files as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

const char* const kInn = "7701234567";

// The hooks capture this, so an object must stay where it was built and not be copied or moved.
// The root comes first among the members because the paths used later lie under it.
struct Settings {
    test::TempDataRoot root;
    TProgramState st;
    // 15 May 2020 lies in the second quarter, which is where the default licence dates 01.04.2020
    // and 30.06.2020 come from.
    FixedClock clock{EncodeDateTime(2020, 5, 15, 10, 0, 0)};
    test::FakeMessenger msg;
    // Count the hook calls, so a test can tell that a hook ran once or not at all.
    int quarterReads = 0, fills = 0;
    TOrgSettingsHooks hooks;

    Settings() {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        st.NowYear = 2020;
        // Stands in for reading the working quarter: it sets quarter 2 and the year it is handed,
        // and the tests expect to find both in CurOrg after LoadIni.
        hooks.ReadWorkingQuarter = [this](int year) {
            ++quarterReads;
            st.CurKvart = 2;
            st.CurYear = static_cast<std::uint16_t>(year);
        };
        hooks.FillProcOstList = [this] { ++fills; };
    }
    // Writes the organisation ini in windows-1251, as the Windows program did.
    void Ini(const std::string& utf8Lines) {
        fs::create_directories(OrgFolder(kInn));
        test::WriteFileBytes(OrgIniFile(kInn), text::Utf8ToCp1251(utf8Lines));
    }
    // Parses the file anew on each call, so the checks see what was really saved and not a copy
    // held in memory.
    ini::IniFile Read() {
        ini::IniFile f(OrgIniFile(kInn));
        f.Load();
        return f;
    }
    // Keeps the key alive after Registry() returns its reference. A second call replaces the
    // object, and the earlier reference must not be used after that.
    std::unique_ptr<reg::RegistryKey> rk;
    // The legacy key of the organisation, opened for writing (created).
    reg::RegistryKey& Registry() {
        rk = std::make_unique<reg::RegistryKey>(LegacyRegistryRoot());
        rk->OpenKey(LegacyRegistryKey(kInn), true);
        return *rk;
    }
};

} // namespace

TEST(LoadIni, CompletesTheFileOfANewOrganisationWithEveryDefault) {
    Settings s;
    // Only three keys are given, so the other values in the table below must be added by LoadIni,
    // while these three keep what they had.
    s.Ini("[Parameters]\r\nSelfName=ООО \"Ромашка\"\r\nINN=7701234567\r\nKPP=770101001\r\n");
    ASSERT_TRUE(LoadIni(s.st, s.clock, s.hooks));

    ini::IniFile f = s.Read();
    const std::pair<const char*, const char*> written[] = {
        {"VersionInfo", DH_VERSION}, {"TypeOst", "1"}, {"ProcOst_11", "0"}, {"ProcOst_12", "0"}, {"Sv", "-1"},
        {"RukF", ""}, {"RukI", ""}, {"RukO", ""}, {"BuhF", ""}, {"BuhI", ""}, {"BuhO", ""}, {"KPP0", ""},
        {"NPhone", "(342) 000-00-00"}, {"SelfName", "ООО \"Ромашка\""}, {"Address", ""}, {"AddressOrg", ""},
        {"SerLic", ""}, {"NumLic", ""}, {"BegLic", "01.04.2020"}, {"EndLic", "30.06.2020"}, {"OrgLic", "ФСРАР"},
        {"INN", "7701234567"}, {"KPP", "770101001"}};
    for (const auto& [key, value] : written) {
        EXPECT_TRUE(f.ValueExists("Parameters", key)) << key;
        EXPECT_EQ(f.ReadString("Parameters", key, "?"), value) << key;
    }
    // Keys that get no default: LoadIni must leave them out of the file.
    for (const char* absent : {"Kvartal", "Year", "SLKPP", "ProcOst", "Sert", "CheckKppJourn", "LongText"})
        EXPECT_FALSE(f.ValueExists("Parameters", absent)) << absent;

    EXPECT_EQ(s.st.ExeVersion, DH_VERSION);
    EXPECT_EQ(s.st.TypeOst, 1);
    EXPECT_EQ(s.st.CurOrg.SelfName, "ООО \"Ромашка\"");
    EXPECT_EQ(s.st.CurOrg.NPhone, "(342) 000-00-00");
    EXPECT_EQ(s.st.CurOrg.Lic.OrgLic, "ФСРАР");
    EXPECT_EQ(DateToStr(s.st.CurOrg.Lic.BegLic), "01.04.2020");
    EXPECT_EQ(s.st.CurOrg.Kvart, 2);
    EXPECT_EQ(s.st.CurOrg.Year, 2020);
    EXPECT_EQ(s.st.CurYear, 2020);
    EXPECT_EQ(s.quarterReads, 1);
    EXPECT_EQ(s.fills, 1);
    EXPECT_EQ(MainConnection(s.st).File(), s.st.FileDataBase);

    std::string out;
    // Decoding with iconv checks the windows-1251 bytes and the CRLF line ends without the
    // project's own text code.
    ASSERT_EQ(test::RunCommand("iconv -f cp1251 -t utf-8 '" + OrgIniFile(kInn) + "'", &out), 0);
    EXPECT_NE(out.find("OrgLic=ФСРАР\r\n"), std::string::npos) << out;

    // A second start reads what the first wrote and changes nothing.
    const std::string bytes = test::ReadFileBytes(OrgIniFile(kInn));
    ASSERT_TRUE(LoadIni(s.st, s.clock, s.hooks));
    EXPECT_EQ(test::ReadFileBytes(OrgIniFile(kInn)), bytes);
}

// Each case gives the ini text, the divisions known before loading and a check to run afterwards.
// Several checks look at memory and file separately, because a value mended in memory is not
// always written back.
TEST(LoadIni, EdgeCases) {
    struct Case {
        const char* name;
        const char* ini;
        std::vector<const char*> kpps;
        std::function<void(Settings&)> check;
    } cases[] = {
        {"older ProcOst fills both form keys", "[Parameters]\nProcOst=15\n", {},
         [](Settings& s) {
             EXPECT_EQ(s.st.ProcOst11, 15);
             EXPECT_EQ(s.st.ProcOst12, 15);
             EXPECT_EQ(s.Read().ReadString("Parameters", "ProcOst_11", ""), "15");
             EXPECT_EQ(s.Read().ReadString("Parameters", "ProcOst_12", ""), "15");
         }},
        {"existing form keys win over ProcOst", "[Parameters]\nProcOst=15\nProcOst_11=20\n", {},
         [](Settings& s) {
             // The older single key fills only what is missing: form 11 keeps its own 20, form 12
             // takes 15.
             EXPECT_EQ(s.st.ProcOst11, 20);
             EXPECT_EQ(s.st.ProcOst12, 15);
         }},
        {"KPP0 cut to nine characters in memory", "[Parameters]\nKPP0=7701010011234\n", {},
         [](Settings& s) {
             // The thirteen characters are cut to the first nine, 770101001, for the run; the file
             // keeps the long text.
             EXPECT_EQ(s.st.CurOrg.Kpp0.str(), "770101001");
             EXPECT_EQ(s.Read().ReadString("Parameters", "KPP0", ""), "7701010011234");
         }},
        {"missing KPP0 takes the only division", "[Parameters]\n", {"770101002"},
         [](Settings& s) {
             // A missing key is filled from the single known division and written to the file as
             // well.
             EXPECT_EQ(s.st.CurOrg.Kpp0.str(), "770101002");
             EXPECT_EQ(s.Read().ReadString("Parameters", "KPP0", ""), "770101002");
         }},
        {"empty KPP0 with one division sets the chosen division too", "[Parameters]\nKPP0=\n", {"770101003"},
         [](Settings& s) {
             // Here the key is present but empty: the division is taken over in memory, while the
             // file keeps its empty value. Compare the case above, where the key was missing.
             EXPECT_EQ(s.st.CurOrg.Kpp0.str(), "770101003");
             EXPECT_EQ(s.st.SelKpp.str(), "770101003");
             EXPECT_EQ(s.Read().ReadString("Parameters", "KPP0", "?"), "");
         }},
        {"missing KPP0 with two divisions stays empty", "[Parameters]\n", {"770101001", "770101002"},
         [](Settings& s) { EXPECT_EQ(s.st.CurOrg.Kpp0.str(), ""); }},
        {"percentages per kind come from section ProcOst", "[Parameters]\nTypeOst=2\n[ProcOst]\n200=30\n500=10\n", {},
         [](Settings& s) {
             // TypeOst 2 with entries in the section: the list comes from the file, so the hook
             // that fills it from the form percentages must not run.
             EXPECT_EQ(s.st.SLProcOst->Texts(), (std::vector<std::string>{"200=30", "500=10"}));
             EXPECT_EQ(s.fills, 0);
         }},
        {"an empty ProcOst section falls back to the form percentages", "[Parameters]\nTypeOst=2\n", {},
         [](Settings& s) { EXPECT_EQ(s.fills, 1); }},
        {"an unreadable licence date keeps the default and the file", "[Parameters]\nBegLic=31.02.2020\n", {},
         [](Settings& s) {
             // February has no 31st day, so the start of the current quarter is used, and the text
             // in the file is left for the user to see.
             EXPECT_EQ(DateToStr(s.st.CurOrg.Lic.BegLic), "01.04.2020");
             EXPECT_EQ(s.Read().ReadString("Parameters", "BegLic", ""), "31.02.2020");
         }},
        {"section names ignore case", "[PARAMETERS]\nselfname=ИП Иванов\n", {},
         [](Settings& s) { EXPECT_EQ(s.st.CurOrg.SelfName, "ИП Иванов"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no state, counter or file carries over from the one
        // before.
        Settings s;
        // The divisions must be in the list before LoadIni runs, since the KPP0 rules depend on
        // how many there are.
        for (const char* k : c.kpps) s.st.SLKpp->Add(k);
        s.Ini(c.ini);
        ASSERT_TRUE(LoadIni(s.st, s.clock, s.hooks));
        c.check(s);
    }
}

TEST(LoadIni, WithoutFileOrSectionNothingChanges) {
    Settings s;
    s.st.CurOrg.SelfName = "kept";
    EXPECT_FALSE(LoadIni(s.st, s.clock, s.hooks));
    EXPECT_FALSE(fs::exists(OrgIniFile(kInn)));
    // The file now exists but has no [Parameters] section, which must count as nothing to load and
    // not as a file to complete.
    s.Ini("[Other]\nSelfName=x\n");
    const std::string bytes = test::ReadFileBytes(OrgIniFile(kInn));
    EXPECT_FALSE(LoadIni(s.st, s.clock, s.hooks));
    EXPECT_EQ(test::ReadFileBytes(OrgIniFile(kInn)), bytes);
    EXPECT_EQ(s.st.CurOrg.SelfName, "kept");
    // Neither counter can go below zero, so a sum of zero proves that neither hook ran.
    EXPECT_EQ(s.quarterReads + s.fills, 0);
}

TEST(SaveIniParams, WritesTheRunsValuesButNothingForNoOrganisation) {
    Settings s;
    s.st.CurOrg.Inn = kNoOrganisation;
    ASSERT_TRUE(SaveIniParams(s.st));
    // The call reports success yet writes no file at all, not even the record of the last
    // organisation.
    EXPECT_TRUE(fs::is_empty(s.root.Path()));

    s.st.CurOrg.Inn = kInn;
    s.st.ExeVersion = "3.2.10.0";
    s.st.CurOrg.Kpp0 = "770101001";
    s.st.CurYear = 2019;
    ASSERT_TRUE(SaveIniParams(s.st));
    ini::IniFile f = s.Read();
    EXPECT_EQ(f.ReadString("Parameters", "VersionInfo", ""), "3.2.10.0");
    EXPECT_EQ(f.ReadString("Parameters", "INN", ""), kInn);
    EXPECT_EQ(f.ReadString("Parameters", "KPP0", ""), "770101001");
    EXPECT_EQ(f.ReadString("Parameters", "Year", ""), "2019");
    // Saving also notes this INN as the last one used, in a separate ini file outside the
    // organisation's folder.
    ini::IniFile last(s.root.Path() + "/Dravenholt/Dravenholt_inn.ini");
    last.Load();
    EXPECT_EQ(last.ReadString("LastInn", "INN", ""), kInn);
}

TEST(OrgIniSettings, ReadFallsBackToTheRegistryOnlyWithoutAnIniAndWritesNothing) {
    Settings s;
    OrgIniSettings org(kInn);
    EXPECT_EQ(org.ReadOrgSetting("SelfName", "(не указано)"), "(не указано)");
    EXPECT_TRUE(fs::is_empty(s.root.Path()));

    {
        auto& rk = s.Registry();
        rk.WriteString("SelfName", "ООО \"Из реестра\"");
        rk.WriteString("NPhone", "");
        // Stored as a number on purpose, to see what a read as text makes of it.
        rk.WriteInteger("Sv", 1);
        rk.CloseKey();
    }
    EXPECT_EQ(org.ReadOrgSetting("SelfName", "d"), "ООО \"Из реестра\"");
    EXPECT_EQ(org.ReadOrgSetting("NPhone", "d"), "d") << "an empty value gives the default";
    EXPECT_EQ(org.ReadOrgSetting("Sv", "d"), "d") << "a value of another type gives the default";
    EXPECT_FALSE(fs::exists(OrgIniFile(kInn)));

    // From here on an ini file exists, and the name still in the registry is no longer consulted,
    // even though the file lacks that key.
    s.Ini("[Parameters]\nNPhone=1\n");
    EXPECT_EQ(org.ReadOrgSetting("SelfName", "d"), "d") << "with an ini file the registry is not read";
    EXPECT_EQ(org.ReadOrgSetting("nphone", "d"), "1");
    EXPECT_FALSE(org.HasOrgSetting("SelfName"));
}

TEST(OrgIniSettings, WriteRefusesLineBreaksAndKeepsTheFile) {
    Settings s;
    s.Ini("[Parameters]\nSelfName=old\n");
    OrgIniSettings org(kInn);
    const std::string bytes = test::ReadFileBytes(OrgIniFile(kInn));
    // Written as it stands, this value would end its line and open a section [Other], so the keys
    // after it would belong to the wrong section. It is refused and the file stays the same to the
    // byte.
    EXPECT_FALSE(org.WriteOrgSetting("SelfName", "new\r\n[Other]"));
    EXPECT_FALSE(org.WriteOrgSetting("SelfName", "a\nb"));
    EXPECT_EQ(test::ReadFileBytes(OrgIniFile(kInn)), bytes);
    EXPECT_TRUE(org.WriteOrgSetting("SelfName", "ООО \"Новое\""));
    EXPECT_EQ(org.ReadOrgSetting("SelfName", ""), "ООО \"Новое\"");
}

// A missing key is an ordinary case: the load returns false without a message, and looking for the
// key must not create it. A value of the wrong type, tested further down, is reported.
TEST(LoadReg, AMissingKeyChangesAndCreatesNothing) {
    Settings s;
    s.st.CurOrg.SelfName = "kept";
    s.st.CurKvart = 3;
    EXPECT_FALSE(LoadReg(s.st, s.clock, s.msg));
    EXPECT_EQ(s.st.CurOrg.SelfName, "kept");
    EXPECT_EQ(s.st.CurKvart, 3);
    EXPECT_TRUE(fs::is_empty(s.root.Path()));
    EXPECT_TRUE(s.msg.Log.empty());
}

TEST(LoadReg, ReadsTheLegacyValues) {
    Settings s;
    {
        auto& rk = s.Registry();
        // 20 August gives quarter 3 and the year 2019 in the state, though the fixed clock stands
        // in 2020.
        rk.WriteDate("Date", EncodeDate(2019, 8, 20));
        rk.WriteInteger("ProcOst_11", 12);
        rk.WriteString("KPP0", "5904010011234");
        // The names do not match the fields they fill: the registry's Address goes to Email, and
        // AddressOrg goes to Address.
        rk.WriteString("Address", "mail@example.ru");
        rk.WriteString("AddressOrg", "г. Пермь");
        rk.WriteInteger("God", 2019);
        rk.CloseKey();
    }
    // The bytes are kept to show later that reading, with its many defaults, wrote nothing back.
    const std::string keyFile = test::ReadFileBytes(reg::RegistryKey(LegacyRegistryRoot()).KeyFile(LegacyRegistryKey(kInn)));
    ASSERT_TRUE(LoadReg(s.st, s.clock, s.msg));
    EXPECT_EQ(s.st.CurKvart, 3);
    EXPECT_EQ(s.st.CurYear, 2019);
    EXPECT_EQ(s.st.ProcOst11, 12);
    EXPECT_EQ(s.st.ProcOst12, 0);
    EXPECT_EQ(s.st.CurOrg.Kpp0.str(), "590401001");
    EXPECT_EQ(s.st.CurOrg.Email, "mail@example.ru");
    EXPECT_EQ(s.st.CurOrg.Address, "г. Пермь");
    // The registry's default phone has no space after the area code, unlike the one LoadIni
    // writes, so the two must not be merged without a change to these tests.
    EXPECT_EQ(s.st.CurOrg.NPhone, "(342)000-00-00");
    EXPECT_EQ(s.st.CurOrg.SelfName, "ООО \"Розница\"");
    EXPECT_EQ(s.st.CurOrg.Kvart, 1) << "NKvart's default";
    EXPECT_EQ(s.st.CurOrg.Year, 2019);
    EXPECT_EQ(s.st.ExeVersion, DH_VERSION);
    EXPECT_EQ(test::ReadFileBytes(reg::RegistryKey(LegacyRegistryRoot()).KeyFile(LegacyRegistryKey(kInn))), keyFile)
        << "nothing is written to the registry";

    // Migration: the ini file is started from what the registry gave.
    ASSERT_TRUE(SaveIniParams(s.st));
    EXPECT_EQ(s.Read().ReadString("Parameters", "KPP0", ""), "590401001");
}

TEST(LoadReg, AValueOfTheWrongTypeIsReportedAndChangesNothing) {
    Settings s;
    {
        auto& rk = s.Registry();
        // This value is valid by itself. That "kept" survives shows that one bad value discards
        // the whole load, so no half-read organisation reaches the state.
        rk.WriteString("SelfName", "new");
        rk.WriteString("ProcOst_11", "twelve");
        rk.CloseKey();
    }
    s.st.CurOrg.SelfName = "kept";
    EXPECT_FALSE(LoadReg(s.st, s.clock, s.msg));
    EXPECT_TRUE(s.msg.Saw("Ошибка чтения реестра"));
    EXPECT_EQ(s.st.CurOrg.SelfName, "kept");
}

// A run killed between an import's commit and the rewrite of the settings leaves the new
// settings aside: the next start puts them in place when the database holds their token,
// removes them when it does not (or there is no database at all), and leaves them for a
// later start when the database cannot be read.
TEST(OrgIniSettings, TheStartFinishesOrDropsTheSettingsLeftAside) {
    // The settings are put aside under token 00aa. The same token in the database means the import
    // was committed, so "New" moves in; 11bb, no token or no database means it was not, so "Old"
    // stays and the copy is removed. With another key the answer cannot be read, and the copy must
    // wait.
    const struct {
        const char* what;
        bool database;
        const char* key;
        const char* storedToken;
        const char* head;
        bool asideStays;
    } cases[] = {
        {"committed", true, kInn, "00aa", "New", false},
        {"another run's token", true, kInn, "11bb", "Old", false},
        {"nothing committed yet", true, kInn, nullptr, "Old", false},
        {"no database", false, kInn, nullptr, "Old", false},
        {"a database that does not open", true, "another key", "00aa", "Old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.Ini("[Parameters]\r\nRukF=Old\r\n");
        OrgIniSettings org(kInn);
        ASSERT_TRUE(org.PrepareOrgSettings({{"RukF", "New"}}, "00aa"));
        EXPECT_EQ(org.ReadOrgSetting("RukF", ""), "Old") << "prepared settings change nothing yet";
        SetOrgPaths(s.st, kInn);
        if (c.database) {
            fs::create_directories(fs::path(s.st.FileDataBase).parent_path());
            db::Database d;
            ASSERT_TRUE(d.Create(s.st.FileDataBase, c.key));
            if (c.storedToken) {
                // The token is committed in a transaction, as it would be by a finished import,
                // and the connection is gone at the end of the block before the start-up step
                // opens the file.
                db::Transaction tx(d);
                StoreSettingsSwapToken(d, c.storedToken);
                tx.Commit();
            }
        }
        // True is expected only where the new settings were put in place; dropping them and
        // leaving them for later both give false.
        EXPECT_EQ(FinishPendingOrgSettings(s.st), std::string(c.head) == "New");
        EXPECT_EQ(org.ReadOrgSetting("RukF", ""), c.head);
        // The token is part of what names the file set aside, so the check has to use the one
        // given to PrepareOrgSettings and not the one stored in the database.
        EXPECT_EQ(fs::exists(SettingsSwapFile(OrgIniFile(kInn), "00aa")), c.asideStays);
    }
}
