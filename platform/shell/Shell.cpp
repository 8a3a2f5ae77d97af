/*
 * Finds the program's folders, makes and clears its temporary folders, reads version marks, and
 * checks and starts other programs. A temporary folder's name records its owner's process id and
 * start mark; RemoveStaleRunFolders parses that name and compares it with the process now holding
 * the id. The naming in TempFolder and the parsing in ParseRunFolderName must therefore change
 * together. Programs are started by SpawnProgram, whose child id goes to WaitProgram; RunProgram
 * joins the two.
 */
#include "platform/shell/Shell.h"

#include <elf.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <system_error>

#ifndef DH_VERSION
#define DH_VERSION "0.0.0.0"
#endif

extern char **environ;

namespace fs = std::filesystem;

namespace dh::shell {
namespace {

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Stops at one character, so the root folder "/" stays as it is.
std::string WithoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

} // namespace

std::string PathProgramFiles() {
    std::string root = Env("DRAVENHOLT_HOME");
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (root.empty()) {
        std::string xdg = Env("XDG_DATA_HOME");
        if (!xdg.empty() && xdg.front() == '/')
            root = xdg;
    }
    if (root.empty())
        root = HomeFolder() + "/.local/share";
    return WithoutTrailingSlash(root);
}

std::string PathProg() {
    return PathProgramFiles() + "/Dravenholt/";
}

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::string();
    return exe.parent_path().string();
}

// Kept in the executable as it is, since ProgramVersion reads it.
extern const char kOwnVersionMark[];
// The extern declaration above gives this constant array external linkage, which a namespace-scope
// const would otherwise lack. The literal's closing NUL is the end that MarkedVersion demands
// after the version.
const char kOwnVersionMark[] = "dravenholt-version:" DH_VERSION;

std::string ProgramVersion() {
    // Skips the prefix by its length, so the literal above must begin with exactly
    // kVersionMarkPrefix.
    return kOwnVersionMark + kVersionMarkPrefix.size();
}

std::string MarkedVersion(std::string_view bytes) {
    constexpr std::size_t kLongest = 32;
    for (std::size_t at = bytes.find(kVersionMarkPrefix); at != std::string_view::npos;
         at = bytes.find(kVersionMarkPrefix, at + 1)) {
        const std::size_t from = at + kVersionMarkPrefix.size();
        std::size_t end = from;
        // The scan may go one character past kLongest, so that a run of 33 or more digits and dots
        // is seen as too long instead of being cut to 32. A prefix without a version after it,
        // such as the search constant itself, fails the test below and the search goes on.
        while (end < bytes.size() && end - from <= kLongest &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
            ++end;
        if (end > from && end - from <= kLongest && end < bytes.size() && bytes[end] == '\0' && bytes[from] != '.')
            return std::string(bytes.substr(from, end - from));
    }
    return {};
}

std::string SystemTempFolder() {
    std::string base = Env("TMPDIR");
    std::error_code ec;
    if (base.empty() || !fs::is_directory(base, ec))
        base = "/tmp";
    return WithoutTrailingSlash(base);
}

std::string RunStartMark(int pid) {
    if (pid <= 0)
        return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    // The command name in parentheses may hold blanks and parentheses of its own; the
    // fields after it start with the state (field 3); the start time is field 22.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Twenty reads, from field 3 to field 22; the last one leaves the start time in `field`.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return {};
    return field;
}

namespace {

// A run folder's name: a prefix of "dravenholt-" and lower-case words, then
// "<pid>.<start>-" and six characters of mkdtemp. False for any other name.
bool ParseRunFolderName(std::string_view name, int &pid, std::string &start) {
    constexpr std::string_view kStem = "dravenholt-";
    constexpr std::size_t kRandom = 6;
    // The 4 stands for the shortest "<pid>.<start>-", one digit on each side of the dot:
    // "dravenholt-1.2-abcdef" has 21 characters, the least accepted.
    if (name.substr(0, kStem.size()) != kStem || name.size() < kStem.size() + kRandom + 4)
        return false;
    for (char c : name.substr(name.size() - kRandom))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    if (name[name.size() - kRandom - 1] != '-')
        return false;
    std::string_view rest = name.substr(0, name.size() - kRandom - 1);
    // A dash is certain to be found, since the stem ends with one. In
    // "dravenholt-update-4711.98765" it is at 17, so the mark is "4711.98765" and the words
    // checked below are "update-".
    const std::size_t dash = rest.rfind('-');
    const std::string_view mark = rest.substr(dash + 1);
    for (char c : rest.substr(kStem.size(), dash + 1 - kStem.size()))
        if (!(std::islower(static_cast<unsigned char>(c)) || c == '-'))
            return false;
    const std::size_t dot = mark.find('.');
    // At most nine digits may stand before the dot, which keeps std::stoi below from overflowing.
    // A second dot fails the digit check that follows.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == mark.size() || dot > 9)
        return false;
    for (std::size_t i = 0; i < mark.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(mark[i])))
            return false;
    pid = std::stoi(std::string(mark.substr(0, dot)));
    start = std::string(mark.substr(dot + 1));
    return pid > 0;
}

// The run is still there: its process id is in use by a process of the same start (or of
// a start that cannot be told).
bool RunLives(int pid, const std::string &start) {
    // Signal 0 sends nothing and just tests for the process; EPERM means that it exists but
    // belongs to another user.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const std::string now = RunStartMark(pid);
    // Doubt counts as living, so the folder is kept. With a recorded start of 98765, a process of
    // the same id that now shows 120000 is a later one, and the run is gone.
    return now.empty() || start == "0" || now == start;
}

} // namespace

