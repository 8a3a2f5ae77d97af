#pragma once
// The database layer: encrypted SQLite files through SQLCipher.
//
// Every connection made here
//   - is keyed (an empty key means a plain file) and proves at open that the key is right
//     and that the library really is SQLCipher (PRAGMA cipher_version), so a wrong key is
//     an error at Open and never a silently empty database;
//   - has the collation RUNOCASE and the functions UPPER, LOWER and LIKE replaced by
//     versions that fold Cyrillic letters as well as Latin ones. SQLite's own NOCASE and
//     UPPER know only ASCII. The collation is not used in table definitions (other tools
//     opening the file would not know it); write `col = :v COLLATE RUNOCASE` or
//     `UPPER(col) = UPPER(:v)` where a comparison must ignore letter case.
//
// Values always travel as named parameters (":PK"); SQL text is never built from data.
// Table and column names handed to the helpers below must be plain identifiers.
//
// Errors: Statement and Transaction throw DbError (the edge of the library); Database's
// own helpers return false and leave the text in LastError(). Routines built on this
// layer catch DbError and report failure their own way.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dh::db {

class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }  // the SQLite result code, 0 when none

private:
    int code_;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing file with `key`. False when the file is missing, the key is wrong
    // (or the file is no database), or the library has no cipher; nothing is written then.
    bool Open(const std::string& file, const std::string& key);
    // Creates a new, empty, keyed file. False when a file of that name already exists:
    // an existing file is never overwritten here.
    bool Create(const std::string& file, const std::string& key);
    // Opens another connection to `other`'s file with its key, read-only, for a reader on a
    // thread of its own (a connection is only ever used by the thread that opened it). The
    // key is not derived again. False when `other` is not open, or has a transaction open
    // (its writes would not be seen here), or the file does not open.
    bool OpenReaderOf(const Database& other);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& FileName() const { return file_; }
    const std::string& LastError() const { return error_; }
    sqlite3* Handle() const { return db_; }

    // Runs one or more statements without parameters (schema text). False on failure.
    bool Exec(const std::string& sql);
    // Runs `sql` and throws DbError on failure.
    void ExecOrThrow(const std::string& sql);

    // Changes the key in place; on failure the file keeps its old key. An empty new key
    // is refused (SQLCipher cannot decrypt in place; use ExportTo for a plain copy).
    bool Rekey(const std::string& newKey);
    // Writes a complete copy of this database, keyed with `key`, into `target`, which must
    // not exist or be empty.
    bool ExportTo(const std::string& target, const std::string& key);
    // PRAGMA integrity_check says "ok".
    bool IntegrityCheck();

    bool TableExists(const std::string& table);
    std::vector<std::string> TableNames();
    // Declared type of a column, upper-cased ("TEXT(10)"); nullopt when no such column.
    std::optional<std::string> ColumnType(const std::string& table, const std::string& column);

    // MAX(column)+1 over the table, 1 for an empty table. With textKeysAsNumbers the
    // stored texts are compared as whole numbers (text keys "9" and "10" give 11, not 10);
    // a text that is no number counts as 0. Throws DbError on a bad name or query.
    std::int64_t MaxPkPlus1(const std::string& table, const std::string& column, bool textKeysAsNumbers = false);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int Changes() const;
    std::int64_t LastInsertRowId() const;

    // True while a Transaction or JointTransaction of this connection is open. SQLite may
    // end such a transaction itself when a write fails (a full disk, an I/O error); every
    // further statement is then refused with DbError (Exec gives false) instead of being
    // committed on its own.
    bool InTransaction() const { return inTransaction_; }

private:
    friend class JointTransaction;
    friend class Transaction;
    friend class Statement;
    // The transaction this connection opened has been ended by SQLite.
    bool TransactionLost() const;
    bool Connect(const std::string& file, const std::string& key, int flags);
    bool KeyAndRead(const std::string& file, const std::string& key, int flags);
    bool Fail(const std::string& what);

    sqlite3* db_ = nullptr;
    std::string file_;
    std::string key_;        // kept for attaching this file to another connection
    bool borrowed_ = false;  // the connection belongs to another Database
    bool inTransaction_ = false;
    std::string error_;
};

