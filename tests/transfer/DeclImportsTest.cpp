#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/OrgSettingsStore.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "tests/references/RefTestDb.h"
#include "tests/support/Crash.h"
#include "tests/support/FakePorts.h"
#include "transfer/DeclImports.h"
#include "tests/transfer/Utf16Xml.h"

using namespace dh;

namespace {

std::string WriteXml(const test::RefOrg& o, const std::string& name, const std::string& body) {
    const std::string path = o.st.PathDataBase + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body);
    return path;
}


struct Fixture {
    test::RefOrg o;
    Fixture() {
        FillFNSCodeList(o.st);
        o.st.CurOrg.Kpp0 = "770101001";
        o.st.CurKvart = 2;
        o.st.CurYear = 2026;
        o.st.CurDBeg = Kvart_Beg(2, 2026);
        o.st.CurDEnd = Kvart_End(2, 2026);
    }
    std::string Rows(const std::string& sql) { return o.Rows(o.Main(), sql); }
    int Count() { return std::stoi(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration")); }
};

// Form 11, first quarter 2026, two divisions; the producer entry 3 is in no block.
const char* kOst11 = R"(<Файл>
<ФормаОтч НомФорм="11" ПризПериодОтч="3" ГодПериодОтч="2026"/>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="ООО Завод" П000000000005="1234567894" П000000000006="123456789"/>
<ПроизводителиИмпортеры ИДПроизвИмп="2" П000000000004="Завод Два" П000000000005="7701234560" П000000000006="770101001"/>
</Справочники>
<Документ>
<Организация><Реквизиты КППЮЛ="770101001"/></Организация>
<ОбъемОборота НаличиеОборота="true" КППЮЛ="770101001">
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="1">
<Движение П100000000020="12.5"/>
<Движение П100000000020="0"/>
<Движение П100000000020="1,5"/>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
<ОбъемОборота НаличиеОборота="1" КППЮЛ="770102001">
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="2">
<Движение П100000000020="-2"/>
</СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
<ОбъемОборота НаличиеОборота="false" КППЮЛ="770103001">
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="1"><Движение П100000000020="7"/></СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
%LAST%
</Документ>
</Файл>
)";

std::string Ost11(const std::string& last = "") {
    std::string s = kOst11;
    s.replace(s.find("%LAST%"), 6, last);
    return s;
}

} // namespace

TEST(ImportOstFile, EachDivisionsBalancesGoToItsOwnKpp) {
    Fixture f;
    const TDeclImportResult r = ImportOstFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "o.xml", Ost11()));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Rows, 3);
    // 12.5 dal of 1-litre units is 125 pieces, dated on the declared quarter's last day.
    EXPECT_EQ(f.Rows("SELECT SelfKPP, DeclType, Amount, DeclNumber, DeclDate, ReportDate, SalerINN FROM "
                     "Declaration ORDER BY PK"),
              "770101001|1|125|остаток|2026-03-31 00:00:00|2026-06-30 00:00:00|1234567894\n"
              "770101001|1|15|остаток|2026-03-31 00:00:00|2026-06-30 00:00:00|1234567894\n"
              "770102001|1|-20|остаток|2026-03-31 00:00:00|2026-06-30 00:00:00|1234567894\n");
    // The placeholder products and their producers are in the reference book.
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer WHERE INN IN ('1234567894', '7701234560')"), "2");
    ASSERT_EQ(f.o.st.SLAllDecl->Count(), 3);
    EXPECT_EQ(f.o.st.SLAllDecl->Objects(2)->Data.SelfKpp.str(), "770102001");
}

TEST(ImportOstFile, SoleTraderFilesEveryRowUnderTheMainKpp) {
    Fixture f;
    // The databases stay open under the INN they were made with.
    db::Database& main = f.o.Main();
    db::Database& ref = f.o.Ref();
    f.o.st.CurOrg.Inn = "770123456789";
    const TDeclImportResult r = ImportOstFile(f.o.st, main, ref, WriteXml(f.o, "o.xml", Ost11()));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(f.Rows("SELECT DISTINCT SelfKPP FROM Declaration"), "770101001\n");
}

