/*
 * Reads an XML file in one streaming pass into flat buffers instead of a node tree, and gives
 * read-only navigation over the result. LeanDocument::ReadFile drives libxml2's SAX parser; Source
 * supplies the bytes and looks for refused sequences, while LeanBuilder turns the events into
 * fixed-size element records, packed attribute records and a table of distinct names. Elements lie
 * in document order and each record's end is the index just past its subtree, so LeanNode steps
 * from sibling to sibling without child pointers. Element text is not kept. Nodes and attribute
 * views refer to the document's own storage, so the document must outlive them.
 */
#include "platform/xml/XmlLean.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "platform/text/Text.h"
#include "platform/xml/XmlSetup.h"

namespace dh::xml {

namespace {

using detail::CleanMessage;
using detail::EnsureInit;

// Without entity substitution the parser hands a SAX2 reader an attribute's "&" (from
// "&amp;" or "&#38;") as the reference "&#38;"; the tree builder decodes such references
// when it stores the value, and so does this.
void AppendDecoded(std::string& out, const char* p, const char* end) {
    // Each pass copies the plain run up to the next "&" and then handles one reference, so
    // "a&#38;b" comes out as "a&b". Decoded output is not scanned again: "&#38;lt;" gives "&lt;"
    // and not "<".
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        if (!amp) {
            out.append(p, end);
            return;
        }
        out.append(p, amp);
        const char* semi = static_cast<const char*>(std::memchr(amp, ';', static_cast<std::size_t>(end - amp)));
        if (!semi) {
            // An "&" with no ";" after it is no reference, and neither is anything later, so the
            // rest is copied as it stands.
            out.append(amp, end);
            return;
        }
        const std::string_view ref(amp + 1, static_cast<std::size_t>(semi - amp - 1));
        bool done = true;
        if (ref.size() > 1 && ref[0] == '#') {
            unsigned long c = 0;
            const bool hex = ref[1] == 'x';
            // Digits accumulate in base 10 or 16: "#38" goes 3, then 3*10+8 = 38, and "#x26" goes
            // 2, then 2*16+6 = 38, both "&".
            for (std::size_t i = hex ? 2 : 1; i < ref.size() && done; ++i) {
                const char d = ref[i];
                int v = -1;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                // The size test comes before the multiplication, so a long run of digits cannot
                // overflow c; the reference is given up instead.
                if (v < 0 || c > 0x10FFFF) done = false;
                else c = c * (hex ? 16 : 10) + static_cast<unsigned long>(v);
            }
            if (done) {
                const char32_t cp = static_cast<char32_t>(c);
                out += text::FromU32(std::u32string_view(&cp, 1));
            }
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else {
            done = false;
        }
        // A reference that was not understood is kept whole, from its "&" through its ";", so
        // nothing of the value is lost.
        if (!done) out.append(amp, semi + 1);
        p = semi + 1;
    }
}

// The file, read in chunks for the parser, looking for the refused byte sequences on the
// way (also across chunk borders). A refused sequence stops the reading before the parser
// sees the chunk holding it.
struct Source {
    int fd = -1;
    const std::vector<std::string>* refuse = nullptr;
    // Length of the longest refused sequence; zero turns the scan off.
    std::size_t longest = 0;
    std::string carry;  // the last longest-1 bytes read
    bool refused = false;
    bool failed = false;

    bool Holds(std::string_view s) const {
        // Empty sequences are skipped because memmem finds an empty needle in any text, which
        // would refuse every file.
        for (const std::string& r : *refuse)
            if (!r.empty() && memmem(s.data(), s.size(), r.data(), r.size())) return true;
        return false;
    }

