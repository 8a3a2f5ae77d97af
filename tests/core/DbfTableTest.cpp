// Creating, writing and reorganising tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/DbfTable.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::ReadFileBytes;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// Runs f and returns the text of the EDbfError it throws, or a fixed text when nothing is thrown.
// The tables of cases below use that fixed text as the expected value for accepted input.
template <class F> std::string MessageOf(F &&f) {
    try {
        f();
    } catch (const EDbfError &e) {
        return e.what();
    }
    return "(no exception)";
}

// Bytes of a fixture written as hex pairs; lines starting with '#' are comments.
std::string ReadHexFixture(const std::string &name) {
    // A fixture that cannot be opened gives an empty string, so the comparison with the real file
    // fails instead of passing unnoticed.
    std::ifstream in(std::string(DH_TEST_DATA) + "/dbf/" + name);
    std::string line, bytes;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string pair;
        // Pairs are separated by white space and read in base 16; std::stoi throws on a word that
        // does not start with a hex digit, which stops the test using the fixture.
        while (ls >> pair)
            bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return bytes;
}

// The stored bytes of one field.
std::string FieldBytes(const TDbfTable &t, int record, int field) {
    // Record and field count from 1, and the last 1 skips the deletion mark. With the layout of
    // the first test below, field 2 of record 1 starts at 129 + 0 + 1 + 10 = 140. The bytes come
    // from the file on disk, not through the class's own reading code, so a write is not judged by
    // a matching read.
    std::size_t at = t.DataOffset() + static_cast<std::size_t>(record - 1) * t.RecordSize() + 1;
    for (int f = 1; f < field; ++f)
        at += static_cast<std::size_t>(t.GetFieldLength(f));
    return ReadFileBytes(t.DbfPath()).substr(at, static_cast<std::size_t>(t.GetFieldLength(field)));
}

// GoogleTest makes a new fixture object for each test, so each has an empty folder and a clock
// reset to the same moment. Tables get the clock's address and use it again on later writes. They
// are locals of the test body and are gone before the clock is.
class DbfTableTest : public ::testing::Test {
protected:
    TempDir dir;
    FixedClock clock{EncodeDateTime(2021, 3, 5, 10, 30, 0)};
    std::string Path(const std::string &name = "t.dbf") { return dir / name; }
};

} // namespace

