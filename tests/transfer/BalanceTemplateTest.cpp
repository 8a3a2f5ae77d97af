#include "transfer/BalanceTemplate.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/GlobalUtils.h"
#include "platform/text/Text.h"
#include "register/AutoExpense.h"
#include "tests/register/RegisterFixture.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace dh;
using namespace dh::test;

namespace {

constexpr const char* kEanC = "4600000000031";
constexpr const char* kUnknownEan = "4600000000048";

TMove Balance(const char* kpp, const char* ean, long double stock) {
    TMove m;
    m.SelfKpp = kpp;
    m.product = MakeProduct(ean);
    m.dv.ost0 = stock;
    m.dv.ost1 = stock;
    return m;
}

// The automatic-expense grid with three stocks: A and B at the first division, C at the second.
void FillGrid(TextGrid& g) {
    FillAddOstGrid({Balance(kKpp1, kEanA, 10), Balance(kKpp1, kEanB, 4), Balance(kKpp2, kEanC, 7)}, g);
}

int RowOf(const TextGrid& g, const std::string& kpp, const std::string& ean) {
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(aoKpp, r) == kpp && g.Cell(aoEan, r) == ean) return r;
    return -1;
}

std::string NameOf(const std::string& ean) {
    return ean == kUnknownEan ? std::string("Продукция не найдена") : "Водка " + ean;
}

class BalanceTemplate : public ::testing::Test {
protected:
    // Saves the template through the folder browser, then fills its copy with openpyxl:
    // each line is KPP, EAN13, count (a Python literal).
    std::string Filled(const std::vector<std::array<std::string, 3>>& lines) {
        FakeFileDialogs dialogs;
        dialogs.Answers = {dir.Path()};
        std::string file;
        EXPECT_TRUE(SaveShOst(dialogs, file));
        EXPECT_EQ(file, dir / kShOstFileName);
        EXPECT_EQ(dialogs.Titles.at(0), kShOstFolderTitle);
        const std::string filled = dir / ("filled" + std::to_string(++files) + ".xlsx");
        std::string py = "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\nws = wb.worksheets[0]\n"
                         "assert ws.title == 'остатки', ws.title\n"
                         "assert [c.value for c in ws[1]][:3] == ['КПП объекта', 'Код продукции EAN13', 'Остаток, шт']\n";
        int row = 2;
        for (const auto& l : lines) {
            py += "ws.cell(row=" + std::to_string(row) + ", column=1).value = '" + l[0] + "'\n";
            py += "ws.cell(row=" + std::to_string(row) + ", column=2).value = '" + l[1] + "'\n";
            py += "ws.cell(row=" + std::to_string(row) + ", column=3).value = " + l[2] + "\n";
            ++row;
        }
        py += "wb.save(sys.argv[2])\n";
        std::ofstream(dir / "fill.py") << py;
        std::string out;
        EXPECT_EQ(RunCommand("/usr/bin/python3 '" + (dir / "fill.py") + "' '" + file + "' '" + filled + "'", &out), 0)
            << out;
        return filled;
    }

    std::vector<std::string> ErrorLines() {
        std::string content;
        EXPECT_TRUE(ReadWholeFile(dir / kShOstErrorFile, content));
        std::vector<std::string> lines;
        const std::string utf8 = text::Cp1251ToUtf8(content);
        std::size_t at = 0;
        while (at < utf8.size()) {
            const std::size_t end = utf8.find("\r\n", at);
            lines.push_back(utf8.substr(at, end - at));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return lines;
    }

    TempDir dir;
    int files = 0;
};

} // namespace

