#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <span>
#include <sstream>

#include "core/Conversions.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclPeriod.h"
#include "declarations/Form78.h"
#include "declarations/PrintForm.h"
#include "references/ProductKinds.h"
#include "register/Movements.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::RunCommand;

namespace {

const char* const kShop = "770101001";
const char* const kStore = "770102001";

struct Line {
    const char* pk;
    int type;
    TDateTime rep;
    long double amount;
    const char* kpp;
    const char* kind;
    const char* ean;
    const char* producerId;
    const char* producerName;
    long double capacity = 0.5L;
};

// A register of two divisions in the first quarter of 2021: an opening balance at the
// shop, a receipt, a sale and a move of ten bottles to the store; a second producer with
// no opening balance at the store; a kind the kind list does not know; beer at the store.
const Line kRegister[] = {
    {"1", 1, EncodeDate(2020, 12, 15), 30, kShop, "200", "4600000000017", "5", "Завод №1"},
    {"2", 1, EncodeDate(2021, 2, 1), 60, kShop, "200", "4600000000017", "5", "Завод №1"},
    {"3", 2, EncodeDate(2021, 2, 10), 45, kShop, "200", "4600000000017", "5", "Завод №1"},
    {"4", 6, EncodeDate(2021, 2, 15), 10, kShop, "200", "4600000000017", "5", "Завод №1"},
    {"5", 7, EncodeDate(2021, 2, 15), 10, kStore, "200", "4600000000017", "5", "Завод №1"},
    {"6", 1, EncodeDate(2021, 3, 1), 40, kStore, "200", "4600000000024", "6", "Завод №2"},
    {"7", 2, EncodeDate(2021, 3, 2), 10, kStore, "200", "4600000000024", "6", "Завод №2"},
    {"8", 1, EncodeDate(2021, 3, 3), 20, kShop, "299", "4600000000031", "7", "Завод №3", 1},
    {"9", 1, EncodeDate(2021, 3, 4), 100, kStore, "500", "4600000000048", "8", "Пивзавод", 0.5L},
};

TDecl_Obj* MakeRow(const Line& l) {
    auto* o = new TDecl_Obj;
    TDeclaration& r = o->Data;
    r.pk = l.pk;
    r.TypeDecl = l.type;
    r.RepDate = r.DeclDate = l.rep;
    r.SelfKpp = l.kpp;
    r.DeclNum = std::string("Н-") + l.pk;
    r.Amount = l.amount;
    r.forma = FormOfProductCode(l.kind);
    TProduction p;
    p.EAN13 = l.ean;
    p.FNSCode = l.kind;
    p.Productname = std::string("Товар ") + l.ean;
    p.Capacity = l.capacity;
    p.prod.pId = l.producerId;
    p.prod.pInn = std::string("77070000") + l.producerId + "1";
    p.prod.pKpp = "770701001";
    p.prod.pName = l.producerName;
    r.product = p;
    TSaler sal;
    sal.sId = "3";
    sal.sName = "Оптовик";
    sal.sInn = "7708000002";
    sal.sKpp = "770801001";
    sal.lic.ser = "РА";
    sal.lic.num = "00123";
    sal.lic.dBeg = EncodeDate(2020, 1, 1);
    sal.lic.dEnd = EncodeDate(2030, 1, 1);
    sal.lic.RegOrg = "ФСРАР";
    if (l.type == 6) {
        // A move names the organisation itself and the other division.
        sal.sName = "ООО Ромашка";
        sal.sInn = "7701234567";
        sal.sKpp = l.type == 6 ? kStore : kShop;
    }
    r.sal = sal;
    return o;
}

struct Register {
    TProgramState st;
    TDeclPeriod period;
    explicit Register(std::vector<std::string> kpps = {kShop, kStore}, std::span<const Line> lines = kRegister) {
        CreateGlobalLists(st);
        st.CurOrg.Inn = "7701234567";
        st.CurOrg.SelfName = "ООО Ромашка";
        st.CurOrg.Address = "Москва, Тверская, 1";
        for (const std::string& k : kpps) st.SLKpp->Add(k);
        FillFNSCodeList(st);
        for (const Line& l : lines)
            if (std::find(kpps.begin(), kpps.end(), l.kpp) != kpps.end())
                st.SLAllDecl->Add(l.pk, MakeRow(l));
        EXPECT_TRUE(period.SetCaption("1 квартал 2021 года"));
        period.Recompute(st);
    }
    ~Register() { FreeGlobalLists(st); }
    TPrintInput Input() {
        TPrintInput in;
        in.Org = &st.CurOrg;
        for (int i = 0; i < st.SLKpp->Count(); ++i) in.Kpps.push_back(st.SLKpp->Strings(i));
        in.Moves = &period.Moves;
        in.Prih = &period.Prih;
        in.Kinds = st.SLFNSCode.get();
        return in;
    }
};

// The non-empty cells of a grid row as "col=text" joined by "|".
std::string RowText(const TextGrid& g, int row) {
    std::string s;
    for (int c = 0; c < g.ColCount(); ++c)
        if (!g.Cell(c, row).empty()) s += (s.empty() ? "" : "|") + std::to_string(c) + "=" + g.Cell(c, row);
    return s;
}

std::vector<std::string> DataRows(const TPrintGrid& g) {
    std::vector<std::string> out;
    for (int r = g.HeaderRows(); r < g.Grid.RowCount(); ++r) out.push_back(RowText(g.Grid, r));
    return out;
}

const std::string kOrgTotal = "1=Итого по организации:";

} // namespace

