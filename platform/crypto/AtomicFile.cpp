/*
 * Reads a whole file into memory, and passes whole-file writes on to the shell helper.
 */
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
    // An empty file sets the fail bit on `ss`, not on `f`, so it counts as read and gives empty
    // bytes. `bytes` is assigned only after this check.
    if (f.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    bytes = ss.str();
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
    return shell::WriteFileReplacing(path, bytes, mode, error);
}

} // namespace dh::crypto