    int Read(char* buf, int len) {
        // Both flags are sticky: after a refusal or an error no more is read, which also ends
        // ScanRest at once.
        if (refused || failed) return -1;
        ssize_t n;
        // A read interrupted by a signal is repeated and does not count as a failure.
        do {
            n = ::read(fd, buf, static_cast<std::size_t>(len));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            failed = true;
            return -1;
        }
        if (n == 0 || longest == 0) return static_cast<int>(n);
        const std::string_view chunk(buf, static_cast<std::size_t>(n));
        // A match crossing into this chunk has at most longest-1 bytes on either side, so joining
        // that much of both is enough. With "ABCD" refused, a carry of "xAB" and a chunk starting
        // "CDy" give "xABCDy", which holds it. Matches wholly inside the chunk are found by the
        // second test.
        std::string border = carry;
        border.append(chunk.substr(0, std::min(chunk.size(), longest - 1)));
        if (Holds(border) || Holds(chunk)) {
            refused = true;
            return -1;
        }
        // The old carry is extended and then trimmed from the front, not replaced, because a read
        // may return fewer bytes than a sequence has. With longest 4, carry "xAB" and chunk "C"
        // become "ABC", so a sequence spread over three reads is still found.
        carry.append(chunk.substr(chunk.size() > longest ? chunk.size() - longest : 0));
        if (carry.size() > longest - 1) carry.erase(0, carry.size() - (longest - 1));
        return static_cast<int>(n);
    }
};

int ReadSource(void* context, char* buf, int len) { return static_cast<Source*>(context)->Read(buf, len); }

// Reads what the parser left unread (it stops at its first fatal error), so that a refused
// sequence anywhere in the file is found however the parse ended.
void ScanRest(Source& src) {
    // With nothing to look for, the unread remainder cannot change the result.
    if (src.longest == 0) return;
    std::vector<char> buf(64 * 1024);
    while (src.Read(buf.data(), static_cast<int>(buf.size())) > 0) {
    }
}

// Takes the parser's structured errors and drops them; ReadFile gets the message from the
// context's last error instead.
void NoError(void*, xmlErrorPtr) {}

}  // namespace

// --- MappedBytes -------------------------------------------------------------------------

namespace detail {

MappedBytes::~MappedBytes() {
    // The whole mapping is released, so the length is the capacity and not the bytes in use.
    if (data_) ::munmap(data_, capacity_);
}

MappedBytes::MappedBytes(MappedBytes&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    // The source gives up the mapping, otherwise both destructors would unmap it.
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& o) noexcept {
    if (this != &o) {
        if (data_) ::munmap(data_, capacity_);
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = o.capacity_;
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    return *this;
}

// Returns room for n more bytes at the end and counts them as used, so the caller must fill them.
// Growth may move the mapping, which makes earlier pointers into the buffer invalid. On failure it
// returns null and leaves the buffer unchanged.
char* MappedBytes::Extend(std::size_t n) {
    if (n > capacity_ - size_) {
        constexpr std::size_t kFirst = 64 * 1024;
        // Keeps size_ + n under a quarter of the size_t range, so the doubling below cannot wrap
        // round.
        if (n > std::numeric_limits<std::size_t>::max() / 4 - size_) return nullptr;
        // Capacity doubles until the request fits, starting at 64 KiB: a first request of 100000
        // bytes maps 131072. Doubling keeps the number of remaps small as the document grows.
        std::size_t want = capacity_ ? capacity_ * 2 : kFirst;
        while (want < size_ + n) want *= 2;
        void* p = data_ ? ::mremap(data_, capacity_, want, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        data_ = static_cast<char*>(p);
        capacity_ = want;
    }
    char* at = data_ + size_;
    size_ += n;
    return at;
}

}  // namespace detail

namespace {

// Attribute records: numbers in 7-bit groups, the lowest first, the high bit marking that
// more follow.
char* PutNumber(char* out, std::uint64_t v) {
    // 300 is written as the bytes AC 02: the low seven bits 2C with the high bit set, then 2. The
    // body runs once even for zero, so each number takes at least one byte.
    do {
        auto c = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
        if (v) c |= 0x80;
        *out++ = static_cast<char>(c);
    } while (v);
    return out;
}

// Reverses PutNumber and leaves p just past the number. It has no end check, so p must stand at
// the start of a complete number.
std::uint64_t TakeNumber(const char*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto c = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return v;
    }
}

// A 64-bit value needs at most ten groups of seven bits.
constexpr std::size_t kNumberMax = 10;

}  // namespace

// Builds the two buffers from the parser's element events.
struct LeanBuilder {
    explicit LeanBuilder(LeanDocument& d) : doc(d) {}
    LeanDocument& doc;
    xmlParserCtxtPtr ctxt = nullptr;
    // Holds indices and not pointers, since the element buffer may move when it grows.
    std::vector<std::uint32_t> open;  // the elements started and not yet ended
    std::unordered_map<const xmlChar*, std::uint32_t> byPointer;  // the parser's dictionary names
    std::unordered_map<std::string, std::uint32_t> byName;
    std::string decoded;
    // The document grew beyond what its 32-bit positions reach, or the system gave no
    // more memory: the parse is stopped.
    bool full = false;
    bool refuseDocType = false;
    bool docType = false;  // the parser met a document type declaration