int RemoveStaleRunFolders(const std::string &folder) {
    const std::string base = folder.empty() ? SystemTempFolder() : folder;
    int removed = 0;
    std::error_code ec;
    // The error_code forms end the loop on a failure to open or read the folder instead of
    // throwing.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        int pid = 0;
        std::string start;
        if (!ParseRunFolderName(it->path().filename().string(), pid, start))
            continue;
        struct stat st {};
        // lstat: a link of that name is not followed, nor removed.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (RunLives(pid, start))
            continue;
        std::error_code re;
        // On failure remove_all returns the largest unsigned value, which is also above 0, so the
        // error code must be tested too.
        if (fs::remove_all(it->path(), re) > 0 && !re)
            ++removed;
    }
    return removed;
}

// For RemoveStaleRunFolders to recognise the folder later, the prefix must be "dravenholt-",
// optionally followed by lower-case words, and end with a dash. With "dravenholt-update" the name
// would run on as "update4711", which the parser refuses.
TempFolder::TempFolder(std::string_view prefix) {
    std::string mark = RunStartMark(static_cast<int>(getpid()));
    // "0" stands for an unknown start; RunLives then goes by the process id alone.
    if (mark.empty())
        mark = "0";
    std::string tmpl = SystemTempFolder() + "/" + std::string(prefix) + std::to_string(getpid()) + "." + mark +
                       "-XXXXXX";
    // mkdtemp replaces the six X in place, so tmpl holds the final name afterwards.
    if (mkdtemp(tmpl.data())) {
        path_ = tmpl;
        owner_ = static_cast<int>(getpid());
    }
}

TempFolder::~TempFolder() {
    // A forked child that calls exit also destroys static objects such as the one in
    // RunTempFolder; without the owner test it would delete the folder its parent still uses.
    if (path_.empty() || owner_ != static_cast<int>(getpid()))
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

const std::string &RunTempFolder() {
    // Made once, on the first call. If that fails, the path stays empty for the rest of the run,
    // as there is no second try.
    static TempFolder folder;
    return folder.Path();
}

bool SpawnProgram(const std::string &program, const std::vector<std::string> &args, int *pid, std::string *error) {
    if (program.empty()) {
        if (error)
            *error = std::strerror(ENOENT);
        return false;
    }
    // The array only borrows the caller's strings, which outlive the call. It needs two extra
    // places, for the program name as argv[0] and for the closing null pointer.
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const bool search = program.find('/') == std::string::npos;
    // Both calls return the error number itself, so the message is made from rc and not from
    // errno.
    const int rc = search ? posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)
                          : posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // glibc's posix_spawn reports a failed exec of the child here, and reaps that child.
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return false;
    }
    if (pid)
        *pid = static_cast<int>(child);
    return true;
}

