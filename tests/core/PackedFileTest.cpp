/*
 * Checks the keyed scrambling and zlib packing of buffers and files. The scrambler tests feed
 * zero-filled buffers, so the result is the bare keystream, and compare it with CRC-32 values
 * worked out separately. The stream and file tests then pack and unpack data, covering round
 * trips, damaged input, the size limit and what the outputs hold after a failure. A last fixture
 * exchanges packed data with a Python script, so an error shared by the packer and unpacker here
 * would still show.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "core/GlobalUtils.h"
#include "core/PackedFile.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// The fixed seed gives the same bytes on each run, so a failing size or offset can be reproduced.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// CRC-32 written bit by bit from the rule, independent of zlib's table.
std::uint32_t Crc32Bitwise(const std::vector<unsigned char> &data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : data) {
        // The byte enters at the low end and the register shifts right, so bits are taken least
        // significant first.
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Takes the buffer by value, so the caller's string stays as it was. The key must already be in
// key bytes: text beyond ASCII has to go through ScrambleKeyBytes first, or its UTF-8 bytes would
// be used as the key.
std::string Scrambled(std::string buf, std::string_view keyBytes) {
    ScrambleBufBytes(reinterpret_cast<unsigned char *>(buf.data()), static_cast<std::uint32_t>(buf.size()),
                     keyBytes);
    return buf;
}

// Keys of 1, 6 and 16 bytes, the last with Cyrillic letters (one byte each in windows-1251).
const char *const kKeys[] = {"k", "Secret", "ключ16байтовый!!"};

} // namespace

TEST(ScrambleBuf, KeyBytesAreWindows1251UpToTheFirstZero) {
    EXPECT_EQ(ScrambleKeyBytes("ключ"), "\xEA\xEB\xFE\xF7");
    // The explicit length 5 carries the zero into the string; without it the literal would end at
    // "ab" and the cut would not be tested.
    EXPECT_EQ(ScrambleKeyBytes(std::string("ab\0cd", 5)), "ab");
    // 4 letters, 2 digits, 8 letters and 2 marks make 16 bytes, where UTF-8 would need 28.
    EXPECT_EQ(ScrambleKeyBytes("ключ16байтовый!!").size(), 16u);
}

TEST(ScrambleBuf, OneByteKeyKeystreamByHand) {
    // Key 0x01: W = {01, 01-1 = 00 -> 7F}. The cycle is 2L-1 = 1, so every block moves W[0]
    // to the end: block 0 sees {7F, 01}, block 1 {01, 7F}, block 2 {7F, 01} again.
    const std::string key("\x01", 1);
    // Twelve zero bytes make three whole blocks, enough to see the keystream return to its first
    // value.
    const std::string ks = Scrambled(std::string(12, '\0'), key);
    const std::uint32_t c0 = Crc32Bitwise({0x7F, 0x01});
    const std::uint32_t c1 = Crc32Bitwise({0x01, 0x7F});
    const std::uint32_t expected[] = {c0, c1, c0};
    // A block's CRC is laid out low byte first: ks[4 * n] holds bits 0-7 and ks[4 * n + 3] bits
    // 24-31. Shifting keeps the check independent of the host's byte order.
    for (int n = 0; n < 3; ++n)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<unsigned char>(ks[4 * n + i]), (expected[n] >> (8 * i)) & 0xFF)
                << n << "/" << i;
}

TEST(ScrambleBuf, KeyByteEqualToItsPositionBecomes7F) {
    // Key "ab\x03": the third byte minus its position 3 is 0, which the work area holds as
    // 0x7F. Block 0 moves W[0] to the end: {'b', 03, 'a'-1, 'b'-2, 7F, 'a'}.
    const std::string key("ab\x03", 3);
    const std::string ks = Scrambled(std::string(4, '\0'), key);
    // Positions count from 1, so 'a' - 1 and 'b' - 2 both come to 0x60.
    const std::uint32_t c0 = Crc32Bitwise({'b', 0x03, 'a' - 1, 'b' - 2, 0x7F, 'a'});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(ks[i]), (c0 >> (8 * i)) & 0xFF) << i;
    // The same work area with a plain zero must give another first byte; otherwise the check above
    // could not tell 0x7F from 0.
    const std::uint32_t withZero = Crc32Bitwise({'b', 0x03, 'a' - 1, 'b' - 2, 0x00, 'a'});
    EXPECT_NE(static_cast<unsigned char>(ks[0]), withZero & 0xFF);
}

// Whole blocks are scrambled forwards, but a tail of 1 to 3 bytes takes its keystream from the
// last byte back. For length 6 the tail has two bytes: byte 5 gets keystream byte 4 and byte 4
// gets keystream byte 5.
TEST(ScrambleBuf, PartialLastBlockRunsBackwardsFromTheEnd) {
    for (const char *key : kKeys) {
        const std::string kb = ScrambleKeyBytes(key);
        for (std::size_t full : {0u, 1u, 7u}) {
            // One block longer than the whole part, so its last four bytes show the keystream that
            // the partial block should draw from.
            const std::string whole = Scrambled(std::string(4 * full + 4, '\0'), kb);
            for (std::size_t r = 1; r <= 3; ++r) {
                const std::size_t len = 4 * full + r;
                const std::string part = Scrambled(std::string(len, '\0'), kb);
                EXPECT_EQ(part.substr(0, 4 * full), whole.substr(0, 4 * full)) << key << " " << len;
                for (std::size_t i = 0; i < r; ++i)
                    EXPECT_EQ(part[len - 1 - i], whole[4 * full + i])
                        << key << " len " << len << " byte " << i;
            }
        }
    }
}

TEST(ScrambleBuf, TwiceRestoresAndNoKeyChangesNothing) {
    // 4099 is 4 * 1024 + 3, so the reversed tail has to restore as well as the whole blocks.
    const std::string data = RandomBytes(4099, 1);
    for (const char *key : kKeys) {
        const std::string once = Scrambled(data, ScrambleKeyBytes(key));
        EXPECT_NE(once, data);
        EXPECT_EQ(Scrambled(once, ScrambleKeyBytes(key)), data);
    }
    // An empty key is accepted here and leaves the data alone, while PackStream and UnpackStream
    // refuse one.
    EXPECT_EQ(Scrambled(data, ""), data);
}

TEST(PackStream, RoundTripsEveryKeyAndSize) {
    const std::string mib = RandomBytes(1 << 20, 2);
    std::vector<std::string> inputs = {std::string(),
                                       "a",
                                       "ab",
                                       "abc",
                                       "abcd",
                                       "abcde",
                                       std::string(1024, 'x'),
                                       std::string(1025, 'y'),
                                       RandomBytes(1023, 3),
                                       mib};
    for (const char *key : kKeys) {
        for (const auto &in : inputs) {
            // The old content of out must be replaced. With the empty input, an unpacker that
            // appended would leave "junk" behind.
            std::string packed, out = "junk";
            ASSERT_TRUE(PackStream(in, packed, key)) << key << " " << in.size();
            EXPECT_FALSE(packed.empty());
            // UnpackStream unscrambles its source in place, so it gets a copy whose plain bytes
            // are looked at below.
            std::string copy = packed;
            ASSERT_TRUE(UnpackStream(copy, out, key)) << key << " " << in.size();
            // Compared as a bool so that a failure does not print a megabyte of binary data.
            EXPECT_TRUE(out == in) << key << " " << in.size();
            // The source is left unscrambled: a level-9 zlib stream.
            ASSERT_GE(copy.size(), 2u);
            EXPECT_EQ(static_cast<unsigned char>(copy[0]), 0x78);
            EXPECT_EQ(static_cast<unsigned char>(copy[1]), 0xDA);
        }
    }
}

TEST(PackStream, EmptySourceIsAScrambledEmptyStream) {
    std::string packed;
    ASSERT_TRUE(PackStream("", packed, "Secret"));
    std::string plain = Scrambled(packed, "Secret");
    // 78 DA is the zlib header, 03 00 an empty final deflate block, and 00 00 00 01 the Adler-32
    // of no data. The length 8 is needed because of the zeros inside.
    EXPECT_EQ(plain, std::string("\x78\xDA\x03\x00\x00\x00\x00\x01", 8));
}

TEST(UnpackStream, FailsCleanlyOnBadInput) {
    const std::string content = RandomBytes(5000, 4) + std::string(20000, 'z');
    std::string packed;
    ASSERT_TRUE(PackStream(content, packed, "Secret"));

    // The wrong keys differ from the right one in letter case, in the last letter alone, or in
    // length.
    for (const char *wrong : {"secret", "Secreu", "k", "ключ16байтовый!!"}) {
        std::string src = packed, out = "junk";
        EXPECT_FALSE(UnpackStream(src, out, wrong)) << wrong;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(src, Scrambled(packed, ScrambleKeyBytes(wrong))); // unscrambled with the key given
    }
    // The cuts run from an empty source to one lacking its last byte. Taking off 4 bytes removes
    // as much as the Adler-32 trailer, so a stream without its checksum must not pass.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, packed.size() / 2,
                            packed.size() - 4, packed.size() - 1}) {
        std::string src = packed.substr(0, cut), out = "junk";
        EXPECT_FALSE(UnpackStream(src, out, "Secret")) << "cut at " << cut;
        EXPECT_TRUE(out.empty());
    }
    // Offset 0 hits the zlib header and size - 2 the checksum at the end; the other two fall
    // between them.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, packed.size() / 2, packed.size() - 2}) {
        std::string src = packed;
        src[at] = static_cast<char>(src[at] ^ 0x10);
        std::string out;
        EXPECT_FALSE(UnpackStream(src, out, "Secret")) << "flipped byte " << at;
    }
    // out starts empty here, so the last check shows that neither refused call wrote to it.
    std::string src = packed, out;
    EXPECT_FALSE(UnpackStream(src, out, "")) << "an empty key";
    EXPECT_FALSE(PackStream(content, out, "")) << "an empty key";
    EXPECT_TRUE(out.empty());
}

TEST(UnpackStream, StopsAtTheSizeLimit) {
    // 64 MiB of zeros pack into a few kilobytes; a small limit must refuse them.
    const std::string zeros(64u << 20, '\0');
    std::string packed;
    ASSERT_TRUE(PackStream(zeros, packed, "Secret"));
    EXPECT_LT(packed.size(), 100000u);
    std::string src = packed, out;
    // The limit is 1 MiB against 64 MiB of content, and the part already unpacked must not stay in
    // out.
    EXPECT_FALSE(UnpackStream(src, out, "Secret", 1 << 20));
    EXPECT_TRUE(out.empty());
    // The refused call has already unscrambled src, so it must be filled again before the next
    // try.
    src = packed;
    // The limit is inclusive: content of exactly that size is accepted.
    EXPECT_TRUE(UnpackStream(src, out, "Secret", zeros.size()));
    EXPECT_EQ(out.size(), zeros.size());
}

TEST(PackFileCopy, WritesTheTargetWholeOrNotAtAll) {
    TempDir dir;
    const std::string content = RandomBytes(300000, 5);
    WriteFileBytes(dir / "Dravenholt.dat", content);
    // The target exists beforehand, so the copy has to replace it rather than create it.
    WriteFileBytes(dir / "old.rbk", "previous backup");

    ASSERT_TRUE(PackFileCopy(dir / "Dravenholt.dat", dir / "old.rbk", "Secret"));
    std::string back;
    ASSERT_TRUE(UnpackFile(dir / "old.rbk", back, "Secret"));
    EXPECT_TRUE(back == content);
    EXPECT_EQ(GetFolderItems(dir.Path()).size(), 2u) << "no temporary file left behind";

    // A missing source, a missing target folder and an empty key must each fail, and new.rbk must
    // not appear, not even as an empty file.
    EXPECT_FALSE(PackFileCopy(dir / "missing.dat", dir / "new.rbk", "Secret"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.rbk"));
    EXPECT_FALSE(PackFileCopy(dir / "Dravenholt.dat", dir / "no/such/folder.rbk", "Secret"));
    EXPECT_FALSE(PackFileCopy(dir / "Dravenholt.dat", dir / "new.rbk", ""));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.rbk"));
    EXPECT_FALSE(UnpackFile(dir / "old.rbk", back, "Wrong"));
}

// The other side of the format: an independent implementation in Python.
class PythonCodec : public ::testing::Test {
protected:
    static std::string Script() { return std::string(DH_SOURCE_DIR) + "/tests/tools/packed_codec.py"; }
    // Without the interpreter the tests are skipped rather than failed.
    void SetUp() override {
        if (!std::filesystem::exists(DH_SYSTEM_PYTHON))
            GTEST_SKIP() << "no " DH_SYSTEM_PYTHON;
    }
    // Runs the script; the key goes as text (the script encodes it in windows-1251) or as hex.
    int Run(const std::string &mode, const std::string &src, const std::string &dst,
            const std::string &keyArg) {
        // The script and file paths are put in single quotes here, so they must not contain one.
        // keyArg is added as it stands, because it holds both an option and its value and brings
        // its own quotes.
        std::string out;
        int rc = RunCommand(std::string(DH_SYSTEM_PYTHON) + " '" + Script() + "' " + mode + " '" + src +
                                "' '" + dst + "' " + keyArg,
                            &out);
        // Kept for the assertion messages; a successful run leaves the earlier text in place.
        if (rc != 0)
            last_ = out;
        return rc;
    }
    TempDir dir_;
    std::string last_;
};

TEST_F(PythonCodec, BothSidesReadEachOther) {
    // The last key ends in the control byte 03, so it goes to the script as hex. Its third byte
    // equals its position, which brings in the 0x7F rule as well.
    struct Key {
        std::string text; // the program's key
        std::string arg;  // the same key for the script
    } keys[] = {{"k", "--key 'k'"},
                {"Secret", "--key 'Secret'"},
                {"ключ16байтовый!!", "--key 'ключ16байтовый!!'"},
                {std::string("ab\x03", 3), "--key-hex 616203"}};
    const std::vector<std::string> inputs = {std::string(), "x",       "abcde",
                                             "abcdef",      "abcdefg", RandomBytes(100003, 6)};
    for (const auto &k : keys) {
        for (const auto &in : inputs) {
            SCOPED_TRACE(k.arg + " size " + std::to_string(in.size()));
            std::string packed;
            ASSERT_TRUE(PackStream(in, packed, k.text));
            WriteFileBytes(dir_ / "ours.bin", packed);
            ASSERT_EQ(Run("unpack", dir_ / "ours.bin", dir_ / "ours.out", k.arg), 0) << last_;
            EXPECT_TRUE(ReadFileBytes(dir_ / "ours.out") == in);

            // Now the other direction: the script packs and UnpackStream reads the result.
            WriteFileBytes(dir_ / "in.bin", in);
            ASSERT_EQ(Run("pack", dir_ / "in.bin", dir_ / "theirs.bin", k.arg), 0) << last_;
            std::string theirs = ReadFileBytes(dir_ / "theirs.bin"), out;
            // Same zlib, same level: the two packers agree byte for byte.
            EXPECT_TRUE(theirs == packed);
            ASSERT_TRUE(UnpackStream(theirs, out, k.text));
            EXPECT_TRUE(out == in);
        }
    }
}

TEST_F(PythonCodec, WrongKeyFailsOnTheOtherSideToo) {
    std::string packed;
    ASSERT_TRUE(PackStream(RandomBytes(1000, 7), packed, "Secret"));
    WriteFileBytes(dir_ / "ours.bin", packed);
    EXPECT_EQ(Run("unpack", dir_ / "ours.bin", dir_ / "out", "--key 'Secreu'"), 1);
    // Three bytes less leaves a single byte of the four-byte checksum.
    WriteFileBytes(dir_ / "cut.bin", packed.substr(0, packed.size() - 3));
    EXPECT_EQ(Run("unpack", dir_ / "cut.bin", dir_ / "out", "--key 'Secret'"), 1);
}