TEST(ImportOstFile, AFaultAnywhereStoresNothing) {
    struct Case {
        const char* last;     // the block appended after the good ones
        const char* message;  // a part of the error
    };
    const Case cases[] = {
        // A block whose producer the file does not list.
        {R"(<ОбъемОборота НаличиеОборота="true" КППЮЛ="770101001"><Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="9"><Движение П100000000020="1"/></СведПроизвИмпорт></Оборот></ОбъемОборота>)",
         "Производитель с кодом \"9\""},
        // The last block lacks its balance attribute.
        {R"(<ОбъемОборота НаличиеОборота="true" КППЮЛ="770101001"><Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="1"><Движение/></СведПроизвИмпорт></Оборот></ОбъемОборота>)",
         "обязательного"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const int producers = std::stoi(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer"));
        const TDeclImportResult r =
            ImportOstFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "o.xml", Ost11(c.last)));
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find(c.message), std::string::npos) << r.Error;
        EXPECT_EQ(f.Count(), 0);
        EXPECT_EQ(std::stoi(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer")), producers);
        EXPECT_EQ(f.o.st.SLAllDecl->Count(), 0);
    }
}

TEST(ImportOstFile, UnreadableHeadersAreRefused) {
    const char* bodies[] = {
        "<Файл><ФормаОтч НомФорм=\"11\" ПризПериодОтч=\"5\" ГодПериодОтч=\"2026\"/><Документ/></Файл>",
        "<Файл><ФормаОтч НомФорм=\"6\" ПризПериодОтч=\"3\" ГодПериодОтч=\"2026\"/><Документ/></Файл>",
        "<Файл><Документ/></Файл>",
        "not xml",
    };
    for (const char* b : bodies) {
        Fixture f;
        const TDeclImportResult r = ImportOstFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "o.xml", b));
        EXPECT_FALSE(r.Ok) << b;
        EXPECT_FALSE(r.Error.empty());
    }
}

// A document type is refused however the file is encoded: in UTF-16 the bytes of
// "<!DOCTYPE" never occur, and an entity standing for a balance must not be imported.
TEST(ImportOstFile, DocumentTypesAreRefusedInEveryEncoding) {
    std::string typed = Ost11();
    typed.replace(typed.find("\"12.5\""), 6, "\"&v;\"");
    typed = "<!DOCTYPE Файл [<!ENTITY v \"12.5\">]>\n" + typed;
    for (bool utf16 : {false, true}) {
        Fixture f;
        const std::string path =
            utf16 ? WriteUtf16Xml(f.o, "typed.xml", typed) : WriteXml(f.o, "typed.xml", typed);
        const TDeclImportResult r = ImportOstFile(f.o.st, f.o.Main(), f.o.Ref(), path);
        EXPECT_FALSE(r.Ok) << utf16;
        EXPECT_EQ(r.Error, "Файл содержит описание типа документа и не загружается") << utf16;
        EXPECT_EQ(f.Count(), 0) << utf16;
        const TDeclImportResult d = ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), path, true, false, nullptr);
        EXPECT_FALSE(d.Ok) << utf16;
        EXPECT_EQ(d.Error, r.Error) << utf16;
        EXPECT_EQ(f.Count(), 0) << utf16;
    }
    // The same file in UTF-16 without the document type reads.
    Fixture f;
    const TDeclImportResult r = ImportOstFile(f.o.st, f.o.Main(), f.o.Ref(), WriteUtf16Xml(f.o, "o.xml", Ost11()));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Rows, 3);
}

