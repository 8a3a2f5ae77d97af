/*
 * Checks IniFile in a fresh temporary folder per test: values enter as UTF-8 through WriteString,
 * stay in memory until Save, and reach the disk as Windows-1251 with CRLF line ends. An object
 * knows nothing of an existing file until Load is called. What lands on disk is read back through
 * iconv, so a mistake made alike in writing and reading still shows. Refused values and failed
 * saves must leave the earlier state as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/ini/IniFile.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::ini::IniFile;
namespace fs = std::filesystem;

TEST(Ini, WritesWindows1251ThatIconvReadsBack) {
    test::TempDir dir;
    IniFile ini(dir / "a.ini");
    // Load succeeds when there is no file yet; Existed tells a new file from one that was read.
    ASSERT_TRUE(ini.Load());
    EXPECT_FALSE(ini.Existed());
    ASSERT_TRUE(ini.WriteString("Parameters", "SelfName", "ООО \"Розница\""));
    ASSERT_TRUE(ini.WriteString("Parameters", "OrgLic", "ФСРАР"));
    ASSERT_TRUE(ini.Save());

    const std::string bytes = test::ReadFileBytes(dir / "a.ini");
    EXPECT_EQ(bytes.find("Розница"), std::string::npos) << "no UTF-8 on disk";
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
    std::string out;
    ASSERT_EQ(test::RunCommand("iconv -f cp1251 -t utf-8 " + (dir / "a.ini"), &out), 0);
    // Keys keep the order in which they were written, and quotes inside a value are stored as
    // typed.
    EXPECT_EQ(out, "[Parameters]\r\nSelfName=ООО \"Розница\"\r\nOrgLic=ФСРАР\r\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "a.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Ini, ReadsFilesAsWindowsDoes) {
    test::TempDir dir;
    // A file as the Windows program left it: LF and CRLF mixed, blanks, comments, quotes.
    test::WriteFileBytes(dir / "w.ini",
                         "; head comment\n[parameters]\r\n  KPP0 = 590401001 \r\n; note\nName=\"\xCE\xCE\xCE\"\n"
                         "Odd line\n[ProcOst]\n200=30\n500=10\n");
    IniFile ini(dir / "w.ini");
    ASSERT_TRUE(ini.Load());
    EXPECT_TRUE(ini.SectionExists("PARAMETERS"));
    // Section and key match without regard to case, and blanks around key and value are dropped.
    EXPECT_EQ(ini.ReadString("Parameters", "kpp0", "-"), "590401001");
    // A pair of quotes around the whole value is dropped on reading but stays in the file, as the
    // saved text below shows.
    EXPECT_EQ(ini.ReadString("Parameters", "Name", "-"), "ООО");
    EXPECT_EQ(ini.ReadString("Parameters", "Missing", "-"), "-");
    EXPECT_EQ(ini.ReadSectionValues("procost"), (std::vector<std::string>{"200=30", "500=10"}));

    ASSERT_TRUE(ini.WriteString("PARAMETERS", "kpp0", "590401002"));
    ASSERT_TRUE(ini.WriteString("Parameters", "New", "x"));
    ASSERT_TRUE(ini.Save());
    std::string out;
    test::RunCommand("iconv -f cp1251 -t utf-8 " + (dir / "w.ini"), &out);
    // The changed line loses its blanks but keeps the file's spelling KPP0, not the caller's kpp0.
    // New goes to the end of its own section, ahead of [ProcOst]. The comments and the line
    // without '=' keep their text and place.
    EXPECT_EQ(out,
              "; head comment\r\n[parameters]\r\nKPP0=590401002\r\n; note\r\nName=\"ООО\"\r\nOdd line\r\nNew=x\r\n"
              "[ProcOst]\r\n200=30\r\n500=10\r\n");
}

TEST(Ini, ReadIntegerLikeTheWindowsProgram) {
    test::TempDir dir;
    IniFile ini(dir / "i.ini");
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"15", 15}, {" -3 ", -3}, {"0x1F", 31}, {"$10", 16}, {"15abc", 7}, {"", 7}, {"99999999999", 7}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ini.WriteString("S", "K", c.text));
        // Both hex notations work: "0x1F" is 31 and "$10" is 16. Trailing letters, empty text and
        // 99999999999, which is past a 32-bit int, give the default 7.
        EXPECT_EQ(ini.ReadInteger("S", "K", 7), c.expected) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 7), 7);
    ini.WriteBool("S", "B", true);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "1");
    EXPECT_TRUE(ini.ReadBool("S", "B", false));
}

TEST(Ini, RefusesValuesTheFileCannotHoldAndChangesNothing) {
    test::TempDir dir;
    IniFile ini(dir / "r.ini");
    ASSERT_TRUE(ini.WriteString("S", "K", "old"));
    // The length 3 keeps the zero byte inside "a\0b"; without it the string would end after "a".
    // The Japanese text has no Windows-1251 form.
    for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("日本")}) {
        EXPECT_FALSE(ini.WriteString("S", "K", bad));
        EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
    }
    // Read back, '=' would end the key early, and ']' would do the same to a section name.
    EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
    EXPECT_FALSE(ini.WriteString("S]", "K", "v"));
    EXPECT_FALSE(ini.WriteString("S", "", "v"));
}

TEST(Ini, FailedSaveKeepsTheOldFile) {
    test::TempDir dir;
    IniFile ini(dir / "s.ini");
    ASSERT_TRUE(ini.WriteString("S", "K", "one"));
    ASSERT_TRUE(ini.Save());
    IniFile missingFolder(dir / "no/such/folder/s.ini");
    missingFolder.WriteString("S", "K", "x");
    std::string err;
    EXPECT_FALSE(missingFolder.Save(&err));
    EXPECT_FALSE(err.empty());

    // A folder in the way of the rename makes the save fail after the temp file was written.
    fs::create_directory(dir / "blocked.ini");
    IniFile blocked(dir / "blocked.ini");
    blocked.WriteString("S", "K", "x");
    EXPECT_FALSE(blocked.Save());
    int files = 0;
    // Each regular file adds 1. The folder blocked.ini adds 0, so s.ini alone makes up the
    // expected count.
    for (auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "the temporary file must be removed";
    EXPECT_EQ(IniFile(dir / "s.ini").ReadString("S", "K", ""), "");  // not loaded yet
    IniFile again(dir / "s.ini");
    again.Load();
    EXPECT_EQ(again.ReadString("S", "K", ""), "one");
}
