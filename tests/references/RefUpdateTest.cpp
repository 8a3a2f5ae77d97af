/*
 * Runs a reference update end to end on real encrypted files and checks what is left in the
 * tables, the folders, the log and the messages. The fixture seeds a current database and MakePack
 * builds a release to merge into it. UpdateReferencesFromFile unpacks the release and carries the
 * user's own rows over, then SwapInNewReferenceDb puts the result in place of the current file.
 * The later tests break one of these stages and check that the reference file stays as it was or,
 * where it was removed beforehand, is not created.
 */
#include "references/RefUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/PackedFile.h"
#include "references/RefCaches.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;

// Tests leave a table out by searching these texts, "Saler_license" in MakePack and "TABLE
// Producer " in the failed-carry test, so each of those strings has to match one statement only.
const char* const kSchema[] = {
    "CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
    "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit)",
    "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), AlcVol Float, "
    "Capacity Float, ProducerCode integer, LocRef bit, SelfMade bit, prodkod varchar(12), prodcod varchar(9))",
    "CREATE TABLE Saler (PK varchar(10), OrgName VarChar(180), OrgINN VarChar(12), OrgKPP VarChar(9), "
    "RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit)",
    "CREATE TABLE Saler_license (PK varchar(10), saler_pk varchar(12), ser VarChar(10), num VarChar(20), "
    "Date_start datetime, Date_finish datetime, regOrg VarChar(250), saler_kpp VarChar(9))",
};

// Names of the files in a folder (empty when it does not exist).
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

struct UpdateFixture : ::testing::Test {
    RefOrg org;
    TempDir work;
    FakeFileDialogs dialogs;
    std::vector<std::string> log;
    std::vector<bool> enabled;
    TRefUpdatePorts ports;

    UpdateFixture() {
        ports.Msg = &org.msg;
        ports.Dialogs = &dialogs;
        ports.Bar = &org.bar;
        ports.Log = [this](const std::string& t) { log.push_back(t); };
        // Appends to the last entry, so a step and its outcome form one string:
        // Log(kLogSavingRefs) followed by AppendLog("Выполнено") leaves a single element. The
        // empty entry added first keeps back() valid when nothing has been logged yet.
        ports.AppendLog = [this](const std::string& t) {
            if (log.empty()) log.emplace_back();
            log.back() += t;
        };
        ports.EnableMainWindow = [this](bool on) { enabled.push_back(on); };
        fs::create_directories(org.st.PathRef);
        // The user's current reference database: maker's rows and own rows.
        org.Exec(org.Ref(),
                 "INSERT INTO Production VALUES ('4600000000001', '200', 'Водка своя', 40, 0.5, 1, 1, 1, '', ''),"
                 "('4600000000002', '200', 'Коньяк свой', 40, 0.7, 1, 1, 1, '', ''),"
                 "('4600000000003', '500', 'Вино своё', 12, 0.75, 900, 1, 1, '', ''),"
                 "('4600000000009', '200', 'Старая водка завода', 40, 0.5, 1, 1, 0, '', '');"
                 "INSERT INTO Producer VALUES (1, 'ООО Своё имя завода', '5900000001', '590001001', '643', '59', "
                 "'', 1, 1),(900, 'ООО Винодел', '2300000009', '230001001', '643', '23', 'Краснодар', 1, 1),"
                 "(5, 'ООО Прежний', '7700000005', '770001001', '643', '77', '', 1, 0);"
                 "INSERT INTO Saler VALUES ('S1', 'ООО Свой поставщик', '7701111111', '770101001', '77', '', 1, 1),"
                 "('S2', 'ООО Поставщик релиза, своё имя', '7702222222', '770201001', '77', '', 1, 1);"
                 "INSERT INTO Saler_license VALUES ('L1', '7701111111', 'АБ', '1', '2025-01-01', '2030-01-01', "
                 "'РАР', '770101001');");
    }

