/*
 * Tests the import of declaration XML files of forms 6, 11 and 12, from single fault checks up to
 * whole files. The reader tests write a small fixture into the test database's folder, read its
 * organization and saler where needed, then read its rows and compare the rows, the stored
 * reference records and the fault lines. A fault in one delivery costs only that row and the
 * reader still returns 0, while a file refused as a whole returns 1 and gives no rows. Fault lines
 * gather in the program state's SLErrXML, so some tests clear it just before reading rows.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Checks.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "tests/references/RefTestDb.h"
#include "transfer/ImportChecks.h"
#include "transfer/XmlReaders.h"
#include "tests/transfer/Utf16Xml.h"

using namespace dh;

namespace {

// Writes the UTF-8 body as a windows-1251 file with its declaration.
// The declaration takes line 1, so a fixture's line n is line n + 1 of the file.
std::string WriteXml(const test::RefOrg& o, const std::string& name, const std::string& body) {
    const std::string path = o.st.PathDataBase + "/" + name;
    // The stream is local, so the file is closed by the time the caller gets the path and can read
    // it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body);
    return path;
}


// Joins the collected fault lines into one text, so that a test can search it for a line and also
// print it when an expectation fails.
std::string Errs(const TProgramState& st) {
    std::string s;
    for (int i = 0; i < st.SLErrXML->Count(); ++i) s += st.SLErrXML->Strings(i) + "\n";
    return s;
}

const char* kForm11 = R"(<Файл>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="ООО Завод" П000000000005="1234567894" П000000000006="123456789"/>
<ПроизводителиИмпортеры ИДПроизвИмп="2" П000000000004="Завод Два" П000000000005="234567894"/>
<Поставщики П000000000007="ООО Опт">
<ЮЛ П000000000009="7701234560" П000000000010="770101001"/>
</Поставщики>
</Справочники>
<Документ>
<Организация>
<Реквизиты ИННЮЛ="7701234560"/>
</Организация>
<ОбъемОборота НаличиеОборота="true" КППЮЛ="770101001">
<Оборот>
<СведПроизвИмпорт ИдПроизвИмп="1">
<Поставщик>
<Продукция П200000000013="03.01.2026" П200000000014="Н-0" П200000000015="" П200000000016="2"/>
</Поставщик>
</СведПроизвИмпорт>
</Оборот>
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="1">
<Поставщик>
<Продукция П200000000013="01.02.2026" П200000000014="Н-1" П200000000015="ТД-1" П200000000016="1.5"/>
<Продукция П200000000013="02.02.2026" П200000000014="Н-2" П200000000015="" П200000000016="0"/>
<Продукция П200000000013="31.02.2026" П200000000014="Н-3" П200000000015="" П200000000016="1"/>
</Поставщик>
</СведПроизвИмпорт>
<СведПроизвИмпорт ИдПроизвИмп="2">
<Поставщик>
<Продукция П200000000013="05.02.2026" П200000000014="Н-4" П200000000015="" П200000000016="3"/>
</Поставщик>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
<ОбъемОборота НаличиеОборота="TRUE" КППЮЛ="770102001"/>
</Документ>
</Файл>
)";

// Gives each reader test its own reference and an empty row list. The list of kinds is loaded in
// the constructor, so it is there before a reader runs.
struct Fixture {
    test::RefOrg o;
    TRowList rows{true};
    Fixture() { FillFNSCodeList(o.st); }
};

} // namespace

TEST(ImportChecks, FaultLinesOfProducersSalersAndRows) {
    struct Case {
        const char* inn;
        const char* kpp;
        const char* expected;
    };
    // An empty field gives only the "empty" line and a wrong length only the length line, with no
    // checksum line added. The checksum of 1234567894: the weights 2, 4, 10, 3, 5, 9, 4, 6, 8 over
    // the first nine digits sum to 279, and 279 mod 11 is 4, the last digit. 1234567890 ends in 0
    // and therefore fails, unless its KPP is 999999999.
    const Case producers[] = {
        {"", "", "строка 5 ИНН ПРОИЗВОДИТЕЛЯ не может быть пустым\nстрока 5 КПП ПРОИЗВОДИТЕЛЯ не может быть пустым\n"},
        {"12345", "123456789", "строка 5 ИНН ПРОИЗВОДИТЕЛЯ не равно 10 или 12символов\n"},
        {"1234567890", "12345", "строка 5 Не правильный ИНН ПРОИЗВОДИТЕЛЯ (чек-сумма)\nстрока 5 КПП ПРОИЗВОДИТЕЛЯ не равно 9 символов\n"},
        {"1234567890", "999999999", ""},  // restored INN with its placeholder KPP
        {"1234567894", "123456789", ""},
    };
    for (const auto& c : producers) {
        TStringList errors;
        TProducer p;
        p.pInn = c.inn;
        p.pKpp = c.kpp;
        CheckXmlProducer(errors, p, 5);
        std::string got;
        for (int i = 0; i < errors.Count(); ++i) got += errors.Strings(i) + "\n";
        EXPECT_EQ(got, c.expected) << c.inn << "/" << c.kpp;
    }

    // A bad checksum and no KPP: two lines; the same fault at the same line only once.
    TStringList errors;
    TSaler s;
    s.sInn = "1234567890";
    CheckXmlSaler(errors, s, 7);
    CheckXmlSaler(errors, s, 7);
    ASSERT_GE(errors.Count(), 2);
    EXPECT_EQ(errors.Strings(0), "строка 7 Не правильный ИНН ПОСТАВЩИКА (чек-сумма)");
    EXPECT_EQ(errors.Strings(1), "строка 7 КПП ПОСТАВЩИКА не может быть пустым");
    EXPECT_EQ(errors.Count(), 3);  // the second call repeats only the KPP line

    // Asked through the list's index of lines, a fault is added once however many times it
    // is met, also after lines added to the list beside the checks, and a list emptied and
    // filled again under the index is read afresh.
    {
        TStringList list;
        TXmlFaults faults(list);
        TProducer p;
        p.pInn = "1234567890";
        p.pKpp = "123456789";
        const std::string bad = "строка 4 Не правильный ИНН ПРОИЗВОДИТЕЛЯ (чек-сумма)";
        CheckXmlProducer(faults, p, 4);
        CheckXmlProducer(faults, p, 4);
        list.Add("строка 5 something else");
        CheckXmlProducer(faults, p, 4);
        CheckXmlProducer(faults, p, 5);
        CheckXmlSaler(faults, s, 7);
        CheckXmlSaler(faults, s, 7);
        std::string got;
        for (int i = 0; i < list.Count(); ++i) got += list.Strings(i) + "\n";
        EXPECT_EQ(got, bad + "\nстрока 5 something else\nстрока 5 Не правильный ИНН ПРОИЗВОДИТЕЛЯ (чек-сумма)\n"
                             "строка 7 Не правильный ИНН ПОСТАВЩИКА (чек-сумма)\nстрока 7 КПП ПОСТАВЩИКА не может быть "
                             "пустым\nстрока 7 КПП ПОСТАВЩИКА не может быть пустым\n");
        // Emptied, then as many other lines as before: the old lines are forgotten.
        const int before = list.Count();
        list.Clear();
        for (int i = 0; i < before; ++i) list.Add("строка 9 other " + std::to_string(i));
        CheckXmlProducer(faults, p, 4);
        EXPECT_EQ(list.Strings(list.Count() - 1), bad);
        // The list shrank: the same.
        list.Clear();
        CheckXmlProducer(faults, p, 4);
        EXPECT_EQ(list.Count(), 1);
    }

    TStringList rowErrors;
    TDeclaration row;
    // An untouched row has no invoice number, no amount and no valid date, and gets one line for
    // each, in this order. The exact count also fixes that nothing else is reported here.
    CheckXmlRow(rowErrors, row, 9);
    ASSERT_EQ(rowErrors.Count(), 3);
    EXPECT_EQ(rowErrors.Strings(0), "строка 9 Отсутствует обязательное поле НОМЕР НАКЛАДНОЙ");
    EXPECT_EQ(rowErrors.Strings(1), "строка 9 Значение КОЛ-ВО ДЕКАЛИТРОВ не может быть пустым или равным 0");
    EXPECT_EQ(rowErrors.Strings(2), "строка 9 Неверный формат ДАТЫ НАКЛАДНОЙ");

    // The result counts from one, and the tabs before the element do not prevent a match. The
    // element has to match with its attributes: "<b/>" is not taken for it. A text that is not
    // found gives -1.
    EXPECT_EQ(FindXmlLine({"<a>", "\t\t<b x=\"1\">", "<b/>"}, "<b x=\"1\">"), 2);
    EXPECT_EQ(FindXmlLine({"<a>"}, "<c>"), -1);
}

TEST(XmlReaders, Form11RowsPlaceholdersAndFaults) {
    Fixture f;
    const std::string path = WriteXml(f.o, "f11.xml", kForm11);

    std::string inn, kpp;
    // The second ОбъемОборота is marked "TRUE" and still counts as one with turnover, so the
    // letter case of the flag does not matter.
    EXPECT_TRUE(ReadXmlOrg(11, path, inn, kpp));
    EXPECT_EQ(inn, "7701234560");
    EXPECT_EQ(kpp, "770102001");  // the last block with turnover

    TSaler saler;
    EXPECT_TRUE(ReadXmlSaler(f.o.st, f.o.Ref(), 11, path, saler));
    EXPECT_EQ(saler.sInn, "7701234560");
    EXPECT_EQ(saler.sKpp, "770101001");
    EXPECT_EQ(saler.sName, "ООО Опт");

    // Drops whatever the earlier reads reported, so the faults examined below come from the row
    // reader alone.
    f.o.st.SLErrXML->Clear();
    ASSERT_EQ(ReadXmlForm11(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler, 0), 0);
    ASSERT_EQ(f.rows.Count(), 2);  // Н-1 and Н-4; the others are faulty

    const TDeclaration& a = f.rows.Objects(0)->Data;
    EXPECT_EQ(a.DeclNum, "Н-1");
    EXPECT_EQ(a.TM, "ТД-1");
    // The file gives the volume in decalitres and Amount holds ten times that: 1.5 becomes 15.0,
    // while Vol keeps 1.5.
    EXPECT_EQ(static_cast<double>(a.Amount), 15.0);
    EXPECT_EQ(static_cast<double>(a.Vol), 1.5);
    EXPECT_EQ(a.TypeDecl, 1);
    EXPECT_EQ(a.SelfKpp, "770101001");
    EXPECT_EQ(DateToStr(a.DeclDate), "01.02.2026");
    EXPECT_EQ(a.product->FNSCode, "200");
    EXPECT_EQ(a.product->prod.pInn, "1234567894");
    EXPECT_EQ(a.sal->sInn, "7701234560");
    EXPECT_EQ(a.product->EAN13, GenEan13("27", "1234567894", "123456789", "200"));
    EXPECT_EQ(f.rows.Strings(0), a.product->EAN13.str());

    // The nine-digit INN comes back as a valid ten-digit one with the placeholder KPP.
    const TDeclaration& b = f.rows.Objects(1)->Data;
    EXPECT_EQ(b.product->prod.pKpp, "999999999");
    EXPECT_EQ(b.product->prod.pInn.size(), 10u);
    EXPECT_TRUE(CheckInn10(b.product->prod.pInn));
    // One product for each of the two producers, both of kind 200. The faulty deliveries of the
    // first producer added none.
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Production"), "2");
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer WHERE KPP='999999999'"), "1");

    const std::string errs = Errs(f.o.st);
    EXPECT_NE(errs.find("строка 15 Отсутствует обязательное поле КОД АЛКОГОЛЬНОЙ ПРОДУКЦИИ"), std::string::npos) << errs;
    EXPECT_NE(errs.find("строка 26 Значение КОЛ-ВО ДЕКАЛИТРОВ не может быть пустым или равным 0"), std::string::npos) << errs;
    EXPECT_NE(errs.find("строка 27 Неверный формат ДАТЫ НАКЛАДНОЙ"), std::string::npos) << errs;
}

TEST(XmlReaders, Form11ProducerWithLegalPartFailsTheFile) {
    Fixture f;
    std::string body = kForm11;
    body.replace(body.find("П000000000006=\"123456789\"/>"), 27, "П000000000006=\"123456789\"><ЮЛ/></ПроизводителиИмпортеры>");
    const std::string path = WriteXml(f.o, "f11ul.xml", body);
    TSaler saler;
    // A fault in the producer's reference entry refuses the whole file, although two of its
    // deliveries are good. This differs from faults in single deliveries, where the result stays
    // 0.
    EXPECT_EQ(ReadXmlForm11(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler, 0), 1);
    EXPECT_EQ(f.rows.Count(), 0);
}

TEST(XmlReaders, Form12DivisionsSuppliersAndProducerWithoutLegalPart) {
    Fixture f;
    const std::string path = WriteXml(f.o, "f12.xml", R"(<Файл>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="Пивзавод"/>
<Поставщики ИдПостав="5" П000000000007="ООО Опт">
<ЮЛ П000000000009="7701234560" П000000000010="770101001"/>
</Поставщики>
<Поставщики ИдПостав="6" П000000000007="Без КПП">
<ЮЛ П000000000009="7701234560"/>
</Поставщики>
</Справочники>
<Документ>
<Организация><Реквизиты><ЮЛ ИННЮЛ="7701234560"/></Реквизиты></Организация>
<ОбъемОборота НаличиеОборота="TRUE" КППЮЛ="770101001">
<Оборот П000000000003="500">
<СведПроизвИмпорт ИдПроизвИмп="1">
<Движение/>
<Поставщик ИдПоставщика="5">
<Продукция П200000000013="01.02.2026" П200000000014="А1" П200000000015="" П200000000016="2"/>
</Поставщик>
<Поставщик ИдПоставщика="6">
<Продукция П200000000013="01.02.2026" П200000000014="А2" П200000000015="" П200000000016="2"/>
</Поставщик>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
<ОбъемОборота НаличиеОборота="false" КППЮЛ="770103001"/>
<ОбъемОборота НаличиеОборота="true" КППЮЛ="770102001">
<Оборот П000000000003="500">
<СведПроизвИмпорт ИдПроизвИмп="1">
<Поставщик ИдПоставщика="5">
<Продукция П200000000013="02.02.2026" П200000000014="Б1" П200000000015="" П200000000016="1"/>
</Поставщик>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
</Документ>
</Файл>
)");
    std::string inn, kpp;
    EXPECT_TRUE(ReadXmlOrg(12, path, inn, kpp));
    EXPECT_EQ(inn, "7701234560");

    ASSERT_EQ(ReadXmlForm12(f.o.st, f.rows, path, f.o.Ref(), "", 0), 0);
    ASSERT_EQ(f.rows.Count(), 2);
    // SelfKpp is taken from the КППЮЛ of the ОбъемОборота around the delivery, so one file can
    // give rows for several divisions.
    EXPECT_EQ(f.rows.Objects(0)->Data.SelfKpp, "770101001");
    EXPECT_EQ(f.rows.Objects(1)->Data.SelfKpp, "770102001");
    // The producer entry carries neither INN nor KPP. In form 12 this is no fault: both are filled
    // with sevens and the row is kept.
    EXPECT_EQ(f.rows.Objects(0)->Data.product->prod.pInn, "7777777777");
    EXPECT_EQ(f.rows.Objects(0)->Data.product->prod.pKpp, "777777777");
    EXPECT_EQ(f.rows.Objects(0)->Data.sal->sKpp, "770101001");
    EXPECT_EQ(f.rows.Objects(0)->Data.sal->sName, "ООО Опт");
    EXPECT_NE(Errs(f.o.st).find("строка 8 КПП ПОСТАВЩИКА не может быть пустым"), std::string::npos) << Errs(f.o.st);
}

TEST(XmlReaders, Form6ReadsNumericProducerIdsAndDropsTwelveDigitKpp) {
    Fixture f;
    // The first block refers to producer "01" while the reference says "1", so the ids must be
    // compared as numbers for W-1 to find its producer. Producer 2 has a twelve-digit INN; its KPP
    // is dropped, which then counts as empty and costs the row W-2.
    const std::string path = WriteXml(f.o, "f6.xml", R"(<Файл>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="ООО Завод" П000000000005="1234567894" П000000000006="123456789"/>
<ПроизводителиИмпортеры ИДПроизвИмп="2" П000000000004="ИП" П000000000005="500100732259" П000000000006="123456789"/>
<Контрагенты><Резидент><ЮЛ П000000000009="7701234560" П000000000010="770101001"/></Резидент></Контрагенты>
</Справочники>
<Документ>
<Организация><Реквизиты ИННЮЛ="1234567894" НаимЮЛ="ООО Оптторг"/></Организация>
<ОбъемОборота НаличиеПоставки="true" КППЮЛ="123456789">
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="01">
<Получатель>
<Поставка П000000000018="10.02.2026" П000000000019="W-1" П000000000020="" П000000000021="4"/>
</Получатель>
</СведПроизвИмпорт>
<СведПроизвИмпорт ИдПроизвИмп="2">
<Получатель>
<Поставка П000000000018="10.02.2026" П000000000019="W-2" П000000000020="" П000000000021="4"/>
</Получатель>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
</Документ>
</Файл>
)");
    std::string inn, kpp;
    EXPECT_TRUE(ReadXmlOrg(6, path, inn, kpp));
    // The roles are turned round compared with form 11: the organization comes from Контрагенты,
    // and the saler gets the INN and KPP that stand in Организация and ОбъемОборота.
    EXPECT_EQ(inn + "/" + kpp, "7701234560/770101001");
    TSaler saler;
    ReadXmlSaler(f.o.st, f.o.Ref(), 6, path, saler);
    EXPECT_EQ(saler.sInn + "/" + saler.sKpp, "1234567894/123456789");

    ASSERT_EQ(ReadXmlForm6(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler), 0);
    ASSERT_EQ(f.rows.Count(), 1);
    EXPECT_EQ(f.rows.Objects(0)->Data.DeclNum, "W-1");
    EXPECT_EQ(static_cast<double>(f.rows.Objects(0)->Data.Amount), 40.0);
    EXPECT_NE(Errs(f.o.st).find("строка 5 КПП ПРОИЗВОДИТЕЛЯ не может быть пустым"), std::string::npos) << Errs(f.o.st);
}

TEST(XmlReaders, BrokenOrTypedFilesGiveNoRows) {
    Fixture f;
    const std::string broken = WriteXml(f.o, "broken.xml", "<Файл><Справочники></Файл>");
    const std::string typed = WriteXml(f.o, "typed.xml",
                                       "<!DOCTYPE Файл [<!ENTITY e \"x\">]>\n" + std::string(kForm11));
    // In UTF-16 the bytes of "<!DOCTYPE" do not occur; the parser still sees the type.
    const std::string typed16 = WriteUtf16Xml(f.o, "typed16.xml",
                                              "<!DOCTYPE Файл [<!ENTITY e \"x\">]>\n" + std::string(kForm11));
    // The four paths fail for different reasons: tags that do not match, a document type in
    // windows-1251, the same in UTF-16, and a file that does not exist. The readers must answer
    // all of them alike.
    for (const std::string& path : {broken, typed, typed16, std::string("/nonexistent/none.xml")}) {
        TSaler saler;
        EXPECT_EQ(ReadXmlForm11(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler, 0), 1) << path;
        EXPECT_EQ(ReadXmlForm12(f.o.st, f.rows, path, f.o.Ref(), "770101001", 0), 1) << path;
        EXPECT_EQ(ReadXmlForm6(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler), 1) << path;
        std::string inn, kpp;
        EXPECT_FALSE(ReadXmlOrg(11, path, inn, kpp)) << path;
        // The result is true even though nothing could be read, so a caller has to look at sInn to
        // learn whether a saler was found.
        EXPECT_TRUE(ReadXmlSaler(f.o.st, f.o.Ref(), 11, path, saler));
        EXPECT_TRUE(saler.sInn.empty());
    }
    EXPECT_EQ(f.rows.Count(), 0);
    // The reference is shared by all the paths above, so a zero here shows that refused files
    // leave no placeholder products behind.
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Production"), "0");
    // The same file in UTF-16 without the document type reads.
    TSaler saler;
    // Counterpart to typed16: it shows that the document type caused the refusal there and not the
    // encoding.
    EXPECT_EQ(ReadXmlForm11(f.o.st, f.rows, WriteUtf16Xml(f.o, "plain16.xml", kForm11), f.o.Ref(), "770101001",
                            saler, 0),
              0);
    EXPECT_GT(f.rows.Count(), 0);
}

// A delivery's date is read as day, month and year at their places whatever stands between
// them; a date whose parts are not there is a fault and its line gives no row.
TEST(XmlReaders, DeliveryDatesAreReadByTheirPlaces) {
    // Day and month take two characters each, so "1.2.2026" fails although a person could read it.
    // A two-digit year is taken as 20xx: "01/02/26" gives 01.02.2026. Text after the year is
    // ignored, as with the time. "31.02.2026" has its parts in place but names no real day.
    const struct {
        const char* date;
        const char* row;  // the row's date, empty for none
    } cases[] = {
        {"01.02.2026", "01.02.2026"}, {"01-02-2026", "01.02.2026"},          {"01/02/26", "01.02.2026"},
        {"01.02.2026T10:00:00", "01.02.2026"}, {"1.2.2026", ""},           {"01.02", ""},
        {"01.02.", ""},               {"0", ""},                           {"31.02.2026", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // A new fixture for each case keeps rows and stored products of one date from changing the
        // counts of the next.
        Fixture f;
        std::string body = kForm11;
        const std::string first = "П200000000013=\"01.02.2026\"";
        // Only the first match is replaced, and that is Н-1, since Н-0 has another date. The other
        // deliveries keep theirs.
        body.replace(body.find(first), first.size(), "П200000000013=\"" + std::string(c.date) + "\"");
        const std::string path = WriteXml(f.o, "dates.xml", body);
        TSaler saler;
        ASSERT_TRUE(ReadXmlSaler(f.o.st, f.o.Ref(), 11, path, saler));
        f.o.st.SLErrXML->Clear();
        ASSERT_EQ(ReadXmlForm11(f.o.st, f.rows, path, f.o.Ref(), "770101001", saler, 0), 0);
        // Н-4 gives a row in each case, so the count is 2 when the changed date was accepted and 1
        // when not. If accepted, Н-1 is row 0, because it stands before Н-4.
        const bool taken = f.rows.Count() == 2;
        EXPECT_EQ(taken, *c.row != '\0') << Errs(f.o.st);
        if (taken) EXPECT_EQ(DateToStr(f.rows.Objects(0)->Data.DeclDate), c.row);
        EXPECT_EQ(Errs(f.o.st).find("строка 25 Неверный формат ДАТЫ НАКЛАДНОЙ") != std::string::npos, !taken)
            << Errs(f.o.st);
    }
}
