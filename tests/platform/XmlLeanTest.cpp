#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlLean.h"
#include "tests/support/TempDir.h"

using namespace dh::xml;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// UTF-16LE with its byte order mark (the fixtures hold no characters beyond the BMP).
std::string Utf16Le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        std::size_t n = 1;
        if (c >= 0xE0) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        }
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
        i += n;
    }
    return out;
}

// Elements, attributes, references, namespaces, text, comments and CDATA over several
// lines; the attribute names asked of every element include missing and prefixed ones.
const char* kBody = R"(<Файл xmlns:x="urn:x" Версия="4.31">
<!-- a comment -->
<Справочники>
  <Поставщики П7="ООО &quot;Опт&quot; &amp; сын" Код="&#1046;&#x41;&lt;&gt;&apos;" Пусто=""/>
  <x:Чужой x:П7="с префиксом" П8="а
б	в"/>
  <q:Необъявленный q:П7="префикс без xmlns" q:П9="9"/>
  <Текст>текст <![CDATA[<не элемент/>]]> и ещё</Текст>
</Справочники>
<Документ><Оборот П3="200"><Строка Н="1"/><Строка Н="2"/></Оборот>
<Оборот/>
</Документ>
</Файл>
)";
const std::vector<std::string> kAttrNames = {"Версия", "П7", "Код", "Пусто", "П8", "П3", "Н", "Нет", "q:П7", "П9", "q:П9"};

void ExpectSame(const Node& a, const LeanNode& b, const std::string& where) {
    ASSERT_EQ(a.IsNull(), b.IsNull()) << where;
    if (a.IsNull()) return;
    const std::string here = where + "/" + a.Name();
    EXPECT_EQ(a.Name(), b.Name()) << here;
    EXPECT_EQ(a.Line(), b.Line()) << here;
    for (const std::string& n : kAttrNames) {
        EXPECT_EQ(a.HasAttr(n), b.HasAttr(n)) << here << " @" << n;
        EXPECT_EQ(a.AttrOr(n, "-"), b.AttrOr(n, "-")) << here << " @" << n;
        if (!a.HasAttr(n)) {
            EXPECT_THROW(b.Attr(n), XmlError) << here << " @" << n;
        }
    }
    const std::vector<Node> ac = a.Children();
    std::vector<LeanNode> bc;
    for (const LeanNode& c : b.Children()) bc.push_back(c);
    ASSERT_EQ(ac.size(), bc.size()) << here;
    for (std::size_t i = 0; i < ac.size(); ++i) ExpectSame(ac[i], bc[i], here);
    for (const char* name : {"Строка", "Оборот", "Нет"}) {
        EXPECT_EQ(a.Children(name).size(), b.Children(name).size()) << here << " " << name;
        EXPECT_EQ(a.FindChild(name).IsNull(), b.FindChild(name).IsNull()) << here << " " << name;
    }
}

}  // namespace

TEST(XmlLean, ReadsLikeTheTreeInEveryEncoding) {
    dh::test::TempDir dir;
    const std::string decl1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    const std::string decl866 = "<?xml version=\"1.0\" encoding=\"IBM866\"?>\n";
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"cp1251.xml", dh::text::Utf8ToCp1251(decl1251 + kBody)},
        {"cp866.xml", dh::text::Utf8ToCp866(decl866 + kBody)},
        {"utf8.xml", kBody},  // no declaration: UTF-8, the root on line 1
        {"utf16.xml", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + std::string(kBody))},
    };
    for (const auto& f : files) {
        const std::string path = dir / f.name;
        WriteBytes(path, f.bytes);
        auto tree = Document::ParseFile(path);
        ASSERT_TRUE(tree) << f.name;
        LeanDocument::Failure failure = LeanDocument::Failure::Parse;
        auto lean = LeanDocument::ReadFile(path, {}, &failure);
        ASSERT_TRUE(lean) << f.name;
        EXPECT_EQ(failure, LeanDocument::Failure::None);
        ExpectSame(tree->Root(), lean->Root(), f.name);
        // The values come out as UTF-8 whatever the file's encoding.
        EXPECT_EQ(lean->Root().Child("Справочники").Child("Поставщики").Attr("П7"), "ООО \"Опт\" & сын") << f.name;
        EXPECT_EQ(lean->Root().Child("Справочники").Child("Поставщики").Attr("Код"), "ЖA<>'") << f.name;
        // A prefix no xmlns declares stays part of the name, in both readers.
        const LeanNode undeclared = lean->Root().Child("Справочники").FindChild("q:Необъявленный");
        ASSERT_TRUE(undeclared) << f.name;
        EXPECT_EQ(undeclared.Attr("q:П9"), "9") << f.name;
        EXPECT_FALSE(undeclared.HasAttr("П9")) << f.name;
        EXPECT_FALSE(lean->Root().Child("Справочники").FindChild("Необъявленный")) << f.name;
        EXPECT_TRUE(tree->Root().Child("Справочники").FindChild("q:Необъявленный")) << f.name;
    }
}

