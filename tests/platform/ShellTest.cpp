/*
 * Checks the contact with the operating system: where program data lives, temporary folders, the
 * program's own version, starting other programs, and judging whether some bytes are a program for
 * this machine. SpawnProgram starts a child and hands out its pid, which WaitProgram turns into an
 * exit status; RunProgram gives that status in one call. Failures come back as false, -1 or a
 * text, not as exceptions. EnvVar changes the process environment, which all tests here share, so
 * it restores the old state when it goes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "platform/shell/Shell.h"
#include "tests/support/NativeProgram.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh::shell;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the text
    // that getenv points to.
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
    // Just the pointer is kept, so the name has to outlive the object; the uses below pass string
    // literals.
    const char *name_;
    // Without a value the variable was not set at all, and the destructor unsets it again; a
    // variable set to an empty string is a different state and is put back as such.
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
        // DRAVENHOLT_HOME comes before XDG_DATA_HOME, which comes before HOME. An empty
        // DRAVENHOLT_HOME and a relative XDG_DATA_HOME are passed over, and a trailing slash goes:
        // "/xdg/" gives "/xdg". The three objects restore the environment at the end of each pass.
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
    // The folder still holds a/b/f.txt when its object goes, so the removal has to be recursive.
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFolder, RunFolderIsOneAndTheSame) {
    const std::string &a = RunTempFolder();
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(fs::is_directory(a));
    // Equal addresses show that both calls return the same string object, not two equal ones.
    EXPECT_EQ(&RunTempFolder(), &a);
}

TEST(ProgramInfo, VersionAndFolder) {
    EXPECT_TRUE(std::regex_match(ProgramVersion(), std::regex("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")))
        << ProgramVersion();
    EXPECT_TRUE(fs::exists(ProgramFolder() + "/dh_test_platform"));
}

TEST(ProgramInfo, TheProgramFileCarriesItsVersionMark) {
    // What a received update is judged by: this very executable tells its version.
    EXPECT_EQ(MarkedVersion(dh::test::ReadFileBytes("/proc/self/exe")), ProgramVersion());
    const std::string p(kVersionMarkPrefix);
    // Built with a count, because a string made from the literal "\0" would be empty.
    const std::string z(1, '\0');
    struct Case {
        std::string bytes;
        const char *version;
    } cases[] = {
        {"ELF" + z + p + "3.2.11.0" + z + "tail", "3.2.11.0"},
        // The prefix alone (as the search for it leaves in a program), then the mark.
        {p + z + "x" + p + "4.0" + z, "4.0"},
        {p + ".1.2" + z + p + "3.2x" + z + p + "3.2.1", ""},
        {p + std::string(40, '1') + z, ""},
        {"no mark", ""},
    };
    // The search goes on after a prefix that no version follows, so "4.0" is still found. Refused
    // are a version starting with a point, one with a letter, one without the closing zero byte
    // and one of 40 digits.
    for (const Case &c : cases) EXPECT_EQ(MarkedVersion(c.bytes), c.version) << c.bytes;
}

TEST(Spawn, ArgumentsReachTheProgramUninterpreted) {
    TempFolder t;
    const std::string odd = t.Path() + "/a;b $(echo x) `y` *";
    ASSERT_EQ(RunProgram("/usr/bin/touch", {odd}), 0);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(fs::directory_entry(odd).is_regular_file(), true);
    // A single entry shows that the blanks, ';', '$( )', backticks and '*' reached touch as one
    // file name; a shell would have split or expanded them.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.Path()), fs::directory_iterator()), 1);
}

TEST(Spawn, ExitStatusAndFailures) {
    EXPECT_EQ(RunProgram("/bin/true", {}), 0);
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exit 7"}), 7);
    EXPECT_EQ(RunProgram("true", {}), 0) << "looked up on PATH";
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
    EXPECT_EQ(RunProgram("/no/such/program", {}), -1);
    EXPECT_EQ(RunProgram("", {}), -1);
    int pid = 0;
    ASSERT_TRUE(SpawnProgram("/bin/sh", {"-c", "kill -9 $$"}, &pid));
    EXPECT_EQ(WaitProgram(pid), -1) << "killed, not exited";
}

TEST(Spawn, AProgramTheSystemCannotRunFailsWithTheSystemsReason) {
    dh::test::TempDir dir;
    const std::string program = dir / "broken";
    dh::test::WriteFileBytes(program, dh::test::UnrunnableProgramBytes());
    // Without the execute bit the start would fail for lack of permission, before the content of
    // the file mattered.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    std::string error;
    int pid = 0;
    EXPECT_FALSE(SpawnProgram(program, {}, &pid, &error));
    // The reason is known as soon as SpawnProgram returns, with no need to wait for a child.
    EXPECT_EQ(error, std::strerror(ENOEXEC)); // "Exec format error"
    EXPECT_FALSE(SpawnProgram(dir / "missing", {}, nullptr, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    // Emptied so that the check after the successful start does not see the text of the failure
    // before it.
    error.clear();
    ASSERT_TRUE(SpawnProgram("/bin/true", {}, &pid, &error));
    EXPECT_EQ(WaitProgram(pid), 0);
    EXPECT_TRUE(error.empty());
}

TEST(NativeExecutable, OnlyProgramsOfThisSystemPass) {
    const std::string native = dh::test::NativeProgramBytes();
    // A 64-bit ELF header takes 64 bytes, so the 40 bytes kept in the "cut header" case end inside
    // it.
    ASSERT_GT(native.size(), 64u);
    std::string elf32 = native;
    elf32[4] = 1; // ELFCLASS32
    std::string otherOrder = native;
    // Flips the byte relative to the native one, so the case holds on machines of either byte
    // order.
    otherOrder[5] = otherOrder[5] == 1 ? 2 : 1;
    struct Case {
        const char *name;
        std::string bytes;
        bool native;
        const char *why;
    } cases[] = {
        {"this system's program", native, true, ""},
        {"one the loader refuses still looks like a program", dh::test::UnrunnableProgramBytes(), true, ""},
        {"a Windows program", "MZ\x90\x00" + std::string(200, '\0'), false, "файл не является программой ELF"},
        {"text", "updater-bytes", false, "файл не является программой ELF"},
        {"empty", "", false, "файл не является программой ELF"},
        {"a cut header", native.substr(0, 40), false, "заголовок программы ELF неполный"},
        {"32-bit", elf32, false, "программа ELF другой разрядности или порядка байтов"},
        {"other byte order", otherOrder, false, "программа ELF другой разрядности или порядка байтов"},
        {"a relocatable object", dh::test::WithElfHalf(native, 16, 1), false,
         "файл ELF не является исполняемой программой"},
        {"a core file", dh::test::WithElfHalf(native, 16, 4), false, "файл ELF не является исполняемой программой"},
        {"another processor", dh::test::ForeignProgramBytes(), false,
         "программа ELF для процессора другой архитектуры"},
    };
    for (const Case &c : cases) {
        std::string why;
        // The judgement rests on the header: a program that the loader refuses still passes, so a
        // pass does not promise that it will start. The reason stays empty on a pass.
        EXPECT_EQ(IsNativeExecutable(c.bytes, &why), c.native) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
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
    // Quotes group blanks and then vanish, in the middle of a word too. An empty pair still makes
    // an argument: "" in the text gives one empty string, while an empty text gives no arguments.
    for (const auto &c : cases)
        EXPECT_EQ(SplitArguments(c.text), c.args) << c.text;
}