TEST(PrintForm, HeadersHoldTheCaptionsTheNumbersAndTheMerges) {
    TDeclPrintForm f;
    const TPrintGrid& t1 = f.Grids[0];
    EXPECT_EQ(t1.Grid.FixedRows(), 5);
    EXPECT_EQ(t1.Grid.ColCount(), 21);
    EXPECT_EQ(t1.Grid.RowCount(), 6);
    EXPECT_EQ(t1.Grid.Cell(0, 0), "№ п/п");
    EXPECT_EQ(t1.Grid.Cell(3, 1), "Наименование   производителя/ организации-импортера");
    EXPECT_EQ(t1.Grid.Cell(7, 0), "Поступление");
    EXPECT_EQ(t1.Grid.Cell(7, 3), "от орг.-производит.");
    EXPECT_EQ(t1.Grid.Cell(13, 1), "перемещение внутри одной организации");
    EXPECT_EQ(t1.Grid.Cell(18, 1), "перемещение внутри одной организации");
    EXPECT_EQ(t1.Grid.Cell(19, 1), "Всего");
    EXPECT_EQ(t1.Grid.Cell(20, 0), "Остаток на конец отчетного периода");
    EXPECT_EQ(t1.Grid.Cell(0, 4), "А");
    EXPECT_EQ(t1.Grid.Cell(20, 4), "20");
    ASSERT_TRUE(t1.MergeAt(7, 0));
    EXPECT_EQ(*t1.MergeAt(7, 0), (TPrintMerge{7, 0, 14, 0}));
    EXPECT_EQ(*t1.MergeAt(15, 0), (TPrintMerge{15, 0, 19, 0}));

    const TPrintGrid& t2 = f.Grids[3];
    EXPECT_EQ(t2.Grid.FixedRows(), 4);
    EXPECT_EQ(t2.Grid.ColCount(), 17);
    EXPECT_EQ(t2.Grid.RowCount(), 5);
    EXPECT_EQ(t2.Grid.Cell(9, 0), "Лицензия");
    EXPECT_EQ(t2.Grid.Cell(14, 0), "Номер товарно-транспортной наладной");
    EXPECT_EQ(t2.Grid.Cell(15, 0), "Номер  таможенной декларации");
    EXPECT_EQ(t2.Grid.Cell(16, 3), "16");
    EXPECT_EQ(*t2.MergeAt(9, 0), (TPrintMerge{9, 0, 12, 0}));
}