    std::uint32_t NameId(const std::string& s) {
        // The next free id is the current size of names_, so an id is also the index of its name
        // there. A name already known keeps its first id.
        auto [jt, added] = byName.emplace(s, static_cast<std::uint32_t>(doc.names_.size()));
        if (added) doc.names_.push_back(s);
        return jt->second;
    }

    std::uint32_t NameId(const xmlChar* name) {
        // The parser interns names, so a repeated name normally arrives at the same address and is
        // found without building a string. A miss goes on to the lookup by text, so two addresses
        // with equal text still share one id.
        auto it = byPointer.find(name);
        if (it != byPointer.end()) return it->second;
        const std::uint32_t id = NameId(std::string(reinterpret_cast<const char*>(name)));
        byPointer.emplace(name, id);
        return id;
    }

    // A name whose prefix no xmlns declares keeps its prefix ("q:e"), as the tree keeps it.
    std::uint32_t NameId(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
        // A name whose prefix is bound is stored by its local part alone, so elements from
        // different namespaces with the same local name share an id.
        if (!prefix || uri) return NameId(localname);
        return NameId(std::string(reinterpret_cast<const char*>(prefix)) + ":" +
                      reinterpret_cast<const char*>(localname));
    }

    void Stop() {
        full = true;
        if (ctxt) xmlStopParser(ctxt);
    }

    bool PutAttr(std::uint32_t name, const char* v, std::size_t len) {
        // One record is the name id, the value length and then the value bytes without a
        // terminator; the head has room for two numbers of the greatest size.
        char head[2 * kNumberMax];
        const auto headLen = static_cast<std::size_t>(PutNumber(PutNumber(head, name), len) - head);
        char* out = doc.attrs_.Extend(headLen + len);
        if (!out) return false;
        std::memcpy(out, head, headLen);
        std::memcpy(out + headLen, v, len);
        return true;
    }

    void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbAttributes,
               const xmlChar** attributes) {
        // Events that still arrive after Stop add nothing.
        if (full) return;
        constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
        const std::uint32_t index = doc.Count();
        // Checked before the casts below, so that the index and the attribute offset fit in 32
        // bits.
        if (index >= kMax - 1 || doc.attrs_.size() > kMax) return Stop();
        LeanDocument::Elem e;
        e.name = NameId(localname, prefix, uri);
        e.line = static_cast<std::uint32_t>(detail::StartTagLine(ctxt));
        // The element counts as childless until End moves this past its descendants.
        e.end = index + 1;
        e.attrOff = static_cast<std::uint32_t>(doc.attrs_.size());
        // Each attribute: localname, prefix, URI, value, end of value.
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            const std::uint32_t name = NameId(a[0], a[1], a[2]);
            const char* v = reinterpret_cast<const char*>(a[3]);
            const auto len = static_cast<std::size_t>(reinterpret_cast<const char*>(a[4]) - v);
            bool put;
            // The value is not null-terminated, hence the explicit length. Most values need no
            // decoding and are stored straight from the parser's buffer.
            if (std::memchr(v, '&', len)) {
                decoded.clear();
                AppendDecoded(decoded, v, v + len);
                put = PutAttr(name, decoded.data(), decoded.size());
            } else {
                put = PutAttr(name, v, len);
            }
            if (!put) return Stop();
        }
        // The attributes just added may have passed the limit; the element is recorded only if
        // their end is still within 32 bits.
        if (doc.attrs_.size() > kMax) return Stop();
        char* at = doc.elems_.Extend(sizeof e);
        if (!at) return Stop();
        std::memcpy(at, &e, sizeof e);
        open.push_back(index);
    }

    void End() {
        if (open.empty()) return;
        // Everything added since the start tag is a descendant, so the current count is the index
        // past the subtree. For a root holding b (which holds c) and then d, at indices 0 to 3,
        // the ends are 4, 3, 3 and 4.
        doc.E(open.back()).end = doc.Count();
        open.pop_back();
    }

