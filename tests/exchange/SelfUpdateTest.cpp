#include "exchange/SelfUpdate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "exchange/ExchangeLog.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/PayloadStream.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/Cms.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/NativeProgram.h"
#include "tests/support/TempDir.h"

namespace dh {
namespace {

using test::Hex;
using test::ScriptedServer;

const std::string kKey = "kopwasilmendrogh";

std::string Script(const std::string &steps) { return "[" + steps + "]"; }

// A received file as the server sends it: signed by the maker, then packed.
std::string Packed(const std::string &bytes) {
    std::string out;
    EXPECT_TRUE(PackPayload(bytes, out, kKey));
    return out;
}
std::string Signed(const std::string &content) {
    const auto &store = test::GostTestStore::Get();
    std::string der, err;
    EXPECT_TRUE(crypto::SignAttached(content, store.Org256.Cert, store.Org256.Key, der, &err)) << err;
    return der;
}
std::string FileStep(const std::string &content) {
    return R"({"file_hex": ")" + Hex(Packed(Signed(content))) + R"("})";
}

struct Update : ::testing::Test {
    test::TempDir dir;
    std::string folder;
    // What happened to the program, in order: "start <program>", "close".
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> startArgs;
    std::vector<std::pair<std::string, int>> messages;
    int steps = 0;
    int responsive = 0;
    TSelfUpdatePorts ports;
    TSelfUpdateOptions options;
    FixedClock clock{0};
    TExchangeLog log{clock};
    const std::string program = test::NativeProgramBytes();

    void SetUp() override {
        folder = dir.Path() + "/";
        std::filesystem::create_directories(folder + "certs");
        ASSERT_TRUE(test::GostTestStore::Get().Ca.Cert.SaveDer(folder + kUpdateSignerCertName));
        ports.StepProgress = [this] { ++steps; };
        ports.KeepResponsive = [this] { ++responsive; };
        ports.CloseMainWindow = [this] { events.push_back("close"); };
        ports.Message = [this](const std::string &t, int kind) { messages.emplace_back(t, kind); };
        ports.StartProgram = [this](const std::string &p, const std::vector<std::string> &a, std::string &) {
            events.push_back("start " + p);
            startArgs.push_back(a);
            return true;
        };
        options.Host = "127.0.0.1";
        options.Inn = "7701234567";
        options.Version = "3.2.10.0";
        options.Folder = folder;
        options.Key = kKey;
        options.ReadTimeout = 10000;
    }
    bool Exists(const char *name) const { return std::filesystem::exists(folder + name); }
    std::string Read(const char *name) const {
        std::string b;
        crypto::ReadWholeFile(folder + name, b);
        return b;
    }
    bool Logged(const std::string &part) const {
        for (const auto &l : log.Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static std::string Offer(const std::string &files) {
        return Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                      R"({"send": "rfex"}, {"expect": "OK"}, )" +
                      files);
    }
    // Both files offered, each answered as `answers` says.
    static std::string OfferBoth(const std::string &updater, const std::string &update, const char *first,
                                 const char *second) {
        return Offer(updater + R"(, {"expect": ")" + first + R"("}, )" + update + R"(, {"expect": ")" + second +
                     R"("}, {"expect_close": true})");
    }
};

TEST_F(Update, NoUpdateWaitingStartsNothingAndTheUserHearsWhy) {
    options.TellUser = true;
    struct Case {
        const char *reply;
        const char *text;
        int kind;
    } cases[] = {
        {"NUPD", kUpdateNotNeeded, mkInfo},
        {"FAULT", kUpdateServerFault, mkError},
        {"Connected to server.", kUpdateServerFault, mkError},
        {"BUSY", "Обновление программы не выполнено: ответ сервера \"BUSY\"", mkError},
    };
    for (const Case &c : cases) {
        messages.clear();
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": ")" + std::string(c.reply) + R"("}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log)) << c.reply;
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u) << c.reply;
        EXPECT_EQ(messages[0].first, c.text);
        EXPECT_EQ(messages[0].second, c.kind) << c.reply;
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, VerifiedProgramsAreStoredAndTheUpdaterStartedBeforeTheWindowCloses) {
    const std::string update = program + "update-bytes";
    ScriptedServer server(OfferBoth(FileStep(program), FileStep(update), "OK", "OK"));
    options.Port = server.Port();
    options.TellUser = true;
    EXPECT_TRUE(SelfUpdate(options, ports, &log));
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_EQ(Read(kUpdaterFileName), program);
    EXPECT_EQ(Read(kUpdateFileName), update);
    EXPECT_EQ(events, (std::vector<std::string>{"start " + folder + kUpdaterFileName, "close"}));
    EXPECT_TRUE(startArgs.at(0).empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(steps, kSelfUpdateSteps);
    EXPECT_GE(responsive, 2); // at least once as each file arrived
}

TEST_F(Update, UpdaterThatCannotStartLeavesTheProgramOpenAndSaysWhy) {
    // The real start, as the program makes it: the first is refused by the system, the
    // second runs (and ends at once). Told even by the quiet start-up check.
    struct Case {
        std::string updater;
        bool starts;
    } cases[] = {{test::UnrunnableProgramBytes(), false}, {program, true}};
    ports.StartProgram = nullptr;
    for (const Case &c : cases) {
        events.clear();
        messages.clear();
        ScriptedServer server(OfferBoth(FileStep(c.updater), FileStep(program), "OK", "OK"));
        options.Port = server.Port();
        EXPECT_EQ(SelfUpdate(options, ports, &log), c.starts);
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        EXPECT_EQ(Read(kUpdaterFileName), c.updater);
        if (c.starts) {
            EXPECT_EQ(events, std::vector<std::string>{"close"});
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_TRUE(events.empty()) << "the window closed";
            const std::string text = kUpdaterNotStarted + folder + kUpdaterFileName + ": " + std::strerror(ENOEXEC);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, text + "\n\r" + kProgramGoesOn);
            EXPECT_EQ(messages[0].second, mkError);
            EXPECT_TRUE(Logged(text));
        }
    }
}

TEST_F(Update, FilesThatAreNoSignedProgramOfThisSystemAreRefusedBeforeAnythingIsStored) {
    std::string tampered = Signed(program);
    tampered[tampered.size() / 2] ^= 0x20;
    struct Case {
        const char *name;
        std::string packedUpdater;
        std::string told;
    } cases[] = {
        {"tampered", Packed(tampered), kUpdateBadSignature},
        {"unsigned", Packed(program), kUpdateBadSignature},
        {"text", Packed(Signed("updater-bytes")),
         kUpdateNotAProgram + std::string(kUpdaterFileName) + " (файл не является программой ELF)"},
        {"another processor", Packed(Signed(test::ForeignProgramBytes())),
         kUpdateNotAProgram + std::string(kUpdaterFileName) + " (программа ELF для процессора другой архитектуры)"},
    };
    options.TellUser = true;
    for (const Case &c : cases) {
        messages.clear();
        ScriptedServer server(OfferBoth(R"({"file_hex": ")" + Hex(c.packedUpdater) + R"("})", FileStep(program),
                                        "ERRR", "ERRR"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log)) << c.name;
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0].first, c.told) << c.name;
        EXPECT_TRUE(Logged(c.told)) << c.name;
    }
    EXPECT_FALSE(Exists(kUpdaterFileName));
    EXPECT_FALSE(Exists(kUpdateFileName));
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, FilesAboveTheirCapAreRefusedWithoutBeingTaken) {
    // A count above the cap: nothing after it is read, the file is answered ERRR.
    const std::string count = std::to_string(kUpdateFileCap.Packed + 1);
    {
        ScriptedServer server(Offer(R"({"send": ")" + count + R"("}, {"expect": "ERRR"}, {"expect_close": true})"));
        options.Port = server.Port();
        options.TellUser = true;
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, kUpdateTooLarge + BlockTooLargeText(kUpdateFileCap.Packed + 1,
                                                                          kUpdateFileCap.Packed));
    }
    // A small block that unpacks beyond the cap fails as a file that does not unpack.
    {
        messages.clear();
        std::string bomb;
        ASSERT_TRUE(PackPayload(std::string(kUpdateFileCap.Unpacked + 1, '\0'), bomb, kKey));
        ASSERT_LT(bomb.size(), std::size_t{1} << 20);
        ScriptedServer server(OfferBoth(R"({"file_hex": ")" + Hex(bomb) + R"("})", FileStep(program), "ERRR", "ERRR"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, kUpdateTransferFailed);
    }
    EXPECT_FALSE(Exists(kUpdaterFileName));
    EXPECT_FALSE(Exists(kUpdateFileName));
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, WithoutTheMakerCertificateTheOfferIsDeclinedAndOnlyAskedForUpdatesSayIt) {
    std::filesystem::remove(folder + kUpdateSignerCertName);
    for (bool tell : {false, true}) {
        messages.clear();
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": "RFEX"}, {"expect_close": true})"));
        options.Port = server.Port();
        options.TellUser = tell;
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        EXPECT_TRUE(Logged(kUpdateNoSignerCert));
        if (tell) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], std::make_pair(std::string(kUpdateNoSignerCert), int(mkError)));
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, CutShortFileLeavesNoFile) {
    ScriptedServer server(Offer(R"({"short": {"line": "100", "hex": "0102"}})"));
    options.Port = server.Port();
    options.TellUser = true;
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    server.Finish();
    EXPECT_FALSE(Exists(kUpdaterFileName));
    for (const auto &e : std::filesystem::directory_iterator(folder)) // no temporary left behind
        EXPECT_EQ(e.path().filename(), "certs");
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind(kUpdateTransferFailed, 0), 0u) << messages[0].first;
}

