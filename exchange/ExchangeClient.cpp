/*
 * Puts time bounds and a single error type around a line connection. Connecting or writing starts
 * a new command bound, LimitTotalTime sets one over the whole conversation, and the earlier of the
 * two becomes the connection's deadline. Reads do not restart the command bound, so all replies to
 * one command share it.
 */
#include "exchange/ExchangeClient.h"

#include <utility>

#include "core/ProgramSettings.h"
#include "core/ProgramState.h"
#include "platform/shell/Shell.h"

namespace dh {

namespace {

// Only net::NetError is translated, with its timeout and cancelled kinds kept as flags; other
// exceptions pass through unchanged.
template <typename F> auto Guarded(F &&f) {
    try {
        return f();
    } catch (const net::NetError &e) {
        throw TExchangeError(e.what(), e.kind() == net::NetError::Timeout, e.kind() == net::NetError::Cancelled);
    }
}

std::function<bool()> &WaitHook() {
    static std::function<bool()> hook;
    return hook;
}

} // namespace

void SetExchangeWaitHook(std::function<bool()> hook) {
    WaitHook() = std::move(hook);
}

TExchangeClient::TExchangeClient() : WhileWaiting(WaitHook()) {}

void TExchangeClient::LimitTotalTime(int ms) {
    if (ms > 0)
        total_ = net::LineConnection::Clock::now() + std::chrono::milliseconds(ms);
    else
        total_.reset();
    ApplyDeadline();
}

void TExchangeClient::StartCommand() {
    if (CommandTime > 0)
        command_ = net::LineConnection::Clock::now() + std::chrono::milliseconds(CommandTime);
    else
        command_.reset();
    ApplyDeadline();
}

// With 30 s left in total and 120 s for the command, the total wins. With neither set, the old
// deadline has to be cleared or it would still end later reads.
void TExchangeClient::ApplyDeadline() {
    std::optional<Moment> at = total_;
    if (command_ && (!at || *command_ < *at))
        at = command_;
    if (at)
        conn_.SetDeadline(*at);
    else
        conn_.ClearDeadline();
}

// The hook is handed over before connecting, so WhileWaiting must be set before this call. The
// time spent connecting counts against the same bound as the greeting read after it.
void TExchangeClient::Connect() {
    StartCommand();
    conn_.SetWaitHook(WhileWaiting, kExchangeWaitTick);
    Guarded([&] {
        conn_.Connect(Host, Port, ConnectTimeout);
        conn_.SetReadTimeout(ReadTimeout);
    });
}

void TExchangeClient::WriteLn(std::string_view line) {
    StartCommand();
    Guarded([&] { conn_.WriteLine(line); });
}

void TExchangeClient::WriteBytes(std::string_view bytes) {
    StartCommand();
    Guarded([&] { conn_.Write(bytes); });
}

std::string TExchangeClient::ReadLn() {
    return Guarded([&] {
        // Set again at each read, so an operation may change ReadTimeout between reads.
        conn_.SetReadTimeout(ReadTimeout);
        return conn_.ReadLine();
    });
}

std::string TExchangeClient::ReadBytes(std::size_t count) {
    if (command_) {
        // A long block needs its time; a trickle beyond that rate still ends.
        *command_ += std::chrono::milliseconds(static_cast<long long>(count / kExchangeSlowestRate) * 1000);
        ApplyDeadline();
    }
    return Guarded([&] {
        conn_.SetReadTimeout(ReadTimeout);
        if (!OnReceive)
            return conn_.ReadExact(count);
        std::size_t told = 0;
        return conn_.ReadExact(count, [&](std::size_t got) {
            // Reports after at least 64 KB of growth or at the end; the test against `told`
            // prevents a second report of the same size.
            if (got != told && (got - told >= kReceiveTick || got == count)) {
                told = got;
                OnReceive(got, count);
            }
        });
    });
}

bool ConfigureExchangeClient(TExchangeClient &client, const TProgramSettings &settings, std::string *error) {
    std::string host;
    int port = kExchangePort;
    if (!ParseHostPort(settings.ExchangeHost, kExchangePort, host, port)) {
        if (error)
            *error = "Неверный адрес сервера обмена: \"" + settings.ExchangeHost + "\"";
        return false;
    }
    // Reached only after a successful parse, so a bad address leaves the client's Host and Port as
    // they were.
    client.Host = host;
    client.Port = port;
    return true;
}

TExchangeIdentity ExchangeIdentity(const TProgramState &st) {
    return {st.CurOrg.Inn, st.ExeVersion.empty() ? shell::ProgramVersion() : st.ExeVersion};
}

} // namespace dh
