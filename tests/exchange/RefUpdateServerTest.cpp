/*
 * Runs UpdateReferencesFromServer through whole conversations with a scripted local server and
 * checks what is left behind: the reference database, the stored pack and its dated copy, the
 * messages shown and the log. The fixture fills an organisation's database with two products and
 * packs a release database holding one new product. A test writes the server's side as JSON steps,
 * runs the update against the loopback port, waits in Finish and then compares. Two results have
 * to be kept apart: the return value follows the conversation, while a failed update inside a
 * completed conversation shows up in the message and the log.
 */
#include "exchange/RefUpdateServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/PackedFile.h"
#include "exchange/ExchangeProtocol.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;

const std::string kInn = "7701234560";

// Members are built in the order they are declared, and ports holds pointers to several of them
// and callbacks that capture this, so the fixture must stay in place while an update runs.
struct ServerUpdate : ::testing::Test {
    RefOrg org;
    TempDir work;
    // The day fixes the name of the dated copy that the tests look for: 15 June 2026 gives
    // RefrRefs_2026615.kvq.
    FixedClock clock{EncodeDateTime(2026, 6, 15, 10, 30, 0)};
    // Built from clock, so it has to stay declared after it.
    TExchangeLog log{clock};
    FakeProgress mainBar;
    // One shared list for all three callbacks, so a test can check their order relative to each
    // other and not just that they ran.
    std::vector<std::string> calls;
    TRefServerPorts ports;
    std::string pack; // a release pack as the server sends it

    ServerUpdate() {
        ports.Msg = &org.msg;
        ports.Bar = &org.bar;
        ports.MainBar = &mainBar;
        ports.EnableMainWindow = [this](bool on) { calls.push_back(on ? "main on" : "main off"); };
        ports.EnableSettingsScreen = [this](bool on) { calls.push_back(on ? "settings on" : "settings off"); };
        ports.CloseProgressWindow = [this] { calls.push_back("progress closed"); };
        ports.Today = &clock;
        ports.ReadTimeout = 10000;
        // The two rows differ in the last number before the empty texts, 1 against 0. After a
        // successful update the first product is still there and the second is gone, which is how
        // the tests tell carried rows from replaced ones.
        org.Exec(org.Ref(), "INSERT INTO Production VALUES ('4600000000003', '500', 'Вино своё', 12, 0.75, 1, 1, 1, "
                            "'', ''), ('4600000000009', '200', 'Старое', 40, 0.5, 1, 1, 0, '', '')");
        const std::string file = work / "release.db";
        {
            // Lives in its own scope so that the database object is gone before the file is read
            // back as bytes and packed.
            db::Database rel;
            // A constructor cannot use the ASSERT macros, since they return from the function, so
            // setup failures are recorded with EXPECT and the constructor runs on.
            EXPECT_TRUE(rel.Create(file, org.st.Settings.RefPackKey));
            // Producer, Saler and Saler_license stay empty but must exist: a database without the
            // reference tables is refused as a pack. The single product 4600000000100 is unknown
            // to the organisation, so its appearance proves that the release was taken over.
            rel.ExecOrThrow(
                "CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
                "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), "
                "AlcVol Float, Capacity Float, ProducerCode integer, LocRef bit, SelfMade bit, prodkod varchar(12), "
                "prodcod varchar(9));"
                "CREATE TABLE Saler (PK varchar(10), OrgName VarChar(180), OrgINN VarChar(12), OrgKPP VarChar(9), "
                "RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                "CREATE TABLE Saler_license (PK varchar(10), saler_pk varchar(12), ser VarChar(10), num VarChar(20), "
                "Date_start datetime, Date_finish datetime, regOrg VarChar(250), saler_kpp VarChar(9));"
                "INSERT INTO Production VALUES ('4600000000100', '200', 'Новинка', 40, 1, 1, 0, 0, '', '');");
        }
        // The same key serves twice, for the database file and for the packing around it.
        EXPECT_TRUE(PackStream(ReadFileBytes(file), pack, org.st.Settings.RefPackKey));
        fs::create_directories(org.st.PathRef);
    }

    // The name is appended with no separator, so PathRef has to end with one.
    std::string PackFile() const { return org.st.PathRef + kRefPackFileName; }
    std::string Host(const ScriptedServer& s) const { return "127.0.0.1:" + std::to_string(s.Port()); }
    bool Run(const std::string& host) { return UpdateReferencesFromServer(org.st, ports, log, host, kInn); }
    // The log texts without their time stamps.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const std::string& l : log.Lines()) {
            // Cuts at the first ": " alone, so a message with a colon of its own keeps it: the
            // text about the interrupted connection is compared whole, including what follows its
            // colon.
            auto p = l.find(": ");
            out.push_back(p == std::string::npos ? l : l.substr(p + 2));
        }
        return out;
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& m : org.msg.Log) out.push_back(m.Text);
        return out;
    }
    std::string Products() { return org.Rows(org.Ref(), "SELECT EAN13 FROM Production ORDER BY EAN13"); }
    // Puts the common start in front of the steps of a test: the greeting, then the request line,
    // which is REFS followed directly by the INN, here REFS7701234560. The steps are pasted in
    // after a comma, so afterRequest must hold at least one step and no trailing comma.
    std::string Script(const std::string& afterRequest) {
        return "[{\"send\": \"Connected to server.\"}, {\"expect\": \"REFS" + kInn + "\"}, " + afterRequest + "]";
    }
};

