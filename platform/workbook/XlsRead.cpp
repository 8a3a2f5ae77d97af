// The program's side of .xls reading: the helper program is started with posix_spawn (the
// program has threads, so it never forks), its frames are read within a time limit fitted
// to the file's size, and the workbook it sends is rebuilt here.
#include "platform/workbook/XlsReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Reads an .xls file by running the helper on it and rebuilding the workbook from the bytes it
// sends back. ReadXls picks the helper and the time limit, ReadXlsThrough starts the process,
// takes frames from a pipe and judges how it ended, and Decode turns the payload of the 'R' frame
// into sheets. Decoding waits until the helper has exited with status 0, so a reply from a helper
// that died is not taken for a workbook. Child and Fd own the process and the pipe ends, so an
// exception leaves neither behind.
extern char **environ;

namespace dh::wb::detail {

namespace {

[[noreturn]] void Damaged(const std::string &path, const std::string &why) {
    throw WorkbookError("Файл " + path + " повреждён или не является книгой Excel (.xls): " + why);
}

// Builds the value byte by byte, so neither the machine's byte order nor the alignment of `p`
// matters: 01 02 00 00 gives 513. The cast to unsigned char stops a byte of 0x80 or more from
// being sign-extended over the higher bits.
uint32_t U32At(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

uint64_t U64At(const char *p) {
    return U32At(p) | static_cast<uint64_t>(U32At(p + 4)) << 32;
}

// A cursor over the payload of the 'R' frame. It keeps only a reference to the path and a view of
// the bytes, so both must outlive it.
class Reply {
public:
    Reply(const std::string &path, std::string_view bytes) : path_(path), b_(bytes) {}
    char Tag() { return Take(1)[0]; }
    uint32_t U32() { return U32At(Take(4)); }
    double Num() {
        double v;
        std::memcpy(&v, Take(8), 8);
        return v;
    }
    std::string Str() {
        // The length is read in a statement of its own, and Take checks it before the string is
        // built, so a false length throws instead of allocating.
        uint32_t n = U32();
        return std::string(Take(n), n);
    }

private:
    const char *Take(size_t n) {
        // `pos_` never passes the end, so the subtraction cannot wrap, and no sum with an untrue
        // length has to be formed.
        if (b_.size() - pos_ < n)
            Damaged(path_, "чтение прервано");
        const char *p = b_.data() + pos_;
        pos_ += n;
        return p;
    }
    const std::string &path_;
    std::string_view b_;
    size_t pos_ = 0;
};

// Cells belong to the last 'S' before them, and a 'T' names its text by its place among the 'U'
// entries already read, in whichever sheet they came. Only 'E' ends the loop; a payload that stops
// earlier throws from Take.
Workbook Decode(const std::string &path, std::string_view bytes) {
    Reply r(path, bytes);
    Workbook out;
    out.RemoveAllSheets();
    Sheet *sheet = nullptr;
    std::vector<SharedText> texts;
    for (;;) {
        char tag = r.Tag();
        if (tag == 'E')
            break;
        if (tag == 'S') {
            sheet = &out.AddSheet(r.Str());
            continue;
        }
        if (tag == 'U') {
            texts.emplace_back(r.Str());
            continue;
        }
        if (!sheet || (tag != 'T' && tag != 'N' && tag != 'B'))
            Damaged(path, "чтение прервано");
        int row = static_cast<int>(r.U32()), col = static_cast<int>(r.U32());
        if (tag == 'T') {
            uint32_t index = r.U32();
            if (index >= texts.size())
                Damaged(path, "чтение прервано");
            sheet->SetValue(row, col, CellValue::Text(texts[index]));
        } else if (tag == 'B') {
            sheet->SetBoolean(row, col, r.Tag() != 0);
        } else {
            double v = r.Num();
            std::string format = r.Str();
            sheet->SetNumber(row, col, v);
            if (!format.empty()) {
                CellStyle st;
                st.NumberFormat = format;
                sheet->SetStyle(row, col, st);
            }
        }
    }
    if (out.SheetCount() == 0)
        Damaged(path, "в книге нет листов");
    return out;
}

// The helper's process, killed and waited for unless it has been waited for already.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        // `pid_` is -1 once the process has been waited for. The test matters because kill with -1
        // signals every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    // Call this only before a wait, while `pid_` still names the process; Wait must follow to
    // collect it.
    void Kill() { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    // Waits until the deadline and kills the process then; false when it had to be killed.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, int &status) {
        for (;;) {
            pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return true;
            }
            // A status of -1 does not count as a normal exit, so the caller's WIFEXITED test
            // refuses the reading.
            if (got < 0 && errno != EINTR) {
                pid_ = -1;
                status = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                status = Wait();
                return false;
            }
            ::usleep(5'000);
        }
    }

private:
    pid_t pid_;
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::chrono::milliseconds XlsTimeLimit(uint64_t fileBytes) {
    // Multiplying before dividing lets part of a MiB count: 512 KiB adds 2,000 ms. The cap of 120
    // s is reached at 27.5 MiB.
    const uint64_t ms = 10'000 + fileBytes * 4'000 / (1u << 20);
    return std::chrono::milliseconds(std::min<uint64_t>(ms, 120'000));
}

std::string XlsReaderPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string beside = ec ? std::string(kXlsReaderName) : (self.parent_path() / kXlsReaderName).string();
#ifdef DH_XLS_READER_BUILT
    // The helper beside the program wins. The built one is taken only when the first cannot be
    // executed and the second can; with neither, the error shows when the start fails.
    if (::access(beside.c_str(), X_OK) != 0 && ::access(DH_XLS_READER_BUILT, X_OK) == 0)
        return DH_XLS_READER_BUILT;
#endif
    return beside;
}

Workbook ReadXlsThrough(const std::string &helper, const std::string &path, std::chrono::milliseconds limit,
                        const Workbook::Progress &progress) {
    const std::string cannot = "Не удалось прочитать файл " + path + ": ";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw WorkbookError(cannot + std::strerror(errno));
    Fd in{fds[0]}, outEnd{fds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 does not inherit close-on-exec, so it survives into the helper. It
    // has to be made before the descriptors from 3 up are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Nothing else of the program's open files goes to the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char *> argv{const_cast<char *>(helper.c_str()), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0)
        throw WorkbookError(cannot + "не запускается программа чтения " + helper + ": " + std::strerror(rc));
    Child child(pid);
    ::close(outEnd.fd);
    // The program's copy of the write end is closed so that read can report the end of the output
    // once the helper is gone. With -1 here the destructor does not close the same number again.
    outEnd.fd = -1;

    // Frames are taken as they come until the helper closes its output; the workbook's
    // frame (or the failure's) is the last.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string buf;
    size_t at = 0;
    // A view into `buf`, valid because the buffer no longer changes once `done` is set: further
    // bytes end the loop before the append, and the erase below needs `!done`.
    std::string_view result;
    std::string failure;
    bool done = false, damaged = false, timedOut = false, tooBig = false;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Tested on every round, so a helper that keeps sending small frames is stopped too. A
        // poll that times out also comes back here.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{in.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        ssize_t n = ::read(in.fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (done) {
            damaged = true; // nothing may follow the last frame
            break;
        }
        buf.append(chunk.data(), static_cast<size_t>(n));
        // A read may bring several frames or a part of one, so `at` marks the first byte not yet
        // taken. A frame is 5 bytes of head and its payload; a 'P' frame is 21 bytes.
        while (!done && buf.size() - at >= 5) {
            const char tag = buf[at];
            const uint32_t len = U32At(buf.data() + at + 1);
            // Checked on the head alone, before the payload is awaited, so a false length cannot
            // make the buffer grow towards it.
            if (len > kMaxXlsReply) {
                tooBig = true;
                break;
            }
            if (buf.size() - at - 5 < len)
                break;
            const std::string_view payload(buf.data() + at + 5, len);
            if (tag == 'P' && len == 16) {
                const uint64_t stepsDone = U64At(payload.data()), stepsTotal = U64At(payload.data() + 8);
                // The helper counts the cells it reads, no more than a file may hold.
                if (stepsDone > stepsTotal || stepsTotal > kMaxReadCells) {
                    damaged = true;
                    break;
                }
                if (progress)
                    progress(static_cast<long long>(stepsDone), static_cast<long long>(stepsTotal));
            } else if (tag == 'R') {
                result = payload;
                done = true;
            } else if (tag == 'X') {
                failure = std::string(payload);
                done = true;
            } else {
                damaged = true;
                break;
            }
            at += 5 + len;
        }
        if (tooBig || damaged)
            break;
        if (done && at != buf.size()) {
            damaged = true;
            break;
        }
        // Progress frames already taken go, so the buffer holds little more than the frame
        // that comes.
        if (!done && at > (1u << 16)) {
            buf.erase(0, at);
            at = 0;
        }
    }
    int status = 0;
    // After a broken or late stream the helper's exit is of no interest, so it is killed at once.
    // Otherwise it gets what is left of the time limit to exit.
    if (timedOut || tooBig || damaged) {
        child.Kill();
        status = child.Wait();
    } else if (!child.WaitUntil(deadline, status))
        timedOut = true;
    // The program's own reasons come before the exit status, which for a killed helper would tell
    // only of the kill. The limit is rounded up to seconds: 1,500 ms shows as 2.
    if (timedOut)
        Damaged(path, "чтение не закончилось за " + std::to_string((limit.count() + 999) / 1000) + " с");
    if (tooBig)
        Damaged(path, "слишком много данных");
    if (damaged)
        Damaged(path, "чтение прервано");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Damaged(path, "файл не читается");
    if (!failure.empty())
        throw WorkbookError(failure);
    if (!done)
        Damaged(path, "чтение прервано");
    return Decode(path, result);
}

Workbook ReadXls(const std::string &path, const Workbook::Progress &progress) {
    struct stat st {};
    // A file that stat cannot examine counts as empty and gets the minimum of 10 s.
    const uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return ReadXlsThrough(XlsReaderPath(), path, XlsTimeLimit(size), progress);
}

} // namespace dh::wb::detail
