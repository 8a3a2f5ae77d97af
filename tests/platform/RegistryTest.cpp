/*
 * Checks RegistryKey, which keeps registry keys as files below a root folder: backslashes in the
 * key path become folders, and the last part gets the suffix .key. A key is opened before its
 * values are used, and creating one takes OpenKey with true. Values keep their type, and their
 * names match without regard to case.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::reg::RegistryError;
using dh::reg::RegistryKey;
namespace fs = std::filesystem;

TEST(Registry, ReadOnlyOpenNeverCreates) {
    test::TempDir dir;
    RegistryKey rk(dir.Path());
    EXPECT_FALSE(rk.OpenKeyReadOnly("SOFTWARE\\Dravenholt\\7701234567"));
    EXPECT_FALSE(rk.KeyExists("SOFTWARE\\Dravenholt\\7701234567"));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_FALSE(rk.OpenKey("SOFTWARE\\Dravenholt\\7701234567", false));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Registry, TypedValuesRoundTripAndWrongTypesRaise) {
    test::TempDir dir;
    const std::string key = "SOFTWARE\\Dravenholt\\7701234567";
    {
        // The scope ends the writing object before a second one opens the key, so the values are
        // read through a fresh object.
        RegistryKey rk(dir.Path());
        ASSERT_TRUE(rk.OpenKey(key, true));
        rk.WriteString("SelfName", "ООО \"Ромашка\"");
        rk.WriteInteger("ProcOst_11", 15);
        rk.WriteDate("Date", 43831.5);
    }
    RegistryKey rk(dir.Path());
    ASSERT_TRUE(rk.OpenKeyReadOnly(key));
    EXPECT_EQ(rk.ReadString("selfname"), "ООО \"Ромашка\"");
    EXPECT_EQ(rk.ReadInteger("ProcOst_11"), 15);
    EXPECT_DOUBLE_EQ(rk.ReadDate("Date"), 43831.5);
    // A missing string reads as empty, whereas a missing integer raises.
    EXPECT_EQ(rk.ReadString("Missing"), "");
    EXPECT_THROW(rk.ReadString("ProcOst_11"), RegistryError);
    EXPECT_THROW(rk.ReadInteger("SelfName"), RegistryError);
    EXPECT_THROW(rk.ReadInteger("Missing"), RegistryError);
    EXPECT_THROW(rk.WriteString("X", "y"), RegistryError) << "read-only key";
}

TEST(Registry, KeyPathsStayBelowTheRoot) {
    test::TempDir dir;
    RegistryKey rk(dir / "root");
    // Refused are an empty path, a ".." part, a forward slash and an empty part between two
    // backslashes; the result is then an empty string.
    for (const char* bad : {"", "SOFTWARE\\..\\x", "a/b", "SOFTWARE\\\\x"}) EXPECT_EQ(rk.KeyFile(bad), "") << bad;
    EXPECT_EQ(rk.KeyFile("SOFTWARE\\Dravenholt\\1"), dir / "root/SOFTWARE/Dravenholt/1.key");
}