// The complete good path. The reply is in lower case here and in upper case in other tests, so
// both spellings have to be accepted. The client answers OK twice, once to the reply and once
// after the pack has arrived.
TEST_F(ServerUpdate, ThePackIsKeptAndTheReferencesUpdated) {
    WriteFileBytes(PackFile(), "previous pack");
    // A second update on the same day must overwrite the dated copy: afterwards this file holds
    // "previous pack", the bytes that were the stored pack until now.
    WriteFileBytes(org.st.PathRef + "RefrRefs_2026615.kvq", "an earlier copy of today");
    ScriptedServer server(Script("{\"send\": \"rfrf\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" + Hex(pack) +
                                 "\"}, {\"expect\": \"OK\"}, {\"expect_close\": true}"));
    EXPECT_TRUE(Run(Host(server)));
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(server.Outcome(), "DONE");

    EXPECT_EQ(ReadFileBytes(PackFile()), pack);
    EXPECT_EQ(ReadFileBytes(org.st.PathRef + "RefrRefs_2026615.kvq"), "previous pack");
    // 4600000000003 was carried over from the old database, 4600000000100 came with the release,
    // and 4600000000009 was dropped.
    EXPECT_EQ(Products(), "4600000000003\n4600000000100\n");
    EXPECT_TRUE(fs::exists(OldReferenceFileName(org.st.FileRefBase)));
    EXPECT_EQ(Shown(), std::vector<std::string>{kRefsUpdated});
    // The order is part of the check: loading, unpacking, carrying products, producers and salers,
    // then saving. The conversation closes with an empty line, which is why other tests look for
    // the last real text at size() - 2.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           kLogConnected, kLogFullRefRequest, std::string(kLoadingRefs) + "Выполнено",
                           kUnpackingRefs, kLogFullRefUpdate, std::string(kLogUnpackingRefs) + "Выполнено",
                           std::string(kLogCarryProducts) + "Выполнено",
                           std::string(kLogCarryProducers) + "Выполнено", std::string(kLogCarrySalers) + "Выполнено",
                           std::string(kLogSavingRefs) + "Выполнено", ""}));
    // The screens are released in the reverse order of locking, and the progress window closes
    // last.
    EXPECT_EQ(calls, (std::vector<std::string>{"main off", "settings off", "settings on", "main on",
                                               "progress closed"}));
    EXPECT_EQ(mainBar.Pos, 0);
}

