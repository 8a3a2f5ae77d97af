/*
 * Loads XSD schemas and one XML document, then validates the document against the schema
 * registered for its root element's namespace. Failures of reading, parsing, compiling and
 * validating go through one helper that fills the public error fields, so callers look in the same
 * place for each of them. The document's bytes are kept beside the parsed tree, because a
 * validation error quotes the line it was found on. A schema and a document must both be loaded
 * before Valid, in either order.
 */
#include "declarations/XsdValidator.h"

#include <fstream>
#include <iterator>

#include "platform/text/Text.h"

namespace dh {

namespace {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

bool TXSDValidator::Fail(const xml::XmlIssue& issue) {
    ERROR_STR = issue.text;
    ERROR_NUM = issue.line;
    return false;
}

bool TXSDValidator::AddSchema(std::optional<xml::Schema> schema, const xml::XmlIssue& issue) {
    if (!schema) return Fail(issue);
    // Taken as a copy before the schema is moved from.
    const std::string ns = schema->TargetNamespace();
    for (auto& [key, s] : _SchemaCollection) {
        if (key == ns) {
            s = std::move(*schema);
            return true;
        }
    }
    _SchemaCollection.emplace_back(ns, std::move(*schema));
    return true;
}

bool TXSDValidator::AddXsdFile(const std::string& filename) {
    auto bytes = ReadFile(filename);
    if (!bytes) return Fail({-1, "Не удается открыть файл " + filename});
    xml::XmlIssue issue;
    auto schema = xml::Schema::FromBytes(*bytes, &issue);
    return AddSchema(std::move(schema), issue);
}

bool TXSDValidator::AddXsd(std::string_view xsdtxt) {
    xml::XmlIssue issue;
    auto schema = xml::Schema::FromBytes(xsdtxt, &issue);
    return AddSchema(std::move(schema), issue);
}

bool TXSDValidator::ParseXmlFile(const std::string& filename) {
    // The old document goes first, so after a failed load Valid reports that nothing is loaded
    // instead of checking the previous document.
    _XmlDocument.reset();
    source_.clear();
    auto bytes = ReadFile(filename);
    if (!bytes) return Fail({-1, "Не удается открыть файл " + filename});
    xml::XmlIssue issue;
    _XmlDocument = xml::Document::Parse(*bytes, &issue);
    if (!_XmlDocument) return Fail(issue);
    source_ = std::move(*bytes);
    return true;
}

bool TXSDValidator::ParseXml(std::string_view xmltxt) {
    _XmlDocument.reset();
    source_.clear();
    xml::XmlIssue issue;
    _XmlDocument = xml::Document::Parse(xmltxt, &issue, "UTF-8");
    if (!_XmlDocument) return Fail(issue);
    source_ = std::string(xmltxt);
    return true;
}

std::string TXSDValidator::SourceLine(int line) const {
    if (line < 1) return {};
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) {
        pos = source_.find('\n', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    std::size_t end = source_.find('\n', pos);
    std::string s = source_.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    // Files are windows-1251; the text callers see is UTF-8.
    return text::IsValidUtf8(s) ? s : text::Cp1251ToUtf8(s);
}

bool TXSDValidator::Valid(int& Err1, std::string& str) {
    // The -1 stays when the failure has no place in the document: none is loaded, or no schema has
    // its namespace.
    Err1 = -1;
    str.clear();
    if (!_XmlDocument) return Fail({-1, "Документ XML не загружен"});
    const std::string ns = _XmlDocument->Root().Namespace();
    const xml::Schema* schema = nullptr;
    for (const auto& [key, s] : _SchemaCollection)
        if (key == ns) schema = &s;
    if (!schema) return Fail({-1, "Не найдена схема для пространства имен \"" + ns + "\""});
    xml::XmlIssue issue;
    if (schema->Validate(*_XmlDocument, &issue)) {
        ERROR_STR.clear();
        ERROR_NUM = -1;
        return true;
    }
    Err1 = issue.line;
    str = SourceLine(issue.line);
    return Fail(issue);
}

}  // namespace dh
