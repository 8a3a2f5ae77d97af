#pragma once
// A lean, read-only document for reading large input files: libxml2 reads the file in
// chunks through its SAX2 interface (no tree, no network, no entity expansion, no DTD
// loading, the encoding the file declares) and only the elements are kept, with their
// names, attributes and line numbers, in a few flat arrays. Text content, comments and
// processing instructions are left out. A file of 50,000 delivery lines takes about one and
// a half times its size here, against twelve times as a libxml2 tree.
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
        iterator(const LeanDocument* doc, std::uint32_t i, std::string_view name) : doc_(doc), i_(i), name_(name) {}
        void SkipOthers();
        const LeanDocument* doc_ = nullptr;
        std::uint32_t i_ = 0;
        std::string_view name_;
    };
    iterator begin() const;
    iterator end() const { return iterator(doc_, kNone, name_); }
    bool empty() const { return begin() == end(); }
    std::size_t size() const;

private:
    friend class LeanNode;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    ChildRange(const LeanDocument* doc, std::uint32_t first, std::string_view name)
        : doc_(doc), first_(first), name_(name) {}
    const LeanDocument* doc_ = nullptr;
    std::uint32_t first_ = kNone;
    std::string_view name_;
};

class LeanDocument {
public:
    // What ReadFile refuses before parsing: a file holding any of these byte sequences
    // anywhere (e.g. "<!DOCTYPE") fails with `refused` set.
    struct Options {
        std::vector<std::string> refuseBytes;
    };
    // Why ReadFile failed: the file could not be opened, or read, it held a refused byte
    // sequence (wherever the parse stopped), or it is not well-formed XML (`issue` has the
    // parser's error).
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

    LeanNode Root() const { return elems_.empty() ? LeanNode() : LeanNode(this, 0); }
    bool IsNull() const { return elems_.empty(); }
    // The bytes the document holds, for figures.
    std::size_t BytesHeld() const;

private:
    friend class LeanNode;
    friend class LeanNode::ChildRange;
    friend class LeanNode::ChildRange::iterator;
    friend struct LeanBuilder;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Elem {
        std::uint32_t name = 0;
        std::uint32_t line = 0;
        std::uint32_t firstChild = kNone;
        std::uint32_t next = kNone;
        std::uint32_t firstAttr = 0;
        std::uint32_t attrCount = 0;
    };
    struct Att {
        std::uint32_t name = 0;
        std::uint32_t valueLen = 0;
        std::uint64_t valueOff = 0;
    };

    std::vector<Elem> elems_;
    std::vector<Att> atts_;
    std::string values_;
    std::vector<std::string> names_;
};

}  // namespace dh::xml
