/*
 * Opens SQLCipher database files and runs SQL on them through thin wrappers over the SQLite C API.
 * A Database holds the connection, its file and the key that opened it; Statement and the two
 * transaction types work on that connection and must not outlive it. Connect keys a file, proves
 * the key with a read and adds the text functions. Exec and the opening methods report failure by
 * false and error_, while Statement and the transactions throw DbError. Compacting a file, or
 * changing to or from a plain one, writes a copy beside the original and renames it over.
 */
#include "platform/db/Database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "platform/db/KeyDerivation.h"
#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

#ifndef SQLITE_HAS_CODEC
#error "the database layer needs SQLCipher (SQLITE_HAS_CODEC)"
#endif

namespace dh::db {

namespace fs = std::filesystem;

namespace {

// Said for a statement on a connection whose transaction SQLite has already rolled back.
constexpr const char* kTransactionLost = "the transaction was rolled back after an earlier error";

// The text must be fetched before its length: the first call may convert the value to UTF-8, and
// the byte count is that of the converted form. SQL NULL gives an empty view. The view is good
// only while SQLite keeps the value, here for the length of the function call.
std::string_view ArgText(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

int RuNoCase(void*, int n1, const void* s1, int n2, const void* s2) {
    return text::CompareText(std::string_view(static_cast<const char*>(s1), static_cast<std::size_t>(n1)),
                             std::string_view(static_cast<const char*>(s2), static_cast<std::size_t>(n2)));
}

void UpperFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string out = text::UpperCase(ArgText(argv[0]));
    // SQLITE_TRANSIENT makes SQLite copy the result, as `out` ends with this function.
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void LowerFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string out = text::LowerCase(ArgText(argv[0]));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// LIKE with '%' and '_' that ignores the case of Cyrillic letters too.
bool LikeMatch(const std::u32string& p, std::size_t pi, const std::u32string& s, std::size_t si, char32_t esc) {
    while (pi < p.size()) {
        char32_t c = p[pi];
        // Tested before the wildcards, so an escaped '%' or '_' is compared as a plain character.
        // An escape that ends the pattern has nothing to protect and is matched literally further
        // down.
        if (esc && c == esc && pi + 1 < p.size()) {
            if (si >= s.size() || text::UpperChar(s[si]) != text::UpperChar(p[pi + 1])) return false;
            pi += 2;
            ++si;
            continue;
        }
        if (c == U'%') {
            while (pi < p.size() && p[pi] == U'%') ++pi;
            // A trailing '%' accepts whatever is left, including nothing.
            if (pi == p.size()) return true;
            // Tries the rest of the pattern at each later position. For "м%а" against "МОСКВА" the
            // 'м' takes index 0, then the tail "а" fails at 1 to 4 and matches at 5, where both
            // strings end.
            for (std::size_t k = si; k <= s.size(); ++k)
                if (LikeMatch(p, pi, s, k, esc)) return true;
            return false;
        }
        if (si >= s.size()) return false;
        if (c != U'_' && text::UpperChar(c) != text::UpperChar(s[si])) return false;
        ++pi;
        ++si;
    }
    // Without a closing '%' the pattern has to use up the whole text.
    return si == s.size();
}

void LikeFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // like(pattern, text[, escape])
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    char32_t esc = 0;
    if (argc == 3) {
        std::u32string e = text::ToU32(ArgText(argv[2]));
        // Counted in code points, not bytes, so a Cyrillic letter can serve as the escape.
        if (e.size() != 1) return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        esc = e[0];
    }
    sqlite3_result_int(ctx, LikeMatch(text::ToU32(ArgText(argv[0])), 0, text::ToU32(ArgText(argv[1])), 0, esc) ? 1 : 0);
}

// These belong to a connection, not to the file, so each new connection needs them: SQL that names
// RUNOCASE fails without it. Defining "like" with two and three arguments replaces the built-in
// that the LIKE operator calls, with and without ESCAPE.
bool RegisterHelpers(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_collation_v2(db, "RUNOCASE", SQLITE_UTF8, nullptr, RuNoCase, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, UpperFunc, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, LowerFunc, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "like", 2, flags, nullptr, LikeFunc, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "like", 3, flags, nullptr, LikeFunc, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Identifiers cannot be bound as parameters, so they go into the SQL text. IsIdentifier admits
// only ASCII letters, digits and '_', hence no quote can end the name early; anything else throws.
std::string Quote(const std::string& ident) {
    if (!IsIdentifier(ident)) throw DbError("not a plain identifier: " + ident);
    return "\"" + ident + "\"";
}

// A new empty file beside `file`, for copies renamed over it.
std::string MakeTempBeside(const std::string& file) { return shell::CreateTempFileFor(file); }

// The caller renames the file next. Without the sync a power loss could leave the new name on data
// that never reached the disk.
bool SyncFile(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Moves a finished copy over the original, keeping the original's permissions.
bool ReplaceWith(const std::string& temp, const std::string& file, std::string& error) {
    struct stat st {};
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640. If the original
    // cannot be examined, the copy keeps its own mode.
    if (stat(file.c_str(), &st) == 0) chmod(temp.c_str(), st.st_mode & 07777);
    if (!SyncFile(temp) || std::rename(temp.c_str(), file.c_str()) != 0) {
        error = std::string("cannot replace the file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool IsIdentifier(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A digit is accepted from the second character on: "t1" passes, "1t" does not.
        bool ok = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// --- Database -------------------------------------------------------------------------

Database::~Database() { Close(); }

void Database::Close() {
    // A borrowed handle belongs to another Database and is only forgotten. sqlite3_close_v2 puts
    // off the real close while statements on the connection are still unfinalised. error_ is left
    // alone, so a message outlives the close.
    if (db_ && !borrowed_) sqlite3_close_v2(db_);
    db_ = nullptr;
    borrowed_ = false;
    file_.clear();
    WipeKey(key_);
}

bool Database::Fail(const std::string& what) {
    error_ = what;
    // The message lives in the connection and must be copied before the close. SQLite usually
    // hands out a handle even when opening fails, and that one needs closing too.
    if (db_) {
        error_ += ": ";
        error_ += sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    file_.clear();
    return false;
}

namespace {

// The salt SQLCipher keeps at the start of an existing file, empty when there is none yet;
// `empty` tells a file with no byte yet (a temporary made to be filled), which is keyed as new.
std::string FileSalt(const std::string& file, bool& empty) {
    std::string salt(kSqlCipherSaltSize, '\0');
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t got = ::pread(fd, salt.data(), salt.size(), 0);
    ::close(fd);
    // Zero bytes mark a file to be keyed as new. A shorter file than the salt also returns an
    // empty string but leaves `empty` false, so Connect falls back to the passphrase. If the file
    // cannot be opened, `empty` is not touched.
    empty = got == 0;
    if (got != static_cast<ssize_t>(salt.size())) return {};
    return salt;
}

}  // namespace

bool Database::Connect(const std::string& file, const std::string& key, int flags) {
    Close();
    error_.clear();
    // The file is keyed with the raw key derived here (the same key SQLCipher would derive
    // from the passphrase, only quicker): an existing file's from its salt, a new file's from
    // a new salt it takes. Should that not read the file, the passphrase is given as it is.
    std::string raw;
    if (!key.empty()) {
        // A file opened with CREATE is new. For others FileSalt may still set `fresh`, when the
        // file exists but has no bytes.
        bool fresh = (flags & SQLITE_OPEN_CREATE) != 0;
        std::string salt = fresh ? std::string() : FileSalt(file, fresh);
        if (fresh) salt = NewSqlCipherSalt();
        if (!salt.empty()) raw = SqlCipherRawKey(key, salt, fresh);
    }
    // With an empty key or no salt, `raw` is empty and the raw attempt is skipped; the call below
    // then opens with `key` as given, which for an empty one means a plain file.
    bool ok = !raw.empty() && KeyAndRead(file, raw, flags);
    if (!ok) {
        WipeKey(raw);
        if (!KeyAndRead(file, key, flags)) return false;
    }
    if (!RegisterHelpers(db_)) {
        WipeKey(raw);
        return Fail("cannot register the text functions");
    }
    // Milliseconds: a call that meets a lock keeps trying for about five seconds before it reports
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    file_ = file;
    // Kept for attaching this file to another connection: the raw key spares that the
    // derivation too.
    key_ = ok ? raw : key;
    WipeKey(raw);
    return true;
}

bool Database::KeyAndRead(const std::string& file, const std::string& key, int flags) {
    // This also clears file_ and wipes key_, so the arguments must not be this object's own
    // fields, and callers set both only after success.
    Close();
    error_.clear();
    // A connection is only ever used by the thread that opened it: it needs no lock of its
    // own around every call, which a pass over a million rows would take a few dozen times
    // per row.
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return Fail("cannot open " + file);
    // The key has to be given before anything touches the file. This call does not test it: a
    // wrong key is accepted here and shows up at the schema read below.
    if (!key.empty() && sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        return Fail("cannot set the key");
    // Without a cipher the key above would be ignored and the file written in clear.
    {
        sqlite3_stmt* st = nullptr;
        bool cipher = false;
        if (sqlite3_prepare_v2(db_, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(st, 0);
            cipher = v && *v;
        }
        sqlite3_finalize(st);
        if (!cipher) return Fail("the database library has no cipher");
    }
    // Reading the schema is the first access that decrypts a page: a wrong key fails here.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail("cannot read " + file + " with its key");
    return true;
}

bool Database::Open(const std::string& file, const std::string& key) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        Close();
        error_ = "no such database file: " + file;
        return false;
    }
    // Without the CREATE flag SQLite will not make a missing file, even if it vanished after the
    // check above.
    return Connect(file, key, SQLITE_OPEN_READWRITE);
}

bool Database::OpenReaderOf(const Database& other) {
    // KeyAndRead closes this object first, which would wipe the very file name and key it was
    // asked to use.
    if (&other == this) return false;
    Close();
    if (!other.db_ || other.file_.empty()) {
        error_ = "database not open";
        return false;
    }
    // A second connection sees committed data only, so it would miss what the open transaction has
    // written.
    if (!sqlite3_get_autocommit(other.db_)) {
        error_ = "the database has a transaction open";
        return false;
    }
    // The key kept by Connect is normally the raw one, so another reader opens without deriving it
    // again.
    if (!KeyAndRead(other.file_, other.key_, SQLITE_OPEN_READONLY)) return false;
    if (!RegisterHelpers(db_)) return Fail("cannot register the text functions");
    sqlite3_busy_timeout(db_, 5000);
    file_ = other.file_;
    key_ = other.key_;
    return true;
}

bool Database::Create(const std::string& file, const std::string& key) {
    std::error_code ec;
    if (fs::exists(file, ec)) {
        Close();
        error_ = "the file exists already: " + file;
        return false;
    }
    return Connect(file, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Some errors, such as a full disk, make SQLite roll back by itself and return to autocommit while
// inTransaction_ still says otherwise. Statements run after that would each commit on their own,
// so Exec and Step refuse them.
bool Database::TransactionLost() const { return inTransaction_ && db_ && sqlite3_get_autocommit(db_); }

bool Database::Exec(const std::string& sql) {
    if (!db_) {
        error_ = "database not open";
        return false;
    }
    if (TransactionLost()) {
        error_ = kTransactionLost;
        return false;
    }
    char* msg = nullptr;
    // The text may hold several statements. They run in order up to the first that fails, and
    // without a transaction the earlier ones stay in effect.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        error_ = msg ? msg : "SQL error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

void Database::ExecOrThrow(const std::string& sql) {
    if (!Exec(sql)) throw DbError(error_, db_ ? sqlite3_errcode(db_) : 0);
}

bool Database::Rekey(const std::string& newKey) {
    if (!db_) {
        error_ = "database not open";
        return false;
    }
    if (newKey.empty()) {
        error_ = "an empty key cannot be set in place";
        return false;
    }
    if (sqlite3_rekey(db_, newKey.data(), static_cast<int>(newKey.size())) != SQLITE_OK) {
        error_ = std::string("rekey failed: ") + sqlite3_errmsg(db_);
        return false;
    }
    // OpenReaderOf and JointTransaction open the file again with key_, so it must follow the
    // change.
    key_ = newKey;
    return true;
}

bool Database::ExportTo(const std::string& target, const std::string& key) {
    if (!db_) {
        error_ = "database not open";
        return false;
    }
    try {
        {
            // A new copy takes a new salt with its key derived here, as Create does.
            std::string attachKey = key;
            std::error_code ec;
            // Checked before ATTACH, which may create the file. An existing target, such as the
            // empty temporary of CompactFile, gets the passphrase itself.
            if (!key.empty() && !fs::exists(target, ec)) {
                const std::string salt = NewSqlCipherSalt();
                if (!salt.empty()) attachKey = SqlCipherRawKey(key, salt, true);
            }
            Statement a(*this, "ATTACH DATABASE :file AS dh_export KEY :key");
            // The alias is fixed, so a second export on this connection needs the DETACH below to
            // have run. The inner block finalises this statement before the copy starts.
            a.Bind(":file", target).Bind(":key", attachKey).Exec();
            WipeKey(attachKey);
        }
        // SQLCipher's function copies schema and data of the main database into the attached one.
        bool ok = Exec("SELECT sqlcipher_export('dh_export')");
        std::string err = error_;
        Exec("DETACH DATABASE dh_export");
        // The DETACH may overwrite error_; the caller should see why the export failed.
        error_ = err;
        return ok;
    } catch (const DbError& e) {
        error_ = e.what();
        return false;
    }
}

bool Database::IntegrityCheck() {
    try {
        Statement st(*this, "PRAGMA integrity_check");
        // A sound file yields the single row "ok"; otherwise the rows describe problems, so the
        // first one decides.
        if (st.Step() && st.Text(0) == "ok") return true;
        error_ = "integrity check failed";
    } catch (const DbError& e) {
        error_ = e.what();
    }
    return false;
}

// NOCASE folds ASCII letters only. Views do not count, and an SQL failure throws instead of giving
// false.
bool Database::TableExists(const std::string& table) {
    Statement st(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE");
    st.Bind(":name", table);
    return st.Step();
}

std::vector<std::string> Database::TableNames() {
    std::vector<std::string> out;
    // The pattern leaves out SQLite's internal tables such as sqlite_sequence.
    Statement st(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.Step()) out.push_back(st.Text(0));
    return out;
}

std::optional<std::string> Database::ColumnType(const std::string& table, const std::string& column) {
    Statement st(*this, "PRAGMA table_info(" + Quote(table) + ")");
    while (st.Step())
        if (text::SameText(st.Text("name"), column)) return text::UpperCase(st.Text("type"));
    return std::nullopt;
}

std::int64_t Database::MaxPkPlus1(const std::string& table, const std::string& column, bool textKeysAsNumbers) {
    std::string col = Quote(column);
    // Text compares character by character: for the keys "9" and "10" a plain MAX picks "9" and
    // would give 10, which is taken. The cast makes it 10 and the result 11.
    std::string expr = textKeysAsNumbers ? "MAX(CAST(" + col + " AS INTEGER))" : "MAX(" + col + ")";
    Statement st(*this, "SELECT " + expr + " FROM " + Quote(table));
    // MAX over an empty table still returns one row, holding NULL, so numbering starts at 1.
    // Nothing reserves the number: call this in the transaction that inserts the row.
    if (!st.Step() || st.IsNull(0)) return 1;
    return st.Int(0) + 1;
}

int Database::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }
std::int64_t Database::LastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// --- Statement ------------------------------------------------------------------------

Statement::Statement(Database& db, const std::string& sql) : db_(db) {
    if (!db.Handle()) throw DbError("database not open");
    // Only the first statement in `sql` is compiled; text after it is ignored.
    int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db.Handle());
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError(msg, rc);
    }
    // Blank or comment-only SQL compiles without error but yields no statement.
    if (!stmt_) throw DbError("empty statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc, const char* what) const {
    if (rc != SQLITE_OK) throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_.Handle()), rc);
}

int Statement::Param(const std::string& name) const {
    // The prefix is part of a parameter's name in SQLite: "file" is looked up as ":file", while
    // ":file" or "@file" is used as given.
    std::string n = (!name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$')) ? name : ":" + name;
    int i = sqlite3_bind_parameter_index(stmt_, n.c_str());
    // Indexes start at 1 and 0 means not found, so a misspelt name throws instead of leaving the
    // parameter NULL.
    if (i == 0) throw DbError("no parameter " + n + " in the statement");
    return i;
}

Statement& Statement::Bind(const std::string& name, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may end before Step.
    // The overload below depends on this, as it passes a temporary.
    Check(sqlite3_bind_text(stmt_, Param(name), value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}
// `value` must not be null; BindNull is there for that.
Statement& Statement::Bind(const std::string& name, const char* value) { return Bind(name, std::string(value)); }
Statement& Statement::Bind(const std::string& name, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, Param(name), value), "bind");
    return *this;
}
Statement& Statement::Bind(const std::string& name, double value) {
    Check(sqlite3_bind_double(stmt_, Param(name), value), "bind");
    return *this;
}
Statement& Statement::BindNull(const std::string& name) {
    Check(sqlite3_bind_null(stmt_, Param(name)), "bind");
    return *this;
}

bool Statement::Step() {
    // Checked on each row, so a loop over a result also stops once the transaction is gone.
    if (db_.TransactionLost()) throw DbError(kTransactionLost, SQLITE_ABORT);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, which readies the statement for another run.
    std::string msg = sqlite3_errmsg(db_.Handle());
    sqlite3_reset(stmt_);
    throw DbError(msg, rc);
}

void Statement::Exec() {
    // Result rows are discarded; running to the end is what completes the statement.
    while (Step()) {
    }
}

// Needed before binding again: SQLite refuses new values on a statement that has been stepped and
// not reset. The old values survive a reset; ClearBindings turns them into NULL.
void Statement::Reset() { sqlite3_reset(stmt_); }
void Statement::ClearBindings() { sqlite3_clear_bindings(stmt_); }

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::ColumnName(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}
// Case is ignored and the first match wins, so of two equally named columns in a join the left one
// is found. -1 means none.
int Statement::ColumnIndex(const std::string& name) const {
    for (int i = 0; i < ColumnCount(); ++i)
        if (text::SameText(ColumnName(i), name)) return i;
    return -1;
}
int Statement::Need(const std::string& column) const {
    int i = ColumnIndex(column);
    if (i < 0) throw DbError("no column " + column + " in the result");
    return i;
}
// Ask this or StorageOf before reading the column as text: a read may convert the value, after
// which SQLite no longer defines its type.
bool Statement::IsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
namespace {

Statement::Storage StorageOfType(int type) {
    switch (type) {
    case SQLITE_INTEGER: return Statement::Storage::Integer;
    case SQLITE_FLOAT: return Statement::Storage::Real;
    case SQLITE_TEXT: return Statement::Storage::Text;
    case SQLITE_BLOB: return Statement::Storage::Blob;
    default: return Statement::Storage::Null;
    }
}

}  // namespace

Statement::Storage Statement::StorageOf(int i) const { return StorageOfType(sqlite3_column_type(stmt_, i)); }
std::string Statement::Text(int i) const {
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}
// Points into SQLite's memory without a copy: the view ends with the next Step, Reset or the
// statement itself. Use Text to keep the value.
std::string_view Statement::TextView(int i) const {
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}
// SQLite converts as needed: NULL gives 0 and the text "12abc" gives 12, so IsNull is the way to
// tell NULL from zero.
std::int64_t Statement::Int(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::Double(int i) const { return sqlite3_column_double(stmt_, i); }
// The result refers to the current row and must not be used after the next Step or Reset.
Statement::Column Statement::At(int i) const { return Column(sqlite3_column_value(stmt_, i)); }
Statement::Storage Statement::Column::StorageOf() const {
    return StorageOfType(sqlite3_value_type(static_cast<sqlite3_value*>(value_)));
}
std::string_view Statement::Column::TextView() const {
    auto* value = static_cast<sqlite3_value*>(value_);
    const unsigned char* p = sqlite3_value_text(value);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// --- Transaction ----------------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock now, so a busy file shows up here and not halfway through the
    // work.
    db_.ExecOrThrow("BEGIN IMMEDIATE");
    // Set only after BEGIN succeeded: when a constructor throws, its destructor does not run and
    // nothing would clear the flag.
    db_.inTransaction_ = true;
}

Transaction::~Transaction() {
    // Goes straight to SQLite, because Exec would refuse after a lost transaction and would
    // replace error_. If SQLite has already rolled back, the statement fails without effect.
    if (!done_ && db_.Handle()) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.inTransaction_ = false;
}

void Transaction::Commit() {
    // If COMMIT throws, done_ stays false and the destructor rolls back.
    db_.ExecOrThrow("COMMIT");
    done_ = true;
    db_.inTransaction_ = false;
}

// --- JointTransaction -----------------------------------------------------------------

namespace {
constexpr const char* kJointAlias = "dh_joint";
}

JointTransaction::JointTransaction(Database& db, const Database& other) : db_(db) {
    if (!db.Handle() || !other.Handle()) throw DbError("database not open");
    {
        // The other file joins this connection, so one BEGIN and one COMMIT cover both files.
        // `other` keeps its own connection, and a lock held there can make the BEGIN below fail as
        // busy.
        Statement a(db, std::string("ATTACH DATABASE :file AS ") + kJointAlias + " KEY :key");
        a.Bind(":file", other.file_).Bind(":key", other.key_).Exec();
    }
    try {
        db.ExecOrThrow("BEGIN IMMEDIATE");
    } catch (...) {
        // The destructor does not run after a throw here, so the attached file has to be released
        // by hand.
        db.Exec(std::string("DETACH DATABASE ") + kJointAlias);
        throw;
    }
    // view_ is a second Database on the same handle: statements made through it run inside this
    // transaction. borrowed_ keeps its Close from closing the handle.
    view_.db_ = db.Handle();
    view_.borrowed_ = true;
    view_.file_ = other.file_;
    db_.inTransaction_ = view_.inTransaction_ = true;
}

JointTransaction::~JointTransaction() {
    db_.inTransaction_ = false;
    // Only drops the borrowed handle; the connection stays open for the steps below.
    view_.Close();
    if (!db_.Handle()) return;
    if (!done_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // Comes after the rollback, because a database that takes part in an open transaction is
    // locked against DETACH.
    sqlite3_exec(db_.Handle(), (std::string("DETACH DATABASE ") + kJointAlias).c_str(), nullptr, nullptr, nullptr);
}

void JointTransaction::Commit() {
    db_.ExecOrThrow("COMMIT");
    done_ = true;
    db_.inTransaction_ = view_.inTransaction_ = false;
}

// --- File operations ------------------------------------------------------------------

bool CompactFile(const std::string& file, const std::string& key, std::string* error) {
    std::string err;
    // Reads `err` when called, so it must be set first. An empty `tmp` means there is no copy to
    // delete.
    auto fail = [&](const std::string& tmp) {
        if (!tmp.empty()) unlink(tmp.c_str());
        if (error) *error = err;
        return false;
    };
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        err = "no such database file: " + file;
        return fail({});
    }
    Database src;
    if (!src.Open(file, key)) {
        err = src.LastError();
        return fail({});
    }
    std::string tmp = MakeTempBeside(file);
    if (tmp.empty()) {
        err = "cannot make a temporary file beside " + file;
        return fail({});
    }
    // Rewriting the content into an empty file leaves the free pages behind, and that is the
    // compaction.
    if (!src.ExportTo(tmp, key)) {
        err = src.LastError();
        return fail(tmp);
    }
    src.Close();
    {
        // The copy is reopened from disk with the same key and checked before it may replace the
        // original.
        Database check;
        if (!check.Open(tmp, key) || !check.IntegrityCheck()) {
            err = "the compacted copy does not read back: " + check.LastError();
            return fail(tmp);
        }
    }
    if (!ReplaceWith(tmp, file, err)) return fail(tmp);
    return true;
}

bool ChangeFileKey(const std::string& file, const std::string& oldKey, const std::string& newKey, std::string* error) {
    Database db;
    if (!db.Open(file, oldKey)) {
        if (error) *error = db.LastError();
        return false;
    }
    // From "a" to "b" is changed in place. From "" to "b", from "a" to "", and from "" to "" all
    // take the copy below.
    if (!oldKey.empty() && !newKey.empty()) {
        if (db.Rekey(newKey)) return true;
        if (error) *error = db.LastError();
        return false;
    }
    // To or from a plain file SQLCipher cannot rekey in place: write a copy and swap it in.
    std::string err;
    std::string tmp = MakeTempBeside(file);
    bool ok = !tmp.empty() && db.ExportTo(tmp, newKey);
    if (!ok) err = tmp.empty() ? "cannot make a temporary file" : db.LastError();
    // The connection is closed before the rename, as it would go on using the replaced file. The
    // error text was taken before that.
    db.Close();
    if (ok) ok = ReplaceWith(tmp, file, err);
    if (!ok) {
        if (!tmp.empty()) unlink(tmp.c_str());
        if (error) *error = err;
    }
    return ok;
}

} // namespace dh::db
