/*
 * Reads and writes dBase tables of version 3 directly on disk through one file descriptor; records
 * are not cached. The constructor either opens an existing file or leaves an empty table, to which
 * fields are added before CreateTable writes the header. A read goes from GetField through ReadRaw
 * to Decode; a write goes from WriteValue through ValueText to WriteRaw, and then the header date
 * is refreshed. Pack, Zap and Sort collect the records in memory and let Rewrite replace the whole
 * file. These paths share fd_, the parallel lists fields_ and offsets_, and recordsCount_ with
 * header_, which must stay in step with the header on disk.
 */
#include "core/DbfTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/FormatSettings.h"
#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

namespace dh {

namespace {

namespace fs = std::filesystem;

// The one first byte that Open accepts, and the one CreateTable writes.
constexpr std::uint8_t kVersion = 3;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDescriptorBytes = 32;
constexpr char kDeletedMark = '*';
// The mark of a live record. dBase writes a blank; readers such as Python's dbfread
// skip a record whose mark is neither a blank nor '*', so a zero byte would hide it.
constexpr char kLiveMark = ' ';
constexpr char kEndOfFile = 0x1A;
constexpr char kHeaderEnd = 0x0D;
constexpr std::size_t kMaxFields = 255;
// The type letter sits at byte 11 of a descriptor, so a name of ten characters still leaves a zero
// byte behind it.
constexpr std::size_t kMaxNameLength = 10;
constexpr std::size_t kLanguageAt = 29;

std::string WithNumber(const char *before, long long n, const char *after) {
    return std::string(before) + std::to_string(n) + after;
}

[[noreturn]] void ThrowNotDbf(const std::string &path) {
    throw EDbfInitError(path + " is not a dbf-file");
}
[[noreturn]] void ThrowIo() {
    throw EDbfFileAccessError("I/O error");
}

// Compares plain ASCII ranges, so the locale has no influence on which field names are valid.
bool IsLatin(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsNameChar(unsigned char c) {
    return IsLatin(c) || (c >= '0' && c <= '9') || c == '_';
}

// Blanks and control characters, as the zero bytes of an unwritten field must vanish.
std::string_view TrimControl(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // The cast matters: Cyrillic bytes from 128 up would be negative as signed chars and would be
    // trimmed away as if they were control characters.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

char TypeLetter(TDbfFieldType t) {
    switch (t) {
    case dftCharacter:
        return 'C';
    case dftNumeric:
        return 'N';
    case dftDate:
        return 'D';
    case dftLogical:
        return 'L';
    case dftFloat:
        return 'F';
    default:
        return ' ';
    }
}

// The inverse of TypeLetter. A letter that is not listed, lower case included, becomes dftEmpty,
// which CheckDescription refuses, so a table with such a field does not open.
TDbfFieldType TypeOfLetter(char c) {
    switch (c) {
    case 'C':
        return dftCharacter;
    case 'N':
        return dftNumeric;
    case 'D':
        return dftDate;
    case 'L':
        return dftLogical;
    case 'F':
        return dftFloat;
    default:
        return dftEmpty;
    }
}

bool IsNumberType(TDbfFieldType t) {
    return t == dftNumeric || t == dftFloat;
}

// Puts the value together byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters: 0x41 0x01 gives 0x0141, that is 321.
std::uint16_t Get16(const unsigned char *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Stores the low 16 bits, low byte first, over bytes that must already exist; s is not extended.
void Put16(std::string &s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string &s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header's date: year modulo 100 as this class writes it, or years since 1900
// (values of 100 and more) as dBase itself and most other writers store it.
TDateTime HeaderDate(unsigned yy, unsigned mm, unsigned dd) {
    // Traced: 24 gives 2024, 99 gives 1999 and 124 gives 2024 as well.
    int year = yy >= 100 ? 1900 + static_cast<int>(yy) : (yy < 50 ? 2000 : 1900) + static_cast<int>(yy);
    // A month or day that makes no date gives 0 instead of an error, so a bad header date does not
    // keep the table from opening.
    auto d = TryEncodeDate(year, static_cast<int>(mm), static_cast<int>(dd));
    return d ? *d : 0;
}

// v as 15 significant digits: the digits without trailing zeros and the decimal
// exponent of the first one. Fifteen digits keep the binary noise of 0.1 + 0.2 out.
struct Digits15 {
    bool negative = false;
    std::string digits;
    // The value is digits[0], a point and the remaining digits, times ten to this power: 1250 is
    // held as "125" with exponent 3.
    int exponent = 0;
};

// Fourteen decimals in scientific form make 15 significant digits. The sum 0.1 + 0.2 prints as
// 3.00000000000000e-01 and comes out as "3" with exponent -1. The callers pass finite values other
// than zero.
Digits15 ToDigits15(double v) {
    Digits15 d;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    d.negative = !s.empty() && s[0] == '-';
    std::size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c >= '0' && c <= '9')
            d.digits.push_back(c);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    std::string_view es = s.substr(e + 1);
    // to_chars writes a plus sign before a positive exponent, as in e+03, but from_chars does not
    // accept one.
    if (!es.empty() && es[0] == '+')
        es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), d.exponent);
    return d;
}

// Fractional digits v needs.
int FractionDigits(double v) {
    if (v == 0)
        return 0;
    Digits15 d = ToDigits15(v);
    // The count of digits behind the first one, less those the exponent moves before the point.
    // 12.5 is "125" with exponent 1, giving 3 - 1 - 1 = 1; 0.05 is "5" with exponent -2, giving 2;
    // 1200 gives -2, which becomes 0.
    int frac = static_cast<int>(d.digits.size()) - 1 - d.exponent;
    return frac > 0 ? frac : 0;
}

std::string FixedText(double v, int decimals) {
    // Large enough for the greatest double: 309 integer digits, a sign, a point and the at most 15
    // decimals that CheckDescription allows.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The platform's shortest number text: 15 significant digits, scientific only for
// very large or very small magnitudes.
std::string ShortestNumberText(double v, char separator) {
    if (v == 0)
        return "0";
    Digits15 d15 = ToDigits15(v);
    const std::string &digits = d15.digits;
    const int exponent = d15.exponent;
    const bool negative = d15.negative;
    std::string out = negative ? "-" : "";
    // 0.00001 has exponent -5 and is still written out in full, while 0.000001 becomes 1E-6. At
    // the upper end 1E15 is the first power of ten in scientific form.
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    // Only the zeros between the separator and the first digit have to be added: 0.05 has exponent
    // -2, so one zero goes in before the 5.
    if (exponent < 0) {
        out += '0';
        out += separator;
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    // For 1250 there are four integer digits but only "125" is kept, so one zero is put back. For
    // 12.5 there are two, and the text is split after "12".
    std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
    } else {
        out += digits.substr(0, intDigits);
        out += separator;
        out += digits.substr(intDigits);
    }
    return out;
}

// Reads a number written with `separator` as its only decimal character.
bool ParseNumber(std::string_view s, char separator, double &out) {
    // t collects the number in the form from_chars understands: a point as decimal character and
    // no leading plus sign. s itself stays as it is.
    std::string t;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            t.push_back('-');
        ++i;
    }
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            t.push_back(c);
        } else if (c == separator && !point) {
            point = true;
            t.push_back('.');
        } else {
            // A second separator, a blank inside the number or a letter ends the loop. Unless it
            // starts an exponent, the test for i != s.size() then refuses the text, so "1 000" is
            // not read as 1.
            break;
        }
    }
    // ".5" and "5." pass because one digit on either side is enough; a lone sign or separator does
    // not.
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        t.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            t.push_back(s[i++]);
        bool expDigits = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            expDigits = true;
            t.push_back(s[i]);
        }
        if (!expDigits)
            return false;
    }
    if (i != s.size())
        return false;
    // A number too large for a double makes from_chars report an error, so the function returns
    // false. The caller may use out only after true.
    auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// The 866-to-1251 table the DOS-text test counts with. It is only a heuristic: a few
