#include <gtest/gtest.h>

#include "core/GridSearch.h"

using namespace dh;

namespace {

// Row numbers in fixed column 0, a key in the last column; a footer row.
//   row 1: "Водка"  "abc"     "1"
//   row 2: "вино"   "ABCabc"  "2"
//   row 3: "пиво"   "x"       "3"
void MakeGrid(TextGrid& g) {
    g.SetColCount(4);
    g.SetFixedCols(1);
    g.SetFixedRows(1);
    g.SetFooter(true);
    g.SetRowCount(5);
    g.SetHeaders({"№", "Наименование", "Код", "PK"});
    const char* rows[3][3] = {{"Водка", "abc", "1"}, {"вино", "ABCabc", "2"}, {"пиво", "x", "3"}};
    for (int r = 0; r < 3; ++r) {
        g.SetCell(0, r + 1, std::to_string(r + 1));
        for (int c = 0; c < 3; ++c) g.SetCell(c + 1, r + 1, rows[r][c]);
    }
}

// The editor's rule for the fixture: the key column is never editable.
bool NotKey(int col, int) { return col != 3; }

} // namespace

TEST(GridSearch, FindWalksRowsLeftToRightAndWrapsOnce) {
    TextGrid g;
    MakeGrid(g);
    struct Case {
        int col, row;
        const char* typed;
        TGridPos want;
    } cases[] = {
        {1, 1, "abc", {2, 1}},    // after the current cell, same row
        {2, 1, "abc", {2, 2}},    // the next row
        {2, 2, "abc", {2, 1}},    // wrapped round to the start
        {1, 1, "ВИНО", {1, 2}},   // case ignored, Cyrillic too
        {1, 1, "нет", {}},        // nowhere: nothing happens
        {1, 1, "Наимен", {}},     // the header is not searched
        {1, 1, "2", {3, 2}},      // the key column is an ordinary cell for find
        {1, 1, "в?но", {1, 2}},   // the grid's wildcards
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindNext(g, c.col, c.row, c.typed), c.want) << c.typed << " from " << c.col << "," << c.row;
    }
    // Filtered-out rows and hidden columns are not offered.
    g.SetFilter(1, "пиво");
    g.SetFilterActive(true);
    EXPECT_FALSE(FindNext(g, 1, 3, "abc").Found());
    g.SetFilterActive(false);
    g.HideColumn(2);
    EXPECT_FALSE(FindNext(g, 1, 1, "abc").Found());
}

TEST(GridSearch, ReplaceOnceChangesTheFirstOccurrenceAndMovesOn) {
    TextGrid g;
    MakeGrid(g);
    TGridReplace rep(g);
    rep.Editable = NotKey;
    std::vector<std::pair<int, int>> checked;
    rep.CellReplaced = [&](int c, int r) { checked.emplace_back(c, r); };

    // In the table, from the current cell itself; letter case of the occurrence ignored.
    auto res = rep.ReplaceOnce(2, 2, "abc", "Z", false);
    EXPECT_EQ(res.What, TGridReplace::Outcome::Replaced);
    EXPECT_EQ(g.Cell(2, 2), "Zabc");
    EXPECT_EQ(res.Current, (TGridPos{2, 1})) << "the next occurrence, after the wrap to the top";
    EXPECT_EQ(res.Message, "");
    EXPECT_EQ(checked, (std::vector<std::pair<int, int>>{{2, 2}}));

    // Equal texts: the warning, nothing changes.
    res = rep.ReplaceOnce(2, 1, "abc", "abc", false);
    EXPECT_EQ(res.What, TGridReplace::Outcome::SameText);
    EXPECT_EQ(res.Message, kReplaceSameText);
    EXPECT_EQ(g.Cell(2, 1), "abc");

    // Empty search text: nothing at all.
    EXPECT_EQ(rep.ReplaceOnce(2, 1, "", "q", false).What, TGridReplace::Outcome::Nothing);

    // Not anywhere: the scope's message.
    res = rep.ReplaceOnce(1, 1, "нет", "q", true);
    EXPECT_EQ(res.What, TGridReplace::Outcome::NotFound);
    EXPECT_EQ(res.Message, kReplaceNotFoundColumn);
    res = rep.ReplaceOnce(1, 1, "нет", "q", false);
    EXPECT_EQ(res.Message, kReplaceNotFoundTable);
}