namespace {

// Form 11 of the third quarter 2025 with producers of 8, 9 and 10 INN characters, one
// supplier named like the opening balances, one supplier that is not listed.
const char* kData11 = R"(<Файл>
<ФормаОтч НомФорм="11" ПризПериодОтч="9" ГодПериодОтч="2025"/>
<Справочники>
<ПроизводителиИмпортеры ИДПроизвИмп="1" П000000000004="Восемь" П000000000005="12345678"/>
<ПроизводителиИмпортеры ИДПроизвИмп="2" П000000000004="Девять" П000000000005="123456789"/>
<ПроизводителиИмпортеры ИДПроизвИмп="3" П000000000004="Десять" П000000000005="1234567894" П000000000006="123456789"/>
<Поставщики ИдПостав="10" П000000000007="ООО Опт">
<ЮЛ П000000000009="7701234560" П000000000010="770101001"/>
<Лицензии><Лицензия ИдЛицензии="5" П000000000011="АБ 123456" П000000000012="01.01.2025" П000000000013="31.12.2027" П000000000014="ФСРАР"/></Лицензии>
</Поставщики>
<Поставщики ИдПостав="11" П000000000007="остаток на начало периода">
<ЮЛ П000000000009="1234567894" П000000000010="123400001"/>
</Поставщики>
</Справочники>
<Документ>
<Организация>
<Реквизиты EmailОтпр="org@example.ru">
<АдрОрг><КодСтраны>643</КодСтраны><Индекс></Индекс><Город>Пермь</Город><Улица>Ленина</Улица><Дом>5</Дом></АдрОрг>
</Реквизиты>
<ОтветЛицо><Руководитель><Фамилия>Иванов</Фамилия><Имя>Иван</Имя><Отчество>Иванович</Отчество></Руководитель></ОтветЛицо>
<Деятельность><Лицензируемая><Лицензия СерНомЛиц="А123" ДатаНачЛиц="01.02.2025" ДатаОконЛиц="xx"/></Лицензируемая></Деятельность>
</Организация>
<ОбъемОборота НаличиеОборота="true" КППЮЛ="770102001">
<Оборот П000000000003="200">
<СведПроизвИмпорт ИдПроизвИмп="3">
<Поставщик ИдПоставщика="10">
<Продукция П200000000013="05.08.2025" П200000000014="Н-1" П200000000016="2.5"/>
<Продукция П200000000013="06.08.2025" П200000000014="Н-2" П200000000016="0"/>
</Поставщик>
<Поставщик ИдПоставщика="11"><Продукция П200000000013="07.08.2025" П200000000014="Н-3" П200000000016="9"/></Поставщик>
<Поставщик ИдПоставщика="99"><Продукция П200000000013="07.08.2025" П200000000014="Н-4" П200000000016="9"/></Поставщик>
<Движение П100000000006="4" П100000000019="1.2"/>
</СведПроизвИмпорт>
<СведПроизвИмпорт ИдПроизвИмп="1"><Движение П100000000006="0" П100000000019="0.3"/></СведПроизвИмпорт>
<СведПроизвИмпорт ИдПроизвИмп="2"><Движение П100000000006="1" П100000000019="0"/></СведПроизвИмпорт>
</Оборот>
</ОбъемОборота>
</Документ>
</Файл>
)";

} // namespace