namespace {

// The identification bytes and the machine of the running program's own file.
struct ElfKind {
    unsigned char Class = 0, Data = 0;
    std::uint16_t Machine = 0;
    bool Known = false;
};

// Joins two bytes in the file's own order, whatever the order of this machine: 3E 00 is 0x003E in
// a little-endian file and 0x3E00 in a big-endian one.
std::uint16_t Half(const unsigned char *p, unsigned char data) {
    return data == ELFDATA2MSB ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

const ElfKind &OwnElfKind() {
    static const ElfKind kind = [] {
        ElfKind k;
        std::ifstream in("/proc/self/exe", std::ios::binary);
        // Type and machine, two bytes each, follow the identification bytes in both the 32-bit and
        // the 64-bit header, so these few bytes serve either class.
        unsigned char h[EI_NIDENT + 4] = {};
        if (in.read(reinterpret_cast<char *>(h), sizeof h) && std::memcmp(h, ELFMAG, SELFMAG) == 0) {
            k.Class = h[EI_CLASS];
            k.Data = h[EI_DATA];
            k.Machine = Half(h + EI_NIDENT + 2, k.Data);
            k.Known = true;
        }
        return k;
    }();
    return kind;
}

} // namespace

bool IsNativeExecutable(std::string_view bytes, std::string *why) {
    auto no = [why](const char *reason) {
        if (why)
            *why = reason;
        return false;
    };
    const auto *h = reinterpret_cast<const unsigned char *>(bytes.data());
    // Computed before the signature is checked, hence the size test ahead of reading the class
    // byte. Once the text is known to be at least this long, the header reads further down stay
    // within it.
    const std::size_t header = bytes.size() > EI_CLASS && h[EI_CLASS] == ELFCLASS32 ? sizeof(Elf32_Ehdr)
                                                                                  : sizeof(Elf64_Ehdr);
    if (bytes.size() < SELFMAG || std::memcmp(h, ELFMAG, SELFMAG) != 0)
        return no("файл не является программой ELF");
    if (bytes.size() < header)
        return no("заголовок программы ELF неполный");
    const ElfKind &own = OwnElfKind();
    if (!own.Known)
        return no("не удалось определить формат программ этой системы");
    if (h[EI_CLASS] != own.Class || h[EI_DATA] != own.Data || h[EI_VERSION] != EV_CURRENT)
        return no("программа ELF другой разрядности или порядка байтов");
    const std::uint16_t type = Half(h + EI_NIDENT, h[EI_DATA]);
    // Position-independent executables carry ET_DYN, so that type is accepted beside ET_EXEC;
    // object files and core dumps have other types.
    if (type != ET_EXEC && type != ET_DYN)
        return no("файл ELF не является исполняемой программой");
    if (Half(h + EI_NIDENT + 2, h[EI_DATA]) != own.Machine)
        return no("программа ELF для процессора другой архитектуры");
    return true;
}

int WaitProgram(int pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    // A child ended by a signal has no exit status and gives -1, as a failed wait does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::string &program, const std::vector<std::string> &args) {
    int pid = 0;
    if (!SpawnProgram(program, args, &pid))
        return -1;
    return WaitProgram(pid);
}

std::vector<std::string> SplitArguments(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    bool inArg = false;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Tested before the backslash, which is an ordinary character inside single quotes.
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                cur.push_back(c);
        } else if (c == '\\' && i + 1 < s.size()) {
            // A backslash that is the last character has nothing to take and is kept as itself by
            // the branches below.
            cur.push_back(s[++i]);
            inArg = true;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                cur.push_back(c);
        } else if (c == '"' || c == '\'') {
            // A quote does not end the argument, so quoted and bare pieces join: a"b c"d is the
            // single argument "ab cd".
            quote = c;
            inArg = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArg)
                out.push_back(std::move(cur));
            // The moved-from string has no specified content, so it is emptied before the next
            // argument.
            cur.clear();
            inArg = false;
        } else {
            cur.push_back(c);
            inArg = true;
        }
    }
    // Adds the last argument, which no blank ended; a quote left open simply runs to the end of
    // the text.
    if (inArg)
        out.push_back(std::move(cur));
    return out;
}

} // namespace dh::shell
