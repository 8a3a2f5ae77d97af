/*
 * Parses FTP folder listings and runs a client's requests through one libcurl handle. Connect
 * creates the handle and has to succeed before ChangeDir, List, MakeDir, Append or Download, which
 * otherwise throw. A request goes through the same steps: Prepare resets the handle and sets the
 * common options, the method adds its own, and Run performs the transfer and turns a libcurl error
 * into an FtpError. The current folder lives in dir_ on this side and is written into the URLs, so
 * it does not depend on where the server was left. List hands the collected text to the parsers,
 * which need no connection.
 */
#include "platform/net/Ftp.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/TempFiles.h"

namespace dh::net {

namespace {

// 32 MiB, that is 33554432 bytes, held in memory for one listing.
constexpr std::size_t kMaxListingBytes = 32u << 20;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

CURL *Handle(void *p) { return static_cast<CURL *>(p); }

// libcurl takes any return other than the byte count it passed as a write error and ends the
// transfer. The size is checked before appending, so the string never grows past the limit.
std::size_t CollectText(char *data, std::size_t size, std::size_t count, void *user) {
    auto *out = static_cast<std::string *>(user);
    std::size_t n = size * count;
    if (out->size() + n > kMaxListingBytes)
        return 0; // a listing this long is not a folder of ours: end the transfer
    out->append(data, n);
    return n;
}

// A download's file and how much of it the cap still allows.
struct CappedFile {
    std::FILE *File;
    std::int64_t Left; // negative: no cap
    // Tells Download that the cap ended the transfer; a failed disk write also returns a short
    // count but leaves this false.
    bool Over = false;
};

std::size_t WriteCapped(char *data, std::size_t size, std::size_t count, void *user) {
    auto *out = static_cast<CappedFile *>(user);
    const std::size_t bytes = size * count;
    if (out->Left >= 0) {
        // Left is not negative here, so the unsigned comparison is exact. With a cap of 10 and
        // blocks of 6 and 5 bytes, the first leaves 4, and the second is refused whole because 5 >
        // 4. A file of exactly 10 bytes passes.
        if (static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(out->Left)) {
            out->Over = true;
            return 0; // ends the transfer
        }
        out->Left -= static_cast<std::int64_t>(bytes);
    }
    // The item size is 1, so fwrite returns bytes, the unit libcurl compares. A full disk gives a
    // short count and ends the transfer.
    return std::fwrite(data, 1, bytes, out->File);
}

std::size_t ReadFromFile(char *data, std::size_t size, std::size_t count, void *user) {
    std::FILE *f = static_cast<std::FILE *>(user);
    std::size_t n = std::fread(data, size, count, f);
    // Zero bytes without an error is the end of the file and finishes the upload. An error after a
    // partial read is caught on the next call, since the stream's error flag stays set.
    if (n == 0 && std::ferror(f))
        return CURL_READFUNC_ABORT;
    return n * size;
}

// An empty string is not a number. The cast matters because isdigit is undefined for negative char
// values.
bool AllDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The number the digits of `s` make, when it is no more than `max`.
bool ToInt(std::string_view s, std::int64_t max, std::int64_t &out) {
    if (!AllDigits(s))
        return false;
    std::int64_t v = 0;
    for (char c : s) {
        const int d = c - '0';
        // Tested before multiplying, so v * 10 cannot overflow even when max is the largest 64-bit
        // value. With max 31, "32" fails at its second digit: 3 * 10 > 31 - 2. On failure `out`
        // keeps its old value, and callers rely on that for their defaults.
        if (v > max / 10 || v * 10 > max - d)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

constexpr std::int64_t kMaxSize = std::numeric_limits<std::int64_t>::max();

// Splits at LF, drops one CR before it and skips empty lines; a last line without LF still counts.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Splits off the next blank-separated word of `s`.
std::string_view NextWord(std::string_view &s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        s = {};
        return {};
    }
    s.remove_prefix(b);
    std::size_t e = s.find(' ');
    std::string_view w = s.substr(0, e);
    // What remains still starts with the blank after the word, so the caller decides how many
    // blanks belong to the separator and how many to a file name.
    s = e == std::string_view::npos ? std::string_view{} : s.substr(e);
    return w;
}

// Returns 1 to 12 without regard to letter case, or 0 for anything else. ParseUnixLine uses the 0
// to find out which column it is looking at.
int MonthOf(std::string_view m) {
    static const char *names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (m.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i) {
        bool same = true;
        for (int k = 0; k < 3; ++k)
            if (std::tolower(static_cast<unsigned char>(m[k])) != names[i][k])
                same = false;
        if (same)
            return i + 1;
    }
    return 0;
}

// The moment as the number YYYYMMDDhhmmss, when it is a time of a day that can be (a
// leap second included) in the years 1 to 9999.
bool Moment(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi, std::int64_t s,
            std::int64_t &out) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table, so the order of these tests matters.
    // February has 29 days here; the next test removes the 29th in common years.
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 60)
        return false;
    // 2000 and 2024 have a 29 February, 1900 and 2023 do not.
    if (mo == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)))
        return false;
    // 2024, 3, 5, 10, 20, 0 becomes 20240305102000, so moments compare in time order as plain
    // numbers.
    out = ((((y * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s;
    return true;
}

// Reads the columns from left to right and fills `e` only after every check has passed, so a
// refused line leaves it untouched for ParseDosLine.
bool ParseUnixLine(std::string_view line, int currentYear, int currentMonthDay, FtpEntry &e) {
    std::string_view rest = line;
    std::string_view perms = NextWord(rest);
    // Only folders, links and ordinary files are accepted. A heading such as "total 12" fails on
    // the length of its first word.
    if (perms.size() < 10 || std::string_view("dl-").find(perms[0]) == std::string_view::npos)
        return false;
    NextWord(rest); // links
    NextWord(rest); // owner
    std::string_view group = NextWord(rest);
    std::string_view size = NextWord(rest);
    std::string_view month = size;
    // Some servers leave out the group. In "-rw-r--r-- 1 u 512 Mar 05 10:20 a" the word read as
    // group is "512" and the one read as size is "Mar", so finding a month there shifts both back
    // by one column.
    if (MonthOf(month) == 0) {
        month = NextWord(rest);
    } else {
        size = group; // no group column
    }
    int mo = MonthOf(month);
    std::string_view day = NextWord(rest);
    std::string_view timeOrYear = NextWord(rest);
    std::int64_t d = 0;
    // `rest` must hold at least the separating blank and one character of the name.
    if (mo == 0 || !ToInt(day, 31, d) || timeOrYear.empty() || rest.size() < 2)
        return false;
    // Drops just one blank, so a name that itself begins with blanks keeps them.
    std::string_view name = rest.substr(1);
    std::int64_t y = currentYear, h = 0, mi = 0;
    if (timeOrYear.size() == 5 && timeOrYear[2] == ':') {
        if (!ToInt(timeOrYear.substr(0, 2), 23, h) || !ToInt(timeOrYear.substr(3), 59, mi))
            return false;
        // With currentMonthDay 305, "Mar 06" (306) keeps the current year and "Mar 07" (307) takes
        // the year before. The day of slack allows for a server whose clock or time zone is ahead.
        if (mo * 100 + d > currentMonthDay + 1)
            --y;
    } else if (!ToInt(timeOrYear, 9999, y)) {
        return false;
    }
    std::int64_t bytes = -1, modified = 0;
    // A size column that is not a number leaves the size unknown (-1), but a number too large for
    // 64 bits drops the line.
    if (AllDigits(size) && !ToInt(size, kMaxSize, bytes))
        return false;
    if (!Moment(y, mo, d, h, mi, 0, modified))
        return false;
    // A link is listed as "name -> target"; only the name is kept, and the entry does not count as
    // a folder.
    if (perms[0] == 'l') {
        std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos)
            name = name.substr(0, arrow);
    }
    e.Name = std::string(name);
    e.IsFolder = perms[0] == 'd';
    e.Size = bytes;
    e.Modified = modified;
    return true;
}

// Columns are date (month first), time, then "<DIR>" or the size, then the name. As in
// ParseUnixLine, `e` is written only once the whole line has been accepted.
bool ParseDosLine(std::string_view line, FtpEntry &e) {
    std::string_view rest = line;
    std::string_view date = NextWord(rest);
    std::string_view time = NextWord(rest);
    std::string_view kind = NextWord(rest);
    if (date.size() < 8 || date[2] != '-' || date[5] != '-' || time.size() < 6 || rest.size() < 2)
        return false;
    std::int64_t mo = 0, d = 0, year = 0;
    std::string_view y = date.substr(6);
    if (!ToInt(date.substr(0, 2), 12, mo) || !ToInt(date.substr(3, 2), 31, d) || !ToInt(y, 9999, year))
        return false;
    // Two-digit years split at 70: "24" gives 2024 and "99" gives 1999. Four-digit years are taken
    // as they are.
    if (y.size() == 2)
        year += year < 70 ? 2000 : 1900;
    // h:mm or hh:mm, then AM or PM.
    std::size_t colon = time.find(':');
    std::int64_t h = 0, mi = 0;
    // For "10:20AM" the colon is at 2, the hour is "10", the minutes are "20" and "AM" is left for
    // the next check. At least two characters must follow the colon, which keeps the substr calls
    // below in range.
    if (colon == std::string_view::npos || colon > 2 || time.size() - colon - 1 < 2 ||
        !ToInt(time.substr(0, colon), 12, h) || !ToInt(time.substr(colon + 1, 2), 59, mi))
        return false;
    std::string_view ampm = time.substr(colon + 3);
    const bool pm = ampm == "PM" || ampm == "pm";
    if (!pm && ampm != "AM" && ampm != "am")
        return false;
    // Twelve counts as zero before PM adds its 12 hours: 12:05AM becomes 0:05 and 12:05PM stays
    // 12:05.
    if (h == 12)
        h = 0;
    if (pm)
        h += 12;
    const bool folder = kind == "<DIR>";
    std::int64_t bytes = -1, modified = 0;
    if (!folder && !ToInt(kind, kMaxSize, bytes))
        return false;
    if (!Moment(year, mo, d, h, mi, 0, modified))
        return false;
    // The size column is padded: the name starts after the run of blanks.
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    e.IsFolder = folder;
    e.Size = bytes;
    e.Name = std::string(rest.substr(start));
    e.Modified = modified;
    return true;
}

// FTP commands end at CR LF, and a C string ends at NUL, so a path with any of these could not
// reach the server as one whole argument. The explicit length 3 keeps the NUL in the search set.
bool HasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The components of an absolute path, with "." and ".." resolved.
std::vector<std::string> Components(const std::string &path) {
    // "/a/./b/../c" gives a, c. Empty parts from doubled slashes vanish, and ".." at the root is
    // ignored.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!out.empty())
                out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        i = j + 1;
    }
    return out;
}

// From "/a/b", the path "../c" gives "/a/c", "/x" gives "/x", and an empty path gives "/a/b"
// again. The result starts with "/" and has no trailing slash unless it is the root.
std::string JoinPath(const std::string &dir, const std::string &path) {
    std::string full = !path.empty() && path[0] == '/' ? path : dir + "/" + path;
    std::string out;
    for (const auto &c : Components(full))
        out += "/" + c;
    return out.empty() ? "/" : out;
}

} // namespace