TEST(ImportDataFile, ReferencesReceiptsSalesAndOpeningBalances) {
    Fixture f;
    MemoryOrgSettings settings;
    const TOrganization before = f.o.st.CurOrg;
    const std::string file = WriteXml(f.o, "d.xml", kData11);

    TDeclImportResult r = ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), file, false, false, &settings);
    ASSERT_TRUE(r.Ok) << r.Error;
    // One delivery (volume 0, the excluded and the unlisted supplier skipped), two sales.
    EXPECT_EQ(f.Rows("SELECT SelfKPP, DeclType, Amount, DeclNumber, DeclDate, SalerINN FROM Declaration ORDER BY PK"),
              "770102001|1|25|Н-1|2025-08-05 00:00:00|7701234560\n"
              "770102001|2|12|расход XML|2025-09-30 00:00:00|NULL\n"
              "770102001|2|3|расход XML|2025-09-30 00:00:00|NULL\n");
    // Producers by the length of their INN; the excluded supplier is not stored.
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT KPP FROM Producer WHERE FullName = 'Восемь'"), "888888888");
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT KPP FROM Producer WHERE FullName = 'Девять'"), "999999999");
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT KPP FROM Producer WHERE FullName = 'Десять'"), "123456789");
    EXPECT_EQ(text::Length(f.o.One(f.o.Ref(), "SELECT INN FROM Producer WHERE FullName = 'Восемь'")), 10u);
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Saler WHERE OrgINN = '1234567894'"), "0");
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT ser || '/' || num FROM Saler_license WHERE saler_pk = '7701234560'"),
              "АБ/123456");
    // Without the organisation flag nothing of the requisites moves.
    EXPECT_FALSE(settings.Has("AddressOrg"));
    EXPECT_EQ(f.o.st.CurOrg.Address, before.Address);

    // The opening balances are a second run's "остаток н.п. XML" rows, dated the day before
    // the quarter, with the organisation's requisites taken along.
    r = ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), file, true, true, &settings);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(f.Rows("SELECT SelfKPP, Amount, DeclDate, SalerINN FROM Declaration WHERE DeclNumber = "
                     "'остаток н.п. XML' ORDER BY PK"),
              "770102001|40|2025-06-30 00:00:00|1234567894\n770102001|10|2025-06-30 00:00:00|1234567894\n");
    EXPECT_EQ(settings.Get("AddressOrg"), "643, 614600, Пермь, Ленина, д.5");
    EXPECT_EQ(settings.Get("Address"), "org@example.ru");
    EXPECT_FALSE(settings.Has("NPhone"));
    EXPECT_EQ(f.o.st.CurOrg.NPhone, kDefaultOrgPhone);
    // A missing chief accountant takes the head's names.
    EXPECT_EQ(settings.Get("BuhF"), "Иванов");
    EXPECT_EQ(settings.Get("BuhO"), "Иванович");
    EXPECT_EQ(settings.Get("SerLic"), "А");
    EXPECT_EQ(settings.Get("NumLic"), "123");
    EXPECT_EQ(f.o.st.CurOrg.Lic.EndLic, f.o.st.CurDEnd);  // "xx" does not convert
}

TEST(ImportDataFile, NothingToImportOrAFaultStoresNothing) {
    Fixture f;
    MemoryOrgSettings settings;
    std::string empty = kData11;
    for (const char* a : {"П200000000016=\"2.5\"", "П200000000016=\"9\"", "П100000000019=\"1.2\"",
                          "П100000000019=\"0.3\"", "П100000000006=\"4\"", "П100000000006=\"1\""}) {
        const std::string from = a;
        const std::string to = from.substr(0, from.find('=')) + "=\"0\"";
        for (std::size_t at; (at = empty.find(from)) != std::string::npos;) empty.replace(at, from.size(), to);
    }
    TDeclImportResult r =
        ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "e.xml", empty), true, true, &settings);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(f.Count(), 0);
    // Nothing of the reference part or the requisites stays either.
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer WHERE FullName = 'Десять'"), "0");
    EXPECT_FALSE(settings.Has("AddressOrg"));

    // A delivery date that does not convert in the last block.
    std::string bad = kData11;
    bad.replace(bad.find("06.08.2025"), 10, "31.02.2025");
    const std::string zero = "П200000000016=\"0\"";
    bad.replace(bad.find(zero), zero.size(), "П200000000016=\"1\"");
    r = ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "b.xml", bad), true, false, &settings);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("дата"), std::string::npos) << r.Error;
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f.o.st.SLAllDecl->Count(), 0);
}

TEST(DeclImports, LicenceTextSplit) {
    struct Case {
        const char* text;
        const char* ser;
        const char* num;
    };
    const Case cases[] = {
        {"АБ 123456", "АБ", "123456"},
        {"АБ,123456", "АБ", "123456"},
        {"АБ 12,3456", "АБ 12", "3456"},
        {"123456", "", "123456"},
    };
    for (const Case& c : cases) {
        std::string ser, num;
        SplitLicenceText(c.text, ser, num);
        EXPECT_EQ(ser, c.ser) << c.text;
        EXPECT_EQ(num, c.num) << c.text;
    }
}

