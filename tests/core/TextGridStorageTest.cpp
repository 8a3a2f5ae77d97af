#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TextGrid.h"

using namespace dh;

// What the compact cell storage must keep exactly as a plain table of cells would.
TEST(TextGridStorage, ObjectsOfAnySizeAndTextsOfAnyLengthComeBackUnchanged) {
    TextGrid g(4, 3, 1, 1);
    const std::int64_t objects[] = {0, 1, -1, 127, -127, -128, 128, 6, 1LL << 40, -(1LL << 40)};
    for (std::int64_t o : objects) {
        g.SetObject(2, 1, o);
        EXPECT_EQ(g.Object(2, 1), o);
    }
    const std::string big(3u << 20, 'x');  // longer than one chunk of the arena
    const std::string cyr = "Водка;  40%; объем 0,5л.";
    g.SetCell(1, 1, cyr);
    g.SetCell(2, 2, big);
    g.SetCell(3, 2, "после");
    EXPECT_EQ(g.Cell(1, 1), cyr);
    EXPECT_EQ(g.Cell(2, 2), big);
    EXPECT_EQ(g.Cell(3, 2), "после");
    EXPECT_EQ(g.Object(2, 1), -(1LL << 40)) << "texts leave the objects alone";
    EXPECT_EQ(g.CellAt(1, 1).Text, cyr);
    EXPECT_EQ(g.CellAt(2, 1).Object, -(1LL << 40));
}

TEST(TextGridStorage, ManyRewritesAndRemovedRowsKeepEveryOtherText) {
    TextGrid g(3, 1, 1, 1);
    g.SetHeaders({"№", "A", "B"});
    for (int i = 0; i < 2000; ++i) {
        const int r = g.AddRow();
        g.SetCell(1, r, "строка " + std::to_string(i));
        g.SetCell(2, r, std::string(100, static_cast<char>('a' + i % 26)));
    }
    // Enough rewrites for the arena to give back the replaced texts several times.
    for (int round = 0; round < 40; ++round)
        for (int r = 1; r <= 2000; r += 3) g.SetCell(2, r, std::to_string(round) + std::string(200, 'z'));
    g.RemoveRows(1, 1000);
    ASSERT_EQ(g.DataRowCount(), 1000);
    EXPECT_EQ(g.Cell(1, 0), "A");
    for (int r = 1; r <= 1000; ++r) {
        const int i = r + 999;
        ASSERT_EQ(g.Cell(1, r), "строка " + std::to_string(i));
        const std::string want = (i + 1) % 3 == 1 ? "39" + std::string(200, 'z')
                                                  : std::string(100, static_cast<char>('a' + i % 26));
        ASSERT_EQ(g.Cell(2, r), want) << r;
    }
    g.SetColCount(2);
    g.SetColCount(4);
    EXPECT_EQ(g.Cell(1, 1), "строка 1000");
    EXPECT_EQ(g.Cell(2, 1), "") << "a column dropped and added again is empty";
}

TEST(TextGridStorage, ReadsStayValidForTheRingsLength) {
    TextGrid g(2, 3, 1, 1);
    g.SetCell(1, 1, "первая строка сетки");
    g.SetCell(1, 2, "вторая строка сетки");
    const std::string& first = g.Cell(1, 1);
    for (int i = 0; i < TextGrid::kReadRing - 2; ++i) (void)g.Cell(1, 2);
    EXPECT_EQ(first, "первая строка сетки");
    EXPECT_EQ(g.Cell(1, 1), g.Cell(1, 1));
    EXPECT_NE(g.Cell(1, 1), g.Cell(1, 2));
}

namespace {
class CountingObserver : public GridObserver {
public:
    void GridCellChanged(int col, int row) override { cells.push_back(std::to_string(col) + "," + std::to_string(row)); }
    void GridReset() override { ++resets; }
    std::vector<std::string> cells;
    int resets = 0;
};
}  // namespace