TEST_F(DbfTableTest, CreatedTableMatchesTheByteLayout) {
    const std::string path = Path();
    {
        TDbfTable t(path, dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
        // Fields may be added while this is true; CreateTable writes the header and ends that
        // stage.
        EXPECT_TRUE(t.IsCanModify());
        t.AddCharacter("NAME", 10);
        t.AddNumeric("PRICE", 10, 2);
        t.AddDate("DDATE");
        t.CreateTable();
        EXPECT_FALSE(t.IsCanModify());
        // 32 bytes of fixed header, 3 * 32 of descriptors and 1 terminator make 129. A record is 1
        // + 10 + 10 + 8 = 29 bytes.
        EXPECT_EQ(t.DataOffset(), 129);
        EXPECT_EQ(t.RecordSize(), 29);
        // A table without records is the bare header; the end mark appears with the first record.
        EXPECT_EQ(ReadFileBytes(path).size(), 129u);
        t.Append();
        // The three writes address their fields by exact name, by number and by a name in another
        // case, and all must reach the right column.
        t.WriteCharacter(1, "NAME", "Водка");
        t.WriteNumeric(1, 2, 1.5);
        t.WriteDate(1, "ddate", EncodeDate(2021, 3, 5));
    }
    // The whole file is compared, including the update date in the header, which is why the fixed
    // clock is needed.
    EXPECT_EQ(ReadFileBytes(path), ReadHexFixture("CharNumDate.hex"));

    TDbfTable back(path);
    EXPECT_EQ(back.DataOffset(), 129);
    EXPECT_EQ(back.RecordSize(), 29);
    EXPECT_EQ(back.RecordsCount(), 1u);
    EXPECT_EQ(back.LastUpdated(), EncodeDate(2021, 3, 5));
    EXPECT_EQ(back.ReadCharacter(1, 1), "Водка");
    EXPECT_DOUBLE_EQ(back.ReadNumeric(1, 2), 1.5);
    EXPECT_EQ(back.ReadDate(1, 3), EncodeDate(2021, 3, 5));
}

TEST_F(DbfTableTest, NumbersAreWrittenRightAlignedWithTheTableDecimalCharacter) {
    // The sign and the decimal character count towards the length: -999 fits in 4 characters and
    // -9999 does not, and 12345678.5 would need the 11 characters of "12345678.50". Rounding noise
    // is tolerated, real digits are not: 0.1 + 0.2 misses 0.3 by about 4e-17 and is stored as
    // 0.30, while 1e-9 is refused with two decimals. Negative zero loses its sign.
    struct Case {
        TDecimalCharProperty dc;
        int length, decimals;
        double value;
        const char *stored; // or the error message
        bool fails;
    } cases[] = {
        {dcpPoint, 10, 2, 1.5, "      1.50", false},
        {dcpComma, 10, 2, 1.5, "      1,50", false},
        {dcpPoint, 10, 2, -1.5, "     -1.50", false},
        {dcpPoint, 10, 2, 0.0, "      0.00", false},
        {dcpPoint, 10, 2, -0.0, "      0.00", false},
        {dcpPoint, 10, 2, 0.1 + 0.2, "      0.30", false},
        {dcpPoint, 10, 2, 1234567.5, "1234567.50", false},
        {dcpPoint, 4, 0, 9999, "9999", false},
        {dcpPoint, 4, 0, -999, "-999", false},
        {dcpComma, 4, 0, 12, "  12", false},
        {dcpPoint, 20, 0, 1e19, "10000000000000000000", false},
        {dcpPoint, 20, 15, 1.125, "   1.125000000000000", false},
        // Digits that do not fit fail rather than being rounded or cut.
        {dcpPoint, 4, 0, 1.5, "Incorrect field decimals", true},
        {dcpPoint, 4, 0, 0.001, "Incorrect field decimals", true},
        {dcpPoint, 10, 2, 1.005, "Incorrect field decimals", true},
        {dcpPoint, 10, 2, 1e-9, "Incorrect field decimals", true},
        {dcpPoint, 4, 0, 10000, "Incorrect field length", true},
        {dcpPoint, 4, 0, -9999, "Incorrect field length", true},
        {dcpPoint, 10, 2, 12345678.5, "Incorrect field length", true},
        {dcpPoint, 20, 0, 1e20, "Incorrect field length", true},
        {dcpPoint, 10, 2, NAN, "Incorrect field length", true},
        {dcpPoint, 10, 2, INFINITY, "Incorrect field length", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string path = Path("n" + std::to_string(++n) + ".dbf");
        TDbfTable t(path, c.dc, ltTrueFalse, dfYYYYMMDD, &clock);
        // The same value goes through an N and an F field, as both must be stored in the same
        // form.
        t.AddNumeric("N", c.length, c.decimals);
        t.AddFloat("F", c.length, c.decimals);
        t.CreateTable();
        t.Append();
        if (c.fails) {
            EXPECT_EQ(MessageOf([&] { t.WriteNumeric(1, 1, c.value); }), c.stored) << c.value;
            EXPECT_EQ(MessageOf([&] { t.WriteFloat(1, 2, c.value); }), c.stored) << c.value;
            // The field still holds the zero bytes from Append: the value is checked before a byte
            // is written, so a refused number leaves no partial text.
            EXPECT_EQ(FieldBytes(t, 1, 1), std::string(static_cast<std::size_t>(c.length), '\0'));
            continue;
        }
        t.WriteNumeric(1, 1, c.value);
        t.WriteFloat(1, 2, c.value);
        EXPECT_EQ(FieldBytes(t, 1, 1), c.stored) << c.value;
        EXPECT_EQ(FieldBytes(t, 1, 2), c.stored) << c.value;
        // Reading converts the table's character to this separator; here the two are set equal.
        t.SetRegistryDecimalChar(c.dc == dcpComma ? ',' : '.');
        EXPECT_NEAR(t.ReadNumeric(1, 1), c.value, 1e-9) << c.value;
        EXPECT_NEAR(t.ReadFloat(1, 2), c.value, 1e-9) << c.value;
    }
}

TEST_F(DbfTableTest, DatesLogicalsAndTexts) {
    // The time of 18:00 must be dropped: the field stores the day alone, and reading it gives
    // midnight.
    const TDateTime day = EncodeDateTime(2021, 3, 5, 18, 0, 0);
    // Each case is a pair of constructor settings with the bytes they should produce; the values
    // written are the same in all of them.
    struct Case {
        TDateFormat format;
        TLogicalType logical;
        const char *date;
        const char *yes;
        const char *no;
    } cases[] = {{dfYYYYMMDD, ltTrueFalse, "20210305", "T", "F"},
                 {dfDDMMYYYY, ltYesNo, "05032021", "Y", "N"},
                 {dfMMDDYYYY, ltTrueFalse, "03052021", "T", "F"}};
    int n = 0;
    for (const auto &c : cases) {
        TDbfTable t(Path("d" + std::to_string(++n) + ".dbf"), dcpPoint, c.logical, c.format, &clock);
        t.AddDate("D");
        t.AddLogical("L");
        t.AddCharacter("C", 10);
        t.CreateTable();
        t.Append();
        // A second record, so that true and false can be checked side by side.
        t.Append();
        t.WriteDate(1, 1, day);
        t.WriteLogical(1, 2, true);
        t.WriteLogical(2, 2, false);
        EXPECT_EQ(FieldBytes(t, 1, 1), c.date);
        EXPECT_EQ(FieldBytes(t, 1, 2), c.yes);
        EXPECT_EQ(FieldBytes(t, 2, 2), c.no);
        EXPECT_EQ(t.ReadDate(1, 1), EncodeDate(2021, 3, 5));
        EXPECT_TRUE(t.ReadLogical(1, 2));
        EXPECT_FALSE(t.ReadLogical(2, 2));
        // The day before 1 January of year 1 has no year that four digits could hold, so it is
        // refused.
        EXPECT_EQ(MessageOf([&] { t.WriteDate(1, 1, EncodeDate(1, 1, 1) - 1); }), "Incorrect field length");
    }

    TDbfTable t(Path("c.dbf"), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    t.AddCharacter("C", 5);
    t.CreateTable();
    t.Append();
    // The length limit applies to the text after its outer blanks are trimmed and it is converted
    // to the table's code page. "Ёжик!" takes 9 bytes in UTF-8 but 5 in windows-1251, so it fits,
    // while "Ёжики!" needs 6.
    struct Text {
        const char *value;
        const char *stored; // or the error
        bool fails;
    } texts[] = {
        {"abcde", "abcde", false},
        {"abc", "abc  ", false},
        {"  abcde  ", "abcde", false}, // fits once the blanks are trimmed
        {"abcdef", "Incorrect field length", true},
        {"Ёжик!", "\xA8\xE6\xE8\xEA!", false}, // five characters are five bytes
        {"Ёжики!", "Incorrect field length", true},
        {"€ №1", "\x88 \xB9\x31 ", false},
        {"中", "Text cannot be stored in the table's code page", true},
        {"\xFF\xFE", "Text cannot be stored in the table's code page", true}, // not UTF-8
    };
    for (const auto &x : texts) {
        // Known filler before each case. A refused write must leave all five letters in place, and
        // a short text must replace them with blanks: "abc" has to give "abc  ", not "abczz".
        t.WriteCharacter(1, 1, "zzzzz");
        if (x.fails) {
            EXPECT_EQ(MessageOf([&] { t.WriteCharacter(1, 1, x.value); }), x.stored) << x.value;
            EXPECT_EQ(FieldBytes(t, 1, 1), "zzzzz");
        } else {
            t.WriteCharacter(1, 1, x.value);
            EXPECT_EQ(FieldBytes(t, 1, 1), x.stored) << x.value;
        }
    }
    t.WriteCharacter(1, 1, "Ёжик");
    EXPECT_EQ(t.ReadCharacter(1, 1), "Ёжик");
}

TEST_F(DbfTableTest, UnwrittenAndNullFieldsAreZeroBytes) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    t.AddCharacter("C", 3);
    t.AddNumeric("N", 4, 1);
    t.AddDate("D");
    t.AddLogical("L");
    t.CreateTable();
    t.Append();
    const std::string bytes = ReadFileBytes(t.DbfPath());
    // The record is 1 + 3 + 4 + 8 + 1 = 17 bytes: a blank mark, 16 zero bytes and then the end
    // mark. The mark must be a real blank, because the record counts as live from the start.
    EXPECT_EQ(bytes.substr(t.DataOffset()), " " + std::string(t.RecordSize() - 1u, '\0') + "\x1A");
    EXPECT_FALSE(t.IsRecordDeleted(1));
    // Zero bytes are read like blanks: an empty text for a character field, null for the other
    // types.
    EXPECT_EQ(t.ReadCharacter(1, 1), "");
    for (int f = 2; f <= 4; ++f)
        EXPECT_TRUE(t.GetField(1, f).IsNull);

    t.WriteCharacter(1, 1, "abc");
    t.WriteNumeric(1, 2, 2.5);
    // Real values were written first, so these calls have something to erase. The field can be
    // given by name or by number.
    t.WriteNULL(1, "c");
    t.WriteNULL(1, 2);
    EXPECT_EQ(FieldBytes(t, 1, 1), std::string(3, '\0'));
    EXPECT_EQ(FieldBytes(t, 1, 2), std::string(4, '\0'));
    // IsNull alone decides here; no field type is set in the variant, and WriteValue must still
    // clear the date.
    TDbfVariant null;
    null.IsNull = true;
    t.WriteDate(1, 3, EncodeDate(2020, 1, 1));
    t.WriteValue(1, 3, null);
    EXPECT_TRUE(t.GetField(1, 3).IsNull);
}

TEST_F(DbfTableTest, WritesCheckTypesAndStoreTheDate) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    t.AddCharacter("C", 3);
    t.AddNumeric("N", 4, 0);
    t.AddDate("D");
    t.AddLogical("L");
    t.CreateTable();
    t.Append();
    // The type is checked against the field's definition, so even a number that could be shown as
    // text is refused by a character field.
    EXPECT_EQ(MessageOf([&] { t.WriteNumeric(1, 1, 5); }), "Incorrect field type");
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(1, 2, "5"); }), "Incorrect field type");
    EXPECT_EQ(MessageOf([&] { t.WriteLogical(1, 3, true); }), "Incorrect field type");
    EXPECT_EQ(MessageOf([&] { t.WriteDate(1, 4, 1); }), "Incorrect field type");
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(2, 1, "x"); }), "Invalid record number (2)");
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(0, 1, "x"); }), "Invalid record number (0)");
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(1, 5, "x"); }), "Invalid field number (5)");
    // An unknown name resolves to field number 0, and that is the number the message reports.
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(1, "nope", "x"); }), "Invalid field number (0)");

    // The clock moves after the table was created, so the date found below can only come from the
    // write.
    clock.Set(EncodeDate(2022, 12, 31));
    t.WriteFloat(1, 2, 42); // N takes a float value
    EXPECT_EQ(t.ReadInteger(1, 2), 42);
    EXPECT_EQ(t.LastUpdated(), EncodeDate(2022, 12, 31));
    // The class stores the year without its century: 2022 becomes 22 (0x16), followed by month 12
    // and day 31. LastUpdated turns 22 back into 2022; it also accepts years counted from 1900, as
    // in the tables of DbfReadTest.cpp, where 121 means 2021.
    EXPECT_EQ(ReadFileBytes(t.DbfPath()).substr(1, 3), "\x16\x0C\x1F");
}