// Table 1 of form 11: the organisation block, both division blocks and two organisation
// totals; the moves between the divisions in columns 13 and 18 and in the totals 14 and
// 19, so every row adds up; no opening balance leaves column 6 empty; the unknown kind
// 299 has no producer row but counts in the totals.
TEST(PrintForm, Table1OfTwoDivisionsWithMoves) {
    Register reg;
    TDeclPrintForm f;
    f.Fill(reg.Input());
    const std::string p5 = "3=Завод №1|4=7707000051|5=770701001|";
    const std::string p6 = "3=Завод №2|4=7707000061|5=770701001|";
    const std::vector<std::string> expected = {
        "0=По организации",
        "0=1|1=200Водка|2=200|" + p5 + "6=1,5|8=3|10=3|13=0,5|14=3,5|15=2,25|18=0,5|19=2,75|20=2,25",
        "0=2|1=200Водка|2=200|" + p6 + "8=2|10=2|14=2|15=0,5|19=0,5|20=1,5",
        "1=Итого по коду 200|6=1,5|8=5|10=5|13=0,5|14=5,5|15=2,75|18=0,5|19=3,25|20=3,75",
        "1=Итого по коду 299|8=2|10=2|14=2|20=2",
        kOrgTotal + "|6=1,5|8=7|10=7|13=0,5|14=7,5|15=2,75|18=0,5|19=3,25|20=5,75",
        "0=По обособленному подразделению: ООО Ромашка, КПП 770101001",
        "0=3|1=200Водка|2=200|" + p5 + "6=1,5|8=3|10=3|14=3|15=2,25|18=0,5|19=2,75|20=1,75",
        "1=Итого по коду 200|6=1,5|8=3|10=3|14=3|15=2,25|18=0,5|19=2,75|20=1,75",
        "1=Итого по коду 299|8=2|10=2|14=2|20=2",
        "1=Итого по КПП 770101001:|6=1,5|8=5|10=5|14=5|15=2,25|18=0,5|19=2,75|20=3,75",
        "0=По обособленному подразделению: ООО Ромашка, КПП 770102001",
        "0=4|1=200Водка|2=200|" + p5 + "13=0,5|14=0,5|20=0,5",
        "0=5|1=200Водка|2=200|" + p6 + "8=2|10=2|14=2|15=0,5|19=0,5|20=1,5",
        "1=Итого по коду 200|8=2|10=2|13=0,5|14=2,5|15=0,5|19=0,5|20=2",
        "1=Итого по КПП 770102001:|8=2|10=2|13=0,5|14=2,5|15=0,5|19=0,5|20=2",
        kOrgTotal + "|6=1,5|8=7|10=7|13=0,5|14=7,5|15=2,75|18=0,5|19=3,25|20=5,75",
    };
    EXPECT_EQ(DataRows(f.Grids[0]), expected);
    const TPrintGrid& g = f.Grids[0];
    EXPECT_TRUE(g.IsBold(5));
    EXPECT_EQ(*g.MergeAt(0, 5), (TPrintMerge{0, 5, 20, 5}));
    EXPECT_EQ(g.Grid.RowColor(8), kPrintTotalColor);
    EXPECT_EQ(*g.MergeAt(1, 8), (TPrintMerge{1, 8, 5, 8}));
    EXPECT_FALSE(g.IsBold(6));

    // Form 12: the beer of the store only.
    const std::string beerKind = "500" + reg.st.SLFNSCode->Strings(reg.st.SLFNSCode->IndexOfTag(500));
    const std::vector<std::string> beer = {
        "0=По организации",
        "0=1|1=" + beerKind + "|2=500|3=Пивзавод|4=7707000081|5=770701001|8=5|10=5|14=5|20=5",
        "1=Итого по коду 500|8=5|10=5|14=5|20=5",
        kOrgTotal + "|8=5|10=5|14=5|20=5",
        "0=По обособленному подразделению: ООО Ромашка, КПП 770101001",
        "1=Итого по КПП 770101001:",
        "0=По обособленному подразделению: ООО Ромашка, КПП 770102001",
        "0=2|1=" + beerKind + "|2=500|3=Пивзавод|4=7707000081|5=770701001|8=5|10=5|14=5|20=5",
        "1=Итого по коду 500|8=5|10=5|14=5|20=5",
        "1=Итого по КПП 770102001:|8=5|10=5|14=5|20=5",
        kOrgTotal + "|8=5|10=5|14=5|20=5",
    };
    EXPECT_EQ(DataRows(f.Grids[2]), beer);
}

// Table 2 of form 11: one row per receipt from a supplier (the move out of the shop is no
// purchase), totals per producer, kind and organisation; a division block per KPP.
// Table 1 shows what the declaration files declare: a receipt the files leave out (its
// supplier's licence ran out) and the balance of a producer missing from the reference
// book change nothing in it.
TEST(PrintForm, Table1HoldsWhatTheFilesDeclare) {
    Register plain;
    TDeclPrintForm clean;
    clean.Fill(plain.Input());

    Register reg;
    TDecl_Obj* expired = MakeRow({"10", 1, EncodeDate(2021, 2, 20), 20, kShop, "200", "4600000000017", "5", "Завод №1"});
    TSaler sal = expired->Data.sal;
    sal.sId = "4";
    sal.lic.dEnd = EncodeDate(2020, 6, 1);
    expired->Data.sal = sal;
    reg.st.SLAllDecl->Add("10", expired);
    reg.st.SLAllDecl->Add(
        "11", MakeRow({"11", 1, EncodeDate(2020, 12, 1), 8, kShop, "200", "4600000000055", "", kProducerNotFound}));
    reg.period.Recompute(reg.st);
    tToXml src;
    src.SLAllDecl_ = reg.st.SLAllDecl.get();
    src.SLOborotKpp_ = &reg.period.Moves;
    src.SLOstatkiKpp = &reg.period.Balances;
    src.slkpp_ = {kShop, kStore};
    src.dB = reg.period.DBeg;
    src.dE = reg.period.DEnd;
    FixedClock clock{EncodeDate(2021, 4, 10)};
    TMoveList declared(true);
    DeclaredMoves(src, clock, declared);
    TPrintInput in = reg.Input();
    in.Declared = &declared;
    TDeclPrintForm f;
    f.Fill(in);
    EXPECT_EQ(DataRows(f.Grids[0]), DataRows(clean.Grids[0]));
    EXPECT_EQ(DataRows(f.Grids[2]), DataRows(clean.Grids[2]));

    // The movement records themselves hold both.
    in.Declared = nullptr;
    TDeclPrintForm all;
    all.Fill(in);
    EXPECT_NE(DataRows(all.Grids[0]), DataRows(clean.Grids[0]));
}

