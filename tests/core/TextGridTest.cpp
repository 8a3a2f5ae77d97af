#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextGrid.h"

using namespace dh;

namespace {

// A register-like grid: "№", kind, KPP, quantity, key; one header row and a footer.
struct Fixture {
    TextGrid g{5, 1, 1, 1};
    Fixture(const std::vector<std::vector<std::string>>& rows) {
        g.SetHeaders({"№", "Код АП", "КПП", "Кол-во", "PK"});
        g.SetFooter(true);
        g.SetAutoNumber(true);
        g.SetFooterSums({3});
        for (const auto& r : rows) {
            int at = g.AddRow();
            for (std::size_t c = 0; c < r.size(); ++c) g.SetCell(static_cast<int>(c) + 1, at, r[c]);
        }
    }
};

const std::vector<std::vector<std::string>> kRows = {
    {"200", "770101001", "10,5", "1"},   // real row 1
    {"500", "770101002", "-2", "2"},     // 2
    {"200", "770101002", "3.25", "3"},   // 3
    {"261", "770101001", "-0,5", "4"},   // 4
};

std::vector<int> ShownReal(const TextGrid& g) {
    std::vector<int> out;
    for (int d = 0; d < g.DisplayRowCount(); ++d) out.push_back(g.RealRowIndex(d));
    return out;
}

struct RecordingObserver : GridObserver {
    std::vector<std::pair<int, int>> Cells;
    int Resets = 0;
    void GridCellChanged(int col, int row) override { Cells.emplace_back(col, row); }
    void GridReset() override { ++Resets; }
};

} // namespace

