#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/Aside.h"
#include "declarations/Cert.h"
#include "declarations/DeclRun.h"
#include "declarations/SignChain.h"
#include "declarations/XsdCheck.h"
#include "platform/crypto/Cms.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "platform/zip/Zip.h"
#include "register/Movements.h"
#include "resources/Schemas.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/Crash.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::GostTestStore;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

struct RowData {
    std::string pk;
    int type;
    TDateTime rep;
    long double amount = 10;
    std::string num = "Н-1";
    std::string kpp = "770101001";
    std::string kind = "200";
    long double capacity = 0.5L;
    std::string ean = "4600000000017";
    std::string producerId = "5";
    std::string producerInn = "7707000001";
    std::string producerKpp = "770701001";
    std::string producerName = "Завод №1";
    std::string supplierId = "3";
    std::string supplierInn = "7708000002";
    std::string supplierKpp = "770801001";
    std::string supplierName = "Оптовик";
    TDateTime licEnd = 0;
};

TDecl_Obj* Row(const RowData& s) {
    auto* o = new TDecl_Obj;
    TDeclaration& r = o->Data;
    r.pk = s.pk;
    r.TypeDecl = s.type;
    r.RepDate = s.rep;
    r.DeclDate = s.rep;
    r.SelfKpp = s.kpp;
    r.DeclNum = s.num;
    r.Amount = s.amount;
    r.forma = FormOfProductCode(s.kind);
    TProduction p;
    p.EAN13 = s.ean;
    p.FNSCode = s.kind;
    p.Productname = "Товар " + s.ean;
    p.Capacity = s.capacity;
    p.prod.pId = s.producerId;
    p.prod.pInn = s.producerInn;
    p.prod.pKpp = s.producerKpp;
    p.prod.pName = s.producerName;
    r.product = p;
    TSaler sal;
    sal.sId = s.supplierId;
    sal.sInn = s.supplierInn;
    sal.sKpp = s.supplierKpp;
    sal.sName = s.supplierName;
    sal.lic.dEnd = s.licEnd ? s.licEnd : EncodeDate(2030, 1, 1);
    r.sal = sal;
    return o;
}

TDateTime QB() {
    return EncodeDate(2021, 1, 1);
}
TDateTime QE() {
    return EncodeDate(2021, 3, 31);
}

