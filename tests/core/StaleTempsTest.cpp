#include "core/StaleTemps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/GlobalUtils.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"
#include "platform/workbook/Workbook.h"
#include "platform/xml/Xml.h"
#include "platform/zip/Zip.h"
#include "tests/support/Crash.h"
#include "tests/support/TempDir.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string &folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

TEST(StaleTemps, TemporaryNamesAreTold) {
    for (const char *name :
         {"Dravenholt.dat.dh-tmp-a1B2c3", "Decl_BackUp_7701234560_20240501120000.rbk.dh-tmp-Zz09aQ",
          "Dravenholt.ref.dh-tmp-abcdef-journal", "RefrRefs.kvq.dh-tmp-000000-wal"})
        EXPECT_TRUE(shell::IsTempFileName(name)) << name;
    for (const char *name : {"pack.tmp", "pack.tmp.txt", "notes.dh-tmp", "notes.dh-tmp-", ".dh-tmp-a1B2c3",
                             "a.dh-tmp-a1B2c", "a.dh-tmp-a1B2c3d", "a.dh-tmp-a1B2c!", "a.dh-tmp-a1B2c3.txt",
                             "Decl_BackUp_7701234560_20240501120000.rbk", "Dravenholt.dat-journal"})
        EXPECT_FALSE(shell::IsTempFileName(name)) << name;
}

// Each writer is killed by the file size limit while it writes, into a new file and over
// an existing one: the target keeps its old state, anything left beside it is a temporary
// of the one scheme, and the next start removes it although it lies in a user's folder.
TEST(StaleTemps, WritersKilledMidwayLeaveOnlyTemporariesOfTheScheme) {
    const std::string big(256 * 1024, 'x');
    struct Writer {
        const char *final;
        std::function<void(const std::string &)> write;
    };
    const Writer writers[] = {
        {"Decl_BackUp_7701234560_20240501120000.rbk", [&](const std::string &p) { WriteFileAtomic(p, big); }},
        {"certificate.cer", [&](const std::string &p) { crypto::WriteFileAtomic(p, big); }},
        {"Arh_7701234560_20240501120000.zip",
         [&](const std::string &p) {
             std::string noise;
             for (unsigned i = 0; noise.size() < big.size(); ++i)
                 noise += std::to_string(i * 2654435761u);
             zip::CreateArchive(p, {zip::ZipSource::Data("a.txt", noise)});
         }},
        {"Dravenholt.ini",
         [&](const std::string &p) {
             ini::IniFile f(p);
             for (int i = 0; i < 300; ++i)
                 f.WriteString("Settings", "Key" + std::to_string(i), std::string(60, 'v'));
             f.Save();
         }},
        {"R1_7701234560.xml",
         [&](const std::string &p) {
             xml::Document d = xml::Document::Create("Файл");
             for (int i = 0; i < 4000; ++i)
                 d.Root().AddChild("Строка", "текст");
             d.SaveFile(p);
         }},
        {"journal_042016.xlsx",
         [&](const std::string &p) {
             wb::Workbook book;
             for (int r = 1; r <= 3000; ++r)
                 book.First().SetText(r, 1, "строка " + std::to_string(r));
             book.SaveAs(p);
         }},
    };
    TempDataRoot root;  // the program's folder, where the records go
    for (const Writer &w : writers)
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(w.final) + (existing ? " over an existing file" : " as a new file"));
            TempDir dir;  // a folder of the user's, which the start-up clean-up never scans
            const std::string target = dir / w.final;
            if (existing)
                WriteFileBytes(target, "old");
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::signal(SIGXFSZ, SIG_DFL);
                struct rlimit limit {
                    4096, 4096
                };
                ::setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    w.write(target);
                } catch (...) {
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed midway";
            // What is left beside the target is at most a temporary of the scheme.
            for (const std::string &name : Names(dir.Path())) {
                if (name != w.final) {
                    EXPECT_TRUE(shell::IsTempFileName(name)) << name;
                }
            }
            // The next start: the records lead the clean-up to the user's folder.
            shell::RemoveRecordedTemps(fs::file_time_type::clock::now() + std::chrono::seconds(1));
            const auto left = Names(dir.Path());
            if (existing) {
                EXPECT_EQ(left, std::set<std::string>{w.final});
                EXPECT_EQ(ReadFileBytes(target), "old");
            } else {
                EXPECT_TRUE(left.empty()) << *left.begin();
            }
            EXPECT_TRUE(Names(shell::PendingRecordFolder()).empty());
        }
}

