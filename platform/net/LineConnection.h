#pragma once
// A TCP connection that speaks text lines and exact-length blocks, on POSIX sockets.
// Every failure raises NetError with a text fit to show; after a failure other than a
// read time-out or a refused line the connection is closed. Only this layer touches sockets.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace dh::net {

class NetError : public std::runtime_error {
public:
    enum Kind { Connect, Closed, Timeout, TooLong, BadLine, Io, Cancelled };
    NetError(Kind kind, const std::string &text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Longest line ReadLine accepts unless told otherwise: a peer must not be able to make us
// buffer without bound while we wait for its line end.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

class LineConnection {
public:
    LineConnection() = default;
    ~LineConnection();
    LineConnection(const LineConnection &) = delete;
    LineConnection &operator=(const LineConnection &) = delete;

    using Clock = std::chrono::steady_clock;

    // Resolves `host` and connects to the first address that answers within
    // `timeoutMs` (0: the system's own time-out). Closes any earlier connection first.
    // With a deadline set, no wait of the connection (the addresses tried one after the
    // other, then every read) goes past it; name resolution is the system's own.
    void Connect(const std::string &host, int port, int timeoutMs = 15000);
    // A moment after which every wait gives up with a Timeout, whatever the read
    // time-out; kept across Connect until cleared.
    void SetDeadline(Clock::time_point at) { deadline_ = at; }
    void ClearDeadline() { deadline_.reset(); }
    bool Connected() const { return fd_ >= 0; }
    // True once the peer has closed its side (seen by a read).
    bool PeerClosed() const { return peerClosed_; }
    // True when the connection is gone: closed here, or the peer has closed or reset it
    // (looked at without waiting and without taking any byte). Bytes already received
    // can still be read.
    bool PeerGone();

    // Time-out of each wait for incoming bytes; 0 waits without end.
    void SetReadTimeout(int ms) { readTimeoutMs_ = ms < 0 ? 0 : ms; }
    int ReadTimeout() const { return readTimeoutMs_; }
    // Called at least every `tickMs` while a connection is made or a read waits for
    // bytes, so the caller can keep its screens drawn; when it returns false the wait
    // gives up (Cancelled) and the connection is closed. Empty: the waits just wait.
    void SetWaitHook(std::function<bool()> hook, int tickMs = 100) {
        waitHook_ = std::move(hook);
        waitTickMs_ = tickMs > 0 ? tickMs : 100;
    }

    // Writes `line` followed by CR LF. A line holding CR or LF is refused (BadLine) and
    // nothing is sent; the connection stays open.
    void WriteLine(std::string_view line);
    void Write(std::string_view bytes);

    // The next line without its end (LF, or CR LF). Raises when the peer closes first,
    // when the wait times out, or when more than `maxLength` bytes come without a line end.
    // A last line the peer closed without an end is still given.
    std::string ReadLine(std::size_t maxLength = kMaxLineLength);
    // Exactly `count` bytes; raises when the peer closes or the wait times out first.
    // Memory grows with the bytes that actually arrive, not with `count`. `received`, when
    // given, is called with the bytes taken so far each time more have arrived.
    std::string ReadExact(std::size_t count, const std::function<void(std::size_t)> &received = {});

    void Close();

private:
    // Waits for and reads more bytes into buffer_; false when the peer closed.
    bool Fill();
    void Fail(NetError::Kind kind, const std::string &text);
    // The wait allowed for `ms` (0: without end) under the deadline; -1 once it has passed.
    int WaitMs(int ms) const;

    int fd_ = -1;
    int readTimeoutMs_ = 0;
    std::function<bool()> waitHook_;
    int waitTickMs_ = 100;
    std::optional<Clock::time_point> deadline_;
    bool peerClosed_ = false;
    std::string buffer_;    // received and not yet taken
    std::size_t start_ = 0; // first untaken byte of buffer_
    std::string peer_;      // "host:port", for messages
};

} // namespace dh::net