// The new reference book is in place, but the marks and caches over the register could
// not be rebuilt: that is no success.
TEST_F(ServerUpdate, AFailedRebuildOfTheMarksIsNoSuccess) {
    // Takes away a table of the main database, not of the reference one, so the new references can
    // still be put in place and the failure comes afterwards.
    org.Main().ExecOrThrow("ALTER TABLE Declaration RENAME TO Declaration_gone");
    ScriptedServer server(Script("{\"send\": \"rfrf\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" + Hex(pack) +
                                 "\"}, {\"expect\": \"OK\"}, {\"expect_close\": true}"));
    Run(Host(server));
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(Products(), "4600000000003\n4600000000100\n");
    EXPECT_EQ(Shown(), std::vector<std::string>{kRefUpdateFailed});
    EXPECT_EQ(org.msg.Log.back().Kind, mkError);
}

// The script closes the connection instead of waiting for the second OK. The pack is complete by
// then, so the references are replaced, yet the call returns false and two messages appear,
// success first.
TEST_F(ServerUpdate, ServerClosingRightAfterThePack) {
    ScriptedServer server(Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" + Hex(pack) +
                                 "\"}, {\"close\": true}"));
    EXPECT_FALSE(Run(Host(server)));
    server.Finish();
    // The update itself went through; the lost connection is reported after it.
    EXPECT_EQ(Products(), "4600000000003\n4600000000100\n");
    EXPECT_EQ(Shown(), (std::vector<std::string>{kRefsUpdated, kRefServerDecompressError}));
    const auto texts = Texts();
    // Stops the test on a short log; with fewer than two entries the unsigned size() - 2 below
    // would wrap round and index far outside the vector.
    ASSERT_GE(texts.size(), 2u);
    // The connection error is appended to the line already finished with "Выполнено"; it does not
    // get a line of its own.
    EXPECT_EQ(texts[texts.size() - 2], std::string(kLogSavingRefs) + "Выполнено" + kOutcomeFileDecompress);
}

// Conversations that must leave the reference database and the local pack as they were.
TEST_F(ServerUpdate, FailedConversationsChangeNothing) {
    struct Case {
        const char* name;
        std::string script;
        std::string shown;
        std::string logged; // the line before the closing empty one
    };
    const Case cases[] = {
        {"block cut short", Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, "
                                   "{\"short\": {\"line\": \"100000\", \"hex\": \"0102\"}}"),
         kRefServerNotDone, kLogRefServerNotDone},
        {"count line no number", Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"send\": \"12x\"}, "
                                        "{\"expect_close\": true}"),
         kRefServerNotDone, kLogRefServerNotDone},
        {"fault", Script("{\"send\": \"FAULT\"}, {\"expect_close\": true}"), kRefServerFault, kLogRefServerFault},
        {"unknown reply", Script("{\"send\": \"NUPD\"}, {\"expect_close\": true}"),
         "Подключение прервано сервером обновлений:\r\nНеизвестная ошибка. (\"NUPD\")",
         "Подключение прервано сервером обновлений: Неизвестная ошибка. (\"NUPD\")"},
        {"unknown reply with control bytes", Script("{\"send\": \"ab\\u0001\\u00e9c\"}, {\"expect_close\": true}"),
         "Подключение прервано сервером обновлений:\r\nНеизвестная ошибка. (\"ab??c\")",
         "Подключение прервано сервером обновлений: Неизвестная ошибка. (\"ab??c\")"},
    };
    WriteFileBytes(PackFile(), "previous pack");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so messages and log are emptied before each conversation;
        // otherwise the exact comparisons below would see the previous case's entries.
        org.msg.Log.clear();
        log.Clear();
        // The connection is closed before the snapshot, so the bytes compared later are those of a
        // database file nobody holds open here.
        RefConnection(org.st).Close();
        const std::string before = ReadFileBytes(org.st.FileRefBase);
        ScriptedServer server(c.script);
        EXPECT_FALSE(Run(Host(server)));
        EXPECT_TRUE(server.Finish());
        EXPECT_EQ(Shown(), std::vector<std::string>{c.shown});
        const auto texts = Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], c.logged);
        EXPECT_EQ(texts.back(), "");
        EXPECT_EQ(ReadFileBytes(org.st.FileRefBase), before);
        EXPECT_EQ(ReadFileBytes(PackFile()), "previous pack");
        // No dated copy and no old reference file may appear: both would mean that the replacement
        // had begun.
        EXPECT_FALSE(fs::exists(org.st.PathRef + "RefrRefs_2026615.kvq"));
        EXPECT_FALSE(fs::exists(OldReferenceFileName(org.st.FileRefBase)));
    }
}