TEST(PrintForm, Table2ListsTheReceiptsWithSupplierAndLicence) {
    Register reg;
    TDeclPrintForm f;
    f.Fill(reg.Input());
    const std::string sup = "6=Оптовик|7=7708000002|8=770801001|9=РА, 00123|10=01.01.2020|11=01.01.2030|12=ФСРАР|";
    const std::string r2 = "1=200Водка|2=200|3=Завод №1|4=7707000051|5=770701001|" + sup + "13=01.02.2021|14=Н-2|16=3";
    const std::string r6 = "1=200Водка|2=200|3=Завод №2|4=7707000061|5=770701001|" + sup + "13=01.03.2021|14=Н-6|16=2";
    const std::vector<std::string> expected = {
        "0=По организации",
        "0=1|" + r2,
        "1=Итого по производителю Завод №1 и коду 200|16=3",
        "0=2|" + r6,
        "1=Итого по производителю Завод №2 и коду 200|16=2",
        "1=Итого по коду 200|16=5",
        "1=Итого по производителю Завод №3 и коду 299",
        "1=Итого по коду 299|16=2",
        kOrgTotal + "|16=7",
        "0=По обособленному подразделению: ООО Ромашка, КПП770101001",
        "0=3|" + r2,
        "1=Итого по производителю Завод №1 и коду 200|16=3",
        "1=Итого по коду 200|16=3",
        "1=Итого по производителю Завод №3 и коду 299",
        "1=Итого по коду 299|16=2",
        "1=Итого по КПП770101001:|16=5",
        "0=По обособленному подразделению: ООО Ромашка, КПП770102001",
        "0=4|" + r6,
        "1=Итого по производителю Завод №2 и коду 200|16=2",
        "1=Итого по коду 200|16=2",
        "1=Итого по КПП770102001:|16=2",
        kOrgTotal + "|16=7",
    };
    EXPECT_EQ(DataRows(f.Grids[1]), expected);
    EXPECT_EQ(*f.Grids[1].MergeAt(1, 6), (TPrintMerge{1, 6, 15, 6}));
}

// One division: no division blocks, and the last row holds the organisation's real total.
TEST(PrintForm, Table2OfOneDivisionEndsWithTheRealTotal) {
    Register reg({kShop});
    TDeclPrintForm f;
    f.Fill(reg.Input());
    const std::vector<std::string> rows = DataRows(f.Grids[1]);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 2], kOrgTotal + "|16=5");
    EXPECT_EQ(rows.back(), kOrgTotal + "|16=5");
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& s) { return s.find("обособленному") != std::string::npos; }),
              0);
}

