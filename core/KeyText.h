#pragma once
// KeyText<N>: FixedText<N> one word wide, for a record's key. The usual key, the decimal
// text of a number (digits without a leading zero, a minus sign at most), is held in the
// word as the number; any other text lives in a string of its own, and the empty text holds
// nothing. A register row's key is a number of at most ten digits: a million rows then carry
// eight bytes each for it instead of a 32-byte string each. As the text need not lie anywhere,
// str() gives a copy.
#include <charconv>
#include <compare>
#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/text/Text.h"

namespace dh {

template <std::size_t N>
class KeyText {
public:
    static constexpr std::size_t Capacity = N;

    KeyText() noexcept = default;
    KeyText(std::string_view s) { Init(s); }
    KeyText(const std::string& s) { Init(s); }
    KeyText(const char* s) { Init(s ? std::string_view(s) : std::string_view()); }
    // Another text record (FixedText, SharedText) by its text.
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, KeyText>)
    KeyText(const T& t) {
        const auto& text = t.str();
        Init(text);
    }
    // The decimal text of `n`, as assigning that text gives it: a number that fits is held
    // without its text being made and read again.
    static KeyText OfNumber(std::int64_t n) {
        KeyText k;
        if (n >= 0 && n < kHeldBelow) {
            k.v_ = static_cast<Bits>(n) << 1 | 1;
        } else {
            char b[24];
            k.Init(std::string_view(b, static_cast<std::size_t>(std::to_chars(b, b + sizeof b, n).ptr - b)));
        }
        return k;
    }
    KeyText(const KeyText& o) : v_(o.v_) {
        if (o.IsLong()) v_ = Word(new std::string(*o.Long()));
    }
    KeyText(KeyText&& o) noexcept : v_(o.v_) { o.v_ = 0; }
    ~KeyText() { Free(); }

    KeyText& operator=(const KeyText& o) {
        if (this != &o) *this = KeyText(o);
        return *this;
    }
    KeyText& operator=(KeyText&& o) noexcept {
        if (this != &o) {
            Free();
            v_ = o.v_;
            o.v_ = 0;
        }
        return *this;
    }
    KeyText& operator=(std::string_view s) { return *this = KeyText(s); }
    KeyText& operator=(const std::string& s) { return *this = KeyText(s); }
    KeyText& operator=(const char* s) { return *this = KeyText(s); }
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, KeyText>)
    KeyText& operator=(const T& t) {
        return *this = KeyText(t);
    }

    std::string str() const {
        if (IsNumber()) {
            char b[24];
            return std::string(b, Format(b));
        }
        return IsLong() ? *Long() : std::string();
    }
    operator std::string() const { return str(); }
    // The text without a copy of it: a number's is written into `b`, which the view then
    // shows; any other text is shown where it lives.
    std::string_view View(char (&b)[24]) const {
        if (IsNumber()) return std::string_view(b, Format(b));
        return IsLong() ? std::string_view(*Long()) : std::string_view();
    }
    bool empty() const { return v_ == 0; }
    std::size_t size() const {
        if (IsNumber()) {
            char b[24];
            return Format(b);
        }
        return IsLong() ? Long()->size() : 0;
    }
    void clear() {
        Free();
        v_ = 0;
    }

    friend bool operator==(const KeyText& a, const KeyText& b) {
        if (a.v_ == b.v_) return true;
        return !a.IsNumber() && !b.IsNumber() && a.IsLong() && b.IsLong() && *a.Long() == *b.Long();
    }
    friend bool operator==(const KeyText& a, std::string_view b) {
        if (a.IsNumber()) {
            char buf[24];
            return std::string_view(buf, a.Format(buf)) == b;
        }
        return a.IsLong() ? std::string_view(*a.Long()) == b : b.empty();
    }
    friend bool operator==(const KeyText& a, const char* b) { return a == std::string_view(b ? b : ""); }
    friend bool operator==(const KeyText& a, const std::string& b) { return a == std::string_view(b); }
    friend std::strong_ordering operator<=>(const KeyText& a, const KeyText& b) {
        const int c = a.str().compare(b.str());
        return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
    friend std::string operator+(const KeyText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const KeyText& b) { return std::string(a).append(b.str()); }
    friend std::string operator+(const char* a, const KeyText& b) { return std::string(a).append(b.str()); }
    friend std::string operator+(const std::string& a, const KeyText& b) { return std::string(a).append(b.str()); }
    friend std::ostream& operator<<(std::ostream& os, const KeyText& t) { return os << t.str(); }

private:
    // 0: the empty text; odd: the number times two plus one; otherwise the address of the
    // string that holds the text.
    using Bits = std::uintptr_t;
    static_assert(sizeof(Bits) == 8, "a number of up to eighteen digits and its sign fit in the word");

    // The numbers of at most N and at most eighteen digits, which their text is held as.
    static constexpr std::int64_t kHeldBelow = [] {
        std::int64_t limit = 1;
        for (std::size_t i = 0; i < N && i < 18; ++i) limit *= 10;
        return limit;
    }();

    bool IsNumber() const { return (v_ & 1) != 0; }
    bool IsLong() const { return v_ != 0 && !IsNumber(); }
    std::string* Long() const { return reinterpret_cast<std::string*>(v_); }
    static Bits Word(std::string* p) { return reinterpret_cast<Bits>(p); }
    std::int64_t Number() const { return static_cast<std::int64_t>(v_) >> 1; }
    // The number's text into `b`; its length.
    std::size_t Format(char* b) const {
        return static_cast<std::size_t>(std::to_chars(b, b + 24, Number()).ptr - b);
    }

    // The text as the number it is the decimal text of, if it is one of at most eighteen digits.
    static bool AsNumber(std::string_view s, std::int64_t& out) {
        const std::size_t sign = !s.empty() && s[0] == '-';
        const std::size_t digits = s.size() - sign;
        if (digits == 0 || digits > 18) return false;
        if (s[sign] == '0' && (digits > 1 || sign)) return false;  // a leading zero, or "-0"
        for (std::size_t i = sign; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc();
    }

    // Into a value holding nothing of its own.
    void Init(std::string_view s) {
        if (s.size() > N) {
            const std::string cut = text::Left(s, N);
            Place(cut);
        } else {
            Place(s);
        }
    }
    void Place(std::string_view s) {
        std::int64_t n;
        if (s.empty()) v_ = 0;
        else if (AsNumber(s, n)) v_ = static_cast<Bits>(n) << 1 | 1;
        else v_ = Word(new std::string(s));
    }
    void Free() noexcept {
        if (IsLong()) delete Long();
    }

    Bits v_ = 0;
};

} // namespace dh
