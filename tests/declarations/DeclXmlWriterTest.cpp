/*
 * Checks how one collected declaration input becomes an XML file. Input() fills a TDeclXmlInput, a
 * test changes the fields it is about, BuildDeclXml() turns it into an xml::Document, and the test
 * reads the text, the parsed tree or the saved file. Text checks go through SaveUtf8(), because
 * the document is written in windows-1251 while the literals here are UTF-8; tree checks go
 * through Reparse(). The f11 flag picks form 11 or form 12, which differ in element shapes,
 * columns and schema. Schema and encoding checks also run xmllint and iconv, so both tools must be
 * installed.
 */
#include <gtest/gtest.h>

#include <regex>

#include "declarations/DeclXmlWriter.h"
#include "declarations/XsdCheck.h"
#include "platform/text/Text.h"
#include "resources/Schemas.h"
#include "tests/support/TempDir.h"
#include "tests/declarations/DeclXmlFixtures.h"

using namespace dh;
using dh::test::Address;
using dh::test::Producer;
using dh::test::Supplier;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;

namespace {

// One organisation with two divisions; the first has one kind, one producer with one
// supplier and two invoices, the second a producer group without a movement record.
TDeclXmlInput Input(bool f11) {
    TDeclXmlInput in;
    in.f11 = f11;
    // Quarter, year and today are fixed here because the expected texts depend on them: quarter 1
    // of 2021 gives period code 3, and 15 April gives 15.04.2021.
    in.CiKvart = 1;
    in.CiYear = 2021;
    in.exe_version_ = "3.2.10.0";
    in.Today = EncodeDate(2021, 4, 15);
    in.forg.Inn = "7701234567";
    in.forg.Kpp0 = "770101001";
    // The quotes and the ampersand are there to be escaped; a test looks for &quot; and &amp; in
    // the written name.
    in.forg.SelfName = "ООО \"Ромашка\" & Ко";
    in.forg.NPhone = "+7 495 000-00-00";
    in.forg.Email = "shop@example.ru";
    in.forg.Ruk = {"Иванов", "Иван", "Иванович"};
    in.forg.Buh = {"Петрова", "Мария", ""};
    in.forg.adres = Address("770101001", "Главный магазин", "101000");
    in.Producers = {Producer("5", "7707000001", "770701001", "Завод №1"),
                    Producer("12", "500100732259", "888888888", "Импортёр")};
    // The INN decides the element: ten digits give ЮЛ, twelve give ФЛ. The third name is blank on
    // purpose and must come out as an empty element.
    in.Suppliers = {Supplier("3", "7708000002", "770801001", "Оптовик"), Supplier("4", "770900000312", "", "ИП Сидоров"),
                    Supplier("9", "7700000000", "770001001", "  ")};
    TDeclXmlDivision d1;
    // The spaces around the name must be gone in the file, where the division is called "Главный
    // магазин".
    d1.Adres = Address("770101001", "  Главный магазин  ", "101000");
    // The eight figures all differ, so a value written into the wrong movement column changes the
    // expected text.
    TDvizenie mv;
    mv.ost0 = 1.5L;
    mv.prih = 2.25L;
    mv.rash = 1.0L;
    mv.vozv_post = 0.1L;
    mv.vozv_pokup = 0.2L;
    mv.brak = 0.05L;
    mv.move_in = 0.3L;
    mv.move_out = 0.4L;
    // The kind code has to suit the form: 200 belongs to form 11 and 500 to form 12.
    d1.Kinds = {{f11 ? "200" : "500",
                 {{"5",
                   {{"3", {{EncodeDate(2021, 2, 1), "А-17", 1.5L}, {EncodeDate(2021, 2, 3), "Б-2", 0.75L}}}},
                   mv}}}};
    TDeclXmlDivision d2;
    d2.Adres = Address("770102001", "Склад", "");
    // Neither group has a supplier or a movement record, and the second division has two kinds, so
    // the restart of the counters can be seen.
    d2.Kinds = {{f11 ? "200" : "500", {{"12", {}, std::nullopt}}}, {f11 ? "401" : "520", {{"5", {}, std::nullopt}}}};
    in.Divisions = {d1, d2};
    return in;
}

// SaveToString() returns windows-1251 bytes, so without this conversion no Cyrillic literal of
// this file would be found in the result.
std::string SaveUtf8(const xml::Document& d) { return text::Cp1251ToUtf8(d.SaveToString()); }

// Parsing the saved text again means the tree checks see what a reader of the file gets, with
// escapes resolved, and not the tree as it was built. The text has to parse, since the result is
// dereferenced at once.
xml::Document Reparse(const xml::Document& d) { return std::move(*xml::Document::Parse(d.SaveToString())); }

}  // namespace

