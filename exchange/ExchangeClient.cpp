#include "exchange/ExchangeClient.h"

#include "core/ProgramSettings.h"
#include "core/ProgramState.h"
#include "platform/shell/Shell.h"

namespace dh {

namespace {

template <typename F> auto Guarded(F &&f) {
    try {
        return f();
    } catch (const net::NetError &e) {
        throw TExchangeError(e.what(), e.kind() == net::NetError::Timeout);
    }
}

} // namespace

void TExchangeClient::LimitTotalTime(int ms) {
    if (ms > 0)
        conn_.SetDeadline(net::LineConnection::Clock::now() + std::chrono::milliseconds(ms));
    else
        conn_.ClearDeadline();
}

void TExchangeClient::Connect() {
    Guarded([&] {
        conn_.Connect(Host, Port, ConnectTimeout);
        conn_.SetReadTimeout(ReadTimeout);
    });
}

void TExchangeClient::WriteLn(std::string_view line) {
    Guarded([&] { conn_.WriteLine(line); });
}

void TExchangeClient::WriteBytes(std::string_view bytes) {
    Guarded([&] { conn_.Write(bytes); });
}

std::string TExchangeClient::ReadLn() {
    return Guarded([&] {
        conn_.SetReadTimeout(ReadTimeout);
        return conn_.ReadLine();
    });
}

std::string TExchangeClient::ReadBytes(std::size_t count) {
    return Guarded([&] {
        conn_.SetReadTimeout(ReadTimeout);
        if (!OnReceive)
            return conn_.ReadExact(count);
        std::size_t told = 0;
        return conn_.ReadExact(count, [&](std::size_t got) {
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
    client.Host = host;
    client.Port = port;
    return true;
}

TExchangeIdentity ExchangeIdentity(const TProgramState &st) {
    return {st.CurOrg.Inn, st.ExeVersion.empty() ? shell::ProgramVersion() : st.ExeVersion};
}

} // namespace dh