TEST_F(DbfTableTest, AddFieldRules) {
    // The limits tested: names of 1 to 10 Latin letters, digits or underscores that start with a
    // letter; C up to 254 bytes, N and F up to 20. Decimals may not exceed 15 or the length less
    // 2, which leaves room for a digit and the decimal character: length 10 allows 8, length 2
    // allows none. The length 256 + 5 would look like a valid 5 if it were cut to one byte before
    // the check.
    struct Case {
        const char *name;
        TDbfFieldType type;
        int length, decimals;
        const char *error; // nullptr: accepted
    } cases[] = {
        {"A", dftCharacter, 1, 0, nullptr},
        {"ABCDEFGHIJ", dftCharacter, 254, 0, nullptr},
        {"a_1", dftLogical, 1, 0, nullptr},
        {"ABCDEFGHIJK", dftCharacter, 5, 0, "Incorrect field name"}, // the header holds 10
        {"", dftCharacter, 5, 0, "Incorrect field name"},
        {"1AB", dftCharacter, 5, 0, "Incorrect field name"},
        {"_AB", dftCharacter, 5, 0, "Incorrect field name"},
        {"A-B", dftCharacter, 5, 0, "Incorrect field name"},
        {"A B", dftCharacter, 5, 0, "Incorrect field name"},
        {"ИМЯ", dftCharacter, 5, 0, "Incorrect field name"},
        {"X", dftEmpty, 5, 0, "Incorrect field type"},
        {"DUP", dftCharacter, 5, 0, "Field name already exists"},
        {"dup", dftCharacter, 5, 0, nullptr}, // names compare exactly
        {"C0", dftCharacter, 0, 0, "Incorrect field length"},
        {"C255", dftCharacter, 255, 0, "Incorrect field length"},
        {"CNEG", dftCharacter, -1, 0, "Incorrect field length"},
        {"C256", dftCharacter, 256 + 5, 0, "Incorrect field length"},
        {"D7", dftDate, 7, 0, "Incorrect field length"},
        {"L2", dftLogical, 2, 0, "Incorrect field length"},
        {"N21", dftNumeric, 21, 0, "Incorrect field length"},
        {"F0", dftFloat, 0, 0, "Incorrect field length"},
        {"N20", dftNumeric, 20, 15, nullptr},
        {"N20D16", dftNumeric, 20, 16, "Incorrect field decimals"},
        {"N10D8", dftNumeric, 10, 8, nullptr},
        {"N10D9", dftNumeric, 10, 9, "Incorrect field decimals"},
        {"N3D1", dftFloat, 3, 1, nullptr},
        {"N2D1", dftFloat, 2, 1, "Incorrect field decimals"},
        {"NNEG", dftNumeric, 10, -1, "Incorrect field decimals"},
        {"C1D1", dftCharacter, 5, 1, "Incorrect field decimals"},
        {"D8D1", dftDate, 8, 1, "Incorrect field decimals"},
    };
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    // This field exists first, so that the case "DUP" collides with it while "dup" does not.
    t.AddCharacter("DUP", 3);
    // All cases go to the same table. A refused field must leave no trace, so the accepted ones
    // get consecutive numbers after DUP: A is 2, the ten-letter name 3, a_1 4, dup 5, N20 6, N10D8
    // 7 and N3D1 8. The checks after reopening rely on these numbers, so a new accepted case
    // shifts them.
    for (const auto &c : cases)
        EXPECT_EQ(MessageOf([&] { t.AddField(c.name, c.type, c.length, c.decimals); }),
                  c.error ? c.error : "(no exception)")
            << c.name;
    t.CreateTable();
    TDbfTable back(t.DbfPath());
    EXPECT_EQ(back.GetFieldName(2), "A");
    EXPECT_EQ(back.GetFieldName(3), "ABCDEFGHIJ"); // the ten-character name reads back whole
    EXPECT_EQ(back.GetFieldLength(3), 254);
    EXPECT_TRUE(back.IsFieldExists("a_1"));
    // IsFieldExists compares names exactly, but GetFieldNumber ignores case, so the same "A_1" is
    // missing for one and number 4 for the other.
    EXPECT_FALSE(back.IsFieldExists("A_1"));
    EXPECT_EQ(back.GetFieldNumber("A_1"), 4);
    EXPECT_EQ(back.GetFieldNumber("DUP"), 1); // the first of the names equal without case
    EXPECT_EQ(back.GetFieldType(6), dftNumeric);
    EXPECT_EQ(back.GetFieldDecimals(6), 15);
    // The simple getters answer a number out of range with an empty type, 0 or an empty name,
    // whereas GetFieldParameters throws.
    EXPECT_EQ(back.GetFieldType(0), dftEmpty);
    EXPECT_EQ(back.GetFieldType(99), dftEmpty);
    EXPECT_EQ(back.GetFieldLength(99), 0);
    EXPECT_EQ(back.GetFieldName(99), "");
    EXPECT_EQ(MessageOf([&] { back.GetFieldParameters(0); }), "Invalid field number (0)");
    TDbfField p = back.GetFieldParameters(8);
    EXPECT_EQ(p.dfFieldName, "N3D1");
    EXPECT_EQ(p.dfFieldType, dftFloat);
    EXPECT_EQ(p.dfFieldDecimals, 1);
}

