// The fill of a whole register grid against the fill of its rows one by one, and the order
// of the tab error lists against text::UpperCase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/TextGrid.h"
#include "platform/text/Text.h"
#include "register/RegisterGrids.h"
#include "register/RowChecks.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

class RegisterGridFillTest : public RegisterFixture {
protected:
    void AddMove(TMoveList& moves, const std::string& kpp, const std::string& ean, long double ost1) {
        auto* m = new TMove;
        m->dv.ost1 = ost1;
        moves.Add(kpp + ean, m);
    }

    // The tab's rows filled one by one with the per-row routines into a grid laid out as
    // FillRegisterGrid lays it out, in the order FillRegisterGrid leaves the rows in.
    void FillRowByRow(int tabKind, TRowList& rows, const TMoveList& moves, TextGrid& grid, TStringList& errors) {
        TGridFillContext ctx(st);
        const int layout = LayoutOfTab(tabKind);
        SetGridHeaders(grid, GridLayout(layout));
        grid.SetFooter(true);
        grid.SetRowCount(rows.Count() + grid.FixedRows() + grid.FooterRows());
        for (int i = 0; i < rows.Count(); ++i) {
            TDeclaration& r = rows.Objects(i)->Data;
            const int gridRow = i + grid.FixedRows();
            if (layout == 1)
                FillRegisterRowSale(ctx, errors, moves, r, gridRow, grid);
            else if (layout == 3)
                FillRegisterRowOther(ctx, errors, r, grid, gridRow);
            else
                FillRegisterRow(ctx, errors, r, grid, gridRow);
        }
        const TGridColumns cols = GridColumnsOfLayout(layout);
        SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
        CountDistinctNames(errors);
    }

    static void ExpectSameGrids(const TextGrid& a, const TextGrid& b) {
        ASSERT_EQ(a.RowCount(), b.RowCount());
        ASSERT_EQ(a.ColCount(), b.ColCount());
        for (int c = 0; c < a.ColCount(); ++c) EXPECT_EQ(a.ColWidth(c), b.ColWidth(c)) << "width of column " << c;
        for (int r = 0; r < a.RowCount(); ++r) {
            EXPECT_EQ(a.RowColor(r), b.RowColor(r)) << "row " << r;
            EXPECT_EQ(a.RowFontColor(r), b.RowFontColor(r)) << "row " << r;
            for (int c = 0; c < a.ColCount(); ++c) {
                EXPECT_EQ(a.Cell(c, r), b.Cell(c, r)) << "cell " << c << "," << r;
                EXPECT_EQ(a.Object(c, r), b.Object(c, r)) << "cell " << c << "," << r;
                EXPECT_EQ(a.CellColor(c, r), b.CellColor(c, r)) << "cell " << c << "," << r;
                EXPECT_EQ(a.CellFontColor(c, r), b.CellFontColor(c, r)) << "cell " << c << "," << r;
            }
        }
    }
    static void ExpectSameLists(const TStringList& a, const TStringList& b) {
        EXPECT_EQ(a.Texts(), b.Texts());
        ASSERT_EQ(a.Count(), b.Count());
        for (int i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Tags(i), b.Tags(i)) << a.Strings(i);
    }

    // Fills `tabKind` both ways from copies of `source` and compares grids and error lists.
    void CompareFills(int tabKind, const std::vector<TDeclaration>& source, const TMoveList& moves) {
        TRowList whole(true), single(true);
        for (const auto& r : source) {
            whole.Add(r.pk.str(), new TDecl_Obj{r});
            single.Add(r.pk.str(), new TDecl_Obj{r});
        }
        TextGrid a, b;
        TStringList errorsA, errorsB;
        TGridFillContext ctx(st);
        FillRegisterGrid(ctx, errorsA, a, whole, moves, tabKind);
        // The whole fill sorted its list by key; the rows one by one follow that order.
        SortSLCol(skPk, single);
        FillRowByRow(tabKind, single, moves, b, errorsB);
        ExpectSameGrids(a, b);
        ExpectSameLists(errorsA, errorsB);
    }
};