TEST_F(BalanceTemplate, RoundTripIntoTheGrid) {
    TextGrid g;
    FillGrid(g);
    // A counted 3, C counted more than its stock, B not in the template; a line of a
    // product without a grid row and one of an unknown product.
    std::string file = Filled({{{kKpp1, kEanA, "3"}},
                               {{kKpp2, kEanC, "'8,5'"}},
                               {{kKpp2, kEanA, "2"}},
                               {{kKpp1, kUnknownEan, "1"}}});
    const std::string loaded = file;
    int errors = -1;
    std::string error;
    ASSERT_TRUE(LoadShOst(file, g, errors, NameOf, &error)) << error;
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(file, dir / kShOstErrorFile);

    const int a = RowOf(g, kKpp1, kEanA), b = RowOf(g, kKpp1, kEanB), c = RowOf(g, kKpp2, kEanC);
    EXPECT_EQ(g.Float(aoCurrent, a), 7);
    EXPECT_EQ(g.Float(aoOst1, a), 3);
    EXPECT_EQ(g.Float(aoCurrent, b), 4);  // not counted: written off entirely
    EXPECT_EQ(g.Float(aoOst1, b), 0);
    EXPECT_EQ(g.Float(aoCurrent, c), -1.5L);  // counted more than the stock
    EXPECT_EQ(g.Float(aoOst1, c), 8.5L);
    EXPECT_EQ(g.Cell(aoCurrent, g.FooterRow()), "9,50000");
    EXPECT_EQ(g.Cell(aoOst1, g.FooterRow()), "11,50000");

    const std::vector<std::string> expected = {
        std::string("КПП - ") + kKpp2 + ";  EAN13 - " + kEanA + ";  Наименование продукции - Водка " + kEanA +
            ";  Кол-во 2",
        std::string("КПП - ") + kKpp1 + ";  EAN13 - " + kUnknownEan +
            ";  Наименование продукции - Продукция не найдена;  Кол-во 1",
    };
    EXPECT_EQ(ErrorLines(), expected);

    // Loading the same workbook again gives the same result: every load starts from the
    // stock the grid had before the first.
    std::string again = loaded;
    ASSERT_TRUE(LoadShOst(again, g, errors, NameOf));
    EXPECT_EQ(g.Float(aoCurrent, a), 7);
    EXPECT_EQ(g.Float(aoOst1, a), 3);
    EXPECT_EQ(g.Float(aoCurrent, b), 4);
    EXPECT_EQ(g.Float(aoCurrent, c), -1.5L);

    // Every line placed: no error file named, nothing counted as an error.
    std::string clean = Filled({{{kKpp1, kEanA, "10"}}, {{kKpp1, kEanB, "0"}}, {{kKpp2, kEanC, "''"}}});
    ASSERT_TRUE(LoadShOst(clean, g, errors, NameOf));
    EXPECT_EQ(errors, 0);
    EXPECT_NE(clean, dir / kShOstErrorFile);
    EXPECT_EQ(g.Float(aoCurrent, a), 0);
    EXPECT_EQ(g.Float(aoCurrent, b), 4);
    EXPECT_EQ(g.Float(aoCurrent, c), 7);  // an empty count is 0
}

TEST_F(BalanceTemplate, RepeatedAndBadLinesAreListed) {
    TextGrid g;
    FillGrid(g);
    std::string file = Filled({{{kKpp1, kEanA, "3"}},
                               {{kKpp1, kEanA, "9"}},         // repeated: the first one counts
                               {{kKpp1, kEanB, "-2"}},        // negative
                               {{kKpp2, kEanC, "'много'"}},   // no number
                               {{" " + std::string(kKpp1), kEanB, "1"}}});  // KPP with a blank
    int errors = 0;
    ASSERT_TRUE(LoadShOst(file, g, errors, NameOf));
    EXPECT_EQ(errors, 4);
    const int a = RowOf(g, kKpp1, kEanA), b = RowOf(g, kKpp1, kEanB), c = RowOf(g, kKpp2, kEanC);
    EXPECT_EQ(g.Float(aoOst1, a), 3);
    EXPECT_EQ(g.Float(aoCurrent, a), 7);
    // A row whose line has a bad count keeps what it had.
    EXPECT_EQ(g.Float(aoOst1, b), 4);
    EXPECT_EQ(g.Float(aoCurrent, b), 0);
    EXPECT_EQ(g.Float(aoOst1, c), 7);
    const std::vector<std::string> lines = ErrorLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Кол-во 9;  повторная строка"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Кол-во -2;  неверное количество"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Кол-во много;  неверное количество"), std::string::npos) << lines[2];
    // The KPP is cut to nine characters, the blank among them: it matches no row.
    EXPECT_EQ(lines[3].rfind("КПП -  59010100;  EAN13 - " + std::string(kEanB) + ";", 0), 0u) << lines[3];
}

TEST_F(BalanceTemplate, NothingToReadLeavesTheGridAlone) {
    TextGrid g;
    FillGrid(g);
    const GridMatrix before = g.Snapshot();
    int errors = 0;
    std::string error;

    // Row 2 empty: the template as saved.
    FakeFileDialogs dialogs;
    dialogs.Answers = {dir.Path()};
    std::string empty;
    ASSERT_TRUE(SaveShOst(dialogs, empty));
    EXPECT_FALSE(LoadShOst(empty, g, errors, NameOf, &error));
    EXPECT_EQ(g.Snapshot(), before);

    // A damaged workbook, and a file that is none: the grid as it was, no error file.
    const std::string broken = dir / "broken.xlsx";
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(Filled({{{kKpp1, kEanA, "3"}}}), bytes));
    ASSERT_TRUE(WriteFileAtomic(broken, bytes.substr(0, bytes.size() / 2)));
    std::string name = broken;
    EXPECT_FALSE(LoadShOst(name, g, errors, NameOf, &error));
    EXPECT_FALSE(error.empty());
    name = dir / "missing.xlsx";
    EXPECT_FALSE(LoadShOst(name, g, errors, NameOf, &error));
    EXPECT_EQ(g.Snapshot(), before);
    EXPECT_FALSE(fs::exists(dir / kShOstErrorFile));

    // A cancelled folder browser saves nothing.
    dialogs.Answers = {""};
    std::string none = "x";
    EXPECT_FALSE(SaveShOst(dialogs, none));
    EXPECT_TRUE(none.empty());
}
