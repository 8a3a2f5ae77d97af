#include "exchange/SelfUpdate.h"

#include <sys/stat.h>

#include <optional>

#include "core/ProgramState.h"
#include "exchange/ExchangeLog.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/PayloadStream.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/Certificate.h"
#include "platform/crypto/Cms.h"
#include "platform/shell/Shell.h"

namespace dh {

namespace {

void Step(TSelfUpdatePorts &ports) {
    if (ports.StepProgress) ports.StepProgress();
}

void ClearReadOnly(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return;
    ::chmod(path.c_str(), st.st_mode | S_IWUSR);
}

// The maker's certificate, or nothing when it is missing or unreadable.
std::optional<crypto::Certificate> LoadSigner(const TSelfUpdateOptions &o) {
    const std::string path = o.SignerCertPath.empty() ? o.Folder + kUpdateSignerCertName : o.SignerCertPath;
    return crypto::Certificate::FromFile(path);
}

void Tell(TSelfUpdatePorts &ports, TExchangeLog *log, const std::string &text) {
    if (log) log->LogExchange(text);
    if (ports.Message) ports.Message(text);
}

void Log(TExchangeLog *log, const std::string &text) {
    if (log) log->LogExchange(text);
}

void SetUp(TExchangeClient &client, const TSelfUpdateOptions &o) {
    client.Host = o.Host;
    client.Port = o.Port;
    client.ConnectTimeout = o.ConnectTimeout;
    client.ReadTimeout = o.ReadTimeout;
}

} // namespace

bool SelfUpdateOptionsFor(const TProgramState &st, TSelfUpdateOptions &options, std::string *error) {
    TExchangeClient client;
    if (!ConfigureExchangeClient(client, st.Settings, error)) return false;
    const TExchangeIdentity me = ExchangeIdentity(st);
    options.Host = client.Host;
    options.Port = client.Port;
    options.Inn = me.Inn;
    options.Version = me.Version;
    options.Folder = ProgramFolderOf(st);
    options.Key = st.Settings.RefDbPassword;
    options.SignerCertPath = options.Folder + kUpdateSignerCertName;
    return true;
}

bool SelfUpdate(const TSelfUpdateOptions &o, TSelfUpdatePorts &ports, TExchangeLog *log) {
    TExchangeClient client;
    SetUp(client, o);
    if (ports.ShowProgress) ports.ShowProgress(kSelfUpdateCaption, kSelfUpdateSteps);
    if (ports.EnableMainWindow) ports.EnableMainWindow(false);
    if (log) log->Clear();
    Log(log, kLogUpdateCheck + o.Version + "... ");
    Step(ports);

    auto finish = [&] {
        if (ports.EnableMainWindow) ports.EnableMainWindow(true);
        if (ports.CloseProgress) ports.CloseProgress();
    };

    try {
        client.Connect();
    } catch (const TExchangeError &e) {
        if (log) {
            log->AppendToLastLogLine(kOutcomeError);
            log->LogExchange(std::string(kLogConnectFailedTo) + e.what());
            log->LogExchange("");
        }
        finish();
        return false;
    }
    Step(ports);

    bool start = false;
    try {
        if (IsGreeting(client.ReadLn()) && log) log->LogExchange(kLogConnected);
        Step(ports);
        Step(ports);
        const bool offered = SendExecCommand(client, o.Inn, o.Version, false);
        Step(ports);
        Log(log, offered ? kLogUpdateOffered : kLogNoUpdate);
        if (offered) {
            // Without the maker's certificate nothing received could be checked, so the
            // offer is declined before a byte of it is taken.
            const std::optional<crypto::Certificate> signer = LoadSigner(o);
            if (!signer) {
                Tell(ports, log, kUpdateNoSignerCert);
            } else {
                client.WriteLn("OK");
                Step(ports);
                ClearReadOnly(o.Folder + kOldUpdaterFileName);
                ClearReadOnly(o.Folder + kProgramFileName);
                const char *names[2] = {kUpdaterFileName, kUpdateFileName};
                bool failed = false, badSignature = false;
                int stored = 0;
                for (const char *name : names) {
                    Log(log, std::string(kLogReceivingFile) + name + "... ");
                    const std::string packed = ReadFileBlock(client);
                    Step(ports);
                    Step(ports);
                    std::string unpacked;
                    const bool unpackedOk = UnpackPayload(packed, unpacked, o.Key);
                    Step(ports);
                    bool ok = false;
                    if (unpackedOk && !failed) {
                        std::string content;
                        if (!crypto::VerifyAttached(unpacked, {*signer}, content)) {
                            badSignature = true;
                        } else {
                            ok = crypto::WriteFileAtomic(o.Folder + name, content, 0755);
                        }
                    }
                    Step(ports);
                    if (log) log->AppendToLastLogLine(ok ? kOutcomeDone : kOutcomeError);
                    if (ok) {
                        ++stored;
                        client.WriteLn("OK");
                    } else {
                        failed = true;
                        if (!client.ConnectionGone()) client.WriteLn("ERRR");
                    }
                    Step(ports);
                }
                if (badSignature) Tell(ports, log, kUpdateBadSignature);
                start = stored == 2;
            }
        }
    } catch (const TExchangeError &e) {
        if (log) {
            log->AppendToLastLogLine(kOutcomeError);
            log->LogExchange(e.what());
        }
        start = false;
    }
    CloseConversation(client);
    Log(log, kLogDisconnected);
    finish();
    if (!start) {
        Log(log, "");
        return false;
    }

    if (ports.CloseMainWindow) ports.CloseMainWindow();
    if (ports.EnableMainWindow) ports.EnableMainWindow(true);
    // The name it was stored under: on this system file names are case-sensitive.
    const std::string updater = o.Folder + kUpdaterFileName;
    Log(log, std::string(kLogStartingUpdater) + kUpdaterFileName + "... ");
    const bool started = ports.StartProgram ? ports.StartProgram(updater, {}) : shell::SpawnProgram(updater, {});
    if (log) {
        log->AppendToLastLogLine(started ? kOutcomeDone : kOutcomeError);
        log->LogExchange("");
    }
    return started;
}

bool CheckServerOnline(const TSelfUpdateOptions &o) {
    TExchangeClient client;
    SetUp(client, o);
    client.Connect();
    try {
        const std::string greeting = client.ReadLn();
        if (!IsGreeting(greeting)) {
            CloseConversation(client);
            return false;
        }
        client.WriteLn("EXEC" + o.Inn + " " + o.Version);
        (void)client.ReadLn();
        client.WriteLn("OK");
    } catch (const TExchangeError &) {
        CloseConversation(client);
        return false;
    }
    CloseConversation(client);
    return true;
}

} // namespace dh
