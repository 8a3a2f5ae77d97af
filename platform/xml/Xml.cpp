#include "platform/xml/Xml.h"
#include "platform/xml/XmlSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/schemasInternals.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>

#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

namespace dh::xml {

namespace detail {

void EnsureInit() {
    static const bool once = [] {
        xmlInitParser();
        // Schema includes and imports are resolved by libxml2 itself, outside the
        // parse options; this keeps them (and anything else) off the network.
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
        return true;
    }();
    (void)once;
}

std::string CleanMessage(const char* msg) {
    std::string s = msg ? msg : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

int StartTagLine(const _xmlParserCtxt* ctxt) {
    if (!ctxt || !ctxt->input || ctxt->input->line <= 0) return 0;
    const xmlParserInputPtr in = ctxt->input;
    int line = in->line;
    // The tag's own line breaks (between its attributes, or inside their values) are
    // counted back to its '<', which no attribute value may hold.
    if (in->base && in->cur && in->cur >= in->base)
        for (const xmlChar* p = in->cur; p > in->base;) {
            --p;
            if (*p == '<') return line > 0 ? line : 1;
            if (*p == '\n') --line;
        }
    return in->line;  // the tag's start is no longer in the buffer
}

}  // namespace detail

using detail::CleanMessage;
using detail::EnsureInit;

namespace {

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string FromX(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// The first error only: later ones are mostly consequences of it.
void KeepFirstError(void* user, xmlErrorPtr err) {
    auto* issue = static_cast<XmlIssue*>(user);
    if (!issue || !err || !issue->text.empty()) return;
    if (err->level == XML_ERR_WARNING) return;
    issue->line = err->line > 0 ? err->line : -1;
    issue->text = CleanMessage(err->message);
    if (issue->text.empty()) issue->text = "XML error " + std::to_string(err->code);
}

void CheckName(std::string_view name) {
    const std::string n(name);
    if (n.empty() || xmlValidateName(X(n), 0) != 0) throw XmlError("invalid XML name: " + n);
    // The file is written in windows-1251, where a name cannot be escaped.
    if (!text::Utf8ToCp1251Strict(n)) throw XmlError("XML name not representable in windows-1251: " + n);
}

bool Holds1251(const xmlChar* name) { return !name || text::Utf8ToCp1251Strict(FromX(name)).has_value(); }

// A character windows-1251 lacks is written as a character reference, which XML allows in
// text and attribute values but not in names: such a document would not parse again.
void CheckNamesFor1251(const xmlNode* n) {
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE || n->type == XML_PI_NODE) {
            std::string bad;
            if (!Holds1251(n->name)) bad = FromX(n->name);
            if (n->ns && !Holds1251(n->ns->prefix)) bad = FromX(n->ns->prefix);
            for (const xmlNs* ns = n->nsDef; ns && bad.empty(); ns = ns->next)
                if (!Holds1251(ns->prefix)) bad = FromX(ns->prefix);
            for (const xmlAttr* a = n->type == XML_ELEMENT_NODE ? n->properties : nullptr; a && bad.empty(); a = a->next) {
                if (!Holds1251(a->name)) bad = FromX(a->name);
                if (a->ns && !Holds1251(a->ns->prefix)) bad = FromX(a->ns->prefix);
            }
            if (!bad.empty())
                throw XmlError("XML name not representable in windows-1251 (names cannot be escaped): " + bad,
                               static_cast<int>(xmlGetLineNo(n)));
        }
        if (n->type == XML_ELEMENT_NODE) CheckNamesFor1251(n->children);
    }
}

bool IsElement(const xmlNode* n, std::string_view name) {
    if (!n || n->type != XML_ELEMENT_NODE) return false;
    return name.empty() || std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

}  // namespace

// --- Node ---------------------------------------------------------------------------

std::string Node::Name() const { return n_ ? FromX(n_->name) : std::string(); }

std::string Node::Namespace() const { return n_ && n_->ns ? FromX(n_->ns->href) : std::string(); }

int Node::Line() const { return n_ ? static_cast<int>(xmlGetLineNo(n_)) : -1; }

std::string Node::Text() const {
    if (!n_) return {};
    xmlChar* c = xmlNodeGetContent(n_);
    std::string s = FromX(c);
    xmlFree(c);
    return s;
}

bool Node::HasAttr(std::string_view name) const {
    return n_ && xmlHasProp(n_, X(std::string(name))) != nullptr;
}

std::string Node::Attr(std::string_view name) const {
    if (!n_) throw XmlError("no element to read attribute " + std::string(name) + " from");
    const std::string nm(name);
    if (!xmlHasProp(n_, X(nm))) throw XmlError("element " + Name() + " has no attribute " + nm, Line());
    xmlChar* v = xmlGetProp(n_, X(nm));
    std::string s = FromX(v);
    xmlFree(v);
    return s;
}

std::string Node::AttrOr(std::string_view name, std::string_view def) const {
    if (!HasAttr(name)) return std::string(def);
    return Attr(name);
}

std::vector<Node> Node::Children(std::string_view name) const {
    std::vector<Node> out;
    if (!n_) return out;
    for (xmlNode* c = n_->children; c; c = c->next)
        if (IsElement(c, name)) out.emplace_back(c);
    return out;
}

Node Node::FindChild(std::string_view name) const {
    if (!n_) return Node();
    for (xmlNode* c = n_->children; c; c = c->next)
        if (IsElement(c, name)) return Node(c);
    return Node();
}

Node Node::Child(std::string_view name) const {
    Node c = FindChild(name);
    if (!c) throw XmlError("element " + Name() + " has no child " + std::string(name), Line());
    return c;
}

Node Node::AddChild(std::string_view name, std::string_view text) {
    if (!n_) throw XmlError("no element to add " + std::string(name) + " to");
    CheckName(name);
    const std::string nm(name), tx(text);
    // xmlNewTextChild escapes the content; no content gives an empty element.
    xmlNode* c = xmlNewTextChild(n_, nullptr, X(nm), tx.empty() ? nullptr : X(tx));
    if (!c) throw XmlError("cannot add element " + nm);
    return Node(c);
}

Node& Node::SetAttr(std::string_view name, std::string_view value) {
    if (!n_) throw XmlError("no element to set attribute " + std::string(name) + " on");
    CheckName(name);
    const std::string nm(name), v(value);
    if (!xmlSetProp(n_, X(nm), X(v))) throw XmlError("cannot set attribute " + nm);
    return *this;
}

namespace {

void DropBlankText(xmlNode* n) {
    for (xmlNode* c = n->children; c;) {
        xmlNode* next = c->next;
        if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            DropBlankText(c);
        }
        c = next;
    }
}

}  // namespace

Node Node::AddCopy(Node source) {
    if (!n_) throw XmlError("no element to add a copy to");
    if (!source.n_ || source.n_->type != XML_ELEMENT_NODE) throw XmlError("no element to copy");
    xmlNode* c = xmlDocCopyNode(source.n_, n_->doc, 1);
    if (!c) throw XmlError("cannot copy element " + source.Name());
    DropBlankText(c);
    if (!xmlAddChild(n_, c)) {
        xmlFreeNode(c);
        throw XmlError("cannot add a copy of " + source.Name());
    }
    return Node(c);
}

// --- Document -----------------------------------------------------------------------

Document::Document() { EnsureInit(); }

Document::~Document() {
    if (doc_) xmlFreeDoc(doc_);
}

Document::Document(Document&& o) noexcept : doc_(o.doc_) { o.doc_ = nullptr; }

Document& Document::operator=(Document&& o) noexcept {
    if (this != &o) {
        if (doc_) xmlFreeDoc(doc_);
        doc_ = o.doc_;
        o.doc_ = nullptr;
    }
    return *this;
}

Document Document::Create(std::string_view rootName) {
    EnsureInit();
    CheckName(rootName);
    Document d(xmlNewDoc(X(std::string("1.0"))));
    if (!d.doc_) throw XmlError("cannot create XML document");
    xmlNode* root = xmlNewDocNode(d.doc_, nullptr, X(std::string(rootName)), nullptr);
    xmlDocSetRootElement(d.doc_, root);
    return d;
}

namespace {

// The tree's elements carry the line where their opening tag begins, as the lean reader's do.
void StartElementAtItsLine(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                           int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                           const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const int line = detail::StartTagLine(ctxt);
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
    if (!ctxt->node || line <= 0) return;
    // Lines beyond the node's 16-bit field are kept as libxml2 keeps them (XML_PARSE_BIG_LINES).
    if (line < 65535) {
        ctxt->node->line = static_cast<unsigned short>(line);
    } else {
        ctxt->node->line = 65535;
        ctxt->node->psvi = reinterpret_cast<void*>(static_cast<std::intptr_t>(line));
    }
}

}  // namespace

std::optional<Document> Document::Parse(std::string_view bytes, XmlIssue* issue, const char* encoding) {
    EnsureInit();
    XmlIssue local;
    XmlIssue& is = issue ? *issue : local;
    is = XmlIssue{};
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        is.text = "cannot create XML parser";
        return std::nullopt;
    }
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and no
    // external DTD is fetched; NONET forbids any network access.
    const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (ctxt->sax) ctxt->sax->startElementNs = StartElementAtItsLine;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
    if (!doc || !ctxt->wellFormed) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        if (err) {
            is.line = err->line > 0 ? err->line : -1;
            is.text = CleanMessage(err->message);
        }
        if (is.text.empty()) is.text = "XML document is not well-formed";
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return std::nullopt;
    }
    xmlFreeParserCtxt(ctxt);
    if (!xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        is.text = "XML document has no root element";
        return std::nullopt;
    }
    return Document(doc);
}

