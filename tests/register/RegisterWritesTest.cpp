/*
 * Runs inserts, updates, deletions and moves of declaration rows against the database of an
 * EditorOrg and compares the outcome as text. Rows enter the table through Decl, Load brings them
 * into the register lists, and the write under test then has to leave both in step. Keys follow
 * the order of insertion from 1, so the expected texts name rows by number. Database failures come
 * from SQL triggers, with snapshots taken beforehand to show that a failed write left nothing
 * behind. The last test only reads a grid row into a record.
 */
#include <gtest/gtest.h>

#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"
#include "tests/register/EditorFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

// Builds a record in code, without grid or table. The key stays as NullDecl leaves it, so a key
// seen later was assigned by the insert. Types other than 1 and 3 keep the empty supplier.
TDeclaration NewRow(EditorOrg& o, int type, const std::string& ean, long double amount) {
    TDeclaration r;
    NullDecl(o.st, r);
    r.TypeDecl = type;
    r.SelfKpp = kEdKpp1;
    r.DeclDate = EncodeDateTime(2021, 5, 3, 9, 15, 0);
    // The report date is the quarter's last day while the document date is 3 May, so a mix-up of
    // the two columns shows in the table text.
    r.RepDate = o.st.CurDEnd;
    TProduction p;
    p.EAN13 = ean;
    p.prod.pInn = kEdProdInn;
    p.prod.pKpp = kEdProdKpp;
    r.product = p;
    r.Amount = amount;
    r.DeclNum = type == 2 ? "null" : "Н-7";
    if (type == 1 || type == 3) {
        TSaler s = r.sal;
        s.sInn = kEdSalInn;
        s.sKpp = kEdSalKpp;
        r.sal = s;
    }
    return r;
}

// A trigger that refuses some writes, as a database that cannot take them would.
void Refuse(EditorOrg& o, const std::string& when) {
    // ABORT undoes only the statement that fired the trigger and leaves an open transaction open,
    // so rolling back earlier steps is the work of the code under test. The fixed name lets a test
    // drop the trigger again and allows one of them per database.
    o.Exec(o.Main(), "CREATE TRIGGER refuse " + when + " ON Declaration BEGIN SELECT RAISE(ABORT, 'отказ'); END");
}

} // namespace

// A successful insert writes the new key back into the record. A refused one returns false and
// leaves the key empty, so the accepted rows get 1 and 2 without a gap.
TEST(RegisterWrites, InsertNumbersRowsAndWritesTheSupplierOnlyWhereATypeHasOne) {
    EditorOrg o;
    TDeclaration receipt = NewRow(o, 1, kEdEanA, 10);
    TDeclaration sale = NewRow(o, 2, kEdEanA, 2.5L);
    TDeclaration noEan = NewRow(o, 2, "", 1);
    TDeclaration noKpp = NewRow(o, 2, kEdEanA, 1);
    // Two blanks rather than an empty text: a division code of nothing but spaces must count as
    // missing.
    noKpp.SelfKpp = "  ";
    ASSERT_TRUE(InsertDeclarationRow(o.Main(), receipt, true));
    ASSERT_TRUE(InsertDeclarationRow(o.Main(), sale, true));
    EXPECT_FALSE(InsertDeclarationRow(o.Main(), noEan, true));
    EXPECT_FALSE(InsertDeclarationRow(o.Main(), noKpp, true));
    EXPECT_EQ(receipt.pk, "1");
    EXPECT_EQ(sale.pk, "2");
    EXPECT_EQ(noEan.pk, "");
    // Quantities are stored as text with a decimal comma and no padding, so 2.5 becomes 2,5. The
    // lowercase null is the document number NewRow gives a sale; the uppercase ones stand in the
    // two supplier columns.
    EXPECT_EQ(o.Table(),
              "1|1|2021-06-30 00:00:00|590101001|Н-7|2021-05-03 09:15:00|7707083893|770701001|4600000000017|10\n"
              "2|2|2021-06-30 00:00:00|590101001|null|2021-05-03 09:15:00|NULL|NULL|4600000000017|2,5\n");
}

TEST(RegisterWrites, UpdateMatchesKeyAndTypeAndKeepsTheReportDate) {
    EditorOrg o;
    // The row is stored with a report date of 25 April, whereas the record that updates it carries
    // 30 June. The expected text still has 25 April, while product, number, document date and
    // quantity are replaced.
    const auto pk = o.Decl("1", kEdKpp1, kEdEanA, "4", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp,
                           "2021-04-25 00:00:00");
    TDeclaration r = NewRow(o, 1, kEdEanB, 6);
    r.pk = std::to_string(pk);
    ASSERT_TRUE(UpdateDeclarationRow(o.Main(), r, true));
    EXPECT_EQ(o.Table(), "1|1|2021-04-25 00:00:00|590101001|Н-7|2021-05-03 09:15:00|7707083893|770701001|"
                         "4600000000024|6\n");
    TRegisterWriter w(o.Main());
    // Key 1 still exists with type 1, so a false result here can only come from the type being
    // part of the match.
    r.TypeDecl = 3;
    EXPECT_FALSE(w.Update(r, true)) << "another type under the same key is no match";
}

