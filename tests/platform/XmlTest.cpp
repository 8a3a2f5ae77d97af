/*
 * Checks building, saving, parsing and schema validation of XML through Document, Node and Schema.
 * The fixtures are short literals, so expected line numbers can be counted by hand from their
 * newlines. Many tests make a round trip: a document is built or parsed, saved as windows-1251
 * bytes, then parsed again and read back as UTF-8. Failures come out in two ways, as XmlError from
 * node access and SaveToString, and as a false result with an XmlIssue or error string from
 * parsing, validation and SaveFile. The last test ties the streaming schema check to the result of
 * parsing and then validating.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "tests/support/TempDir.h"

using namespace dh::xml;

namespace {

// Binary mode keeps line ends untranslated, so the result can be compared byte for byte with
// SaveToString. A file that does not open gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Accepts a root in no namespace with one or more rows, since minOccurs defaults to 1. The pattern
// must match the whole attribute value: "1.50000" passes, while "1,5" fails on the comma and on
// having too few digits.
const char* kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Файл">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="Строка" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="Объем" use="required">
              <xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\d+\.\d{5}"/></xs:restriction></xs:simpleType>
            </xs:attribute>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

}  // namespace

TEST(Xml, SavesWindows1251WithDeclarationAndTabIndents) {
    Document d = Document::Create("Файл");
    Node root = d.Root();
    root.SetAttr("ВерсФорм", "4.4");
    Node a = root.AddChild("АдрОрг");
    // Added without text, so the save is expected to write it as the self-closed <Индекс/>, unlike
    // the next child.
    a.AddChild("Индекс");
    a.AddChild("Улица", "Ленина & <Мира>");
    const std::string bytes = d.SaveToString();
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test: the declaration must be the first bytes, with nothing before it.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n", 0), 0u) << bytes;
    const std::string utf8 = dh::text::Cp1251ToUtf8(bytes);
    EXPECT_NE(utf8.find("\n<Файл ВерсФорм=\"4.4\">\n\t<АдрОрг>\n\t\t<Индекс/>\n"), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("\t\t<Улица>Ленина &amp; &lt;Мира&gt;</Улица>\n"), std::string::npos) << utf8;
    // Really windows-1251: the bytes are not valid UTF-8 Cyrillic.
    EXPECT_FALSE(dh::text::IsValidUtf8(bytes));
}

TEST(Xml, TextOutsideWindows1251IsKeptAsCharacterReference) {
    Document d = Document::Create("Файл");
    // The quotes « » and the € sign have windows-1251 bytes, but ∑ and the Japanese text do not.
    // The value therefore mixes characters written directly with ones that need a reference, and
    // both kinds must read back the same.
    d.Root().SetAttr("Наим", "ООО «Ромашка» €∑");
    d.Root().AddChild("Имя", "日本");
    auto back = Document::Parse(d.SaveToString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Root().Attr("Наим"), "ООО «Ромашка» €∑");
    EXPECT_EQ(back->Root().Child("Имя").Text(), "日本");
}

TEST(Xml, NamesThatWindows1251CannotHoldAreRefused) {
    Document d = Document::Create("Файл");
    Node root = d.Root();
    EXPECT_THROW(root.AddChild("Имя∑"), XmlError);
    EXPECT_THROW(root.SetAttr("日本", "x"), XmlError);
    // This name fits windows-1251 but breaks XML's own rule that a name may not begin with a
    // digit; the empty name below is refused likewise.
    EXPECT_THROW(root.AddChild("1abc"), XmlError);
    EXPECT_THROW(root.AddChild(""), XmlError);
    // The refused calls must leave the tree untouched, with no half-added element under the root.
    EXPECT_TRUE(root.Children().empty());
    EXPECT_THROW(Document::Create("日本"), XmlError);
}

TEST(Xml, ParsedNamesThatWindows1251CannotHoldAreRefusedOnSave) {
    // A document read from UTF-8 may carry names the windows-1251 file cannot hold; a
    // character reference is no part of a name, so the save refuses rather than write
    // a file that does not parse.
    struct Case {
        const char* xml;
        const char* name;  // the name the error gives
    };
    // The unfit name sits in a different place in each case: an element, an attribute beside a
    // valid one, the root's prefix, a prefix used by an attribute, and the target of a processing
    // instruction. A check that looked only at element names would miss most of them.
    for (const Case& c : std::initializer_list<Case>{
             {"<Файл><Имяα/></Файл>", "Имяα"},
             {"<Файл><А><Б Объём=\"1\" Суммаα=\"2\"/></А></Файл>", "Суммаα"},
             {"<日:Файл xmlns:日=\"urn:x\"/>", "日"},
             {"<Файл xmlns:дα=\"urn:x\"><Имя дα:код=\"1\"/></Файл>", "дα"},
             {"<Файл><?обработкаα x?></Файл>", "обработкаα"},
         }) {
        auto d = Document::Parse(c.xml);
        ASSERT_TRUE(d) << c.xml;
        try {
            d->SaveToString();
            ADD_FAILURE() << c.xml << " saved";
        } catch (const XmlError& e) {
            // The message has to give the offending name itself, so that a user can find it in a
            // large document.
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        dh::test::TempDir dir;
        std::string err;
        EXPECT_FALSE(d->SaveFile(dir / "out.xml", &err)) << c.xml;
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
        // A refused save may leave neither the target file nor a temporary one in the directory.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.xml;
    }
    // Values of a parsed document, in text and attributes, still go out as references.
    auto d = Document::Parse("<Файл Наим=\"€∑\"><Имя>日本 ∑</Имя></Файл>");
    ASSERT_TRUE(d);
    auto back = Document::Parse(d->SaveToString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Root().Attr("Наим"), "€∑");
    EXPECT_EQ(back->Root().Child("Имя").Text(), "日本 ∑");
}

TEST(Xml, RequiredAttributeRaisesOptionalDefaults) {
    auto d = Document::Parse("<a x=\"1\" e=\"\">\n<b/>\n<c/>\n<b y=\"2\"/></a>");
    ASSERT_TRUE(d);
    Node a = d->Root();
    EXPECT_EQ(a.Attr("x"), "1");
    EXPECT_EQ(a.Attr("e"), "");  // present but empty is not absent
    EXPECT_EQ(a.AttrOr("e", "def"), "");
    EXPECT_EQ(a.AttrOr("z", "def"), "def");
    try {
        a.Attr("z");
        FAIL();
    } catch (const XmlError& e) {
        EXPECT_NE(std::string(e.what()).find("z"), std::string::npos);
        // The error carries the line of the element that was asked, as a missing attribute has no
        // line of its own.
        EXPECT_EQ(e.Line(), 1);
    }
    EXPECT_EQ(a.Children("b").size(), 2u);
    EXPECT_EQ(a.Children().size(), 3u);  // whitespace text is not an element
    EXPECT_EQ(a.Child("b").Line(), 2);
    EXPECT_EQ(a.Children("b")[1].Attr("y"), "2");
    // Child and FindChild differ only in how absence is told: the first throws, the second returns
    // a null node that the caller must test.
    EXPECT_THROW(a.Child("zz"), XmlError);
    EXPECT_TRUE(a.FindChild("zz").IsNull());
}

TEST(Xml, ParseReadsWindows1251AndReportsErrorLine) {
    // The strict conversion is dereferenced at once because every character in this literal has a
    // windows-1251 byte.
    const std::string cp = *dh::text::Utf8ToCp1251Strict("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл Наим=\"Ромашка\"/>");
    auto d = Document::Parse(cp);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Root().Name(), "Файл");
    EXPECT_EQ(d->Root().Attr("Наим"), "Ромашка");

    XmlIssue issue;
    EXPECT_FALSE(Document::Parse("<a>\n<b>\n</a>", &issue));
    EXPECT_EQ(issue.line, 3);
    EXPECT_FALSE(issue.text.empty());
    EXPECT_FALSE(Document::Parse("", &issue));
    EXPECT_FALSE(issue.text.empty());
}

TEST(Xml, ParseDoesNotExpandEntitiesOrReadFiles) {
    dh::test::TempDir dir;
    {
        std::ofstream(dir / "secret.txt") << "TOPSECRET";
    }
    // The entity points at the file written above, so its text could reach the document only if
    // the parser loaded external entities.
    const std::string ext = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + (dir / "secret.txt") +
                            "\">]>\n<a>&x;</a>";
    auto d = Document::Parse(ext);
    // Both outcomes are accepted: the parser may refuse the document, or parse it without pulling
    // in the file's text.
    if (d) {
        EXPECT_EQ(d->Root().Text().find("TOPSECRET"), std::string::npos);
    }

    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxx\">";
    // Each level refers four times to the one before. Fully expanded, e9 would hold 4^9 = 262144
    // copies of ten characters, about 2.6 million, far over the 100000 bytes allowed below.
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) +
                ";&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";\">";
    bomb += "]>\n<a>&e9;</a>";
    auto b = Document::Parse(bomb);
    if (b) {
        EXPECT_LT(b->SaveToString().size(), 100000u);
    }
}

TEST(Xml, SaveFileIsAtomicAndReadable) {
    dh::test::TempDir dir;
    Document d = Document::Create("Файл");
    d.Root().SetAttr("ДатаДок", "01.02.2021");
    std::string err;
    ASSERT_TRUE(d.SaveFile(dir / "out.xml", &err)) << err;
    auto back = Document::ParseFile(dir / "out.xml");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Root().Attr("ДатаДок"), "01.02.2021");
    EXPECT_EQ(ReadAll(dir / "out.xml"), d.SaveToString());
    // The parent directory does not exist; the save must fail with a message and not create it.
    EXPECT_FALSE(d.SaveFile(dir / "missing/out.xml", &err));
    EXPECT_FALSE(err.empty());
}

TEST(Xml, SchemaFromBytesValidatesAndGivesFirstErrorLine) {
    XmlIssue issue;
    auto s = Schema::FromBytes(kSchema, &issue);
    ASSERT_TRUE(s) << issue.text;
    EXPECT_EQ(s->TargetNamespace(), "");

    auto good = Document::Parse("<Файл>\n<Строка Объем=\"1.50000\"/>\n</Файл>");
    ASSERT_TRUE(good);
    EXPECT_TRUE(s->Validate(*good, &issue)) << issue.text;

    auto bad = Document::Parse("<Файл>\n<Строка Объем=\"1.50000\"/>\n<Строка Объем=\"1,5\"/>\n<Строка/>\n</Файл>");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(s->Validate(*bad, &issue));
    EXPECT_EQ(issue.line, 3);
    EXPECT_NE(issue.text.find("Объем"), std::string::npos) << issue.text;

    // Well-formed XML but not a valid schema, since a top-level element declaration needs a name.
    // The last call below fails earlier, as its bytes are not XML.
    EXPECT_FALSE(Schema::FromBytes("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>",
                                   &issue));
    EXPECT_FALSE(issue.text.empty());
    EXPECT_FALSE(Schema::FromBytes("not xml", &issue));
}

// The streaming check agrees with Parse and Validate on every kind of document: it passes
// exactly the documents that parse and validate.
TEST(Xml, SchemaPassesExactlyWhatParseAndValidateAccept) {
    auto s = Schema::FromBytes(kSchema);
    ASSERT_TRUE(s);
    const std::string cp1251 = dh::text::Utf8ToCp1251(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл>\n<Строка Объем=\"2.00000\"/>\n</Файл>");
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // Two cases end in a stray "<" after the root, one following valid content and one following
    // invalid content. A streaming check that answered as soon as the root closed would wrongly
    // accept the first.
    const Case cases[] = {
        {"valid", "<Файл>\n<Строка Объем=\"1.50000\"/>\n<Строка Объем=\"12.30000\"/>\n</Файл>", true},
        {"valid, windows-1251", cp1251, true},
        {"bad attribute value", "<Файл>\n<Строка Объем=\"1.50000\"/>\n<Строка Объем=\"1,5\"/>\n</Файл>", false},
        {"missing attribute", "<Файл><Строка/></Файл>", false},
        {"no required child", "<Файл></Файл>", false},
        {"undeclared root", "<Другой><Строка Объем=\"1.50000\"/></Другой>", false},
        {"root in a namespace", "<Файл xmlns=\"urn:x\"><Строка Объем=\"1.50000\"/></Файл>", false},
        {"not well-formed", "<Файл><Строка Объем=\"1.50000\"></Файл>", false},
        {"valid, then not well-formed", "<Файл><Строка Объем=\"1.50000\"/></Файл><", false},
        {"invalid, then not well-formed", "<Файл><Строка/></Файл><", false},
        {"undefined entity", "<Файл><Строка Объем=\"&v;\"/></Файл>", false},
        {"comment and instruction between elements",
         "<Файл><!-- note --><?pi x?><Строка Объем=\"1.50000\"/></Файл>\n<!-- after -->\n", true},
        {"byte order mark", "\xEF\xBB\xBF<Файл><Строка Объем=\"1.50000\"/></Файл>", true},
        {"text among elements", "<Файл>text<Строка Объем=\"1.50000\"/></Файл>", false},
        {"CDATA among elements", "<Файл><![CDATA[x]]><Строка Объем=\"1.50000\"/></Файл>", false},
        {"text in an empty element", "<Файл><Строка Объем=\"1.50000\">x</Строка></Файл>", false},
        {"undeclared attribute", "<Файл><Строка Объем=\"1.50000\" Другой=\"1\"/></Файл>", false},
        {"empty", "", false},
        {"not xml", "just text", false},
    };
    for (const Case& c : cases) {
        auto doc = Document::Parse(c.bytes);
        // A failed parse counts as not accepted, and the && keeps Validate from being called
        // without a document.
        EXPECT_EQ(doc && s->Validate(*doc), c.accepted) << c.name;
        EXPECT_EQ(s->Passes(c.bytes), c.accepted) << c.name;
    }
}
