#include "declarations/DeclXmlBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "declarations/DeclLayout.h"
#include "platform/text/Text.h"
#include "register/Movements.h"

namespace dh {

namespace {

// Unicode characters to their windows-1251 bytes, from the converter the rest of the
// program (and the XML library) uses: each byte of the code page decoded and encoded again.
class Cp1251Table {
public:
    Cp1251Table() {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string one(1, static_cast<char>(b));
            const std::string utf8 = text::Cp1251ToUtf8(one);
            char32_t cp = 0;
            if (!DecodeOne(utf8, cp)) continue;
            const auto back = text::Utf8ToCp1251Strict(utf8);
            if (!back || *back != one) continue;
            pairs_.push_back({cp, static_cast<unsigned char>(b)});
        }
        std::sort(pairs_.begin(), pairs_.end());
    }
    // The byte of `cp`, 0 when the code page lacks it (`cp` is not ASCII).
    unsigned char Byte(char32_t cp) const {
        // The Cyrillic letters А..я come in one run.
        if (cp >= 0x410 && cp <= 0x44F) return static_cast<unsigned char>(0xC0 + (cp - 0x410));
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<char32_t, unsigned char>{cp, 0});
        return it != pairs_.end() && it->first == cp ? it->second : 0;
    }

private:
    // A text of exactly one UTF-8 character of two or three bytes.
    static bool DecodeOne(const std::string& s, char32_t& cp) {
        const auto* u = reinterpret_cast<const unsigned char*>(s.data());
        if (s.size() == 2 && (u[0] & 0xE0) == 0xC0 && (u[1] & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
            return true;
        }
        if (s.size() == 3 && (u[0] & 0xF0) == 0xE0 && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
            return true;
        }
        return false;
    }
    std::vector<std::pair<char32_t, unsigned char>> pairs_;
};

const Cp1251Table& Table() {
    static const Cp1251Table table;
    return table;
}

// The saved form of a tree of elements that hold either elements or one text: one element
// a line, indented by tabs, an element without content closed in its start tag.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out), table_(Table()) {}

    bool Ok() const { return ok_; }

    void Declaration() { out_ += "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"; }

    void Open(std::string_view name) {
        if (pending_) out_ += ">\n";
        out_.append(static_cast<std::size_t>(level_), '\t');
        out_ += '<';
        Put(name, kName);
        pending_ = true;
        ++level_;
    }
    void Attr(std::string_view name, std::string_view value) {
        out_ += ' ';
        Put(name, kName);
        out_ += "=\"";
        Put(value, kAttr);
        out_ += '"';
    }
    void Close(std::string_view name) {
        --level_;
        if (pending_) {
            out_ += "/>\n";
            pending_ = false;
            return;
        }
        out_.append(static_cast<std::size_t>(level_), '\t');
        out_ += "</";
        Put(name, kName);
        out_ += ">\n";
    }
    // An element holding a text; an empty text gives an element without content.
    void TextElement(std::string_view name, std::string_view text) {
        Open(name);
        if (text.empty()) {
            Close(name);
            return;
        }
        out_ += '>';
        pending_ = false;
        Put(text, kText);
        out_ += "</";
        Put(name, kName);
        out_ += ">\n";
        --level_;
    }
    // An attribute whose value is a volume.
    void VolumeAttr(std::string_view name, long double v) {
        char buf[64];
        char* end = FormatDeclVolumeTo(buf, v);
        out_ += ' ';
        Put(name, kName);
        out_ += "=\"";
        out_.append(buf, end);
        out_ += '"';
    }

private:
    enum Kind { kName, kAttr, kText };

