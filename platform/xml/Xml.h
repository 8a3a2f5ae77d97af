#pragma once
// XML layer on libxml2. Documents are parsed without network access, entity
// expansion or DTD loading; names and texts are UTF-8 inside and the files are written
// in windows-1251, one element per line, indented with tabs.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;
struct _xmlSchema;

namespace dh::xml {

// Raised by the required accessors and by a tree operation that cannot be done.
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const std::string& what, int line = -1) : std::runtime_error(what), line_(line) {}
    int Line() const { return line_; }

private:
    int line_;
};

// A failed parse or validation: the first error's line (-1 when unknown) and text.
struct XmlIssue {
    int line = -1;
    std::string text;
};

// A view of one element of a Document; valid while the document lives.
class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* n) : n_(n) {}
    bool IsNull() const { return n_ == nullptr; }
    explicit operator bool() const { return n_ != nullptr; }
    _xmlNode* Raw() const { return n_; }

    std::string Name() const;
    // The element's namespace URI, empty when it has none.
    std::string Namespace() const;
    int Line() const;
    // The element's text content (all descendant text joined).
    std::string Text() const;

    bool HasAttr(std::string_view name) const;
    // Raises XmlError naming the element and the attribute when it is absent.
    std::string Attr(std::string_view name) const;
    std::string AttrOr(std::string_view name, std::string_view def) const;

    // Child elements, all or those of one name, in document order.
    std::vector<Node> Children(std::string_view name = {}) const;
    // The first child element of the name; Child raises when there is none.
    Node Child(std::string_view name) const;
    Node FindChild(std::string_view name) const;

    // Tree building. Names must be valid XML names that windows-1251 can hold,
    // otherwise XmlError is raised and nothing is added.
    Node AddChild(std::string_view name, std::string_view text = {});
    Node& SetAttr(std::string_view name, std::string_view value);
    // Appends a deep copy of `source` (an element of any document) as the last child and
    // returns the copy. Whitespace-only text between elements is left out, so the copy
    // is indented like the rest of this document when it is saved.
    Node AddCopy(Node source);

private:
    _xmlNode* n_ = nullptr;
};

class Document {
public:
    Document();  // empty, no root
    ~Document();
    Document(Document&& o) noexcept;
    Document& operator=(Document&& o) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A new document with a root element of the given name.
    static Document Create(std::string_view rootName);
    // Safe parse of bytes in the encoding their declaration names (UTF-8 without one);
    // `encoding` overrides the declaration (a text already decoded to UTF-8 passes
    // "UTF-8"). Returns nullopt and fills `issue` on failure.
    static std::optional<Document> Parse(std::string_view bytes, XmlIssue* issue = nullptr,
                                         const char* encoding = nullptr);
    static std::optional<Document> ParseFile(const std::string& path, XmlIssue* issue = nullptr);

    bool IsNull() const { return doc_ == nullptr; }
    // The parsed text declared a document type (an internal subset, an external one or
    // both), as the parser saw it whatever the file's encoding. Entities can only be
    // declared there, so a caller refusing them refuses this.
    bool HasDocumentType() const;
    Node Root() const;
    _xmlDoc* Raw() const { return doc_; }
    // Gives up ownership of the libxml2 tree.
    _xmlDoc* Release();

    // The document as windows-1251 bytes with the declaration
    // <?xml version="1.0" encoding="windows-1251"?>, one element per line, tab indents.
    // Text and attribute values windows-1251 cannot hold are written as character
    // references; a name it cannot hold (of an element, attribute, prefix or processing
    // instruction, as a parsed document may have) raises XmlError naming it.
    std::string SaveToString() const;
    // The same written atomically (temp file + rename); false with `err` on failure.
    bool SaveFile(const std::string& path, std::string* err = nullptr) const;

private:
    explicit Document(_xmlDoc* d) : doc_(d) {}
    _xmlDoc* doc_ = nullptr;
};

// A compiled XSD schema.
class Schema {
public:
    Schema();
    ~Schema();
    Schema(Schema&& o) noexcept;
    Schema& operator=(Schema&& o) noexcept;
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // From schema bytes held in memory (no temp file); nullopt with `issue` on failure.
    static std::optional<Schema> FromBytes(std::string_view bytes, XmlIssue* issue = nullptr);
    // The schema's targetNamespace, empty when it has none.
    const std::string& TargetNamespace() const { return ns_; }

    // True when the document is valid; otherwise `issue` holds the first error.
    bool Validate(const Document& doc, XmlIssue* issue = nullptr) const;
    // True when `bytes` are a well-formed document (read as Document::Parse reads) that is
    // valid, found in one streaming pass that builds no tree: a large document is checked
    // in a fraction of the time and memory of Parse and Validate. False says nothing of
    // why; those two tell the first error.
    bool Passes(std::string_view bytes) const;

private:
    _xmlSchema* schema_ = nullptr;
    _xmlDoc* source_ = nullptr;  // the compiled schema points into this tree
    std::string ns_;
};

}  // namespace dh::xml
