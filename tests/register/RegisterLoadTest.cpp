#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

const char* const kKpp1 = "590101001";
const char* const kKpp2 = "590102001";
const char* const kEanA = "4600000000017";
const char* const kEanB = "4600000000024";
const char* const kEanC = "4600000000031";
const char* const kSalInn = "7707083893";
const char* const kSalKpp = "770701001";
const char* const kProdInn = "1234567894";  // passes the ten-digit checksum
const char* const kProdKpp = "500101001";

struct LoadOrg : test::RefOrg {
    LoadOrg(int year, int kvart) {
        st.CurOrg.Kpp0 = kKpp1;
        st.NowYear = static_cast<std::uint16_t>(year);
        st.CurKvart = static_cast<std::uint16_t>(kvart);
        st.CurDBeg = EncodeDate(year, kvart * 3 - 2, 1);
        st.CurDEnd = IncDay(IncMonth(st.CurDBeg, 3), -1);
    }

    // One stored row; dates are database texts ("2021-05-10 14:30:00").
    void Decl(const std::string& type, const std::string& kpp, const std::string& ean, const std::string& amount,
              const std::string& repDate, const std::string& declDate = "", const std::string& inn = "NULL",
              const std::string& salKpp = "NULL") {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, "
                                "'Н-1', :D, :I, :K, :E, :A, 1, '', :PI, :PK)");
        q.Bind(":T", type).Bind(":R", repDate).Bind(":S", kpp).Bind(":D", declDate.empty() ? repDate : declDate);
        q.Bind(":I", inn).Bind(":K", salKpp).Bind(":E", ean).Bind(":A", amount);
        q.Bind(":PI", kProdInn).Bind(":PK", kProdKpp).Exec();
    }
    // The balances listed, then each row's attached balance and sale key, one per line.
    std::string Balances() const {
        std::string out;
        for (const auto& it : *st.SLOstOldAcz)
            out += it.Text + " " + it.Object->Data.PK.str() + " " + FloatToStr5(it.Object->Data.Value) + " " +
                   DateTimeToSql(it.Object->Data.DateOst) + "\n";
        for (const auto& it : *st.SLAllDecl)
            out += it.Text + ": " + it.Object->Data.Ost->PK.str() + "/" + it.Object->Data.Ost->PK_EAN.str() + "\n";
        return out;
    }
    void Product(const std::string& ean, const std::string& fns = "200", double capacity = 0.5) {
        db::Statement q(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                               "SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, 40, :C, 1, 0, :PI, :PK)");
        q.Bind(":E", ean).Bind(":F", fns).Bind(":N", "Водка " + ean).Bind(":C", capacity);
        q.Bind(":PI", kProdInn).Bind(":PK", kProdKpp).Exec();
    }
    void Producer() {
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
    }
    void Saler(const std::string& inn, const std::string& kpp, const std::string& name) {
        db::Statement q(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', :N, :I, :K, 1)");
        q.Bind(":N", name).Bind(":I", inn).Bind(":K", kpp).Exec();
    }

    bool Load() { return LoadRegisterRows(st, Main(), Ref(), &bar, nullptr, *st.SLAllDecl); }

    std::vector<const TDeclaration*> Opening() const {
        std::vector<const TDeclaration*> out;
        for (const auto& it : *st.SLAllDecl)
            if (it.Object->Data.pk == kOpeningRowKey) out.push_back(&it.Object->Data);
        return out;
    }
    std::vector<std::string> LoadedPks() const {
        std::vector<std::string> out;
        for (const auto& it : *st.SLAllDecl)
            if (it.Object->Data.pk != kOpeningRowKey) out.push_back(it.Text);
        return out;
    }
};

// Rows 1..5 around the two possible window starts; PKs follow the insert order.
void AddWindowRows(LoadOrg& o) {
    o.Decl("1", kKpp1, kEanA, "5", "2020-09-30 23:00:00");  // 1: before a first-quarter window
    o.Decl("1", kKpp1, kEanA, "2", "2020-10-01 00:00:00");  // 2: first day of it
    o.Decl("1", kKpp1, kEanA, "7", "2020-12-31 15:30:00");  // 3: last day of the year before, with a time
    o.Decl("2", kKpp1, kEanA, "1", "2021-12-31 18:00:00");  // 4: last day of the working year
    o.Decl("1", kKpp1, kEanA, "100", "2022-01-01 00:00:00");  // 5: the next year: never loaded
}

struct WindowCase {
    int kvart;
    std::vector<std::string> loaded;
    long double opening;
    TDateTime cutOff;
};