TEST_F(DbfTableTest, StructureChangesOnlyBeforeCreate) {
    {
        TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
        EXPECT_EQ(MessageOf([&] { t.CreateTable(); }),
                  "The table cannot be created because fields are not defined");
        // Before CreateTable there is no open file, so record operations report a closed table.
        EXPECT_EQ(MessageOf([&] { t.Append(); }), "Table closed");
        TDbfField f{"SELFKPP", dftCharacter, 9, 0};
        t.AddField(f);
        t.CreateTable();
        EXPECT_EQ(MessageOf([&] { t.AddCharacter("B", 3); }), "The table cannot be modified");
        EXPECT_EQ(MessageOf([&] { t.CreateTable(); }), "The table cannot be modified");
    }
    // Opening an existing file fixes the structure at once, just as CreateTable does.
    TDbfTable opened(Path());
    EXPECT_FALSE(opened.IsCanModify());
    EXPECT_EQ(opened.GetFieldNumber("selfkpp"), 1);
    EXPECT_EQ(MessageOf([&] { opened.AddDate("B"); }), "The table cannot be modified");
    EXPECT_EQ(MessageOf([&] { opened.CreateTable(); }), "The table cannot be modified");

    // The path must contain both a folder and a file name; one alone is refused in the
    // constructor.
    EXPECT_EQ(MessageOf([] { TDbfTable t("table.dbf"); }), "\"table.dbf\" is not a valid path");
    EXPECT_EQ(MessageOf([&] { TDbfTable t(dir.Path() + "/"); }),
              "\"" + dir.Path() + "/\" is not a valid path");
    // The folder need not exist until the table is created; creating there is an I/O failure.
    TDbfTable nowhere(dir / "missing/t.dbf");
    nowhere.AddLogical("L");
    // Unlike the errors above, this one does not throw: CreateTable returns, and the caller has to
    // look at ErrorCode and IsFileClosed.
    nowhere.CreateTable();
    EXPECT_NE(nowhere.ErrorCode(), 0);
    EXPECT_TRUE(nowhere.IsFileClosed());
    EXPECT_EQ(MessageOf([&] { nowhere.Append(); }), "Table closed");
}

