#include "platform/shell/TempFiles.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace dh::shell {

namespace fs = std::filesystem;

std::string TempTemplateFor(const std::string &finalPath) {
    return finalPath + std::string(kTempMark) + "XXXXXX";
}

int CreateTempFor(const std::string &finalPath, std::string &tempPath) {
    tempPath = TempTemplateFor(finalPath);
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