TEST(LoadRegisterRows, WindowAndOpeningRowDependOnTheWorkingQuarter) {
    const std::vector<WindowCase> cases{
        {1, {"2", "3", "4"}, 5, EncodeDate(2020, 9, 30)},
        {2, {"4"}, 14, EncodeDate(2020, 12, 31)},
        {4, {"4"}, 14, EncodeDate(2020, 12, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("quarter " + std::to_string(c.kvart));
        LoadOrg o(2021, c.kvart);
        AddWindowRows(o);
        ASSERT_TRUE(o.Load());
        EXPECT_EQ(o.LoadedPks(), c.loaded);
        const auto opening = o.Opening();
        ASSERT_EQ(opening.size(), 1u);
        const TDeclaration& r = *opening[0];
        EXPECT_EQ(o.st.SLAllDecl->Strings(o.st.SLAllDecl->Count() - 1), "-1") << "opening rows come last";
        EXPECT_EQ(r.Amount, c.opening);
        EXPECT_EQ(r.TypeDecl, 1);
        EXPECT_EQ(r.RepDate, c.cutOff);
        EXPECT_EQ(r.DeclDate, c.cutOff);
        EXPECT_EQ(r.DeclNum, "ОСТАТОК");
        EXPECT_EQ(r.TM, "");
        EXPECT_EQ(r.SelfKpp, kKpp1);
        EXPECT_EQ(r.product->EAN13, kEanA);
        EXPECT_EQ(r.sal->sInn, "1234567894");
        EXPECT_EQ(r.sal->sKpp, "123400001");
        EXPECT_EQ(o.bar.Pos, 0) << "the bar ends reset";
    }
}

TEST(LoadRegisterRows, LoadedRowsCarryTheirColumnsInDocumentDateOrder) {
    LoadOrg o(2021, 2);
    o.Product(kEanA, "200", 0.5);
    o.Producer();
    o.Saler(kSalInn, kSalKpp, "Поставщик");
    o.Decl("2", kKpp2, kEanA, "3.5", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("1", kKpp1, kEanA, "10", "2021-05-01 00:00:00", "2021-04-28 00:00:00", kSalInn, kSalKpp);
    o.Decl("6", kKpp1, kEanA, "1,25", "2021-05-02 00:00:00", "", "7701234560", kKpp2);
    ASSERT_TRUE(o.Load());
    ASSERT_EQ(o.LoadedPks(), (std::vector<std::string>{"2", "3", "1"}));
    const TDeclaration& in = o.st.SLAllDecl->Objects(0)->Data;
    const TDeclaration& move = o.st.SLAllDecl->Objects(1)->Data;
    const TDeclaration& sale = o.st.SLAllDecl->Objects(2)->Data;

    EXPECT_EQ(sale.Amount, 3.5L) << "a point is read as a decimal separator";
    EXPECT_EQ(move.Amount, 1.25L);
    EXPECT_EQ(sale.DeclDate, EncodeDateTime(2021, 5, 10, 14, 30, 0));
    EXPECT_EQ(sale.RepDate, EncodeDate(2021, 5, 10));
    EXPECT_EQ(sale.SelfKpp, kKpp2);
    EXPECT_EQ(sale.DeclNum, "Н-1");
    EXPECT_EQ(sale.forma, 11);
    EXPECT_NEAR(static_cast<double>(sale.Vol), 3.5 * 0.1 * 0.5, 1e-12);
    EXPECT_EQ(sale.product->ProductNameF, "Водка 4600000000017;  40%; объем 0,50000л.");
    EXPECT_EQ(sale.product->prod.pName, "Завод");
    // One product record for every row of the product, one entry in SLDeclProduction.
    EXPECT_TRUE(sale.product.SameRecord(in.product));
    EXPECT_TRUE(sale.product.SameRecord(move.product));
    EXPECT_EQ(o.st.SLDeclProduction->Count(), 1);

    EXPECT_EQ(in.sal->sName, "Поставщик");
    EXPECT_EQ(o.st.SLDeclSaler->IndexOf(std::string(kSalInn) + kSalKpp), 0);
    // Moves and sales keep the texts their writer stored; nobody looks them up.
    EXPECT_EQ(move.sal->sInn, "7701234560");
    EXPECT_EQ(move.sal->sKpp, kKpp2);
    EXPECT_EQ(move.sal->sName, "");
    EXPECT_EQ(sale.sal->sInn, "NULL");
    EXPECT_EQ(sale.sal->sName, "");
}

// The products and suppliers a load looks up are remembered, and their table rows cached, in
// the order of their first rows by document date, not in the order the rows are stored; a
// supplier is looked up for receipts and returns to it only.
TEST(LoadRegisterRows, ReferencesAreRememberedInTheOrderOfTheirFirstListedRows) {
    const char* const kSalInn2 = "7728168971";
    const char* const kSalKpp2 = "772801001";
    LoadOrg o(2021, 2);
    o.Producer();
    for (const char* ean : {kEanA, kEanB, kEanC}) o.Product(ean);
    o.Saler(kSalInn, kSalKpp, "Первый");
    o.Saler(kSalInn2, kSalKpp2, "Второй");
    o.Decl("1", kKpp1, kEanC, "1", "2021-05-20 00:00:00", "", kSalInn2, kSalKpp2);
    o.Decl("2", kKpp1, kEanB, "1", "2021-05-10 00:00:00", "", kSalInn2, kSalKpp2);  // a sale: no look-up
    o.Decl("1", kKpp2, kEanA, "1", "2021-05-15 00:00:00", "", kSalInn, kSalKpp);
    o.Decl("1", kKpp2, kEanB, "1", "2021-05-01 00:00:00", "", kSalInn, kSalKpp);
    o.Decl("3", kKpp1, kEanC, "1", "2021-05-25 00:00:00", "", kSalInn2, kSalKpp2);
    ASSERT_TRUE(o.Load());
    auto texts = [](const auto& list) {
        std::vector<std::string> out;
        for (const auto& it : list) out.push_back(it.Text);
        return out;
    };
    EXPECT_EQ(texts(*o.st.SLDeclProduction), (std::vector<std::string>{kEanB, kEanA, kEanC}));
    EXPECT_EQ(texts(*o.st.SLDeclSaler),
              (std::vector<std::string>{std::string(kSalInn) + kSalKpp, std::string(kSalInn2) + kSalKpp2}));
    EXPECT_EQ(texts(*o.st.ListProduction), (std::vector<std::string>{kEanB, kEanA, kEanC}));
}

// A product is remembered once ignoring case, also one remembered before the load: an EAN13
// of digits met again, or a text met again in another case, adds no second entry.
TEST(LoadRegisterRows, ProductsAreRememberedOnceIgnoringCase) {
    LoadOrg o(2021, 2);
    o.Producer();
    for (const char* ean : {kEanA, kEanB, "abc", "ABC"}) o.Product(ean);
    TProduction before;
    before.EAN13 = kEanA;
    before.Productname = "Запомнен раньше";
    o.st.SLDeclProduction->Add(kEanA, new TProduction_Obj{before});
    o.Decl("1", kKpp1, kEanB, "1", "2021-05-01 00:00:00");
    o.Decl("1", kKpp1, "abc", "1", "2021-05-02 00:00:00");
    o.Decl("1", kKpp1, "ABC", "1", "2021-05-03 00:00:00");
    o.Decl("1", kKpp1, kEanA, "1", "2021-05-04 00:00:00");
    o.Decl("1", kKpp2, kEanB, "1", "2021-05-05 00:00:00");
    ASSERT_TRUE(o.Load());
    std::vector<std::string> texts;
    for (const auto& it : *o.st.SLDeclProduction) texts.push_back(it.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{kEanA, kEanB, "abc"}));
    EXPECT_EQ(o.st.SLDeclProduction->Objects(0)->Data.Productname, "Запомнен раньше");
    EXPECT_EQ(o.st.SLDeclProduction->Objects(2)->Data.Productname, "Водка abc");
    // Each row still has its own product's record.
    std::vector<std::string> names;
    for (const auto& it : *o.st.SLAllDecl) names.push_back(it.Object->Data.product->Productname.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Водка " + std::string(kEanB), "Водка abc", "Водка ABC",
                                               "Водка " + std::string(kEanA), "Водка " + std::string(kEanB)}));
}

TEST(LoadRegisterRows, UnknownReferencesKeepTheNotFoundTexts) {
    LoadOrg o(2021, 2);
    o.Decl("1", kKpp1, kEanB, "4", "2021-05-01 00:00:00", "", kSalInn, kSalKpp);
    o.Decl("1", kKpp1, kEanB, "4", "2021-05-02 00:00:00", "", "NULL", "");  // no supplier given: not looked up
    ASSERT_TRUE(o.Load());
    const TDeclaration& a = o.st.SLAllDecl->Objects(0)->Data;
    const TDeclaration& b = o.st.SLAllDecl->Objects(1)->Data;
    EXPECT_EQ(a.product->Productname, "Продукция не найдена");
    EXPECT_EQ(a.product->prod.pName, "Производитель не найден");
    EXPECT_EQ(a.forma, -1);
    EXPECT_EQ(a.Vol, 0);
    EXPECT_EQ(a.sal->sName, "Поставщик не найден");
    EXPECT_EQ(b.sal->sName, "");
    EXPECT_EQ(o.st.SLDeclProduction->Count(), 0);
    EXPECT_EQ(o.st.SLDeclSaler->Count(), 0);
}

TEST(LoadRegisterRows, OpeningNetsPerDivisionAndProduct) {
    LoadOrg o(2021, 3);
    const std::string old = "2020-06-01 00:00:00";
    o.Decl("1", kKpp1, kEanA, "5", old);  // A: 5 - 5 nets to nothing
    o.Decl("2", kKpp1, kEanA, "5", old);
    o.Decl("1", kKpp1, kEanB, "0,0000005", old);  // B: below the rounding limit
    o.Decl("1", kKpp1, kEanC, "2", old);          // C: 2 - 5 = -3
    o.Decl("2", kKpp1, kEanC, "5", old);
    o.Decl("8", kKpp2, kEanC, "10", old);  // type 8 is no movement
    o.Decl("7", kKpp2, kEanA, "4", old);   // A at the second division: +4 +3 -2 -1 +1 -1
    o.Decl("4", kKpp2, kEanA, "3", old);
    o.Decl("3", kKpp2, kEanA, "2", old);
    o.Decl("5", kKpp2, kEanA, "1", old);
    o.Decl("1", kKpp2, kEanA, "1", old);
    o.Decl("6", kKpp2, kEanA, "1", old);
    o.Decl("1", kKpp1, kEanC, "1", "2021-02-01 00:00:00");  // in the window
    ASSERT_TRUE(o.Load());
    const auto opening = o.Opening();
    ASSERT_EQ(opening.size(), 2u);
    EXPECT_EQ(opening[0]->product->EAN13, kEanA);
    EXPECT_EQ(opening[0]->SelfKpp, kKpp2);
    EXPECT_EQ(opening[0]->Amount, 4);
    EXPECT_EQ(opening[1]->product->EAN13, kEanC);
    EXPECT_EQ(opening[1]->SelfKpp, kKpp1);
    EXPECT_EQ(opening[1]->Amount, -3) << "a negative net stays negative";
    EXPECT_EQ(o.LoadedPks(), std::vector<std::string>{"13"});
}