// Runs four combinations, both forms as primary and as correcting. Nothing in the file name
// depends on the correction, so within a form the second round writes to the same path as the
// first.
TEST(DeclXmlWriter, BothFormsPassEmbeddedAndOutsideSchemaCheckAndIconv) {
    dh::test::TempDir dir;
    for (bool f11 : {true, false}) {
        SCOPED_TRACE(f11 ? "form 11" : "form 12");
        for (bool kor : {false, true}) {
            TDeclXmlInput in = Input(f11);
            in.rbKor = kor;
            in.seKor = 2;
            const std::string path =
                DeclXmlFileName(dir.Path(), f11, in.forg.Inn, in.CiKvart, in.CiYear, in.Today, "{abc-DEF}");
            xml::Document doc = BuildDeclXml(in);
            std::string err;
            // Must hold before going on, because the schema checks and the commands below read
            // this file.
            ASSERT_TRUE(doc.SaveFile(path, &err)) << err;
            std::string sErr;
            EXPECT_TRUE(FindErrXSD(path, f11, sErr)) << sErr;
            EXPECT_EQ(sErr, kXsdPassed);
            // The other form's schema rejects it.
            EXPECT_FALSE(FindErrXSD(path, !f11, sErr));

            // The embedded schema is written out so that xmllint can judge the same file against
            // the same schema, independently of FindErrXSD().
            const std::string xsd = dir / (f11 ? "f11.xsd" : "f12.xsd");
            WriteFileBytes(xsd, std::string(f11 ? resources::XsdForm11_44() : resources::XsdForm12_44()));
            std::string out;
            EXPECT_EQ(RunCommand("xmllint --noout --schema '" + xsd + "' '" + path + "' 2>&1", &out), 0) << out;
            EXPECT_EQ(RunCommand("iconv -f cp1251 -t utf-8 '" + path + "' > /dev/null 2>&1"), 0);
            // Decoding as windows-1251 proves little alone, since nearly every byte has a meaning
            // there. The file must also fail as UTF-8, which Cyrillic text in windows-1251 does.
            EXPECT_EQ(RunCommand("iconv -f utf-8 -t utf-8 '" + path + "' > /dev/null 2>&1") == 0, false)
                << "file is not windows-1251";
        }
    }
}

TEST(DeclXmlWriter, HeaderPrimaryAndCorrecting) {
    TDeclXmlInput in = Input(true);
    std::string s = SaveUtf8(BuildDeclXml(in));
    // rfind() with start position 0 can match only at the very beginning, so a result of 0 means
    // the text starts with this header.
    EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл ДатаДок=\"15.04.2021\" ВерсФорм=\"4.4\" "
                      "НаимПрог=\"Дравенхолт версия 3.2.10.0\">\n\t<ФормаОтч НомФорм=\"37\" ПризПериодОтч=\"3\" "
                      "ГодПериодОтч=\"2021\">\n\t\t<Первичная/>\n\t</ФормаОтч>\n",
                      0),
              0u)
        << s;
    // The same input turned into a second correction on form 12 for quarter 4 of 2020: the form
    // number goes from 37 to 38, the period code from 3 to 0, and the correction number appears.
    in.rbKor = true;
    in.seKor = 2;
    in.f11 = false;
    in.CiKvart = 4;
    in.CiYear = 2020;
    s = SaveUtf8(BuildDeclXml(in));
    EXPECT_NE(s.find("<ФормаОтч НомФорм=\"38\" ПризПериодОтч=\"0\" ГодПериодОтч=\"2020\">\n\t\t<Корректирующая "
                     "НомерКорр=\"2\"/>\n\t</ФормаОтч>"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("Первичная"), std::string::npos);
}

