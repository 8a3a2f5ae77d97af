/*
 * Puts files in place under their final names in one step and clears away temporaries that
 * interrupted runs left behind. WriteFileReplacing opens a PendingFile, writes and commits; when
 * the constructor cannot get an unnamed file, or Commit finds the final name taken, the file gets
 * a temporary name beside the target, and a record of that target is attempted first. Discard
 * undoes whatever state is left, so failures and the destructor share it. The clean-up functions
 * scan a given folder or follow the records, and both spare files changed at or after the given
 * cut-off.
 */
#include "platform/shell/TempFiles.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/shell/Shell.h"

namespace dh::shell {

namespace fs = std::filesystem;

std::string TempTemplateFor(const std::string &finalPath) {
    return finalPath + std::string(kTempMark) + "XXXXXX";
}

int CreateTempFor(const std::string &finalPath, std::string &tempPath) {
    tempPath = TempTemplateFor(finalPath);
    // mkstemp writes the chosen characters over the X's in the string's own buffer. On failure the
    // name is emptied, because Discard unlinks whatever a non-empty temp_ names.
    int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        tempPath.clear();
    return fd;
}

std::string CreateTempFileFor(const std::string &finalPath) {
    std::string path;
    int fd = CreateTempFor(finalPath, path);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

bool IsTempFileName(std::string_view fileName) {
    constexpr std::size_t kRandom = 6;
    // A database opened under a temporary name keeps its journal beside it.
    for (std::string_view sidecar : {"-journal", "-wal", "-shm"})
        if (fileName.size() > sidecar.size() &&
            fileName.substr(fileName.size() - sidecar.size()) == sidecar) {
            fileName.remove_suffix(sidecar.size());
            break;
        }
    // At least one character must precede the mark. For "a.db.dh-tmp-Ab12Cd-wal" the suffix is cut
    // first, leaving 18 characters, so the mark is looked for at 18 - 6 - 8 = 4, right after
    // "a.db".
    if (fileName.size() <= kTempMark.size() + kRandom)
        return false;
    const std::size_t mark = fileName.size() - kRandom - kTempMark.size();
    if (fileName.substr(mark, kTempMark.size()) != kTempMark)
        return false;
    for (char c : fileName.substr(fileName.size() - kRandom))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

int RemoveStaleTemps(const std::string &folder, fs::file_time_type before) {
    int removed = 0;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing: the loop just ends and the
    // count so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        if (!IsTempFileName(p.filename().string()))
            continue;
        std::error_code fe;
        // symlink_status: a link of that name is not followed, nor removed.
        if (!fs::is_regular_file(fs::symlink_status(p, fe)))
            continue;
        const auto changed = fs::last_write_time(p, fe);
        if (fe || changed >= before)
            continue;
        if (fs::remove(p, fe))
            ++removed;
    }
    return removed;
}

} // namespace dh::shell

// --- PendingFile ----------------------------------------------------------------------

namespace dh::shell {

namespace {

std::string FolderOf(const std::string &path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, and an empty path cannot be opened as a folder, so the
    // current one is named explicitly.
    return parent.empty() ? std::string(".") : parent.string();
}

// write may take just part of the bytes, so the loop goes on with the rest until nothing is left;
// a call interrupted by a signal is repeated.
bool WriteAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, yet the callers report errno as the reason, so
            // one is supplied.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A fresh name of the scheme for `finalPath` (not created).
std::string RandomTempName(const std::string &finalPath) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(::getpid()) << 32);
    std::string name = finalPath + std::string(kTempMark);
    for (int i = 0; i < 6; ++i) {
        // The state carries over between calls, so a retry after a collision gets another name.
        // The high bits are used because the low bits of such a generator repeat quickly, and the
        // -1 leaves out the array's closing NUL.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        name += alphabet[(seed >> 33) % (sizeof alphabet - 1)];
    }
    return name;
}

} // namespace

std::string PendingRecordFolder() { return PathProg() + "pending"; }

PendingFile::PendingFile(std::string finalPath, mode_t mode) : final_(std::move(finalPath)) {
    // An unnamed file is linked in through /proc; without it only a named one will do.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds)
        fd_ = ::open(FolderOf(final_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) {
        unnamed_ = true;
        // O_TMPFILE applies the umask; the caller's mode is what the document gets.
        ::fchmod(fd_, mode);
        return;
    }
    // No unnamed files here (or no such folder): a named temporary, recorded first.
    Record();
    fd_ = CreateTempFor(final_, temp_);
    if (fd_ < 0) {
        // errno is kept before DropRecord, whose unlink may overwrite it.
        error_ = errno;
        DropRecord();
        return;
    }
    ::fchmod(fd_, mode);
}

PendingFile::~PendingFile() { Discard(); }

// May be called repeatedly, since each member is reset once dealt with. Closing an unnamed file is
// enough to free it; a named one is unlinked before its record goes, so an interruption between
// the two still leaves the record pointing at it.
void PendingFile::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    DropRecord();
}