TEST(LoadRegisterRows, TwoDivisionsGiveTwoOpeningRowsUnderOneKey) {
    LoadOrg o(2021, 2);
    o.Decl("1", kKpp1, kEanA, "3", "2020-11-01 00:00:00");
    o.Decl("1", kKpp2, kEanA, "4", "2020-11-01 00:00:00");
    ASSERT_TRUE(o.Load());
    ASSERT_EQ(o.st.SLAllDecl->Count(), 2);
    EXPECT_EQ(o.st.SLAllDecl->Strings(0), "-1");
    EXPECT_EQ(o.st.SLAllDecl->Strings(1), "-1");
    EXPECT_EQ(o.st.SLAllDecl->Objects(0)->Data.SelfKpp, kKpp1);
    EXPECT_EQ(o.st.SLAllDecl->Objects(1)->Data.SelfKpp, kKpp2);
}

TEST(LoadRegisterRows, TypeEightIsNeverListedAndAReloadReplacesTheRows) {
    LoadOrg o(2021, 2);
    o.Decl("8", kKpp1, kEanA, "6", "2021-05-01 00:00:00");
    EXPECT_TRUE(o.Load()) << "a type-8 record is still a record";
    EXPECT_EQ(o.st.SLAllDecl->Count(), 0);
    o.Decl("2", kKpp1, kEanA, "1", "2021-05-01 00:00:00");
    ASSERT_TRUE(o.Load());
    EXPECT_EQ(o.LoadedPks(), std::vector<std::string>{"2"});
}

TEST(LoadRegisterRows, FalseWithoutRecordsOrOnAnError) {
    LoadOrg o(2021, 2);
    EXPECT_FALSE(o.Load());
    o.Decl("1", kKpp1, kEanA, "1", "2019-05-01 00:00:00");  // only older rows: an opening row
    EXPECT_TRUE(o.Load());
    EXPECT_EQ(o.Opening().size(), 1u);
    o.Exec(o.Main(), "DROP TABLE Declaration");
    EXPECT_FALSE(o.Load());
    EXPECT_EQ(o.st.SLAllDecl->Count(), 0);
}

