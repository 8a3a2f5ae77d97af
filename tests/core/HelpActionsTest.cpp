/*
 * Exercises file downloads, the opening of the manual and the start of the remote helper.
 * Downloads run against a real HTTP server, a child process on the loopback address, and are
 * judged by the bytes left on disk. The manual and helper tests hand in fakes that take scripted
 * answers, 1 to agree and 2 to decline, and record messages, opened items and started programs for
 * comparison. Most manual tests also replace the download by a function that notes the address,
 * while one uses the default download against the loopback server. Tests that need the server are
 * skipped when it does not come up.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/Download.h"
#include "core/GlobalUtils.h"
#include "core/HelpActions.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh;
using dh::test::FakeDesktop;
using dh::test::FakeMessenger;
using dh::test::ReadFileBytes;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// tests/tools/http_serve.py on 127.0.0.1, serving a temporary folder.
class LocalHttpServer {
public:
    LocalHttpServer() {
        const std::string script = std::string(DH_SOURCE_DIR) + "/tests/tools/http_serve.py";
        if (!shell::SpawnProgram(DH_SYSTEM_PYTHON, {script, served_.Path(), control_ / "port"}, &pid_))
            return;
        // The script reports its port through a file, polled up to 200 times at 50 ms, about 10
        // seconds in all. If nothing arrives, port_ stays empty and Up() returns false.
        for (int i = 0; i < 200 && port_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            port_ = ReadFileBytes(control_ / "port");
        }
    }
    ~LocalHttpServer() {
        // pid_ is still 0 when the start failed, and kill(0, ...) would signal the whole process
        // group, this test program included.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting collects the child, so that it has ended before the members, and with them
            // its folders, are destroyed.
            shell::WaitProgram(pid_);
        }
    }
    bool Up() const { return !port_.empty(); }
    std::string Base() const { return "http://127.0.0.1:" + port_; }
    std::string Url(const std::string &path) const { return Base() + "/" + path; }
    void Put(const std::string &name, const std::string &content) const {
        // Names may hold folders, as "UpdateDravenholt/Help_3.2.10.0.pdf" does, so these are
        // created first.
        fs::create_directories(fs::path(served_ / name).parent_path());
        WriteFileBytes(served_ / name, content);
    }

private:
    // Two folders keep the port file out of what the server offers.
    TempDir served_, control_;
    int pid_ = 0;
    std::string port_;
};

std::string Big() {
    std::string s;
    // The content is the same on every run: 200000 letters, with "a" again after each "z".
    for (int i = 0; i < 200000; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

} // namespace

// Gives each test its own server, an empty target folder and one served file. The members are
// built before SetUp runs, so content_ is ready when it is put on the server, and a skip in SetUp
// keeps the test body from running.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Up())
            GTEST_SKIP() << "the loopback HTTP server did not start";
        server_.Put("file.bin", content_);
    }
    LocalHttpServer server_;
    TempDir dir_;
    const std::string content_ = Big();
};

TEST_F(Download, FetchesIntoTheFileAndFollowsRedirects) {
    ASSERT_TRUE(DownloadFile(server_.Url("file.bin"), dir_ / "a.bin"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 200000-byte strings.
    EXPECT_TRUE(ReadFileBytes(dir_ / "a.bin") == content_);
    // The second target already exists, so this also shows that a successful download replaces old
    // content.
    WriteFileBytes(dir_ / "b.bin", "old");
    ASSERT_TRUE(DownloadFile(server_.Url("redirect/file.bin"), dir_ / "b.bin"));
    EXPECT_TRUE(ReadFileBytes(dir_ / "b.bin") == content_);
    EXPECT_EQ(GetFolderItems(dir_.Path()).size(), 2u) << "no temporary file left";
}

TEST_F(Download, FailuresLeaveTheTargetAlone) {
    const std::string target = dir_ / "keep.bin";
    WriteFileBytes(target, "previous");
    // All the addresses share one target, and its content is checked after each, so a failure that
    // truncates or removes the file shows at the address that caused it.
    for (const std::string &url : {server_.Url("missing.bin"),  // 404
                                   server_.Url("cut/file.bin"), // connection ends early
                                   server_.Url("to-file"),      // redirect out of http(s)
                                   std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
                                   std::string("http://127.0.0.1:1/x"), // nobody listening
                                   std::string("")}) {
        EXPECT_FALSE(DownloadFile(url, target)) << url;
        EXPECT_EQ(ReadFileBytes(target), "previous") << url;
    }
    EXPECT_EQ(GetFolderItems(dir_.Path()).size(), 1u) << "no temporary file left";
    // The address is good here; the target's folder is missing and is not created on the way.
    EXPECT_FALSE(DownloadFile(server_.Url("file.bin"), dir_ / "no/such/folder.bin"));
}

TEST_F(Download, ABodyPastTheCapIsRefusedAndLeavesTheTargetAlone) {
    const std::string target = dir_ / "keep.bin";
    WriteFileBytes(target, "previous");
    const std::int64_t size = static_cast<std::int64_t>(content_.size());
    // The caps are 0, 100000 and 199999 for a body of 200000 bytes. Zero means that no byte is
    // allowed, not that there is no limit.
    for (const std::int64_t cap : {std::int64_t{0}, size / 2, size - 1}) {
        EXPECT_FALSE(DownloadFile(server_.Url("file.bin"), target, cap)) << cap;
        EXPECT_EQ(ReadFileBytes(target), "previous") << cap;
    }
    EXPECT_EQ(GetFolderItems(dir_.Path()).size(), 1u) << "no temporary file left";
    // A cap equal to the size is enough, so the limit is inclusive.
    ASSERT_TRUE(DownloadFile(server_.Url("file.bin"), target, size));
    EXPECT_TRUE(ReadFileBytes(target) == content_);
}

// --- The help file -------------------------------------------------------------------

class HelpFile : public ::testing::Test {
protected:
    DownloadFunc Fake(bool ok) {
        return [this, ok](const std::string &url, const std::string &file) {
            urls_.push_back(url);
            if (ok)
                WriteFileBytes(file, "new manual");
            return ok;
        };
    }
    std::string Current() const { return dir_ / kHelpFileName; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto &s : msg_.Log)
            t.push_back(s.Text);
        return t;
    }
    TempDir dir_;
    FakeMessenger msg_;
    FakeDesktop desk_;
    std::vector<std::string> urls_;
    // Records the busy cursor calls in order: true switches it on, false off.
    std::vector<bool> busy_;
    BusyCursorFunc Busy() {
        return [this](bool b) { busy_.push_back(b); };
    }
};

TEST_F(HelpFile, CurrentManualOpensAtOnce) {
    WriteFileBytes(Current(), "manual");
    // The fake would succeed if called, so the empty urls_ below shows that no download was tried.
    OpenHelpFile(dir_.Path(), "updates.example", msg_, desk_, Fake(true));
    EXPECT_EQ(desk_.Opened, std::vector<std::string>{Current()});
    EXPECT_TRUE(msg_.Log.empty());
    EXPECT_TRUE(urls_.empty());
}

TEST_F(HelpFile, OlderManualKeptWhenTheUserDeclines) {
    WriteFileBytes(dir_ / "Help_3.2.9.0.pdf", "old manual");
    msg_.Answers = {2};
    OpenHelpFile(dir_.Path(), "updates.example", msg_, desk_, Fake(true));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Файл справки изменился. Вы хотите скачать новый файл?"});
    // Questions are logged with kind 1; the error messages further down have kind 0.
    EXPECT_EQ(msg_.Log[0].Kind, 1);
    // Declining still opens a manual, namely the older one that is on disk.
    EXPECT_EQ(desk_.Opened, std::vector<std::string>{dir_ / "Help_3.2.9.0.pdf"});
    EXPECT_TRUE(urls_.empty());
}

TEST_F(HelpFile, OlderManualReplacedByTheDownload) {
    WriteFileBytes(dir_ / "Help_3.2.9.0.pdf", "old manual");
    msg_.Answers = {1, 2}; // "Да", then whatever the notice returns
    OpenHelpFile(dir_.Path(), "updates.example", msg_, desk_, Fake(true), Busy());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Файл справки изменился. Вы хотите скачать новый файл?",
                                                 "Скачивание файла справки займет несколько минут .... "}));
    EXPECT_EQ(urls_, std::vector<std::string>{"https://updates.example/UpdateDravenholt/Help_3.2.10.0.pdf"});
    EXPECT_EQ(desk_.Opened, std::vector<std::string>{Current()});
    EXPECT_EQ(ReadFileBytes(Current()), "new manual");
    // The older manual goes once the new one has arrived; after a failed download it stays, as the
    // next test shows.
    EXPECT_FALSE(fs::exists(dir_ / "Help_3.2.9.0.pdf"));
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
}

TEST_F(HelpFile, FailedDownloadKeepsTheOlderManual) {
    WriteFileBytes(dir_ / "Help_3.2.9.0.pdf", "old manual");
    msg_.Answers = {1, 1};
    OpenHelpFile(dir_.Path(), "http://127.0.0.1:9/", msg_, desk_, Fake(false), Busy());
    // An address that brings its own scheme keeps it, and its trailing slash is not doubled.
    EXPECT_EQ(urls_, std::vector<std::string>{"http://127.0.0.1:9/UpdateDravenholt/Help_3.2.10.0.pdf"});
    // The question, the notice about the wait, then the error.
    ASSERT_EQ(msg_.Log.size(), 3u);
    EXPECT_EQ(msg_.Log[2].Text, "Ошибка загрузки справки");
    EXPECT_EQ(msg_.Log[2].Kind, 0);
    // After a failure the older manual remains on disk but is not opened in place of the new one.
    EXPECT_TRUE(desk_.Opened.empty());
    EXPECT_TRUE(fs::exists(dir_ / "Help_3.2.9.0.pdf"));
    EXPECT_EQ(busy_, (std::vector<bool>{true, false})) << "the cursor comes back on failure too";
}

TEST_F(HelpFile, NoManualAndTheUserDeclines) {
    // Another PDF does not count as an older manual, so the question is the one for a missing
    // file, not for a changed one.
    WriteFileBytes(dir_ / "Readme.pdf", "x");
    msg_.Answers = {2};
    OpenHelpFile(dir_.Path(), "updates.example", msg_, desk_, Fake(true));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Файл справки не найден, скачать файл?"});
    EXPECT_TRUE(desk_.Opened.empty());
    EXPECT_TRUE(urls_.empty());
}

TEST(HelpFileDownload, FromALoopbackUpdateSite) {
    LocalHttpServer server;
    if (!server.Up())
        GTEST_SKIP() << "the loopback HTTP server did not start";
    // The path must equal what the helper appends to the base address, or the server has nothing
    // to give.
    server.Put("UpdateDravenholt/Help_3.2.10.0.pdf", "%PDF-1.4 manual");
    TempDir dir;
    FakeMessenger msg;
    FakeDesktop desk;
    msg.Answers = {1, 1};
    // With no download function passed, the default one does the fetching.
    OpenHelpFile(dir.Path(), server.Base(), msg, desk);
    EXPECT_EQ(ReadFileBytes(dir / kHelpFileName), "%PDF-1.4 manual");
    EXPECT_EQ(desk.Opened, std::vector<std::string>{dir / kHelpFileName});
}

// --- The remote-help tool ------------------------------------------------------------

TEST(RemoteHelper, UrlOrProgramFromTheSetting) {
    TempDir dir;
    FakeMessenger msg;
    FakeDesktop desk;
    // A web address in the setting is opened as it stands, and the second address stays unused.
    RunRemoteHelper("https://get.example/qs", "https://dl.example/qs", msg, desk);
    EXPECT_EQ(desk.Opened, std::vector<std::string>{"https://get.example/qs"});

    const std::string tool = dir / "remote-helper";
    WriteFileBytes(tool, "#!/bin/sh\n");
    // The execute bit is what makes the file count as a program; the next test has one without it.
    chmod(tool.c_str(), 0755);
    RunRemoteHelper(tool, "https://dl.example/qs", msg, desk);
    // The recorded entry is the path followed by a blank, which the exact comparison needs.
    EXPECT_EQ(desk.Started, std::vector<std::string>{tool + " "});
    EXPECT_TRUE(msg.Log.empty());
}

TEST(RemoteHelper, MissingToolOffersTheDownloadPageOnly) {
    TempDir dir;
    const std::string notExecutable = dir / "helper.exe";
    WriteFileBytes(notExecutable, "MZ");
    const char *question = "Файл удаленного помощника на рабочем столе не найден, скачать файл?";
    // An empty setting, a path with no file and a file without the execute bit must all lead to
    // the same question.
    for (const std::string &tool : {std::string(), dir / "missing", notExecutable}) {
        FakeMessenger msg;
        FakeDesktop desk;
        msg.Answers = {2};
        RunRemoteHelper(tool, "https://dl.example/qs", msg, desk);
        ASSERT_EQ(msg.Log.size(), 1u) << tool;
        EXPECT_EQ(msg.Log[0].Text, question);
        EXPECT_EQ(msg.Log[0].Kind, 1);
        EXPECT_TRUE(desk.Opened.empty());
        EXPECT_TRUE(desk.Started.empty()) << "a file that is no program is never started";

        // The same fakes go into a second call. Nothing was opened after the refusal, so the
        // single entry below comes from this call.
        msg.Answers = {1};
        RunRemoteHelper(tool, "https://dl.example/qs", msg, desk);
        EXPECT_EQ(desk.Opened, std::vector<std::string>{"https://dl.example/qs"});
        EXPECT_TRUE(desk.Started.empty());
    }
    FakeMessenger msg;
    FakeDesktop desk;
    // Makes the desktop report that the page could not be opened, which must add an error message
    // after the question.
    desk.Result = false;
    msg.Answers = {1};
    RunRemoteHelper("", "https://dl.example/qs", msg, desk);
    ASSERT_EQ(msg.Log.size(), 2u);
    EXPECT_EQ(msg.Log[1].Text, "Ошибка загрузки TeamViewer");
    EXPECT_EQ(msg.Log[1].Kind, 0);
}
