#pragma once
// The connection of one exchange with the maker's server: created by the operation,
// connected, used for one conversation and closed again. Lines are ASCII with CR LF;
// blocks are read by exact length. Every failure (no connection, a broken line, a peer
// that closed or fell silent) raises TExchangeError, which the operation catches and
// reports in its own words.
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/net/LineConnection.h"

namespace dh {

struct TProgramSettings;
struct TProgramState;

inline constexpr int kExchangePort = 32410;
// Everything one command waits for takes this long at most in all (ms).
inline constexpr int kExchangeCommandTime = 120000;
// A file block gets on top the time its length needs at this many bytes a second.
inline constexpr std::size_t kExchangeSlowestRate = 8 * 1024;
// How often a waiting exchange lets the screens' events run (ms).
inline constexpr int kExchangeWaitTick = 100;

// What the program does while any exchange waits for the server, every kExchangeWaitTick
// ms: let the screens' events run, and answer false once the user has asked to stop (the
// exchange then ends as a broken connection). Set by the screens; empty: just wait. Each
// client takes the hook that is set when it is made.
void SetExchangeWaitHook(std::function<bool()> hook);

class TExchangeError : public std::runtime_error {
public:
    explicit TExchangeError(const std::string &text, bool timeout = false, bool cancelled = false)
        : std::runtime_error(text), timeout_(timeout), cancelled_(cancelled) {}
    bool Timeout() const { return timeout_; }
    // The user asked to stop while the exchange waited.
    bool Cancelled() const { return cancelled_; }

private:
    bool timeout_;
    bool cancelled_;
};

class TExchangeClient {
public:
    TExchangeClient();

    std::string Host;
    int Port = kExchangePort;
    // Connect time-out; the exchange itself has no read time-out except where an
    // operation sets one, but a server that falls silent must not freeze the program
    // forever, so each wait for bytes gives up after ReadTimeout ms (0: never).
    int ConnectTimeout = 15000;
    int ReadTimeout = 120000;
    // Each command as a whole (from its line written, or the connection made, until the
    // next line is written) waits at most this many ms for what the server sends, however
    // the bytes trickle; a file block adds the time its length needs at
    // kExchangeSlowestRate (0: no such bound).
    int CommandTime = kExchangeCommandTime;
    // Runs while a read waits (see SetExchangeWaitHook); false ends the read.
    std::function<bool()> WhileWaiting;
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
    using Moment = net::LineConnection::Clock::time_point;
    // A new command: its own bound starts now.
    void StartCommand();
    // The earlier of the total and the command bound, for the connection.
    void ApplyDeadline();

    net::LineConnection conn_;
    std::optional<Moment> total_;
    std::optional<Moment> command_;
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