TEST_F(RegisterGridFillTest, SalesFillFindsEachSaleMovementAsTheRowFillDoes) {
    TProduction unknown = MakeProduct(kEanB);
    unknown.Productname = kProductNotFound;
    unknown.ProductNameF = kProductNotFound;
    const Shared<TProduction> unknownP(unknown);
    TProduction longName = MakeProduct("4600000000031");
    longName.ProductNameF = std::string(150, 'x');
    const Shared<TProduction> longP(longName);
    std::vector<TDeclaration> source;
    // Negative, positive and missing movements; a product the reference lacks; a division
    // KPP of another shape; a long text followed by short ones; equal keys.
    source.push_back(Row(2, "11", D(2021, 5, 5) + 0.5, 6));
    source.push_back(Row(2, "2", D(2021, 5, 6) + 0.25, 1, &productB));
    source.push_back(Row(2, "3", D(2021, 5, 7), 1, &unknownP));
    source.push_back(Row(2, "4", D(2021, 5, 8), 2, &productA, kKpp2));
    source.push_back(Row(2, "5", D(2021, 5, 9), 3, &longP));
    source.push_back(Row(2, "6", D(2021, 7, 1), -1, &productA, "59A101001"));
    source.push_back(Row(2, "7", D(2021, 5, 10), 4, &productB, kKpp2));
    source.push_back(Row(2, "8", D(2021, 5, 11), 5));

    for (bool inKeyOrder : {true, false}) {
        SCOPED_TRACE(inKeyOrder ? "movements in key order" : "movements in another order");
        TMoveList moves(true);
        const std::vector<std::vector<std::string>> entries = {
            {kKpp1, kEanA, "-2"}, {kKpp1, kEanB, "3"}, {"59A101001", kEanA, "-1"}, {kKpp1, "4600000000031", "-5"},
            {kKpp2, kEanB, "-1"}, {kKpp1, kEanB, "-7"}};  // the second of two equal keys is never found
        for (const auto& e : entries) AddMove(moves, e[0], e[1], std::stold(e[2]));
        if (inKeyOrder)
            moves.StableSortItems([](const auto& x, const auto& y) { return x.Text < y.Text; });
        CompareFills(fRashod, source, moves);
    }
}

TEST_F(RegisterGridFillTest, ReceiptAndOtherFillsMatchTheRowFill) {
    TSaler unknownSaler = MakeSaler(D(2025, 1, 1));
    unknownSaler.sName = kSalerNotFound;
    const Shared<TSaler> unknownS(unknownSaler);
    std::vector<TDeclaration> receipts;
    receipts.push_back(Row(1, "21", D(2021, 4, 2), 10));
    receipts.push_back(Row(1, "3", D(2021, 4, 3), 0));
    TDeclaration bad = Row(1, "4", D(2021, 3, 31), 2, &productB, "12345");
    bad.sal = unknownS;
    bad.DeclNum = "";
    receipts.push_back(bad);
    TDeclaration move = Row(6, "5", D(2021, 4, 5), 1);
    move.sal = unknownS;
    receipts.push_back(move);
    TMoveList none(true);
    CompareFills(fPrihod, receipts, none);

    std::vector<TDeclaration> others;
    others.push_back(Row(4, "8", D(2021, 6, 1), 3));
    others.push_back(Row(4, "10", D(2021, 6, 2), -3, &productB));
    others.push_back(Row(4, "9", D(2021, 9, 2), 1, &productA, kKpp2));
    CompareFills(fVPok, others, none);
}

TEST_F(RegisterGridFillTest, SaleDatesAndTimesAreTheFormattedOnes) {
    const std::vector<TDateTime> when = {EncodeDateTime(2021, 5, 5, 0, 0, 0), EncodeDateTime(2021, 5, 5, 23, 59, 59),
                                         EncodeDateTime(2021, 12, 31, 9, 5, 7), EncodeDateTime(999, 1, 2, 3, 4, 5),
                                         EncodeDateTime(1, 1, 1, 12, 0, 0)};
    TRowList rows(true);
    for (std::size_t i = 0; i < when.size(); ++i) {
        TDeclaration r = Row(2, std::to_string(i), when[i], 1);
        rows.Add(r.pk.str(), new TDecl_Obj{r});
    }
    TMoveList moves(true);
    TextGrid grid;
    TStringList errors;
    TGridFillContext ctx(st);
    FillRegisterGrid(ctx, errors, grid, rows, moves, fRashod);
    for (std::size_t i = 0; i < when.size(); ++i) {
        const int r = static_cast<int>(i) + grid.FixedRows();
        EXPECT_EQ(grid.Cell(4, r), DateToStr(when[i]));
        EXPECT_EQ(grid.Cell(5, r), FormatDateTime("hh:nn:ss", when[i]));
    }
}