    void DocumentType() {
        docType = true;
        if (refuseDocType && ctxt) xmlStopParser(ctxt);
    }

    // Elements a stopped or broken parse left open end where the document does.
    void Close() {
        while (!open.empty()) End();
    }
};

namespace {

// The unnamed arguments are the namespace declarations and the count of defaulted attributes;
// xmlns declarations therefore never appear as attributes.
void OnStart(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
             int nbAttributes, int, const xmlChar** attributes) {
    static_cast<LeanBuilder*>(user)->Start(localname, prefix, uri, nbAttributes, attributes);
}

// A document type declaration, with or without an internal subset, whatever the file's
// encoding: the reading stops there when the options refuse it.
void OnDocumentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<LeanBuilder*>(user)->DocumentType();
}

void OnEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*) { static_cast<LeanBuilder*>(user)->End(); }

}  // namespace

std::optional<LeanDocument> LeanDocument::ReadFile(const std::string& path, const Options& options,
                                                   Failure* failure, XmlIssue* issue) {
    EnsureInit();
    Failure localFailure;
    XmlIssue localIssue;
    // Both outputs are optional; binding them to locals lets the code below write them without
    // null tests. They are reset so that nothing from an earlier call remains.
    Failure& fail = failure ? *failure : localFailure;
    XmlIssue& is = issue ? *issue : localIssue;
    fail = Failure::None;
    is = XmlIssue{};

    Source src;
    src.refuse = &options.refuseBytes;
    for (const std::string& r : options.refuseBytes) src.longest = std::max(src.longest, r.size());
    src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0) {
        fail = Failure::Open;
        is.text = "cannot open file " + path;
        return std::nullopt;
    }

    LeanDocument doc;
    LeanBuilder builder(doc);
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // Without this marker libxml2 would not use the namespace-aware element callbacks or the
    // structured error handler.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStart;
    sax.endElementNs = OnEnd;
    sax.serror = NoError;
    sax.internalSubset = OnDocumentType;
    sax.externalSubset = OnDocumentType;
    builder.refuseDocType = options.refuseDocumentType;
    // No close callback is given, so the descriptor stays open for ScanRest after the parser is
    // gone and is closed here.
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, &builder, ReadSource, nullptr, &src, XML_CHAR_ENCODING_NONE);
    if (!ctxt) {
        ::close(src.fd);
        fail = Failure::Parse;
        is.text = "cannot create XML parser";
        return std::nullopt;
    }
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and no
    // external DTD is fetched; NONET forbids any network access.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    builder.ctxt = ctxt;
    xmlParseDocument(ctxt);
    builder.Close();
    // The full flag is tested too, so a document cut short by Stop is not returned whatever the
    // parser reports.
    const bool wellFormed = ctxt->wellFormed != 0 && !builder.full;
    if (builder.full) {
        is.text = "XML document is too large to read";
    } else if (!wellFormed) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        if (err) {
            is.line = err->line > 0 ? err->line : -1;
            is.text = CleanMessage(err->message);
        }
        if (is.text.empty()) is.text = "XML document is not well-formed";
    }
    // Freeing the context does not free a document attached to it, so that goes first.
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    // Must run before the descriptor is closed, and before the verdict below, because it can still
    // set refused or failed.
    ScanRest(src);
    ::close(src.fd);

    // Refusal is tested first because stopping the input makes the parser report an error of its
    // own, which would otherwise hide the real cause. A read failure precedes the parse result for
    // the same reason.
    if (src.refused || (builder.docType && options.refuseDocumentType)) {
        fail = Failure::Refused;
        is = XmlIssue{-1, src.refused ? "the file holds a refused byte sequence" : "the file declares a document type"};
        return std::nullopt;
    }
    if (src.failed) {
        fail = Failure::Read;
        is = XmlIssue{-1, "cannot read file " + path};
        return std::nullopt;
    }
    if (!wellFormed) {
        fail = Failure::Parse;
        return std::nullopt;
    }
    if (doc.IsNull()) {
        fail = Failure::Parse;
        is.text = "XML document has no root element";
        return std::nullopt;
    }
    return doc;
}

