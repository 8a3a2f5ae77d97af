#include "core/StaleTemps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/GlobalUtils.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/TempFiles.h"
#include "platform/workbook/Workbook.h"
#include "platform/xml/Xml.h"
#include "platform/zip/Zip.h"
#include "tests/support/TempDir.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string &folder) {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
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

// Each writer is killed by the file size limit while it writes: what it leaves beside the
// final name must be a temporary of the one scheme, and the clean-up removes it.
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
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.final);
        TempDir dir;
        const std::string target = dir / w.final;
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
        const auto left = Names(dir.Path());
        std::string listed;
        for (const std::string &n : left)
            listed += n + " ";
        ASSERT_EQ(left.size(), 1u) << listed;
        const std::string name = *left.begin();
        EXPECT_EQ(name.rfind(std::string(w.final) + ".dh-tmp-", 0), 0u) << name;
        EXPECT_TRUE(shell::IsTempFileName(name)) << name;
        // A later run: the file was changed before it started.
        EXPECT_EQ(
            shell::RemoveStaleTemps(dir.Path(), fs::file_time_type::clock::now() + std::chrono::seconds(1)),
            1);
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

} // namespace
} // namespace dh::test