TEST(GridSearch, ReplaceNeverTouchesFixedKeyOrFooterCells) {
    TextGrid g;
    MakeGrid(g);
    g.SetFooterSums({3});
    TGridReplace rep(g);
    rep.Editable = NotKey;
    // "1" stands in the row-number column and the key column of row 1 only.
    auto res = rep.ReplaceAll(1, 1, "1", "9", false);
    EXPECT_EQ(res.What, TGridReplace::Outcome::NotFound);
    EXPECT_EQ(g.Cell(0, 1), "1");
    EXPECT_EQ(g.Cell(3, 1), "1");
    res = rep.ReplaceAll(3, 1, "1", "9", true);
    EXPECT_EQ(res.What, TGridReplace::Outcome::NotFound);
    EXPECT_EQ(g.Cell(3, 1), "1");
    // The header row is fixed too.
    EXPECT_EQ(rep.ReplaceAll(1, 1, "Код", "K", false).What, TGridReplace::Outcome::NotFound);
    EXPECT_EQ(g.Cell(2, 0), "Код");
}

TEST(GridSearch, ReplaceAllEndsAndCoversTheWholeScope) {
    struct Case {
        const char* from;
        const char* to;
        bool inColumn;
        int curCol, curRow;
        int count;
        const char* cell21;
        const char* cell22;
        const char* cell12;
    } cases[] = {
        // The replacement holds the search text: one pass, then the end.
        {"abc", "abcabc", false, 1, 1, 3, "abcabc", "abcabcabcabc", "вино"},
        // Two occurrences in one cell: both go; rows above the current one count too.
        {"ABC", "-", false, 2, 3, 3, "-", "--", "вино"},
        // Only the current column.
        {"в", "W", true, 1, 1, 3, "abc", "ABCabc", "Wино"},
    };
    for (const Case& c : cases) {
        TextGrid g;
        MakeGrid(g);
        TGridReplace rep(g);
        rep.Editable = NotKey;
        int checks = 0;
        rep.CellReplaced = [&](int, int) { ++checks; };
        auto res = rep.ReplaceAll(c.curCol, c.curRow, c.from, c.to, c.inColumn);
        EXPECT_EQ(res.What, TGridReplace::Outcome::Replaced) << c.from;
        EXPECT_EQ(res.Count, c.count) << c.from;
        EXPECT_EQ(res.Message, ReplaceCountText(c.count));
        EXPECT_EQ(g.Cell(2, 1), c.cell21) << c.from;
        EXPECT_EQ(g.Cell(2, 2), c.cell22) << c.from;
        EXPECT_EQ(g.Cell(1, 2), c.cell12) << c.from;
        EXPECT_LE(checks, 3) << "each cell is checked once";
    }
    EXPECT_EQ(ReplaceCountText(4), "Произведено 4 замен");
}

TEST(GridSearch, ACellTheCallerRefusesCountsNoReplacement) {
    TextGrid g;
    MakeGrid(g);
    TGridReplace rep(g);
    rep.Editable = NotKey;
    // The caller stores the edits itself and refuses the name column.
    std::vector<std::pair<int, int>> stored;
    rep.WriteCell = [&](int c, int r, const std::string& t) {
        if (c == 1) return false;
        g.SetCell(c, r, t);
        stored.emplace_back(c, r);
        return true;
    };
    auto res = rep.ReplaceAll(1, 1, "в", "W", false);
    EXPECT_EQ(res.What, TGridReplace::Outcome::NotFound) << "every occurrence stands in the refused column";
    EXPECT_EQ(g.Cell(1, 2), "вино");
    res = rep.ReplaceAll(1, 1, "a", "b", false);
    EXPECT_EQ(res.Count, 3);
    EXPECT_EQ(g.Cell(2, 1), "bbc");
    EXPECT_EQ(g.Cell(2, 2), "bBCbbc");
    EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}}));
    EXPECT_EQ(rep.ReplaceOnce(0, 1, "Водка", "x", false).Count, 0);
    EXPECT_EQ(g.Cell(1, 1), "Водка");
}