namespace {

// Five records: name, quantity, date, flag; record 5 has an empty quantity.
void FillSample(TDbfTable &t) {
    t.AddCharacter("NAME", 8);
    t.AddNumeric("QTY", 6, 1);
    t.AddDate("DAY");
    t.AddLogical("OK");
    t.CreateTable();
    // The values are chosen for the tests that follow: quantity 3 occurs twice, in records 1 and
    // 4, to test stable sorting and which match a search returns, and the days are out of order.
    // Changing a row changes the expected orders in the sorting and search tests.
    struct Row {
        const char *name;
        double qty;
        int d;
        bool ok;
    } rows[] = {{"Пиво", 3, 10, true},
                {"Vodka", -1.5, 3, false},
                {"Ёрш", 12, 25, true},
                {"Аперитив", 3, 1, false},
                {"Бренди", 0, 17, true}};
    int r = 0;
    for (const auto &row : rows) {
        t.Append();
        ++r;
        t.WriteCharacter(r, 1, row.name);
        // Without the write the zero bytes from Append remain and read as null. The 0 in the row
        // is never stored, and the searches for 0 depend on that.
        if (r != 5)
            t.WriteNumeric(r, 2, row.qty);
        t.WriteDate(r, 3, EncodeDate(2021, 3, row.d));
        t.WriteLogical(r, 4, row.ok);
    }
}

std::vector<std::string> Names(TDbfTable &t) {
    // Reads field 1, which must be a character field, in physical order. Deleted records are
    // included, as they keep their number until Pack.
    std::vector<std::string> v;
    for (int r = 1; r <= static_cast<int>(t.RecordsCount()); ++r)
        v.push_back(t.ReadCharacter(r, 1));
    return v;
}

} // namespace

TEST_F(DbfTableTest, DeleteUndeleteAndExchange) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    t.DeleteRecord(2);
    EXPECT_TRUE(t.IsRecordDeleted(2));
    // Marks are the first byte of a record, so the mark of record 2 lies one record size after the
    // data offset.
    EXPECT_EQ(ReadFileBytes(t.DbfPath())[t.DataOffset() + t.RecordSize()], '*');
    t.UndeleteRecord(2);
    EXPECT_FALSE(t.IsRecordDeleted(2));
    EXPECT_EQ(ReadFileBytes(t.DbfPath())[t.DataOffset() + t.RecordSize()], ' ');
    // The table has five records, so 6 is the first number past the end.
    for (int bad : {0, 6, -1}) {
        const std::string m = "Invalid record number (" + std::to_string(bad) + ")";
        EXPECT_EQ(MessageOf([&] { t.IsRecordDeleted(bad); }), m);
        EXPECT_EQ(MessageOf([&] { t.DeleteRecord(bad); }), m);
        EXPECT_EQ(MessageOf([&] { t.UndeleteRecord(bad); }), m);
        EXPECT_EQ(MessageOf([&] { t.GetField(bad, 1); }), m);
    }

    // Marked before the exchange, so that the raw comparison covers the mark as well as the
    // fields.
    t.DeleteRecord(1);
    const std::string before = ReadFileBytes(t.DbfPath());
    t.ExchangeRecords(1, 3);
    const std::string after = ReadFileBytes(t.DbfPath());
    const std::size_t h = t.DataOffset(), rs = t.RecordSize();
    // Record 3 starts two record sizes after the first. Both records must change places byte for
    // byte.
    EXPECT_EQ(after.substr(h, rs), before.substr(h + 2 * rs, rs));
    EXPECT_EQ(after.substr(h + 2 * rs, rs), before.substr(h, rs));
    EXPECT_TRUE(t.IsRecordDeleted(3)); // the mark travels with the record
    EXPECT_EQ(t.ReadCharacter(1, 1), "Ёрш");
    // The message names both numbers, even when just one of them is wrong.
    EXPECT_EQ(MessageOf([&] { t.ExchangeRecords(0, 3); }), "Invalid record number (0) or (3)");
    EXPECT_EQ(MessageOf([&] { t.ExchangeRecords(1, 6); }), "Invalid record number (1) or (6)");

    t.Close();
    // After Close each access must be refused, for reading, marking, writing and sorting alike.
    EXPECT_EQ(MessageOf([&] { t.GetField(1, 1); }), "Table closed");
    EXPECT_EQ(MessageOf([&] { t.DeleteRecord(1); }), "Table closed");
    EXPECT_EQ(MessageOf([&] { t.UndeleteRecord(1); }), "Table closed");
    EXPECT_EQ(MessageOf([&] { t.WriteLogical(1, 4, true); }), "Table closed");
    EXPECT_EQ(MessageOf([&] { t.Sort(1); }), "Table closed");
}

