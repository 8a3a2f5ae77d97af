/*
 * Pins what the register's row checks report for rows that are sound, faulty or faulty in several
 * ways at once. Whole rows go through CheckRegisterRow, which leaves its verdict in the shared
 * state st, while the single-cell checks are called directly. CollectRowErrors turns the same
 * rows, or their cells in a grid, into "row=message" entries whose tags hold the cell state, and
 * CountDistinctNames then sorts such a list and counts its rows. The expected dates rest on the
 * fixture's period, 1 April to 30 June 2021.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/TextGrid.h"
#include "register/Movements.h"
#include "register/RowChecks.h"
#include "platform/text/Text.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

// Adds two helpers to the register fixture: one runs a row through the check and returns its
// single verdict, the other builds a movement with given balances.
class RowCheckTest : public RegisterFixture {
protected:
    // The error CheckRegisterRow leaves for the row, dErrNull for none.
    TDeclErr Check(const TDeclaration& r, const TMove* move = nullptr) {
        // The movement is optional; with null the balance test of a sale has nothing to look at.
        // The period comes from st, so a test that changed CurDBeg or CurDEnd would change the
        // verdicts.
        const bool err = CheckRegisterRow(st, r.TypeDecl, r, move, st.CurDBeg, st.CurDEnd);
        // The returned flag and the error list must tell the same story. Tests call Check many
        // times without emptying DeclErrs, so this also requires CheckRegisterRow to drop the
        // previous row's error itself.
        EXPECT_EQ(err, !st.DeclErrs.empty());
        // Testing stops at the first fault, so a row with three faults still leaves one entry.
        EXPECT_LE(st.DeclErrs.size(), 1u);
        return st.DeclErrs.empty() ? dErrNull : st.DeclErrs[0];
    }
    // Sets the opening (ost0) and closing (ost1) balance and leaves the rest of the movement at
    // its defaults.
    TMove Balance(long double ost0, long double ost1) {
        TMove m;
        m.dv.ost0 = ost0;
        m.dv.ost1 = ost1;
        return m;
    }
};

TEST_F(RowCheckTest, CleanRowsOfEveryTypePass) {
    for (int type = 1; type <= 7; ++type) EXPECT_EQ(Check(Row(type, "1", D(2021, 5, 5), 1)), dErrNull) << type;
}

// Several cases carry two faults on purpose, and the expected error shows which test runs first:
// supplier before date, product before producer, producer before document number, amount before
// KPP.
TEST_F(RowCheckTest, FirstFailingTestDecidesForReceipts) {
    // The licence runs to 2030, so the name marker is the only thing wrong with this supplier.
    TSaler unknown = MakeSaler(D(2030, 1, 1));
    unknown.sName = kSalerNotFound;
    TProduction noProduct = MakeProduct(kEanA);
    noProduct.Productname = kProductNotFound;
    // The producer is unknown too, so getting dErrNoProd proves that the product is tested ahead
    // of it.
    noProduct.prod.pName = kProducerNotFound;
    TProduction noProducer = MakeProduct(kEanA);
    noProducer.prod.pName = kProducerNotFound;

    // Each case changes a sound receipt and names the error expected. The boundary cases come in
    // pairs: a licence ending 31.03 fails and one ending 01.04 passes, since the quarter starts on
    // 01.04; 30.06 at 23:59 passes and 01.07 fails.
    struct Case {
        const char* what;
        std::function<void(TDeclaration&)> change;
        TDeclErr want;
    } cases[] = {
        {"unknown supplier, date outside", [&](TDeclaration& r) { r.sal = unknown; r.DeclDate = D(2021, 3, 1); },
         dErrNoSal},
        {"licence ended the day before", [&](TDeclaration& r) { r.sal = MakeSaler(D(2021, 3, 31)); }, dErrDataLic},
        {"licence ends on the first day", [&](TDeclaration& r) { r.sal = MakeSaler(D(2021, 4, 1)); }, dErrNull},
        {"licence not found, dates fine",
         [&](TDeclaration& r) { r.sal.Edit().lic.RegOrg = kLicenseNotFound; }, dErrDataLic},
        {"unknown product and producer", [&](TDeclaration& r) { r.product = noProduct; }, dErrNoProd},
        {"unknown producer, no number", [&](TDeclaration& r) { r.product = noProducer; r.DeclNum = ""; },
         dErrNoProducer},
        {"dated 31.03, reported in the quarter", [&](TDeclaration& r) { r.DeclDate = D(2021, 3, 31); }, dErrDate},
        {"dated after the quarter", [&](TDeclaration& r) { r.DeclDate = D(2021, 7, 1); }, dErrDate},
        {"time on the last day", [&](TDeclaration& r) { r.DeclDate = EncodeDateTime(2021, 6, 30, 23, 59, 0); },
         dErrNull},
        {"zero amount, bad KPP", [&](TDeclaration& r) { r.Amount = 0; r.SelfKpp = "000000000"; }, dErrAmount},
        {"negative amount", [&](TDeclaration& r) { r.Amount = -1; }, dErrAmount},
        {"KPP of zeros", [&](TDeclaration& r) { r.SelfKpp = "000000000"; }, dErrSelfKPP},
        {"KPP not a division", [&](TDeclaration& r) { r.SelfKpp = "590199001"; }, dErrSelfKPP},
        {"no document number", [&](TDeclaration& r) { r.DeclNum = ""; }, dErrDeclNum},
    };
    for (const auto& c : cases) {
        // A fresh row for each case keeps one case's change from leaking into the next.
        TDeclaration r = Row(1, "1", D(2021, 5, 5), 2);
        // RepDate stays inside the quarter whatever the case does to DeclDate, so the date cases
        // show that DeclDate is the one tested.
        r.RepDate = D(2021, 5, 5);
        c.change(r);
        EXPECT_EQ(Check(r), c.want) << c.what;
    }
}

// Supplier and licence count for types 1 and 3, the document number for type 1 alone; the other
// types pass with the same faults.
TEST_F(RowCheckTest, TestsThatApplyPerRowType) {
    TSaler unknown = MakeSaler(D(2030, 1, 1));
    unknown.sName = kSalerNotFound;
    TSaler expired = MakeSaler(D(2020, 1, 1));
    for (int type = 1; type <= 7; ++type) {
        TDeclaration r = Row(type, "1", D(2021, 5, 5), 2);
        r.sal = unknown;
        EXPECT_EQ(Check(r), type == 1 || type == 3 ? dErrNoSal : dErrNull) << type;
        // Replaces the unknown supplier with a known one whose licence ended in 2020, leaving the
        // licence as the only fault.
        r.sal = expired;
        EXPECT_EQ(Check(r), type == 1 || type == 3 ? dErrDataLic : dErrNull) << type;
        // Rebuilt so that the expired supplier does not hide the missing number: for types 1 and 3
        // the licence error would come first.
        r = Row(type, "1", D(2021, 5, 5), 2);
        r.DeclNum = "";
        EXPECT_EQ(Check(r), type == 1 ? dErrDeclNum : dErrNull) << type;
    }
}

TEST_F(RowCheckTest, TransferSupplierIsExemptFromTheLicenceTests) {
    // The licence ended in 2016, long before the quarter, which would give any ordinary supplier
    // dErrDataLic.
    TSaler transfer = MakeSaler(D(2016, 1, 1));
    transfer.sInn = kTransferSalerInn;
    transfer.sKpp = kTransferSalerKpp;
    transfer.sName = "Перенос данных с КПП";
    transfer.lic.RegOrg = "59";
    TDeclaration r = Row(1, "1", D(2021, 5, 5), 2);
    r.sal = transfer;
    EXPECT_EQ(Check(r), dErrNull);
    EXPECT_EQ(CheckSupplier(st, transfer), csNone);
    transfer.lic.RegOrg = kLicenseNotFound;
    EXPECT_EQ(CheckSupplier(st, transfer), csNone);
    // Only that INN and KPP together.
    transfer.sKpp = kSalerKpp;
    // With an ordinary KPP the exemption is gone, and the old end date and the missing licence
    // count again.
    EXPECT_EQ(CheckSupplier(st, transfer), csLicense);
}

TEST_F(RowCheckTest, SaleBalanceComesFirst) {
    TProduction noProduct = MakeProduct(kEanA);
    noProduct.Productname = kProductNotFound;
    TDeclaration sale = Row(2, "1", D(2021, 5, 5), 3);
    // A balance below zero at either end is an error, while an opening balance of exactly 0 is
    // allowed.
    TMove negativeClose = Balance(10, -1), negativeOpen = Balance(-1, 4), fine = Balance(0, 4);

    TDeclaration unknownProduct = sale;
    unknownProduct.product = noProduct;
    // The product is unknown as well, yet the balance error wins; without a movement the same row
    // gives dErrNoProd further down.
    EXPECT_EQ(Check(unknownProduct, &negativeClose), dErrOst);
    EXPECT_EQ(Check(sale, &negativeOpen), dErrOst);
    EXPECT_EQ(Check(sale, &fine), dErrNull);
    // No movement entry: the balance test is skipped.
    EXPECT_EQ(Check(unknownProduct, nullptr), dErrNoProd);

    // Old stamps: closing balance 4 with a balance of 5 under old stamps is short.
    sale.Ost.Edit().Value = 5;
    EXPECT_EQ(Check(sale, &fine), dErrOst);
    sale.Ost.Edit().Value = 3;
    EXPECT_EQ(Check(sale, &fine), dErrNull);
    sale.Ost.Edit().Value = 4.000004L;  // 4 - 4.000004 rounds to zero
    EXPECT_EQ(Check(sale, &fine), dErrNull);
    // Only sales look at the balance.
    TDeclaration writeOff = Row(5, "2", D(2021, 5, 5), 3);
    EXPECT_EQ(Check(writeOff, &negativeClose), dErrNull);
}

// The movement is looked up under the division's KPP followed directly by the bar code, with no
// separator. A sale whose key is not in the list skips the balance test instead of failing it.
TEST_F(RowCheckTest, ListFormFindsTheSaleMovementByDivisionAndProduct) {
    TMoveList moves(true);
    auto* m = new TMove(Balance(0, -2));
    moves.Add(std::string(kKpp1) + kEanA, m);
    TDeclaration sale = Row(2, "1", D(2021, 5, 5), 3);
    EXPECT_TRUE(CheckRegisterRow(st, 2, sale, moves, st.CurDBeg, st.CurDEnd));
    sale.SelfKpp = kKpp2;
    EXPECT_FALSE(CheckRegisterRow(st, 2, sale, moves, st.CurDBeg, st.CurDEnd));
    // The first call left an error behind, so an empty list here shows that the second call
    // cleared it.
    EXPECT_TRUE(st.DeclErrs.empty());
}

TEST_F(RowCheckTest, CellChecks) {
    // csMissing means a well-formed KPP that is no division of the organisation; csInput means the
    // text itself is unusable.
    EXPECT_EQ(CheckSelfKpp(st, kKpp1), csNone);
    EXPECT_EQ(CheckSelfKpp(st, "590199001"), csMissing);
    // All zeros, eight digits, ten digits, a letter in the last place, and nothing at all.
    for (const char* bad : {"000000000", "59010100", "5901010011", "59010100a", ""})
        EXPECT_EQ(CheckSelfKpp(st, bad), csInput) << bad;

    EXPECT_EQ(CheckDeclNumber(""), csInput);
    EXPECT_EQ(CheckDeclNumber("1"), csNone);

    // Both ends of the period belong to it, and a time of day on the last day does not push the
    // date out.
    EXPECT_EQ(CheckDateInPeriod(st, D(2021, 4, 1)), csNone);
    EXPECT_EQ(CheckDateInPeriod(st, EncodeDateTime(2021, 6, 30, 23, 0, 0)), csNone);
    EXPECT_EQ(CheckDateInPeriod(st, D(2021, 3, 31)), csInput);
    EXPECT_EQ(CheckDateInPeriod(st, D(2021, 7, 1)), csInput);

    // With true the amount must be above zero; with false zero passes and only negative amounts
    // fail.
    EXPECT_EQ(CheckAmount(true, 0), csInput);
    EXPECT_EQ(CheckAmount(false, 0), csNone);
    EXPECT_EQ(CheckAmount(false, -0.5L), csInput);
    EXPECT_EQ(CheckAmount(true, 0.00001L), csNone);

    TProduction p = MakeProduct(kEanA);
    EXPECT_EQ(CheckProduct(p), csNone);
    p.EAN13 = "500";  // stands in for a missing bar code
    EXPECT_EQ(CheckProduct(p), csNone);
    // The marker is looked for inside the name, so text in front of it does not hide an unknown
    // product.
    p.Productname = std::string("Код: ") + kProductNotFound;
    EXPECT_EQ(CheckProduct(p), csMissing);
    p.EAN13 = "460000000001";
    EXPECT_EQ(CheckProduct(p), csInput);

    TProducer pr = MakeProduct(kEanA).prod;
    EXPECT_EQ(CheckProducer(pr), csNone);
    pr.pName = kProducerNotFound;
    EXPECT_EQ(CheckProducer(pr), csMissing);
    // The name is still marked as not found, so here too bad input outranks missing.
    pr.pKpp = "000000000";
    EXPECT_EQ(CheckProducer(pr), csInput);
    pr = MakeProduct(kEanA).prod;
    // The last digit is 8 instead of 9, which breaks the checksum of the twelve-digit INN.
    pr.pInn = "500100732258";
    EXPECT_EQ(CheckProducer(pr), csInput);
}

// Faults pile up on one supplier to show their rank: an expired licence gives way to an unknown
// name, and that to a malformed INN or KPP.
TEST_F(RowCheckTest, SupplierStatesInOrder) {
    TSaler s = MakeSaler(D(2030, 1, 1));
    EXPECT_EQ(CheckSupplier(st, s), csNone);
    s.lic.dEnd = D(2021, 4, 1);
    EXPECT_EQ(CheckSupplier(st, s), csNone);
    s.lic.dEnd = D(2021, 3, 31);
    EXPECT_EQ(CheckSupplier(st, s), csLicense);
    s.sName = kSalerNotFound;
    EXPECT_EQ(CheckSupplier(st, s), csMissing);
    s.sInn = "7707083894";  // checksum fails
    EXPECT_EQ(CheckSupplier(st, s), csInput);
    // Starts again from a sound supplier, since the INN error would mask whatever follows.
    s = MakeSaler(D(2030, 1, 1));
    s.lic.RegOrg = kLicenseNotFound;
    EXPECT_EQ(CheckSupplier(st, s), csLicense);
    s = MakeSaler(D(2030, 1, 1));
    s.sKpp = "77070100";
    EXPECT_EQ(CheckSupplier(st, s), csInput);
    s.sKpp = kSalerKpp;
    s.sInn = "500100732259";  // twelve digits
    EXPECT_EQ(CheckSupplier(st, s), csNone);
}

// Unlike CheckRegisterRow, which stops at the first fault, CollectRowErrors reports all the faults
// of a row, in the order of its cells.
TEST_F(RowCheckTest, ReceiptMessagesInLayoutOrder) {
    TDeclaration r = Row(1, "5", D(2021, 3, 1), 0);
    r.SelfKpp = "000000000";
    r.DeclNum = "";
    TSaler unknown = MakeSaler(D(2030, 1, 1));
    unknown.sName = kSalerNotFound;
    r.sal = unknown;
    TProduction p = MakeProduct(kEanA);
    p.Productname = kProductNotFound;
    p.ProductNameF = kProductNotFound;
    p.prod.pName = kProducerNotFound;
    r.product = p;
    TMoveList moves(true);
    TStringList list;
    list.AddTag("4=Ошибка ввода КПП организации", 1);  // another row's entry stays
    // A leftover entry of row 3, which must be gone after the call: the row's old entries are
    // removed before its new ones are added at the end.
    list.AddTag("3=старое", 1);
    EXPECT_TRUE(CollectRowErrors(st, 0, list, r, 3, moves));
    std::vector<std::string> want = {
        "4=Ошибка ввода КПП организации",
        "3=Ошибка ввода КПП организации",
        "3=Номер декларации не может бытьпустым",
        "3=Дата не входит в отчетный период",
        "3=Не существует поставщика с ИНН 7707083893 и КПП 770701001",
        "3=Не существует продукции с ЕАН13 4600000000017",
        "3=Приход не может быть отрицательным",
        "3=Не существует проиводителя с ИНН 500100732259 и КПП 500101001",
    };
    // Compared before CountDistinctNames is called, because that call reorders the list.
    EXPECT_EQ(list.Texts(), want);
    std::vector<std::int64_t> states;
    for (const auto& item : list) states.push_back(item.Tag);
    // Each tag is the state of the cell: 1 for bad input, 2 for a value that was not found. The
    // first 1 belongs to the untouched entry of row 4.
    EXPECT_EQ(states, (std::vector<std::int64_t>{1, 1, 1, 1, 2, 2, 1, 2}));
    EXPECT_EQ(CountDistinctNames(list), 2);

    // The same row cleaned up: only its own entries go.
    TDeclaration clean = Row(1, "5", D(2021, 5, 1), 1);
    EXPECT_FALSE(CollectRowErrors(st, 0, list, clean, 3, moves));
    EXPECT_EQ(list.Texts(), std::vector<std::string>{"4=Ошибка ввода КПП организации"});
}

TEST_F(RowCheckTest, LicenceStateNamesTheSupplierAndWriteOffsNeedNoNumber) {
    TDeclaration r = Row(3, "6", D(2021, 5, 1), 1);
    r.sal = MakeSaler(D(2020, 12, 31));
    TMoveList moves(true);
    TStringList list;
    // The second argument selects the cell layout: rows of types 1 and 3 are collected with 0,
    // sales with 1, types 4 and 5 with 3.
    EXPECT_TRUE(CollectRowErrors(st, 0, list, r, 1, moves));
    EXPECT_EQ(list.Texts(), std::vector<std::string>{"1=Не существует поставщика с ИНН 7707083893 и КПП 770701001"});
    // An expired licence shares its message with an unknown supplier, so the tag is what tells
    // them apart.
    EXPECT_EQ(list.Tags(0), csLicense);

    TDeclaration returnNoNumber = Row(3, "7", D(2021, 5, 1), 1);
    returnNoNumber.DeclNum = "";
    EXPECT_FALSE(CollectRowErrors(st, 0, list, returnNoNumber, 2, moves));

    TDeclaration writeOff = Row(5, "8", D(2021, 5, 1), -2);
    writeOff.DeclNum = "";
    EXPECT_TRUE(CollectRowErrors(st, 3, list, writeOff, 3, moves));
    EXPECT_EQ(list.Strings(list.Count() - 1), "3=Приход не может быть отрицательным");
    // Rows 1 and 3 have entries; row 2 passed and left none.
    EXPECT_EQ(CountDistinctNames(list), 2);
}

TEST_F(RowCheckTest, SaleMessages) {
    TMoveList moves(true);
    auto* m = new TMove;
    // A closing balance of -3 with a date past the quarter and a zero amount gives three messages
    // for one sale.
    m->dv.ost1 = -3;
    moves.Add(std::string(kKpp1) + kEanA, m);
    TDeclaration sale = Row(2, "9", EncodeDateTime(2021, 7, 2, 14, 5, 0), 0);
    TStringList list;
    EXPECT_TRUE(CollectRowErrors(st, 1, list, sale, 12, moves));
    std::vector<std::string> want = {
        "12=Дата не входит в отчетный период",
        "12=Остаток продукции меньше 002.07.2021",
        "12=Расход не может быть отрицательным/КПП 590101001 Дата накладной 02.07.2021 EAN13 4600000000017/",
    };
    EXPECT_EQ(list.Texts(), want);
    EXPECT_EQ(list.Tags(1), csNegative);

    // The cells are the text form of the row: the time split from the date, amounts with five
    // decimals and a comma, and the row's key in column 13.
    TRowCells cells = RegisterRowCells(st, 1, sale, moves);
    EXPECT_EQ(cells.Cell(5), "14:05:00");
    EXPECT_EQ(cells.Cell(8), "0,00000");
    EXPECT_EQ(cells.Cell(13), "9");
    EXPECT_EQ(cells.StateOf(7), csNegative);

    // An unknown product keeps its own state instead of the balance colour.
    TProduction p = MakeProduct(kEanA);
    p.Productname = kProductNotFound;
    p.ProductNameF = kProductNotFound;
    sale.product = p;
    cells = RegisterRowCells(st, 1, sale, moves);
    EXPECT_EQ(cells.StateOf(6), csMissing);
    // This overload takes cells already built. It replaces the three entries the earlier call left
    // for row 12, so index 1 now holds the product message where the balance message stood.
    EXPECT_TRUE(CollectRowErrors(1, list, cells, 12, moves));
    EXPECT_EQ(list.Strings(1), "12=Не существует продукции с ЕАН13 4600000000017");
    EXPECT_EQ(list.Tags(1), csMissing);
}

// Errors can be collected from the record or from the grid that shows it, and both ways must
// agree.
TEST_F(RowCheckTest, GridRowGivesTheSameEntries) {
    TDeclaration r = Row(4, "3", D(2021, 5, 1), 2);
    r.SelfKpp = "590199001";
    TMoveList moves(true);
    TRowCells cells = RegisterRowCells(st, 3, r, moves);
    ASSERT_EQ(cells.Text.size(), 15u);
    EXPECT_EQ(cells.Cell(14), "3");
    EXPECT_EQ(cells.Cell(8), "2,00000");
    EXPECT_EQ(cells.Cell(9), "0,15000");

    TextGrid grid(15, 4);
    for (int c = 0; c < 15; ++c) {
        grid.SetCell(c, 2, cells.Cell(c));
        // The cell state travels in the object slot beside the text; the grid overload has no
        // record to work it out from.
        grid.SetObject(c, 2, cells.StateOf(c));
    }
    TStringList fromGrid, fromRow;
    EXPECT_TRUE(CollectRowErrors(3, fromGrid, grid, 2, moves));
    EXPECT_TRUE(CollectRowErrors(st, 3, fromRow, r, 2, moves));
    EXPECT_EQ(fromGrid.Texts(), fromRow.Texts());
    EXPECT_EQ(fromGrid.Texts(), std::vector<std::string>{"2=Ошибка ввода КПП организации"});
    // The message is the one a malformed KPP gets, but the tag says the KPP is well formed and
    // unknown.
    EXPECT_EQ(fromGrid.Tags(0), csMissing);
}

TEST(CountDistinctNames, CountsRowsAndSortsTheList) {
    TStringList list;
    EXPECT_EQ(CountDistinctNames(list), 0);
    for (const char* e : {"9=b", "10=a", "9=a", "1=c", "10=b"}) list.Add(e);
    EXPECT_EQ(CountDistinctNames(list), 3);
    // Texts are ordered as characters, not as numbers: "10=" comes before "1=" because "0" sorts
    // below "=".
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"10=a", "10=b", "1=c", "9=a", "9=b"}));
}

// A list counted once and changed since, as an edit changes it (entries of one row taken
// out, the row's new ones added at the end, an entry renamed in the middle), is put in the
// order a full stable sort of the upper-cased texts gives; an entry equal to one before it
// stays after it. The tags tell equal texts apart.
TEST(CountDistinctNames, AListCountedBeforeAndChangedSinceGetsTheOrderOfAFullSort) {
    // Mixes Cyrillic in both cases, a byte that is not valid UTF-8, a text without "=" and one
    // with nothing before it, so that upper-casing and name splitting both meet their odd inputs.
    const std::vector<std::string> first = {"2=яблоко", "12=b", "1=c", "2=Яблоко", "10=a", "2=\xFF", "xyz",
                                            "=abc",     "3=ЖУК", "3=жук", "1=a",     "20=ё",  "2=Ёж"};
    using Change = void (*)(TStringList&);
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"nothing", [](TStringList&) {}},
        {"entries at the end", [](TStringList& l) {
             l.AddTag("1=b", 100);
             l.AddTag("0=a", 101);  // before every entry counted
             l.AddTag("zzz", 102);  // after them all
         }},
        {"a row's entries out, its new ones in", [](TStringList& l) {
             // Runs backwards so that a deletion does not shift entries still to be visited.
             for (int i = l.Count() - 1; i >= 0; --i)
                 if (l.Strings(i).starts_with("2=")) l.Delete(i);
             l.AddTag("2=ЯБЛОКО", 103);
             l.AddTag("2=ёж", 104);
         }},
        {"texts equal to counted ones", [](TStringList& l) {
             l.AddTag("3=жук", 105);
             // Equal to the counted "10=a" once upper-cased, so it must land right behind it.
             l.AddTag("10=A", 106);
             l.AddTag("2=\xFF", 107);
         }},
        {"an entry renamed in the middle", [](TStringList& l) {
             // Index 4 is a place in the sorted list, where "20=ё" stands after the first count.
             // Its new text belongs further down, behind the rows numbered 3.
             l.SetString(4, "99=moved");
             l.AddTag("1=d", 108);
         }},
        {"the first entry taken out", [](TStringList& l) { l.Delete(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList list;
        // The tags 0 to 12 are the original positions; entries added later start at 100, so no two
        // share a tag.
        for (std::size_t i = 0; i < first.size(); ++i) list.AddTag(first[i], static_cast<std::int64_t>(i));
        CountDistinctNames(list);
        c.change(list);
        std::vector<std::pair<std::string, std::int64_t>> want;
        // Taken after the change but before the second count, so the reference sort starts from
        // the same order as the code under test.
        for (const auto& item : list) want.emplace_back(item.Text, item.Tag);
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
            return text::UpperCase(a.first) < text::UpperCase(b.first);
        });
        std::set<std::string> names;
        for (const auto& [t, tag] : want) {
            const auto eq = t.find('=');
            // The name is the text before the first "=". Without one, or with "=" in front, the
            // whole text counts as a name, as for "xyz" and "=abc".
            names.insert(eq != std::string::npos && eq > 0 ? t.substr(0, eq) : t);
        }
        EXPECT_EQ(CountDistinctNames(list), static_cast<int>(names.size()));
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (const auto& item : list) got.emplace_back(item.Text, item.Tag);
        EXPECT_EQ(got, want);
        // Counting puts the entries in order without switching the list to sorted mode, so later
        // additions still go to the end.
        EXPECT_FALSE(list.Sorted());
    }
}

// A row's entries are those named by its number alone: rows whose numbers begin with it,
// and entries without a row, stay.
TEST_F(RowCheckTest, RebuildingARowsEntriesLeavesRowsWhoseNumbersBeginWithIt) {
    TStringList list;
    for (const char* e : {"1=старое", "12=другое", "10=третье", "1=второе старое", "1", "=1", "11=1=", "1x=4"})
        list.AddTag(e, 1);
    TDeclaration clean = Row(1, "5", D(2021, 5, 1), 1);
    TMoveList moves(true);
    // The row is clean and adds nothing, so whatever is missing afterwards was removed: just the
    // two entries whose name is exactly "1".
    EXPECT_FALSE(CollectRowErrors(st, 0, list, clean, 1, moves));
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"12=другое", "10=третье", "1", "=1", "11=1=", "1x=4"}));
}

} // namespace
