/*
 * Checks the year-end close, which replaces the register rows dated before the working year with
 * one balance row for each division and product that has something left. A temporary organisation
 * with real database files gets ten rows through plain SQL, the close runs on them, and the table
 * is read back as text. The database file is also compared byte for byte, with the backup copy and
 * with its own contents after a failed close. The clock is fixed, so the copy's file name is known
 * beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/YearClose.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

const char* const kInn = "7701234560";

// The number and paths go into the state before the databases are created from it. Members are
// destroyed in reverse order, so the state is gone before the temporary folder is.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    FixedClock clock{EncodeDateTime(2021, 3, 5, 9, 5, 1)};
    Org() {
        st.CurOrg.Inn = kInn;
        st.NowYear = 2021;
        SetOrgPaths(st, kInn);
        if (!CreateOrgDbFiles(st, msg)) throw std::runtime_error("databases");
    }
    // Callers ask for the database afresh each time instead of keeping a reference, because one
    // test closes the connection in between and the next call has to open it again.
    db::Database& Main() {
        db::Database* db = MainConnection(st).Get();
        if (!db) throw std::runtime_error(MainConnection(st).LastError());
        return *db;
    }
    // One date fills both ReportDate and DeclDate, and PK is left to the database, so keys follow
    // the order of insertion. 'NULL' is a literal text here, not an SQL null. Amounts are passed
    // as text, so a row can hold "0,5" or "2.0".
    void Row(const char* type, const char* date, const char* kpp, const char* ean, const char* amount,
             const char* inn = "", const char* pkpp = "") {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :D, :K, 'n', :D, "
                                "'NULL', 'NULL', :E, :A, 1, 'tm', :I, :P)");
        q.Bind(":T", type).Bind(":D", date).Bind(":K", kpp).Bind(":E", ean).Bind(":A", amount).Bind(":I", inn)
            .Bind(":P", pkpp).Exec();
    }
    // The fixture: one division and product with receipt 10, sale 3, return to supplier 1
    // and write-off 0.5 up to 31.12.2020, around it rows that must not count.
    void Fixture() {
        Row("1", "2020-02-01 00:00:00", "770101001", "4600000000001", "10", "7701000001", "770101111");
        Row("2", "2020-05-01 00:00:00", "770101001", "4600000000001", "3", "7709000009", "770101222");
        Row("3", "2020-08-01 00:00:00", "770101001", "4600000000001", "1");
        // The last day still belongs to the closed year, and the comma must be read as a decimal
        // sign: 10 - 3 - 1 - 0.5 = 5.5.
        Row("5", "2020-12-31 00:00:00", "770101001", "4600000000001", "0,5");
        Row("8", "2019-12-31 00:00:00", "770101001", "4600000000001", "100");  // old-stamp balance: no sign
        Row("1", "2021-01-01 00:00:00", "770101001", "4600000000001", "7");    // this year: kept
        Row("1", "2020-03-01 00:00:00", "770101002", "4600000000002", "2");    // sold out: no row
        // "2" and "2.0" have to cancel out as numbers although the texts differ.
        Row("2", "2020-04-01 00:00:00", "770101002", "4600000000002", "2.0");
        Row("4", "2020-03-01 00:00:00", "770101003", "4600000000003", "1");    // negative: no row
        Row("6", "2020-03-02 00:00:00", "770101003", "4600000000003", "4");
    }
};

std::vector<std::string> Rows(db::Database& db) {
    std::vector<std::string> out;
    db::Statement q(db, "SELECT * FROM Declaration ORDER BY PK");
    while (q.Step()) {
        std::string r;
        // A real null prints as <null>, which keeps it apart from an empty text and from the
        // literal text NULL.
        for (int i = 0; i < q.ColumnCount(); ++i) r += (q.IsNull(i) ? "<null>" : q.Text(i)) + "|";
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST(YearClose, CopyNameIsZeroPaddedInTheDocumentedOrder) {
    // The digits after the second underscore are hour, minute, day, month and year: 09 05 03 02
    // 2021. Seconds are left out.
    EXPECT_EQ(YearCloseCopyName(EncodeDateTime(2021, 2, 3, 9, 5, 0)), "Dravenholt_31122020_090503022021.dat");
    EXPECT_EQ(YearCloseCopyName(EncodeDateTime(2021, 12, 31, 23, 59, 59)), "Dravenholt_31122020_235931122021.dat");
    // Unpadded, 1:01 on 11 January and 1:01 on 1 November both gave the digits 11111.
    EXPECT_NE(YearCloseCopyName(EncodeDateTime(2021, 1, 11, 1, 1, 0)),
              YearCloseCopyName(EncodeDateTime(2021, 11, 1, 1, 1, 0)));
}

TEST(YearClose, LeavesOneBalanceRowWithTheDocumentedValues) {
    Org o;
    o.Fixture();
    const std::int64_t maxPk = o.Main().MaxPkPlus1("Declaration", "PK") - 1;
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);

    ASSERT_TRUE(CloseYearReported(o.st, o.clock, o.msg));
    EXPECT_EQ(o.msg.LastText(), "Свертка базы выполнена успешно");
    const auto rows = Rows(o.Main());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "6|1|2021-01-01 00:00:00|770101001|n|2021-01-01 00:00:00|NULL|NULL|4600000000001|7|1|tm|||");
    // The balance row takes the key after the highest old one and the last day of the closed year
    // as its date. Its inn and kpp are those of the May sale, not of the February receipt.
    EXPECT_EQ(rows[1], std::to_string(maxPk + 1) +
                           "|1|2020-12-31 00:00:00|770101001|остаток|2020-12-31 00:00:00|1234567894|123400001|"
                           "4600000000001|5,5|1||7709000009|770101222|");

    // The copy is the database as it was before the close.
    const std::string copy = o.st.PathBackUp + "/Dravenholt_31122020_090505032021.dat";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(test::ReadFileBytes(copy), before);

    // A second close in the same minute keeps the first copy and adds another.
    ASSERT_EQ(CloseYear(o.Main(), o.st.PathBackUp, 2021, o.clock), TYearCloseResult::Done);
    EXPECT_EQ(test::ReadFileBytes(copy), before);
    EXPECT_TRUE(fs::exists(o.st.PathBackUp + "/Dravenholt_31122020_090505032021_2.dat"));
    EXPECT_EQ(Rows(o.Main()).size(), 2u) << "closing again changes nothing but the key";
}

TEST(YearClose, AFailingInsertLeavesTheDatabaseByteIdentical) {
    Org o;
    o.Fixture();
    // The fixture's rows carry the number 'n', so this trigger hits just the insert of the balance
    // row.
    o.Main().ExecOrThrow("CREATE TRIGGER fail BEFORE INSERT ON Declaration WHEN NEW.DeclNumber = 'остаток' "
                         "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    // The connection is closed before both reads of the file, so the bytes are compared with no
    // connection open.
    MainConnection(o.st).Close();
    const std::string before = test::ReadFileBytes(o.st.FileDataBase);

    EXPECT_EQ(CloseYear(o.Main(), o.st.PathBackUp, 2021, o.clock), TYearCloseResult::Failed);
    MainConnection(o.st).Close();
    EXPECT_EQ(test::ReadFileBytes(o.st.FileDataBase), before);
    EXPECT_EQ(Rows(o.Main()).size(), 10u);
}

TEST(YearClose, RefusedInAnotherWorkingYearOrWithoutItsCopy) {
    Org o;
    o.Fixture();
    // The clock still says 2021, so the working year no longer matches the calendar and the close
    // must stop before it makes a copy.
    o.st.NowYear = 2020;
    EXPECT_FALSE(CloseYearReported(o.st, o.clock, o.msg));
    EXPECT_EQ(o.msg.Log.back().Kind, mkError);
    EXPECT_FALSE(fs::exists(o.st.PathBackUp + "/Dravenholt_31122020_090505032021.dat"));

    const std::string blocker = o.st.PathBackUp + "/blocker";
    test::WriteFileBytes(blocker, "a file, not a folder");
    // A folder cannot be created beneath a plain file, so the copy fails, and the ten rows must
    // survive because nothing may be removed without a copy.
    EXPECT_EQ(CloseYear(o.Main(), blocker + "/sub", 2021, o.clock), TYearCloseResult::CopyFailed);
    EXPECT_EQ(Rows(o.Main()).size(), 10u);
}