TEST(TextGridStorage, RowWriteIsCellWritesOneByOne) {
    TextGrid a(4, 3, 1, 1), b(4, 3, 1, 1);
    CountingObserver seenA, seenB;
    a.SetObserver(&seenA);
    b.SetObserver(&seenB);
    const std::vector<std::vector<std::string>> rounds = {
        {"один", std::string(300, 'y'), "3", "too many"}, {"один", "", "три"}, {"", ""}};
    for (const auto& texts : rounds) {
        a.SetCells(1, 1, texts);
        for (std::size_t i = 0; i < texts.size(); ++i) b.SetCell(1 + static_cast<int>(i), 1, texts[i]);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.Cell(c, 1), b.Cell(c, 1)) << "column " << c;
    }
    EXPECT_EQ(seenA.cells, seenB.cells) << "the same cells are reported changed";
    a.SetCells(2, 0, {});
    a.SetCells(5, 1, rounds[0]);  // outside the grid: nothing happens
    a.SetCells(2, 3, rounds[0]);  // only the last column is there
    EXPECT_EQ(a.Cell(3, 2), "один");
    EXPECT_EQ(a.Cell(2, 2), "");
}

// A row written from views of texts held elsewhere is the row written from strings: the
// same cells and the same cells reported, the texts copied (the views' texts may go).
TEST(TextGridStorage, RowWriteFromViewsIsRowWriteFromStrings) {
    TextGrid a(4, 3, 1, 1), b(4, 3, 1, 1);
    CountingObserver seenA, seenB;
    a.SetObserver(&seenA);
    b.SetObserver(&seenB);
    const std::vector<std::vector<std::string>> rounds = {
        {"один", std::string(300, 'y'), "3", "too many"}, {"один", "", "три"}, {"", ""}};
    for (const auto& texts : rounds) {
        std::vector<std::string> held = texts;
        const std::vector<std::string_view> views(held.begin(), held.end());
        a.SetCellViews(1, 1, views);
        b.SetCells(1, 1, texts);
        for (std::string& t : held) t.assign(t.size(), '#');
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.Cell(c, 1), b.Cell(c, 1)) << "column " << c;
    }
    EXPECT_EQ(seenA.cells, seenB.cells);
    const std::vector<std::string_view> one = {"один"};
    a.SetCellViews(5, 1, one);  // outside the grid: nothing happens
    a.SetCellViews(2, 3, one);
    EXPECT_EQ(a.Cell(3, 2), "один");
}

// Objects set on several cells of a row at once are those set one cell at a time: small
// and large objects over small and large ones, cells of an empty row, columns outside the
// grid, the same cells reported changed.
TEST(TextGridStorage, ObjectsOfARowAtOnceAreObjectsCellByCell) {
    TextGrid a(5, 4, 1, 1), b(5, 4, 1, 1);
    CountingObserver seenA, seenB;
    a.SetObserver(&seenA);
    b.SetObserver(&seenB);
    for (TextGrid* g : {&a, &b}) {
        g->SetCell(1, 1, "текст");
        g->SetObject(2, 1, 1000);  // kept beside the row
        g->SetObject(3, 1, 5);
        g->SetObject(1, 3, -7);
    }
    const std::vector<std::pair<std::vector<int>, std::int64_t>> rounds = {
        {{1, 2, 3, 4}, -1}, {{1, 2, 3, 4}, -1}, {{2, 3}, 127},  {{2, 4}, -128},
        {{1, 3}, 1LL << 40}, {{1, 2, 3}, 0},    {{0, 4, 9, -2}, 3}, {{3, 3}, -1}};
    for (int row : {1, 2, 3, 7, -1})
        for (const auto& [cols, object] : rounds) {
            a.SetObjects(row, cols, object);
            for (int c : cols) b.SetObject(c, row, object);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 5; ++c)
                    ASSERT_EQ(a.Object(c, r), b.Object(c, r)) << "cell " << c << "," << r << " object " << object;
        }
    EXPECT_EQ(seenA.cells, seenB.cells) << "the same cells are reported changed";
    // Within an update the change is one reset at its end, as it is for cell by cell.
    const std::vector<int> cols = {1, 2, 3};
    for (std::int64_t object : {4, 4, 9}) {
        a.BeginUpdate();
        b.BeginUpdate();
        a.SetObjects(1, cols, object);
        for (int c : cols) b.SetObject(c, 1, object);
        EXPECT_EQ(seenA.resets, seenB.resets);
        a.EndUpdate();
        b.EndUpdate();
        EXPECT_EQ(seenA.resets, seenB.resets) << "object " << object;
    }
    EXPECT_EQ(seenA.cells, seenB.cells);
    EXPECT_EQ(a.Object(2, 1), 9);
    EXPECT_EQ(a.Cell(1, 1), "текст");
    EXPECT_FALSE(a.HasCellColors(1));
    a.SetCellColor(2, 1, clRed);
    EXPECT_TRUE(a.HasCellColors(1));
    EXPECT_FALSE(a.HasCellColors(2));
    EXPECT_FALSE(a.HasCellColors(9));
    a.SetCellColor(2, 1, clNone);
    EXPECT_FALSE(a.HasCellColors(1));
}

