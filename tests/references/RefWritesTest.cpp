/*
 * Exercises the writes to the reference database and what they must change in memory: the caches,
 * the rows of the loaded declarations and the supplier and product lists. A test fills its own
 * RefOrg by SQL, queues a request as an array of texts where the call takes one from the program
 * state, calls the write, then compares table rows with expected strings. The last group stores
 * whole batches and interrupts them by a refused row, a killed process and a full disk, since a
 * batch must be stored completely or not at all.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "references/RefWrites.h"
#include "core/OrgDatabase.h"
#include "tests/references/RefTestDb.h"
#include "tests/support/Crash.h"

using namespace dh;

namespace {

const char* const kInn = "1234567894";
const char* const kKpp = "123400001";

// The texts come in the form the program receives them: the kind code is repeated before the name
// and the volume has a decimal comma. Stored, they become FNSCode 200, "Водка Новая" and 0.5.
void ProductRequest(TProgramState& st, const std::string& ean, const std::string& inn) {
    AddRequest(st.MasQueryProd, 10,
               {"200", "200Водка Новая", ean, "40", "0,5", "ООО Завод", inn, "590101001", "Пермь", "Пермь"});
}

// Dates are given as dd.mm.yyyy and end up in the table as yyyy-mm-dd 00:00:00, so 01.02.2024 is 1
// February, not 2 January.
void SalerRequest(TProgramState& st) {
    AddRequest(st.MasQuerySal, 11,
               {"ООО Опт", "SLRООО Опт", kInn, kKpp, "Пермь", "Пермь", "Б", "999", "01.02.2024", "31.01.2029",
                "ФСРАР"});
}

// Every call gives its row a supplier record of its own; a test that needs rows sharing one
// assigns the `sal` of one row to another. The new object is handed to SLAllDecl and is not
// deleted here.
void AddRow(TProgramState& st, const TSaler& s, const std::string& ean) {
    auto* o = new TDecl_Obj;
    o->Data.sal = s;
    TProduction p;
    p.EAN13 = ean;
    p.Productname = "Водка";
    o->Data.product = p;
    st.SLAllDecl->Add(ean, o);
}

} // namespace

TEST(StoreProductRequests, InsertsNewProductWithNewProducerAndSkipsKnownOnes) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, Productname) VALUES ('4600000000009', 'Есть')");
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (4, 'X', '1', '1')");
    // The EAN13 is already stored once, so the request must neither rename that product nor add
    // its producer.
    ProductRequest(o.st, "4600000000009", "5901234567");
    EXPECT_FALSE(StoreProductRequests(o.st, o.Ref())) << "one row exists: nothing written";
    EXPECT_EQ(o.One(o.Ref(), "SELECT Productname FROM Production"), "Есть");

    // Counts how often the callback passed to the write runs; a successful store calls it once.
    int refills = 0;
    ProductRequest(o.st, "4600000000001", "5901234567");
    EXPECT_TRUE(StoreProductRequests(o.st, o.Ref(), {[&] { ++refills; }}));
    EXPECT_EQ(refills, 1);
    // The producer is unknown, so it is added with the key after the highest one, 4 + 1 = 5, and
    // the product points at it. prodkod takes the producer's INN.
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT FNSCode, Productname, AlcVol, Capacity, ProducerCode, LocRef, SelfMade, prodkod "
                              "FROM Production WHERE EAN13 = '4600000000001'"),
              "200|Водка Новая|40.0|0.5|5|1|1|5901234567\n");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT FullName, countrycode, RegionCode, Address FROM Producer WHERE PK = 5"),
              "ООО Завод|643|59|Пермь\n");
}

TEST(StoreProductRequests, SeveralRowsOfOneEanBecomeTheRequestedRow) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (2, 'Завод', '7701234560', '590101001')");
    // Two rows for one EAN13 are treated differently from a single one: both give way to the
    // requested product. The producer's INN and KPP match row 2, so the product is linked to it
    // and no producer is added.
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, Productname) VALUES ('4600000000001', 'a'), ('4600000000001', 'b')");
    ProductRequest(o.st, "4600000000001", "7701234560");
    EXPECT_TRUE(StoreProductRequests(o.st, o.Ref()));
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT Productname, ProducerCode FROM Production"), "Водка Новая|2\n");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer"), "1") << "known producer linked";
}

TEST(StoreSalerRequest, ExistingSupplierWritesNothingNewOneUpdatesItsLicenceRow) {
    test::RefOrg o;
    // Keys '9' and '10' are text, and as text '9' is the greater. The expected new key 11 shows
    // that the highest is found by number; by text it would be 10, which is taken.
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP) VALUES ('9', 'a', '1', '1'), ('10', 'b', '2', '2')");
    // A licence is tied to its supplier by INN and KPP, not by Saler.PK, so this row already
    // belongs to the supplier about to be added. It is updated in place and keeps its key 3.
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, saler_kpp, ser) VALUES ('3', '1234567894', '123400001', 'OLD')");
    SalerRequest(o.st);
    EXPECT_TRUE(StoreSalerRequest(o.st, o.Ref()));
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, OrgName, RegionCode, Address, SelfMade FROM Saler WHERE OrgINN = '1234567894'"),
              "11|ООО Опт|12|Пермь|1\n");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, ser, num, Date_start, Date_finish, regOrg FROM Saler_license"),
              "3|Б|999|2024-02-01 00:00:00|2029-01-31 00:00:00|ФСРАР\n");
    EXPECT_FALSE(StoreSalerRequest(o.st, o.Ref())) << "now it exists";
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Saler"), "3");
}

TEST(StoreSalerLicenceEdit, EditShowsInTableCacheRowsAndRegisterSupplierList) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('1', 'ООО Опт', '1234567894', "
                    "'123400001', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('2', '1234567894', 'А', '1', '2019-01-01 00:00:00', '2023-12-31 00:00:00', 'ФСРАР', "
                    "'123400001')");
    // The caches are loaded before the edit so that they hold the old licence; the checks below
    // would prove nothing if they were first filled afterwards.
    LoadReferenceCaches(o.st, o.Ref(), nullptr);
    TSaler s;
    s.sInn = kInn;
    s.sKpp = kKpp;
    bool lf = false;
    // Fills `s` from the database, licence included, so that the rows added below start with
    // licence number 1.
    ASSERT_TRUE(FindSalerByInnKpp(o.st, o.Ref(), s, lf, true, false));
    AddRow(o.st, s, "4600000000001");
    AddRow(o.st, s, "4600000000002");
    o.st.SLAllDecl->Objects(1)->Data.sal = o.st.SLAllDecl->Objects(0)->Data.sal;  // rows share their supplier
    // The supplier list is keyed by INN followed directly by KPP.
    o.st.SLDeclSaler->Add(std::string(kInn) + kKpp, new TSaler_Obj{s});
    // Same INN but another KPP: this row must keep the old licence, which shows that the edit
    // matches on both.
    TSaler other = s;
    other.sKpp = "123400009";
    AddRow(o.st, other, "4600000000003");

    SalerRequest(o.st);
    ASSERT_TRUE(StoreSalerLicenceEdit(o.st, o.Ref()));
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, num, Date_start FROM Saler_license"), "2|999|2024-02-01 00:00:00\n");
    EXPECT_EQ(o.One(o.Ref(), "SELECT OrgName FROM Saler"), "ООО Опт");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(o.st.SLAllDecl->Objects(i)->Data.sal->lic.num, "999");
        EXPECT_EQ(o.st.SLAllDecl->Objects(i)->Data.sal->lic.dEnd, EncodeDate(2029, 1, 31));
    }
    // The edit must not split the shared record into separate copies for the two rows.
    EXPECT_TRUE(o.st.SLAllDecl->Objects(0)->Data.sal.SameRecord(o.st.SLAllDecl->Objects(1)->Data.sal))
        << "still shared after the edit";
    EXPECT_EQ(o.st.SLAllDecl->Objects(2)->Data.sal->lic.num, "1") << "another KPP is not touched";
    EXPECT_EQ(o.st.SLDeclSaler->Objects(0)->Data.lic.num, "999");
    // The cached licence is replaced, not added a second time, and shows its start date as
    // dd.mm.yyyy.
    ASSERT_EQ(o.st.ListSalLicense->Count(), 1);
    EXPECT_EQ(o.st.ListSalLicense->Objects(0)->Strings(3), "01.02.2024");

    TSaler later;
    later.sInn = kInn;
    later.sKpp = kKpp;
    // A lookup made after the edit must find the new licence, not the one that was loaded at the
    // start.
    EXPECT_TRUE(FindSalerLicense(o.st, o.Ref(), later, false));
    EXPECT_EQ(later.lic.num, "999");
    EXPECT_EQ(later.lic.dBeg, EncodeDate(2024, 2, 1));
}

// A supplier may hold several licences, one grid row each: the edit writes the row that
// was edited and no other.
TEST(StoreSalerLicenceEdit, WritesTheNamedLicenceRowOfTheSupplier) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('1', 'ООО Опт', '1234567894', "
                    "'123400001', 1), ('4', 'ООО Другой', '5901234567', '590101001', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('2', '1234567894', 'А', '1', '2019-01-01 00:00:00', '2023-12-31 00:00:00', 'ФСРАР', "
                    "'123400001'), ('3', '1234567894', 'Б', '2', '2024-01-01 00:00:00', '2028-12-31 00:00:00', "
                    "'ФСРАР', '123400001'), ('7', '5901234567', 'Г', '7', '2024-01-01 00:00:00', "
                    "'2028-12-31 00:00:00', 'ФСРАР', '590101001')");
    // Selects all licences, so that a write to the wrong row is seen as well as a missing write to
    // the right one.
    const std::string all = "SELECT PK, saler_pk, ser, num, Date_finish FROM Saler_license ORDER BY PK";
    const std::string before = o.Rows(o.Ref(), all);
    SalerRequest(o.st);  // Б/999 to 31.01.2029 for 1234567894/123400001
    ASSERT_TRUE(StoreSalerLicenceEdit(o.st, o.Ref(), "3"));
    EXPECT_EQ(o.Rows(o.Ref(), all), "2|1234567894|А|1|2023-12-31 00:00:00\n"
                                    "3|1234567894|Б|999|2029-01-31 00:00:00\n"
                                    "7|5901234567|Г|7|2028-12-31 00:00:00\n");

    // Refused, writing nothing: the licence of another supplier, a key that is gone, an INN
    // and KPP that no supplier has.
    o.Exec(o.Ref(), "UPDATE Saler_license SET num = '2', Date_finish = '2028-12-31 00:00:00' WHERE PK = '3'");
    // The UPDATE above puts licence 3 back to its first state, so `before` is again what each
    // refused edit must leave. Licence 7 belongs to INN 5901234567, and 99 does not exist. INN
    // 1234567890 has no supplier, so it is refused both without a key and with the existing key 3.
    struct Case {
        const char *inn, *kpp, *key;
    } cases[] = {
        {kInn, kKpp, "7"},
        {kInn, kKpp, "99"},
        {"1234567890", kKpp, ""},
        {"1234567890", kKpp, "3"},
    };
    for (const auto& c : cases) {
        // Starts each case from 11 empty entries, so nothing of the previous request is left in
        // it.
        o.st.MasQuerySal.assign(11, {});
        AddRequest(o.st.MasQuerySal, 11,
                   {"ООО Опт", "SLRООО Опт", c.inn, c.kpp, "Пермь", "Пермь", "Б", "999", "01.02.2024", "31.01.2029",
                    "ФСРАР"});
        EXPECT_FALSE(StoreSalerLicenceEdit(o.st, o.Ref(), c.key)) << c.inn << " " << c.key;
        EXPECT_EQ(o.Rows(o.Ref(), all), before) << c.inn << " " << c.key;
    }
}

TEST(DeleteReference, DeclinedDeleteChangesNothing) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, Productname, LocRef) VALUES ('4600000000001', 'Водка', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('1', 'С', '1234567894', '123400001', 1)");
    TSaler s;
    s.sId = "1";
    s.sInn = kInn;
    AddRow(o.st, s, "4600000000001");
    // One answer for each of the two deletes; 2 declines the question.
    o.msg.Answers = {2, 2};
    int refills = 0;
    // The list holds the texts of the displayed row, counted from 0: the question takes the
    // product's name from entry 4. For the supplier below, entries 2, 3 and 4 are name, INN and
    // KPP.
    DeleteReferenceProduct(o.st, o.Main(), o.Ref(), o.msg, &o.bar, "4600000000001",
                           {"", "", "4600000000001", "200", "Водка"}, {[&] { ++refills; }});
    DeleteReferenceSaler(o.st, o.Main(), o.Ref(), o.msg, &o.bar, "1", {"", "", "С", kInn, kKpp},
                         {[&] { ++refills; }});
    EXPECT_EQ(o.msg.Log.size(), 2u);
    EXPECT_EQ(o.msg.Log[0].Text, "Будет удалена запись:\n\rНаименование продукции = 'Водка\n\r' EAN13 = 4600000000001\n\r\n\rПродолжить?");
    EXPECT_EQ(o.msg.Log[1].Text, "Будет удалена запись:\n\rНаименование поставщика = 'С'\n\rИНН = 1234567894    КПП = 123400001.\n\r\n\rПродолжить?");
    EXPECT_EQ(o.msg.Log[0].Kind, mkConfirm);
    // A declined delete must not trigger a refill, and must leave both the tables and the loaded
    // rows alone.
    EXPECT_EQ(refills, 0);
    EXPECT_EQ(o.One(o.Ref(), "SELECT LocRef FROM Production"), "1");
    EXPECT_EQ(o.One(o.Ref(), "SELECT LocRef FROM Saler"), "1");
    EXPECT_EQ(o.st.SLAllDecl->Objects(0)->Data.product->Productname, "Водка");
    EXPECT_EQ(o.st.SLAllDecl->Objects(0)->Data.sal->sId, "1");
}

TEST(DeleteReference, ConfirmedDeletesMarkRowsNotFoundAndKeepLicences) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, Productname, LocRef) VALUES ('4600000000001', 'Водка', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('1', 'С', '1234567894', '123400001', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, saler_kpp) VALUES ('1', '1234567894', '123400001')");
    LoadReferenceCaches(o.st, o.Ref(), nullptr);
    TSaler s;
    s.sId = "1";
    s.sInn = kInn;
    s.sKpp = kKpp;
    // A licence number is set so that the test can see it cleared when the supplier is deleted.
    s.lic.num = "5";
    AddRow(o.st, s, "4600000000001");
    o.st.SLDeclSaler->Add(std::string(kInn) + kKpp, new TSaler_Obj{s});
    TProduction p = o.st.SLAllDecl->Objects(0)->Data.product;
    o.st.SLDeclProduction->Add("4600000000001", new TProduction_Obj{p});
    int redisplays = 0;
    // The condition is checked at the moment of the notice, so one sent before the rows are
    // updated is not counted. The supplier's delete counts too, as the product is already marked
    // not found by then.
    const int told = o.st.Notice.Subscribe([&](TChange c) {
        // Told once the rows in memory carry the not-found records.
        if (c == TChange::References && o.st.SLAllDecl->Objects(0)->Data.product->Productname != "Водка")
            ++redisplays;
    });
    DeleteReferenceProduct(o.st, o.Main(), o.Ref(), o.msg, &o.bar, "4600000000001", {"", "", "", "", "Водка"});
    DeleteReferenceSaler(o.st, o.Main(), o.Ref(), o.msg, &o.bar, "1", {"", "", "С", kInn, kKpp});
    // The callback refers to locals of this test, so it is removed before they go.
    o.st.Notice.Unsubscribe(told);
    EXPECT_EQ(redisplays, 2);
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production"), "0");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Saler"), "0");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Saler_license"), "1");
    // The row loses the names and the licence but keeps its EAN13 and INN, so it still says which
    // product and supplier it was declared with.
    const TDeclaration& row = o.st.SLAllDecl->Objects(0)->Data;
    EXPECT_EQ(row.product->Productname, kProductNotFound);
    EXPECT_EQ(row.product->EAN13, "4600000000001");
    EXPECT_EQ(row.sal->sName, kSalerNotFound);
    EXPECT_EQ(row.sal->sId, "");
    EXPECT_EQ(row.sal->lic.num, "");
    EXPECT_EQ(row.sal->sInn, kInn);
    EXPECT_EQ(o.st.SLDeclSaler->Objects(0)->Data.sName, kSalerNotFound);
    EXPECT_EQ(o.st.SLDeclProduction->Objects(0)->Data.Productname, kProductNotFound);
    // Both deleted records must also be gone from the caches loaded at the start.
    EXPECT_EQ(o.st.ListProduction->Count(), 0);
    EXPECT_EQ(o.st.ListSaler->Count(), 0);
}

namespace {

// Twenty product requests of a supplier's DBF file, each with a producer of its own.
std::vector<StringMas> DbfBatch() {
    std::vector<StringMas> batch;
    // The index is padded to keep the lengths right: for 19 the EAN13 is 4600000000019, 13 digits,
    // and the INN 5900000019, 10 digits. Distinct INNs make 20 products bring 20 producers.
    for (int i = 0; i < 20; ++i) {
        char ean[16], inn[16];
        std::snprintf(ean, sizeof ean, "46000000%05d", i);
        std::snprintf(inn, sizeof inn, "59%08d", i);
        AddRequest(batch, 10, {"200", "200Водка " + std::to_string(i), ean, "40", "0,5", "Завод", inn, "590101001",
                               "Пермь", "Пермь"});
    }
    return batch;
}

// Returns "products|producers" after an integrity check. Closing the connection makes the next
// Ref() open the file again, so a later state is read from disk and not from an old connection.
std::string BatchState(test::RefOrg& o) {
    EXPECT_TRUE(o.Ref().IntegrityCheck());
    const std::string s =
        o.One(o.Ref(), "SELECT COUNT(*) FROM Production") + "|" + o.One(o.Ref(), "SELECT COUNT(*) FROM Producer");
    RefConnection(o.st).Close();
    return s;
}

} // namespace

TEST(StoreProductRequestBatch, OneRefusedProductStoresNoneOfTheBatch) {
    test::RefOrg o;
    // The trigger refuses number 19, the last of the batch, so 19 products and their producers
    // have been accepted by the time it fails. The result "0|0" proves that they are taken back.
    o.Exec(o.Ref(), "CREATE TRIGGER refuse BEFORE INSERT ON Production WHEN NEW.EAN13 = '4600000000019' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::string error;
    // -1 means failure, which differs from the 0 returned below when nothing is new.
    EXPECT_EQ(StoreProductRequestBatch(o.Ref(), DbfBatch(), &error), -1);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(BatchState(o), "0|0");
    o.Exec(o.Ref(), "DROP TRIGGER refuse");
    EXPECT_EQ(StoreProductRequestBatch(o.Ref(), DbfBatch()), 20);
    EXPECT_EQ(BatchState(o), "20|20");
    EXPECT_EQ(StoreProductRequestBatch(o.Ref(), DbfBatch()), 0) << "stored products are left alone";
}

TEST(StoreProductRequestBatch, KilledAtAnyMomentStoresNoneOrAll) {
    test::RefOrg o;
    test::UsePlainDatabases(o.st);
    // The snapshot is restored between attempts, so each one begins with empty tables and a
    // leftover of one cannot pass for the result of another.
    const test::FileSnapshot before({o.st.FileRefBase});
    const std::vector<StringMas> batch = DbfBatch();
    test::KillAtSpreadMoments(
        12, [&] { before.Restore(); },
        [&](const std::function<void()>& ready) {
            // The connection is obtained before ready(), so opening the database is not part of
            // the work that follows the signal.
            db::Database& ref = o.Ref();
            ready();
            if (StoreProductRequestBatch(ref, batch) != 20) throw std::runtime_error("not stored");
        },
        [&](bool finished) {
            // Opening the file after a kill lets SQLite roll back a transaction that was left half
            // written. Products without their producers, or part of the batch, would show here as
            // another pair of numbers.
            const std::string state = BatchState(o);
            EXPECT_TRUE(state == "0|0" || state == "20|20") << state;
            // A run that was not interrupted has no excuse for "0|0".
            if (finished) {
                EXPECT_EQ(state, "20|20");
            }
        });
}

TEST(StoreProductRequestBatch, AFullDiskStoresNothing) {
    test::RefOrg o;
    test::SmallDisk disk(o.root / "disk", "8m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    // The connection is closed before its file is copied to the small disk, then pointed at the
    // copy with the same password.
    RefConnection(o.st).Close();
    const std::string moved = o.root / "disk/Dravenholt.ref";
    std::filesystem::copy_file(o.st.FileRefBase, moved);
    RefConnection(o.st).Set(moved, o.st.Settings.RefDbPassword);
    // The space is used up after the copy is in place, so the database is there but the batch has
    // no room to grow it.
    disk.Fill();
    EXPECT_EQ(StoreProductRequestBatch(o.Ref(), DbfBatch()), -1);
    // BatchState also closes the connection, which matters because `disk` is destroyed before `o`.
    EXPECT_EQ(BatchState(o), "0|0");
}