TEST(XmlLean, AnElementIsOnTheLineWhereItsOpeningTagBegins) {
    dh::test::TempDir dir;
    // Opening tags spread over lines, by their attributes and inside a value; one more
    // element after them on a line of its own.
    const std::string body = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"  // 1
                             "<Файл>\n"                                               // 2
                             "<Документ\n"                                            // 3
                             "  П1=\"1\"\n"
                             "  П2=\"2\">\n"                                           // 5
                             "<Строка П3=\"а\nб\nв\"\n"                                // 6
                             "/>\n"                                                   // 9
                             "<Строка\n"                                              // 10
                             "/>\n"
                             "</Документ>\n"
                             "</Файл>\n";
    const std::string path = dir / "spread.xml";
    WriteBytes(path, dh::text::Utf8ToCp1251(body));
    auto tree = Document::ParseFile(path);
    auto lean = LeanDocument::ReadFile(path, {});
    ASSERT_TRUE(tree);
    ASSERT_TRUE(lean);
    const LeanNode doc = lean->Root().Child("Документ");
    EXPECT_EQ(lean->Root().Line(), 2);
    EXPECT_EQ(doc.Line(), 3);
    std::vector<int> lines;
    for (const LeanNode& c : doc.Children()) lines.push_back(c.Line());
    EXPECT_EQ(lines, (std::vector<int>{6, 10}));
    // A fault on the element names that line.
    try {
        doc.Attr("Нет");
        ADD_FAILURE() << "no fault";
    } catch (const XmlError& e) {
        EXPECT_EQ(e.Line(), 3);
    }
    // The tree reader says the same.
    ExpectSame(tree->Root(), lean->Root(), "spread");
    EXPECT_EQ(tree->Root().Child("Документ").Line(), 3);
}

TEST(XmlLean, FaultsAndRefusedBytes) {
    dh::test::TempDir dir;
    // Not well-formed: the same error and line as the tree parse.
    const std::string broken = "<Файл>\n<Документ>\n<Оборот>\n</Документ>\n</Файл>\n";
    WriteBytes(dir / "broken.xml", broken);
    XmlIssue treeIssue, leanIssue;
    EXPECT_FALSE(Document::Parse(broken, &treeIssue));
    LeanDocument::Failure failure = LeanDocument::Failure::None;
    EXPECT_FALSE(LeanDocument::ReadFile(dir / "broken.xml", {}, &failure, &leanIssue));
    EXPECT_EQ(failure, LeanDocument::Failure::Parse);
    EXPECT_EQ(leanIssue.line, treeIssue.line);
    EXPECT_EQ(leanIssue.text, treeIssue.text);
    EXPECT_GT(leanIssue.line, 0);

    EXPECT_FALSE(LeanDocument::ReadFile(dir / "none.xml", {}, &failure));
    EXPECT_EQ(failure, LeanDocument::Failure::Open);

    // A refused sequence anywhere, also where the reading in chunks cuts it in two.
    const LeanDocument::Options refuse{{"<!DOCTYPE", "<!ENTITY"}};
    WriteBytes(dir / "typed.xml", "<!DOCTYPE Файл [<!ENTITY e \"x\">]>\n<Файл>&e;</Файл>\n");
    EXPECT_FALSE(LeanDocument::ReadFile(dir / "typed.xml", refuse, &failure));
    EXPECT_EQ(failure, LeanDocument::Failure::Refused);
    // A document type as the parser sees it, in UTF-8 and in UTF-16 (where the bytes of
    // "<!DOCTYPE" do not occur), with or without an internal subset.
    const LeanDocument::Options refuseType{{}, true};
    for (const std::string& typed : {std::string("<!DOCTYPE Файл [<!ENTITY e \"x\">]>\n<Файл>&e;</Файл>\n"),
                                     std::string("<!DOCTYPE Файл SYSTEM \"none.dtd\">\n<Файл/>\n")}) {
        for (bool utf16 : {false, true}) {
            WriteBytes(dir / "typed.xml",
                       utf16 ? Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + typed) : typed);
            EXPECT_FALSE(LeanDocument::ReadFile(dir / "typed.xml", refuseType, &failure)) << typed << utf16;
            EXPECT_EQ(failure, LeanDocument::Failure::Refused) << typed << utf16;
            auto tree = Document::ParseFile(dir / "typed.xml");
            ASSERT_TRUE(tree) << typed << utf16;
            EXPECT_TRUE(tree->HasDocumentType()) << typed << utf16;
        }
    }
    WriteBytes(dir / "plain.xml", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Файл><!-- <!DOCTYPE --></Файл>"));
    EXPECT_TRUE(LeanDocument::ReadFile(dir / "plain.xml", refuseType, &failure));
    EXPECT_FALSE(Document::ParseFile(dir / "plain.xml")->HasDocumentType());
    // Also after the point where a broken file stops the parser.
    std::string brokenFirst = "<Файл/>\n<Лишний/>\n<!--";
    brokenFirst.append(100000, 'x');
    brokenFirst += "<!DOCTYPE -->\n";
    WriteBytes(dir / "broken-typed.xml", brokenFirst);
    EXPECT_FALSE(LeanDocument::ReadFile(dir / "broken-typed.xml", refuse, &failure));
    EXPECT_EQ(failure, LeanDocument::Failure::Refused);
    for (std::size_t at : {4000u, 4096u, 8192u, 65536u}) {
        for (std::size_t shift = 0; shift < 10; ++shift) {
            std::string bytes = "<Файл><!--";
            bytes.append(at - shift - bytes.size(), 'x');
            bytes += "<!ENTITY -->\n<Строка/></Файл>\n";
            WriteBytes(dir / "late.xml", bytes);
            EXPECT_FALSE(LeanDocument::ReadFile(dir / "late.xml", refuse, &failure)) << at << "-" << shift;
            EXPECT_EQ(failure, LeanDocument::Failure::Refused) << at << "-" << shift;
            // Without the refusal the same file reads.
            EXPECT_TRUE(LeanDocument::ReadFile(dir / "late.xml", {})) << at << "-" << shift;
        }
    }
}

