#include <gtest/gtest.h>

#include <fstream>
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
  <Текст>текст <![CDATA[<не элемент/>]]> и ещё</Текст>
</Справочники>
<Документ><Оборот П3="200"><Строка Н="1"/><Строка Н="2"/></Оборот>
<Оборот/>
</Документ>
</Файл>
)";
const std::vector<std::string> kAttrNames = {"Версия", "П7", "Код", "Пусто", "П8", "П3", "Н", "Нет"};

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
    }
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