    // A release database keyed with `key`, packed with the pack key into `folder`.
    void MakePack(const std::string& folder, const std::string& key, bool fullSchema = true,
                  const std::string& releaseRows = {}) {
        const std::string file = work / "release.db";
        // A test may build several packs in the same work folder, and each must start from a new
        // file.
        fs::remove(file);
        {
            // The inner block closes the connection before ReadFileBytes takes the finished file.
            db::Database rel;
            ASSERT_TRUE(rel.Create(file, key));
            for (const char* sql : kSchema)
                if (fullSchema || std::string(sql).find("Saler_license") == std::string::npos) rel.ExecOrThrow(sql);
            // Product ...002 appears twice on purpose, so that one own row has to replace two
            // release rows. The rows have SelfMade 0, which lets the tests tell them from carried
            // rows.
            rel.ExecOrThrow(
                "INSERT INTO Production VALUES ('4600000000001', '200', 'Водка заводская', 40, 0.5, 1, 0, 0, 'p', 'k'),"
                "('4600000000002', '200', 'Коньяк заводской', 40, 0.5, 1, 0, 0, '', ''),"
                "('4600000000002', '200', 'Коньяк заводской 2', 40, 0.5, 1, 0, 0, '', ''),"
                "('4600000000100', '200', 'Новинка', 40, 1, 1, 0, 0, '', '');"
                "INSERT INTO Producer VALUES (1, 'ООО Завод', '5900000001', '590001001', '643', '59', 'Пермь', 0, 0),"
                "(2, 'ООО Другой завод', '6100000006', '610001001', '643', '61', '', 0, 0);"
                "INSERT INTO Saler VALUES ('S2', 'ООО Поставщик релиза', '7702222222', '770201001', '77', '', 0, 0);");
            // Extra rows let a test provoke key clashes without changing the common release.
            if (!releaseRows.empty()) rel.ExecOrThrow(releaseRows);
            if (fullSchema)
                rel.ExecOrThrow("INSERT INTO Saler_license VALUES ('L7', '7702222222', 'ВГ', '7', '2025-01-01', "
                                "'2030-01-01', 'РАР', '770201001')");
        }
        // Two keys are at work: `key` encrypts the database inside, RefPackKey the pack around it.
        // Passing another `key` therefore gives a pack that opens but holds a database that does
        // not.
        Pack(folder, ReadFileBytes(file), org.st.Settings.RefPackKey);
    }
    void Pack(const std::string& folder, const std::string& content, const std::string& key) {
        std::string packed;
        // A failed ASSERT returns from Pack alone; the calling test records the failure and runs
        // on.
        ASSERT_TRUE(PackStream(content, packed, key));
        fs::create_directories(folder);
        WriteFileBytes(folder + "/" + kRefPackFileName, packed);
    }

    std::string RefFile() const { return org.st.FileRefBase; }
    // Chains the two stages as one update. The first stage reports through `folder` where it left
    // the unpacked database, which is PathRef even when the pack came from elsewhere, and the swap
    // takes it from there. A failed first stage skips the swap.
    bool RunUpdate(bool ask = false) {
        std::string folder;
        if (!UpdateReferencesFromFile(org.st, ports, ask, folder)) return false;
        EXPECT_EQ(folder, org.st.PathRef);
        return SwapInNewReferenceDb(org.st, ports, org.st.PathRef, org.st.FileRefBase);
    }
};

