#pragma once
// Checks an XML document against XSD schemas. Schemas are kept per target namespace;
// the document is validated against the schema of its root element's namespace.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/Xml.h"

namespace dh {

class TXSDValidator {
public:
    TXSDValidator() = default;

    // Loads a schema from a file / from its text and adds it under its targetNamespace,
    // replacing a schema of the same namespace. False with ERROR_STR and ERROR_NUM set
    // when the schema cannot be read or compiled.
    bool AddXsdFile(const std::string& filename);
    bool AddXsd(std::string_view xsdtxt);

    // Loads the document to check: a file in the encoding it declares, or a text that is
    // already UTF-8 (its declaration's encoding is then ignored). False with the
    // parser's reason and line on a load error.
    bool ParseXmlFile(const std::string& filename);
    bool ParseXml(std::string_view xmltxt);

    // Validates the loaded document. On failure `Err1` gets the error's line and `str`
    // the text of that line of the document; ERROR_STR and ERROR_NUM are set.
    bool Valid(int& Err1, std::string& str);

    std::string ERROR_STR;  // the last error's reason; empty when none
    int ERROR_NUM = -1;     // the last error's line; -1 when none

private:
    bool Fail(const xml::XmlIssue& issue);
    bool AddSchema(std::optional<xml::Schema> schema, const xml::XmlIssue& issue);
    std::string SourceLine(int line) const;

    bool _Async = false;
    std::optional<xml::Document> _XmlDocument;
    std::string source_;  // the loaded document's bytes, for the error line's text
    std::vector<std::pair<std::string, xml::Schema>> _SchemaCollection;
};

}  // namespace dh
