#pragma once
// A lean, read-only document for reading large input files: libxml2 reads the file in
// chunks through its SAX2 interface (no tree, no network, no entity expansion, no DTD
// loading, the encoding the file declares) and only the elements are kept, with their
// names, attributes and line numbers. Text content, comments and processing instructions
// are left out. An element is a record of 16 bytes in document order; its attributes are
// packed into one byte buffer as (name number, value length, value bytes), the names kept
// once. A file of 50,000 delivery lines takes about half its size here, against twelve
// times as a libxml2 tree. Both buffers are pages mapped for the document alone, so they
// grow without copying and go back to the system as soon as the document is freed.
//
// LeanNode reads like Node: the same names, attribute values, line numbers, document
// order and errors.
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/Xml.h"

namespace dh::xml {

class LeanDocument;

namespace detail {
// A growing byte buffer in anonymous pages of its own. Growing remaps the pages rather than
// copying them; pages never written are never taken from the system; freeing unmaps them.
class MappedBytes {
public:
    MappedBytes() = default;
    ~MappedBytes();
    MappedBytes(MappedBytes&& o) noexcept;
    MappedBytes& operator=(MappedBytes&& o) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Room for n more bytes at the end, which then count in size(); nullptr when the
    // system gives no more memory (the buffer stays as it was).
    char* Extend(std::size_t n);

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
}  // namespace detail

// A view of one element of a LeanDocument; valid while the document lives.
class LeanNode {
public:
    LeanNode() = default;
    bool IsNull() const { return doc_ == nullptr; }
    explicit operator bool() const { return doc_ != nullptr; }

    std::string Name() const;
    int Line() const;

    bool HasAttr(std::string_view name) const;
    // Raises XmlError naming the element and the attribute when it is absent.
    std::string Attr(std::string_view name) const;
    std::string AttrOr(std::string_view name, std::string_view def) const;

    // Child elements, all or those of one name, in document order.
    class ChildRange;
    ChildRange Children(std::string_view name = {}) const;
    // The first child element of the name; Child raises when there is none.
    LeanNode Child(std::string_view name) const;
    LeanNode FindChild(std::string_view name) const;

private:
    friend class LeanDocument;
    LeanNode(const LeanDocument* doc, std::uint32_t index) : doc_(doc), i_(index) {}
    // False when the element has no attribute of the name.
    bool FindAttr(std::string_view name, std::string_view& value) const;

    const LeanDocument* doc_ = nullptr;
    std::uint32_t i_ = 0;
};

// The child elements of a LeanNode (of one name when given), walked without copying.
class LeanNode::ChildRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LeanNode;
        using difference_type = std::ptrdiff_t;
        using pointer = const LeanNode*;
        using reference = LeanNode;
        iterator() = default;
        LeanNode operator*() const { return LeanNode(doc_, i_); }
        iterator& operator++();
        iterator operator++(int) {
            iterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        friend class ChildRange;
        iterator(const LeanDocument* doc, std::uint32_t i, std::uint32_t limit, std::string_view name)
            : doc_(doc), i_(i), limit_(limit), name_(name) {}
        void SkipOthers();
        const LeanDocument* doc_ = nullptr;
        std::uint32_t i_ = 0;
        std::uint32_t limit_ = 0;  // the end of the parent's elements
        std::string_view name_;
    };
    iterator begin() const;
    iterator end() const { return iterator(doc_, kNone, limit_, name_); }
    bool empty() const { return begin() == end(); }
    std::size_t size() const;

private:
    friend class LeanNode;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    ChildRange(const LeanDocument* doc, std::uint32_t first, std::uint32_t limit, std::string_view name)
        : doc_(doc), first_(first), limit_(limit), name_(name) {}
    const LeanDocument* doc_ = nullptr;
    std::uint32_t first_ = kNone;
    std::uint32_t limit_ = 0;
    std::string_view name_;
};

class LeanDocument {
public:
    // What ReadFile refuses: a file holding any of these byte sequences anywhere fails with
    // `refused` set before the parser sees them; with `refuseDocumentType` so does a file
    // in which the parser meets a document type declaration (in whatever encoding), at the
    // declaration.
    struct Options {
        std::vector<std::string> refuseBytes;
        bool refuseDocumentType = false;
    };
    // Why ReadFile failed: the file could not be opened, or read, it held a refused byte
    // sequence (wherever the parse stopped) or a refused document type, or it is not
    // well-formed XML (`issue` has the parser's error).
    enum class Failure { None, Open, Read, Refused, Parse };

    LeanDocument() = default;
    LeanDocument(LeanDocument&&) noexcept = default;
    LeanDocument& operator=(LeanDocument&&) noexcept = default;
    LeanDocument(const LeanDocument&) = delete;
    LeanDocument& operator=(const LeanDocument&) = delete;

    // Reads the file as it is; the file is only read. nullopt on failure, with the reason
    // in `failure` and the parser's first error in `issue`.
    static std::optional<LeanDocument> ReadFile(const std::string& path, const Options& options,
                                                Failure* failure = nullptr, XmlIssue* issue = nullptr);

    LeanNode Root() const { return Count() == 0 ? LeanNode() : LeanNode(this, 0); }
    bool IsNull() const { return Count() == 0; }
    // The bytes the document holds (the pages in use of its two buffers and the names),
    // for figures.
    std::size_t BytesHeld() const;

private:
    friend class LeanNode;
    friend class LeanNode::ChildRange;
    friend class LeanNode::ChildRange::iterator;
    friend struct LeanBuilder;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Elements are stored in document order, so an element's children (if any) start right
    // after it and its elements end at `end`; its attributes lie in attrs_ from `attrOff` to
    // the next element's.
    struct Elem {
        std::uint32_t name = 0;
        std::uint32_t line = 0;
        std::uint32_t end = 0;
        std::uint32_t attrOff = 0;
    };
    std::uint32_t Count() const { return static_cast<std::uint32_t>(elems_.size() / sizeof(Elem)); }
    const Elem& E(std::uint32_t i) const { return reinterpret_cast<const Elem*>(elems_.data())[i]; }
    Elem& E(std::uint32_t i) { return reinterpret_cast<Elem*>(elems_.data())[i]; }
    std::uint32_t AttrEnd(std::uint32_t i) const {
        return i + 1 < Count() ? E(i + 1).attrOff : static_cast<std::uint32_t>(attrs_.size());
    }

    detail::MappedBytes elems_;
    detail::MappedBytes attrs_;
    std::vector<std::string> names_;
};

}  // namespace dh::xml