// Rows come and go, columns change and the grid is cleared and filled again: every row
// keeps its own cells (checked against a plain table).
TEST(TextGridStorage, RowCellsSurviveRowAndColumnChangesAndRefills) {
    TextGrid g(4, 1, 1, 1);
    std::vector<std::vector<std::string>> model(1, std::vector<std::string>(4));
    auto check = [&](const char* step) {
        ASSERT_EQ(g.RowCount(), static_cast<int>(model.size())) << step;
        for (int r = 0; r < g.RowCount(); ++r)
            for (int c = 0; c < g.ColCount(); ++c)
                ASSERT_EQ(g.Cell(c, r), model[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    << step << ": cell " << c << "," << r;
    };
    auto fill = [&](int rows, const std::string& tag) {
        for (int i = 0; i < rows; ++i) {
            const int r = g.AddRow();
            model.insert(model.begin() + r, std::vector<std::string>(static_cast<std::size_t>(g.ColCount())));
            for (int c = 1; c < g.ColCount(); ++c) {
                const std::string text = tag + std::to_string(i) + ":" + std::to_string(c);
                g.SetCell(c, r, text);
                model[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = text;
            }
        }
    };
    fill(3000, "a");
    check("filled");
    g.RemoveRows(10, 500);
    model.erase(model.begin() + 10, model.begin() + 510);
    fill(200, "b");  // into the removed rows' cells
    check("rows removed and added");
    g.SwapRows(1, 2);
    std::swap(model[1], model[2]);
    g.SetColCount(6);
    for (auto& row : model) row.resize(6);
    g.SetCell(5, 3, "new column");
    model[3][5] = "new column";
    check("columns added");
    g.SetColCount(3);
    for (auto& row : model) row.resize(3);
    check("columns removed");
    g.SetRowCount(100);
    model.resize(100);
    check("rows cut");
    g.Clear();
    for (auto& row : model) std::fill(row.begin(), row.end(), std::string());
    check("cleared");
    fill(2500, "c");
    check("filled again");
}

// Cells that share one stored text: each must read, change and go as a cell of its own.
TEST(TextGridStorage, CellsSharingASourcesTextStayCellsOfTheirOwn) {
    struct Record {
        std::string Name, Code;
    };
    const Record a{"Водка 1", "200"}, b{"Пивной напиток 2", "261"};
    using Source = TextGrid::TextSource;
    auto fill = [&](TextGrid& g, int rows) {
        g.BeginSharedTexts();
        for (int i = 0; i < rows; ++i) {
            const Record& r = i % 2 ? b : a;
            const int row = g.AddRow();
            const std::vector<std::string> texts{r.Name, r.Code, std::to_string(i)};
            const Source sources[] = {{&r, 0}, {&r, 1}, {}};
            g.SetCells(row, 1, texts, sources);
        }
        g.EndSharedTexts();
    };
    TextGrid g(4, 1, 1, 1);
    g.SetHeaders({"№", "Наименование", "Код", "Номер"});
    fill(g, 3000);
    auto expectRow = [&](int row, const std::string& name, const std::string& code, const std::string& number) {
        EXPECT_EQ(g.Cell(1, row), name) << row;
        EXPECT_EQ(g.Cell(2, row), code) << row;
        EXPECT_EQ(g.Cell(3, row), number) << row;
    };
    expectRow(1, a.Name, a.Code, "0");
    expectRow(2, b.Name, b.Code, "1");
    expectRow(3000, b.Name, b.Code, "2999");

    // One cell changed leaves the cells that shared its text alone.
    g.SetCell(1, 3, "Водка 1 (исправлено)");
    expectRow(3, "Водка 1 (исправлено)", a.Code, "2");
    expectRow(5, a.Name, a.Code, "4");
    // After the fill nothing is shared any more: a cell of the same source gets its own text.
    const int added = g.AddRow();
    const std::vector<std::string> other{"Другое", "999", "x"};
    const Source sources[] = {{&a, 0}, {&a, 1}, {}};
    g.SetCells(added, 1, other, sources);
    expectRow(added, "Другое", "999", "x");
    expectRow(1, a.Name, a.Code, "0");

    // Rewrites enough for the arena to be compacted, removed rows and a swap keep every text.
    for (int round = 0; round < 30; ++round)
        for (int r = 2; r <= 3000; r += 2) g.SetCell(3, r, std::to_string(round) + std::string(300, 'z'));
    g.RemoveRows(1, 10);
    g.SwapRows(1, 2);
    expectRow(1, b.Name, b.Code, "29" + std::string(300, 'z'));  // was row 12, number 11
    expectRow(2, a.Name, a.Code, "10");
    const GridSnapshot before = [&] {
        GridSnapshot s;
        g.Snapshot(s);
        return s;
    }();
    EXPECT_EQ(before.Text(0, 1), a.Name);

    // A grid emptied and filled again shares nothing of its old texts.
    g.ClearRows();
    g.Clear();
    g.SetHeaders({"№", "Наименование", "Код", "Номер"});
    fill(g, 4);
    expectRow(1, a.Name, a.Code, "0");
    expectRow(4, b.Name, b.Code, "3");
}


// A row repeated in another block takes the texts of the first one's cells without a copy
// of them: each cell must still read, change and go as a cell of its own.
TEST(TextGridStorage, RowsSharingAnotherRowsTextsStayRowsOfTheirOwn) {
    TextGrid g(5, 1, 0, 1);
    const std::string longText(300, 'y');
    auto filled = [&](int rows) {
        g.SetRowCount(1 + rows);
        for (int r = 1; r <= rows; ++r) {
            const std::string number = std::to_string(r), name = "Водка " + longText, last = longText + number;
            const std::string_view texts[] = {number, name, "", last};
            g.SetCellViews(r, 0, texts, {});
        }
    };
    filled(4);
    g.SetObject(2, 3, 7);
    g.SetCell(4, 3, "своё");
    // Columns 1..3 of row 1 over row 3: the empty text of column 2 too; the object and the
    // column outside the range stay.
    g.ShareRowTexts(1, 3, 1, 3);
    EXPECT_EQ(g.Cell(0, 3), "3");
    EXPECT_EQ(g.Cell(1, 3), "Водка " + longText);
    EXPECT_EQ(g.Cell(2, 3), "");
    EXPECT_EQ(g.Cell(3, 3), longText + "1");
    EXPECT_EQ(g.Cell(4, 3), "своё");
    EXPECT_EQ(g.Object(2, 3), 7);
    // A new row of empty cells; a count beyond the grid is cut; a row over itself or
    // outside the grid changes nothing.
    g.SetRowCount(6);
    g.ShareRowTexts(2, 5, 1, 100);
    EXPECT_EQ(g.Cell(3, 5), longText + "2");
    EXPECT_EQ(g.Cell(0, 5), "");
    g.ShareRowTexts(2, 2, 0, 5);
    g.ShareRowTexts(2, 9, 0, 5);
    g.ShareRowTexts(9, 2, 0, 5);
    EXPECT_EQ(g.Cell(3, 2), longText + "2");

    // Either row changed leaves the other alone.
    g.SetCell(3, 1, "другое");
    EXPECT_EQ(g.Cell(3, 3), longText + "1");
    g.SetCell(1, 3, "третье");
    EXPECT_EQ(g.Cell(1, 1), "Водка " + longText);
    // Rewrites enough for the arena to be compacted and the first row gone keep every text.
    for (int round = 0; round < 40; ++round) g.SetCell(0, 4, std::to_string(round) + std::string(50000, 'z'));
    g.RemoveRows(1, 1);
    EXPECT_EQ(g.Cell(3, 1), longText + "2");
    EXPECT_EQ(g.Cell(3, 2), longText + "1");
    EXPECT_EQ(g.Cell(1, 2), "третье");
    EXPECT_EQ(g.Cell(3, 4), longText + "2");
    EXPECT_EQ(g.Cell(0, 3), "39" + std::string(50000, 'z'));
}
