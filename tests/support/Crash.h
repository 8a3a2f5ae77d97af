#pragma once
// Crash checks of writers: a writer run in a forked child and killed with SIGKILL at
// spread moments, and a small file system that is full.
//
// The child is forked from the test process, which starts no threads; the writer it runs
// opens its own files (the parent closes its connections before a run and opens them again
// to check).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/OrgDatabase.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "tests/support/TempDir.h"

namespace dh::test {

// The organisation's two databases turned into plain files and their connections closed:
// deriving the keys would make the many opens of a kill test slow, and the keys play no
// part in what is committed.
inline void UsePlainDatabases(TProgramState& st) {
    for (auto [conn, key] : {std::pair{&MainConnection(st), st.CurOrg.Inn},
                             std::pair{&RefConnection(st), st.Settings.RefDbPassword}}) {
        const std::string file = conn->File();
        conn->Close();
        std::string error;
        ASSERT_TRUE(db::ChangeFileKey(file, key, "", &error)) << error;
        conn->Set(file, "");
    }
}

// The bytes of some files, laid back on demand: the old state of a kill test. Journals
// a killed writer left are removed with it (they belong to the state being replaced).
class FileSnapshot {
public:
    explicit FileSnapshot(std::vector<std::string> files) : files_(std::move(files)) {
        for (const std::string& f : files_) bytes_.push_back(ReadFileBytes(f));
    }
    void Restore() const {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            for (const char* side : {"-journal", "-wal", "-shm"}) std::filesystem::remove(files_[i] + side);
            WriteFileBytes(files_[i], bytes_[i]);
        }
    }

private:
    std::vector<std::string> files_;
    std::vector<std::string> bytes_;
};

// Runs `work` in a child. `work` calls ready() once its files are open, right before the
// writes begin; the child is killed `killAfter` later (never when negative). True when
// the child ran to its end. `took` receives the time from ready() to the child's end.
inline bool RunWriterChild(const std::function<void(const std::function<void()>& ready)>& work,
                           std::chrono::microseconds killAfter, std::chrono::microseconds* took = nullptr) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(pipeFd[0]);
        bool told = false;
        auto ready = [&] {
            if (told) return;
            told = true;
            const char c = 1;
            (void)!::write(pipeFd[1], &c, 1);
        };
        int code = 0;
        try {
            work(ready);
        } catch (...) {
            code = 3;
        }
        ready();
        ::_exit(code);
    }
    ::close(pipeFd[1]);
    char c = 0;
    while (::read(pipeFd[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(pipeFd[0]);
    const auto start = std::chrono::steady_clock::now();
    if (killAfter.count() >= 0) {
        std::this_thread::sleep_for(killAfter);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (took)
        *took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The kill test of one writer: `reset` lays out the old state, `work` runs the writer in a
// child, `check(finished)` judges the files after each run (old or new state; the new
// one when the child finished). A first run that is not killed gives the writer's length;
// the kills then fall at `kills` moments spread over it, from the very start to just past
// the end.
inline void KillAtSpreadMoments(int kills, const std::function<void()>& reset,
                                const std::function<void(const std::function<void()>&)>& work,
                                const std::function<void(bool finished)>& check) {
    using std::chrono::microseconds;
    reset();
    microseconds length{0};
    const bool finished = RunWriterChild(work, microseconds(-1), &length);
    ASSERT_TRUE(finished) << "the writer does not run to its end";
    check(true);
    const long long span = std::max<long long>(length.count(), 200);
    for (int i = 0; i < kills; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i + 1) + " of " + std::to_string(kills));
        reset();
        const microseconds at(span * 11 * i / (10 * std::max(kills - 1, 1)));
        const bool done = RunWriterChild(work, at);
        check(done);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Runs `work` in a child that sees a system temporary folder /tmp of its own: a small tmpfs
// in a private mount namespace, full but for `freeKiB`. The run's private folder lies on
// that disk too, unless `roomyRunFolder`, when it is a roomy disk of its own (a run whose
// TMPDIR is elsewhere than the full /tmp). The child works in `folder`, which it reaches
// by names relative to it also when /tmp hides it. The child's exit code is work's answer
// (0 to 100); -1 when this cannot be set up here (no right to mount).
inline int RunWithFullTemp(const std::string& folder, int freeKiB, bool roomyRunFolder,
                           const std::function<int()>& work) {
    const std::string runFolder = shell::RunTempFolder();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (runFolder.empty() || ::chdir(folder.c_str()) != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") != 0)
            ::_exit(101);
        // The run's folder as the parent made it, now on the small disk.
        std::error_code ec;
        std::filesystem::create_directories(runFolder, ec);
        if (roomyRunFolder && ::mount("tmpfs", runFolder.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0)
            ::_exit(101);
        const char* filler = "/tmp/filler";
        const int fd = ::open(filler, O_WRONLY | O_CREAT, 0600);
        if (fd < 0) ::_exit(101);
        std::string block(64 * 1024, 'f');
        off_t size = 0;
        for (std::size_t n = block.size(); n >= 1;) {
            const ssize_t w = ::write(fd, block.data(), n);
            if (w < 0) n /= 2;
            else size += w;
        }
        // tmpfs gives back whole pages: the room left is what was cut off.
        if (::ftruncate(fd, std::max<off_t>(0, size - off_t(freeKiB) * 1024)) != 0) ::_exit(101);
        ::close(fd);
        int code = 100;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 101) return -1;
    return WEXITSTATUS(status);
}

// A small tmpfs mounted over an empty folder for the life of the object; Mounted() is false
// when mounting is not permitted here.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, const std::string& size = "4m") : folder_(folder) {
        std::filesystem::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
        if (!mounted_) why_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // Fills what is left of the disk with one file, so that the next write fails.
    void Fill() {
        const std::string filler = folder_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return;
        std::string block(64 * 1024, 'f');
        for (std::size_t n = block.size(); n >= 1;) {
            if (::write(fd, block.data(), n) < 0) n /= 2;
        }
        ::close(fd);
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace dh::test
