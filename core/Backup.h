#pragma once
// Packed backups (".rbk") of the organisation's two databases, their names in the backup
// folder and the list of restore points made from those names.
//
// A backup is the raw database file packed with the codec key (the RefDbPassword
// setting); it is taken with the connection closed, so the file holds no half-written
// transaction.
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/KeyedList.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh {

// Which database a backup holds.
enum class TBackupKind { Register, Reference };

inline constexpr const char* kRegisterBackupPrefix = "Decl_BackUp_";
inline constexpr const char* kReferenceBackupPrefix = "Refs_BackUp_";

// "Decl_BackUp_" or "Refs_BackUp_".
const char* BackupPrefix(TBackupKind kind);
// The plain file name of a backup: prefix + INN + "_" + stamp + ".rbk".
std::string BackupName(TBackupKind kind, const std::string& inn, const std::string& stamp);
// The same inside the organisation's backup folder.
std::string BackupFilePath(const TProgramState& st, TBackupKind kind, const std::string& stamp);
// The mask of one kind's backups of the organisation, with the backup folder.
std::string BackupMask(const TProgramState& st, TBackupKind kind);

// When `name` is a backup name of `kind` ("Decl_BackUp_<INN>_<14 digits>.rbk", letter case
// of the prefix and extension ignored), its INN and stamp. False for any other name.
bool ParseBackupName(std::string_view name, TBackupKind kind, std::string* inn = nullptr,
                     std::string* stamp = nullptr);

// The restore points of one database: one item per backup file of the organisation, in
// ascending name order (oldest first), as "dd/mm/yyyy hh:nn:ss - <file name>".
// `selected` becomes the last item (-1 for none). False when the folder cannot be read
// (the list is then empty).
bool ListReferenceBackups(const TProgramState& st, TStringList& items, int& selected);
bool ListRegisterBackups(const TProgramState& st, TStringList& items, int& selected);

// Finds the first " - " of `item`; when it starts at the second character or later,
// `part` is the text before it (datePart) or after it. True when that part is not blank.
bool SplitBackupItem(std::string_view item, bool datePart, std::string& part);
// The text after the first " - " of a restore-point item; empty when there is none.
std::string BackupItemFileName(std::string_view item);

// Closes the database's connection and packs its file into a new backup in the backup
// folder (made when missing) named with the clock's stamp. `made` receives the backup's
// path. A second backup within the same second replaces the first.
bool MakeDbBackup(TProgramState& st, TBackupKind kind, const Clock& clock, std::string* made = nullptr);
// MakeDbBackup with the user's messages ("Создание резервной копии ... завершено." /
// "Ошибка при создании резервной копии ...").
bool MakeDbBackupReported(TProgramState& st, TBackupKind kind, const Clock& clock, Messenger& msg);

// The database file and key of one kind.
const std::string& DbFileOf(const TProgramState& st, TBackupKind kind);
std::string DbKeyOf(const TProgramState& st, TBackupKind kind);

// Removes a folder with everything inside it; links inside are removed, never followed.
// True when the folder is gone (also when it did not exist). The root and an empty path
// are refused.
bool DeleteFolder(const std::string& folder);

} // namespace dh
