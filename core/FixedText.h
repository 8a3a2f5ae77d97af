#pragma once
// FixedText<N>: a text of at most N characters; a longer value is cut at N characters
// when it is assigned, as the program's fixed-capacity record fields are.
#include <compare>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/text/Text.h"

namespace dh {

template <std::size_t N>
class FixedText {
public:
    static constexpr std::size_t Capacity = N;

    FixedText() = default;
    FixedText(std::string_view s) { Assign(s); }
    FixedText(const std::string& s) { Assign(s); }
    FixedText(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); }
    // Another text record (SharedText, InlineText, FixedText of another width) by its text.
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, FixedText>)
    FixedText(const T& t) {
        Assign(std::string_view(t.str()));
    }

    FixedText& operator=(std::string_view s) { Assign(s); return *this; }
    FixedText& operator=(const std::string& s) { Assign(s); return *this; }
    FixedText& operator=(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); return *this; }
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, FixedText>)
    FixedText& operator=(const T& t) {
        const auto& text = t.str();
        Assign(text);
        return *this;
    }

    const std::string& str() const { return s_; }
    const char* c_str() const { return s_.c_str(); }
    operator const std::string&() const { return s_; }
    operator std::string_view() const { return s_; }
    bool empty() const { return s_.empty(); }
    std::size_t size() const { return s_.size(); }
    void clear() { s_.clear(); }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.s_ == b.s_; }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.s_ == b; }
    // As views, so that texts of other lengths differ without a look at their bytes.
    friend bool operator==(const FixedText& a, const char* b) { return std::string_view(a.s_) == std::string_view(b); }
    friend bool operator==(const FixedText& a, const std::string& b) { return a.s_ == b; }
    friend auto operator<=>(const FixedText& a, const FixedText& b) { return a.s_ <=> b.s_; }
    friend std::string operator+(const FixedText& a, std::string_view b) { return a.s_ + std::string(b); }
    friend std::string operator+(std::string_view a, const FixedText& b) { return std::string(a) + b.s_; }
    friend std::string operator+(const char* a, const FixedText& b) { return std::string(a) + b.s_; }
    friend std::string operator+(const std::string& a, const FixedText& b) { return a + b.s_; }
    friend std::ostream& operator<<(std::ostream& os, const FixedText& t) { return os << t.s_; }

private:
    void Assign(std::string_view s) {
        // Fast path: N bytes can never hold more than N characters.
        if (s.size() <= N) s_.assign(s);
        else s_ = text::Left(s, N);
    }
    std::string s_;
};

} // namespace dh