// of its targets are not the characters 866 means, so no text is converted with it.
constexpr std::array<std::uint8_t, 256> MakeDosTable() {
    // The ranges filled below cover all 256 entries. The letters at 128 to 175 move up by 64, so
    // 128 becomes 192, and those at 224 to 239 move up by 16, ending at 255. TestDosCode relies on
    // these targets being 192 or more.
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 128; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (int i = 128; i < 176; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 64);
    for (int i = 224; i < 240; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 16);
    t[240] = 168;
    t[241] = 184;
    constexpr std::uint8_t mid[48] = {128, 129, 130, 131, 132, 193, 194, 192, 169, 133, 134, 135,
                                      136, 162, 165, 137, 138, 139, 140, 141, 142, 143, 227, 195,
                                      144, 147, 148, 149, 150, 151, 152, 164, 240, 208, 202, 203,
                                      200, 215, 205, 206, 207, 153, 154, 155, 156, 166, 204, 157};
    for (int i = 0; i < 48; ++i)
        t[static_cast<std::size_t>(176 + i)] = mid[i];
    constexpr std::uint8_t high[14] = {247, 190, 182, 167, 159, 184, 176, 168, 183, 185, 179, 178, 158, 160};
    for (int i = 0; i < 14; ++i)
        t[static_cast<std::size_t>(242 + i)] = high[i];
    return t;
}
constexpr std::array<std::uint8_t, 256> kDosTable = MakeDosTable();

// Owns a descriptor while Open is still checking the file, so that each throw on the way closes
// it. It treats a negative number as nothing to close.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Hands the descriptor to the caller, who must close it from now on; the -1 left behind makes
    // the destructor do nothing.
    int Release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Loops because pwrite may store fewer bytes than asked. It takes an explicit offset, so no file
