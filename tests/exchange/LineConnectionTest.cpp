/*
 * Drives a LineConnection over loopback against a ScriptedServer, which plays a JSON list of
 * steps, and checks line reads, counted reads, writes, time-outs, the wait hook and the NetError
 * kinds. Where a server takes part, the test builds the script, connects to its port, talks in the
 * order the script expects and calls Finish() last. Timing checks compare steady_clock spans with
 * wide bounds, so they tell outcomes apart without exact scheduling. FullListener plays a host
 * that does not answer a connect.
 */
#include "platform/net/LineConnection.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/exchange/ScriptedServer.h"

namespace dh::test {
namespace {

using net::LineConnection;
using net::NetError;

// Turns the expected exception into a value that EXPECT_EQ can compare. When f raises nothing, the
// failure is recorded here and Io is returned, a kind no test below expects, so the comparison
// fails too. ADD_FAILURE is used because FAIL() returns from the function and needs a void one.
NetError::Kind KindOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const NetError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no NetError raised";
    return NetError::Io;
}

TEST(LineConnection, LinesEndWithCrLfOrLfAndWritesCarryCrLf) {
    ScriptedServer server(R"([
        {"send_raw": "first\r\nsecond\nthird\r\n\r\nlast-unended"},
        {"expect": "hello"},
        {"expect": ""},
        {"close": true}])");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port(), 3000);
    EXPECT_EQ(c.ReadLine(), "first");
    EXPECT_EQ(c.ReadLine(), "second");
    EXPECT_EQ(c.ReadLine(), "third");
    EXPECT_EQ(c.ReadLine(), "");
    // Both writes must come before the next read: the script closes only after it has seen them,
    // and the unended last line can be given out only once the close is known.
    c.WriteLine("hello");
    c.WriteLine("");
    // The peer closes after its unended last line: the line is still given, then the
    // next read reports the close instead of waiting.
    EXPECT_EQ(c.ReadLine(), "last-unended");
    EXPECT_EQ(KindOf([&] { c.ReadLine(); }), NetError::Closed);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(server.Finish());
}

TEST(LineConnection, ExactReadsSpanLinesAndChunksAndStopAtTheCount) {
    std::string big(100000, 'x');
    // Every seventh byte is varied ('a' at 0, 'h' at 7, 'c' at 28), which helps a shifted or
    // repeated chunk show when the 100000 bytes are compared.
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    ScriptedServer server("[{\"send_raw\": \"10\\r\\n0123456789tail\\r\\n\"}, {\"send_hex\": \"" + Hex(big) +
                          "\"}, {\"send\": \"after\"}, {\"close\": true}]");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    EXPECT_EQ(c.ReadLine(), "10");
    // Ten bytes are taken although more came in the same send: "tail" has to stay buffered for the
    // ReadLine that follows, so both kinds of read must draw on the same data.
    EXPECT_EQ(c.ReadExact(10), "0123456789");
    EXPECT_EQ(c.ReadLine(), "tail");
    EXPECT_EQ(c.ReadExact(0), "");
    EXPECT_EQ(c.ReadExact(big.size()), big);
    EXPECT_EQ(c.ReadLine(), "after");
    EXPECT_TRUE(server.Finish());
}

