/*
 * Exercises the encrypted SQLite layer: opening and keys, text functions, statements,
 * transactions, compaction and key changes. KeyedDb gives a test one fresh keyed file with three
 * rows, while TwoFiles gives a pair for joint transactions and reopens them to count what reached
 * the files. Failures show in two ways: Open, Create and Exec return false, while statements,
 * ExecOrThrow and Commit throw DbError. CompactFile and ChangeFileKey work on a path, so the tests
 * close their connection first. Some tests read or make files with the sqlcipher shell, which must
 * be installed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include <openssl/evp.h>
#include <sqlite3.h>

#include "platform/db/Database.h"
#include "platform/db/KeyDerivation.h"
#include "tests/support/Crash.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::db;
namespace fs = std::filesystem;

namespace {

// A keyed database with one table of named rows.
struct KeyedDb {
    // Order matters: the file name is built from dir, and members are destroyed in reverse, so the
    // connection closes before its folder goes.
    test::TempDir dir;
    std::string file = dir / "t.db";
    Database db;
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow. The names mix case and alphabet on purpose; the case and sorting tests
    // depend on it.
    KeyedDb() {
        EXPECT_TRUE(db.Create(file, "secret")) << db.LastError();
        db.ExecOrThrow("CREATE TABLE T (PK INTEGER, Name TEXT)");
        db.ExecOrThrow("INSERT INTO T VALUES (1, 'Водка'), (2, 'вино'), (3, 'Beer')");
    }
    // The condition is pasted into the SQL as it stands; "1" is true for each row and counts the
    // whole table.
    int Count(const std::string& where) {
        Statement st(db, "SELECT COUNT(*) FROM T WHERE " + where);
        st.Step();
        return static_cast<int>(st.Int(0));
    }
};

} // namespace

TEST(Db, OpenNeedsTheRightKeyAndLeavesTheFileAlone) {
    KeyedDb k;
    k.db.Close();
    // The bytes are taken after Close, so no later write of this connection can blur the
    // comparison.
    const std::string before = test::ReadFileBytes(k.file);
    ASSERT_FALSE(before.empty());
    // An unencrypted SQLite file begins with this text.
    EXPECT_EQ(before.find("SQLite format 3"), std::string::npos) << "the file must be encrypted";

    Database other;
    EXPECT_FALSE(other.Open(k.file, "wrong"));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.Open(k.file, ""));
    EXPECT_EQ(test::ReadFileBytes(k.file), before);

    ASSERT_TRUE(other.Open(k.file, "secret")) << other.LastError();
    // The table was created as T; the lookup ignores case.
    EXPECT_TRUE(other.TableExists("t"));
    EXPECT_TRUE(other.IntegrityCheck());
}

// A reader on another connection sees what was committed, with the text functions, and
// writes nothing; it is refused while the first connection has a transaction open, whose
// writes it would not see, and when there is nothing to read beside.
TEST(Db, AReaderOfAnOpenFileSeesItsCommittedRowsAndWritesNothing) {
    KeyedDb k;
    Database reader;
    ASSERT_TRUE(reader.OpenReaderOf(k.db)) << reader.LastError();
    {
        // UPPER must fold Cyrillic here too, so the reader needs the same text functions as a
        // normally opened connection. The block ends the statement before the reader is closed
        // below.
        Statement q(reader, "SELECT COUNT(*) FROM T WHERE UPPER(Name) = 'ВОДКА'");
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Int(0), 1);
    }
    EXPECT_FALSE(reader.Exec("INSERT INTO T VALUES (4, 'x')"));
    EXPECT_EQ(k.Count("1"), 3);
    // Closed here so that IsOpen after the refused attempt below speaks of that attempt and not of
    // this one.
    reader.Close();

    k.db.ExecOrThrow("BEGIN");
    k.db.ExecOrThrow("INSERT INTO T VALUES (4, 'Сидр')");
    EXPECT_FALSE(reader.OpenReaderOf(k.db));
    EXPECT_FALSE(reader.IsOpen());
    k.db.ExecOrThrow("COMMIT");
    ASSERT_TRUE(reader.OpenReaderOf(k.db)) << reader.LastError();
    Statement q(reader, "SELECT COUNT(*) FROM T");
    ASSERT_TRUE(q.Step());
    // Three rows from KeyedDb and the one just committed.
    EXPECT_EQ(q.Int(0), 4);

    // Neither object has a file open, so there is nothing to read, be it through another object or
    // itself.
    Database closed, other;
    EXPECT_FALSE(other.OpenReaderOf(closed));
    EXPECT_FALSE(other.OpenReaderOf(other));
}

TEST(Db, OpenOfAMissingFileCreatesNothingAndCreateNeverOverwrites) {
    test::TempDir dir;
    Database db;
    EXPECT_FALSE(db.Open(dir / "none.db", "k"));
    // SQLite can create a file merely by opening it, so the refusal alone would not be proof.
    EXPECT_FALSE(fs::exists(dir / "none.db"));

    // The existing file is not even a database; Create must still leave its bytes alone.
    test::WriteFileBytes(dir / "user.db", "precious");
    EXPECT_FALSE(db.Create(dir / "user.db", "k"));
    EXPECT_EQ(test::ReadFileBytes(dir / "user.db"), "precious");
}

TEST(Db, CyrillicAwareCaseFunctions) {
    KeyedDb k;
    // SQLite's built-in UPPER, LOWER and LIKE fold ASCII letters only, so the Cyrillic rows need
    // the layer's own versions. For '%ИН_' against 'вино', % takes "в", ИН matches "ин" and _
    // takes "о", one character though two bytes.
    struct Case {
        const char* where;
        int rows;
    } cases[] = {
        {"Name = 'водка' COLLATE RUNOCASE", 1},
        {"Name = 'ВИНО' COLLATE RUNOCASE", 1},
        {"UPPER(Name) = 'ВОДКА'", 1},
        {"LOWER(Name) = 'вино'", 1},
        {"Name LIKE 'вод%'", 1},
        {"Name LIKE '%ИН_'", 1},
        {"Name LIKE 'b%'", 1},
        {"Name LIKE '%'", 3},
        {"Name = 'водка'", 0},  // plain comparison keeps case
    };
    for (const auto& c : cases) EXPECT_EQ(k.Count(c.where), c.rows) << c.where;

    // Plain byte order would put "Водка" before "вино", since capital В sorts below small в. With
    // case folded the second letters decide, and "и" comes before "о".
    Statement st(k.db, "SELECT Name FROM T ORDER BY Name COLLATE RUNOCASE");
    std::vector<std::string> names;
    while (st.Step()) names.push_back(st.Text(0));
    EXPECT_EQ(names, (std::vector<std::string>{"Beer", "вино", "Водка"}));
}

TEST(Db, NamedParametersAndTheirMistakes) {
    KeyedDb k;
    Statement ins(k.db, "INSERT INTO T (PK, Name) VALUES (:PK, :Name)");
    // Bind takes the name with or without its colon and returns the statement, so calls can be
    // chained. The value must be stored as text, quotes and all, and never run as SQL.
    ins.Bind(":PK", 7).Bind("Name", "it's \"quoted\"; DROP TABLE T").Exec();
    Statement sel(k.db, "SELECT Name FROM T WHERE PK = :PK");
    sel.Bind(":PK", 7);
    ASSERT_TRUE(sel.Step());
    // Column names are found without regard to case: the column is Name.
    EXPECT_EQ(sel.Text("name"), "it's \"quoted\"; DROP TABLE T");
    EXPECT_FALSE(sel.Step());

    // An unknown parameter, table or column throws, so a misspelt name cannot pass as an empty
    // value.
    EXPECT_THROW(sel.Bind(":Nope", 1), DbError);
    EXPECT_THROW(Statement(k.db, "SELECT * FROM Missing"), DbError);
    EXPECT_THROW(sel.Text("Nope"), DbError);
}

// A column found once gives the storage and the text the statement's own accessors give,
// for every storage class, and the same text where it lives already.
TEST(Db, AColumnFoundOnceReadsAsTheStatementReadsIt) {
    KeyedDb k;
    // SQL literals for integer, real, text, blob and NULL. The integer 7 sits beside the text '7',
    // empty text and blob beside NULL, and X'00FF41' begins with a zero byte, so a text read only
    // up to a terminator would come out empty.
    const std::vector<std::string> values = {"7",   "-12345678901234", "2.5",   "1e300",  "'Водка'", "''",
                                             "NULL", "X'00FF41'",       "X''",   "'7'",    "0.0",     "'a\nb'"};
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < values.size(); ++i) select += (i ? ", " : "") + values[i];
    // Two statements run the same query, so a conversion caused by reading text from one cannot
    // affect the other.
    Statement own(k.db, select), once(k.db, select);
    ASSERT_TRUE(own.Step());
    ASSERT_TRUE(once.Step());
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        SCOPED_TRACE(values[static_cast<std::size_t>(i)]);
        const Statement::Column column = once.At(i);
        // Storage is asked for before text: SQLite may convert a value in place when its text is
        // read, and the type is not defined after that.
        EXPECT_EQ(column.StorageOf(), own.StorageOf(i));
        const std::string_view text = column.TextView();
        EXPECT_EQ(text, own.TextView(i));
        // The text read now is where the column holds it: asking again finds the same bytes.
        EXPECT_EQ(once.TextView(i).data(), text.data());
        EXPECT_EQ(once.At(i).TextView().data(), text.data());
    }
}

TEST(Db, TransactionRollsBackUnlessCommitted) {
    KeyedDb k;
    try {
        Transaction tx(k.db);
        k.db.ExecOrThrow("DELETE FROM T");
        // The missing table makes this throw, so Commit is skipped and tx is destroyed while the
        // exception unwinds. That must undo the DELETE as well, and the count below is 3 again.
        k.db.ExecOrThrow("INSERT INTO Missing VALUES (1)");
        tx.Commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(k.Count("1"), 3);
    {
        Transaction tx(k.db);
        k.db.ExecOrThrow("DELETE FROM T WHERE PK = 3");
        tx.Commit();
    }
    EXPECT_EQ(k.Count("1"), 2);
}

TEST(Db, MaxPkPlus1) {
    KeyedDb k;
    EXPECT_EQ(k.db.MaxPkPlus1("T", "PK"), 4);
    k.db.ExecOrThrow("CREATE TABLE S (PK varchar(10)); ");
    // An empty table starts at 1.
    EXPECT_EQ(k.db.MaxPkPlus1("S", "PK", true), 1);
    k.db.ExecOrThrow("INSERT INTO S VALUES ('9'), ('10'), ('abc')");
    // The keys are text but must be compared as numbers. As text '9' sorts above '10' and would
    // give 10, a key already taken; as numbers the highest is 10, so the next is 11, and 'abc'
    // does not get in the way.
    EXPECT_EQ(k.db.MaxPkPlus1("S", "PK", true), 11);
    // Table names cannot be bound as parameters, so one that is more than a plain name has to be
    // refused before it reaches the SQL.
    EXPECT_THROW(k.db.MaxPkPlus1("S; DROP TABLE T", "PK"), DbError);
    EXPECT_TRUE(k.db.TableExists("T"));
}

TEST(Db, CompactKeepsDataAndKeyAndNeverHarmsTheOriginal) {
    KeyedDb k;
    k.db.ExecOrThrow("CREATE TABLE Big (x TEXT)");
    // Each row holds 400 hex digits, about 80,000 characters in all. Deleting them leaves free
    // pages inside the file, which is the space compaction has to give back.
    for (int i = 0; i < 200; ++i) k.db.ExecOrThrow("INSERT INTO Big VALUES (hex(randomblob(200)))");
    k.db.ExecOrThrow("DELETE FROM Big");
    k.db.Close();
    const auto sizeBefore = fs::file_size(k.file);

    std::string err;
    ASSERT_TRUE(CompactFile(k.file, "secret", &err)) << err;
    EXPECT_LT(fs::file_size(k.file), sizeBefore);
    Database db;
    ASSERT_TRUE(db.Open(k.file, "secret"));
    Statement st(db, "SELECT COUNT(*) FROM T");
    st.Step();
    EXPECT_EQ(st.Int(0), 3);
    // The file must be released again before its bytes are read and the next compaction is tried.
    db.Close();

    const std::string bytes = test::ReadFileBytes(k.file);
    EXPECT_FALSE(CompactFile(k.file, "wrong"));
    EXPECT_EQ(test::ReadFileBytes(k.file), bytes);
    EXPECT_FALSE(CompactFile(k.dir / "missing.db", "secret"));
    EXPECT_FALSE(fs::exists(k.dir / "missing.db"));
    int files = 0;
    // is_regular_file yields true or false, which adds 1 or 0.
    for (auto& e : fs::directory_iterator(k.dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file may stay behind";
}

TEST(Db, ChangeFileKeyRoundTripsIncludingPlainFiles) {
    KeyedDb k;
    k.db.Close();
    // Each step starts from the key the one before it set, and the last returns to "secret", so a
    // single failed change breaks the chain.
    struct Step {
        const char* from;
        const char* to;
    } steps[] = {{"secret", "новый ключ"}, {"новый ключ", ""}, {"", "again"}, {"again", "secret"}};
    for (const auto& s : steps) {
        std::string err;
        ASSERT_TRUE(ChangeFileKey(k.file, s.from, s.to, &err)) << s.from << " -> " << s.to << ": " << err;
        Database db;
        // The old key is tried first on the same object, which also shows that a refused Open
        // leaves it fit for the next one.
        EXPECT_FALSE(*s.from && db.Open(k.file, s.from)) << "old key still opens";
        ASSERT_TRUE(db.Open(k.file, s.to));
        Statement st(db, "SELECT COUNT(*) FROM T");
        st.Step();
        EXPECT_EQ(st.Int(0), 3);
    }
    const std::string bytes = test::ReadFileBytes(k.file);
    EXPECT_FALSE(ChangeFileKey(k.file, "wrong", "x"));
    EXPECT_EQ(test::ReadFileBytes(k.file), bytes);
}

TEST(Db, ExportedCopyOpensInTheSqlcipherShell) {
    KeyedDb k;
    k.db.Close();
    std::string out;
    ASSERT_EQ(test::RunCommand("printf \"PRAGMA key='secret';\\nSELECT Name FROM T WHERE PK=1;\\n\" | sqlcipher " + k.file, &out), 0)
        << out;
    EXPECT_NE(out.find("Водка"), std::string::npos) << out;
}

TEST(Db, RawKeyIsTheKeySqlcipherDerives) {
    // Against OpenSSL's own PBKDF2, for a short, a Cyrillic and a longer-than-a-block passphrase.
    const std::string salt("\x01\xfe\x00\x7f salt of 16 b", kSqlCipherSaltSize);
    // The sizes are in bytes: the Cyrillic passphrase has 17 letters and a space, 35 bytes in
    // UTF-8. HMAC-SHA1 works in blocks of 64 bytes and hashes a longer key first, a path only the
    // 100-byte one takes.
    for (const std::string& pass : {std::string("7701234560"), std::string("пароль справочника"), std::string(100, 'k')}) {
        unsigned char want[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(pass.data(), static_cast<int>(pass.size()),
                                         reinterpret_cast<const unsigned char*>(salt.data()),
                                         static_cast<int>(salt.size()), 64000, sizeof want, want),
                  1);
        // SQLCipher takes a key written as x'...' for the key itself and skips the derivation. 32
        // bytes make 64 digits, high half first, so 0xfe becomes "FE".
        std::string hex = "x'";
        for (unsigned char b : want) {
            static const char digits[] = "0123456789ABCDEF";
            hex.push_back(digits[b >> 4]);
            hex.push_back(digits[b & 15]);
        }
        hex += "'";
        EXPECT_EQ(SqlCipherRawKey(pass, salt), hex) << pass.size();
        // Asked again, and with the salt after the key, as a new file takes it.
        EXPECT_EQ(SqlCipherRawKey(pass, salt), hex) << pass.size();
        std::string saltHex;
        for (char ch : salt) {
            static const char digits[] = "0123456789ABCDEF";
            // Without the cast a signed char 0xfe would be -2, and shifting it would index before
            // the table.
            saltHex.push_back(digits[static_cast<unsigned char>(ch) >> 4]);
            saltHex.push_back(digits[static_cast<unsigned char>(ch) & 15]);
        }
        // Dropping the closing quote, adding the salt digits and closing again gives one literal
        // with the key first and the salt after it.
        EXPECT_EQ(SqlCipherRawKey(pass, salt, true), hex.substr(0, hex.size() - 1) + saltHex + "'") << pass.size();
    }

    // A file the sqlcipher shell made with a passphrase reads with the raw key alone, and
    // through Open; a wrong passphrase is still refused.
    test::TempDir dir;
    const std::string file = dir / "shell.db";
    std::string out;
    ASSERT_EQ(test::RunCommand("printf \"PRAGMA key='тайна';\\nCREATE TABLE T (N TEXT);\\nINSERT INTO T VALUES ('есть');\\n\" | sqlcipher " + file, &out), 0)
        << out;
    // SQLCipher keeps the salt unencrypted in the first bytes of the file, so it can be read
    // without a key. A file too short for it sets the stream's fail state, which the ASSERT below
    // catches.
    std::ifstream in(file, std::ios::binary);
    std::string fileSalt(kSqlCipherSaltSize, '\0');
    in.read(fileSalt.data(), static_cast<std::streamsize>(fileSalt.size()));
    ASSERT_TRUE(in);
    sqlite3* raw = nullptr;
    // Opened through the SQLite API directly, so that only the raw key is under test and nothing
    // Database does can help.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string key = SqlCipherRawKey("тайна", fileSalt);
    ASSERT_EQ(sqlite3_key(raw, key.data(), static_cast<int>(key.size())), SQLITE_OK);
    // sqlite3_key does not check the key; a wrong one shows only at the first read, so this query
    // is the real test.
    EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM T", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close_v2(raw);

    Database db;
    ASSERT_TRUE(db.Open(file, "тайна")) << db.LastError();
    Statement st(db, "SELECT N FROM T");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), "есть");
    db.Close();
    // Looks like the right passphrase but differs in bytes, and the key is derived from bytes.
    EXPECT_FALSE(db.Open(file, "тайнa"));  // Latin a
}

namespace {

// Two keyed files of one action, each with a table the other lacks.
struct TwoFiles {
    test::TempDir dir;
    // Paths and keys are plain members so that a test can change them before calling Make.
    std::string mainFile = dir / "main.db", refFile = dir / "ref.db";
    std::string mainKey = "main-key", refKey = "ref-key";
    // Can be called again to start over: the old files are removed first because Create does not
    // overwrite. A failed ASSERT leaves only this function, not the test that called it.
    void Make() {
        fs::remove(mainFile);
        fs::remove(refFile);
        Database m, r;
        ASSERT_TRUE(m.Create(mainFile, mainKey)) << m.LastError();
        ASSERT_TRUE(r.Create(refFile, refKey)) << r.LastError();
        m.ExecOrThrow("CREATE TABLE Rows (PK INTEGER, Name TEXT)");
        r.ExecOrThrow("CREATE TABLE Refs (PK INTEGER, Name TEXT)");
    }
    // Opens the file afresh, so the number is what was stored and not what a live connection
    // believes. Integrity is checked on the way, and each caller gets that check with its count.
    static int Count(const std::string& file, const std::string& key, const std::string& table) {
        Database d;
        EXPECT_TRUE(d.Open(file, key)) << d.LastError();
        EXPECT_TRUE(d.IntegrityCheck()) << file;
        Statement st(d, "SELECT COUNT(*) FROM " + table);
        st.Step();
        return static_cast<int>(st.Int(0));
    }
    // Writes `n` rows into each file in one joint transaction.
    void Write(int n) {
        Database m, r;
        ASSERT_TRUE(m.Open(mainFile, mainKey));
        ASSERT_TRUE(r.Open(refFile, refKey));
        // Declared after both connections and so destroyed before them: if an insert or Commit
        // throws, the rollback still has them open.
        JointTransaction tx(m, r);
        for (int i = 0; i < n; ++i) {
            // While the joint transaction is open, rows for the second file go through Other() and
            // not through r. Each statement is a temporary and is finished before Commit.
            Statement(tx.Other(), "INSERT INTO Refs VALUES (" + std::to_string(i) + ", 'ref')").Exec();
            Statement(m, "INSERT INTO Rows VALUES (" + std::to_string(i) + ", 'row')").Exec();
        }
        tx.Commit();
    }
};

} // namespace

TEST(Db, JointTransactionCommitsBothFilesOrNeither) {
    TwoFiles f;
    f.Make();
    {
        Database m, r;
        ASSERT_TRUE(m.Open(f.mainFile, "main-key"));
        ASSERT_TRUE(r.Open(f.refFile, "ref-key"));
        {
            JointTransaction tx(m, r);
            Statement(tx.Other(), "INSERT INTO Refs VALUES (1, 'a')").Exec();
            Statement(m, "INSERT INTO Rows VALUES (1, 'a')").Exec();
            // Not committed: both writes go.
        }
        {
            // Read through r itself, which must be usable again once the joint transaction has
            // ended.
            Statement ro(r, "SELECT COUNT(*) FROM Refs");
            ro.Step();
            EXPECT_EQ(ro.Int(0), 0);
        }
        {
            JointTransaction tx(m, r);
            Statement(tx.Other(), "INSERT INTO Refs VALUES (2, 'b')").Exec();
            Statement(m, "INSERT INTO Rows VALUES (2, 'b')").Exec();
            tx.Commit();
        }
        // The attachment is gone again and the other connection sees the commit.
        EXPECT_THROW(Statement(m, "SELECT * FROM Refs"), DbError);
        Statement rc(r, "SELECT COUNT(*) FROM Refs");
        rc.Step();
        EXPECT_EQ(rc.Int(0), 1);
    }
    // The block has closed both connections. Row 1 was rolled back and row 2 committed, hence one
    // row in each file.
    EXPECT_EQ(TwoFiles::Count(f.mainFile, "main-key", "Rows"), 1);
    EXPECT_EQ(TwoFiles::Count(f.refFile, "ref-key", "Refs"), 1);
}

// SQLite ends a transaction itself when a write fails in certain ways (a full disk while
// pages spill, an I/O error); a trigger's RAISE(ROLLBACK) does the same here. The writes
// that follow must not commit one by one, whether they go through a statement, Exec, or
// the other file of a joint transaction.
TEST(Db, WritesAfterSqliteEndedTheTransactionAreRefused) {
    TwoFiles f;
    f.Make();
    // Both passes must end with nothing stored, so the second can use the same files.
    for (const bool joint : {false, true}) {
        SCOPED_TRACE(joint ? "joint transaction" : "transaction");
        Database m, r;
        ASSERT_TRUE(m.Open(f.mainFile, f.mainKey));
        ASSERT_TRUE(r.Open(f.refFile, f.refKey));
        // A TEMP trigger belongs to this connection and is not written to the file. It fires for
        // PK 2 alone, so row 1 goes in normally and row 2 ends the transaction.
        m.ExecOrThrow("CREATE TEMP TRIGGER Ends BEFORE INSERT ON Rows WHEN NEW.PK = 2 "
                      "BEGIN SELECT RAISE(ROLLBACK, 'ended'); END");
        // Optionals let both kinds of transaction run through the same steps and be ended by reset
        // while the connection stays open.
        std::optional<Transaction> tx;
        std::optional<JointTransaction> jtx;
        if (joint) jtx.emplace(m, r);
        else tx.emplace(m);
        EXPECT_TRUE(m.InTransaction());
        Statement(m, "INSERT INTO Rows VALUES (1, 'a')").Exec();
        EXPECT_THROW(Statement(m, "INSERT INTO Rows VALUES (2, 'b')").Exec(), DbError);
        // SQLite is back in autocommit mode by now, so if this insert were let through, row 3
        // would be stored for good and the final count would be 1.
        EXPECT_THROW(Statement(m, "INSERT INTO Rows VALUES (3, 'c')").Exec(), DbError);
        EXPECT_FALSE(m.Exec("INSERT INTO Rows VALUES (4, 'd')"));
        if (joint) {
            EXPECT_THROW(Statement(jtx->Other(), "INSERT INTO Refs VALUES (5, 'e')").Exec(), DbError);
            // Commit has to throw too, or the caller would believe that the lost row 1 had been
            // stored.
            EXPECT_THROW(jtx->Commit(), DbError);
        } else {
            EXPECT_THROW(tx->Commit(), DbError);
        }
        // Refusal lasts as long as the transaction object does; ending it lets the connection
        // write again, as the DROP below needs.
        tx.reset();
        jtx.reset();
        // The connection works on its own again afterwards.
        EXPECT_FALSE(m.InTransaction());
        m.ExecOrThrow("DROP TRIGGER Ends");
        Statement q(m, "SELECT COUNT(*) FROM Rows");
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Int(0), 0);
    }
    EXPECT_EQ(TwoFiles::Count(f.mainFile, f.mainKey, "Rows"), 0);
    EXPECT_EQ(TwoFiles::Count(f.refFile, f.refKey, "Refs"), 0);
}

TEST(Db, JointTransactionKilledLeavesBothFilesOldOrBothNew) {
    // Plain files: the keys play no part in the commit, and deriving them would make the
    // many opens of this test slow.
    TwoFiles f;
    f.mainKey = f.refKey = "";
    constexpr int kRows = 200;
    // The first callback makes fresh files and the second does the work. ready() comes right
    // before Write, so the opens, the inserts and the commit all follow it. The third looks at
    // what is left.
    test::KillAtSpreadMoments(
        12, [&] { f.Make(); },
        [&](const std::function<void()>& ready) {
            ready();
            f.Write(kRows);
        },
        [&](bool finished) {
            // Opening and reading lets SQLite roll back from a journal left by the kill, so the
            // counts are those the next user of the files would see.
            const int rows = TwoFiles::Count(f.mainFile, "", "Rows");
            const int refs = TwoFiles::Count(f.refFile, "", "Refs");
            EXPECT_EQ(rows, refs);
            // Equal counts are not enough: 57 rows in each file would still be half a transaction.
            EXPECT_TRUE(rows == 0 || rows == kRows) << rows;
            if (finished) {
                // Once the write has finished, the old state is no longer a valid answer.
                EXPECT_EQ(rows, kRows);
            }
        });
}

TEST(Db, JointTransactionOnAFullDiskFailsAndKeepsBothFiles) {
    test::TempDir dir;
    // Declared after dir, so the disk is given up before the folder it is mounted in.
    test::SmallDisk disk(dir / "disk", "2m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    TwoFiles f;
    // Both files have to be moved onto the small disk before Make creates them.
    f.mainFile = dir / "disk/main.db";
    f.refFile = dir / "disk/ref.db";
    f.Make();
    // Three rows are committed while there is room; they are the state the failed write must fall
    // back to.
    f.Write(3);
    disk.Fill();
    // The error may come from an insert when pages spill or from the commit; either way it must
    // reach the caller as DbError.
    EXPECT_THROW(f.Write(5000), DbError);
    EXPECT_EQ(TwoFiles::Count(f.mainFile, "main-key", "Rows"), 3);
    EXPECT_EQ(TwoFiles::Count(f.refFile, "ref-key", "Refs"), 3);
}

TEST(Db, NewFilesTakeTheirOwnSaltAndOpenWithThePassphraseAnywhere) {
    // Create and the exported copy key new files with a raw key over a new salt: the sqlcipher
    // shell and a fresh connection still read them with the passphrase, and two files of one
    // passphrase do not share a salt.
    KeyedDb k;
    const std::string copy = k.dir / "copy.db";
    // The copy gets a passphrase of its own, so reading it below cannot succeed by way of the
    // source's key.
    ASSERT_TRUE(k.db.ExportTo(copy, "другой")) << k.db.LastError();
    k.db.Close();
    auto saltOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::string salt(kSqlCipherSaltSize, '\0');
        in.read(salt.data(), static_cast<std::streamsize>(salt.size()));
        return salt;
    };
    // Made with the same passphrase as k, so the two files could differ in salt only because each
    // drew its own.
    KeyedDb other;
    other.db.Close();
    EXPECT_NE(saltOf(k.file), saltOf(other.file));
    std::string out;
    ASSERT_EQ(test::RunCommand("printf \"PRAGMA key='другой';\\nSELECT Name FROM T WHERE PK=2;\\n\" | sqlcipher " + copy, &out), 0)
        << out;
    EXPECT_NE(out.find("вино"), std::string::npos) << out;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(k.file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // This is the passphrase and its 6 bytes, not a raw key: SQLCipher has to derive the key from
    // the salt in the file and arrive at the one Create used.
    ASSERT_EQ(sqlite3_key(raw, "secret", 6), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM T", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close_v2(raw);
}
