/*
 * Exercises the two encrypted databases of an organisation, main and reference: creating them,
 * opening them with their keys, start-up upgrades, repair of duplicate keys and work on closed
 * files. Most tests start from Org, which sets the paths under a temporary root, and then call
 * CreateOrgDbFiles before they ask Main() or Ref() for a connection. The small helpers add rows
 * and read them back as text, so that one comparison covers a whole table. Failure cases compare
 * file bytes or rows from before and after, to show that a refused step left nothing behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/PackedFile.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

// Serves both as the folder name and as the key of the main database, so a test that passes it as
// a key opens that file.
const char* const kInn = "7701234567";

// The root is declared first: it exists before the constructor sets the paths, and it is taken
// down after the state that points into it.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    Org() {
        st.CurOrg.Inn = kInn;
        SetOrgPaths(st, kInn);
    }
    // Asks the connection anew on each call, so a test may close it or replace the file in
    // between. Throwing on null makes the test fail with the database's own error text instead of
    // crashing on the dereference.
    db::Database& Main() {
        db::Database* db = MainConnection(st).Get();
        if (!db) throw std::runtime_error(MainConnection(st).LastError());
        return *db;
    }
    db::Database& Ref() {
        db::Database* db = RefConnection(st).Get();
        if (!db) throw std::runtime_error(RefConnection(st).LastError());
        return *db;
    }
};

// Goes through the external sqlcipher program, so the result does not depend on the project's own
// database code. Key and commands are pasted into a double-quoted printf format, so they must be
// plain text without quotes, dollar or percent signs. The exit status is dropped; callers judge by
// the output.
std::string Shell(const std::string& file, const std::string& key, const std::string& commands) {
    std::string out;
    test::RunCommand("printf \"PRAGMA key='" + key + "';\\n" + commands + "\\n\" | sqlcipher '" + file + "'", &out);
    return out;
}

// Schema and every row of the tables named, as one text.
std::string Dump(db::Database& db, const std::vector<std::string>& tables) {
    std::string out;
    {
        // Fixed orders, by name here and by rowid below, make two dumps of an unchanged database
        // equal as text.
        db::Statement st(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
        while (st.Step()) out += st.Text(0) + " " + st.Text(1) + " " + st.Text(2) + "\n";
    }
    for (const auto& t : tables) {
        db::Statement st(db, "SELECT * FROM " + t + " ORDER BY rowid");
        while (st.Step()) {
            // A null is spelled out, so that a change from null to empty text shows in the
            // comparison.
            for (int i = 0; i < st.ColumnCount(); ++i) out += (st.IsNull(i) ? "<null>" : st.Text(i)) + "|";
            out += "\n";
        }
    }
    return out;
}

// Leaves PK to the database, which numbers the rows 1, 2, 3 in a new table; the trigger on PK 3 in
// a later test counts on that.
void AddDecl(db::Database& db, const std::string& amount) {
    db::Statement st(db, "INSERT INTO Declaration (DeclType, SelfKPP, EAN13, Amount) VALUES ('1', '770101001', "
                         "'4600000000001', :A)");
    st.Bind(":A", amount).Exec();
}

std::vector<std::string> Amounts(db::Database& db) {
    std::vector<std::string> out;
    db::Statement st(db, "SELECT Amount FROM Declaration ORDER BY PK");
    while (st.Step()) out.push_back(st.Text(0));
    return out;
}

// Sets PK by hand, and the table accepts repeats, which is how the tests build the duplicates that
// CleanRepProducer has to part.
void AddProducer(db::Database& db, int pk, const char* inn, const char* kpp) {
    db::Statement st(db, "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (:PK, 'x', :INN, :KPP)");
    st.Bind(":PK", pk).Bind(":INN", inn).Bind(":KPP", kpp).Exec();
}

// Reads in rowid order and not by PK, so a row keeps its place in the list when its PK is
// rewritten. One entry looks like "5:5900000001/590001001".
std::vector<std::string> Producers(db::Database& db) {
    std::vector<std::string> out;
    db::Statement st(db, "SELECT PK, INN, KPP FROM Producer ORDER BY rowid");
    while (st.Step()) out.push_back(st.Text(0) + ":" + st.Text(1) + "/" + st.Text(2));
    return out;
}

} // namespace

TEST(OrgDatabase, PathsFollowTheDataRoot) {
    Org o;
    const std::string base = o.root.Path() + "/Dravenholt/";
    EXPECT_EQ(o.st.PathBackUp, base + kInn + "/BackUp");
    EXPECT_EQ(o.st.PathDataBase, base + kInn + "/DataBase");
    EXPECT_EQ(o.st.FileDataBase, base + kInn + "/DataBase/Dravenholt.dat");
    EXPECT_EQ(o.st.FileRefBase, base + kInn + "/DataBase/Dravenholt.ref");
    // Ends in a slash, unlike the other folders, which is why the tests below append a file name
    // to PathRef directly but put "/" after PathDataBase.
    EXPECT_EQ(o.st.PathRef, base + "Ref/");
    EXPECT_FALSE(fs::exists(base)) << "setting paths creates nothing";
    EXPECT_FALSE(OrgDatabasesExist(o.st, kInn));
}

TEST(OrgDatabase, BothDatabasesOpenInTheSqlcipherShellWithTheirKeys) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    EXPECT_TRUE(o.msg.Log.empty());
    EXPECT_TRUE(OrgDatabasesExist(o.st, kInn));
    EXPECT_TRUE(fs::is_directory(o.st.PathBackUp));

    const std::string mainTables = Shell(o.st.FileDataBase, kInn, ".tables");
    for (const auto& t : MainDatabaseTables()) EXPECT_NE(mainTables.find(t), std::string::npos) << t << "\n" << mainTables;
    const std::string refTables = Shell(o.st.FileRefBase, "kopwasilmendrogh", ".tables");
    for (const auto& t : ReferenceDatabaseTables()) EXPECT_NE(refTables.find(t), std::string::npos) << t << "\n" << refTables;

    EXPECT_EQ(o.Main().ColumnType("Declaration", "Amount"), "TEXT(10)");
    EXPECT_EQ(o.Main().ColumnType("self_adres", "Quart"), "VARCHAR(20)");
    EXPECT_EQ(o.Ref().ColumnType("Saler_license", "regOrg"), "VARCHAR(250)");
    EXPECT_EQ(o.Ref().ColumnType("Production", "Capacity"), "FLOAT");
    // The primary keys count up by themselves.
    AddDecl(o.Main(), "1");
    AddDecl(o.Main(), "2");
    // The two rows took keys 1 and 2, so the next free one is 3.
    EXPECT_EQ(o.Main().MaxPkPlus1("Declaration", "PK"), 3);
}

TEST(OrgDatabase, AWrongKeyIsReportedAndTheFileLeftAsItWas) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    const std::string mainBytes = test::ReadFileBytes(o.st.FileDataBase);
    const std::string refBytes = test::ReadFileBytes(o.st.FileRefBase);

    EXPECT_NE(Shell(o.st.FileDataBase, "wrong", "SELECT count(*) FROM sqlite_master;").find("not a database"),
              std::string::npos);

    // Only the reference key is spoiled; the main database still opens, so the single message
    // below is owed to the reference file alone.
    o.st.Settings.RefDbPassword = "not the key";
    EXPECT_FALSE(CreateOrgDbFiles(o.st, o.msg));
    ASSERT_EQ(o.msg.Log.size(), 1u);
    EXPECT_EQ(o.msg.Log[0].Text, kDbSetupFailed);
    EXPECT_EQ(o.msg.Log[0].Kind, mkError);
    EXPECT_FALSE(CreateReferenceDatabase(o.st, o.st.FileRefBase, "not the key"));
    EXPECT_FALSE(CreateMainDatabase(o.st, o.st.FileDataBase, "0000000000"));
    EXPECT_FALSE(CreateMainDatabase(o.st, o.st.FileDataBase, kInn)) << "its tables exist already";
    // Equal bytes show that neither the wrong keys nor the repeated creation wrote to the files.
    EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), mainBytes);
    EXPECT_EQ(test::ReadFileBytes(o.st.FileRefBase), refBytes);
}

TEST(OrgDatabase, ReferenceDatabaseFromThePackEndsUnderRefDbPassword) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    const std::string mainBytes = test::ReadFileBytes(o.st.FileDataBase);
    // With the file gone, the set-up has to build the reference database again, this time from the
    // pack.
    fs::remove(o.st.FileRefBase);

    // The server's pack: a reference database keyed with RefPackKey, packed with it.
    test::TempDir work;
    {
        // A separate state, so that making the pack leaves the connections and paths of the
        // organisation under test alone.
        TProgramState other;
        ASSERT_TRUE(CreateReferenceDatabase(other, work / "pack.db", o.st.Settings.RefPackKey));
        // Lives in this block so that the connection is gone before the file is packed.
        db::Database db;
        ASSERT_TRUE(db.Open(work / "pack.db", o.st.Settings.RefPackKey));
        AddProducer(db, 1, "5900000001", "590001001");
    }
    fs::create_directories(o.st.PathRef);
    ASSERT_TRUE(PackFileCopy(work / "pack.db", o.st.PathRef + "RefrRefs.kvq", o.st.Settings.RefPackKey));

    ASSERT_TRUE(SetupDbConnections(o.st, o.msg));
    EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), mainBytes) << "only the missing database is made";
    EXPECT_EQ(Producers(o.Ref()), (std::vector<std::string>{"1:5900000001/590001001"}));
    db::Database old;
    // The pack's key no longer opens the result: the database was moved to the organisation's own
    // reference key.
    EXPECT_FALSE(old.Open(o.st.FileRefBase, o.st.Settings.RefPackKey));

    // A pack that does not unpack writes nothing; the next step makes an empty database.
    RefConnection(o.st).Close();
    fs::remove(o.st.FileRefBase);
    test::WriteFileBytes(o.st.PathRef + "RefrRefs.kvq", "garbage");
    EXPECT_FALSE(BuildReferenceDbFromPack(o.st, o.st.PathRef + "RefrRefs.kvq", o.st.FileRefBase));
    // The set-up succeeds although the reference file is still missing; creating an empty one is
    // left to CreateOrgDbFiles below.
    EXPECT_TRUE(SetupDbConnections(o.st, o.msg));
    EXPECT_FALSE(fs::exists(o.st.FileRefBase));
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    EXPECT_TRUE(Producers(o.Ref()).empty());
    EXPECT_TRUE(o.msg.Log.empty());
}

TEST(OrgDatabase, StartUpUpgradesTwiceChangeNothingTheSecondTime) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    fs::create_directories(OrgFolder(kInn));
    OrgIniSettings settings(kInn);
    AddDecl(o.Main(), "1.5");

    UpgradeDeclarationAmount(o.st, settings);
    ASSERT_TRUE(CreateInventTable(o.st));
    ASSERT_TRUE(FixDeclAmount(o.Main()));
    EXPECT_EQ(settings.ReadOrgSetting("LongText", ""), "1");
    const std::vector<std::string> tables{"Declaration", "Invent"};
    // Taken after a full first pass, when "1.5" has already become "1,5"; the second pass must
    // find nothing left to change.
    const std::string first = Dump(o.Main(), tables);
    EXPECT_NE(first.find("Invent"), std::string::npos);

    UpgradeDeclarationAmount(o.st, settings);
    ASSERT_TRUE(CreateInventTable(o.st));
    ASSERT_TRUE(FixDeclAmount(o.Main()));
    EXPECT_EQ(Dump(o.Main(), tables), first);
    EXPECT_EQ(o.Main().ColumnType("Declaration", "Amount"), "TEXT(10)");
}

TEST(OrgDatabase, FixDeclAmountRewritesPointsOnly) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    for (const char* a : {"1.5", "2", "1,25", " 3.750 ", "-0.5", ".5", "2.", "abc"}) AddDecl(o.Main(), a);
    ASSERT_TRUE(FixDeclAmount(o.Main()));
    // Numbers with a point are also tidied: " 3.750 " loses its spaces and last zero and gives
    // "3,75", ".5" gains a zero, and "2." drops its point. Values without a point stay as typed,
    // "abc" included.
    EXPECT_EQ(Amounts(o.Main()), (std::vector<std::string>{"1,5", "2", "1,25", "3,75", "-0,5", "0,5", "2", "abc"}));
}

// Spaces are skipped even between digits, so " 1 2.5" reads as 12.5, and an exponent counts, so
// "1.5e2" is 150. Reading stops at the first character that does not fit: "1.2.3" gives 1.2 and
// "1,5" gives 1, since a comma is not a decimal sign here.
TEST(OrgDatabase, JetValReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        long double value;
    } cases[] = {{"1.5", 1.5L}, {" 1 2.5", 12.5L}, {"3.7abc", 3.7L}, {"abc", 0}, {"", 0}, {"-2.25", -2.25L},
                 {"1.5e2", 150}, {"1.2.3", 1.2L}, {"1,5", 1}};
    for (const auto& c : cases) EXPECT_NEAR(static_cast<double>(JetVal(c.text)), static_cast<double>(c.value), 1e-12) << c.text;
}

TEST(OrgDatabase, MultiRowWritesAreAllOrNothing) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    for (const char* a : {"1.5", "2.5", "3.5"}) AddDecl(o.Main(), a);
    // The update of the third row fails. Were the work not one transaction, the others could stay
    // behind as "1,5" and "2,5".
    o.Main().ExecOrThrow("CREATE TRIGGER fail_decl BEFORE UPDATE ON Declaration WHEN NEW.PK = 3 "
                         "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_FALSE(FixDeclAmount(o.Main()));
    EXPECT_EQ(Amounts(o.Main()), (std::vector<std::string>{"1.5", "2.5", "3.5"}));

    AddProducer(o.Ref(), 5, "1", "1");
    AddProducer(o.Ref(), 5, "2", "2");
    AddProducer(o.Ref(), 6, "3", "3");
    AddProducer(o.Ref(), 6, "4", "4");
    const auto before = Producers(o.Ref());
    // Fails on the second of two duplicate pairs, so a new key already given to the row with INN 2
    // must be taken back as well.
    o.Ref().ExecOrThrow("CREATE TRIGGER fail_prod BEFORE UPDATE ON Producer WHEN OLD.INN = '4' "
                        "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_FALSE(CleanRepProducer(o.Ref()));
    EXPECT_EQ(Producers(o.Ref()), before);
}

TEST(OrgDatabase, CleanRepProducerMovesOnlyTheDuplicateRows) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    db::Database& ref = o.Ref();
    AddProducer(ref, 5, "5900000001", "590001001");
    AddProducer(ref, 5, "5900000002", "590001002");
    AddProducer(ref, 5, "5900000003", "590001003");
    AddProducer(ref, 40, "5900000040", "590001040");
    // Same INN/KPP as the second duplicate but its own key: must stay where it is.
    AddProducer(ref, 7, "5900000002", "590001002");
    // Two rows sharing key and INN/KPP move together and still share their key.
    AddProducer(ref, 9, "5900000009", "590001009");
    AddProducer(ref, 9, "5900000010", "590001010");
    AddProducer(ref, 9, "5900000010", "590001010");

    ASSERT_TRUE(CleanRepProducer(ref));
    // The first row of a key keeps it; the others get numbers above the highest key, 40. So the
    // two later rows of key 5 become 41 and 42, and the twin rows of key 9 both become 43.
    EXPECT_EQ(Producers(ref), (std::vector<std::string>{
                                  "5:5900000001/590001001", "41:5900000002/590001002", "42:5900000003/590001003",
                                  "40:5900000040/590001040", "7:5900000002/590001002", "9:5900000009/590001009",
                                  "43:5900000010/590001010", "43:5900000010/590001010"}));
}

TEST(OrgDatabase, MaintenanceOnClosedFiles) {
    Org o;
    ASSERT_TRUE(CreateOrgDbFiles(o.st, o.msg));
    AddDecl(o.Main(), "4");
    // The maintenance calls below work on the file itself, so the program's own connection is
    // closed first.
    MainConnection(o.st).Close();
    const std::string& file = o.st.FileDataBase;

    EXPECT_FALSE(CompactDb(o.st.PathDataBase + "/missing.dat", kInn));
    EXPECT_FALSE(fs::exists(o.st.PathDataBase + "/missing.dat"));
    EXPECT_TRUE(CompactDb(file, kInn));

    ASSERT_TRUE(ChangeDbPassword(file, kInn, "другой"));
    EXPECT_EQ(MainConnection(o.st).Get(), nullptr) << "the connection still uses the INN";
    const std::string bytes = test::ReadFileBytes(file);
    EXPECT_FALSE(ChangeDbPassword(file, kInn, "x"));
    EXPECT_EQ(test::ReadFileBytes(file), bytes) << "a failed change keeps the old key";
    // Once the old key is back, the same connection opens again: the failed attempt above is not
    // remembered.
    ASSERT_TRUE(ChangeDbPassword(file, "другой", kInn));
    ASSERT_NE(MainConnection(o.st).Get(), nullptr);
    EXPECT_EQ(Amounts(o.Main()), (std::vector<std::string>{"4"}));
}

TEST(OrgDatabase, CreateJetFileMovesTheOldFileAsideEvenOverAReadOnlyCompanion) {
    test::TempDir dir;
    const std::string file = dir / "Base.dat";
    test::WriteFileBytes(file, "previous");
    test::WriteFileBytes(dir / "Base.old", "older");
    // Read-only, so the test also shows that an earlier saved copy does not block the move:
    // "previous" has to replace "older".
    chmod((dir / "Base.old").c_str(), 0444);

    ASSERT_TRUE(CreateJetFile(file));
    EXPECT_EQ(test::ReadFileBytes(dir / "Base.old"), "previous");
    // The new file is made first and gets its key in a second step; after that it opens with this
    // key and holds no tables.
    ASSERT_TRUE(SetDbPassword(file, "pw"));
    db::Database db;
    EXPECT_FALSE(db.Open(file, ""));
    ASSERT_TRUE(db.Open(file, "pw"));
    EXPECT_TRUE(db.TableNames().empty());
}