TEST_F(Update, NoConnectionGivesFalseAndIsToldWhenAsked) {
    options.Port = test::ClosedPort();
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    EXPECT_TRUE(messages.empty());
    options.TellUser = true;
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind(std::string(kUpdateNoConnection) + "\n\rНе удалось подключиться", 0), 0u)
        << messages[0].first;
    EXPECT_THROW(CheckServerOnline(options), TExchangeError);
}

TEST_F(Update, StartUpCheckIsBoundedAsAWholeAgainstASilentOrSlowServer) {
    // Each wait alone is within the read time-out; together they pass the bound.
    const char *scripts[] = {
        R"([{"sleep": 20}])",
        R"([{"sleep": 3}, {"send": "Connected to server."}, {"read_line": true}, {"sleep": 20}])",
    };
    MakeStartUpCheck(options);
    options.ReadTimeout = 120000;
    EXPECT_EQ(options.CheckTime, kStartUpCheckTime);
    EXPECT_LE(kStartUpCheckTime, 5000);
    for (const char *script : scripts) {
        ScriptedServer server(script);
        options.Port = server.Port();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(kStartUpCheckTime + 1500)) << script;
        EXPECT_GE(took, std::chrono::milliseconds(kStartUpCheckTime - 100)) << script;
        server.Finish(100);
        EXPECT_TRUE(Logged(kUpdateNoReply) || Logged("не ответил вовремя")) << script;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, ServerOnlineOnlyWhenItGreets) {
    {
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": "NUPD"}, {"expect": "OK"}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_TRUE(CheckServerOnline(options));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
    {
        ScriptedServer server(Script(R"({"send": "Busy"}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(CheckServerOnline(options));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
}

} // namespace
} // namespace dh
