/*
 * Checks validation at two levels: TXSDValidator with a small schema held in memory, and
 * FindErrXSD with the embedded schemas of forms 11 and 12. A validator is used in a fixed order:
 * add a schema, parse a document, call Valid. A step that fails returns false and leaves its
 * reason in ERROR_STR, with a line number in ERROR_NUM where one is known. FindErrXSD returns one
 * verdict and one text, and must give the same for a file and for its bytes.
 */
#include <gtest/gtest.h>

#include "declarations/XsdCheck.h"
#include "declarations/XsdValidator.h"
#include "platform/text/Text.h"
#include "resources/Schemas.h"
#include "tests/support/TempDir.h"

using namespace dh;

namespace {

// The schema has no target namespace, so plain unprefixed documents match it. As minOccurs is 0, a
// lone root element is already valid, which several tests rely on.
const char* kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Файл">
    <xs:complexType>
      <xs:sequence><xs:element name="Поставка" minOccurs="0" maxOccurs="unbounded">
        <xs:complexType><xs:attribute name="Объем" type="xs:decimal" use="required"/></xs:complexType>
      </xs:element></xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

}  // namespace

TEST(XsdValidator, ValidDocumentPassesAndClearsError) {
    TXSDValidator v;
    // -1 means that no error line is known. It is the value of a new validator and again the value
    // after a document has passed.
    EXPECT_EQ(v.ERROR_NUM, -1);
    ASSERT_TRUE(v.AddXsd(kSchema)) << v.ERROR_STR;
    ASSERT_TRUE(v.ParseXml("<Файл>\n<Поставка Объем=\"1.5\"/>\n</Файл>"));
    int line = 0;
    std::string src = "x";
    EXPECT_TRUE(v.Valid(line, src));
    EXPECT_EQ(v.ERROR_STR, "");
    EXPECT_EQ(v.ERROR_NUM, -1);
}

TEST(XsdValidator, InvalidDocumentGivesLineAndItsSourceText) {
    TXSDValidator v;
    ASSERT_TRUE(v.AddXsd(kSchema));
    dh::test::TempDir dir;
    // A windows-1251 file: the source text comes back as UTF-8.
    dh::test::WriteFileBytes(dir / "bad.xml", *text::Utf8ToCp1251Strict("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                                                        "<Файл>\n<Поставка Объем=\"1.5\"/>\n"
                                                                        "<Поставка Объем=\"полтора\"/>\n</Файл>\n"));
    ASSERT_TRUE(v.ParseXmlFile(dir / "bad.xml")) << v.ERROR_STR;
    int line = 0;
    std::string src;
    EXPECT_FALSE(v.Valid(line, src));
    EXPECT_EQ(line, 4);
    EXPECT_EQ(v.ERROR_NUM, 4);
    EXPECT_EQ(src, "<Поставка Объем=\"полтора\"/>");
    EXPECT_NE(v.ERROR_STR.find("Объем"), std::string::npos) << v.ERROR_STR;
}

TEST(XsdValidator, LoadErrorsAreReportedNotThrown) {
    TXSDValidator v;
    EXPECT_FALSE(v.ParseXml("<Файл>\n<Поставка>\n</Файл>"));
    EXPECT_EQ(v.ERROR_NUM, 3);
    EXPECT_FALSE(v.ERROR_STR.empty());

    // Well-formed XML that is not a valid schema: xs:bogus is no XSD element, so the failure comes
    // from compiling and not from parsing.
    EXPECT_FALSE(v.AddXsd("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:bogus/></xs:schema>"));
    EXPECT_FALSE(v.ERROR_STR.empty());
    EXPECT_FALSE(v.AddXsdFile("/nonexistent/schema.xsd"));
    EXPECT_FALSE(v.ParseXmlFile("/nonexistent/file.xml"));

    // No schema for the document's namespace.
    TXSDValidator w;
    // Parsing asks only for well-formed XML, so it succeeds without any schema. Valid must then
    // fail with a reason and not pass for want of rules.
    ASSERT_TRUE(w.ParseXml("<Файл/>"));
    int line = 0;
    std::string src;
    EXPECT_FALSE(w.Valid(line, src));
    EXPECT_FALSE(w.ERROR_STR.empty());
}

