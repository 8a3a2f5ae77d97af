/*
 * Reads, lists, extracts and creates ZIP archives through libzip. Reading by name from an open
 * ArchiveReader, by a one-off ReadEntry or by ExtractExpected ends in ReadIndexCapped, which
 * applies the size and ratio limits and hands the inflated pieces to a sink: a string in memory or
 * a pending file. Archives opened for reading are closed with zip_discard, so nothing is written
 * back to them. CreateArchive checks the names, builds the whole archive in a memory buffer and
 * only then puts it on disk. Failures come back as false, with the reason in an optional error
 * string.
 */
#include "platform/zip/Zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "platform/shell/TempFiles.h"

namespace dh::zip {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string ArchiveError(zip_t* za) {
    return zip_strerror(za);
}

zip_t* OpenForReading(const std::string& path, std::string* error) {
    int code = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers
    // disagree with each other fails here rather than in a later read.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        zip_error_t ze;
        // zip_open gives only a number on failure. The zip_error_t turns it into text, which is
        // copied into `error` before zip_error_fini releases it.
        zip_error_init_with_code(&ze, code);
        SetError(error, path + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
    }
    return za;
}

bool IsLink(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // Unix archivers keep the file mode in the upper 16 bits of the attributes. For 0xA1FF0000 the
    // shift gives 0xA1FF, octal 120777, and masking with S_IFMT leaves 120000, which is S_IFLNK.
    return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Inflates the entry in pieces, handing each to `sink`, under the caps of the header: the
// declared size and ratio are judged before anything is inflated, and the bytes are
// counted as they come, so an entry that lies about its size is stopped at that size.
template <class Sink>
bool ReadIndexCapped(zip_t* za, zip_uint64_t index, unsigned long long maxBytes, std::string* error, Sink&& sink) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Both sizes must be known, as the checks below and the count in the loop depend on them.
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
        SetError(error, ArchiveError(za));
        return false;
    }
    const std::string name = st.valid & ZIP_STAT_NAME ? st.name : "";
    if (st.size > maxBytes) {
        SetError(error, "entry too large: " + name);
        return false;
    }
    // Dividing keeps the comparison from overflowing. An entry declaring 10 MiB (10485760 bytes)
    // needs at least 10485760 / 200 = 52428 compressed bytes; with 52427 it is refused. Entries of
    // 1 MiB or less are not judged by ratio.
    if (st.size > kRatioFloorBytes && st.comp_size < st.size / kMaxEntryRatio) {
        SetError(error, "entry compressed beyond reason: " + name);
        return false;
    }
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) {
        SetError(error, ArchiveError(za));
        return false;
    }
    std::vector<char> piece(64 * 1024);
    zip_uint64_t total = 0;
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(zf, piece.data(), piece.size());
        if (n < 0) {
            SetError(error, "cannot read entry " + name);
            ok = false;
            break;
        }
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        // A stream longer than its stated size is a damaged (or hostile) archive.
        if (total > st.size) {
            SetError(error, "entry longer than declared: " + name);
            ok = false;
            break;
        }
        // A sink that returns false ends the reading without an error text; the caller that
        // supplied the sink has to give the reason.
        if (!sink(piece.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    zip_fclose(zf);
    // A longer stream was stopped in the loop, so a difference here means the data ended early, as
    // when 100 bytes were declared and 80 came. Testing `ok` first keeps an earlier error text
    // from being replaced.
    if (ok && total != st.size) {
        SetError(error, "cannot read entry " + name);
        ok = false;
    }
    return ok;
}

bool ReadIndex(zip_t* za, zip_uint64_t index, std::string& bytes, unsigned long long maxBytes, std::string* error) {
    bytes.clear();
    bool ok = ReadIndexCapped(za, index, maxBytes, error, [&](const char* data, std::size_t n) {
        bytes.append(data, n);
        return true;
    });
    // Pieces appended before a failure are dropped, so the caller never gets part of an entry.
    if (!ok) bytes.clear();
    return ok;
}

// Streams the entry into a file beside `path`, put in place when complete.
bool ExtractIndex(zip_t* za, zip_uint64_t index, const std::string& path, unsigned long long maxBytes,
                  std::string* error) {
    shell::PendingFile out(path, 0644);
    if (!out.IsOpen()) {
        SetError(error, "cannot create a file beside " + path + ": " + std::strerror(out.Error()));
        return false;
    }
    // Tells a failed write from a failed read: both make ReadIndexCapped return false, but only
    // the read has set `error`.
    bool written = true;
    const bool ok = ReadIndexCapped(za, index, maxBytes, error, [&](const char* data, std::size_t n) {
        written = out.Write(std::string_view(data, n));
        return written;
    });
    if (ok && written && out.Commit()) return true;
    out.Discard();
    // Reached with `ok` true when Commit failed, and with `written` false when a piece could not
    // be written. Otherwise the reason from ReadIndexCapped stands.
    if (!written || ok) SetError(error, "cannot write " + path);
    return false;
}

// Writes `bytes` beside `path` (an ordinary document's mode) and puts the file in place
// when complete.
bool WriteFileViaTemp(const std::string& path, const std::string& bytes, std::string* error) {
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string why;
    if (shell::WriteFileReplacing(path, bytes, 0666 & ~mask, &why)) return true;
    SetError(error, why);
    return false;
}

} // namespace

ArchiveReader::ArchiveReader(const std::string& zipPath, std::string* error) : za_(OpenForReading(zipPath, error)) {}

ArchiveReader::~ArchiveReader() {
    if (za_) zip_discard(za_);
}