TEST(DeclImports, CommandsAskTheLeaveCheckFirstAndMakeARestorePointBeforeWriting) {
    Fixture f;
    test::FakeFileDialogs dialogs;
    std::vector<std::string> steps;
    TDeclImportPorts ports;
    ports.Msg = &f.o.msg;
    ports.Dialogs = &dialogs;
    ports.Bar = &f.o.bar;
    bool leaveOk = true;
    ports.LeaveCheck = [&] {
        steps.push_back("leave");
        return leaveOk;
    };
    ports.MakeRestorePoint = [&] {
        steps.push_back("backup");
        return true;
    };
    const int told = f.o.st.Notice.Subscribe([&](TChange c) {
        if (c == TChange::RegisterRows) steps.push_back("quarter");
    });

    // Cancelling the file dialog changes and shows nothing.
    dialogs.Answers.push_back("");
    ImportOstXML(f.o.st, ports);
    EXPECT_EQ(steps, std::vector<std::string>{"leave"});
    EXPECT_TRUE(f.o.msg.Log.empty());

    steps.clear();
    dialogs.Answers.push_back(WriteXml(f.o, "o.xml", Ost11()));
    ImportOstXML(f.o.st, ports);
    EXPECT_EQ(steps, (std::vector<std::string>{"leave", "backup", "quarter"}));
    EXPECT_EQ(f.o.msg.LastText(), kImportXmlDone);
    EXPECT_EQ(f.Count(), 3);
    EXPECT_FALSE(f.o.bar.Visible);

    // No restore point, no import, and nothing told.
    steps.clear();
    ports.MakeRestorePoint = [] { return false; };
    dialogs.Answers.push_back(WriteXml(f.o, "d.xml", kData11));
    ImportDataXML(f.o.st, ports, true, false);
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(f.o.msg.Log.back().Kind, mkError);
    EXPECT_NE(f.o.msg.LastText().find(kImportXmlFailed), std::string::npos);
    EXPECT_EQ(steps, std::vector<std::string>{"leave"});

    // An editor whose unsaved rows could not be saved: neither command goes on, not even
    // to the file dialog.
    ports.MakeRestorePoint = [&] {
        steps.push_back("backup");
        return true;
    };
    leaveOk = false;
    f.o.msg.Log.clear();
    const std::size_t titles = dialogs.Titles.size();
    for (bool whole : {false, true}) {
        steps.clear();
        dialogs.Answers = {WriteXml(f.o, "o2.xml", Ost11())};
        if (whole)
            ImportDataXML(f.o.st, ports, true, false);
        else
            ImportOstXML(f.o.st, ports);
        EXPECT_EQ(steps, std::vector<std::string>{"leave"}) << whole;
    }
    EXPECT_EQ(dialogs.Titles.size(), titles);
    EXPECT_EQ(f.Count(), 3);
    EXPECT_TRUE(f.o.msg.Log.empty());
    f.o.st.Notice.Unsubscribe(told);
}

namespace {

// Rows, reference producers and the head's surname in the settings file after a run.
struct DataImportState {
    int rows = 0, producers = 0;
    std::string head;
};

// Files of the folder of `prefix` whose names start with its last part.
int FilesNamed(const std::string& prefix) {
    const std::filesystem::path p(prefix);
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(p.filename().string(), 0) == 0) ++n;
    return n;
}

DataImportState ReadDataImportState(Fixture& f, const std::string& ini) {
    DataImportState s;
    EXPECT_TRUE(f.o.Main().IntegrityCheck());
    EXPECT_TRUE(f.o.Ref().IntegrityCheck());
    s.rows = f.Count();
    s.producers = std::stoi(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer"));
    s.head = OrgIniSettings(f.o.st.CurOrg.Inn, ini, ini + ".registry").ReadOrgSetting("RukF", "");
    MainConnection(f.o.st).Close();
    RefConnection(f.o.st).Close();
    return s;
}

} // namespace

