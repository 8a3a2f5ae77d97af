#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "platform/shell/Shell.h"

namespace fs = std::filesystem;
using namespace dh::shell;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *v = std::getenv(name))
            old_ = v;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(DataRoot, FromTheEnvironmentInOrder) {
    struct Case {
        std::optional<std::string> home, xdg, dh;
        std::string root;
    } cases[] = {
        {"/home/u", std::nullopt, "/data/dh/", "/data/dh"},
        {"/home/u", "/xdg", "/data/dh", "/data/dh"},
        {"/home/u", "/xdg/", std::nullopt, "/xdg"},
        {"/home/u", "/xdg", "", "/xdg"},
        {"/home/u", "relative/xdg", std::nullopt, "/home/u/.local/share"},
        {"/home/u", std::nullopt, std::nullopt, "/home/u/.local/share"},
    };
    for (const auto &c : cases) {
        EnvVar h("HOME", c.home), x("XDG_DATA_HOME", c.xdg), d("DRAVENHOLT_HOME", c.dh);
        EXPECT_EQ(PathProgramFiles(), c.root);
        EXPECT_EQ(PathProg(), c.root + "/Dravenholt/");
    }
}

TEST(TempFolder, PrivateAndRemovedWithItsContent) {
    std::string path;
    {
        TempFolder t;
        path = t.Path();
        ASSERT_FALSE(path.empty());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(path + "/a/b");
        std::ofstream(path + "/a/b/f.txt") << "x";
        TempFolder other;
        EXPECT_NE(other.Path(), path) << "a fresh folder each time, never a fixed name";
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFolder, RunFolderIsOneAndTheSame) {
    const std::string &a = RunTempFolder();
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_EQ(&RunTempFolder(), &a);
}

TEST(ProgramInfo, VersionAndFolder) {
    EXPECT_TRUE(std::regex_match(ProgramVersion(), std::regex("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")))
        << ProgramVersion();
    EXPECT_TRUE(fs::exists(ProgramFolder() + "/dh_test_platform"));
}

TEST(Spawn, ArgumentsReachTheProgramUninterpreted) {
    TempFolder t;
    const std::string odd = t.Path() + "/a;b $(echo x) `y` *";
    ASSERT_EQ(RunProgram("/usr/bin/touch", {odd}), 0);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(fs::directory_entry(odd).is_regular_file(), true);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.Path()), fs::directory_iterator()), 1);
}

TEST(Spawn, ExitStatusAndFailures) {
    EXPECT_EQ(RunProgram("/bin/true", {}), 0);
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exit 7"}), 7);
    EXPECT_EQ(RunProgram("true", {}), 0) << "looked up on PATH";
    EXPECT_EQ(RunProgram("/no/such/program", {}), -1);
    EXPECT_EQ(RunProgram("", {}), -1);
    int pid = 0;
    ASSERT_TRUE(SpawnProgram("/bin/sh", {"-c", "kill -9 $$"}, &pid));
    EXPECT_EQ(WaitProgram(pid), -1) << "killed, not exited";
}

TEST(SplitArguments, LikeACommandLine) {
    struct Case {
        const char *text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"'a \"b\"' c", {"a \"b\"", "c"}},
        {"a\\ b", {"a b"}},
        {"\"\"", {""}},
        {"--id=\"Иван Петров\"", {"--id=Иван Петров"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitArguments(c.text), c.args) << c.text;
}
