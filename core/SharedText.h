#pragma once
// SharedText<N>: FixedText<N> one pointer wide. The text lives in a counted node that
// copies of the value share, and an empty text holds no node at all. Register fields such
// as the document number repeat over many rows and are often empty: a million rows then
// carry a pointer each instead of a 32-byte string each. An assignment makes a node of its
// own; sharing one text between many values is the copy (see Intern in the register load).
// The count is not atomic: a value and its copies are only ever used by one thread at a
// time (a load that reads on two threads gives each its own texts).
#include <compare>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/text/Text.h"

namespace dh {

template <std::size_t N>
class SharedText {
public:
    static constexpr std::size_t Capacity = N;

    SharedText() = default;
    SharedText(std::string_view s) { Assign(s); }
    SharedText(const std::string& s) { Assign(s); }
    SharedText(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); }
    // Another text record (FixedText, InlineText, SharedText of another width) by its text.
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, SharedText>)
    SharedText(const T& t) {
        const auto& text = t.str();
        Assign(text);
    }
    SharedText(const SharedText& o) noexcept : node_(o.node_) { Retain(); }
    SharedText(SharedText&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
    ~SharedText() { Release(); }

    SharedText& operator=(const SharedText& o) noexcept {
        if (node_ != o.node_) {
            o.Retain();
            Release();
            node_ = o.node_;
        }
        return *this;
    }
    SharedText& operator=(SharedText&& o) noexcept {
        if (this != &o) {
            Release();
            node_ = o.node_;
            o.node_ = nullptr;
        }
        return *this;
    }
    SharedText& operator=(std::string_view s) { Assign(s); return *this; }
    SharedText& operator=(const std::string& s) { Assign(s); return *this; }
    SharedText& operator=(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); return *this; }
    template <class T>
        requires requires(const T& t) {
            { t.str() } -> std::convertible_to<std::string_view>;
        } && (!std::is_same_v<T, SharedText>)
    SharedText& operator=(const T& t) {
        const auto& text = t.str();
        Assign(text);
        return *this;
    }

    const std::string& str() const { return node_ ? node_->text : Empty(); }
    const char* c_str() const { return str().c_str(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return !node_; }
    std::size_t size() const { return str().size(); }
    void clear() { Release(); }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.node_ == b.node_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend auto operator<=>(const SharedText& a, const SharedText& b) { return a.str() <=> b.str(); }
    friend std::string operator+(const SharedText& a, std::string_view b) { return a.str() + std::string(b); }
    friend std::string operator+(std::string_view a, const SharedText& b) { return std::string(a) + b.str(); }
    friend std::string operator+(const char* a, const SharedText& b) { return std::string(a) + b.str(); }
    friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
    friend std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.str(); }

private:
    struct Node {
        std::string text;  // never empty
        long refs;
    };
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    void Assign(std::string_view s) {
        // The new node first: `s` may lie in the old one.
        Node* fresh = s.empty() ? nullptr : new Node{s.size() <= N ? std::string(s) : text::Left(s, N), 1};
        Release();
        node_ = fresh;
    }
    void Retain() const {
        if (node_) ++node_->refs;
    }
    void Release() {
        if (node_ && --node_->refs == 0) delete node_;
        node_ = nullptr;
    }
    Node* node_ = nullptr;
};

} // namespace dh
