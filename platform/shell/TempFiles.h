#pragma once
// The one naming scheme of the program's temporary files. A file on its way to a final
// name is written beside it as "<final name>.dh-tmp-XXXXXX" (six characters chosen by
// mkstemp) and renamed over the final name when complete, so a run that was killed midway
// leaves only names the next start recognises as its own and removes.
#include <filesystem>
#include <string>
#include <string_view>

namespace dh::shell {

inline constexpr std::string_view kTempMark = ".dh-tmp-";

// The mkstemp template of the temporary for `finalPath`.
std::string TempTemplateFor(const std::string &finalPath);

// Creates a new empty temporary for `finalPath` (mode 0600) and returns its descriptor,
// with its name in `tempPath`; -1 (errno set) when it cannot be made.
int CreateTempFor(const std::string &finalPath, std::string &tempPath);
// The same, closed: the temporary's name, empty when it cannot be made.
std::string CreateTempFileFor(const std::string &finalPath);

// True when `fileName` (a name without folder) is a temporary of this scheme: a final
// name, the mark and six characters of mkstemp's alphabet (with the "-journal", "-wal" or
// "-shm" of a database opened under that name).
bool IsTempFileName(std::string_view fileName);

// Removes from `folder` itself (not below) the regular files of this scheme last changed
// before `before`: the temporaries of runs that ended midway. The number removed.
int RemoveStaleTemps(const std::string &folder, std::filesystem::file_time_type before);

} // namespace dh::shell
