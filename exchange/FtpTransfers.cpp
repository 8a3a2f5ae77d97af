/*
 * Downloads an organisation's shipment files and declarations from an FTP server and sends
 * declarations to it. The FTP password comes first, asked of the exchange server over its line
 * protocol, and an empty one ends the operation. The two interactive loads then check the quarter
 * folder over a separate connection, ask for a local folder and download inside a progress scope.
 * The shipment download is a recursive walk that leaves its outcome in Stored, Failed and Skipped;
 * these are reset when a walk starts and read afterwards to choose the closing message.
 */
#include "exchange/FtpTransfers.h"

#include <functional>
#include <algorithm>
#include <set>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/ProgramSettings.h"
#include "exchange/ExchangeClient.h"
#include "platform/net/Ftp.h"
#include "platform/shell/Shell.h"
#include "platform/zip/Zip.h"
#include "platform/shell/TempFiles.h"

namespace dh {

namespace fs = std::filesystem;

namespace {

// LF comes before CR here, the reverse of the usual Windows pair; the literals in the message
// texts below use the same order.
constexpr const char* kSep = "\n\r";
// Covers only the wait for the greeting line; GetPasword switches to the caller's timeout before
// it reads the answer.
constexpr int kGreetingTimeoutMs = 15000;

std::string WithoutQuotes(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// A name that must stay one folder of the local tree.
std::string OneFolderName(std::string s) {
    // Either separator would split the name into two levels, so "A/B" becomes "A_B". A NUL would
    // end the path early in a system call and is dropped.
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\\', '_');
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

// Counts characters, not bytes: a byte of the form 10xxxxxx continues the character before it and
// is not counted. Two Cyrillic letters take four bytes and give 2.
std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// A supplier's folder is named by its INN, which has 10 digits for a company and 12 for a person.
// Only the length is compared; a folder with a name of another length is handled by its date in
// DownloadFolder.
bool IsSupplierFolderName(const std::string& name) {
    std::size_t n = Utf8Length(name);
    return n == 10 || n == 12;
}

// Compares byte by byte, so it suits ASCII words such as "DECL". The casts matter because tolower
// is undefined for negative char values, which UTF-8 bytes can be.
bool SameTextNoCase(const std::string& a, const char* b) {
    std::string_view bv(b);
    if (a.size() != bv.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(bv[i])))
            return false;
    return true;
}

// Modified packs the time as decimal digits, year first: 20240315143005 splits into 5 s, 30 min,
// 14 h, day 15, month 3, year 2024. A missing time or an impossible date or hour gives 0.
TDateTime EntryMoment(const net::FtpEntry& e) {
    std::int64_t m = e.Modified;
    if (m <= 0)
        return 0;
    int s = static_cast<int>(m % 100), mi = static_cast<int>(m / 100 % 100), h = static_cast<int>(m / 10000 % 100);
    int d = static_cast<int>(m / 1000000 % 100), mo = static_cast<int>(m / 100000000 % 100);
    int y = static_cast<int>(m / 10000000000LL);
    auto date = TryEncodeDate(y, mo, d);
    if (!date || h > 23 || mi > 59 || s > 59)
        return 0;
    return *date + EncodeTime(h, mi, s);
}

// Drops the six time digits: 20240315143005 becomes 20240315. Such numbers sort in date order, so
// the largest one is the newest day.
int EntryDay(const net::FtpEntry& e) { return static_cast<int>(e.Modified / 1000000); }

// The last check decides, not the error code of the creation, so a folder that another process
// made in the meantime still counts as success.
bool EnsureFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return true;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool MoveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    // rename replaces an existing target, so a file of the same name from an earlier load gives
    // way to the new one.
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // Another file system: copy beside the target, then rename over it.
    std::string temp = shell::CreateTempFileFor(to);
    if (temp.empty())
        return false;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, to, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    // The source goes only once the target is in place. Failing to delete it is no failure of the
    // move.
    fs::remove(from, ec);
    return true;
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string Cut(const std::string& s, std::size_t n) {
    // Leaves the trailing n characters out; used with ".zip".
    return s.size() > n ? s.substr(0, s.size() - n) : std::string();
}

} // namespace

std::string FtpNoSalerDataText(const std::string& orgName) {
    return std::string("На сервере еще нет данных по отгрузкам оптовиков\n\rдля организации ") + orgName + kSep +
           "Попробуйте зайти позже.";
}

std::string FtpNoDeclDataText(const std::string& orgName) {
    return std::string("Для организации ") + orgName + kSep + "на сервере нет декларации за выбранный период" + kSep +
           "Попробуйте зайти позже.";
}

std::string FtpProgressCaption(const std::string& orgName) {
    return "Выполняется загрузка данных для организации \n\r" + orgName;
}

// Quarter 3 of 2024 gives "032024". The leading zero is fixed, so the quarter must be a single
// digit; the year is padded to four. Remote folders and the local folder names both rely on this
// form.
std::string FtpQuarterFolder(int kvart, int year) {
    std::string y = std::to_string(year);
    if (y.size() < 4)
        y.insert(0, 4 - y.size(), '0');
    return "0" + std::to_string(kvart) + y;
}

std::string FtpUser(const std::string& inn) { return "0-" + inn; }

// The separators are replaced in the organisation name alone, since the chosen folder needs its
// own. A name like "A/B" for quarter 3 of 2024 ends in "A_B_032024".
std::string SalerFilesFolder(const std::string& folder, const std::string& orgName, int kvart, int year) {
    return WithoutQuotes(folder + "/" + OneFolderName(orgName) + "_" + FtpQuarterFolder(kvart, year));
}

std::string DeclFilesFolder(const std::string& folder, const std::string& orgName, int kvart, int year) {
    return WithoutQuotes(folder + "/DECL_" + OneFolderName(orgName) + "_" + FtpQuarterFolder(kvart, year));
}

// Items have the form "name=date". The last '=' is the divider, so a name may hold one itself. An
// item without a readable date ranks at -1e9, below any real date, but still wins when nothing
// better is there. Equal dates keep the earlier item, and an empty list gives -1.
int IndexOfNewest(const std::vector<std::string>& list) {
    int best = -1;
    TDateTime bestAt = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::size_t eq = list[i].rfind('=');
        TDateTime at = -1e9;
        if (eq != std::string::npos)
            if (auto v = TryStrToDateTime(std::string_view(list[i]).substr(eq + 1)))
                at = *v;
        if (best < 0 || at > bestAt) {
            best = static_cast<int>(i);
            bestAt = at;
        }
    }
    return best;
}

// Packs the file under its bare name into "<fn>.zip" beside it. An archive left from before is
// removed first so that its contents cannot mix with the new one. Gives false when fn is no
// regular file.
bool ZipFileNew(const std::string& fn) {
    std::string zipPath = fn + ".zip";
    std::error_code ec;
    if (!fs::is_regular_file(fn, ec))
        return false;
    fs::remove(zipPath, ec);
    return zip::CreateArchive(zipPath, {zip::ZipSource::File(FileNameOf(fn), fn)});
}

// Looks in the cached supplier list first and asks the reference database only when the list has
// no match. An unknown INN and any exception both give an empty name, so a lookup problem never
// stops a download; DownloadFolder then falls back to the folder's own name.
std::string SalerNameByInn(TProgramState& st, const std::string& inn) {
    try {
        if (st.ListSaler) {
            for (int i = 0; i < st.ListSaler->Count(); ++i) {
                // The count check protects the read of column 2; a missing or shorter row is
                // passed over.
                const TStringList* row = st.ListSaler->Objects(i);
                // Cache columns: PK, OrgName, OrgINN, ...
                if (row && row->Count() > 2 && row->Strings(2) == inn)
                    return row->Strings(1);
            }
        }
        // Without a reference database set up there is nothing more to ask.
        if (!st.con2ADOCon || st.con2ADOCon->File().empty())
            return {};
        db::Database* ref = st.con2ADOCon->Get();
        if (!ref)
            return {};
        db::Statement q(*ref, "SELECT OrgName FROM Saler WHERE OrgINN = :INN");
        q.Bind(":INN", inn);
        if (q.Step())
            return q.Text(0);
    } catch (...) {
    }
    return {};
}

// An empty result stands for a refusal as well as for a failed conversation; `reached` tells them
// apart, as it turns true once the connection is made. Exceptions end here and do not reach the
// caller.
std::string GetPasword(const TProgramSettings& settings, const std::string& sInn, TExchangeLog* log,
                       int answerTimeoutMs, bool* reached) {
    std::string result;
    if (reached)
        *reached = false;
    try {
        TExchangeClient client;
        if (!ConfigureExchangeClient(client, settings))
            return result;
        client.ReadTimeout = kGreetingTimeoutMs;
        client.Connect();
        if (reached)
            *reached = true;
        std::string greeting = client.ReadLn();
        // An unexpected greeting is only left out of the log; the request is sent all the same.
        if (greeting.rfind("Connected to server.", 0) == 0 && log)
            log->LogExchange(kFtpConnectedLog);
        client.WriteLn("PCNT" + sInn);
        client.WriteLn("0");
        client.ReadTimeout = answerTimeoutMs;
        std::string line = client.ReadLn();
        // Both refusal codes are compared exactly, and any other line is taken as the password. It
        // is stored before Disconnect, so an error while closing does not lose it.
        if (line != "EPCNT" && line != "NPCNT")
            result = line;
        client.Disconnect();
    } catch (...) {
    }
    return result;
}

TFtpTransfers::TFtpTransfers(TProgramState& st, Messenger* msg, TExchangeLog* log) : st_(st), msg_(msg), log_(log) {}

// The FTP server shares the host of the exchange server. The port parsed here is dropped because
// FTP connections use FtpPort. An address that cannot be parsed gives an empty host.
std::string TFtpTransfers::Host() const {
    std::string host;
    int port = 0;
    if (!ParseHostPort(st_.Settings.ExchangeHost, kExchangePort, host, port))
        return {};
    return host;
}

// Returns the local path, or an empty string for a file above `cap`, which the user has then been
// told about. Other FTP errors go on to the caller, which decides whether the rest can continue.
std::string TFtpTransfers::DownloadUnlessTooLarge(net::FtpClient& c, const std::string& name, const std::string& local,
                                                  std::int64_t cap) {
    try {
        return c.Download(name, local, cap);
    } catch (const net::FtpError& e) {
        if (e.kind() != net::FtpError::TooLarge)
            throw;
        // Only this file is passed over; the others still come.
        Show(e.what(), mkError);
        return {};
    }
}

void TFtpTransfers::Show(const std::string& text, int kind) {
    if (msg_)
        msg_->ShowMsg(text, kind);
}

std::string TFtpTransfers::GetPasword(const std::string& inn, bool* reached) {
    return dh::GetPasword(st_.Settings, inn, log_, PasswordTimeoutMs, reached);
}

namespace {

// Only fills in the settings; the caller connects, so each caller handles a failed connection in
// its own way.
std::unique_ptr<net::FtpClient> NewClient(const std::string& host, int port, int connectTimeoutMs,
                                          const std::string& inn, const std::string& password) {
    auto c = std::make_unique<net::FtpClient>();
    c->Host = host;
    c->Port = port;
    c->User = FtpUser(inn);
    c->Password = password;
    c->ConnectTimeoutMs = connectTimeoutMs;
    return c;
}

// A listing that fails reads as an empty folder, so callers need no error path of their own for
// it.
std::vector<net::FtpEntry> ListQuietly(net::FtpClient& c) {
    try {
        return c.List();
    } catch (const net::FtpError&) {
        return {};
    }
}

bool HasFolder(const std::vector<net::FtpEntry>& list, const std::string& name) {
    for (const auto& e : list)
        if (e.IsFolder && e.Name == name)
            return true;
    return false;
}

} // namespace

// False means that no password came or that the transfer itself failed. FTP errors from
// connecting, creating folders or changing into them are not caught here and reach the caller.
bool TFtpTransfers::WriteDeclTL(const std::string& sfile, const std::string& Inn, int iKvart, int iYear) {
    std::string password = GetPasword(Inn);
    // An empty password may come from a passing connection problem, so it is asked for once more
    // before giving up.
    if (password.empty())
        password = GetPasword(Inn);
    if (password.empty())
        return false;

    // When packing fails, the declaration is sent as it is, under its own name.
    bool zipped = ZipFileNew(sfile);
    std::string send = zipped ? sfile + ".zip" : sfile;
    std::string remoteName = FileNameOf(send);
    // The zip only carries the copy to the server: it goes on every way out, the
    // declaration itself never does.
    struct ZipGone {
        std::string path;
        ~ZipGone() {
            std::error_code ec;
            if (!path.empty())
                fs::remove(path, ec);
        }
    } zipGone{zipped ? send : std::string()};

    auto c = NewClient(Host(), FtpPort, ConnectTimeoutMs, Inn, password);
    c->Connect();
    std::string quarter = FtpQuarterFolder(iKvart, iYear);
    // The quarter folder is looked for in the directory where the login lands and created when the
    // listing does not show it. The same is then done for "Decl" inside it, so the order of these
    // steps matters.
    if (!HasFolder(ListQuietly(*c), quarter))
        c->MakeDir("/" + quarter + "/");
    c->ChangeDir("/" + quarter);
    if (!HasFolder(ListQuietly(*c), "Decl"))
        c->MakeDir("/" + quarter + "/Decl/");
    c->ChangeDir("Decl");
    ListQuietly(*c);

    bool stored = false;
    try {
        c->Append(send, remoteName);
        stored = true;
    } catch (const net::FtpError&) {
        stored = false;
    }
    c->Disconnect();
    return stored;
}

// Returns 0 when no connection could be made, -1 when at least one wanted folder is there, and 1
// when none is. A quarter folder that cannot be entered also gives 1, so callers report it as "no
// data yet" and not as a connection failure.
int TFtpTransfers::CheckRemoteFolders(const std::string& remote, const std::string& password, const std::string& inn,
                                      const std::function<bool(const std::string&)>& wanted) {
    auto c = NewClient(Host(), FtpPort, ConnectTimeoutMs, inn, password);
    try {
        c->Connect();
    } catch (const net::FtpError&) {
        return 0;
    }
    int result = 1;
    try {
        c->ChangeDir(remote);
        for (const auto& e : ListQuietly(*c))
            if (e.IsFolder && wanted(e.Name))
                result = -1;
    } catch (const net::FtpError&) {
    }
    c->Disconnect();
    return result;
}

int TFtpTransfers::CheckSalerFilesFtp(const std::string& remote, const std::string& password, const std::string& inn) {
    return CheckRemoteFolders(remote, password, inn, [](const std::string& name) { return IsSupplierFolderName(name); });
}

int TFtpTransfers::CheckDeclFilesFtp(const std::string& remote, const std::string& password, const std::string& inn) {
    return CheckRemoteFolders(remote, password, inn, [](const std::string& name) { return SameTextNoCase(name, "DECL"); });
}

bool TFtpTransfers::LoadSalerFilesFtp(const std::string& inn, const std::string& password, const std::string& folder) {
    std::string remote = "/" + FtpQuarterFolder(st_.CurKvart, st_.CurYear);
    std::string local = SalerFilesFolder(folder, st_.CurOrg.SelfName, st_.CurKvart, st_.CurYear);
    // Day 0 lets the walk itself find the newest dated folders.
    return DownloadFtpFolder(local, remote, inn, 0, password);
}

// The folders the download is inside: a folder that comes again below itself is a loop
// on the server.
struct TFtpTransfers::TWalk {
    // Works as a stack of folder identities: DownloadFolder pushes its own on entry and pops it on
    // leaving.
    std::vector<std::string> inside;
    // A set, because the pass for the newest day lists the same folder again; a path written in
    // both passes counts once in Stored.
    std::set<std::string> stored;  // local files written
};

bool TFtpTransfers::DownloadFtpFolder(const std::string& local, const std::string& remote, const std::string& inn,
                                      int day, const std::string& password) {
    // The lists belong to one walk; without the reset the message would repeat failures of an
    // earlier one.
    Skipped.clear();
    Failed.clear();
    Stored = 0;
    TWalk walk;
    const bool walked = DownloadFolder(local, remote, inn, day, password, walk, std::string(), 0);
    Stored = static_cast<int>(walk.stored.size());
    // Failures in folders below the top do not come back as return values, so Failed is checked
    // too. Skipped folders do not make the result false.
    return walked && Failed.empty();
}

// Files are stored at once and supplier folders get a subfolder each. For other folders the first
// pass (day 0) only collects modification days, and a second pass over the same remote folder
// enters those of the newest day: with 20240310 and 20240315, only the latter. Their contents land
// directly in `local`. `known` is the identity the caller already has for this folder, empty at
// the top.
bool TFtpTransfers::DownloadFolder(const std::string& local, const std::string& remote, const std::string& inn,
                                   int day, const std::string& password, TWalk& walk, const std::string& known,
                                   int depth) {
    // The folder the user asked for is said at once; one below it is named at the end, so
    // the walk goes on with the others.
    const bool top = depth == 0 && known.empty();
    auto fail = [&](const std::string& what, const char* reason) {
        Failed.push_back(what + reason);
        if (log_)
            log_->LogExchange("Не загружено с сервера: " + what + reason);
    };
    // Each call holds its own connection while the calls below it run.
    auto c = NewClient(Host(), FtpPort, ConnectTimeoutMs, inn, password);
    try {
        c->Connect();
    } catch (const net::FtpError&) {
        if (top)
            Show(kFtpConnectFailed, mkError);
        else
            fail(remote, kFtpFailedConnect);
        return false;
    }
    bool entered = false;
    try {
        c->ChangeDir(remote);
        entered = EnsureFolder(local);
    } catch (const net::FtpError&) {
        entered = false;
    }
    if (!entered) {
        if (top)
            Show(FtpNoSalerDataText(st_.CurOrg.SelfName), mkError);
        else
            fail(remote, kFtpFailedFolder);
        return false;
    }
    // What the walk was fetching when the server failed.
    std::string fetching = remote;
    auto skip = [&](const std::string& path, const char* reason) {
        Skipped.push_back(path + reason);
        if (log_)
            log_->LogExchange(kFtpFoldersSkipped + (": " + path + reason));
    };
    // An FTP error ends only this folder. The calls above ignore the result and go on with their
    // next entry, while the failure stays in Failed.
    try {
        std::vector<int> days;
        // Asked after ChangeDir, so paths are built from the place the server really put us in.
        std::string here = c->CurrentDir();
        std::vector<net::FtpEntry> entries = ListQuietly(*c);
        // The folder is known by the server's identity when the listing gives one, else by
        // its path.
        const std::string self =
            !c->ListedUnique().empty() ? "u:" + c->ListedUnique() : !known.empty() ? known : "p:" + here;
        // The prefixes keep an identity from matching a path that happens to have the same text.
        auto idOf = [&](const net::FtpEntry& e, const std::string& path) {
            return e.Unique.empty() ? "p:" + path : "u:" + e.Unique;
        };
        walk.inside.push_back(self);
        // Pops on every way out, early returns and exceptions included. An identity left behind
        // would make a later folder look like a loop.
        struct Leave {
            TWalk& walk;
            ~Leave() { walk.inside.pop_back(); }
        } leave{walk};
        // Goes into the folder `e` at `path` unless that would loop or go too deep.
        auto descend = [&](const net::FtpEntry& e, const std::string& path, const std::string& into) {
            const std::string id = idOf(e, path);
            if (std::find(walk.inside.begin(), walk.inside.end(), id) != walk.inside.end()) {
                skip(path, kFtpSkippedLoop);
                return;
            }
            // The top folder has depth 0, so folders at exactly kFtpMaxFolderDepth are still
            // entered and those one deeper are skipped.
            if (depth + 1 > kFtpMaxFolderDepth) {
                skip(path, kFtpSkippedDepth);
                return;
            }
            DownloadFolder(into, path, inn, 0, password, walk, id, depth + 1);
        };
        for (const auto& e : entries) {
            // A listing name that is not one plain name (a path, "..") never becomes a
            // local path: such entries are passed over.
            if (!net::IsPlainFtpName(e.Name))
                continue;
            // The root is left out so that its entries become "/name" and not "//name".
            std::string remotePath = (here == "/" ? "" : here) + "/" + e.Name;
            if (!e.IsFolder) {
                // Set before the transfer so that the handler below can name the file that broke;
                // set back afterwards so that a later error is put down to the folder.
                fetching = remotePath;
                std::string got = DownloadUnlessTooLarge(*c, e.Name, local, kFtpSupplierFileCap);
                if (!got.empty())
                    walk.stored.insert(got);
                fetching = remote;
            } else if (IsSupplierFolderName(e.Name)) {
                // The local subfolder carries the supplier's name when it is known and passes the
                // plain name check, else the name from the listing.
                std::string name = OneFolderName(WithoutQuotes(SalerNameByInn(st_, e.Name)));
                if (!net::IsPlainFtpName(name))
                    name = e.Name;
                std::string sub = local + "/" + name;
                if (!EnsureFolder(sub)) {
                    fail(remotePath, kFtpFailedLocal);
                    return false;
                }
                descend(e, remotePath, sub);
            } else if (day == 0) {
                // An entry without a date cannot be compared with the others and takes no part in
                // choosing the day.
                if (e.Modified > 0)
                    days.push_back(EntryDay(e));
            } else if (EntryDay(e) == day) {
                descend(e, remotePath, local);
            }
        }
        if (!days.empty()) {
            // The same folder again, for the newest day: no deeper, and no loop.
            int latest = *std::max_element(days.begin(), days.end());
            // Only a pass with day 0 collects days, so this second pass cannot start a third.
            // Passing `self` as `known` also means the pass no longer counts as top: its failures
            // go to Failed instead of being shown at once.
            DownloadFolder(local, remote, inn, latest, password, walk, self, depth);
        }
    } catch (const net::FtpError&) {
        fail(fetching, fetching == remote ? kFtpFailedFolder : kFtpFailedFile);
        return false;
    }
    return true;
}

// Takes the newest file with "R1_" in its name and the newest with "R2_", unpacks each into the
// local quarter folder and returns how many were put in place. A problem with one archive is shown
// and the other is still tried.
int TFtpTransfers::LoadDeclFilesFtp(const std::string& inn, const std::string& password, const std::string& folder,
                                    int year, int quarter) {
    std::string remote = "/" + FtpQuarterFolder(quarter, year);
    std::string local = DeclFilesFolder(folder, st_.CurOrg.SelfName, quarter, year);
    int count = 0;
    auto c = NewClient(Host(), FtpPort, ConnectTimeoutMs, inn, password);
    try {
        c->Connect();
        // Without the quarter folder a "Decl" found from wherever the server left us
        // would belong to no quarter at all: nothing is fetched then.
        c->ChangeDir(remote);
        EnsureFolder(local);
        ListQuietly(*c);
        c->ChangeDir("Decl");
        std::vector<net::FtpEntry> entries = ListQuietly(*c);
        std::vector<std::string> r1, r2;
        for (const auto& e : entries) {
            if (e.IsFolder)
                continue;
            // Builds the "name=date" form that IndexOfNewest reads; the name is cut out again at
            // the last '=' below.
            std::string item = e.Name + "=" + DateTimeToStr(EntryMoment(e));
            if (e.Name.find("R1_") != std::string::npos)
                r1.push_back(item);
            if (e.Name.find("R2_") != std::string::npos)
                r2.push_back(item);
        }
        std::vector<std::string> wanted;
        for (const auto* list : {&r1, &r2}) {
            int i = IndexOfNewest(*list);
            if (i >= 0)
                wanted.push_back((*list)[static_cast<std::size_t>(i)].substr(0, (*list)[i].rfind('=')));
        }
        for (const auto& e : entries) {
            if (e.IsFolder || std::find(wanted.begin(), wanted.end(), e.Name) == wanted.end())
                continue;
            // WriteDeclTL adds ".zip" to the full file name, so "R1_a.xml.zip" is expected to hold
            // "R1_a.xml". Both names become local paths, hence the check on both.
            std::string inner = Cut(e.Name, 4);
            if (!net::IsPlainFtpName(e.Name) || !net::IsPlainFtpName(inner)) {
                Show(std::string(kFtpDeclNotLoaded) + kSep + e.Name, mkError);
                continue;
            }
            std::string archive;
            try {
                archive = DownloadUnlessTooLarge(*c, e.Name, local, kFtpDeclFileCap);
            } catch (const net::FtpError&) {
                Show(std::string(kFtpDeclNotLoaded) + kSep + e.Name, mkError);
                continue;
            }
            if (archive.empty())
                continue;
            // The downloaded archive only carries the file: it goes on every way out, so a
            // file that could not be put in place leaves nothing behind.
            struct ArchiveGone {
                std::string path;
                ~ArchiveGone() {
                    std::error_code ec;
                    fs::remove(path, ec);
                }
            } archiveGone{archive};
            // Unpacking happens away from the user's folder, so an archive that turns out to be
            // damaged leaves no partial declaration there.
            shell::TempFolder temp("dravenholt-decl-");
            std::vector<std::string> got;
            // A declaration is far below the zip layer's entry cap, which refuses a bomb.
            if (temp.Path().empty() ||
                !zip::ExtractExpected(archive, temp.Path(), {inner}, &got, nullptr, zip::kMaxEntryBytes) ||
                got.empty()) {
                Show(std::string(kFtpBadArchive) + kSep + e.Name, mkError);
                continue;
            }
            if (MoveFile(temp.Path() + "/" + inner, local + "/" + inner))
                ++count;
            else
                Show(std::string(kFtpDeclNotLoaded) + kSep + e.Name, mkError);
        }
    } catch (const net::FtpError&) {
    }
    // When the connection breaks midway, the files already in place still count; a connection that
    // never came gives 0.
    return count;
}

// The steps go from cheap to costly: password, check for data, choice of folder, download. The
// user is asked for a folder only once there is something to fetch.
void TFtpTransfers::LoadSalerFilesFromInternet(FileDialogs& dialogs, Progress* bar) {
    const std::string& inn = st_.CurOrg.Inn;
    bool reached = false;
    std::string password = GetPasword(inn, &reached);
    if (password.empty()) {
        // The hint about an unreachable server is added only when no connection was made;
        // otherwise the server answered and gave no password.
        Show(reached ? std::string(kFtpNoAccess) : std::string(kFtpNoAccess) + kSep + kServerUnreachable, mkError);
        return;
    }
    std::string remote = "/" + FtpQuarterFolder(st_.CurKvart, st_.CurYear);
    int check = CheckSalerFilesFtp(remote, password, inn);
    if (check == 0) {
        Show(std::string(kFtpConnectFailed) + kSep + kServerUnreachable, mkError);
        return;
    }
    if (check == 1) {
        Show(FtpNoSalerDataText(st_.CurOrg.SelfName), mkError);
        return;
    }
    const std::string folder = SelectFolder(dialogs, kFtpChooseSalerFolder);
    if (folder.empty())
        return;
    bool ok = false;
    {
        ProgressScope scope(bar, FtpProgressCaption(st_.CurOrg.SelfName));
        ok = LoadSalerFilesFtp(inn, password, folder);
    }
    // Failures take precedence, and their message lists the skipped folders as well. If the walk
    // failed with both lists empty, DownloadFolder has already shown the reason for the top
    // folder, so nothing more is said here.
    if (!Failed.empty()) {
        std::string text = kFtpNotAllLoaded + std::to_string(Stored);
        for (const auto& failed : Failed)
            text += kSep + failed;
        for (const auto& passed : Skipped)
            text += kSep + passed;
        Show(text, mkError);
    } else if (!Skipped.empty()) {
        std::string text = kFtpFoldersSkipped;
        for (const auto& passed : Skipped)
            text += kSep + passed;
        Show(text, mkError);
    } else if (ok) {
        Show(kFtpLoaded, mkInfo);
    }
}

// Follows the same steps as the shipment load, but for the quarter and year passed in, not the
// current ones of the program state.
void TFtpTransfers::LoadDeclFilesFromInternet(FileDialogs& dialogs, Progress* bar, int kvart, int year) {
    const std::string& inn = st_.CurOrg.Inn;
    bool reached = false;
    std::string password = GetPasword(inn, &reached);
    if (password.empty()) {
        Show(reached ? std::string(kFtpNoAccess) : std::string(kFtpNoAccess) + kSep + kServerUnreachable, mkError);
        return;
    }
    int check = CheckDeclFilesFtp("/" + FtpQuarterFolder(kvart, year), password, inn);
    if (check == 0) {
        Show(std::string(kFtpConnectFailed) + kSep + kServerUnreachable, mkError);
        return;
    }
    if (check == 1) {
        Show(FtpNoDeclDataText(st_.CurOrg.SelfName), mkError);
        return;
    }
    const std::string folder = SelectFolder(dialogs, kFtpChooseDeclFolder);
    if (folder.empty())
        return;
    int count = 0;
    {
        ProgressScope scope(bar, FtpProgressCaption(st_.CurOrg.SelfName));
        count = LoadDeclFilesFtp(inn, password, folder, year, kvart);
    }
    // One text each for none, one and more than one file; problems with single archives have been
    // shown before this.
    Show(count <= 0 ? kFtpDeclNone : count == 1 ? kFtpDeclOne : kFtpDeclTwo, mkInfo);
}

} // namespace dh
