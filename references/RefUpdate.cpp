/*
 * Builds a new reference database from a packed release and the user's own rows, then puts it in
 * place of the current one. UpdateReferencesFromFile unpacks and merges, SwapInNewReferenceDb
 * re-keys and renames, and RefreshAfterReferenceUpdate rebuilds what depends on the result; they
 * belong in that order, each after the one before it gave true. The first two are linked only by
 * the unpacked file on disk. While merging, the update database is schema `main` and the current
 * one is attached as `cur`. Products are carried before producers, because the producer step
 * rewrites keys in products already carried.
 */
#include "references/RefUpdate.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/PackedFile.h"
#include "platform/shell/Shell.h"
#include "references/RefCaches.h"
#include "platform/shell/TempFiles.h"

namespace dh {
namespace {

namespace fs = std::filesystem;

// This helper and the three after it turn an empty port into a no-op, so the update steps can
// report without checking.
void Log(TRefUpdatePorts& p, const std::string& text) {
    if (p.Log) p.Log(text);
}
void Append(TRefUpdatePorts& p, const std::string& text) {
    if (p.AppendLog) p.AppendLog(text);
}
void Show(TRefUpdatePorts& p, const std::string& text, int kind) {
    if (p.Msg) p.Msg->ShowMsg(text, kind);
}
void Caption(TRefUpdatePorts& p, const std::string& text, int position) {
    if (!p.Bar) return;
    p.Bar->SetText(text);
    p.Bar->SetPosition(position);
    p.Bar->ProcessEvents();
}

// Re-enables the main window on every way out.
class MainWindowDisabled {
public:
    explicit MainWindowDisabled(TRefUpdatePorts& p) : p_(p) {
        if (p_.EnableMainWindow) p_.EnableMainWindow(false);
    }
    ~MainWindowDisabled() {
        if (p_.EnableMainWindow) p_.EnableMainWindow(true);
    }
    // A copy would enable the window in its own destructor while the first guard is still at work.
    MainWindowDisabled(const MainWindowDisabled&) = delete;
    MainWindowDisabled& operator=(const MainWindowDisabled&) = delete;

private:
    TRefUpdatePorts& p_;
};

// Both "refs" and "refs/" with "a.dat" give "refs/a.dat"; an empty folder leaves the bare name,
// which is relative to the working directory.
std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A directory of that name counts as missing, and so does a path that cannot be examined, since
// the error is dropped rather than thrown.
bool FileExists(const std::string& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// Used for clean-up on failure paths, where a file that is already gone is no error and a new
// exception would hide the first failure.
void RemoveQuietly(const std::string& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

void Step(Progress* bar, long long done, long long total) {
    if (bar) StepProgress(*bar, done, total);
}

// The rowids of the current database's own rows of `table` that the release does not
// have under the same pair of columns.
std::vector<std::int64_t> OwnRowsToCarry(db::Database& update, const std::string& sql) {
    // The rowids are gathered in full first, so the caller inserts with no reading statement still
    // open.
    std::vector<std::int64_t> rows;
    db::Statement q(update, sql);
    while (q.Step()) rows.push_back(q.Int(0));
    return rows;
}

// Only the table names are checked. A table lacking a column passes here and fails later in the
// carry step that names the column.
bool HasReferenceTables(db::Database& db) {
    for (const std::string& t : {std::string("Production"), std::string("Producer"), std::string("Saler"),
                                 std::string("Saler_license")})
        if (!db.TableExists(t)) return false;
    return true;
}

// Moves `from` onto `to` in one step where the folders share a file system, else through
// a complete copy beside `to` that is renamed over it.
bool MoveOver(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    const std::string tmp = shell::CreateTempFileFor(to);
    if (tmp.empty()) return false;
    // The copy must be allowed to overwrite, as the temporary name may already exist as a file. A
    // failed copy skips the rename, so `to` is still the old file.
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) {
        RemoveQuietly(tmp);
        return false;
    }
    // The source goes only after the rename has worked. If it cannot be removed the move still
    // counts as done.
    RemoveQuietly(from);
    return true;
}

} // namespace

// "Refs.dat" becomes "Refs.old", and a name without an extension gets ".old" added. Files that
// differ only in their extension therefore share one old name.
std::string OldReferenceFileName(const std::string& file) {
    fs::path p(file);
    p.replace_extension(".old");
    return p.string();
}

// Works in passes: read the own rows, decide which codes to carry, delete the release rows of
// those codes, insert the own ones. Deciding before any change means each own row is compared with
// release rows alone. One differing row carries its whole code: with own rows of capacity 0.5 and
// 0.7 and a release row of 0.5, both own rows replace the release row if the FNSCode is the same.
void CarrySelfMadeProducts(db::Database& update, Progress* bar) {
    struct Own {
        std::string ean, fns, capacity;
    };
    std::vector<Own> own;
    {
        // Compared as texts, so a capacity stored as the number 0.5 and one stored as the text
        // "0.50" count as different.
        db::Statement q(update,
                        "SELECT EAN13, CAST(FNSCode AS TEXT), CAST(Capacity AS TEXT) FROM cur.Production "
                        "WHERE SelfMade <> 0 AND EAN13 IS NOT NULL ORDER BY rowid");
        while (q.Step()) own.push_back({q.Text(0), q.Text(1), q.Text(2)});
    }
    std::vector<std::string> taken;
    {
        db::Statement find(update,
                           "SELECT CAST(FNSCode AS TEXT), CAST(Capacity AS TEXT) FROM main.Production "
                           "WHERE EAN13 = :E ORDER BY rowid LIMIT 1");
        long long done = 0;
        for (const Own& o : own) {
            find.Reset();
            find.Bind(":E", o.ean);
            // The texts are read only when Step found a row. A code the release lacks is taken
            // too, and the delete below then simply removes nothing.
            bool take = !find.Step() || find.Text(0) != o.fns || find.Text(1) != o.capacity;
            // Each code may be listed once only: the insert below copies all own rows of a code,
            // so a second entry would double them.
            if (take && std::find(taken.begin(), taken.end(), o.ean) == taken.end()) taken.push_back(o.ean);
            Step(bar, ++done, static_cast<long long>(own.size()));
        }
    }
    // All deletes run before the first insert; deleting a code afterwards would remove the own
    // rows just carried.
    db::Statement del(update, "DELETE FROM main.Production WHERE EAN13 = :E");
    for (const std::string& e : taken) {
        del.Reset();
        del.Bind(":E", e);
        del.Exec();
    }
    // ProducerCode is copied unchanged here and may name a key that means another producer in the
    // release, until CarrySelfMadeProducers corrects it.
    db::Statement ins(update,
                      "INSERT INTO main.Production (EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, "
                      "LocRef, SelfMade, prodkod, prodcod) SELECT EAN13, FNSCode, Productname, AlcVol, Capacity, "
                      "ProducerCode, LocRef, SelfMade, prodkod, prodcod FROM cur.Production "
                      "WHERE SelfMade <> 0 AND EAN13 = :E ORDER BY rowid");
    long long done = 0;
    for (const std::string& e : taken) {
        ins.Reset();
        ins.Bind(":E", e);
        ins.Exec();
        Step(bar, ++done, static_cast<long long>(taken.size()));
    }
}

// An own producer takes one of three ways: the release has its INN and KPP, so it is not inserted
// and its products move; its key is free, so it is inserted as it is; or its key is taken, so it
// is inserted under a fresh key and its products move. A NULL INN or KPP equals nothing in SQL, so
// such a producer is carried.
void CarrySelfMadeProducers(db::Database& update, Progress* bar) {
    // Decided against the release rows alone, before anything is inserted.
    struct Own {
        std::int64_t rowid;
        // The null flags stand apart from the keys, so a missing key is not mistaken for a number.
        bool pkNull, matched, releasePkNull, keyTaken;
        std::int64_t pk, releasePk;
    };
    std::vector<Own> own;
    {
        db::Statement q(update,
                        "SELECT c.rowid, c.PK, EXISTS (SELECT 1 FROM main.Producer u WHERE u.INN = c.INN AND "
                        "u.KPP = c.KPP), (SELECT u.PK FROM main.Producer u WHERE u.INN = c.INN AND u.KPP = c.KPP "
                        "ORDER BY u.rowid LIMIT 1), EXISTS (SELECT 1 FROM main.Producer u WHERE u.PK = c.PK) "
                        "FROM cur.Producer c WHERE c.SelfMade <> 0 ORDER BY c.rowid");
        // The values follow the order of the fields, not of the columns: columns 1 and 3 are read
        // twice, as null flags and then as keys.
        while (q.Step())
            own.push_back({q.Int(0), q.IsNull(1), q.Int(2) != 0, q.IsNull(3), q.Int(4) != 0, q.Int(1), q.Int(3)});
    }
    // The user's products name their producer by key. A producer dropped for the release's
    // row of the same INN and KPP hands its products to that row; a carried producer whose
    // key the release uses for another producer gets a free key, and its products with it.
    std::vector<std::pair<std::int64_t, std::int64_t>> moved;
    // When own producers share a key, the first in rowid order decides where its products go. A
    // second entry would also break the primary key of the table filled below.
    auto move = [&moved](std::int64_t from, std::int64_t to) {
        for (const auto& m : moved)
            if (m.first == from) return;
        moved.emplace_back(from, to);
    };
    db::Statement ins(update,
                      "INSERT INTO main.Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, LocRef, "
                      "SelfMade) SELECT CASE WHEN :NEWPK IS NULL THEN PK ELSE :NEWPK END, FullName, INN, KPP, "
                      "countrycode, RegionCode, Address, LocRef, SelfMade FROM cur.Producer WHERE rowid = :R");
    long long done = 0;
    for (const Own& o : own) {
        if (o.matched) {
            // Without a key on both sides there is nothing to redirect, and equal keys already
            // point to the right row.
            if (!o.pkNull && !o.releasePkNull && o.pk != o.releasePk) move(o.pk, o.releasePk);
        } else {
            ins.Reset();
            ins.Bind(":R", o.rowid);
            if (!o.pkNull && o.keyTaken) {
                // Above every key of both databases, so it meets no producer carried later either.
                db::Statement top(update,
                                  "SELECT MAX(m) FROM (SELECT MAX(PK) AS m FROM main.Producer UNION ALL "
                                  "SELECT MAX(PK) FROM cur.Producer)");
                // With 120 as the highest release key and 95 as the highest own key this gives
                // 121. The next producer needing a key sees 121 in `main` and gets 122.
                const std::int64_t fresh = (top.Step() && !top.IsNull(0) ? top.Int(0) : 0) + 1;
                ins.Bind(":NEWPK", fresh);
                move(o.pk, fresh);
            } else {
                // Bound explicitly, because SQLite keeps bindings over a reset and the fresh key
                // of an earlier producer could otherwise be used again.
                ins.BindNull(":NEWPK");
            }
            ins.Exec();
        }
        Step(bar, ++done, static_cast<long long>(own.size()));
    }
    if (moved.empty()) return;
    // One statement over a key table, so a key moved onto another moved key is not moved twice.
    update.ExecOrThrow("CREATE TEMP TABLE IF NOT EXISTS dh_moved_keys (old INTEGER PRIMARY KEY, new INTEGER)");
    // Empties a table of this name that may already exist on the connection, which the IF NOT
    // EXISTS above would leave filled.
    update.ExecOrThrow("DELETE FROM temp.dh_moved_keys");
    {
        db::Statement add(update, "INSERT INTO temp.dh_moved_keys (old, new) VALUES (:O, :N)");
        for (const auto& m : moved) {
            add.Reset();
            add.Bind(":O", m.first).Bind(":N", m.second);
            add.Exec();
        }
    }
    // If 7 moves to 12 and 12 moves to 121, a product of producer 7 ends at 12, where separate
    // updates could take it on to 121. Rows with SelfMade 0 are left alone, since their keys name
    // the release's producers.
    update.ExecOrThrow(
        "UPDATE main.Production SET ProducerCode = (SELECT k.new FROM temp.dh_moved_keys k WHERE k.old = "
        "ProducerCode) WHERE SelfMade <> 0 AND ProducerCode IN (SELECT old FROM temp.dh_moved_keys)");
    update.ExecOrThrow("DROP TABLE temp.dh_moved_keys");
}

void CarrySelfMadeSalers(db::Database& update, Progress* bar) {
    // The list is fixed before any insert and compared with the release alone, so two own
    // suppliers with the same INN and KPP are both carried.
    auto rows = OwnRowsToCarry(update,
                               "SELECT c.rowid FROM cur.Saler c WHERE c.SelfMade <> 0 AND NOT EXISTS "
                               "(SELECT 1 FROM main.Saler u WHERE u.OrgINN = c.OrgINN AND u.OrgKPP = c.OrgKPP) "
                               "ORDER BY c.rowid");
    // A supplier is deleted by its key: an own supplier whose key the release (or an own
    // supplier carried before it) already uses gets a free one, or deleting it would take
    // the other supplier along.
    db::Statement taken(update,
                        "SELECT EXISTS (SELECT 1 FROM main.Saler u WHERE u.PK = c.PK) FROM cur.Saler c "
                        "WHERE c.rowid = :R AND c.PK IS NOT NULL");
    db::Statement ins(update,
                      "INSERT INTO main.Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                      "SELECT CASE WHEN :NEWPK IS NULL THEN PK ELSE :NEWPK END, OrgName, OrgINN, OrgKPP, RegionCode, "
                      "Address, LocRef, SelfMade FROM cur.Saler WHERE rowid = :R");
    long long done = 0;
    for (std::int64_t r : rows) {
        taken.Reset();
        taken.Bind(":R", r);
        ins.Reset();
        ins.Bind(":R", r);
        // A supplier whose key is NULL yields no row here and is carried with its key still NULL.
        // The test runs anew for each supplier, so it also sees the keys inserted in earlier
        // rounds.
        if (taken.Step() && taken.Int(0) != 0) {
            // Above every key of both databases taken as numbers, as new supplier keys are.
            db::Statement top(update,
                              "SELECT MAX(m) FROM (SELECT MAX(CAST(PK AS INTEGER)) AS m FROM main.Saler UNION ALL "
                              "SELECT MAX(CAST(PK AS INTEGER)) FROM cur.Saler)");
            // The cast matters for keys held as text: there "9" sorts above "10", while as numbers
            // the highest is 10 and the new key 11.
            const std::int64_t fresh = (top.Step() && !top.IsNull(0) ? top.Int(0) : 0) + 1;
            ins.Bind(":NEWPK", std::to_string(fresh));
        } else {
            ins.BindNull(":NEWPK");
        }
        ins.Exec();
        Step(bar, ++done, static_cast<long long>(rows.size()));
    }
}

// Tests run from cheap to costly: a pack that does not unpack is refused before any folder or file
// is made.
bool IsReferencePack(const TProgramState& st, const std::string& packed, std::size_t limit) {
    std::string scrambled = packed; // unpacking unscrambles its source in place
    std::string content;
    if (!UnpackStream(scrambled, content, st.Settings.RefPackKey, limit)) return false;
    // Opened from a private folder of its own, so no file of the program is touched.
    shell::TempFolder work("dravenholt-refcheck-");
    if (work.Path().empty()) return false;
    const std::string file = work.Path() + "/" + kRefUpdateDbName;
    if (!WriteFileAtomic(file, content)) return false;
    // Declared after `work`, so it is destroyed before the folder object is.
    db::Database db;
    if (!db.Open(file, st.Settings.RefPackKey)) return false;
    try {
        return db.IntegrityCheck() && HasReferenceTables(db);
    } catch (const db::DbError&) {
        return false;
    }
}

bool MergeReferenceUpdate(TProgramState& st, TRefUpdatePorts& ports, const std::string& updateFile) {
    // ATTACH would create a missing file; without a current database there is nothing to
    // merge into and nothing to swap out.
    if (!FileExists(st.FileRefBase)) return false;
    db::Database update;
    if (!update.Open(updateFile, st.Settings.RefPackKey)) return false;
    // Checked before the current database is attached, so an unusable release is turned away
    // without opening that one.
    if (!update.IntegrityCheck() || !HasReferenceTables(update)) return false;
    bool attached = false;
    try {
        {
            // The path and password are bound as parameters, so quotes in them cannot break the
            // statement. The inner block ends the statement before the transaction begins.
            db::Statement at(update, "ATTACH DATABASE :F AS cur KEY :K");
            at.Bind(":F", st.FileRefBase).Bind(":K", st.Settings.RefDbPassword);
            at.Exec();
        }
        // Tells the handler below whether there is anything to detach; when ATTACH itself fails
        // there is not.
        attached = true;
        // Lives inside the try block, so it has ended before either DETACH below runs; SQLite
        // refuses to detach a database that an open transaction is using.
        db::Transaction tx(update);
        struct CarryStep {
            const char* caption;
            void (*carry)(db::Database&, Progress*);
        };
        for (const CarryStep& s : {CarryStep{kLogCarryProducts, &CarrySelfMadeProducts},
                                   CarryStep{kLogCarryProducers, &CarrySelfMadeProducers},
                                   CarryStep{kLogCarrySalers, &CarrySelfMadeSalers}}) {
            Log(ports, s.caption);
            Caption(ports, s.caption, 0);
            try {
                s.carry(update, ports.Bar);
            } catch (const db::DbError& e) {
                Append(ports, kRefLogError);
                if (s.carry == &CarrySelfMadeProducers)
                    Show(ports, std::string(kProducerCarryFailed) + "DbError: " + e.what(), mkError);
                // Passed on to the outer handler, which ends the loop, so no later step runs on
                // half-carried rows.
                throw;
            }
            Append(ports, kRefLogDone);
        }
        tx.Commit();
    } catch (const db::DbError&) {
        if (attached) update.Exec("DETACH DATABASE cur");
        return false;
    }
    update.Exec("DETACH DATABASE cur");
    return true;
}

bool UpdateReferencesFromFile(TProgramState& st, TRefUpdatePorts& ports, bool askFolder, std::string& folder) {
    MainWindowDisabled disabled(ports);
    std::string from = st.PathRef;
    if (askFolder) {
        std::string chosen;
        // Cancelling the dialog, or having none, ends quietly: no message, no log line and
        // `folder` unchanged.
        if (!ports.Dialogs || !ports.Dialogs->ChooseFolder(kChooseRefUpdateFolder, st.PathRef, chosen)) return false;
        from = chosen;
        if (!FileExists(InFolder(from, kRefPackFileName))) {
            Show(ports, kRefPackMissing, mkError);
            return false;
        }
    }
    if (ports.Bar) ports.Bar->SetRange(0, 100);
    Log(ports, kLogFullRefUpdate);
    // The unpacked database goes to PathRef even when the pack is read from a folder the user
    // picked.
    const std::string updateFile = InFolder(st.PathRef, kRefUpdateDbName);
    auto failed = [&] {
        RemoveQuietly(updateFile);
        Append(ports, kRefLogError);
        Show(ports, kRefUpdateFailed, mkError);
        return false;
    };
    std::string packed;
    if (!ReadWholeFile(InFolder(from, kRefPackFileName), packed)) return failed();
    Log(ports, kLogUnpackingRefs);
    std::string content;
    // A pack that does not unpack is the caller's to report.
    if (!UnpackStream(packed, content, st.Settings.RefPackKey)) return false;
    Append(ports, kRefLogDone);
    std::error_code ec;
    // An error here is not examined, as the write below then fails and reports it.
    fs::create_directories(st.PathRef, ec);
    Caption(ports, kLogUnpackingRefs, 90);
    if (!WriteFileAtomic(updateFile, content)) return failed();
    if (!MergeReferenceUpdate(st, ports, updateFile)) {
        // The failed step has marked its own log line already.
        RemoveQuietly(updateFile);
        Show(ports, kRefUpdateFailed, mkError);
        return false;
    }
    if (folder.empty()) folder = st.PathRef;
    return true;
}

// The order limits what a failure can harm: the new file is re-keyed first, the previous one then
// gets its second name, and only the last rename changes what `refFile` holds.
bool SwapInNewReferenceDb(TProgramState& st, TRefUpdatePorts& ports, const std::string& folder,
                          const std::string& refFile) {
    const std::string updateFile = InFolder(folder, kRefUpdateDbName);
    // The files are replaced and re-keyed below, so the connection must not hold them open. Every
    // way out sets it again.
    RefConnection(st).Close();
    Log(ports, kLogSavingRefs);
    auto failed = [&] {
        RemoveQuietly(updateFile);
        Append(ports, kRefLogError);
        RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
        return false;
    };
    if (!FileExists(updateFile) || !FileExists(refFile)) return failed();
    // Done while the file still has its own name, so it already opens with RefDbPassword once it
    // is in place, and a failure spares the current database.
    if (!ChangeDbPassword(updateFile, st.Settings.RefPackKey, st.Settings.RefDbPassword)) return failed();
    // The previous file is kept as a second name of the same file, so the reference file
    // itself is replaced in one rename and never missing.
    const std::string old = OldReferenceFileName(refFile);
    std::error_code ec;
    // A missing old file is no error here. An existing one has to go, because a hard link cannot
    // be created over it.
    fs::remove(old, ec);
    if (ec) {
        Show(ports, kOldRefNotRenamed, mkError);
        return failed();
    }
    fs::create_hard_link(refFile, old, ec);
    // Falls back to a full copy where the file system has no hard links.
    if (ec) fs::copy_file(refFile, old, ec);
    if (ec) {
        // A copy that broke off may have left part of a file under the old name.
        RemoveQuietly(old);
        Show(ports, kOldRefNotRenamed, mkError);
        return failed();
    }
    // The rename gives the name `refFile` to the new file, while the old name still leads to the
    // previous content.
    if (!MoveOver(updateFile, refFile)) return failed();
    Append(ports, kRefLogDone);
    RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
    return true;
}

// Call it after the swap: before it, the connection still leads to the previous database and the
// marks would be built from that. Both databases are needed, so if either is unavailable nothing
// is refreshed.
bool RefreshAfterReferenceUpdate(TProgramState& st, Progress* bar) {
    db::Database* ref = RefConnection(st).Get();
    db::Database* main = MainConnection(st).Get();
    if (!ref || !main) return false;
    return RefreshReferenceUsage(st, *main, *ref, bar);
}

} // namespace dh