TEST(RegisterWrites, DeleteMarkedRowsDeletesTheOldStampRowsTooAndNothingOnAFailure) {
    EditorOrg o;
    o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-05-10 12:00:00");
    o.Decl("8", kEdKpp1, kEdEanA, "2", "2021-05-10 12:00:00");
    o.Decl("1", kEdKpp1, kEdEanA, "9");
    o.Load();
    // Guards the later check for an empty list, which would prove nothing if the type 8 row had
    // never been loaded.
    ASSERT_EQ(o.st.SLOstOldAcz->Count(), 1);
    const std::string before = o.Memory();
    o.st.SLDeclDel->Add("1");
    // The suffix o marks the key of an old-stamp row, here the type 8 row with key 2; a plain
    // number marks an ordinary row.
    o.st.SLDeclDel->Add("2o");

    Refuse(o, "BEFORE DELETE");
    EXPECT_FALSE(DeleteMarkedRows(o.st, o.Main()));
    EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration"), "3");
    EXPECT_EQ(o.Memory(), before);
    EXPECT_EQ(o.st.SLDeclDel->Count(), 2) << "the deletions wait for the next save";

    // The list is not filled again: the entries kept after the failure are what the second call
    // works through, leaving only the receipt with key 3.
    o.Exec(o.Main(), "DROP TRIGGER refuse");
    EXPECT_TRUE(DeleteMarkedRows(o.st, o.Main()));
    EXPECT_EQ(o.Rows(o.Main(), "SELECT PK FROM Declaration"), "3\n");
    EXPECT_EQ(o.st.SLOstOldAcz->Count(), 0);
    EXPECT_EQ(o.st.SLDeclDel->Count(), 0);
    EXPECT_EQ(o.Memory().find("1/2/"), std::string::npos);
}

