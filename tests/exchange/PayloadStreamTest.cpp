/*
 * Exercises fixed-width text fields and the payload packing codec on in-memory bytes.
 * WriteFixedField turns UTF-8 text into cp1251 and pads it with blanks or cuts it to the width;
 * ReadFixedField takes the same number of bytes back, drops trailing blanks and returns UTF-8.
 * PackPayload and UnpackPayload are checked as a pair that needs the same key on both sides.
 */
#include "exchange/PayloadStream.h"

#include <gtest/gtest.h>

#include "core/PackedFile.h"

namespace dh::test {
namespace {

TEST(ReadFixedField, ReadsFieldsOfAnAnsiRecordAndDropsTrailingBlanks) {
    // "Водка" (cp1251) in a field of 10, a code of 5, an empty field of 4, a field with
    // inner and leading blanks, then a field filled to its width exactly.
    std::string record = std::string("\xC2\xEE\xE4\xEA\xE0     ", 10) + "01234" + "    " + " a b  " + "XYZ";
    TPayloadStream s(record);
    EXPECT_EQ(ReadFixedField(s, 10), "Водка");
    EXPECT_EQ(ReadFixedField(s, 5), "01234");
    EXPECT_EQ(ReadFixedField(s, 4), "");
    EXPECT_EQ(ReadFixedField(s, 6), " a b");
    EXPECT_EQ(ReadFixedField(s, 3), "XYZ");
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(ReadFixedField(s, 0), "");
}

TEST(ReadFixedField, ShortStreamRaisesAndKeepsThePosition) {
    TPayloadStream s(std::string("abc  de"));
    EXPECT_EQ(ReadFixedField(s, 5), "abc");
    // Two bytes are left and three are asked for: the failed read must consume nothing, so the
    // position stays at 5 and "de" can still be read.
    EXPECT_THROW(ReadFixedField(s, 3), TPayloadReadError);
    EXPECT_EQ(s.Position(), 5u);
    EXPECT_EQ(ReadFixedField(s, 2), "de");
}

TEST(WriteFixedField, FillsCutsAndEncodesSoTheReaderGetsTheTextBack) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string bytes;
        std::string readBack;
    } cases[] = {
        {"Пиво", 6, "\xCF\xE8\xE2\xEE  ", "Пиво"},
        {"1234567890123", 12, "123456789012", "123456789012"},
        {"", 3, "   ", ""},
        {"ООО «Ёлка»", 10, "\xCE\xCE\xCE \xAB\xA8\xEB\xEA\xE0\xBB", "ООО «Ёлка»"},
    };
    // Width counts cp1251 bytes, not UTF-8 ones: the ten characters of the last case fill ten
    // bytes exactly, while the thirteen digits lose their last one in a width of 12.
    for (const Case &c : cases) {
        TPayloadStream out;
        WriteFixedField(out, c.text, c.width);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.text;
        TPayloadStream in(out.Bytes());
        EXPECT_EQ(ReadFixedField(in, c.width), c.readBack) << c.text;
    }
}

TEST(PayloadCodec, RoundTripsAndRefusesTheWrongKeyOrBrokenBytes) {
    std::string payload = "\xC0\xEB\xEA\xEE\xE3\xEE\xEB\x20\x20" + std::string(300, 'x');
    std::string packed, plain;
    ASSERT_TRUE(PackPayload(payload, packed, "kopwasilmendrogh"));
    EXPECT_NE(packed, payload);
    ASSERT_TRUE(UnpackPayload(packed, plain, "kopwasilmendrogh"));
    EXPECT_EQ(plain, payload);

    // Filled beforehand so that the check shows a failed unpack clearing its output.
    plain = "left over";
    EXPECT_FALSE(UnpackPayload(packed, plain, "other-key"));
    EXPECT_TRUE(plain.empty());
    EXPECT_FALSE(UnpackPayload(packed.substr(0, packed.size() / 2), plain, "kopwasilmendrogh"));
    EXPECT_FALSE(UnpackPayload("", plain, "kopwasilmendrogh"));
    EXPECT_FALSE(PackPayload(payload, packed, ""));
    EXPECT_TRUE(packed.empty());
}

} // namespace
} // namespace dh::test