// The whole fill checks each division text once and keeps the answer for the rows that
// share the text: rows sharing one text and rows with texts of their own, divisions known,
// unknown, of another shape and in another letter case, and more division texts than the
// fill keeps, give the cells and errors the check of each row gives.
TEST_F(RegisterGridFillTest, DivisionChecksKeptOverTheFillMatchTheCheckOfEachRow) {
    st.SLKpp->Add("59A101002");
    std::vector<TDeclaration> sales, receipts;
    const char* const kpps[] = {kKpp1, kKpp2, "770101099", "59a101002", "59A101002", "000000000", "12345", ""};
    int pk = 0;
    for (const char* kpp : kpps) {
        // One text shared by several rows, as the load gives them, and a copy of its own.
        const TDeclaration shared = Row(2, "s", D(2021, 5, 5), 1, &productA, kpp);
        for (int copy = 0; copy < 3; ++copy) {
            TDeclaration r = Row(2, std::to_string(++pk), D(2021, 5, 5) + copy, 1 + copy);
            r.SelfKpp = shared.SelfKpp;
            sales.push_back(r);
            TDeclaration in = Row(1, std::to_string(++pk), D(2021, 4, 5) + copy, 2 + copy);
            in.SelfKpp = shared.SelfKpp;
            receipts.push_back(in);
        }
        sales.push_back(Row(2, std::to_string(++pk), D(2021, 5, 9), 4, &productB, kpp));
    }
    // Past what the fill keeps: every row a division text of its own, known or not.
    for (int i = 0; i < 300; ++i) {
        const std::string pkText = std::to_string(++pk);
        const char* kpp = i % 3 == 0 ? kKpp2 : i % 3 == 1 ? "770101099" : kKpp1;
        sales.push_back(Row(2, pkText, D(2021, 6, 1), 1, &productA, kpp));
    }
    TMoveList none(true);
    CompareFills(fRashod, sales, none);
    CompareFills(fPrihod, receipts, none);
}

// What one fill kept does not outlive it: a division taken from the list between two fills
// of the same rows is an error in the second.
TEST_F(RegisterGridFillTest, DivisionChecksAreMadeAgainByTheNextFill) {
    TRowList rows(true);
    const TDeclaration shared = Row(2, "s", D(2021, 5, 5), 1, &productA, kKpp2);
    for (int i = 0; i < 3; ++i) {
        TDeclaration r = Row(2, std::to_string(i), D(2021, 5, 5), 1);
        r.SelfKpp = shared.SelfKpp;
        rows.Add(r.pk.str(), new TDecl_Obj{r});
    }
    TMoveList moves(true);
    TextGrid grid;
    TStringList errors;
    TGridFillContext ctx(st);
    FillRegisterGrid(ctx, errors, grid, rows, moves, fRashod);
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) EXPECT_EQ(grid.Object(3, r), csNone) << r;
    EXPECT_EQ(CountDistinctNames(errors), 0);

    st.SLKpp->Delete(st.SLKpp->IndexOf(kKpp2));
    FillRegisterGrid(ctx, errors, grid, rows, moves, fRashod);
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r)
        EXPECT_EQ(grid.Object(3, r), CheckSelfKpp(st, kKpp2)) << r;
    EXPECT_EQ(CountDistinctNames(errors), 3);
}

