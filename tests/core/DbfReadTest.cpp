// Reading tables whose bytes are put together here by hand, independently of the
// class, and refusing files that are not what their header says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/DbfTable.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::ReadFileBytes;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// One column of a hand-made table. The type is the letter stored in the descriptor, and the length
// is counted in bytes of the table's code page, not in UTF-8 bytes.
struct FieldDef {
    std::string name;
    char type;
    int length;
    int decimals;
};

// One record: the mark is ' ' for a live record and '*' for a deleted one. There must be one value
// per field, already padded to the field's width.
struct RecordDef {
    char mark;
    std::vector<std::string> values; // exact bytes of each field
};

// Stores the low byte first, as dBase headers do: 193 becomes C1 00. It overwrites in place, so
// the string must already reach past the second byte.
void Put16(std::string &s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Same byte order over four bytes: 3 becomes 03 00 00 00.
void Put32(std::string &s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A dBase III file as the format describes it; years since 1900 in the date as dBase writes it.
std::string MakeDbf(const std::vector<FieldDef> &fields, const std::vector<RecordDef> &records,
                    unsigned char language = 0, bool endMark = true) {
    // The fixed part of the header is 32 bytes. Byte 0 is the version and bytes 1 to 3 the date:
    // 1900 + 121, month 3, day 5 give 5 March 2021, the date LastUpdated is expected to return.
    std::string h(32, '\0');
    h[0] = 3;
    h[1] = 121;
    h[2] = 3;
    h[3] = 5;
    // Starts at 1 for the deletion mark in front of the fields. For kGoods this makes 1 + 12 + 8 +
    // 8 + 1 + 6 = 36.
    unsigned recordSize = 1;
    for (const auto &f : fields)
        recordSize += static_cast<unsigned>(f.length);
    Put32(h, 4, static_cast<std::uint32_t>(records.size()));
    // The 33 is the 32-byte fixed part plus the terminator byte after the descriptors; five fields
    // give 5 * 32 + 33 = 193, the offset of the first record.
    Put16(h, 8, static_cast<unsigned>(32 * fields.size() + 33));
    Put16(h, 10, recordSize);
    h[29] = static_cast<char>(language);
    for (const auto &f : fields) {
        std::string d(32, '\0');
        // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long and the
        // zeros after the name end it.
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
        h += d;
    }
    h += '\r';
    for (const auto &r : records) {
        h += r.mark;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = r.values[i];
            // A value of the wrong width is a mistake in the test data and fails the test here. It
            // is then cut or padded so that the fields and records after it keep their offsets and
            // do not cause misleading errors.
            EXPECT_EQ(v.size(), static_cast<std::size_t>(fields[i].length)) << "bad fixture value " << v;
            v.resize(static_cast<std::size_t>(fields[i].length), ' ');
            h += v;
        }
    }
    if (endMark)
        h += '\x1A';
    return h;
}

// One column for each of the five field types. Several tests work out byte offsets from this order
// and these widths, so a change here means adjusting the 193 and 36 they use and the patch
// positions in HeadersThatLieAreRefused.
const std::vector<FieldDef> kGoods = {
    {"NAME", 'C', 12, 0}, {"PRICE", 'N', 8, 2}, {"WBDATE", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"VOL", 'F', 6, 3}};

// Runs f and returns the text of the EDbfError it throws, or a fixed text if nothing is thrown, so
// that success and failure can be compared in one EXPECT_EQ. Exceptions of other types pass
// through and fail the test.
template <class F> std::string MessageOf(F &&f) {
    try {
        f();
    } catch (const EDbfError &e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(DbfRead, HandMadeTableWith1251Text) {
    TempDir dir;
    const std::string path = dir / "goods.dbf";
    // "Водка «Люкс»" in windows-1251: the guillemets are bytes 0xAB and 0xBB.
    WriteFileBytes(path, MakeDbf(kGoods, {{' ',
                                           {"\xC2\xEE\xE4\xEA\xE0 \xAB\xCB\xFE\xEA\xF1\xBB", "  123.45",
                                            "20210305", "T", " 0.500"}},
                                          {'*', {"Vodka       ", " -12.00 ", "19991231", "n", "     1"}},
                                          {' ', {"            ", "        ", "        ", " ", "      "}}}));
    TDbfTable t(path);
    ASSERT_EQ(t.FieldsCount(), 5);
    EXPECT_EQ(t.RecordsCount(), 3u);
    EXPECT_EQ(t.DataOffset(), 32 * 5 + 33);
    EXPECT_EQ(t.RecordSize(), 1 + 12 + 8 + 8 + 1 + 6);
    EXPECT_EQ(t.LastUpdated(), EncodeDate(2021, 3, 5));

    EXPECT_EQ(t.ReadCharacter(1, 1), "Водка «Люкс»");
    EXPECT_DOUBLE_EQ(t.ReadNumeric(1, 2), 123.45);
    EXPECT_EQ(t.ReadDate(1, 3), EncodeDate(2021, 3, 5));
    EXPECT_TRUE(t.ReadLogical(1, 4));
    EXPECT_DOUBLE_EQ(t.ReadFloat(1, 5), 0.5);
    EXPECT_FALSE(t.IsRecordDeleted(1));

    // The mark does not hide a record: its values can still be read by number.
    EXPECT_TRUE(t.IsRecordDeleted(2));
    EXPECT_EQ(t.ReadCharacter(2, "name"), "Vodka");
    // The stored bytes are " -12.00 "; blanks on both sides of a number are ignored.
    EXPECT_DOUBLE_EQ(t.ReadNumeric(2, "PRICE"), -12);
    EXPECT_EQ(t.ReadDate(2, 3), EncodeDate(1999, 12, 31));
    // The stored letter is a small "n", so logical values are accepted in either case.
    EXPECT_FALSE(t.ReadLogical(2, 4));
    EXPECT_DOUBLE_EQ(t.ReadFloat(2, 5), 1);
    // The refusal comes from the field's definition, not its value: VOL has 3 decimals, so even a
    // stored 1 is not handed out as an integer.
    EXPECT_EQ(MessageOf([&] { t.ReadInteger(2, 5); }), "5 is not an integer field!");

    // Blank values: C is an empty text, the other types are null.
    EXPECT_EQ(t.ReadCharacter(3, 1), "");
    for (int f = 2; f <= 5; ++f)
        EXPECT_TRUE(t.GetField(3, f).IsNull) << f;
    EXPECT_EQ(MessageOf([&] { t.ReadNumeric(3, 2); }), "NULL value found in record 3, field 2");
    EXPECT_EQ(MessageOf([&] { t.ReadDate(3, 3); }), "NULL value found in record 3, field 3");
    // A null gives an empty text here, whereas the typed reads above throw.
    EXPECT_EQ(t.ReadAsString(3, 2), "");
    // The text uses the system separator, a comma by default, and not the table's point. Zeros at
    // the end of the fraction go too: " 0.500" becomes "0,5" below.
    EXPECT_EQ(t.ReadAsString(1, 2), "123,45");
    EXPECT_EQ(t.ReadAsString(1, 3), "05.03.2021");
    EXPECT_EQ(t.ReadAsString(1, 4), "true");
    EXPECT_EQ(t.ReadAsString(1, 5), "0,5");
}

TEST(DbfRead, DosTextIsDecodedWithTheReal866Map) {
    TempDir dir;
    const std::string path = dir / "dos.dbf";
    // "Пиво №1" in code page 866; "№" is 0xFC there, which the detection table would take to "і".
    const std::string piwo866 = "\x8F\xA8\xA2\xAE \xFC\x31";
    // 0xE0 0xEB is "ры" in 866 but "ал" in 1251, and the detection cannot tell them apart.
    const std::string ry = "\xE0\xEB";
    // The language byte is 0 here, so the class must guess for each value: the first is recognised
    // as DOS text, the second is undecided, the third is Windows text.
    WriteFileBytes(path, MakeDbf({{"NAME", 'C', 10, 0}}, {{' ', {piwo866 + "   "}},
                                                          {' ', {ry + "        "}},
                                                          {' ', {"\xCF\xE8\xE2\xEE      "}}}));
    {
        TDbfTable t(path);
        EXPECT_EQ(t.ReadCharacter(1, 1), "Пиво №1");
        // An undecided value is read as 1251, so the bytes meant as "ры" come out as "ал". The
        // same bytes are read correctly further down, once the header names the code page.
        EXPECT_EQ(t.ReadCharacter(2, 1), "ал");
        EXPECT_EQ(t.ReadCharacter(3, 1), "Пиво"); // 1251 text stays 1251
    }
    // "Ёжик" in 1251 looks like DOS text to the guess; a table marked as 1251 is not guessed at.
    WriteFileBytes(path, MakeDbf({{"NAME", 'C', 4, 0}}, {{' ', {"\xA8\xE6\xE8\xEA"}}}, 0xC9));
    {
        TDbfTable t(path);
        EXPECT_TRUE(t.IsWindowsTable());
        EXPECT_EQ(t.ReadCharacter(1, 1), "Ёжик");
    }
    // The language byte of a DOS table settles the question for every value.
    for (unsigned char language : {0x26, 0x65}) {
        WriteFileBytes(path, MakeDbf({{"NAME", 'C', 10, 0}}, {{' ', {ry + "        "}}}, language));
        TDbfTable t(path);
        EXPECT_TRUE(t.IsDosTable());
        EXPECT_EQ(t.ReadCharacter(1, 1), "ры") << int(language);
        // Writes into a DOS table stay DOS text, so they read back.
        t.WriteCharacter(1, 1, "Ёлка №2");
        EXPECT_EQ(t.ReadCharacter(1, 1), "Ёлка №2");
        // The 1 steps over the deletion mark. The bytes are code page 866: F0 is "Ё", AB AA A0 are
        // "лка", FC is "№" and 32 is "2".
        EXPECT_EQ(ReadFileBytes(path).substr(t.DataOffset() + 1, 7), "\xF0\xAB\xAA\xA0 \xFC\x32");
    }
}

TEST(DbfRead, DosDetectionAndConversion) {
    // These static helpers work on raw table bytes, not on UTF-8, which is why the texts are given
    // as hex codes.
    EXPECT_TRUE(TDbfTable::TestDosCode("\x8F\xA8\xA2\xAE")); // "Пиво" in 866
    EXPECT_FALSE(
        TDbfTable::TestDosCode("\xCF\xE8\xE2\xEE \xF1\xE2\xE5\xF2\xEB\xEE\xE5")); // "Пиво светлое" in 1251
    EXPECT_FALSE(TDbfTable::TestDosCode("Vodka 40%"));
    EXPECT_FALSE(TDbfTable::TestDosCode(""));
    EXPECT_EQ(TDbfTable::DosToWin("\x8F\xA8\xA2\xAE"), "\xCF\xE8\xE2\xEE");
    // "№", "Ё", "ё", degree sign and no-break space keep their meaning.
    EXPECT_EQ(TDbfTable::DosToWin("\xFC\xF0\xF1\xF8\xFF"), "\xB9\xA8\xB8\xB0\xA0");
    // A box-drawing character has no 1251 counterpart.
    EXPECT_EQ(TDbfTable::DosToWin("\xB0"), "?");
}

TEST(DbfRead, DecimalCharacterAndRegistrySeparator) {
    TempDir dir;
    const std::string path = dir / "num.dbf";
    // The same number with a point and with a comma, to be read under each combination of table
    // character and system separator.
    WriteFileBytes(path, MakeDbf({{"A", 'N', 6, 2}}, {{' ', {"  1.50"}}, {' ', {"  1,50"}}}));
    {
        // Point table, comma system separator: the point becomes the separator; a comma already is one.
        TDbfTable t(path, dcpPoint);
        EXPECT_EQ(t.RegistryDecimalChar(), ',');
        EXPECT_DOUBLE_EQ(t.ReadNumeric(1, 1), 1.5);
        EXPECT_DOUBLE_EQ(t.ReadNumeric(2, 1), 1.5);
    }
    {
        TDbfTable t(path, dcpComma);
        // In a comma table the point is an ordinary character. It is not converted, and with a
        // comma as the system separator the text is no number.
        EXPECT_EQ(MessageOf([&] { t.ReadNumeric(1, 1); }), "$s is not a valid floating point value");
        EXPECT_DOUBLE_EQ(t.ReadNumeric(2, 1), 1.5);
        // Now the comma is turned into the new separator and the point already is one, so both
        // records can be read.
        t.SetRegistryDecimalChar('.');
        EXPECT_DOUBLE_EQ(t.ReadNumeric(1, 1), 1.5);
        EXPECT_DOUBLE_EQ(t.ReadNumeric(2, 1), 1.5);
    }
}

TEST(DbfRead, BadValuesGiveTheirMessages) {
    // Each case becomes a table with one field and one record. The format matters for dates:
    // "05032021" is 5 March under dfDDMMYYYY, but under dfYYYYMMDD it would be month 20 of year
    // 503 and is refused.
    struct Case {
        FieldDef field;
        std::string bytes;
        TDateFormat format;
        const char *message; // nullptr: reads fine
    } cases[] = {
        {{"D", 'D', 8, 0}, "20210230", dfYYYYMMDD, "$s is not a valid date"},
        {{"D", 'D', 8, 0}, "2021035 ", dfYYYYMMDD, "$s is not a valid date"},
        {{"D", 'D', 8, 0}, "2021-3-5", dfYYYYMMDD, "$s is not a valid date"},
        {{"D", 'D', 8, 0}, "00000000", dfYYYYMMDD, "$s is not a valid date"},
        {{"D", 'D', 8, 0}, "05032021", dfDDMMYYYY, nullptr},
        {{"D", 'D', 8, 0}, "03052021", dfMMDDYYYY, nullptr},
        {{"D", 'D', 8, 0}, "05032021", dfYYYYMMDD, "$s is not a valid date"},
        {{"L", 'L', 1, 0}, "X", dfYYYYMMDD, "$s is not a valid logical value"},
        {{"L", 'L', 1, 0}, "1", dfYYYYMMDD, "$s is not a valid logical value"},
        {{"N", 'N', 6, 2}, "1.2.3 ", dfYYYYMMDD, "$s is not a valid floating point value"},
        {{"N", 'N', 6, 2}, "  abc ", dfYYYYMMDD, "$s is not a valid floating point value"},
        {{"N", 'N', 6, 2}, "******", dfYYYYMMDD, "$s is not a valid floating point value"},
        {{"N", 'N', 6, 2}, "   inf", dfYYYYMMDD, "$s is not a valid floating point value"},
        {{"N", 'N', 6, 2}, "  1 2 ", dfYYYYMMDD, "$s is not a valid floating point value"},
        {{"N", 'N', 6, 0}, "  +12 ", dfYYYYMMDD, nullptr},
        {{"F", 'F', 8, 0}, "  1.5E3 ", dfYYYYMMDD, nullptr},
    };
    TempDir dir;
    for (const auto &c : cases) {
        const std::string path = dir / "bad.dbf";
        WriteFileBytes(path, MakeDbf({c.field}, {{' ', {c.bytes}}}));
        TDbfTable t(path, dcpPoint, ltTrueFalse, c.format);
        // Table character and separator are both a point, so the number texts reach the conversion
        // without any character being swapped.
        t.SetRegistryDecimalChar('.');
        // Opening the table does not look at the values; a bad one is reported when it is read.
        std::string got = MessageOf([&] { t.GetField(1, 1); });
        EXPECT_EQ(got, c.message ? c.message : "(no exception)") << c.bytes;
        // Both accepted date cases stand for 5 March 2021, written in different orders. Without
        // this check a swap of day and month would go unnoticed.
        if (!c.message && c.field.type == 'D') {
            EXPECT_EQ(t.ReadDate(1, 1), EncodeDate(2021, 3, 5)) << c.bytes;
        }
    }
    // "?" marks a logical never set.
    const std::string path = dir / "l.dbf";
    // Besides the unset value this covers a small "y" and a capital "N"; ltYesNo makes
    // ReadAsString answer "yes" and "no" rather than "true" and "false".
    WriteFileBytes(path, MakeDbf({{"L", 'L', 1, 0}}, {{' ', {"?"}}, {' ', {"y"}}, {' ', {"N"}}}));
    TDbfTable t(path, dcpPoint, ltYesNo);
    EXPECT_TRUE(t.GetField(1, 1).IsNull);
    EXPECT_EQ(t.ReadAsString(2, 1), "yes");
    EXPECT_EQ(t.ReadAsString(3, 1), "no");
}

TEST(DbfRead, RefusesFilesThatAreNotPlainDbase) {
    TempDir dir;
    const std::string good =
        MakeDbf(kGoods, {{' ', {"A           ", "    1.00", "20210305", "T", " 0.500"}}});
    const std::string path = dir / "x.dbf";

    // 64 bytes hold the fixed part and one descriptor, while the header announces 193 bytes.
    WriteFileBytes(path, good.substr(0, 64));
    EXPECT_EQ(MessageOf([&] { TDbfTable t(path); }), path + " is not a dbf-file");
    // The version byte is right, but the header size reads as 0x0303 = 771, far beyond the 64
    // bytes present.
    WriteFileBytes(path, std::string(64, '\x03'));
    EXPECT_EQ(MessageOf([&] { TDbfTable t(path); }), path + " is not a dbf-file");

    // Nothing but the version byte differs from the good file, so the message must come from that
    // byte.
    std::string memo = good;
    memo[0] = '\x83';
    WriteFileBytes(path, memo);
    EXPECT_EQ(MessageOf([&] { TDbfTable t(path); }), path + " is not a dBase file without Memo");
    memo[0] = '\x30';
    WriteFileBytes(path, memo);
    EXPECT_EQ(MessageOf([&] { TDbfTable t(path); }), path + " is not a dBase file without Memo");
}

TEST(DbfRead, HeadersThatLieAreRefused) {
    const std::string good =
        MakeDbf(kGoods, {{' ', {"A           ", "    1.00", "20210305", "T", " 0.500"}},
                         {' ', {"B           ", "    2.00", "20210306", "F", " 1.500"}}});
    const unsigned headerSize = 32 * 5 + 33, recordSize = 36;
    // One change to the good file: value is written over width bytes at position at, low byte
    // first. The good file has 193 + 2 * 36 + 1 = 266 bytes, so a count of 3 needs 301 and is
    // refused. The count 0x80000000 times 36 is an exact multiple of 2^32; a 32-bit product would
    // be 0 and let the file pass. The descriptor cases expect their own message even where the
    // record size no longer adds up, so those checks come first.
    struct Case {
        const char *what;
        std::size_t at;
        int width; // 1, 2 or 4 bytes; 0: cut the file at `at`
        std::uint32_t value;
        const char *message; // nullptr: "<path> is not a dbf-file"
    } cases[] = {
        {"header size 0", 8, 2, 0, nullptr},
        {"header size without fields", 8, 2, 33, nullptr},
        {"header size below one field", 8, 2, 64, nullptr},
        {"header size past the end", 8, 2, 0xFFFF, nullptr},
        {"header size one field more", 8, 2, headerSize + 32, nullptr},
        {"header size one field less", 8, 2, headerSize - 32, nullptr},
        {"record size one more", 10, 2, recordSize + 1, nullptr},
        {"record size one less", 10, 2, recordSize - 1, nullptr},
        {"record size 0", 10, 2, 0, nullptr},
        {"one record more than the file holds", 4, 4, 3, nullptr},
        {"record count huge", 4, 4, 0xFFFFFFFF, nullptr},
        {"record count wrapping the offset", 4, 4, 0x80000000, nullptr},
        {"file cut inside the last record", headerSize + recordSize + 10, 0, 0, nullptr},
        {"file cut inside the descriptors", 100, 0, 0, nullptr},
        {"unknown type letter", 32 + 11, 1, 'M', "Incorrect field type"},
        {"C field of length 0", 32 + 16, 1, 0, "Incorrect field length"},
        {"D field of length 9", 32 + 2 * 32 + 16, 1, 9, "Incorrect field length"},
        {"N field with too many decimals", 32 + 32 + 17, 1, 7, "Incorrect field decimals"},
        {"name starting with a digit", 32, 1, '1', "Incorrect field name"},
        {"empty name", 32, 1, 0, "Incorrect field name"},
        {"duplicate name", 32 + 32, 4, 0x454D414E /* "NAME" */, "Field name already exists"},
    };
    TempDir dir;
    const std::string path = dir / "lie.dbf";
    for (const auto &c : cases) {
        std::string bytes = good;
        if (c.width == 0) {
            bytes.resize(c.at);
        } else {
            for (int i = 0; i < c.width; ++i)
                bytes[c.at + static_cast<std::size_t>(i)] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
            // The four bytes of "NAME" cover just "PRIC"; without this zero the field would be
            // called "NAMEE" and there would be no duplicate.
            if (std::string(c.what) == "duplicate name")
                bytes[32 + 32 + 4] = '\0';
        }
        WriteFileBytes(path, bytes);
        EXPECT_EQ(MessageOf([&] { TDbfTable t(path); }), c.message ? c.message : path + " is not a dbf-file")
            << c.what;
    }
    // The unmodified bytes are fine, and so is trailing data after the records.
    WriteFileBytes(path, good + std::string(100, '\0'));
    // The file may be longer than the header requires, but not shorter.
    TDbfTable t(path);
    EXPECT_EQ(t.RecordsCount(), 2u);
    EXPECT_EQ(t.ReadCharacter(2, 1), "B");
}

TEST(DbfRead, AppendToAnEmptyTableThatEndsWithTheEndMark) {
    // Other writers end an empty table with 0x1A right after the header; the first
    // record must still start at the header size.
    TempDir dir;
    const std::string path = dir / "empty.dbf";
    // The header takes 2 * 32 + 33 = 97 bytes and the end mark makes 98. Appending at the end of
    // the file would put the record one byte too late.
    WriteFileBytes(path, MakeDbf({{"NAME", 'C', 4, 0}, {"QTY", 'N', 3, 0}}, {}, 0, true));
    TDbfTable t(path);
    ASSERT_EQ(t.RecordsCount(), 0u);
    t.Append();
    t.WriteCharacter(1, 1, "abcd");
    t.WriteNumeric(1, 2, 7);
    std::string bytes = ReadFileBytes(path);
    // Mark, four characters, the number right-aligned in three, and a new end mark. The old end
    // mark has been overwritten.
    EXPECT_EQ(bytes.substr(t.DataOffset()), std::string(" abcd  7\x1A"));
    // The first object is still open, so this also shows that its writes have already reached the
    // file.
    TDbfTable again(path);
    EXPECT_EQ(again.RecordsCount(), 1u);
    EXPECT_EQ(again.ReadCharacter(1, 1), "abcd");
    EXPECT_EQ(again.ReadInteger(1, 2), 7);
}

TEST(DbfRead, ReadOnlyFileReadsButRefusesWrites) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file modes";
    TempDir dir;
    const std::string path = dir / "ro.dbf";
    WriteFileBytes(path, MakeDbf({{"NAME", 'C', 4, 0}}, {{' ', {"abcd"}}}));
    // The mode is changed after the fixture has been written, as the write itself needs the
    // permission.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TDbfTable t(path);
    EXPECT_EQ(t.ReadCharacter(1, 1), "abcd");
    // Opening has to succeed without write access, and the failure appears with the first write.
    // The stored bytes must not change.
    EXPECT_EQ(MessageOf([&] { t.WriteCharacter(1, 1, "x"); }), "I/O error");
    EXPECT_EQ(ReadFileBytes(path).substr(t.DataOffset() + 1, 4), "abcd");
}
