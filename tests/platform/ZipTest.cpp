/*
 * Checks creating, listing, reading and extracting zip archives, including what must be refused.
 * Ordinary archives come from CreateArchive, while RawArchive uses libzip directly and DeclareSize
 * then patches size fields in the finished file. The tests look at the disk as well as at return
 * values, because a refused operation must leave no partial or temporary file and must keep an
 * existing archive as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <zip.h>

#include "platform/zip/Zip.h"
#include "tests/support/TempDir.h"

using namespace dh::zip;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// Builds an archive with libzip directly, for names this layer refuses to write.
void RawArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                const std::string& linkName = {}) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The final 0 means libzip neither owns nor frees the buffer. The data is read only in
        // zip_close, so the entries must stay alive until then; they do, as the loop binds
        // references into the caller's vector.
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0);
        // Unix mode bits live in the upper 16 bits of the external attributes. 0120777 marks a
        // symbolic link with full permissions, and the entry's bytes then serve as the link's
        // target.
        if (name == linkName)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Makes the archive declare `size` as the unpacked size of `name`, in the entry's local
// header and in the central directory, as a crafted archive would.
void DeclareSize(const std::string& path, const std::string& name, uint32_t size) {
    std::string raw = ReadFileBytes(path);
    auto put = [&](std::size_t at) {
        // Zip numbers are little-endian: 1000, or 0x3E8, is written as E8 03 00 00.
        for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // The name follows 30 fixed bytes in a local header and 46 in a central directory record.
    // Stepping back by that distance and comparing the signature skips matches elsewhere, and the
    // pos checks keep the subtraction from wrapping. The unpacked size lies at offset 22 in the
    // first kind and 24 in the second.
    for (std::size_t pos = raw.find(name); pos != std::string::npos; pos = raw.find(name, pos + 1)) {
        if (pos >= 30 && raw.compare(pos - 30, 4, "PK\x03\x04") == 0) put(pos - 30 + 22);
        if (pos >= 46 && raw.compare(pos - 46, 4, "PK\x01\x02") == 0) put(pos - 46 + 24);
    }
    WriteFileBytes(path, raw);
}

// Text that deflates about as well as a real document does.
std::string Numbers(std::size_t bytes) {
    std::string out;
    // Gives "0;7919;15838;" and so on. The size is tested before each piece is added, so the
    // result is at least the asked length and at most six characters longer.
    for (unsigned i = 0; out.size() < bytes; ++i) out += std::to_string(i * 7919u % 1000003u) + ";";
    return out;
}

} // namespace

TEST(Zip, CreatesDeflatedEntriesThatUnzipReads) {
    TempDir dir;
    std::string big(20000, 'a');
    WriteFileBytes(dir / "decl.xml.sig", big);
    ASSERT_TRUE(CreateArchive(dir / "out.zip", {ZipSource::File("decl.xml.sig", dir / "decl.xml.sig"),
                                                ZipSource::Data("Пояснение.txt", "текст")}));
    std::vector<std::string> names;
    ASSERT_TRUE(ListEntries(dir / "out.zip", names));
    // Entries are listed in the order they were given, and the Cyrillic name comes back as the
    // same UTF-8.
    EXPECT_EQ(names, (std::vector<std::string>{"decl.xml.sig", "Пояснение.txt"}));
    std::string bytes;
    ASSERT_TRUE(ReadEntry(dir / "out.zip", "decl.xml.sig", bytes));
    EXPECT_EQ(bytes, big);
    EXPECT_LT(std::filesystem::file_size(dir / "out.zip"), 2000u);  // deflated, not stored

    std::string listing;
    // An independent tool reads the archive too. No entry may be listed as stored, not even the
    // very short text.
    ASSERT_EQ(RunCommand("unzip -v '" + (dir / "out.zip") + "'", &listing), 0) << listing;
    EXPECT_NE(listing.find("Defl"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Stored"), std::string::npos) << listing;
}

TEST(Zip, FailedCreateLeavesTheOldArchiveAndNoTemporary) {
    TempDir dir;
    WriteFileBytes(dir / "a.zip", "old");
    // Four separate causes of failure: a source file that does not exist, an empty list, a name
    // that climbs out of the directory, and a name given twice.
    EXPECT_FALSE(CreateArchive(dir / "a.zip", {ZipSource::File("x", dir / "missing")}));
    EXPECT_FALSE(CreateArchive(dir / "a.zip", {}));
    EXPECT_FALSE(CreateArchive(dir / "a.zip", {ZipSource::Data("../x", "1")}));
    EXPECT_FALSE(CreateArchive(dir / "a.zip", {ZipSource::Data("x", "1"), ZipSource::Data("x", "2")}));
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), "old");
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    // Only a.zip may remain; a leftover temporary would raise the count.
    EXPECT_EQ(files, 1);
}

TEST(Zip, ExtractsOnlyExpectedPlainNames) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    RawArchive(dir / "in.zip", {{"good.txt", "good"},
                                {"../evil.txt", "evil"},
                                {"/abs.txt", "abs"},
                                {"sub/inner.txt", "inner"},
                                {"link.txt", "/etc/passwd"},
                                {"other.txt", "other"}},
               "link.txt");
    std::vector<std::string> got;
    std::string err;
    // The call succeeds although four of the five asked names are skipped, so callers must look at
    // the returned list to learn what was extracted. other.txt has a plain name but was not asked
    // for.
    ASSERT_TRUE(ExtractExpected(dir / "in.zip", dir / "out",
                                {"good.txt", "../evil.txt", "/abs.txt", "sub/inner.txt", "link.txt"}, &got, &err))
        << err;
    EXPECT_EQ(got, std::vector<std::string>{"good.txt"});
    EXPECT_EQ(ReadFileBytes(dir / "out/good.txt"), "good");
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/other.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/link.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/sub"));
}

TEST(Zip, DamagedArchiveIsReported) {
    TempDir dir;
    // Begins with a local header signature but has no central directory, so a check of the first
    // bytes alone would take it for an archive.
    WriteFileBytes(dir / "bad.zip", "PK\x03\x04 this is not an archive");
    std::vector<std::string> names;
    std::string err;
    EXPECT_FALSE(ListEntries(dir / "bad.zip", names, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(ExtractExpected(dir / "bad.zip", dir.Path(), {"x"}, nullptr, &err));
    EXPECT_FALSE(ListEntries(dir / "none.zip", names, &err));
}

TEST(Zip, EntriesPastTheCapsAreRefusedBeforeTheyFillMemoryOrDisk) {
    TempDir dir;
    const std::string normal = Numbers(2 << 20);
    // bomb.xml is one byte over the entry cap, and dense.xml is 8 MiB of a single repeated byte.
    // liar.xml holds the same bytes as normal.xml, which is accepted below, so its false declared
    // size alone gets it refused.
    RawArchive(dir / "in.zip", {{"bomb.xml", std::string(kMaxEntryBytes + 1, 'a')},
                                {"dense.xml", std::string(8 << 20, '\0')},
                                {"liar.xml", normal},
                                {"normal.xml", normal}});
    DeclareSize(dir / "in.zip", "liar.xml", 1000);
    std::filesystem::create_directories(dir / "out");
    for (const char* name : {"bomb.xml", "dense.xml", "liar.xml"}) {
        std::string bytes, err;
        EXPECT_FALSE(ReadEntry(dir / "in.zip", name, bytes, &err)) << name;
        EXPECT_FALSE(err.empty()) << name;
        // A refused read hands back no partial data, even for liar.xml, whose true length shows
        // only while unpacking.
        EXPECT_TRUE(bytes.empty()) << name;
        std::vector<std::string> got;
        EXPECT_FALSE(ExtractExpected(dir / "in.zip", dir / "out", {name}, &got, &err)) << name;
        EXPECT_TRUE(got.empty()) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));  // no part of a refused entry, no temporary

    // A lower cap for callers that expect small files; the ordinary entry passes the default.
    std::string bytes;
    // The cap here is 1048576 bytes, and the entry holds at least 2097152.
    EXPECT_FALSE(ReadEntry(dir / "in.zip", "normal.xml", bytes, nullptr, 1 << 20));
    ASSERT_TRUE(ReadEntry(dir / "in.zip", "normal.xml", bytes));
    EXPECT_EQ(bytes, normal);
    std::vector<std::string> got;
    ASSERT_TRUE(ExtractExpected(dir / "in.zip", dir / "out", {"normal.xml"}, &got));
    EXPECT_EQ(ReadFileBytes(dir / "out/normal.xml"), normal);
}