std::optional<Document> Document::ParseFile(const std::string& path, XmlIssue* issue) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (issue) *issue = XmlIssue{-1, "cannot open file " + path};
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(bytes, issue);
}

_xmlDoc* Document::Release() {
    _xmlDoc* d = doc_;
    doc_ = nullptr;
    return d;
}

bool Document::HasDocumentType() const { return doc_ && (doc_->intSubset || doc_->extSubset); }

Node Document::Root() const { return Node(doc_ ? xmlDocGetRootElement(doc_) : nullptr); }

std::string Document::SaveToString() const {
    if (!doc_) throw XmlError("no XML document to save");
    CheckNamesFor1251(doc_->children);
    xmlIndentTreeOutput = 1;
    xmlTreeIndentString = "\t";
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, "windows-1251", 1);
    if (!mem) throw XmlError("cannot serialise XML document");
    std::string out(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    return out;
}

bool Document::SaveFile(const std::string& path, std::string* err) const {
    auto fail = [&](const std::string& why) {
        if (err) *err = why;
        return false;
    };
    std::string bytes;
    try {
        bytes = SaveToString();
    } catch (const XmlError& e) {
        return fail(e.what());
    }
    // A declaration is an ordinary user document.
    std::string why;
    if (!shell::WriteFileReplacing(path, bytes, 0644, &why)) return fail(why);
    return true;
}

