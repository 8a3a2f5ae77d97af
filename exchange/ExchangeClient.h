#pragma once
// The connection of one exchange with the maker's server: created by the operation,
// connected, used for one conversation and closed again. Lines are ASCII with CR LF;
// blocks are read by exact length. Every failure (no connection, a broken line, a peer
// that closed or fell silent) raises TExchangeError, which the operation catches and
// reports in its own words.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/net/LineConnection.h"

namespace dh {

struct TProgramSettings;
struct TProgramState;

inline constexpr int kExchangePort = 32410;

class TExchangeError : public std::runtime_error {
public:
    explicit TExchangeError(const std::string &text, bool timeout = false)
        : std::runtime_error(text), timeout_(timeout) {}
    bool Timeout() const { return timeout_; }

private:
    bool timeout_;
};

class TExchangeClient {
public:
    std::string Host;
    int Port = kExchangePort;
    // Connect time-out; the exchange itself has no read time-out except where an
    // operation sets one, but a server that falls silent must not freeze the program
    // forever, so each wait for bytes gives up after ReadTimeout ms (0: never).
    int ConnectTimeout = 15000;
    int ReadTimeout = 120000;
    // Called while a block arrives with the bytes received so far and the block's size,
    // at least every kReceiveTick bytes and at its end, so the screen that waits can let
    // its events run.
    std::function<void(std::size_t received, std::size_t total)> OnReceive;
    static constexpr std::size_t kReceiveTick = 64 * 1024;

    // Bounds everything from now on (connecting, every later read) to `ms` in all, on top
    // of the time-outs above; ms <= 0 lifts the bound.
    void LimitTotalTime(int ms);

    void Connect();
    bool Connected() const { return conn_.Connected(); }
    // True when the socket is closed or the server has closed its side.
    bool ConnectionGone() { return conn_.PeerGone(); }
    void WriteLn(std::string_view line);
    void WriteBytes(std::string_view bytes);
    std::string ReadLn();
    std::string ReadBytes(std::size_t count);
    // Closes the socket; harmless when not connected.
    void Disconnect() { conn_.Close(); }

private:
    net::LineConnection conn_;
};

// Host and port from the setting ExchangeHost ("host" or "host:port", port 32410 when
// missing). False with `error` for a text that names no usable host.
bool ConfigureExchangeClient(TExchangeClient &client, const TProgramSettings &settings,
                             std::string *error = nullptr);

// What the client says about itself: the INN of CurOrg and the program version
// (ExeVersion, or the compiled-in version before it is set).
struct TExchangeIdentity {
    std::string Inn;
    std::string Version;
};
TExchangeIdentity ExchangeIdentity(const TProgramState &st);

} // namespace dh