TEST_F(ServerUpdate, PackThatIsNoReferenceDatabaseKeepsTheStoredPack) {
    // Still answered OK as the conversation goes; the stored pack, its dated copy and the
    // reference database stay as they were, and the user is told.
    std::string text, noTables;
    // Packed correctly with the right key, so unpacking succeeds and the refusal has to come from
    // looking at the content.
    ASSERT_TRUE(PackStream("not a database", text, org.st.Settings.RefPackKey));
    {
        // A real database under the right key that has just a one-column Production table, so
        // opening it is not enough to accept it.
        db::Database empty;
        ASSERT_TRUE(empty.Create(work / "empty.db", org.st.Settings.RefPackKey));
        empty.ExecOrThrow("CREATE TABLE Production (EAN13 VarChar(13))");
    }
    ASSERT_TRUE(PackStream(ReadFileBytes(work / "empty.db"), noTables, org.st.Settings.RefPackKey));
    std::string otherKey;
    // The very release that succeeds elsewhere, packed under a different key: the key of the
    // packing is the one thing that differs.
    ASSERT_TRUE(PackStream(ReadFileBytes(work / "release.db"), otherKey, "другой ключ"));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"not a pack", "not a pack"},
                 {"packed text", text},
                 {"database without the reference tables", noTables},
                 {"packed with another key", otherKey}};
    WriteFileBytes(PackFile(), "previous pack");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        org.msg.Log.clear();
        log.Clear();
        RefConnection(org.st).Close();
        const std::string before = ReadFileBytes(org.st.FileRefBase);
        ScriptedServer server(Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" +
                                     Hex(c.bytes) + "\"}, {\"expect\": \"OK\"}, {\"expect_close\": true}"));
        // True although nothing was updated: the server got both its OKs and the conversation
        // ended as agreed. The failure is found in the message and in the "Ошибка" on the
        // unpacking line.
        EXPECT_TRUE(Run(Host(server)));
        EXPECT_TRUE(server.Finish());
        EXPECT_EQ(server.Outcome(), "DONE");
        EXPECT_EQ(ReadFileBytes(org.st.FileRefBase), before);
        EXPECT_EQ(ReadFileBytes(PackFile()), "previous pack");
        EXPECT_FALSE(fs::exists(org.st.PathRef + "RefrRefs_2026615.kvq"));
        // The unpacked working database must not be left in the folder after a refusal.
        EXPECT_FALSE(fs::exists(org.st.PathRef + kRefUpdateDbName));
        EXPECT_FALSE(fs::exists(OldReferenceFileName(org.st.FileRefBase)));
        EXPECT_EQ(Shown(), std::vector<std::string>{kRefUpdateFailed});
        EXPECT_EQ(Texts(), (std::vector<std::string>{kLogConnected, kLogFullRefRequest,
                                                     std::string(kLoadingRefs) + "Выполнено",
                                                     std::string(kUnpackingRefs) + "Ошибка", ""}));
    }
}