// --- Schema -------------------------------------------------------------------------

Schema::Schema() { EnsureInit(); }

Schema::~Schema() {
    if (schema_) xmlSchemaFree(schema_);
    if (source_) xmlFreeDoc(source_);
}

Schema::Schema(Schema&& o) noexcept : schema_(o.schema_), source_(o.source_), ns_(std::move(o.ns_)) {
    o.schema_ = nullptr;
    o.source_ = nullptr;
}

Schema& Schema::operator=(Schema&& o) noexcept {
    if (this != &o) {
        if (schema_) xmlSchemaFree(schema_);
        if (source_) xmlFreeDoc(source_);
        schema_ = o.schema_;
        source_ = o.source_;
        ns_ = std::move(o.ns_);
        o.schema_ = nullptr;
        o.source_ = nullptr;
    }
    return *this;
}

std::optional<Schema> Schema::FromBytes(std::string_view bytes, XmlIssue* issue) {
    EnsureInit();
    XmlIssue local;
    XmlIssue& is = issue ? *issue : local;
    is = XmlIssue{};
    // The schema text itself goes through the safe parser first, so that a schema
    // with a DTD or external entities is never expanded by the schema compiler.
    auto doc = Document::Parse(bytes, &is);
    if (!doc) return std::nullopt;
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewDocParserCtxt(doc->Raw());
    if (!pctxt) {
        is.text = "cannot create schema parser";
        return std::nullopt;
    }
    xmlSchemaSetParserStructuredErrors(pctxt, KeepFirstError, &is);
    xmlSchemaPtr s = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
    if (!s) {
        if (is.text.empty()) is.text = "XML schema cannot be compiled";
        return std::nullopt;
    }
    Schema out;
    out.schema_ = s;
    out.source_ = doc->Release();
    out.ns_ = FromX(s->targetNamespace);
    return out;
}

