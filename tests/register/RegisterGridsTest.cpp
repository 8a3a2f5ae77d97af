/*
 * Checks how register rows become a display grid: text, order, widths, cell colours, footer sums,
 * error messages and the requests queued for the server. Most tests put declarations into an
 * owning list, run one fill for a tab, then read back the grid, the error list and the request
 * grid that the fill wrote through its context. Later tests work on a filled or hand-made grid:
 * sizing, snapshot comparison, hints, row enabling and the movement box. Preparation order
 * matters, because filters, observers, stock movements and a pre-filled request grid must be in
 * place before the fill that is to see them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "core/TextGrid.h"
#include "platform/text/Text.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RowChecks.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

// GoogleTest builds a new fixture object for each test, so grid, errors, rows and ctx start fresh
// there. Within one test they persist, and a test that loops over cases has to clear whatever the
// next case must not inherit.
class RegisterGridsTest : public RegisterFixture {
protected:
    void SetUp() override {
        RegisterFixture::SetUp();
        // The exchange window's request grid as it is prepared: header, one empty data
        // row, footer.
        query.SetColCount(3);
        // The row count set below includes the footer as well as the header, so three rows leave
        // exactly one data row for the first request.
        query.SetFooter(true);
        query.SetRowCount(3);
        query.SetHeaders({"", "Сообщение", "Статус"});
    }

    // An owning list of copies of the rows, as the tab lists hold them.
    void AddRows(const std::vector<TDeclaration>& rs) {
        // The list key is the declaration's own key as text, empty for a row not stored yet. That
        // text decides the order of the rows in the grid.
        for (const auto& r : rs) rows.Add(r.pk.str(), new TDecl_Obj{r});
    }
    // The result counts rows with errors, not messages: a row with three faults adds one. The
    // messages go to errors, and requests go to the grid that ctx names.
    int Fill(int tabKind) { return FillRegisterGrid(ctx, errors, grid, rows, *st.SLOborotKpp, tabKind); }

    // Rows with an empty request cell are skipped, so the prepared blank row does not show up as a
    // request. The rest come out in grid order as "text|status".
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (int r = query.FirstDataRow(); r <= query.LastDataRow(); ++r)
            if (!query.Cell(1, r).empty()) out.push_back(query.Cell(1, r) + "|" + query.Cell(2, r));
        return out;
    }
    std::vector<std::string> Headers() const {
        std::vector<std::string> out;
        for (int c = 0; c < grid.ColCount(); ++c) out.push_back(grid.Cell(c, 0));
        return out;
    }
    // The key is the division's KPP followed directly by the product's EAN, with no separator. A
    // sale row finds its balance by this pair, so the same product at another division has no
    // movement.
    void AddMove(const std::string& kpp, const std::string& ean, long double ost0, long double ost1) {
        auto* m = new TMove;
        m->dv.ost0 = ost0;
        m->dv.ost1 = ost1;
        st.SLOborotKpp->Add(kpp + ean, m);
    }
    // A mark has two independent parts, the state number kept in the cell's object and the brush
    // colour. Both are checked, since later code reads the state while the user sees the colour.
    void ExpectState(int row, std::vector<int> cols, int state, TColor brush) {
        for (int c : cols) {
            EXPECT_EQ(grid.Object(c, row), state) << "column " << c;
            EXPECT_EQ(grid.CellColor(c, row), brush) << "column " << c;
        }
    }

    TextGrid grid;
    TextGrid query{3, 3, 1, 1};
    TStringList errors;
    TRowList rows{true};
    // The context holds the address of query for the whole test. A test that wants the request
    // grid made on demand sets this pointer to null first.
    TGridFillContext ctx{st, &query};
};

TEST_F(RegisterGridsTest, CaptionTableAndLayouts) {
    // Asserted rather than expected, because the lines below index up to 59 and must not run on a
    // shorter table.
    ASSERT_EQ(ArrColCaption.size(), 60u);
    EXPECT_STREQ(ArrColCaption[0], "КПП объекта");
    EXPECT_STREQ(ArrColCaption[22], "Емккость");
    EXPECT_STREQ(ArrColCaption[29], "PK");
    EXPECT_STREQ(ArrColCaption[38], "Возврат востовщику, дал");
    EXPECT_STREQ(ArrColCaption[40], "C КПП");  // a Latin C
    // The Latin and Cyrillic letters look alike in the source. In UTF-8 the Cyrillic one starts
    // with a different byte, so comparing the first byte settles which one is stored.
    EXPECT_EQ(ArrColCaption[40][0], 'C');
    EXPECT_STREQ(ArrColCaption[52], "Приход, XML,  дал");
    EXPECT_STREQ(ArrColCaption[59], "Адрес пр-ля");
    for (int c = 0; c < 60; ++c) EXPECT_NE(std::string(ArrColCaption[static_cast<std::size_t>(c)]), "") << c;

    for (int layout : {0, 1, 3}) {
        const auto& codes = GridLayout(layout);
        // The extra column is the row number in column 0, which has no code in the layout. Code 29
        // is the caption "PK" checked above, so the key closes each of these layouts, and other
        // code can find it in the last column.
        EXPECT_EQ(static_cast<int>(codes.size()) + 1, LayoutColumnCount(layout)) << layout;
        EXPECT_EQ(codes.front(), 31);
        EXPECT_EQ(codes.back(), 29);
    }
}

// One stored row and one new row per tab: headers, column order, numbers with five
// decimals, the key last (empty for the new row), hidden column and footer sums.
TEST_F(RegisterGridsTest, FillOfEachLayout) {
    // Column numbers differ by layout, so each case names its own. Empty headers mean the tab
    // shares a layout whose headers another case already compares; a numberCol of -1 means the
    // layout has no document number column.
    struct Case {
        int tab, type;
        std::vector<std::string> headers;
        int eanCol, amountCol, volCol, hiddenCol, numberCol;
        std::vector<std::pair<int, int>> widths;
    } cases[] = {
        {fPrihod, 1,
         {"№", "Ф.", "Код АП", "КПП объекта", "№ накладной", "Дата накладной", "ИНН поставщика", "КПП поставщика",
          "Наименование поставщика", "Код продукции EAN13", "Наименование продукции", "Кол-во", "Объем, дал", "№ ТД",
          "Наименование производ.", "ИНН производителя", "КПП производителя", "PK"},
         9, 11, 12, 14, 4, {{8, 230}, {10, 220}}},
        {fVPost, 3, {}, 9, 11, 12, 14, 4, {{8, 230}, {10, 220}}},
        {fRashod, 2,
         {"№", "Ф.", "Код АП", "КПП объекта", "Дата продажи", "Время", "Код продукции EAN13", "Наименование продукции",
          "Расход", "Объем, дал", "Наименование производ.", "ИНН производителя", "КПП производителя", "PK"},
         6, 8, 9, 10, -1, {{5, 50}, {7, 220}}},
        {fVPok, 4,
         {"№", "Ф.", "Код АП", "КПП объекта", "№ накладной", "Дата накладной", "Код продукции EAN13",
          "Наименование продукции", "Кол-во", "Объем, дал", "№ ТД", "Наименование производ.", "ИНН производителя",
          "КПП производителя", "PK"},
         6, 8, 9, 11, 4, {{7, 220}}},
        {fBrak, 5, {}, 6, 8, 9, 11, 4, {{7, 220}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        // The same grid serves all cases in turn, so each fill must also undo the columns, widths
        // and hidden column of the layout before it.
        rows.Clear();
        TDeclaration stored = Row(c.type, "12", D(2021, 5, 5), 2);
        // Deliberately wrong values: if the fill merely copied them, the form would show -1
        // instead of 11 and the volume 0 instead of 0,15000.
        stored.forma = -1;
        stored.Vol = 0;
        TDeclaration fresh = Row(c.type, "", D(2021, 5, 6), 1.5L);
        AddRows({stored, fresh});
        EXPECT_EQ(Fill(c.tab), 0);

        const int layout = LayoutOfTab(c.tab);
        ASSERT_EQ(grid.ColCount(), LayoutColumnCount(layout));
        if (!c.headers.empty()) {
            EXPECT_EQ(Headers(), c.headers);
        }
        ASSERT_EQ(grid.DataRowCount(), 2);
        const int last = grid.ColCount() - 1;
        // "" sorts before "12": the new row comes first.
        EXPECT_EQ(grid.Cell(last, 1), "");
        EXPECT_EQ(grid.Cell(last, 2), "12");
        EXPECT_EQ(grid.Cell(1, 2), "11");
        EXPECT_EQ(grid.Cell(2, 2), "200");
        EXPECT_EQ(grid.Cell(3, 2), kKpp1);
        EXPECT_EQ(grid.Cell(c.eanCol, 2), kEanA);
        EXPECT_EQ(grid.Cell(c.eanCol + 1, 2), "Водка 4600000000017 40 объем 0,75");
        EXPECT_EQ(grid.Cell(c.amountCol, 2), "2,00000");
        // Two bottles of 0.75 l make 1.5 l, which is 0.15 decalitres. The new row's 1.5 bottles
        // give 0.1125, and the footer's 0,26250 is the sum of both.
        EXPECT_EQ(grid.Cell(c.volCol, 2), "0,15000");
        EXPECT_EQ(grid.Cell(c.amountCol, 1), "1,50000");
        EXPECT_EQ(grid.Cell(c.volCol, 1), "0,11250");
        if (c.numberCol > 0) {
            EXPECT_EQ(grid.Cell(c.numberCol, 2), "Н-12");
        }
        if (layout == 1) {
            EXPECT_EQ(grid.Cell(4, 2), "05.05.2021");
        } else {
            EXPECT_EQ(grid.Cell(5, 2), "05.05.2021");
        }
        EXPECT_EQ(grid.Cell(c.hiddenCol, 0), "Наименование производ.");
        // Walks over every column, not just the hidden one, because a column hidden for the
        // previous tab must be visible again. Column 10 is hidden for sales but holds the customs
        // number on the next tab.
        for (int col = 0; col < grid.ColCount(); ++col) EXPECT_EQ(grid.IsHiddenColumn(col), col == c.hiddenCol) << col;
        // Fixed widths: ten pixels per character of the header.
        for (const auto& [col, width] : c.widths) EXPECT_EQ(grid.ColWidth(col), width) << col;
        // Footer: row count and the sums of the quantity and decalitre columns.
        ASSERT_TRUE(grid.HasFooter());
        EXPECT_EQ(grid.Cell(0, grid.FooterRow()), "2");
        EXPECT_EQ(grid.Cell(c.amountCol, grid.FooterRow()), "3,50000");
        EXPECT_EQ(grid.Cell(c.volCol, grid.FooterRow()), "0,26250");
        EXPECT_EQ(grid.Cell(0, 1), "1");
        EXPECT_EQ(grid.Cell(0, 2), "2");
        // The fill leaves filtering switched on even though no condition was set here, so a filter
        // the user enters later takes effect at once.
        EXPECT_TRUE(grid.FilterActive());
        EXPECT_TRUE(Requests().empty());
        // The fill recomputes the row's form and decalitres (sales keep theirs).
        if (layout != 1) {
            // Index 1 is the stored row although it was added first: the empty key of the new row
            // sorts ahead of it. Form and volume now hold computed values in place of the -1 and 0
            // set above.
            EXPECT_EQ(rows.Objects(1)->Data.forma, 11);
            EXPECT_NEAR(static_cast<double>(rows.Objects(1)->Data.Vol), 0.15, 1e-12);
        }
    }
}

TEST_F(RegisterGridsTest, EmptyGridShowsHeaderAndFooterOnly) {
    // A grid left from an earlier fill is emptied, not appended to.
    AddRows({Row(1, "1", D(2021, 5, 5), 2)});
    Fill(fPrihod);
    rows.Clear();
    EXPECT_EQ(Fill(fPrihod), 0);
    // Header and footer remain, and the sums read "0,00000" rather than staying blank or keeping
    // the total of the earlier fill.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(grid.Cell(0, grid.FooterRow()), "0");
    EXPECT_EQ(grid.Cell(11, grid.FooterRow()), "0,00000");
    EXPECT_EQ(grid.Cell(17, 0), "PK");
    EXPECT_TRUE(errors.Empty());
}

// Compared as text, "10" is a prefix of "100" and both start with a character below "9", so key 9
// comes last.
TEST_F(RegisterGridsTest, RowsAreOrderedByKeyAsText) {
    AddRows({Row(2, "9", D(2021, 5, 5), 1), Row(2, "100", D(2021, 5, 5), 1), Row(2, "10", D(2021, 5, 5), 1)});
    Fill(fRashod);
    EXPECT_EQ(grid.Cell(13, 1), "10");
    EXPECT_EQ(grid.Cell(13, 2), "100");
    EXPECT_EQ(grid.Cell(13, 3), "9");
}

TEST_F(RegisterGridsTest, UnknownSupplierIsRedAndRequestedOnce) {
    // The licence date lies far in the future so that the missing supplier is the only fault of
    // the rows; a lapsed licence would bring a state of its own.
    TSaler unknown = MakeSaler(D(2030, 1, 1));
    unknown.sName = kSalerNotFound;
    Shared<TSaler> s(unknown);
    TDeclaration a = Row(1, "1", D(2021, 5, 5), 2);
    a.sal = s;
    TDeclaration b = Row(1, "2", D(2021, 5, 6), 3);
    b.sal = s;
    AddRows({a, b});
    // Both rows count as faulty and each gets its own message, yet they share one supplier and so
    // produce one request text, which is queued once.
    EXPECT_EQ(Fill(fPrihod), 2);

    for (int row : {1, 2}) {
        ExpectState(row, {6, 7, 8}, csMissing, clRed);
        EXPECT_EQ(grid.CellFontColor(6, row), clWhite);
        // The product cells must stay unmarked: a supplier fault colours the supplier's INN, KPP
        // and name, not the whole row.
        ExpectState(row, {9, 10}, csNone, clNone);
    }
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Запрос ИНН 7707083893/КПП 770701001|Запрос подготовлен к отправке"}));
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_EQ(errors.Strings(0), "1=Не существует поставщика с ИНН 7707083893 и КПП 770701001");
    // The tag next to each message carries the cell state, so the kind of error can be told
    // without reading its text.
    EXPECT_EQ(errors.Tags(0), csMissing);
}

TEST_F(RegisterGridsTest, ExpiredLicenceIsLimeAndQueuesNothing) {
    TDeclaration a = Row(1, "1", D(2021, 5, 5), 2);
    // The licence ends on 31 March and the receipt is dated 5 May. The row counts as an error, but
    // the supplier is known, so there is nothing to ask the server for.
    a.sal = MakeSaler(D(2021, 3, 31));
    AddRows({a});
    EXPECT_EQ(Fill(fPrihod), 1);
    ExpectState(1, {6, 7, 8}, csLicense, clLime);
    EXPECT_EQ(grid.CellFontColor(6, 1), clWindowText);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RegisterGridsTest, SaleColoursForNegativeBalanceAndUnknownProduct) {
    TProduction unknown = MakeProduct(kEanB);
    unknown.Productname = kProductNotFound;
    unknown.ProductNameF = kProductNotFound;
    Shared<TProduction> unknownP(unknown);
    // Opening stock 5 less the sale of 6 leaves -1, which marks the first row. The second product
    // gets the same negative balance on purpose: its row must still come out as missing, which
    // shows that an unknown product takes precedence over the balance.
    AddMove(kKpp1, kEanA, 5, -1);
    AddMove(kKpp1, kEanB, 5, -1);
    AddRows({Row(2, "1", D(2021, 5, 5), 6), Row(2, "2", D(2021, 5, 5), 1, &unknownP), Row(2, "3", D(2021, 5, 5), 1,
                                                                                         &productA, kKpp2)});
    EXPECT_EQ(Fill(fRashod), 2);

    ExpectState(1, {6, 7}, csNegative, clStateNegative);
    ExpectState(2, {6, 7}, csMissing, clRed);
    ExpectState(3, {6, 7}, csNone, clNone);  // no movement at the second division
    // Only the unknown product asks the server.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Запрос кода EAN13 4600000000024|Запрос подготовлен к отправке"}));
    EXPECT_NE(errors.IndexOf("1=Остаток продукции меньше 005.05.2021"), -1);
}

TEST_F(RegisterGridsTest, UnknownProducerRequestsTheProductInEveryLayout) {
    TProduction noProducer = MakeProduct(kEanB);
    noProducer.prod.pName = kProducerNotFound;
    Shared<TProduction> p(noProducer);
    struct Case {
        int tab, type;
        std::vector<int> producerCols;
    } cases[] = {{fPrihod, 1, {14, 15, 16}}, {fRashod, 2, {10, 11, 12}}, {fBrak, 5, {11, 12, 13}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        rows.Clear();
        // Without this the request left by the previous tab would satisfy the check below, even if
        // the current layout queued nothing.
        query.ClearRows();
        AddRows({Row(c.type, "1", D(2021, 5, 5), 1, &p)});
        EXPECT_EQ(Fill(c.tab), 1);
        ExpectState(1, c.producerCols, csMissing, clRed);
        // The producer is what is missing, but the request names the product's EAN, not the
        // producer's INN.
        EXPECT_EQ(Requests(),
                  (std::vector<std::string>{"Запрос кода EAN13 4600000000024|Запрос подготовлен к отправке"}));
    }
}

// A malformed producer INN is an input error; receipts and write-offs still ask the
// server for the product, sales ask only for producers missing from the books.
TEST_F(RegisterGridsTest, MalformedProducerRequestsDifferByLayout) {
    TProduction badInn = MakeProduct(kEanB);
    badInn.prod.pInn = "123";
    Shared<TProduction> p(badInn);
    struct Case {
        int tab, type, producerCol;
        bool requested;
    } cases[] = {{fPrihod, 1, 14, true}, {fVPok, 4, 11, true}, {fRashod, 2, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        rows.Clear();
        // The sales case expects no request at all, so those queued by the two tabs before it have
        // to go first.
        query.ClearRows();
        AddRows({Row(c.type, "1", D(2021, 5, 5), 1, &p)});
        Fill(c.tab);
        ExpectState(1, {c.producerCol}, csInput, clYellow);
        EXPECT_EQ(Requests().size(), c.requested ? 1u : 0u);
    }
}

// Three rows cover the outcomes side by side: a row with several input faults, a row with a
// well-formed but unknown division and a date outside the period, and a new row without faults.
TEST_F(RegisterGridsTest, InputErrorsAreYellowAndCleanCellsOfNewRowsGetTheRowColour) {
    TDeclaration zero = Row(1, "1", D(2021, 5, 5), 0);
    zero.SelfKpp = "000000000";
    zero.DeclNum = "";
    TDeclaration stranger = Row(1, "2", D(2021, 7, 5), 1);
    stranger.SelfKpp = "590199001";
    TDeclaration fresh = Row(1, "", D(2021, 5, 5), 1);
    AddRows({zero, stranger, fresh});
    // The row with zero amount yields at least three messages and the stranger more, but the
    // result is 2 because faulty rows are counted once.
    EXPECT_EQ(Fill(fPrihod), 2);

    // Rows: "" (new), "1", "2".
    ExpectState(2, {3, 4, 11, 12}, csInput, clYellow);
    EXPECT_EQ(grid.CellFontColor(11, 2), clWindowText);
    ExpectState(3, {3}, csMissing, clRed);
    // 5 July lies outside the working quarter. The date cell turns yellow while the KPP cell of
    // the same row is red: each cell gets the state of its own fault.
    ExpectState(3, {5}, csInput, clYellow);
    ExpectState(2, {5, 6, 9}, csNone, clNone);
    // The cells have no fault, yet they take the changed-row colour because the row's key is
    // empty. Cells of a stored row in the same condition stay uncoloured, as the line above shows.
    ExpectState(1, {3, 4, 5, 6, 9, 11, 14}, csNone, clChangedRow);
    EXPECT_EQ(grid.CellColor(1, 1), clNone);  // unchecked cells keep no colour
    // The number before "=" is the grid row, not the key: the declaration with key "1" stands in
    // row 2, since the new row sorts first.
    EXPECT_NE(errors.IndexOf("2=Ошибка ввода КПП организации"), -1);
    EXPECT_NE(errors.IndexOf("2=Номер декларации не может бытьпустым"), -1);
    // An amount of exactly zero gets this message too; the row's amount is 0, not below it.
    EXPECT_NE(errors.IndexOf("2=Приход не может быть отрицательным"), -1);
    EXPECT_NE(errors.IndexOf("3=Дата не входит в отчетный период"), -1);
}

TEST_F(RegisterGridsTest, ReturnToSupplierNeedsNoDocumentNumber) {
    TDeclaration r = Row(3, "1", D(2021, 5, 5), 1);
    // The same empty number on a receipt is an input error, as the test above shows. For a return
    // to the supplier the row must count as faultless and its cell stay unmarked.
    r.DeclNum = "";
    AddRows({r});
    EXPECT_EQ(Fill(fVPost), 0);
    ExpectState(1, {4}, 0, clNone);
}

TEST_F(RegisterGridsTest, MarkCellsColours) {
    grid.SetColCount(5);
    grid.SetRowCount(3);
    // The key is read from the last column. With "7" there the row counts as stored, so state -1
    // clears the cells instead of giving them the new-row colour.
    grid.SetCell(4, 1, "7");
    struct Case {
        int state;
        TColor brush, font;
    } cases[] = {{1, clYellow, clWindowText}, {2, clRed, clWhite},          {3, clLime, clWindowText},
                 {4, 0x00CCFFD1, clNone},     {5, 0x00CACAFF, clNone},     {-1, clNone, clNone}};
    // State -1 runs last and therefore also proves that the colours left by state 5 are wiped, not
    // just left unset.
    for (const auto& c : cases) {
        MarkCells(grid, {1, 2}, c.state, 1);
        EXPECT_EQ(grid.Object(2, 1), c.state);
        EXPECT_EQ(grid.CellColor(2, 1), c.brush) << c.state;
        EXPECT_EQ(grid.CellFontColor(2, 1), c.font) << c.state;
    }
    // State -1 on a row marked changed, and on a row without key, gives the row colour.
    grid.SetRowChanged(1, true);
    MarkCells(grid, {1}, -1, 1);
    EXPECT_EQ(grid.CellColor(1, 1), clChangedRow);
    // The text "null" in the key column counts as no key, the same as an empty cell.
    grid.SetCell(4, 2, "null");
    MarkCells(grid, {1}, -1, 2);
    EXPECT_EQ(grid.CellColor(1, 2), clChangedRow);
}

TEST_F(RegisterGridsTest, QueueServerQuery) {
    // Three ways to be turned down: no grid, a state other than 2, and a text already in the grid.
    // The result tells the caller whether a request was really added.
    EXPECT_FALSE(QueueServerQuery(nullptr, 2, "x"));
    EXPECT_FALSE(QueueServerQuery(&query, 1, "Запрос кода EAN13 1"));
    EXPECT_FALSE(QueueServerQuery(&query, 3, "Запрос кода EAN13 1"));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(QueueServerQuery(&query, 2, "Запрос кода EAN13 1"));
    EXPECT_EQ(query.DataRowCount(), 1);  // the prepared empty row is used first
    EXPECT_FALSE(QueueServerQuery(&query, 2, "Запрос кода EAN13 1"));
    EXPECT_TRUE(QueueServerQuery(&query, 2, "Запрос кода EAN13 2"));
    EXPECT_EQ(query.DataRowCount(), 2);
    EXPECT_TRUE(query.HasFooter());
    // New requests are inserted above the footer, so the footer stays the row right after the last
    // data row.
    EXPECT_EQ(query.LastDataRow() + 1, query.FooterRow());
}

// The fill's requests go through the context, which finds a request by its text; the
// queue must come out as the walk over the grid makes it: same rows, same order, each
// text once, also when the grid held requests before the fill, had no empty row left,
// was emptied between two requests or had a row rewritten by someone else.
TEST_F(RegisterGridsTest, RequestsThroughTheFillMatchTheWalkOverTheGrid) {
    // One step of a script that is played on two grids at once. A Queue step goes through the
    // function under test, while the other kinds change the grid directly, behind the context's
    // back.
    struct Step {
        enum Kind { Queue, Clear, Rewrite, Append } kind;
        std::string text;
        int state = csMissing;
    };
    auto q = [](std::string t, int state = csMissing) { return Step{Step::Queue, std::move(t), state}; };
    // In the first script, text 3 with state csInput is refused and must not be remembered as
    // asked for, because the next step queues it with the missing state and has to succeed. In the
    // rewriting script, text 1 disappears from the grid and may be queued again, while 5 now
    // counts as present.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"repeats among new texts",
         {q("Запрос кода EAN13 1"), q("Запрос кода EAN13 2"), q("Запрос кода EAN13 1"), q("Запрос ИНН 1/КПП 2"),
          q("Запрос кода EAN13 2"), q("Запрос кода EAN13 3", csInput), q("Запрос кода EAN13 3")}},
        {"requests queued before the fill",
         {{Step::Append, "Запрос кода EAN13 7"}, {Step::Append, "Запрос кода EAN13 8"}, q("Запрос кода EAN13 8"),
          q("Запрос кода EAN13 9"), q("Запрос кода EAN13 7"), q("Запрос кода EAN13 9")}},
        {"the grid emptied between requests",
         {q("Запрос кода EAN13 1"), q("Запрос кода EAN13 2"), {Step::Clear, ""}, q("Запрос кода EAN13 2"),
          q("Запрос кода EAN13 1"), q("Запрос кода EAN13 2")}},
        {"a request rewritten by someone else",
         {q("Запрос кода EAN13 1"), q("Запрос кода EAN13 2"), {Step::Rewrite, "Запрос кода EAN13 5"},
          q("Запрос кода EAN13 1"), q("Запрос кода EAN13 5"), q("Запрос кода EAN13 2")}},
    };
    // Unlike Requests(), this keeps empty rows, so a leftover blank row or one in a different
    // place also shows up as a difference.
    auto rowsOf = [](const TextGrid& g) {
        std::vector<std::string> out;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) out.push_back(g.Cell(1, r) + "|" + g.Cell(2, r));
        return out;
    };
    for (const auto& [name, steps] : cases) {
        TextGrid walked{3, 3, 1, 1}, looked{3, 3, 1, 1};
        for (TextGrid* g : {&walked, &looked}) {
            g->SetFooter(true);
            g->SetRowCount(3);
        }
        // One context lives through the whole script. Whatever it remembers about earlier texts
        // must still agree with the grid after a clear or a rewrite, and a new context per step
        // would hide a stale memory.
        TGridFillContext fill{st, &looked};
        std::vector<bool> walkedResults, lookedResults;
        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Queue:
                walkedResults.push_back(QueueServerQuery(&walked, step.state, step.text));
                lookedResults.push_back(QueueServerQuery(fill, step.state, step.text));
                break;
            case Step::Clear:
                walked.ClearRows();
                looked.ClearRows();
                break;
            case Step::Rewrite:
                // The first request's cell now holds another text.
                walked.SetCell(1, walked.FirstDataRow(), step.text);
                looked.SetCell(1, looked.FirstDataRow(), step.text);
                break;
            case Step::Append:
                for (TextGrid* g : {&walked, &looked}) {
                    // The row bypasses the queue and has a different status. A later request for
                    // the same text must be refused and leave this status alone, since the
                    // comparison below includes the status column.
                    const int r = g->AddRow();
                    g->SetCell(1, r, step.text);
                    g->SetCell(2, r, "Отправлен");
                }
                break;
            }
        }
        EXPECT_EQ(lookedResults, walkedResults) << name;
        EXPECT_EQ(rowsOf(looked), rowsOf(walked)) << name;
        EXPECT_EQ(looked.RowCount(), walked.RowCount()) << name;
    }
}

// A fill of many rows whose products are missing asks for each product once, in the order
// of the rows, after what the grid held already.
TEST_F(RegisterGridsTest, AFillOfManyMissingProductsQueuesEachOnceInRowOrder) {
    const int first = query.AddRow();
    query.SetCell(1, first, std::string(kQueryEanPrefix) + "4600000000099");
    query.SetCell(2, first, kQueryPrepared);
    std::vector<TDeclaration> rs;
    std::vector<std::string> expected = {std::string(kQueryEanPrefix) + "4600000000099|" + kQueryPrepared};
    for (int i = 0; i < 300; ++i) {
        // Products 0 .. 99, each on three rows; product 99 was asked for before.
        char ean[16];
        // Eleven fixed digits and two for the product give 13 characters, so 16 bytes hold the
        // code and its terminator. Product 99 becomes 4600000000099, the code already queued
        // above.
        std::snprintf(ean, sizeof ean, "46000000000%02d", i % 100);
        TProduction unknown = MakeProduct(ean);
        unknown.Productname = kProductNotFound;
        Shared<TProduction> p(unknown);
        char pk[8];
        // Zero padding makes text order equal to numeric order. Without it key 10 would come
        // before key 2, and the expected list, built in the order of i, would not match.
        std::snprintf(pk, sizeof pk, "%03d", i + 1);
        rs.push_back(Row(1, pk, D(2021, 5, 3), 1, &p));
        // A product enters the list at its first appearance, in the first hundred rows. With
        // product 99 left out that makes 99 new requests after the one already there.
        if (i < 100 && i % 100 != 99) expected.push_back(std::string(kQueryEanPrefix) + ean + "|" + kQueryPrepared);
    }
    AddRows(rs);
    // The request grid's view hears of the fill's hundred requests once.
    struct Counter : GridObserver {
        int resets = 0, cells = 0;
        void GridCellChanged(int, int) override { ++cells; }
        void GridReset() override { ++resets; }
    } view;
    query.SetObserver(&view);
    Fill(0);
    // The observer is a local of this test while query belongs to the fixture and outlives it, so
    // the pointer must be taken back before the test body ends.
    query.SetObserver(nullptr);
    EXPECT_EQ(Requests(), expected);
    // One reset and no single-cell notices: the view redraws once for the whole batch instead of
    // twice per request.
    EXPECT_EQ(view.resets, 1);
    EXPECT_EQ(view.cells, 0);
}

TEST_F(RegisterGridsTest, RequestGridIsCreatedOnTheFirstRequestOnly) {
    TProduction unknown = MakeProduct(kEanB);
    unknown.Productname = kProductNotFound;
    Shared<TProduction> p(unknown);
    int created = 0;
    // With no grid at hand the context has to call the function below. It returns the fixture's
    // grid, so Requests() can still read the result.
    ctx.QueryGrid = nullptr;
    ctx.CreateQueryGrid = [&] {
        ++created;
        return &query;
    };
    AddRows({Row(4, "1", D(2021, 5, 5), 1)});
    Fill(fVPok);
    EXPECT_EQ(created, 0);  // a clean fill opens no exchange window
    // These rows join the one already in the list. Two of the three lack their product, yet the
    // grid is made once and gets one request.
    AddRows({Row(4, "2", D(2021, 5, 5), 1, &p), Row(4, "3", D(2021, 5, 5), 1, &p)});
    Fill(fVPok);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Запрос кода EAN13 4600000000024|Запрос подготовлен к отправке"}));
}

// A fill that notes its requests leaves the request grid alone and does not make one; the
// noted requests queued afterwards give the rows the fill would have queued itself, after
// what the grid held already (a text asked for before is not asked again).
TEST_F(RegisterGridsTest, NotedRequestsQueueLaterAsTheFillWould) {
    auto unknown = [](const std::string& ean) {
        TProduction p = MakeProduct(ean);
        p.Productname = kProductNotFound;
        return Shared<TProduction>(p);
    };
    Shared<TProduction> p1 = unknown("4600000000046"), p2 = unknown("4600000000053"),
                        p3 = unknown("4600000000060");
    // Keys in text order 1, 10, 2, 3: the second product comes first, the first twice.
    AddRows({Row(2, "2", D(2021, 5, 3), 1, &p1), Row(2, "10", D(2021, 5, 3), 1, &p2),
             Row(2, "3", D(2021, 5, 3), 1, &p3), Row(2, "1", D(2021, 5, 3), 1, &p2)});
    // Closing balances of 4 keep the negative-balance mark out of this test, so the missing
    // products are the only faults.
    AddMove(kKpp1, "4600000000046", 5, 4);
    AddMove(kKpp1, "4600000000053", 5, 4);
    AddMove(kKpp1, "4600000000060", 5, 4);
    auto prepare = [](TextGrid& q) {
        q.SetColCount(3);
        q.SetFooter(true);
        q.SetRowCount(3);
        // Writing into the sole data row leaves no blank one, so each further request has to add a
        // row. The third product is the one already asked for.
        q.SetCell(1, q.FirstDataRow(), std::string(kQueryEanPrefix) + "4600000000060");
        q.SetCell(2, q.FirstDataRow(), kQueryPrepared);
    };
    // The fill queuing at once.
    prepare(query);
    Fill(fRashod);
    const std::vector<std::string> direct = Requests();
    // The request present beforehand plus the second and first products. The third product's row
    // adds nothing, because its text is already in the grid.
    ASSERT_EQ(direct.size(), 3u);

    // The same fill noting its requests, on a context that could make a request grid.
    TextGrid later(3, 3, 1, 1);
    prepare(later);
    int created = 0;
    TGridFillContext noting(st);
    noting.CreateQueryGrid = [&] {
        ++created;
        return &later;
    };
    TDeferredQueries noted;
    // Setting this target is what turns queuing into noting; the function that could make a grid
    // is supplied as well, to prove that it is not called.
    noting.Deferred = &noted;
    // A separate grid and error list keep the results of the first fill intact for the comparison
    // of error counts below.
    TextGrid other;
    TStringList otherErrors;
    FillRegisterGrid(noting, otherErrors, other, rows, *st.SLOborotKpp, fRashod);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(later.DataRowCount(), 1);
    // The texts come in row order without repeats. The third product is still noted, although the
    // prepared grid holds it, because a noting fill does not consult that grid; the repeat is
    // dropped when the notes are queued.
    EXPECT_EQ(noted.Texts, (std::vector<std::string>{std::string(kQueryEanPrefix) + "4600000000053",
                                                     std::string(kQueryEanPrefix) + "4600000000046",
                                                     std::string(kQueryEanPrefix) + "4600000000060"}));
    EXPECT_EQ(otherErrors.Count(), errors.Count());

    struct Counter : GridObserver {
        int resets = 0, cells = 0;
        void GridCellChanged(int, int) override { ++cells; }
        void GridReset() override { ++resets; }
    } view;
    later.SetObserver(&view);
    // A second context without a noting target, so the requests now reach the grid. It borrows the
    // same function, which is called here for the first time.
    TGridFillContext queuing(st);
    queuing.CreateQueryGrid = noting.CreateQueryGrid;
    QueueDeferredQueries(queuing, noted);
    // The view is declared after the grid and is destroyed before it, so the grid must let go of
    // it first.
    later.SetObserver(nullptr);
    EXPECT_EQ(created, 1);
    std::vector<std::string> queued;
    for (int r = later.FirstDataRow(); r <= later.LastDataRow(); ++r)
        if (!later.Cell(1, r).empty()) queued.push_back(later.Cell(1, r) + "|" + later.Cell(2, r));
    EXPECT_EQ(queued, direct);
    EXPECT_EQ(view.resets, 1);
    EXPECT_EQ(view.cells, 0);
}

// Records the positions it is given, in order, so a test can see repeated or skipped steps and not
// just the final value.
class CountingProgress : public Progress {
public:
    void Show(const std::string&) override {}
    void Hide() override {}
    void SetText(const std::string&) override {}
    void SetRange(int, int) override {}
    void SetPosition(int p) override { positions.push_back(p); }
    int Position() const override { return positions.empty() ? 0 : positions.back(); }
    void ProcessEvents() override {}
    std::vector<int> positions;
};

TEST_F(RegisterGridsTest, FillKeepsTheUsersFilterAndAdvancesTheBar) {
    CountingProgress bar;
    ctx.Bar = &bar;
    // The filter needs its column to exist before the fill, so the grid gets the fourteen columns
    // of the sales layout first.
    grid.SetColCount(14);
    grid.SetFilter(6, kEanB);
    AddRows({Row(2, "1", D(2021, 5, 5), 1), Row(2, "2", D(2021, 5, 5), 1, &productB)});
    Fill(fRashod);
    EXPECT_TRUE(grid.FilterActive());
    EXPECT_FALSE(grid.RowShown(1));
    EXPECT_TRUE(grid.RowShown(2));
    // The footer counts shown rows: two were filled and one passes the filter.
    EXPECT_EQ(grid.Cell(0, grid.FooterRow()), "1");
    EXPECT_EQ(bar.positions, (std::vector<int>{50, 100}));
}

// The bar is told each position once, in whole percents up to the end, however many rows
// (and whether they are fewer or more than a hundred).
TEST_F(RegisterGridsTest, FillStepsTheBarOncePerPercent) {
    for (const int count : {3, 100, 250}) {
        SCOPED_TRACE(count);
        rows.Clear();
        std::vector<TDeclaration> rs;
        for (int i = 0; i < count; ++i) rs.push_back(Row(5, std::to_string(i + 1), D(2021, 5, 5), 1));
        AddRows(rs);
        CountingProgress bar;
        ctx.Bar = &bar;
        Fill(fBrak);
        std::vector<int> expected;
        for (int i = 1; i <= count; ++i) {
            // Integer division: 3 rows give 33, 66, 100. With 250 rows the first two both give 0,
            // reported once, and the bar then takes every value up to 100.
            const int percent = i * 100 / count;
            if (expected.empty() || expected.back() != percent) expected.push_back(percent);
        }
        EXPECT_EQ(bar.positions, expected);
        // The bar lives for one pass of the loop, so the context must not keep its address into
        // the next.
        ctx.Bar = nullptr;
    }
}

TEST_F(RegisterGridsTest, SizeModes) {
    AddRows({Row(5, "1", D(2021, 5, 5), 1)});
    Fill(fBrak);
    const TGridColumns cols = GridColumnsOfLayout(3);
    // By the data rows: the description is wider than its header.
    const int byData = grid.ColWidth(10);  // customs number: empty cell
    EXPECT_EQ(byData, kAutoCellPadding);
    SetupGridColumns(gsmHeaderRow, grid, cols.Sums, cols.Widths, cols.Hidden);
    // Sized by the header this time. The caption has four characters but more bytes in UTF-8, so a
    // byte count would give a wider column.
    EXPECT_EQ(grid.ColWidth(10), 4 * kAutoCharWidth + kAutoCellPadding);  // "№ ТД"
    EXPECT_EQ(grid.ColWidth(7), 220);  // a fixed-width column either way
    EXPECT_TRUE(grid.IsHiddenColumn(11));
    EXPECT_TRUE(grid.AutoNumber());
}

// A column is as wide as the most characters of its data texts, whatever their order and
// however many bytes a character takes; a fixed-width column takes its caption's width,
// whatever its texts; a hidden column keeps the width its texts give.
TEST(SetupGridColumns, SizesEachColumnByTheMostCharactersOfItsTexts) {
    struct Column {
        const char* caption;
        std::vector<std::string> texts;  // of data rows 1, 2, 3
        int chars;                       // of its longest text; -1: a fixed-width column
    };
    // The texts are chosen so that bytes and characters disagree. Six "Ж" take 12 bytes and
    // "abcdefg" takes 7, yet the second is wider, with 7 characters against 6. The order of long
    // and short texts varies too, so keeping just the first or last row's width would fail.
    const std::vector<Column> columns{
        {"Кириллица, затем латиница", {"ЖЖЖЖ", "abcdef", ""}, 6},
        {"Латиница, затем кириллица", {"abcde", "ЖЖЖ", "ЖЖЖЖ"}, 5},
        {"Больше байтов, меньше букв", {"ЖЖЖЖЖЖ", "abc", "abcdefg"}, 7},
        {"Одна длинная кириллица", {"", "Ж", "ЖЖЖЖЖЖЖЖЖЖ"}, 10},
        {"Фикс.", {"a text far wider than its caption", "", ""}, -1},
        {"Скрытый", {"ЖЖ", "ЖЖЖ", "abcd"}, 4},
    };
    TextGrid grid(static_cast<int>(columns.size()) + 1, 4, 1, 1);
    // The braces make a list with one element, the number of the last column, not a list of that
    // many elements. Table entry i stands in grid column i + 1, so this is the column captioned
    // "Скрытый".
    std::vector<int> fixed, hidden{static_cast<int>(columns.size())};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int c = static_cast<int>(i) + 1;
        grid.SetCell(c, 0, columns[i].caption);
        for (int r = 1; r <= 3; ++r) grid.SetCell(c, r, columns[i].texts[static_cast<std::size_t>(r - 1)]);
        if (columns[i].chars < 0) fixed.push_back(c);
    }
    // Both ways of sizing must give the same widths, whether all rows are measured here or the
    // last one arrives already measured.
    for (const bool measuredFirst : {false, true}) {
        SCOPED_TRACE(measuredFirst ? "the last rows measured by the fill" : "every row measured here");
        if (measuredFirst) {
            // The fill measured the last row as it wrote it.
            std::vector<int> widest(grid.ColCount(), 0);
            // Only row 3 is measured in advance. The first column passes 0, its last text being
            // empty, and still has to come out 6 characters wide from row 2.
            for (std::size_t i = 0; i < columns.size(); ++i)
                widest[i + 1] = static_cast<int>(text::Length(columns[i].texts[2]));
            SetupGridColumns(grid, 3, widest, {}, fixed, hidden);
        } else {
            SetupGridColumns(gsmDataRows, grid, {}, fixed, hidden);
        }
        EXPECT_EQ(grid.ColWidth(0), kAutoCharWidth + kAutoCellPadding) << "three rows: one digit";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int c = static_cast<int>(i) + 1;
            // A fixed-width column multiplies its caption's characters by another factor and gets
            // no padding; its long data text must have no influence.
            const int want = columns[i].chars < 0
                                 ? static_cast<int>(text::Length(columns[i].caption)) * kFixedCharWidth
                                 : columns[i].chars * kAutoCharWidth + kAutoCellPadding;
            EXPECT_EQ(grid.ColWidth(c), want) << columns[i].caption;
            EXPECT_EQ(grid.IsHiddenColumn(c), c == hidden.front()) << columns[i].caption;
        }
    }
}

TEST_F(RegisterGridsTest, SnapshotRecognisesEditedRows) {
    AddRows({Row(1, "1", D(2021, 5, 5), 2), Row(1, "2", D(2021, 5, 5), 3), Row(1, "", D(2021, 5, 5), 4)});
    Fill(fPrihod);
    // Without a snapshot nothing is marked.
    grid.SetCell(4, 2, "edited");
    // The cell was edited, but there is nothing to compare it with, so the row counts as
    // unchanged. The original number is put back below, before the snapshot is taken.
    EXPECT_EQ(MarkChangedRow(st, 2, grid), RowChange::Unchanged);
    EXPECT_FALSE(grid.RowChanged(2));
    grid.SetCell(4, 2, "Н-1");

    GridToStringMatrix(st, grid);
    // The snapshot is stored by columns, one list of data rows for each. The grid has 18 columns
    // and the row number is left out, which gives 17, with the key column last.
    ASSERT_EQ(st.MasGridOld.size(), 17u);
    EXPECT_EQ(st.MasGridOld.back(), (std::vector<std::string>{"", "1", "2"}));
    // The result is a position in the snapshot, counted from 0 without the header. Key "2" is at
    // position 2 there but in grid row 3.
    EXPECT_EQ(FindSnapshotRow(st, "2"), 2);
    EXPECT_EQ(FindSnapshotRow(st, "77"), -1);

    grid.SetCell(11, 2, "5,00000");
    EXPECT_EQ(MarkChangedRow(st, 2, grid), RowChange::Changed);
    EXPECT_TRUE(grid.RowChanged(2));
    EXPECT_EQ(grid.RowColor(2), clChangedRow);
    EXPECT_EQ(MarkChangedRow(st, 3, grid), RowChange::Unchanged);
    EXPECT_FALSE(grid.RowChanged(3));
    // An empty key makes the row new whatever its cells hold, although the snapshot contains that
    // row as well.
    EXPECT_EQ(MarkChangedRow(st, 1, grid), RowChange::New);
    EXPECT_EQ(grid.RowColor(1), clChangedRow);

    // Typing the old value back removes mark and colour.
    grid.SetCell(11, 2, "2,00000");
    // The result comes from comparing the row with the snapshot again, so an earlier mark does not
    // stick once the text matches.
    EXPECT_EQ(MarkChangedRow(st, 2, grid), RowChange::Unchanged);
    EXPECT_FALSE(grid.RowChanged(2));
    EXPECT_EQ(grid.RowColor(2), clNone);
}

TEST_F(RegisterGridsTest, ErrorLabelsHintsAndStatusTexts) {
    // The order must follow the tab numbers 0 to 4, because the index is passed to ErrGrid as the
    // tab.
    const char* words[] = {"прихода", "расхода", "возврата поставщикам", "возврата от покупателей", "брака"};
    for (int tab = 0; tab < 5; ++tab) {
        const std::string head = std::string("В таблице ") + words[tab] + " ";
        TErrLabel bad = ErrGrid(tab, 3);
        EXPECT_EQ(bad.Label.Text, head + "3 ошибок");
        EXPECT_EQ(bad.Label.Color, clRed);
        // The buttons are enabled only when there are errors to act on; with a count of 0 they are
        // switched off and the text turns black.
        EXPECT_TRUE(bad.ButtonsEnabled);
        TErrLabel good = ErrGrid(tab, 0);
        EXPECT_EQ(good.Label.Text, head + "нет ошибок");
        EXPECT_EQ(good.Label.Color, clBlack);
        EXPECT_FALSE(good.ButtonsEnabled);
    }

    grid.SetColCount(3);
    grid.SetRowCount(2);
    // Installed once, before the states are set in the loop, so the hint has to be worked out from
    // the cell's state when it is asked for.
    SetCellErrorHints(grid);
    // The label's text by the cell's state, and the hint the cell itself shows (errors only).
    struct Case {
        int state;
        const char* text;
        TColor color;
        const char* hint;
    } hints[] = {{0, "В ячейке нет ошибок", clNone, ""},
                 {-1, "В ячейке нет ошибок", clNone, ""},
                 {1, "Ошибка ввода", clRed, "Ошибка ввода"},
                 {2, "Ошибка отсутствия данных в базе", clRed, "Ошибка отсутствия данных в базе"},
                 {3, "Ошибка лицензии поставщика", clRed, "Ошибка лицензии поставщика"},
                 {4, "before", clLime, ""},
                 {5, "before", clLime, ""}};
    for (const auto& h : hints) {
        // The label starts with a text and colour of its own so that being left alone can be told
        // from being cleared. States 4 and 5 must not touch it, while 0 and -1 overwrite both.
        TGridLabel label{"before", clLime};
        grid.SetObject(1, 1, h.state);
        CellErrorHint(grid, 1, 1, label);
        EXPECT_EQ(label.Text, h.text) << h.state;
        EXPECT_EQ(label.Color, h.color) << h.state;
        EXPECT_EQ(grid.CellHint(1, 1), h.hint) << h.state;
    }

    EXPECT_EQ(StatusRowText(3, 10), "Строка 3 из 10");
    EXPECT_EQ(StatusKeyText(""), "Новая строка декларации");
    EXPECT_EQ(StatusKeyText("42"), "ID = 42");
    EXPECT_EQ(StatusDeletedText(1), "Удалено строк 1");
    EXPECT_EQ(StatusAddedText(2), "Добавлено строк 2");
    EXPECT_EQ(StatusChangedText(0), "Изменено строк 0");
}

TEST_F(RegisterGridsTest, EnableAllGridRowsFollowsDisplayedRows) {
    AddRows({Row(2, "1", D(2021, 5, 5), 1), Row(2, "2", D(2021, 5, 5), 1, &productB), Row(2, "3", D(2021, 5, 5), 1)});
    Fill(fRashod);
    grid.SetFilter(6, kEanA);
    // Disabling reaches the data rows that pass the filter. The filtered-out row, the header and
    // the footer keep their enabled state.
    EnableAllGridRows(grid, false);
    EXPECT_FALSE(grid.RowEnabled(1));
    EXPECT_TRUE(grid.RowEnabled(2));  // filtered out
    EXPECT_FALSE(grid.RowEnabled(3));
    EXPECT_TRUE(grid.RowEnabled(0));
    EXPECT_TRUE(grid.RowEnabled(grid.FooterRow()));
}

TEST_F(RegisterGridsTest, MovementBoxOfASaleRow) {
    // The product at the first division in the working quarter, out of date order, plus
    // rows the box must leave out.
    Add(Row(2, "1", EncodeDateTime(2021, 6, 1, 10, 30, 0), 3));
    Add(Row(1, "2", D(2021, 5, 5), 10));
    Add(Row(2, "3", D(2021, 4, 10), 2));
    Add(Row(7, "4", D(2021, 4, 20), 1.5L));
    Add(Row(1, "5", D(2021, 5, 5), 7, &productA, kKpp2));
    Add(Row(1, "6", D(2021, 5, 5), 7, &productB));
    Add(Row(1, "7", D(2021, 3, 5), 7));
    TDeclaration reportedLater = Row(1, "8", D(2021, 6, 30), 7);
    // The document date is still inside the quarter and the reporting date one day past it, so a
    // filter that looked at the document date alone would let this row in.
    reportedLater.RepDate = D(2021, 7, 1);
    Add(reportedLater);
    // The figures balance: 4 at the start, plus 10 + 1 + 1.5 = 12.5 in, less 5 + 0.5 + 1 + 0 = 6.5
    // out, leaves 10. The summary checked at the end shows these four numbers.
    auto* m = new TMove;
    m->dv.ost0 = 4;
    m->dv.prih = 10;
    m->dv.vozv_pokup = 1;
    m->dv.move_in = 1.5L;
    m->dv.rash = 5;
    m->dv.vozv_post = 0.5L;
    m->dv.brak = 1;
    m->dv.move_out = 0;
    m->dv.ost1 = 10;
    st.SLOborotKpp->Add(std::string(kKpp1) + kEanA, m);

    AddRows({Row(2, "1", D(2021, 6, 1), 3)});
    Fill(fRashod);
    TextGrid moves, summary;
    // Grid row 1 supplies the product and division to look up, and the two grids passed in receive
    // the list and the summary.
    EXPECT_EQ(ShowSaleMovement(st, grid, 1, moves, summary), "EAN 4600000000017 КПП 590101001");

    ASSERT_EQ(moves.ColCount(), 9);
    EXPECT_EQ(moves.Cell(2, 0), "Приход");
    EXPECT_EQ(moves.Cell(8, 0), "Перемещ.+");
    ASSERT_EQ(moves.RowCount(), 6);  // header, four rows, sums
    EXPECT_EQ(moves.Cell(1, 1), "10.04.2021");
    EXPECT_EQ(moves.Cell(3, 1), "2,00000");
    EXPECT_EQ(moves.Cell(1, 2), "20.04.2021");
    EXPECT_EQ(moves.Cell(8, 2), "1,50000");
    EXPECT_EQ(moves.Cell(1, 3), "05.05.2021");
    EXPECT_EQ(moves.Cell(2, 3), "10,00000");
    EXPECT_EQ(moves.Cell(3, 3), "");
    // The time of day appears only here because this row was entered with one; the rows dated at
    // midnight show the date alone.
    EXPECT_EQ(moves.Cell(1, 4), "01.06.2021 10:30:00");
    EXPECT_EQ(moves.Cell(0, 4), "4");
    EXPECT_EQ(moves.Cell(2, 5), "10,00000");
    // The sales of 2 and 3 from the first and last rows of the list.
    EXPECT_EQ(moves.Cell(3, 5), "5,00000");
    EXPECT_EQ(moves.Cell(4, 5), "0,00000");
    EXPECT_EQ(moves.Cell(8, 5), "1,50000");

    ASSERT_EQ(summary.ColCount(), 4);
    EXPECT_EQ(summary.Cell(0, 0), "Остаток Н.П.");
    EXPECT_EQ(summary.Cell(0, 1), "4,00000");
    EXPECT_EQ(summary.Cell(1, 1), "12,50000");
    EXPECT_EQ(summary.Cell(2, 1), "6,50000");
    EXPECT_EQ(summary.Cell(3, 1), "10,00000");

    // A product without movement shows zeros and an empty list.
    FillMovementRows(st, moves, kEanB, kKpp2);
    EXPECT_EQ(moves.RowCount(), 2);
    EXPECT_EQ(moves.Cell(2, 1), "0,00000");
    EXPECT_EQ(MovementSummary(st, kEanB, kKpp2), (std::array<long double, 4>{0, 0, 0, 0}));
}

} // namespace
