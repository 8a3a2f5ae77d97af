// A supplier's product DBF: recognising it, reading it, comparing it with Production and
// the marks of the new products' grid.
#include <gtest/gtest.h>

#include "core/DbfTable.h"
#include "core/GridColors.h"
#include "references/ProductDbf.h"
#include "tests/references/RefTestDb.h"
#include "tests/transfer/DbfFiles.h"

namespace dh::test {
namespace {

// Records in these tests list their values in this field order. MANUFINN is 12 characters wide, so
// the 11-digit INN used below reaches the checks uncut.
const std::vector<TRawField> kProductFields = {{"EAN13", 'C', 13},    {"PRODNAME", 'C', 60}, {"ALCVOL", 'C', 10},
                                               {"CAPACITY", 'C', 10}, {"MANUFNAME", 'C', 60}, {"MANUFINN", 'C', 12},
                                               {"MANUFKPP", 'C', 9},  {"MANUFADDR", 'C', 60}, {"VAP", 'C', 3}};

// The three products start with the same kind, strength and volume, so a test changes only what
// the file says. Producer holds a row for 5900000002 but none for 7700000000, which is what turns
// 4600000000031 into a new product although Production has it.
struct ProductDbf : ::testing::Test, RefOrg {
    ProductDbf() {
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES "
                    "(1, 'Завод', '5900000002', '590001001', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES "
                    "('4600000000017', '200', 'Водка', 40, 0.5, 1, 0, '5900000002', '590001001'), "
                    "('4600000000024', '200', 'Водка', 40, 0.5, 1, 0, '5900000002', '590001001'), "
                    "('4600000000031', '200', 'Водка', 40, 0.5, 1, 0, '7700000000', '770001001')");
    }
    std::string Path(const std::string& name) { return root / name; }
};

TEST(ProductDbfValues, StrengthAndCapacityTexts) {
    // A range counts as its lower bound. The expected fractions here (37.5, 0.5, 0.75) are exact
    // in binary, so EXPECT_EQ needs no tolerance.
    EXPECT_EQ(DbfStrengthValue("40-42%"), 40);
    EXPECT_EQ(DbfStrengthValue("37,5%"), 37.5L);
    EXPECT_EQ(DbfStrengthValue(""), 0);
    EXPECT_EQ(DbfCapacityValue("0,5 л"), 0.5L);
    EXPECT_EQ(DbfCapacityValue("0.75л."), 0.75L);
    EXPECT_EQ(DbfCapacityValue(""), 0);
    // Empty text reads as 0, while text without a readable number throws, so a caller can tell a
    // blank field from a bad one.
    EXPECT_THROW(DbfCapacityValue("пол-литра"), std::invalid_argument);
}

TEST_F(ProductDbf, RecognisesTheFileKinds) {
    WriteRawDbf(Path("p.dbf"), kProductFields, {});
    WriteRawDbf(Path("r.dbf"), ReceiptFields(), {});
    WriteRawDbf(Path("s.dbf"), SalesFields(), {});
    EXPECT_TRUE(IsProductDbf(Path("p.dbf")));
    EXPECT_FALSE(IsProductDbf(Path("r.dbf")));
    // The flag picks the layout to compare with: true for receipts, false for sales. The result is
    // true when the file does not match, the opposite sense to IsProductDbf.
    EXPECT_FALSE(IsErrDbfStruct(Path("r.dbf"), true));
    EXPECT_TRUE(IsErrDbfStruct(Path("r.dbf"), false));
    EXPECT_FALSE(IsErrDbfStruct(Path("s.dbf"), false));
    EXPECT_TRUE(IsErrDbfStruct(Path("p.dbf"), true));
    // A DBF header takes 32 bytes plus 32 for each field, so 70 bytes end inside the second of
    // nine descriptors. A damaged header must raise EDbfError and not pass for another kind of
    // file.
    WriteBytes(Path("cut.dbf"), RawDbfBytes(kProductFields, {}).substr(0, 70));
    EXPECT_THROW(IsProductDbf(Path("cut.dbf")), EDbfError);
}

TEST_F(ProductDbf, ReadsFirstRecordOfEachEanAndComparesWithProduction) {
    // Five records with four codes: the last repeats 4600000000048 under another name, and the
    // asserts on read[3] show that the first record wins. Its blank address is read as "Россия"
    // and its empty volume as 0.
    WriteRawDbf(Path("p.dbf"), kProductFields,
                {{"4600000000017", "Водка", "40", "0,5 л", "Завод", "5900000002", "590001001", "Пермь", "200"},
                 {"4600000000024", "Водка", "40", "0,7", "Завод", "5900000002", "590001001", "Пермь", "200"},
                 {"4600000000031", "Водка", "40", "0,5", "Завод", "7700000000", "770001001", "", "200"},
                 {"4600000000048", "Новая", "40-42%", "", "Завод", "59000000021", "590001001", " ", "200"},
                 {"4600000000048", "Повтор", "40", "1", "Завод", "5900000002", "590001001", "", "200"}});
    const std::vector<TProduction> read = ReadProductDbf(Path("p.dbf"));
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[3].Productname.str(), "Новая");
    EXPECT_EQ(read[3].AlcVol, 40);
    EXPECT_EQ(read[3].Capacity, 0);
    EXPECT_EQ(read[3].prod.pAddress.str(), "Россия");

