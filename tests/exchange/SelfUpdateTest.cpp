#include "exchange/SelfUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/PayloadStream.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/Cms.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/GostTestStore.h"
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

struct Update : ::testing::Test {
    test::TempDir dir;
    std::string folder;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> messages;
    int steps = 0;
    bool closed = false;
    TSelfUpdatePorts ports;
    TSelfUpdateOptions options;

    void SetUp() override {
        folder = dir.Path() + "/";
        std::filesystem::create_directories(folder + "certs");
        ASSERT_TRUE(test::GostTestStore::Get().Ca.Cert.SaveDer(folder + kUpdateSignerCertName));
        ports.StepProgress = [this] { ++steps; };
        ports.CloseMainWindow = [this] { closed = true; };
        ports.Message = [this](const std::string &t) { messages.push_back(t); };
        ports.StartProgram = [this](const std::string &p, const std::vector<std::string> &a) {
            started.emplace_back(p, a);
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
    static std::string Offer(const std::string &files) {
        return Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                      R"({"send": "rfex"}, {"expect": "OK"}, )" +
                      files);
    }
};

TEST_F(Update, NoUpdateWaitingStartsNothing) {
    for (const char *reply : {"NUPD", "FAULT", "Connected to server."}) {
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": ")" + std::string(reply) + R"("}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, nullptr)) << reply;
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(closed);
}

TEST_F(Update, VerifiedFilesAreStoredAndTheUpdaterStartedWithoutArguments) {
    ScriptedServer server(Offer(R"({"file_hex": ")" + Hex(Packed(Signed("updater-bytes"))) +
                                R"("}, {"expect": "OK"}, {"file_hex": ")" + Hex(Packed(Signed("update-bytes"))) +
                                R"("}, {"expect": "OK"}, {"expect_close": true})"));
    options.Port = server.Port();
    EXPECT_TRUE(SelfUpdate(options, ports, nullptr));
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_EQ(Read(kUpdaterFileName), "updater-bytes");
    EXPECT_EQ(Read(kUpdateFileName), "update-bytes");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, folder + kUpdaterFileName);
    EXPECT_TRUE(started[0].second.empty());
    EXPECT_TRUE(closed);
    EXPECT_EQ(steps, kSelfUpdateSteps);
}

TEST_F(Update, TamperedOrUnsignedFilesAreRefusedAndNothingStarts) {
    std::string tampered = Signed("updater-bytes");
    tampered[tampered.find("updater-bytes")] = 'U';
    for (const std::string &first : {tampered, std::string("updater-bytes")}) {
        ScriptedServer server(Offer(R"({"file_hex": ")" + Hex(Packed(first)) + R"("}, {"expect": "ERRR"}, )"
                                    R"({"file_hex": ")" + Hex(Packed(Signed("update-bytes"))) +
                                    R"("}, {"expect": "ERRR"}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, nullptr));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
    EXPECT_FALSE(Exists(kUpdaterFileName));
    EXPECT_FALSE(Exists(kUpdateFileName));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(closed);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], kUpdateBadSignature);
}

TEST_F(Update, WithoutTheMakerCertificateTheOfferIsDeclined) {
    std::filesystem::remove(folder + kUpdateSignerCertName);
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                 R"({"send": "RFEX"}, {"expect_close": true})"));
    options.Port = server.Port();
    EXPECT_FALSE(SelfUpdate(options, ports, nullptr));
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kUpdateNoSignerCert);
}

TEST_F(Update, CutShortFileLeavesNoFile) {
    ScriptedServer server(Offer(R"({"short": {"line": "100", "hex": "0102"}})"));
    options.Port = server.Port();
    EXPECT_FALSE(SelfUpdate(options, ports, nullptr));
    server.Finish();
    EXPECT_FALSE(Exists(kUpdaterFileName));
    for (const auto &e : std::filesystem::directory_iterator(folder)) // no temporary left behind
        EXPECT_EQ(e.path().filename(), "certs");
    EXPECT_TRUE(started.empty());
}

TEST_F(Update, NoConnectionGivesFalse) {
    options.Port = test::ClosedPort();
    EXPECT_FALSE(SelfUpdate(options, ports, nullptr));
    EXPECT_THROW(CheckServerOnline(options), TExchangeError);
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