bool ArchiveReader::Has(const std::string& name) const {
    return za_ && zip_name_locate(za_, name.c_str(), 0) >= 0;
}

bool ArchiveReader::Read(const std::string& name, std::string& bytes, std::string* error,
                         unsigned long long maxBytes) const {
    // A reader that did not open gives -1 as well, so it reports a missing entry instead of
    // passing null to libzip.
    zip_int64_t index = za_ ? zip_name_locate(za_, name.c_str(), 0) : -1;
    if (index < 0) {
        SetError(error, "no entry " + name);
        return false;
    }
    return ReadIndex(za_, static_cast<zip_uint64_t>(index), bytes, maxBytes, error);
}

bool IsPlainEntryName(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set of refused characters; without it the string
    // would end before the NUL.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool CreateArchive(const std::string& zipPath, const std::vector<ZipSource>& entries, std::string* error) {
    if (entries.empty()) {
        SetError(error, "an archive needs at least one entry");
        return false;
    }
    std::set<std::string> seen;
    for (const auto& e : entries) {
        if (!IsPlainEntryName(e.Name) || !seen.insert(e.Name).second) {
            SetError(error, "bad or repeated entry name: " + e.Name);
            return false;
        }
    }
    // The archive is built in memory and written through a temporary of the program's own
    // scheme: libzip's own writer would leave a temporary of its naming when killed.
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &ze) : nullptr;
    zip_error_fini(&ze);
    if (!za) {
        // zip_open_from_source takes over the buffer only on success, so after a failure it is
        // still ours to free.
        if (buffer) zip_source_free(buffer);
        SetError(error, "cannot create " + zipPath);
        return false;
    }
    // The buffer outlives the archive: its bytes are read after zip_close.
    zip_source_keep(buffer);
    // Discarding the archive releases its own reference to the buffer; the one added by
    // zip_source_keep has to be released separately.
    auto fail = [&](const std::string& text) {
        zip_discard(za);
        zip_source_free(buffer);
        SetError(error, text);
        return false;
    };
    for (const auto& e : entries) {
        // The memory source points at e.Bytes without copying (the final 0 also tells libzip not
        // to free them), so `entries` must stay unchanged until zip_close has read them. For a
        // file, 0 and -1 mean from the start to the end.
        zip_source_t* src = e.FilePath.empty() ? zip_source_buffer(za, e.Bytes.data(), e.Bytes.size(), 0)
                                               : zip_source_file(za, e.FilePath.c_str(), 0, -1);
        if (!src) return fail("cannot read " + (e.FilePath.empty() ? e.Name : e.FilePath) + ": " + ArchiveError(za));
        zip_int64_t index = zip_file_add(za, e.Name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // The archive owns `src` once it is added; only a failed add leaves it to be freed here.
        if (index < 0) {
            zip_source_free(src);
            return fail("cannot add " + e.Name + ": " + ArchiveError(za));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            return fail("cannot deflate " + e.Name + ": " + ArchiveError(za));
    }
    // The entries are read and deflated in this call, so an unreadable source file may show up
    // only now. A failed zip_close leaves the archive open, which is why `fail` may still discard
    // it.
    if (zip_close(za) != 0) return fail("cannot write " + zipPath + ": " + ArchiveError(za));
    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    bool ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(buffer) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.size));
        // The finished archive is taken in one read, and anything short of the full size counts as
        // failure.
        ok = zip_source_read(buffer, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (!ok) {
        SetError(error, "cannot write " + zipPath);
        return false;
    }
    return WriteFileViaTemp(zipPath, bytes, error);
}

bool ListEntries(const std::string& zipPath, std::vector<std::string>& names, std::string* error) {
    zip_t* za = OpenForReading(zipPath, error);
    if (!za) return false;
    names.clear();
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // An unreadable name becomes an empty string, so positions in `names` still match the
        // entry indexes.
        names.push_back(name ? name : "");
    }
    zip_discard(za);
    return true;
}

bool ReadEntry(const std::string& zipPath, const std::string& name, std::string& bytes, std::string* error,
               unsigned long long maxBytes) {
    zip_t* za = OpenForReading(zipPath, error);
    if (!za) return false;
    zip_int64_t index = zip_name_locate(za, name.c_str(), ZIP_FL_ENC_GUESS);
    bool ok = false;
    if (index < 0) SetError(error, "no entry " + name);
    else ok = ReadIndex(za, static_cast<zip_uint64_t>(index), bytes, maxBytes, error);
    zip_discard(za);
    return ok;
}

bool ExtractExpected(const std::string& zipPath, const std::string& folder, const std::vector<std::string>& expected,
                     std::vector<std::string>* extracted, std::string* error, unsigned long long maxBytes) {
    zip_t* za = OpenForReading(zipPath, error);
    if (!za) return false;
    if (extracted) extracted->clear();
    std::set<std::string> done;
    zip_int64_t count = zip_get_num_entries(za, 0);
    bool ok = true;
    // The first failure ends the loop; files extracted before it stay in the folder and in
    // `extracted`.
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        std::string name = raw ? raw : "";
        // The name is checked before it becomes part of a path. Of several entries with one name,
        // the first extracted wins.
        if (!IsPlainEntryName(name) || IsLink(za, index) || done.count(name)) continue;
        // An expected name that the archive lacks is no error; it is simply absent from
        // `extracted`.
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) continue;
        ok = ExtractIndex(za, index, folder + "/" + name, maxBytes, error);
        if (ok) {
            done.insert(name);
            if (extracted) extracted->push_back(name);
        }
    }
    zip_discard(za);
    return ok;
}

} // namespace dh::zip