TEST_F(DbfTableTest, TypedReadsRefuseOtherTypes) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    EXPECT_EQ(MessageOf([&] { t.ReadCharacter(1, 2); }), "Field 2 is not Character");
    EXPECT_EQ(MessageOf([&] { t.ReadDate(1, 1); }), "Field 1 is not Date");
    EXPECT_EQ(MessageOf([&] { t.ReadNumeric(1, 3); }), "Field 3 is not Numeric");
    EXPECT_EQ(MessageOf([&] { t.ReadLogical(1, 2); }), "Field 2 is not Logical");
    EXPECT_EQ(MessageOf([&] { t.ReadFloat(1, 2); }), "Field 2 is not Float");
    EXPECT_EQ(MessageOf([&] { t.ReadInteger(1, 1); }), "Field 1 is not Numeric or Float");
    // QTY has one decimal, so the integer read is refused even though record 1 holds a plain 3.
    EXPECT_EQ(MessageOf([&] { t.ReadInteger(1, 2); }), "2 is not an integer field!");
    EXPECT_EQ(MessageOf([&] { t.ReadNumeric(5, 2); }), "NULL value found in record 5, field 2");
    EXPECT_EQ(MessageOf([&] { t.ReadNumeric(1, 9); }), "Invalid field number (9)");
    // The table stores a point, and the text gets the default system comma. The stored 12.0 in
    // record 3 loses its empty fraction and becomes "12".
    EXPECT_EQ(t.ReadAsString(2, 2), "-1,5");
    EXPECT_EQ(t.ReadAsString(3, 2), "12");
    EXPECT_EQ(t.ReadAsString(1, 3), "10.03.2021");
    EXPECT_EQ(t.ReadAsString(2, "ok"), "false");
    EXPECT_EQ(t.ReadAsString(5, 2), "");
    TDbfVariant v = t.GetField(3, "name");
    EXPECT_EQ(v.VarType, dftCharacter);
    EXPECT_FALSE(v.IsNull);
    EXPECT_EQ(v.ValueCharacter, "Ёрш");
}

TEST_F(DbfTableTest, PackDropsDeletedRecordsAndKeepsABackup) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    t.DeleteRecord(2);
    t.DeleteRecord(4);
    // Record 5 was never deleted; taking back a deletion that did not happen must change nothing,
    // and the record survives Pack.
    t.UndeleteRecord(5);
    // The backup is expected to be the file as it stood right before Pack, with the deleted
    // records and their marks.
    const std::string before = ReadFileBytes(t.DbfPath());
    clock.Set(EncodeDate(2021, 4, 1));
    t.Pack();
    EXPECT_EQ(t.ErrorCode(), 0);
    // Pack replaces the file on disk but has to leave this object open on the new one, since the
    // reads below use it.
    ASSERT_FALSE(t.IsFileClosed());
    EXPECT_EQ(t.RecordsCount(), 3u);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Пиво", "Ёрш", "Бренди"}));
    EXPECT_EQ(ReadFileBytes(dir / "t.bak"), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "pack.tmp"));
    const std::string after = ReadFileBytes(t.DbfPath());
    EXPECT_EQ(after.size(), t.DataOffset() + 3u * t.RecordSize()); // no end mark after the records
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(after[t.DataOffset() + static_cast<std::size_t>(r) * t.RecordSize()], ' ');
    // Year 21, month 4, day 1 from the moved clock, then the record count 3 in four bytes, low
    // byte first. The length 7 is given because the literal contains zero bytes and would
    // otherwise end at the first of them.
    EXPECT_EQ(after.substr(1, 7), std::string("\x15\x04\x01\x03\0\0\0", 7));
    // Record 3 is the former record 5, renumbered after records 2 and 4 were dropped.
    EXPECT_EQ(t.ReadDate(3, 3), EncodeDate(2021, 3, 17));

    TDbfTable again(t.DbfPath());
    EXPECT_EQ(again.RecordsCount(), 3u);
    // The packed file has no end mark, so Append must find the place for the new record from the
    // header and not from a trailing 0x1A.
    again.Append(); // appends after the packed records
    EXPECT_EQ(again.RecordsCount(), 4u);
    EXPECT_EQ(Names(again).back(), "");
}