TDateTime Day(const std::string& iso) {
    return EncodeDate(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}

void CreateSelfTables(db::Database& main) {
    main.ExecOrThrow(
        "CREATE TABLE self_license (PK INTEGER PRIMARY KEY AUTOINCREMENT, ser varchar(10), num VarChar(30), "
        "BegLic DateTime, EndLic DateTime, RegOrg VarChar(200))");
    main.ExecOrThrow(
        "CREATE TABLE self_adres (PK INTEGER PRIMARY KEY AUTOINCREMENT, KPP varchar(9), namename "
        "varchar(50), "
        "Countrycode VarChar(3), IndexP VarChar(10), Codereg VarChar(2), Raipo VarChar(50), City "
        "VarChar(50), "
        "NasPunkt VarChar(50), Street VarChar(50), House VarChar(20), Struct VarChar(20), ABC VarChar(20), "
        "Quart VarChar(20))");
    main.ExecOrThrow(
        "INSERT INTO self_adres (KPP, namename, Countrycode, IndexP, Codereg, City, Street, House) VALUES "
        "('770101001', 'Магазин', '643', '101000', '77', 'Москва', 'Тверская', '1'), "
        "('770102001', 'Склад', '643', '101001', '77', 'Москва', 'Арбат', '2')");
    main.ExecOrThrow("INSERT INTO self_license (ser, num, BegLic, EndLic) VALUES ('РА', '00123', "
                     "'2020-01-01 00:00:00', '2025-01-01 00:00:00')");
}

// Records what the server copy was asked to store, and answers as told.
class FakeUploader : public TDeclUploader {
public:
    enum Mode { Stores, Refuses, Throws } mode = Stores;
    struct Call {
        std::string File, Inn;
        int Kvart, Year;
    };
    std::vector<Call> Calls;
    bool WriteDeclTL(const std::string& sfile, const std::string& Inn, int iKvart, int iYear) override {
        Calls.push_back({sfile, Inn, iKvart, iYear});
        if (mode == Throws) throw std::runtime_error("no connection");
        return mode == Stores;
    }
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Lines(const TStringList& l) {
    std::string s;
    for (int i = 0; i < l.Count(); ++i) s += l.Strings(i) + "\n";
    return s;
}

// One organisation with two divisions, its declaration database, and the ports of a run.
struct DeclCase {
    dh::test::TempDir dir, out, prog;
    db::Database main;
    TProgramState st;
    dh::test::FakeMessenger msg;
    FakeUploader uploader;
    // The signing certificate is checked against today, so the clock stands at now; the
    // working year 2021 then dates the file with the quarter's last day.
    FixedClock clock{LocalDateTimeOf(std::time(nullptr))};
    TRowList rows{true};
    TMoveList staleMoves{true};
    tToXml src;

    DeclCase() {
        EXPECT_TRUE(main.Create(dir / "d.dat", "k"));
        CreateSelfTables(main);
        st.PathProg = prog.Path() + "/";
        st.CurOrg.Inn = "7701234567";
        src.Path = out.Path();
        src.exe_version_ = "3.2.10.0";
        src.SLAllDecl_ = &rows;
        src.SLOborotKpp_ = &staleMoves;
        src.SLOstatkiKpp = &staleMoves;
        src.slkpp_ = {"770101001"};
        src.que1_sql_ = &main;
        src.cbAllKvart = "1 квартал 2021 года";
        src.dB = QB();
        src.dE = QE();
        src.f11 = true;
        src.CiKvart = 1;
        src.CiYear = 2021;
        src.CurKvart = 3;
        src.CurYear = 2022;
        src.NowYear_ = 2021;
        src.forg.Inn = "7701234567";
        src.forg.Kpp0 = "770101001";
        src.forg.SelfName = "ООО Ромашка";
        src.forg.NPhone = "+7 495 000-00-00";
        src.forg.Email = "shop@example.ru";
        src.forg.Ruk = {"Иванов", "Иван", "Иванович"};
        src.forg.Buh = {"Петрова", "Мария", "Ивановна"};
    }
    void Add(const RowData& s) { rows.Add(s.pk, Row(s)); }
    // The opening receipt and the quarter's rows of every type for one product.
    void AddGoldenRows() {
        Add({"1", 1, EncodeDate(2020, 12, 15), 30, "Н-0"});
        Add({"2", 1, EncodeDate(2021, 2, 1), 60, "А-17"});
        Add({"3", 2, EncodeDate(2021, 2, 10), 45, ""});
        Add({"4", 5, EncodeDate(2021, 2, 11), 2, ""});
        Add({"5", 3, EncodeDate(2021, 2, 12), 1, "В-1"});
        Add({"6", 4, EncodeDate(2021, 2, 13), 4, ""});
        RowData in{"7", 7, EncodeDate(2021, 2, 14), 10, "П-1"};
        RowData outMove{"8", 6, EncodeDate(2021, 2, 15), 6, "П-2"};
        Add(in);
        Add(outMove);
    }
    // The program's movement list as another screen left it: computed for the fourth
    // quarter of 2020.
    void MakeMovesStale() {
        TRowList copy(true);
        for (int i = 0; i < rows.Count(); ++i)
            copy.Add(rows.Strings(i), new TDecl_Obj{rows.Objects(i)->Data});
        BuildMovesPerKpp(staleMoves, copy, EncodeDate(2020, 10, 1), EncodeDate(2020, 12, 31));
    }
    void UseCertificate() {
        GostTestStore::Get().CopyTo(st.PathProg);
        src.findecp = true;
        src.fSert_ = {};
        src.fSert_.path = GostTestStore::Get().Org256.Container;
        ASSERT_TRUE(ReadContainerCertificate(st, src.fSert_));
        msg.Inputs = {GostTestStore::Pin};
    }
    TDeclRun Make() { return TDeclRun(st, msg, clock, &uploader); }
};

std::string Head(bool ok) {
    return ok ? kDeclHeadOk : kDeclHeadErr;
}

std::string Utf8File(const std::string& path) {
    return text::Cp1251ToUtf8(ReadFileBytes(path));
}

std::string MaskDate(const std::string& s) {
    return std::regex_replace(s, std::regex("ДатаДок=\"[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}\""),
                              "ДатаДок=\"XX.XX.XXXX\"");
}

std::string MaskGuid(const std::string& name) {
    return std::regex_replace(
        name, std::regex("_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.xml$"),
        "_GUID.xml");
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void ExpectValidOutside(const std::string& path, bool f11, const std::string& folder) {
    const std::string xsd = folder + (f11 ? "/f11.xsd" : "/f12.xsd");
    WriteFileBytes(xsd, std::string(f11 ? resources::XsdForm11_44() : resources::XsdForm12_44()));
    std::string outText;
    EXPECT_EQ(RunCommand("xmllint --noout --schema '" + xsd + "' '" + path + "' 2>&1", &outText), 0)
        << outText;
}

} // namespace

// The whole file of one product with every row type, date and GUID masked, against the
// stored copy; the program's movement list holds another quarter and is not used.
TEST(DeclRun, GoldenFileOfOneProductWithEveryRowType) {
    DeclCase r;
    r.AddGoldenRows();
    r.MakeMovesStale();
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    EXPECT_EQ(MaskGuid(fs::path(b.FileName).filename().string()), "07_7701234567_031_31032021_GUID.xml");
    EXPECT_EQ(b.memoErr.Count(), 0) << Lines(b.memoErr);
    EXPECT_EQ(b.RezInf, Head(true) + "\n\r" + kDeclNoCert + "\n\r" + kDeclCopyNotStored);

    const std::string actual = MaskDate(Utf8File(b.FileName));
    // The stored copy is kept in UTF-8 so that it reads in a diff.
    const std::string golden = std::string(DH_TEST_DATA) + "/declarations/GoldenForm11OneProduct.xml";
    EXPECT_EQ(actual, ReadText(golden)) << actual;

    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    xml::Node prod =
        doc->Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Child("СведПроизвИмпортер");
    xml::Node mv = prod.Child("Движение");
    const std::pair<int, const char*> columns[] = {
        {6, "1.50000"},  {7, "0.00000"},  {8, "3.00000"},  {9, "3.00000"},  {10, "0.20000"},
        {11, "0.00000"}, {12, "0.50000"}, {13, "3.70000"}, {14, "2.25000"}, {15, "0.10000"},
        {16, "0.05000"}, {17, "0.30000"}, {18, "2.70000"}, {19, "2.50000"}, {20, "0.00000"},
    };
    for (const auto& [col, value] : columns) {
        char name[32];
        std::snprintf(name, sizeof name, "П1000000000%02d", col);
        EXPECT_EQ(mv.Attr(name), value) << name;
    }
    xml::Node delivery = prod.Child("Поставщик").Child("Поставка");
    EXPECT_EQ(delivery.Attr("П000000000013"), "01.02.2021");
    EXPECT_EQ(delivery.Attr("П000000000014"), "А-17");
    EXPECT_EQ(delivery.Attr("П000000000016"), "3.00000");
    std::string sErr;
    EXPECT_TRUE(FindErrXSD(b.FileName, true, sErr)) << sErr;
}

// A product first received in the declared quarter is missing from movement lists
// computed for the quarter before; the run still declares it.
TEST(DeclRun, MovementsOfTheDeclaredQuarterNotTheProgramsLists) {
    DeclCase r;
    r.Add({"1", 1, EncodeDate(2021, 2, 1), 60, "А-17"});
    r.Add({"2", 2, EncodeDate(2021, 2, 10), 20, ""});
    r.MakeMovesStale();
    ASSERT_EQ(r.staleMoves.Count(), 0);
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    xml::Node mv = doc->Root()
                       .Child("Документ")
                       .Child("ОбъемОборота")
                       .Child("Оборот")
                       .Child("СведПроизвИмпортер")
                       .Child("Движение");
    EXPECT_EQ(mv.Attr("П100000000008"), "3.00000");
    EXPECT_EQ(mv.Attr("П100000000019"), "2.00000");
    EXPECT_EQ(doc->Root().Child("Справочники").Children("ПроизводителиИмпортеры").size(), 1u);
    // The caller's record still points at the program's lists.
    EXPECT_EQ(b.Src.SLOborotKpp_, &r.staleMoves);
    EXPECT_EQ(b.Src.SLAllDecl_, &r.rows);
}

TEST(DeclRun, ResultTextsWithoutSigning) {
    struct Case {
        const char* name;
        bool cancelled, expiredLicence;
        std::string rez;
        std::vector<std::string> memo;
        bool file;
    };
    const std::string heading = "Составление декларации за 1 квартал 2021 года Форма 7";
    const std::string licLine = "Строки с поставщиком  ИНН 7709000003 КПП 770901001 Старый опт  не войдут в "
                                "декларацию ввиду истекшей или "
                                "отсутствующей лцензии (30.06.2020)";
    const Case cases[] = {
        {"clean, no certificate",
         false,
         false,
         Head(true) + "\n\r" + kDeclNoCert + "\n\r" + kDeclCopyNotStored,
         {},
         true},
        {"expired licence",
         false,
         true,
         Head(false) + "\n\r" + kDeclNotSigned + "\n\r" + kDeclCopyNotStored,
         {heading, "Пропуск данных", licLine, ""},
         true},
        {"cancelled folder", true, false, kDeclCancelled, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeclCase r;
        r.AddGoldenRows();
        if (c.expiredLicence) {
            RowData old{"9", 1, EncodeDate(2021, 3, 1), 12, "Н-7"};
            old.supplierId = "4";
            old.supplierInn = "7709000003";
            old.supplierKpp = "770901001";
            old.supplierName = "Старый опт";
            old.licEnd = EncodeDate(2020, 6, 30);
            r.Add(old);
        }
        if (c.cancelled) r.src.Path.clear();
        // A certificate does not matter while the data have problems.
        if (c.expiredLicence) r.UseCertificate();
        TDeclRun b = r.Make();
        b.toXml(r.src);
        EXPECT_EQ(b.RezInf, c.rez);
        std::vector<std::string> memo;
        for (int i = 0; i < b.memoErr.Count(); ++i) memo.push_back(b.memoErr.Strings(i));
        EXPECT_EQ(memo, c.memo);
        EXPECT_EQ(FilesIn(r.out.Path()).size(), c.file ? 1u : 0u);
        EXPECT_EQ(b.FileName.empty(), !c.file);
        EXPECT_TRUE(r.uploader.Calls.empty());
        EXPECT_TRUE(r.msg.Log.empty()); // nothing signed, no PIN asked
    }
}

TEST(DeclRun, SignedResultAndServerCopy) {
    struct Case {
        const char* name;
        bool copyBox;
        FakeUploader::Mode mode;
        std::string tail;
        std::size_t uploads;
    };
    const Case cases[] = {
        {"copy box off", false, FakeUploader::Stores, std::string("\n\r") + kDeclCopyNotStored, 0},
        {"copy stored", true, FakeUploader::Stores, std::string("\n\r") + kDeclCopyStored, 1},
        {"copy refused", true, FakeUploader::Refuses, "", 1},
        {"server unreachable", true, FakeUploader::Throws, std::string("\n\r") + kDeclCopyNotStored, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeclCase r;
        r.AddGoldenRows();
        r.UseCertificate();
        r.src.chk_declTL = c.copyBox;
        r.uploader.mode = c.mode;
        TDeclRun b = r.Make();
        b.toXml(r.src);
        EXPECT_EQ(b.RezInf, Head(true) + "\n\r" + kDeclSigned + c.tail);
        const std::string name = fs::path(b.FileName).filename().string();
        EXPECT_EQ(FilesIn(r.out.Path()), (std::vector<std::string>{name, name + ".sig.zip.enc"}));
        ASSERT_EQ(r.uploader.Calls.size(), c.uploads);
        if (c.uploads) {
            // The working quarter and year, not the declared ones.
            EXPECT_EQ(r.uploader.Calls[0].File, b.FileName);
            EXPECT_EQ(r.uploader.Calls[0].Inn, "7701234567");
            EXPECT_EQ(r.uploader.Calls[0].Kvart, 3);
            EXPECT_EQ(r.uploader.Calls[0].Year, 2022);
        }
        // One masked PIN prompt.
        ASSERT_EQ(r.msg.Log.size(), 1u);
        EXPECT_TRUE(r.msg.Log[0].Masked);
        // The envelope opens for the regional recipient and holds the signed declaration.
        std::string zipBytes, err;
        ASSERT_TRUE(crypto::DecryptEnvelope(ReadFileBytes(b.FileName + ".sig.zip.enc"),
                                            GostTestStore::Get().Res59.Cert, GostTestStore::Get().Res59.Key,
                                            zipBytes, &err))
            << err;
        WriteFileBytes(r.dir / "x.zip", zipBytes);
        std::vector<std::string> entries;
        ASSERT_TRUE(zip::ListEntries(r.dir / "x.zip", entries));
        EXPECT_EQ(entries, std::vector<std::string>{name + ".sig"});
        std::string sig, content;
        ASSERT_TRUE(zip::ReadEntry(r.dir / "x.zip", name + ".sig", sig));
        ASSERT_TRUE(crypto::VerifyAttached(sig, {GostTestStore::Get().Ca.Cert}, content, &err)) << err;
        EXPECT_EQ(content, ReadFileBytes(b.FileName));
    }
}

TEST(DeclRun, ChainMessagesComeBeforeTheHead) {
    DeclCase r;
    r.AddGoldenRows();
    r.UseCertificate();
    r.st.CurOrg.Inn = "7801000000"; // the certificate belongs to another organisation
    r.src.chk_declTL = true;
    TDeclRun b = r.Make();
    b.toXml(r.src);
    EXPECT_EQ(b.RezInf,
              std::string(MsgSignInsertError) +
                  "\r\nСертификат выдан на ИНН 7701234567, а декларация составлена для ИНН 7801000000" +
                  "\n\r" + Head(true) + "\n\r" + kDeclCryptoFailed);
    EXPECT_TRUE(b.RezError);
    const std::string name = fs::path(b.FileName).filename().string();
    EXPECT_EQ(FilesIn(r.out.Path()), std::vector<std::string>{name});
    EXPECT_TRUE(r.uploader.Calls.empty());
    EXPECT_FALSE(b.Failed);
}

// A mistyped PIN is asked again; the right one then signs, and the result says only that.
TEST(DeclRun, WrongPinIsAskedAgain) {
    DeclCase r;
    r.AddGoldenRows();
    r.UseCertificate();
    r.msg.Inputs = {"00000000", GostTestStore::Pin};
    TDeclRun b = r.Make();
    b.toXml(r.src);
    EXPECT_EQ(b.RezInf, Head(true) + "\n\r" + kDeclSigned + "\n\r" + kDeclCopyNotStored);
    EXPECT_FALSE(b.RezError);
    ASSERT_EQ(r.msg.Log.size(), 2u);
    EXPECT_EQ(r.msg.Log[1].Kind, mkInput);
    EXPECT_TRUE(r.msg.Log[1].Masked);
    EXPECT_NE(r.msg.Log[1].Text.find("\n\rНеверный PIN-код, попытка 2 из 3"), std::string::npos) << r.msg.Log[1].Text;
    EXPECT_TRUE(fs::exists(b.FileName + ".sig.zip.enc"));

    // Three wrong PINs: the chain's message on its own line before the head, as an error.
    DeclCase w;
    w.AddGoldenRows();
    w.UseCertificate();
    w.msg.Inputs = {"1", "2", "3"};
    TDeclRun f = w.Make();
    f.toXml(w.src);
    EXPECT_EQ(w.msg.Log.size(), 3u);
    const std::string container = GostTestStore::Get().Org256.Container;
    EXPECT_EQ(f.RezInf, "Не удалось подписать сообщение\r\nНеверный PIN-код ключевого контейнера \"" + container +
                            "\"\n\r" + Head(true) + "\n\r" + kDeclCryptoFailed);
    EXPECT_TRUE(f.RezError);
}

TEST(DeclRun, FailedAddressQueryStopsBeforeTheFile) {
    DeclCase r;
    r.AddGoldenRows();
    r.UseCertificate();
    r.main.ExecOrThrow("DROP TABLE self_adres");
    TDeclRun b = r.Make();
    b.toXml(r.src);
    EXPECT_EQ(b.RezInf, std::string(kDeclAborted) +
                            "\n\rНе удалось прочитать адрес подразделения КПП 770101001\n\r" +
                            kDeclNotSigned);
    EXPECT_EQ(b.memoErr.Strings(1), "Не удалось прочитать адрес подразделения КПП 770101001");
    EXPECT_TRUE(FilesIn(r.out.Path()).empty());
    EXPECT_TRUE(r.msg.Log.empty()); // no PIN asked: nothing is signed
    EXPECT_TRUE(b.Failed) << "a stopped run is an error for the screen";
}

TEST(DeclRun, AFullDiskStopsTheRunAsAFailureAndLeavesNoFile) {
    DeclCase r;
    r.AddGoldenRows();
    r.UseCertificate();
    dh::test::SmallDisk disk(r.out / "disk", "1m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    disk.Fill();
    r.src.Path = r.out / "disk";
    TDeclRun b = r.Make();
    b.toXml(r.src);
    EXPECT_TRUE(b.Failed);
    EXPECT_EQ(b.RezInf.rfind(std::string(kDeclAborted) + "\n\rНе удалось сохранить файл декларации", 0), 0u)
        << b.RezInf;
    EXPECT_EQ(b.RezInf.find(kDeclSigned), std::string::npos);
    EXPECT_TRUE(b.FileName.empty());
    EXPECT_EQ(FilesIn(r.out / "disk"), std::vector<std::string>{"filler"});
}

TEST(DeclRun, NegativeBalanceOfTheDeclaredQuarterWritesNothing) {
    DeclCase r;
    r.Add({"1", 1, EncodeDate(2021, 2, 1), 5, "Н-1"});
    r.Add({"2", 2, EncodeDate(2021, 2, 2), 9, ""});
    // The stale list of another quarter shows no problem; the run sees the declared one.
    TDeclRun b = r.Make();
    b.toXml(r.src);
    EXPECT_EQ(b.RezInf, kDeclMoveErrors);
    EXPECT_TRUE(b.RezError) << "the stop is shown as an error";
    EXPECT_EQ(b.masErr[6], 1);
    EXPECT_TRUE(FilesIn(r.out.Path()).empty());
}

// A file that fails its schema is kept for the user but never signed, with or without a
// certificate, and the result is an error that says why.
TEST(DeclRun, SchemaFailureStopsBeforeTheSignature) {
    for (const bool withCertificate : {false, true}) {
        SCOPED_TRACE(withCertificate ? "certificate" : "no certificate");
        DeclCase r;
        r.AddGoldenRows();
        if (withCertificate) r.UseCertificate();
        r.src.forg.Inn = "77012"; // no valid INN: the file cannot pass its schema
        TDeclRun b = r.Make();
        b.toXml(r.src);
        ASSERT_FALSE(b.FileName.empty());
        EXPECT_EQ(b.RezInf, Head(false) + "\n\r" + kDeclXsdFailed + "\n\r" + kDeclNotSigned + "\n\r" +
                                kDeclCopyNotStored);
        EXPECT_TRUE(b.RezError);
        EXPECT_EQ(FilesIn(r.out.Path()), std::vector<std::string>{fs::path(b.FileName).filename().string()})
            << "only the plain file stays";
        EXPECT_TRUE(r.uploader.Calls.empty());
        ASSERT_GE(b.memoErr.Count(), 3);
        EXPECT_EQ(b.memoErr.Strings(0), "Составление декларации за 1 квартал 2021 года Форма 7");
        EXPECT_EQ(b.memoErr.Strings(1), kDeclXsdFailed);
    }
}

// A product whose producer is missing from the reference book and whose rows all lie
// before the quarter still has a movement record (its balance); the body leaves it out as
// it leaves out such rows of the quarter, and the error tab names the producer.
TEST(DeclRun, UnknownProducerOfEarlierRowsIsLeftOutOfTheBodyAndNamed) {
    DeclCase r;
    r.Add({"1", 1, EncodeDate(2021, 2, 1), 60, "А-17"});
    RowData lost{"2", 1, EncodeDate(2020, 12, 15), 7, "Н-0"};
    lost.ean = "4600000000024";
    lost.producerId = "";
    lost.producerInn = "7709000003";
    lost.producerKpp = "770901001";
    lost.producerName = kProducerNotFound;
    r.Add(lost);
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    const auto producers = doc->Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Children(
        "СведПроизвИмпортер");
    ASSERT_EQ(producers.size(), 1u);
    EXPECT_EQ(producers[0].Attr("ИдПроизвИмп"), "5");
    EXPECT_EQ(producers[0].Child("Движение").Attr("П100000000006"), "0.00000");
    const std::string memo = Lines(b.memoErr);
    EXPECT_NE(memo.find("Пропуск данных\nСтроки с производителем  ИНН 7709000003 КПП 770901001 не войдут в "
                        "декларацию  ввиду отсутствия данных в справочнике\n"),
              std::string::npos)
        << memo;
    EXPECT_EQ(b.RezInf, Head(false) + "\n\r" + kDeclNotSigned + "\n\r" + kDeclCopyNotStored);
}

// Volumes that lie exactly on the rounding threshold of the fifth decimal: the movement
// rounds the exact sum once (a remainder of 0.495 of the last unit counts as a half), the
// delivery is not rounded and keeps five decimals.
TEST(DeclRun, VolumesOnTheRoundingThresholdAsTheirExactDecimals) {
    struct Case {
        long double amount, capacity;
        const char* receipts;  // П100000000008, 009 and 013 with nothing else in the quarter
        const char* delivery;  // П000000000016
    } cases[] = {
        {0.000033L, 1.5L, "0.00001", "0.00000"},      // exactly 0.00000495 dal
        {0.000333L, 0.75L, "0.00003", "0.00002"},     // exactly 0.000024975 dal
        {621.433499L, 0.5L, "31.07168", "31.07167"},  // exactly 31.07167495 dal
        {0.000031L, 1.5L, "0.00000", "0.00000"},      // 0.00000465 dal: below the threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receipts);
        DeclCase r;
        RowData row{"1", 1, EncodeDate(2021, 2, 1), c.amount, "А-17"};
        row.capacity = c.capacity;
        r.Add(row);
        TDeclRun b = r.Make();
        b.toXml(r.src);
        ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
        auto doc = xml::Document::ParseFile(b.FileName);
        ASSERT_TRUE(doc);
        xml::Node prod =
            doc->Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Child("СведПроизвИмпортер");
        xml::Node mv = prod.Child("Движение");
        EXPECT_EQ(mv.Attr("П100000000008"), c.receipts);
        EXPECT_EQ(mv.Attr("П100000000009"), c.receipts);
        EXPECT_EQ(mv.Attr("П100000000013"), c.receipts);
        EXPECT_EQ(mv.Attr("П100000000019"), c.receipts);
        EXPECT_EQ(prod.Child("Поставщик").Child("Поставка").Attr("П000000000016"), c.delivery);
    }
}

namespace {

// The producer tables of a reference database, empty.
void CreateProducerTables(db::Database& ref) {
    ref.ExecOrThrow(
        "CREATE TABLE Producer (PK INTEGER, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
        "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef INTEGER, SelfMade "
        "INTEGER)");
    ref.ExecOrThrow(
        "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), AlcVol "
        "REAL, Capacity REAL, ProducerCode INTEGER, LocRef INTEGER, SelfMade INTEGER, prodkod VarChar(12), "
        "prodcod VarChar(9))");
}

// The producers' keys of a file: those of its reference section, then those of its body.
std::pair<std::vector<std::string>, std::vector<std::string>> ProducerIds(const xml::Document& doc) {
    std::vector<std::string> refIds, bodyIds;
    for (const xml::Node& p : doc.Root().Child("Справочники").Children("ПроизводителиИмпортеры"))
        refIds.push_back(p.Attr("ИДПроизвИмп"));
    for (const xml::Node& p :
         doc.Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Children("СведПроизвИмпортер"))
        bodyIds.push_back(p.Attr("ИдПроизвИмп"));
    return {refIds, bodyIds};
}

} // namespace

// Two producers that shared one key in the reference database: after the repair each
// has its own in the file, in the reference section and in the body.
TEST(DeclRun, RepairedProducerKeysReachTheFile) {
    DeclCase r;
    db::Database ref;
    ASSERT_TRUE(ref.Create(r.dir / "r.ref", "k"));
    CreateProducerTables(ref);
    ref.ExecOrThrow(
        "INSERT INTO Producer VALUES (5, 'Завод №1', '7707000001', '770701001', '643', '77', 'М', 1, 0), "
        "(5, 'Завод №2', '7707000002', '770702001', '643', '77', 'М', 1, 0)");
    r.src.que2_sql_ = &ref;
    r.Add({"1", 1, EncodeDate(2021, 2, 1), 10, "Н-1"});
    RowData second{"2", 1, EncodeDate(2021, 2, 2), 20, "Н-2"};
    second.ean = "4600000000031";
    second.producerInn = "7707000002";
    second.producerKpp = "770702001";
    second.producerName = "Завод №2";
    r.Add(second);
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    auto [refIds, bodyIds] = ProducerIds(*doc);
    EXPECT_EQ(refIds, (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(bodyIds, (std::vector<std::string>{"5", "6"}));
    // The program's own rows are left as they were; the reloaded cache has the new key.
    EXPECT_EQ(r.rows.Objects(1)->Data.product->prod.pId.str(), "5");
    ASSERT_TRUE(r.st.ListProducer);
    EXPECT_GE(r.st.ListProducer->IndexOf("6"), 0);
    std::string sErr;
    EXPECT_TRUE(FindErrXSD(b.FileName, true, sErr)) << sErr;
}

// Each producer is asked for its key once however many products carry it: every product
// of a repaired producer takes the new key, one found only in the reference table (and
// marked there) gives its key to all its products, and one found nowhere keeps the key the
// rows carry.
TEST(DeclRun, EveryProductOfAProducerTakesTheKeyItsProducerIsFoundWith) {
    DeclCase r;
    db::Database ref;
    ASSERT_TRUE(ref.Create(r.dir / "r.ref", "k"));
    CreateProducerTables(ref);
    // Producers 1 and 2 share key 5 until the repair; producer 3 is out of the cache
    // (LocRef 0); producer 4 is in no table.
    ref.ExecOrThrow(
        "INSERT INTO Producer VALUES (5, 'Завод №1', '7707000001', '770701001', '643', '77', 'М', 1, 0), "
        "(5, 'Завод №2', '7707000002', '770702001', '643', '77', 'М', 1, 0), "
        "(7, 'Завод №3', '7707000003', '770703001', '643', '77', 'М', 0, 0)");
    r.src.que2_sql_ = &ref;
    struct Product {
        const char* ean;
        const char* inn;
        const char* kpp;
        const char* id;  // the key the rows carry
        const char* name;
    };
    const Product products[] = {
        {"4600000000017", "7707000001", "770701001", "5", "Завод №1"},
        {"4600000000024", "7707000002", "770702001", "5", "Завод №2"},
        {"4600000000031", "7707000002", "770702001", "5", "Завод №2"},
        {"4600000000048", "7707000003", "770703001", "9", "Завод №3"},
        {"4600000000055", "7707000003", "770703001", "9", "Завод №3"},
        {"4600000000062", "7707000004", "770704001", "12", "Завод №4"},
        {"4600000000079", "7707000004", "770704001", "12", "Завод №4"},
    };
    int pk = 0;
    for (const Product& p : products) {
        ++pk;
        RowData row{std::to_string(pk), 1, EncodeDate(2021, 2, pk), 10.0L * pk, "Н-" + std::to_string(pk)};
        row.ean = p.ean;
        row.producerInn = p.inn;
        row.producerKpp = p.kpp;
        row.producerId = p.id;
        row.producerName = p.name;
        r.Add(row);
    }
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    auto [refIds, bodyIds] = ProducerIds(*doc);
    // One entry per producer (the repair gives producer 2 the next free key, 8): a product
    // left with an old key would add one more.
    EXPECT_EQ(refIds, (std::vector<std::string>{"5", "7", "8", "12"}));
    std::sort(bodyIds.begin(), bodyIds.end());
    EXPECT_EQ(bodyIds, (std::vector<std::string>{"12", "5", "7", "8"}));
    db::Statement marked(ref, "SELECT LocRef FROM Producer WHERE INN = '7707000003'");
    ASSERT_TRUE(marked.Step());
    EXPECT_EQ(marked.Int(0), 1);
    // The program's own rows are left as they were.
    for (int i = 0; i < r.rows.Count(); ++i)
        EXPECT_EQ(r.rows.Objects(i)->Data.product->prod.pId.str(), products[i].id);
}

// The fixture register builds both forms; both files pass the embedded schemas and xmllint.
TEST(DeclRun, FixtureRegisterBuildsBothValidFiles) {
    for (bool f11 : {true, false}) {
        SCOPED_TRACE(f11 ? "form 11" : "form 12");
        DeclCase r;
        r.src.slkpp_ = {"770101001", "770102001"};
        r.src.f11 = f11;
        std::ifstream in(std::string(DH_TEST_DATA) + "/declarations/TwoDivisionsRegister.csv");
        ASSERT_TRUE(in);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ';')) f.push_back(cell);
            while (f.size() < 18) f.push_back("");
            RowData s{f[0],      std::stoi(f[2]),
                      Day(f[3]), std::stold(f[17]),
                      f[16],     f[1],
                      f[5],      std::stold(f[6]),
                      f[4],      f[7],
                      f[8],      f[9],
                      f[10],     f[11],
                      f[12],     f[13],
                      f[14],     Day(f[15])};
            r.Add(s);
        }
        ASSERT_EQ(r.rows.Count(), 18);
        TDeclRun b = r.Make();
        b.toXml(r.src);
        ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
        // Supplier 4's receipt is left out: its licence ended before the quarter.
        EXPECT_EQ(b.RezInf, Head(false) + "\n\r" + kDeclNotSigned + "\n\r" + kDeclCopyNotStored);
        ASSERT_EQ(b.memoErr.Count(), 4) << Lines(b.memoErr);
        EXPECT_EQ(b.memoErr.Strings(1), "Пропуск данных");
        std::string sErr;
        EXPECT_TRUE(FindErrXSD(b.FileName, f11, sErr)) << sErr;
        ExpectValidOutside(b.FileName, f11, r.dir.Path());
        auto doc = xml::Document::ParseFile(b.FileName);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Root().Child("Документ").Children("ОбъемОборота").size(), 2u);
    }
}

TEST(DeclRun, AddressQueryFailureIsToldApartFromAName) {
    dh::test::TempDir dir;
    db::Database main;
    ASSERT_TRUE(main.Create(dir / "d.dat", "k"));
    CreateSelfTables(main);
    main.ExecOrThrow("INSERT INTO self_adres (KPP, namename) VALUES ('770103001', 'Null')");
    const std::tuple<db::Database*, const char*, const char*, bool> cases[] = {
        {&main, "770101001", "Магазин", false},
        {&main, "770103001", "Null", false},
        {&main, "770199001", "", false}, // no row: an empty address, not a failure
        {nullptr, "770101001", "Null", true},
    };
    for (const auto& [db, kpp, name, failed] : cases) {
        TOrgAdres adr;
        bool f = !failed;
        EXPECT_EQ(tForm7_8::GetKPPAdres(db, kpp, adr, f), name) << kpp;
        EXPECT_EQ(f, failed) << kpp;
    }
}

TEST(DeclRun, QuarterFromTheComboText) {
    const std::tuple<const char*, int, int> cases[] = {
        {"1 квартал 2021 года", 9, 1}, {"4 квартал 2020 года", 9, 4},
        {"квартал 2020 года", 2, 2},   {"", 3, 3},
        {"x квартал 2020 года", 2, 2}, {" 3 квартал 2020 года", 1, 3},
    };
    for (const auto& [t, fallback, expected] : cases)
        EXPECT_EQ(TDeclRun::KvartFromText(t, fallback), expected) << t;
}

// The run lists the program's rows without copying them: the caller's list keeps its
// order, texts and records, and a second run, on other rows, declares only its own rows.
TEST(DeclRun, RunsLeaveTheProgramsRowsAsTheyWereAndShareNothing) {
    std::string firstFile;
    {
        DeclCase r;
        r.AddGoldenRows();
        std::vector<std::pair<std::string, const TDecl_Obj*>> before;
        for (int i = 0; i < r.rows.Count(); ++i) before.emplace_back(r.rows.Strings(i), r.rows.Objects(i));
        // Out of order on purpose: the run sorts its own list, not the program's.
        std::swap(before.front(), before.back());
        r.rows.SetString(0, before.front().first);
        r.rows.SetObject(0, const_cast<TDecl_Obj*>(before.front().second));
        r.rows.SetString(r.rows.Count() - 1, before.back().first);
        r.rows.SetObject(r.rows.Count() - 1, const_cast<TDecl_Obj*>(before.back().second));
        const std::string kinds = r.rows.Objects(0)->Data.product->FNSCode.str();
        TDeclRun b = r.Make();
        b.toXml(r.src);
        ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
        firstFile = b.FileName;
        ASSERT_EQ(r.rows.Count(), static_cast<int>(before.size()));
        for (int i = 0; i < r.rows.Count(); ++i) {
            EXPECT_EQ(r.rows.Strings(i), before[static_cast<std::size_t>(i)].first) << i;
            EXPECT_EQ(r.rows.Objects(i), before[static_cast<std::size_t>(i)].second) << i;
        }
        EXPECT_EQ(r.rows.Objects(0)->Data.product->FNSCode.str(), kinds);
    }
    DeclCase r;
    r.Add({"1", 1, EncodeDate(2021, 2, 1), 40, "Б-2"});
    TDeclRun b = r.Make();
    b.toXml(r.src);
    ASSERT_FALSE(b.FileName.empty()) << b.RezInf;
    auto doc = xml::Document::ParseFile(b.FileName);
    ASSERT_TRUE(doc);
    xml::Node prod =
        doc->Root().Child("Документ").Child("ОбъемОборота").Child("Оборот").Child("СведПроизвИмпортер");
    const auto deliveries = prod.Child("Поставщик").Children("Поставка");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].Attr("П000000000014"), "Б-2");
    EXPECT_EQ(prod.Child("Движение").Attr("П100000000006"), "0.00000");
    EXPECT_EQ(prod.Child("Движение").Attr("П100000000019"), "2.00000");
}

// The run groups the rows for its file on another thread; when that work fails (as on an
// allocation), the run groups them itself and writes the same file.
TEST(DeclRun, RowsGroupedAsideOrByTheRunItselfWriteOneFile) {
    auto declare = [] {
        DeclCase r;
        r.src.slkpp_ = {"770101001", "770102001"};
        for (int k = 0; k < 4; ++k)
            for (const char* kpp : {"770102001", "770101001"}) {
                const std::string ean = "46000000001" + std::to_string(10 + k);
                RowData in{std::to_string(r.rows.Count() + 1), 1, EncodeDate(2021, 1, 10 + k), 20.0L + k,
                           "Н-" + std::to_string(k)};
                in.kpp = kpp;
                in.ean = ean;
                in.producerId = std::to_string(5 + k % 2);
                r.Add(in);
                RowData sale{std::to_string(r.rows.Count() + 1), 2, EncodeDate(2021, 2, 1 + k), 5.0L + k, ""};
                sale.kpp = kpp;
                sale.ean = ean;
                sale.producerId = in.producerId;
                r.Add(sale);
            }
        TDeclRun b = r.Make();
        b.toXml(r.src);
        EXPECT_FALSE(b.FileName.empty()) << b.RezInf;
        EXPECT_EQ(b.memoErr.Count(), 0) << Lines(b.memoErr);
        return b.FileName.empty() ? std::string() : ReadFileBytes(b.FileName);
    };
    const std::string aside = declare();
    ASSERT_FALSE(aside.empty());
    FailWorkAsideForTests([](std::string_view name) { return name == "declaration rows"; });
    const std::string itself = declare();
    FailWorkAsideForTests(nullptr);
    EXPECT_EQ(itself, aside);
}

// The screen hands the run the quarter's movements and the rows' groups it made table 1
// from; the run then writes what it writes when it works them out itself: the same file,
// the same lines and result, also when the repair of producer keys makes it give up what
// was handed and when a negative balance stops it.
TEST(DeclRun, WhatTheScreenPreparedWritesWhatTheRunWorksOut) {
    struct Case {
        const char* name;
        std::function<void(DeclCase&, db::Database& ref)> make;
    };
    const std::vector<Case> cases{
        {"every row type", [](DeclCase& r, db::Database&) { r.AddGoldenRows(); }},
        {"two divisions, both forms, a skipped supplier, rows before and after the quarter",
         [](DeclCase& r, db::Database&) {
             r.src.slkpp_ = {"770101001", "770102001"};
             for (int k = 0; k < 4; ++k)
                 for (const char* kpp : {"770102001", "770101001"}) {
                     RowData in{std::to_string(r.rows.Count() + 1), 1, EncodeDate(2021, 1, 10 + k), 20.0L + k,
                                "Н-" + std::to_string(k)};
                     in.kpp = kpp;
                     in.ean = "46000000001" + std::to_string(10 + k);
                     in.kind = k % 2 ? "500" : "200";
                     in.producerId = std::to_string(5 + k % 2);
                     in.supplierId = std::to_string(3 + k % 2);
                     if (k == 3) in.licEnd = EncodeDate(2020, 6, 1);
                     r.Add(in);
                     RowData early = in;
                     early.pk = std::to_string(r.rows.Count() + 1);
                     early.rep = EncodeDate(2020, 11, 2);
                     r.Add(early);
                     RowData sale{std::to_string(r.rows.Count() + 1), 2, EncodeDate(2021, 2, 1 + k), 5.0L + k, ""};
                     sale.kpp = kpp;
                     sale.ean = in.ean;
                     sale.kind = in.kind;
                     sale.producerId = in.producerId;
                     r.Add(sale);
                     RowData later = sale;
                     later.pk = std::to_string(r.rows.Count() + 1);
                     later.rep = EncodeDate(2021, 5, 1);
                     r.Add(later);
                 }
         }},
        {"a repaired producer key",
         [](DeclCase& r, db::Database& ref) {
             CreateProducerTables(ref);
             ref.ExecOrThrow(
                 "INSERT INTO Producer VALUES (5, 'Завод №1', '7707000001', '770701001', '643', '77', 'М', 1, 0), "
                 "(5, 'Завод №2', '7707000002', '770702001', '643', '77', 'М', 1, 0)");
             r.Add({"1", 1, EncodeDate(2021, 2, 1), 10, "Н-1"});
             RowData second{"2", 1, EncodeDate(2021, 2, 2), 20, "Н-2"};
             second.ean = "4600000000031";
             second.producerInn = "7707000002";
             second.producerKpp = "770702001";
             second.producerName = "Завод №2";
             r.Add(second);
             r.Add({"3", 2, EncodeDate(2021, 2, 5), 4, ""});
         }},
        {"a negative balance",
         [](DeclCase& r, db::Database&) {
             r.Add({"1", 1, EncodeDate(2021, 2, 1), 5, "Н-1"});
             r.Add({"2", 2, EncodeDate(2021, 2, 2), 9, ""});
         }},
    };
    struct Outcome {
        std::string file, rezInf, memo;
        bool rezError = false, failed = false;
    };
    for (const Case& c : cases)
        for (const bool f11 : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (f11 ? ", form 11" : ", form 12"));
            DeclCase r;
            db::Database ref;
            ASSERT_TRUE(ref.Create(r.dir / "r.ref", "k"));
            r.src.que2_sql_ = &ref;
            r.src.f11 = f11;
            c.make(r, ref);
            // As the screen: the period's movements over the program's rows (which that
            // sorts by division), then table 1's groups of both forms.
            TMoveList moves(true), balances(false);
            BuildMovesPerKpp(moves, r.rows, r.src.dB, r.src.dE);
            std::array<int, 8> counters{};
            CollectNonZeroBalances(balances, moves, counters);
            tToXml src = r.src;
            src.SLOborotKpp_ = &moves;
            src.SLOstatkiKpp = &balances;
            std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> groups;
            TMoveList declared(true);
            DeclaredMoves(src, r.clock, declared, &groups);
            ASSERT_TRUE(groups[0] && groups[1]);
            const std::string productBefore = r.rows.Objects(0)->Data.product->prod.pId.str();

            auto run = [&](const TDeclPrepared* prepared) {
                TDeclRun b = r.Make();
                b.toXml(src, prepared);
                Outcome o{b.FileName.empty() ? std::string() : ReadFileBytes(b.FileName), b.RezInf,
                          Lines(b.memoErr), b.RezError, b.Failed};
                EXPECT_EQ(b.Src.SLOborotKpp_, &moves) << "the caller's record keeps its lists";
                EXPECT_EQ(b.Src.SLAllDecl_, &r.rows);
                return o;
            };
            const Outcome itself = run(nullptr);
            TDeclPrepared prepared;
            prepared.Moves = &moves;
            prepared.Balances = &balances;
            prepared.Groups = groups[f11 ? 0 : 1];
            const Outcome handed = run(&prepared);
            EXPECT_EQ(handed.file, itself.file);
            EXPECT_EQ(handed.rezInf, itself.rezInf);
            EXPECT_EQ(handed.memo, itself.memo);
            EXPECT_EQ(handed.rezError, itself.rezError);
            EXPECT_EQ(handed.failed, itself.failed);
            EXPECT_EQ(r.rows.Objects(0)->Data.product->prod.pId.str(), productBefore) << "the program's rows stay";
            if (std::string_view(c.name) == "a negative balance") EXPECT_EQ(handed.rezInf, kDeclMoveErrors);
            else EXPECT_FALSE(handed.file.empty()) << handed.rezInf;
        }
}

