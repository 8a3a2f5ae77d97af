#pragma once
// ZIP archives: create with deflated entries, list, read one entry, and extract only
// expected plain names into a folder.
#include <string>
#include <vector>

namespace dh::zip {

// One entry to add: the bytes come from a file on disk or from memory.
struct ZipSource {
    std::string Name;      // entry name, a plain file name
    std::string FilePath;  // read from here when not empty
    std::string Bytes;     // otherwise these bytes

    static ZipSource File(std::string name, std::string path) { return {std::move(name), std::move(path), {}}; }
    static ZipSource Data(std::string name, std::string bytes) { return {std::move(name), {}, std::move(bytes)}; }
};

// A name an entry may have here: not empty, no "/" or "\", not "." or "..", no NUL.
bool IsPlainEntryName(const std::string& name);

// Writes a new archive with the entries deflated. The archive is built under a temporary
// name beside `zipPath` and renamed over it only on success. At least one entry.
bool CreateArchive(const std::string& zipPath, const std::vector<ZipSource>& entries, std::string* error = nullptr);

// Entry names in archive order.
bool ListEntries(const std::string& zipPath, std::vector<std::string>& names, std::string* error = nullptr);

// The bytes of the entry `name` (at most `maxBytes`).
bool ReadEntry(const std::string& zipPath, const std::string& name, std::string& bytes, std::string* error = nullptr,
               unsigned long long maxBytes = 1ull << 30);

// Extracts the entries whose names are in `expected` (plain names only, no links, no
// duplicates) into `folder`, each through a temporary name. Other entries are left.
// `extracted` receives the names written. False when the archive cannot be read or a
// file cannot be written.
bool ExtractExpected(const std::string& zipPath, const std::string& folder, const std::vector<std::string>& expected,
                     std::vector<std::string>* extracted = nullptr, std::string* error = nullptr,
                     unsigned long long maxBytes = 1ull << 30);

} // namespace dh::zip
