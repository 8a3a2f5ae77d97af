#include "exchange/RefUpdateServer.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/GlobalUtils.h"
#include "exchange/ExchangeClient.h"
#include "exchange/ExchangeProtocol.h"

namespace dh {
namespace {

namespace fs = std::filesystem;

std::string InFolder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Show(TRefServerPorts &p, const std::string &text, int kind) {
    if (p.Msg) p.Msg->ShowMsg(text, kind);
}

void Caption(TRefServerPorts &p, const std::string &text, int position) {
    if (!p.Bar) return;
    p.Bar->SetText(text);
    p.Bar->SetPosition(position);
    p.Bar->ProcessEvents();
}

// Keeps the received pack: the previous one becomes the dated copy (replacing an older
// copy of that name), the new bytes are written through a temporary file.
bool KeepReceivedPack(const TProgramState &st, const std::string &bytes, TDateTime today) {
    std::error_code ec;
    if (!st.PathProg.empty()) fs::create_directories(st.PathProg, ec);
    fs::create_directories(st.PathRef, ec);
    const std::string pack = InFolder(st.PathRef, kRefPackFileName);
    if (fs::exists(pack, ec)) {
        const std::string dated = InFolder(st.PathRef, DatedRefPackName(today));
        fs::remove(dated, ec);
        fs::rename(pack, dated, ec);
        if (ec) return false;
    }
    return WriteFileAtomic(pack, bytes);
}

// A reply line as it may be shown and logged: printable ASCII only (anything else becomes
// "?"), at most 200 characters.
std::string PrintableReply(const std::string &line) {
    std::string out;
    for (char c : line.substr(0, 200))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return line.size() > 200 ? out + "..." : out;
}

} // namespace

std::string DatedRefPackName(TDateTime day) {
    return "RefrRefs_" + std::to_string(YearOf(day)) + std::to_string(MonthOf(day)) + std::to_string(DayOf(day)) +
           ".kvq";
}

bool UpdateReferencesFromServer(TProgramState &st, TRefServerPorts &ports, TExchangeLog &log,
                                const std::string &host, const std::string &inn) {
    SystemClock systemClock;
    const Clock &clock = ports.Today ? *ports.Today : systemClock;
    if (ports.EnableMainWindow) ports.EnableMainWindow(false);
    if (ports.EnableSettingsScreen) ports.EnableSettingsScreen(false);
    if (ports.Bar) ports.Bar->ProcessEvents();

    bool result = false;
    TExchangeClient client;
    client.ReadTimeout = ports.ReadTimeout;
    // The pack is the largest block there is: the screens stay drawn while it arrives.
    if (Progress *bar = ports.Bar) client.OnReceive = [bar](std::size_t, std::size_t) { bar->ProcessEvents(); };
    TProgramSettings settings = st.Settings;
    settings.ExchangeHost = host;
    bool connected = false;
    if (ConfigureExchangeClient(client, settings)) {
        try {
            client.Connect();
            connected = true;
        } catch (const std::exception &) {
        }
    }
    if (!connected) {
        Show(ports, kServerLinkFailed, mkError);
        if (ports.MainBar) ports.MainBar->SetPosition(0);
    } else {
        try {
            if (IsGreeting(client.ReadLn())) log.LogExchange(kLogConnected);
            client.WriteLn("REFS" + inn);
            log.LogExchange(kLogFullRefRequest);
            const std::string reply = client.ReadLn();
            switch (ClassifyReply(reply)) {
            case TReply::Rfrf: {
                client.WriteLn("OK");
                Caption(ports, kLoadingRefs, 30);
                log.LogExchange(kLoadingRefs);
                std::string pack;
                try {
                    pack = ReadFileBlock(client, kRefPackCap.Packed);
                } catch (const TBlockTooLarge &e) {
                    // Not taken, so the conversation cannot go on: it ends as a pack
                    // that did not unpack, with the reason in the log.
                    log.AppendToLastLogLine(kOutcomeFileDecompress);
                    log.LogExchange(e.what());
                    Show(ports, kRefServerDecompressError, mkError);
                    break;
                }
                log.AppendToLastLogLine(kOutcomeDone);
                Caption(ports, kUnpackingRefs, 30);
                log.LogExchange(kUnpackingRefs);
                if (!IsReferencePack(st, pack, kRefPackCap.Unpacked)) {
                    // A pack that is no reference database would replace the stored one
                    // and be the start of the next update from the file; it is dropped.
                    log.AppendToLastLogLine(kOutcomeError);
                    Show(ports, kRefUpdateFailed, mkError);
                } else if (!KeepReceivedPack(st, pack, clock.Now())) {
                    // Without the pack on disk there is nothing to update from; the
                    // previous pack, if any, is the dated copy.
                    log.AppendToLastLogLine(kOutcomeError);
                    Show(ports, kRefUpdateFailed, mkError);
                } else {
                    if (ports.Bar) ports.Bar->SetPosition(60);
                    TRefUpdatePorts up;
                    up.Msg = ports.Msg;
                    up.Bar = ports.Bar;
                    up.Log = [&log](const std::string &t) { log.LogExchange(t); };
                    up.AppendLog = [&log](const std::string &t) { log.AppendToLastLogLine(t); };
                    std::string folder;
                    if (UpdateReferencesFromFile(st, up, false, folder)) {
                        if (SwapInNewReferenceDb(st, up, st.PathRef, st.FileRefBase)) {
                            if (RefreshAfterReferenceUpdate(st, ports.Bar))
                                Show(ports, kRefsUpdated, mkInfo);
                            else
                                Show(ports, kRefUpdateFailed, mkError);
                        } else {
                            Show(ports, kRefUpdateFailed, mkError);
                        }
                    }
                }
                if (!client.ConnectionGone()) {
                    client.WriteLn("OK");
                    result = true;
                } else {
                    log.AppendToLastLogLine(kOutcomeFileDecompress);
                    Show(ports, kRefServerDecompressError, mkError);
                }
                break;
            }
            case TReply::Fault:
                log.LogExchange(kLogRefServerFault);
                Show(ports, kRefServerFault, mkError);
                break;
            default: {
                const std::string shown = PrintableReply(reply);
                log.LogExchange("Подключение прервано сервером обновлений: Неизвестная ошибка. (\"" + shown + "\")");
                Show(ports, "Подключение прервано сервером обновлений:\r\nНеизвестная ошибка. (\"" + shown + "\")",
                     mkError);
                break;
            }
            }
        } catch (const std::exception &) {
            Show(ports, kRefServerNotDone, mkError);
            log.LogExchange(kLogRefServerNotDone);
            result = false;
        }
        CloseConversation(client);
    }

    if (ports.EnableSettingsScreen) ports.EnableSettingsScreen(true);
    log.LogExchange("");
    if (ports.MainBar) ports.MainBar->SetPosition(0);
    if (ports.EnableMainWindow) ports.EnableMainWindow(true);
    if (ports.CloseProgressWindow) ports.CloseProgressWindow();
    return result;
}

} // namespace dh