// The workbook holds the volume the grid shows rounded as it is, the longest licence whole,
// the totals' captions and styles; and it keeps the filled form when the grids' headers
// are rebuilt (a change of the working year) before the export.
TEST(PrintForm, WorkbookKeepsTheUnroundedVolumeAndTheTotals) {
    Register reg({kShop});
    const Line third{"10", 1, EncodeDate(2021, 3, 5), 7, kShop, "200", "4600000000055", "9", "Завод №4", 0.3333333L};
    TDecl_Obj* added = MakeRow(third);
    TSaler sal = added->Data.sal;
    sal.lic.num = std::string(20, '7');
    added->Data.sal = sal;
    reg.st.SLAllDecl->Add(third.pk, added);
    reg.period.Recompute(reg.st);
    TDeclPrintForm f;
    f.Fill(reg.Input());
    const TPrintGrid& g = f.Grids[1];
    int at = -1;
    for (int r = g.HeaderRows(); r < g.Grid.RowCount(); ++r)
        if (g.Grid.Cell(14, r) == "Н-10") at = r;
    ASSERT_GT(at, 0);
    const std::string lic = "РА, " + std::string(20, '7');
    EXPECT_EQ(g.Grid.Cell(9, at), lic);
    EXPECT_EQ(g.Grid.Cell(16, at), "0,23333");
    ASSERT_EQ(g.Grid.RowColor(at + 1), kPrintTotalColor);
    const std::string total = g.Grid.Cell(1, at + 1);
    f.RebuildHeaders();

    const wb::Sheet& sh = f.Book().SheetAt(1);
    const int row = at + g.HeaderRows() + 1;
    ASSERT_NE(sh.Find(row, 17), nullptr);
    EXPECT_EQ(sh.Find(row, 17)->Value.Kind, wb::CellKind::Number);
    EXPECT_DOUBLE_EQ(sh.Find(row, 17)->Value.Num, static_cast<double>(7 * 0.1L * 0.3333333L));
    EXPECT_EQ(sh.Text(row, 10), lic);
    EXPECT_EQ(sh.Text(row, 15), "Н-10");
    EXPECT_FALSE(sh.Find(row, 17)->Style.Bold);
    EXPECT_TRUE(sh.Find(row, 17)->Style.Borders);
    // The total below it: its caption in the sheet's first column, bold, merged up to the
    // second-last column.
    EXPECT_EQ(sh.Text(row + 1, 1), total);
    EXPECT_EQ(sh.Find(row + 1, 2)->Value.Kind, wb::CellKind::Empty);
    EXPECT_TRUE(sh.Find(row + 1, 2)->Style.Bold);
    EXPECT_NE(std::find(sh.Merges().begin(), sh.Merges().end(), wb::CellRange(row + 1, 1, row + 1, 16)),
              sh.Merges().end());
}

