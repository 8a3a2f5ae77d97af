// Formula results of .xls files: the compound file is followed to its "Workbook" (BIFF8)
// or "Book" (BIFF5) stream, whose FORMULA records carry the cached number, boolean or
// error and whose STRING records, right after them, the cached text. A join of texts
// stored with a number for its result is taken apart into its pieces instead.
//
// Every read is checked against the bytes at hand; a damaged file raises WorkbookError.
#include "platform/workbook/XlsFormulas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include <iconv.h>

namespace dh::wb::detail {

namespace {

[[noreturn]] void Bad(const char *why) {
    throw WorkbookError(why);
}

uint8_t U8(std::string_view b, size_t at) {
    if (at >= b.size())
        Bad("запись обрезана");
    return static_cast<uint8_t>(b[at]);
}
uint16_t U16(std::string_view b, size_t at) {
    if (at > b.size() || b.size() - at < 2)
        Bad("запись обрезана");
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(std::string_view b, size_t at) {
    return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
uint64_t U64(std::string_view b, size_t at) {
    return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
}

void PutUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(const std::vector<uint16_t> &units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, u);
        }
    }
    return out;
}

// Single-byte texts of BIFF5 in the workbook's code page; bytes the code page does not
// know become "?".
std::string FromCodePage(std::string_view bytes, unsigned codePage) {
    std::string name;
    switch (codePage) {
    case 367:
        name = "ASCII";
        break;
    case 10000:
    case 32768:
        name = "MACINTOSH";
        break;
    case 1200:
    case 32769:
        name = "CP1252";
        break;
    default:
        name = "CP" + std::to_string(codePage);
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-8", "CP1252");
    std::string out;
    for (char ch : bytes) {
        char in[1] = {ch};
        char buf[8];
        char *src = in, *dst = buf;
        size_t inLeft = 1, outLeft = sizeof buf;
        if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            out.append(buf, static_cast<size_t>(dst - buf));
        else
            out += '?';
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return out;
}

// ---- compound file ----

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

class CompoundFile {
public:
    explicit CompoundFile(std::string_view f) : f_(f) {
        static const char kMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
        if (f.size() < 512 || std::memcmp(f.data(), kMagic, 8) != 0)
            Bad("не составной файл");
        unsigned shift = U16(f, 0x1E);
        if (shift != 9 && shift != 12)
            Bad("неверный размер сектора");
        if (U16(f, 0x20) != 6)
            Bad("неверный размер малого сектора");
        size_ = size_t{1} << shift;
        if (f.size() < size_)
            Bad("файл обрезан");
        sectors_ = (f.size() - size_ + size_ - 1) / size_;
        cutoff_ = U32(f, 0x38);

        // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
        uint32_t fatCount = U32(f, 0x2C);
        if (fatCount > sectors_)
            Bad("неверная таблица секторов");
        std::vector<uint32_t> fatSectors;
        for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(f, 0x4C + i * 4));
        uint32_t difat = U32(f, 0x44);
        size_t perDifat = size_ / 4 - 1;
        for (size_t steps = 0; fatSectors.size() < fatCount; ++steps) {
            if (steps > sectors_)
                Bad("неверная таблица секторов");
            std::string_view s = Sector(difat);
            for (size_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(U32(s, i * 4));
            difat = U32(s, perDifat * 4);
        }
        for (uint32_t fs : fatSectors) {
            std::string_view s = Sector(fs);
            for (size_t i = 0; i < size_ / 4; ++i)
                fat_.push_back(U32(s, i * 4));
        }
    }

    // The stream named "Workbook", else "Book"; empty when there is neither.
    std::optional<std::string> Workbook() const {
        std::string dir = Chain(fat_, U32(f_, 0x30), std::nullopt);
        std::optional<size_t> book, workbook;
        for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
            std::string_view e(dir.data() + at, 128);
            if (U8(e, 66) != 2)
                continue;
            size_t len = U16(e, 64);
            if (len < 2 || len > 64)
                continue;
            std::string name;
            for (size_t i = 0; i < (len - 2) / 2; ++i) {
                uint16_t c = U16(e, i * 2);
                name += c < 0x80 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : '?';
            }
            if (name == "WORKBOOK" && !workbook)
                workbook = at;
            else if (name == "BOOK" && !book)
                book = at;
        }
        std::optional<size_t> pick = workbook ? workbook : book;
        if (!pick)
            return std::nullopt;
        std::string_view e(dir.data() + *pick, 128);
        uint64_t size = U64(e, 120);
        if (size_ == 512)
            size &= 0xFFFFFFFFu; // version 3 files may leave garbage in the high half
        if (size > f_.size())
            Bad("поток книги длиннее файла");
        uint32_t start = U32(e, 116);
        if (size >= cutoff_)
            return Chain(fat_, start, static_cast<size_t>(size));

        // A short stream lives in 64-byte sectors of the mini stream, which is the root
        // entry's stream.
        if (dir.size() < 128 || U8(dir, 66) != 5)
            Bad("нет корневого каталога");
        uint64_t miniSize = U64(dir, 120) & (size_ == 512 ? 0xFFFFFFFFu : ~uint64_t{0});
        if (miniSize > f_.size())
            Bad("неверный малый поток");
        std::string mini = Chain(fat_, U32(dir, 116), static_cast<size_t>(miniSize));
        std::string miniFatBytes = Chain(fat_, U32(f_, 0x3C), std::nullopt);
        std::vector<uint32_t> miniFat;
        for (size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat.push_back(U32(miniFatBytes, i));
        std::string out;
        std::vector<bool> seen(miniFat.size());
        for (uint32_t s = start; out.size() < size;) {
            if (s >= miniFat.size() || seen[s] || (size_t{s} + 1) * 64 > mini.size())
                Bad("неверная цепочка малых секторов");
            seen[s] = true;
            out.append(mini.data() + size_t{s} * 64, std::min<size_t>(64, size - out.size()));
            s = miniFat[s];
        }
        return out;
    }

private:
    std::string_view Sector(uint32_t n) const {
        if (n >= sectors_)
            Bad("сектор за концом файла");
        size_t at = (size_t{n} + 1) * size_;
        return f_.substr(at, std::min(size_, f_.size() - at));
    }

    // The bytes of a chain; with a size, exactly that many (the chain must hold them). A
    // chain that comes back to a sector is damaged.
    std::string Chain(const std::vector<uint32_t> &fat, uint32_t start, std::optional<size_t> size) const {
        std::string out;
        std::vector<bool> seen(fat.size());
        for (uint32_t s = start;;) {
            if (size && out.size() >= *size)
                break;
            if (s == kEndOfChain && !size)
                break;
            if (s >= fat.size() || seen[s])
                Bad("неверная цепочка секторов");
            seen[s] = true;
            std::string_view sec = Sector(s);
            size_t want = size ? std::min(size_, *size - out.size()) : size_;
            if (sec.size() < want)
                Bad("файл обрезан");
            out.append(sec.data(), want);
            s = fat[s];
        }
        return out;
    }

    std::string_view f_;
    size_t size_ = 512;
    size_t sectors_ = 0;
    uint32_t cutoff_ = 4096;
    std::vector<uint32_t> fat_;
};

// ---- workbook stream ----

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F, kCodePage = 0x0042,
                   kDateMode = 0x0022, kFormat = 0x041E, kXf = 0x00E0, kBoundSheet = 0x0085,
                   kFormula = 0x0006, kString = 0x0207, kContinue = 0x003C, kShrFmla = 0x04BC,
                   kArray = 0x0221, kTable = 0x0236, kDimension = 0x0200, kNumber = 0x0203, kRk = 0x027E,
                   kMulRk = 0x00BD, kLabelSst = 0x00FD, kLabel = 0x0204, kRString = 0x00D6, kBoolErr = 0x0205;

struct Record {
    uint16_t Type = 0;
    std::string_view Data;
};

class Records {
public:
    Records(std::string_view s, size_t pos) : s_(s), pos_(pos) {}
    // False at the end of the stream; a record cut short raises.
    bool Next(Record &r) {
        if (s_.size() - pos_ < 4)
            return false;
        r.Type = U16(s_, pos_);
        size_t len = U16(s_, pos_ + 2);
        if (s_.size() - pos_ - 4 < len)
            Bad("запись обрезана");
        r.Data = s_.substr(pos_ + 4, len);
        pos_ += 4 + len;
        return true;
    }
    bool PeekType(uint16_t &type) const {
        if (s_.size() - pos_ < 4)
            return false;
        type = U16(s_, pos_);
        return true;
    }

private:
    std::string_view s_;
    size_t pos_;
};

// A BIFF8 string that may go on in CONTINUE records; each continuation starts with a
// byte telling whether its characters take one byte or two.
class Pieces {
public:
    explicit Pieces(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
    uint8_t Byte() {
        while (part_ < parts_.size() && at_ >= parts_[part_].size()) {
            ++part_;
            at_ = 0;
        }
        if (part_ >= parts_.size())
            Bad("текст обрезан");
        return static_cast<uint8_t>(parts_[part_][at_++]);
    }
    bool AtPartEnd() const { return part_ >= parts_.size() || at_ >= parts_[part_].size(); }
    bool MoveToNextPart() {
        if (part_ + 1 >= parts_.size())
            return false;
        ++part_;
        at_ = 0;
        return true;
    }

private:
    std::vector<std::string_view> parts_;
    size_t part_ = 0, at_ = 0;
};

// XLUnicodeString: count (one or two bytes), flags, optional rich-text and phonetic sizes,
// characters.
std::string UnicodeString(Pieces &p, bool shortCount) {
    size_t count = p.Byte();
    if (!shortCount)
        count |= static_cast<size_t>(p.Byte()) << 8;
    uint8_t flags = p.Byte();
    bool wide = flags & 1;
    if (flags & 8) {
        p.Byte();
        p.Byte();
    }
    if (flags & 4)
        for (int i = 0; i < 4; ++i)
            p.Byte();
    std::vector<uint16_t> units;
    units.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (p.AtPartEnd()) {
            if (!p.MoveToNextPart())
                Bad("текст обрезан");
            wide = p.Byte() & 1;
        }
        uint16_t u = p.Byte();
        if (wide)
            u = static_cast<uint16_t>(u | p.Byte() << 8);
        units.push_back(u);
    }
    return FromUtf16(units);
}

std::string Biff8String(std::string_view data, size_t at, bool shortCount) {
    if (at > data.size())
        Bad("запись обрезана");
    Pieces p({data.substr(at)});
    return UnicodeString(p, shortCount);
}

std::string Biff5String(std::string_view data, size_t at, bool shortCount, unsigned codePage) {
    size_t count = shortCount ? U8(data, at) : U16(data, at);
    at += shortCount ? 1 : 2;
    if (data.size() - at < count)
        Bad("текст обрезан");
    return FromCodePage(data.substr(at, count), codePage);
}

enum class DateKind { None, Date, DateTime, Time };

// Date formats as the other readers give them: the date, the date with time, the time.
DateKind DateKindOf(const std::string &fileFormat) {
    if (!IsDateFormat(fileFormat))
        return DateKind::None;
    bool day = false, time = false;
    for (size_t i = 0; i < fileFormat.size(); ++i) {
        char c = fileFormat[i];
        if (c == '"') {
            size_t e = fileFormat.find('"', i + 1);
            i = e == std::string::npos ? fileFormat.size() : e;
        } else if (c == '[') {
            size_t e = fileFormat.find(']', i + 1);
            std::string inside = fileFormat.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
            if (!inside.empty() && inside[0] != '$')
                time = true; // [h], [mm], [ss]
            i = e == std::string::npos ? fileFormat.size() : e;
        } else if (c == '\\') {
            ++i;
        } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') {
            day = true;
        } else if (c == 'h' || c == 'H' || c == 's' || c == 'S') {
            time = true;
        }
    }
    if (!day)
        return DateKind::Time;
    return time ? DateKind::DateTime : DateKind::Date;
}

DateKind BuiltinDateKind(unsigned id) {
    if (id >= 14 && id <= 17)
        return DateKind::Date;
    if (id == 22)
        return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return DateKind::Time;
    return DateKind::None;
}

const char *ProgramFormat(DateKind k) {
    switch (k) {
    case DateKind::Date:
        return kDateFormat;
    case DateKind::DateTime:
        return "dd.mm.yyyy hh:mm:ss";
    case DateKind::Time:
        return "hh:mm:ss";
    case DateKind::None:
        break;
    }
    return "";
}

// The formula of a FORMULA record (its tokens follow the length at offset 20) when its
// last step joins texts: true, with `parts` holding the pieces when every operand is a
// text, number, boolean or cell of the sheet, else empty. False for any other formula,
// and for tokens this reader does not know or that run past the record.
bool JoinedFormula(std::string_view data, bool biff8, unsigned codePage, std::vector<XlsJoinPart> &parts) {
    parts.clear();
    if (data.size() < 22)
        return false;
    const size_t cce = U16(data, 20);
    if (data.size() - 22 < cce)
        return false;
    const std::string_view t = data.substr(22, cce);
    size_t at = 0;
    auto has = [&](size_t n) { return t.size() - at >= n; };
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(t[i]); };
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(u8(i) | u8(i + 1) << 8); };
    // Operands of the join so far; an empty stack entry stands for one we cannot join.
    std::vector<std::optional<std::vector<XlsJoinPart>>> stack;
    auto literal = [&](std::string text) {
        stack.emplace_back(std::vector<XlsJoinPart>{{std::move(text), 0, 0}});
    };
    bool lastJoins = false;
    while (at < t.size()) {
        const uint8_t ptg = u8(at++);
        // Operand tokens come in three classes (0x2n, 0x4n, 0x6n) of the same layout.
        const uint8_t base = ptg >= 0x20 ? static_cast<uint8_t>((ptg & 0x1F) | 0x20) : ptg;
        size_t skip = 0; // the bytes of a token whose value is not joined
        int popped = 0;  // the operands a function or operator takes
        switch (base) {
        case 0x08: { // &
            if (stack.size() < 2)
                return false;
            std::optional<std::vector<XlsJoinPart>> right = std::move(stack.back());
            stack.pop_back();
            if (stack.back() && right)
                stack.back()->insert(stack.back()->end(), right->begin(), right->end());
            else
                stack.back().reset();
            lastJoins = true;
            continue;
        }
        case 0x15: // parentheses change no value
            continue;
        case 0x19: { // attributes: spaces and the jumps of IF and CHOOSE
            if (!has(3))
                return false;
            const uint8_t grbit = u8(at);
            const size_t n = u16(at + 1);
            at += 3;
            if (grbit & 0x04) { // CHOOSE: a jump per case and one past them
                if (!has((n + 1) * 2))
                    return false;
                at += (n + 1) * 2;
            }
            if (grbit & 0x10) // SUM of one operand
                popped = -1;
            if (popped == 0)
                continue;
            break;
        }
        case 0x17: { // a text
            if (!has(1))
                return false;
            const size_t n = u8(at++);
            if (!biff8) {
                if (!has(n))
                    return false;
                literal(FromCodePage(t.substr(at, n), codePage));
                at += n;
                break;
            }
            if (!has(1))
                return false;
            const bool wide = u8(at++) & 1;
            if (!has(n * (wide ? 2 : 1)))
                return false;
            std::vector<uint16_t> units;
            for (size_t i = 0; i < n; ++i, at += wide ? 2 : 1)
                units.push_back(wide ? u16(at) : u8(at));
            literal(FromUtf16(units));
            break;
        }
        case 0x1D: // a boolean
            if (!has(1))
                return false;
            literal(u8(at++) ? "TRUE" : "FALSE");
            break;
        case 0x1E: // a whole number
            if (!has(2))
                return false;
            literal(NumberText(u16(at)));
            at += 2;
            break;
        case 0x1F: { // a number
            if (!has(8))
                return false;
            double v;
            std::memcpy(&v, t.data() + at, sizeof v);
            at += 8;
            if (!std::isfinite(v))
                return false;
            literal(NumberText(v));
            break;
        }
        case 0x24: { // a cell of this sheet
            if (!has(biff8 ? 4 : 3))
                return false;
            const int row = (biff8 ? u16(at) : u16(at) & 0x3FFF) + 1;
            const int col = (biff8 ? u16(at + 2) & 0x3FFF : u8(at + 2)) + 1;
            at += biff8 ? 4 : 3;
            stack.emplace_back(std::vector<XlsJoinPart>{{{}, row, col}});
            break;
        }
        case 0x16: // a missing argument
            stack.emplace_back();
            break;
        case 0x1C: // an error value
            skip = 1;
            break;
        case 0x21: // a function of a fixed number of arguments: how many is not told here
            return false;
        case 0x22: { // a function with its number of arguments
            if (!has(3))
                return false;
            popped = u8(at) & 0x7F;
            at += 3;
            break;
        }
        case 0x23: // a defined name
            skip = biff8 ? 4 : 14;
            break;
        case 0x25: // a range
        case 0x2B:
            skip = biff8 ? 8 : 6;
            break;
        case 0x2A: // a cell reference made invalid
            skip = biff8 ? 4 : 3;
            break;
        case 0x3A: // a cell or range of another sheet
        case 0x3C:
            skip = biff8 ? 6 : 17;
            break;
        case 0x3B:
        case 0x3D:
            skip = biff8 ? 10 : 20;
            break;
        default: // operators: binary up to 0x11, then unary
            if (base < 0x03 || base > 0x14)
                return false;
            popped = base <= 0x11 ? 2 : 1;
            break;
        }
        if (skip) {
            if (!has(skip))
                return false;
            at += skip;
            stack.emplace_back();
        } else if (popped != 0) {
            // A function or operator: one value we do not join in place of its operands.
            const size_t take = popped < 0 ? 1 : static_cast<size_t>(popped);
            if (stack.size() < take)
                return false;
            stack.resize(stack.size() - take);
            stack.emplace_back();
        }
        lastJoins = false;
    }
    if (!lastJoins || stack.size() != 1)
        return false;
    if (stack.back())
        parts = std::move(*stack.back());
    return true;
}

