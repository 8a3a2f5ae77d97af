#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"
#include "register/RowChecks.h"
#include "register/WorkingYear.h"
#include "tests/register/EditorFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

constexpr int kPrihKey = 17;
constexpr int kRashKey = 13;

void Refuse(EditorOrg& o, const std::string& when) {
    o.Exec(o.Main(), "CREATE TRIGGER refuse " + when + " ON Declaration BEGIN SELECT RAISE(ABORT, 'отказ'); END");
}

// A new receipt with a product, a supplier and a quantity; its grid row.
int TypeReceipt(TMoveEditor& e, const std::string& ean, const std::string& qty) {
    const int r = e.AddRow();
    EXPECT_TRUE(e.SetCellText(4, r, "Н-9"));
    EXPECT_TRUE(e.SetCellText(6, r, kEdSalInn));
    EXPECT_TRUE(e.SetCellText(7, r, kEdSalKpp));
    EXPECT_TRUE(e.SetCellText(9, r, ean));
    EXPECT_TRUE(e.SetCellText(11, r, qty));
    return r;
}

} // namespace

TEST(MoveEditor, AFailedSaveLeavesTableGridAndMemoryAsTheyWere) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp1, kEdEanB, "6", "2021-04-21 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    ASSERT_TRUE(e.SetCellText(11, o.RowOf("1"), "5"));
    e.DeleteRow(o.RowOf("2"));
    const int added = TypeReceipt(e, kEdEanA, "3");
    ASSERT_EQ(e.CountNew(), 1);
    ASSERT_EQ(e.CountEdit(), 1);

    Refuse(o, "BEFORE INSERT");
    const std::string table = o.Table(), grid = EditorOrg::Picture(g), memory = o.Memory();
    const TSaveResult r = e.Save();
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.FailedRow, added);
    EXPECT_NE(o.msg.LastText().find("отказ"), std::string::npos) << o.msg.LastText();
    EXPECT_NE(o.msg.LastText().find("Строка 3"), std::string::npos) << "the failed row is named";
    EXPECT_EQ(o.Table(), table) << "the update and the delete before the failed insert are rolled back";
    EXPECT_EQ(EditorOrg::Picture(g), grid);
    EXPECT_EQ(o.Memory(), memory);
    EXPECT_EQ(o.st.SLDeclDel->Count(), 1);
    EXPECT_EQ(e.CountNew(), 1);
    EXPECT_EQ(e.CountEdit(), 1);

    o.Exec(o.Main(), "DROP TRIGGER refuse");
    ASSERT_TRUE(e.Save().Ok);
    EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, ReportDate, EAN13, Amount FROM Declaration ORDER BY PK"),
              "1|2021-04-20 00:00:00|4600000000017|5\n2|2021-06-30 00:00:00|4600000000017|3\n")
        << "the deleted key is free again for the insert after it";
    ASSERT_GE(o.RowOf("2"), 0) << "the new row is shown with its key";
    EXPECT_EQ(e.Current().Cell(9, o.RowOf("2")), kEdEanA);
    EXPECT_FALSE(RegisterGridModified(e.Current()));
    EXPECT_EQ(e.StatusPanel(3), "Удалено строк 0");
    EXPECT_EQ(e.StatusPanel(4), "Добавлено строк 0");
}

TEST(MoveEditor, RowsThatCannotBeStoredYetStayInTheGridOnEveryTab) {
    for (const int tab : {int(fPrihod), int(fRashod), int(fBrak)}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        EditorOrg o;
        TMoveEditor& e = o.Open();
        e.ChangeTab(tab);
        TextGrid& g = e.Current();
        const int noEan = e.AddRow();
        const int ean = LayoutOfTab(tab) == 0 ? 9 : 6;
        const int noKpp = e.AddRow();
        ASSERT_TRUE(e.SetCellText(ean, noKpp, kEdEanA));
        g.SetCell(3, noKpp, "");
        e.CheckErrSG(tab, g, "", noKpp, 3);
        const int stored = e.AddRow();
        ASSERT_TRUE(e.SetCellText(ean, stored, kEdEanB));
        ASSERT_TRUE(e.SetCellText(LayoutOfTab(tab) == 0 ? 11 : 8, stored, "1"));
        ASSERT_GE(noEan, 0);

        ASSERT_TRUE(e.Save().Ok);
        EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration"), "1");
        TextGrid& after = e.Current();
        ASSERT_EQ(after.DataRowCount(), 3);
        const int last = after.LastDataRow();
        EXPECT_EQ(after.Cell(ean, last), kEdEanA) << "the row without a division comes back";
        EXPECT_EQ(after.Cell(3, last), "");
        EXPECT_EQ(after.Cell(ean, last - 1), "");
        for (int r : {last - 1, last}) {
            EXPECT_TRUE(IsNewGridRow(after, r));
            EXPECT_EQ(after.RowColor(r), clChangedRow);
        }
        EXPECT_EQ(after.Object(ean, last - 1), csInput) << "the missing product is still marked";
        EXPECT_EQ(after.Object(3, last), csInput) << "and the missing division";
        EXPECT_EQ(e.CountNew(), 2);
        EXPECT_TRUE(RegisterGridModified(after));
    }
}

TEST(MoveEditor, SavingAnEditedSaleKeepsItsOldStampBalance) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-06-30 12:00:00");  // dated on the quarter's last day
    o.Decl("8", kEdKpp1, kEdEanA, "2", "2021-06-30 12:00:00");
    TMoveEditor& e = o.Open();
    e.ChangeTab(fRashod);
    const int r = o.RowOf("2");
    ASSERT_GE(r, 0);
    ASSERT_TRUE(e.SetCellText(8, r, "4"));
    ASSERT_TRUE(e.Save().Ok);
    EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, DeclType, DeclDate, Amount FROM Declaration WHERE PK > 1 ORDER BY PK"),
              "2|2|2021-06-30 12:00:00|4\n3|8|2021-06-30 12:00:00|2\n");
    ASSERT_EQ(o.st.SLOstOldAcz->Count(), 1);
    EXPECT_EQ(o.st.SLOstOldAcz->Objects(0)->Data.Value, 2);
    const TDeclaration* sale = nullptr;
    for (const auto& it : *o.st.SLAllDecl)
        if (it.Object->Data.pk == "2") sale = &it.Object->Data;
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->Ost->PK, "3");
    EXPECT_EQ(sale->Amount, 4);
}