    const TDbfProductCompare cmp = CompareProductDbf(Ref(), read);
    // Same volume and kind: in neither list. Another volume: a pair. The producer row
    // missing: new. Unknown: new.
    ASSERT_EQ(cmp.Differ.size(), 1u);
    EXPECT_EQ(cmp.Differ[0].Db.EAN13.str(), "4600000000024");
    ASSERT_EQ(cmp.New.size(), 2u);
    EXPECT_EQ(cmp.New[0].EAN13.str(), "4600000000031");
    EXPECT_EQ(cmp.New[1].EAN13.str(), "4600000000048");

    TextGrid nw, cur;
    // Reads the file again and fills both grids in one call: new products go to nw, products whose
    // data differ to cur.
    LoadProductDbf(Ref(), Path("p.dbf"), nw, cur, &bar);
    ASSERT_EQ(nw.DataRowCount(), 2);
    ASSERT_EQ(cur.DataRowCount(), 1);
    // Two heading rows make row 2 the first data row. Columns 3 and 4 put Production's volume
    // beside the file's, 0.5 against 0.7.
    EXPECT_EQ(cur.FixedRows(), 2);
    EXPECT_EQ(cur.Cell(3, 2) + "/" + cur.Cell(4, 2), "0,5/0,7");
    // The last new row is 4600000000048, since new products keep the file's order.
    const int r = nw.LastDataRow();
    EXPECT_EQ(nw.CellColor(dnCapacity, r), clDbfMissing);
    EXPECT_EQ(nw.CellColor(dnInn, r), clDbfMissing);
    EXPECT_EQ(nw.CellColor(dnAlcVol, r), clNone);
    EXPECT_EQ(nw.CellColor(dnAddress, r), clNone);  // "Россия"
    EXPECT_EQ(nw.CellColor(dnEan, r), clNone);

    // The 11-digit INN and the empty volume keep the row back until corrected.
    TDbfNewRow taken;
    EXPECT_FALSE(TakeDbfNewRow(nw, r, taken));
    // Only a marked cell opens for editing: the volume is marked, the strength is not.
    EXPECT_TRUE(DbfNewCellEditable(nw, dnCapacity, r));
    EXPECT_FALSE(DbfNewCellEditable(nw, dnAlcVol, r));
    nw.SetCell(dnCapacity, r, "0,5");
    // The cell is judged again after the edit. A good value turns the mark to clDbfCorrected
    // instead of removing it, so the user still sees what was changed.
    RemarkDbfNewCell(nw, dnCapacity, r);
    EXPECT_EQ(nw.CellColor(dnCapacity, r), clDbfCorrected);
    // One corrected cell is not enough: the INN still has 11 digits and holds the row back.
    EXPECT_FALSE(TakeDbfNewRow(nw, r, taken));
    nw.SetCell(dnInn, r, "5900000002");
    RemarkDbfNewCell(nw, dnInn, r);
    EXPECT_EQ(nw.CellColor(dnInn, r), clDbfCorrected);
    ASSERT_TRUE(TakeDbfNewRow(nw, r, taken));
    EXPECT_EQ(taken.Ean, "4600000000048");
    EXPECT_EQ(taken.Address, "Россия");
}