// The whole fill finds a sale's movement once for each division text and product record
// the rows share, and checks each product record once: one record in two divisions whose
// movements differ, two records of one product (one of them a copy of its own), a
// product the reference lacks and one whose producer it lacks, each shared by rows spread
// over the list, give every row the cells and errors of its own fill.
TEST_F(RegisterGridFillTest, MovementsAndProductChecksFoundOncePerSharedRecordMatchEachRow) {
    TProduction unknown = MakeProduct(kEanB);
    unknown.Productname = kProductNotFound;
    unknown.ProductNameF = kProductNotFound;
    const Shared<TProduction> unknownP(unknown);
    TProduction noProducer = MakeProduct("4600000000031");
    noProducer.prod.pName = kProducerNotFound;
    noProducer.prod.pInn = "12";
    const Shared<TProduction> noProducerP(noProducer);
    const Shared<TProduction> copyOfA(productA.get());  // the same texts, a record of its own
    const TDeclaration kpp1 = Row(2, "k1", D(2021, 5, 5), 1, &productA, kKpp1);
    const TDeclaration kpp2 = Row(2, "k2", D(2021, 5, 5), 1, &productA, kKpp2);
    const Shared<TProduction>* const products[] = {&productA, &copyOfA, &unknownP, &noProducerP, &productB};
    std::vector<TDeclaration> sales, receipts;
    int pk = 0;
    for (int i = 0; i < 40; ++i) {
        TDeclaration r = Row(2, std::to_string(++pk), D(2021, 5, 1 + i % 28), 1 + i % 3, products[i % 5]);
        r.SelfKpp = (i / 5) % 2 == 0 ? kpp1.SelfKpp : kpp2.SelfKpp;
        sales.push_back(r);
        TDeclaration in = Row(1, std::to_string(++pk), D(2021, 4, 1 + i % 28), 2, products[(i + 2) % 5]);
        in.SelfKpp = r.SelfKpp;
        receipts.push_back(in);
    }
    TMoveList moves(true);
    const std::vector<std::vector<std::string>> entries = {{kKpp1, kEanA, "-2"},
                                                           {kKpp2, kEanA, "3"},
                                                           {kKpp1, kEanB, "1"},
                                                           {kKpp2, kEanB, "-4"},
                                                           {kKpp2, "4600000000031", "-1"}};
    for (const auto& e : entries) AddMove(moves, e[0], e[1], std::stold(e[2]));
    moves.StableSortItems([](const auto& x, const auto& y) { return x.Text < y.Text; });
    CompareFills(fRashod, sales, moves);
    CompareFills(fPrihod, receipts, moves);
    CompareFills(fBrak, receipts, moves);
}

// Sales of a few thousand (division, product record) pairs, more than the first room for
// them holds: every sale's movement, balance state and error as the row's own fill finds
// them, for pairs first met early and late in the list.
TEST_F(RegisterGridFillTest, SalesOfManyProductsAndDivisionsFindTheirMovementsAsEachRowDoes) {
    std::vector<Shared<TProduction>> products;
    for (int p = 0; p < 1300; ++p) products.emplace_back(MakeProduct(std::to_string(4600000100000LL + p)));
    const TDeclaration kpp1 = Row(2, "k1", D(2021, 5, 5), 1, &productA, kKpp1);
    const TDeclaration kpp2 = Row(2, "k2", D(2021, 5, 5), 1, &productA, kKpp2);
    std::vector<TDeclaration> sales;
    for (int i = 0; i < 4000; ++i) {
        TDeclaration r = Row(2, std::to_string(100000 + i), D(2021, 5, 1 + i % 28), 1, &products[(i * 7) % 1300]);
        r.SelfKpp = i % 3 == 0 ? kpp2.SelfKpp : kpp1.SelfKpp;
        sales.push_back(r);
    }
    TMoveList moves(true);
    for (int p = 0; p < 1300; p += 2) {
        AddMove(moves, kKpp1, products[static_cast<std::size_t>(p)]->EAN13.str(), p % 4 == 0 ? -1 : 2);
        if (p % 3 == 0) AddMove(moves, kKpp2, products[static_cast<std::size_t>(p)]->EAN13.str(), p % 5 == 0 ? 3 : -2);
    }
    moves.StableSortItems([](const auto& x, const auto& y) { return x.Text < y.Text; });
    CompareFills(fRashod, sales, moves);
}

// A fill formats each distinct amount and volume once: every cell holds the text the row's
// own fill writes. Amounts repeated and many distinct ones (sharing places in what the fill
// keeps), values a long double tells apart and a double does not (their texts round
// differently), zero and minus zero, amounts that round to zero from below, and texts too
// long to keep; volumes of products of several capacities.
TEST_F(RegisterGridFillTest, AmountsAndVolumesFormattedOncePerValueMatchEachRow) {
    std::vector<long double> amounts = {1, 2, 1, 0, -0.0L, -0.000001L, 0.000004L, 1e30L, -1e30L, 1e30L, 7, 2};
    for (long double edge : {2.000005L, 0.125005L, 1.000015L}) {
        amounts.push_back(edge);
        amounts.push_back(std::nextafter(edge, 10.0L));
        amounts.push_back(std::nextafter(edge, -10.0L));
        amounts.push_back(edge);
    }
    for (int i = 0; i < 1500; ++i) amounts.push_back(static_cast<long double>((i * 37) % 700) / 8);
    TProduction small = MakeProduct("4600000000048");
    small.Capacity = 0.375L;
    const Shared<TProduction> smallP(small);
    TProduction odd = MakeProduct("4600000000055");
    odd.Capacity = 0.7000001L;
    const Shared<TProduction> oddP(odd);
    const Shared<TProduction>* const products[] = {&productA, &smallP, &oddP};
    std::vector<TDeclaration> sales, receipts, others;
    int pk = 0;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const Shared<TProduction>* p = products[i % 3];
        sales.push_back(Row(2, std::to_string(++pk), D(2021, 5, 3), amounts[i], p));
        receipts.push_back(Row(1, std::to_string(++pk), D(2021, 4, 3), amounts[i], p));
        others.push_back(Row(5, std::to_string(++pk), D(2021, 6, 3), amounts[i], p));
    }
    TMoveList none(true);
    CompareFills(fRashod, sales, none);
    CompareFills(fPrihod, receipts, none);
    CompareFills(fBrak, others, none);
}

