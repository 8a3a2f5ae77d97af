#pragma once
// The organisation's two databases: the declaration database "Dravenholt.dat" (keyed with
// the INN) and the reference database "Dravenholt.ref" (keyed with RefDbPassword), their
// folders, schema, creation, the upgrades run at start and the maintenance routines.
//
// Safety rules kept by every routine here:
//   - an existing database file is never overwritten or re-created; one that does not open
//     with its key is reported and left byte for byte as it was;
//   - a new database is built in a temporary file beside its final name and moved there
//     only when complete, so a failure leaves no half-made file;
//   - every write of more than one row is one transaction.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// One of the main window's connections: the file and key are set first, the database is
// opened by the first Get (as the connections of the Windows program opened lazily).
class TDbConnection {
public:
    // Closes the connection and points it at another file and key.
    void Set(const std::string& file, const std::string& key);
    void Close() { db_.Close(); }
    // The open database, opened now when needed; nullptr when it cannot be opened
    // (LastError tells why; the file is not touched).
    db::Database* Get();
    const std::string& File() const { return file_; }
    const std::string& LastError() const { return error_; }
    // Runs on the database each time the connection opens it.
    std::function<void(db::Database&)> OnOpen;

private:
    std::string file_, key_, error_;
    db::Database db_;
};

// The declaration (con1ADOCon) and reference (con2ADOCon) connections of the state,
// made on first use.
TDbConnection& MainConnection(TProgramState& st);
TDbConnection& RefConnection(TProgramState& st);

// The documented failure of database set-up at start.
inline constexpr const char* kDbSetupFailed = "Ошибка создания каталога базы данных. Программа будет закрыта.";

// Table names of each database, in creation order (Invent is added at start).
const std::vector<std::string>& MainDatabaseTables();
const std::vector<std::string>& ReferenceDatabaseTables();

// PathBackUp, PathDataBase, FileDataBase, FileRefBase and PathRef from the INN, below the
// data root (shell::PathProgramFiles). Nothing is created.
void SetOrgPaths(TProgramState& st, const std::string& inn);
// SetOrgPaths, then true when both database files exist.
bool OrgDatabasesExist(TProgramState& st, const std::string& inn);

// Points con1ADOCon at FileDataBase with the INN, then makes `file` keyed with `password`
// holding the declaration tables (Declaration, self_license, self_adres, Mail, Report,
// Rest). On an existing file the tables are added only when the file opens with the key
// and none of them exists yet; otherwise false and the file is unchanged.
bool CreateMainDatabase(TProgramState& st, const std::string& file, const std::string& password);
// The same for the reference database (Producer, Production, Saler, Saler_license) on
// con2ADOCon with FileRefBase and RefDbPassword.
bool CreateReferenceDatabase(TProgramState& st, const std::string& file, const std::string& password);

// Makes the reference database `dbFile` from the packed reference file: unpacks it with
// RefPackKey and re-keys it from RefPackKey to RefDbPassword, in a temporary file that
// becomes `dbFile` only when both steps worked. False (and nothing written) otherwise, or
// when `dbFile` exists already.
bool BuildReferenceDbFromPack(const TProgramState& st, const std::string& packFile, const std::string& dbFile);

// Start-up of an organisation whose databases are not both present: sets both
// connections, makes the folders, the declaration database and the reference database
// (from PathRef + "RefrRefs.kvq" when that exists). On a failure shows kDbSetupFailed and
// returns false: the program must end.
bool SetupDbConnections(TProgramState& st, Messenger& msg);
// Folders and empty databases where missing (the pack is not used), and a check that the
// existing files open with their keys. Same failure report as SetupDbConnections.
bool CreateOrgDbFiles(TProgramState& st, Messenger& msg);

// Amount is text from creation, so there is nothing to alter; when the column is text the
// organisation setting "LongText" is written as true. Failures are silent.
void UpgradeDeclarationAmount(TProgramState& st, OrgSettingsStore& settings);
// Brings a declaration database of an earlier layout up to the present one: the indexes
// added since are created where missing. Runs whenever con1ADOCon opens its file; a file
// that cannot be changed is left as it is (failures are silent).
void UpgradeMainDatabase(db::Database& main);
// Adds table Invent when missing. False when the database cannot be opened or written.
bool CreateInventTable(TProgramState& st);
// Rewrites the Amount texts of Declaration that hold a point ("1.5") as the program writes
// numbers ("1,5"), in one transaction. Rows without a point are untouched.
bool FixDeclAmount(db::Database& main);
// Reads the leading number of a text as Jet's VAL did: blanks anywhere are skipped, the
// point is the decimal separator, reading stops at the first other character; 0 for none.
long double JetVal(const std::string& text);

// Maintenance on closed files.
// A new empty plain database file. An existing file of that name is first moved to the name
// with its last three characters replaced by "old" (replacing such a file, read-only or not).
bool CreateJetFile(const std::string& file);
// Keys a plain file with `password`.
bool SetDbPassword(const std::string& file, const std::string& password);
// Changes the key from `oldPassword` to `newPassword`; on failure the file keeps its old key.
bool ChangeDbPassword(const std::string& file, const std::string& oldPassword, const std::string& newPassword);
// Compacts into a temporary file beside it and renames that over the original after
// success. False for a missing file (nothing is created) or any failure (original kept).
bool CompactDb(const std::string& file, const std::string& password);

// Producer-key repair on the reference database: every PK of Producer that occurs more
// than once, in ascending order, goes through ChangePKProducer; all in one transaction.
bool CleanRepProducer(db::Database& ref);
// The rows of one duplicate key: the first keeps it, each further row's INN/KPP pair gets
// the next key above the largest PK. Only rows of that duplicate key move.
bool ChangePKProducer(db::Database& ref, std::int64_t key);

} // namespace dh