TEST_F(ProductDbf, ANewProductIsTakenOnlyWithAVolumeAboveZero) {
    WriteRawDbf(Path("p.dbf"), kProductFields,
                {{"4600000000048", "Новая", "40", "", "Завод", "5900000002", "590001001", "Пермь", "200"}});
    TextGrid nw, cur;
    LoadProductDbf(Ref(), Path("p.dbf"), nw, cur, &bar);
    ASSERT_EQ(nw.DataRowCount(), 1);
    const int r = nw.LastDataRow();
    // An empty CAPACITY is shown as "0", so a test for blank text would not catch it.
    EXPECT_EQ(nw.Cell(dnCapacity, r), "0");
    EXPECT_EQ(nw.CellColor(dnCapacity, r), clDbfMissing);
    TDbfNewRow taken;
    EXPECT_FALSE(TakeDbfNewRow(nw, r, taken)) << "the empty CAPACITY, unedited";
    // Zero is refused in either spelling, and so is a negative number. No RemarkDbfNewCell call is
    // made in this test, so TakeDbfNewRow has to judge the edited text without one.
    for (const char* bad : {"0", "0,0", "-1"}) {
        nw.SetCell(dnCapacity, r, bad);
        EXPECT_FALSE(TakeDbfNewRow(nw, r, taken)) << bad;
    }
    nw.SetCell(dnCapacity, r, "0,75");
    ASSERT_TRUE(TakeDbfNewRow(nw, r, taken));
    // The volume is handed over as typed, with its decimal comma.
    EXPECT_EQ(taken.Capacity, "0,75");
}

TEST_F(ProductDbf, UnreadableStrengthNamesRecordAndField) {
    // Record 1 is good and record 2 has a word for its strength. One bad record fails the whole
    // read, and the message counts records from 1.
    WriteRawDbf(Path("p.dbf"), kProductFields,
                {{"4600000000017", "Водка", "40", "0,5", "Завод", "5900000002", "590001001", "", "200"},
                 {"4600000000024", "Водка", "сорок", "0,5", "Завод", "5900000002", "590001001", "", "200"}});
    try {
        ReadProductDbf(Path("p.dbf"));
        // FAIL() records the failure and returns, so the handler below does not take it for the
        // expected error.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("запись 2, поле ALCVOL"), std::string::npos) << e.what();
    }
}

TEST(ProductDbfChecks, ProductAndProducerFlags) {
    TProduction p;
    p.EAN13 = "123";
    // This "not found" text counts as a missing name, although it is not empty. In these flags
    // true means the field is at fault.
    p.Productname = "Продукция не найдена";
    EXPECT_TRUE(CheckDbfProduct(p).Ean);
    EXPECT_TRUE(CheckDbfProduct(p).Name);
    TProducer pr;
    pr.pName = "Завод";
    pr.pInn = "5900000002";
    // Nine digits, so the length is right, but a KPP of zeros alone is still flagged.
    pr.pKpp = "000000000";
    pr.pAddress = "Пермь";
    const TDbfProducerFlags f = CheckDbfProducer(pr);
    EXPECT_FALSE(f.Name);
    EXPECT_FALSE(f.Inn);
    EXPECT_TRUE(f.Kpp);
    EXPECT_FALSE(f.Address);
}

} // namespace
} // namespace dh::test