TEST_F(UpdateFixture, OwnRowsAreCarriedAndTheMakersRowsReplaced) {
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    // The folder listing and the file's bytes are taken before the update, to prove later that
    // exactly one file was added and that it is the untouched previous database. The connection is
    // closed before the bytes are read.
    const auto refFolderBefore = FilesIn(fs::path(RefFile()).parent_path().string());
    RefConnection(org.st).Close();
    const std::string oldBytes = ReadFileBytes(RefFile());

    ASSERT_TRUE(RunUpdate());

    db::Database& ref = org.Ref();
    // Same code, kind and volume: the release row stands even though the name differs.
    // Differing volume: the own row replaces both release rows of its code.
    // Not in the release: carried. The maker's row the release dropped is gone.
    EXPECT_EQ(org.Rows(ref, "SELECT EAN13, Productname, SelfMade FROM Production ORDER BY EAN13, rowid"),
              "4600000000001|Водка заводская|0\n"
              "4600000000002|Коньяк свой|1\n"
              "4600000000003|Вино своё|1\n"
              "4600000000100|Новинка|0\n");
    // Own producer 1 has the INN and KPP of the release's producer 1, so the release name wins.
    // Producer 900 is carried with its key, and producer 5, with SelfMade 0, is dropped.
    EXPECT_EQ(org.Rows(ref, "SELECT PK, FullName, SelfMade FROM Producer ORDER BY PK"),
              "1|ООО Завод|0\n2|ООО Другой завод|0\n900|ООО Винодел|1\n");
    // S2 is matched by the release, so the user's name for it is lost; S1 is unknown there and is
    // carried.
    EXPECT_EQ(org.Rows(ref, "SELECT PK, OrgName, SelfMade FROM Saler ORDER BY PK"),
              "S1|ООО Свой поставщик|1\nS2|ООО Поставщик релиза|0\n");
    // The user's licences do not survive; the release's do.
    EXPECT_EQ(org.Rows(ref, "SELECT PK FROM Saler_license"), "L7\n");

    // The previous file is kept beside it, as it was, under the reference key.
    const std::string old = OldReferenceFileName(RefFile());
    EXPECT_EQ(ReadFileBytes(old), oldBytes);
    db::Database prev;
    // The kept file opens with RefDbPassword, not with the RefPackKey that the unpacked release
    // uses.
    ASSERT_TRUE(prev.Open(old, org.st.Settings.RefDbPassword));
    EXPECT_EQ(org.One(prev, "SELECT COUNT(*) FROM Production"), "4");

    // One new name, the old file, is allowed beside the reference file. PathRef must hold the pack
    // alone, so the unpacked database may not be left there.
    auto expected = refFolderBefore;
    expected.insert(fs::path(old).filename().string());
    EXPECT_EQ(FilesIn(fs::path(RefFile()).parent_path().string()), expected);
    EXPECT_EQ(FilesIn(org.st.PathRef), std::set<std::string>{kRefPackFileName});

    // The comparison fixes the order of the steps as well as their outcomes: products, producers,
    // suppliers, and only then the saving.
    EXPECT_EQ(log, (std::vector<std::string>{
                       kLogFullRefUpdate, std::string(kLogUnpackingRefs) + "Выполнено",
                       std::string(kLogCarryProducts) + "Выполнено", std::string(kLogCarryProducers) + "Выполнено",
                       std::string(kLogCarrySalers) + "Выполнено", std::string(kLogSavingRefs) + "Выполнено"}));
    // The window is disabled once and enabled once over the whole run, the swap included.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(org.msg.Log.empty());

    // The follow-up rebuilds the caches from the new database.
    org.Exec(org.Main(), "INSERT INTO Declaration (EAN13) VALUES ('4600000000100')");
    // The release brought product ...100 with LocRef 0. The Declaration row with that EAN13 is
    // what turns the flag to 1 and brings the product into the cache.
    EXPECT_TRUE(RefreshAfterReferenceUpdate(org.st, &org.bar));
    EXPECT_EQ(org.One(org.Ref(), "SELECT LocRef FROM Production WHERE EAN13 = '4600000000100'"), "1");
    EXPECT_NE(ReferenceCache(org.st, rcProducts)->IndexOf("4600000000100"), -1);
}

