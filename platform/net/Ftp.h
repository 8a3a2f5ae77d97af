#pragma once
// An FTP client on libcurl: passive mode, binary transfers, folder listings read with MLSD
// (LIST when the server has no MLSD), folder creation, appending uploads and downloads
// that only ever replace a file once it has arrived whole. Each client holds its own
// control connection. Every failure raises FtpError; the password is never put into a
// message or a URL.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dh::net {

class FtpError : public std::runtime_error {
public:
    enum Kind { Connect, Login, Command, Transfer, LocalFile, BadName, TooLarge };
    FtpError(Kind kind, const std::string &text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// One entry of a folder listing.
struct FtpEntry {
    std::string Name;
    bool IsFolder = false;
    std::int64_t Size = -1;
    // Modification moment as the number YYYYMMDDhhmmss; 0 when the listing gave none.
    std::int64_t Modified = 0;
    // The server's identity of the file or folder (the MLSD "unique" fact): two entries
    // with the same one are the same folder, whatever their paths. Empty when not given.
    std::string Unique;
};

// Entries of an MLSD answer; "." and ".." (cdir, pdir) are left out, as are lines that
// cannot be read and entries whose size passes 64 bits or whose moment cannot be a date
// and time of the years 1 to 9999. `listedUnique`, when given, receives the "unique" fact of the listed
// folder itself (its cdir line), or is emptied.
std::vector<FtpEntry> ParseMlsdListing(std::string_view text, std::string *listedUnique = nullptr);
// Entries of a LIST answer in the Unix ("drwxr-xr-x 2 u g 0 Mar 05 10:20 name") or the
// DOS ("03-05-24  10:20AM <DIR> name") layout. A Unix date without a year takes
// `currentYear`, or the year before when that would lie more than a day in the future
// relative to `currentMonthDay` (month * 100 + day). Lines that cannot be read, and
// entries out of range as for MLSD, are left out.
std::vector<FtpEntry> ParseListListing(std::string_view text, int currentYear, int currentMonthDay);

// A name a listing entry may have to be written locally: not empty, not "." or "..",
// no "/" or "\", no NUL, CR or LF.
bool IsPlainFtpName(std::string_view name);

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    std::string Host;
    int Port = 21;
    std::string User;
    std::string Password;
    int ConnectTimeoutMs = 15000;
    // Longest wait for an answer, and for any byte of a transfer.
    int IdleTimeoutMs = 60000;

    // Connects and logs in; the current folder is then "/".
    void Connect();
    bool Connected() const { return connected_; }
    void Disconnect();

    // Changes into `path` (absolute, or relative to the current folder); raises when the
    // server refuses. The current folder stays as it was then.
    void ChangeDir(const std::string &path);
    const std::string &CurrentDir() const { return dir_; }

    // The current folder's entries, in the server's order.
    std::vector<FtpEntry> List();
    // The "unique" fact the last List gave for the listed folder itself; empty when the
    // server gave none (or answered LIST).
    const std::string &ListedUnique() const { return listedUnique_; }
    // MKD `path` as given (absolute, or relative to the current folder).
    void MakeDir(const std::string &path);
    // Appends the file `localFile` to `remoteName` in the current folder (APPE: a
    // missing remote file is created).
    void Append(const std::string &localFile, const std::string &remoteName);
    // Downloads `remoteName` of the current folder to `localFolder`/`remoteName`,
    // overwriting. The bytes go to a temporary file in that folder, renamed over the target
    // only when the transfer ended well; on failure nothing is left. A name that is not
    // plain is refused (BadName) before anything is asked of the server. A file longer
    // than `maxBytes` (when not negative) is refused (TooLarge) as soon as the server
    // announces its size or the bytes pass the cap, and nothing of it is left.
    std::string Download(const std::string &remoteName, const std::string &localFolder, std::int64_t maxBytes = -1);

private:
    std::string Url(const std::string &folder, const std::string &name = {}) const;
    void Prepare(const std::string &url);
    void Run(const char *what);
    void NeedConnected() const;

    void *curl_ = nullptr;
    bool connected_ = false;
    std::string dir_ = "/";
    std::string listedUnique_;
    int lastCode_ = 0; // the outcome of the last request (a CURLcode)
};

} // namespace dh::net