    // UTF-8 in, windows-1251 out, escaped as the library escapes attribute values and
    // texts; a character the code page lacks becomes a character reference (never in a
    // name). Anything else the library might write its own way stops the direct writer.
    void Put(std::string_view s, Kind kind) {
        const auto* u = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        const auto plain = [](unsigned char c) {
            return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
        };
        for (std::size_t i = 0; i < n;) {
            // A run of characters written as they are goes in at once.
            std::size_t j = i;
            while (j < n && plain(u[j])) ++j;
            if (j > i) {
                out_.append(s.data() + i, j - i);
                i = j;
                if (i == n) break;
            }
            const unsigned char c = u[i];
            if (c < 0x80) {
                ++i;
                if (kind == kName) return Fail();
                switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                case '"': out_ += kind == kAttr ? "&quot;" : "\""; break;
                case '\r': out_ += "&#13;"; break;
                case '\n': out_ += kind == kAttr ? "&#10;" : "\n"; break;
                case '\t': out_ += kind == kAttr ? "&#9;" : "\t"; break;
                default: return Fail();
                }
                continue;
            }
            std::size_t len = 0;
            char32_t cp = 0;
            if ((c & 0xE0) == 0xC0) {
                len = 2;
                cp = c & 0x1F;
            } else if ((c & 0xF0) == 0xE0) {
                len = 3;
                cp = c & 0x0F;
            } else if ((c & 0xF8) == 0xF0) {
                len = 4;
                cp = c & 0x07;
            } else {
                return Fail();
            }
            if (i + len > n) return Fail();
            for (std::size_t k = 1; k < len; ++k) {
                if ((u[i + k] & 0xC0) != 0x80) return Fail();
                cp = (cp << 6) | (u[i + k] & 0x3F);
            }
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                return Fail();
            i += len;
            if (const unsigned char b = table_.Byte(cp)) {
                out_ += static_cast<char>(b);
            } else {
                if (kind == kName) return Fail();
                char ref[16];
                const int w = std::snprintf(ref, sizeof ref, "&#%u;", static_cast<unsigned>(cp));
                out_.append(ref, static_cast<std::size_t>(w));
            }
        }
    }
    void Fail() { ok_ = false; }

    std::string& out_;
    const Cp1251Table& table_;
    int level_ = 0;
    bool pending_ = false;  // a start tag still open for its attributes
    bool ok_ = true;
};

}  // namespace

char* FormatDeclVolumeTo(char* buf, long double v) {
    const long double r = OkruglDataDecl(v);
    // The rounded value lies next to a number of five decimals, far from a tie, so that
    // number is its text; out of the range where its hundred-thousandths are exact, the
    // general formatting does it.
    if (!std::isfinite(r) || std::fabs(r) >= 1e11L) {
        const std::string s = FormatDeclVolume(v);
        std::memcpy(buf, s.data(), std::min<std::size_t>(s.size(), 47));
        return buf + std::min<std::size_t>(s.size(), 47);
    }
    const long long n = std::llround(r * 100000.0L);
    char* p = buf;
    unsigned long long u = static_cast<unsigned long long>(n < 0 ? -n : n);
    if (n < 0) *p++ = '-';
    char digits[24];
    int k = 0;
    unsigned long long whole = u / 100000;
    do {
        digits[k++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (k) *p++ = digits[--k];
    *p++ = '.';
    unsigned long long frac = u % 100000;
    for (int i = 4; i >= 0; --i) {
        p[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return p + 5;
}

bool DeclXmlBytesDirect(const TDeclXmlInput& in, std::string& out) {
    out.clear();
    std::size_t estimate = 4096 + 200 * (in.Producers.size() + in.Suppliers.size());
    for (const TDeclXmlDivision& div : in.Divisions) {
        estimate += 1024;
        for (const TDeclXmlKind& kind : div.Kinds)
            for (const TDeclXmlProducer& pr : kind.Producers) {
                estimate += 560;
                for (const TDeclXmlSupplier& su : pr.Suppliers) estimate += 80 + 120 * su.Invoices.size();
            }
    }
    out.reserve(estimate);
    Writer w(out);
    decl_layout::Declaration(w, in);
    return w.Ok();
}

std::string DeclXmlBytes(const TDeclXmlInput& in) {
    std::string out;
    if (DeclXmlBytesDirect(in, out)) return out;
    return BuildDeclXml(in).SaveToString();
}

}  // namespace dh
