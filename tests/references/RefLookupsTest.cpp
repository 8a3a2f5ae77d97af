/*
 * Runs look-ups of products, producers and suppliers against small test databases and checks both
 * the filled records and what is left in the tables and in memory. Tests that need a database
 * build a test::RefOrg, whose Main() holds the Declaration register, whose Ref() holds the
 * reference tables and whose st holds the caches. A look-up tries the cache, then the table if a
 * flag allows it, and a table hit joins the cache, so the order of calls inside a test matters.
 * Faster paths (one pass over the register, the cache indexes) are compared with slower ones:
 * separate markings, plain SQL selections, and scans of the cache. Fixed expectations beside these
 * comparisons keep two equally wrong answers from agreeing.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

// With the INN weights 2, 4, 10, 3, 5, 9, 4, 6, 8 the first nine digits sum to 279; 279 mod 11 is
// 4, the last digit. The leading 12 also matters, as a region code expected for an inserted
// supplier. Changing a digit can therefore break the insertion tests.
const char* const kInn = "1234567894";  // passes the ten-digit checksum
const char* const kKpp = "123400001";

// The varying parts are the code, the producer's INN (stored in prodkod), the name and the mark.
// With the default locRef of 0 the row is unmarked, so a loaded cache does not pick it up and a
// look-up has to read the table.
void AddProduct(db::Database& db, const std::string& ean, const std::string& prodkod, const std::string& name,
                int locRef = 0) {
    // Strength 40 and capacity 0.5 are fixed here, and later expectations spell them out as "40%"
    // and "0,50000". The prodcod constant is the KPP that pairs with the prodkod INN when the
    // product's producer is looked up.
    db::Statement q(db, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                        "prodkod, prodcod) VALUES (:E, '200', :N, 40, 0.5, :L, 0, :P, '770101001')");
    q.Bind(":E", ean).Bind(":N", name).Bind(":L", locRef).Bind(":P", prodkod).Exec();
}

void AddDecl(db::Database& db, const std::string& ean, const std::string& inn, const std::string& kpp) {
    db::Statement q(db, "INSERT INTO Declaration (DeclType, EAN13, inn, kpp, SalerINN, SalerKPP) "
                        "VALUES ('1', :E, :I, :K, :I, :K)");
    q.Bind(":E", ean).Bind(":I", inn).Bind(":K", kpp).Exec();
}

} // namespace

TEST(FindProductByEan, UnknownProductLeavesNotFoundTextsAndKeepsProducerFlag) {
    test::RefOrg o;
    TProduction p;
    // The fields start with values that differ from the expected outcome, so a field that is reset
    // (Capacity 3 to 0, FNSCode to empty) can be told from one that is left alone (AlcVol stays
    // 12).
    p.EAN13 = "4600000000001";
    p.AlcVol = 12;
    p.Capacity = 3;
    p.FNSCode = "200";
    // Starts as true because a look-up that wrote false for the absent product would otherwise go
    // unnoticed.
    bool producerFound = true;
    EXPECT_FALSE(FindProductByEan(o.st, o.Ref(), p, producerFound, true));
    EXPECT_TRUE(producerFound) << "not touched";
    EXPECT_EQ(p.Productname, kProductNotFound);
    EXPECT_EQ(p.ProductNameF, kProductNotFound);
    EXPECT_EQ(p.prod.pName, kProducerNotFound);
    EXPECT_EQ(p.FNSCode, "");
    EXPECT_EQ(p.Capacity, 0);
    EXPECT_EQ(p.AlcVol, 12) << "strength is not touched";
    EXPECT_EQ(p.EAN13, "4600000000001");
}

TEST(FindProductByEan, TableOnlyWhenAskedThenCachedAndMarked) {
    test::RefOrg o;
    AddProduct(o.Ref(), "4600000000001", "7701234560", "Водка Тест");
    TProduction p;
    p.EAN13 = "4600000000001";
    bool pf = false;
    // The last argument decides whether the table may be read. The row exists, but the cache is
    // still empty, so the answer must be false.
    EXPECT_FALSE(FindProductByEan(o.st, o.Ref(), p, pf, false)) << "not cached, table not searched";
    EXPECT_TRUE(FindProductByEan(o.st, o.Ref(), p, pf, true));
    EXPECT_EQ(p.Productname, "Водка Тест");
    // The full name is built from the name, the strength without trailing zeros and the capacity
    // with five decimals and a decimal comma: 40 and 0.5 give "40%" and "0,50000л.".
    EXPECT_EQ(p.ProductNameF, "Водка Тест;  40%; объем 0,50000л.");
    EXPECT_EQ(p.prod.pInn, "7701234560");
    // The product's result and the producer flag are independent: the Producer table is empty, so
    // the call returns true while the flag is false. The INN from the product row is still filled
    // in.
    EXPECT_FALSE(pf) << "no such producer";
    EXPECT_EQ(o.One(o.Ref(), "SELECT LocRef FROM Production"), "1");
    ASSERT_EQ(o.st.ListProduction->Count(), 1);
    const TStringList& e = *o.st.ListProduction->Objects(0);
    // Cache entries hold texts, not numbers: column 3 is the strength and column 4 the capacity,
    // both with three decimals and a comma. A look-up from the cache has to turn "0,500" back into
    // a number.
    EXPECT_EQ(e.Strings(3), "40,000");
    EXPECT_EQ(e.Strings(4), "0,500");
    TProduction again;
    again.EAN13 = "4600000000001";
    EXPECT_TRUE(FindProductByEan(o.st, o.Ref(), again, pf, false)) << "now from the cache";
    // Exact comparison works here because 0.5 has an exact binary form; a capacity such as 0.7
    // would need a tolerance.
    EXPECT_EQ(again.Capacity, 0.5L);
}

TEST(FindProductByEan, PlaceholderRowsGoOnlyWhileARealRowRemains) {
    test::RefOrg o;
    // The two codes cover both cases of the clean-up: the first has a placeholder row and a real
    // row, the second has two placeholder rows and nothing else.
    AddProduct(o.Ref(), "4600000000001", kProdkodPlaceholder, "Черновик");
    AddProduct(o.Ref(), "4600000000001", "7701234560", "Настоящая");
    AddProduct(o.Ref(), "4600000000002", kProdkodPlaceholder, "Первая");
    AddProduct(o.Ref(), "4600000000002", kProdkodPlaceholder, "Вторая");
    TProduction p;
    p.EAN13 = "4600000000001";
    bool pf = false;
    // The placeholder was inserted first, so taking simply the first row would give "Черновик".
    // The look-up must answer with the real row, and it deletes the placeholder as a side effect,
    // which the count of 1 shows.
    EXPECT_TRUE(FindProductByEan(o.st, o.Ref(), p, pf, true));
    EXPECT_EQ(p.Productname, "Настоящая");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '4600000000001'"), "1");

    TProduction q;
    q.EAN13 = "4600000000002";
    EXPECT_TRUE(FindProductByEan(o.st, o.Ref(), q, pf, true)) << "the product stays in the book";
    // With placeholders alone nothing is deleted and the first inserted row answers. Removing them
    // would lose the product altogether.
    EXPECT_EQ(q.Productname, "Первая");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '4600000000002'"), "2");
}

TEST(FindProducerByInnKpp, InsertsAnUnknownValidProducerUnderTheNotFoundName) {
    test::RefOrg o;
    // An unrelated producer with key 7 makes the expected next key 8, which shows that the new key
    // follows the largest one present.
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (7, 'Другой', '1', '2')");
    TProducer pr;
    pr.pInn = kInn;
    pr.pKpp = kKpp;
    // The region code 59 expected below is that of Perm, so it follows this address and not the
    // INN, which starts with 12. The address itself is not stored: the new row gets "Россия".
    pr.pAddress = "г. Пермь";
    // The first flag allows the table search, the second the insertion. The result stays false
    // even though a row is inserted, because the producer was not known at the time of the call.
    EXPECT_FALSE(FindProducerByInnKpp(o.st, o.Ref(), pr, true, true));
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, FullName, countrycode, RegionCode, Address, LocRef, SelfMade FROM Producer "
                              "WHERE INN = '1234567894'"),
              "8|Производитель не найден|643|59|Россия|1|1\n");
    EXPECT_EQ(pr.pId, "") << "record key unchanged";
    // The inserted row does not join the cache in the same call. It gets there through a later
    // look-up that finds it in the table, as the last part of this test shows.
    EXPECT_EQ(o.st.ListProducer->Count(), 0);

    TProducer bad;
    // The first nine digits are those of kInn and require a final 4, but the number ends in 0. No
    // row may be added, so the count stays at 2: the producer with key 7 and the one inserted
    // above.
    bad.pInn = "1234567890";  // fails the checksum
    bad.pKpp = kKpp;
    EXPECT_FALSE(FindProducerByInnKpp(o.st, o.Ref(), bad, true, true));
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer"), "2");

    // Found in the table now: named, cached, marked.
    TProducer named;
    named.pInn = kInn;
    named.pKpp = kKpp;
    // Insertion is switched off, so a true result can come only from the row stored by the first
    // call. Its name is still the not-found text, yet it counts as found and gets key 8.
    EXPECT_TRUE(FindProducerByInnKpp(o.st, o.Ref(), named, true, false));
    EXPECT_EQ(named.pId, "8");
    EXPECT_EQ(o.st.ListProducer->Count(), 1);
}

TEST(FindSalerByInnKpp, UnknownSupplierKeepsItsNameAndIsInsertedWithRegionFromInn) {
    test::RefOrg o;
    // The current period is set because a supplier without a licence receives these two dates as
    // the bounds of its not-found licence.
    o.st.CurDBeg = EncodeDate(2024, 1, 1);
    o.st.CurDEnd = EncodeDate(2024, 3, 31);
    // The keys are texts. Compared as text, '9' is greater than '10', and the next key would come
    // out as 10, which is already taken; compared as numbers the largest is 10 and the next is 11.
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP) VALUES ('9', 'a', '1', '1'), ('10', 'b', '2', '2')");
    TSaler s;
    s.sInn = kInn;
    s.sKpp = kKpp;
    s.sName = "ООО Поставка";
    // Starts as true, so the later expectation shows that the look-up clears the licence flag
    // itself.
    bool lf = true;
    EXPECT_FALSE(FindSalerByInnKpp(o.st, o.Ref(), s, lf, true, true));
    EXPECT_EQ(s.sName, "ООО Поставка");
    EXPECT_EQ(s.sId, "");
    EXPECT_FALSE(lf);
    // Region 12 is taken from the first two digits of the INN 1234567894. The stored name is the
    // one carried in the record, unlike a producer, which is inserted under the not-found name.
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, OrgName, RegionCode, Address, LocRef, SelfMade FROM Saler WHERE OrgINN = "
                              "'1234567894'"),
              "11|ООО Поставка|12|Россия|1|1\n")
        << "keys 9 and 10 compared as numbers";
    // The not-found licence stays in memory: no licence row that would later pass the check.
    EXPECT_EQ(s.lic.RegOrg, kLicenseNotFound);
    EXPECT_EQ(s.lic.dBeg, o.st.CurDBeg);
    EXPECT_EQ(s.lic.dEnd, o.st.CurDEnd);
    // Insertion was requested and the supplier row was written, but the licence table must stay
    // empty. A stored not-found licence with the current period's dates would look like a valid
    // one at the next check.
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Saler_license"), "0");

    // This record carries no name, so the not-found text is filled in. Together with the record
    // above it shows that a name already present is kept and an empty one is replaced.
    TSaler blank;
    blank.sInn = "7700000000";
    blank.sKpp = kKpp;
    EXPECT_FALSE(FindSalerByInnKpp(o.st, o.Ref(), blank, lf, false, false));
    EXPECT_EQ(blank.sName, kSalerNotFound);
}

TEST(FindSalerByInnKpp, FoundInTableIsCachedAndTheSecondLookupRunsNoSql) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, Address, LocRef) VALUES "
                    "('3', 'ООО Опт', '1234567894', '123400001', 'Пермь', 0)");
    // The licence is tied to the supplier by INN and KPP: saler_pk holds the INN 1234567894, not
    // the supplier's key '3'. Writing '3' here would leave the licence unfound.
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('5', '1234567894', 'А', '777', '2023-01-10 00:00:00', '2028-01-09 00:00:00', 'ФСРАР', "
                    "'123400001')");
    TSaler s;
    s.sInn = kInn;
    s.sKpp = kKpp;
    bool lf = false;
    EXPECT_TRUE(FindSalerByInnKpp(o.st, o.Ref(), s, lf, true, false));
    EXPECT_TRUE(lf);
    EXPECT_EQ(s.sName, "ООО Опт");
    EXPECT_EQ(s.sId, "3");
    EXPECT_EQ(s.sAddress, "Пермь");
    EXPECT_EQ(s.lic.num, "777");
    // The stored text "2023-01-10 00:00:00" must come back as a date value equal to EncodeDate,
    // with no time part left over.
    EXPECT_EQ(s.lic.dBeg, EncodeDate(2023, 1, 10));
    EXPECT_EQ(o.One(o.Ref(), "SELECT LocRef FROM Saler"), "0") << "the marking sets it, not the look-up";

    TSaler again;
    again.sInn = kInn;
    again.sKpp = kKpp;
    // The counter is created after the first look-up, so that one's statements stay out of it. A
    // count of 0 means that the licence, not just the supplier, was answered from memory.
    test::StatementCounter counter(o.Ref());
    EXPECT_TRUE(FindSalerByInnKpp(o.st, o.Ref(), again, lf, true, false));
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_TRUE(lf);
    EXPECT_EQ(again.lic.RegOrg, "ФСРАР");
    EXPECT_EQ(again.lic.dEnd, EncodeDate(2028, 1, 9));
}

TEST(FindSalerLicense, CarriedLicenceIsStoredWithTheNextKey) {
    test::RefOrg o;
    // As in the supplier test, the text keys '9' and '10' make the next key 11 only if they are
    // compared as numbers.
    o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, saler_kpp) VALUES ('9', '1', '1'), ('10', '2', '2')");
    TSaler s;
    s.sInn = kInn;
    s.sKpp = kKpp;
    // The record brings its own licence, with a number, an issuer and dates. This differs from the
    // supplier without a licence, whose not-found licence must not reach the table.
    s.lic.ser = "Б";
    s.lic.num = "123";
    s.lic.RegOrg = "ФСРАР";
    s.lic.dBeg = EncodeDate(2022, 5, 1);
    s.lic.dEnd = EncodeDate(2027, 4, 30);
    // False means that the licence was not in the table before the call. The same call then stores
    // the carried one and writes the new key back into the record, so the repeat below returns
    // true.
    EXPECT_FALSE(FindSalerLicense(o.st, o.Ref(), s, true));
    EXPECT_EQ(s.lic.lId, "11");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, ser, num, Date_start, regOrg FROM Saler_license WHERE saler_pk = '1234567894'"),
              "11|Б|123|2022-05-01 00:00:00|ФСРАР\n");
    EXPECT_TRUE(FindSalerLicense(o.st, o.Ref(), s, true)) << "found in the table afterwards";
}

TEST(UsageMarking, UnusedAreUnmarkedUsedAreMarked) {
    test::RefOrg o;
    // Three marked products and one unmarked one, against an empty register. The first marking
    // therefore has marks to clear and none to set.
    for (const char* e : {"4600000000001", "4600000000002", "4600000000003"}) AddProduct(o.Ref(), e, "x", "n", 1);
    AddProduct(o.Ref(), "4600000000004", "x", "n", 0);
    EXPECT_TRUE(SyncProductLocRef(o.Main(), o.Ref(), &o.bar));
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production WHERE LocRef <> 0"), "0") << "none used: B is not skipped";
    // The progress bar has to be back at its start when a marking ends, so that the next step can
    // use it again.
    EXPECT_EQ(o.bar.Pos, 0);

    // From here on one row uses product 4, and kInn with kKpp as both producer and supplier.
    // Producer 1 and the supplier must gain a mark, while producer 2 must lose the one it starts
    // with.
    AddDecl(o.Main(), "4600000000004", kInn, kKpp);
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (1, 'П', '1234567894', '123400001', 0),"
                    " (2, 'Q', '7701234560', '770101001', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('1', 'С', '1234567894', "
                    "'123400001', 0)");
    EXPECT_TRUE(RefreshReferenceUsage(o.st, o.Main(), o.Ref(), &o.bar));
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT EAN13 FROM Production WHERE LocRef <> 0"), "4600000000004\n");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK FROM Producer WHERE LocRef <> 0"), "1\n");
    EXPECT_EQ(o.One(o.Ref(), "SELECT LocRef FROM Saler"), "1");
    // The refresh also loads the caches, after the marking: each holds the one row that has just
    // been marked. Loading earlier would pick up the old marks, such as producer 2.
    EXPECT_EQ(o.st.ListProduction->Count(), 1);
    EXPECT_EQ(o.st.ListProducer->Count(), 1);
    EXPECT_EQ(o.st.ListSaler->Count(), 1);
    EXPECT_EQ(o.bar.Caption, "Загрузка данных справочников");
}

// The start's marking reads the register once for all three markings; the marks it leaves
// are those of the three markings each reading its own keys, on a register with empty and
// missing values, blobs, texts differing only in case, keys holding "_" and marked rows
// nothing uses next to each other.
TEST(UsageMarking, OnePassOverTheRegisterMarksAsTheThreeMarkingsDo) {
    // The register holds a repeated row, empty and NULL values, and pairs with one half absent.
    // The text 'NULL' is an ordinary value and must mark supplier 2. The pairs '12_3'/'4' and
    // '12'/'3_4' both join to "12_3_4". The last row holds blobs, which must mark the reference
    // rows whose texts have the same bytes.
    auto fill = [](test::RefOrg& o) {
        o.Exec(o.Main(), "INSERT INTO Declaration (EAN13, inn, kpp, SalerINN, SalerKPP) VALUES "
                         "('4600000000001', '1234567894', '123400001', '7707083893', '770701001'), "
                         "('4600000000001', '1234567894', '123400001', '7707083893', '770701001'), "
                         "('', '', '', '', ''), (NULL, NULL, NULL, NULL, NULL), "
                         "('4600000000002', '1234567894', '', 'NULL', 'NULL'), "
                         "('4600000000003', '12_3', '4', '12', '3_4'), ('4600000000003', '12', '3_4', '12_3', '4'), "
                         "('abc', NULL, '123400001', '7707083893', NULL), ('ABC', '5000000001', '500101001', '', "
                         "'770701001'), (x'34363030', x'31', x'32', x'33', x'34')");
        // 'abc' and 'ABC' are used and 'Abc' is not, so a comparison that ignores case would keep
        // a wrong mark. The last three codes are marked, unused and adjacent, so that a step which
        // skips a row after clearing one would leave a mark behind.
        o.Exec(o.Ref(), "INSERT INTO Production (EAN13, LocRef) VALUES ('4600000000001', 0), ('4600000000002', 1), "
                        "('4600000000003', 0), ('abc', 0), ('ABC', 0), ('Abc', 1), ('4600', 0), "
                        "('4600000000009', 1), ('4600000000010', 1), ('4600000000011', 1)");
        // Producer 4 differs from the used producer 5 in the last INN digit alone. Producer 7 has
        // an empty KPP, as one register row has, but a pair with an empty half is no key, so its
        // mark must go.
        o.Exec(o.Ref(), "INSERT INTO Producer (PK, INN, KPP, LocRef) VALUES (1, '1234567894', '123400001', 0), "
                        "(2, '12', '3_4', 0), (3, '12_3', '4', 1), (4, '5000000000', '500101001', 1), "
                        "(5, '5000000001', '500101001', 0), (6, '1', '2', 0), (7, '1234567894', '', 1)");
        o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgINN, OrgKPP, LocRef) VALUES ('1', '7707083893', '770701001', 0), "
                        "('2', 'NULL', 'NULL', 0), ('3', '12', '3_4', 0), ('4', '12_3', '4', 0), "
                        "('5', '1111111111', '111111111', 1), ('6', '3', '4', 0), ('7', '7707083893', '', 1)");
    };
    // Dumps the marks of all three tables as one text, with a letter per table and rows in
    // insertion order. A single comparison then covers marks set, marks cleared and marks left as
    // they were.
    auto marks = [](test::RefOrg& o) {
        return o.Rows(o.Ref(), "SELECT 'P', EAN13, LocRef FROM Production ORDER BY rowid") +
               o.Rows(o.Ref(), "SELECT 'M', PK, LocRef FROM Producer ORDER BY rowid") +
               o.Rows(o.Ref(), "SELECT 'S', PK, LocRef FROM Saler ORDER BY rowid");
    };
    std::string separately;
    {
        // This copy and the one below are filled alike but kept apart, since a marking changes
        // LocRef and a second run on the same rows would start from marks that are already right.
        test::RefOrg o;
        fill(o);
        EXPECT_TRUE(SyncProductLocRef(o.Main(), o.Ref(), &o.bar));
        EXPECT_TRUE(SyncProducerLocRef(o.Main(), o.Ref(), &o.bar));
        EXPECT_TRUE(SyncSalerLocRef(o.Main(), o.Ref(), &o.bar));
        separately = marks(o);
    }
    test::RefOrg o;
    fill(o);
    EXPECT_TRUE(RefreshReferenceUsage(o.st, o.Main(), o.Ref(), &o.bar));
    // Equality alone would also hold if both ways made the same mistake, so the lists below state
    // the expected rows outright.
    EXPECT_EQ(marks(o), separately);
    // What the marking must have found: the used products, producers and suppliers only.
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT EAN13 FROM Production WHERE LocRef <> 0 ORDER BY rowid"),
              "4600000000001\n4600000000002\n4600000000003\nabc\nABC\n4600\n");
    // Producers 2 and 3 share the joined key "12_3_4" and both pairs occur in the register; the
    // expected result keeps the mark producer 3 already had and leaves 2 unmarked. For suppliers 3
    // and 4, both unmarked at first, the mark goes to 3.
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK FROM Producer WHERE LocRef <> 0 ORDER BY rowid"), "1\n3\n5\n6\n");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK FROM Saler WHERE LocRef <> 0 ORDER BY rowid"), "1\n2\n3\n6\n");
}

// The keys one pass over the register gathers are those of the markings' own queries, for
// registers whose values sit at either side of the length a slot holds itself, share their
// bytes across storage classes, come in runs of neighbouring rows, or end on a value seen
// before, seen once, or on none.
TEST(UsedKeysCollector, GathersTheKeysOfTheMarkingsOwnQueries) {
    // Pairs a name for failure messages with the VALUES list of one register. Codes of 14, 15, 16
    // and 20 characters test the length boundary. Other rows move bytes between columns: '12' with
    // '34' and '123' with '4' both run together as 1234, and 'NULL' with 'NULL' equals 'NUL' with
    // 'LNULL' in the same way, yet they are different keys.
    const std::vector<std::pair<const char*, std::string>> registers = {
        {"one row", "('4600000000001', '1234567894', '123400001', 'NULL', 'NULL')"},
        {"the last row repeats the first",
         "('4600000000001', '1234567894', '123400001', 'NULL', 'NULL'), "
         "('4600000000002', '5000000001', '500101001', '7707083893', '770701001'), "
         "('4600000000001', '1234567894', '123400001', 'NULL', 'NULL')"},
        {"lengths around a slot's own bytes",
         "('460000000000123', '1', '2', '3', '4'), ('4600000000001234', '1', '2', '3', '4'), "
         "('46000000000012', '1', '2', '3', '4'), ('460000000000123', '1', '2', '3', '4'), "
         "('4600000000001234', '1', '2', '3', '4'), ('46000000000012345678', '1', '2', '3', '4'), "
         "('46000000000012345678', '1', '2', '3', '4')"},
        {"the same bytes in other classes",
         "('4600000000001', '12', '34', '12', '34'), (x'34363030303030303030303031', x'3132', '34', '12', "
         "x'3334'), (4600000000001, 12, 34, 12, 34), ('4600000000001', '12', '34', '12', '34'), "
         "(x'34363030303030303030303031', x'3132', '34', '12', x'3334')"},
        {"runs of one value, broken by its bytes in another class or moved between the columns",
         "('4600000000001', '12', '34', 'NULL', 'NULL'), ('4600000000001', '12', '34', 'NULL', 'NULL'), "
         "(4600000000001, 12, 34, 'NULL', x'4e554c4c'), ('4600000000001', '123', '4', 'NUL', 'LNULL'), "
         "('4600000000001', '12', '34', 'NULL', 'NULL'), ('4600000000001', '', '34', '', 'NULL'), "
         "('4600000000001', '12', '34', 'NULL', 'NULL'), (NULL, '12', NULL, 'NULL', 'NULL'), "
         "('46000000000012345678', '1234567894', '123400001', '7707083893', '770701001'), "
         "('46000000000012345678', '1234567894', '123400001', '7707083893', '770701001'), "
         "('46000000000012345679', '1234567894', '123400002', '7707083893', '770701002')"},
        {"ends on nothing used", "('4600000000001', '1', '2', '3', '4'), ('', '', '', '', ''), (NULL, NULL, NULL, NULL, NULL)"},
    };
    for (const auto& [name, values] : registers) {
        SCOPED_TRACE(name);
        test::RefOrg o;
        o.Exec(o.Main(), "INSERT INTO Declaration (EAN13, inn, kpp, SalerINN, SalerKPP) VALUES " + values);
        // A new collector for each register, so that nothing remembered from the previous one can
        // hide a key or add one.
        TUsedKeysCollector used;
        // Add receives the columns of the product, the producer's INN and the supplier's INN (0, 1
        // and 3). The KPP columns are not passed, so each KPP has to stand directly after its INN
        // in this selection. The rowid order preserves the runs and repeats written in the lists.
        db::Statement q(o.Main(), "SELECT EAN13, inn, kpp, SalerINN, SalerKPP FROM Declaration ORDER BY rowid");
        while (q.Step()) used.Add(q, 0, 1, 3);
        const TUsedKeys keys = used.Keys();
        // Puts one key on each line without sorting or removing repeats, so the comparison also
        // checks the order and the number of keys.
        auto joined = [](const std::vector<std::string>& v) {
            std::string out;
            for (const std::string& k : v) out += k + "\n";
            return out;
        };
        // For a pair, the two columns are joined with "_", the form in which the collector returns
        // its keys. SQLite's DISTINCT treats a text and a blob of equal bytes as two values, so
        // the same line may rightly appear twice.
        auto selected = [&](const std::string& sql, bool pair) {
            std::string out;
            db::Statement s(o.Main(), sql);
            while (s.Step()) out += s.Text(0) + (pair ? "_" + s.Text(1) : std::string()) + "\n";
            return out;
        };
        // The condition <> '' also drops NULL, because a comparison with NULL is not true in SQL.
        // The collector has to leave out both kinds.
        EXPECT_EQ(joined(keys.Products),
                  selected("SELECT DISTINCT EAN13 FROM Declaration WHERE EAN13 <> '' ORDER BY EAN13", false));
        // The order goes by INN first, not by the joined text. '12' sorts before '123', so "12_34"
        // comes before "123_4", although as plain strings "123_4" is smaller, since '3' precedes
        // '_'. Sorting finished keys would fail here.
        EXPECT_EQ(joined(keys.Producers),
                  selected("SELECT DISTINCT inn, kpp FROM Declaration WHERE inn <> '' AND kpp <> '' ORDER BY inn, kpp",
                           true));
        EXPECT_EQ(joined(keys.Salers), selected("SELECT DISTINCT SalerINN, SalerKPP FROM Declaration WHERE SalerINN "
                                                "<> '' AND SalerKPP <> '' ORDER BY SalerINN, SalerKPP",
                                                true));
    }
}

// A row's product, producer or supplier of digits met before is not added again; the keys
// must still be the markings' own when a product comes back with another producer, the
// texts differ only in leading zeros, length, storage class or where the INN ends and the
// KPP begins, or the collector was cleared and the rows come again (a pass made once more).
TEST(UsedKeysCollector, KeysMetBeforeOrAfterAClearKeepEveryKey) {
    // The rows look alike to a memory based on digits or numbers. '04600000000001' reads as the
    // same number as '4600000000001' but is another key, and so is '500101001 ' with a trailing
    // space. '5000000001' with '500101001' and '500000000' with '1500101001' give the same 19
    // digits when run together, but they must stay two producers.
    const std::vector<std::pair<const char*, std::string>> registers = {
        {"a product with a second producer, then the first again",
         "('4600000000001', '5000000001', '500101001', 'NULL', 'NULL'), "
         "('4600000000001', '5000000002', '500101001', 'NULL', 'NULL'), "
         "('4600000000001', '5000000001', '500101002', 'NULL', 'NULL'), "
         "('4600000000002', '5000000003', '500101003', 'NULL', 'NULL'), "
         "('4600000000001', '5000000001', '500101001', 'NULL', 'NULL')"},
        {"the same digits with leading zeros, in other classes or with other bytes",
         "('4600000000001', '5000000001', '500101001', '1', '2'), "
         "('04600000000001', '05000000001', '0500101001', '1', '2'), "
         "(4600000000001, 5000000001, 500101001, '1', '2'), "
         "('4600000000001', 5000000001, '500101001', '1', '2'), "
         "('4600000000001', '5000000001', '500101001 ', '1', '2'), "
         "('4600000000001', '5000000001', '', '1', '2'), "
         "('460000000000000001', '5000000001', '500101001', '1', '2'), "
         "('4600000000001', '5000000001', '500101001', '1', '2')"},
        {"suppliers and producers whose INN and KPP trade digits, zeros or classes",
         "('1', '5000000001', '500101001', '7700000001', '770001001'), "
         "('1', '500000000', '1500101001', '77000000017', '70001001'), "
         "('1', '05000000001', '500101001', '07700000001', '770001001'), "
         "('1', 5000000001, '500101001', 7700000001, '770001001'), "
         "('1', '5000000001', 500101001, '7700000001', 770001001), "
         "('1', '5000000001', '500101001', '7700000001', 'NULL'), "
         "('1', '5000000001', '500101001', 'NULL', 'NULL'), "
         "('1', '5000000001', '500101001', '7700000001', '770001001')"},
    };
    auto joined = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& k : v) out += k + "\n";
        return out;
    };
    for (const auto& [name, values] : registers) {
        SCOPED_TRACE(name);
        test::RefOrg o;
        o.Exec(o.Main(), "INSERT INTO Declaration (EAN13, inn, kpp, SalerINN, SalerKPP) VALUES " + values);
        auto selected = [&](const std::string& sql, bool pair) {
            std::string out;
            db::Statement s(o.Main(), sql);
            while (s.Step()) out += s.Text(0) + (pair ? "_" + s.Text(1) : std::string()) + "\n";
            return out;
        };
        // The expected lists are selected once, before the passes, because gathering keys only
        // reads the register and both passes must give the same result.
        const std::string products =
            selected("SELECT DISTINCT EAN13 FROM Declaration WHERE EAN13 <> '' ORDER BY EAN13", false);
        const std::string producers =
            selected("SELECT DISTINCT inn, kpp FROM Declaration WHERE inn <> '' AND kpp <> '' ORDER BY inn, kpp", true);
        const std::string salers = selected("SELECT DISTINCT SalerINN, SalerKPP FROM Declaration WHERE SalerINN <> '' "
                                            "AND SalerKPP <> '' ORDER BY SalerINN, SalerKPP",
                                            true);
        // One collector serves both passes on purpose. If Clear dropped the gathered keys but kept
        // the memory of values already met, the second pass would skip those rows and return fewer
        // keys.
        TUsedKeysCollector used;
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first pass" : "after a clear");
            // Also called before the first pass, when there is nothing to clear, so an empty
            // collector has to accept it too.
            used.Clear();
            db::Statement q(o.Main(), "SELECT EAN13, inn, kpp, SalerINN, SalerKPP FROM Declaration ORDER BY rowid");
            while (q.Step()) used.Add(q, 0, 1, 3);
            const TUsedKeys keys = used.Keys();
            EXPECT_EQ(joined(keys.Products), products);
            EXPECT_EQ(joined(keys.Producers), producers);
            EXPECT_EQ(joined(keys.Salers), salers);
        }
    }
}

TEST(ReferenceCaches, ReloadAnswersNewValues) {
    test::RefOrg o;
    // The product is inserted with its mark set, because loading the cache takes marked rows
    // alone.
    AddProduct(o.Ref(), "4600000000001", "7701234560", "Старое имя", 1);
    LoadReferenceCaches(o.st, o.Ref(), &o.bar);
    o.Exec(o.Ref(), "UPDATE Production SET Productname = 'Новое имя'");
    LoadReferenceCaches(o.st, o.Ref(), &o.bar);
    ASSERT_EQ(o.st.ListProduction->Count(), 1) << "emptied before loading";
    TProduction p;
    p.EAN13 = "4600000000001";
    bool pf = false;
    // The table search is off, so the answer can come only from the cache. Had the reload added to
    // the old entries, the first one would still answer with "Старое имя".
    EXPECT_TRUE(FindProductByEan(o.st, o.Ref(), p, pf, false));
    EXPECT_EQ(p.Productname, "Новое имя");
}

TEST(ReferenceCaches, EntriesHoldTheSelectedTextsAndASelectionFailingPartWayAddsNone) {
    test::RefOrg o;
    // The rows are inserted out of code order, so the check of the order below means something.
    // The third row is unmarked and must not appear, which leaves two entries.
    AddProduct(o.Ref(), "4600000000002", "7701234560", "Второй", 1);
    AddProduct(o.Ref(), "4600000000001", "7701234561", "Первый", 1);
    AddProduct(o.Ref(), "4600000000003", "7701234562", "Не отмечен", 0);
    LoadReferenceCaches(o.st, o.Ref(), &o.bar);
    std::vector<std::vector<std::string>> selected;
    {
        // The expected texts come from running the same selection directly, so the test follows
        // its columns and order when the statement changes.
        db::Statement q(o.Ref(), kSelectProductCache);
        while (q.Step()) {
            selected.emplace_back();
            for (int c = 0; c < q.ColumnCount(); ++c) selected.back().push_back(q.Text(c));
        }
    }
    ASSERT_EQ(selected.size(), 2u);
    const TCacheList& cache = *o.st.ListProduction;
    ASSERT_EQ(cache.Count(), 2);
    for (int i = 0; i < cache.Count(); ++i) {
        const auto& row = selected[static_cast<std::size_t>(i)];
        EXPECT_EQ(cache.Strings(i), row[0]) << "keyed by the first column, in the selection's order";
        // An entry holds every selected column, the key column included, so column c of the entry
        // is column c of the selection.
        const TStringList& entry = *cache.Objects(i);
        ASSERT_EQ(entry.Count(), static_cast<int>(row.size()));
        for (int c = 0; c < entry.Count(); ++c) EXPECT_EQ(entry.Strings(c), row[static_cast<std::size_t>(c)]) << c;
    }
    // The second row's value overflows while the statement steps: the first row, read
    // already, must not join the cache either.
    LoadReferenceCache(o.st, o.Ref(), rcProducts,
                       "SELECT EAN13, CASE WHEN EAN13 = '4600000000002' THEN abs(-9223372036854775807 - 1) "
                       "ELSE 1 END FROM Production WHERE LocRef <> 0 ORDER BY EAN13",
                       &o.bar);
    // The smallest 64-bit integer has no positive counterpart, so SQLite's abs raises an overflow
    // error on code ...02. Code ...01 sorts first and has been read by then. The two entries of
    // the earlier load must remain, with nothing added.
    EXPECT_EQ(cache.Count(), 2);
    // The failing selection has two columns, while a loaded product entry has at least five, so
    // the column count shows that the old entry was not replaced.
    EXPECT_EQ(cache.Objects(1)->Count(), static_cast<int>(selected[1].size()));
}

// A product looked up into a record still holding another product's values: a cached
// product replaces every field the look-up gives, its producer's name too when the producer
// is missing; a missing product leaves the not-found texts.
TEST(FindProductByEan, ARecordCarryingOtherValuesGetsTheLookedUpOnes) {
    test::RefOrg o;
    // The first product has a producer in the table; the second names the pair '3'/'4', which has
    // none. Both are marked, so the load below puts them in the cache.
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, prodkod, prodcod) "
                    "VALUES ('4600000000017', '200', 'Водка', 40, 0.5, 1, '1234567894', '123400001'), "
                    "('4600000000024', '261', 'Пиво', 5, 0.5, 1, '3', '4')");
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, Address, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'123400001', 'Пермь', 1)");
    LoadReferenceCaches(o.st, o.Ref(), &o.bar);
    struct Case {
        const char* ean;
        bool found, producerFound;
        std::string name, nameF, fns, pInn, pName, pId;
    };
    // When the producer is missing, its name is replaced but its key keeps the carried "9". A
    // missing product also empties FNSCode and the producer's INN, while an existing product with
    // a missing producer keeps the INN from its own row, "3".
    const std::vector<Case> cases{
        {"4600000000017", true, true, "Водка", "Водка;  40%; объем 0,50000л.", "200", "1234567894", "Завод", "7"},
        {"4600000000024", true, false, "Пиво", "Пиво;  5%; объем 0,50000л.", "261", "3", kProducerNotFound, "9"},
        {"4600000000031", false, false, kProductNotFound, kProductNotFound, "", "", kProducerNotFound, "9"},
    };
    // The indexes live outside the loops, so one pair of them serves the three look-ups in a row
    // and has to stay right as it is reused.
    ProductCacheIndex products;
    ProducerCacheIndex producers;
    for (const bool indexed : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.ean) + (indexed ? " indexed" : ""));
            // Each case starts from a fully filled record, so any value below that survives
            // without being expected shows a field the look-up failed to write.
            TProduction p;
            p.EAN13 = c.ean;
            p.FNSCode = "999";
            p.Productname = "Прежнее имя";
            p.ProductNameF = "Прежнее описание";
            p.Capacity = 3;
            p.prod.pId = "9";
            p.prod.pInn = "7701234560";
            p.prod.pKpp = "770101001";
            p.prod.pName = "Прежний завод";
            bool producerFound = false;
            const bool found = indexed ? FindProductByEan(o.st, o.Ref(), p, producerFound, false, products, &producers)
                                       : FindProductByEan(o.st, o.Ref(), p, producerFound, false);
            EXPECT_EQ(found, c.found);
            EXPECT_EQ(producerFound, c.producerFound);
            EXPECT_EQ(p.Productname, c.name);
            EXPECT_EQ(p.ProductNameF, c.nameF);
            EXPECT_EQ(p.FNSCode, c.fns);
            EXPECT_EQ(p.prod.pInn, c.pInn);
            EXPECT_EQ(p.prod.pName, c.pName);
            EXPECT_EQ(p.prod.pId, c.pId);
            // The carried capacity is 3, so both outcomes prove a write: 0.5 from the cached
            // product, or 0 for the missing one.
            EXPECT_EQ(p.Capacity, c.found ? 0.5L : 0.0L);
        }
}

TEST(RegisterLists, GetRowProductionRemembersAndRetriesNotFound) {
    test::RefOrg o;
    TProduction p;
    p.EAN13 = "4600000000001";
    GetRowProduction(o.st, o.Ref(), p);
    EXPECT_EQ(p.Productname, kProductNotFound);
    // A product that was not found is remembered as well, with one entry that holds the not-found
    // texts.
    ASSERT_EQ(o.st.SLDeclProduction->Count(), 1);
    AddProduct(o.Ref(), "4600000000001", "7701234560", "Появилась");
    TProduction q;
    q.EAN13 = "4600000000001";
    // The remembered not-found entry must not be taken as final. The second call searches again
    // and finds the product added in between.
    GetRowProduction(o.st, o.Ref(), q);
    EXPECT_EQ(q.Productname, "Появилась");
    // The retry updates the remembered entry in place, so position 0 now carries the real name and
    // later rows get it from the list.
    EXPECT_EQ(o.st.SLDeclProduction->Objects(0)->Data.Productname, "Появилась");

    TSaler s;
    s.sInn = kInn;
    s.sKpp = kKpp;
    GetRowSaler(o.st, o.Ref(), s);
    EXPECT_EQ(s.sName, kSalerNotFound);
    // The supplier list is keyed by the INN directly followed by the KPP, with no separator:
    // "1234567894123400001". The collector's keys, in contrast, have "_" between the two.
    EXPECT_EQ(o.st.SLDeclSaler->IndexOf(std::string(kInn) + kKpp), 0);
}

TEST(LikePattern, UserWildcardsAreEscaped) {
    test::RefOrg o;
    // The names are chosen so that a wildcard taken literally and one left active give different
    // counts: row 2 contains "100" but no percent sign, and row 3 contains a real underscore.
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName) VALUES ('1', 'ООО 100% Вкус'), ('2', 'ООО 1000 Вкусов'), "
                    "('3', 'ооо \"водка_1\"')");
    auto count = [&](const std::string& typed) {
        // The doubled backslash in the C++ text is one backslash in the SQL. It has to be the
        // character LikeContainsPattern puts before '%' and '_'; otherwise the escapes would be
        // searched for as text.
        db::Statement q(o.Ref(), "SELECT COUNT(*) FROM Saler WHERE OrgName LIKE :P ESCAPE '\\'");
        q.Bind(":P", LikeContainsPattern(typed));
        q.Step();
        return q.Int(0);
    };
    // An active '%' would let "1000 Вкусов" match too and give 2.
    EXPECT_EQ(count("100%"), 1);
    // SQLite's built-in LIKE ignores case for ASCII letters only, so this match depends on
    // Cyrillic folding supplied on top of it.
    EXPECT_EQ(count("ВОДКА_1"), 1) << "Cyrillic case folded, '_' literal";
    // Row 3 has "водка" followed by "_", not by a percent sign, so the literal search finds
    // nothing, whereas an active wildcard would give 1.
    EXPECT_EQ(count("водка%"), 0);
    EXPECT_EQ(count("вкус"), 2);
}

// The index against a scan of the cache for the first entry of each EAN13, after every
// kind of change a cache sees during a run of look-ups.
TEST(ProductCacheIndex, AnswersAsAScanOfTheCacheThroughEveryChange) {
    TCacheList cache(true);
    // Column 0 of the entry holds the EAN13 and column 1 is filler. With the default position the
    // entry goes to the end; otherwise it is inserted and the later ones shift.
    auto add = [&](const std::string& ean, int at = -1) {
        auto* e = new TStringList;
        e->Add(ean);
        e->Add("200");
        if (at < 0) cache.Add(ean, e);
        else cache.Insert(at, ean, e);
    };
    // The reference answer reads column 0 of the entry, not the key string of the list. The two
    // part ways once an entry is changed in place, and the index must follow the entry. Positions
    // without an object are skipped.
    auto scan = [&](const std::string& ean) {
        for (int i = 0; i < cache.Count(); ++i)
            if (const TStringList* e = cache.Objects(i); e && e->Strings(0) == ean) return i;
        return -1;
    };
    // The last text is never added, so every comparison also covers a key that has to answer -1.
    const std::vector<std::string> eans{"4600000000017", "4600000000024", "4600000000031", "missing"};
    // One index is kept through all the changes, so positions learned in one step are stale in the
    // next. A new index per step would test nothing but the first build.
    ProductCacheIndex index;
    auto same = [&](const std::string& when) {
        for (const auto& ean : eans) EXPECT_EQ(index.Find(cache, ean), scan(ean)) << when << ": " << ean;
    };

    same("empty cache");
    add(eans[0]);
    add(eans[1]);
    add(eans[0]);  // a second entry of one EAN13: the first position answers
    same("filled");
    add(eans[2]);
    same("an entry added at the end after look-ups");
    // With A, B and C for the first three codes, the cache goes from A B A C to B A C. A now
    // answers from its second entry, at position 1, and B and C each move down by one.
    cache.Delete(0);
    same("the first entry deleted");
    // B A C becomes C A C without any change in length. B must now answer -1, and C moves from 2
    // to 0, so the count of entries is not enough to notice a change.
    cache.Objects(0)->SetString(0, eans[2]);
    same("an entry changed in place");
    // Two deletions at the end leave the single entry C, so a position remembered for A now lies
    // past the end and must not be read.
    cache.Delete(cache.Count() - 1);
    cache.Delete(cache.Count() - 1);
    same("the cache got shorter");
    // The remaining entry becomes B, then C goes in front of it, which gives C B. Two changes
    // happen between look-ups, and the index has to catch up with both at once.
    cache.Objects(0)->SetString(0, eans[1]);
    add(eans[2], 0);  // inserted in front: every position moves
    same("an entry inserted in front");
    cache.Clear();
    same("cleared");

    // The same index object is given a different list. Code A, known from the first cache, must
    // answer -1 here, so nothing learned there may carry over.
    TCacheList other(true);
    auto* e = new TStringList;
    e->Add(eans[1]);
    other.Add(eans[1], e);
    EXPECT_EQ(index.Find(other, eans[1]), 0) << "another cache is indexed afresh";
    EXPECT_EQ(index.Find(other, eans[0]), -1);
}



// A position indexed whose entry was taken from the cache (its object cleared in place)
// answers nothing, and an entry of its key added later is found.
TEST(ProductCacheIndex, AnEntryTakenAwayInPlaceIsPassedOver) {
    TCacheList cache(true);
    auto add = [&](const std::string& ean) {
        auto* e = new TStringList;
        e->Add(ean);
        cache.Add(ean, e);
    };
    add("4600000000017");
    add("4600000000024");
    ProductCacheIndex index;
    ASSERT_EQ(index.Find(cache, "4600000000017"), 0);
    // The object is freed and its slot then set to null, so the list keeps its length and the
    // other entries keep their positions. The index still knows position 0 for this key and has to
    // check the slot before it reads from it.
    delete cache.Objects(0);
    cache.SetObject(0, nullptr);
    add("4600000000017");  // indexed beside the position taken away
    // The list is now an empty slot, code ...24 and the new ...17. The look-up passes over
    // position 0 and answers 2, and its neighbour still answers 1.
    EXPECT_EQ(index.Find(cache, "4600000000017"), 2);
    EXPECT_EQ(index.Find(cache, "4600000000024"), 1);
    delete cache.Objects(2);
    cache.SetObject(2, nullptr);
    // Both positions ever held by this code are empty now, so the answer is -1 and not one of the
    // old positions.
    EXPECT_EQ(index.Find(cache, "4600000000017"), -1);
}

// The producers' index against a scan of the cache for the first entry of each INN and KPP,
// through the changes a cache sees; pairs whose texts run together alike stay apart.
TEST(ProducerCacheIndex, AnswersAsAScanOfTheCacheThroughEveryChange) {
    TCacheList cache(true);
    // The INN and KPP are columns 2 and 3. Every entry gets the same list key "1", so the index
    // cannot answer from the key and has to read the columns.
    auto add = [&](const std::string& inn, const std::string& kpp, int at = -1) {
        auto* e = new TStringList;
        for (const std::string& col : {std::string("1"), std::string("Завод"), inn, kpp}) e->Add(col);
        if (at < 0) cache.Add("1", e);
        else cache.Insert(at, "1", e);
    };
    auto scan = [&](const std::string& inn, const std::string& kpp) {
        for (int i = 0; i < cache.Count(); ++i)
            if (const TStringList* e = cache.Objects(i); e && e->Strings(2) == inn && e->Strings(3) == kpp) return i;
        return -1;
    };
    // '7701' with '01' and '770' with '101' both run together as 770101, so an index keyed by the
    // plain joined text would mix them up. The empty pair is never added and must answer -1.
    const std::vector<std::pair<std::string, std::string>> keys{
        {"7701", "01"}, {"770", "101"}, {"7702", "01"}, {"7701", "02"}, {"", ""}};
    ProducerCacheIndex index;
    auto same = [&](const std::string& when) {
        for (const auto& [inn, kpp] : keys)
            EXPECT_EQ(index.Find(cache, inn, kpp), scan(inn, kpp)) << when << ": " << inn << "/" << kpp;
    };
    same("empty cache");
    add("7701", "01");
    add("770", "101");
    add("7701", "01");
    same("filled, one pair twice");
    add("7702", "01");
    same("an entry added at the end after look-ups");
    cache.Delete(0);
    same("the first entry deleted");
    // The first entry is now the pair '770'/'101', and the change of its KPP makes it '770'/'02'.
    // The looked-up pair must answer -1 from then on, although the entry is still in its place.
    cache.Objects(0)->SetString(3, "02");
    same("an entry changed in place");
    // The new pair takes position 0 and the others shift: '7701'/'01' moves from 1 to 2 and
    // '7702'/'01' from 2 to 3.
    add("7701", "02", 0);
    same("an entry inserted in front");
    cache.Clear();
    same("cleared");
}

// Looked up through the index, a producer is found as by the scan: from the cache, or from
// the table and then cached for the next look-up.
TEST(FindProducerByInnKpp, ThroughTheIndexFindsWhatTheScanFinds) {
    test::RefOrg o;
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, Address) VALUES (7, 'Первый', '" +
                        std::string(kInn) + "', '" + kKpp + "', 'Пермь'), (9, 'Второй', '1', '2', '')");
    // The cached entry gives "Москва" as the address, while the table row of the same producer has
    // an empty one. The address in the result therefore tells whether the cache or the table
    // answered.
    auto* cached = new TStringList;
    for (const char* col : {"9", "Второй", "1", "2", "643", "59", "Москва"}) cached->Add(col);
    o.st.ListProducer->Add("9", cached);
    ProducerCacheIndex index;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed);
        TProducer fromCache, fromTable, missing;
        fromCache.pInn = "1";
        fromCache.pKpp = "2";
        fromTable.pInn = kInn;
        fromTable.pKpp = kKpp;
        missing.pInn = "3";
        missing.pKpp = "4";
        // Both forms may search the table but not insert, so the missing producer leaves the
        // Producer table unchanged for the second round.
        auto find = [&](TProducer& p) {
            return indexed ? FindProducerByInnKpp(o.st, o.Ref(), p, true, false, index)
                           : FindProducerByInnKpp(o.st, o.Ref(), p, true, false);
        };
        EXPECT_TRUE(find(fromCache));
        EXPECT_EQ(fromCache.pId, "9");
        EXPECT_EQ(fromCache.pAddress, "Москва");
        EXPECT_TRUE(find(fromTable));
        EXPECT_EQ(fromTable.pId, "7");
        EXPECT_EQ(fromTable.pName, "Первый");
        EXPECT_FALSE(find(missing));
        EXPECT_EQ(missing.pName, kProducerNotFound);
        // The first look-up cached the table's producer; the second finds it there.
        EXPECT_EQ(o.st.ListProducer->Count(), 2);
        // Removes the entry cached by the scanning round, so that the indexed round also has to
        // read the producer from the table and cache it, not just find it ready.
        if (!indexed) o.st.ListProducer->Delete(1);
    }
}

// A run of product look-ups through both indexes fills the products and their producers as
// the scans of the caches do: a producer cached twice answers with its first entry, one
// found in the table is cached and answers the next product from there, one missing stays
// not found.
TEST(FindProductByEan, ThroughBothIndexesFindsWhatTheScansFind) {
    // Collects what one look-up gives: both flags, the names, and the producer's key and address.
    // The defaulted comparison covers every field, so a new field is compared without further
    // code.
    struct Found {
        bool found = false, producerFound = false;
        std::string name, nameF, pName, pId, pAddress;
        bool operator==(const Found&) const = default;
    };
    // Each run builds its own databases and caches, because look-ups add cache entries and mark
    // rows. Sharing them would give the second run a different start.
    auto run = [](bool indexed) {
        test::RefOrg o;
        // The four products cover the ways to a producer: one already cached twice, one in the
        // table used by two products in a row, and one that exists nowhere.
        const std::vector<std::array<const char*, 3>> products{{"4600000000017", "7701000001", "770101001"},
                                                                {"4600000000024", kInn, kKpp},
                                                                {"4600000000031", kInn, kKpp},
                                                                {"4600000000048", "3", "4"}};
        for (const auto& [ean, inn, kpp] : products) {
            db::Statement q(o.Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                                     "SelfMade, prodkod, prodcod) VALUES (:E, '200', :E, 40, 0.5, 0, 0, :I, :K)");
            q.Bind(":E", ean).Bind(":I", inn).Bind(":K", kpp).Exec();
        }
        o.Exec(o.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, Address) VALUES (7, 'Из таблицы', '" +
                            std::string(kInn) + "', '" + kKpp + "', 'Пермь')");
        // Entries "2" and "3" carry the same INN and KPP and differ in name and address, so the
        // result shows which one answered. Entry "1" stands before them with another INN, so the
        // right position is not 0.
        for (const char* pk : {"1", "2", "3"}) {
            auto* e = new TStringList;
            const bool other = std::string(pk) == "1";
            for (const std::string& col : {std::string(pk), "Завод " + std::string(pk),
                                           std::string(other ? "1" : "7701000001"), std::string("770101001"),
                                           std::string("643"), std::string("59"), "Адрес " + std::string(pk)})
                e->Add(col);
            o.st.ListProducer->Add(pk, e);
        }
        ProductCacheIndex products_;
        ProducerCacheIndex producers;
        std::vector<Found> out;
        // The product cache is empty at first, so the first round reads the products from the
        // table and caches them, and the second round gets them from the cache. The results are
        // kept in order, with the second round at positions 4 to 7.
        for (int round = 0; round < 2; ++round)
            for (const auto& [ean, inn, kpp] : products) {
                TProduction p;
                p.EAN13 = ean;
                Found f;
                f.found = indexed ? FindProductByEan(o.st, o.Ref(), p, f.producerFound, true, products_, &producers)
                                  : FindProductByEan(o.st, o.Ref(), p, f.producerFound, true);
                f.name = p.Productname.str();
                f.nameF = p.ProductNameF.str();
                f.pName = p.prod.pName.str();
                f.pId = p.prod.pId.str();
                f.pAddress = p.prod.pAddress.str();
                out.push_back(f);
            }
        // Three entries were put in by hand and one comes from the table. Products two and three
        // use that producer in both rounds, so a count above 4 would mean that it was cached
        // again.
        EXPECT_EQ(o.st.ListProducer->Count(), 4) << "the table's producer cached once";
        return out;
    };
    const std::vector<Found> scanned = run(false), indexed = run(true);
    // Four products in two rounds give eight results. The checks that follow first fix what the
    // scan must give, so that the comparison with the indexed run rests on known values.
    ASSERT_EQ(scanned.size(), 8u);
    EXPECT_EQ(scanned[0].pName, "Завод 2") << "the first entry of a pair cached twice";
    EXPECT_EQ(scanned[1].pName, "Из таблицы");
    EXPECT_EQ(scanned[2].pId, "7");
    EXPECT_FALSE(scanned[3].producerFound);
    EXPECT_EQ(scanned[3].pName, kProducerNotFound);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(indexed[i], scanned[i]) << i;
        EXPECT_TRUE(indexed[i].found) << i;
    }
}