// In "type=file;size=5; a b.txt" the first blank ends the facts and everything after it is the
// name, further blanks included. One out-of-range size or moment drops the whole line.
std::vector<FtpEntry> ParseMlsdListing(std::string_view text, std::string *listedUnique) {
    std::vector<FtpEntry> out;
    if (listedUnique)
        listedUnique->clear();
    for (std::string_view line : Lines(text)) {
        std::size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp + 1 >= line.size())
            continue;
        std::string_view facts = line.substr(0, sp);
        FtpEntry e;
        e.Name = std::string(line.substr(sp + 1));
        std::string type;
        bool readable = true;
        while (!facts.empty()) {
            std::size_t semi = facts.find(';');
            std::string_view fact = facts.substr(0, semi);
            facts = semi == std::string_view::npos ? std::string_view{} : facts.substr(semi + 1);
            std::size_t eq = fact.find('=');
            if (eq == std::string_view::npos)
                continue;
            std::string key(fact.substr(0, eq));
            for (char &c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value = fact.substr(eq + 1);
            if (key == "type") {
                for (char c : value)
                    type.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            } else if (key == "size" && AllDigits(value)) {
                // A value that is not all digits never gets here and leaves the size at -1; only a
                // number past 64 bits makes the line unreadable.
                readable = readable && ToInt(value, kMaxSize, e.Size);
            } else if (key == "modify" && value.size() >= 14 && AllDigits(value.substr(0, 14))) {
                // YYYYMMDDhhmmss, all digits already.
                auto two = [&](std::size_t at) {
                    std::int64_t v = 0;
                    ToInt(value.substr(at, 2), 99, v);
                    return v;
                };
                std::int64_t year = 0;
                ToInt(value.substr(0, 4), 9999, year);
                // Only the first 14 characters are used, so a fraction of a second after them is
                // ignored.
                readable = readable && Moment(year, two(4), two(6), two(8), two(10), two(12), e.Modified);
            } else if (key == "unique") {
                e.Unique = std::string(value);
            }
        }
        if (!readable)
            continue;
        // Has to come before the next test, which skips the cdir line.
        if (type == "cdir" && listedUnique)
            *listedUnique = e.Unique;
        if (type == "cdir" || type == "pdir" || type.empty())
            continue;
        // Any type other than "dir" is listed as not a folder; a line with no type was skipped
        // above.
        e.IsFolder = type == "dir";
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<FtpEntry> ParseListListing(std::string_view text, int currentYear, int currentMonthDay) {
    std::vector<FtpEntry> out;
    for (std::string_view line : Lines(text)) {
        FtpEntry e;
        // The Unix layout is tried first. Lines that fit neither layout, such as headings, are
        // passed over without an error.
        if (ParseUnixLine(line, currentYear, currentMonthDay, e) || ParseDosLine(line, e)) {
            if (e.Name == "." || e.Name == "..")
                continue;
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Append and Download check this before building a URL or a local path, so the name stays a single
// path component.
bool IsPlainFtpName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

FtpClient::FtpClient() {
    // A function-local static is initialised once, at the first client, even when several threads
    // create clients together.
    static CurlGlobal global;
    (void)global;
}

FtpClient::~FtpClient() { Disconnect(); }

// May be called repeatedly and on a client that never connected. Host, user and timeouts stay, so
// Connect can be called again.
void FtpClient::Disconnect() {
    if (curl_)
        curl_easy_cleanup(Handle(curl_));
    curl_ = nullptr;
    connected_ = false;
    dir_ = "/";
}

std::string FtpClient::Url(const std::string &folder, const std::string &name) const {
    // An IPv6 address contains colons and needs brackets to be told apart from the port.
    std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    // "%2F" makes the first folder change go to the server's root, so the path is absolute
    // whatever the login folder is.
    std::string url = "ftp://" + host + ":" + std::to_string(Port) + "/%2F";
    // Each component is escaped by itself, so the slashes between them remain separators. Folder
    // "/a b/c" with name "f.txt" ends as "/%2Fa%20b/c/f.txt".
    auto escape = [&](const std::string &part) {
        char *e = curl_easy_escape(Handle(curl_), part.c_str(), static_cast<int>(part.size()));
        std::string s = e ? e : "";
        curl_free(e);
        return s;
    };
    std::vector<std::string> parts = Components(folder);
    for (std::size_t i = 0; i < parts.size(); ++i)
        url += (i == 0 ? "" : "/") + escape(parts[i]);
    // The closing slash makes libcurl treat the URL as a folder when no name follows.
    url += "/";
    if (!name.empty())
        url += escape(name);
    return url;
}

// The reset clears what the previous request set, such as NOBODY, UPLOAD or a custom command, so a
// method must set its own options after this call. libcurl copies the strings, so a temporary URL
// may be passed.
void FtpClient::Prepare(const std::string &url) {
    CURL *c = Handle(curl_);
    // A reset keeps the connection cache of the handle: the control connection stays.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
    // Rounded up to whole seconds: 60000 ms gives 60 and 1500 ms gives 2. A positive timeout
    // therefore never becomes 0, which libcurl would not treat as a short limit.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((IdleTimeoutMs + 999) / 1000));
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the idle time; a slow but moving transfer has no overall limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((IdleTimeoutMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr); // passive
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // binary
}

void FtpClient::Run(const char *what) {
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL *c = Handle(curl_);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    CURLcode rc = curl_easy_perform(c);
    // Kept because FtpError carries only a broad kind; Download needs the exact code to recognise
    // a file that is too large.
    lastCode_ = rc;
    // errbuf lives on this stack frame, so the handle must forget it before the function returns.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return;
    std::string text = std::string(what) + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
    FtpError::Kind kind = FtpError::Transfer;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
        // The same codes mean a failed connection while Connect is still running and a broken
        // transfer afterwards.
        kind = connected_ ? FtpError::Transfer : FtpError::Connect;
        break;
    case CURLE_LOGIN_DENIED:
        kind = FtpError::Login;
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_UPLOAD_FAILED:
        kind = FtpError::Command;
        break;
    default:
        break;
    }
    throw FtpError(kind, text);
}

void FtpClient::NeedConnected() const {
    if (!connected_ || !curl_)
        throw FtpError(FtpError::Connect, "FTP: нет подключения к серверу");
}

void FtpClient::Connect() {
    Disconnect();
    curl_ = curl_easy_init();
    if (!curl_)
        throw FtpError(FtpError::Connect, "FTP: libcurl не создал соединение");
    Prepare(Url("/"));
    // No body is transferred: the request only logs in and enters the root folder.
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    try {
        Run("FTP: подключение к серверу");
    } catch (...) {
        // Frees the handle, so a failed Connect leaves the client in the same state as before any
        // connection.
        Disconnect();
        throw;
    }
    // Set only after Run, which relies on the false value to report failures here as Connect
    // errors.
    connected_ = true;
}

void FtpClient::ChangeDir(const std::string &path) {
    NeedConnected();
    if (HasLineBreak(path))
        throw FtpError(FtpError::BadName, "FTP: недопустимое имя папки");
    std::string target = JoinPath(dir_, path);
    Prepare(Url(target));
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    Run("FTP: переход в папку");
    // Reached only when Run did not throw, so a refused change keeps the old folder.
    dir_ = target;
}

std::vector<FtpEntry> FtpClient::List() {
    NeedConnected();
    std::string text;
    Prepare(Url(dir_));
    curl_easy_setopt(Handle(curl_), CURLOPT_CUSTOMREQUEST, "MLSD");
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEDATA, &text);
    // Cleared before the request, so the value of an earlier folder does not survive when LIST has
    // to be used.
    listedUnique_.clear();
    try {
        Run("FTP: MLSD");
        return ParseMlsdListing(text, &listedUnique_);
    } catch (const FtpError &) {
        // A server without MLSD answers 500; its LIST is read instead.
    }
    // The failed attempt may have left part of an answer here. The Prepare that follows also
    // removes the MLSD command, so libcurl sends its usual LIST.
    text.clear();
    Prepare(Url(dir_));
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEDATA, &text);
    Run("FTP: LIST");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 is passed as 2024 and 305.
    return ParseListListing(text, tm.tm_year + 1900, (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

void FtpClient::MakeDir(const std::string &path) {
    NeedConnected();
    if (path.empty() || HasLineBreak(path))
        throw FtpError(FtpError::BadName, "FTP: недопустимое имя папки");
    std::string cmd = "MKD " + path;
    curl_slist *quote = curl_slist_append(nullptr, cmd.c_str());
    // libcurl keeps a pointer to the list without copying it, so the guard has to hold it until
    // the request is over.
    std::unique_ptr<curl_slist, void (*)(curl_slist *)> guard(quote, curl_slist_free_all);
    Prepare(Url(dir_));
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, quote);
    Run("FTP: создание папки");
    // Detaches the list from the handle before the guard frees it.
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, nullptr);
}

void FtpClient::Append(const std::string &localFile, const std::string &remoteName) {
    NeedConnected();
    if (!IsPlainFtpName(remoteName))
        throw FtpError(FtpError::BadName, "FTP: недопустимое имя файла");
    std::FILE *f = std::fopen(localFile.c_str(), "rb");
    if (!f)
        throw FtpError(FtpError::LocalFile, "FTP: не удается открыть файл " + localFile);
    // Closes the local file on every way out, including when Run throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> guard(f, std::fclose);
    struct stat sb {};
    if (::fstat(::fileno(f), &sb) != 0)
        throw FtpError(FtpError::LocalFile, "FTP: не удается прочитать файл " + localFile);
    Prepare(Url(dir_, remoteName));
    CURL *c = Handle(curl_);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_APPEND, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    // Gives libcurl the length to expect, taken from the open file itself rather than from its
    // path.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(sb.st_size));
    Run("FTP: передача файла");
}

// The bytes pass through WriteCapped into a temporary file, which is flushed, synced, closed and
// then renamed to the target. Each failure on the way removes the temporary file, so an existing
// target stays as it was until the rename.
std::string FtpClient::Download(const std::string &remoteName, const std::string &localFolder, std::int64_t maxBytes) {
    NeedConnected();
    if (!IsPlainFtpName(remoteName))
        throw FtpError(FtpError::BadName, "FTP: недопустимое имя файла на сервере");
    std::string target = localFolder + "/" + remoteName;
    std::string temp;
    int fd = shell::CreateTempFor(target, temp);
    if (fd < 0)
        throw FtpError(FtpError::LocalFile, "FTP: не удается создать файл в папке " + localFolder);
    std::FILE *f = ::fdopen(fd, "wb");
    // Without a stream the descriptor is still ours to close; once fdopen succeeds, fclose closes
    // it too.
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw FtpError(FtpError::LocalFile, "FTP: не удается создать файл в папке " + localFolder);
    }
    CappedFile out{f, maxBytes};
    try {
        Prepare(Url(dir_, remoteName));
        curl_easy_setopt(Handle(curl_), CURLOPT_WRITEFUNCTION, WriteCapped);
        curl_easy_setopt(Handle(curl_), CURLOPT_WRITEDATA, &out);
        // Refuses a file by its announced size, before any data. WriteCapped covers servers that
        // announce none, and a cap of 0, which this option takes as no limit.
        if (maxBytes >= 0)
            curl_easy_setopt(Handle(curl_), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        try {
            Run("FTP: загрузка файла");
        } catch (const FtpError &) {
            // Refused by the size the server announced, or by the bytes that came.
            if (out.Over || lastCode_ == CURLE_FILESIZE_EXCEEDED)
                throw FtpError(FtpError::TooLarge, "FTP: файл " + remoteName + " больше допустимых " +
                                                       std::to_string(maxBytes) + " байт и не загружен");
            throw;
        }
        // The data must be on disk before the rename, or a crash could leave the final name on an
        // incomplete file.
        if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)
            throw FtpError(FtpError::LocalFile, "FTP: ошибка записи файла " + target);
    } catch (...) {
        std::fclose(f);
        ::unlink(temp.c_str());
        throw;
    }
    // mkstemp made the file private; a downloaded file gets the usual rights.
    ::fchmod(fd, 0644);
    // Closing can still report a write error, so it is checked before the target is replaced. The
    // rights are set above because the descriptor is gone after this.
    if (std::fclose(f) != 0) {
        ::unlink(temp.c_str());
        throw FtpError(FtpError::LocalFile, "FTP: ошибка записи файла " + target);
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first, because unlink may change errno before the message is built.
        int err = errno;
        ::unlink(temp.c_str());
        throw FtpError(FtpError::LocalFile, "FTP: не удается записать файл " + target + ": " + std::strerror(err));
    }
    return target;
}

} // namespace dh::net