TEST(LineConnection, PeerClosingMidBlockRaisesInsteadOfHanging) {
    // The line announces 5 bytes but the hex holds 3 ("abc"); the error text must give both
    // counts.
    ScriptedServer server(R"([{"short": {"line": "5", "hex": "616263"}}])");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    EXPECT_EQ(c.ReadLine(), "5");
    try {
        c.ReadExact(5);
        FAIL() << "short block accepted";
    } catch (const NetError &e) {
        EXPECT_EQ(e.kind(), NetError::Closed);
        EXPECT_NE(std::string(e.what()).find("получено 3 байт из 5"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(c.PeerClosed());
    server.Finish();
}

TEST(LineConnection, OverlongLineIsRefused) {
    ScriptedServer server("[{\"send\": \"" + std::string(5000, 'z') + "\"}, {\"sleep\": 0.5}]");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    EXPECT_EQ(KindOf([&] { c.ReadLine(1000); }), NetError::TooLong);
    EXPECT_FALSE(c.Connected());
    server.Finish();
}

TEST(LineConnection, LineWithoutEndIsRefusedAtTheCapWithoutWaitingForMore) {
    // The peer keeps the connection open after sending more than the cap without a line
    // end; the reader must give up once the cap is passed, not wait for the end.
    ScriptedServer server("[{\"send_raw\": \"" + std::string(3000, 'q') + "\"}, {\"sleep\": 3}]");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    // Shorter than the peer's 3-second sleep, so a reader that waited for a line end past the
    // 1000-byte cap would end in Timeout and not in TooLong.
    c.SetReadTimeout(2000);
    EXPECT_EQ(KindOf([&] { c.ReadLine(1000); }), NetError::TooLong);
    server.Finish();
}

TEST(LineConnection, ReadTimeOutLeavesTheConnectionUsable) {
    ScriptedServer server(R"([{"sleep": 0.6}, {"send": "late"}, {"close": true}])");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    // The line comes after about 600 ms: the 150 ms limit expires first, and the second read, with
    // 5000 ms, picks the line up on the same connection. Unlike TooLong or Cancelled, a Timeout
    // must not drop the connection.
    c.SetReadTimeout(150);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOf([&] { c.ReadLine(); }), NetError::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(c.Connected());
    c.SetReadTimeout(5000);
    EXPECT_EQ(c.ReadLine(), "late");
    EXPECT_TRUE(server.Finish());
}

TEST(LineConnection, WaitHookRunsWhileAReadWaitsAndCanEndIt) {
    // Ticking: the read goes on until the line comes.
    {
        ScriptedServer server(R"([{"sleep": 0.8}, {"send": "late"}, {"close": true}])");
        LineConnection c;
        c.Connect("127.0.0.1", server.Port());
        int ticks = 0;
        // The result is always true, so the hook never stops the read. At one call per 50 ms an
        // 800 ms wait gives about 16 calls; asking for 5 leaves room for a slow machine.
        c.SetWaitHook([&] { return ++ticks > 0; }, 50);
        EXPECT_EQ(c.ReadLine(), "late");
        EXPECT_GE(ticks, 5);
        EXPECT_TRUE(server.Finish());
    }
    // Asked to stop: the read ends at once and the connection goes.
    {
        ScriptedServer server(R"([{"sleep": 5}])");
        LineConnection c;
        c.Connect("127.0.0.1", server.Port());
        int ticks = 0;
        // Returns true, true, then false, so the read is cancelled on the third call, after
        // roughly 150 ms. The exact count below also shows that the hook is not called again once
        // it has refused.
        c.SetWaitHook([&] { return ++ticks < 3; }, 50);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KindOf([&] { c.ReadExact(10); }), NetError::Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(ticks, 3);
        EXPECT_FALSE(c.Connected());
        server.Finish(100);
    }
    // The ticks do not stretch the read time-out, which counts from the start of the wait.
    {
        ScriptedServer server(R"([{"sleep": 5}])");
        LineConnection c;
        c.Connect("127.0.0.1", server.Port());
        c.SetReadTimeout(300);
        c.SetWaitHook([] { return true; }, 40);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KindOf([&] { c.ReadLine(); }), NetError::Timeout);
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound allows 10 ms for rounding. If each 40 ms tick restarted the 300 ms
        // limit, the read would outlast the upper bound.
        EXPECT_GE(took, std::chrono::milliseconds(290));
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        server.Finish(100);
    }
}

// A loopback listener whose queue is full: a further connection is never answered.
class FullListener {
public:
    // Port 0 in the bind lets the kernel choose, and getsockname writes the choice back into a,
    // which the fillers then connect to. On a failed step port_ stays 0, and the test checks for
    // that before it goes on.
    FullListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Nobody accepts, so the queue stays full. Linux lets one connection in even with a
        // backlog of 0, hence several fillers; they are non-blocking because an unanswered connect
        // would otherwise hang the constructor.
        for (int &f : fillers_) {
            f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        ::usleep(200000);
    }
    ~FullListener() {
        for (int f : fillers_) ::close(f);
        ::close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    int fillers_[3] = {-1, -1, -1};
};

TEST(LineConnection, WaitHookRunsWhileConnectingAndCanEndIt) {
    FullListener full;
    ASSERT_GT(full.Port(), 0);
    LineConnection c;
    // Unanswered: without the hook only the connect time-out ends it.
    EXPECT_EQ(KindOf([&] { c.Connect("127.0.0.1", full.Port(), 300); }), NetError::Connect);
    int ticks = 0;
    c.SetWaitHook([&] { return ++ticks < 3; }, 50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOf([&] { c.Connect("127.0.0.1", full.Port(), 10000); }), NetError::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(c.Connected());
}

TEST(LineConnection, RefusedConnectionFailsAtOnceWithATextNamingTheServer) {
    int port = ClosedPort();
    LineConnection c;
    auto start = std::chrono::steady_clock::now();
    try {
        c.Connect("127.0.0.1", port, 3000);
        FAIL() << "connected to a closed port";
    } catch (const NetError &e) {
        EXPECT_EQ(e.kind(), NetError::Connect);
        std::string text = e.what();
        EXPECT_NE(text.find("Не удалось подключиться к серверу 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << text;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(c.Connected());
}

TEST(LineConnection, LineHoldingALineBreakIsRefusedAndNothingIsSent) {
    ScriptedServer server(R"([{"expect": "EANkey"}, {"expect_close": true}])");
    LineConnection c;
    c.Connect("127.0.0.1", server.Port());
    // CR LF, a lone LF and a lone CR are each refused before anything is sent; a partly sent line
    // would reach the server first and fail the expect step. Unlike an overlong read, BadLine
    // leaves the connection open.
    for (const char *injected : {"EAN1\r\nEOQR", "EAN1\nEOQR", "EAN1\r"})
        EXPECT_EQ(KindOf([&] { c.WriteLine(injected); }), NetError::BadLine) << injected;
    EXPECT_TRUE(c.Connected());
    c.WriteLine("EANkey");
    c.Close();
    EXPECT_TRUE(server.Finish()) << server.Outcome(); // the first line it saw is the good one
}

TEST(LineConnection, UnusableAddressesAndClosedConnectionsRaise) {
    LineConnection c;
    EXPECT_EQ(KindOf([&] { c.Connect("", 32410); }), NetError::Connect);
    EXPECT_EQ(KindOf([&] { c.Connect("127.0.0.1", 0); }), NetError::Connect);
    EXPECT_EQ(KindOf([&] { c.Connect("127.0.0.1", 70000); }), NetError::Connect);
    EXPECT_EQ(KindOf([&] { c.WriteLine("x"); }), NetError::Closed);
    EXPECT_EQ(KindOf([&] { c.ReadLine(); }), NetError::Closed);
    EXPECT_EQ(KindOf([&] { c.ReadExact(1); }), NetError::Closed);
}

} // namespace
} // namespace dh::test