TEST(MoveEditor, TypingAndPasteReachOnlyTheEditableCellsOfTheTab) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-04-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    const int stored = o.RowOf("1"), move = o.RowOf("2");
    ASSERT_GE(move, 0);
    struct Case {
        const char* name;
        int col, row;
        std::string text;
        bool accepted;
    } cases[] = {
        {"key column", kPrihKey, stored, "77", false},
        {"description (filled from the product)", 10, stored, "x", false},
        {"row number", 0, stored, "5", false},
        {"digits only", 6, stored, "77070838a3", false},
        {"a division that is not one of ours", 3, stored, "590109001", false},
        {"a date that is none", 5, stored, "31.02.2021", false},
        {"decimal", 11, stored, "1,5", true},
        {"a move row on the receipts tab", 11, move, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = g.Cell(c.col, c.row);
        EXPECT_EQ(e.Paste(c.col, c.row, c.text), c.accepted);
        EXPECT_EQ(g.Cell(c.col, c.row), c.accepted ? "1,50000" : before);
    }
    const int next = e.DeleteRow(move);
    EXPECT_TRUE(g.RowEnabled(move)) << "a move is not deleted from the receipts tab";
    EXPECT_EQ(next, move);
    EXPECT_EQ(o.st.SLDeclDel->Count(), 0);
}

TEST(MoveEditor, QuantityAndDecalitresFollowEachOtherByTheCapacity) {
    EditorOrg o;
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    const int a = TypeReceipt(e, kEdEanA, "3");
    EXPECT_EQ(g.Cell(12, a), "0,15000");
    ASSERT_TRUE(e.SetCellText(12, a, "1"));
    EXPECT_EQ(g.Cell(11, a), "20,00000");
    EXPECT_EQ(g.Object(12, a), csNone);

    const int z = TypeReceipt(e, kEdEanZ, "3");
    ASSERT_TRUE(e.SetCellText(12, z, "5"));
    EXPECT_EQ(g.Cell(11, z), "3,00000") << "no capacity: the quantity stays";
    EXPECT_EQ(g.Object(12, z), csInput);
}

TEST(MoveEditor, DeleteUndoAndSaveOfAStoredSaleWithItsOldStampRow) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-05-10 12:00:00");
    o.Decl("8", kEdKpp1, kEdEanA, "2", "2021-05-10 12:00:00");
    TMoveEditor& e = o.Open();
    e.ChangeTab(fRashod);
    TextGrid& g = e.Current();
    const int r = o.RowOf("2");
    e.DeleteRow(r);
    EXPECT_FALSE(g.RowEnabled(r));
    EXPECT_EQ(e.StatusPanel(3), "Удалено строк 2");
    EXPECT_FALSE(RegisterGridModified(g)) << "a greyed row alone is no change for the leave check";
    EXPECT_FALSE(AskSaveRegisterChanges(o.st, &e, o.msg));
    e.UndoDelete(r);
    EXPECT_TRUE(g.RowEnabled(r));
    EXPECT_EQ(o.st.SLDeclDel->Count(), 0) << "both the key and the old-stamp key are taken back";

    const int fresh = e.AddRow();
    EXPECT_EQ(e.CountNew(), 1);
    e.DeleteRow(fresh);
    EXPECT_EQ(e.CountNew(), 0);
    EXPECT_EQ(g.DataRowCount(), 1) << "an unsaved row is removed at once";

    e.DeleteRow(r);
    ASSERT_TRUE(e.Save().Ok);
    EXPECT_EQ(o.Rows(o.Main(), "SELECT PK FROM Declaration"), "1\n");
    EXPECT_EQ(o.st.SLOstOldAcz->Count(), 0);
    EXPECT_EQ(e.Current().DataRowCount(), 0);
}

TEST(MoveEditor, EditedCellsMarkTheRowUntilTheOldValueIsBack) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    const int r = o.RowOf("1");
    ASSERT_TRUE(e.SetCellText(4, r, "Н-2"));
    EXPECT_TRUE(g.RowChanged(r));
    EXPECT_EQ(e.StatusPanel(5), "Изменено строк 1");
    EXPECT_EQ(o.navLocks, 1);
    ASSERT_TRUE(e.SetCellText(4, r, "Н-1"));
    EXPECT_FALSE(g.RowChanged(r));
    EXPECT_EQ(e.StatusPanel(5), "Изменено строк 0");
    EXPECT_GE(o.navUnlocks, 1);
}

TEST(MoveEditor, ANewReceiptGetsTheQuarterDayAndItsMarksClearAsCellsAreFilled) {
    EditorOrg o;
    TMoveEditor& e = o.Open();
    e.SetWorkDate(EncodeDate(2021, 8, 2));
    TextGrid& g = e.Current();
    const int r = e.AddRow();
    EXPECT_EQ(g.Cell(5, r), "30.06.2021");
    EXPECT_EQ(g.Cell(3, r), kEdKpp1);
    EXPECT_EQ(g.Object(9, r), csInput);
    ASSERT_TRUE(e.SetCellText(9, r, kEdEanA));
    EXPECT_EQ(g.Object(9, r), csNone);
    EXPECT_EQ(g.Cell(15, r), kEdProdInn);
    EXPECT_EQ(g.Object(15, r), csNone);
    EXPECT_EQ(g.Object(6, r), csInput);
    ASSERT_TRUE(e.SetCellText(6, r, kEdSalInn));
    ASSERT_TRUE(e.SetCellText(7, r, kEdSalKpp));
    EXPECT_EQ(g.Cell(8, r), "Поставщик");
    EXPECT_EQ(g.Object(6, r), csNone);
    EXPECT_EQ(e.StatusPanel(4), "Добавлено строк 1");
}

