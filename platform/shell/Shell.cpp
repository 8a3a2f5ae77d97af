#include "platform/shell/Shell.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

std::string ProgramVersion() {
    return DH_VERSION;
}

TempFolder::TempFolder(std::string_view prefix) {
    std::string base = Env("TMPDIR");
    std::error_code ec;
    if (base.empty() || !fs::is_directory(base, ec))
        base = "/tmp";
    std::string tmpl = WithoutTrailingSlash(base) + "/" + std::string(prefix) + "XXXXXX";
    if (mkdtemp(tmpl.data())) {
        path_ = tmpl;
        owner_ = static_cast<int>(getpid());
    }
}

TempFolder::~TempFolder() {
    if (path_.empty() || owner_ != static_cast<int>(getpid()))
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

const std::string &RunTempFolder() {
    static TempFolder folder;
    return folder.Path();
}

bool SpawnProgram(const std::string &program, const std::vector<std::string> &args, int *pid) {
    if (program.empty())
        return false;
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)
                          : posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return false;
    if (pid)
        *pid = static_cast<int>(child);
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
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                cur.push_back(c);
        } else if (c == '\\' && i + 1 < s.size()) {
            cur.push_back(s[++i]);
            inArg = true;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                cur.push_back(c);
        } else if (c == '"' || c == '\'') {
            quote = c;
            inArg = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArg)
                out.push_back(std::move(cur));
            cur.clear();
            inArg = false;
        } else {
            cur.push_back(c);
            inArg = true;
        }
    }
    if (inArg)
        out.push_back(std::move(cur));
    return out;
}

} // namespace dh::shell