TEST_F(ServerUpdate, ThePackAboveItsCapIsRefusedAndALargeOneKeepsTheScreensDrawn) {
    WriteFileBytes(PackFile(), "previous pack");
    const std::string before = ReadFileBytes(org.st.FileRefBase);
    // Compares with the state taken once at the start, so it also proves that no earlier block of
    // this test changed anything.
    auto unchanged = [&] {
        EXPECT_EQ(ReadFileBytes(org.st.FileRefBase), before);
        EXPECT_EQ(ReadFileBytes(PackFile()), "previous pack");
        EXPECT_FALSE(fs::exists(org.st.PathRef + "RefrRefs_2026615.kvq"));
    };
    {
        // Announced above the cap: not taken, and the conversation ends there.
        const std::size_t count = kRefPackCap.Packed + 1;
        ScriptedServer server(Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"send\": \"" +
                                     std::to_string(count) + "\"}, {\"expect_close\": true}"));
        EXPECT_FALSE(Run(Host(server)));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        unchanged();
        EXPECT_EQ(Shown(), std::vector<std::string>{kRefServerDecompressError});
        EXPECT_EQ(Texts(), (std::vector<std::string>{kLogConnected, kLogFullRefRequest,
                                                     std::string(kLoadingRefs) + kOutcomeFileDecompress,
                                                     BlockTooLargeText(count, kRefPackCap.Packed), ""}));
    }
    {
        // Small as it comes, above the cap once unpacked: no reference pack.
        org.msg.Log.clear();
        log.Clear();
        std::string bomb;
        // Zero bytes pack extremely well: one byte more than the unpacked limit shrinks to less
        // than 1 MiB.
        ASSERT_TRUE(PackStream(std::string(kRefPackCap.Unpacked + 1, '\0'), bomb, org.st.Settings.RefPackKey));
        // Keeps the packed size below what the last block transfers successfully, so the refusal
        // is due to the unpacked size.
        ASSERT_LT(bomb.size(), std::size_t{1} << 20);
        ScriptedServer server(Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" +
                                     Hex(bomb) + "\"}, {\"expect\": \"OK\"}, {\"expect_close\": true}"));
        EXPECT_TRUE(Run(Host(server)));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        unchanged();
        EXPECT_EQ(Shown(), std::vector<std::string>{kRefUpdateFailed});
    }
    {
        // A megabyte arriving lets the screens' events run as it comes.
        org.msg.Log.clear();
        std::string big(std::size_t{1} << 20, '\0');
        // Fills the block with varied bytes that form no pack, by taking bits 24 to 31 of a
        // product: i = 1 gives 158, and i = 2 gives 316, which is cut to 60.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 24);
        // The bar has been counting since the first block, so the difference is what belongs to
        // this transfer.
        const int events = org.bar.Events;
        ScriptedServer server(Script("{\"send\": \"RFRF\"}, {\"expect\": \"OK\"}, {\"file_hex\": \"" +
                                     Hex(big) + "\"}, {\"expect\": \"OK\"}, {\"expect_close\": true}"));
        EXPECT_TRUE(Run(Host(server)));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        // 16 runs over 1048576 bytes mean one for every 65536 bytes on average, so events must run
        // during the transfer and not just at its ends.
        EXPECT_GE(org.bar.Events - events, 16);
        unchanged();
    }
}

TEST_F(ServerUpdate, NoServer) {
    // Nothing listens on this port, so the connection itself fails: one message, just the closing
    // empty line in the log, and the progress window still closed.
    EXPECT_FALSE(Run("127.0.0.1:" + std::to_string(ClosedPort())));
    EXPECT_EQ(Shown(), std::vector<std::string>{kServerLinkFailed});
    EXPECT_EQ(Texts(), std::vector<std::string>{""});
    EXPECT_EQ(calls.back(), "progress closed");
}

// Year, month and day are joined as plain numbers, so the length varies: 5 January 2027 gives
// 202715 and 31 December 2026 gives 20261231.
TEST(DatedRefPack, NumbersWithoutLeadingZeros) {
    EXPECT_EQ(DatedRefPackName(EncodeDate(2026, 6, 15)), "RefrRefs_2026615.kvq");
    EXPECT_EQ(DatedRefPackName(EncodeDate(2027, 1, 5)), "RefrRefs_202715.kvq");
    EXPECT_EQ(DatedRefPackName(EncodeDate(2026, 12, 31)), "RefrRefs_20261231.kvq");
}

} // namespace
} // namespace dh::test
