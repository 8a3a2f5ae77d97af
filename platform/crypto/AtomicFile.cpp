#include "platform/crypto/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/TempFiles.h"

namespace dh::crypto {

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    bytes = ss.str();
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
    std::string tmp;
    int fd = shell::CreateTempFor(path, tmp);
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    int saved = errno;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error) *error = "cannot write " + path + ": " + std::strerror(saved);
    }
    return ok;
}

} // namespace dh::crypto