TEST(MoveEditor, TheLastQuarterOfThePreviousYearIsReadOnly) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2020-11-20 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    EXPECT_TRUE(e.ToolbarState().Enabled[tbSave]);
    e.ChangeQuarter(0);
    ASSERT_TRUE(e.ReadOnlyQuarter());
    const TToolbarState s = e.ToolbarState();
    for (TToolButton b : {tbSave, tbImport, tbReplace, tbPast, tbAddR, tbDelR, tbDelAll, tbDupR, tbFirstErr,
                          tbLastErr, tbAutoRash, tbOst})
        EXPECT_FALSE(s.Enabled[b]) << b;
    EXPECT_EQ(s.Enabled[tbCopy], e.Current().DataRowCount() > 0);
    EXPECT_EQ(e.AddRow(), -1);
    const int r = e.Current().FirstDataRow();
    ASSERT_TRUE(e.Current().IsDataRow(r));
    EXPECT_FALSE(e.SetCellText(4, r, "x"));
}

TEST(MoveEditor, MovesOnTheReceiptsTabAreNoSupplierErrors) {
    EditorOrg o;
    o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-04-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    TextGrid queries(3, 2, 1, 1);
    o.Load();
    TMoveEditor e(o.st, o.Main(), o.Ref(), o.settings, o.clock, o.msg, nullptr);
    e.Hooks.CreateQueryGrid = [&queries] { return &queries; };
    e.FormCreate();
    TextGrid& g = e.Current();
    const int r = g.FirstDataRow();
    ASSERT_TRUE(g.IsDataRow(r));
    for (int c : {6, 7, 8}) EXPECT_EQ(g.Object(c, r), csNone) << c;
    EXPECT_EQ(o.st.SLErrPrih->Count(), 0);
    EXPECT_EQ(queries.DataRowCount(), 0);
    EXPECT_EQ(e.ErrLabel(fPrihod).Label.Text, "В таблице прихода нет ошибок");
}

// The tabs' fills ask the server for the products they miss, the sales among them while
// the other tabs fill: the request grid lists each product once, in the order of the tabs
// and, within a tab, of the rows' keys.
TEST(MoveEditor, RequestsOfEveryTabQueueInTheOrderOfTheTabs) {
    EditorOrg o;
    const std::string receipt = "4600000000046", sale = "4600000000053", toSupplier = "4600000000060",
                      fromBuyer = "4600000000077", writeOff = "4600000000084";
    o.Decl("2", kEdKpp1, sale, "1");
    o.Decl("1", kEdKpp1, receipt, "4", "2021-05-10 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("5", kEdKpp1, writeOff, "1");
    o.Decl("2", kEdKpp1, receipt, "1");  // asked for by the receipts already
    o.Decl("4", kEdKpp1, fromBuyer, "1");
    o.Decl("3", kEdKpp1, toSupplier, "1", "2021-05-10 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanA, "1");  // a known product asks nothing
    o.Decl("2", kEdKpp1, fromBuyer, "1");  // asked for by the sales before the returns from buyers
    TextGrid queries(3, 2, 1, 1);
    o.Load();
    TMoveEditor e(o.st, o.Main(), o.Ref(), o.settings, o.clock, o.msg, nullptr);
    e.Hooks.CreateQueryGrid = [&queries] { return &queries; };
    e.FormCreate();
    std::vector<std::string> asked;
    for (int r = queries.FirstDataRow(); r <= queries.LastDataRow(); ++r) {
        if (queries.Cell(1, r).empty()) continue;
        asked.push_back(queries.Cell(1, r));
        EXPECT_EQ(queries.Cell(2, r), kQueryPrepared);
    }
    const std::string p = kQueryEanPrefix;
    EXPECT_EQ(asked,
              (std::vector<std::string>{p + receipt, p + sale, p + fromBuyer, p + toSupplier, p + writeOff}));
    // The sales grid holds its rows in key order with their states, as the other tabs do.
    const TextGrid& sales = e.Grid(fRashod);
    ASSERT_EQ(sales.DataRowCount(), 4);
    std::vector<std::string> keys;
    for (int r = sales.FirstDataRow(); r <= sales.LastDataRow(); ++r) keys.push_back(sales.Cell(kRashKey, r));
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "4", "7", "8"}));
    EXPECT_EQ(sales.Object(6, sales.FirstDataRow()), csMissing);
    EXPECT_GT(o.st.SLErrRash->Count(), 0);
}

