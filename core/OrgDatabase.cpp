/*
 * Creates, opens, upgrades and repairs the two SQLite databases of an organisation, the main one
 * and the reference one. SetOrgPaths fills the paths in the program state first, because the
 * creation and connection routines read them from there. At start SetupDbConnections or
 * CreateOrgDbFiles goes through EnsureOrgFiles, which makes what is missing, and then
 * ExistingFilesOpen, which tries the keys. New files are built under a temporary name and linked
 * to their final one. Later work takes the lazily opened connections kept in the state, and
 * database exceptions are turned into false or ignored inside the routines that catch them.
 */
#include "core/OrgDatabase.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PackedFile.h"
#include "core/ProgramSettings.h"
#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"

namespace dh {

namespace fs = std::filesystem;

namespace {

// The old-excise-stamp balances of a year are a few rows among the year's: an index of
// those rows alone, by report date and key (the order the balances are read in), holding
// the columns they are read for, so that neither the year's dates nor its rows are walked.
#define DH_DECLARATION_TYPE_INDEX                                                                 \
    "Declaration_OldStamps ON Declaration (ReportDate, PK, SelfKPP, EAN13, Amount, DeclDate, DeclType) " \
    "WHERE DeclType = '8'"
// The column list is a macro so that the same text is pasted into this statement and into the one
// of UpgradeMainDatabase, which keeps new and upgraded files alike. As a partial index, SQLite
// uses it only for queries whose WHERE clause implies DeclType = '8'.
const char* const kDeclarationTypeIndex = "CREATE INDEX " DH_DECLARATION_TYPE_INDEX;

// Column types are the documented ones; SQLite gives VarChar TEXT affinity, DateTime and
// bit NUMERIC, Float REAL. Dates are stored as "YYYY-MM-DD HH:MM:SS" text. The indexes are
// on the columns rows are looked up by; the documented tables themselves have none.
const char* const kMainSchema[] = {
    "CREATE TABLE Declaration (PK INTEGER PRIMARY KEY AUTOINCREMENT, DeclType VarChar(1), ReportDate DateTime, "
    "SelfKPP VarChar(9), DeclNumber VarChar(50), DeclDate DateTime, SalerINN VarChar(12), SalerKPP VarChar(9), "
    "EAN13 VarChar(13), Amount TEXT(10), IsGood Byte, TM varchar(50), inn varchar(12), kpp varchar(9))",
    "CREATE INDEX Declaration_ReportDate ON Declaration (ReportDate)",
    "CREATE INDEX Declaration_SelfKPP ON Declaration (SelfKPP, DeclType)",
    "CREATE INDEX Declaration_EAN13 ON Declaration (EAN13)",
    kDeclarationTypeIndex,
    "CREATE TABLE self_license (PK INTEGER PRIMARY KEY AUTOINCREMENT, ser varchar(10), num VarChar(30), "
    "BegLic DateTime, EndLic DateTime, RegOrg VarChar(200))",
    "CREATE TABLE self_adres (PK INTEGER PRIMARY KEY AUTOINCREMENT, KPP varchar(9), namename varchar(50), "
    "Countrycode VarChar(3), IndexP VarChar(10), Codereg VarChar(2), Raipo VarChar(50), City VarChar(50), "
    "NasPunkt VarChar(50), Street VarChar(50), House VarChar(20), Struct VarChar(20), ABC VarChar(20), "
    "Quart VarChar(20))",
    "CREATE TABLE Mail (PK INTEGER PRIMARY KEY AUTOINCREMENT, Subject VarChar(50), CreateDate DateTime, "
    "SendReadDate DateTime, MailType Byte, Message Text)",
    "CREATE TABLE Report (FileName VarChar(19), SendDate DateTime, ProcDate DateTime, ErrorCode VarChar(3), "
    "ProcCount Int)",
    "CREATE TABLE Rest (Period DateTime, Country VarChar(1), GroupAP VarChar(3), Volume VarChar(15))",
};

// Kept apart from kMainSchema because that set fails as a whole when one of its tables exists.
// CreateInventTable adds this table alone, to new and older files alike.
const char* const kInventSchema =
    "CREATE TABLE Invent (InvDate DateTime, SelfKPP VarChar(9), EAN13 VarChar(13), Amount numeric(10,2))";

// PK is an ordinary column in these tables, neither a primary key nor covered by a unique index,
// so SQLite accepts the same PK twice. CleanRepProducer and ChangePKProducer deal with such rows
// in Producer, and the hidden rowid tells them apart by order.
const char* const kRefSchema[] = {
    "CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
    "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit)",
    "CREATE INDEX Producer_PK ON Producer (PK)",
    "CREATE INDEX Producer_INN_KPP ON Producer (INN, KPP)",
    "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), AlcVol Float, "
    "Capacity Float, ProducerCode integer, LocRef bit, SelfMade bit, prodkod varchar(12), prodcod varchar(9))",
    "CREATE INDEX Production_EAN13 ON Production (EAN13)",
    "CREATE TABLE Saler (PK varchar(10), OrgName VarChar(180), OrgINN VarChar(12), OrgKPP VarChar(9), "
    "RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit)",
    "CREATE INDEX Saler_PK ON Saler (PK)",
    "CREATE INDEX Saler_INN_KPP ON Saler (OrgINN, OrgKPP)",
    "CREATE TABLE Saler_license (PK varchar(10), saler_pk varchar(12), ser VarChar(10), num VarChar(20), "
    "Date_start datetime, Date_finish datetime, regOrg VarChar(250), saler_kpp VarChar(9))",
    "CREATE INDEX Saler_license_PK ON Saler_license (PK)",
    "CREATE INDEX Saler_license_saler ON Saler_license (saler_pk, saler_kpp)",
};

// The error_code form does not throw on a file system error; a path that cannot be examined counts
// as missing.
bool FileExists(const std::string& f) {
    std::error_code ec;
    return fs::exists(f, ec);
}

std::string TempBeside(const std::string& file) { return shell::CreateTempFileFor(file); }

// Moves a finished file to its name unless something appeared there meanwhile.
bool PlaceNew(const std::string& tmp, const std::string& file) {
    // link fails when the target name is taken, in one atomic step, whereas rename would silently
    // replace the file. Both names must lie on one file system, which is why the temporary file is
    // made beside the target.
    if (link(tmp.c_str(), file.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    // After link both names lead to the same data, so dropping the temporary name leaves the
    // finished file in place.
    unlink(tmp.c_str());
    return true;
}

// N is deduced from the array, so statements can be added to a schema without keeping a count. The
// first statement that throws skips Commit, and the result is false.
template <std::size_t N>
bool RunSchema(db::Database& db, const char* const (&schema)[N]) {
    try {
        db::Transaction tx(db);
        for (const char* sql : schema) db.ExecOrThrow(sql);
        tx.Commit();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

template <std::size_t N>
bool CreateDatabase(const std::string& file, const std::string& password, const char* const (&schema)[N]) {
    db::Database db;
    if (FileExists(file)) {
        // Tables are added to an existing file only when it opens with its key; a table
        // that exists already makes the whole set fail, leaving the file as it was.
        return db.Open(file, password) && RunSchema(db, schema);
    }
    std::string tmp = TempBeside(file);
    if (tmp.empty()) return false;
    bool ok = db.Open(tmp, password) && RunSchema(db, schema);
    // Closed before the file is linked or removed, so that no connection still works under the
    // temporary name. SQLite derives its journal's name from the path it opened.
    db.Close();
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    return PlaceNew(tmp, file);
}

// create_directories returns false for a folder that exists already, so its result is ignored and
// the final is_directory test decides. A plain file of that name gives false.
bool MakeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// Folders and missing databases; `usePack` takes the reference database from the pack.
bool EnsureOrgFiles(TProgramState& st, bool usePack) {
    // The folders come first because both database files, and the temporary files they are built
    // in, lie in PathDataBase.
    if (!MakeFolder(st.PathDataBase) || !MakeFolder(st.PathBackUp)) return false;
    const std::string& inn = st.CurOrg.Inn;
    if (!FileExists(st.FileDataBase) && !CreateMainDatabase(st, st.FileDataBase, inn)) return false;
    if (!FileExists(st.FileRefBase)) {
        // The name is appended without a separator because SetOrgPaths ends PathRef with a slash.
        std::string pack = st.PathRef + "RefrRefs.kvq";
        // A pack that does not unpack leaves the reference database missing, as before;
        // CreateOrgDbFiles at the same start then makes an empty one.
        if (usePack && FileExists(pack)) BuildReferenceDbFromPack(st, pack, st.FileRefBase);
        else if (!CreateReferenceDatabase(st, st.FileRefBase, st.Settings.RefDbPassword)) return false;
    }
    return true;
}

// A database that exists but does not open with its key is reported, never replaced.
bool ExistingFilesOpen(TProgramState& st) {
    for (auto [file, key] : {std::pair{st.FileDataBase, st.CurOrg.Inn}, std::pair{st.FileRefBase, st.Settings.RefDbPassword}}) {
        // A missing file is passed over: EnsureOrgFiles may leave the reference database absent
        // after a pack that did not unpack, and that is not a key failure.
        if (!FileExists(file)) continue;
        // A local connection makes the trial, so the connections in the state stay unopened until
        // their first Get.
        db::Database db;
        if (!db.Open(file, key)) return false;
    }
    return true;
}

// Fifteen significant digits hide the rounding left by long double arithmetic, and the g format
// drops trailing zeros: 1.50 becomes "1,5" and 2.0 becomes "2". Values from 1e15 up come out with
// an exponent.
std::string FormatNumber(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Must run inside the caller's transaction. Three rows of key 5 with different INN/KPP pairs,
// where the largest PK is 9, end as 5, 10 and 11.
bool ChangePKProducerNoTx(db::Database& ref, std::int64_t key) {
    // m starts as the largest PK in use and is raised before each use. It is read anew on each
    // call, so keys given out for an earlier duplicate are already counted.
    std::int64_t m = ref.MaxPkPlus1("Producer", "PK") - 1;
    struct Pair {
        bool innNull, kppNull;
        std::string inn, kpp;
    };
    std::vector<Pair> rows;
    {
        // The rows are gathered in a block of their own, so the query is finished before the
        // updates change the PK it selects by. The rowid order settles which row counts as the
        // first.
        db::Statement sel(ref, "SELECT INN, KPP FROM Producer WHERE PK = :PK ORDER BY rowid");
        sel.Bind(":PK", key);
        while (sel.Step()) rows.push_back({sel.IsNull(0), sel.IsNull(1), sel.Text(0), sel.Text(1)});
    }
    if (rows.size() < 2) return true;
    // IS is used because in SQL a comparison with = never matches NULL. The null flags of Pair
    // keep a NULL INN or KPP distinct from an empty text when the values are bound.
    db::Statement upd(ref, "UPDATE Producer SET PK = :NEW WHERE PK = :OLD AND INN IS :INN AND KPP IS :KPP");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        upd.Reset();
        upd.Bind(":NEW", ++m).Bind(":OLD", key);
        if (rows[i].innNull) upd.BindNull(":INN");
        else upd.Bind(":INN", rows[i].inn);
        if (rows[i].kppNull) upd.BindNull(":KPP");
        else upd.Bind(":KPP", rows[i].kpp);
        upd.Exec();
    }
    return true;
}

} // namespace

// --- Connections ----------------------------------------------------------------------

void TDbConnection::Set(const std::string& file, const std::string& key) {
    // Closing first ends work on the former file. Nothing is opened here, so a wrong file or key
    // shows only at the next Get.
    db_.Close();
    file_ = file;
    key_ = key;
    error_.clear();
}

db::Database* TDbConnection::Get() {
    // An open database is returned at once, so OnOpen runs once per opening and not once per Get.
    // After a failed opening the next Get tries again.
    if (db_.IsOpen()) return &db_;
    if (!db_.Open(file_, key_)) {
        error_ = db_.LastError();
        return nullptr;
    }
    // Runs before the pointer is handed out, so the caller already works on the upgraded database.
    if (OnOpen) OnOpen(db_);
    return &db_;
}

void UpgradeMainDatabase(db::Database& main) {
    // A file that cannot take the index (no register table yet, read only, busy) is still
    // read as it is: the index only speeds up what works without it.
    try {
        if (!main.TableExists("Declaration")) return;
        // IF NOT EXISTS lets this run at each opening; once the index is there, nothing is
        // changed.
        main.Exec("CREATE INDEX IF NOT EXISTS " DH_DECLARATION_TYPE_INDEX);
    } catch (const db::DbError&) {
    }
}

TDbConnection& MainConnection(TProgramState& st) {
    // The hook is attached when the connection object is made, so whichever routine opens the main
    // database first also brings it up to date.
    if (!st.con1ADOCon) {
        st.con1ADOCon = std::make_shared<TDbConnection>();
        st.con1ADOCon->OnOpen = UpgradeMainDatabase;
    }
    return *st.con1ADOCon;
}

TDbConnection& RefConnection(TProgramState& st) {
    if (!st.con2ADOCon) st.con2ADOCon = std::make_shared<TDbConnection>();
    return *st.con2ADOCon;
}

// The names and their order repeat the CREATE TABLE statements of kMainSchema, so a table added to
// one must be added to the other.
const std::vector<std::string>& MainDatabaseTables() {
    static const std::vector<std::string> t{"Declaration", "self_license", "self_adres", "Mail", "Report", "Rest"};
    return t;
}

const std::vector<std::string>& ReferenceDatabaseTables() {
    static const std::vector<std::string> t{"Producer", "Production", "Saler", "Saler_license"};
    return t;
}

// --- Paths ----------------------------------------------------------------------------

void SetOrgPaths(TProgramState& st, const std::string& inn) {
    // The databases and backups lie in a folder per INN, while PathRef is the same for all
    // organisations. PathRef alone ends with a slash.
    std::string org = shell::PathProgramFiles() + "/Dravenholt/" + inn;
    st.PathBackUp = org + "/BackUp";
    st.PathDataBase = org + "/DataBase";
    st.FileDataBase = st.PathDataBase + "/Dravenholt.dat";
    st.FileRefBase = st.PathDataBase + "/Dravenholt.ref";
    st.PathRef = shell::PathProgramFiles() + "/Dravenholt/Ref/";
}

bool OrgDatabasesExist(TProgramState& st, const std::string& inn) {
    // The paths stay set even when the answer is false, and a following SetupDbConnections relies
    // on them to create the files.
    SetOrgPaths(st, inn);
    return FileExists(st.FileDataBase) && FileExists(st.FileRefBase);
}

// --- Creation -------------------------------------------------------------------------

bool CreateMainDatabase(TProgramState& st, const std::string& file, const std::string& password) {
    // The connection is pointed at the file named in the state, even when `file` is a different
    // one. Set also closes a database the connection still holds open before the creation starts.
    MainConnection(st).Set(st.FileDataBase, st.CurOrg.Inn);
    return CreateDatabase(file, password, kMainSchema);
}

bool CreateReferenceDatabase(TProgramState& st, const std::string& file, const std::string& password) {
    RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
    return CreateDatabase(file, password, kRefSchema);
}

bool BuildReferenceDbFromPack(const TProgramState& st, const std::string& packFile, const std::string& dbFile) {
    // Spares the unpacking when the file is already there. A file that appears later, during the
    // work, is still respected because PlaceNew refuses to replace it.
    if (FileExists(dbFile)) return false;
    std::string content;
    if (!UnpackFile(packFile, content, st.Settings.RefPackKey)) return false;
    std::string tmp = TempBeside(dbFile);
    if (tmp.empty()) return false;
    {
        // The block closes the stream before the re-key opens the same file. Testing flush catches
        // a failed opening, a short write or a full disk, since the stream keeps its error state
        // until then.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush()) {
            unlink(tmp.c_str());
            return false;
        }
    }
    // The pack holds the database under RefPackKey; it only takes its place under
    // RefDbPassword, so a failed re-key leaves no reference database that nothing can open.
    if (!ChangeDbPassword(tmp, st.Settings.RefPackKey, st.Settings.RefDbPassword)) {
        unlink(tmp.c_str());
        return false;
    }
    return PlaceNew(tmp, dbFile);
}

bool SetupDbConnections(TProgramState& st, Messenger& msg) {
    MainConnection(st).Set(st.FileDataBase, st.CurOrg.Inn);
    RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
    // The order matters: missing files are made first, and only then are the keys tried on what
    // exists.
    if (!EnsureOrgFiles(st, true) || !ExistingFilesOpen(st)) {
        msg.ShowMsg(kDbSetupFailed, mkError);
        return false;
    }
    return true;
}

// Unlike SetupDbConnections, this leaves the connections alone unless a file is missing; then the
// creation routine for that file sets its connection.
bool CreateOrgDbFiles(TProgramState& st, Messenger& msg) {
    if (!EnsureOrgFiles(st, false) || !ExistingFilesOpen(st)) {
        msg.ShowMsg(kDbSetupFailed, mkError);
        return false;
    }
    return true;
}

// --- Upgrades -------------------------------------------------------------------------

void UpgradeDeclarationAmount(TProgramState& st, OrgSettingsStore& settings) {
    try {
        db::Database* db = MainConnection(st).Get();
        if (!db) return;
        // Only the start of the declared type is compared, so the "TEXT(10)" of kMainSchema
        // matches while a numeric type does not and leaves the setting unwritten.
        auto type = db->ColumnType("Declaration", "Amount");
        if (type && type->rfind("TEXT", 0) == 0) settings.WriteOrgSetting("LongText", "1");
    } catch (const db::DbError&) {
    }
}

bool CreateInventTable(TProgramState& st) {
    try {
        db::Database* db = MainConnection(st).Get();
        if (!db) return false;
        // An existing table counts as success, so the call can be repeated at each start.
        if (db->TableExists("Invent")) return true;
        return db->Exec(kInventSchema);
    } catch (const db::DbError&) {
        return false;
    }
}

// For " 1 234.5e1abc" the blanks go first, 1234.5 is read, the exponent multiplies it by 10 and
// reading stops at "a", giving 12345. A comma stops the reading too, so "1,5" gives 1.
long double JetVal(const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long double v = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        long double scale = 0.1L;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v += (s[i++] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // An exponent counts only after at least one digit, and D is accepted like E. A separate index
    // looks ahead, so a letter without digits behind it, as in "2e", leaves the value at 2.
    if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        bool eneg = false;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) eneg = s[j++] == '-';
        int e = 0;
        bool ed = false;
        // The bound keeps e from overflowing: the last step starts from at most 9999, so e never
        // exceeds 99999.
        while (j < s.size() && s[j] >= '0' && s[j] <= '9' && e < 10000) {
            e = e * 10 + (s[j++] - '0');
            ed = true;
        }
        if (ed) v *= std::pow(10.0L, eneg ? -e : e);
    }
    return neg ? -v : v;
}

bool FixDeclAmount(db::Database& main) {
    try {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        {
            // The rows are read to the end before the first update, so the query does not walk a
            // table that is being changed. A stored "1.50" becomes 1.5 in JetVal and "1,5" in
            // FormatNumber, which no longer matches, so a second run leaves it alone.
            db::Statement sel(main, "SELECT PK, Amount FROM Declaration WHERE instr(Amount, '.') > 0");
            while (sel.Step()) rows.emplace_back(sel.Int(0), sel.Text(1));
        }
        if (rows.empty()) return true;
        db::Transaction tx(main);
        // The condition is repeated so that a row whose Amount lost its point between the reading
        // and the transaction is not overwritten with the older value.
        db::Statement upd(main, "UPDATE Declaration SET Amount = :Amount WHERE PK = :PK AND instr(Amount, '.') > 0");
        for (const auto& [pk, amount] : rows) {
            upd.Reset();
            upd.Bind(":Amount", FormatNumber(JetVal(amount))).Bind(":PK", pk).Exec();
        }
        tx.Commit();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

// --- Maintenance ----------------------------------------------------------------------

bool CreateJetFile(const std::string& file) {
    if (FileExists(file)) {
        // The last three characters are taken as the extension: "base.dat" becomes "base.old". A
        // shorter name has nothing to replace and is refused.
        if (file.size() < 3) return false;
        std::string old = file.substr(0, file.size() - 3) + "old";
        if (FileExists(old)) {
            chmod(old.c_str(), 0600);
            if (unlink(old.c_str()) != 0) return false;
        }
        // When the rename fails, the routine ends before Create, so the existing file keeps its
        // name and content.
        if (std::rename(file.c_str(), old.c_str()) != 0) return false;
    }
    db::Database db;
    // A first page makes the file a database to other tools as well, not just a 0-byte file.
    return db.Create(file, "") && db.Exec("CREATE TABLE dh_init (x); DROP TABLE dh_init;");
}

bool SetDbPassword(const std::string& file, const std::string& password) {
    return db::ChangeFileKey(file, "", password);
}

bool ChangeDbPassword(const std::string& file, const std::string& oldPassword, const std::string& newPassword) {
    return db::ChangeFileKey(file, oldPassword, newPassword);
}

bool CompactDb(const std::string& file, const std::string& password) { return db::CompactFile(file, password); }

// --- Producer keys --------------------------------------------------------------------

bool CleanRepProducer(db::Database& ref) {
    try {
        std::vector<std::int64_t> keys;
        {
            // NULL keys are left out because GROUP BY would put them in one group, which the later
            // PK = :PK could not match.
            db::Statement sel(ref, "SELECT PK FROM Producer WHERE PK IS NOT NULL GROUP BY PK HAVING COUNT(*) > 1 ORDER BY PK");
            while (sel.Step()) keys.push_back(sel.Int(0));
        }
        if (keys.empty()) return true;
        db::Transaction tx(ref);
        // Uses the variant without a transaction because SQLite does not allow BEGIN inside an
        // open one. If keys 3 and 7 occur twice each and the largest is 9, the second row of 3
        // gets 10 and that of 7 gets 11.
        for (std::int64_t k : keys) ChangePKProducerNoTx(ref, k);
        tx.Commit();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

// Wraps the repair of a single key in its own transaction. A key that occurs once or not at all
// changes nothing and still gives true.
bool ChangePKProducer(db::Database& ref, std::int64_t key) {
    try {
        db::Transaction tx(ref);
        ChangePKProducerNoTx(ref, key);
        tx.Commit();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

} // namespace dh