TEST(DeclXmlWriter, ProducerReferenceByKppAndForm) {
    struct Case {
        bool f11;
        std::string inn, kpp, expected;
    } cases[] = {
        {true, "7707000001", "770701001", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\" П000000000005=\"7707000001\" П000000000006=\"770701001\"/>"},
        {true, "500100732259", "888888888", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\" П000000000005=\"0100732259\"/>"},
        {true, "1234567890", "999999999", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\" П000000000005=\"234567890\"/>"},
        {true, "1234567890", "777777777", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\" П000000000005=\"\" П000000000006=\"\"/>"},
        {false, "500100732259", "", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\">\n\t\t\t<ФЛ П000000000005=\"500100732259\"/>"},
        {false, "7707000001", "770701001", "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"П\">\n\t\t\t<ЮЛ П000000000005=\"7707000001\" П000000000006=\"770701001\"/>"},
    };
    // On form 11 the KPP steers the INN: with 888888888 the text 500100732259 loses its first two
    // digits, with 999999999 the text 1234567890 loses one, and neither writes a KPP; 777777777
    // leaves both attributes empty. Form 12 puts the numbers in a child element instead, ФЛ for
    // twelve digits and ЮЛ for ten.
    for (const Case& c : cases) {
        TDeclXmlInput in = Input(c.f11);
        // The divisions still refer to producers 5 and 12, which are now absent from the list.
        // That does no harm here because this test does not validate against a schema.
        in.Producers = {Producer("1", c.inn, c.kpp, "П")};
        const std::string s = SaveUtf8(BuildDeclXml(in));
        EXPECT_NE(s.find(c.expected), std::string::npos) << c.inn << " " << c.kpp << "\n" << s;
    }
}

TEST(DeclXmlWriter, SupplierReference) {
    const std::string s = SaveUtf8(BuildDeclXml(Input(true)));
    EXPECT_NE(s.find("<Поставщики ИдПостав=\"3\" П000000000007=\"Оптовик\">\n\t\t\t<ЮЛ П000000000009=\"7708000002\" "
                     "П000000000010=\"770801001\"/>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<Поставщики ИдПостав=\"4\" П000000000007=\"ИП Сидоров\">\n\t\t\t<ФЛ П000000000009=\"770900000312\"/>"),
              std::string::npos);
    // A blank name gives an empty element, and producers come before suppliers.
    EXPECT_NE(s.find("\t\t<Поставщики/>\n\t</Справочники>"), std::string::npos);
    // The last producer standing before the first supplier proves the order for all of them.
    EXPECT_LT(s.rfind("<ПроизводителиИмпортеры"), s.find("<Поставщики"));
}

TEST(DeclXmlWriter, OrganisationLegalEntityWithLicenceChoice) {
    TDeclXmlInput in = Input(true);
    // Joins the four licence fields with bars, so one comparison covers the activity code, series
    // with number, and both dates.
    auto licText = [](const xml::Document& d) {
        xml::Node l = d.Root().Child("Документ").Child("Организация").Child("Деятельность").Child("Лицензируемая").Child(
            "Лицензия");
        return l.Child("ВидДеят").Text() + "|" + l.Child("СерНомЛиц").Text() + "|" + l.Child("ДатаНачЛиц").Text() + "|" +
               l.Child("ДатаОконЛиц").Text();
    };
    // No own licence, no valid table row: the placeholder over the quarter.
    in.SelfLicenses = {{"*", "123456", EncodeDate(2020, 1, 1), EncodeDate(2025, 1, 1), ""},
                       {"АБ", "12a4", EncodeDate(2020, 1, 1), EncodeDate(2025, 1, 1), ""}};
    // Both rows are refused, the first for the asterisk in its series and the second for the
    // letter in its number. The placeholder then runs from the first to the last day of quarter 1.
    EXPECT_EQ(licText(Reparse(BuildDeclXml(in))), "06|А 000000|01.01.2021|31.03.2021");
    // The last valid table row wins.
    in.SelfLicenses.push_back({"РА", "0001", EncodeDate(2019, 5, 1), EncodeDate(2024, 5, 1), ""});
    in.SelfLicenses.push_back({"РБ", "00022", EncodeDate(2020, 6, 1), EncodeDate(2025, 6, 1), ""});
    // This row has no series and is therefore not valid. Standing last, it shows that the choice
    // is the last valid row and not simply the last one.
    in.SelfLicenses.push_back({"", "99999", EncodeDate(2020, 6, 1), EncodeDate(2025, 6, 1), ""});
    EXPECT_EQ(licText(Reparse(BuildDeclXml(in))), "06|РБ 00022|01.06.2020|01.06.2025");
    // A complete own licence beats the table; one without an end date does not.
    in.forg.Lic = {"СВ", "777", EncodeDate(2018, 1, 1), 0, ""};
    EXPECT_EQ(licText(Reparse(BuildDeclXml(in))), "06|РБ 00022|01.06.2020|01.06.2025");
    // Only the end date changes, so the switch from the table row to the own licence is due to
    // that field alone.
    in.forg.Lic.EndLic = EncodeDate(2023, 1, 1);
    EXPECT_EQ(licText(Reparse(BuildDeclXml(in))), "06|СВ 777|01.01.2018|01.01.2023");

    const std::string s = SaveUtf8(BuildDeclXml(in));
    EXPECT_NE(s.find("<Реквизиты Наим=\"ООО &quot;Ромашка&quot; &amp; Ко\" ТелОрг=\"+7 495 000-00-00\" "
                     "EmailОтпр=\"shop@example.ru\">\n\t\t\t\t<АдрОрг>\n\t\t\t\t\t<КодСтраны>643</КодСтраны>\n"
                     "\t\t\t\t\t<Индекс>101000</Индекс>\n\t\t\t\t\t<КодРегион>77</КодРегион>\n\t\t\t\t\t<Район/>\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\t\t\t\t</АдрОрг>\n\t\t\t\t<ЮЛ ИННЮЛ=\"7701234567\" КППЮЛ=\"770101001\"/>"), std::string::npos);
    EXPECT_NE(s.find("<Главбух>\n\t\t\t\t\t<Фамилия>Петрова</Фамилия>\n\t\t\t\t\t<Имя>Мария</Имя>\n\t\t\t\t\t<Отчество/>"),
              std::string::npos);
}

