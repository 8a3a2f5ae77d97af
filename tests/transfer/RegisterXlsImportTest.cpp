// Receipts from a workbook laid out like the declaration's receipts table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/workbook/Workbook.h"
#include "register/RowChecks.h"
#include "tests/register/EditorFixture.h"
#include "tests/support/TempDir.h"
#include "transfer/RegisterXlsImport.h"

namespace dh::test {
namespace {

// The value is the one the fixture stores in Production with FNSCode 200, ProducerCode 7 and
// Capacity 0.5, so the product rows below count bottles of half a litre.
constexpr const char* kEanKind = "4600000000048";  // kind 200 of producer 7, 0,5 l

// Volumes are in decalitres and capacities in litres: 1.5 dal is 15 l, or 30 bottles of 0.5 l.
// Bottles are cut down to whole ones (3.49 l of 0.7 l gives 4), but 0.1 l of a 0.5 l product still
// shows as 1. With a blank EAN the capacity plays no part and the text is the volume in litres
// with three decimals and a point, so 1.234 dal becomes "12.340".
TEST(XlsImportTexts, QuantityGroupAndBottles) {
    const struct {
        const char* ean;
        long double dal, capacity;
        const char* text;
    } cases[] = {
        {kEanKind, 1.5L, 0.5L, "30"},  {kEanKind, 0.01L, 0.5L, "1"},   {kEanKind, 2.03L, 0.7L, "29"},
        {kEanKind, 0.349L, 0.7L, "4"}, {"", 1.234L, 0, "12.340"},     {"   ", 2, 0.5L, "20.000"},
        // 0.02 dal of 0.1 l are 2 bottles, though the division gives 1.99999...: rounded to
        // 6 decimals before the whole bottles are taken.
        {kEanKind, 0.02L, 0.1L, "2"},  {kEanKind, 0.06L, 0.1L, "6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuantityText(c.ean, c.dal, BottlesFromDal(c.dal, c.capacity)), c.text) << c.ean << " " << double(c.dal);
    // A capacity of zero or below gives 0 bottles instead of a division.
    EXPECT_EQ(BottlesFromDal(1, 0), 0);
    EXPECT_EQ(BottlesFromDal(1, -1), 0);
    // A blank EAN, spaces included, gives a group label made from the kind: 462 falls under group
    // 250, while 200 stays as it is. With an EAN the name passed in is returned.
    EXPECT_EQ(GroupLabel("", "462", "x"), "группа 250");
    EXPECT_EQ(GroupLabel(" ", "200", "x"), "группа 200");
    EXPECT_EQ(GroupLabel(kEanKind, "200", "Водка"), "Водка");
}

// Each test starts with one known product and an open editor. The product agrees with the sheet
// lines of kind 200 in kind, producer INN and KPP but not in name, so "Водка по виду" in the grid
// shows that the row took the product from the reference and not the text of the sheet.
struct XlsImport : ::testing::Test, EditorOrg {
    XlsImport() {
        Exec(Ref(), std::string("INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, "
                                "LocRef, SelfMade, prodkod, prodcod) VALUES ('") +
                        kEanKind + "', '200', 'Водка по виду', 40, 0.5, 7, 1, 0, '1234567894', '500101001')");
        Open();
    }

    // Takes the same two steps as the user's import: ImportXLS fills the grid of the current tab,
    // then RowsImported is told how many rows were added, only on success. The context is new for
    // each call. If ImportXLS throws, added and error keep the values of the import before.
    bool Import(const std::string& file) {
        TRegisterImportContext ctx(st, Ref());
        const bool ok = ImportXLS(ctx, editor->Tab(), file, editor->Current());
        added = ctx.Added;
        error = ctx.Error;
        if (ok) editor->RowsImported(editor->Tab(), ctx.Added);
        return ok;
    }
    // Searches the captions in grid row 0, so the checks do not depend on the order of the
    // columns; a caption that is not found gives -1.
    int Col(const char* caption) {
        TextGrid& g = editor->Grid(fPrihod);
        for (int c = 0; c < g.ColCount(); ++c)
            if (g.Cell(c, 0) == caption) return c;
        return -1;
    }
    // dataRow counts from 0 at the first row under the header, whatever the height of the header.
    std::string At(const char* caption, int dataRow) {
        TextGrid& g = editor->Grid(fPrihod);
        return g.Cell(Col(caption), g.FirstDataRow() + dataRow);
    }
    // The three lines of the receipts fixture as the grid shows them.
    void ExpectFixtureRows(int first) {
        TextGrid& g = editor->Grid(fPrihod);
        // A failed ASSERT leaves only this helper and not the test that called it; it keeps the
        // checks below from reading rows that are not there.
        ASSERT_EQ(g.DataRowCount(), first + 3);
        EXPECT_EQ(At("Наименование продукции", first), "Водка по виду");
        EXPECT_EQ(At("Код продукции EAN13", first), kEanKind);
        EXPECT_EQ(At("Кол-во", first), "30");
        EXPECT_EQ(At("Объем, дал", first), "1,500");
        EXPECT_EQ(At("Дата накладной", first), "10.05.2021");
        EXPECT_EQ(At("№ накладной", first), "Н-1");
        EXPECT_EQ(At("№ ТД", first), "ТД-1");
        EXPECT_EQ(At("КПП объекта", first), kEdKpp1);
        EXPECT_EQ(At("Наименование поставщика", first), "Поставщик");
        EXPECT_EQ(At("ИНН производителя", first), "1234567894");
        EXPECT_EQ(At("Наименование продукции", first + 1), "группа 250");
        // This row has no product, so 1.234 dal is shown as 12.340 litres and not as bottles.
        EXPECT_EQ(At("Кол-во", first + 1), "12.340");
        EXPECT_EQ(At("Код продукции EAN13", first + 1), "");
        // 0.01 dal is 0.1 l, less than one bottle of 0.5 l, and still shows as one.
        EXPECT_EQ(At("Кол-во", first + 2), "1");
        // Checked and coloured: the group row's missing product is marked and counted.
        EXPECT_TRUE(IsMarked(static_cast<int>(g.Object(Col("Код продукции EAN13"), g.FirstDataRow() + first + 1))));
        EXPECT_FALSE(IsMarked(static_cast<int>(g.Object(Col("Код продукции EAN13"), g.FirstDataRow() + first))));
        EXPECT_NE(editor->ErrLabel(fPrihod).Label.Text, ErrGrid(fPrihod, 0).Label.Text);
        // Runs from the first imported row to the end, so a stored row above them is not asked
        // about.
        for (int r = g.FirstDataRow() + first; r <= g.LastDataRow(); ++r) EXPECT_TRUE(g.RowChanged(r));
    }

    int added = 0;
    std::string error;
};

TEST_F(XlsImport, KeptXlsFixtureSkipsTitlesAndSubtotals) {
    ASSERT_TRUE(Import(DH_TEST_DATA "/workbook/ReceiptsSheet.xls")) << error;
    ExpectFixtureRows(0);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(editor->CountNew(), 3);
    // The save stores the rows with a product; the group row stays for the user.
    ASSERT_TRUE(editor->Save().Ok);
    const std::string table = Table();
    int stored = 0;
    // Counts the stored rows by the product's code; the search goes on one character after each
    // hit, so it moves past the code just found.
    for (auto at = table.find(kEanKind); at != std::string::npos; at = table.find(kEanKind, at + 1)) ++stored;
    EXPECT_EQ(stored, 2) << table;
    EXPECT_NE(table.find("|30"), std::string::npos) << table;
}

TEST_F(XlsImport, OpenpyxlWorkbookFillsTheBlankRowFirst) {
    const std::string script = root / "make.py";
    const std::string file = root / "receipts.xlsx";
    // The table starts at row 4, column B, under a title in B2, so the import cannot count on a
    // fixed corner. The "Итого" line has no line number and must be skipped, while the "3" written
    // as text must still count as a line. The unnamed stream closes at the end of the statement,
    // so the script is complete before Python runs it.
    std::ofstream(script) << R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws["B2"] = "Сведения о закупке"
rows = [
    [1, "Водка", "200", "Завод", "1234567894", "500101001", "Поставщик", "7707083893", "770701001",
     None, None, None, None, "10.05.2021", "Н-1", "ТД-1", 1.5],
    [2, "Пиво", "462", "Пивзавод", "7701000001", "770101001", "Поставщик", "7707083893", "770701001",
     None, None, None, None, "11.05.2021", "Н-2", None, 1.234],
    [None, "Итого"] + [None] * 14 + [2.734],
    ["3", "Водка", "200", "Завод", "1234567894", "500101001", "Поставщик", "7707083893", "770701001",
     None, None, None, None, "12.05.2021", "Н-3", None, 0.01],
]
for i, r in enumerate(rows):
    for j, v in enumerate(r):
        if v is not None:
            ws.cell(row=4 + i, column=2 + j, value=v)
wb.save(sys.argv[1])
)PY";
    if (std::system(("/usr/bin/python3 " + script + " " + file).c_str()) != 0) GTEST_SKIP() << "no openpyxl";
    // The first sheet line fills this blank row, so three lines give three grid rows and not four.
    const int blank = editor->AddRow();
    ASSERT_GE(blank, 0);
    ASSERT_TRUE(Import(file)) << error;
    ExpectFixtureRows(0);
    EXPECT_EQ(added, 2);  // the blank row was counted when it was added
    EXPECT_EQ(editor->CountNew(), 3);
}

// A stored receipt without a supplier at the end of the grid is no blank row to fill: it
// keeps its data and key, and every line of the sheet is a row added and counted.
TEST_F(XlsImport, AStoredRowWithoutSupplierIsNotTakenForTheBlankRow) {
    const std::int64_t key = Decl("1", kEdKpp1, kEdEanA, "5", "2021-05-10 00:00:00", "", "");
    // The fixture has already opened the editor once; opening it again brings the receipt just
    // stored into the grid.
    Open();
    TextGrid& g = editor->Grid(fPrihod);
    ASSERT_EQ(g.DataRowCount(), 1);
    const std::string stored = At("Код продукции EAN13", 0);
    ASSERT_TRUE(Import(DH_TEST_DATA "/workbook/ReceiptsSheet.xls")) << error;
    ExpectFixtureRows(1);
    EXPECT_EQ(RowOf(std::to_string(key)), g.FirstDataRow());
    EXPECT_EQ(At("Код продукции EAN13", 0), stored);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(editor->CountNew(), 3);
}

TEST_F(XlsImport, SheetWithoutLineOneIsAFailure) {
    wb::Workbook book;
    book.First().SetText(1, 1, "Заголовок");
    book.First().SetNumber(2, 1, 2);
    book.First().SetText(2, 3, "200");
    book.SaveAs(root / "two.xlsx");
    EXPECT_FALSE(Import(root / "two.xlsx"));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(editor->Grid(fPrihod).DataRowCount(), 0);
}

TEST_F(XlsImport, UnreadableVolumeAddsNothing) {
    wb::Workbook book;
    book.First().SetNumber(1, 1, 1);
    book.First().SetText(1, 3, "200");
    book.First().SetNumber(1, 17, 1.5);
    book.First().SetNumber(2, 1, 2);
    book.First().SetText(2, 3, "200");
    book.First().SetText(2, 17, "много");
    book.SaveAs(root / "bad.xlsx");
    EXPECT_FALSE(Import(root / "bad.xlsx"));
    EXPECT_NE(error.find("строка 2"), std::string::npos) << error;
    EXPECT_EQ(editor->Grid(fPrihod).DataRowCount(), 0);
    EXPECT_EQ(editor->CountNew(), 0);
}

TEST_F(XlsImport, OnlyTheReceiptsTabImports) {
    editor->ChangeTab(fRashod);
    EXPECT_FALSE(Import(DH_TEST_DATA "/workbook/ReceiptsSheet.xls"));
    EXPECT_EQ(editor->Grid(fRashod).DataRowCount(), 0);
}

TEST_F(XlsImport, DamagedWorkbooksRaiseAndAddNothing) {
    const std::string good = ReadFileBytes(DH_TEST_DATA "/workbook/ReceiptsSheet.xls");
    std::string flipped = good;
    // An .xls compound file begins with a 512-byte header. It is left whole, so the damage, every
    // seventh byte after it, reaches the contents and not the signature.
    for (std::size_t i = 512; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"empty", ""},
                 {"truncated", good.substr(0, 700)},
                 {"flipped", flipped},
                 {"zip without a workbook", std::string("PK\x03\x04garbage", 11)},
                 {"text", "1;Водка;200\n"}};
    for (const auto& f : files) {
        const std::string path = root / "bad.xls";
        WriteFileBytes(path, f.bytes);
        bool raised = false;
        bool ok = false;
        try {
            ok = Import(path);
        } catch (const std::exception&) {
            raised = true;
        }
        // Damage may end in an exception, in a refusal or in a full import of the three lines; a
        // grid with only some of them is a failure. When Import throws, ok is still false, so the
        // check for an empty grid covers that case too.
        EXPECT_TRUE(raised || !ok || editor->Grid(fPrihod).DataRowCount() == 3) << f.name;
        if (!ok) {
            EXPECT_EQ(editor->Grid(fPrihod).DataRowCount(), 0) << f.name;
        } else {
            // Clears the imported rows away, so that the row counts for the next file start from
            // an empty grid.
            editor->ShowDataAll();
        }
    }
}

} // namespace
} // namespace dh::test
