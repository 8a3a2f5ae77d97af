/*
 * Runs backups, archives and restores of an organisation's databases against real files in
 * temporary data roots. The usual path is to add a row, make a backup, add another row, restore,
 * and then see from the Amount values which state the database is in. Messages and file dialogs
 * are played by fakes with prepared answers, and a fixed clock makes the time stamps in file names
 * predictable. Failing restores are judged by the database file staying the same byte for byte and
 * by the restored flags staying clear; successful ones also keep the replaced file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Backup.h"
#include "core/DateTime.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/PackedFile.h"
#include "core/Restore.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

// Both numbers carry a correct check digit, because a restore refuses an ini whose INN is not
// valid.
const char* const kInn = "7701234560";
const char* const kOtherInn = "5001234561";

// A ready organisation with its own data root, databases, ini, messenger and clock. The root is
// declared first, so it is in place before the constructor sets the paths and is destroyed after
// the other members.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    // Gives the stamp 20210305090501 that the tests expect in backup and archive names.
    FixedClock clock{EncodeDateTime(2021, 3, 5, 9, 5, 1)};
    // The paths must be set before the databases are created from them. Failures throw because the
    // ASSERT macros cannot be used in a constructor.
    explicit Org(const std::string& inn = kInn) {
        st.CurOrg.Inn = inn;
        SetOrgPaths(st, inn);
        if (!CreateOrgDbFiles(st, msg)) throw std::runtime_error("databases");
        test::WriteFileBytes(OrgIniFile(inn), "[Parameters]\r\nINN=" + inn + "\r\nKPP0=770101001\r\n");
    }
    // Asks the connection on each call instead of keeping a reference, so a test that calls it
    // after a restore reads the restored rows.
    db::Database& Main() {
        db::Database* db = MainConnection(st).Get();
        if (!db) throw std::runtime_error(MainConnection(st).LastError());
        return *db;
    }
    // Time is counted in days, so 1 / 86400 is one second. The next stamp then ends in 02 instead
    // of 01, which keeps a later file from taking the name of an earlier one.
    void Tick() { clock.Set(clock.Now() + 1.0 / 86400); }
};

// The amount is bound as text and serves as a label for the row, which is why "old" and "new" are
// used as well as numbers.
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

// Opens the file on a connection of its own, apart from the program's. A file that does not open
// gives a marker row, so the comparison fails with a readable value. Declaration databases open
// with the INN as key.
std::vector<std::string> AmountsOfFile(const std::string& file, const std::string& key) {
    db::Database db;
    if (!db.Open(file, key)) return {"<does not open>"};
    return Amounts(db);
}

std::vector<std::string> Files(const std::string& folder, const std::string& mask) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code the iterator does not throw on a missing folder, so the result is then an
    // empty list.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (MatchesMask(n, mask)) out.push_back(n);
    }
    // Directory order is unspecified; sorting makes the result comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// The script is passed to the shell in single quotes, so it must not contain one itself. The
// result is the script's output when it fails and an empty string when it succeeds.
std::string Py(const std::string& script) {
    std::string out;
    const int rc = test::RunCommand("/usr/bin/python3 -c '" + script + "'", &out);
    return rc == 0 ? std::string() : out;
}

} // namespace

TEST(Restore, RestorePointBringsOldRowsBackAndKeepsTheReplacedFile) {
    Org o;
    // Row "1" goes into the backup and row "2" does not, so the rows tell the restored state from
    // the replaced one.
    AddDecl(o.Main(), "1");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    AddDecl(o.Main(), "2");
    o.Tick();

    TStringList items;
    int sel = -1;
    ASSERT_TRUE(ListRegisterBackups(o.st, items, sel));
    ASSERT_EQ(sel, 0);
    // The fake messenger answers 1 for yes to the question before the restore; 2 means no.
    o.msg.Answers = {1};
    EXPECT_EQ(RestoreFromRestorePoint(o.st, TBackupKind::Register, items.Strings(sel), o.msg, o.clock),
              TRestoreOutcome::RestartRequired);
    EXPECT_EQ(o.msg.LastText(), "Файл базы данных успешно восстановлен.\r\nТребуется перезапуск программы.");
    EXPECT_TRUE(o.st.MainDbRestored);
    EXPECT_FALSE(o.st.RefDbRestored);
    EXPECT_EQ(Amounts(o.Main()), (std::vector<std::string>{"1"}));

    // The replaced file is kept packed in the backup folder, outside the restore points.
    const auto copies = Files(o.st.PathBackUp, "Decl_Replaced_7701234560_*.rbk");
    ASSERT_EQ(copies.size(), 1u);
    std::string content;
    // Two keys are involved: the packed copy opens with the settings password, while the database
    // inside it opens with the INN.
    ASSERT_TRUE(UnpackFile(o.st.PathBackUp + "/" + copies[0], content, o.st.Settings.RefDbPassword));
    test::TempDir t;
    test::WriteFileBytes(t / "old.dat", content);
    EXPECT_EQ(AmountsOfFile(t / "old.dat", kInn), (std::vector<std::string>{"1", "2"}));
    // The copy of the replaced file has the prefix Decl_Replaced, so the list still shows the one
    // real backup.
    ASSERT_TRUE(ListRegisterBackups(o.st, items, sel));
    EXPECT_EQ(items.Count(), 1);
}

TEST(Restore, ADamagedDatabaseCanBeRestored) {
    Org o;
    AddDecl(o.Main(), "7");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    // Closed first, so that the connection does not hold the file while it is overwritten with
    // garbage.
    MainConnection(o.st).Close();
    const std::string garbage(5000, 'Z');
    test::WriteFileBytes(o.st.FileDataBase, garbage);
    // SQLite looks for a journal beside the database and may roll it back into the file, so a
    // leftover one could spoil the restored data. It has to go together with the damaged file.
    test::WriteFileBytes(o.st.FileDataBase + "-journal", "stale journal of the damaged file");
    // Without write permission on the old file, the restore still has to put the new one in its
    // place.
    fs::permissions(o.st.FileDataBase, fs::perms::owner_read);
    o.Tick();

    std::string safety;
    ASSERT_TRUE(RestoreDbFromBackup(o.st, TBackupKind::Register, o.st.FileDataBase,
                                    BackupFilePath(o.st, TBackupKind::Register, "20210305090501"), kInn, false, o.msg,
                                    o.clock, &safety));
    EXPECT_TRUE(o.msg.Log.empty()) << "no messages asked for";
    EXPECT_EQ(AmountsOfFile(o.st.FileDataBase, kInn), (std::vector<std::string>{"7"}));
    EXPECT_FALSE(fs::exists(o.st.FileDataBase + "-journal"));
    std::string content;
    // The safety copy is made even of a file that is no database, and holds its bytes unchanged.
    ASSERT_TRUE(UnpackFile(safety, content, o.st.Settings.RefDbPassword));
    EXPECT_EQ(content, garbage);
}

TEST(Restore, FailuresReplaceNothingAndLeaveTheFlagsClear) {
    Org o;
    AddDecl(o.Main(), "5");
    // Closing the connection settles the file, so the bytes read next can be compared after each
    // attempt.
    MainConnection(o.st).Close();
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);
    const std::string pwd = o.st.Settings.RefDbPassword;
    std::string packedJunk, packedRef;
    // Each sample gets one step further than the last: no file, a file that does not unpack,
    // packed bytes that are no database, and a real database that does not open with the INN.
    ASSERT_TRUE(PackStream("not a database at all", packedJunk, pwd));
    ASSERT_TRUE(PackStream(test::ReadFileBytes(o.st.FileRefBase), packedRef, pwd));

    struct Case {
        const char* what;
        std::string bytes;  // empty: no file
        const char* message;
    } cases[] = {
        {"missing", "", "Ошибка открытия файла резервной копии декларации!\r\nФайл не найден!"},
        {"not packed", "garbage", "Ошибка распаковки файла резервной копии декларации!\r\nНевозможно восстановить базу данных из указанной копии!"},
        {"packed junk", packedJunk, "Ошибка распаковки файла резервной копии декларации!\r\nНевозможно восстановить базу данных из указанной копии!"},
        {"other key", packedRef, "Ошибка распаковки файла резервной копии декларации!\r\nНевозможно восстановить базу данных из указанной копии!"},
    };
    for (const auto& c : cases) {
        // The address difference is the index of the case, so the stamps run from 20210305090500
        // to 20210305090503 and each case has its own backup file.
        const std::string stamp = "2021030509050" + std::to_string(&c - cases);
        const std::string file = BackupFilePath(o.st, TBackupKind::Register, stamp);
        if (!c.bytes.empty()) test::WriteFileBytes(file, c.bytes);
        o.msg.Answers = {1};
        // The item imitates the text of the backup list, where the file name follows " - ".
        EXPECT_EQ(RestoreFromRestorePoint(o.st, TBackupKind::Register, "x - " + fs::path(file).filename().string(),
                                          o.msg, o.clock),
                  TRestoreOutcome::Failed)
            << c.what;
        EXPECT_EQ(o.msg.LastText(), c.message) << c.what;
        EXPECT_FALSE(o.st.MainDbRestored) << c.what;
        EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), before) << c.what;
    }
    // The copy of the current database is made after the backup has proved usable, so these
    // failures leave none.
    EXPECT_TRUE(Files(o.st.PathBackUp, "Decl_Replaced_*").empty()) << "no copy before a usable backup";

    // Saying no, or an item naming a path, touches nothing either.
    o.msg.Answers = {2};
    EXPECT_EQ(RestoreFromRestorePoint(o.st, TBackupKind::Register, "x - whatever", o.msg, o.clock),
              TRestoreOutcome::Cancelled);
    o.msg.Answers = {1};
    // The part after " - " has to be a bare file name; one with folders in it is refused even
    // though it leads back into the backup folder.
    EXPECT_EQ(RestoreFromRestorePoint(o.st, TBackupKind::Register,
                                      "x - ../BackUp/Decl_BackUp_7701234560_20210305090501.rbk", o.msg, o.clock),
              TRestoreOutcome::Failed);
    EXPECT_FALSE(o.st.MainDbRestored);
}

TEST(Restore, ASafetyCopyThatCannotBeWrittenStopsTheRestore) {
    Org o;
    AddDecl(o.Main(), "1");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    AddDecl(o.Main(), "2");
    MainConnection(o.st).Close();
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);
    // The copy is due in the backup folder; point it at a place that cannot hold files.
    TProgramState& st = o.st;
    // The backup path is worked out before PathBackUp is changed, so the backup is still found and
    // the safety copy alone has nowhere to go.
    const std::string backup = BackupFilePath(st, TBackupKind::Register, "20210305090501");
    const std::string moved = st.PathBackUp + ".file";
    test::WriteFileBytes(moved, "a file where the folder should be");
    const std::string keep = st.PathBackUp;
    st.PathBackUp = moved;
    o.Tick();
    // The argument true asks for messages; the damaged database test passes false at the same
    // place and expects silence.
    EXPECT_FALSE(RestoreDbFromBackup(st, TBackupKind::Register, st.FileDataBase, backup, kInn, true, o.msg, o.clock));
    EXPECT_EQ(o.msg.LastText(),
              "Ошибка сохранения копии текущей базы данных!\r\nПроцесс восстановления базы из копии прерван.");
    // Without a copy of the current file the restore must stop before replacing it, or row "2"
    // would be lost for good.
    EXPECT_EQ(test::ReadFileBytes(st.FileDataBase), before);
    st.PathBackUp = keep;
}

TEST(Restore, PickedFileReplacesOnlyWithAUsableDatabase) {
    Org o;
    AddDecl(o.Main(), "1");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    AddDecl(o.Main(), "2");
    MainConnection(o.st).Close();
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);
    test::FakeFileDialogs dialogs;
    test::TempDir t;
    test::WriteFileBytes(t / "bad.rbk", "not packed");

    dialogs.Answers = {t / "bad.rbk"};
    o.msg.Answers = {1};
    EXPECT_EQ(RestoreMainDbFromFile(o.st, dialogs, o.msg, o.clock), TRestoreOutcome::Failed);
    EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), before);
    EXPECT_FALSE(o.msg.Saw("успешно"));
    // An empty path from the dialog counts as a file not found, so the outcome is Failed and not
    // Cancelled.
    dialogs.Answers = {""};
    o.msg.Answers = {1};
    EXPECT_EQ(RestoreMainDbFromFile(o.st, dialogs, o.msg, o.clock), TRestoreOutcome::Failed);
    EXPECT_EQ(o.msg.LastText(), "Ошибка открытия файла резервной копии декларации!\r\nФайл не найден!");
    EXPECT_FALSE(o.st.MainDbRestored);

    dialogs.Answers = {BackupFilePath(o.st, TBackupKind::Register, "20210305090501")};
    o.msg.Answers = {1};
    o.Tick();
    EXPECT_EQ(RestoreMainDbFromFile(o.st, dialogs, o.msg, o.clock), TRestoreOutcome::RestartRequired);
    EXPECT_EQ(o.msg.LastText(), "Файл базы данных декларации успешно скопирован.\r\nТребуется перезапуск программы.");
    EXPECT_EQ(AmountsOfFile(o.st.FileDataBase, kInn), (std::vector<std::string>{"1"}));
    // A single copy after three attempts: the two failed ones made none.
    EXPECT_EQ(Files(o.st.PathBackUp, "Decl_Replaced_*").size(), 1u);
}

TEST(Restore, ArchiveHoldsThreeRootEntriesAndRestoresIntoAnEmptyDataRoot) {
    test::TempDir keep;
    // Declared outside the block so that the archive's path outlives the organisation that made
    // it.
    std::string archive;
    {
        Org o;
        AddDecl(o.Main(), "42");
        ASSERT_TRUE(MakeOrgArchive(o.st, keep.Path(), o.msg, o.clock, &archive));
        EXPECT_EQ(archive, keep / "Arh_7701234560_20210305090501.zip");
        EXPECT_EQ(o.msg.LastText(), "Данные успешно сохранены в " + archive);
        // The archive is built from fresh backups, which must not remain in the backup folder as
        // restore points.
        EXPECT_TRUE(Files(o.st.PathBackUp, "*").empty()) << "no backups left behind";

        std::string out;
        // The listing has one entry name per line in archive order, so the comparison also shows
        // that no entry lies in a subfolder.
        ASSERT_EQ(test::RunCommand("unzip -Z1 '" + archive + "'", &out), 0) << out;
        EXPECT_EQ(out, "Decl_BackUp_7701234560_20210305090501.rbk\nRefs_BackUp_7701234560_20210305090501.rbk\n"
                       "Dravenholt.ini\n");
        ASSERT_EQ(test::RunCommand("unzip -l '" + archive + "'", &out), 0) << out;
        EXPECT_NE(out.find("3 files"), std::string::npos) << out;

        // A folder that cannot take the archive is reported, not announced as saved.
        EXPECT_FALSE(MakeOrgArchive(o.st, keep / "missing/folder", o.msg, o.clock));
        EXPECT_EQ(o.msg.LastText(), "Ошибка при создании архива файлов организации.");
    }

    Org fresh("0000000000");  // another, empty data root
    shell::TempFolder work;
    ASSERT_TRUE(ExtractBackupZip(archive, work.Path(), &fresh.msg));
    // An empty state: the restore has to take the INN from the extracted ini and set up the paths
    // itself.
    TProgramState st;
    EXPECT_EQ(RestoreOrgFromFolder(st, work.Path(), fresh.msg, fresh.clock), TRestoreOutcome::RestartRequired);
    EXPECT_EQ(st.CurOrg.Inn, kInn);
    EXPECT_EQ(AmountsOfFile(st.FileDataBase, kInn), (std::vector<std::string>{"42"}));
    db::Database ref;
    EXPECT_TRUE(ref.Open(st.FileRefBase, st.Settings.RefDbPassword));
    // The ini must arrive byte for byte, including its line ends.
    EXPECT_EQ(test::ReadFileBytes(OrgIniFile(kInn)), "[Parameters]\r\nINN=7701234560\r\nKPP0=770101001\r\n");
    // The backup that was restored is also placed in the new root's backup folder.
    EXPECT_EQ(Files(st.PathBackUp, "Decl_BackUp_*").size(), 1u);
}

TEST(Restore, ArchiveOfTheOpenOrganisationRestoresAndOfAnotherIsRefused) {
    test::TempDir keep;
    std::string other;
    {
        // Lives in its own block, so the other organisation is gone before the open one is
        // created.
        Org o(kOtherInn);
        ASSERT_TRUE(MakeOrgArchive(o.st, keep.Path(), o.msg, o.clock, &other));
    }
    Org o;
    AddDecl(o.Main(), "1");
    std::string own;
    ASSERT_TRUE(MakeOrgArchive(o.st, keep.Path(), o.msg, o.clock, &own));
    AddDecl(o.Main(), "2");
    MainConnection(o.st).Close();
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);

    // The INN in the archive decides. The message must name the other organisation, and neither
    // the database nor the flags may change.
    EXPECT_EQ(RestoreOpenOrgFromArchive(o.st, other, o.msg, o.clock), TRestoreOutcome::Refused);
    EXPECT_TRUE(o.msg.Saw(kOtherInn));
    EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), before);
    EXPECT_FALSE(o.st.MainDbRestored || o.st.RefDbRestored);

    // Backups named for another INN beside an ini of ours are refused as well.
    test::TempDir mixed;
    test::WriteFileBytes(mixed / "Dravenholt.ini", "[Parameters]\r\nINN=7701234560\r\n");
    // The ini matches the open organisation, so the refusal must come from the INN in the backup's
    // name. The content "x" is no backup at all, yet the outcome is Refused and not Failed.
    test::WriteFileBytes(mixed / "Decl_BackUp_5001234561_20210101000000.rbk", "x");
    EXPECT_EQ(RestoreOpenOrgFromFolder(o.st, mixed.Path(), o.msg, o.clock), TRestoreOutcome::Refused);

    o.Tick();
    EXPECT_EQ(RestoreOpenOrgFromArchive(o.st, own, o.msg, o.clock), TRestoreOutcome::RestartRequired);
    EXPECT_TRUE(o.st.MainDbRestored && o.st.RefDbRestored);
    // Row "2" was added after the archive was made, so its absence shows that the archived state
    // is in place.
    EXPECT_EQ(AmountsOfFile(o.st.FileDataBase, kInn), (std::vector<std::string>{"1"}));
    // After the restore a second ini, Dravenholt_.ini, lies beside the organisation's own.
    EXPECT_TRUE(fs::exists(fs::path(OrgIniFile(kInn)).parent_path() / "Dravenholt_.ini"));
}

TEST(Restore, FolderRestoreTakesTheNewestBackupOfEachKind) {
    Org o;
    AddDecl(o.Main(), "old");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    // One second later, so the two backups are stamped 20210305090501 and 20210305090502.
    o.Tick();
    AddDecl(o.Main(), "new");
    ASSERT_TRUE(MakeDbBackup(o.st, TBackupKind::Register, o.clock));
    // In neither backup: finding "after" would mean that nothing was restored, and finding "old"
    // alone that the older backup was taken.
    AddDecl(o.Main(), "after");
    test::TempDir src;
    for (const auto& n : Files(o.st.PathBackUp, "Decl_BackUp_*")) fs::copy_file(o.st.PathBackUp + "/" + n, src / n);
    // Only an ini and a declaration backup: the declaration database alone is restored.
    test::WriteFileBytes(src / "Dravenholt.ini", "[Parameters]\r\nINN=7701234560\r\n");
    o.Tick();
    EXPECT_EQ(RestoreOpenOrgFromFolder(o.st, src.Path(), o.msg, o.clock), TRestoreOutcome::RestartRequired);
    EXPECT_EQ(AmountsOfFile(o.st.FileDataBase, kInn), (std::vector<std::string>{"old", "new"}));
    EXPECT_TRUE(o.st.MainDbRestored);
    // With no Refs backup in the folder, the reference database is left alone and its flag stays
    // clear.
    EXPECT_FALSE(o.st.RefDbRestored);
}

TEST(Restore, HostileArchiveEntriesWriteNothingOutsideTheFolder) {
    test::TempDir t;
    const std::string zipPath = t / "evil.zip";
    const std::string absTarget = t / "abs_written";
    // The entries are a path going up, an absolute path, a nested backup, a symbolic link under an
    // expected name and one proper ini. The upper 16 bits of external_attr hold the Unix mode,
    // which makes the entry a link whose content is its target. The doubled backslashes leave \n
    // for Python to read inside its string, while the single ones end the script's lines.
    const std::string err = Py(
        "import zipfile,stat\n"
        "z=zipfile.ZipFile(\"" + zipPath + "\",\"w\")\n"
        "z.writestr(\"../x\",\"up\")\n"
        "z.writestr(\"" + absTarget + "\",\"abs\")\n"
        "z.writestr(\"sub/Decl_BackUp_7701234560_20210101000000.rbk\",\"nested\")\n"
        "i=zipfile.ZipInfo(\"Refs_BackUp_7701234560_20210101000000.rbk\")\n"
        "i.external_attr=(stat.S_IFLNK|0o777)<<16\n"
        "z.writestr(i,\"" + t.Path() + "/linked\")\n"
        "z.writestr(\"Dravenholt.ini\",\"[Parameters]\\nINN=7701234560\\n\")\n"
        "z.close()\n");
    ASSERT_TRUE(err.empty()) << err;
    const std::string out = t / "out";
    fs::create_directories(out);
    test::FakeMessenger msg;
    // Entries that do not belong are skipped without failing the whole extraction.
    EXPECT_TRUE(ExtractBackupZip(zipPath, out, &msg));
    EXPECT_TRUE(fs::is_regular_file(out + "/Dravenholt.ini")) << "the expected entry still comes out";
    EXPECT_FALSE(fs::exists(t / "x"));
    EXPECT_FALSE(fs::exists(absTarget));
    EXPECT_FALSE(fs::exists(t / "linked"));
    EXPECT_FALSE(fs::exists(out + "/sub"));
    // Whatever was extracted must lie directly in the folder and be no link, under whatever name
    // it came out.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        EXPECT_FALSE(e.is_symlink()) << e.path();
        EXPECT_EQ(e.path().parent_path(), fs::path(out)) << e.path();
    }
    // Listing the parent folder as well catches a stray file whose name the checks above do not
    // foresee.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(t.Path())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"evil.zip", "out"}));

    // An archive holding none of the expected files is reported as such.
    const std::string none = t / "none.zip";
    // The path "../Dravenholt.ini" must not be accepted for its last part.
    ASSERT_TRUE(Py("import zipfile\nz=zipfile.ZipFile(\"" + none + "\",\"w\")\nz.writestr(\"../Dravenholt.ini\",\"x\")\nz.close()\n").empty());
    msg.Log.clear();
    // The folder still holds the ini from the first archive, so the answer has to depend on the
    // archive's entries and not on what lies in the folder.
    EXPECT_FALSE(ExtractBackupZip(none, out, &msg));
    EXPECT_TRUE(msg.Saw("Неправильная структура файла архива."));
}

TEST(Restore, AFileThatIsNoArchiveIsToldAsABadArchive) {
    test::TempDir t;
    const std::string out = t / "out";
    fs::create_directories(out);
    // Plain text, an empty file, a zip entry signature followed by junk, and zeros. The third gets
    // past a check of the first bytes and has to fail later.
    const std::string cases[] = {"Это не архив\n", "", std::string("PK\x03\x04", 4) + std::string(60, '\x7f'),
                                 std::string(1000, '\0')};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        test::WriteFileBytes(t / "Arh_7701234560.zip", bytes);
        test::FakeMessenger msg;
        EXPECT_FALSE(ExtractBackupZip(t / "Arh_7701234560.zip", out, &msg));
        // Exactly one message, so the user is not told of the same failure twice.
        ASSERT_EQ(msg.Log.size(), 1u);
        EXPECT_EQ(msg.Log[0].Text,
                  "Неправильная структура файла архива.\n\rПопробуйте указать другой архив или распаковать "
                  "самомстоятельно\n\rи сделать восстановление из папки");
        EXPECT_EQ(msg.Log[0].Kind, int(mkError));
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// The tenth digit is a check digit. For 770123456 the weighted sum 14+28+0+3+10+27+16+30+48 is
// 176, which leaves 0 modulo 11, so 7701234560 passes and 7701234567 does not. Spaces around the
// number are dropped; 11 digits or a 12-digit number with wrong check digits give an empty string.
TEST(Restore, IniInnMustBeAValidTaxNumber) {
    test::TempDir t;
    struct Case {
        const char* inn;
        const char* expected;
    } cases[] = {{"7701234560", "7701234560"}, {" 7701234560 ", "7701234560"}, {"7701234567", ""},
                 {"../../etc", ""},            {"770123456012", ""},           {"", ""},
                 {"77012345601", ""}};
    for (const auto& c : cases) {
        test::WriteFileBytes(t / "a.ini", std::string("[Parameters]\r\nINN=") + c.inn + "\r\n");
        EXPECT_EQ(ReadValidIniInn(t / "a.ini"), c.expected) << c.inn;
    }
    test::TempDataRoot root;
    test::FakeMessenger msg;
    FixedClock clock(EncodeDate(2021, 3, 5));
    // The INN goes into the organisation's paths, so a value like this has to be refused before a
    // path is built from it.
    test::WriteFileBytes(t / "a.ini", "[Parameters]\r\nINN=../../x\r\n");
    TProgramState st;
    EXPECT_EQ(RestoreOrgFromFolder(st, t.Path(), msg, clock), TRestoreOutcome::Refused);
    EXPECT_TRUE(st.CurOrg.Inn.empty());
    // The refusal comes before any folder is created in the data root.
    EXPECT_FALSE(fs::exists(root.Path() + "/Dravenholt"));
}