TEST_F(DbfTableTest, ZapEmptiesAndLeavesTheRecordsMarkedInTheBackup) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    t.DeleteRecord(3);
    // Builds the backup expected from Zap: the current file with the mark of each record set to
    // '*'. Record 3 is already marked and must simply stay so.
    std::string marked = ReadFileBytes(t.DbfPath());
    for (std::size_t r = 0; r < t.RecordsCount(); ++r)
        marked[t.DataOffset() + r * t.RecordSize()] = '*';
    t.Zap();
    EXPECT_EQ(t.RecordsCount(), 0u);
    // What remains is the bare header, with neither records nor an end mark.
    EXPECT_EQ(ReadFileBytes(t.DbfPath()).size(), t.DataOffset());
    EXPECT_EQ(ReadFileBytes(dir / "t.bak"), marked);
    // The table has to stay open and usable after Zap, and numbering starts again at 1.
    t.Append();
    t.WriteCharacter(1, 1, "new");
    TDbfTable again(t.DbfPath());
    EXPECT_EQ(Names(again), std::vector<std::string>{"new"});
}

TEST_F(DbfTableTest, ImportStructureMakesAnEmptyCopy) {
    {
        TDbfTable src(Path("src.dbf"), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
        FillSample(src);
    }
    TDbfTable t(Path("copy.dbf"), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    // A failed import must leave the object as it was, because the next call imports into the same
    // one.
    EXPECT_EQ(MessageOf([&] { t.ImportStructure(dir / "none.dbf"); }),
              "Invalid import path (" + (dir / "none.dbf") + ")");
    t.ImportStructure(Path("src.dbf"));
    EXPECT_EQ(t.RecordsCount(), 0u);
    ASSERT_EQ(t.FieldsCount(), 4);
    EXPECT_EQ(t.GetFieldName(2), "QTY");
    EXPECT_EQ(t.GetFieldDecimals(2), 1);
    EXPECT_FALSE(t.IsCanModify());
    // The source keeps its five records; the import copies field definitions alone.
    EXPECT_EQ(TDbfTable(Path("src.dbf")).RecordsCount(), 5u);
    // By now the table has been created, and an import is accepted just for a table that has no
    // fields yet.
    EXPECT_EQ(MessageOf([&] { t.ImportStructure(Path("src.dbf")); }), "Invalid structure import");

    TDbfTable withField(Path("f.dbf"));
    withField.AddLogical("L");
    EXPECT_EQ(MessageOf([&] { withField.ImportStructure(Path("src.dbf")); }), "Invalid structure import");

    // The file does not exist when the constructor runs, so the object waits for field definitions
    // instead of opening anything. The import must then refuse to overwrite the file that has
    // appeared meanwhile.
    TDbfTable clash(Path("clash.dbf"));
    WriteFileBytes(Path("clash.dbf"), "x"); // appears after the object was made
    EXPECT_EQ(MessageOf([&] { clash.ImportStructure(Path("src.dbf")); }), "File already exists");
}

TEST_F(DbfTableTest, SortOrdersByEachTypeAndKeepsRecordsWhole) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    t.DeleteRecord(2);
    // Sorting rearranges whole records and must not change the size of the file.
    const std::size_t size = ReadFileBytes(t.DbfPath()).size();

    t.Sort(1); // code point order: Latin, then А..я, "Ё" sorts before "А"
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Vodka", "Ёрш", "Аперитив", "Бренди", "Пиво"}));
    EXPECT_TRUE(t.IsRecordDeleted(1)); // the mark moved with "Vodka"
    EXPECT_DOUBLE_EQ(t.ReadNumeric(1, 2), -1.5);
    EXPECT_EQ(ReadFileBytes(t.DbfPath()).size(), size);

    t.Sort(2); // empty first; equal quantities keep their order
    // Each sort starts from the order the previous one left. "Аперитив" and "Пиво" both have
    // quantity 3 and stay in the order Sort(1) gave them; in the original rows "Пиво" came first.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Бренди", "Vodka", "Аперитив", "Пиво", "Ёрш"}));
    t.Sort(3);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Аперитив", "Vodka", "Пиво", "Бренди", "Ёрш"}));
    t.Sort(4);
    // False sorts before true. The two false records are already in front after the sort by day,
    // so a stable sort changes nothing.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Аперитив", "Vodka", "Пиво", "Бренди", "Ёрш"}));
    // Records 2 and 3 are the border between the false and the true values.
    EXPECT_FALSE(t.ReadLogical(2, 4));
    EXPECT_TRUE(t.ReadLogical(3, 4));

    EXPECT_EQ(MessageOf([&] { t.Sort(0); }), "Invalid field number (0)");
    EXPECT_EQ(MessageOf([&] { t.Sort(5); }), "Invalid field number (5)");
    EXPECT_FALSE(std::filesystem::exists(dir / "sort.tmp"));
    // A second object reads the file afresh, which shows that the new order is on disk and not
    // just in memory.
    TDbfTable again(t.DbfPath());
    EXPECT_EQ(Names(again), Names(t));
}

TEST_F(DbfTableTest, BinarySearchesOnASortedTable) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    // A binary search needs the table sorted by the field it searches, so each group below sorts
    // by its own field first. The results are record numbers in that order, with 0 for not found.
    t.Sort(1);
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(t.FindCharacterBinary(1, t.ReadCharacter(r, 1)), r);
    // The text searched for is trimmed just as it is when written.
    EXPECT_EQ(t.FindCharacterBinary(1, " Пиво "), 5);
    EXPECT_EQ(t.FindCharacterBinary(1, "Вино"), 0);
    EXPECT_EQ(t.FindCharacterBinary(1, "A"), 0);         // before the first
    EXPECT_EQ(t.FindCharacterBinary(1, "яяя"), 0);       // after the last
    EXPECT_EQ(t.FindCharacterBinary(1, "Аперитивы"), 0); // longer than the field
    // The character has no place in the table's code page, so it cannot be stored anywhere in the
    // table. The search answers 0, where WriteCharacter would throw.
    EXPECT_EQ(t.FindCharacterBinary(1, "中"), 0);

    t.Sort(2); // Бренди(empty) Vodka(-1.5) Аперитив(3) Пиво(3) Ёрш(12)
    EXPECT_EQ(t.FindNumericOrFloatBinary(2, -1.5), 2);
    EXPECT_EQ(t.FindNumericOrFloatBinary(2, 3), 3); // the first of two
    EXPECT_EQ(t.FindNumericOrFloatBinary(2, 12), 5);
    EXPECT_EQ(t.FindNumericOrFloatBinary(2, 0), 0); // the empty value is not 0
    EXPECT_EQ(t.FindNumericOrFloatBinary(2, 100), 0);

    t.Sort(3);
    EXPECT_EQ(t.FindDateBinary(3, EncodeDate(2021, 3, 1)), 1);
    // The time of day in the value searched for is ignored, because the field holds a plain date.
    EXPECT_EQ(t.FindDateBinary(3, EncodeDateTime(2021, 3, 25, 12, 0, 0)), 5);
    EXPECT_EQ(t.FindDateBinary(3, EncodeDate(2021, 3, 2)), 0);

    // The field's type is checked as well, so a wrong column gives an error and not a misleading
    // 0.
    EXPECT_EQ(MessageOf([&] { t.FindCharacterBinary(2, "x"); }), "Field 2 is not Character");
    EXPECT_EQ(MessageOf([&] { t.FindNumericOrFloatBinary(1, 1); }), "Field 1 is not Float or Numeric");
    EXPECT_EQ(MessageOf([&] { t.FindDateBinary(4, 1); }), "Field 4 is not Date");
    EXPECT_EQ(MessageOf([&] { t.FindDateBinary(7, 1); }), "Invalid field number (7)");

    TDbfTable empty(Path("e.dbf"));
    empty.AddCharacter("C", 3);
    empty.CreateTable();
    // With no records the range is empty from the start, and the answer is 0, not an error.
    EXPECT_EQ(empty.FindCharacterBinary(1, "a"), 0);
}

