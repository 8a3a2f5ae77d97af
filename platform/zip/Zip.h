#pragma once
// ZIP archives: create with deflated entries, list, read one entry, and extract only
// expected plain names into a folder.
#include <string>
#include <vector>

struct zip;  // libzip's archive

namespace dh::zip {

// One entry to add: the bytes come from a file on disk or from memory.
struct ZipSource {
    std::string Name;      // entry name, a plain file name
    std::string FilePath;  // read from here when not empty
    std::string Bytes;     // otherwise these bytes

    static ZipSource File(std::string name, std::string path) { return {std::move(name), std::move(path), {}}; }
    static ZipSource Data(std::string name, std::string bytes) { return {std::move(name), {}, std::move(bytes)}; }
};

// Caps on what one entry of an archive from outside may unpack to. An entry is refused when
// its size, as the archive declares it or as counted while it inflates, passes the byte cap
// given to the reading routine, when it inflates past its declared size, or when it is over
// kRatioFloorBytes and declares more than kMaxEntryRatio times its compressed size (real
// documents and databases stay far below; only a crafted entry comes near).
inline constexpr unsigned long long kMaxEntryBytes = 64ull << 20;   // 64 MiB
inline constexpr unsigned long long kMaxEntryRatio = 200;
inline constexpr unsigned long long kRatioFloorBytes = 1ull << 20;  // 1 MiB

// An archive open for reading, for callers that read several entries of it.
class ArchiveReader {
public:
    // Check IsOpen(); `error` receives why it did not open.
    explicit ArchiveReader(const std::string& zipPath, std::string* error = nullptr);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool IsOpen() const { return za_ != nullptr; }
    bool Has(const std::string& name) const;
    // The bytes of the entry `name` within the caps above (at most `maxBytes`). False with
    // a reason when the entry is missing, over a cap or damaged.
    bool Read(const std::string& name, std::string& bytes, std::string* error = nullptr,
              unsigned long long maxBytes = kMaxEntryBytes) const;

private:
    ::zip* za_ = nullptr;
};

// A name an entry may have here: not empty, no "/" or "\", not "." or "..", no NUL.
bool IsPlainEntryName(const std::string& name);

// Writes a new archive with the entries deflated. The archive is built under a temporary
// name beside `zipPath` and renamed over it only on success. At least one entry.
bool CreateArchive(const std::string& zipPath, const std::vector<ZipSource>& entries, std::string* error = nullptr);

// Entry names in archive order.
bool ListEntries(const std::string& zipPath, std::vector<std::string>& names, std::string* error = nullptr);

// The bytes of the entry `name`, within the caps above (at most `maxBytes`).
bool ReadEntry(const std::string& zipPath, const std::string& name, std::string& bytes, std::string* error = nullptr,
               unsigned long long maxBytes = kMaxEntryBytes);

// Extracts the entries whose names are in `expected` (plain names only, no links, no
// duplicates) into `folder`, each streamed through a temporary name. Other entries are
// left. `extracted` receives the names written. False when the archive cannot be read, an
// entry passes the caps above (at most `maxBytes` each) or a file cannot be written; the
// entry being written then leaves nothing behind.
bool ExtractExpected(const std::string& zipPath, const std::string& folder, const std::vector<std::string>& expected,
                     std::vector<std::string>* extracted = nullptr, std::string* error = nullptr,
                     unsigned long long maxBytes = kMaxEntryBytes);

} // namespace dh::zip
