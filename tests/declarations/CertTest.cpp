/*
 * Tests how signing certificates are read, listed, matched to an organisation and checked for
 * expiry. Certificates come from one shared test store; fixture tests work on their own copy of
 * it, which CheckCryptoPro scans into the parallel lists SLContainers and ArrSert of the program
 * state. FindCertificateByInn, LoadUserCertificate and ChooseSert work on that state, so a scan or
 * a hand-filled ArrSert has to come first. The parsing, name splitting, deadline and warning tests
 * need no store and run on tables of plain values.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/DateTime.h"
#include "declarations/Cert.h"
#include "declarations/SelSertLogic.h"
#include "declarations/SignChain.h"
#include "platform/crypto/CertificateBuilder.h"
#include "platform/crypto/KeyStore.h"
#include "platform/shell/Shell.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::GostTestStore;

namespace {

// The store is one shared read-only object; tests that need to add containers work on a copy made
// with CopyTo.
const GostTestStore& S() {
    return GostTestStore::Get();
}

// A program state whose PathProg holds its own copy of the test store.
struct CertFixture : ::testing::Test {
    dh::test::TempDir dir;
    TProgramState st;
    // The clock starts at the real current time, because the test certificates are valid around
    // the actual date, and stays there until a test moves it.
    FixedClock clock{LocalDateTimeOf(std::time(nullptr))};
    // The lists must exist before a scan fills them. PathProg ends in a slash because folder names
    // such as "keys/" are appended to it directly.
    void SetUp() override {
        CreateGlobalLists(st);
        st.PathProg = dir.Path() + "/";
        S().CopyTo(st.PathProg);
        st.CurOrg.Inn = "7701234567";
    }
    // Adds a container with the given INN that reuses the Org256 key, so only the certificate
    // differs. A scan made earlier does not know it: call this before CheckCryptoPro. ASSERT_TRUE
    // needs a void function and leaves only this helper when it fails.
    void AddContainer(const std::string& name, const std::string& inn) {
        auto cert = S().Issue(S().Org256.Key, {{GostTestStore::OidInn, inn}, {GostTestStore::OidCn, name}}, -1, 30);
        ASSERT_TRUE(crypto::KeyStore(CertStoreFolder(st)).AddContainer(name, cert, S().Org256.Key, "1"));
    }
};

} // namespace

// The length of the unstructured field decides where the names come from: with eight or more
// characters O is the organisation and CN the person, with fewer CN is the organisation and the
// person is surname plus given name. Leading zeros are dropped only from a 12-digit INN, so
// "0077012345" stays whole. Empty names still give the single space that joins them.
TEST(CertSubject, AttributeTable) {
    struct Case {
        std::array<std::string, 7> a;  // INN, CN, O, e-mail, unstructured, surname, given name
        std::string inn, org, fio, kpp, email;
    } cases[] = {
        // "00" + ten digits is a legal entity's INN in a 12-digit field.
        {{"007701234567", "Петров П.П.", "ООО Ромашка", "a@b.ru", "КПП=770101001", "Петров", "Петр"},
         "7701234567", "ООО Ромашка", "Петров П.П.", "770101001", "a@b.ru"},
        {{"500100732259", "ИП Сидорова", "не берется", "", "abc", "Сидорова", "Анна Ивановна"},
         "500100732259", "ИП Сидорова", "Сидорова Анна Ивановна", "", ""},
        // Counted in characters, not bytes: 8 Cyrillic-heavy characters take O and CN ...
        {{"7701234567", "CN", "O", "", "КПП=1234", "Ф", "И"}, "7701234567", "O", "CN", "1234", ""},
        // ... and 7 characters (13 bytes) take CN and the names.
        {{"7701234567", "CN", "O", "", "КПП=123", "Ф", "И"}, "7701234567", "CN", "Ф И", "123", ""},
        // The KPP is nine characters from the fifth on.
        {{"0077012345", "CN", "O", "", "КПП=7701010019999", "", ""}, "0077012345", "O", "CN", "770101001", ""},
        {{"", "", "", "", "", "", ""}, "", "", " ", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a[0] + "/" + c.a[4]);
        TSert s;
        ParseCertSubject(c.a, s);
        EXPECT_EQ(s.INN, c.inn);
        EXPECT_EQ(s.OrgName, c.org);
        EXPECT_EQ(s.FIO, c.fio);
        EXPECT_EQ(s.kpp.str(), c.kpp);
        EXPECT_EQ(s.email, c.email);
    }
}

TEST(CertSubject, ReadFromRealCertificates) {
    TSert org;
    FillCertRecord(S().Org256.Cert, org);
    EXPECT_EQ(org.INN, "7701234567");
    EXPECT_EQ(org.OrgName, "ООО \"Ромашка\"");
    EXPECT_EQ(org.FIO, "Петров Петр Петрович");
    EXPECT_EQ(org.kpp.str(), "770101001");
    EXPECT_EQ(org.email, "romashka@example.ru");
    EXPECT_EQ(org.izd, "Тестовый УЦ");
    // Compared as date text, so the time of day does not matter; NotAfter is converted to local
    // time first, as the day could differ otherwise.
    EXPECT_EQ(DateToStr(org.dEnd), DateToStr(LocalDateTimeOf(S().Org256.Cert.NotAfter())));
    EXPECT_LT(org.dBeg, org.dEnd);

    TSert person;
    FillCertRecord(S().Person512.Cert, person);
    // An entrepreneur's 12-digit INN is kept whole, the organisation is the common name and the
    // person is put together from surname and given name.
    EXPECT_EQ(person.OrgName, "ИП Сидорова");
    EXPECT_EQ(person.FIO, "Сидорова Анна Ивановна");
}

TEST(CertSubject, IssuerWithoutSimpleNameAndSubjectWithoutCommonName) {
    crypto::CertificateRequest r;
    r.Subject = {{"2.5.4.3", "X"}};
    r.NotBefore = std::time(nullptr);
    r.NotAfter = r.NotBefore + 86400;
    // The same key is certified and signs, and no issuer certificate is passed, so the certificate
    // is self-signed.
    auto self = crypto::IssueCertificate(r, S().Org256.Key, S().Org256.Key, nullptr);
    ASSERT_TRUE(self);
    TSert s;
    FillCertRecord(*self, s);
    EXPECT_EQ(s.izd, "Издатель не определен");

    // Without a common name the subject is not parsed: the record keeps its fields.
    r.Subject = {{"2.5.4.10", "Только организация"}, {GostTestStore::OidInn, "7701234567"}};
    auto noCn = crypto::IssueCertificate(r, S().Org256.Key, S().Ca.Key, &S().Ca.Cert);
    ASSERT_TRUE(noCn);
    TSert kept;
    kept.INN = "прежний";
    FillCertRecord(*noCn, kept);
    // The issuer is filled in even though the subject was skipped, so a reused record can mix old
    // subject fields with a new issuer.
    EXPECT_EQ(kept.INN, "прежний");
    EXPECT_EQ(kept.izd, "Тестовый УЦ");
}

TEST_F(CertFixture, EnumerationOffersOnlyUnexpiredCertificates) {
    EXPECT_TRUE(CheckCryptoPro(st, clock));
    EXPECT_TRUE(st.findecp);
    ASSERT_EQ(st.SLContainers->Count(), 4);
    std::vector<std::string> names;
    for (int i = 0; i < st.SLContainers->Count(); ++i) names.push_back(st.SLContainers->Strings(i));
    // The containers come out in name order, and the tests that use positions rely on it.
    EXPECT_EQ(names, (std::vector<std::string>{"old2001", "org256", "person512", "wrongkey"}));
    ASSERT_EQ(st.ArrSert.size(), 4u);
    // Index 1 is org256 in both lists: a position in SLContainers is also the position in ArrSert.
    EXPECT_EQ(st.ArrSert[1].path, "org256");
    EXPECT_EQ(st.ArrSert[1].INN, "7701234567");

    // Once the clock passes every end date nothing is usable.
    clock.Set(IncDay(clock.Now(), 400));
    // 400 days on, the second scan must empty the lists from the first one, not just return false.
    EXPECT_FALSE(CheckCryptoPro(st, clock));
    EXPECT_FALSE(st.findecp);
    EXPECT_TRUE(st.SLContainers->Empty());
    EXPECT_TRUE(st.ArrSert.empty());
}

TEST_F(CertFixture, NoStoreMeansNoCertificate) {
    st.PathProg = dir.Path() + "/elsewhere/";
    // Set beforehand to show that a failed scan clears the flag instead of leaving an old success.
    st.findecp = true;
    EXPECT_FALSE(CheckCryptoPro(st, clock));
    EXPECT_FALSE(st.findecp);
    EXPECT_TRUE(st.SLContainers->Empty());
}

TEST(CertStore, StateWithoutProgramFolderLooksBelowTheDataRoot) {
    namespace fs = std::filesystem;
    // Gives shell::PathProg() a temporary root, so the fallback does not reach a real data folder.
    dh::test::TempDataRoot root;
    S().CopyTo(shell::PathProg());
    // Started from a folder holding a store of its own, which must not be taken.
    dh::test::TempDir elsewhere;
    fs::create_directories(elsewhere.Path() + "/keys");
    const fs::path cwd = fs::current_path();
    // The state's PathProg stays empty. If the code took that as a relative path, it would find
    // the "keys" folder made here instead of the one below the data root.
    fs::current_path(elsewhere.Path());
    TProgramState st;
    CreateGlobalLists(st);
    FixedClock clock{LocalDateTimeOf(std::time(nullptr))};
    const bool found = CheckCryptoPro(st, clock);
    const std::string folder = CertStoreFolder(st);
    const auto recipients = RecipientCertFiles(st);
    // The working directory belongs to the whole process, so it is restored before the checks;
    // everything that could depend on it has been collected by now.
    fs::current_path(cwd);
    EXPECT_TRUE(found);
    EXPECT_EQ(st.SLContainers->Count(), 4);
    EXPECT_EQ(folder, shell::PathProg() + "keys/");
    for (const auto& f : recipients) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(f.rfind(shell::PathProg() + "certs/", 0), 0u) << f;
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
    }
}

TEST_F(CertFixture, FindByInnComparesWholeNormalisedInn) {
    // Listed before the organisation's own container; its INN contains the organisation's.
    AddContainer("a-longer-inn", "177012345678");
    // "177012345678" contains "7701234567" and its container sorts before org256, so a substring
    // search would return the wrong certificate.
    ASSERT_TRUE(CheckCryptoPro(st, clock));
    struct Case {
        std::string inn;
        bool found;
        std::string container;
    } cases[] = {
        {"7701234567", true, "org256"},
        {" 7701234567 ", true, "org256"},
        {"007701234567", true, "org256"},
        {"177012345678", true, "a-longer-inn"},
        {"770123456", false, ""},
        {"", false, ""},
        {"1111111111", false, ""},
    };
    // Surrounding spaces and the "00" of a 12-digit field are ignored, but a shortened INN such as
    // "770123456" or an empty one matches nothing. On a miss the record has no container, no INN
    // and a zero end date.
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.inn + "]");
        TSert s;
        s.email = "kept";
        EXPECT_EQ(FindCertificateByInn(st, c.inn, s), c.found);
        EXPECT_EQ(s.path, c.container);
        if (!c.found) {
            EXPECT_TRUE(s.INN.empty());
            EXPECT_EQ(s.dEnd, 0);
        }
    }
}

TEST_F(CertFixture, LoadUserCertificateBySettingOrByInn) {
    ASSERT_TRUE(CheckCryptoPro(st, clock));
    MemoryOrgSettings settings;
    // With no container named in the settings, the certificate is found by the organisation's INN
    // and its container name is saved under "Sert".
    EXPECT_TRUE(LoadUserCertificate(st, settings));
    EXPECT_EQ(st.CurSert.path, "org256");
    EXPECT_EQ(settings.Get("Sert"), "org256");

    MemoryOrgSettings named;
    named.WriteOrgSetting("Sert", "person512");
    // A named container wins over the INN: person512 is loaded although its INN is not that of the
    // current organisation.
    EXPECT_TRUE(LoadUserCertificate(st, named));
    EXPECT_EQ(st.CurSert.INN, "500100732259");
    EXPECT_EQ(named.Get("Sert"), "person512");

    MemoryOrgSettings missing;
    missing.WriteOrgSetting("Sert", "no-such-container");
    // A named container that is missing does not fall back to the INN, although org256 would
    // match. CurSert, still person512 from the step before, is cleared, and the setting keeps its
    // value.
    EXPECT_FALSE(LoadUserCertificate(st, missing));
    EXPECT_TRUE(st.CurSert.INN.empty());
    EXPECT_EQ(missing.Get("Sert"), "no-such-container");

    st.CurOrg.Inn = "1111111111";
    MemoryOrgSettings none;
    // When the INN matches nothing either, no container name is written to the settings.
    EXPECT_FALSE(LoadUserCertificate(st, none));
    EXPECT_EQ(none.Get("Sert"), "");
}

TEST(CertOrgDefaults, EmptyRequisitesTakeTheCertificate) {
    TProgramState st;
    st.CurSert.kpp = "770101001";
    st.CurSert.OrgName = "ООО \"Ромашка\"";
    st.CurSert.FIO = "Петров Петр Петрович";
    st.CurSert.email = "r@e.ru";
    st.CurOrg.SelfName = PlaceholderOrgName;
    // A placeholder name counts as empty and is replaced; the full name is split into the three
    // parts of Ruk.
    FillOrgDefaultsFromCertificate(st);
    EXPECT_EQ(st.CurOrg.Kpp0.str(), "770101001");
    EXPECT_EQ(st.CurOrg.SelfName, "ООО \"Ромашка\"");
    EXPECT_EQ(st.CurOrg.Ruk.RukF, "Петров");
    EXPECT_EQ(st.CurOrg.Ruk.RukI, "Петр");
    EXPECT_EQ(st.CurOrg.Ruk.RukO, "Петрович");
    EXPECT_EQ(st.CurOrg.Email, "r@e.ru");

    TProgramState filled;
    filled.CurOrg.Kpp0 = "780101001";
    filled.CurOrg.SelfName = "АО Свое";
    filled.CurOrg.Ruk.RukF = "Иванов";
    filled.CurOrg.Email = "own@e.ru";
    filled.CurSert = st.CurSert;
    FillOrgDefaultsFromCertificate(filled);
    EXPECT_EQ(filled.CurOrg.Kpp0.str(), "780101001");
    EXPECT_EQ(filled.CurOrg.SelfName, "АО Свое");
    // The person's name is filled as a whole or not at all: with a surname already there, the
    // given name stays empty rather than being taken from another person.
    EXPECT_EQ(filled.CurOrg.Ruk.RukI, "");
    EXPECT_EQ(filled.CurOrg.Email, "own@e.ru");

    // A placeholder name stays when the certificate has none.
    TProgramState noName;
    noName.CurOrg.SelfName = PlaceholderOrgName;
    FillOrgDefaultsFromCertificate(noName);
    EXPECT_EQ(noName.CurOrg.SelfName, PlaceholderOrgName);
}

TEST(CertNames, SplitFullName) {
    struct Case {
        std::string fio, f, i, o;
    } cases[] = {
        {"Петров Петр Петрович", "Петров", "Петр", "Петрович"},
        {"Петров Петр", "Петров", "Петр", ""},
        {"Петров", "Петров", "", ""},
        {"  Петров   Петр  Петрович ", "Петров", "Петр", "Петрович"},
        {"Алиев Рашид Ибрагим оглы", "Алиев", "Рашид", "Ибрагим оглы"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fio);
        // Starts with old values to show that parts missing from the name are cleared, not left
        // over.
        TRuk r{"old", "old", "old"};
        // Runs of spaces count as one separator, and the third part takes all the rest, so
        // "Ибрагим оглы" stays together.
        SplitFullName(r, c.fio);
        EXPECT_EQ(r.RukF, c.f);
        EXPECT_EQ(r.RukI, c.i);
        EXPECT_EQ(r.RukO, c.o);
    }
}

TEST(CertDeadline, TwentiethOfTheNextMonth) {
    struct Case {
        // The deadline is the 20th of the month after the date's quarter: 01.10.2020 and
        // 31.12.2020 both give 20.01.2021. Adding 0.99 to 31.03.2021 makes it late evening, which
        // must still count as the first quarter.
        TDateTime date;
        std::string deadline;
    } cases[] = {
        {EncodeDate(2020, 12, 31), "20.01.2021"}, {EncodeDate(2020, 10, 1), "20.01.2021"},
        {EncodeDate(2021, 1, 1), "20.04.2021"},   {EncodeDate(2021, 3, 31) + 0.99, "20.04.2021"},
        {EncodeDate(2021, 6, 30), "20.07.2021"},  {EncodeDate(2021, 7, 1), "20.10.2021"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateToStr(DeclDeadline(c.date)), c.deadline) << DateToStr(c.date);
}

TEST(CertWarnings, EndComparedByWholeDaysAndInnNormalised) {
    TProgramState st;
    // The fourth quarter of 2020 puts the deadline at 20.01.2021, the day the end dates below lie
    // around.
    st.CurKvart = 4;
    st.CurYear = 2020;
    st.CurOrg.Inn = "7701234567";
    st.CurSert.INN = "7701234567";
    struct Case {
        TDateTime end;
        bool warn;
    } cases[] = {
        {EncodeDateTime(2021, 1, 20, 15, 30, 0), true},  // during the deadline day
        {EncodeDate(2021, 1, 20), true},
        {EncodeDate(2021, 1, 19), true},
        {EncodeDate(2021, 1, 21), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DateTimeToStr(c.end));
        // An end on the deadline day already warns, whatever the hour, so 15:30 on 20.01.2021 is
        // treated like midnight; the 21st is the first end without a warning.
        st.CurSert.dEnd = c.end;
        TSertWarn main = ShowSertWarnMain(st);
        EXPECT_EQ(main.EndWarning, c.warn);
        EXPECT_EQ(main.ShowDate, c.warn);
        EXPECT_EQ(main.DateText, c.warn ? DateToStr(c.end) : "");
        EXPECT_FALSE(main.InnWarning);
        TSertWarn setting = ShowSertWarnSetting(st);
        EXPECT_EQ(setting.EndWarning, c.warn);
        // Both functions raise the same end warning, but only the main one asks for the date to be
        // shown.
        EXPECT_FALSE(setting.ShowDate);
    }
    // The "00" prefix is ignored here too. One different digit warns, and so does a certificate
    // without an INN.
    st.CurSert.INN = "007701234567";
    EXPECT_FALSE(ShowSertWarnMain(st).InnWarning);
    st.CurSert.INN = "7701234568";
    EXPECT_TRUE(ShowSertWarnMain(st).InnWarning);
    st.CurSert.INN = "";
    EXPECT_TRUE(ShowSertWarnSetting(st).InnWarning);
}

TEST(CertChooser, CaptionFilterAndChoice) {
    TSert s;
    s.FIO = "Петров Петр";
    s.OrgName = "ООО Ромашка";
    s.dBeg = EncodeDate(2024, 1, 2);
    s.dEnd = EncodeDateTime(2025, 3, 4, 10, 0, 0);
    s.INN = "7701234567";
    s.kpp = "770101001";
    s.email = "r@e.ru";
    s.izd = "УЦ";
    // Lines are separated by \n\r, in that order, and the time of dEnd is left out of the caption.
    EXPECT_EQ(SertButtonCaption(s),
              "Владелец Петров Петр; Организация ООО Ромашка\n\rСрок действия с 02.01.2024 по 04.03.2025;\n\r"
              "ИНН 7701234567; КПП 770101001\n\re-mail r@e.ru\n\rИздатель УЦ");

    EXPECT_TRUE(SertPassesFilter(s, ""));
    EXPECT_TRUE(SertPassesFilter(s, "7701"));
    // The organisation is matched without regard to case, for Cyrillic letters as well.
    EXPECT_TRUE(SertPassesFilter(s, "ромашка"));
    EXPECT_FALSE(SertPassesFilter(s, "7801"));
    EXPECT_FALSE(SertPassesFilter(s, "петров"));  // the owner is not searched

    TProgramState st;
    // Positions count from 0, so with two entries 2 is just past the end and must be refused
    // without marking a selection.
    st.ArrSert = {TSert{}, s};
    st.CurOrg.Inn = PlaceholderInn;
    EXPECT_FALSE(ChooseSert(st, 2));
    EXPECT_FALSE(st.SertSelected);
    EXPECT_TRUE(ChooseSert(st, 1));
    EXPECT_TRUE(st.SertSelected);
    EXPECT_EQ(st.CurSert.INN, "7701234567");
    // The placeholder INN is replaced by the certificate's; a real one, as in the next step, is
    // kept even when it differs from the chosen certificate.
    EXPECT_EQ(st.CurOrg.Inn, "7701234567");
    st.CurOrg.Inn = "5000000000";
    EXPECT_TRUE(ChooseSert(st, 1));
    EXPECT_EQ(st.CurOrg.Inn, "5000000000");
}
