/*
 * Brings the running program up to date through one conversation with the exchange server. The
 * version is announced, and an offer is accepted only once the signer's certificate has been
 * loaded and found fit for code signing. Two packed files follow; each is unpacked and checked in
 * memory, and they go to disk only when both have passed. After the conversation is closed the
 * stored updater is started, and only then is the main window asked to close. The options carry
 * settings in, the ports carry progress and messages out, and the log may be null.
 */
#include "exchange/SelfUpdate.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/Messenger.h"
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

// A full run calls this 16 times: six times up to the acceptance of the offer, then five times for
// each of the two files. Adding or dropping a call shifts the bar against kSelfUpdateSteps, the
// count given to ShowProgress.
void Step(TSelfUpdatePorts &ports) {
    if (ports.StepProgress) ports.StepProgress();
}

// Adds the owner's write permission and keeps the other mode bits. A missing file, or one the
// owner can already write, is left alone, and a failed chmod is not reported.
void ClearReadOnly(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return;
    ::chmod(path.c_str(), st.st_mode | S_IWUSR);
}

// The maker's certificate, or nothing when it is missing or unreadable.
std::optional<crypto::Certificate> LoadSigner(const TSelfUpdateOptions &o) {
    // The folder and the name are joined with nothing put between them, here and for the other
    // files in Folder.
    const std::string path = o.SignerCertPath.empty() ? o.Folder + kUpdateSignerCertName : o.SignerCertPath;
    return crypto::Certificate::FromFile(path);
}

void Log(TExchangeLog *log, const std::string &text) {
    if (log) log->LogExchange(text);
}

// CheckTime is not passed on here: SelfUpdate sets that limit itself, while CheckServerOnline runs
// with just the connect and read timeouts.
void SetUp(TExchangeClient &client, const TSelfUpdateOptions &o) {
    client.Host = o.Host;
    client.Port = o.Port;
    client.ConnectTimeout = o.ConnectTimeout;
    client.ReadTimeout = o.ReadTimeout;
}

// A reply line as a message may show it: printable ASCII, at most 80 characters.
std::string Printable(const std::string &line) {
    std::string out;
    // Bytes above 0x7f fail the test whether char is signed (negative, so below 0x20) or unsigned,
    // so each becomes "?". A line of 81 characters gives its first 80 and "...".
    for (char c : line.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return line.size() > 80 ? out + "..." : out;
}

// The message for a reply other than RFEX, and its kind.
std::pair<std::string, int> NoOfferText(const std::optional<std::string> &reply) {
    // An empty optional means that no reply line came, which is told apart from a line that came
    // but is not understood.
    if (!reply) return {kUpdateNoReply, mkError};
    switch (ClassifyReply(*reply)) {
    case TReply::Nupd: return {kUpdateNotNeeded, mkInfo};
    // A greeting where the answer to the command belongs is reported as a server fault.
    case TReply::Fault:
    case TReply::Greeting: return {kUpdateServerFault, mkError};
    default: return {kUpdateUnknownReply + ("\"" + Printable(*reply) + "\""), mkError};
    }
}

// Why a received file is not stored; empty when it may be.
struct TFileCheck {
    std::string Refusal;
    // To be used only when Refusal is empty; a refused file may leave something here.
    std::string Content;
};

// The signature comes first, and the signed content is looked at as a program only after the
// signer is confirmed. A caller has to test Refusal before it uses Content.
TFileCheck CheckReceivedFile(const std::string &unpacked, const crypto::Certificate &signer, const char *name) {
    TFileCheck c;
    std::string why;
    switch (crypto::VerifyAttachedBy(unpacked, signer, c.Content, &why)) {
    case crypto::SignerCheck::Verified: break;
    case crypto::SignerCheck::BadSignature: c.Refusal = kUpdateBadSignature; return c;
    case crypto::SignerCheck::OtherSigner: c.Refusal = kUpdateOtherSigner; return c;
    case crypto::SignerCheck::SignerNotValid: c.Refusal = kUpdateSignerNotValid + why; return c;
    }
    if (!shell::IsNativeExecutable(c.Content, &why)) c.Refusal = kUpdateNotAProgram + (std::string(name) + " (" + why + ")");
    return c;
}

// Why the update's version is declined; empty when it is newer than the running one. An
// older program signed back then stays signed, so only its version tells it apart.
std::string CheckUpdateVersion(const std::string &content, const std::string &running) {
    const std::string offered = shell::MarkedVersion(content);
    if (offered.empty()) return kUpdateNoVersion;
    // An equal version is declined as well: "2.5" offered to a running "2.5.0" compares as 0.
    if (CompareVersions(offered, running) <= 0) return kUpdateNotNewer + offered + kUpdateNotNewerThan + running;
    return {};
}

} // namespace

