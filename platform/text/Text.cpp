/*
 * Converts text between UTF-8 and two single-byte Cyrillic code pages through iconv, and counts,
 * cuts, folds and compares UTF-8 by character. The conversion functions return pure ASCII
 * unchanged and otherwise hand the input to a per-thread Converter, with a skip function that
 * tells how far to step over what cannot be converted. Case folding decodes to code points with
 * ToU32, maps each one and encodes again with FromU32, while ASCII input takes a shorter path with
 * the same result. Decoding puts U+FFFD in place of malformed bytes, whereas Length and Mid look
 * just at which bytes are continuations.
 */
#include "platform/text/Text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace dh::text {
namespace {

// One converter per direction and thread; iconv_open is too costly per call.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open signals failure with -1. Throwing from the constructor means the destructor
        // does not run, so iconv_close is not given that value.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; on an unconvertible sequence either fails (strict)
    // or writes '?' and skips one input character (`skip` tells its length).
    std::optional<std::string> Run(std::string_view in, bool strict, std::size_t (*skip)(std::string_view)) {
        // The descriptor is reused between calls, so it is put back into its initial state in case
        // the previous run stopped partway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(in.size() * 2 + 4);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buf[1024];
        while (srcLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof buf;
            std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            // What was converted before a stop is kept first, whatever the reason for the stop. A
            // full buffer (E2BIG) then just means another round, since iconv has already moved src
            // and srcLeft past the converted part.
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                if (strict)
                    return std::nullopt;
                // src now stands at the offending sequence, which may also be a character cut off
                // by the end of the input. The skip must be at least 1 or the loop would not
                // advance.
                std::size_t n = skip(std::string_view(src, srcLeft));
                out.push_back('?');
                src += n;
                srcLeft -= n;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

std::size_t SkipOneByte(std::string_view) { return 1; }

// Returns 1 for ASCII and also for a byte that cannot start a sequence, so callers that care must
// test for n == 1 together with c >= 0x80.
std::size_t Utf8SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

std::size_t SkipUtf8Char(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t n = Utf8SeqLen(static_cast<unsigned char>(s[0]));
    if (n > s.size()) n = s.size();
    // Stops before the first byte that is not a continuation, so a broken sequence does not
    // swallow its neighbour: for E2 82 41 the answer is 2 and the 'A' is still converted.
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
    return n;
}

// A descriptor carries conversion state and so cannot be shared between threads. A thread's first
// call opens all four, whichever one it asks for, and throws if one of them is unavailable.
Converter& Conv(int which) {
    thread_local Converter toCp1251("CP1251", "UTF-8");
    thread_local Converter fromCp1251("UTF-8", "CP1251");
    thread_local Converter toCp866("CP866", "UTF-8");
    thread_local Converter fromCp866("UTF-8", "CP866");
    switch (which) {
    case 0: return toCp1251;
    case 1: return fromCp1251;
    case 2: return toCp866;
    default: return fromCp866;
    }
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8) {
    // Bytes below 0x80 mean the same in UTF-8 and in both code pages, so such text needs no
    // converter.
    if (IsAscii(utf8)) return std::string(utf8);
    return Conv(0).Run(utf8, true, SkipUtf8Char);
}
std::string Utf8ToCp1251(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    // The lossy mode has no path that returns nullopt, so the result can be dereferenced directly.
    return *Conv(0).Run(utf8, false, SkipUtf8Char);
}
std::string Cp1251ToUtf8(std::string_view s) {
    if (IsAscii(s)) return std::string(s);
    return *Conv(1).Run(s, false, SkipOneByte);
}
std::optional<std::string> Utf8ToCp866Strict(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    return Conv(2).Run(utf8, true, SkipUtf8Char);
}
std::string Utf8ToCp866(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    return *Conv(2).Run(utf8, false, SkipUtf8Char);
}
std::string Cp866ToUtf8(std::string_view s) {
    if (IsAscii(s)) return std::string(s);
    return *Conv(3).Run(s, false, SkipOneByte);
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = Utf8SeqLen(c);
        if (n == 1 && c >= 0x80) return false;
        if (i + n > s.size()) return false;
        // The lead byte gives its payload bits and each continuation adds six more: for D0 96,
        // 0x10 shifted by 6 and joined with 0x16 makes 0x416.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, surrogates and values beyond Unicode. C0 80, for example, has
        // the shape of a two-byte sequence but decodes to 0, which belongs in one byte.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// Decodes without failing. Overlong forms and surrogates are not filtered out here, so text that
// IsValidUtf8 refuses may still decode to something other than U+FFFD.
std::u32string ToU32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = Utf8SeqLen(c);
        if (i + n > s.size() || (n == 1 && c >= 0x80)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool bad = false;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { bad = true; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (bad) {
            out.push_back(0xFFFD);
            // Just the lead byte is given up, so reading resumes at the very next one: D0 41
            // becomes U+FFFD followed by 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Picks the shortest form by the size of the value, e.g. 0x416 becomes D0 96. The values
// themselves are not checked, so surrogates are encoded as they come.
std::string FromU32(std::u32string_view u) {
    std::string out;
    out.reserve(u.size() * 2);
    for (char32_t cp : u) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::size_t Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A character is one byte plus the continuation bytes after it, which agrees with Length on
// well-formed text. In a word of two-byte letters, Mid(s, 1, 1) gives bytes 2 and 3. A start past
// the end yields an empty string, and a large count runs to the end.
std::string Mid(std::string_view s, std::size_t from, std::size_t count) {
    std::size_t i = 0, ch = 0;
    while (i < s.size() && ch < from) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++ch;
    }
    std::size_t start = i;
    ch = 0;
    while (i < s.size() && ch < count) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++ch;
    }
    return std::string(s.substr(start, i - start));
}

std::string Left(std::string_view s, std::size_t n) { return Mid(s, 0, n); }

char32_t UpperChar(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // а..я
    // These letters lie 0x50 from their capitals, not 0x20: 0x451 goes to 0x401.
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;  // ѐ..џ (ё included)
    return c;
}

char32_t LowerChar(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

std::string UpperCase(std::string_view s) {
    if (IsAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    }
    std::u32string u = ToU32(s);
    for (char32_t& c : u) c = UpperChar(c);
    return FromU32(u);
}

std::string LowerCase(std::string_view s) {
    if (IsAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    std::u32string u = ToU32(s);
    for (char32_t& c : u) c = LowerChar(c);
    return FromU32(u);
}

int CompareText(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        // Keys and codes are mostly ASCII: byte by byte, as the code points are, with no
        // copy of either text.
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char x = upper(a[i]), y = upper(b[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        // With the common part equal, the shorter text comes first.
        if (a.size() == b.size()) return 0;
        return a.size() < b.size() ? -1 : 1;
    }
    // Folding to capitals decides where signs between the two alphabets' cases sort: '_' (0x5F) is
    // compared with 'B' (0x42), so "a_" comes after "ab". Malformed bytes compare equal to one
    // another, as they all decode to U+FFFD.
    std::u32string ua = ToU32(a), ub = ToU32(b);
    std::size_t n = ua.size() < ub.size() ? ua.size() : ub.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t x = UpperChar(ua[i]), y = UpperChar(ub[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (ua.size() == ub.size()) return 0;
    return ua.size() < ub.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && a == b) return true;
    return CompareText(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) {
    // The bytes compare as unsigned values, which is what makes their order match that of the code
    // points.
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::size_t FindNoCase(std::string_view hay, std::string_view needle) {
    std::string h = UpperCase(hay), n = UpperCase(needle);
    // Upper-casing keeps the byte length of every Latin and Russian letter, so
    // offsets in the folded text are offsets in the original.
    if (h.size() != hay.size()) return hay.find(needle);
    return h.find(n);
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return std::string(s.substr(0, e));
}
std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return std::string(s.substr(b));
}
// The string from TrimRight lives until the full expression ends, so TrimLeft can still copy from
// the view of it.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

} // namespace dh::text