std::size_t LeanDocument::BytesHeld() const {
    // Counts the bytes in use, not the mapped capacity, so the figure is an estimate and not the
    // exact footprint.
    std::size_t n = elems_.size() + attrs_.size();
    for (const std::string& s : names_) n += sizeof(std::string) + s.capacity();
    return n;
}

// --- LeanNode ---------------------------------------------------------------------------

std::string LeanNode::Name() const { return doc_ ? std::string(doc_->names_[doc_->E(i_).name]) : std::string(); }

int LeanNode::Line() const { return doc_ ? static_cast<int>(doc_->E(i_).line) : -1; }

bool LeanNode::FindAttr(std::string_view name, std::string_view& value) const {
    if (!doc_) return false;
    // The first attribute of the name, whatever its namespace, as xmlHasProp and
    // xmlGetProp find it.
    const char* p = doc_->attrs_.data() + doc_->E(i_).attrOff;
    // Records are packed without a count, so the walk stops at the offset where this element's
    // attributes end.
    const char* const end = doc_->attrs_.data() + doc_->AttrEnd(i_);
    while (p < end) {
        const std::uint64_t id = TakeNumber(p);
        const auto len = static_cast<std::size_t>(TakeNumber(p));
        if (doc_->names_[id] == name) {
            // The view points into the document's attribute buffer; nothing is copied.
            value = std::string_view(p, len);
            return true;
        }
        p += len;
    }
    return false;
}

bool LeanNode::HasAttr(std::string_view name) const {
    std::string_view v;
    return FindAttr(name, v);
}

std::string LeanNode::Attr(std::string_view name) const {
    if (!doc_) throw XmlError("no element to read attribute " + std::string(name) + " from");
    std::string_view v;
    if (!FindAttr(name, v)) throw XmlError("element " + Name() + " has no attribute " + std::string(name), Line());
    return std::string(v);
}

std::string LeanNode::AttrOr(std::string_view name, std::string_view def) const {
    std::string_view v;
    if (!FindAttr(name, v)) return std::string(def);
    return std::string(v);
}

LeanNode::ChildRange LeanNode::Children(std::string_view name) const {
    // A null node yields an empty range, so callers can loop without a test.
    if (!doc_) return ChildRange(nullptr, ChildRange::kNone, 0, name);
    const std::uint32_t end = doc_->E(i_).end;
    // The first child, if there is one, directly follows its parent; when the parent's end is i_ +
    // 1 there is none.
    return ChildRange(doc_, i_ + 1 < end ? i_ + 1 : ChildRange::kNone, end, name);
}

LeanNode LeanNode::FindChild(std::string_view name) const {
    if (!doc_) return LeanNode();
    const std::uint32_t end = doc_->E(i_).end;
    // Jumping to a child's end skips its whole subtree and lands on the next sibling, or on the
    // parent's end when it was the last. An empty name takes the first child.
    for (std::uint32_t c = i_ + 1; c < end; c = doc_->E(c).end)
        if (name.empty() || doc_->names_[doc_->E(c).name] == name) return LeanNode(doc_, c);
    return LeanNode();
}

LeanNode LeanNode::Child(std::string_view name) const {
    LeanNode c = FindChild(name);
    // A null node also ends here, with an empty element name and line -1.
    if (!c) throw XmlError("element " + Name() + " has no child " + std::string(name), Line());
    return c;
}

void LeanNode::ChildRange::iterator::SkipOthers() {
    if (name_.empty()) return;
    // Moves on until the name matches; reaching the parent's end turns the position into kNone.
    while (i_ != kNone && doc_->names_[doc_->E(i_).name] != name_) {
        i_ = doc_->E(i_).end;
        if (i_ >= limit_) i_ = kNone;
    }
}

LeanNode::ChildRange::iterator& LeanNode::ChildRange::iterator::operator++() {
    i_ = doc_->E(i_).end;
    if (i_ >= limit_) i_ = kNone;
    SkipOthers();
    return *this;
}

LeanNode::ChildRange::iterator LeanNode::ChildRange::begin() const {
    if (!doc_) return end();
    iterator it(doc_, first_, limit_, name_);
    // The first child may have another name, so the iterator is moved to a match before it is
    // handed out.
    it.SkipOthers();
    return it;
}

std::size_t LeanNode::ChildRange::size() const {
    // Walks the range on each call, so the cost grows with the number of children.
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

}  // namespace dh::xml