// Compares number by number, not as text, and returns -1, 0 or 1. "1.10" is above "1.9" because 10
// > 9, and "1.2" equals "1.2.0" because missing parts count as 0.
int CompareVersions(const std::string &a, const std::string &b) {
    auto numbers = [](const std::string &v) {
        std::vector<unsigned long long> out;
        std::size_t at = 0;
        // The "<=" lets an empty string or a trailing dot still yield a part: "" becomes {0} and
        // "1." becomes {1, 0}.
        while (at <= v.size()) {
            const std::size_t dot = std::min(v.find('.', at), v.size());
            unsigned long long n = 0;
            for (std::size_t i = at; i < dot; ++i) {
                // A part ends at its first character that is not a digit, so "2b" counts as 2 and
                // "b2" as 0.
                if (v[i] < '0' || v[i] > '9') break;
                // The cap keeps a long run of digits from overflowing: from at most 2^48, the next
                // n * 10 + 9 still fits 64 bits. Parts beyond the cap compare as equal.
                n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(v[i] - '0'), 1ULL << 48);
            }
            out.push_back(n);
            at = dot + 1;
        }
        return out;
    };
    const auto x = numbers(a), y = numbers(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const unsigned long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

// Silences the outcome messages of SelfUpdate, but not the one shown when a stored updater cannot
// be started, which ignores TellUser.
void MakeStartUpCheck(TSelfUpdateOptions &options) {
    options.ConnectTimeout = kStartUpConnectTimeout;
    options.CheckTime = kStartUpCheckTime;
    options.TellUser = false;
}

bool SelfUpdateOptionsFor(const TProgramState &st, TSelfUpdateOptions &options, std::string *error) {
    // This client never connects; it serves to turn the settings into a host and port. If that
    // fails, `options` is left untouched.
    TExchangeClient client;
    if (!ConfigureExchangeClient(client, st.Settings, error)) return false;
    const TExchangeIdentity me = ExchangeIdentity(st);
    options.Host = client.Host;
    options.Port = client.Port;
    options.Inn = me.Inn;
    options.Version = me.Version;
    options.Folder = ProgramFolderOf(st);
    // The key with which UnpackPayload later opens both received files.
    options.Key = st.Settings.RefDbPassword;
    options.SignerCertPath = options.Folder + kUpdateSignerCertName;
    return true;
}

// True only when the updater was started. False covers every other end, also the ordinary one
// where no update is needed. TExchangeError is caught here and turned into log lines and a
// message.
bool SelfUpdate(const TSelfUpdateOptions &o, TSelfUpdatePorts &ports, TExchangeLog *log) {
    TExchangeClient client;
    SetUp(client, o);
    if (ports.KeepResponsive) client.OnReceive = [&ports](std::size_t, std::size_t) { ports.KeepResponsive(); };
    if (ports.ShowProgress) ports.ShowProgress(kSelfUpdateCaption, kSelfUpdateSteps);
    if (ports.EnableMainWindow) ports.EnableMainWindow(false);
    if (log) log->Clear();
    Log(log, kLogUpdateCheck + o.Version + "... ");
    Step(ports);

    // The outcome the user hears of, when it was the user who asked.
    std::string told;
    int toldKind = mkError;
    // The first outcome told is kept and later ones are dropped, so the user reads the cause and
    // not what followed from it.
    auto tell = [&](const std::string &text, int kind) {
        if (told.empty()) {
            told = text;
            toldKind = kind;
        }
    };
    // The window is enabled and the progress closed before the message is shown. It has to run on
    // every path once the main window was disabled, or that window would stay disabled.
    auto finish = [&] {
        if (ports.EnableMainWindow) ports.EnableMainWindow(true);
        if (ports.CloseProgress) ports.CloseProgress();
        if (o.TellUser && !told.empty() && ports.Message) ports.Message(told, toldKind);
    };

    // Set before connecting, so that connecting, the greeting and the reply to the command share
    // one time budget, which is lifted once the reply is in.
    client.LimitTotalTime(o.CheckTime);
    try {
        client.Connect();
    } catch (const TExchangeError &e) {
        if (log) {
            log->AppendToLastLogLine(kOutcomeError);
            log->LogExchange(std::string(kLogConnectFailedTo) + e.what());
            // Every way out of this method ends the log with an empty line.
            log->LogExchange("");
        }
        tell(std::string(kUpdateNoConnection) + "\n\r" + e.what(), mkError);
        finish();
        return false;
    }
    Step(ports);

    bool start = false;
    try {
        // A first line that is no greeting is merely not logged; the command is sent all the same.
        // CheckServerOnline is stricter and gives up there.
        if (IsGreeting(client.ReadLn()) && log) log->LogExchange(kLogConnected);
        Step(ports);
        Step(ports);
        std::optional<std::string> reply;
        const bool offered = SendExecCommand(client, o.Inn, o.Version, false, &reply);
        Step(ports);
        // What the server then sends takes the time it needs.
        client.LimitTotalTime(0);
        Log(log, offered ? kLogUpdateOffered : kLogNoUpdate);
        if (!offered) {
            const auto [text, kind] = NoOfferText(reply);
            if (!reply) Log(log, text);
            tell(text, kind);
        } else {
            // Without the maker's certificate nothing received could be checked, so the
            // offer is declined before a byte of it is taken.
            const std::optional<crypto::Certificate> signer = LoadSigner(o);
            if (!signer) {
                Log(log, kUpdateNoSignerCert);
                tell(kUpdateNoSignerCert, mkError);
            } else if (!signer->AllowsCodeSigning()) {
                Log(log, kUpdateSignerCertUnfit);
                tell(kUpdateSignerCertUnfit, mkError);
            } else {
                // This accepts the offer, and the two file blocks are read next. On the
                // certificate branches above, the conversation is closed without it.
                client.WriteLn("OK");
                Step(ports);
                ClearReadOnly(o.Folder + kOldUpdaterFileName);
                ClearReadOnly(o.Folder + kProgramFileName);
                // The order is that in which the files are read; the version check below relies on
                // the update file having index 1.
                const char *names[2] = {kUpdaterFileName, kUpdateFileName};
                // Both files are checked before either is stored, so nothing of a refused
                // update (another signer, an older version) is left in the folder.
                std::string contents[2];
                bool failed = false;
                int taken = 0;
                for (int i = 0; i < 2; ++i) {
                    const char *name = names[i];
                    Log(log, std::string(kLogReceivingFile) + name + "... ");
                    std::string packed;
                    try {
                        packed = ReadFileBlock(client, kUpdateFileCap.Packed);
                    } catch (const TBlockTooLarge &e) {
                        // Its bytes are not taken, so nothing after it can be read.
                        if (log) log->AppendToLastLogLine(kOutcomeError);
                        Log(log, e.what());
                        tell(kUpdateTooLarge + std::string(e.what()), mkError);
                        if (!client.ConnectionGone()) client.WriteLn("ERRR");
                        failed = true;
                        // Leaving the loop keeps `taken` below 2, so nothing is stored.
                        break;
                    }
                    Step(ports);
                    Step(ports);
                    std::string unpacked;
                    const bool unpackedOk = UnpackPayload(packed, unpacked, o.Key, kUpdateFileCap.Unpacked);
                    Step(ports);
                    bool ok = false;
                    // After a refused first file the second is still read and unpacked, which
                    // keeps the conversation in step, but it is not checked and is answered with
                    // "ERRR" too.
                    if (unpackedOk && !failed) {
                        TFileCheck check = CheckReceivedFile(unpacked, *signer, name);
                        // Only the second file has its version compared; the updater needs just
                        // the signature and the program format.
                        if (check.Refusal.empty() && i == 1) check.Refusal = CheckUpdateVersion(check.Content, o.Version);
                        if (!check.Refusal.empty()) {
                            tell(check.Refusal, mkError);
                        } else {
                            contents[i] = std::move(check.Content);
                            ok = true;
                        }
                    } else if (!unpackedOk) {
                        tell(kUpdateTransferFailed, mkError);
                    }
                    Step(ports);
                    if (log) log->AppendToLastLogLine(ok ? kOutcomeDone : kOutcomeError);
                    if (ok) {
                        ++taken;
                        client.WriteLn("OK");
                    } else {
                        failed = true;
                        if (!client.ConnectionGone()) client.WriteLn("ERRR");
                    }
                    Step(ports);
                }
                int stored = 0;
                // Nothing is written unless both files passed. Mode 0755 makes them executable,
                // which the start of the updater needs.
                for (int i = 0; taken == 2 && i < 2; ++i) {
                    if (crypto::WriteFileAtomic(o.Folder + names[i], contents[i], 0755)) {
                        ++stored;
                    } else {
                        tell(kUpdateTransferFailed, mkError);
                        failed = true;
                        break;
                    }
                }
                // The reason goes into the log even when TellUser is off and no message will
                // appear.
                if (failed && !told.empty()) Log(log, told);
                start = stored == 2;
            }
        }
    } catch (const TExchangeError &e) {
        if (log) {
            log->AppendToLastLogLine(kOutcomeError);
            log->LogExchange(e.what());
        }
        // If a file was already refused before the conversation broke off, that refusal stays the
        // message shown.
        tell(std::string(kUpdateTransferFailed) + "\n\r" + e.what(), mkError);
        start = false;
    }
    CloseConversation(client);
    Log(log, kLogDisconnected);
    // When `start` is true nothing has been told, so this shows no message and only restores the
    // window and closes the progress.
    finish();
    if (!start) {
        Log(log, "");
        return false;
    }

    // The updater runs before the program goes: when it cannot start, the program stays
    // open and says why, whoever asked for the update.
    const std::string updater = o.Folder + kUpdaterFileName;
    Log(log, std::string(kLogStartingUpdater) + kUpdaterFileName + "... ");
    std::string error;
    // With an empty StartProgram port the program is spawned directly; either way `error` supplies
    // the text for the failure message.
    const bool started = ports.StartProgram ? ports.StartProgram(updater, {}, error)
                                            : shell::SpawnProgram(updater, {}, nullptr, &error);
    if (log) log->AppendToLastLogLine(started ? kOutcomeDone : kOutcomeError);
    if (!started) {
        const std::string text = kUpdaterNotStarted + updater + ": " + error;
        Log(log, text);
        Log(log, "");
        if (ports.Message) ports.Message(text + "\n\r" + kProgramGoesOn, mkError);
        return false;
    }
    Log(log, "");
    if (ports.CloseMainWindow) ports.CloseMainWindow();
    return true;
}

// Connect stands outside the try, so a failed connection is raised to the caller. False means that
// a connection came about but the greeting was wrong or the conversation broke off.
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
        // The reply is read but not examined: any line counts as a sign that the server answers.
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