TEST(LoadOstOldAcz, AttachesOnTheExactDateAndTimeOnly) {
    LoadOrg o(2021, 2);
    o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 1: matches
    o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:31:00");  // 2: same day, other time
    o.Decl("2", kKpp2, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 3: other division
    o.Decl("4", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 4: not a sale
    o.Decl("8", kKpp1, kEanA, "2,5", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 5
    o.Decl("8", kKpp1, kEanB, "0", "2021-05-10 00:00:00");                           // 6: zero: skipped
    o.Decl("8", kKpp1, kEanB, "3", "2020-12-31 00:00:00");                           // 7: another year
    o.Decl("8", kKpp2, kEanB, "4", "2021-12-31 16:00:00", "2021-12-31 16:00:00");    // 8: late on 31.12
    ASSERT_TRUE(o.Load());
    o.st.SLAllDecl->Objects(1)->Data.Ost.Edit().Value = 9;  // stale balances are cleared
    LoadOstOldAcz(o.st, o.Main());

    const auto& list = *o.st.SLOstOldAcz;
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), std::string(kKpp1) + kEanA);
    EXPECT_EQ(list.Objects(0)->Data.PK, "5");
    EXPECT_EQ(list.Objects(0)->Data.Value, 2.5L);
    EXPECT_EQ(list.Objects(0)->Data.DateOst, EncodeDateTime(2021, 5, 10, 14, 30, 0));
    EXPECT_EQ(list.Strings(1), std::string(kKpp2) + kEanB);

    std::vector<long double> values;
    for (const auto& it : *o.st.SLAllDecl) values.push_back(it.Object->Data.Ost->Value);
    EXPECT_EQ(values, (std::vector<long double>{2.5L, 0, 0, 0}));
    const TOstOldAcz& ost = o.st.SLAllDecl->Objects(0)->Data.Ost.get();
    EXPECT_EQ(ost.PK, "5");
    EXPECT_EQ(ost.PK_EAN, "1");
    EXPECT_EQ(o.st.SLAllDecl->Objects(1)->Data.Ost->PK, "");
    EXPECT_EQ(FindOstOldAczByPK(o.st, "8"), 1);
}

// Every sale gets FindOstOldAcz's answer: the first balance in list order of its division
// and product (letter case aside) at its second, among balances sharing seconds, keys or
// both, and among many sales of seconds no balance has.
TEST(LoadOstOldAcz, EverySaleGetsTheBalanceFindOstOldAczFinds) {
    LoadOrg o(2021, 2);
    o.Decl("8", kKpp1, kEanA, "2", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 1
    o.Decl("8", kKpp1, kEanA, "3", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // 2: same key and second
    o.Decl("8", kKpp2, kEanA, "4", "2021-05-11 00:00:00", "2021-05-10 14:30:00");  // 3: same second
    o.Decl("8", kKpp1, kEanB, "5", "2021-06-01 00:00:00", "2021-06-01 10:00:00");  // 4
    o.Decl("8", kKpp1, "abc", "6", "2021-07-01 00:00:00", "2021-07-01 09:00:00");  // 5: a key with letters
    o.Decl("8", kKpp2, kEanB, "7", "2021-04-01 00:00:00", "2021-06-01 10:00:00");  // 6: listed first
    const std::vector<std::pair<std::string, std::string>> sales = {
        {kKpp1, kEanA}, {kKpp2, kEanA}, {kKpp2, kEanB}, {kKpp1, kEanB}, {kKpp1, "ABC"}, {kKpp1, "abc"}, {kKpp2, kEanC}};
    const char* const seconds[] = {"2021-05-10 14:30:00", "2021-06-01 10:00:00", "2021-07-01 09:00:00",
                                   "2021-05-10 14:30:01"};
    for (const auto& [kpp, ean] : sales)
        for (const char* at : seconds) o.Decl("2", kpp, ean, "1", std::string(at).substr(0, 10) + " 00:00:00", at);
    o.Decl("1", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // not a sale
    for (int m = 0; m < 300; ++m) {  // sales of seconds no balance has
        const std::string at = "2021-05-12 1" + std::to_string(m / 60 % 10) + ":" + (m % 60 < 10 ? "0" : "") +
                               std::to_string(m % 60) + ":17";
        o.Decl("2", m % 2 ? kKpp1 : kKpp2, m % 3 ? kEanA : kEanB, "1", "2021-05-12 00:00:00", at);
    }
    ASSERT_TRUE(o.Load());
    LoadOstOldAcz(o.st, o.Main());
    ASSERT_EQ(o.st.SLOstOldAcz->Count(), 6);
    std::string got, want;
    int attached = 0;
    for (const auto& it : *o.st.SLAllDecl) {
        const TDeclaration& row = it.Object->Data;
        const std::string line = it.Text + " " + row.SelfKpp.str() + row.product->EAN13.str() + " " +
                                 DateTimeToSql(row.DeclDate) + ": ";
        got += line + row.Ost->PK.str() + "/" + row.Ost->PK_EAN.str() + "\n";
        const int at = row.TypeDecl == 2 ? FindOstOldAcz(row.SelfKpp.str() + row.product->EAN13.str(),
                                                         *o.st.SLOstOldAcz, row.DeclDate)
                                         : -1;
        want += line + (at >= 0 ? o.st.SLOstOldAcz->Objects(at)->Data.PK.str() + "/" + row.pk.str() : "/") + "\n";
        attached += at >= 0;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(attached, 6) << "1, 3, 4, 5 in either letter case, 6";
}

// 17,000 sales of one product in the year's first nine months: enough rows for the pass to
// read the table in two parts, the rows added after them lying in the second.
void AddSpacerSales(LoadOrg& o) {
    o.Exec(o.Main(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 17000) "
                     "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                     "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) SELECT '2', "
                     "'2021-0' || (i % 9 + 1) || '-15 00:00:00', '590101001', 'Н-' || i, "
                     "'2021-0' || (i % 9 + 1) || '-15 12:00:00', 'NULL', 'NULL', '4600000000031', '1', "
                     "1, '', '', '' FROM n");
}

// The balances a load's pass met are those a read of the table gives, in the same order,
// attached to the same sales: old-stamp rows reported in the year only (not those of the
// window's months before it, nor of a number, nor of another type's text or a blob), none
// of a zero amount, report dates out of key order, one key and second twice, document
// dates that are no canonical text; also with the table read in two parts.
TEST(LoadOstOldAcz, TheBalancesAPassMetAreThoseAReadGives) {
    for (const int kvart : {1, 2})
        for (const bool large : {false, true}) {
            SCOPED_TRACE(testing::Message() << "quarter " << kvart << (large ? ", two parts" : ""));
            LoadOrg o(2021, kvart);
            auto stamps = [&] {
                o.Decl("8", kKpp1, kEanA, "2", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
                o.Decl("8", kKpp1, kEanA, "3", "2021-05-10 00:00:00", "2021-05-10 14:30:00");  // same key and second
                o.Decl("8", kKpp2, kEanA, "4", "2021-03-11 00:00:00", "2021-03-11 09:00:00");  // earlier report
                o.Decl("8", kKpp1, kEanB, "0", "2021-06-01 00:00:00");                          // zero
                o.Decl("8", kKpp1, kEanB, "0,0", "2021-06-02 00:00:00");                        // zero
                o.Decl("8", kKpp2, kEanB, "5", "2020-11-20 00:00:00", "2020-11-20 10:00:00");  // the year before
                o.Decl("08", kKpp2, kEanB, "6", "2021-04-01 00:00:00", "2021-04-01 10:00:00");  // not '8'
                o.Decl("8", kKpp2, kEanB, "7", "2022-01-01 00:00:00", "2022-01-01 10:00:00");  // the next year
                o.Decl("8", kKpp2, kEanC, "8", "2021-12-31 16:00:00", "не дата");
                o.Decl("8", kKpp1, kEanC, "9", "2021-01-01 00:00:00", "");
                o.Exec(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                 "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (X'38', "
                                 "'2021-05-10 00:00:00', '590101001', 'Н-1', '2021-05-10 14:30:00', 'NULL', "
                                 "'NULL', '4600000000017', '10', 1, '', '', ''), ('8', 20210505, '590101001', "
                                 "'Н-1', '2021-05-10 14:30:00', 'NULL', 'NULL', '4600000000017', '11', 1, '', '', "
                                 "''), ('8', '2021-04-01 00:00:00', '590102001', 'Н-1', 44300.5, 'NULL', 'NULL', "
                                 "'4600000000024', '12', 1, '', '', '')");
            };
            stamps();
            if (large)
                AddSpacerSales(o);
            stamps();  // in the second part of a large table
            o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
            o.Decl("2", kKpp2, kEanA, "1", "2021-03-11 00:00:00", "2021-03-11 09:00:00");
            o.Decl("2", kKpp2, kEanB, "1", "2021-04-01 00:00:00", "2021-04-01 10:00:00");
            o.Decl("2", kKpp1, kEanC, "1", "2021-01-01 00:00:00", "");

            ASSERT_TRUE(o.Load());
            LoadOstOldAcz(o.st, o.Main());
            const std::string read = o.Balances();
            ASSERT_EQ(o.st.SLOstOldAcz->Count(), 12);

            TRegisterScan scan;
            ASSERT_TRUE(ScanRegisterRows(o.st, o.Main(), scan).has_value());
            ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
            ASSERT_NE(scan.stamps, nullptr);
            LoadOstOldAcz(o.st, o.Main(), &scan);
            EXPECT_EQ(scan.stamps, nullptr);
            EXPECT_EQ(o.Balances(), read);
        }
}

// A table read in two parts whose parts carry different balances: each balance keeps its
// own key, value and dates whichever part met it, and the sales of either part find theirs.
// The parts' texts differ in their lengths and places, so that a balance read with the
// other part's texts shows.
TEST(LoadOstOldAcz, BalancesOfBothPartsKeepTheirOwnTexts) {
    struct Stamp {
        const char *kpp, *ean, *amount, *report, *declDate;
    };
    const std::vector<Stamp> first = {
        {kKpp1, kEanA, "2", "2021-05-10 00:00:00", "2021-05-10 14:30:00"},
        {kKpp2, kEanA, "3", "2021-03-11 00:00:00", "2021-03-11 09:00:00"},
        {kKpp1, kEanC, "4", "2021-12-31 16:00:00", "не дата"},
    };
    const std::vector<Stamp> second = {
        {kKpp2, kEanB, "5", "2021-04-01 00:00:00", "2021-04-01 10:00:00"},
        {"5901030011", kEanC, "6", "2021-02-02 00:00:00", ""},
        {kKpp1, kEanB, "7", "2021-06-15 00:00:00", "2021-06-15 18:45:00"},
        {kKpp2, "46000000000480", "8", "2021-01-20 00:00:00", "2021-01-20 08:05:00"},
    };
    LoadOrg o(2021, 2);
    for (const Stamp& x : first) o.Decl("8", x.kpp, x.ean, x.amount, x.report, x.declDate);
    AddSpacerSales(o);
    for (const Stamp& x : second) o.Decl("8", x.kpp, x.ean, x.amount, x.report, x.declDate);
    // A sale at each balance's key and second, from either part.
    for (const auto* part : {&first, &second})
        for (const Stamp& x : *part) o.Decl("2", x.kpp, x.ean, "1", x.report, x.declDate);

    ASSERT_TRUE(o.Load());
    LoadOstOldAcz(o.st, o.Main());
    const std::string read = o.Balances();
    ASSERT_EQ(o.st.SLOstOldAcz->Count(), 7);

    db::Database reader;
    ASSERT_TRUE(reader.OpenReaderOf(o.Main())) << reader.LastError();
    reader.Close();
    TRegisterScan scan;
    ASSERT_TRUE(ScanRegisterRows(o.st, o.Main(), scan).has_value());
    ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
    LoadOstOldAcz(o.st, o.Main(), &scan);
    EXPECT_EQ(o.Balances(), read);
}

// The balances given to the sales a load has just listed are those a walk over the whole
// list gives, and a list that changed after the load, or a period moved since, is walked
// whole: a row added with a balance of its own loses it, and every row takes the empty
// balance of the period the list has now.
TEST(LoadOstOldAcz, TheSalesJustListedGetWhatAWalkOverTheListGives) {
    enum Change { kNothing, kRowAdded, kPeriodMoved };
    for (const Change change : {kNothing, kRowAdded, kPeriodMoved}) {
        SCOPED_TRACE(testing::Message() << "change " << change);
        LoadOrg o(2021, 2);
        o.Decl("8", kKpp1, kEanA, "2", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
        o.Decl("8", kKpp2, kEanB, "4", "2021-03-11 00:00:00", "2021-03-11 09:00:00");
        o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
        o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:31:00");
        o.Decl("2", kKpp2, kEanB, "1", "2021-03-11 00:00:00", "2021-03-11 09:00:00");
        o.Decl("1", kKpp1, kEanA, "9", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
        o.Decl("1", kKpp1, kEanB, "3", "2020-06-01 00:00:00");  // an opening row
        // The balances, then every row's own balance in full.
        auto state = [&] {
            std::string out = o.Balances();
            for (const auto& it : *o.st.SLAllDecl) {
                const TOstOldAcz& ost = it.Object->Data.Ost.get();
                out += FloatToStr5(ost.Value) + " " + DateTimeToSql(ost.DateOst) + "\n";
            }
            return out;
        };
        auto changeList = [&] {
            if (change == kRowAdded) {
                TDeclaration row = o.st.SLAllDecl->Objects(0)->Data;
                row.pk = "900";
                row.TypeDecl = 2;
                TOstOldAcz stale;
                stale.PK = "777";
                stale.Value = 5;
                row.Ost = stale;
                o.st.SLAllDecl->Add(row.pk.str(), new TDecl_Obj{row});
            } else if (change == kPeriodMoved) {
                o.st.CurDEnd = IncDay(o.st.CurDEnd, -1);
            }
        };
        const TDateTime end = o.st.CurDEnd;

        ASSERT_TRUE(o.Load());
        changeList();
        LoadOstOldAcz(o.st, o.Main());
        const std::string walked = state();

        o.st.CurDEnd = end;
        TRegisterScan scan;
        ASSERT_TRUE(ScanRegisterRows(o.st, o.Main(), scan).has_value());
        ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
        changeList();
        LoadOstOldAcz(o.st, o.Main(), &scan);
        EXPECT_EQ(state(), walked);
        EXPECT_NE(walked.find("\n5: 2/5\n"), std::string::npos) << "a sale holds a balance:\n" << walked;
        EXPECT_EQ(walked.find("777"), std::string::npos) << walked;
    }
}

// Everything the working quarter's computation leaves: the rows as listed, the movements,
// the tab lists, the counters and the balances.
std::string Computed(const TProgramState& st) {
    std::string out;
    auto dv = [](const TDvizenie& d) {
        std::string t;
        for (long double v : {d.ost0, d.prih, d.rash, d.vozv_post, d.vozv_pokup, d.brak, d.ost1, d.move_in, d.move_out,
                              d.ostAM})
            t += FloatToStr5(v) + ",";
        return t;
    };
    for (const auto& it : *st.SLAllDecl) {
        const TDeclaration& r = it.Object->Data;
        out += it.Text + "|" + r.pk.str() + "|" + std::to_string(r.TypeDecl) + "|" + r.SelfKpp.str() + "|" +
               r.product->EAN13.str() + "|" + r.DeclNum.str() + "|" + r.sal->sInn.str() + "|" + r.Ost->PK.str() + "|" +
               FloatToStr5(r.Amount) + "|" + DateTimeToSql(r.DeclDate) + "\n";
    }
    for (const auto& it : *st.SLOborotKpp)
        out += "move " + it.Text + " " + dv(it.Object->dv) + dv(it.Object->dv_dal) +
               it.Object->sal->sInn.str() + " " + std::to_string(it.Object->forma) + "\n";
    for (const TRowList* tab : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get()}) {
        out += "tab";
        for (const auto& it : *tab) out += " " + it.Text + "/" + it.Object->Data.pk.str();
        out += "\n";
    }
    for (int c : st.CountErr) out += std::to_string(c) + " ";
    out += "\nbalances";
    for (const auto& it : *st.SLOstatkiKpp) out += " " + it.Text;
    return out;
}

// A load for the computation that follows lists the rows as that computation orders them,
// and the computation then gives what it gives over the rows in document-date order: the
// divisions interleaved by date, opening rows of a division without rows of the window,
// rows after the quarter, old-stamp rows and balances, dates that are not the usual text.
// A division or product text that the computation groups ignoring case leaves the load's
// order as it was.
TEST(LoadRegisterRows, RowsListedForTheComputationComputeAsRowsInDateOrder) {
    struct Case {
        const char* name;
        const char* kpp3;  // the third division's text
        const char* ean;   // a product's EAN13
        bool oddDates;
        bool listedByDivision;
        bool stampsOnly = false;  // the window holds old-stamp rows alone
    };
    const Case cases[] = {
        {"nine-digit texts", "590103001", kEanC, false, true},
        {"dates of other kinds", "590103001", kEanC, true, true},
        {"a division with letters", "59010300a", kEanC, false, false},
        {"a product with letters", "590103001", "460000000003x", false, false},
        {"old-stamp rows alone", "590103001", kEanC, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool forMovements) {
            LoadOrg o(2021, 2);
            o.Product(kEanA);
            o.Saler(kSalInn, kSalKpp, "Поставщик");
            o.Decl("1", kKpp1, kEanB, "3", "2020-06-01 00:00:00");  // opening rows
            o.Decl("1", c.kpp3, kEanA, "4", "2020-07-01 00:00:00");
            o.Decl("8", kKpp2, kEanA, "1", "2021-04-03 00:00:00", "2021-04-03 09:00:00");
            if (c.stampsOnly) o.Decl("8", c.kpp3, kEanA, "1", "2021-04-03 00:00:00", "2021-04-03 09:00:00");
            if (!c.stampsOnly) {
                o.Decl("1", kKpp2, kEanA, "10", "2021-04-02 00:00:00", "2021-04-02 10:00:00", kSalInn, kSalKpp);
                o.Decl("1", kKpp1, kEanA, "10", "2021-04-01 00:00:00", "2021-04-01 10:00:00", kSalInn, kSalKpp);
                o.Decl("2", kKpp2, kEanA, "1", "2021-04-03 00:00:00", "2021-04-03 09:00:00");
                o.Decl("2", kKpp1, c.ean, "2", "2021-04-03 00:00:00", "2021-04-03 08:00:00");
                o.Decl("8", kKpp1, kEanA, "1", "2021-04-05 00:00:00", "2021-04-05 11:00:00");
                o.Decl("2", kKpp1, kEanA, "1", "2021-04-05 00:00:00", "2021-04-05 11:00:00");
                o.Decl("3", kKpp2, kEanA, "1", "2021-05-01 00:00:00", "2021-05-01 12:00:00", kSalInn, kSalKpp);
                o.Decl("4", kKpp1, kEanA, "1", "2021-05-02 00:00:00");
                o.Decl("5", kKpp2, kEanA, "1", "2021-05-03 00:00:00");
                o.Decl("2", kKpp1, kEanA, "1", "2021-02-10 00:00:00", "2021-02-10 10:00:00");  // before the quarter
                o.Decl("2", kKpp2, kEanB, "1", "2021-08-10 00:00:00", "2021-08-10 10:00:00");  // after it
                o.Decl("1", kKpp2, kEanB, "7", "2021-04-01 00:00:00", "2021-04-01 10:00:00");  // same date as another
            }
            if (c.oddDates)
                o.Exec(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                 "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('2', "
                                 "'2021-04-20 00:00:00', '590102001', 'Н-2', 44300.5, 'NULL', 'NULL', "
                                 "'4600000000017', '1', 1, '', '', ''), ('1', '2021-04-21 00:00:00', '590101001', "
                                 "'Н-3', NULL, 'NULL', 'NULL', '4600000000024', '2', 1, '', '', ''), ('2', "
                                 "'2021-04-22 00:00:00', '590101001', 'Н-4', '22.04.2021', 'NULL', 'NULL', "
                                 "'4600000000024', '1', 1, '', '', '')");
            TRegisterScan scan;
            scan.ForMovements = forMovements;
            EXPECT_TRUE(ScanRegisterRows(o.st, o.Main(), scan).has_value());
            EXPECT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
            // A list by division carries the divisions' texts from the load on, in their
            // order, so that the computation finds it in order.
            const TRowList& listed = *o.st.SLAllDecl;
            const bool byDivision = listed.Strings(0) == kKpp1;
            EXPECT_EQ(byDivision, forMovements && c.listedByDivision);
            for (int i = 1; byDivision && i < listed.Count(); ++i)
                EXPECT_LE(listed.Strings(i - 1), listed.Strings(i)) << i;
            LoadOstOldAcz(o.st, o.Main(), &scan);
            RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
            return Computed(o.st);
        };
        const std::string inDateOrder = run(false);
        EXPECT_EQ(run(true), inDateOrder);
        EXPECT_NE(inDateOrder.find("move " + std::string(c.kpp3)), std::string::npos) << inDateOrder;
    }
}

// The load tells the computation that follows that it listed the rows by division; the
// computation takes them as they come only while they still are so. Whatever changed in
// the list between the two, the movements, tabs, counters and balances are those of the
// same list computed without being told, and the counters those of a count made afresh
// from the movements.
TEST(LoadRegisterRows, AComputationToldOfTheListedOrderGivesWhatItGivesUntold) {
    enum Change { kNone, kRowAdded, kDivisionChanged, kRowsTraded, kTextNotDivision };
    const struct {
        const char* name;
        Change change;
        const char* ean = kEanC;  // a third product's EAN13
    } cases[] = {
        {"nothing changed", kNone},
        {"a product text of twelve digits, between the others", kNone, "460000000002"},
        {"a row added after the load", kRowAdded},
        {"a row's division changed in place", kDivisionChanged},
        {"two rows of different divisions traded places", kRowsTraded},
        {"an item's text other than its row's division", kTextNotDivision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool told) {
            LoadOrg o(2021, 2);
            o.Product(kEanA);
            o.Product(kEanB);
            o.Product(c.ean);
            o.Producer();
            o.Saler(kSalInn, kSalKpp, "Поставщик");
            for (const char* k : {kKpp1, kKpp2}) o.st.SLKpp->Add(k);
            o.Decl("1", kKpp1, kEanB, "3", "2020-06-01 00:00:00");  // an opening row
            o.Decl("1", kKpp2, kEanA, "10", "2021-04-02 00:00:00", "2021-04-02 10:00:00", kSalInn, kSalKpp);
            o.Decl("1", kKpp1, kEanA, "10", "2021-04-01 00:00:00", "2021-04-01 10:00:00", kSalInn, kSalKpp);
            o.Decl("2", kKpp2, kEanA, "1", "2021-04-03 00:00:00", "2021-04-03 09:00:00");
            o.Decl("2", kKpp1, kEanB, "50", "2021-04-04 00:00:00", "2021-04-04 08:00:00");  // more than held
            o.Decl("2", kKpp1, kEanA, "2", "2021-04-05 00:00:00", "2021-04-05 11:00:00");
            o.Decl("2", kKpp2, kEanB, "4", "2021-05-06 00:00:00", "2021-05-06 12:00:00");  // none held
            o.Decl("2", kKpp1, kEanA, "1", "2021-02-10 00:00:00", "2021-02-10 10:00:00");  // before the quarter
            o.Decl("2", kKpp2, kEanA, "1", "2021-08-10 00:00:00", "2021-08-10 10:00:00");  // after it
            o.Decl("1", kKpp1, c.ean, "6", "2021-04-06 00:00:00", "2021-04-06 10:00:00", kSalInn, kSalKpp);
            o.Decl("2", kKpp1, c.ean, "2", "2021-04-07 00:00:00", "2021-04-07 10:00:00");
            o.Decl("2", kKpp2, c.ean, "1", "2021-04-08 00:00:00", "2021-04-08 10:00:00");  // none held
            TRegisterScan scan;
            scan.ForMovements = true;
            EXPECT_TRUE(ScanRegisterRows(o.st, o.Main(), scan).has_value());
            EXPECT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
            TRowList& rows = *o.st.SLAllDecl;
            EXPECT_EQ(scan.Listed.Rows, &rows);
            EXPECT_EQ(scan.Listed.Count, rows.Count());
            const int last = rows.Count() - 1;
            EXPECT_EQ(rows.Strings(0), kKpp1);
            EXPECT_EQ(rows.Strings(last), kKpp2);
            switch (c.change) {
            case kNone: break;
            case kRowAdded: {
                TDeclaration row = rows.Objects(last)->Data;
                row.pk = "900";
                row.SelfKpp = kKpp1;
                row.Amount = 30;
                rows.Add(kKpp1, new TDecl_Obj{row});
                break;
            }
            case kDivisionChanged: rows.Objects(0)->Data.SelfKpp = kKpp2; break;
            case kRowsTraded: {
                std::vector<std::uint32_t> order;
                order.push_back(static_cast<std::uint32_t>(last));
                for (int i = 0; i < last; ++i) order.push_back(static_cast<std::uint32_t>(i));
                rows.Permute(order);
                break;
            }
            case kTextNotDivision: rows[last].Text = rows.Objects(last)->Data.pk.str(); break;
            }
            LoadOstOldAcz(o.st, o.Main(), &scan);
            if (told) RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd, scan.Listed);
            else RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
            std::array<int, 8> counted{};
            SplitRowsByTypeAndCountErrors(o.st, {nullptr, nullptr, nullptr, nullptr, nullptr}, counted,
                                          *o.st.SLOborotKpp, o.st.CurDBeg, o.st.CurDEnd);
            for (std::size_t t = 0; t < 5; ++t) EXPECT_EQ(o.st.CountErr[t], counted[t]) << t;
            EXPECT_GE(o.st.CountErr[1], 3) << "the sales of more than is held are in error";
            return Computed(o.st);
        };
        EXPECT_EQ(run(true), run(false));
    }
}

// A declaration database of the layout before the index of the old-stamp rows: the
// connection adds the index when it opens the file, and the balances read through it are
// the ones read without it, in the same order.
TEST(LoadOstOldAcz, AFileOfTheEarlierLayoutGetsTheTypeIndexAndTheSameBalances) {
    LoadOrg o(2021, 2);
    // Old-stamp rows of the year (in no date order), of the years around it, sales they
    // attach to, and rows of other types on the same days.
    o.Decl("8", kKpp2, kEanB, "4", "2021-12-31 16:00:00", "2021-12-31 16:00:00");
    o.Decl("8", kKpp1, kEanA, "2,5", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("8", kKpp1, kEanB, "3", "2020-12-31 00:00:00");
    o.Decl("8", kKpp1, kEanB, "7", "2022-01-01 00:00:00");
    o.Decl("8", kKpp1, kEanA, "1", "2021-01-01 00:00:00", "2021-01-01 09:00:00");
    o.Decl("8", kKpp1, kEanA, "5", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("2", kKpp1, kEanA, "1", "2021-01-01 00:00:00", "2021-01-01 09:00:00");
    o.Decl("2", kKpp2, kEanB, "1", "2021-12-31 00:00:00", "2021-12-31 16:00:00");
    o.Decl("1", kKpp1, kEanA, "9", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    auto balances = [&] { return o.Balances(); };
    const std::string kIndex = "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'Declaration_OldStamps'";
    EXPECT_EQ(o.One(o.Main(), kIndex), "1") << "a new file has it from the start";

    // The earlier layout, read as it was.
    o.Exec(o.Main(), "DROP INDEX Declaration_OldStamps");
    ASSERT_TRUE(o.Load());
    LoadOstOldAcz(o.st, o.Main());
    const std::string before = balances();
    ASSERT_EQ(o.st.SLOstOldAcz->Count(), 4) << before;

    MainConnection(o.st).Close();
    EXPECT_EQ(o.One(o.Main(), kIndex), "1") << "opening the file added the index";
    EXPECT_NE(o.Rows(o.Main(), "EXPLAIN QUERY PLAN SELECT PK, SelfKPP, EAN13, Amount, DeclDate FROM Declaration "
                               "WHERE DeclType = '8' AND ReportDate >= '2021-01-01 00:00:00' AND "
                               "ReportDate < '2022-01-01 00:00:00'")
                  .find("COVERING INDEX Declaration_OldStamps"),
              std::string::npos);
    ASSERT_TRUE(o.Load());
    LoadOstOldAcz(o.st, o.Main());
    EXPECT_EQ(balances(), before);
    MainConnection(o.st).Close();
    EXPECT_EQ(o.One(o.Main(), kIndex), "1") << "opened again, the file keeps its one index";
}

TEST(ResolveUnknownReferences, FindsWhatTheReferenceBooksGainedSinceTheLoad) {
    LoadOrg o(2021, 2);
    o.Decl("1", kKpp1, kEanA, "4", "2021-05-01 00:00:00", "", kSalInn, kSalKpp);
    o.Decl("2", kKpp1, kEanA, "2", "2021-05-02 00:00:00");
    o.Decl("2", kKpp1, kEanB, "1", "2021-05-03 00:00:00");
    o.Product(kEanB, "261", 1.0);  // known from the start, but its producer is not
    ASSERT_TRUE(o.Load());
    auto row = [&](int i) -> const TDeclaration& { return o.st.SLAllDecl->Objects(i)->Data; };
    ASSERT_EQ(row(0).sal->sName, "Поставщик не найден");
    ASSERT_EQ(row(1).product->Productname, "Продукция не найдена");
    ASSERT_EQ(row(2).product->prod.pName, "Производитель не найден");

    o.Product(kEanA, "200", 0.5);
    o.Saler(kSalInn, kSalKpp, "Поставщик");
    ResolveUnknownReferences(o.st, o.Ref());

    EXPECT_EQ(row(0).sal->sName, "Поставщик");
    EXPECT_EQ(row(1).product->Productname, "Водка 4600000000017");
    EXPECT_EQ(row(1).forma, 11) << "a product found now gives the row its form";
    EXPECT_NEAR(static_cast<double>(row(1).Vol), 2 * 0.1 * 0.5, 1e-12);
    EXPECT_TRUE(row(0).product.SameRecord(row(1).product)) << "rows still share the product";
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer WHERE INN = '1234567894' AND KPP = '500101001'"), "1")
        << "the missing producer is added";
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer WHERE INN = ''"), "0");
    EXPECT_EQ(row(2).forma, 12);
}

// The database's own ORDER BY is the oracle for the listed order of rows whatever their
// DeclDate holds: NULL first, then numbers, then texts in byte order, then blobs; equal
// values keep the storage order.
TEST(LoadRegisterRows, DocumentDateOrderIsTheDatabaseOrderForAnyStoredValue) {
    LoadOrg o(2021, 2);
    const std::vector<std::string> dates{"'2021-05-01 10:00:00'", "NULL", "5", "'2021-05-01'", "4.5",
                                         "'2021-04-01 10:00:00'", "X'00'", "'2021-05-01 10:00:00'", "NULL",
                                         "'01.05.2021'", "5", "'2021-04-01 10:00:00'"};
    for (std::size_t i = 0; i < dates.size(); ++i) {
        o.Decl("2", kKpp1, kEanA, "1", "2021-05-01 00:00:00");
        o.Exec(o.Main(), "UPDATE Declaration SET DeclDate = " + dates[i] + " WHERE PK = " + std::to_string(i + 1));
    }
    ASSERT_TRUE(o.Load());
    std::vector<std::string> expected;
    db::Statement q(o.Main(), "SELECT PK FROM Declaration ORDER BY DeclDate, PK");
    while (q.Step()) expected.push_back(q.Text(0));
    EXPECT_EQ(o.LoadedPks(), expected);
    EXPECT_EQ(o.st.SLAllDecl->Objects(0)->Data.DeclDate, 0) << "a NULL date reads as no date";
}

// Product and division texts of every shape: the opening rows come in the byte order of
// the product text, then of the division text, as the database sorts them.
TEST(LoadRegisterRows, OpeningRowsFollowTheTextOrderOfProductThenDivision) {
    LoadOrg o(2021, 2);
    const std::string old = "2020-06-01 00:00:00";
    const std::vector<std::pair<std::string, std::string>> keys{
        {"4600000000017", kKpp2}, {"0460000000001", kKpp1}, {"460000000001", kKpp1}, {"АБВ-1", kKpp1},
        {"4600000000017", kKpp1}, {"abc", "59010100"},        {"460000000001", "05901010"}, {"9", kKpp1},
    };
    int n = 1;
    for (const auto& [ean, kpp] : keys) {
        o.Decl("1", kpp, ean, std::to_string(n), old);
        o.Decl("2", kpp, ean, "1", old);  // nets n - 1: the first pair nets to nothing
        ++n;
    }
    ASSERT_TRUE(o.Load());
    std::vector<std::pair<std::string, std::string>> expected, got;
    std::vector<long double> expectedNets, gotNets;
    db::Statement q(o.Main(), "SELECT EAN13, SelfKPP, SUM(CASE DeclType WHEN '1' THEN Amount ELSE -Amount END) AS N "
                              "FROM Declaration GROUP BY EAN13, SelfKPP HAVING N <> 0 ORDER BY EAN13, SelfKPP");
    while (q.Step()) {
        expected.emplace_back(q.Text(0), q.Text(1));
        expectedNets.push_back(q.Int(2));
    }
    for (const TDeclaration* r : o.Opening()) {
        got.emplace_back(r->product->EAN13.str(), r->SelfKpp.str());
        gotNets.push_back(r->Amount);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(gotNets, expectedNets);
    EXPECT_EQ(got.size(), keys.size() - 1);
}

TEST(LoadRegisterRows, SuppliersWhoseInnAndKppJoinToOneTextStayApart) {
    LoadOrg o(2021, 2);
    o.Decl("1", kKpp1, kEanA, "1", "2021-05-01 00:00:00", "", "12", "345");
    o.Decl("1", kKpp1, kEanA, "1", "2021-05-02 00:00:00", "", "123", "45");
    ASSERT_TRUE(o.Load());
    const TDeclaration& a = o.st.SLAllDecl->Objects(0)->Data;
    const TDeclaration& b = o.st.SLAllDecl->Objects(1)->Data;
    EXPECT_EQ(a.sal->sInn, "12");
    EXPECT_EQ(a.sal->sKpp, "345");
    EXPECT_EQ(b.sal->sInn, "123");
    EXPECT_EQ(b.sal->sKpp, "45");
}

// The load scans twice when it repairs amounts written with a point; neither scan may
// leave a row behind once the list lets its rows go.
TEST(LoadRegisterRows, NoRowOutlivesTheListAfterARepairedLoad) {
    const std::size_t before = RegisterRowsInMemory();
    {
        LoadOrg o(2021, 2);
        o.Decl("2", kKpp1, kEanA, "1,5", "2021-05-01 00:00:00");
        o.Decl("8", kKpp1, kEanA, "2", "2021-05-01 00:00:00");
        o.Decl("2", kKpp1, kEanA, "3.5", "2021-05-02 00:00:00");
        o.Decl("1", kKpp1, kEanA, "2.25", "2020-05-02 00:00:00");
        ASSERT_TRUE(o.Load());
        EXPECT_EQ(o.LoadedPks(), (std::vector<std::string>{"1", "3"}));
        EXPECT_EQ(o.st.SLAllDecl->Objects(1)->Data.Amount, 3.5L);
        ASSERT_EQ(o.Opening().size(), 1u);
        EXPECT_EQ(o.Opening()[0]->Amount, 2.25L);
        EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE Amount LIKE '%.%'"), "0")
            << "the stored amounts are repaired";
        EXPECT_EQ(RegisterRowsInMemory(), before + 3);
        o.st.SLAllDecl->Clear();
        EXPECT_EQ(RegisterRowsInMemory(), before);
    }
    EXPECT_EQ(RegisterRowsInMemory(), before);
}

} // namespace

// Many rows whose document dates differ in every place, from the year to the second, and
// often tie: the list is in date order, and rows of one date keep their storage order.
TEST(LoadRegisterRows, ManyDocumentDatesSortWithTiesInStorageOrder) {
    LoadOrg o(2021, 2);
    o.Product(kEanA, "200", 0.5);
    const char* dates[] = {"2021-05-10 14:30:00", "2021-05-10 14:30:01", "2021-05-10 14:29:59", "2021-04-30 23:59:59",
                           "2021-11-01 00:00:00", "2021-05-10 00:00:00", "2021-01-01 00:00:00", "2021-12-31 23:59:59",
                           "2020-12-31 23:59:59", "2022-03-01 08:00:00", "2008-06-15 12:00:00", "2015-02-28 00:00:01",
                           "2019-07-04 10:10:10", "2030-01-01 00:00:00"};
    std::vector<std::pair<std::string, int>> stored;  // date, key
    std::uint32_t seed = 27;
    for (int i = 1; i <= 200; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const char* d = dates[(seed >> 8) % std::size(dates)];
        o.Decl("2", kKpp1, kEanA, "1", "2021-05-01 00:00:00", d);
        stored.emplace_back(d, i);
    }
    ASSERT_TRUE(o.Load());
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> want;
    for (const auto& s : stored) want.push_back(std::to_string(s.second));
    EXPECT_EQ(o.LoadedPks(), want);
}

TEST(LoadRegisterRows, AmountsReadAsTheirTextsWhateverTheirShape) {
    LoadOrg o(2021, 2);
    o.Product(kEanA);
    const std::vector<std::string> amounts = {"0,1",   "12,345678901234567", "123456789012345678",
                                              "1234567890123456789", ",5", "7,", "0,0000001", "1e2",
                                              " 3,5",  "-2,5", "0", "000123,4500"};
    for (const std::string& a : amounts) o.Decl("2", kKpp1, kEanA, a, "2021-05-10 00:00:00");
    // Before the window: the opening net sums the same values.
    o.Decl("1", kKpp1, kEanA, "0,3", "2020-06-01 00:00:00");
    o.Decl("2", kKpp1, kEanA, "0,1", "2020-06-02 00:00:00");
    ASSERT_TRUE(o.Load());
    for (const auto& it : *o.st.SLAllDecl) {
        const TDeclaration& r = it.Object->Data;
        if (r.pk == kOpeningRowKey) {
            EXPECT_EQ(r.Amount, StrToFloatAny("0,3") - StrToFloatAny("0,1"));
            continue;
        }
        const std::string& text = amounts.at(static_cast<std::size_t>(std::stoi(r.pk.str()) - 1));
        EXPECT_EQ(r.Amount, StrToFloatAny(text)) << text;
    }
    EXPECT_EQ(o.st.SLAllDecl->Count(), static_cast<int>(amounts.size()) + 1);
}

namespace {

// Everything a loaded row carries, one line per row in list order.
std::string LoadedRows(const TProgramState& st) {
    std::string out;
    for (const auto& it : *st.SLAllDecl) {
        const TDeclaration& r = it.Object->Data;
        out += it.Text + "|" + r.pk.str() + "|" + r.SelfKpp.str() + "|" + std::to_string(r.TypeDecl) + "|" +
               std::to_string(static_cast<double>(r.Amount)) + "|" + std::to_string(r.DeclDate) + "|" +
               std::to_string(r.RepDate) + "|" + r.DeclNum.str() + "|" + r.TM.str() + "|" + r.product->EAN13.str() +
               "|" + r.product->ProductNameF.str() + "|" + r.product->prod.pName.str() + "|" +
               std::to_string(r.forma) + "|" + std::to_string(static_cast<double>(r.Vol)) + "|" + r.sal->sInn.str() +
               "|" + r.sal->sKpp.str() + "|" + r.sal->sName.str() + "|" + std::to_string(r.sal->lic.dEnd) + "|" +
               std::to_string(r.Ost->DateOst) + "\n";
    }
    return out;
}

std::string Marks(LoadOrg& o) {
    return o.Rows(o.Ref(), "SELECT 'P', EAN13, LocRef FROM Production ORDER BY rowid") +
           o.Rows(o.Ref(), "SELECT 'M', PK, LocRef FROM Producer ORDER BY rowid") +
           o.Rows(o.Ref(), "SELECT 'S', PK, LocRef FROM Saler ORDER BY rowid") +
           std::to_string(o.st.ListProduction->Count()) + " " + std::to_string(o.st.ListProducer->Count()) + " " +
           std::to_string(o.st.ListSaler->Count()) + "\n";
}

// A register of every kind of row around the window, with amounts written with a point,
// references used only outside the window, and used keys that are empty, missing, stored
// as numbers or differ only in case.
void FillMixedRegister(LoadOrg& o) {
    o.Product(kEanA, "200", 0.5);
    o.Product(kEanB, "263", 0.75);
    o.Producer();
    o.Saler(kSalInn, kSalKpp, "Поставщик");
    o.Exec(o.Ref(), "INSERT INTO Production (EAN13, LocRef) VALUES ('4600000000099', 1), ('abc', 0), ('ABC', 0)");
    o.Exec(o.Ref(), "INSERT INTO Producer (PK, INN, KPP, LocRef) VALUES (8, '5000000001', '500101001', 1)");
    o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgINN, OrgKPP, LocRef) VALUES ('9', 'NULL', 'NULL', 0), "
                    "('10', '1111111111', '111111111', 1)");
    o.Decl("1", kKpp1, kEanA, "10", "2021-04-02 00:00:00", "2021-04-01 09:00:00", kSalInn, kSalKpp);
    o.Decl("2", kKpp1, kEanA, "2.5", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("2", kKpp2, kEanB, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
    o.Decl("3", kKpp1, kEanB, "1,5", "2021-06-01 00:00:00", "", kSalInn, kSalKpp);
    o.Decl("8", kKpp1, kEanA, "4", "2021-01-05 00:00:00", "2021-05-10 14:30:00");
    o.Decl("1", kKpp2, kEanB, "7", "2020-11-03 00:00:00", "", kSalInn, kSalKpp);  // before a later window
    o.Decl("1", kKpp1, kEanC, "3", "2020-06-01 00:00:00", "", "7701234560", kKpp2);  // before every window
    o.Decl("1", kKpp1, "abc", "1", "2022-02-01 00:00:00");  // after the year: used, never loaded
    o.Exec(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, EAN13, Amount, SalerINN, SalerKPP, inn, "
                     "kpp) VALUES ('2', '2021-07-01 00:00:00', '590101001', 4600000000031, '1', '', '', NULL, ''), "
                     "('6', '2021-08-01 00:00:00', '590102001', '', '2', 'NULL', 'NULL', '5000000001', '500101001')");
}

} // namespace

// The start-up reads the register once for the reference markings and the load: the marks,
// the caches and the loaded rows are those of the marking and the load each reading the
// table, for every working quarter, also when the stored amounts need their repair.
TEST(LoadRegisterRows, APassMadeAheadMarksAndLoadsAsTwoPassesDo) {
    for (int kvart : {1, 2, 4}) {
        SCOPED_TRACE("quarter " + std::to_string(kvart));
        std::string marks, rows, stored;
        {
            LoadOrg o(2021, kvart);
            FillMixedRegister(o);
            // Each marking with the keys of its own query.
            EXPECT_TRUE(SyncProductLocRef(o.Main(), o.Ref(), &o.bar));
            EXPECT_TRUE(SyncProducerLocRef(o.Main(), o.Ref(), &o.bar));
            EXPECT_TRUE(SyncSalerLocRef(o.Main(), o.Ref(), &o.bar));
            LoadReferenceCaches(o.st, o.Ref(), &o.bar);
            ASSERT_TRUE(o.Load());
            LoadOstOldAcz(o.st, o.Main());
            marks = Marks(o);
            rows = LoadedRows(o.st);
            stored = o.Rows(o.Main(), "SELECT PK, Amount FROM Declaration ORDER BY PK");
        }
        LoadOrg o(2021, kvart);
        FillMixedRegister(o);
        TRegisterScan scan;
        EXPECT_TRUE(RefreshReferenceUsage(o.st, o.Main(), o.Ref(), &o.bar,
                                          [&] { return ScanRegisterRows(o.st, o.Main(), scan); }));
        ASSERT_TRUE(scan.d);
        EXPECT_EQ(Marks(o), marks);
        {
            // The load takes the pass: the table is not read again.
            test::StatementCounter counter(o.Main());
            ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), &o.bar, nullptr, *o.st.SLAllDecl, nullptr, &scan));
            EXPECT_LE(counter.Count(), 1) << "only the count for the bar";
        }
        EXPECT_FALSE(scan.d) << "taken";
        LoadOstOldAcz(o.st, o.Main());
        EXPECT_EQ(LoadedRows(o.st), rows);
        EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, Amount FROM Declaration ORDER BY PK"), stored);
    }
}

// A pass made for another window or working period is not taken: the load reads the table
// for its own, and loads what it would have.
TEST(LoadRegisterRows, APassMadeForAnotherWindowOrPeriodIsNotTaken) {
    std::string rows;
    {
        LoadOrg o(2021, 1);
        FillMixedRegister(o);
        ASSERT_TRUE(o.Load());
        rows = LoadedRows(o.st);
    }
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change == 0 ? "window" : "period");
        LoadOrg o(2021, change == 0 ? 2 : 1);
        FillMixedRegister(o);
        TRegisterScan scan;
        if (change == 1) o.st.CurDEnd = IncDay(o.st.CurDEnd, -1);
        ASSERT_TRUE(ScanRegisterRows(o.st, o.Main(), scan));
        o.st.CurKvart = 1;
        o.st.CurDEnd = IncDay(IncMonth(o.st.CurDBeg = EncodeDate(2021, 1, 1), 3), -1);
        ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), &o.bar, nullptr, *o.st.SLAllDecl, nullptr, &scan));
        EXPECT_FALSE(scan.d);
        EXPECT_EQ(LoadedRows(o.st), rows);
    }
}
