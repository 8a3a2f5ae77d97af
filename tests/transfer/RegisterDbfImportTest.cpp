// Receipts and sales DBF files into the register editor's grids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/DbfTable.h"
#include "references/ProductDbf.h"
#include "register/RegisterGrids.h"
#include "register/RowChecks.h"
#include "tests/register/EditorFixture.h"
#include "tests/transfer/DbfFiles.h"
#include "transfer/RegisterDbfImport.h"

namespace dh::test {
namespace {

// Keeps the outcome of the latest import for the assertions. Import opens the inherited editor
// when none exists yet, so a test that touches a grid through G, Col or At must call Import or
// Open first, because G dereferences the editor pointer.
struct DbfImport : ::testing::Test, EditorOrg {
    std::string Path(const std::string& name) { return root / name; }

    // An editor that is already open is reused, so rows a test added by hand are still in the grid
    // when the file arrives. The import writes straight into the grid of the given tab, and its
    // return code is one of the dir constants.
    int Import(int tab, const std::string& file) {
        TMoveEditor& ed = editor ? *editor : Open();
        ed.ChangeTab(tab);
        TRegisterImportContext ctx(st, Ref());
        const int code = ImportDBF(ctx, tab, file, ed.Grid(tab), ed.WorkDate());
        added = ctx.Added;
        error = ctx.Error;
        // The editor hears about new rows only after dirDone. Its counters and labels therefore
        // stay as they were when an import reports an empty file or a failure.
        if (code == dirDone) ed.RowsImported(tab, ctx.Added);
        return code;
    }
    TextGrid& G(int tab) { return editor->Grid(tab); }
    // Captions are compared exactly with header row 0. A miss gives -1, which At would pass on to
    // Cell as a column, so the captions in the tests must match the headers to the letter.
    int Col(int tab, const char* caption) {
        TextGrid& g = G(tab);
        for (int c = 0; c < g.ColCount(); ++c)
            if (g.Cell(c, 0) == caption) return c;
        return -1;
    }
    // dataRow counts from 0 below the header, so 1 means the second data row whatever FirstDataRow
    // is.
    std::string At(int tab, const char* caption, int dataRow) {
        return G(tab).Cell(Col(tab, caption), G(tab).FirstDataRow() + dataRow);
    }

    int added = 0;
    std::string error;
};

TEST_F(DbfImport, EmptyFilesReportNoMovement) {
    // Both tables have their complete field list and no records. That is a readable file without
    // movement, hence dirEmpty and not dirFailed.
    WriteRawDbf(Path("r.dbf"), ReceiptFields(), {});
    WriteRawDbf(Path("s.dbf"), SalesFields(), {});
    EXPECT_EQ(Import(fPrihod, Path("r.dbf")), dirEmpty);
    EXPECT_EQ(Import(fRashod, Path("s.dbf")), dirEmpty);
    EXPECT_EQ(std::string(ArrMsgDBF[dirEmpty]), "В файле DBF нет движения подукции");
    EXPECT_EQ(G(fPrihod).DataRowCount(), 0);
    EXPECT_EQ(G(fRashod).DataRowCount(), 0);
}

TEST_F(DbfImport, ReceiptsAppendCheckedChangedRows) {
    // The first record leaves selfkpp blank and writes its amount with a comma. The second names a
    // supplier and a product that the references lack. Such a record is still imported, and the
    // doubt shows as marks on its cells.
    WriteRawDbf(Path("r.dbf"), ReceiptFields(),
                {{"", "Н-7", "20210510", kEdSalInn, kEdSalKpp, kEdEanA, "1,5", "", "", "ТД-1"},
                 {kEdKpp2, "Н-8", "20210511", "7700000000", "770001001", "4600000000999", "2", "", "", ""}});
    ASSERT_EQ(Import(fPrihod, Path("r.dbf")), dirDone) << error;
    TextGrid& g = G(fPrihod);
    ASSERT_EQ(g.DataRowCount(), 2);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(editor->CountNew(), 2);
    // A blank selfkpp gets the main KPP; "1,5" in a file written with "." reads 1.5.
    EXPECT_EQ(At(fPrihod, "КПП объекта", 0), kEdKpp1);
    EXPECT_EQ(At(fPrihod, "КПП объекта", 1), kEdKpp2);
    EXPECT_EQ(At(fPrihod, "Дата накладной", 0), "10.05.2021");
    EXPECT_EQ(At(fPrihod, "№ накладной", 0), "Н-7");
    // The records carry supplier codes but no name, so the name in the grid comes from a lookup. A
    // failed lookup puts a text in the cell instead of leaving it blank.
    EXPECT_EQ(At(fPrihod, "Наименование поставщика", 0), "Поставщик");
    EXPECT_EQ(At(fPrihod, "Кол-во", 0), "1,50000");
    EXPECT_EQ(At(fPrihod, "Наименование поставщика", 1), "Поставщик не найден");
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        EXPECT_TRUE(g.RowChanged(r));
        EXPECT_TRUE(g.Cell(g.ColCount() - 1, r).empty());
    }
    // The unknown supplier and product of the second row are marked and counted.
    EXPECT_TRUE(IsMarked(static_cast<int>(g.Object(Col(fPrihod, "ИНН поставщика"), g.FirstDataRow() + 1))));
    EXPECT_TRUE(IsMarked(static_cast<int>(g.Object(Col(fPrihod, "Код продукции EAN13"), g.FirstDataRow() + 1))));
    // The second argument of ErrGrid is 1 for a tab with errors; the returns test below compares a
    // clean tab with the text for 0.
    EXPECT_EQ(editor->ErrLabel(fPrihod).Label.Text, ErrGrid(fPrihod, 1).Label.Text);
    EXPECT_EQ(editor->StatusPanel(4), StatusAddedText(2));