// Receipts listed out of the table's order: two kinds, producer ids that sort as texts
// ("10" before "9"), two products of one producer id under different names, and a third
// division with beer alone. Table 2 of form 11 lists them by code, then producer id, each
// producer's rows as the receipts tab lists them (the shop's before the store's); a
// producer's total names the producer of its last row in that block; a division's row repeats its row of the organisation's block but for its
// number; the beer division gets a heading and an empty total.
TEST(PrintForm, Table2OrdersTheReceiptsByCodeAndProducerAsListedWithin) {
    const char* const kKiosk = "770103001";
    const Line lines[] = {
        {"21", 1, EncodeDate(2021, 1, 11), 10, kShop, "211", "4600000000101", "9", "Завод №9"},
        {"22", 1, EncodeDate(2021, 1, 12), 20, kStore, "200", "4600000000102", "10", "Завод №10"},
        {"23", 1, EncodeDate(2021, 1, 12), 30, kShop, "200", "4600000000103", "9", "Завод №9"},
        {"24", 1, EncodeDate(2021, 2, 14), 40, kStore, "211", "4600000000101", "9", "Завод №9"},
        {"25", 1, EncodeDate(2021, 2, 15), 50, kShop, "200", "4600000000105", "10", "Завод №10 Новый"},
        {"26", 1, EncodeDate(2021, 3, 16), 60, kShop, "200", "4600000000103", "9", "Завод №9"},
        {"27", 1, EncodeDate(2021, 3, 17), 70, kKiosk, "500", "4600000000107", "8", "Пивзавод"},
        {"28", 2, EncodeDate(2021, 3, 18), 5, kShop, "200", "4600000000103", "9", "Завод №9"},
    };
    Register reg({kShop, kStore, kKiosk}, lines);
    TDeclPrintForm f;
    f.Fill(reg.Input());
    const TPrintGrid& g = f.Grids[1];
    // A receipt's row as its number, document and date; any other row as its caption and
    // its total.
    std::vector<std::string> brief;
    std::map<std::string, int> orgRowOf;
    for (int r = g.HeaderRows(); r < g.Grid.RowCount(); ++r) {
        const std::string doc = g.Grid.Cell(14, r);
        if (doc.empty()) {
            brief.push_back(g.Grid.Cell(0, r) + g.Grid.Cell(1, r) + "|" + g.Grid.Cell(16, r));
            continue;
        }
        brief.push_back(g.Grid.Cell(0, r) + " " + doc + " " + g.Grid.Cell(13, r) + " " + g.Grid.Cell(3, r));
        if (!orgRowOf.count(doc)) {
            orgRowOf[doc] = r;
            continue;
        }
        SCOPED_TRACE(doc);
        for (int c = 1; c < g.Grid.ColCount(); ++c) EXPECT_EQ(g.Grid.Cell(c, r), g.Grid.Cell(c, orgRowOf[doc])) << c;
    }
    const std::vector<std::string> expected = {
        "По организации|",
        "1 Н-25 15.02.2021 Завод №10 Новый",
        "2 Н-22 12.01.2021 Завод №10",
        "Итого по производителю Завод №10 и коду 200|3,5",
        "3 Н-23 12.01.2021 Завод №9",
        "4 Н-26 16.03.2021 Завод №9",
        "Итого по производителю Завод №9 и коду 200|4,5",
        "Итого по коду 200|8",
        "5 Н-21 11.01.2021 Завод №9",
        "6 Н-24 14.02.2021 Завод №9",
        "Итого по производителю Завод №9 и коду 211|2,5",
        "Итого по коду 211|2,5",
        "Итого по организации:|10,5",
        "По обособленному подразделению: ООО Ромашка, КПП770101001|",
        "7 Н-25 15.02.2021 Завод №10 Новый",
        "Итого по производителю Завод №10 Новый и коду 200|2,5",
        "8 Н-23 12.01.2021 Завод №9",
        "9 Н-26 16.03.2021 Завод №9",
        "Итого по производителю Завод №9 и коду 200|4,5",
        "Итого по коду 200|7",
        "10 Н-21 11.01.2021 Завод №9",
        "Итого по производителю Завод №9 и коду 211|0,5",
        "Итого по коду 211|0,5",
        "Итого по КПП770101001:|7,5",
        "По обособленному подразделению: ООО Ромашка, КПП770102001|",
        "11 Н-22 12.01.2021 Завод №10",
        "Итого по производителю Завод №10 и коду 200|1",
        "Итого по коду 200|1",
        "12 Н-24 14.02.2021 Завод №9",
        "Итого по производителю Завод №9 и коду 211|2",
        "Итого по коду 211|2",
        "Итого по КПП770102001:|3",
        "По обособленному подразделению: ООО Ромашка, КПП770103001|",
        "Итого по КПП770103001:|",
        "Итого по организации:|10,5",
    };
    EXPECT_EQ(brief, expected);
    // Form 12 holds the beer alone, at its division too.
    const std::vector<std::string> beer = DataRows(f.Grids[3]);
    EXPECT_EQ(std::count_if(beer.begin(), beer.end(), [](const std::string& s) { return s.find("14=Н-27") != std::string::npos; }), 2);
}

// Everything a print grid holds, row by row: texts, merges, colour and bold, and the
// sheet's notes.
std::vector<std::string> WholeGrid(const TPrintGrid& g) {
    std::vector<std::string> out;
    for (int r = 0; r < g.Grid.RowCount(); ++r) {
        std::string s = RowText(g.Grid, r) + "|colour " + std::to_string(g.Grid.RowColor(r)) +
                        (g.Grid.RowBold(r) ? " bold" : "");
        for (int c = 0; c < g.Grid.ColCount(); ++c)
            if (const auto m = g.MergeAt(c, r))
                s += " merge " + std::to_string(m->Col2) + "," + std::to_string(m->Row2);
        out.push_back(s);
    }
    for (const TPrintSheetNumber& n : g.SheetNumbers)
        out.push_back("number " + std::to_string(n.Row) + "," + std::to_string(n.Col) + " " + FloatToStr5(n.Value));
    for (const TPrintSheetText& t : g.SheetTexts)
        out.push_back("text " + std::to_string(t.Row) + "," + std::to_string(t.Col) + " " + t.Text);
    return out;
}