// A prepared statement. Parameters are named (":PK", ":DeclType") and are bound by name;
// binding a name the statement lacks throws, so a typo is found at once.
class Statement {
public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& name, const std::string& value);
    Statement& Bind(const std::string& name, const char* value);
    Statement& Bind(const std::string& name, std::int64_t value);
    Statement& Bind(const std::string& name, int value) { return Bind(name, static_cast<std::int64_t>(value)); }
    Statement& Bind(const std::string& name, double value);
    Statement& BindNull(const std::string& name);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool Step();
    // Runs the statement to its end (for statements that return no rows).
    void Exec();
    // Ready to run again; bindings stay unless ClearBindings.
    void Reset();
    void ClearBindings();

    int ColumnCount() const;
    std::string ColumnName(int i) const;
    // Index of a result column by name (case-insensitive), -1 when absent.
    int ColumnIndex(const std::string& name) const;
    bool IsNull(int i) const;
    // How the column's value is stored, as typeof() names it; asked before any accessor
    // converts the value.
    enum class Storage { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };
    Storage StorageOf(int i) const;
    std::string Text(int i) const;  // NULL gives ""
    // The column's text without a copy, valid until the next Step, Reset or conversion
    // of the same column by another accessor; NULL gives "".
    std::string_view TextView(int i) const;
    std::int64_t Int(int i) const;
    double Double(int i) const;
    // A column of the current row, found once for both its storage and its text, where
    // StorageOf finds it again and TextView twice: a pass over a large table asks a few
    // dozen of them per row. StorageOf and TextView give what the statement's own give,
    // and TextView's text is valid as theirs is. The column is SQLite's unprotected value:
    // read it only on the thread that steps the statement, while nothing else uses the
    // statement's connection (the pass's connections are each their thread's own).
    class Column {
    public:
        Storage StorageOf() const;  // asked before TextView, which may convert the value
        std::string_view TextView() const;

    private:
        friend class Statement;
        explicit Column(void* value) : value_(value) {}
        void* value_;  // the sqlite3_value, whose declaration differs between SQLite versions
    };
    Column At(int i) const;
    std::string Text(const std::string& column) const { return Text(Need(column)); }
    std::int64_t Int(const std::string& column) const { return Int(Need(column)); }
    double Double(const std::string& column) const { return Double(Need(column)); }
    bool IsNull(const std::string& column) const { return IsNull(Need(column)); }

private:
    int Param(const std::string& name) const;
    int Need(const std::string& column) const;
    void Check(int rc, const char* what) const;

    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One transaction: BEGIN IMMEDIATE at construction, ROLLBACK at destruction unless
// Commit ran. Every write of more than one row goes through one of these, and memory is
// updated only after Commit returned.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

// One transaction of a user action that writes two files: `other`'s file is attached to
// `db`'s connection with its own key (SQLCipher keys each attached file separately), so
// that one COMMIT covers both; SQLite's super-journal makes that commit atomic across the
// files. Other() is a Database running on that same connection: statements written for
// `other` reach the attached file, since an unqualified table name that `db`'s own file
// lacks is looked up in the attached one. The two files must therefore share no table
// name. While the object lives, every read and write of `other`'s file for the action goes
// through Other() (a write through `other` itself would wait for this transaction).
// BEGIN IMMEDIATE at construction; ROLLBACK unless Commit ran; the file is detached again
// when the object goes. Throws DbError when the file cannot be attached or the
// transaction cannot begin.
class JointTransaction {
public:
    JointTransaction(Database& db, const Database& other);
    ~JointTransaction();
    JointTransaction(const JointTransaction&) = delete;
    JointTransaction& operator=(const JointTransaction&) = delete;
    Database& Other() { return view_; }
    void Commit();

private:
    Database& db_;
    Database view_;
    bool done_ = false;
};

// True for a plain SQL identifier ([A-Za-z_][A-Za-z0-9_]*).
bool IsIdentifier(const std::string& name);

// Compacts `file` (keyed with `key`) into a temporary file in the same folder and renames
// it over the original only after the copy is complete; on any failure the original is
// untouched and the temporary file removed. False when the file is missing.
bool CompactFile(const std::string& file, const std::string& key, std::string* error = nullptr);

// Changes the key of a closed file: from `oldKey` to `newKey`; either may be empty (a plain
// file). On failure the file keeps its old key and contents.
bool ChangeFileKey(const std::string& file, const std::string& oldKey, const std::string& newKey,
                   std::string* error = nullptr);

} // namespace dh::db
