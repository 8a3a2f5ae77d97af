#include "core/StaleTemps.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/OrgSettings.h"
#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"

namespace dh {

namespace fs = std::filesystem;

int RemoveStaleTemporaries(const TProgramState &st, fs::file_time_type runStart) {
    std::vector<std::string> folders;
    if (!st.PathProg.empty()) {
        folders.push_back(st.PathProg);
        const fs::path keys = fs::path(st.PathProg) / "keys";
        folders.push_back(keys.string());
        std::error_code ec;
        for (fs::directory_iterator it(keys, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                folders.push_back(it->path().string());
    }
    folders.push_back(st.PathRef);
    if (!st.CurOrg.Inn.empty())
        folders.push_back(OrgFolder(st.CurOrg.Inn));
    folders.push_back(st.PathDataBase);
    folders.push_back(st.PathBackUp);
    // Temporaries beside the user's own files (exports, declarations) are found through
    // the records their writers left in the program's folder.
    int removed = shell::RemoveRecordedTemps(runStart);
    // The private temporary folders of runs that were killed.
    removed += shell::RemoveStaleRunFolders();
    std::set<std::string> done;
    for (const std::string &f : folders) {
        if (f.empty())
            continue;
        std::error_code ec;
        const std::string key = fs::weakly_canonical(f, ec).string();
        if (!done.insert(ec ? f : key).second)
            continue;
        removed += shell::RemoveStaleTemps(f, runStart);
    }
    return removed;
}

} // namespace dh