TEST(XsdValidator, TextInputIgnoresDeclaredEncoding) {
    // A text handed over is already UTF-8, whatever its declaration says.
    TXSDValidator v;
    ASSERT_TRUE(v.AddXsd(kSchema));
    // If the declared encoding were honoured, the two UTF-8 bytes D0 A4 of the first letter would
    // be read as two windows-1251 characters and the root name would not match. ParseXmlFile does
    // follow the declaration.
    ASSERT_TRUE(v.ParseXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл/>")) << v.ERROR_STR;
    int line = 0;
    std::string src;
    EXPECT_TRUE(v.Valid(line, src)) << v.ERROR_STR;
}

TEST(XsdValidator, SchemaFromFileReplacesSameNamespace) {
    dh::test::TempDir dir;
    dh::test::WriteFileBytes(dir / "s.xsd", kSchema);
    TXSDValidator v;
    // The first schema knows only another root element. Both have no target namespace, so the
    // document passes only once the second has taken effect.
    ASSERT_TRUE(v.AddXsd("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"Другой\"/></xs:schema>"));
    ASSERT_TRUE(v.AddXsdFile(dir / "s.xsd")) << v.ERROR_STR;
    ASSERT_TRUE(v.ParseXml("<Файл/>"));
    int line = 0;
    std::string src;
    EXPECT_TRUE(v.Valid(line, src)) << v.ERROR_STR;
}

TEST(FindErrXSD, EmbeddedSchemasCompile) {
    for (auto xsd : {resources::XsdForm11_44(), resources::XsdForm12_44()}) {
        TXSDValidator v;
        EXPECT_TRUE(v.AddXsd(xsd)) << v.ERROR_STR << " line " << v.ERROR_NUM;
    }
}

TEST(FindErrXSD, NotWellFormedFileFailsWithParserReason) {
    // The text is filled beforehand to show that a failing call overwrites it and does not merely
    // leave it alone.
    std::string err = "previous";
    EXPECT_FALSE(FindErrXSD(DH_TEST_DATA "/declarations/NotWellFormed.xml", true, err));
    EXPECT_NE(err, "previous");
    EXPECT_NE(err, kXsdPassed);
    EXPECT_FALSE(err.empty());
}

TEST(FindErrXSD, WrongFormOrMissingFileFails) {
    dh::test::TempDir dir;
    // The form number is fixed per schema: a form-12 header does not pass as form 11.
    dh::test::WriteFileBytes(dir / "f.xml", "<Файл ДатаДок=\"01.01.2021\" ВерсФорм=\"4.4\" НаимПрог=\"x\"/>");
    std::string err;
    EXPECT_FALSE(FindErrXSD(dir / "f.xml", true, err));
    EXPECT_NE(err, kXsdPassed);
    // A file that does not exist gives false like any other failure, not an exception.
    EXPECT_FALSE(FindErrXSD(dir / "none.xml", false, err));
}

TEST(FindErrXSD, BytesJustWrittenFailWithTheFilesOwnError) {
    dh::test::TempDir dir;
    const std::string wrongForm = "<Файл ДатаДок=\"01.01.2021\" ВерсФорм=\"4.4\" НаимПрог=\"x\"/>";
    dh::test::WriteFileBytes(dir / "f.xml", wrongForm);
    const std::string files[] = {DH_TEST_DATA "/declarations/NotWellFormed.xml", dir / "f.xml"};
    // Two bad files with both forms give four comparisons. The verdict and the text must be
    // identical whether the function reads the file itself or is handed its bytes.
    for (const std::string& file : files) {
        const std::string bytes = dh::test::ReadFileBytes(file);
        for (bool f11 : {true, false}) {
            std::string fromFile = "previous", fromBytes = "previous";
            const bool passed = FindErrXSD(file, f11, fromFile);
            EXPECT_EQ(FindErrXSD(file, bytes, f11, TDeclFormat::v44, fromBytes), passed) << file;
            EXPECT_EQ(fromBytes, fromFile) << file;
            EXPECT_NE(fromBytes, kXsdPassed) << file;
        }
    }
}