// A fill keeps one copy of each field of a product, its producer, a supplier and a
// division for all the rows that show it: rows of a few such records whose fields have the
// same lengths but other texts, so that a field stored for another would show. A move row
// names the organisation in place of its supplier's empty name, which other rows of that
// supplier show empty; a cell written after the fill leaves the rows that shared its text.
TEST_F(RegisterGridFillTest, TextsKeptOncePerRecordFieldReadAsEachRowsOwn) {
    TProduction even = MakeProduct("4600000000017", 0.75L, "200");
    even.ProductNameF = "ABCDEFGHIJKLM";
    even.prod.pName = "NOPQRSTUVWXYZ";
    even.prod.pInn = "5001007322";
    even.prod.pKpp = "500101001";
    TProduction odd = even;
    odd.EAN13 = "4600000000024";
    odd.FNSCode = "263";
    odd.ProductNameF = "MLKJIHGFEDCBA";
    odd.prod.pName = "ZYXWVUTSRQPON";
    odd.prod.pInn = "2237001005";
    odd.prod.pKpp = "100101005";
    const Shared<TProduction> evenP(even), oddP(odd);
    TSaler first = MakeSaler(D(2025, 1, 1));
    first.sInn = "7701000011";
    first.sKpp = "770101001";
    first.sName = "1107000177";
    TSaler unnamed = first;
    unnamed.sInn = "7702000022";
    unnamed.sKpp = "770201002";
    unnamed.sName = "";
    const Shared<TSaler> firstS(first), unnamedS(unnamed);
    st.CurOrg.SelfName = "Организация";
    st.SLKpp->Add(kKpp2);
    const TDeclaration div1 = Row(2, "d1", D(2021, 5, 5), 1, &evenP, kKpp1);
    const TDeclaration div2 = Row(2, "d2", D(2021, 5, 5), 1, &evenP, kKpp2);
    std::vector<TDeclaration> sales, receipts, others;
    int pk = 0;
    for (int i = 0; i < 12; ++i) {
        const Shared<TProduction>* p = i % 3 == 0 ? &oddP : &evenP;
        TDeclaration sale = Row(2, std::to_string(++pk), D(2021, 5, 2 + i), 1 + i % 2, p);
        sale.SelfKpp = i % 4 < 2 ? div1.SelfKpp : div2.SelfKpp;
        sales.push_back(sale);
        TDeclaration in = Row(i % 5 == 4 ? 6 : 1, std::to_string(++pk), D(2021, 4, 2 + i), 2, p);
        in.SelfKpp = sale.SelfKpp;
        in.sal = i % 2 == 0 ? firstS : unnamedS;
        receipts.push_back(in);
        TDeclaration back = Row(3, std::to_string(++pk), D(2021, 4, 3 + i), 1, p);
        back.SelfKpp = sale.SelfKpp;
        back.sal = in.sal;
        receipts.push_back(back);
        TDeclaration other = Row(5, std::to_string(++pk), D(2021, 6, 2 + i), 3, p);
        other.SelfKpp = sale.SelfKpp;
        others.push_back(other);
    }
    TMoveList none(true);
    CompareFills(fRashod, sales, none);
    CompareFills(fPrihod, receipts, none);
    CompareFills(fVPost, receipts, none);
    CompareFills(fBrak, others, none);

    TRowList rows(true);
    for (const auto& r : sales) rows.Add(r.pk.str(), new TDecl_Obj{r});
    TextGrid g;
    TStringList errors;
    TGridFillContext ctx(st);
    FillRegisterGrid(ctx, errors, g, rows, none, fRashod);
    // Column 7 holds the product's name: two rows of the same product.
    std::vector<int> same;
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(7, r) == even.ProductNameF.str()) same.push_back(r);
    ASSERT_GE(same.size(), 2u);
    const int a = same[0], b = same[1];
    g.SetCell(7, a, "NOPQRSTUVWXYZ");
    EXPECT_EQ(g.Cell(7, a), "NOPQRSTUVWXYZ");
    EXPECT_EQ(g.Cell(7, b), even.ProductNameF.str());
}