// A quarter of many rows opens as the start-up leaves it (its movements computed): the
// grids' fresh memory is faulted in on another thread while the editor computes them again,
// and the sales fill on a thread of their own while this one fills the other tabs. The
// sales grid and its errors are those of the tab filled alone.
TEST(MoveEditor, AQuarterOfManySalesFillsAsideAsTheTabAlone) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "90000", "2021-04-01 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp2, kEdEanB, "5", "2021-04-01 00:00:00", "7700000000", kEdSalKpp);  // unknown supplier
    // Sales of both divisions, of known products, of one the reference lacks and of one
    // whose stock runs out, with their times of day.
    o.Exec(o.Main(), R"(INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN,
        SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp)
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 36000)
        SELECT '2', printf('2021-%02d-%02d 00:00:00', 4 + i % 3, 1 + i % 28), CASE i % 3 WHEN 0 THEN '590102001'
        ELSE '590101001' END, 'Ч-' || (i / 7), printf('2021-%02d-%02d %02d:%02d:00', 4 + i % 3, 1 + i % 28, i % 24,
        i % 60), 'NULL', 'NULL', CASE WHEN i % 101 = 0 THEN '4600000000091' WHEN i % 3 = 0 THEN '4600000000024'
        ELSE '4600000000017' END, CAST(1 + i % 4 AS TEXT), 1, '', '1234567894', '500101001' FROM n)");
    o.Load();
    RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
    TextGrid queries(3, 2, 1, 1);
    TMoveEditor e(o.st, o.Main(), o.Ref(), o.settings, o.clock, o.msg, nullptr);
    e.Hooks.CreateQueryGrid = [&queries] { return &queries; };
    e.FormCreate();
    const TextGrid& sales = e.Grid(fRashod);
    ASSERT_EQ(sales.DataRowCount(), 36000);

    TextGrid alone;
    TStringList errors;
    TGridFillContext ctx(o.st);
    ctx.CreateQueryGrid = [&queries] { return &queries; };
    ctx.MarkMoveRows = true;
    FillRegisterGrid(ctx, errors, alone, *o.st.SLRash, *o.st.SLOborotKpp, fRashod);
    EXPECT_EQ(EditorOrg::Picture(sales), EditorOrg::Picture(alone));
    EXPECT_EQ(o.st.SLErrRash->Texts(), errors.Texts());
    EXPECT_GT(errors.Count(), 0);
    std::vector<std::string> asked;
    for (int r = queries.FirstDataRow(); r <= queries.LastDataRow(); ++r) asked.push_back(queries.Cell(1, r));
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::string(kQueryEanPrefix) + "4600000000091"), asked.end());
}

TEST(MoveEditor, MinusFilterShowsNegativeSales) {
    EditorOrg o;
    o.Decl("2", kEdKpp1, kEdEanA, "3");
    o.Decl("2", kEdKpp1, kEdEanA, "-2");
    TMoveEditor& e = o.Open();
    e.ChangeTab(fRashod);
    e.SelectFilter(8, "Минусы");
    TextGrid& g = e.Current();
    ASSERT_EQ(g.DisplayRowCount() - g.FixedRows() - g.FooterRows(), 1);
    EXPECT_EQ(g.Cell(kRashKey, g.RealRowIndex(g.FixedRows())), "2");
    e.SelectFilter(8, TextGrid::kClearFilter);
    EXPECT_EQ(g.DisplayRowCount() - g.FixedRows() - g.FooterRows(), 2);
}

TEST(MoveEditor, ADivisionChangeActsOnlyOnStoredEditableRows) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp1, kEdEanA, "5", "2021-04-03 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-04-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2020-11-20 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    const std::string table = o.Table();
    EXPECT_TRUE(e.CanMoveRowToDivision(o.RowOf("1")));

    struct Case {
        const char* What;
        std::function<int()> Row;
    };
    const std::vector<Case> refused = {
        {"a move row", [&] { return o.RowOf("3"); }},
        {"a row waiting for its deletion", [&] {
             e.DeleteRow(o.RowOf("2"));
             return o.RowOf("2");
         }},
        {"a row not stored yet", [&] { return e.AddRow(); }},
        {"the moves tab", [&] {
             e.ChangeTab(fMove);
             return e.Current().FirstDataRow();
         }},
        {"the read-only quarter", [&] {
             e.ChangeTab(fPrihod);
             e.ChangeQuarter(0);
             return o.RowOf("4");
         }},
    };
    for (const Case& c : refused) {
        const int row = c.Row();
        EXPECT_FALSE(e.CanMoveRowToDivision(row)) << c.What;
        EXPECT_FALSE(e.MoveRowToDivision(row, kEdKpp2)) << c.What;
        EXPECT_EQ(o.Table(), table) << c.What;
    }
    EXPECT_FALSE(o.msg.Saw("КПП заменено успешно"));
}

TEST(MoveEditor, ADivisionChangeSavesTheUnsavedWorkFirstOnlyWithConsent) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "4", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp1, kEdEanA, "5", "2021-04-03 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    ASSERT_TRUE(e.SetCellText(13, o.RowOf("1"), "ТД1"));  // an edit
    e.DeleteRow(o.RowOf("2"));                            // a deletion waiting for the save
    const int added = e.AddRow();                          // a new row without a product yet
    const std::string table = o.Table();
    const std::string picture = EditorOrg::Picture(g);

    // "Нет": nothing moves, nothing of the user's work is lost.
    o.msg.Answers = {2};
    EXPECT_FALSE(e.MoveRowToDivision(o.RowOf("1"), kEdKpp2));
    EXPECT_TRUE(o.msg.Saw("Перед заменой КПП изменения будут сохранены"));
    EXPECT_EQ(o.Table(), table);
    EXPECT_EQ(EditorOrg::Picture(g), picture);
    EXPECT_EQ(e.CountNew(), 1);
    EXPECT_EQ(e.CountDeleted(), 1);

    // "Да": the work is stored, the row moved, the unfinished new row still there.
    o.msg.Answers = {1};
    EXPECT_TRUE(e.MoveRowToDivision(o.RowOf("1"), kEdKpp2));
    EXPECT_EQ(o.Rows(o.Main(), "SELECT PK, SelfKPP, TM FROM Declaration ORDER BY PK"), "1|590102001|ТД1\n");
    EXPECT_EQ(g.Cell(3, o.RowOf("1")), kEdKpp2);
    EXPECT_EQ(o.RowOf("2"), -1);
    ASSERT_EQ(g.DataRowCount(), 2);
    EXPECT_TRUE(IsNewGridRow(g, g.LastDataRow()));
    EXPECT_EQ(g.Cell(3, g.LastDataRow()), kEdKpp1);
    EXPECT_EQ(e.CountNew(), 1);
    EXPECT_EQ(e.CountDeleted(), 0);
    EXPECT_TRUE(o.msg.Saw("КПП заменено успешно"));
    (void)added;

    // Edits left on another tab, which the save of the tab shown would not store: refused.
    o.Decl("2", kEdKpp1, kEdEanA, "1");
    o.Load();
    e.ChangeQuarter(-1);
    const int kept = o.RowOf("1");
    ASSERT_TRUE(e.SetCellText(13, kept, "ТД2"));
    e.ChangeTab(fRashod);
    ASSERT_TRUE(e.Current().IsDataRow(e.Current().FirstDataRow()));
    const std::string before = o.Table();
    o.msg.Log.clear();
    o.msg.Answers = {1};
    EXPECT_FALSE(e.MoveRowToDivision(e.Current().FirstDataRow(), kEdKpp2));
    EXPECT_TRUE(o.msg.Saw("сохраните изменения на других вкладках"));
    EXPECT_EQ(o.Table(), before);
    EXPECT_EQ(e.Grid(fPrihod).Cell(13, kept), "ТД2") << "the receipt's edit stays";
}

