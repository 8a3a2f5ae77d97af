/*
 * Joins small declaration files in a temporary folder and checks the merged file, the message
 * shown and the folder's contents. Most tests go through CombineDeclFiles, which reports through
 * the messenger and saves a new file; the last one calls MergeDeclFiles and looks at the document
 * in memory. Since every file numbers its own suppliers and producers, the central check is that
 * turnover rows still point to the right owner after renumbering. Other tests cover the older
 * format, the refusals, and the writers of the header and the supplier list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "declarations/DeclMerge.h"
#include "declarations/DeclRun.h"
#include "declarations/OldFormatXml.h"
#include "declarations/XsdCheck.h"
#include "platform/text/Text.h"
#include "resources/Schemas.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "tests/declarations/MergeFixtures.h"

using namespace dh;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;
namespace fs = std::filesystem;
using namespace dh::test::merge;

namespace {

// The fixed clock gives the date expected in the merged file's name and header. The program's
// current quarter is the fourth while the default shop files report the third, so a merge that
// held its inputs to the current quarter would fail these tests.
struct Fixture {
    test::TempDir dir;
    TProgramState st;
    test::FakeMessenger msg;
    FixedClock clock{EncodeDateTime(2021, 10, 12, 10, 0, 0)};
    Fixture() {
        st.CurOrg.Inn = kInn;
        st.ExeVersion = "1.2.3";
        st.NowYear = 2021;
        st.CurKvart = 4;
        st.CurYear = 2021;
    }
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir / name, bytes);
        return dir / name;
    }
    // Lists the folder itself without descending into subfolders. Comparing the result shows a
    // leftover temporary file as well as a missing one.
    std::set<std::string> Names() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir.Path())) n.insert(e.path().filename().string());
        return n;
    }
};

// The element whose descendant `Продукция` has the waybill number.
xml::Node SupplierOfWaybill(xml::Node body, const std::string& number) {
    // A waybill number identifies one row in the fixtures, so the first match is enough. If
    // nothing matches, an empty node is returned, which tests as false.
    for (xml::Node block : body.Children("ОбъемОборота"))
        for (xml::Node ob : block.Children("Оборот"))
            for (xml::Node sv : ob.Children("СведПроизвИмпорт"))
                for (xml::Node su : sv.Children("Поставщик"))
                    for (xml::Node pr : su.Children("Продукция"))
                        if (pr.AttrOr("П200000000014", "") == number) return su;
    return xml::Node();
}

// The same walk as SupplierOfWaybill, but it returns the element one level above the supplier,
// whose ИдПроизвИмп attribute names the producer.
xml::Node ProducerOfWaybill(xml::Node body, const std::string& number) {
    for (xml::Node block : body.Children("ОбъемОборота"))
        for (xml::Node ob : block.Children("Оборот"))
            for (xml::Node sv : ob.Children("СведПроизвИмпорт"))
                for (xml::Node su : sv.Children("Поставщик"))
                    for (xml::Node pr : su.Children("Продукция"))
                        if (pr.AttrOr("П200000000014", "") == number) return sv;
    return xml::Node();
}

// Validates with the xmllint tool, as a second opinion beside the program's own FindErrXSD. The
// schema is written into the given folder for the run; the check is an EXPECT, so the temporary
// copy is removed even when validation fails.
void ExpectValidOutside(const std::string& path, std::string_view schema, const std::string& folder) {
    const std::string xsd = folder + "/merged.xsd.tmp";
    WriteFileBytes(xsd, std::string(schema));
    std::string out;
    EXPECT_EQ(RunCommand("xmllint --noout --schema '" + xsd + "' '" + path + "' 2>&1", &out), 0) << out;
    fs::remove(xsd);
}

}  // namespace

// Two form-11 files of one quarter whose keys mean different suppliers and producers.
TEST(DeclMerge, TwoShopsOfOneQuarter) {
    Fixture f;
    const std::string a = f.Put("shopA.xml", Cp1251File(ShopA()));
    // The second file is put in another encoding than the first, so the merge has to honour each
    // file's own encoding.
    const std::string b = f.Put("shopB.xml", Utf8File(ShopB()));
    const std::string bytesA = ReadFileBytes(a), bytesB = ReadFileBytes(b);

    std::string merged;
    ASSERT_TRUE(CombineDeclFiles(f.st, f.msg, f.clock, {a, b}, &merged));
    ASSERT_EQ(f.msg.Log.size(), 1u);
    EXPECT_EQ(f.msg.Log[0].Kind, mkInfo);
    EXPECT_EQ(f.msg.Log[0].Text, "Декларация прошла проверку по схеме\n\rЭЦП не найдено, Декларация не подписана");

    // Inputs untouched; the only new file is the merged one, in the first file's folder.
    EXPECT_EQ(ReadFileBytes(a), bytesA);
    EXPECT_EQ(ReadFileBytes(b), bytesB);
    const std::set<std::string> names = f.Names();
    // Two inputs and one output: a temporary file left behind would make it four.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(fs::path(merged).parent_path(), fs::path(f.dir.Path()));
    // The name carries the clock's date as 12102021 and ends in an upper-case identifier in the
    // 8-4-4-4-12 form. The test therefore can't predict the name and takes it from the merged
    // argument.
    EXPECT_TRUE(std::regex_match(fs::path(merged).filename().string(),
                                 std::regex("R1_7701234560_091_12102021_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                            "[0-9A-F]{4}-[0-9A-F]{12}\\.xml")))
        << merged;

    std::string sErr;
    EXPECT_TRUE(FindErrXSD(merged, true, TDeclFormat::v431, sErr)) << sErr;
    ExpectValidOutside(merged, resources::XsdForm11_431(), f.dir.Path());
    // The file is saved in windows-1251, while the literals here are UTF-8, so the bytes are
    // converted before searching.
    const std::string savedText = text::Cp1251ToUtf8(ReadFileBytes(merged));
    // Searching backwards from position 0 can only match at the very start, so nothing may stand
    // before the XML declaration.
    EXPECT_EQ(savedText.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 0), 0u);
    EXPECT_NE(savedText.find("\n\t\t<ОбъемОборота"), std::string::npos);  // copies indented as the rest

    auto doc = xml::Document::ParseFile(merged);
    ASSERT_TRUE(doc);
    xml::Node root = doc->Root();
    EXPECT_EQ(root.Attr("ВерсФорм"), "4.31");
    EXPECT_EQ(root.Attr("ДатаДок"), "12.10.2021");
    EXPECT_EQ(root.Child("ФормаОтч").Attr("НомФорм"), "11");

    // Each supplier once: A keeps its keys, Бета (key 1 in B) gets the next free one.
    std::vector<std::string> suppliers;
    for (xml::Node s : root.Child("Справочники").Children("Поставщики")) {
        // A supplier is either a company (ЮЛ) or a person (ФЛ), and both children keep the
        // taxpayer number under the same attribute name.
        xml::Node who = s.FindChild("ЮЛ") ? s.Child("ЮЛ") : s.Child("ФЛ");
        suppliers.push_back(s.Attr("ИдПостав") + " " + s.Attr("П000000000007") + " " + who.Attr("П000000000009"));
        EXPECT_TRUE(s.FindChild("Лицензии"));
    }
    EXPECT_EQ(suppliers, (std::vector<std::string>{"1 ООО Альфа 7701000001", "2 ИП Петров 500100732259",
                                                   "3 ООО Бета 7702000002"}));
    std::vector<std::string> producers;
    for (xml::Node p : root.Child("Справочники").Children("ПроизводителиИмпортеры"))
        producers.push_back(p.Attr("ИДПроизвИмп") + " " + p.Attr("П000000000004"));
    EXPECT_EQ(producers, (std::vector<std::string>{"1 Завод Один", "2 Завод Два"}));

    // Both turnover parts, then the idle division of the first file; B's rows name the
    // merged keys of their own supplier and producer.
    xml::Node body = root.Child("Документ");
    std::vector<std::string> kpps;
    for (xml::Node block : body.Children("ОбъемОборота")) kpps.push_back(block.Attr("КППЮЛ"));
    EXPECT_EQ(kpps, (std::vector<std::string>{"770101001", "770102001", "770103001"}));
    // Key 1 means Бета in file B but Альфа in file A. Row Б-1 must therefore change to 3, and Б-2,
    // bought from Альфа, must end at 1. Copying B's keys unchanged would hand the rows of Б-1 to
    // Альфа without breaking the XML.
    const std::pair<const char*, const char*> owners[] = {{"А-1", "1"}, {"А-2", "2"}, {"Б-1", "3"}, {"Б-2", "1"}};
    for (const auto& [waybill, key] : owners) {
        xml::Node su = SupplierOfWaybill(body, waybill);
        ASSERT_TRUE(su) << waybill;
        EXPECT_EQ(su.Attr("ИдПоставщика"), key) << waybill;
    }
    // Producers are renumbered separately from suppliers: Б-1 has supplier 3 but producer 1, and
    // Б-2 has supplier 1 but producer 2.
    EXPECT_EQ(ProducerOfWaybill(body, "Б-1").Attr("ИдПроизвИмп"), "1");
    EXPECT_EQ(ProducerOfWaybill(body, "Б-2").Attr("ИдПроизвИмп"), "2");
    EXPECT_EQ(ProducerOfWaybill(body, "А-1").Attr("ИдПроизвИмп"), "1");

    // The merged file is itself an input the merge accepts.
    f.msg.Log.clear();
    std::string again;
    // File A is already contained in the merged file, so its divisions and reference entries
    // arrive twice here, and the result must still pass the schema.
    ASSERT_TRUE(CombineDeclFiles(f.st, f.msg, f.clock, {merged, a}, &again));
    ASSERT_EQ(f.msg.Log.size(), 1u);
    EXPECT_EQ(f.msg.Log[0].Kind, mkInfo) << f.msg.Log[0].Text;
    EXPECT_TRUE(FindErrXSD(again, true, TDeclFormat::v431, sErr)) << sErr;
}

// Files of the older 4.20 format merge into a 4.20 file that passes its own schema and
// can be merged again.
TEST(DeclMerge, Format420StaysItsOwn) {
    Fixture f;
    Head h;
    h.version = "4.20";
    h.formNo = "11-о";
    const std::string a = f.Put("a.xml", Cp1251File(ShopA(h)));
    const std::string b = f.Put("b.xml", Cp1251File(ShopB(h)));
    std::string merged;
    ASSERT_TRUE(CombineDeclFiles(f.st, f.msg, f.clock, {a, b}, &merged));
    EXPECT_EQ(f.msg.LastText(), "Декларация прошла проверку по схеме\n\rЭЦП не найдено, Декларация не подписана");
    ExpectValidOutside(merged, resources::XsdForm11_420(), f.dir.Path());
    auto doc = xml::Document::ParseFile(merged);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Root().Attr("ВерсФорм"), "4.20");
    // This attribute belongs to the 4.20 header; the 4.31 header expected in
    // HeaderAndLicenceWriters has none.
    EXPECT_EQ(doc->Root().Child("ФормаОтч").Attr("ПризФОтч"), "4");
    f.msg.Log.clear();
    ASSERT_TRUE(CombineDeclFiles(f.st, f.msg, f.clock, {merged, b}));
    EXPECT_EQ(f.msg.Log.back().Kind, mkInfo) << f.msg.LastText();

    // The form number without its "-о", as other programs write it, in either place; the
    // merged file keeps the header writer's spelling.
    Head plain = h;
    plain.formNo = "11";
    const std::string c = f.Put("c.xml", Cp1251File(ShopA(plain)));
    const std::string d = f.Put("d.xml", Cp1251File(ShopB(plain)));
    // The sets cover the short spelling in both files, in the second only and in the first only.
    // All must give "11-о", so the output's spelling can't come from whichever file is read first.
    for (const std::vector<std::string>& set : {std::vector<std::string>{c, d}, std::vector<std::string>{a, d},
                                                std::vector<std::string>{c, b}}) {
        f.msg.Log.clear();
        std::string out;
        ASSERT_TRUE(CombineDeclFiles(f.st, f.msg, f.clock, set, &out)) << f.msg.LastText();
        auto merged420 = xml::Document::ParseFile(out);
        ASSERT_TRUE(merged420);
        EXPECT_EQ(merged420->Root().Child("ФормаОтч").Attr("НомФорм"), "11-о");
    }
    // Another form stays refused.
    Head beer = h;
    // The short spelling again, but of another form: ignoring the suffix must not turn into
    // ignoring the number.
    beer.formNo = "12";
    const std::string e = f.Put("e.xml", Cp1251File(ShopB(beer)));
    EXPECT_FALSE(CombineDeclFiles(f.st, f.msg, f.clock, {a, e}));
}

// Every refusal: its message as an error, nothing written, the inputs unchanged.
TEST(DeclMerge, RefusalsWriteNothing) {
    Head v420;
    v420.version = "4.20";
    v420.formNo = "11-о";
    Head q4;
    // Period code "0" stands for the fourth quarter; the third is "9", as the header test shows.
    q4.period = "0";
    Head y2020;
    y2020.year = "2020";
    Head form12;
    form12.formNo = "12";
    Head own44;
    own44.version = "4.4";
    own44.formNo = "37";
    // Format and quarter mismatches are tried in both orders, since either file may be the one
    // that sets the expectation. The own 4.4 file differs from its partner in version as well as
    // in form, yet the form message is expected, so the form check has to win over the format
    // check.
    struct Case {
        const char* name;
        std::string first, second;
        const char* message;
    } cases[] = {
        {"4.20 then 4.31", ShopA(v420), ShopB(), kMergeMsgFormat},
        {"4.31 then 4.20", ShopA(), ShopB(v420), kMergeMsgFormat},
        {"fourth quarter next to the third", ShopA(q4), ShopB(), kMergeMsgQuarter},
        {"third quarter next to the fourth", ShopA(), ShopB(q4), kMergeMsgQuarter},
        {"another year", ShopA(), ShopB(y2020), kMergeMsgYear},
        {"another form", ShopA(), ShopB(form12), kMergeMsgType},
        {"the program's own 4.4 file first", ShopA(own44), ShopB(), kMergeMsgType},
        {"a file numbered as 4.4", ShopA(Head{"4.31", "37"}), ShopB(), kMergeMsgType},
        {"no form at all", "<Файл ВерсФорм=\"4.31\"><Документ/></Файл>", ShopB(), kMergeMsgType},
    };
    for (const Case& c : cases) {
        // A new folder and an empty log for each case, so that the single message and the two file
        // names belong to this case alone.
        Fixture f;
        const std::string a = f.Put("a.xml", Cp1251File(c.first));
        const std::string b = f.Put("b.xml", Cp1251File(c.second));
        const std::string bytesA = ReadFileBytes(a), bytesB = ReadFileBytes(b);
        EXPECT_FALSE(CombineDeclFiles(f.st, f.msg, f.clock, {a, b})) << c.name;
        ASSERT_EQ(f.msg.Log.size(), 1u) << c.name;
        EXPECT_EQ(f.msg.Log[0].Text, c.message) << c.name;
        EXPECT_EQ(f.msg.Log[0].Kind, mkError) << c.name;
        EXPECT_EQ(f.Names(), (std::set<std::string>{"a.xml", "b.xml"})) << c.name;
        EXPECT_EQ(ReadFileBytes(a), bytesA) << c.name;
        EXPECT_EQ(ReadFileBytes(b), bytesB) << c.name;
    }
    // A file that is no XML is named in the message.
    Fixture f;
    const std::string a = f.Put("a.xml", Cp1251File(ShopA()));
    // The inner element is closed by the wrong tag, so parsing fails before any header can be
    // compared. The message must hold the full path, which tells the user which of the chosen
    // files is damaged.
    const std::string bad = f.Put("broken.xml", "<Файл><Справочники></Файл>");
    EXPECT_FALSE(CombineDeclFiles(f.st, f.msg, f.clock, {a, bad}));
    EXPECT_EQ(f.msg.Log.at(0).Kind, mkError);
    EXPECT_NE(f.msg.LastText().find(bad), std::string::npos);
    EXPECT_EQ(f.Names().size(), 2u);
}

// The header of the older formats and the suppliers' licences of form 11.
TEST(DeclMerge, HeaderAndLicenceWriters) {
    // The correction flag shows only in the 4.31 fragments, as Первичная or as Корректирующая with
    // its number. The 4.20 fragments differ from each other just in the form number.
    struct Case {
        bool f43, f11, kor;
        const char* form;
    } cases[] = {
        {true, true, false,
         "<ФормаОтч НомФорм=\"11\" ПризПериодОтч=\"9\" ГодПериодОтч=\"2021\">\n\t\t<Первичная/>"},
        {true, false, true,
         "<ФормаОтч НомФорм=\"12\" ПризПериодОтч=\"9\" ГодПериодОтч=\"2021\">\n\t\t<Корректирующая НомерКорр=\"2\"/>"},
        {false, true, false,
         "<ФормаОтч НомФорм=\"11-о\" ПризПериодОтч=\"9\" ПризФОтч=\"4\" ГодПериодОтч=\"2021\">"},
        {false, false, true, "<ФормаОтч НомФорм=\"12-о\" ПризПериодОтч=\"9\" ПризФОтч=\"4\" ГодПериодОтч=\"2021\">"},
    };
    for (const Case& c : cases) {
        xml::Document d = xml::Document::Create("Файл");
        // Quarter 3 is passed in and must come out as period code 9; the 2 is the correction
        // number, used by the second case only.
        SHapkaXML(d.Root(), 3, "2021", c.f43, c.kor, c.f11, 2, "1.2.3", EncodeDate(2021, 10, 12));
        const std::string saved = text::Cp1251ToUtf8(d.SaveToString());
        // The text is searched rather than the attributes read, so their order in the root element
        // is checked too.
        EXPECT_NE(saved.find(std::string("<Файл ДатаДок=\"12.10.2021\" ВерсФорм=\"") + (c.f43 ? "4.31" : "4.20") +
                             "\" НаимПрог=\"Дравенхолт версия 1.2.3\">"),
                  std::string::npos)
            << saved;
        EXPECT_NE(saved.find(c.form), std::string::npos) << saved;
    }

    TSaler s;
    s.sId = "4";
    s.sName = "ООО Гамма";
    s.sInn = "7703000003";
    s.sKpp = "770301001";
    s.lic.lId = "9";
    s.lic.ser = "ДЕЖЗИКЛМНО";
    s.lic.num = "12345678901234567890";
    s.lic.dBeg = EncodeDate(2020, 3, 1);
    s.lic.dEnd = EncodeDate(2025, 3, 1);
    s.lic.RegOrg = "ФСРАР";
    // The licence fields stay filled in this copy; only the issuing body's text marks the licence
    // as not found.
    TSaler none = s;
    none.lic.RegOrg = "Лицензия не найдена";
    TSaler person = s;
    // Twelve digits instead of ten make this supplier a person, although the KPP copied from the
    // company is still set.
    person.sInn = "500100732259";
    xml::Document d = xml::Document::Create("Справочники");
    // PostXML appends to the node it is given, so the two calls leave 3 + 1 = 4 suppliers in call
    // order. The last argument decides whether licences are written.
    PostXML(d.Root(), {s, none, person}, true);
    PostXML(d.Root(), {s}, false);
    const std::vector<xml::Node> all = d.Root().Children("Поставщики");
    ASSERT_EQ(all.size(), 4u);
    xml::Node lic = all[0].Child("Лицензии").Child("Лицензия");
    EXPECT_EQ(lic.Attr("ИдЛицензии"), "9");
    EXPECT_EQ(lic.Attr("П000000000011"), "ДЕЖЗИКЛМНО,12345678901234567890");  // 31 characters
    EXPECT_EQ(lic.Attr("П000000000012"), "01.03.2020");
    EXPECT_EQ(lic.Attr("П000000000013"), "01.03.2025");
    EXPECT_EQ(lic.Attr("П000000000014"), "ФСРАР");
    EXPECT_EQ(all[0].Children()[0].Name(), "Лицензии");  // before the ЮЛ child
    EXPECT_TRUE(all[0].FindChild("ЮЛ"));
    EXPECT_TRUE(all[1].FindChild("Лицензии"));
    // A licence that was not found leaves an empty Лицензии element, unlike the call without
    // licences, which writes no such element at all.
    EXPECT_FALSE(all[1].Child("Лицензии").FindChild("Лицензия"));
    EXPECT_EQ(all[2].Child("ФЛ").Attr("П000000000009"), "500100732259");
    EXPECT_FALSE(all[3].FindChild("Лицензии"));
}

// Keys of the first file that are no plain numbers (an exponent, letters) are renumbered
// after the plain ones, and later files count on from the highest key.
TEST(DeclMerge, KeysThatAreNoPlainNumbersAreRenumbered) {
    // The search goes on after the inserted text, so a replacement that contained the searched
    // string could not loop for ever.
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        return s;
    };
    // Lenient parsers would accept several of these: the first two as floating-point numbers, " 2"
    // after skipping the space. The last is all digits but exceeds 32 bits, and is renumbered like
    // the others.
    for (const char* odd : {"1e19", "1E3", "A1", " 2", "99999999999"}) {
        Fixture f;
        std::string first = ShopA();
        first = replaceAll(first, "ИдПостав=\"2\"", std::string("ИдПостав=\"") + odd + "\"");
        // The reference entry and the rows pointing to it use different attribute names, and the
        // first pattern doesn't match the second, so both are replaced to keep file A consistent.
        first = replaceAll(first, "ИдПоставщика=\"2\"", std::string("ИдПоставщика=\"") + odd + "\"");
        const std::string a = f.Put("a.xml", Cp1251File(first));
        const std::string b = f.Put("b.xml", Cp1251File(ShopB()));
        TMergedDecl merged;
        std::string error;
        ASSERT_TRUE(MergeDeclFiles({a, b}, "1.2.3", f.clock.Now(), merged, error)) << odd << ": " << error;
        std::vector<std::string> suppliers;
        for (xml::Node s : merged.Doc.Root().Child("Справочники").Children("Поставщики"))
            suppliers.push_back(s.Attr("ИдПостав") + " " + s.Attr("П000000000007"));
        // Альфа keeps its plain key 1, Петров gets 2 in place of the odd key, and Бета follows
        // with 3. Had "1E3" been read as a thousand, Бета would have been counted on from there.
        EXPECT_EQ(suppliers, (std::vector<std::string>{"1 ООО Альфа", "2 ИП Петров", "3 ООО Бета"})) << odd;
        xml::Node body = merged.Doc.Root().Child("Документ");
        // The rows have to follow their suppliers: А-2 from the odd key to 2, and Б-1 from B's own
        // key 1 to 3.
        EXPECT_EQ(SupplierOfWaybill(body, "А-2").Attr("ИдПоставщика"), "2") << odd;
        EXPECT_EQ(SupplierOfWaybill(body, "Б-1").Attr("ИдПоставщика"), "3") << odd;
    }
}
