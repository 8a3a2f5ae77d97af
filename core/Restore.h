#pragma once
// Bringing the organisation's databases back from backups: from a restore point, from a
// file the user picks, from a folder of backups, and from the organisation archive
// "Arh_<INN>_<stamp>.zip" (both backups and the ini at its root), which is also made here.
//
// Every replacement of a database file
//   - first unpacks the backup and checks that it opens with the database's key and
//     passes the integrity check, so a bad backup never replaces anything;
//   - then packs a raw copy of the current file (no need to open it: a damaged file is
//     the usual reason to restore) into the backup folder as
//     "Decl_Replaced_<INN>_<stamp>.rbk" / "Refs_Replaced_<INN>_<stamp>.rbk", and stops
//     when that copy cannot be made;
//   - writes the new content to a temporary file beside the database and renames it over
//     the old one, so there is never a moment without a database file.
//
// Restart: the register and reference lists in memory belong to the replaced file. Every
// routine that replaced a database returns TRestoreOutcome::RestartRequired; the caller
// must end the program (no connection may be reopened and nothing written) before any
// other work. MainDbRestored / RefDbRestored are set only for a database actually
// replaced, so the exit backup skips exactly those.
#include <string>

#include "core/Backup.h"
#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh {

enum class TRestoreOutcome {
    Cancelled,        // the user said no or picked nothing; nothing changed
    Failed,           // nothing was replaced (the user has been told, where messages apply)
    Refused,          // the files belong to another organisation or are no backups of ours
    RestartRequired,  // at least one database was replaced: end the program now
};

inline constexpr const char* kOrgIniName = "Dravenholt.ini";

// Replaces `target` (keyed with `password`) by the content of the packed `backup`,
// keeping a copy of the current file as described above. With `showMessages` the
// documented texts are shown; a failure to replace is reported in any case. True means
// the file was replaced and the program must restart. `safetyCopy` receives the copy made.
bool RestoreDbFromBackup(const TProgramState& st, TBackupKind kind, const std::string& target,
                         const std::string& backup, const std::string& password, bool showMessages, Messenger& msg,
                         const Clock& clock, std::string* safetyCopy = nullptr);

// The restore-point buttons: asks the documented question, closes the connection and
// restores the backup named by the item (a plain backup name of this organisation and
// kind in the backup folder; anything else is refused).
TRestoreOutcome RestoreFromRestorePoint(TProgramState& st, TBackupKind kind, const std::string& item,
                                        Messenger& msg, const Clock& clock);

// Restore from a file the user picks: ".rbk" is unpacked, ".dat" (and ".ref" for the
// reference database) is taken as it is; either must open with the database's key.
TRestoreOutcome RestoreMainDbFromFile(TProgramState& st, FileDialogs& dialogs, Messenger& msg, const Clock& clock);
TRestoreOutcome RestoreReferenceDbFromFile(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                           const Clock& clock);

// The organisation archive: both databases packed afresh, with the organisation ini, at
// the root of "<folder>/Arh_<INN>_<stamp>.zip". Every step is checked; on failure no
// archive is left and the error is shown. `archive` receives the path made.
bool MakeOrgArchive(TProgramState& st, const std::string& folder, Messenger& msg, const Clock& clock,
                    std::string* archive = nullptr);
// The same after the folder browser; false when cancelled or failed.
bool ArchiveOrganisation(TProgramState& st, FileDialogs& dialogs, Messenger& msg, const Clock& clock);

// Extracts from the archive only the entries with the expected plain names
// ("Decl_*.rbk", "Refs_*.rbk", "Dravenholt.ini") into `outFolder`, which must exist;
// paths, "..", absolute names and links are never written. False, with the documented
// message, when the archive cannot be read or holds none of them. `msg` may be null.
bool ExtractBackupZip(const std::string& archive, const std::string& outFolder, Messenger* msg);

// The full path of the first entry of `folder` (ascending names) whose name matches the
// mask; empty when none.
std::string FindFileByMask(const std::string& folder, const std::string& mask);

// The newest backup of `kind` in `folder` carrying `inn` (by the stamp in its name);
// empty when none. `otherInn` is set when backups of that kind for another INN exist.
std::string FindNewestBackup(const std::string& folder, TBackupKind kind, const std::string& inn,
                             bool* otherInn = nullptr);

// The INN in section "Parameters" of an ini file, accepted only as 10 or 12 digits with a
// valid check digit (it becomes a folder name); empty otherwise.
std::string ReadValidIniInn(const std::string& iniFile);

// Restore of the open organisation from a folder of backups (and its "Dravenholt.ini"
// when present). The ini and the backups must carry the organisation's INN.
TRestoreOutcome RestoreOpenOrgFromFolder(TProgramState& st, const std::string& folder, Messenger& msg,
                                         const Clock& clock);
// The same from an archive, extracted into a fresh private folder removed afterwards.
TRestoreOutcome RestoreOpenOrgFromArchive(TProgramState& st, const std::string& archive, Messenger& msg,
                                          const Clock& clock);
// The two settings-screen buttons, with their folder browser and open dialog.
TRestoreOutcome RestoreOrgFromChosenFolder(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                           const Clock& clock);
TRestoreOutcome RestoreOrgFromChosenArchive(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                            const Clock& clock);

// A new organisation restored at start from a folder holding its ini and backups: the INN
// comes from the ini (validated), the organisation paths and folders are made, the ini
// and the newest backups of that INN are installed. CurOrg.Inn and the paths are set only
// when something was restored. Returns RestartRequired when a database was installed (a
// missing one is made at the next start, as for a new organisation); the caller then
// opens the organisation from scratch.
TRestoreOutcome RestoreOrgFromFolder(TProgramState& st, const std::string& folder, Messenger& msg,
                                     const Clock& clock);

} // namespace dh