TEST(TextGrid, FiltersMapDisplayedToRealRowsAndBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> filters;
        std::vector<int> shownData;
    };
    const std::vector<Case> cases = {
        {"no condition", {}, {1, 2, 3, 4}},
        {"text", {{1, "200"}}, {1, 3}},
        {"two columns", {{1, "200"}, {2, "770101002"}}, {3}},
        {"below zero with either separator", {{3, "<0"}}, {2, 4}},
        {"at least a fraction", {{3, ">=3,25"}}, {1, 3}},
        {"not equal", {{1, "<>200"}}, {2, 4}},
        {"wildcard", {{2, "*002"}}, {2, 3}},
        {"nothing matches", {{1, "999"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(kRows);
        for (const auto& [col, cond] : c.filters) f.g.SetFilter(col, cond);
        f.g.SetFilterActive(true);
        std::vector<int> expected = {0};
        expected.insert(expected.end(), c.shownData.begin(), c.shownData.end());
        expected.push_back(f.g.FooterRow());
        EXPECT_EQ(ShownReal(f.g), expected);
        for (int d = 0; d < f.g.DisplayRowCount(); ++d) EXPECT_EQ(f.g.DisplRowIndex(f.g.RealRowIndex(d)), d);
        for (int real = 1; real <= 4; ++real) {
            bool shown = std::find(c.shownData.begin(), c.shownData.end(), real) != c.shownData.end();
            EXPECT_EQ(f.g.RowShown(real), shown) << "row " << real;
        }
        // The footer counts what is displayed, and numbers follow the display order.
        EXPECT_EQ(f.g.Cell(0, f.g.FooterRow()), std::to_string(c.shownData.size()));
        for (std::size_t i = 0; i < c.shownData.size(); ++i)
            EXPECT_EQ(f.g.Cell(0, c.shownData[i]), std::to_string(i + 1));
        // Switching the filter off shows every row again, the conditions stay for next time.
        f.g.SetFilterActive(false);
        EXPECT_EQ(f.g.DisplayRowCount(), 6);
        EXPECT_EQ(f.g.HasFilters(), !c.filters.empty());
    }
}

TEST(TextGrid, ConditionsCompareTextsAndNumbers) {
    struct Case {
        const char* cell;
        const char* cond;
        bool match;
    };
    const Case cases[] = {
        {"Водка", "водка", true},          // Cyrillic case folding
        {"Водка", "Водка ", false},
        {"ВОДКА ПШЕНИЧНАЯ", "*пшен*", true},
        {"abc", "a?c", true},
        {"abc", "a?", false},
        {"", "<0", false},                 // an empty cell is no number
        {"x", "<>5", true},
        {"-0,00001", "<0", true},
        {"0", "<0", false},
        {"1,5", "=1.5", true},
        {"Б", "<В", true},                 // text comparison when the operand is no number
        {"anything", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextGrid::MatchesCondition(c.cell, c.cond), c.match) << c.cell << " / " << c.cond;
}

TEST(TextGrid, RowsAddedUnderAFilterStayVisibleUntilItIsApplied) {
    Fixture f(kRows);
    f.g.SetFilter(1, "500");
    f.g.SetFilterActive(true);
    ASSERT_EQ(ShownReal(f.g), (std::vector<int>{0, 2, 5}));
    int added = f.g.AddRow();  // the editor focuses the row it just added
    EXPECT_EQ(added, 5);
    EXPECT_TRUE(f.g.RowShown(added));
    EXPECT_TRUE(f.g.RowShown(2));
    f.g.ApplyFilter();
    EXPECT_FALSE(f.g.RowShown(added));
}

TEST(TextGrid, HiddenColumnsStayAddressable) {
    Fixture f(kRows);
    f.g.HideColumn(2);
    EXPECT_TRUE(f.g.IsHiddenColumn(2));
    EXPECT_EQ(f.g.VisibleColumns(), (std::vector<int>{0, 1, 3, 4}));
    f.g.SetCell(2, 1, "770101009");
    f.g.SetObject(2, 1, 3);
    EXPECT_EQ(f.g.Cell(2, 1), "770101009");
    EXPECT_EQ(f.g.Object(2, 1), 3);
    // A condition on a hidden column still decides, and snapshots still carry the column.
    f.g.SetFilter(2, "770101002");
    f.g.SetFilterActive(true);
    EXPECT_EQ(ShownReal(f.g), (std::vector<int>{0, 2, 3, 5}));
    EXPECT_EQ(f.g.Snapshot()[1][0], "770101009");
    f.g.UnhideAllColumns();
    EXPECT_EQ(f.g.VisibleColumns().size(), 5u);
}

TEST(TextGrid, FooterStaysLastThroughInsertsAndDeletes) {
    Fixture f(kRows);
    f.g.SetCell(1, f.g.FooterRow(), "итог");
    auto footerIntact = [&] {
        EXPECT_EQ(f.g.FooterRow(), f.g.RowCount() - 1);
        EXPECT_EQ(f.g.Cell(1, f.g.FooterRow()), "итог");
        EXPECT_EQ(f.g.Cell(0, f.g.FooterRow()), std::to_string(f.g.DataRowCount()));
    };
    footerIntact();
    f.g.InsertRows(100, 2);  // past the end: lands before the footer
    footerIntact();
    EXPECT_EQ(f.g.DataRowCount(), 6);
    f.g.InsertRows(0, 1);  // into the header: lands after it
    EXPECT_EQ(f.g.Cell(1, 0), "Код АП");
    EXPECT_EQ(f.g.Cell(1, 2), "200");
    f.g.RemoveRows(f.g.FooterRow(), 1);  // the footer itself is never removed
    footerIntact();
    EXPECT_EQ(f.g.DataRowCount(), 7);
    f.g.RemoveRows(5, 100);
    footerIntact();
    EXPECT_EQ(f.g.DataRowCount(), 4);
    f.g.SetRowCount(10);
    footerIntact();
    f.g.SetRowCount(0);  // shrinks to header and footer
    EXPECT_EQ(f.g.RowCount(), 2);
    footerIntact();
    EXPECT_EQ(f.g.Cell(0, f.g.FooterRow()), "0");
    EXPECT_EQ(f.g.Cell(3, f.g.FooterRow()), "0,00000");
    EXPECT_EQ(f.g.Cell(1, 0), "Код АП");
}

TEST(TextGrid, FooterSumsTheDisplayedRows) {
    Fixture f(kRows);
    EXPECT_EQ(f.g.Cell(3, f.g.FooterRow()), "11,25000");
    f.g.SetFilter(3, "<0");
    f.g.SetFilterActive(true);
    EXPECT_EQ(f.g.Cell(3, f.g.FooterRow()), "-2,50000");
    f.g.SetCell(3, 2, "-1");
    EXPECT_EQ(f.g.Cell(3, f.g.FooterRow()), "-1,50000");
}

TEST(TextGrid, FloatsUseCommaAndFixedDecimals) {
    TextGrid g(3, 3, 1, 1);
    struct Case {
        long double v;
        int decimals;
        const char* text;
    };
    const Case cases[] = {{1.5L, 5, "1,50000"}, {-0.000001L, 5, "0,00000"}, {2.0L / 3, 5, "0,66667"},
                          {12345678.125L, 2, "12345678,12"}, {-3, 0, "-3"}};
    for (const Case& c : cases) {
        g.SetFloat(1, 1, c.v, c.decimals);
        EXPECT_EQ(g.Cell(1, 1), c.text);
    }
    g.SetCell(1, 1, " 2.5 ");
    EXPECT_EQ(g.Float(1, 1), 2.5L);
    g.SetCell(1, 1, "1,2,3");
    long double v = 7;
    EXPECT_FALSE(g.TryFloat(1, 1, v));
    EXPECT_EQ(g.Float(1, 1), 0);
    EXPECT_EQ(g.Float(9, 9), 0);  // outside the grid
}

TEST(TextGrid, SnapshotDetectsAChangeAndForgetsItWhenTypedBack) {
    Fixture f(kRows);
    GridMatrix snap = f.g.Snapshot();
    ASSERT_EQ(snap.size(), 4u);     // columns after the fixed one
    ASSERT_EQ(snap[0].size(), 4u);  // data rows, no header, no footer
    EXPECT_EQ(TextGrid::FindSnapshotRow(snap, "3"), 2);
    EXPECT_EQ(TextGrid::FindSnapshotRow(snap, "33"), -1);

    f.g.SetCell(3, 3, "4");
    EXPECT_EQ(f.g.MarkBySnapshot(snap, 3), RowChange::Changed);
    EXPECT_TRUE(f.g.RowChanged(3));
    EXPECT_EQ(f.g.RowColor(3), clChangedRow);

    f.g.SetCell(3, 3, "3.25");
    EXPECT_EQ(f.g.MarkBySnapshot(snap, 3), RowChange::Unchanged);
    EXPECT_FALSE(f.g.RowChanged(3));
    EXPECT_EQ(f.g.RowColor(3), clNone);

    // Rows keep their snapshot rows when the grid's order changes.
    f.g.SwapRows(1, 3);
    EXPECT_EQ(f.g.MarkBySnapshot(snap, 1), RowChange::Unchanged);
    EXPECT_EQ(f.g.MarkBySnapshot(snap, 3), RowChange::Unchanged);

    // A row without a stored key is new; one whose key the snapshot lacks is left alone.
    int added = f.g.AddRow();
    for (const char* key : {"", "  ", "null", "NULL"}) {
        f.g.SetCell(4, added, key);
        EXPECT_EQ(f.g.CompareWithSnapshot(snap, added), RowChange::New) << key;
    }
    EXPECT_EQ(f.g.MarkBySnapshot(snap, added), RowChange::New);
    EXPECT_EQ(f.g.RowColor(added), clChangedRow);
    f.g.SetCell(4, added, "77");
    EXPECT_EQ(f.g.CompareWithSnapshot(snap, added), RowChange::Unchanged);

    // Without a snapshot nothing is marked.
    f.g.SetCell(1, 2, "changed");
    EXPECT_EQ(f.g.MarkBySnapshot(GridMatrix{}, 2), RowChange::Unchanged);
    EXPECT_FALSE(f.g.RowChanged(2));
}

TEST(TextGrid, FilterValuesAreDistinctIgnoringCase) {
    TextGrid g(2, 1, 1, 1);
    for (const char* t : {"Пиво", "вино", "ПИВО", "", "Вино", "Абсент"}) g.SetCell(1, g.AddRow(), t);
    EXPECT_EQ(g.FilterValues(1), (std::vector<std::string>{"Очистить", "Абсент", "вино", "Пиво"}));
    g.SetFilterList(1, {"Очистить", "Минусы"});
    EXPECT_EQ(g.FilterValues(1), (std::vector<std::string>{"Очистить", "Минусы"}));
    EXPECT_TRUE(g.OffersFilter(1));
    EXPECT_FALSE(g.OffersFilter(0));
    g.SetFilterColumns({0});
    EXPECT_TRUE(g.OffersFilter(0));
}

TEST(TextGrid, ObserverHearsCellsAndOneResetPerBatch) {
    Fixture f(kRows);
    RecordingObserver obs;
    f.g.SetObserver(&obs);
    f.g.SetCell(3, 1, "1");
    // The footer's sum follows its column.
    EXPECT_EQ(obs.Cells, (std::vector<std::pair<int, int>>{{3, 1}, {3, f.g.FooterRow()}}));
    f.g.SetCell(3, 1, "1");  // same text: nothing to tell
    EXPECT_EQ(obs.Cells.size(), 2u);
    obs.Cells.clear();
    f.g.BeginUpdate();
    for (int i = 0; i < 10; ++i) f.g.SetCell(1, f.g.AddRow(), "x");
    f.g.HideColumn(2);
    EXPECT_EQ(obs.Resets, 0);
    f.g.EndUpdate();
    EXPECT_EQ(obs.Resets, 1);
    EXPECT_TRUE(obs.Cells.empty());
}

TEST(TextGrid, CellsCarryObjectsPayloadsAndCheckBoxes) {
    TextGrid g(3, 3, 1, 1);
    g.SetObject(1, 1, 5);
    g.SetCellColor(1, 1, clRed, clWhite);
    g.SetData(2, 1, std::make_shared<std::string>("товар"));
    g.AddCheckBox(0, 1, true);
    g.SetRowEnabled(1, false);
    EXPECT_EQ(g.Object(1, 1), 5);
    EXPECT_EQ(g.CellColor(1, 1), clRed);
    EXPECT_EQ(g.CellFontColor(1, 1), clWhite);
    EXPECT_EQ(*g.DataAs<std::string>(2, 1), "товар");
    EXPECT_TRUE(g.IsChecked(0, 1));
    g.SetChecked(0, 1, false);
    EXPECT_TRUE(g.HasCheckBox(0, 1));
    EXPECT_FALSE(g.IsChecked(0, 1));
    EXPECT_FALSE(g.RowEnabled(1));
    // Everything travels with its row.
    g.InsertRows(1, 1);
    EXPECT_EQ(g.Object(1, 2), 5);
    EXPECT_EQ(*g.DataAs<std::string>(2, 2), "товар");
    EXPECT_FALSE(g.RowEnabled(2));
    EXPECT_TRUE(g.RowEnabled(1));
    // Reads outside the grid are empty, writes outside are ignored.
    g.SetCell(7, 7, "x");
    EXPECT_EQ(g.Cell(7, 7), "");
    EXPECT_EQ(g.Object(-1, 0), 0);
    g.ClearNormalCells();
    EXPECT_EQ(g.Object(1, 2), 0);
    EXPECT_TRUE(g.HasCheckBox(0, 2));  // fixed column kept
}

TEST(TextGrid, MergedCellsAreFoundFromEveryCellTheyCoverAndTravelWithTheirRow) {
    TextGrid g(6, 6, 1, 2);
    g.MergeCells(0, 0, 1, 2);  // a caption over both header rows
    g.MergeCells(1, 0, 4, 1);  // a group caption over four columns
    g.MergeCells(2, 3, 3, 1);  // a group row's caption
    struct Case {
        int col, row;
        GridSpan span;
    } cases[] = {
        {0, 1, {0, 0, 0, 1}}, {4, 0, {1, 0, 4, 0}}, {5, 0, {5, 0, 5, 0}}, {1, 1, {1, 1, 1, 1}},
        {2, 3, {2, 3, 4, 3}}, {4, 3, {2, 3, 4, 3}}, {1, 3, {1, 3, 1, 3}}, {2, 4, {2, 4, 2, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(g.SpanAt(c.col, c.row), c.span) << c.col << "," << c.row;
    EXPECT_TRUE(g.IsMerged(3, 3));
    EXPECT_EQ(g.Merges(), (std::vector<GridSpan>{{0, 0, 0, 1}, {1, 0, 4, 0}, {2, 3, 4, 3}}));
    EXPECT_EQ(g.Merges(2), (std::vector<GridSpan>{{2, 3, 4, 3}}));

    // The merge moves with its row through inserts, swaps and removals, and goes with it.
    g.InsertRows(2, 2);
    EXPECT_EQ(g.SpanAt(3, 5), (GridSpan{2, 5, 4, 5}));
    EXPECT_FALSE(g.IsMerged(3, 3));
    g.SwapRows(5, 2);
    EXPECT_EQ(g.SpanAt(4, 2), (GridSpan{2, 2, 4, 2}));
    g.RemoveRows(2, 1);
    EXPECT_EQ(g.Merges(g.FixedRows()), std::vector<GridSpan>{});

    // Cut to the grid; a single cell undoes it; Clear forgets every merge.
    g.MergeCells(3, 3, 10, 1);
    EXPECT_EQ(g.SpanAt(5, 3), (GridSpan{3, 3, 5, 3}));
    g.SplitCells(3, 3);
    EXPECT_FALSE(g.IsMerged(5, 3));
    g.Clear();
    EXPECT_TRUE(g.Merges().empty());
    EXPECT_FALSE(g.IsMerged(0, 1));
}

TEST(TextGrid, BoldRowsAndAlignmentTravelWithTheirRowAndTellTheView) {
    TextGrid g(4, 4, 1, 1);
    RecordingObserver obs;
    g.SetObserver(&obs);
    g.SetRowBold(2, true);
    EXPECT_EQ(obs.Cells.size(), 4u);  // every cell of the row is drawn again
    g.SetRowBold(2, true);
    EXPECT_EQ(obs.Cells.size(), 4u);  // no change, no notice
    g.SetAlignment(1, 2, CellAlign::Right);
    EXPECT_EQ(obs.Cells.back(), (std::pair<int, int>{1, 2}));
    g.InsertRows(1, 1);
    EXPECT_TRUE(g.RowBold(3));
    EXPECT_FALSE(g.RowBold(2));
    EXPECT_EQ(g.Alignment(1, 3), CellAlign::Right);
    EXPECT_EQ(g.Alignment(2, 3), CellAlign::Default);
    EXPECT_FALSE(g.RowBold(-1));
    g.SetObserver(nullptr);
    g.Clear();
    EXPECT_FALSE(g.RowBold(3));
}

TEST(TextGrid, HintsShowTheCellTextOrTheScreensOwnText) {
    TextGrid g(3, 3, 1, 1);
    g.SetCell(1, 0, "Наименование");
    g.SetCell(1, 1, "Водка \"Пшеничная\" 40% объем 0,5");
    EXPECT_EQ(g.CellHint(1, 1), "");  // off by default
    g.SetCellHints(true);
    EXPECT_EQ(g.CellHint(1, 1), "Водка \"Пшеничная\" 40% объем 0,5");
    EXPECT_EQ(g.CellHint(2, 1), "");  // an empty cell has none
    EXPECT_EQ(g.CellHint(1, 0), "");  // nor has the header
    EXPECT_EQ(g.CellHint(5, 5), "");
    g.HintSource = [](int col, int row) { return col == 2 ? "ячейка " + std::to_string(row) : std::string(); };
    EXPECT_EQ(g.CellHint(2, 2), "ячейка 2");
    EXPECT_EQ(g.CellHint(1, 1), "");  // the screen's own hints replace the texts
}

// TextView gives what a cell holds and nothing the grid makes when shown: the row number
// and the footer's count and sum come from Cell only.
TEST(TextGrid, TextViewHoldsTheStoredTextOnly) {
    Fixture f(kRows);
    const int first = f.g.FirstDataRow(), footer = f.g.FooterRow();
    struct Case {
        int col, row;
        std::string cell, view;
    };
    const Case cases[] = {
        {2, first, "770101001", "770101001"},
        {3, first + 2, "3.25", "3.25"},
        {0, first, "1", ""},
        {0, footer, "4", ""},
        {0, 0, "№", "№"},
        {9, first, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.g.Cell(c.col, c.row), c.cell) << c.col << "," << c.row;
        EXPECT_EQ(f.g.TextView(c.col, c.row), c.view) << c.col << "," << c.row;
    }
    EXPECT_NE(f.g.Cell(3, footer), "");
    EXPECT_EQ(f.g.TextView(3, footer), "");
}

TEST(TextGrid, CompactSnapshotAnswersAsTheMatrixDoes) {
    std::vector<std::vector<std::string>> rows = kRows;
    rows.push_back({"", "", "", "3"});  // a second row of key 3: the first one counts
    rows.push_back({"200", "770101001", "", ""});  // a new row
    Fixture f(rows);
    const GridMatrix matrix = f.g.Snapshot();
    GridSnapshot snap;
    f.g.Snapshot(snap);
    ASSERT_EQ(snap.size(), matrix.size());
    EXPECT_EQ(snap.Rows(), matrix[0].size());
    for (std::size_t c = 0; c < matrix.size(); ++c) EXPECT_EQ(snap[c], matrix[c]) << c;
    EXPECT_EQ(snap.back(), matrix.back());
    for (const char* key : {"1", "3", "4", "", "33"})
        EXPECT_EQ(snap.FindRow(key), TextGrid::FindSnapshotRow(matrix, key)) << key;

    // Edits are judged the same way against either.
    struct Edit {
        int col, row;
        std::string text;
    };
    const Edit edits[] = {{3, 3, "4"}, {3, 3, "3.25"}, {1, 2, ""}, {4, 1, "2"}, {4, 6, "null"}, {4, 6, "77"}};
    for (const Edit& e : edits) {
        f.g.SetCell(e.col, e.row, e.text);
        for (int r = f.g.FirstDataRow(); r <= f.g.LastDataRow(); ++r)
            EXPECT_EQ(f.g.CompareWithSnapshot(snap, r), f.g.CompareWithSnapshot(matrix, r)) << e.text << " row " << r;
    }
    // A copy finds its keys in its own texts; a snapshot taken again replaces the old one.
    GridSnapshot copy = snap;
    snap.clear();
    EXPECT_TRUE(snap.empty());
    EXPECT_EQ(copy.FindRow("4"), 3);
    f.g.RemoveRows(1, 2);
    f.g.Snapshot(copy);
    EXPECT_EQ(copy.Rows(), 4u);
    EXPECT_EQ(copy.FindRow("1"), -1);
    EXPECT_EQ(copy.FindRow("3"), 0);
    EXPECT_EQ(f.g.MarkBySnapshot(GridSnapshot{}, 1), RowChange::Unchanged);
}

// A snapshot written over in the rows that changed holds what a snapshot taken anew holds,
// whether the rows' texts kept their lengths, grew or shrank, and wherever the rows lie.
TEST(TextGrid, ASnapshotWrittenOverInTheChangedRowsIsTheGridsSnapshot) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> edits;  // real row, its new quantity text
        std::vector<int> listed;                         // besides the rows edited
    };
    const std::vector<Case> cases{
        {"texts of the same lengths", {{2, "-3"}, {4, "-0,7"}}, {}},
        {"a text grown in the first row", {{1, "1234567,5"}}, {}},
        {"a text shrunk in the last row", {{6, "7"}}, {}},
        {"neighbouring rows grown and shrunk", {{2, "-20000,125"}, {3, "3"}, {4, ""}}, {}},
        {"a row shrunk, rows further on grown", {{1, "1"}, {3, "3"}, {5, "123456789,125"}}, {}},
        {"a row grown, rows further on shrunk", {{2, "12345678,5"}, {5, "1"}, {6, ""}}, {}},
        {"rows listed twice and out of order, one unchanged", {{5, "12,75"}, {2, "8"}}, {5, 3, 2}},
        {"nothing changed", {}, {1, 6}},
    };
    const std::vector<std::vector<std::string>> rows{
        {"200", "770101001", "10,5", "1"}, {"500", "770101002", "-2", "2"}, {"200", "770101002", "3.25", "3"},
        {"261", "770101001", "-0,5", "4"}, {"200", "770101003", "", "5"},   {"500", "770101001", "1", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(rows);
        GridSnapshot snap;
        f.g.Snapshot(snap);
        ASSERT_EQ(snap.FindRow("4"), 3);  // the key index, made before the rows change
        std::vector<int> listed = c.listed;
        for (const auto& [row, text] : c.edits) {
            f.g.SetCell(3, row, text);
            listed.push_back(row);
        }
        ASSERT_TRUE(f.g.SnapshotRows(snap, listed));
        GridSnapshot fresh;
        f.g.Snapshot(fresh);
        ASSERT_EQ(snap.size(), fresh.size());
        ASSERT_EQ(snap.Rows(), fresh.Rows());
        for (std::size_t col = 0; col < fresh.size(); ++col) EXPECT_EQ(snap[col], fresh[col]) << col;
        for (const char* key : {"1", "2", "4", "6", "7"}) EXPECT_EQ(snap.FindRow(key), fresh.FindRow(key)) << key;
        for (int r = f.g.FirstDataRow(); r <= f.g.LastDataRow(); ++r)
            EXPECT_EQ(f.g.CompareWithSnapshot(snap, r), RowChange::Unchanged) << r;
    }

    // Not a snapshot of these rows: left as it is, for the caller to take the snapshot anew.
    Fixture f(rows);
    GridSnapshot snap;
    f.g.Snapshot(snap);
    const std::vector<std::string> before = snap[2];
    f.g.SetCell(3, 2, "99999");
    f.g.SetCell(4, 3, "33");  // a row that now has another key
    EXPECT_FALSE(f.g.SnapshotRows(snap, {2, 3}));
    EXPECT_FALSE(f.g.SnapshotRows(snap, {2, 0}));   // the header row
    EXPECT_FALSE(f.g.SnapshotRows(snap, {2, 7}));   // the footer row
    f.g.AddRow();
    EXPECT_FALSE(f.g.SnapshotRows(snap, {2}));      // a row more than the snapshot holds
    EXPECT_EQ(snap[2], before);
    GridSnapshot none;
    EXPECT_FALSE(f.g.SnapshotRows(none, {2}));
}

TEST(TextGrid, CellsOfTheSameLongTextKeepTheirOwnTexts) {
    const std::string name = "Водка особая \"Пшеничная\" объем 0,5 л.";
    TextGrid g(3, 1, 1, 1);
    for (int i = 0; i < 50; ++i) {
        const int r = g.AddRow();
        g.SetCell(1, r, name);
        g.SetCells(r, 2, std::vector<std::string>{name + " " + std::to_string(i % 3)});
    }
    g.SetCell(1, 7, name + "!");
    g.SetCell(2, 8, "short");
    for (int r = 1; r <= 50; ++r) {
        EXPECT_EQ(g.Cell(1, r), r == 7 ? name + "!" : name) << r;
        EXPECT_EQ(g.Cell(2, r), r == 8 ? "short" : name + " " + std::to_string((r - 1) % 3)) << r;
    }
    // Rewritten texts pile up until the arena is compacted; the cells keep theirs.
    for (int i = 0; i < 120000; ++i) g.SetCell(1, 9, name + " " + std::to_string(i));
    EXPECT_EQ(g.Cell(1, 9), name + " 119999");
    EXPECT_EQ(g.Cell(1, 10), name);
    EXPECT_EQ(g.Cell(2, 11), name + " 1");
    g.Clear();
    g.SetRowCount(3);
    g.SetCell(1, 1, name);
    g.SetCell(1, 2, name);
    EXPECT_EQ(g.Cell(1, 1), name);
    EXPECT_EQ(g.Cell(1, 2), name);
}