struct SheetEntry {
    std::string Name;
    uint32_t Offset = 0;
};

} // namespace

std::vector<XlsFormulaSheet> XlsFormulaResults(std::string_view file) {
    std::optional<std::string> stream = CompoundFile(file).Workbook();
    if (!stream)
        Bad("в файле нет потока книги");
    const std::string_view s = *stream;

    Records globals(s, 0);
    Record r;
    if (!globals.Next(r) || r.Type != kBof)
        Bad("нет начала книги");
    uint16_t version = U16(r.Data, 0);
    if (version != 0x0600 && version != 0x0500)
        return {};
    const bool biff8 = version == 0x0600;

    unsigned codePage = 1252;
    bool date1904 = false;
    std::map<unsigned, DateKind> customFormats;
    std::vector<DateKind> xfs;
    std::vector<SheetEntry> sheets;
    while (globals.Next(r) && r.Type != kEof) {
        switch (r.Type) {
        case kFilePass:
            return {}; // the records that follow are encrypted
        case kCodePage:
            codePage = U16(r.Data, 0);
            break;
        case kDateMode:
            date1904 = U16(r.Data, 0) == 1;
            break;
        case kFormat: {
            unsigned id = U16(r.Data, 0);
            std::string code = biff8 ? Biff8String(r.Data, 2, false) : Biff5String(r.Data, 2, true, codePage);
            customFormats[id] = DateKindOf(code);
            break;
        }
        case kXf: {
            unsigned id = U16(r.Data, 2);
            auto it = customFormats.find(id);
            xfs.push_back(it != customFormats.end() ? it->second : BuiltinDateKind(id));
            break;
        }
        case kBoundSheet:
            if (U8(r.Data, 5) == 0) // a worksheet, not a chart or macro sheet
                sheets.push_back({biff8 ? Biff8String(r.Data, 6, true) : Biff5String(r.Data, 6, true, codePage),
                                  U32(r.Data, 0)});
            break;
        default:
            break;
        }
    }

    // Every entry must name a worksheet of its own: entries sharing one would have it
    // read, and its cells held, once per entry.
    {
        std::vector<uint32_t> offsets;
        for (const SheetEntry &entry : sheets)
            offsets.push_back(entry.Offset);
        std::sort(offsets.begin(), offsets.end());
        if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
            Bad("несколько листов указывают на одни данные");
    }

    std::vector<XlsFormulaSheet> out;
    uint64_t cells = 0, declared = 0; // over all worksheets
    auto count = [&](uint64_t n) {
        cells += n;
        if (cells > kMaxReadCells)
            Bad("слишком много ячеек");
    };
    for (const SheetEntry &entry : sheets) {
        XlsFormulaSheet sheet{entry.Name, {}, {}, 0};
        if (entry.Offset >= s.size())
            Bad("лист за концом книги");
        Records recs(s, entry.Offset);
        if (!recs.Next(r) || r.Type != kBof)
            Bad("нет начала листа");
        int depth = 1;
        std::optional<std::pair<int, int>> pendingText; // a FORMULA whose text follows
        while (depth > 0 && recs.Next(r)) {
            if (r.Type == kBof) {
                ++depth; // an embedded chart
                continue;
            }
            if (r.Type == kEof) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            if (r.Type == kDimension) {
                // libfreexl makes room for the whole declared grid of every sheet.
                uint64_t rows = biff8 ? U32(r.Data, 4) : U16(r.Data, 2);
                uint64_t cols = biff8 ? U16(r.Data, 10) : U16(r.Data, 6);
                declared -= sheet.DeclaredCells;
                sheet.DeclaredCells = rows * cols;
                declared += sheet.DeclaredCells;
                if (declared > kMaxReadCells)
                    Bad("лист объявляет слишком много ячеек");
                continue;
            }
            if (r.Type == kNumber || r.Type == kRk || r.Type == kLabelSst || r.Type == kLabel ||
                r.Type == kRString || r.Type == kBoolErr) {
                count(1);
                sheet.Stored.emplace_back(U16(r.Data, 0), U16(r.Data, 2));
            } else if (r.Type == kMulRk) {
                // Row, first column, six bytes per cell, last column.
                if (r.Data.size() < 6)
                    Bad("запись обрезана");
                uint32_t row = U16(r.Data, 0);
                unsigned first = U16(r.Data, 2), last = U16(r.Data, r.Data.size() - 2);
                if (last < first || (r.Data.size() - 6) / 6 != last - first + 1)
                    Bad("неверная запись MULRK");
                count(last - first + 1);
                for (unsigned c = first; c <= last; ++c)
                    sheet.Stored.emplace_back(row, static_cast<uint16_t>(c));
            }
            if (r.Type == kFormula) {
                count(1);
                pendingText.reset();
                if (r.Data.size() < 20)
                    Bad("запись формулы обрезана");
                int row = U16(r.Data, 0) + 1, col = U16(r.Data, 2) + 1;
                if (col > kMaxCols)
                    Bad("неверный адрес ячейки");
                unsigned xf = U16(r.Data, 4);
                if (U16(r.Data, 12) == 0xFFFF) {
                    switch (U8(r.Data, 6)) {
                    case 0:
                        pendingText = std::make_pair(row, col);
                        break;
                    case 1:
                        sheet.Cells.push_back({row, col, CellValue::Boolean(U8(r.Data, 8) != 0), {}, {}});
                        break;
                    default: // an error or an empty text reads as an empty cell
                        break;
                    }
                } else {
                    std::vector<XlsJoinPart> parts;
                    if (JoinedFormula(r.Data, biff8, codePage, parts)) {
                        if (!parts.empty())
                            sheet.Cells.push_back({row, col, {}, {}, std::move(parts)});
                        continue;
                    }
                    double v;
                    uint64_t bits = U64(r.Data, 6);
                    std::memcpy(&v, &bits, sizeof v);
                    if (!std::isfinite(v))
                        continue;
                    DateKind kind = xf < xfs.size() ? xfs[xf] : DateKind::None;
                    if (kind != DateKind::None && date1904)
                        v += 1462;
                    sheet.Cells.push_back({row, col, CellValue::Number(v), ProgramFormat(kind), {}});
                }
            } else if (r.Type == kString) {
                if (!pendingText)
                    continue;
                std::string text;
                if (biff8) {
                    std::vector<std::string_view> parts{r.Data};
                    uint16_t next;
                    Record more;
                    while (recs.PeekType(next) && next == kContinue && recs.Next(more))
                        parts.push_back(more.Data);
                    Pieces p(std::move(parts));
                    text = UnicodeString(p, false);
                } else {
                    text = Biff5String(r.Data, 0, false, codePage);
                }
                if (!text.empty())
                    sheet.Cells.push_back(
                        {pendingText->first, pendingText->second, CellValue::Text(std::move(text)), {}, {}});
                pendingText.reset();
            } else if (r.Type != kShrFmla && r.Type != kArray && r.Type != kTable && r.Type != kContinue) {
                pendingText.reset();
            }
        }
        out.push_back(std::move(sheet));
    }
    return out;
}

} // namespace dh::wb::detail
