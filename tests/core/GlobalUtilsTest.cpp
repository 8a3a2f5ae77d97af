/*
 * Checks small helpers for text, lists, name masks, folders, colours, XML and files by calling
 * them directly and comparing the results with literal values. Tests that need the disk write
 * their inputs into a TempDir of their own, so no state passes from one test to another. Much of
 * the text is Cyrillic, where one letter takes two bytes in UTF-8, so a helper that worked on
 * bytes would fail here. Where a helper fills a list or string given by the caller, old content is
 * put in first to show that it does not survive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "core/GlobalUtils.h"
#include "core/GridColors.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

TEST(TextHelpers, BlanksOnly) {
    // Runs of blanks inside the text shrink to one, besides the trimming at both ends.
    EXPECT_EQ(ATrim("  a   b  "), "a b");
    EXPECT_EQ(ATrim("     "), "");
    EXPECT_EQ(ATrim("\tx  y\t"), "\tx y\t"); // only the blank counts
    EXPECT_EQ(ATrim("Водка  40%"), "Водка 40%");
    EXPECT_TRUE(Empty("   "));
    EXPECT_TRUE(Empty(""));
    // A tab is content here, in step with ATrim, which keeps tabs.
    EXPECT_FALSE(Empty(" \t "));
    EXPECT_TRUE(EmptyOrNull("NULL"));
    EXPECT_TRUE(EmptyOrNull("null"));
    EXPECT_TRUE(EmptyOrNull("  "));
    EXPECT_FALSE(EmptyOrNull(" NULL")); // not trimmed before the comparison
    EXPECT_FALSE(EmptyOrNull("NULLL"));
    // Unlike ATrim, this cuts the right end only and leaves leading blanks alone.
    EXPECT_EQ(RTrimSpaces("ab  "), "ab");
    EXPECT_EQ(RTrimSpaces("  "), "");
    EXPECT_EQ(RTrimSpaces("  ab"), "  ab");
}

TEST(TextHelpers, CharactersNotBytes) {
    EXPECT_EQ(ReplaceChar("a.b.c", '.', ','), "a,b,c");
    // The match is by code point and minds the letter case: the small letter is replaced, the
    // capital one in the second word stays.
    EXPECT_EQ(ReplaceChar("ёлка Ёж", U'ё', U'е'), "елка Ёж");
    EXPECT_EQ(RemoveChar(' ', " 1 2 3 "), "123");
    EXPECT_EQ(RemoveChar(U'ж', "жужжа"), "уа");
    // The search ignores case, so the capital form at the start is the first hit and the later
    // small one stays.
    EXPECT_EQ(ReplaceFirstNoCase("ООО Ромашка и ооо Ромашка", "ооо", "АО"), "АО Ромашка и ооо Ромашка");
    EXPECT_EQ(ReplaceFirstNoCase("Hello World", "WORLD", "there"), "Hello there");
    EXPECT_EQ(ReplaceFirstNoCase("abc", "x", "y"), "abc");
    // An empty search text leaves the input as it is; taken as a match at position 0 it would put
    // "y" in front.
    EXPECT_EQ(ReplaceFirstNoCase("abc", "", "y"), "abc");
}

TEST(TextHelpers, SqlTextClean) {
    EXPECT_EQ(SqlTextClean("ООО `Ромашка` "), "ООО 'Ромашка` "); // only the first backquote
    // Three double quotes are an odd number, so a closing one is added at the end; the two in the
    // next case are balanced and get none.
    EXPECT_EQ(SqlTextClean("ООО \"Ромашка\" \"Плюс"), "ООО \"Ромашка\" \"Плюс\"");
    EXPECT_EQ(SqlTextClean("\"a\""), "\"a\"");
    EXPECT_EQ(SqlTextClean("x'; DROP TABLE t; --"), "x'; DROP TABLE t; --"); // left to the bound parameter
}

TEST(CreateGuid, RegistryFormUpperCaseAndFresh) {
    const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string g = CreateGuid();
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    // The set drops duplicates, so a size of 50 means that all 50 values differ.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(GroupLists, NameOrWholeEntryWithTheCode) {
    const std::array<const char *, 3> table{"200 - Водка", "261 - Сидр", "500 - Пиво с содержанием"};
    TStringList l;
    // Filling replaces the content: were this entry kept, the count below would be 4.
    l.Add("old");
    FillGroupList(l, table);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].Text, "Водка");
    // The tag is the number before " - ", and the text is what follows it.
    EXPECT_EQ(l[0].Tag, 200);
    EXPECT_EQ(l[2].Text, "Пиво с содержанием");
    EXPECT_EQ(l[2].Tag, 500);
    FillGroupListFull(l, table);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[1].Text, "261 - Сидр");
    EXPECT_EQ(l[1].Tag, 261);
}

TEST(Masks, StarAndQuestionMarkIgnoringCase) {
    // The mask must cover the whole name, so a tail such as ".bak" or a prefix such as "My" fails.
    // A star may stand for nothing: "a*a*a" accepts "aaa" but needs three letters, so "aa" fails.
    struct Case {
        const char *name;
        const char *mask;
        bool match;
    } cases[] = {
        {"Help_3.2.10.0.pdf", "Help*.pdf", true},
        {"help_old.PDF", "Help*.pdf", true},
        {"Help.pdf.bak", "Help*.pdf", false},
        {"MyHelp.pdf", "Help*.pdf", false},
        {"a.rbk", "?.rbk", true},
        {"ab.rbk", "?.rbk", false},
        {"Refs_BackUp_1_2.rbk", "Refs_BackUp_1_*.rbk", true},
        {"Справка.pdf", "СПРАВКА*", true},
        {"", "*", true},
        {"aaa", "a*a*a", true},
        {"aa", "a*a*a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(Folders, BackupListAndFolderItems) {
    TempDir dir;
    const std::string inn = "7707083893";
    // The 14 digits after the number are year, month, day, hour, minute and second: 20210305070809
    // is listed as 05/03/2021 07:08:09. The newer backup is written first, while the list must
    // come oldest first.
    WriteFileBytes(dir / ("Refs_BackUp_" + inn + "_20210305070809.rbk"), "x");
    WriteFileBytes(dir / ("Refs_BackUp_" + inn + "_20200101000000.rbk"), "x");
    // This and the next two entries must stay out of the list: another prefix, another extension,
    // and a folder whose name fits the mask.
    WriteFileBytes(dir / ("Decl_BackUp_" + inn + "_20210305070809.rbk"), "x");
    WriteFileBytes(dir / ("Refs_BackUp_" + inn + "_20210305070809.txt"), "x");
    std::filesystem::create_directory(dir / ("Refs_BackUp_" + inn + "_20230101000000.rbk"));

    TStringList items;
    items.Add("stale");
    ASSERT_TRUE(ListBackupFiles(dir / ("Refs_BackUp_" + inn + "_*.rbk"), inn, items));
    EXPECT_EQ(items.Texts(), (std::vector<std::string>{
                                 "01/01/2020 00:00:00 - Refs_BackUp_7707083893_20200101000000.rbk",
                                 "05/03/2021 07:08:09 - Refs_BackUp_7707083893_20210305070809.rbk",
                             }));
    // A failed listing also empties the list, so the two items of the call before are gone.
    EXPECT_FALSE(ListBackupFiles(dir / "missing/*.rbk", inn, items));
    EXPECT_EQ(items.Count(), 0);

    const auto names = GetFolderItems(dir.Path());
    // Four files and one folder; unlike the backup list, this one includes folders.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(std::find(names.begin(), names.end(), "Refs_BackUp_" + inn + "_20230101000000.rbk") !=
                names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), ".") == names.end());
    EXPECT_TRUE(GetFolderItems(dir / "missing").empty());
}

TEST(LightenColor, MovesEachChannelTowardsWhite) {
    // Each channel c becomes c + (255 - c) * percent / 100, with halves rounded up, so 0 percent
    // changes nothing and 100 percent gives white.
    EXPECT_EQ(LightenColor(RGBColor(0, 0, 0), 50), RGBColor(128, 128, 128)); // 127.5 rounds up
    EXPECT_EQ(LightenColor(RGBColor(255, 0, 100), 0), RGBColor(255, 0, 100));
    EXPECT_EQ(LightenColor(RGBColor(10, 20, 30), 100), RGBColor(255, 255, 255));
    EXPECT_EQ(LightenColor(RGBColor(200, 100, 0), 10), RGBColor(206, 116, 26)); // 205.5, 115.5, 25.5
    // 255 * 0.33 is 84.15, which rounds to 84; the blue channel is already full and stays.
    EXPECT_EQ(LightenColor(RGBColor(0, 0, 255), 33), RGBColor(84, 84, 255));
}

TEST(LightenColor, OneColourTypeForTheHelpersAndTheGrids) {
    // Both headers in one file, and the two ways of making a colour agree.
    struct Case {
        int r, g, b;
        TColor expected;
    } cases[] = {{0xF5, 0xFF, 0xF4, clFormBack}, {0xD6, 0xE9, 0xD6, clChangedRow}, {255, 0, 0, clRed},
                 {255, 255, 255, clWhite},       {0, 0, 0, clBlack}};
    for (const auto& c : cases) {
        EXPECT_EQ(RGBColor(c.r, c.g, c.b), c.expected);
        EXPECT_EQ(RGBToTColor(c.r, c.g, c.b), c.expected);
    }
    EXPECT_EQ(LightenColor(clFormBack, 0), clFormBack);
    EXPECT_EQ(LightenColor(clBlack, 100), clWhite);
}

TEST(IsOborotXML, RecognisesTheSimplifiedFile) {
    TempDir dir;
    const std::string body = "<Файл><Документ><Оборот П1=\"1\"/></Документ></Файл>";
    WriteFileBytes(dir / "utf8.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body);
    // The body is converted to match the declared encoding; left in UTF-8, its Cyrillic names
    // would be read as other letters.
    WriteFileBytes(dir / "cp1251.xml",
                   "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + text::Utf8ToCp1251(body));
    // The element must stand directly under "Документ"; one level further down does not count.
    WriteFileBytes(dir / "deeper.xml", "<Файл><Документ><Раздел><Оборот/></Раздел></Документ></Файл>");
    // A name that merely contains the wanted one is no match.
    WriteFileBytes(dir / "form.xml", "<Файл><Документ><ОбъемОборота/></Документ></Файл>");
    // The element is in the right place, but its tag is never closed, so the file is not
    // well-formed.
    WriteFileBytes(dir / "broken.xml", "<Файл><Документ><Оборот></Файл>");
    EXPECT_TRUE(IsOborotXML(dir / "utf8.xml"));
    EXPECT_TRUE(IsOborotXML(dir / "cp1251.xml"));
    EXPECT_FALSE(IsOborotXML(dir / "deeper.xml"));
    EXPECT_FALSE(IsOborotXML(dir / "form.xml"));
    EXPECT_FALSE(IsOborotXML(dir / "broken.xml"));
    EXPECT_FALSE(IsOborotXML(dir / "missing.xml"));
}

TEST(IsOborotXML, LoadsNoExternalEntityOrDtd) {
    TempDir dir;
    // Were the external entity loaded and expanded, its element would stand inside
    // "Документ" and the file would pass.
    WriteFileBytes(dir / "secret.txt", "<Оборот/>");
    WriteFileBytes(dir / "evil.dtd", "<!ELEMENT Файл ANY>");
    // Both system identifiers are relative and name files in this same folder, so a parser that
    // did load them would find them.
    WriteFileBytes(dir / "xxe.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<!DOCTYPE Файл SYSTEM \"evil.dtd\" [<!ENTITY s SYSTEM \"secret.txt\">]>\n"
                   "<Файл><Документ>&s;</Документ></Файл>");
    EXPECT_FALSE(IsOborotXML(dir / "xxe.xml"));
    // A billion-laughs file ends quickly with false or true, never by exhausting memory.
    std::string lol;
    // Each level refers ten times to the one below, so a9 stands for 10^9 copies of "lol", about 3
    // GB of text from a tiny file.
    lol = "<?xml version=\"1.0\"?><!DOCTYPE Файл [<!ENTITY a0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        lol += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            lol += "&a" + std::to_string(i - 1) + ";";
        lol += "\">";
    }
    lol += "]><Файл><Документ><Оборот>&a9;</Оборот></Документ></Файл>";
    WriteFileBytes(dir / "lol.xml", lol);
    const auto start = std::chrono::steady_clock::now();
    (void)IsOborotXML(dir / "lol.xml");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemp) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    WriteFileBytes(path, "old content");
    // The length 9 is given because of the zero byte: built from the literal alone, the string
    // would end after "new".
    ASSERT_TRUE(WriteFileAtomic(path, std::string("new\0bytes", 9)));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(path, back));
    EXPECT_EQ(back, std::string("new\0bytes", 9));
    EXPECT_EQ(GetFolderItems(dir.Path()).size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read and write the result, also when it replaces an existing file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(WriteFileAtomic(dir / "no/such/folder.bin", "x"));
    EXPECT_FALSE(ReadWholeFile(dir / "missing", back));
    // The buffer still held the 9 bytes read above; a failed read must clear it.
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(ReadWholeFile(dir.Path(), back)); // a folder is no file
}
