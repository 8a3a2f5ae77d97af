/*
 * Checks how backup file names are parsed, how the lines of the restore list are split, how
 * backups are made and listed, and how a folder is removed. The restore test works on real files
 * under a temporary root: one program state carries the paths from setup through backup to
 * listing, and a fixed clock supplies the stamp in each backup's name. Its steps build on each
 * other, since later counts and positions depend on which backups were made before.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Backup.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/PackedFile.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {
// The expected file names below spell out these ten digits, so a change here must be made there
// too.
const char* const kInn = "7701234560";
}

// The rows accept 10 and 12 digits before the stamp and ignore letter case. They reject the other
// kind's prefix, a 13-digit stamp, an empty number and one holding a path separator.
TEST(Backup, NamesParseOnlyForTheirKindWithStamp) {
    struct Case {
        const char* name;
        TBackupKind kind;
        bool ok;
        const char* inn;
        const char* stamp;
    } cases[] = {
        {"Decl_BackUp_7701234560_20210305090501.rbk", TBackupKind::Register, true, "7701234560", "20210305090501"},
        {"decl_backup_770123456012_20210305090501.RBK", TBackupKind::Register, true, "770123456012", "20210305090501"},
        {"Refs_BackUp_7701234560_20210305090501.rbk", TBackupKind::Reference, true, "7701234560", "20210305090501"},
        {"Refs_BackUp_7701234560_20210305090501.rbk", TBackupKind::Register, false, "", ""},
        {"Decl_BackUp_7701234560_2021030509050.rbk", TBackupKind::Register, false, "", ""},
        {"Decl_BackUp_7701234560_20210305090501.zip", TBackupKind::Register, false, "", ""},
        {"Decl_BackUp__20210305090501.rbk", TBackupKind::Register, false, "", ""},
        {"Decl_BackUp_../7701234560_20210305090501.rbk", TBackupKind::Register, false, "", ""},
        {"Decl_Replaced_7701234560_20210305090501.rbk", TBackupKind::Register, false, "", ""},
    };
    for (const auto& c : cases) {
        std::string inn, stamp;
        EXPECT_EQ(ParseBackupName(c.name, c.kind, &inn, &stamp), c.ok) << c.name;
        // The parts are compared only for names that parse, so the empty strings in the failing
        // rows do not promise that the outputs are cleared.
        if (c.ok) {
            EXPECT_EQ(inn, c.inn) << c.name;
            EXPECT_EQ(stamp, c.stamp) << c.name;
        }
    }
}

TEST(Backup, SplitBackupItemAndFileName) {
    std::string part;
    // The flag picks the side of the first " - ": true gives the date before it, false the file
    // name after it.
    EXPECT_TRUE(SplitBackupItem("05/03/2021 09:05:01 - Decl_BackUp_1_2.rbk", true, part));
    EXPECT_EQ(part, "05/03/2021 09:05:01");
    EXPECT_TRUE(SplitBackupItem("05/03/2021 09:05:01 - Decl_BackUp_1_2.rbk", false, part));
    EXPECT_EQ(part, "Decl_BackUp_1_2.rbk");
    EXPECT_FALSE(SplitBackupItem(" - name", true, part)) << "separator at the start";
    EXPECT_FALSE(SplitBackupItem("no separator", false, part));
    EXPECT_FALSE(SplitBackupItem("date -  ", false, part)) << "a blank part";
    EXPECT_TRUE(SplitBackupItem("a - b - c", false, part));
    EXPECT_EQ(part, "b - c") << "the first separator splits";
    EXPECT_EQ(BackupItemFileName("05/03/2021 09:05:01 - Refs_x.rbk"), "Refs_x.rbk");
    EXPECT_EQ(BackupItemFileName("nothing"), "");
}

TEST(Backup, RestorePointsListOldestFirstAndSelectTheNewest) {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    st.CurOrg.Inn = kInn;
    // The paths must be set before the database files are created, and those must exist before a
    // backup can succeed.
    SetOrgPaths(st, kInn);
    ASSERT_TRUE(CreateOrgDbFiles(st, msg));

    FixedClock clock(EncodeDateTime(2021, 3, 5, 9, 5, 1));
    ASSERT_TRUE(MakeDbBackupReported(st, TBackupKind::Register, clock, msg));
    EXPECT_EQ(msg.LastText(), "Создание резервной копии декларации завершено.");
    clock.Set(EncodeDateTime(2021, 3, 5, 9, 5, 1));
    std::string made;
    ASSERT_TRUE(MakeDbBackup(st, TBackupKind::Register, clock, &made)) << "the same second replaces the first";
    // Made later but stamped earlier, this backup must still be listed first, which shows that the
    // order follows the stamp and not the order of creation.
    clock.Set(EncodeDateTime(2020, 12, 31, 23, 59, 59));
    ASSERT_TRUE(MakeDbBackup(st, TBackupKind::Register, clock));
    clock.Set(EncodeDateTime(2022, 1, 2, 3, 4, 5));
    ASSERT_TRUE(MakeDbBackup(st, TBackupKind::Reference, clock));
    // Backups of another organisation in the same folder are not listed.
    test::WriteFileBytes(st.PathBackUp + "/Decl_BackUp_5001234561_20990101000000.rbk", "x");

    TStringList items;
    // Starts at a value that is no valid index, so a listing that left it untouched would fail the
    // check for 1.
    int selected = -2;
    ASSERT_TRUE(ListRegisterBackups(st, items, selected));
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Strings(0), "31/12/2020 23:59:59 - Decl_BackUp_7701234560_20201231235959.rbk");
    EXPECT_EQ(items.Strings(1), "05/03/2021 09:05:01 - Decl_BackUp_7701234560_20210305090501.rbk");
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(made, st.PathBackUp + "/Decl_BackUp_7701234560_20210305090501.rbk");

    // The same list is passed again; a count of 1 also proves that the two earlier entries were
    // cleared.
    ASSERT_TRUE(ListReferenceBackups(st, items, selected));
    ASSERT_EQ(items.Count(), 1);
    EXPECT_EQ(selected, 0);

    // The backup is the raw file, packed with the codec key.
    std::string content;
    // The comparison holds only while nothing writes to the database between the backup and this
    // point.
    ASSERT_TRUE(UnpackFile(made, content, st.Settings.RefDbPassword));
    EXPECT_EQ(content, test::ReadFileBytes(st.FileDataBase));

    // A missing database gives the documented failure.
    fs::remove(st.FileRefBase);
    EXPECT_FALSE(MakeDbBackupReported(st, TBackupKind::Reference, clock, msg));
    EXPECT_EQ(msg.LastText(), "Ошибка при создании резервной копии справочников.");
    EXPECT_EQ(msg.Log.back().Kind, mkError);
}

TEST(Backup, DeleteFolderRemovesContentsButNotLinkTargets) {
    test::TempDir dir;
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    test::WriteFileBytes(outside + "/keep", "k");
    const std::string victim = dir / "victim";
    fs::create_directories(victim + "/sub");
    test::WriteFileBytes(victim + "/sub/f", "f");
    // A removal that followed this link would delete the kept file outside the folder.
    fs::create_directory_symlink(outside, victim + "/link");

    EXPECT_TRUE(DeleteFolder(victim));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(outside + "/keep"));
    EXPECT_TRUE(DeleteFolder(victim)) << "a missing folder is gone already";
    // An empty path and the root are refused, unlike a missing folder, which counts as success.
    EXPECT_FALSE(DeleteFolder(""));
    EXPECT_FALSE(DeleteFolder("/"));
}
