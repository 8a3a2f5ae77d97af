/*
 * Checks how an organisation's divisions, identified by their KPP codes, and its requisites are
 * loaded, changed and stored. The division tests build a fresh database through one fixture, put
 * rows in the table, call the library, then compare three things that must agree: the sorted KPP
 * list, the address array parallel to it, and the table itself. Rows inserted directly into the
 * table reach memory only through a load or an add, so the order of these steps matters in each
 * test. The requisites tests need no database: they read from a registry key or write to an
 * in-memory settings store.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "core/OrgSettings.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

using namespace dh;

namespace {

// The first four digits matter: the default KPP expected further down, 770101001, starts with this
// 7701.
const char* const kInn = "7701234567";

// An organisation with its declaration database made as at start-up.
struct Org {
    // Declared first, so it is built before the program state and destroyed after it; the
    // destructor body frees the lists earlier still, while all members are alive.
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    // The order is fixed: the lists must exist before the state is used, and the paths must be set
    // for this INN before the database files are made. A failure throws, so no test body runs on a
    // half-made organisation.
    Org() {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        SetOrgPaths(st, kInn);
        if (!CreateOrgDbFiles(st, msg)) throw std::runtime_error("cannot make the databases");
    }
    ~Org() { FreeGlobalLists(st); }
    // Turns a missing connection into an exception carrying the connection's own error text, so
    // callers can use the reference without a check.
    db::Database& Db() {
        db::Database* db = MainConnection(st).Get();
        if (!db) throw std::runtime_error(MainConnection(st).LastError());
        return *db;
    }
    // Writes to the table only and leaves the in-memory list and array as they were. Tests use
    // this to create rows that the program has not seen yet.
    void AddRow(const std::string& kpp, const std::string& name, const std::string& city = "") {
        db::Statement ins(Db(), "INSERT INTO self_adres (KPP, namename, City) VALUES (:k, :n, :c)");
        ins.Bind(":k", kpp).Bind(":n", name).Bind(":c", city).Exec();
    }
    // KPP and name of every row, in insertion order.
    std::vector<std::string> Rows() {
        // Each entry is "KPP|name". Sorting by PK rather than KPP makes an added row show up last,
        // and a row without a KPP begins with the bar.
        std::vector<std::string> out;
        db::Statement q(Db(), "SELECT KPP, namename FROM self_adres ORDER BY PK");
        while (q.Step()) out.push_back(q.Text(0) + "|" + q.Text(1));
        return out;
    }
    // Copies the list in the order it holds, without sorting, so a comparison with the result also
    // checks the order.
    std::vector<std::string> Kpps() const {
        std::vector<std::string> out;
        for (int i = 0; i < st.SLKpp->Count(); ++i) out.push_back(st.SLKpp->Strings(i));
        return out;
    }
};

using V = std::vector<std::string>;

TEST(DivisionAddress, LinesOfTheDocumentedShape) {
    struct Case {
        TKpp d;
        const char* line;
    };
    // Fills the address fields in the order of the pointer array; fields without a part stay
    // empty. It takes at most eleven parts, the size of that array.
    auto k = [](std::initializer_list<std::string> parts) {
        TKpp d;
        std::string* f[] = {&d.Countrycode, &d.IndexP, &d.Codereg, &d.Raipo,  &d.City, &d.NasPunkt,
                            &d.Street,      &d.House,  &d.Struct,  &d.ABC,    &d.Quart};
        std::size_t i = 0;
        for (const auto& p : parts) *f[i++] = p;
        return d;
    };
    // Every non-empty part after the country code brings its own leading comma, and empty ones
    // vanish with theirs. That is why a missing country still leaves ",614000,59", while a missing
    // index and region give "643,Кунгурский р-н,Ергач" with no doubled commas.
    const Case cases[] = {
        {k({"643", "614000", "59", "", "Пермь", "", "Ленина", "10", "", "", "5"}),
         "643,614000,59, г.Пермь, ул.Ленина, д.10, кв.5"},
        {k({"643"}), "643"},
        {k({"", "614000", "59"}), ",614000,59"},
        {k({"643", "", "", "Кунгурский", "", "Ергач"}), "643,Кунгурский р-н,Ергач"},
        {k({"643", "", "", "", "", "", "", "7", "2", "А", ""}), "643, д.7, корп.2, А"},
        {k({}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDivisionAddress(c.d), c.line);
        // The overload taking separate strings must give the same line as the one taking the
        // structure.
        EXPECT_EQ(BuildAddressLine(c.d.Countrycode, c.d.IndexP, c.d.Codereg, c.d.Raipo, c.d.City, c.d.NasPunkt,
                                   c.d.Street, c.d.House, c.d.Struct, c.d.ABC, c.d.Quart),
                  c.line);
    }
}

TEST(Divisions, LoadSortsDistinctKppsAddsMissingRowsAndKeepsArrayParallel) {
    Org o;
    o.AddRow("590201001", "Магазин 2", "Пермь");
    o.AddRow("590101001", "Магазин 1", "Кунгур");
    o.AddRow("", "без КПП");
    o.AddRow("590201001", "Магазин 2 (повтор)", "Пермь");
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    EXPECT_EQ(o.Kpps(), (V{"590101001", "590201001"}));
    ASSERT_EQ(o.st.ArrKpp.size(), 2u);
    EXPECT_EQ(o.st.ArrKpp[0].KPP, "590101001");
    EXPECT_EQ(o.st.ArrKpp[0].City, "Кунгур");
    EXPECT_EQ(o.st.ArrKpp[1].KPP, "590201001");
    // Two rows share 590201001; the list holds the KPP once and the array takes the data of the
    // row inserted later.
    EXPECT_EQ(o.st.ArrKpp[1].namename, "Магазин 2 (повтор)");
    EXPECT_EQ(o.Rows().size(), 4u) << "every KPP had its row: nothing inserted";

    // A KPP that entered the list without a row gets one with the default name; the row
    // without a KPP stays untouched and unlisted.
    o.st.SLKpp->Add("590301001");
    ASSERT_TRUE(EnsureDivisionRows(o.st, o.Db()));
    // The second call must find the row made by the first; otherwise 590301001 would appear twice
    // in the rows below.
    ASSERT_TRUE(EnsureDivisionRows(o.st, o.Db()));
    EXPECT_EQ(o.Rows(), (V{"590201001|Магазин 2", "590101001|Магазин 1", "|без КПП", "590201001|Магазин 2 (повтор)",
                           "590301001| КПП 590301001"}));
}

TEST(Divisions, InsertDoesNothingWithoutDivisions) {
    Org o;
    // With an empty list the call still reports success, yet writes nothing. The same call inserts
    // the row once the list has an entry.
    ASSERT_TRUE(InsertDivisionRow(o.st, "590101001", o.Db()));
    EXPECT_TRUE(o.Rows().empty());
    o.st.SLKpp->Add("590101001");
    ASSERT_TRUE(InsertDivisionRow(o.st, "590101001", o.Db()));
    EXPECT_EQ(o.Rows(), (V{"590101001| КПП 590101001"}));
}

TEST(Divisions, SaveWritesOnlyListedDivisionsAndCutsToColumnWidths) {
    Org o;
    o.AddRow("590101001", "Магазин 1");
    o.AddRow("999999999", "чужой");  // not listed after the load below is changed
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    ASSERT_EQ(o.st.ArrKpp.size(), 2u);
    // Drop the second division from memory: its row must never change from now on.
    o.st.SLKpp->Delete(1);
    // List and array are shortened together, since an index must mean the same division in both.
    // 999999999 sorts after 590101001, so it is the last entry in each.
    o.st.ArrKpp.pop_back();

    TKpp& d = o.st.ArrKpp[0];
    d.namename = "Магазин «Центральный»";
    d.Countrycode = "6431";  // one more than the column holds
    d.Codereg = "59";
    d.Street.clear();
    // Sixty two-byte letters in UTF-8. The stored street must have 50 letters, so the width is
    // counted in characters; a cut at 50 bytes would leave only 25.
    for (int n = 0; n < 60; ++n) d.Street += "Ж";
    // Quotes, a semicolon and a comment mark must come back unchanged, which holds only if the
    // value is stored as data and not as part of the SQL text.
    d.ABC = "О'Брайен'; --";
    ASSERT_TRUE(SaveDivisionAddress(o.st, d, o.Db()));

    TKpp stranger;
    stranger.KPP = "999999999";
    stranger.namename = "изменено";
    // Saving a division that is not in the list counts as success but leaves its row alone: the
    // name read back below is still "чужой".
    ASSERT_TRUE(SaveDivisionAddress(o.st, stranger, o.Db()));

    db::Statement q(o.Db(), "SELECT KPP, namename, Countrycode, Codereg, Street, ABC FROM self_adres ORDER BY PK");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(1), "Магазин «Центральный»");
    EXPECT_EQ(q.Text(2), "643");
    EXPECT_EQ(q.Text(3), "59");
    EXPECT_EQ(text::Length(q.Text(4)), 50u);
    EXPECT_EQ(q.Text(5), "О'Брайен'; --");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(1), "чужой");
}

TEST(Divisions, EmptyTableAndCertificateWithoutKppGiveTheInnDefault) {
    Org o;
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    EXPECT_TRUE(o.st.SLKpp->Empty());
    EXPECT_TRUE(o.st.ArrKpp.empty());
    // No certificate KPP is set here, so the code is derived from the INN: 7701 from 7701234567,
    // followed by 01001, gives 770101001. List, array and table all receive it.
    ASSERT_TRUE(AddDefaultDivision(o.st, o.Db()));
    EXPECT_EQ(o.Kpps(), (V{"770101001"}));
    ASSERT_EQ(o.st.ArrKpp.size(), 1u);
    EXPECT_EQ(o.st.ArrKpp[0].KPP, "770101001");
    EXPECT_EQ(o.st.ArrKpp[0].namename, " КПП 770101001");
    EXPECT_EQ(o.Rows(), (V{"770101001| КПП 770101001"}));

    // Divisions present: nothing more is added.
    ASSERT_TRUE(AddDefaultDivision(o.st, o.Db()));
    EXPECT_EQ(o.Rows().size(), 1u);

    // The next start sees the row.
    o.st.SLKpp->Clear();
    // The list was just emptied, so the KPP found next can only have come from the table.
    ASSERT_TRUE(LoadDivisionList(o.st, o.Db()));
    EXPECT_EQ(o.Kpps(), (V{"770101001"}));
}

TEST(Divisions, CertificateKppWinsForTheDefault) {
    Org o;
    o.st.CurSert.kpp = "772501002";
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    ASSERT_TRUE(AddDefaultDivision(o.st, o.Db()));
    EXPECT_EQ(o.Rows(), (V{"772501002| КПП 772501002"}));
    // A certificate KPP of blanks counts as absent, so the INN decides. An INN too short to supply
    // four digits gives an empty result instead of a malformed code.
    EXPECT_EQ(DefaultDivisionKpp("7701234567", "  "), "770101001");
    EXPECT_EQ(DefaultDivisionKpp("77", ""), "");
}

// The accepted shape is nine characters: digits, with capital letters also allowed in the fifth
// and sixth places. Lower case, letters elsewhere, other lengths and nine zeros are rejected.
TEST(Divisions, KppShape) {
    for (const char* ok : {"770101001", "7701AB001"}) EXPECT_TRUE(IsValidKpp(ok)) << ok;
    for (const char* bad : {"", "77010100", "7701010011", "77010100a", "770ab1001", "7701ab001", "000000000"})
        EXPECT_FALSE(IsValidKpp(bad)) << bad;
}

} // namespace

namespace {

TEST(OrgRequisites, LegacyCopyTakesOnlyStoredValuesAndNeverThePeriod) {
    test::TempDataRoot root;
    TOrganization org;
    org.SelfName = "ООО \"Ромашка\"";
    org.Email = "shop@example.ru";
    org.Kpp0 = "770101001";
    org.Kvart = 3;
    org.Year = 2023;
    org.Lic.EndLic = EncodeDate(2025, 12, 31);
    EXPECT_FALSE(ReadLegacyRequisites(LegacyRegistryRoot(), kInn, org)) << "no key";
    {
        // The inner scope ends the key object's life before the next read opens the same key.
        reg::RegistryKey rk(LegacyRegistryRoot());
        ASSERT_TRUE(rk.OpenKey(LegacyRegistryKey(kInn), true));
        rk.WriteString("Sv", "unrelated");
        ASSERT_TRUE(rk.Flush());
    }
    EXPECT_FALSE(ReadLegacyRequisites(LegacyRegistryRoot(), kInn, org)) << "a key without requisites";
    {
        reg::RegistryKey rk(LegacyRegistryRoot());
        ASSERT_TRUE(rk.OpenKey(LegacyRegistryKey(kInn), true));
        rk.WriteString("SelfName", "ИП Петров");
        rk.WriteString("RukF", "Петров");
        // This KPP and the quarter below are stored only to show that they are not taken over: the
        // organisation must keep 770101001 and quarter 3.
        rk.WriteString("KPP0", "000000000");
        rk.WriteInteger("NKvart", 1);
        rk.WriteDate("BegLic", EncodeDate(2020, 1, 15));
        ASSERT_TRUE(rk.Flush());
    }
    const TOrganization before = org;
    ASSERT_TRUE(ReadLegacyRequisites(LegacyRegistryRoot(), kInn, org));
    EXPECT_EQ(org.SelfName, "ИП Петров");
    EXPECT_EQ(org.Ruk.RukF, "Петров");
    EXPECT_EQ(org.Lic.BegLic, EncodeDate(2020, 1, 15));
    EXPECT_EQ(org.Email, before.Email) << "absent values keep what the organisation had";
    EXPECT_EQ(org.Lic.EndLic, before.Lic.EndLic);
    EXPECT_EQ(org.Kpp0.str(), "770101001");
    EXPECT_EQ(org.Kvart, 3);
    EXPECT_EQ(org.Year, 2023);

    // A value of the wrong type changes nothing at all.
    {
        reg::RegistryKey rk(LegacyRegistryRoot());
        ASSERT_TRUE(rk.OpenKey(LegacyRegistryKey(kInn), true));
        // EndLic is expected as a date, so an integer spoils the whole read. The key still holds a
        // readable SelfName, "ИП Петров", and the unchanged name below shows that no partial
        // result reaches the organisation.
        rk.WriteInteger("EndLic", 5);
        ASSERT_TRUE(rk.Flush());
    }
    TOrganization again = before;
    EXPECT_FALSE(ReadLegacyRequisites(LegacyRegistryRoot(), kInn, again));
    EXPECT_EQ(again.SelfName, before.SelfName);
}

TEST(OrgRequisites, WritesTheFourteenKeysUnderTheirStoredNames) {
    MemoryOrgSettings s;
    TOrganization org;
    org.Address = "г. Пермь";
    org.Email = "a@b.ru";
    org.Ruk.RukO = "Иванович";
    org.Lic.NumLic = "123";
    org.Lic.BegLic = EncodeDate(2021, 2, 3);
    ASSERT_TRUE(WriteRequisites(s, org));
    EXPECT_EQ(s.Get("AddressOrg"), "г. Пермь");
    // The stored names mislead: "Address" holds the e-mail, while the postal address goes under
    // "AddressOrg". Swapping them would misread existing settings.
    EXPECT_EQ(s.Get("Address"), "a@b.ru");
    EXPECT_EQ(s.Get("RukO"), "Иванович");
    EXPECT_EQ(s.Get("NumLic"), "123");
    EXPECT_EQ(s.Get("BegLic"), "03.02.2021");
    // With the five keys above these nine make fourteen. Most of their fields are empty here, so a
    // key must be written even when it has no value.
    for (const char* k : {"SelfName", "NPhone", "RukF", "RukI", "BuhF", "BuhI", "BuhO", "SerLic", "EndLic"})
        EXPECT_TRUE(s.Has(k)) << k;

    // A line break in a value makes the write fail, and the optional out-parameter receives the
    // key at fault.
    org.SelfName = "две\nстроки";
    std::string failed;
    EXPECT_FALSE(WriteRequisites(s, org, &failed));
    EXPECT_EQ(failed, "SelfName");
}

// The requisites change together: one rewrite of the store, and none when it is refused.
TEST(OrgRequisites, AreWrittenInOneRewrite) {
    struct CountingStore : MemoryOrgSettings {
        int single = 0, together = 0;
        bool refuse = false;
        bool WriteOrgSetting(const std::string& key, const std::string& value) override {
            ++single;
            return MemoryOrgSettings::WriteOrgSetting(key, value);
        }
        bool WriteOrgSettings(const std::vector<std::pair<std::string, std::string>>& values) override {
            ++together;
            EXPECT_EQ(values.size(), 14u);
            // A refusal returns before the base class is called, so nothing is stored, though the
            // attempt has already been counted.
            return !refuse && OrgSettingsStore::WriteOrgSettings(values);
        }
    } s;
    TOrganization org;
    org.SelfName = "ООО Ромашка";
    ASSERT_TRUE(WriteRequisites(s, org));
    EXPECT_EQ(s.together, 1);
    EXPECT_EQ(s.Get("SelfName"), "ООО Ромашка");
    s.refuse = true;
    org.SelfName = "ООО Лютик";
    EXPECT_FALSE(WriteRequisites(s, org));
    EXPECT_EQ(s.together, 2);
    // The old name survives, which also rules out a fallback to writing the values one by one
    // after the refusal.
    EXPECT_EQ(s.Get("SelfName"), "ООО Ромашка");
}

TEST(DivisionChanges, AddKeepsTheListSortedAndTheArrayParallel) {
    Org o;
    o.AddRow("770102001", "Второй", "Пермь");
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    o.AddRow("770105001", "Старый склад", "Тверь");  // a row the list does not hold
    // The cases run in order on one shared state: 770103001 is Done the first time and Listed the
    // second. "77O103001" has a letter O in the third place, where only a digit may stand.
    struct {
        const char* kpp;
        TDivisionChange result;
    } cases[] = {
        {"770103001", TDivisionChange::Done},   {"770101001", TDivisionChange::Done},
        {"770105001", TDivisionChange::Done},   {"770103001", TDivisionChange::Listed},
        {"77010300", TDivisionChange::BadKpp},  {"7701030011", TDivisionChange::BadKpp},
        {"77O103001", TDivisionChange::BadKpp}, {"", TDivisionChange::BadKpp},
        {"7701AB001", TDivisionChange::Done},
    };
    for (const auto& c : cases) EXPECT_EQ(AddDivision(o.st, c.kpp, o.Db()), c.result) << c.kpp;
    // 7701AB001 comes last because its fifth character, a letter, sorts after the digit 0 of the
    // others.
    EXPECT_EQ(o.Kpps(), (V{"770101001", "770102001", "770103001", "770105001", "7701AB001"}));
    ASSERT_EQ(o.st.ArrKpp.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(o.st.ArrKpp[std::size_t(i)].KPP, o.st.SLKpp->Strings(i));
    // This division was loaded at index 0 and moved to 1 when 770101001 came in before it; its
    // address must move along.
    EXPECT_EQ(o.st.ArrKpp[1].City, "Пермь");
    // The row found in the table keeps its name and address; a new one gets the default.
    EXPECT_EQ(o.st.ArrKpp[3].namename, "Старый склад");
    EXPECT_EQ(o.st.ArrKpp[3].City, "Тверь");
    EXPECT_EQ(o.st.ArrKpp[0].namename, " КПП 770101001");
    EXPECT_EQ(o.Rows(), (V{"770102001|Второй", "770105001|Старый склад", "770103001| КПП 770103001",
                           "770101001| КПП 770101001", "7701AB001| КПП 7701AB001"}));

    // What was added is what the next start loads.
    TProgramState again;
    // A second state on the same database needs its own lists, created before the load and freed
    // after it.
    CreateGlobalLists(again);
    ASSERT_TRUE(LoadDivisionAddresses(again, o.Db()));
    EXPECT_EQ(again.SLKpp->Count(), 5);
    FreeGlobalLists(again);
}

TEST(DivisionChanges, RetireIsRefusedWhileRowsUseTheKpp) {
    Org o;
    for (const char* k : {"770101001", "770102001", "770103001"}) o.AddRow(k, k);
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    o.st.CurOrg.Kpp0 = "770101001";
    ASSERT_TRUE(o.Db().Exec("INSERT INTO Declaration (DeclType, SelfKPP) VALUES ('1', '770102001')"));
    auto* unsaved = new TDecl_Obj;
    unsaved->Data.SelfKpp = "770103001";
    o.st.SLAllDecl->Add("new", unsaved);

    // The count covers both kinds of use: 770102001 has one row in the Declaration table,
    // 770103001 one unsaved object in memory. Either is enough to refuse the retirement.
    EXPECT_EQ(DivisionRowCount(o.st, "770102001", o.Db()), 1);
    EXPECT_EQ(DivisionRowCount(o.st, "770103001", o.Db()), 1);
    struct {
        const char* kpp;
        TDivisionChange result;
    } refused[] = {{"770102001", TDivisionChange::InUse},
                   {"770103001", TDivisionChange::InUse},
                   {"770101001", TDivisionChange::MainKpp},
                   {"770109001", TDivisionChange::NotListed}};
    for (const auto& c : refused) EXPECT_EQ(RetireDivision(o.st, c.kpp, o.Db()), c.result) << c.kpp;
    EXPECT_EQ(o.Kpps(), (V{"770101001", "770102001", "770103001"}));
    EXPECT_EQ(o.Rows().size(), 3u);

    // Once the unsaved row is gone the division can go, and only its row leaves the table.
    o.st.SLAllDecl->FreeObjectsAndClear();
    EXPECT_EQ(RetireDivision(o.st, "770103001", o.Db()), TDivisionChange::Done);
    EXPECT_EQ(o.Kpps(), (V{"770101001", "770102001"}));
    ASSERT_EQ(o.st.ArrKpp.size(), 2u);
    EXPECT_EQ(o.st.ArrKpp[1].KPP, "770102001");
    EXPECT_EQ(o.Rows(), (V{"770101001|770101001", "770102001|770102001"}));

    ASSERT_TRUE(o.Db().Exec("DELETE FROM Declaration"));
    o.st.CurOrg.Kpp0 = "770102001";
    EXPECT_EQ(RetireDivision(o.st, "770101001", o.Db()), TDivisionChange::Done);
    // This KPP is now both the main one and the last one left, and the answer must be OnlyOne, not
    // MainKpp.
    EXPECT_EQ(RetireDivision(o.st, "770102001", o.Db()), TDivisionChange::OnlyOne);
    EXPECT_EQ(o.Kpps(), V{"770102001"});
}

TEST(DivisionChanges, TheEditorsDivisionStaysAndJournalMarksFollowTheirKpp) {
    Org o;
    for (const char* k : {"770101001", "770102001", "770103001"}) o.AddRow(k, k);
    ASSERT_TRUE(LoadDivisionAddresses(o.st, o.Db()));
    o.st.CurOrg.Kpp0 = "770101001";
    o.st.SelKpp = "770102001";
    *o.st.ListSelKpp = {1, 0, 1};  // the journal leaves out the second division
    MemoryOrgSettings s;
    std::vector<std::string> told;
    // Records the first KPP and the list size at the moment of the notice, so "770102001/2" can
    // appear only if the list had already changed by then.
    const int id = o.st.Notice.Subscribe([&](TChange c) {
        if (c == TChange::Divisions) told.push_back(o.st.SLKpp->Strings(0) + "/" + std::to_string(o.st.SLKpp->Count()));
    });

    EXPECT_EQ(RetireDivision(o.st, "770102001", o.Db(), nullptr, &s), TDivisionChange::CurrentKpp);
    EXPECT_EQ(o.Kpps(), (V{"770101001", "770102001", "770103001"}));
    EXPECT_TRUE(told.empty()) << "a refused change tells nothing";

    // The first division goes (the main KPP moved): each mark stays with its division.
    o.st.CurOrg.Kpp0 = "770103001";
    EXPECT_EQ(RetireDivision(o.st, "770101001", o.Db(), nullptr, &s), TDivisionChange::Done);
    EXPECT_EQ(*o.st.ListSelKpp, (std::vector<int>{0, 1}));
    // The marks are saved as one digit per division in list order. Dropping the first of 1, 0, 1
    // leaves "01"; adding 770100001, which sorts first and starts selected, makes "101".
    EXPECT_EQ(s.Get(kCheckKppJournKey), "01");
    EXPECT_EQ(told, (std::vector<std::string>{"770102001/2"})) << "told after the lists changed";

    // A new division comes in at its place, selected.
    EXPECT_EQ(AddDivision(o.st, "770100001", o.Db(), nullptr, &s), TDivisionChange::Done);
    EXPECT_EQ(*o.st.ListSelKpp, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(s.Get(kCheckKppJournKey), "101");
    EXPECT_EQ(AddDivision(o.st, "000000000", o.Db(), nullptr, &s), TDivisionChange::BadKpp);
    // One notice for the retirement and one for the addition; the rejected KPP of zeros sent none.
    EXPECT_EQ(told.size(), 2u);
    // The callback refers to local variables, so it is removed before they go out of scope.
    o.st.Notice.Unsubscribe(id);
}

} // namespace