// A twelve-digit INN makes the organisation an individual: ФЛ replaces ЮЛ, and the activity is
// written as not licensed with code 12. The chk_1C switch is a separate matter and removes the
// КППЮЛ attribute from the divisions.
TEST(DeclXmlWriter, IndividualOrganisationAndOneCSwitch) {
    TDeclXmlInput in = Input(true);
    in.forg.Inn = "770123456789";
    in.chk_1C = true;
    xml::Document d = Reparse(BuildDeclXml(in));
    xml::Node org = d.Root().Child("Документ").Child("Организация");
    EXPECT_EQ(org.Child("Реквизиты").Child("ФЛ").Attr("ИННФЛ"), "770123456789");
    EXPECT_TRUE(org.Child("Реквизиты").FindChild("ЮЛ").IsNull());
    EXPECT_EQ(org.Child("Деятельность").Child("Нелицензируемая").Child("ВидДеят").Text(), "12");
    for (xml::Node v : d.Root().Child("Документ").Children("ОбъемОборота")) EXPECT_FALSE(v.HasAttr("КППЮЛ"));
    // The INN is still that of an individual, so the returning КППЮЛ depends on the switch and not
    // on the kind of organisation.
    in.chk_1C = false;
    d = Reparse(BuildDeclXml(in));
    EXPECT_EQ(d.Root().Child("Документ").Children("ОбъемОборота")[1].Attr("КППЮЛ"), "770102001");
    // Form 12 has no activity section at all.
    in.f11 = false;
    d = Reparse(BuildDeclXml(in));
    EXPECT_TRUE(d.Root().Child("Документ").Child("Организация").FindChild("Деятельность").IsNull());
}

// Placeholder numbers made of zeros are replaced: ten leading zeros of the INN become 1234567890
// and its last two digits stay, so 000000000012 gives 123456789012. A KPP of nine zeros becomes
// 123456789, and a blank region code becomes 12.
TEST(DeclXmlWriter, OrganisationAdjustments) {
    TOrganization o;
    o.Inn = "000000000012";
    o.Kpp0 = "000000000";
    o.adres.kod_reg = "  ";
    TOrganization a = AdjustOrgForXml(o);
    EXPECT_EQ(a.Inn, "123456789012");
    EXPECT_EQ(a.Kpp0.str(), "123456789");
    EXPECT_EQ(a.adres.kod_reg.str(), "12");
    // Real values must pass through unchanged, or a correct organisation would be declared under
    // other numbers.
    o.Inn = "7701234567";
    o.Kpp0 = "770101001";
    o.adres.kod_reg = "50";
    a = AdjustOrgForXml(o);
    EXPECT_EQ(a.Inn, "7701234567");
    EXPECT_EQ(a.Kpp0.str(), "770101001");
    EXPECT_EQ(a.adres.kod_reg.str(), "50");
}