// A file replaced again and again while it is killed at spread moments holds the old or
// the new bytes every time, and the next start leaves nothing else in its folder.
TEST(StaleTemps, ReplacedFileKilledAtAnyMomentIsOldOrNew) {
    TempDataRoot root;
    TempDir dir;
    const std::string target = dir / "export_042016.dbf";
    const std::string oldBytes(300 * 1024, 'o'), newBytes(300 * 1024, 'n');
    KillAtSpreadMoments(
        15, [&] { WriteFileBytes(target, oldBytes); },
        [&](const std::function<void()> &ready) {
            ready();
            if (!shell::WriteFileReplacing(target, newBytes))
                throw std::runtime_error("not written");
        },
        [&](bool finished) {
            const std::string now = ReadFileBytes(target);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
            if (finished) {
                EXPECT_EQ(now, newBytes);
            }
            shell::RemoveRecordedTemps(fs::file_time_type::clock::now() + std::chrono::seconds(1));
            EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"export_042016.dbf"});
        });
}

TEST(StaleTemps, ReplacingOnAFullDiskFailsAndKeepsTheOldFile) {
    TempDataRoot root;
    TempDir dir;
    SmallDisk disk(dir / "disk", "1m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    const std::string target = dir / "disk/journal_042016.xlsx";
    WriteFileBytes(target, "old");
    disk.Fill();
    std::string error;
    EXPECT_FALSE(shell::WriteFileReplacing(target, std::string(64 * 1024, 'n'), 0644, &error));
    EXPECT_NE(error.find("journal_042016.xlsx"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(Names(dir / "disk"), (std::set<std::string>{"filler", "journal_042016.xlsx"}));
    EXPECT_TRUE(Names(shell::PendingRecordFolder()).empty());
}

// A run killed while it worked in its private temporary folder leaves the folder behind;
// the next start removes it. Only such folders go: the folder of a run still working, one
// whose process id now belongs to another process stays only if that process is its own,
// and folders of another naming, links and files of the name stay.
TEST(StaleTemps, FoldersOfKilledRunsGoAtTheNextStart) {
    TempDataRoot root;
    TempDir base, elsewhere;
    const char* was = std::getenv("TMPDIR");
    const std::optional<std::string> oldTmp = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TMPDIR", base.Path().c_str(), 1);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        shell::TempFolder run;
        WriteFileBytes(run.Path() + "/export.dbf.dh-tmp-a1B2c3", "half");
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Names(base.Path()).size(), 1u) << "the killed run left its folder";

    std::optional<shell::TempFolder> living(std::in_place, "dravenholt-refcheck-");
    const std::string livingName = fs::path(living->Path()).filename().string();
    // The parent's process id with a start that is not the parent's: the run that had
    // that id is gone.
    const std::string parent = std::to_string(::getppid());
    ASSERT_NE(shell::RunStartMark(::getppid()), "1");
    fs::create_directory(base / ("dravenholt-" + parent + ".1-Abc123"));
    WriteFileBytes(base / ("dravenholt-" + parent + ".1-Abc123/book.xlsx.dh-tmp-Zz09aQ"), "half");
    // Not to be touched.
    WriteFileBytes(elsewhere / "keep.txt", "keep");
    const std::set<std::string> kept = {livingName, "dravenholt-Abc123", "other-123.456-abcdef",
                                        "dravenholt-x1.2-abcdef", "dravenholt-999999.1-linkAB",
                                        "dravenholt-999998.1-fileAB"};
    fs::create_directory(base / "dravenholt-Abc123");
    fs::create_directory(base / "other-123.456-abcdef");
    fs::create_directory(base / "dravenholt-x1.2-abcdef");
    fs::create_directory_symlink(elsewhere.Path(), base / "dravenholt-999999.1-linkAB");
    WriteFileBytes(base / "dravenholt-999998.1-fileAB", "file");

    TProgramState st;
    RemoveStaleTemporaries(st, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(Names(base.Path()), kept);
    EXPECT_EQ(ReadFileBytes(elsewhere / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(living->Path()));
    living.reset();
    if (oldTmp) ::setenv("TMPDIR", oldTmp->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

} // namespace
} // namespace dh::test