// The printable form reads the quarter's receipts once for both forms' tables 2: each
// must come out as that form's table filled alone. Bottles of a third of a litre make the
// volumes shown differ from the exact ones: a producer's total adds up what its rows show,
// a kind's total the exact volumes. A receipt without a document date shows none.
TEST(PrintForm, Table2OfBothFormsFromOneReadOfTheReceiptsAsEachFormAlone) {
    const char* const kKiosk = "770103001";
    const long double third = 0.3333333L;
    const Line lines[] = {
        {"31", 1, EncodeDate(2021, 1, 11), 1, kShop, "200", "4600000000201", "9", "Завод №9", third},
        {"32", 1, EncodeDate(2021, 1, 11), 100, kKiosk, "500", "4600000000202", "8", "Пивзавод"},
        {"33", 1, EncodeDate(2021, 1, 12), 1, kStore, "200", "4600000000201", "9", "Завод №9", third},
        {"34", 1, EncodeDate(2021, 1, 12), 3, kShop, "299", "4600000000203", "7", "Завод №3"},
        {"35", 1, EncodeDate(2021, 2, 1), 1, kShop, "200", "4600000000201", "9", "Завод №9", third},
        {"36", 1, EncodeDate(2021, 2, 2), 7, kShop, "500", "4600000000202", "8", "Пивзавод"},
        {"37", 1, EncodeDate(2021, 2, 3), 2, kStore, "200", "4600000000204", "10", "Завод №10"},
        {"38", 2, EncodeDate(2021, 2, 4), 1, kShop, "200", "4600000000201", "9", "Завод №9", third},
        {"39", 1, EncodeDate(2021, 3, 5), 100, kStore, "500", "4600000000202", "8", "Пивзавод"},
    };
    Register reg({kShop, kStore, kKiosk}, lines);
    for (int i = 0; i < reg.period.Prih.Count(); ++i)
        if (reg.period.Prih.Objects(i)->Data.DeclNum == "Н-37") reg.period.Prih.Objects(i)->Data.DeclDate = 0;
    const TPrintInput in = reg.Input();
    TDeclPrintForm f;
    f.Fill(in);
    for (const int form : {11, 12}) {
        SCOPED_TRACE(form);
        TPrintGrid alone;
        BuildPrintHeader2(alone);
        wb::Workbook book;
        FillPrintTable2(form, alone, book.AddSheet("Таблица 2"), in);
        EXPECT_EQ(WholeGrid(f.Grids[form == 11 ? 1 : 3]), WholeGrid(alone));
    }
    const std::vector<std::string> rows = DataRows(f.Grids[1]);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "1=Итого по производителю Завод №9 и коду 200|16=0,09999"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "1=Итого по коду 200|16=0,2"), rows.end());
    const auto undated = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
        return r.find("14=Н-37") != std::string::npos;
    });
    ASSERT_NE(undated, rows.end());
    EXPECT_EQ(undated->find("13="), std::string::npos) << *undated;
}

// In both tables' sheets a receipt's or producer's row number and kind code are numbers,
// while the digits of an INN or a KPP, the headings and the totals' captions stay texts.
TEST(PrintForm, WorkbookHoldsRowNumbersAndCodesAsNumbersAndInnsAsTexts) {
    Register reg;
    TDeclPrintForm f;
    f.Fill(reg.Input());
    for (int s : {0, 1}) {
        SCOPED_TRACE(kPrintSheetNames[static_cast<std::size_t>(s)]);
        const TPrintGrid& g = f.Grids[static_cast<std::size_t>(s)];
        const wb::Sheet& sh = f.Book().SheetAt(s);
        const int h = g.HeaderRows();
        const auto kind = [&](int r, int c) {
            const wb::Cell* cell = sh.Find(r + h + 1, c + 1);
            return cell ? cell->Value.Kind : wb::CellKind::Empty;
        };
        int numbered = 0;
        for (int r = h; r < g.Grid.RowCount(); ++r) {
            SCOPED_TRACE("grid row " + std::to_string(r));
            if (g.Grid.Cell(4, r).empty()) {
                // "По организации", a division's heading or a total.
                EXPECT_EQ(kind(r, 0), wb::CellKind::Text);
                continue;
            }
            ++numbered;
            EXPECT_EQ(kind(r, 0), wb::CellKind::Number);
            EXPECT_EQ(sh.Find(r + h + 1, 1)->Value.Num, std::stod(g.Grid.Cell(0, r)));
            EXPECT_EQ(kind(r, 2), wb::CellKind::Number);
            EXPECT_EQ(sh.Find(r + h + 1, 3)->Value.Num, 200);
            EXPECT_EQ(kind(r, 4), wb::CellKind::Text);
            EXPECT_EQ(kind(r, 5), wb::CellKind::Text);
        }
        EXPECT_GE(numbered, 4);
    }
}

TEST(PrintForm, NoMovementsGiveTheOrganisationRowOnly) {
    Register reg;
    reg.period.Moves.Clear();
    TDeclPrintForm f;
    f.Fill(reg.Input());
    for (const TPrintGrid& g : f.Grids) EXPECT_EQ(DataRows(g), std::vector<std::string>{"0=По организации"});
}