TEST_F(DbfTableTest, LinearSearchesBothWays) {
    TDbfTable t(Path(), dcpPoint, ltTrueFalse, dfYYYYMMDD, &clock);
    FillSample(t);
    EXPECT_EQ(t.FindCharacter(1, 1, "Ёрш"), 3);
    // The search starts at the given record and does not wrap round: "Ёрш" is record 3, so from 4
    // onwards it is not found.
    EXPECT_EQ(t.FindCharacter(4, 1, "Ёрш"), 0);
    EXPECT_EQ(t.FindCharacter(5, 1, " Ёрш ", sdBackward), 3);
    EXPECT_EQ(t.FindCharacter(1, 1, "Ёр"), 0); // whole values only
    // The starting record itself is examined, so record 1 with quantity 3 is the answer; from
    // record 2 the next match is 4.
    EXPECT_EQ(t.FindNumericOrFloat(1, 2, 3), 1);
    EXPECT_EQ(t.FindNumericOrFloat(2, 2, 3), 4);
    EXPECT_EQ(t.FindNumericOrFloat(5, 2, 3, sdBackward), 4);
    EXPECT_EQ(t.FindNumericOrFloat(1, 2, 0), 0); // record 5 is empty, not 0
    EXPECT_EQ(t.FindDate(1, 3, EncodeDate(2021, 3, 17)), 5);
    EXPECT_EQ(t.FindLogical(2, 4, true), 3);
    // Going backward from 3, whose flag is true, the first false flag is in record 2.
    EXPECT_EQ(t.FindLogical(3, 4, false, sdBackward), 2);
    // The starting record must exist; 0 is an error and does not mean the beginning of the table.
    EXPECT_EQ(MessageOf([&] { t.FindCharacter(0, 1, "x"); }), "Invalid record number (0)");
    EXPECT_EQ(MessageOf([&] { t.FindCharacter(1, 6, "x"); }), "Invalid field number (6)");
    EXPECT_EQ(MessageOf([&] { t.FindCharacter(1, 2, "x"); }), "Field 2 is not Character");
    EXPECT_EQ(MessageOf([&] { t.FindNumericOrFloat(1, 1, 1); }), "Field 1 is not Numeric or Float");
    EXPECT_EQ(MessageOf([&] { t.FindDate(1, 1, 1); }), "Field 1 is not Date");
    EXPECT_EQ(MessageOf([&] { t.FindLogical(1, 1, true); }), "Field 1 is not Logical");
}
