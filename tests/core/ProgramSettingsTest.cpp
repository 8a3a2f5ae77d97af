/*
 * Checks how program settings are loaded from and saved to an ini file, and how a host with an
 * optional port is parsed. Each settings test works in its own temporary folder, loads or sets
 * values through the settings functions and then reads the ini back, so both the structure in
 * memory and the stored text are checked. The admin password is followed most closely: it must
 * reach the disk as a hash, verify against the right text and survive later loads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TempDir.h"

using namespace dh;

TEST(ProgramSettings, MissingKeysAreWrittenBackWithTheirDefaultsInAPrivateFile) {
    test::TempDir dir;
    const std::string file = ProgramIniFile(dir.Path());
    TProgramSettings s;
    std::string err;
    ASSERT_TRUE(LoadProgramSettings(file, s, &err)) << err;
    EXPECT_EQ(s.RefDbPassword, "kopwasilmendrogh");
    EXPECT_EQ(s.RefPackKey, "pogqi]");
    EXPECT_EQ(s.SupportMailPassword, "Qx-Prolent84%&");
    EXPECT_EQ(s.FsrarSiteUrl, "https://service.fsrar.ru/");

    // Read through a separate IniFile, so the keys are proved to be on disk and not just in s.
    ini::IniFile ini(file);
    ASSERT_TRUE(ini.Load());
    for (const char* key : {"RefDbPassword", "RefPackKey", "AdminPassword", "ExchangeHost", "SupportSmtpHost",
                            "SupportMailbox", "SupportMailPassword", "PingAddress", "FsrarSiteUrl",
                            "MakerSiteUrl"})
        EXPECT_TRUE(ini.ValueExists("Settings", key)) << key;
    const std::string stored = ini.ReadString("Settings", "AdminPassword", "");
    EXPECT_EQ(stored.find(kDefaultAdminPassword), std::string::npos) << "never in clear";
    EXPECT_TRUE(VerifyAdminPassword(stored, "640918"));
    EXPECT_FALSE(VerifyAdminPassword(stored, "640919"));
    EXPECT_FALSE(VerifyAdminPassword(stored, ""));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The file holds passwords, so the group and others get no access at all.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next load keeps the stored values (the hash is not made again).
    const std::string bytes = test::ReadFileBytes(file);
    TProgramSettings again;
    ASSERT_TRUE(LoadProgramSettings(file, again));
    EXPECT_EQ(again.AdminPassword, stored);
    // Comparing the whole file shows that a load with nothing missing leaves it as it was.
    EXPECT_EQ(test::ReadFileBytes(file), bytes);
}

TEST(ProgramSettings, StoredValuesWinAndAClearAdminPasswordIsHashed) {
    test::TempDir dir;
    const std::string file = ProgramIniFile(dir.Path());
    // The [LastInn] section stands before [Settings] to show that hashing the password in place
    // keeps the other sections.
    test::WriteFileBytes(file, "[LastInn]\r\nINN=7701234567\r\n[Settings]\r\nRefDbPassword=other\r\nAdminPassword=typed-by-hand\r\n");
    TProgramSettings s;
    ASSERT_TRUE(LoadProgramSettings(file, s));
    EXPECT_EQ(s.RefDbPassword, "other");
    EXPECT_TRUE(VerifyAdminPassword(s.AdminPassword, "typed-by-hand"));
    EXPECT_EQ(test::ReadFileBytes(file).find("typed-by-hand"), std::string::npos);
    EXPECT_EQ(ReadLastInn(file), "7701234567");

    ASSERT_TRUE(SetAdminPassword(file, s, "новый"));
    EXPECT_TRUE(VerifyAdminPassword(s.AdminPassword, "новый"));
    const std::string before = s.AdminPassword;
    // A line break would split the value over two ini lines. The refusal must also leave the hash
    // in memory alone, or it would no longer match the file.
    EXPECT_FALSE(SetAdminPassword(file, s, "bad\npassword"));
    EXPECT_EQ(s.AdminPassword, before);
    // Values that are not well-formed hashes must fail to verify. "640918" equals the password
    // tried, yet clear text in place of a hash does not count as a match.
    for (const char* broken : {"", "640918", "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$1000$zz$00"})
        EXPECT_FALSE(VerifyAdminPassword(broken, "640918")) << broken;
}

TEST(ProgramSettings, LastInnDefaultsToNoOrganisation) {
    test::TempDir dir;
    const std::string file = ProgramIniFile(dir.Path());
    // No ini exists yet, so this is the default; the write below then has to create the file.
    EXPECT_EQ(ReadLastInn(file), "0000000000");
    ASSERT_TRUE(WriteLastInn(file, "590401001234"));
    EXPECT_EQ(ReadLastInn(file), "590401001234");
}

TEST(ProgramSettings, ExchangeHostWithOrWithoutPort) {
    // A missing port gives the default passed in, 32410. Port 0, 70000 (above 65535), an empty
    // port and trailing letters are refused. An IPv6 address needs brackets, since in a bare "::1"
    // the colons cannot be told from the port separator.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"exchange.example.ru", true, "exchange.example.ru", 32410},
        {"127.0.0.1:4000", true, "127.0.0.1", 4000},
        {"[::1]:5000", true, "::1", 5000},
        {"[::1]", true, "::1", 32410},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {"host:", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"::1", false, "", 0},
        {"host:12x", false, "", 0},
    };
    for (const auto& c : cases) {
        // A marker value: a refused text must leave the caller's host alone.
        std::string host = "unchanged";
        int port = -1;
        EXPECT_EQ(ParseHostPort(c.text, 32410, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, "unchanged") << c.text;
        }
    }
}