// The moved sale (key 1, old division) and its neighbours: which rows change?
TEST(MoveRowToKpp, MovesOneRowAndMergesOnlyIntoAnotherSaleOfTheSameDay) {
    struct Case {
        const char* name;
        bool saleAtNewDivision;   // a sale of the product at the new division on the same day
        // Expected rows as key, division and quantity, in key order.
        const char* table;
    } cases[] = {
        {"nothing at the new division: the row moves, the other same-day sale stays", false,
         "1|590102001|3\n2|590101001|5\n3|590102001|7\n"},
        {"a same-day sale there takes the quantity; the moved row goes", true,
         "2|590101001|5\n3|590102001|7\n4|590102001|4,00000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOrg o;
        o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-06-30 10:00:00");  // 1: moved
        o.Decl("2", kEdKpp1, kEdEanA, "5", "2021-06-30 11:00:00");  // 2: same day, old division
        o.Decl("2", kEdKpp2, kEdEanA, "7", "2021-06-29 11:00:00");  // 3: new division, another day
        // With this row the moved 3 is added to its 1 and key 1 disappears, giving 4. The times
        // differ, 10:00 against 18:00, so only the day decides. Key 3 is never a merge target
        // because it lies a day earlier.
        if (c.saleAtNewDivision) o.Decl("2", kEdKpp2, kEdEanA, "1", "2021-06-30 18:00:00");  // 4
        o.Load();
        // Only the key is filled in, so the move has to find product, date and quantity by itself.
        TDeclaration row;
        NullDecl(o.st, row);
        row.pk = "1";
        std::string error;
        ASSERT_TRUE(MoveRowToKpp(o.st, row, kEdKpp2, o.Main(), &error)) << error;
        EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, SelfKPP, Amount FROM Declaration ORDER BY PK"), c.table);
        // Memory says the same as the table.
        std::string mem;
        // The move may leave the list in another order than the table query, which sorts by key.
        SortSLCol(skPk, *o.st.SLAllDecl);
        for (const auto& it : *o.st.SLAllDecl)
            if (it.Object->Data.pk != "-1")
                mem += it.Object->Data.pk.str() + "|" + it.Object->Data.SelfKpp.str() + "|" +
                       DeclAmountText(it.Object->Data.Amount) + "\n";
        // A merged quantity is stored with five decimals, while DeclAmountText gives 4 for the
        // same number. Cutting the comma and five zeros lets one expected text serve both
        // comparisons.
        std::string want = c.table;
        for (std::size_t at; (at = want.find(",00000")) != std::string::npos;) want.erase(at, 6);
        EXPECT_EQ(mem, want);
    }
}

// By the time the deletion is refused, the merge has other steps behind it. The table must show
// the quantities 3 and 1 again, and memory must not run ahead of the table.
TEST(MoveRowToKpp, AFailedStepChangesNothing) {
    EditorOrg o;
    o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-06-30 10:00:00");
    o.Decl("2", kEdKpp2, kEdEanA, "1", "2021-06-30 18:00:00");
    o.Load();
    Refuse(o, "BEFORE DELETE");  // the merge's last step
    const std::string table = o.Table(), memory = o.Memory();
    TDeclaration row;
    NullDecl(o.st, row);
    row.pk = "1";
    std::string error;
    EXPECT_FALSE(MoveRowToKpp(o.st, row, kEdKpp2, o.Main(), &error));
    EXPECT_NE(error.find("отказ"), std::string::npos);
    EXPECT_EQ(o.Table(), table);
    EXPECT_EQ(o.Memory(), memory);
}

TEST(AddMoveRows, WritesBothRowsOfEveryTickedProductOrNothing) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the second move in is refused" : "all written");
        EditorOrg o;
        o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("1", kEdKpp1, kEdEanB, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
        o.Load();
        // FillMovingGrid reads SLOborotKpp, which this call fills, so it has to come first.
        RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
        TextGrid grid;
        SetupAddRowsGrid(grid);
        FillMovingGrid(*o.st.SLOborotKpp, grid, kEdKpp1);
        ASSERT_EQ(grid.DataRowCount(), 2);
        // Column 0 holds the tick and column 4 the quantity to move, typed with a decimal comma.
        for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
            grid.SetChecked(0, r, true);
            grid.SetCell(4, r, "2,5");
        }
        // Two receipts hold keys 1 and 2, and each product takes two more: 3 and 4, then 5 and 6.
        // Refusing key 6 therefore fails the very last insert, with three new rows already written
        // that must vanish.
        if (refuse)
            o.Exec(o.Main(), "CREATE TRIGGER refuse BEFORE INSERT ON Declaration WHEN NEW.PK = 6 BEGIN "
                             "SELECT RAISE(ABORT, 'отказ'); END");
        const std::string memory = o.Memory();
        std::string error;
        // A working date outside the quarter gives the quarter's last day.
        const bool ok = AddMoveRows(o.st, o.Main(), grid, kEdKpp2, kEdKpp1, EncodeDate(2021, 8, 1), &error);
        if (refuse) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find("отказ"), std::string::npos);
            EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration"), "2");
            EXPECT_EQ(o.Memory(), memory);
            EXPECT_EQ(o.st.SLMove->Count(), 0);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // The rows of a pair mirror each other: type 6 stands at the old division and names the
        // new one in the supplier's KPP column, type 7 the reverse. AddMoveRows takes the new
        // division before the old one.
        EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, DeclType, SelfKPP, DeclDate, SalerINN, SalerKPP, EAN13, Amount "
                                   "FROM Declaration WHERE PK > 2 ORDER BY PK"),
                  "3|6|590101001|2021-06-30 00:00:00|7701234560|590102001|4600000000017|2,5\n"
                  "4|7|590102001|2021-06-30 00:00:00|7701234560|590101001|4600000000017|2,5\n"
                  "5|6|590101001|2021-06-30 00:00:00|7701234560|590102001|4600000000024|2,5\n"
                  "6|7|590102001|2021-06-30 00:00:00|7701234560|590101001|4600000000024|2,5\n");
        EXPECT_EQ(o.st.SLMove->Count(), 4);
        EXPECT_EQ(o.st.SLAllDecl->IndexOf("6") >= 0, true);
    }
}

TEST(AddMoveRows, AWorkingDateInsideTheQuarterIsTheMoveDate) {
    EditorOrg o;
    EXPECT_EQ(RowDateInQuarter(o.st, EncodeDateTime(2021, 5, 3, 9, 0, 0)), EncodeDateTime(2021, 5, 3, 9, 0, 0));
    // 23:00 on the last day is later than the quarter's end at midnight yet still counts as
    // inside, so days are compared and the time is kept. A date before the quarter also gives its
    // last day, not its first.
    EXPECT_EQ(RowDateInQuarter(o.st, EncodeDateTime(2021, 6, 30, 23, 0, 0)), EncodeDateTime(2021, 6, 30, 23, 0, 0));
    EXPECT_EQ(RowDateInQuarter(o.st, EncodeDate(2021, 3, 31)), o.st.CurDEnd);
}

