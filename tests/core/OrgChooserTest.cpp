/*
 * Checks how organisations are found on disk, which one the chooser starts on, and how a
 * certificate becomes an organisation. The tests that touch the disk build a TempDataRoot first,
 * because the program folder, the organisation folders and the legacy registry are all looked up
 * under it. There is no shared fixture: what one step leaves in TProgramState, in the
 * organisation's ini and in the program ini is what the next step of the same test reads, so the
 * steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/OrgChooser.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

// A function and not a constant, so the path is worked out after the test has set up its
// TempDataRoot.
std::string ProgIni() { return ProgramIniFile(shell::PathProg()); }

TEST(OrgChooser, ListsOnlyInnFoldersWithSettingsOrLegacyKey) {
    test::TempDataRoot root;
    const fs::path prog = shell::PathProg();
    fs::create_directories(prog / "7701234560");
    test::WriteFileBytes((prog / "7701234560" / "Dravenholt.ini").string(), "[Parameters]\r\n");
    fs::create_directories(prog / "Ref");
    fs::create_directories(prog / "123");
    fs::create_directories(prog / "500100732259");  // twelve digits, but nothing in it
    fs::create_directories(prog / "590000000012");  // twelve digits with a legacy key
    test::WriteFileBytes((prog / "7707083893").string(), "a file, not a folder");
    {
        // The inner block ends the key's life before the search below reads the registry.
        reg::RegistryKey rk(LegacyRegistryRoot());
        ASSERT_TRUE(rk.OpenKey(LegacyRegistryKey("590000000012"), true));
        rk.WriteString("SelfName", "x");
    }
    auto found = FindOrganisations(prog.string(), LegacyRegistryRoot());
    // A directory walk gives names in no fixed order, so they are sorted before the comparison; as
    // texts, "59..." comes before "77...".
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"590000000012", "7701234560"}));
    EXPECT_TRUE(FindOrganisations((prog / "missing").string(), LegacyRegistryRoot()).empty());
}

TEST(OrgChooser, PreselectAndItemChange) {
    test::TempDataRoot root;
    const std::vector<std::string> items{"7701234560", "7707083893", kNewOrganisationItem};
    EXPECT_EQ(PreselectIndex(items, "7707083893"), 1);
    EXPECT_EQ(PreselectIndex(items, "5902000000"), 0) << "a gone organisation";
    EXPECT_EQ(PreselectIndex(items, kNoOrganisation), 0);
    EXPECT_EQ(PreselectIndex(items, ""), 0);

    fs::create_directories(OrgFolder("7707083893"));
    TProgramState st;
    EXPECT_EQ(SelectChooserItem(st, "7707083893", ProgIni()), "(не указано)");
    EXPECT_FALSE(st.NewOrgSelected);
    EXPECT_EQ(ReadLastInn(ProgIni()), "7707083893") << "moving through the list rewrites the last organisation";
    // Two fallbacks are told apart here. With no stored settings the chooser shows the "not given"
    // text; once SelfName is stored but empty, it shows the built-in name instead.
    ASSERT_TRUE(OrgIniSettings("7707083893").WriteOrgSetting("SelfName", ""));
    EXPECT_EQ(SelectChooserItem(st, "7707083893", ProgIni()), "ООО \"Розница\"");

    // The entry for a new organisation resets the current INN and KPP, yet the last INN in the
    // program ini must stay that of the real organisation chosen before.
    EXPECT_EQ(SelectChooserItem(st, kNewOrganisationItem, ProgIni()), "(не указано)");
    EXPECT_TRUE(st.NewOrgSelected);
    EXPECT_EQ(st.CurOrg.Inn, kNoOrganisation);
    EXPECT_EQ(st.CurOrg.Kpp0.str(), "000000000");
    EXPECT_EQ(ReadLastInn(ProgIni()), "7707083893");
}

TEST(OrgChooser, CertificateInns) {
    struct Case {
        const char* cert;
        const char* org;
    } cases[] = {
        {"007707083893", "7707083893"},  // a legal entity written with two zeros
        {"7707083893", "7707083893"},
        {"500100732259", "500100732259"},
        {"7707083894", ""},              // wrong check digit
        {"", ""},
        {"0000000000", ""},
        {"../../etc12", ""},
        {"001234567890", ""},            // the ten digits after the zeros do not check
    };
    // For 7707083893 the weighted sum of the first nine digits is 267, which leaves 3 modulo 11,
    // so a last digit of 4 is refused. Ten zeros pass that sum (0 gives 0) and still have to be
    // turned down.
    for (const auto& c : cases) EXPECT_EQ(OrgInnFromCertificate(c.cert), c.org) << c.cert;
}

TEST(OrgChooser, BadCertificateInnCreatesNothing) {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    TSert cert;
    cert.INN = "";
    cert.OrgName = "ООО \"Без ИНН\"";
    EXPECT_FALSE(TakeOrgFromCertificate(st, cert, msg, true, ProgIni()));
    EXPECT_TRUE(msg.Saw(kBadCertificateInn));
    EXPECT_EQ(st.CurOrg.Inn, kNoOrganisation);
    EXPECT_FALSE(fs::exists(shell::PathProg())) << "nothing made in the program folder";
}

TEST(OrgChooser, CertificateMakesTheOrganisationAndKeepsAStoredName) {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeMessenger quiet;
    TSert cert;
    cert.INN = "007707083893";
    cert.kpp = "770701001";
    cert.OrgName = "ПАО \"Сбер\"";
    cert.path = "container-1";
    // Differs from the clock's 2024 on purpose: the year expected below is NowYear, while the
    // quarter comes from the clock, 10 April 2024 less 20 days being 21 March.
    st.NowYear = 2023;
    TCertificatePicker picker{[](TProgramState&) { return true; },
                              [&](TProgramState&, TSert& out) {
                                  out = cert;
                                  return true;
                              }};
    FixedClock clock(EncodeDate(2024, 4, 10));
    ASSERT_TRUE(ChooseOrgByCertificate(st, picker, msg, clock, true, ProgIni()));
    EXPECT_EQ(st.CurYear, 2023);
    EXPECT_EQ(st.CurKvart, 1) << "20 days before 10 April is in March";
    EXPECT_EQ(st.CurOrg.Inn, "7707083893");
    EXPECT_TRUE(fs::exists(st.FileDataBase));
    OrgIniSettings ini("7707083893");
    EXPECT_EQ(ini.ReadOrgSetting("Sert", "-"), "container-1");
    EXPECT_EQ(ini.ReadOrgSetting("SelfName", "-"), "ПАО \"Сбер\"");
    EXPECT_EQ(ini.ReadOrgSetting("KPP", "-"), "770701001");
    EXPECT_EQ(ReadLastInn(ProgIni()), "7707083893");

    ASSERT_TRUE(ini.WriteOrgSetting("SelfName", "Своё название"));
    // With true, a name already stored wins over the certificate's; the first run above also
    // passed true, but had no stored name to keep. With false, the certificate's name replaces it.
    ASSERT_TRUE(TakeOrgFromCertificate(st, cert, msg, true, ProgIni()));
    EXPECT_EQ(st.CurOrg.SelfName, "Своё название");
    ASSERT_TRUE(TakeOrgFromCertificate(st, cert, msg, false, ProgIni()));
    EXPECT_EQ(st.CurOrg.SelfName, "ПАО \"Сбер\"") << "a new organisation takes the certificate's name";

    // The second messenger has seen nothing so far, so the message found in it must come from this
    // call.
    picker.Find = [](TProgramState&) { return false; };
    EXPECT_FALSE(ChooseOrgByCertificate(st, picker, quiet, clock, true, ProgIni()));
    EXPECT_TRUE(quiet.Saw(kNoCertificate));
}

} // namespace
