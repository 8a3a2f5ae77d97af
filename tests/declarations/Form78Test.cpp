/*
 * Checks how register rows become a declaration, from single checks on a row up to a validated
 * file. RowSpec and Row() describe and build rows, and Fixture holds the rows, the movement
 * records and the form object that reads both through pointers. The order matters: rows are added
 * first, BuildMovesPerKpp() derives the movement records from them, and CollectXmlInput() then
 * groups everything by division, kind, producer, supplier and invoice. The last test carries the
 * result through BuildDeclXml() and the schema check. Expected volumes are in decalitres: pieces
 * times capacity in litres, divided by ten.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "declarations/DeclXmlWriter.h"
#include "declarations/Form78.h"
#include "declarations/XsdCheck.h"
#include "platform/db/Database.h"
#include "register/Movements.h"
#include "tests/support/TempDir.h"

using namespace dh;

namespace {

// The key, type and report date have to be given; the defaults describe a complete form 11 row
// that passes the checks, so a test names only what it changes. In these tests type 1 is a receipt
// and type 2 a sale.
struct RowSpec {
    std::string pk;
    int type;
    TDateTime rep;
    std::string kpp = "770101001";
    std::string kind = "200";
    std::string producerId = "5";
    std::string supplierId = "3";
    std::string supplierInn = "7708000002";
    // Counted in pieces. With the capacity of 0.5 l set in Row(), one piece is 0.05 decalitres, so
    // the default 10 gives 0.5.
    long double amount = 10;
    std::string num = "Н-1";
    TDateTime decl = 0;  // document date; the report date when 0
    TDateTime licEnd = 0;
    std::string productName = "Водка";
    std::string producerName = "Завод";
    std::string supplierName = "Оптовик";
    std::string ean = "4600000000017";
};

// The caller takes ownership of the returned object, by a list created as owning or by a smart
// pointer.
TDecl_Obj* Row(const RowSpec& s) {
    auto* o = new TDecl_Obj;
    TDeclaration& r = o->Data;
    r.pk = s.pk;
    r.TypeDecl = s.type;
    r.RepDate = s.rep;
    r.DeclDate = s.decl ? s.decl : s.rep;
    r.SelfKpp = s.kpp;
    r.DeclNum = s.num;
    r.Amount = s.amount;
    // The form is derived from the kind code, so a row with kind 500 is a form 12 row without
    // further settings.
    r.forma = FormOfProductCode(s.kind);
    TProduction p;
    p.EAN13 = s.ean;
    p.FNSCode = s.kind;
    p.Productname = s.productName;
    p.Capacity = 0.5L;
    p.prod.pId = s.producerId;
    p.prod.pInn = "7707000001";
    p.prod.pKpp = "770701001";
    p.prod.pName = s.producerName;
    r.product = p;
    TSaler sal;
    sal.sId = s.supplierId;
    sal.sInn = s.supplierInn;
    sal.sKpp = "770801001";
    sal.sName = s.supplierName;
    // The default end date lies far beyond the quarter, so the licence check stays out of the way
    // unless a test sets licEnd.
    sal.lic.dEnd = s.licEnd ? s.licEnd : EncodeDate(2030, 1, 1);
    r.sal = sal;
    return o;
}

// Functions, not constants: the date routines must not run during static initialisation.
TDateTime QB() { return EncodeDate(2021, 1, 1); }
// This is midnight at the start of the last day, yet rows timed later on 31 March still belong to
// the quarter.
TDateTime QE() { return EncodeDate(2021, 3, 31); }

// Members are initialised in the order declared, so the clock has to stand before the form object
// that is built from it. That object keeps the addresses of rows and moves; a copied Fixture would
// still point at the lists of the original.
struct Fixture {
    FixedClock clock{EncodeDateTime(2021, 4, 10, 9, 0, 0)};
    TRowList rows{true};
    TMoveList moves{true};
    tForm7_8 b{clock};
    Fixture() {
        b.Src.dB = QB();
        b.Src.dE = QE();
        b.Src.CiKvart = 1;
        b.Src.CiYear = 2021;
        // Equal to the year of the fixed clock, so the file date is today unless a test changes
        // this.
        b.Src.NowYear_ = 2021;
        b.Src.SLAllDecl_ = &rows;
        b.Src.SLOborotKpp_ = &moves;
    }
    void Add(const RowSpec& s) { rows.Add(s.pk, Row(s)); }
    // The movements of the rows added, then what the file is written from.
    TDeclXmlInput CollectAfterMoves() {
        // This list must not own its entries: they belong to rows, and a second owner would delete
        // them again.
        TRowList all(false);
        for (int i = 0; i < rows.Count(); ++i) all.Add(rows.Strings(i), rows.Objects(i));
        // Has to run before collecting, since the form object reads the movement figures from
        // moves.
        BuildMovesPerKpp(moves, all, QB(), QE());
        TStringList skipped, negative;
        return b.CollectXmlInput(skipped, negative);
    }
};

}  // namespace

TEST(Form78, InDeclByKindCode) {
    // The boundary is 500: lower codes go to form 11, 500 and above to form 12. The codes 261, 262
    // and 263 are exceptions that belong to form 12, and 000 or an empty code belongs to neither.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"262", false, true}, {"261", false, true}, {"263", false, true}, {"500", false, true}, {"999", false, true},
        {"499", true, false}, {"200", true, false}, {"001", true, false}, {"000", false, false}, {"", false, false},
    };
    for (const auto& [code, f11, f12] : cases) {
        EXPECT_EQ(tForm7_8::InDecl(code, true), f11) << code;
        EXPECT_EQ(tForm7_8::InDecl(code, false), f12) << code;
    }
}

TEST(Form78, SmallChecks) {
    EXPECT_TRUE(tForm7_8::ValidOrgname("ООО А"));
    // In UTF-8 these three letters are six bytes, so a check by bytes would accept the name.
    EXPECT_FALSE(tForm7_8::ValidOrgname("ООО"));  // three Cyrillic letters are three characters
    EXPECT_TRUE(tForm7_8::InnUL("7701234567"));
    EXPECT_FALSE(tForm7_8::InnUL("770123456789"));
    // The second argument is a marker and the third a fallback. With an empty marker a blank text
    // gives the fallback; with a marker given, only a text containing it does, which is why the
    // blank text comes back unchanged in the fourth check.
    EXPECT_EQ(tForm7_8::UseStr("   ", "", "нет"), "нет");
    EXPECT_EQ(tForm7_8::UseStr("abc", "", "нет"), "abc");
    EXPECT_EQ(tForm7_8::UseStr("Поставщик не найден!", "не найден", "-"), "-");
    EXPECT_EQ(tForm7_8::UseStr("   ", "не найден", "-"), "   ");
    EXPECT_TRUE(tForm7_8::ValidLic("РА", "0001"));
    // An asterisk or an empty series is refused. So is a number of three digits, and one with a
    // space in it even though it is four characters long.
    EXPECT_FALSE(tForm7_8::ValidLic("Р*", "0001"));
    EXPECT_FALSE(tForm7_8::ValidLic("", "0001"));
    EXPECT_FALSE(tForm7_8::ValidLic("РА", "001"));
    EXPECT_FALSE(tForm7_8::ValidLic("РА", "00 1"));
    EXPECT_FALSE(tForm7_8::CleanRepProducer(nullptr));
}

TEST(Form78, SkippedRowsAndTheirLines) {
    Fixture f;
    TStringList err;
    RowSpec noProducer{"1", 2, EncodeDate(2021, 2, 1)};
    noProducer.producerName = "Производитель не найден";
    RowSpec noProduct{"2", 2, EncodeDate(2021, 2, 1)};
    noProduct.productName = "Продукция не найдена";
    RowSpec noSupplierSale{"3", 2, EncodeDate(2021, 2, 1)};
    noSupplierSale.supplierName = "Поставщик не найден";  // not a receipt: stays
    RowSpec noSupplier{"4", 1, EncodeDate(2021, 2, 1)};
    noSupplier.supplierName = "Поставщик не найден";
    RowSpec licDayBefore{"5", 1, EncodeDate(2021, 2, 1)};
    licDayBefore.licEnd = EncodeDate(2020, 12, 31);
    // The licence is measured against the first day of the quarter, not the day of the receipt:
    // both receipts are of 1 February, but an end on 31 December 2020 excludes the row and an end
    // on 1 January 2021 does not.
    RowSpec licFirstDay{"6", 1, EncodeDate(2021, 2, 1)};
    licFirstDay.licEnd = EncodeDate(2021, 1, 1);

    std::unique_ptr<TDecl_Obj> r;
    // Returns true when the row is left out. Resetting r frees the row of the previous call, while
    // err goes on collecting across the calls.
    auto left = [&](const RowSpec& s) {
        r.reset(Row(s));
        return f.b.NoErrRowDel(r->Data, err);
    };
    EXPECT_TRUE(left(noProducer));
    EXPECT_TRUE(left(noProducer));  // the same line only once
    EXPECT_TRUE(left(noProduct));
    EXPECT_FALSE(left(noSupplierSale));
    EXPECT_TRUE(left(noSupplier));
    EXPECT_TRUE(left(licDayBefore));
    EXPECT_FALSE(left(licFirstDay));
    // Five rows were left out, but the repeated producer adds no second line, so four remain, in
    // the order they were first met.
    ASSERT_EQ(err.Count(), 4);
    EXPECT_EQ(err.Strings(0), "Строки с производителем  ИНН 7707000001 КПП 770701001 не войдут в декларацию  ввиду "
                              "отсутствия данных в справочнике");
    EXPECT_EQ(err.Strings(1), "Строки с продукцией  EAN13 4600000000017 не войдут в декларацию  ввиду отсутствия "
                              "данных в справочнике");
    EXPECT_EQ(err.Strings(2), "Строки с поставщиком  ИНН 7708000002 КПП 770801001 не войдут в декларацию  ввиду "
                              "отсутствия данных в справочнике");
    EXPECT_EQ(err.Strings(3), "Строки с поставщиком  ИНН 7708000002 КПП 770801001 Оптовик  не войдут в декларацию "
                              "ввиду истекшей или отсутствующей лцензии (31.12.2020)");
}

TEST(Form78, UsableRowsByReportDate) {
    Fixture f;
    RowSpec late{"9", 1, EncodeDate(2021, 4, 1)};
    RowSpec lastDayTimed{"10", 1, EncodeDateTime(2021, 3, 31, 18, 0, 0)};
    RowSpec early{"2", 1, EncodeDate(2020, 11, 1)};
    early.producerName = "Производитель не найден";  // before the quarter: only feeds the opening balance
    RowSpec inside{"1", 2, EncodeDate(2021, 2, 1)};
    f.Add(late);
    f.Add(lastDayTimed);
    f.Add(early);
    f.Add(inside);
    TRowList sl(true);
    TStringList err;
    // Only the end of the quarter limits the rows: the one of 1 April goes and earlier ones stay.
    // The unknown producer of the early row adds no line to err, because that check does not reach
    // rows before the quarter.
    f.b.GetDataDecl(sl, err, QB(), QE());
    ASSERT_EQ(sl.Count(), 3);
    // Row-key text order, case-insensitive as text: "1" < "10" < "2".
    EXPECT_EQ(sl.Strings(0), "1");
    EXPECT_EQ(sl.Strings(1), "10");
    EXPECT_EQ(sl.Strings(2), "2");
    EXPECT_EQ(err.Count(), 0);
    // The program's list is left as it was.
    EXPECT_EQ(f.rows.Strings(0), "9");
}

TEST(Form78, ReferenceSuppliersAndProducers) {
    Fixture f;
    RowSpec earlier{"1", 1, EncodeDate(2020, 10, 5)};
    earlier.supplierId = "10";
    RowSpec inQuarter{"2", 1, EncodeDate(2021, 2, 1)};
    inQuarter.supplierId = "9";
    RowSpec ret{"3", 3, EncodeDate(2021, 2, 2)};
    ret.supplierId = "11";
    // This supplier must be missing from the list; what sets it apart is its INN 1234567894.
    RowSpec carried{"4", 1, EncodeDate(2021, 1, 1)};
    carried.supplierId = "12";
    carried.supplierInn = "1234567894";
    RowSpec beer{"5", 1, EncodeDate(2021, 2, 1)};
    beer.supplierId = "13";
    beer.kind = "500";
    for (const auto& s : {earlier, inQuarter, ret, carried, beer}) f.Add(s);
    TSalerList sup(true);
    TStringList salErr;
    // No quarter is passed in, so the supplier of October 2020 is listed as well. The form flag
    // drops supplier 13, whose only row is of kind 500.
    tForm7_8::GetAllSaler(f.rows, sup, salErr, true);
    ASSERT_EQ(sup.Count(), 3);
    // The identifiers are ordered as numbers; as texts, 10 and 11 would come before 9.
    EXPECT_EQ(sup.Strings(0), "9");
    EXPECT_EQ(sup.Strings(1), "10");
    EXPECT_EQ(sup.Strings(2), "11");

    // Builds a movement record that the owning list in the fixture takes over. The kind is set
    // both on the product and on the record itself.
    auto move = [](const std::string& id, const std::string& kind, const std::string& name) {
        auto* m = new TMove;
        TProduction p;
        p.FNSCode = kind;
        p.prod.pId = id;
        p.prod.pName = name;
        m->product = p;
        m->FNS = kind;
        return m;
    };
    f.moves.Add("a", move("20", "200", "А"));
    f.moves.Add("b", move("3", "200", "Б"));
    f.moves.Add("c", move("20", "401", "А"));
    f.moves.Add("d", move("7", "500", "Пиво"));
    f.moves.Add("e", move("8", "200", "Производитель не найден"));
    TProducerList pr(true);
    // Producer 20 occurs under two kinds but is listed once, 7 is dropped as form 12, and 8
    // because its name says it was not found. The numeric order puts 3 before 20.
    tForm7_8::GetAllProizv(f.moves, pr, true);
    ASSERT_EQ(pr.Count(), 2);
    EXPECT_EQ(pr.Strings(0), "3");
    EXPECT_EQ(pr.Strings(1), "20");
}

TEST(Form78, NegativeBalanceCountersAndMovementTexts) {
    Fixture f;
    TMoveList ost(true);
    auto* a = new TMove;
    a->dv.ost0 = -1;
    a->dv.ost1 = 2;
    auto* b = new TMove;
    b->dv.ost1 = -3;
    ost.Add("a", a);
    ost.Add("b", b);
    std::string e;
    // Counts records and not amounts: the opening of -1 in the first adds one to masErr[5], and
    // the closing of -3 in the second adds one to masErr[6].
    f.b.GetMinusOst(e, ost);
    EXPECT_EQ(f.b.masErr[5], 1);
    EXPECT_EQ(f.b.masErr[6], 1);
    EXPECT_TRUE(f.b.IsMassErr());
    ost.Clear();
    // The list is empty now, so IsMassErr() can turn false only if the counters start again from
    // zero at each call.
    f.b.GetMinusOst(e, ost);
    EXPECT_FALSE(f.b.IsMassErr());

    TMove m;
    m.dv.move_out = 5;  // moves are not tested
    m.dv.ost1 = 0;
    EXPECT_FALSE(tForm7_8::MinusMove(m));
    m.dv.vozv_pokup = -1;
    EXPECT_TRUE(tForm7_8::MinusMove(m));
    // GenErr() takes its figures from dv_dal and not from dv: the 5 and the -1 set above in dv do
    // not show up in the text.
    m.dv_dal.ost0 = 1.5L;
    m.dv_dal.prih = 0.25L;
    m.dv_dal.move_out = 0.1L;
    // This does not follow from the other figures, which would give 1.65; the text prints the
    // stored closing balance and does not work it out. The decimal sign here is a comma, unlike in
    // the XML.
    m.dv_dal.ost1 = -0.35L;
    EXPECT_EQ(tForm7_8::GenErr(m), "Остаток на НП = 1,50000 Приход = 0,25000 Расход = 0,00000 Возвр.пост. = 0,00000 "
                                   "Возвр.покуп. = 0,00000 Брак = 0,00000 Движение (-) = 0,10000 Движение (+) = 0,00000 "
                                   "Остаток на КП = -0,35000");
}

TEST(Form78, FileDateAndName) {
    Fixture f;
    f.b.Src.Path = "/out";
    // Ten zeros are a placeholder for the INN, and the file name carries 1234567890 in their
    // place.
    f.b.Src.forg.Inn = "0000000000";
    f.b.Src.f11 = false;
    EXPECT_EQ(f.b.GetCurDate(1), EncodeDate(2021, 4, 10));
    // Now differs from the clock's year 2021, so today no longer applies and the last day of the
    // given quarter in this year is used.
    f.b.Src.NowYear_ = 2020;
    EXPECT_EQ(f.b.GetCurDate(2), EncodeDate(2020, 6, 30));
    // Two years meet in the name: 031 ends in the last digit of CiYear 2021, while the date
    // 31032020 follows NowYear_ 2020. The GUID is not known beforehand, so only its shape is
    // matched.
    EXPECT_TRUE(std::regex_match(f.b.DeclFileName(),
                                 std::regex("/out/08_1234567890_031_31032020_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                            "[0-9A-F]{12}\\.xml")))
        << f.b.DeclFileName();
}

// Supplier keys and invoice numbers that differ only in letter case are deliveries of their
// own, sorted as texts with the case ignored: those equal so keep the order in which they
// first come, as each supplier's days do; an invoice adds only its own rows.
TEST(Form78, DeliveriesWhoseTextsDifferOnlyInCaseKeepTheOrderTheyFirstCome) {
    Fixture f;
    // Lists the KPPs to collect; the default KPP of the rows matches this one, which gives a
    // single division.
    f.b.Src.slkpp_ = {"770101001"};
    struct Receipt {
        const char* pk;
        const char* supplier;
        int day;
        const char* number;
        long double amount;
    };
    // Rows 1 and 5 form one invoice: 2 + 10 = 12 pieces, or 0.6 decalitres. Row 3 differs from
    // them in the case of its number and row 4 in its day, so they give 0.3 and 0.4 of their own.
    // Row 2 is a supplier apart because of its capital letter.
    const Receipt receipts[] = {
        {"1", "б7", 2, "нак-1", 2}, {"2", "Б7", 1, "НАК-1", 4}, {"3", "б7", 2, "НАК-1", 6},
        {"4", "б7", 1, "нак-1", 8}, {"5", "б7", 2, "нак-1", 10},
    };
    for (const Receipt& r : receipts) {
        RowSpec s{r.pk, 1, EncodeDate(2021, 2, r.day)};
        s.supplierId = r.supplier;
        s.num = r.number;
        s.amount = r.amount;
        f.Add(s);
    }
    const TDeclXmlInput in = f.CollectAfterMoves();
    ASSERT_EQ(in.Divisions.size(), 1u);
    ASSERT_EQ(in.Divisions[0].Kinds.size(), 1u);
    std::vector<std::string> got;
    for (const TDeclXmlSupplier& sup : in.Divisions[0].Kinds[0].Producers.at(0).Suppliers)
        for (const auto& inv : sup.Invoices)
            got.push_back(sup.SupplierId + " " + DateToStr(inv.Date) + " " + inv.Number + " " +
                          std::to_string(static_cast<double>(inv.Dal)));
    // 2 February stands before 1 February because that day comes first among the rows of the
    // supplier; days are not sorted by date.
    const std::vector<std::string> want{
        "б7 02.02.2021 нак-1 0.600000", "б7 02.02.2021 НАК-1 0.300000", "б7 01.02.2021 нак-1 0.400000",
        "Б7 01.02.2021 НАК-1 0.200000",
    };
    EXPECT_EQ(got, want);
}

// An invoice's volume adds its receipts' amounts times the capacity: whole numbers of the
// exact units when the amounts are decimals of a few places, the value as it is for an
// amount that is none (a third); each producer's invoices only its own receipts, whatever
// the order of the rows in the list.
TEST(Form78, DeliveriesAddExactAndInexactAmountsOfTheirOwnReceipts) {
    Fixture f;
    f.b.Src.slkpp_ = {"770101001"};
    struct Receipt {
        const char* pk;
        const char* producer;
        const char* number;
        long double amount;
    };
    // Keys, producers and numbers are mixed on purpose. Invoice Н-1 of producer 5 adds 12.5 +
    // 0.001 = 12.501 pieces, which is 0.62505 decalitres. Invoice Н-2 adds a third and 2, which
    // has no finite decimal form.
    const Receipt receipts[] = {
        {"7", "5", "Н-2", 1.0L / 3}, {"2", "6", "Н-9", 4}, {"3", "5", "Н-1", 0.001L}, {"5", "5", "Н-2", 2},
        {"8", "6", "Н-8", 1},        {"1", "5", "Н-1", 12.5L}, {"9", "5", "Н-3", 7},
    };
    for (const Receipt& r : receipts) {
        RowSpec s{r.pk, 1, EncodeDate(2021, 2, 1)};
        s.producerId = r.producer;
        // The producer's digit completes the EAN to 13 digits, so each producer has a product of
        // its own.
        s.ean = std::string("460000000001") + r.producer;
        s.num = r.number;
        s.amount = r.amount;
        f.Add(s);
    }
    const TDeclXmlInput in = f.CollectAfterMoves();
    ASSERT_EQ(in.Divisions.size(), 1u);
    ASSERT_EQ(in.Divisions[0].Kinds.size(), 1u);
    // Capacity 0.5 l, volumes in decalitres; the exact sums are cut to five decimals.
    const std::map<std::string, std::vector<std::pair<std::string, long double>>> want{
        {"5", {{"Н-1", 0.62505L}, {"Н-2", (1.0L / 3 + 2) * 0.5L * 0.1L}, {"Н-3", 0.35L}}},
        {"6", {{"Н-8", 0.05L}, {"Н-9", 0.2L}}},
    };
    std::map<std::string, std::vector<std::pair<std::string, long double>>> got;
    for (const TDeclXmlProducer& p : in.Divisions[0].Kinds[0].Producers) {
        ASSERT_EQ(p.Suppliers.size(), 1u) << p.ProducerId;
        for (const auto& inv : p.Suppliers[0].Invoices) got[p.ProducerId].emplace_back(inv.Number, inv.Dal);
    }
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [producer, invoices] : want) {
        // Has to stop the test when the sizes differ, as the loop below indexes both vectors. A
        // producer missing from got appears here as an empty vector.
        ASSERT_EQ(got[producer].size(), invoices.size()) << producer;
        for (std::size_t i = 0; i < invoices.size(); ++i) {
            EXPECT_EQ(got[producer][i].first, invoices[i].first) << producer << " " << i;
            // The tolerance is tight enough to notice if the volume with the third, about
            // 0.116667, had been rounded to five decimals.
            EXPECT_NEAR(static_cast<double>(got[producer][i].second), static_cast<double>(invoices[i].second), 1e-12)
                << producer << " " << i;
        }
    }
}

// A division's kinds come in the order their movement records first come, each with its
// own figures: codes made of the same digits in another order are kinds of their own, and
// a code that is no number of three digits joins them where it first comes.
TEST(Form78, DivisionKindsInTheOrderTheirRecordsFirstCome) {
    Fixture f;
    f.b.Src.slkpp_ = {"770101001"};
    struct Receipt {
        const char* pk;
        const char* kind;
        const char* ean;
        long double amount;
    };
    // The records are listed by EAN: 410, 140, 20, 200, 410 again.
    const Receipt receipts[] = {
        {"1", "200", "4600000000044", 4}, {"2", "410", "4600000000011", 1}, {"3", "20", "4600000000033", 3},
        {"4", "140", "4600000000022", 2}, {"5", "410", "4600000000055", 5},
    };
    for (const Receipt& r : receipts) {
        RowSpec s{r.pk, 1, EncodeDate(2021, 2, 1)};
        s.kind = r.kind;
        // The EAN decides the order of the movement records and so the order of the kinds. By row
        // key, kind 200 would come first; by EAN it is the fourth.
        s.ean = r.ean;
        s.amount = r.amount;
        f.Add(s);
    }
    const TDeclXmlInput in = f.CollectAfterMoves();
    ASSERT_EQ(in.Divisions.size(), 1u);
    std::vector<std::pair<std::string, double>> got;
    for (const TDeclXmlKind& k : in.Divisions[0].Kinds) {
        ASSERT_EQ(k.Producers.size(), 1u) << k.Code;
        // Checked before the figure is read, since a producer may come without a movement record.
        ASSERT_TRUE(k.Producers[0].MoveDal) << k.Code;
        got.emplace_back(k.Code, static_cast<double>(k.Producers[0].MoveDal->prih));
    }
    // Capacity 0.5 l, in decalitres.
    const std::vector<std::pair<std::string, double>> want{{"410", 0.3}, {"140", 0.1}, {"20", 0.15}, {"200", 0.2}};
    // Kind 410 has two products, of 1 and 5 pieces, that fall under one entry: 6 pieces are 0.3
    // decalitres. It keeps the place of its first record, although the second is the last in the
    // list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
    }
}

TEST(Form78, CollectedDeclarationGroupsAndValidates) {
    dh::test::TempDir dir;
    // Declared before the fixture, which stores its address, so the database is destroyed after
    // the object that uses it.
    db::Database main;
    ASSERT_TRUE(main.Create(dir / "d.dat", "k"));
    main.ExecOrThrow("CREATE TABLE self_license (PK INTEGER PRIMARY KEY AUTOINCREMENT, ser varchar(10), num VarChar(30), "
                     "BegLic DateTime, EndLic DateTime, RegOrg VarChar(200))");
    main.ExecOrThrow("CREATE TABLE self_adres (PK INTEGER PRIMARY KEY AUTOINCREMENT, KPP varchar(9), namename varchar(50), "
                     "Countrycode VarChar(3), IndexP VarChar(10), Codereg VarChar(2), Raipo VarChar(50), City VarChar(50), "
                     "NasPunkt VarChar(50), Street VarChar(50), House VarChar(20), Struct VarChar(20), ABC VarChar(20), "
                     "Quart VarChar(20))");
    // The name is padded on purpose: collecting keeps the spaces, and they are removed only when
    // the XML is written.
    main.ExecOrThrow("INSERT INTO self_adres (KPP, namename, Countrycode, IndexP, Codereg, City, Street, House) VALUES "
                     "('770101001', ' Магазин ', '643', '101000', '77', 'Москва', 'Тверская', '1')");
    main.ExecOrThrow("INSERT INTO self_license (ser, num, BegLic, EndLic) VALUES ('РА', '00123', "
                     "'2020-01-01 00:00:00', '2025-01-01 00:00:00')");

    Fixture f;
    f.b.Src.que1_sql_ = &main;
    f.b.Src.slkpp_ = {"770101001"};
    f.b.Src.forg.Inn = "7701234567";
    f.b.Src.forg.Kpp0 = "770101001";
    f.b.Src.forg.SelfName = "ООО Ромашка";
    f.b.Src.exe_version_ = "3.2.10.0";

    RowSpec old{"1", 1, EncodeDate(2020, 12, 20)};  // opening only, never a delivery
    old.amount = 4;
    RowSpec r1{"2", 1, EncodeDate(2021, 2, 1)};
    r1.num = "Б-2";
    // The time must not make a day of its own: this receipt is expected under plain 1 February.
    r1.decl = EncodeDateTime(2021, 2, 1, 10, 30, 0);
    RowSpec r2{"3", 1, EncodeDate(2021, 2, 1)};
    r2.num = "а-1";
    RowSpec r3{"4", 1, EncodeDate(2021, 2, 3)};
    r3.num = "Б-2";
    r3.amount = 2;
    RowSpec r4{"5", 1, EncodeDate(2021, 2, 1)};
    r4.num = "а-1";
    r4.amount = 6;
    RowSpec sale{"6", 2, EncodeDate(2021, 3, 1)};
    // Received are 4 + 10 + 10 + 2 + 6 = 32 pieces, so selling 60 leaves -28, or -1.4 decalitres.
    sale.amount = 60;  // more than everything received: negative closing
    for (const auto& s : {old, r1, r2, r3, r4, sale}) f.Add(s);

    // The movement records the program keeps for the division.
    TRowList all(true);
    // Each row is copied into a list that owns its copies, so the rows of the fixture and those
    // used for the movements are freed separately.
    for (int i = 0; i < f.rows.Count(); ++i) all.Add(f.rows.Strings(i), new TDecl_Obj{f.rows.Objects(i)->Data});
    BuildMovesPerKpp(f.moves, all, QB(), QE());
    // All six rows share division, product and producer, so they meet in one record.
    ASSERT_EQ(f.moves.Count(), 1);

    TStringList skipped, negative;
    TDeclXmlInput in = f.b.CollectXmlInput(skipped, negative);
    EXPECT_EQ(skipped.Count(), 0);
    ASSERT_EQ(in.Divisions.size(), 1u);
    EXPECT_EQ(in.Divisions[0].Adres.name, " Магазин ");
    // The test never sets this address; it comes from the self_adres row, whose KPP equals that of
    // the organisation.
    EXPECT_EQ(in.forg.adres.gorod, "Москва");
    ASSERT_EQ(in.Divisions[0].Kinds.size(), 1u);
    const TDeclXmlProducer& p = in.Divisions[0].Kinds[0].Producers.at(0);
    ASSERT_EQ(p.Suppliers.size(), 1u);
    const auto& inv = p.Suppliers[0].Invoices;
    // 01.02: "а-1" (10 + 6 pieces) before "Б-2" (the timed receipt of the same day), then 03.02.
    ASSERT_EQ(inv.size(), 3u);
    // Within a day the invoices are sorted by number with the case ignored, so а-1 moves ahead of
    // Б-2 although its row comes later.
    EXPECT_EQ(inv[0].Number, "а-1");
    EXPECT_NEAR(static_cast<double>(inv[0].Dal), 0.8, 1e-9);
    EXPECT_EQ(inv[1].Number, "Б-2");
    EXPECT_EQ(inv[1].Date, EncodeDate(2021, 2, 1));
    // Only the 10 pieces of the timed receipt. The row of 3 February has the same number but
    // another date and stays an invoice of its own.
    EXPECT_NEAR(static_cast<double>(inv[1].Dal), 0.5, 1e-9);
    EXPECT_EQ(inv[2].Date, EncodeDate(2021, 2, 3));
    ASSERT_TRUE(p.MoveDal);
    // The 4 pieces received in December are the opening balance, 0.2 decalitres, and appear in
    // none of the three invoices.
    EXPECT_NEAR(static_cast<double>(p.MoveDal->ost0), 0.2, 1e-9);
    // One record with a negative balance gives three lines: the first names division, kind and
    // producer, and the last is empty.
    ASSERT_EQ(negative.Count(), 3);
    EXPECT_EQ(negative.Strings(0), "КПП = 770101001 гр. АП = 200 ID = 5 ИНН = 7707000001 КПП = 770701001  Завод");
    EXPECT_EQ(negative.Strings(2), "");

    ASSERT_EQ(in.Suppliers.size(), 1u);
    const std::string path = dir / "decl.xml";
    ASSERT_TRUE(BuildDeclXml(in).SaveFile(path));
    std::string sErr;
    // The first flag picks the form: the same file is refused below when only that flag changes.
    EXPECT_TRUE(f.b.FindErrXSD(path, true, true, sErr)) << sErr;
    EXPECT_EQ(sErr, kXsdPassed);
    EXPECT_FALSE(f.b.FindErrXSD(path, false, true, sErr));
    auto doc = xml::Document::ParseFile(path);
    ASSERT_TRUE(doc);
    // No own licence was set on the organisation, so the one in the file must come from the
    // self_license table, with series and number joined by a space.
    EXPECT_EQ(doc->Root()
                  .Child("Документ")
                  .Child("Организация")
                  .Child("Деятельность")
                  .Child("Лицензируемая")
                  .Child("Лицензия")
                  .Child("СерНомЛиц")
                  .Text(),
              "РА 00123");
    EXPECT_EQ(doc->Root().Child("Документ").Child("ОбъемОборота").Attr("Наим"), "Магазин");
}