// position has to be kept between calls, and writing at the end of the file extends it. After
// false, part of the bytes may already be on disk.
bool WriteAll(int fd, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            // A signal that interrupts the call is no failure of the file; the same piece is tried
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, char *out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero means the end of the file. It counts as failure, so a true result guarantees that
        // the buffer is completely filled.
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` beside `target` and puts the file in place over `target` when complete.
bool ReplaceFile(const std::string &target, std::string_view bytes) {
    return shell::WriteFileReplacing(target, bytes, 0644);
}

// Makes the three date bytes that stand at offsets 1 to 3 of the header, as binary numbers and not
// as digits. The year 2024 is stored as 24, which HeaderDate turns back into 2024.
std::string Today8(const DateParts &p) {
    std::string s(3, '\0');
    s[0] = static_cast<char>(p.Year % 100);
    s[1] = static_cast<char>(p.Month);
    s[2] = static_cast<char>(p.Day);
    return s;
}

} // namespace

// An existing file is opened at once and its structure is fixed from then on. If there is none,
// the object waits for AddField and CreateTable, or for ImportStructure. Errors from Open leave
// the constructor, so no half-opened object remains.
TDbfTable::TDbfTable(std::string path, TDecimalCharProperty decimalCharacter, TLogicalType logicalSymbol,
                     TDateFormat dateFormat, const Clock *clock)
    : path_(std::move(path)), decimalChar_(decimalCharacter == dcpComma ? ',' : '.'),
      registryDecimalChar_(FormatSettings().DecimalSeparator), logicalSymbol_(logicalSymbol),
      dateFormat_(dateFormat), clock_(clock) {
    // A clock passed in is only pointed to and must outlive the table; without one the table
    // creates and owns its own.
    if (!clock_) {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    fs::path p(path_);
    // A bare file name is refused because the path must name a directory too: "a.dbf" fails,
    // "/data/a.dbf" passes.
    if (!p.has_parent_path() || !p.has_filename())
        throw EDbfInitError("\"" + path_ + "\" is not a valid path");
    std::error_code ec;
    if (fs::exists(p, ec)) {
        canModify_ = false;
        Open();
    }
}

TDbfTable::~TDbfTable() {
    CloseFile();
}

// The -1 is what CheckOpen takes for a closed table, and it also makes a second call harmless.
// Without it the number could later close a file that belongs to someone else.
void TDbfTable::CloseFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The field list and record count stay in memory, so GetFieldName and its relatives still answer,
// while reading a value throws "Table closed".
void TDbfTable::Close() {
    CloseFile();
}

// Checks the file step by step and sets header_, the counts and fd_ only after the last check has
// passed. The field lists are filled on the way because CheckDescription compares each new field
// with the earlier ones.
void TDbfTable::Open() {
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    readOnly_ = false;
    // If the file may not be written, it is opened for reading, and readOnly_ makes CheckWritable
    // refuse changes later. Other errors, such as a missing file, are not retried.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        readOnly_ = true;
    }
    if (fd < 0)
        ThrowIo();
    FdGuard guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowIo();
    // The size checks below are meaningful for a regular file only, not for a directory or a
    // device.
    if (!S_ISREG(st.st_mode))
        ThrowIo();
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    // The smallest table with one field takes 32 bytes of header, 32 of descriptor and 1 end byte,
    // 65 in all.
    if (fileSize <= 64)
        ThrowNotDbf(path_);

    unsigned char h[kHeaderBytes];
    if (!ReadAll(fd, reinterpret_cast<char *>(h), sizeof h, 0))
        ThrowIo();
    if (h[0] != kVersion)
        throw EDbfInitError(path_ + " is not a dBase file without Memo");

    // The members are taken from fixed offsets instead of copying the block over the struct, so
    // padding and byte order of the machine do not matter.
    TDBFHeader hd;
    hd.VerDBF = h[0];
    hd.Year = h[1];
    hd.Month = h[2];
    hd.Day = h[3];
    hd.RecordCount = Get32(h + 4);
    hd.HeaderSize = Get16(h + 8);
    hd.RecordSize = Get16(h + 10);
    hd.Dummy1 = Get16(h + 12);
    hd.Transaction = h[14];
    hd.Encrypt = h[15];
    hd.MultiUse = Get32(h + 16);
    hd.LastUserID = Get32(h + 20);
    hd.Dummy2 = Get32(h + 24);
    hd.MDXFlag = h[28];
    hd.Language = h[29];
    hd.Dummy3 = Get16(h + 30);

    // The field count follows from the header size; a header too small for one field,
    // larger than the file or holding more fields than a field number can name lies.
    if (hd.HeaderSize < kHeaderBytes + kDescriptorBytes + 1 || hd.HeaderSize > fileSize)
        ThrowNotDbf(path_);
    // A header of 97 bytes gives 96 / 32 - 1 = 2 fields. The division rounds down, so up to 31
    // extra bytes behind the end byte do not change the count; the records still start at
    // HeaderSize.
    const std::size_t count = (hd.HeaderSize - 1u) / kDescriptorBytes - 1u;
    if (count < 1 || count > kMaxFields)
        ThrowNotDbf(path_);

    std::string desc(count * kDescriptorBytes, '\0');
    if (!ReadAll(fd, desc.data(), desc.size(), kHeaderBytes))
        ThrowIo();

    fields_.clear();
    offsets_.clear();
    // Empties both lists if a later check throws. This matters when ImportStructure calls Open:
    // there the object outlives the exception and must not show the fields of a refused file.
    struct ClearOnThrow {
        TDbfTable &t;
        bool armed = true;
        ~ClearOnThrow() {
            if (armed) {
                t.fields_.clear();
                t.offsets_.clear();
            }
        }
    } clearOnThrow{*this};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char *d = reinterpret_cast<const unsigned char *>(desc.data()) + i * kDescriptorBytes;
        // The descriptors end early: the header size claims more fields than there are.
        if (d[0] == static_cast<unsigned char>(kHeaderEnd))
            ThrowNotDbf(path_);
        // The name ends at the first byte that cannot belong to one, normally the zero padding. If
        // nothing is left, CheckDescription refuses the empty name.
        TDbfField f;
        for (std::size_t k = 0; k < kMaxNameLength && IsNameChar(d[k]); ++k)
            f.dfFieldName.push_back(static_cast<char>(d[k]));
        f.dfFieldType = TypeOfLetter(static_cast<char>(d[11]));
        f.dfFieldLength = d[16];
        f.dfFieldDecimals = d[17];
        // Must run before the field is pushed, otherwise the field would find its own name in the
        // list and be reported as a duplicate.
        CheckDescription(f);
        // Offsets count from the byte behind the deletion mark: fields of length 10, 8 and 5 get
        // 0, 10 and 18. FieldOffset adds the byte for the mark.
        offsets_.push_back(sum);
        sum += f.dfFieldLength;
        fields_.push_back(std::move(f));
    }
    // The extra byte is the deletion mark: fields of 10, 8 and 5 bytes need a record size of 24.
    if (hd.RecordSize != sum + 1)
        ThrowNotDbf(path_);
    // The product is taken in 64 bits so that a huge count cannot wrap and pass. Bytes behind the
    // last record are allowed, since an end-of-file byte usually stands there. The count must also
    // fit an int, because record numbers are passed as int.
    if (static_cast<std::uint64_t>(hd.HeaderSize) +
                static_cast<std::uint64_t>(hd.RecordCount) * hd.RecordSize >
            fileSize ||
        hd.RecordCount > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        ThrowNotDbf(path_);
    // All checks have passed, so the lists now describe the file and must survive the end of this
    // function.
    clearOnThrow.armed = false;

    header_ = hd;
    dbfId_ = hd.VerDBF;
    recordsCount_ = hd.RecordCount;
    dataOffset_ = hd.HeaderSize;
    recordSize_ = hd.RecordSize;
    lastUpdated_ = HeaderDate(hd.Year, hd.Month, hd.Day);
    // The table takes over the descriptor from the guard; until here fd_ was not touched.
    fd_ = guard.Release();
}

// Holds the rules for a field, shared by AddField and Open, so a file with a bad descriptor also
// ends in EDbfModifyError. The order of the tests decides which message appears: name, type,
// duplicate, length, decimals.
void TDbfTable::CheckDescription(const TDbfField &f) const {
    const std::string &n = f.dfFieldName;
    bool nameOk = !n.empty() && n.size() <= kMaxNameLength && IsLatin(static_cast<unsigned char>(n[0]));
    for (std::size_t i = 1; nameOk && i < n.size(); ++i)
        nameOk = IsNameChar(static_cast<unsigned char>(n[i]));
    if (!nameOk)
        throw EDbfModifyError("Incorrect field name");
    if (f.dfFieldType >= dftEmpty)
        throw EDbfModifyError("Incorrect field type");
    if (IsFieldExists(n))
        throw EDbfModifyError("Field name already exists");
    const int len = f.dfFieldLength, dec = f.dfFieldDecimals;
    bool lenOk = false;
    switch (f.dfFieldType) {
    case dftCharacter:
        lenOk = len >= 1 && len <= 254;
        break;
    case dftDate:
        lenOk = len == 8;
        break;
    case dftLogical:
        lenOk = len == 1;
        break;
    default:
        lenOk = len >= 1 && len <= 20;
        break;
    }
    if (!lenOk)
        throw EDbfModifyError("Incorrect field length");
    // Decimals need room for the point and one digit before it, so a length of 8 allows at most 6,
    // as in 0.123456. With length 1 or 2 only zero decimals pass.
    bool decOk = IsNumberType(f.dfFieldType) ? (dec <= 15 && (dec == 0 || dec <= len - 2)) : dec == 0;
    if (!decOk)
        throw EDbfModifyError("Incorrect field decimals");
}

// Checks the new field completely before changing either list, so a refused field leaves the table
// as it was. It works only until the table is created or opened.
void TDbfTable::AddField(std::string_view fieldName, TDbfFieldType fieldType, int fieldLength,
                         int fieldDecimals) {
    if (!canModify_ || fields_.size() >= kMaxFields)
        throw EDbfModifyError("The table cannot be modified");
    TDbfField f;
    f.dfFieldName = std::string(fieldName);
    f.dfFieldType = fieldType;
    // Out-of-range numbers must not wrap into a valid byte.
    if (fieldLength < 0 || fieldLength > 255) {
        // Runs the checks with a stand-alone length of 1, so that a bad name, type or duplicate is
        // still reported before the length, in the same order as for other fields.
        CheckDescription(TDbfField{f.dfFieldName, fieldType, 1, 0});
        throw EDbfModifyError("Incorrect field length");
    }
    f.dfFieldLength = static_cast<std::uint8_t>(fieldLength);
    if (fieldDecimals < 0 || fieldDecimals > 255) {
        // Zero decimals suit each type, so this call reports whatever else is wrong with the field
        // first; if nothing is, the decimals are the error.
        f.dfFieldDecimals = 0;
        CheckDescription(f);
        throw EDbfModifyError("Incorrect field decimals");
    }
    f.dfFieldDecimals = static_cast<std::uint8_t>(fieldDecimals);
    CheckDescription(f);
    // The new field starts where the last one ends; the first starts at 0.
    std::uint32_t sum = offsets_.empty() ? 0 : offsets_.back() + fields_.back().dfFieldLength;
    offsets_.push_back(sum);
    fields_.push_back(std::move(f));
}

void TDbfTable::AddField(const TDbfField &newField) {
    AddField(newField.dfFieldName, newField.dfFieldType, newField.dfFieldLength, newField.dfFieldDecimals);
}
void TDbfTable::AddCharacter(std::string_view fieldName, int fieldLength) {
    AddField(fieldName, dftCharacter, fieldLength, 0);
}
void TDbfTable::AddDate(std::string_view fieldName) {
    AddField(fieldName, dftDate, 8, 0);
}
void TDbfTable::AddLogical(std::string_view fieldName) {
    AddField(fieldName, dftLogical, 1, 0);
}
void TDbfTable::AddNumeric(std::string_view fieldName, int fieldLength, int fieldDecimals) {
    AddField(fieldName, dftNumeric, fieldLength, fieldDecimals);
}
void TDbfTable::AddFloat(std::string_view fieldName, int fieldLength, int fieldDecimals) {
    AddField(fieldName, dftFloat, fieldLength, fieldDecimals);
}

// Writes header, descriptors and end byte as one block and then opens the table for use. A refusal
// by the operating system is not thrown: errorCode_ becomes 1 and the table stays closed, so later
// record access fails in CheckOpen or CheckRecord. The structure is frozen even then.
void TDbfTable::CreateTable() {
    if (!canModify_)
        throw EDbfInitError("The table cannot be modified");
    if (fields_.empty())
        throw EDbfInitError("The table cannot be created because fields are not defined");
    canModify_ = false;

    const std::size_t n = fields_.size();
    // Zero-filling sets the record count and the unused header bytes, and pads short field names.
    std::string bytes(kHeaderBytes + n * kDescriptorBytes + 1, '\0');
    DateParts today = DecodeDateTime(clock_->Now());
    bytes[0] = static_cast<char>(kVersion);
    bytes.replace(1, 3, Today8(today));
    Put32(bytes, 4, 0);
    // Two fields give 2 * 32 + 33 = 97. Both sizes fit their 16 bits even at the limits: 255
    // fields give a header of 8193 bytes and, at 254 bytes each, a record of 64771.
    const std::uint32_t headerSize = static_cast<std::uint32_t>(kDescriptorBytes * n + 33);
    const std::uint32_t recordSize = offsets_.back() + fields_.back().dfFieldLength + 1;
    Put16(bytes, 8, headerSize);
    Put16(bytes, 10, recordSize);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = kHeaderBytes + i * kDescriptorBytes;
        const TDbfField &f = fields_[i];
        std::memcpy(bytes.data() + at, f.dfFieldName.data(), std::min(f.dfFieldName.size(), kMaxNameLength));
        bytes[at + 11] = TypeLetter(f.dfFieldType);
        bytes[at + 16] = static_cast<char>(f.dfFieldLength);
        bytes[at + 17] = static_cast<char>(f.dfFieldDecimals);
    }
    // New tables hold their text in code page 1251, and the header says so.
    bytes[kLanguageAt] = static_cast<char>(kLanguageWindows1251);
    bytes.back() = kHeaderEnd;

    CloseFile();
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !WriteAll(fd, bytes, 0)) {
        if (fd >= 0)
            ::close(fd);
        errorCode_ = 1;
        return;
    }
    fd_ = fd;
    readOnly_ = false;
    // From here the members are set to what was just written, so the file need not be read back.
    header_ = TDBFHeader{};
    header_.VerDBF = kVersion;
    header_.Year = static_cast<std::uint8_t>(today.Year % 100);
    header_.Month = static_cast<std::uint8_t>(today.Month);
    header_.Day = static_cast<std::uint8_t>(today.Day);
    header_.HeaderSize = static_cast<std::uint16_t>(headerSize);
    header_.RecordSize = static_cast<std::uint16_t>(recordSize);
    header_.Language = kLanguageWindows1251;
    dbfId_ = kVersion;
    recordsCount_ = 0;
    dataOffset_ = static_cast<std::uint16_t>(headerSize);
    recordSize_ = static_cast<std::uint16_t>(recordSize);
    lastUpdated_ = DateOf(clock_->Now());
}

// Record numbers start at 1. The test for less than 1 comes first, because the cast would turn a
// negative number into a large positive one. An empty table refuses each number.
void TDbfTable::CheckRecord(int recordNumber) const {
    if (recordNumber < 1 || static_cast<std::uint32_t>(recordNumber) > recordsCount_)
        throw EDbfSeekError(WithNumber("Invalid record number (", recordNumber, ")"));
}

// Also catches unknown names: GetFieldNumber returns 0 for them, and the overloads taking a name
// end here with "Invalid field number (0)".
void TDbfTable::CheckField(int fieldNumber) const {
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > fields_.size())
        throw EDbfFieldError(WithNumber("Invalid field number (", fieldNumber, ")"));
}

void TDbfTable::CheckOpen() const {
    if (fd_ < 0)
        throw EDbfInitError("Table closed");
}

// Longer operations call this before they start, so a read-only table is refused before any work
// is done; WriteRaw calls it again for single writes.
void TDbfTable::CheckWritable() const {
    if (readOnly_)
        ThrowIo();
}

// The message must contain %d, which is replaced by the field number; without it find returns npos
// and replace would throw an exception of another kind.
void TDbfTable::CheckType(int fieldNumber, bool ok, const char *message) const {
    if (ok)
        return;
    std::string m(message);
    std::size_t at = m.find("%d");
    m.replace(at, 2, std::to_string(fieldNumber));
    throw EDbfTypeError(m);
}

// With a header of 97 bytes and records of 24, field 2 at offset 10 of record 3 lies at 97 + 2 *
// 24 + 1 + 10 = 156. Both numbers must have been checked, as nothing is tested here.
std::uint64_t TDbfTable::FieldOffset(int recordNumber, int fieldNumber) const {
    return dataOffset_ + static_cast<std::uint64_t>(recordNumber - 1) * recordSize_ + 1 +
           offsets_[static_cast<std::size_t>(fieldNumber - 1)];
}

// Returns exactly size bytes or throws; a file that ends too early counts as an I/O error.
std::string TDbfTable::ReadRaw(std::uint64_t offset, std::size_t size) const {
    std::string s(size, '\0');
    if (!ReadAll(fd_, s.data(), size, offset))
        ThrowIo();
    return s;
}

// The gate for changes made in place: values, marks, new records, the count and the date.
// CreateTable and Rewrite write without it because they replace the whole content.
void TDbfTable::WriteRaw(std::uint64_t offset, std::string_view bytes) {
    CheckWritable();
    if (!WriteAll(fd_, bytes, offset))
        ThrowIo();
}

void TDbfTable::StoreToday() {
    TDateTime now = clock_->Now();
    DateParts p = DecodeDateTime(now);
    // The file comes first and the members follow, so a failed write leaves header_ and
    // lastUpdated_ at the old date.
    WriteRaw(1, Today8(p));
    header_.Year = static_cast<std::uint8_t>(p.Year % 100);
    header_.Month = static_cast<std::uint8_t>(p.Month);
    header_.Day = static_cast<std::uint8_t>(p.Day);
    lastUpdated_ = DateOf(now);
}

void TDbfTable::Append() {
    CheckOpen();
    CheckWritable();
    // Always behind the last counted record: a file that ends with an end-of-file byte
    // after its header must not shift the new record by one.
    const std::uint64_t at = dataOffset_ + static_cast<std::uint64_t>(recordsCount_) * recordSize_;
    // The fields of a new record are zero bytes. TrimControl removes them, so numbers, dates and
    // logicals read as NULL and text as empty.
    std::string bytes(recordSize_, '\0');
    bytes[0] = kLiveMark;
    // The next Append computes its place from the record count and so overwrites this byte with
    // its own mark.
    bytes.push_back(kEndOfFile);
    WriteRaw(at, bytes);
    std::string count(4, '\0');
    Put32(count, 0, recordsCount_ + 1);
    // The count is raised after the record is on disk. If the record write fails, the header still
    // describes the old table; the other order would count a record that does not exist.
    WriteRaw(4, count);
    ++recordsCount_;
    header_.RecordCount = recordsCount_;
    StoreToday();
}

// Turns the bytes of one field into a variant. ValueCharacter receives the stored text whatever
// the type. An empty date, number or logical becomes NULL, while an empty character field is
// simply an empty text. Content that does not fit the type throws EDbfReadError.
TDbfVariant TDbfTable::Decode(int fieldNumber, std::string_view raw) const {
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    TDbfVariant v;
    v.VarType = f.dfFieldType;
    std::string_view t = TrimControl(raw);
    // The guess is only needed when the table does not say which code page it holds:
    // it takes short 1251 texts such as "Ёжик" or "№ 5" for DOS text.
    const bool dos = IsDosTable() || (!IsWindowsTable() && TestDosCode(t));
    v.ValueCharacter = dos ? text::Cp866ToUtf8(t) : text::Cp1251ToUtf8(t);
    switch (f.dfFieldType) {
    case dftCharacter:
        break;
    case dftDate: {
        if (t.empty()) {
            v.IsNull = true;
            break;
        }
        bool digits =
            t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        std::string_view y, m, d;
        if (digits) {
            switch (dateFormat_) {
            case dfDDMMYYYY:
                d = t.substr(0, 2), m = t.substr(2, 2), y = t.substr(4, 4);
                break;
            case dfMMDDYYYY:
                m = t.substr(0, 2), d = t.substr(2, 2), y = t.substr(4, 4);
                break;
            default:
                y = t.substr(0, 4), m = t.substr(4, 2), d = t.substr(6, 2);
                break;
            }
        }
        std::optional<TDateTime> date;
        // The parts are put together as day.month.year whatever the stored order, so 20241231
        // reaches the parser as 31.12.2024. Eight digits that make no date, such as 20240231,
        // leave date empty.
        if (digits)
            date = TryStrToDate(std::string(d) + "." + std::string(m) + "." + std::string(y));
        if (!date)
            throw EDbfReadError("$s is not a valid date");
        v.ValueDate = *date;
        break;
    }
    case dftLogical: {
        // "?" is how dBase marks a logical never set.
        if (t.empty() || t[0] == '?') {
            v.IsNull = true;
            break;
        }
        char c = t[0];
        if (c == 'F' || c == 'N' || c == 'f' || c == 'n')
            v.ValueLogical = false;
        else if (c == 'T' || c == 'Y' || c == 't' || c == 'y')
            v.ValueLogical = true;
        else
            throw EDbfReadError("$s is not a valid logical value");
        break;
    }
    case dftNumeric:
    case dftFloat: {
        if (t.empty()) {
            v.IsNull = true;
            break;
        }
        std::string s(t);
        // The file's decimal character is exchanged for the program's, and ParseNumber is told to
        // expect that one: with a comma in the file and a point in the program, "12,5" becomes
        // "12.5".
        std::replace(s.begin(), s.end(), decimalChar_, registryDecimalChar_);
        double x = 0;
        if (!ParseNumber(s, registryDecimalChar_, x))
            throw EDbfReadError("$s is not a valid floating point value");
        // Only the member that belongs to the field type is set, so code that reads a number must
        // choose by type, as ReadInteger and Compare do.
        if (f.dfFieldType == dftNumeric)
            v.ValueNumeric = x;
        else
            v.ValueFloat = x;
        break;
    }
    default:
        break;
    }
    return v;
}

// The path for single values, used by the typed reads and the searches. Each call reads from disk,
// so there is no cached copy to go stale. Records marked as deleted are read like others.
TDbfVariant TDbfTable::GetField(int recordNumber, int fieldNumber) {
    CheckRecord(recordNumber);
    CheckField(fieldNumber);
    CheckOpen();
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    return Decode(fieldNumber, ReadRaw(FieldOffset(recordNumber, fieldNumber), f.dfFieldLength));
}

// Returns the stored text of a field of any type without parsing it. A damaged date or number, for
// which GetField throws, can still be seen this way.
std::string TDbfTable::ReadFieldText(int recordNumber, int fieldNumber) {
    CheckRecord(recordNumber);
    CheckField(fieldNumber);
    CheckOpen();
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    const std::string raw = ReadRaw(FieldOffset(recordNumber, fieldNumber), f.dfFieldLength);
    std::string_view t = TrimControl(raw);
    const bool dos = IsDosTable() || (!IsWindowsTable() && TestDosCode(t));
    std::string s = dos ? text::Cp866ToUtf8(t) : text::Cp1251ToUtf8(t);
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

TDbfVariant TDbfTable::GetField(int recordNumber, std::string_view fieldName) {
    return GetField(recordNumber, GetFieldNumber(fieldName));
}

// Makes both overloads of a typed read. OK may use the local type, and EXPR the local v. The type
// is tested before the value is read, so a wrong field is reported without touching its content.
// NULL throws instead of giving a default, but Decode does not mark character fields as NULL, so
// ReadCharacter returns an empty text.
#define DH_DBF_TYPED_READ(NAME, RET, OK, MSG, EXPR)                                                          \
    RET TDbfTable::NAME(int recordNumber, int fieldNumber) {                                                 \
        CheckRecord(recordNumber);                                                                           \
        CheckField(fieldNumber);                                                                             \
        CheckOpen();                                                                                         \
        const TDbfFieldType type = fields_[static_cast<std::size_t>(fieldNumber - 1)].dfFieldType;           \
        CheckType(fieldNumber, OK, MSG);                                                                     \
        TDbfVariant v = GetField(recordNumber, fieldNumber);                                                 \
        if (v.IsNull)                                                                                        \
            throw EDbfNullError("NULL value found in record " + std::to_string(recordNumber) + ", field " +  \
                                std::to_string(fieldNumber));                                                \
        return EXPR;                                                                                         \
    }                                                                                                        \
    RET TDbfTable::NAME(int recordNumber, std::string_view fieldName) {                                      \
        return NAME(recordNumber, GetFieldNumber(fieldName));                                                \
    }

DH_DBF_TYPED_READ(ReadCharacter, std::string, type == dftCharacter, "Field %d is not Character",
                  v.ValueCharacter)
DH_DBF_TYPED_READ(ReadDate, TDateTime, type == dftDate, "Field %d is not Date", v.ValueDate)
DH_DBF_TYPED_READ(ReadNumeric, double, type == dftNumeric, "Field %d is not Numeric", v.ValueNumeric)
DH_DBF_TYPED_READ(ReadLogical, bool, type == dftLogical, "Field %d is not Logical", v.ValueLogical)
DH_DBF_TYPED_READ(ReadFloat, double, type == dftFloat, "Field %d is not Float", v.ValueFloat)
#undef DH_DBF_TYPED_READ

std::int64_t TDbfTable::ReadInteger(int recordNumber, int fieldNumber) {
    CheckRecord(recordNumber);
    CheckField(fieldNumber);
    CheckOpen();
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    CheckType(fieldNumber, IsNumberType(f.dfFieldType), "Field %d is not Numeric or Float");
    if (f.dfFieldDecimals > 0)
        throw EDbfTypeError(std::to_string(fieldNumber) + " is not an integer field!");
    TDbfVariant v = GetField(recordNumber, fieldNumber);
    if (v.IsNull)
        throw EDbfNullError("NULL value found in record " + std::to_string(recordNumber) + ", field " +
                            std::to_string(fieldNumber));
    // A field described with no decimals may still hold text such as "12.7"; it is cut towards
    // zero, giving 12, and -12.7 gives -12.
    double x = std::trunc(f.dfFieldType == dftNumeric ? v.ValueNumeric : v.ValueFloat);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(x > -9223372036854775808.0 - 1 && x < 9223372036854775808.0))
        throw EDbfReadError("$s is not a valid floating point value");
    return static_cast<std::int64_t>(x);
}

std::int64_t TDbfTable::ReadInteger(int recordNumber, std::string_view fieldName) {
    return ReadInteger(recordNumber, GetFieldNumber(fieldName));
}

// Unlike the typed reads, NULL gives an empty text and no exception. Numbers are written anew in
// their shortest form with the program's separator, so a stored 12.50 comes back as 12.5.
std::string TDbfTable::ReadAsString(int recordNumber, int fieldNumber) {
    TDbfVariant v = GetField(recordNumber, fieldNumber);
    if (v.IsNull)
        return "";
    switch (v.VarType) {
    case dftCharacter:
        return v.ValueCharacter;
    case dftNumeric:
        return ShortestNumberText(v.ValueNumeric, FormatSettings().DecimalSeparator);
    case dftFloat:
        return ShortestNumberText(v.ValueFloat, FormatSettings().DecimalSeparator);
    case dftDate:
        return DateToStr(v.ValueDate);
    case dftLogical:
        if (logicalSymbol_ == ltYesNo)
            return v.ValueLogical ? "yes" : "no";
        return v.ValueLogical ? "true" : "false";
    default:
        return "";
    }
}

std::string TDbfTable::ReadAsString(int recordNumber, std::string_view fieldName) {
    return ReadAsString(recordNumber, GetFieldNumber(fieldName));
}

// The counterpart of Decode: makes the bytes to store, exactly as long as the field, or throws
// EDbfWriteError. Nothing is cut or rounded to make it fit. The caller handles NULL beforehand.
std::string TDbfTable::ValueText(int fieldNumber, const TDbfVariant &v) const {
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    const std::size_t len = f.dfFieldLength;
    // Numeric and Float stand in for each other, so WriteNumeric also works on a Float field;
    // otherwise the types must be equal.
    const bool sameKind =
        v.VarType == f.dfFieldType || (IsNumberType(v.VarType) && IsNumberType(f.dfFieldType));
    if (f.dfFieldType == dftEmpty || !sameKind)
        throw EDbfWriteError("Incorrect field type");
    switch (f.dfFieldType) {
    case dftCharacter: {
        std::string trimmed = text::Trim(v.ValueCharacter);
        auto bytes = IsDosTable() ? text::Utf8ToCp866Strict(trimmed) : text::Utf8ToCp1251Strict(trimmed);
        if (!bytes)
            throw EDbfWriteError("Text cannot be stored in the table's code page");
        // The length is measured in bytes of the table's code page and not of UTF-8: a Russian
        // word of six letters takes 12 bytes in UTF-8 but needs a field of 6.
        if (bytes->size() > len)
            throw EDbfWriteError("Incorrect field length");
        bytes->append(len - bytes->size(), ' ');
        return *bytes;
    }
    case dftDate: {
        // Eight digits hold the years 1 to 9999 only.
        static const TDateTime first = EncodeDate(1, 1, 1), afterLast = EncodeDate(9999, 12, 31) + 1;
        // The upper bound is the start of the following day, so a time on the last day still
        // passes. Written as a negation, the test also refuses a value that is not a number.
        if (!(v.ValueDate >= first && v.ValueDate < afterLast))
            throw EDbfWriteError("Incorrect field length");
        DateParts p = DecodeDateTime(v.ValueDate);
        char y[5], m[3], d[3];
        // Leading zeros keep the text at eight digits, which Decode demands: the year 5 is stored
        // as 0005.
        std::snprintf(y, sizeof y, "%04d", p.Year);
        std::snprintf(m, sizeof m, "%02d", p.Month);
        std::snprintf(d, sizeof d, "%02d", p.Day);
        switch (dateFormat_) {
        case dfDDMMYYYY:
            return std::string(d) + m + y;
        case dfMMDDYYYY:
            return std::string(m) + d + y;
        default:
            return std::string(y) + m + d;
        }
    }
    case dftLogical:
        if (logicalSymbol_ == ltYesNo)
            return v.ValueLogical ? "Y" : "N";
        return v.ValueLogical ? "T" : "F";
    default: {
        // The value is taken by the type of the variant and not of the field, since the two may
        // differ here.
        double x = v.VarType == dftFloat ? v.ValueFloat : v.ValueNumeric;
        if (!std::isfinite(x))
            throw EDbfWriteError("Incorrect field length");
        if (x == 0)
            x = 0; // no "-0.00"
        // Refuses instead of rounding: 1.255 does not go into a field with two decimals. The sum
        // 0.1 + 0.2 passes with one decimal, because only 15 digits are looked at.
        if (FractionDigits(x) > f.dfFieldDecimals)
            throw EDbfWriteError("Incorrect field decimals");
        std::string s = FixedText(x, f.dfFieldDecimals);
        std::replace(s.begin(), s.end(), '.', decimalChar_);
        if (s.size() > len)
            throw EDbfWriteError("Incorrect field length");
        // Numbers are aligned to the right: 12.5 in a field of length 8 with two decimals is
        // stored as three blanks and 12.50.
        return std::string(len - s.size(), ' ') + s;
    }
    }
}

// All checks and the conversion come before the first write, so a refused value leaves the file
// untouched. NULL is stored as zero bytes, which Decode trims to nothing.
void TDbfTable::WriteValue(int recordNumber, int fieldNumber, const TDbfVariant &newValue) {
    CheckRecord(recordNumber);
    CheckOpen();
    CheckField(fieldNumber);
    const TDbfField &f = fields_[static_cast<std::size_t>(fieldNumber - 1)];
    std::string bytes =
        newValue.IsNull ? std::string(f.dfFieldLength, '\0') : ValueText(fieldNumber, newValue);
    WriteRaw(FieldOffset(recordNumber, fieldNumber), bytes);
    StoreToday();
}

void TDbfTable::WriteValue(int recordNumber, std::string_view fieldName, const TDbfVariant &newValue) {
    WriteValue(recordNumber, GetFieldNumber(fieldName), newValue);
}

// Wraps the value in a variant, like the other typed writes below. Whether the type suits the
// field is decided later in ValueText.
void TDbfTable::WriteCharacter(int recordNumber, int fieldNumber, std::string_view value) {
    TDbfVariant v;
    v.VarType = dftCharacter;
    v.ValueCharacter = std::string(value);
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteCharacter(int recordNumber, std::string_view fieldName, std::string_view value) {
    WriteCharacter(recordNumber, GetFieldNumber(fieldName), value);
}
void TDbfTable::WriteNumeric(int recordNumber, int fieldNumber, double value) {
    TDbfVariant v;
    v.VarType = dftNumeric;
    v.ValueNumeric = value;
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteNumeric(int recordNumber, std::string_view fieldName, double value) {
    WriteNumeric(recordNumber, GetFieldNumber(fieldName), value);
}
void TDbfTable::WriteDate(int recordNumber, int fieldNumber, TDateTime value) {
    TDbfVariant v;
    v.VarType = dftDate;
    v.ValueDate = value;
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteDate(int recordNumber, std::string_view fieldName, TDateTime value) {
    WriteDate(recordNumber, GetFieldNumber(fieldName), value);
}
void TDbfTable::WriteLogical(int recordNumber, int fieldNumber, bool value) {
    TDbfVariant v;
    v.VarType = dftLogical;
    v.ValueLogical = value;
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteLogical(int recordNumber, std::string_view fieldName, bool value) {
    WriteLogical(recordNumber, GetFieldNumber(fieldName), value);
}
void TDbfTable::WriteFloat(int recordNumber, int fieldNumber, double value) {
    TDbfVariant v;
    v.VarType = dftFloat;
    v.ValueFloat = value;
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteFloat(int recordNumber, std::string_view fieldName, double value) {
    WriteFloat(recordNumber, GetFieldNumber(fieldName), value);
}
// VarType need not be set, because WriteValue does not look at it when IsNull is set; this works
// for a field of any type.
void TDbfTable::WriteNULL(int recordNumber, int fieldNumber) {
    TDbfVariant v;
    v.IsNull = true;
    WriteValue(recordNumber, fieldNumber, v);
}
void TDbfTable::WriteNULL(int recordNumber, std::string_view fieldName) {
    WriteNULL(recordNumber, GetFieldNumber(fieldName));
}

// Returns the number of the first match, counted from 1, or 0, which CheckField turns into an
// exception.
int TDbfTable::GetFieldNumber(std::string_view fieldName) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (text::SameText(fields_[i].dfFieldName, fieldName))
            return static_cast<int>(i + 1);
    return 0;
}

bool TDbfTable::IsFieldExists(std::string_view fieldName) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const TDbfField &f) { return f.dfFieldName == fieldName; });
}

// This and the next three getters answer a wrong number with an empty or zero value instead of an
// exception; GetFieldParameters throws.
std::string TDbfTable::GetFieldName(int fieldNumber) const {
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > fields_.size())
        return "";
    return fields_[static_cast<std::size_t>(fieldNumber - 1)].dfFieldName;
}
TDbfFieldType TDbfTable::GetFieldType(int fieldNumber) const {
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > fields_.size())
        return dftEmpty;
    return fields_[static_cast<std::size_t>(fieldNumber - 1)].dfFieldType;
}
int TDbfTable::GetFieldLength(int fieldNumber) const {
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > fields_.size())
        return 0;
    return fields_[static_cast<std::size_t>(fieldNumber - 1)].dfFieldLength;
}
int TDbfTable::GetFieldDecimals(int fieldNumber) const {
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > fields_.size())
        return 0;
    return fields_[static_cast<std::size_t>(fieldNumber - 1)].dfFieldDecimals;
}
TDbfField TDbfTable::GetFieldParameters(int fieldNumber) const {
    CheckField(fieldNumber);
    return fields_[static_cast<std::size_t>(fieldNumber - 1)];
}

// The mark is the first byte of the record. Anything other than '*' counts as live, a zero byte
// included.
bool TDbfTable::IsRecordDeleted(int recordNumber) {
    CheckRecord(recordNumber);
    CheckOpen();
    return ReadRaw(dataOffset_ + static_cast<std::uint64_t>(recordNumber - 1) * recordSize_, 1)[0] ==
           kDeletedMark;
}

// Changes the mark only. The data stays in place and UndeleteRecord can bring it back until Pack
// drops the record.
void TDbfTable::DeleteRecord(int recordNumber) {
    CheckRecord(recordNumber);
    CheckOpen();
    WriteRaw(dataOffset_ + static_cast<std::uint64_t>(recordNumber - 1) * recordSize_,
             std::string(1, kDeletedMark));
}

void TDbfTable::UndeleteRecord(int recordNumber) {
    CheckRecord(recordNumber);
    CheckOpen();
    WriteRaw(dataOffset_ + static_cast<std::uint64_t>(recordNumber - 1) * recordSize_, " ");
}

// Swaps two whole records including their deletion marks. It has its own range test so that the
// message can name both numbers.
void TDbfTable::ExchangeRecords(int recordA, int recordB) {
    auto bad = [&](int r) { return r < 1 || static_cast<std::uint32_t>(r) > recordsCount_; };
    if (bad(recordA) || bad(recordB))
        throw EDbfSeekError("Invalid record number (" + std::to_string(recordA) + ") or (" +
                            std::to_string(recordB) + ")");
    CheckOpen();
    if (recordA == recordB)
        return;
    const std::uint64_t a = dataOffset_ + static_cast<std::uint64_t>(recordA - 1) * recordSize_;
    const std::uint64_t b = dataOffset_ + static_cast<std::uint64_t>(recordB - 1) * recordSize_;
    // Both records are read before either is written; otherwise the first write would destroy the
    // content still needed for the second.
    std::string ra = ReadRaw(a, recordSize_), rb = ReadRaw(b, recordSize_);
    WriteRaw(a, rb);
    WriteRaw(b, ra);
}

bool TDbfTable::CopyToBak() {
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return false;
        std::string all = ReadRaw(0, static_cast<std::size_t>(st.st_size));
        // "people.dbf" is saved as "people.bak" in the same directory.
        std::string bak = fs::path(path_).replace_extension(".bak").string();
        return ReplaceFile(bak, all);
    } catch (const EDbfError &) {
        return false;
    }
}

// Builds the new file in memory from the old header and descriptors, the given records and the
// trailer, and puts it in place as a whole. Each record must be recordSize_ bytes long. If
// replacing or reopening fails, the table is left closed with errorCode_ 1.
bool TDbfTable::Rewrite(const std::vector<std::string> &records, std::string_view trailer, bool countInHeader) {
    std::string bytes;
    try {
        bytes = ReadRaw(0, dataOffset_);
    } catch (const EDbfError &) {
        return false;
    }
    // Pack changes the number of records and needs this; Sort only reorders them and keeps the
    // header as it is.
    if (countInHeader)
        Put32(bytes, 4, static_cast<std::uint32_t>(records.size()));
    bytes.reserve(bytes.size() + records.size() * recordSize_ + trailer.size());
    for (const std::string &r : records)
        bytes += r;
    bytes += trailer;
    CloseFile();
    if (!ReplaceFile(path_, bytes)) {
        errorCode_ = 1;
        return false;
    }
    // The path is opened anew because a descriptor from before the replacement could still refer
    // to the old file.
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        errorCode_ = 1;
        return false;
    }
    fd_ = fd;
    if (countInHeader) {
        recordsCount_ = static_cast<std::uint32_t>(records.size());
        header_.RecordCount = recordsCount_;
    }
    return true;
}

// Drops the records marked as deleted and moves the others together, so record numbers change:
// with record 2 of 3 deleted, record 3 becomes 2. File errors while reading, saving or replacing
// are reported through errorCode_ with the table closed.
void TDbfTable::Pack() {
    CheckOpen();
    CheckWritable();
    std::vector<std::string> kept;
    try {
        std::string all = ReadRaw(dataOffset_, static_cast<std::size_t>(recordsCount_) * recordSize_);
        for (std::uint32_t i = 0; i < recordsCount_; ++i) {
            std::string r = all.substr(static_cast<std::size_t>(i) * recordSize_, recordSize_);
            if (r[0] == kDeletedMark)
                continue;
            // Gives kept records the blank mark, so that one with a zero byte there is seen by
            // other readers too.
            r[0] = kLiveMark;
            kept.push_back(std::move(r));
        }
    } catch (const EDbfError &) {
        errorCode_ = 1;
        CloseFile();
        return;
    }
    // Without a backup the table is not rewritten.
    if (!CopyToBak()) {
        errorCode_ = 1;
        CloseFile();
        return;
    }
    if (!Rewrite(kept, "", true))
        return;
    StoreToday();
}

// Empties the table by marking each record as deleted and letting Pack drop them; the fields stay.
void TDbfTable::Zap() {
    CheckOpen();
    CheckWritable();
    if (!CopyToBak()) {
        errorCode_ = 1;
        CloseFile();
        return;
    }
    for (std::uint32_t r = 1; r <= recordsCount_; ++r)
        DeleteRecord(static_cast<int>(r));
    Pack();
}

// Gives -1, 0 or 1. NULL comes before each value and equals another NULL. The type of a decides
// which member is compared, so both must be of the same type. Sort and the binary searches share
// this order and depend on it being the same.
int TDbfTable::Compare(const TDbfVariant &a, const TDbfVariant &b) const {
    if (a.IsNull || b.IsNull)
        return (a.IsNull ? 0 : 1) - (b.IsNull ? 0 : 1);
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (a.VarType) {
    case dftCharacter:
        // Compares the UTF-8 bytes and not the order of a language, so "Z" comes before "a".
        return cmp(a.ValueCharacter, b.ValueCharacter);
    case dftNumeric:
        return cmp(a.ValueNumeric, b.ValueNumeric);
    case dftFloat:
        return cmp(a.ValueFloat, b.ValueFloat);
    case dftDate:
        // Only the day counts; a time of day is cut off on both sides.
        return cmp(std::floor(a.ValueDate), std::floor(b.ValueDate));
    case dftLogical:
        return cmp(a.ValueLogical, b.ValueLogical);
    default:
        return 0;
    }
}

// Loads the records, decodes one key for each and writes them back in ascending order. A value
// that Decode refuses throws before the file is changed. Deleted records are sorted along and keep
// their marks.
void TDbfTable::Sort(int byField) {
    CheckField(byField);
    CheckOpen();
    CheckWritable();
    struct Row {
        std::string bytes;
        TDbfVariant key;
    };
    std::vector<Row> rows;
    rows.reserve(recordsCount_);
    const std::uint64_t end = dataOffset_ + static_cast<std::uint64_t>(recordsCount_) * recordSize_;
    std::string all = ReadRaw(dataOffset_, static_cast<std::size_t>(end - dataOffset_));
    // One is added because r.bytes begins with the deletion mark, while offsets_ counts from
    // behind it.
    const std::uint32_t at = offsets_[static_cast<std::size_t>(byField - 1)] + 1;
    const std::size_t len = fields_[static_cast<std::size_t>(byField - 1)].dfFieldLength;
    for (std::uint32_t i = 0; i < recordsCount_; ++i) {
        Row r;
        r.bytes = all.substr(static_cast<std::size_t>(i) * recordSize_, recordSize_);
        r.key = Decode(byField, std::string_view(r.bytes).substr(at, len));
        rows.push_back(std::move(r));
    }
    // Records with equal keys keep their order, so sorting by name and then by city gives the
    // names in order within each city.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row &a, const Row &b) { return Compare(a.key, b.key) < 0; });
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        ThrowIo();
    // Bytes behind the last record, usually the end-of-file byte, are carried over unchanged.
    std::string trailer;
    if (static_cast<std::uint64_t>(st.st_size) > end)
        trailer = ReadRaw(end, static_cast<std::size_t>(static_cast<std::uint64_t>(st.st_size) - end));
    std::vector<std::string> records;
    records.reserve(rows.size());
    for (Row &r : rows)
        records.push_back(std::move(r.bytes));
    if (!Rewrite(records, trailer, false))
        ThrowIo();
}

// Takes over the structure of another table by copying the whole file to path_, opening the copy
// and emptying it. It needs an object that has neither fields nor a file yet.
void TDbfTable::ImportStructure(const std::string &importFrom) {
    if (!fields_.empty() || !canModify_)
        throw EDbfInitError("Invalid structure import");
    std::error_code ec;
    if (!fs::is_regular_file(importFrom, ec))
        throw EDbfInitError("Invalid import path (" + importFrom + ")");
    // With the option none an existing target is not overwritten but reported as an error.
    if (!fs::copy_file(importFrom, path_, fs::copy_options::none, ec) || ec)
        throw EDbfInitError("File already exists");
    canModify_ = false;
    Open();
    Zap();
}

// Looks at one record after another, starting with findFrom itself, and returns the first match or
// 0, which is no valid record number. The whole text must be equal. The sought text is trimmed
// because stored text comes back trimmed.
int TDbfTable::FindCharacter(int findFrom, int findIn, std::string_view findWhat,
                             TSearchDirection direction) {
    CheckRecord(findFrom);
    CheckField(findIn);
    CheckType(findIn, GetFieldType(findIn) == dftCharacter, "Field %d is not Character");
    const std::string what = text::Trim(findWhat);
    const int step = direction == sdForward ? 1 : -1;
    for (int r = findFrom; r >= 1 && static_cast<std::uint32_t>(r) <= recordsCount_; r += step)
        if (GetField(r, findIn).ValueCharacter == what)
            return r;
    return 0;
}

int TDbfTable::FindNumericOrFloat(int findFrom, int findIn, double findWhat, TSearchDirection direction) {
    CheckRecord(findFrom);
    CheckField(findIn);
    const TDbfFieldType type = GetFieldType(findIn);
    CheckType(findIn, IsNumberType(type), "Field %d is not Numeric or Float");
    const int step = direction == sdForward ? 1 : -1;
    for (int r = findFrom; r >= 1 && static_cast<std::uint32_t>(r) <= recordsCount_; r += step) {
        TDbfVariant v = GetField(r, findIn);
        // Compares exactly. A stored 0.3 is found with the constant 0.3 but not with the computed
        // sum 0.1 + 0.2, which differs in its last bits.
        if (!v.IsNull && (type == dftNumeric ? v.ValueNumeric : v.ValueFloat) == findWhat)
            return r;
    }
    return 0;
}

int TDbfTable::FindDate(int findFrom, int findIn, TDateTime findWhat, TSearchDirection direction) {
    CheckRecord(findFrom);
    CheckField(findIn);
    CheckType(findIn, GetFieldType(findIn) == dftDate, "Field %d is not Date");
    const int step = direction == sdForward ? 1 : -1;
    for (int r = findFrom; r >= 1 && static_cast<std::uint32_t>(r) <= recordsCount_; r += step) {
        TDbfVariant v = GetField(r, findIn);
        // NULL is skipped, since ValueDate then holds nothing read from the file.
        if (!v.IsNull && CompareDate(v.ValueDate, findWhat) == 0)
            return r;
    }
    return 0;
}

int TDbfTable::FindLogical(int findFrom, int findIn, bool findWhat, TSearchDirection direction) {
    CheckRecord(findFrom);
    CheckField(findIn);
    CheckType(findIn, GetFieldType(findIn) == dftLogical, "Field %d is not Logical");
    const int step = direction == sdForward ? 1 : -1;
    for (int r = findFrom; r >= 1 && static_cast<std::uint32_t>(r) <= recordsCount_; r += step) {
        TDbfVariant v = GetField(r, findIn);
        // A logical that was not set matches neither true nor false.
        if (!v.IsNull && v.ValueLogical == findWhat)
            return r;
    }
    return 0;
}

namespace {
// First record in [1, count] whose value is not less than the sought one (lower bound).
template <class Less> int LowerBound(std::uint32_t count, Less less) {
    // The answer lies in lo to hi, and hi starts one past the last record, so count + 1 means that
    // all are less; an empty table gives 1. For 2, 4, 4, 7 and the sought 4, mid is 3, then 2,
    // then 1, and the result is 2, the first of the equal ones.
    std::uint32_t lo = 1, hi = count + 1;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (less(static_cast<int>(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<int>(lo);
}
} // namespace

// Needs a table in the ascending order that Sort makes for this field; in another order an
// existing value may be missed. It finds the first of several equal records, and a thousand
// records take about ten reads instead of up to a thousand.
int TDbfTable::FindCharacterBinary(int findIn, std::string_view findWhat) {
    CheckField(findIn);
    CheckType(findIn, GetFieldType(findIn) == dftCharacter, "Field %d is not Character");
    CheckOpen();
    TDbfVariant what;
    what.VarType = dftCharacter;
    what.ValueCharacter = text::Trim(findWhat);
    auto bytes = IsDosTable() ? text::Utf8ToCp866Strict(what.ValueCharacter)
                              : text::Utf8ToCp1251Strict(what.ValueCharacter);
    // A text that the code page cannot express or that is longer than the field cannot be stored
    // there, so the answer is 0 without a read.
    if (!bytes || bytes->size() > static_cast<std::size_t>(GetFieldLength(findIn)))
        return 0;
    int r = LowerBound(recordsCount_, [&](int rec) { return Compare(GetField(rec, findIn), what) < 0; });
    // The lower bound may be one past the end or the next greater value, so the range and equality
    // are tested before it counts as found.
    if (static_cast<std::uint32_t>(r) <= recordsCount_ && Compare(GetField(r, findIn), what) == 0)
        return r;
    return 0;
}

int TDbfTable::FindNumericOrFloatBinary(int findIn, double findWhat) {
    CheckField(findIn);
    const TDbfFieldType type = GetFieldType(findIn);
    CheckType(findIn, IsNumberType(type), "Field %d is not Float or Numeric");
    CheckOpen();
    TDbfVariant what;
    what.VarType = type;
    // Both members are set because Compare reads the one that belongs to the field type.
    what.ValueNumeric = what.ValueFloat = findWhat;
    int r = LowerBound(recordsCount_, [&](int rec) { return Compare(GetField(rec, findIn), what) < 0; });
    if (static_cast<std::uint32_t>(r) <= recordsCount_ && Compare(GetField(r, findIn), what) == 0)
        return r;
    return 0;
}

int TDbfTable::FindDateBinary(int findIn, TDateTime findWhat) {
    CheckField(findIn);
    CheckType(findIn, GetFieldType(findIn) == dftDate, "Field %d is not Date");
    CheckOpen();
    TDbfVariant what;
    what.VarType = dftDate;
    what.ValueDate = findWhat;
    // Records with NULL come first in the sorted order and count as less than the sought date, so
    // the search passes over them.
    int r = LowerBound(recordsCount_, [&](int rec) { return Compare(GetField(rec, findIn), what) < 0; });
    if (static_cast<std::uint32_t>(r) <= recordsCount_ && Compare(GetField(r, findIn), what) == 0)
        return r;
    return 0;
}

// Converts text from code page 866 to 1251 by way of UTF-8, and not with kDosTable, whose targets
// are only good for counting.
std::string TDbfTable::DosToWin(std::string_view fromFile) {
    return text::Utf8ToCp1251(text::Cp866ToUtf8(fromFile));
}

// Counts the bytes that are Russian letters in 1251, from 192 up, once as they stand and once
// mapped from 866. The word "Привет" in 866 has 2 such bytes as it stands and 6 mapped, so it is
// taken for DOS text; in 1251 it has 6 and 4. A tie, as with plain ASCII or an empty text, gives
// false.
bool TDbfTable::TestDosCode(std::string_view s) {
    int asIs = 0, mapped = 0;
    for (unsigned char c : s) {
        if (c >= 192)
            ++asIs;
        if (kDosTable[c] >= 192)
            ++mapped;
    }
    return mapped > asIs;
}

} // namespace dh