// Large documents: names and values past the one-byte lengths of the packed attributes,
// more than a hundred distinct names, empty and deep elements, and enough elements and
// bytes for the buffers to grow many times; every element and attribute reads as in the
// tree.
TEST(XmlLean, LargeDocumentsReadLikeTheTree) {
    dh::test::TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("А" + std::to_string(i));
    std::string xml = "<Файл>\n";
    for (int i = 0; i < 3000; ++i) {
        xml += "<Блок Н=\"" + std::to_string(i) + "\"";
        // Value lengths around the one-byte limit of the packed length, and long ones.
        const std::size_t len[] = {0, 1, 127, 128, 129, 16383, 16384, 100000};
        if (i % 100 == 0) xml += " Длинное=\"" + std::string(len[(i / 100) % 8], 'x') + "\"";
        for (int k = 0; k < 3; ++k) xml += " " + names[static_cast<std::size_t>((i * 7 + k * 101) % 300)] + "=\"з" + std::to_string(k) + "\"";
        xml += ">";
        if (i % 3 == 0) xml += "<Пусто/>";
        if (i % 5 == 0) xml += "<А><Б><В Г=\"&amp;" + std::to_string(i) + "\"/></Б><Б/></А>\n";
        xml += "</Блок>\n";
    }
    xml += "<Последний/></Файл>\n";
    const std::string path = dir / "large.xml";
    WriteBytes(path, xml);
    auto tree = Document::ParseFile(path);
    ASSERT_TRUE(tree);
    auto lean = LeanDocument::ReadFile(path, {});
    ASSERT_TRUE(lean);
    std::vector<std::string> asked = names;
    asked.insert(asked.end(), {"Н", "Длинное", "Г", "Нет"});
    std::size_t seen = 0;
    std::function<void(const Node&, const LeanNode&)> same = [&](const Node& a, const LeanNode& b) {
        ++seen;
        ASSERT_EQ(a.Name(), b.Name());
        ASSERT_EQ(a.Line(), b.Line()) << a.Name();
        for (const std::string& n : asked) ASSERT_EQ(a.AttrOr(n, "-"), b.AttrOr(n, "-")) << a.Name() << " @" << n;
        const std::vector<Node> ac = a.Children();
        const LeanNode::ChildRange bc = b.Children();
        ASSERT_EQ(ac.size(), bc.size()) << a.Name() << " line " << a.Line();
        std::size_t i = 0;
        for (const LeanNode& c : bc) same(ac[i++], c);
        for (const char* n : {"Б", "Пусто", "Блок"}) {
            ASSERT_EQ(a.Children(n).size(), b.Children(n).size()) << a.Name() << " " << n;
            ASSERT_EQ(a.FindChild(n).IsNull(), b.FindChild(n).IsNull()) << a.Name() << " " << n;
        }
    };
    same(tree->Root(), lean->Root());
    EXPECT_EQ(seen, 1u + 3000u + 1000u + 600u * 4u + 1u);
    EXPECT_EQ(lean->Root().Child("Последний").Line(), 2 + 3000 + 600);
    // A moved document keeps its elements; the one moved from is empty.
    LeanDocument moved = std::move(*lean);
    EXPECT_TRUE(lean->IsNull());
    EXPECT_EQ(moved.Root().Children("Блок").size(), 3000u);
}