TEST(DeclXmlWriter, DivisionBodyCountersInvoicesAndNames) {
    const std::string s = SaveUtf8(BuildDeclXml(Input(true)));
    EXPECT_NE(s.find("<ОбъемОборота Наим=\"Главный магазин\" КППЮЛ=\"770101001\">"), std::string::npos) << s;
    // An empty postcode is an empty element, never a missing one.
    EXPECT_NE(s.find("<ОбъемОборота Наим=\"Склад\" КППЮЛ=\"770102001\">\n\t\t\t<АдрОрг>\n\t\t\t\t<КодСтраны>643</КодСтраны>"
                     "\n\t\t\t\t<Индекс/>"),
              std::string::npos);
    // Pins the nesting and order: kind, producer, supplier, its deliveries, and only then the
    // movement. Volumes have five decimals, dates are day.month.year, and the attribute ending in
    // 15 is written even though it is empty.
    EXPECT_NE(s.find("<Оборот ПN=\"1\" П000000000003=\"200\">\n\t\t\t\t<СведПроизвИмпортер ПN=\"1\" ИдПроизвИмп=\"5\">\n"
                     "\t\t\t\t\t<Поставщик ПN=\"1\" ИдПоставщика=\"3\">\n"
                     "\t\t\t\t\t\t<Поставка П000000000013=\"01.02.2021\" П000000000014=\"А-17\" П000000000015=\"\" "
                     "П000000000016=\"1.50000\"/>\n"
                     "\t\t\t\t\t\t<Поставка П000000000013=\"03.02.2021\" П000000000014=\"Б-2\" П000000000015=\"\" "
                     "П000000000016=\"0.75000\"/>\n\t\t\t\t\t</Поставщик>\n\t\t\t\t\t<Движение ПN=\"1\""),
              std::string::npos);
    // Counters restart in every parent: the second division's second kind is again ПN 2, its producer ПN 1.
    EXPECT_NE(s.find("<Оборот ПN=\"2\" П000000000003=\"401\">\n\t\t\t\t<СведПроизвИмпортер ПN=\"1\" ИдПроизвИмп=\"5\">"),
              std::string::npos);
    // The "П" of ПN is Cyrillic, the "N" Latin.
    EXPECT_NE(s.find("\xD0\x9F" "N=\"1\""), std::string::npos);
}

TEST(DeclXmlWriter, MovementColumnsPerForm) {
    auto movement = [](bool f11) {
        xml::Document d = Reparse(BuildDeclXml(Input(f11)));
        xml::Node m = d.Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Child("СведПроизвИмпортер").Child(
            "Движение");
        std::string s = m.Attr("ПN");
        // The names run from П100000000006 to П100000000020. П takes two bytes in UTF-8, so a name
        // needs 14 bytes plus the terminator and fits the buffer.
        for (int i = 6; i <= 20; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "П1000000000%02d", i);
            s += " " + m.Attr(name);
        }
        return s;
    };
    // opening 1.5, receipts 2.25, sales 1, to supplier 0.1, from buyers 0.2, write-off 0.05,
    // in 0.3, out 0.4; closing 1.5+2.25-1-0.1+0.2-0.05+0.3-0.4 = 2.7
    EXPECT_EQ(movement(true),
              "1 1.50000 0.00000 2.25000 2.25000 0.20000 0.00000 0.30000 2.75000 1.00000 0.05000 0.10000 0.40000 1.55000 "
              "2.70000 0.00000");
    // Form 12 has one more zero column before the receipts total, which moves everything after it
    // by one: the closing balance is column 20 here and 19 on form 11.
    EXPECT_EQ(movement(false),
              "1 1.50000 0.00000 2.25000 0.00000 2.25000 0.20000 0.00000 0.30000 2.75000 1.00000 0.05000 0.10000 0.40000 "
              "1.55000 2.70000");
    // A group without a movement record is written with zeros.
    xml::Document d = Reparse(BuildDeclXml(Input(true)));
    xml::Node m = d.Root().Child("Документ").Children("ОбъемОборота")[1].Child("Оборот").Child("СведПроизвИмпортер").Child(
        "Движение");
    EXPECT_EQ(m.Attr("П100000000019"), "0.00000");
}

