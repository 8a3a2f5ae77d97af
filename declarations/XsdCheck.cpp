#include "declarations/XsdCheck.h"

#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "declarations/XsdValidator.h"
#include "platform/xml/Xml.h"
#include "resources/Schemas.h"

namespace dh {

namespace {

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size) || in.gcount() != size) return std::nullopt;
    return bytes;
}

std::string_view SchemaOf(bool f11, TDeclFormat format) {
    switch (format) {
    case TDeclFormat::v431: return f11 ? resources::XsdForm11_431() : resources::XsdForm12_431();
    case TDeclFormat::v420: return f11 ? resources::XsdForm11_420() : resources::XsdForm12_420();
    case TDeclFormat::v44: break;
    }
    return f11 ? resources::XsdForm11_44() : resources::XsdForm12_44();
}

// The embedded schemas never change while the program runs: each is compiled on its first
// use and kept (never freed, so no check at exit meets a freed parser).
const xml::Schema* CompiledSchema(bool f11, TDeclFormat format) {
    constexpr int kFormats = 3;
    static std::array<std::once_flag, 2 * kFormats> once;
    static std::array<const xml::Schema*, 2 * kFormats> compiled{};
    const int f = format == TDeclFormat::v431 ? 1 : format == TDeclFormat::v420 ? 2 : 0;
    const std::size_t at = static_cast<std::size_t>((f11 ? 0 : kFormats) + f);
    std::call_once(once[at], [&] {
        if (auto schema = xml::Schema::FromBytes(SchemaOf(f11, format)))
            compiled[at] = new xml::Schema(std::move(*schema));
    });
    return compiled[at];
}

// A file that passes, the usual case, is settled by one streaming pass without the tree
// the validator builds: a quarter's declaration of a large organisation takes several
// times longer, and far more memory, as a tree.
bool Passes(std::string_view bytes, bool f11, TDeclFormat format) {
    const xml::Schema* schema = CompiledSchema(f11, format);
    return schema && schema->Passes(bytes);
}

// Any other file goes through the validator, which tells the first error's text.
bool CheckWithValidator(const std::string& fXML, bool f11, TDeclFormat format, std::string& sErr) {
    TXSDValidator v;
    std::string result;
    int line = -1;
    std::string src;
    if (!v.ParseXmlFile(fXML))
        result = v.ERROR_STR;
    else if (!v.AddXsd(SchemaOf(f11, format)))
        result = v.ERROR_STR;
    else if (v.Valid(line, src))
        result = kXsdPassed;
    else
        result = v.ERROR_STR;
    sErr = result;
    return sErr == kXsdPassed;
}

}  // namespace

bool FindErrXSD(const std::string& fXML, bool f11, std::string& sErr) {
    return FindErrXSD(fXML, f11, TDeclFormat::v44, sErr);
}

bool FindErrXSD(const std::string& fXML, bool f11, TDeclFormat format, std::string& sErr) {
    try {
        if (const auto bytes = ReadFileBytes(fXML); bytes && Passes(*bytes, f11, format)) {
            sErr = kXsdPassed;
            return true;
        }
        return CheckWithValidator(fXML, f11, format, sErr);
    } catch (...) {
        return false;
    }
}

bool XsdPasses(std::string_view bytes, bool f11, TDeclFormat format) {
    try {
        return Passes(bytes, f11, format);
    } catch (...) {
        return false;
    }
}

bool FindErrXSD(const std::string& fXML, std::string_view bytes, bool f11, TDeclFormat format, std::string& sErr) {
    try {
        if (Passes(bytes, f11, format)) {
            sErr = kXsdPassed;
            return true;
        }
        return CheckWithValidator(fXML, f11, format, sErr);
    } catch (...) {
        return false;
    }
}

}  // namespace dh