// After a failure the file stays open with perhaps part of the bytes in it, and Commit does not
// look at error_. A caller must therefore stop at the first false, as the && chain in
// WriteFileReplacing does.
bool PendingFile::Write(std::string_view bytes) {
    if (fd_ < 0)
        return false;
    if (!WriteAllTo(fd_, bytes)) {
        error_ = errno;
        return false;
    }
    return true;
}

bool PendingFile::Record() {
    const std::string folder = PendingRecordFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string name = folder + "/record-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;  // no record: the start-up clean-up of the program's folders remains
    // The newline doubles as an end mark: RemoveRecordedTemps ignores the name in a record that
    // lacks it.
    const bool ok = WriteAllTo(fd, final_ + "\n") && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(name.c_str());
        return false;
    }
    record_ = name;
    return true;
}

void PendingFile::DropRecord() {
    if (!record_.empty())
        ::unlink(record_.c_str());
    record_.clear();
}

bool PendingFile::Commit() {
    if (fd_ < 0)
        return false;
    // The error number comes in as an argument, so it is read before Discard's own system calls
    // can change errno.
    auto fail = [&](int err) {
        error_ = err;
        Discard();
        return false;
    };
    // The contents must reach the disk before the name does, or a crash could leave the final name
    // on an incomplete file.
    if (::fsync(fd_) != 0)
        return fail(errno);
    if (unnamed_) {
        // Linked in under the final name at once when there is none yet.
        if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(fd_);
            fd_ = -1;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
        // An existing file is replaced by a rename, which needs a name: a recorded one.
        Record();
        // Up to 21 names already taken are passed over; one more collision, or another error,
        // gives up.
        for (int attempt = 0; temp_.empty(); ++attempt) {
            const std::string name = RandomTempName(final_);
            if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = name;
            else if (errno != EEXIST || attempt > 20)
                return fail(errno);
        }
    }
    // Some file systems report a write error only at close, so the result counts. fd_ is reset
    // first to keep Discard from closing the descriptor again.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        return fail(errno);
    if (std::rename(temp_.c_str(), final_.c_str()) != 0)
        return fail(errno);
    // The name now belongs to the finished file, so it is forgotten here before the destructor
    // could act on it.
    temp_.clear();
    DropRecord();
    return true;
}

bool WriteFileReplacing(const std::string &path, std::string_view bytes, mode_t mode, std::string *error) {
    PendingFile f(path, mode);
    if (f.IsOpen() && f.Write(bytes) && f.Commit())
        return true;
    if (error)
        *error = "cannot write " + path + ": " + std::strerror(f.Error());
    return false;
}

int RemoveRecordedTemps(fs::file_time_type before) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(PendingRecordFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path record = it->path();
        std::error_code fe;
        if (!fs::is_regular_file(fs::symlink_status(record, fe)))
            continue;
        const auto changed = fs::last_write_time(record, fe);
        if (fe || changed >= before)
            continue;  // a record of this run
        std::ifstream in(record, std::ios::binary);
        std::string finalPath;
        // getline reaches end of file when the closing newline is absent, which is how a
        // half-written record is told from a whole one.
        const bool complete = std::getline(in, finalPath) && !in.eof();
        in.close();
        if (complete && !finalPath.empty()) {
            const fs::path target(finalPath);
            const std::string prefix = target.filename().string() + std::string(kTempMark);
            std::error_code de;
            for (fs::directory_iterator t(FolderOf(finalPath), de), tend; !de && t != tend; t.increment(de)) {
                const std::string name = t->path().filename().string();
                // The prefix ties the file to this final name and IsTempFileName checks the tail,
                // so "a.db.dh-tmp-notes.txt" stays.
                if (name.rfind(prefix, 0) != 0 || !IsTempFileName(name))
                    continue;
                std::error_code te;
                if (!fs::is_regular_file(fs::symlink_status(t->path(), te)))
                    continue;
                const auto when = fs::last_write_time(t->path(), te);
                if (te || when >= before)
                    continue;
                if (fs::remove(t->path(), te))
                    ++removed;
            }
        }
        fs::remove(record, fe);
    }
    return removed;
}

} // namespace dh::shell