namespace {

// The moves tab's texts, row by row, without the row numbers.
std::vector<std::vector<std::string>> MovesTabTexts(TMoveEditor& e) {
    std::vector<std::vector<std::string>> out;
    const TextGrid& g = e.Grid(fMove);
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        out.emplace_back();
        for (int c = 1; c < g.ColCount(); ++c) out.back().push_back(g.Cell(c, r));
    }
    return out;
}

// The keys of the working quarter's moves out, in the loaded list's order.
std::vector<std::string> QuarterMoveOutKeys(const TProgramState& st) {
    std::vector<std::string> keys;
    for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
        const TDeclaration& d = st.SLAllDecl->Objects(i)->Data;
        if (d.TypeDecl == 6 && DayInPeriod(d.RepDate, st.CurDBeg, st.CurDEnd)) keys.push_back(d.pk.str());
    }
    return keys;
}

} // namespace

// The editor's open takes the quarter's moves out from the computation it starts with; the
// moves tab must list what a walk over every loaded row lists, in the same order.
TEST(MoveEditor, TheMovesTabListsTheQuarterMovesOutInTheOrderOfTheLoadedRows) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-01 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("6", kEdKpp2, kEdEanB, "1", "2021-04-05 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
    o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-05-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    o.Decl("7", kEdKpp2, kEdEanA, "2", "2021-05-03 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
    o.Decl("6", kEdKpp1, kEdEanA, "3", "2021-03-30 00:00:00", o.st.CurOrg.Inn, kEdKpp2);  // the quarter before
    o.Decl("6", kEdKpp1, kEdEanB, "4", "2021-06-30 23:00:00", o.st.CurOrg.Inn, kEdKpp2);  // its last day
    o.Decl("6", kEdKpp2, kEdEanA, "5", "2021-06-02 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
    TMoveEditor& e = o.Open();
    auto texts = [&] { return MovesTabTexts(e); };
    const auto opened = texts();
    ASSERT_EQ(opened.size(), 4u);
    // In the loaded list's order (the computation keeps it by division), each row once.
    const std::vector<std::string> keys = QuarterMoveOutKeys(o.st);
    ASSERT_EQ(keys.size(), opened.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(opened[i].back(), keys[i]) << i;
    // The tab filled on its own walks the loaded rows: the same rows, texts and order.
    e.ChangeTab(fMove);
    e.ShowDataGrid();
    EXPECT_EQ(texts(), opened);
}

// The moves tab of an editor that takes over movements computed before it (the start-up's,
// or those another editor's open handed on after its fills put the tab lists in key order)
// lists the quarter's moves out in the order of the loaded rows, as a walk over them does.
TEST(MoveEditor, TheMovesTabOfMovementsTakenOverListsTheMovesOutInTheOrderOfTheLoadedRows) {
    enum Before { Computed, EditorOpened };
    for (const Before before : {Computed, EditorOpened}) {
        SCOPED_TRACE(before == Computed ? "computed and handed over" : "handed over by another editor");
        EditorOrg o;
        o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-01 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("6", kEdKpp2, kEdEanB, "1", "2021-04-05 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
        o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-05-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
        o.Decl("6", kEdKpp1, kEdEanA, "3", "2021-03-30 00:00:00", o.st.CurOrg.Inn, kEdKpp2);  // the quarter before
        o.Decl("6", kEdKpp1, kEdEanB, "4", "2021-06-30 23:00:00", o.st.CurOrg.Inn, kEdKpp2);
        o.Decl("6", kEdKpp2, kEdEanA, "5", "2021-06-02 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
        o.Decl("1", kEdKpp2, kEdEanA, "6", "2021-06-03 00:00:00", kEdSalInn, kEdSalKpp);
        if (before == Computed) {
            o.Load();
            RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
            HandOverMovements(o.st);
        } else {
            o.Open();
        }
        TMoveEditor e(o.st, o.Main(), o.Ref(), o.settings, o.clock, o.msg, &o.bar);
        const std::uint64_t runs = o.st.MovementsBasis.Runs;
        e.FormCreate();
        ASSERT_EQ(o.st.MovementsBasis.Runs, runs) << "the movements were taken over";
        auto texts = [&] { return MovesTabTexts(e); };
        const auto opened = texts();
        const std::vector<std::string> keys = QuarterMoveOutKeys(o.st);
        ASSERT_EQ(keys.size(), 4u);
        ASSERT_EQ(opened.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(opened[i].back(), keys[i]) << i;
        e.ChangeTab(fMove);
        e.ShowDataGrid();
        EXPECT_EQ(texts(), opened);
    }
}

// Each row of the moves tab shows its move's date, divisions, product and quantity: moves
// of one day and of other days, of several products and quantities.
TEST(MoveEditor, TheMovesTabShowsEachMoveOutsTexts) {
    EditorOrg o;
    o.Decl("6", kEdKpp1, kEdEanA, "2", "2021-05-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    o.Decl("6", kEdKpp1, kEdEanB, "1,5", "2021-05-03 00:00:00", o.st.CurOrg.Inn, kEdKpp2);
    o.Decl("6", kEdKpp2, kEdEanA, "3", "2021-06-30 23:00:00", o.st.CurOrg.Inn, kEdKpp1);
    o.Decl("6", kEdKpp2, kEdEanB, "0,25", "2021-04-01 00:00:00", o.st.CurOrg.Inn, kEdKpp1);
    TMoveEditor& e = o.Open();
    const TextGrid& g = e.Grid(fMove);
    std::vector<const TDeclaration*> moves;
    for (int i = 0; i < o.st.SLAllDecl->Count(); ++i)
        if (o.st.SLAllDecl->Objects(i)->Data.TypeDecl == 6) moves.push_back(&o.st.SLAllDecl->Objects(i)->Data);
    ASSERT_EQ(g.DataRowCount(), 4);
    ASSERT_EQ(moves.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TDeclaration& d = *moves[static_cast<std::size_t>(i)];
        TextGrid amount;
        amount.SetFloat(0, 0, d.Amount);
        const std::vector<std::string> want = {DateToStr(d.DeclDate), d.SelfKpp.str(), d.sal->sKpp.str(),
                                               d.product->EAN13.str(), d.product->ProductNameF.str(),
                                               amount.Cell(0, 0), d.pk.str()};
        const int r = g.FirstDataRow() + i;
        for (int c = 1; c < g.ColCount(); ++c) EXPECT_EQ(g.Cell(c, r), want[static_cast<std::size_t>(c - 1)]) << c;
    }
}

// After a save of rows typed anew the grid's snapshot, against which the next edits are
// judged, is the grid as it shows the saved rows: a quantity typed back to what was saved
// leaves its row unchanged, one typed back to what was there before changes it.
TEST(MoveEditor, AfterASaveTheNextEditsAreJudgedAgainstWhatWasSaved) {
    struct Case {
        const char* name;
        int tab, col;
        std::vector<std::pair<std::string, std::string>> typed;  // key, quantity
    };
    const std::vector<Case> cases{
        {"a sale's quantity grown to a longer text", fRashod, 8, {{"2", "12,125"}}},
        {"a sale past its stock, the product's other sale marked again", fRashod, 8, {{"2", "9"}}},
        {"neighbouring sales, one shorter, one longer", fRashod, 8, {{"2", "1"}, {"4", "1000,5"}}},
        {"a receipt lowered below its sales", fPrihod, 11, {{"1", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOrg o;
        o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-05-10 12:00:00");
        o.Decl("1", kEdKpp1, kEdEanB, "1", "2021-04-03 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("2", kEdKpp1, kEdEanB, "4", "2021-05-11 12:00:00");
        o.Decl("2", kEdKpp1, kEdEanA, "2", "2021-05-12 12:00:00");
        TMoveEditor& e = o.Open();
        e.ChangeTab(c.tab);
        std::vector<std::string> before;
        for (const auto& [key, qty] : c.typed) {
            before.push_back(e.Current().Cell(c.col, o.RowOf(key)));
            ASSERT_TRUE(e.SetCellText(c.col, o.RowOf(key), qty));
        }
        ASSERT_TRUE(e.Save().Ok);
        const TextGrid& g = e.Current();
        GridSnapshot fresh;
        g.Snapshot(fresh);
        ASSERT_EQ(o.st.MasGridOld.Rows(), fresh.Rows());
        for (std::size_t col = 0; col < fresh.size(); ++col) EXPECT_EQ(o.st.MasGridOld[col], fresh[col]) << col;
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            const int r = o.RowOf(c.typed[i].first);
            const std::string saved = g.Cell(c.col, r);
            ASSERT_TRUE(e.SetCellText(c.col, r, before[i]));
            EXPECT_TRUE(g.RowChanged(r)) << c.typed[i].first;
            ASSERT_TRUE(e.SetCellText(c.col, r, saved));
            EXPECT_FALSE(g.RowChanged(r)) << c.typed[i].first;
        }
    }
}

// A save shows the quarter as a reload of it shows it: the rows written filled again from
// memory, a deleted row gone, an inserted row at the place of its key, the sales of a
// product whose balance crossed zero marked again, every tab's error list and label.
TEST(MoveEditor, TheViewAfterASaveIsTheQuarterReloaded) {
    struct Case {
        const char* name;
        int tab;
        std::function<void(EditorOrg&, TMoveEditor&)> edit;
        std::function<void(EditorOrg&)> more = {};  // rows stored besides the common ones
    };
    // A receipt (key 6) and a sale (key 7) of product A at the second division.
    const auto secondDivision = [](EditorOrg& o) {
        o.Decl("1", kEdKpp2, kEdEanA, "5", "2021-04-05 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("2", kEdKpp2, kEdEanA, "2", "2021-05-20 12:00:00");
    };
    const std::vector<Case> cases{
        {"a receipt lowered below the sales", fPrihod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(11, o.RowOf("1"), "1")); }},
        {"a receipt raised back", fPrihod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(11, o.RowOf("3"), "40")); }},
        {"a sale raised, another division typed", fRashod,
         [](EditorOrg& o, TMoveEditor& e) {
             ASSERT_TRUE(e.SetCellText(8, o.RowOf("2"), "9"));
             ASSERT_TRUE(e.SetCellText(3, o.RowOf("4"), kEdKpp2));
         }},
        {"a receipt deleted and one inserted", fPrihod,
         [](EditorOrg& o, TMoveEditor& e) {
             e.DeleteRow(o.RowOf("3"));
             TypeReceipt(e, kEdEanB, "2");
         }},
        // The typed row is taken off with the stored ones, and is not written: the reload
        // leaves it out.
        {"a receipt typed, then every row deleted", fPrihod,
         [](EditorOrg&, TMoveEditor& e) {
             TypeReceipt(e, kEdEanB, "2");
             e.DeleteAllRows();
         }},
        {"a sale deleted, rows typed", fRashod,
         [](EditorOrg& o, TMoveEditor& e) {
             e.DeleteRow(o.RowOf("5"));
             ASSERT_TRUE(e.SetCellText(8, o.RowOf("2"), "1"));
         }},
        // Stored rows typed anew and nothing else: only their products' movements change.
        {"a sale raised past the stock", fRashod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(8, o.RowOf("2"), "9")); }},
        {"a sale lowered, its product back above zero", fRashod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(8, o.RowOf("4"), "1")); }},
        {"sales of two divisions, one past its stock", fRashod,
         [](EditorOrg& o, TMoveEditor& e) {
             ASSERT_TRUE(e.SetCellText(8, o.RowOf("2"), "4"));
             ASSERT_TRUE(e.SetCellText(8, o.RowOf("7"), "8"));
         },
         secondDivision},
        {"a receipt of the second division lowered below its sales", fPrihod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(11, o.RowOf("6"), "1")); },
         secondDivision},
        {"a sale with an old-stamp balance typed anew", fRashod,
         [](EditorOrg& o, TMoveEditor& e) { ASSERT_TRUE(e.SetCellText(8, o.RowOf("5"), "6")); },
         [](EditorOrg& o) { o.Decl("8", kEdKpp1, kEdEanA, "2", "2021-05-12 12:00:00"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = [](EditorOrg& o, TMoveEditor& e) {
            std::string out;
            for (int t = 0; t < TMoveEditor::kTabCount; ++t) {
                out += "tab " + std::to_string(t) + "\n" + EditorOrg::Picture(e.Grid(t));
                if (t < fMove) {
                    out += e.ErrLabel(t).Label.Text + "\n";
                    std::vector<std::string> errs;
                    TStringList* lists[] = {o.st.SLErrPrih.get(), o.st.SLErrRash.get(), o.st.SLErrVPost.get(),
                                            o.st.SLErrVPok.get(), o.st.SLErrBrak.get()};
                    for (int i = 0; i < lists[t]->Count(); ++i) errs.push_back(lists[t]->Strings(i));
                    std::sort(errs.begin(), errs.end());
                    for (const std::string& s : errs) out += s + "\n";
                }
            }
            // What the computation left for the other screens: movements, balances, tab
            // lists and counters.
            for (const TMoveList* l : {o.st.SLOborotKpp.get(), o.st.SLOstatkiKpp.get()})
                for (const auto& m : *l) {
                    const TDvizenie& d = m.Object->dv;
                    for (long double v : {d.ost0, d.prih, d.rash, d.ost1, d.ostAM, m.Object->dv_dal.ost1})
                        out += m.Text + " " + std::to_string(static_cast<double>(v));
                    out += "\n";
                }
            for (const TRowList* l : {o.st.SLPrih.get(), o.st.SLRash.get(), o.st.SLVPost.get(), o.st.SLVPok.get(),
                                      o.st.SLBrak.get()}) {
                for (const auto& it : *l) out += it.Object->Data.pk.str() + " ";
                out += "\n";
            }
            for (int n : o.st.CountErr) out += std::to_string(n) + " ";
            return out + e.StatusPanel(3) + e.StatusPanel(4) + e.StatusPanel(5);
        };
        EditorOrg o;
        o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("2", kEdKpp1, kEdEanA, "3", "2021-05-10 12:00:00");
        o.Decl("1", kEdKpp1, kEdEanB, "1", "2021-04-03 00:00:00", kEdSalInn, kEdSalKpp);
        o.Decl("2", kEdKpp1, kEdEanB, "4", "2021-05-11 12:00:00");  // below zero from the start
        o.Decl("2", kEdKpp1, kEdEanA, "2", "2021-05-12 12:00:00");
        if (c.more) c.more(o);
        TMoveEditor& e = o.Open();
        e.ChangeTab(c.tab);
        c.edit(o, e);
        int notices = 0;
        o.st.Notice.Subscribe([&](TChange ch) { notices += ch == TChange::RegisterRows; });
        ASSERT_TRUE(e.Save().Ok);
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(RegisterGridModified(e.Current()));
        const std::string saved = picture(o, e), table = o.Table();
        e.ChangeQuarter(-1);
        EXPECT_EQ(picture(o, e), saved);
        EXPECT_EQ(o.Table(), table);
    }
}

namespace {

// Entries of a tab error list: text and state, in the list's order.
std::vector<std::pair<std::string, std::int64_t>> Entries(const TStringList& list) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& item : list) out.emplace_back(item.Text, item.Tag);
    return out;
}

// Twelve imported receipts, as a reader makes them: the rows share their product records
// (two known, one unknown), their supplier and their division texts (one of them no
// division of the organisation).
void ImportedReceipts(EditorOrg& o, TRowList& rows) {
    auto product = [&](const char* ean) {
        TProduction p;
        p.EAN13 = ean;
        GetRowProduction(o.st, o.Ref(), p);
        return Shared<TProduction>(p);
    };
    const Shared<TProduction> products[] = {product(kEdEanA), product(kEdEanB), product("4600000000048")};
    TSaler s;
    s.sInn = kEdSalInn;
    s.sKpp = kEdSalKpp;
    s.sName = "Поставщик";
    const Shared<TSaler> saler(s);
    const SharedText<9> divisions[] = {SharedText<9>(kEdKpp1), SharedText<9>("000000000"), SharedText<9>(kEdKpp2)};
    for (int i = 0; i < 12; ++i) {
        TDeclaration d;
        NullDecl(o.st, d);
        d.TypeDecl = 1;
        d.SelfKpp = divisions[i % 3 == 1 ? 1 : i % 5 == 0 ? 2 : 0];
        d.product = products[i % 3];
        d.sal = saler;
        d.DeclNum = "И-" + std::to_string(i);
        d.DeclDate = EncodeDate(2021, 4, 1 + i);
        d.RepDate = o.st.CurDEnd;
        d.Amount = 1 + i;
        rows.Add(d.product->EAN13.str(), new TDecl_Obj{d});
    }
}

// The tab's error list and count as a check of every grid row from scratch gives them.
void ExpectErrorsOfEveryRow(EditorOrg& o, TMoveEditor& e) {
    TextGrid& g = e.Current();
    TStringList fresh;
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) CollectRowErrors(0, fresh, g, r, *o.st.SLOborotKpp);
    const int rows = CountDistinctNames(fresh);
    EXPECT_EQ(Entries(*o.st.SLErrPrih), Entries(fresh));
    EXPECT_EQ(e.ErrLabel(fPrihod).Label.Text, ErrGrid(fPrihod, rows).Label.Text);
}

} // namespace

// Imported rows get the cells, marks and error entries a fill of each row alone gives, also
// where they share their records' texts; an edit of one of them afterwards changes that row
// alone.
TEST(MoveEditor, ImportedRowsAreFilledAsEachRowAloneAndEditedOneByOne) {
    EditorOrg o;
    o.Decl("1", "000000000", kEdEanA, "4", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp1, "4600000000048", "2", "2021-04-21 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("1", kEdKpp1, kEdEanB, "3", "2021-04-22 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    TRowList rows(true);
    ImportedReceipts(o, rows);
    const int first = g.LastDataRow() + 1;
    const auto before = Entries(*o.st.SLErrPrih);
    ASSERT_EQ(e.AppendImportedRows(rows), 12);
    EXPECT_EQ(e.CountNew(), 12);
    // The columns as wide as a measure of every row makes them: the key column by the
    // stored rows, the number column by the imported ones.
    std::vector<int> widths;
    for (int c = 0; c < g.ColCount(); ++c) widths.push_back(g.ColWidth(c));
    const TGridColumns cols = GridColumnsOfLayout(0);
    SetupGridColumns(gsmDataRows, g, cols.Sums, cols.Widths, cols.Hidden);
    for (int c = 0; c < g.ColCount(); ++c) EXPECT_EQ(g.ColWidth(c), widths[static_cast<std::size_t>(c)]) << c;

    TextGrid alone(g.ColCount(), first + 13, g.FixedCols(), g.FixedRows());
    TStringList aloneErrors;
    for (const auto& [text, tag] : before) aloneErrors.AddTag(text, tag);
    TGridFillContext ctx(o.st);
    ctx.FreshRows = true;
    for (int i = 0; i < rows.Count(); ++i) {
        TDeclaration d = rows.Objects(i)->Data;
        FillRegisterRow(ctx, aloneErrors, d, alone, first + i);
    }
    for (int i = 0; i < rows.Count(); ++i)
        for (int c = 1; c < g.ColCount(); ++c) {
            SCOPED_TRACE("row " + std::to_string(i) + " column " + std::to_string(c));
            EXPECT_EQ(g.Cell(c, first + i), alone.Cell(c, first + i));
            EXPECT_EQ(g.Object(c, first + i), alone.Object(c, first + i));
            EXPECT_EQ(g.CellColor(c, first + i), alone.CellColor(c, first + i));
            EXPECT_EQ(g.CellFontColor(c, first + i), alone.CellFontColor(c, first + i));
        }
    EXPECT_EQ(g.Object(3, first + 1), csInput) << "a division of no own division is an input error";
    EXPECT_EQ(g.Object(3, first), csNone);
    CountDistinctNames(aloneErrors);
    EXPECT_EQ(Entries(*o.st.SLErrPrih), Entries(aloneErrors));
    ExpectErrorsOfEveryRow(o, e);

    // Rows 0 and 3 show one product's texts: another product typed into row 3 is its own.
    const std::string nameA = g.Cell(10, first);
    ASSERT_EQ(g.Cell(10, first + 3), nameA);
    ASSERT_TRUE(e.SetCellText(9, first + 3, kEdEanB));
    EXPECT_EQ(g.Cell(10, first + 3), g.Cell(10, first + 1));
    EXPECT_NE(g.Cell(10, first + 3), nameA);
    EXPECT_EQ(g.Cell(10, first), nameA);
    EXPECT_EQ(g.Cell(10, first + 6), nameA);
    ASSERT_TRUE(e.SetCellText(3, first + 4, kEdKpp2));
    EXPECT_EQ(g.Cell(3, first + 4), kEdKpp2);
    EXPECT_EQ(g.Cell(3, first + 7), "000000000");
    EXPECT_EQ(g.Object(3, first + 7), csInput);
    ExpectErrorsOfEveryRow(o, e);
}

// An edited cell rebuilds its row's entries in the tab error list and the count, and
// leaves the entries of every other row, those whose numbers begin with its own too.
TEST(MoveEditor, AnEditedCellRebuildsTheEntriesOfItsRowAlone) {
    EditorOrg o;
    o.Decl("1", "000000000", kEdEanA, "4", "2021-04-20 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    TextGrid& g = e.Current();
    TRowList rows(true);
    ImportedReceipts(o, rows);
    ASSERT_EQ(e.AppendImportedRows(rows), 12);
    ASSERT_GE(g.LastDataRow(), 12) << "rows 1, 10, 11 and 12 are there";
    ExpectErrorsOfEveryRow(o, e);
    const struct {
        int col;
        const char* text;
        int row;
    } edits[] = {
        {3, kEdKpp1, 1},           // the error of row 1 goes
        {11, "0", 1},              // and another comes
        {3, kEdKpp2, 12},          // row 12 is in a division of the organisation again
        {9, kEdEanA, 10},          // row 10 names a known product
        {9, "4600000000048", 11},  // row 11 an unknown one
        {11, "5", 1},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE("column " + std::to_string(edit.col) + " of row " + std::to_string(edit.row));
        ASSERT_TRUE(e.SetCellText(edit.col, edit.row, edit.text));
        ExpectErrorsOfEveryRow(o, e);
    }
}