// The screen keeps what table 1's fill collected for the chosen form and hands it to the
// run with the groups; the run then reads the header's part again (the clock, the
// addresses, the licences) and writes what it writes when it collects everything itself:
// also when an address changed or its table went after the fill, when the fill's clock
// showed another day, and when what was kept belongs to the other form.
TEST(DeclRun, AnInputCollectedForTheScreenWritesWhatTheRunCollects) {
    struct Case {
        const char* name;
        std::function<void(DeclCase&)> make;
        std::function<void(DeclCase&)> between;  // after the fill, before the run
    };
    const auto nothing = [](DeclCase&) {};
    const std::vector<Case> cases{
        {"every row type", [](DeclCase& r) { r.AddGoldenRows(); }, nothing},
        {"two divisions, one without its address row, both forms",
         [](DeclCase& r) {
             r.src.slkpp_ = {"770102001", "770109001"};
             int pk = 0;
             for (const char* kpp : {"770109001", "770102001"})
                 for (int k = 0; k < 3; ++k) {
                     RowData in{std::to_string(++pk), 1, EncodeDate(2021, 1, 10 + k), 20.0L + k, "Н-" + std::to_string(k)};
                     in.kpp = kpp;
                     in.ean = "46000000001" + std::to_string(10 + k);
                     in.kind = k % 2 ? "500" : "200";
                     in.supplierId = std::to_string(3 + k % 2);
                     r.Add(in);
                     RowData sale{std::to_string(++pk), 2, EncodeDate(2021, 2, 1 + k), 5.0L + k, ""};
                     sale.kpp = kpp;
                     sale.ean = in.ean;
                     sale.kind = in.kind;
                     r.Add(sale);
                 }
         },
         nothing},
        {"a division's address changed", [](DeclCase& r) { r.AddGoldenRows(); },
         [](DeclCase& r) { r.main.ExecOrThrow("UPDATE self_adres SET namename = 'Магазин №2' WHERE KPP = '770101001'"); }},
        {"the licence table changed", [](DeclCase& r) { r.AddGoldenRows(); },
         [](DeclCase& r) { r.main.ExecOrThrow("UPDATE self_license SET num = '00777'"); }},
        {"the address table gone", [](DeclCase& r) { r.AddGoldenRows(); },
         [](DeclCase& r) { r.main.ExecOrThrow("DROP TABLE self_adres"); }},
        {"a skipped supplier and a negative movement",
         [](DeclCase& r) {
             RowData in{"1", 1, EncodeDate(2021, 2, 1), 5, "Н-1"};
             in.licEnd = EncodeDate(2020, 6, 1);
             r.Add(in);
             r.Add({"2", 1, EncodeDate(2021, 2, 2), 3, "Н-2"});
             // More than the receipts the file keeps, not more than there is.
             r.Add({"3", 2, EncodeDate(2021, 2, 5), 6, ""});
         },
         nothing},
        {"producers of both forms, one of both forms' kinds, one not in the reference book",
         [](DeclCase& r) {
             r.src.slkpp_ = {"770101001", "770102001"};
             struct Producer {
                 const char* kind;
                 const char* id;
                 const char* inn;
                 const char* name;
                 TDateTime day;
             };
             const Producer producers[] = {
                 {"500", "6", "7707000002", "Завод №2", EncodeDate(2021, 1, 12)},
                 {"200", "5", "7707000001", "Завод №1", EncodeDate(2021, 1, 11)},
                 {"500", "5", "7707000001", "Завод №1", EncodeDate(2021, 1, 13)},
                 // Received before the quarter: its record stays, its rows are not the quarter's.
                 {"200", "7", "7707000003", kProducerNotFound, EncodeDate(2020, 12, 1)},
                 {"500", "7", "7707000003", kProducerNotFound, EncodeDate(2020, 12, 2)},
             };
             int pk = 0;
             for (const char* kpp : {"770102001", "770101001"})
                 for (std::size_t k = 0; k < std::size(producers); ++k) {
                     const Producer& p = producers[k];
                     RowData in{std::to_string(++pk), 1, p.day, 10.0L + pk, "Н-" + std::to_string(pk)};
                     in.kpp = kpp;
                     in.kind = p.kind;
                     in.ean = "460000000001" + std::to_string(k);
                     in.producerId = p.id;
                     in.producerInn = p.inn;
                     in.producerName = p.name;
                     r.Add(in);
                 }
         },
         nothing},
    };
    struct Outcome {
        std::string file, rezInf, memo;
        bool rezError = false, failed = false;
    };
    for (const Case& c : cases)
        for (const bool f11 : {true, false})
            for (const bool sameForm : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (f11 ? ", form 11" : ", form 12") +
                             (sameForm ? "" : ", kept for the other form"));
                DeclCase r;
                r.src.f11 = f11;
                c.make(r);
                TMoveList moves(true), balances(false);
                BuildMovesPerKpp(moves, r.rows, r.src.dB, r.src.dE);
                std::array<int, 8> counters{};
                CollectNonZeroBalances(balances, moves, counters);
                tToXml src = r.src;
                src.SLOborotKpp_ = &moves;
                src.SLOstatkiKpp = &balances;
                tToXml filled = src;
                filled.f11 = sameForm ? f11 : !f11;
                // The fill ran the day before.
                const FixedClock before{r.clock.Now() - 1};
                std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> groups;
                TMoveList declared(true);
                TDeclCollected collected;
                DeclaredMoves(filled, before, declared, &groups, nullptr, &collected);
                ASSERT_EQ(collected.f11, filled.f11);
                c.between(r);

                auto run = [&](const TDeclPrepared* prepared) {
                    TDeclRun b = r.Make();
                    b.toXml(src, prepared);
                    return Outcome{b.FileName.empty() ? std::string() : ReadFileBytes(b.FileName), b.RezInf,
                                   Lines(b.memoErr), b.RezError, b.Failed};
                };
                const Outcome itself = run(nullptr);
                TDeclPrepared prepared;
                prepared.Moves = &moves;
                prepared.Balances = &balances;
                prepared.Groups = groups[f11 ? 0 : 1];
                prepared.Collected = &collected;
                // A run handed what the screen made writes and says what the run alone does.
                auto expectAsItself = [&itself](const Outcome& o) {
                    EXPECT_EQ(o.file, itself.file);
                    EXPECT_EQ(o.rezInf, itself.rezInf);
                    EXPECT_EQ(o.memo, itself.memo);
                    EXPECT_EQ(o.rezError, itself.rezError);
                    EXPECT_EQ(o.failed, itself.failed);
                };
                const Outcome handed = run(&prepared);
                expectAsItself(handed);
                if (std::string_view(c.name) == "the address table gone") EXPECT_TRUE(handed.failed);
                else EXPECT_FALSE(handed.file.empty()) << handed.rezInf;

                // The screen also starts the file's schema check aside once it has collected:
                // made on the run's day it answers for the run's very bytes; made on the
                // fill's day, or failing to run, it leaves the check to the run. The run
                // writes and says the same each time.
                struct Early {
                    const char* name;
                    const Clock& clock;
                    bool fails;
                };
                for (const Early& e : {Early{"checked early", r.clock, false}, Early{"checked on the fill's day", before, false},
                                       Early{"the early check failing", r.clock, true}}) {
                    SCOPED_TRACE(e.name);
                    std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> again;
                    TMoveList declaredAgain(true);
                    TDeclCollected early;
                    DeclaredMoves(filled, before, declaredAgain, &again, nullptr, &early);
                    if (e.fails) FailWorkAsideForTests([](std::string_view name) { return name == "declaration check"; });
                    StartDeclCheck(filled, e.clock, early);
                    FailWorkAsideForTests(nullptr);
                    // Nothing is checked for a file the run would not write.
                    EXPECT_EQ(early.Check != nullptr, std::string_view(c.name) != "the address table gone");
                    TDeclPrepared checked = prepared;
                    checked.Groups = again[f11 ? 0 : 1];
                    checked.Collected = &early;
                    expectAsItself(run(&checked));
                }
            }
}