TEST_F(UpdateFixture, SecondUpdateReplacesTheOldFile) {
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    ASSERT_TRUE(RunUpdate());
    // The result of the first update is what the second one must keep as the old file, replacing
    // the original database kept there by the first.
    RefConnection(org.st).Close();
    const std::string afterFirst = ReadFileBytes(RefFile());
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(ReadFileBytes(OldReferenceFileName(RefFile())), afterFirst);
    // Own rows carried once more stay single.
    EXPECT_EQ(org.One(org.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '4600000000002'"), "1");
}

// Packs that must not touch anything: the reference file stays as it was and in use.
TEST_F(UpdateFixture, BadPacksLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool reported;  // "Ошибка обновления справочников" shown
    };
    const std::string rel = org.st.PathRef;
    // In the first two cases the pack itself cannot be unpacked, and kRefUpdateFailed is not
    // shown. In the other three the pack opens but its content is unusable as a release, which is
    // reported with that message.
    const Case cases[] = {
        {"wrong pack key", [&] { Pack(rel, "SQLite format 3", "другой ключ"); }, false},
        {"cut short",
         [&] {
             MakePack(rel, org.st.Settings.RefPackKey);
             std::string b = ReadFileBytes(rel + "/" + kRefPackFileName);
             // Half of a valid pack stands for a copy that was interrupted.
             WriteFileBytes(rel + "/" + kRefPackFileName, b.substr(0, b.size() / 2));
         },
         false},
        {"not a database", [&] { Pack(rel, std::string(5000, 'x'), org.st.Settings.RefPackKey); }, true},
        {"database under another key", [&] { MakePack(rel, "не тот ключ"); }, true},
        {"tables missing", [&] { MakePack(rel, org.st.Settings.RefPackKey, false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the pack of the one before in the same folder. The cases also share
        // the fixture, so a case that damaged the reference database would fail the ones after it
        // too.
        c.make();
        RefConnection(org.st).Close();
        const std::string before = ReadFileBytes(RefFile());
        const auto dbFolder = FilesIn(fs::path(RefFile()).parent_path().string());
        // Messages pile up over the loop; without this a reported case would make Saw() true for
        // later ones.
        org.msg.Log.clear();
        std::string folder;
        EXPECT_FALSE(UpdateReferencesFromFile(org.st, ports, false, folder));
        EXPECT_EQ(folder, "");
        EXPECT_EQ(org.msg.Saw(kRefUpdateFailed), c.reported);
        EXPECT_EQ(ReadFileBytes(RefFile()), before);
        EXPECT_EQ(FilesIn(fs::path(RefFile()).parent_path().string()), dbFolder);
        EXPECT_EQ(FilesIn(rel), std::set<std::string>{kRefPackFileName});
        // Ref() opens the file again after the Close() above, which shows that it is still usable
        // and holds its 4 seeded products.
        EXPECT_EQ(org.One(org.Ref(), "SELECT COUNT(*) FROM Production"), "4");
        // `enabled` grows with every case, so just its last value is checked: the window must be
        // usable again after a failure.
        EXPECT_EQ(enabled.back(), true);
    }
}

TEST_F(UpdateFixture, ChosenFolder) {
    // Cancelled: nothing happens.
    dialogs.Answers = {""};
    std::string folder;
    EXPECT_FALSE(UpdateReferencesFromFile(org.st, ports, true, folder));
    EXPECT_EQ(dialogs.Titles, std::vector<std::string>{kChooseRefUpdateFolder});
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(org.msg.Log.empty());
    // The window is given back even when the user cancels the folder dialog.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));

    // A folder without the pack.
    dialogs.Answers = {work.Path()};
    // The work folder exists but has no pack in it. The log stays empty, so the missing pack is
    // noticed before the first step is logged.
    EXPECT_FALSE(UpdateReferencesFromFile(org.st, ports, true, folder));
    EXPECT_EQ(org.msg.LastText(), kRefPackMissing);
    EXPECT_TRUE(log.empty());

    // The pack of the chosen folder; the unpacked database still goes to PathRef.
    MakePack(work / "upd", org.st.Settings.RefPackKey);
    dialogs.Answers = {work / "upd"};
    ASSERT_TRUE(UpdateReferencesFromFile(org.st, ports, true, folder));
    EXPECT_EQ(folder, org.st.PathRef);
    // Between the two stages the unpacked database lies in PathRef, waiting for the swap, which is
    // given that folder and not the chosen one.
    EXPECT_TRUE(fs::exists(org.st.PathRef + "/" + kRefUpdateDbName));
    ASSERT_TRUE(SwapInNewReferenceDb(org.st, ports, folder, org.st.FileRefBase));
    EXPECT_EQ(org.One(org.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '4600000000100'"), "1");
}

TEST_F(UpdateFixture, SwapWithoutReferenceFileKeepsNothingBehind) {
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    std::string folder;
    ASSERT_TRUE(UpdateReferencesFromFile(org.st, ports, false, folder));
    // The file is removed after a successful first stage, so that the swap alone meets the missing
    // file.
    RefConnection(org.st).Close();
    fs::remove(RefFile());
    // With no current file to keep as the old one, the swap fails instead of installing the new
    // database. It also clears away the unpacked file, so the next update starts clean.
    EXPECT_FALSE(SwapInNewReferenceDb(org.st, ports, folder, RefFile()));
    EXPECT_FALSE(fs::exists(RefFile()));
    EXPECT_FALSE(fs::exists(OldReferenceFileName(RefFile())));
    EXPECT_FALSE(fs::exists(org.st.PathRef + "/" + kRefUpdateDbName));
    EXPECT_EQ(log.back(), std::string(kLogSavingRefs) + "Ошибка");
}

// Own products keep pointing at their producer when the producer's key changes on the way.
TEST_F(UpdateFixture, OwnProductsFollowTheirProducersKey) {
    // Own producer 2 clashes with the release's producer 2, which has another INN, so it needs a
    // new key: the highest in either database is 901, giving 902. Own producer 3 has the INN and
    // KPP of the release's producer 2, so its product ...005 moves from key 3 to 2. Producers 900
    // and 901 keep their keys.
    org.Exec(org.Ref(),
             "INSERT INTO Producer VALUES (2, 'ООО Тёзка ключа', '6600000002', '660001001', '643', '66', '', 1, 1),"
             "(3, 'ООО Другой завод (своя запись)', '6100000006', '610001001', '643', '61', '', 1, 1),"
             "(901, 'ООО Свой с ключом 901', '6600000901', '660001001', '643', '66', '', 1, 1);"
             "INSERT INTO Production VALUES ('4600000000004', '200', 'Водка тёзки', 40, 0.5, 2, 1, 1, '', ''),"
             "('4600000000005', '200', 'Водка другого', 40, 0.5, 3, 1, 1, '', ''),"
             "('4600000000006', '200', 'Водка 901', 40, 0.5, 901, 1, 1, '', '')");
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    ASSERT_TRUE(RunUpdate());
    db::Database& ref = org.Ref();
    // The LEFT JOIN keeps a product whose producer key leads nowhere in the result, so a broken
    // link shows up as a differing row.
    EXPECT_EQ(org.Rows(ref, "SELECT p.EAN13, r.FullName FROM Production p LEFT JOIN Producer r ON r.PK = "
                            "p.ProducerCode WHERE p.EAN13 IN ('4600000000004', '4600000000005', '4600000000006', "
                            "'4600000000003') ORDER BY p.EAN13"),
              "4600000000003|ООО Винодел\n"
              "4600000000004|ООО Тёзка ключа\n"
              "4600000000005|ООО Другой завод\n"
              "4600000000006|ООО Свой с ключом 901\n");
    EXPECT_EQ(org.One(ref, "SELECT COUNT(*) FROM (SELECT PK FROM Producer GROUP BY PK HAVING COUNT(*) > 1)"), "0");
    EXPECT_EQ(org.One(ref, "SELECT PK FROM Producer WHERE INN = '6600000002'"), "902");
}

// An own supplier keeps its key unless the release gives that key to another supplier:
// then it takes a key above both databases' keys, so a delete by key removes it alone.
TEST_F(UpdateFixture, OwnSalersWhoseKeyTheReleaseUsesGetAFreeKey) {
    // The release gives key 7 to another INN, so the own supplier 7 must move, while 8 is free and
    // stays. The highest number among the keys is 12, hence 13. The column is text, where '8'
    // sorts above '12', and also holds keys such as S1, so the keys have to be compared as
    // numbers.
    org.Exec(org.Ref(),
             "INSERT INTO Saler VALUES ('7', 'ООО Свой с ключом 7', '7707777777', '770701001', '77', '', 1, 1),"
             "('8', 'ООО Свой с ключом 8', '7708888888', '770801001', '77', '', 1, 1)");
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey, true,
             "INSERT INTO Saler VALUES ('7', 'ООО Релиз ключ 7', '5907777777', '590701001', '59', '', 0, 0),"
             "('12', 'ООО Релиз ключ 12', '5912121212', '591201001', '59', '', 0, 0)");
    ASSERT_TRUE(RunUpdate());
    db::Database& ref = org.Ref();
    EXPECT_EQ(org.Rows(ref, "SELECT PK, OrgName FROM Saler WHERE OrgINN IN ('7707777777', '7708888888', "
                            "'5907777777') ORDER BY OrgINN"),
              "7|ООО Релиз ключ 7\n"
              "13|ООО Свой с ключом 7\n"
              "8|ООО Свой с ключом 8\n");
    EXPECT_EQ(org.One(ref, "SELECT COUNT(*) FROM (SELECT PK FROM Saler GROUP BY PK HAVING COUNT(*) > 1)"), "0");
}

// The three carry steps are one transaction: a failure in a later step takes back the
// earlier ones, and a failed producer step (reported with its error) stops the update.
TEST_F(UpdateFixture, FailedCarryStepUndoesTheWholeMerge) {
    const std::string file = work / "update.db";
    {
        db::Database upd;
        ASSERT_TRUE(upd.Create(file, org.st.Settings.RefPackKey));
        for (const char* sql : kSchema)
            if (std::string(sql).find("TABLE Producer ") == std::string::npos) upd.ExecOrThrow(sql);
        // This Producer table lacks countrycode and the columns after it, so the producer step
        // fails once the product step has already succeeded.
        upd.ExecOrThrow("CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9))");
    }
    const std::string before = ReadFileBytes(file);
    EXPECT_FALSE(MergeReferenceUpdate(org.st, ports, file));
    ASSERT_EQ(org.msg.Log.size(), 1u);
    // A prefix test, since the text of the database error follows the fixed message.
    EXPECT_EQ(org.msg.Log[0].Text.rfind(kProducerCarryFailed, 0), 0u) << org.msg.Log[0].Text;
    // There is no supplier entry: the merge stops at the failed step.
    EXPECT_EQ(log, (std::vector<std::string>{std::string(kLogCarryProducts) + "Выполнено",
                                             std::string(kLogCarryProducers) + "Ошибка"}));
    db::Database upd;
    ASSERT_TRUE(upd.Open(file, org.st.Settings.RefPackKey));
    // The product step had logged success, so a count of 0 proves that its rows were rolled back.
    EXPECT_EQ(org.One(upd, "SELECT COUNT(*) FROM Production"), "0");
    EXPECT_EQ(upd.TableNames().size(), 4u);  // nothing of the current database left attached
}

TEST_F(UpdateFixture, MergeWithoutCurrentDatabaseCreatesNone) {
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    RefConnection(org.st).Close();
    // SQLite by default creates a missing file when it is opened or attached. The merge must fail
    // here instead of carrying rows from a new empty database, and must leave neither that file
    // nor the unpacked one.
    fs::remove(RefFile());
    std::string folder;
    EXPECT_FALSE(UpdateReferencesFromFile(org.st, ports, false, folder));
    EXPECT_FALSE(fs::exists(RefFile()));
    EXPECT_FALSE(fs::exists(org.st.PathRef + "/" + kRefUpdateDbName));
}

TEST_F(UpdateFixture, OldNameThatCannotBeFreedKeepsTheReferenceFile) {
    MakePack(org.st.PathRef, org.st.Settings.RefPackKey);
    std::string folder;
    ASSERT_TRUE(UpdateReferencesFromFile(org.st, ports, false, folder));
    const std::string old = OldReferenceFileName(RefFile());
    // A non-empty folder under the old file's name can be neither removed as a file nor
    // overwritten by a rename, which blocks the first move of the swap.
    fs::create_directories(old + "/busy");
    RefConnection(org.st).Close();
    const std::string before = ReadFileBytes(RefFile());
    EXPECT_FALSE(SwapInNewReferenceDb(org.st, ports, folder, RefFile()));
    EXPECT_EQ(org.msg.LastText(), kOldRefNotRenamed);
    EXPECT_EQ(ReadFileBytes(RefFile()), before);
    // The reference file has not been moved or changed, and the rejected update is deleted.
    EXPECT_FALSE(fs::exists(org.st.PathRef + "/" + kRefUpdateDbName));
    // Still the reference database, under its own key.
    EXPECT_EQ(org.One(org.Ref(), "SELECT COUNT(*) FROM Production"), "4");
}

} // namespace
} // namespace dh::test