bool Schema::Validate(const Document& doc, XmlIssue* issue) const {
    XmlIssue local;
    XmlIssue& is = issue ? *issue : local;
    is = XmlIssue{};
    if (!schema_) {
        is.text = "no schema loaded";
        return false;
    }
    if (doc.IsNull()) {
        is.text = "no document to validate";
        return false;
    }
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema_);
    if (!vctxt) {
        is.text = "cannot create schema validator";
        return false;
    }
    xmlSchemaSetValidStructuredErrors(vctxt, KeepFirstError, &is);
    const int rc = xmlSchemaValidateDoc(vctxt, doc.Raw());
    xmlSchemaFreeValidCtxt(vctxt);
    if (rc == 0) return true;
    if (is.text.empty()) is.text = rc < 0 ? "schema validation failed internally" : "document does not match the schema";
    return false;
}

namespace {

// Any error at all (warnings aside) marks the streaming check failed.
void MarkFailed(void* user, xmlErrorPtr err) {
    if (err && err->level == XML_ERR_WARNING) return;
    *static_cast<bool*>(user) = true;
}

void IgnoreNote(void*, const char*, ...) {}

}  // namespace

bool Schema::Passes(std::string_view bytes) const {
    if (!schema_ || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    EnsureInit();
    // The bytes are pushed to the parser a piece at a time, so that its buffers stay a piece
    // long instead of holding a copy of the whole document. The first four tell it the
    // encoding.
    constexpr std::size_t kPiece = 64 * 1024;
    const std::size_t head = std::min<std::size_t>(bytes.size(), 4);
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, bytes.data(), static_cast<int>(head), nullptr);
    if (!ctxt) return false;
    // The options of Document::Parse: no entity expansion, no DTD load, no network.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The parse keeps what SAX2 does with the document's own DTD (its entities are looked
    // up as Parse looks them up) but builds no element, text or other node: the schema's
    // callbacks see every one of them, and nothing else needs them.
    xmlSAXHandler sax = *ctxt->sax;
    sax.startElementNs = nullptr;
    sax.endElementNs = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    xmlSAXHandler* const treeSax = ctxt->sax;
    ctxt->sax = &sax;
    // The schema's handler of an entity reference in content writes a note to libxml2's
    // generic error channel: on this thread it goes nowhere while the check runs.
    const xmlGenericErrorFunc noteFunc = xmlGenericError;
    void* const noteContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, IgnoreNote);
    bool failed = false;
    bool passed = false;
    if (xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema_)) {
        xmlSchemaSetValidStructuredErrors(vctxt, MarkFailed, &failed);
        if (xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(vctxt, &ctxt->sax, &ctxt->userData)) {
            int rc = 0;
            for (std::size_t at = head; rc == 0 && at < bytes.size(); at += kPiece) {
                const std::size_t n = std::min(kPiece, bytes.size() - at);
                rc = xmlParseChunk(ctxt, bytes.data() + at, static_cast<int>(n), 0);
            }
            if (rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
            // The plug gives the parser its own handlers back.
            xmlSchemaSAXUnplug(plug);
            passed = rc == 0 && ctxt->wellFormed && !failed && xmlSchemaIsValid(vctxt) == 1;
        }
        xmlSchemaFreeValidCtxt(vctxt);
    }
    xmlSetGenericErrorFunc(noteContext, noteFunc);
    ctxt->sax = treeSax;
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return passed;
}

}  // namespace dh::xml