    // The save stores both rows.
    ASSERT_TRUE(editor->Save().Ok);
    const std::string table = Table();
    EXPECT_NE(table.find(kEdEanA), std::string::npos);
    EXPECT_NE(table.find("4600000000999"), std::string::npos);
    // The grid shows 1,50000 while the stored line ends in 1,5, so the padding to five decimals
    // belongs to the display and must not reach the table.
    EXPECT_NE(table.find(std::string(kEdEanA) + "|1,5\n"), std::string::npos) << table;
}

TEST_F(DbfImport, NewRowCountIncludesRowsAddedBefore) {
    Open();
    editor->ChangeTab(fPrihod);
    // One row added by hand and one imported must give 2 in the status panel, since the count
    // covers the new rows of the editor and not just those of the last file.
    editor->AddRow();
    WriteRawDbf(Path("r.dbf"), ReceiptFields(),
                {{kEdKpp1, "Н-7", "20210510", kEdSalInn, kEdSalKpp, kEdEanA, "3", "", "", ""}});
    ASSERT_EQ(Import(fPrihod, Path("r.dbf")), dirDone);
    EXPECT_EQ(editor->StatusPanel(4), StatusAddedText(2));
    EXPECT_EQ(G(fPrihod).DataRowCount(), 2);
}

TEST_F(DbfImport, ReturnsToSupplierKeepTheirOwnErrorList) {
    // The returns tab reads the same record layout as receipts. The unknown supplier forces an
    // error, which shows which of the two error lists the import fills.
    WriteRawDbf(Path("r.dbf"), ReceiptFields(),
                {{kEdKpp1, "В-1", "20210510", "7700000000", "770001001", kEdEanA, "1", "", "", ""}});
    ASSERT_EQ(Import(fVPost, Path("r.dbf")), dirDone);
    EXPECT_EQ(G(fVPost).DataRowCount(), 1);
    EXPECT_EQ(G(fPrihod).DataRowCount(), 0);
    EXPECT_EQ(st.SLErrPrih->Count(), 0);
    EXPECT_GT(st.SLErrVPost->Count(), 0);
    EXPECT_EQ(editor->ErrLabel(fVPost).Label.Text, ErrGrid(fVPost, 1).Label.Text);
    EXPECT_EQ(editor->ErrLabel(fPrihod).Label.Text, ErrGrid(fPrihod, 0).Label.Text);
}

TEST_F(DbfImport, ValueThatCannotBeReadAddsNothingAndNamesRecordAndField) {
    struct Case {
        const char* date;
        const char* amount;
        const char* field;
    } cases[] = {{"20211340", "1", "wbdate"}, {"20210510", "1x5", "amount"}};
    // In both cases record 1 is good and record 2 is broken: month 13 with day 40, then a letter
    // inside the amount. Record 1 must not slip into the grid before the failure is found, so an
    // import takes the whole file or nothing.
    for (const Case& c : cases) {
        WriteRawDbf(Path("r.dbf"), ReceiptFields(),
                    {{kEdKpp1, "Н-1", "20210510", kEdSalInn, kEdSalKpp, kEdEanA, "1", "", "", ""},
                     {kEdKpp1, "Н-2", c.date, kEdSalInn, kEdSalKpp, kEdEanA, c.amount, "", "", ""}});
        // The editor has to exist before the picture is taken, as Import would otherwise open it
        // too late for the comparison.
        if (!editor) Open();
        const std::string before = Picture(G(fPrihod));
        EXPECT_EQ(Import(fPrihod, Path("r.dbf")), dirFailed) << c.field;
        EXPECT_EQ(Picture(G(fPrihod)), before) << c.field;
        EXPECT_NE(error.find("запись 2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.field), std::string::npos) << error;
        EXPECT_EQ(editor->CountNew(), 0);
    }
}

TEST_F(DbfImport, SalesComeSortedByDivisionAndEan) {
    // The file order is division 2 with A, division 1 with B, division 1 with A. Sorted by
    // division and then by code, the records come out as 3, 2, 1.
    WriteRawDbf(Path("s.dbf"), SalesFields(),
                {{kEdKpp2, "20210512", kEdEanA, "1"},
                 {kEdKpp1, "20210513", kEdEanB, "2,5"},
                 {kEdKpp1, "20210514", kEdEanA, "3"}});
    ASSERT_EQ(Import(fRashod, Path("s.dbf")), dirDone) << error;
    ASSERT_EQ(G(fRashod).DataRowCount(), 3);
    EXPECT_EQ(At(fRashod, "КПП объекта", 0) + At(fRashod, "Код продукции EAN13", 0), std::string(kEdKpp1) + kEdEanA);
    EXPECT_EQ(At(fRashod, "КПП объекта", 1) + At(fRashod, "Код продукции EAN13", 1), std::string(kEdKpp1) + kEdEanB);
    EXPECT_EQ(At(fRashod, "КПП объекта", 2) + At(fRashod, "Код продукции EAN13", 2), std::string(kEdKpp2) + kEdEanA);
    // The second record lands at index 1, and its date and amount must have travelled with its
    // key.
    EXPECT_EQ(At(fRashod, "Дата продажи", 1), "13.05.2021");
    EXPECT_EQ(At(fRashod, "Расход", 1), "2,50000");
    EXPECT_EQ(editor->CountNew(), 3);
}

TEST_F(DbfImport, SalesWithoutAmountIsAFormatFailure) {
    // The table is well formed and lacks just the amount field, which sales report with a code of
    // their own instead of dirFailed.
    WriteRawDbf(Path("s.dbf"), {{"selfkpp", 'C', 9}, {"reportdate", 'D', 8}, {"ean13", 'C', 13}},
                {{kEdKpp1, "20210512", kEdEanA}});
    EXPECT_EQ(Import(fRashod, Path("s.dbf")), dirSalesFormat);
    EXPECT_EQ(std::string(ArrMsgDBF[dirSalesFormat]), "Не правильный формат файла расхода DBF");
    EXPECT_EQ(G(fRashod).DataRowCount(), 0);
    // The editor's structure check refuses such a file before the import.
    EXPECT_TRUE(IsErrDbfStruct(Path("s.dbf"), false));
}

TEST_F(DbfImport, TabsWithoutDbfLayoutReadNothing) {
    // The file is a valid receipts table, so the failure can come only from the tab.
    WriteRawDbf(Path("r.dbf"), ReceiptFields(),
                {{kEdKpp1, "Н-1", "20210510", kEdSalInn, kEdSalKpp, kEdEanA, "1", "", "", ""}});
    EXPECT_EQ(Import(fBrak, Path("r.dbf")), dirFailed);
    EXPECT_EQ(G(fBrak).DataRowCount(), 0);
}

TEST_F(DbfImport, FileWrittenByPythonImports) {
    const std::string script = Path("make.py");
    // The script packs the header itself, so the reader is tried on bytes that the C++ helpers did
    // not produce. Four fields give a header of 32 * 4 + 33 = 161 bytes and records of 1 + 9 + 8 +
    // 13 + 8 = 39. Field names are in capitals and must still be matched. The temporary stream
    // closes at the end of this statement, before Python reads the script.
    std::ofstream(script) << R"PY(
import struct, sys
fields = [(b"SELFKPP", b"C", 9, 0), (b"REPORTDATE", b"D", 8, 0), (b"EAN13", b"C", 13, 0), (b"AMOUNT", b"N", 8, 2)]
rows = [(b"590101001", b"20210520", b"4600000000017", b"    1.50")]
size = 1 + sum(f[2] for f in fields)
out = struct.pack("<BBBBIHH20x", 3, 121, 5, 20, len(rows), 32 * len(fields) + 33, size)
for name, kind, length, dec in fields:
    out += name.ljust(11, b"\0") + kind + b"\0" * 4 + bytes([length, dec]) + b"\0" * 14
out += b"\r"
for r in rows:
    out += b" " + r[0] + r[1] + r[2] + r[3]
out += b"\x1a"
open(sys.argv[1], "wb").write(out)
)PY";
    const std::string file = Path("py.dbf");
    if (std::system(("/usr/bin/python3 " + script + " " + file).c_str()) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    ASSERT_EQ(Import(fRashod, file), dirDone) << error;
    ASSERT_EQ(G(fRashod).DataRowCount(), 1);
    EXPECT_EQ(At(fRashod, "Расход", 0), "1,50000");
    EXPECT_EQ(At(fRashod, "Дата продажи", 0), "20.05.2021");
}

TEST_F(DbfImport, DamagedFilesAddNothing) {
    const std::string good =
        RawDbfBytes(ReceiptFields(), {{kEdKpp1, "Н-1", "20210510", kEdSalInn, kEdSalKpp, kEdEanA, "1", "", "", ""},
                                      {kEdKpp1, "Н-2", "20210511", kEdSalInn, kEdSalKpp, kEdEanA, "2", "", "", ""}});
    // Changes one byte of the good table. In the DBF header byte 0 is the version, 4 starts the
    // record count, 8 the header size and 10 the record size. Field descriptors of 32 bytes follow
    // from offset 32, with the type at 11 and the length at 16.
    auto with = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 40)},
        {"truncated records", good.substr(0, good.size() - 60)},
        {"version byte", with(0, 0x30)},
        {"more records than the file", with(4, 9)},
        {"header size", with(8, 0x7F)},
        {"record size", with(10, 0x05)},
        {"field type", with(32 + 11, 'Q')},
        {"field length", with(32 + 16, 0)},
        {"amount bytes", with(good.size() - 1 - 179 + 105, 'z')},
        {"not a dbf", std::string("selfkpp;wbnumber\n590101001;Н-1\n")},
    };
    Open();
    for (const auto& f : files) {
        WriteBytes(Path("bad.dbf"), f.bytes);
        const std::string before = Picture(G(fPrihod));
        bool threw = false;
        // The structure check may answer or throw on damaged bytes. Either is accepted here, and
        // the throw is remembered for the verdict on the import.
        try {
            (void)IsErrDbfStruct(Path("bad.dbf"), true);
        } catch (const EDbfError&) {
            threw = true;
        }
        const int code = Import(fPrihod, Path("bad.dbf"));
        // A damaged table may be imported only if the structure check did not throw and both
        // records arrived. A partial import with one row is a failure of the test.
        EXPECT_TRUE(code == dirFailed || (code == dirDone && !threw && added == 2)) << f.name << " " << code;
        if (code != dirDone) {
            EXPECT_EQ(Picture(G(fPrihod)), before) << f.name;
        } else {
            editor->ShowDataAll();
        }
    }
}

} // namespace
} // namespace dh::test