// Killed at any moment, the import of a whole declaration leaves, once the next start has
// finished what it finds pending, the old requisites with the old rows or the new ones
// with the new rows.
TEST(ImportDataFile, KilledAtAnyMomentLeavesTheOldOrTheNewState) {
    Fixture f;
    const std::string file = WriteXml(f.o, "d.xml", kData11);
    const std::string ini = f.o.root / "org.ini";
    test::WriteFileBytes(ini, "[Parameters]\r\nRukF=Old\r\n");
    test::UsePlainDatabases(f.o.st);
    const test::FileSnapshot before({f.o.st.FileDataBase, f.o.st.FileRefBase, ini});
    const DataImportState old = ReadDataImportState(f, ini);
    ASSERT_EQ(old.head, "Old");
    DataImportState done;
    test::KillAtSpreadMoments(
        12, [&] { before.Restore(); },
        [&](const std::function<void()>& ready) {
            db::Database& main = f.o.Main();
            db::Database& ref = f.o.Ref();
            OrgIniSettings settings(f.o.st.CurOrg.Inn, ini, ini + ".registry");
            ready();
            const TDeclImportResult r = ImportDataFile(f.o.st, main, ref, file, true, true, &settings);
            if (!r.Ok) throw std::runtime_error(r.Error);
        },
        [&](bool finished) {
            FinishSettingsSwap(ini, [&]() -> std::optional<std::string> {
                return CommittedSettingsSwapToken(f.o.Main());
            });
            const DataImportState s = ReadDataImportState(f, ini);
            if (done.rows == 0) done = s;  // the first run is not killed
            const bool isOld = s.rows == old.rows && s.producers == old.producers && s.head == old.head;
            const bool isNew = s.rows == done.rows && s.producers == done.producers && s.head == done.head;
            EXPECT_TRUE(isOld || isNew) << s.rows << " rows, " << s.producers << " producers, " << s.head;
            EXPECT_EQ(FilesNamed(ini + ".swap-"), 0) << "an aside settings file stays";
            if (finished) {
                EXPECT_TRUE(isNew);
            }
        });
    EXPECT_GT(done.rows, 0);
    EXPECT_NE(done.head, old.head);
}

TEST(ImportDataFile, AFailedSettingsWriteStoresNothing) {
    Fixture f;
    const std::string file = WriteXml(f.o, "d.xml", kData11);
    // A folder where the settings file should be: the rewrite cannot replace it.
    const std::string ini = f.o.root / "org.ini";
    std::filesystem::create_directories(ini + "/x");
    OrgIniSettings settings(f.o.st.CurOrg.Inn, ini, ini + ".registry");
    const std::string producers = f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer");
    const TOrganization org = f.o.st.CurOrg;
    const TDeclImportResult r = ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), file, true, true, &settings);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "Не удалось сохранить данные организации в файл настроек");
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f.o.One(f.o.Ref(), "SELECT COUNT(*) FROM Producer"), producers);
    EXPECT_EQ(f.o.st.CurOrg.Ruk.RukF, org.Ruk.RukF);
}

// A reference write that fails within the import, whether SQLite then ends the whole
// transaction (as it may on a full disk) or only undoes the statement, fails the import,
// and nothing of it stays: the producers, suppliers and licences its look-ups stored go
// with the rows.
TEST(ImportDataFile, AFailedReferenceWriteStoresNothing) {
    for (const char* how : {"ROLLBACK", "ABORT"}) {
        SCOPED_TRACE(how);
        Fixture f;
        MemoryOrgSettings settings;
        auto counts = [&] {
            std::string s;
            for (const char* table : {"Producer", "Saler", "Saler_license", "Production"})
                s += f.o.One(f.o.Ref(), std::string("SELECT COUNT(*) FROM ") + table) + " ";
            return s + std::to_string(f.Count());
        };
        const std::string before = counts();
        // The second producer of the file cannot be stored.
        f.o.Ref().ExecOrThrow(std::string("CREATE TRIGGER Fails BEFORE INSERT ON Producer WHEN NEW.FullName = "
                                          "'Девять' BEGIN SELECT RAISE(") +
                              how + ", 'database or disk is full'); END");
        const TDeclImportResult r =
            ImportDataFile(f.o.st, f.o.Main(), f.o.Ref(), WriteXml(f.o, "d.xml", kData11), true, true, &settings);
        EXPECT_FALSE(r.Ok);
        f.o.Ref().ExecOrThrow("DROP TRIGGER Fails");
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(f.o.st.SLAllDecl->Count(), 0);
        EXPECT_FALSE(settings.Has("AddressOrg"));
    }
}