// The saved workbook, read back by openpyxl: four sheets in order, the organisation's two
// lines, the header below them, and every data cell as the grid shows it (numbers as
// numbers, an empty grid cell an empty sheet cell).
TEST(PrintForm, ExportedWorkbookHoldsTheGridsValues) {
    Register reg;
    TDeclPrintForm f;
    f.Fill(reg.Input());
    dh::test::TempDir dir;
    dh::test::FakeFileDialogs dialogs;
    dh::test::FakeDesktop desktop;
    const std::string file = dir / "Печатная форма.xlsx";
    dialogs.Answers = {""};
    EXPECT_FALSE(f.Export(dialogs, desktop, dir.Path()));
    EXPECT_TRUE(desktop.Opened.empty());
    dialogs.Answers = {file};
    std::string saved;
    ASSERT_TRUE(f.Export(dialogs, desktop, dir.Path(), &saved));
    EXPECT_EQ(saved, file);
    EXPECT_EQ(desktop.Opened, std::vector<std::string>{file});
    EXPECT_EQ(dialogs.Titles.back(), "Экспорт печатной формы");

    const std::string script = dir / "dump.py";
    dh::test::WriteFileBytes(script,
                             "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "for i, ws in enumerate(wb.worksheets):\n"
                             "    print('S\\t%d\\t%s\\t%s' % (i, ws.title, ws.freeze_panes))\n"
                             "    for row in ws.iter_rows():\n"
                             "        for c in row:\n"
                             "            if c.value is not None:\n"
                             "                v = c.value\n"
                             "                if isinstance(v, float) and v.is_integer(): v = int(v)\n"
                             "                print('C\\t%d\\t%d\\t%d\\t%s\\t%d' % (i, c.row, c.column, v, c.font.b))\n");
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + script + "' '" + file + "'", &out), 0) << out;
    std::map<std::tuple<int, int, int>, std::pair<std::string, bool>> cells;
    auto at = [&](int sh, int r, int c) { return cells[std::make_tuple(sh, r, c)].first; };
    std::vector<std::string> sheets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f2;
        std::istringstream parts(line);
        std::string p;
        while (std::getline(parts, p, '\t')) f2.push_back(p);
        if (f2[0] == "S") sheets.push_back(f2[2] + "|" + f2[3]);
        if (f2[0] == "C")
            cells[std::make_tuple(std::stoi(f2[1]), std::stoi(f2[2]), std::stoi(f2[3]))] = {f2[4], f2[5] == "1"};
    }
    EXPECT_EQ(sheets, (std::vector<std::string>{"Форма 11 Таблица 1|A11", "Форма 11 Таблица 2|A9",
                                                "Форма 12 Таблица 1|A11", "Форма 12 Таблица 2|A9"}));
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(kPrintSheetNames[static_cast<std::size_t>(s)]);
        const TPrintGrid& g = f.Grids[static_cast<std::size_t>(s)];
        const int h = g.HeaderRows();
        EXPECT_EQ(at(s, 1, 2), "ООО Ромашка, 7701234567");
        EXPECT_EQ(at(s, 2, 2), "Москва, Тверская, 1");
        EXPECT_EQ(at(s, h + 1, 1), "№ п/п");
        EXPECT_EQ(at(s, 2 * h, 1), "А");
        for (int r = h; r < g.Grid.RowCount(); ++r)
            for (int c = 0; c < g.Grid.ColCount(); ++c) {
                SCOPED_TRACE("grid row " + std::to_string(r) + " col " + std::to_string(c));
                const std::string& shown = g.Grid.Cell(c, r);
                auto it = cells.find(std::make_tuple(s, r + h + 1, c + 1));
                // A total's caption sits in the sheet's first column, the grid's second.
                const bool total = g.Grid.RowColor(r) == kPrintTotalColor;
                const std::string& want = total && c == 0 ? g.Grid.Cell(1, r) : total && c == 1 ? "" : shown;
                if (want.empty()) {
                    EXPECT_TRUE(it == cells.end()) << it->second.first;
                    continue;
                }
                ASSERT_TRUE(it != cells.end()) << want;
                long double a = 0, b = 0;
                if (TryStrToFloatAny(want, a) && TryStrToFloatAny(it->second.first, b))
                    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 1e-9);
                else
                    EXPECT_EQ(it->second.first, want);
                EXPECT_EQ(it->second.second, g.IsBold(r));
            }
    }
    // The zero opening balance of the second producer: an empty cell, not 0.
    EXPECT_TRUE(cells.find(std::make_tuple(0, 5 + 7 + 1, 7)) == cells.end());
    EXPECT_EQ(at(0, 5 + 7 + 1, 4), "Завод №2");
}
