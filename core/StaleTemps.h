#pragma once
// The temporaries a run that ended midway (killed during a backup, restore, year close,
// database creation, settings save, table pack or workbook save) left beside the files it
// was writing, removed at the next start.
#include <filesystem>

#include "core/ProgramState.h"

namespace dh {

// Removes the temporaries of the program's naming scheme (platform/shell/TempFiles.h) last
// changed before `runStart` from the folders the program writes: the program folder, its
// key store and containers, the reference folder, and the current organisation's folder
// with its database and backup folders; and, wherever they lie, the temporaries whose
// final names a writer recorded in the program's folder (shell::RemoveRecordedTemps); and
// the private temporary folders of runs that no longer live (shell::RemoveStaleRunFolders).
// Nothing else is touched. The number removed.
int RemoveStaleTemporaries(const TProgramState &st, std::filesystem::file_time_type runStart);

} // namespace dh