// The old-stamp row of a saved sale ends up holding the sale's texts and its balance,
// whichever of them it held before; a row that holds every one of them already is not
// written at all.
TEST(RegisterWrites, AnOldStampRowIsWrittenOnlyWhereItDiffersFromTheSale) {
    struct Case {
        const char* name;
        const char* stored;  // what the row held instead, as SET clauses
        // Whether the second save has to update the row.
        bool written;
    };
    const std::vector<Case> cases{
        {"the sale's texts and balance", "", false},
        {"another document number", "DeclNumber = 'Н-99'", true},
        {"another balance", "Amount = '3'", true},
        {"another division", "SelfKPP = '590102001'", true},
        {"another EAN13 and document date", "EAN13 = '4600000000024', DeclDate = '2021-05-11 12:00:00'", true},
        {"no trade mark at all", "TM = NULL", true},
        {"the document date as a number", "DeclDate = 20210510", true},
    };
    // The typeof columns tell a number from the same digits kept as text, and an empty text from
    // NULL, which could look alike in the joined output.
    const std::string columns =
        "SELECT PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, SalerKPP, EAN13, Amount, "
        "typeof(Amount), IsGood, TM, typeof(TM), inn, kpp FROM Declaration ORDER BY PK";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOrg o;
        o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-05-10 12:00:00");
        o.Decl("8", kEdKpp1, kEdEanA, "2", "2021-05-10 12:00:00");
        o.Load();
        ASSERT_EQ(o.st.SLOstOldAcz->Count(), 1);
        const TDeclaration sale = o.st.SLAllDecl->Objects(0)->Data;
        ASSERT_EQ(sale.Ost->PK, "2");
        // This first save brings the row into the form the function itself writes. Without it the
        // case that expects no write could fail on details of how the fixture stored the row.
        ASSERT_TRUE(SaveOstOldAcz(o.st, o.Main(), sale));
        const std::string want = o.Rows(o.Main(), columns);
        // An empty text is skipped, as SET without a clause would be a syntax error.
        if (*c.stored) o.Exec(o.Main(), std::string("UPDATE Declaration SET ") + c.stored + " WHERE PK = 2");
        // The log is set up after the row was altered, so it holds only what the next save does.
        // The trigger fires even for an update that changes no value, which exposes a needless
        // write.
        o.Exec(o.Main(), "CREATE TABLE written (pk INTEGER)");
        o.Exec(o.Main(), "CREATE TRIGGER written AFTER UPDATE ON Declaration BEGIN "
                         "INSERT INTO written VALUES (OLD.PK); END");
        ASSERT_TRUE(SaveOstOldAcz(o.st, o.Main(), sale));
        EXPECT_EQ(o.Rows(o.Main(), columns), want);
        EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM written WHERE pk = 2") != "0", c.written);
        EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM written WHERE pk <> 2"), "0");
    }
}

// A sale's document date is its typed date at its typed time; a time that does not read
// leaves the date at midnight, a date that does not read leaves the stored date. The
// record must take what reading the date's text, a blank and the time gives.
TEST(RegisterWrites, ASaleTakesItsTypedDateAtItsTypedTime) {
    EditorOrg o;
    const TDeclaration stored = NewRow(o, 2, kEdEanA, 3);
    struct Case {
        const char* date;
        const char* time;
    } cases[] = {{"05.05.2021", "10:20"},      {"05.05.2021", "10:20:30"}, {"05.05.2021", ""},
                 {"05.05.2021", "  7:5  "},    {"05.05.2021", "25:00"},    {"05.05.2021", "10:20:"},
                 {"05.05.21", "23:59:59"},     {"5.5.2021 08:00", "10:20"}, {"5.5.2021 08:00", "x"},
                 {"31.05.2021", "00:00:00"},   {"31.02.2021", "10:20"},     {"", "10:20"},
                 {"05.05.2021", "10.20"}};
    for (const Case& c : cases) {
        TextGrid g(14, 2, 1, 1);
        g.SetCell(3, 1, kEdKpp1);
        g.SetCell(4, 1, c.date);
        g.SetCell(5, 1, c.time);
        g.SetCell(6, 1, kEdEanA);
        // The stored record has 3, so reading 4 shows that a bad date or time does not stop the
        // rest of the row from being taken.
        g.SetCell(8, 1, "4");
        g.SetCell(11, 1, kEdProdInn);
        g.SetCell(12, 1, kEdProdKpp);
        g.SetCell(13, 1, "7");
        TDeclaration row;
        GridRowToRecord(o.st, nullptr, fRashod, row, g, 1, &stored);
        // For 31.02.2021 or an empty date this value stands: 3 May 2021 at 09:15.
        TDateTime expected = stored.DeclDate;
        if (const auto d = TryStrToDate(c.date)) {
            // Going through DateToStr drops any time typed in the date cell before the time cell
            // is appended. A time such as 25:00 fails here and gives midnight.
            const auto dt = TryStrToDateTime(DateToStr(*d) + " " + c.time);
            expected = dt ? *dt : DateOf(*d);
        }
        EXPECT_EQ(row.DeclDate, expected) << c.date << " | " << c.time;
        EXPECT_EQ(row.Amount, 4) << c.date << " | " << c.time;
    }
}