TEST(DeclXmlWriter, VolumeFormat) {
    // Halves round away from zero by their decimal value: 0.000005 gives 0.00001 and 1.234565
    // gives 1.23457, although binary cannot hold either exactly. A negative that rounds to nothing
    // loses its sign.
    const std::pair<long double, const char*> cases[] = {
        {1.5L, "1.50000"},       {0, "0.00000"},          {-0.0L, "0.00000"},         {-0.000001L, "0.00000"},
        {-1.25L, "-1.25000"},    {12.3L, "12.30000"},     {1234567.123456L, "1234567.12346"},
        {0.000004L, "0.00000"},  {1e-20L, "0.00000"},      {0.000005L, "0.00001"},     {-0.000005L, "-0.00001"},
        {2.675L, "2.67500"},     {1.234565L, "1.23457"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(FormatDeclVolume(v), text) << static_cast<double>(v);
    // A closing balance that the arithmetic leaves as a tiny negative is not "-0.00000".
    TDeclXmlInput in = Input(true);
    TDvizenie mv;
    mv.ost0 = 0.1L;
    mv.prih = 0.2L;
    mv.rash = 0.3L;
    in.Divisions[0].Kinds[0].Producers[0].MoveDal = mv;
    EXPECT_EQ(SaveUtf8(BuildDeclXml(in)).find("-0.00000"), std::string::npos);
}

TEST(DeclXmlWriter, FileNameRule) {
    const std::string guid = "{1a2b3c4d-0000-1111-2222-abcdefabcdef}";
    // The part 031 is a zero, period code 3 for quarter 1, and the last digit of 2021; quarter 4
    // of 2020 gives 000. The GUID loses its braces and is put in upper case.
    EXPECT_EQ(DeclXmlFileName("/out", true, "7701234567", 1, 2021, EncodeDate(2021, 4, 15), guid),
              "/out/07_7701234567_031_15042021_1A2B3C4D-0000-1111-2222-ABCDEFABCDEF.xml");
    // The folder already ends in a slash, and no second one may be added.
    EXPECT_EQ(DeclXmlFileName("/out/", false, "770123456789", 4, 2020, EncodeDate(2020, 12, 31), guid),
              "/out/08_770123456789_000_31122020_1A2B3C4D-0000-1111-2222-ABCDEFABCDEF.xml");
    const std::regex rule("07_[0-9]{10,12}_0[3690][0-9]_[0-9]{8}_[0-9A-F-]{36}\\.xml");
    // An empty folder must give the bare name: regex_match() compares the whole string, so a
    // leading slash would fail.
    EXPECT_TRUE(std::regex_match(DeclXmlFileName("", true, "7701234567", 3, 2019, EncodeDate(2019, 9, 30), guid), rule));

    // The date is today in the current working year, else the quarter's last day of the working year.
    EXPECT_EQ(DeclFileDate(EncodeDateTime(2021, 4, 15, 13, 5, 0), 2021, 1), EncodeDate(2021, 4, 15));
    EXPECT_EQ(DeclFileDate(EncodeDate(2022, 2, 1), 2021, 4), EncodeDate(2021, 12, 31));
    EXPECT_EQ(DeclFileDate(EncodeDate(2022, 2, 1), 2021, 2), EncodeDate(2021, 6, 30));
}

TEST(DeclXmlWriter, TextsOutsideWindows1251StayInValuesOnly) {
    TDeclXmlInput in = Input(true);
    // The ✓ has no code in windows-1251, yet the saved file must stay valid in that encoding and
    // give the character back when parsed, so it cannot be dropped or replaced by a question mark.
    in.forg.SelfName = "ООО Ромашка™ ✓";
    dh::test::TempDir dir;
    xml::Document d = BuildDeclXml(in);
    ASSERT_TRUE(d.SaveFile(dir / "d.xml"));
    EXPECT_EQ(RunCommand("iconv -f cp1251 -t utf-8 '" + (dir / "d.xml") + "' > /dev/null 2>&1"), 0);
    auto back = xml::Document::ParseFile(dir / "d.xml");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Root().Child("Документ").Child("Организация").Child("Реквизиты").Attr("Наим"), "ООО Ромашка™ ✓");
    std::string sErr;
    EXPECT_TRUE(FindErrXSD(dir / "d.xml", true, sErr)) << sErr;
}