// The column widths count characters, and a fill counts a product's field once for all its
// rows: names whose bytes and characters order the products differently (Cyrillic against
// Latin of more characters), each product met again after wider and narrower ones, and a
// record of its own with the same texts, give the widths a measure of every row gives.
TEST_F(RegisterGridFillTest, WidthsOfProductFieldsCountedOnceMatchEachRow) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"4600000000116", "Водка"},                        // 5 characters, 10 bytes
        {"4600000000123", "Vodka Premium"},                // 13 characters and bytes
        {"4600000000130", "Водка особая хлебная 0,5"},     // 24 characters, 44 bytes
        {"4600000000147", std::string(30, 'w')},          // 30 characters and bytes
    };
    std::vector<Shared<TProduction>> products;
    for (const auto& [ean, name] : names) {
        TProduction p = MakeProduct(ean);
        p.ProductNameF = name;
        p.prod.pName = name + " завод";
        products.emplace_back(p);
    }
    products.emplace_back(products[2].get());  // the same texts, a record of its own
    const int order[] = {0, 2, 1, 0, 3, 2, 4, 1, 0, 4, 3};
    std::vector<TDeclaration> sales, receipts, others;
    int pk = 0;
    for (int i : order) {
        const Shared<TProduction>* p = &products[static_cast<std::size_t>(i)];
        sales.push_back(Row(2, std::to_string(++pk), D(2021, 5, 3), 1, p));
        receipts.push_back(Row(1, std::to_string(++pk), D(2021, 4, 3), 2, p));
        others.push_back(Row(5, std::to_string(++pk), D(2021, 6, 3), 3, p));
    }
    TMoveList none(true);
    CompareFills(fRashod, sales, none);
    CompareFills(fPrihod, receipts, none);
    CompareFills(fBrak, others, none);
}

// The sales' movements are found in the order the rows come and follow them to their
// places in key order; keys that fold (letters) are put in order otherwise, and the
// movements are then found in that order: each sale's balance state as the row's own fill
// finds it either way.
TEST_F(RegisterGridFillTest, SaleMovementsFollowTheRowsToTheirPlaces) {
    const std::vector<std::vector<std::string>> keySets = {{"30", "4", "100", "2", "51"}, {"b2", "A1", "c3", "a4", "B5"}};
    for (const auto& keys : keySets) {
        SCOPED_TRACE(keys.front());
        std::vector<TDeclaration> sales;
        for (std::size_t i = 0; i < keys.size(); ++i)
            sales.push_back(Row(2, keys[i], D(2021, 5, 3 + static_cast<int>(i)), 1, i % 2 ? &productB : &productA,
                                i % 3 ? kKpp1 : kKpp2));
        TMoveList moves(true);
        AddMove(moves, kKpp1, kEanA, -1);
        AddMove(moves, kKpp1, kEanB, 2);
        AddMove(moves, kKpp2, kEanA, 3);
        AddMove(moves, kKpp2, kEanB, -4);
        moves.StableSortItems([](const auto& x, const auto& y) { return x.Text < y.Text; });
        CompareFills(fRashod, sales, moves);
    }
}

TEST(CountDistinctNames, OrdersAsUpperCasedTextsWhateverTheCharacters) {
    const std::vector<std::string> entries = {
        "2=яблоко", "2=Яблоко", "2=ёж", "2=Ёж", "2=ѐ", "2=жук", "2=ЖУК", "2=abc", "2=ABC", "2=Ab",
        "2=№ 5", "2=\xD1", "2=\xFF", "2=\xC0\x80", "2=ї", "2=Ї", "2=ѓ", "10=а", "1=б", "1=Б",
        "xyz", "=abc", "2=я 𝔸", "2=Я", "2=ЯЯ", "2=Ю", "2=ю"};
    TStringList list;
    for (const auto& e : entries) list.Add(e);
    std::vector<std::string> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return text::UpperCase(a) < text::UpperCase(b);
    });
    // Rows 1, 10, 2, "xyz" and "=abc".
    EXPECT_EQ(CountDistinctNames(list), 5);
    EXPECT_EQ(list.Texts(), expected);
}

} // namespace
