/*
 * Sets up and tears down the state that the reference tests run against, and turns query results
 * into strings a test can compare whole. Main() and Ref() ask for the connection on every call, so
 * a test may close one and carry on. StatementCounter hooks SQLite's statement trace for its own
 * lifetime.
 */
#pragma once
// An organisation with both databases on a temporary data root, and small row writers.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "core/OrgDatabase.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace dh::test {

struct RefOrg {
    TempDataRoot root;
    TProgramState st;
    FakeMessenger msg;
    FakeProgress bar;

    // The INN must be set before the paths, and the paths before the database files are created.
    RefOrg() {
        st.CurOrg.Inn = "7701234560";
        SetOrgPaths(st, st.CurOrg.Inn);
        CreateGlobalLists(st);
        if (!CreateOrgDbFiles(st, msg)) throw std::runtime_error("organisation databases");
    }
    ~RefOrg() { FreeGlobalLists(st); }

    db::Database& Main() { return Need(MainConnection(st)); }
    db::Database& Ref() { return Need(RefConnection(st)); }

    void Exec(db::Database& db, const std::string& sql) { db.ExecOrThrow(sql); }
    std::string One(db::Database& db, const std::string& sql) {
        db::Statement q(db, sql);
        return q.Step() ? q.Text(0) : std::string("<none>");
    }
    // Rows of a query as "a|b|c" lines.
    std::string Rows(db::Database& db, const std::string& sql) {
        db::Statement q(db, sql);
        std::string out;
        while (q.Step()) {
            for (int i = 0; i < q.ColumnCount(); ++i) out += (i ? "|" : "") + q.Text(i);
            out += "\n";
        }
        return out;
    }

private:
    static db::Database& Need(TDbConnection& c) {
        db::Database* db = c.Get();
        if (!db) throw std::runtime_error(c.LastError());
        return *db;
    }
};

// Counts the statements run on a connection while it lives.
class StatementCounter {
public:
    explicit StatementCounter(db::Database& db) : db_(db) {
        // A connection has one trace slot, so a second counter on it would replace this one.
        sqlite3_trace_v2(db_.Handle(), SQLITE_TRACE_STMT, &StatementCounter::Hook, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(db_.Handle(), 0, nullptr, nullptr); }
    int Count() const { return count_; }

private:
    static int Hook(unsigned, void* self, void*, void*) {
        ++static_cast<StatementCounter*>(self)->count_;
        return 0;
    }
    db::Database& db_;
    int count_ = 0;
};

} // namespace dh::test
