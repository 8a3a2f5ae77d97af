/*
 * Checks how suppliers' XML files become rows of the receipts and returns-to-supplier tabs. The
 * files are built as text, written to the organisation's database folder and given to ImportXML,
 * whose questions, error window and grid are replaced by the callbacks in TXmlImportPorts; the
 * tests then look at the result code, the rows and the reference database. The rule behind many of
 * them is all or nothing: one faulty line keeps the whole file out, and placeholder products and
 * producers reach the reference only together with their rows. The last tests hold this rule
 * against a killed process and a full disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>

#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "references/ProductKinds.h"
#include "core/OrgDatabase.h"
#include "tests/references/RefTestDb.h"
#include "tests/support/Crash.h"
#include "transfer/XmlImport.h"
#include "tests/transfer/Utf16Xml.h"

using namespace dh;

namespace {

// Binary mode keeps the bytes as they are, so two reads can be compared for any change at all.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The UTF-8 body as a windows-1251 file with its declaration on line 1.
std::string WriteXml(const test::RefOrg& o, const std::string& name, const std::string& body) {
    const std::string path = o.st.PathDataBase + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body);
    return path;
}


// A form 11 file of `n` deliveries from one supplier whose KPP may be left out.
std::string Form11(int n, const std::string& salerKpp = "770101001", const std::string& formNumber = "11") {
    // An empty salerKpp leaves the attribute out altogether instead of writing it empty. The
    // supplier stands once in the references, so leaving out its KPP is one fault however many
    // deliveries follow.
    std::string s = "<Файл>\n<ФормаОтч НомФорм=\"" + formNumber + "\"/>\n<Справочники>\n"
                    "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"ООО Завод\" П000000000005=\"1234567894\" "
                    "П000000000006=\"123456789\"/>\n"
                    "<Поставщики П000000000007=\"ООО Опт\">\n<ЮЛ П000000000009=\"7701234560\"" +
                    (salerKpp.empty() ? std::string() : " П000000000010=\"" + salerKpp + "\"") +
                    "/>\n</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"7707083893\"/>\n"
                    "</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"770101001\">\n"
                    "<Оборот П000000000003=\"200\">\n<СведПроизвИмпорт ИдПроизвИмп=\"1\">\n<Поставщик>\n";
    // The day runs from 01 to 09 and starts again, which keeps it at two digits and every date in
    // the first quarter of 2026, the period set in the fixture.
    for (int i = 0; i < n; ++i)
        s += "<Продукция П200000000013=\"0" + std::to_string(1 + i % 9) + ".02.2026\" П200000000014=\"Н-" +
             std::to_string(i) + "\" П200000000015=\"\" П200000000016=\"1.5\"/>\n";
    s += "</Поставщик>\n</СведПроизвИмпорт>\n</Оборот>\n</ОбъемОборота>\n</Документ>\n</Файл>\n";
    return s;
}

// A simplified file: one producer block per (inn, kpp) with the lines' volumes.
std::string Simple(const std::vector<std::string>& volumes, const std::string& inn = "1234567894",
                   const std::string& kpp = "123456789") {
    std::string s = "<Файл>\n<Документ>\n<Оборот П000000000003=\"200\">\n<СведПроизвИмпорт NameOrg=\"Завод\" INN=\"" +
                    inn + "\"" + (kpp.empty() ? std::string() : " KPP=\"" + kpp + "\"") + ">\n";
    int i = 0;
    for (const std::string& v : volumes)
        s += "<Продукция П200000000013=\"01.02.2026\" П200000000014=\"У-" + std::to_string(++i) +
             "\" П200000000015=\"\" П200000000016=\"" + v + "\"/>\n";
    s += "</СведПроизвИмпорт>\n</Оборот>\n</Документ>\n</Файл>\n";
    return s;
}

// The counters, rows and shownErrors grow over all imports of one test. A test that imports more
// than once clears the lists itself or compares with an earlier count.
struct ImportFixture : ::testing::Test {
    test::RefOrg o;
    TXmlImportPorts ports;
    int appended = 0, kppAsked = 0, salerAsked = 0, windows = 0;
    bool chooseSaler = true;
    std::vector<TDeclaration> rows;
    std::string shownSaler;
    std::vector<std::string> shownErrors;

    ImportFixture() {
        FillFNSCodeList(o.st);
        o.st.SLKpp->Add("770101001");
        o.st.CurDBeg = EncodeDate(2026, 1, 1);
        o.st.CurDEnd = EncodeDate(2026, 3, 31);
        // Picks index 1, the second division, so a row that carries it proves that the answer was
        // used and not simply the first entry of the list.
        ports.ChooseKpp = [this](int& i) {
            ++kppAsked;
            i = 1;
            return true;
        };
        // Fills in the supplier even when chooseSaler is false: the returned value alone means
        // that the user cancelled.
        ports.ChooseSaler = [this](TSaler& s) {
            ++salerAsked;
            s.sInn = "7701234560";
            s.sKpp = "770101001";
            s.sName = "ООО Опт";
            return chooseSaler;
        };
        ports.ShowErrors = [this](const std::string&, const std::string& sal, const TStringList& errors) {
            ++windows;
            shownSaler = sal;
            for (int i = 0; i < errors.Count(); ++i) shownErrors.push_back(errors.Strings(i));
        };
        // Copies the rows, so that a test can look at them after the import is over. The returned
        // count tells the import how many rows the grid took.
        ports.AppendRows = [this](TRowList& list) {
            for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Objects(i)->Data);
            appended += list.Count();
            return list.Count();
        };
    }

    int Import(const std::string& file, int kind = fPrihod, bool* returns = nullptr) {
        bool hasReturns = false;
        // Every import made through this helper also checks that the supplier's file is byte for
        // byte the same afterwards, whatever the result.
        const std::string before = ReadBytes(file);
        const int r = ImportXML(o.st, o.Ref(), kind, file, hasReturns, 0, ports);
        EXPECT_EQ(ReadBytes(file), before) << "the chosen file was changed";
        if (returns) *returns = hasReturns;
        return r;
    }
};

} // namespace

// With several numbers, as in "11 12", form 11 is the answer. A missing ФормаОтч element means a
// simplified file, while an element without its number is some other form; text that is not
// well-formed raises XmlError.
TEST(XmlImport, FormDetectionByFormNumber) {
    test::RefOrg o;
    const struct {
        const char* number;
        TXmlFormKind kind;
    } cases[] = {{"11", xfForm11}, {"12", xfForm12}, {"16", xfForm6}, {"6", xfForm6},
                 {"11 12", xfForm11}, {"37", xfOther}, {"38", xfOther}, {"99", xfOther}};
    for (const auto& c : cases) {
        const std::string f = WriteXml(o, "f.xml", "<Файл><ФормаОтч НомФорм=\"" + std::string(c.number) + "\"/></Файл>");
        EXPECT_EQ(DetectXmlForm(f), c.kind) << c.number;
    }
    EXPECT_EQ(DetectXmlForm(WriteXml(o, "s.xml", "<Файл><Документ/></Файл>")), xfSimple);
    EXPECT_EQ(DetectXmlForm(WriteXml(o, "n.xml", "<Файл><ФормаОтч/></Файл>")), xfOther);
    // DetectXmlForm gives xfOther for "37" as for "99", so the user's own declaration has to be
    // told apart by this second question.
    EXPECT_TRUE(IsOwnDeclarationForm("37"));
    EXPECT_FALSE(IsOwnDeclarationForm("11"));
    EXPECT_THROW(DetectXmlForm(WriteXml(o, "bad.xml", "<Файл>")), xml::XmlError);
}

TEST_F(ImportFixture, GoodForm11AddsEveryRowAndLeavesTheFileAsItIs) {
    const std::string f = WriteXml(o, "good.xml", Form11(50));
    // Starts as true, so the false below must have come from the import.
    bool returns = true;
    EXPECT_EQ(Import(f, fPrihod, &returns), xrDone);
    EXPECT_EQ(appended, 50);
    EXPECT_FALSE(returns);
    EXPECT_EQ(windows, 0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].SelfKpp.str(), "770101001");
    EXPECT_EQ(rows[0].sal->sInn.str(), "7701234560");
    EXPECT_EQ(XmlImportMessage(xrDone, fPrihod, false), "Импорт из XML окончен\n\rВ файле XML нет возврата");

    // On the returns-to-supplier tab the same deliveries come with their positive volumes.
    rows.clear();
    EXPECT_EQ(Import(f, fVPost), xrDone);
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_GT(rows[0].Vol, 0);
    EXPECT_EQ(XmlImportMessage(xrDone, fVPost, false), "Импорт из XML окончен");
}

TEST_F(ImportFixture, OneFaultySupplierBlocksTheWholeFile) {
    const std::string f = WriteXml(o, "faulty.xml", Form11(50, ""));
    EXPECT_EQ(Import(f), xrFailed);
    EXPECT_EQ(appended, 0);
    // Fifty deliveries share the faulty supplier, yet there is one window with one line.
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(shownSaler, "ООО Опт");
    ASSERT_EQ(shownErrors.size(), 1u);
    // The supplier's ЮЛ stands on line 7 of the file as the user has it.
    EXPECT_EQ(shownErrors[0], "строка 7 КПП ПОСТАВЩИКА не может быть пустым");
}

TEST_F(ImportFixture, FilesThatImportNothingSaySoAndWhy) {
    EXPECT_EQ(Import(WriteXml(o, "own.xml", Form11(3, "770101001", "37"))), xrOwnDeclaration);
    EXPECT_EQ(Import(WriteXml(o, "other.xml", Form11(3, "770101001", "99"))), xrOtherForm);
    // A form 11 file without its organisation part.
    std::string noOrg = Form11(3);
    // Cuts the organisation block out. The text searched for must match what Form11 writes to the
    // letter, since its length decides how much is removed.
    noOrg.replace(noOrg.find("<Организация>"), std::string("<Организация>\n<Реквизиты ИННЮЛ=\"7707083893\"/>\n</Организация>\n").size(), "");
    EXPECT_EQ(Import(WriteXml(o, "noorg.xml", noOrg)), xrNoOrganisation);
    EXPECT_EQ(appended, 0);
    // rfind with position 0 tests the beginning of the message, so each of these results must open
    // with the same statement that nothing was imported.
    for (int r : {xrOtherForm, xrOwnDeclaration, xrNoOrganisation, xrSalerCancelled})
        EXPECT_EQ(XmlImportMessage(r, fPrihod, false).rfind("Из файла XML ничего не импортировано", 0), 0u) << r;
    EXPECT_NE(XmlImportMessage(xrOwnDeclaration, fPrihod, false).find("не файл поставщика"), std::string::npos);

    // The tabs other than receipts and returns to supplier import nothing, read nothing
    // and say so as an error.
    for (int tab : {int(fRashod), int(fVPok), int(fBrak), int(fMove)}) {
        EXPECT_EQ(Import(WriteXml(o, "sales.xml", Form11(3)), tab), xrWrongTab) << tab;
        EXPECT_EQ(XmlImportMessage(xrWrongTab, tab, false).rfind("Из файла XML ничего не импортировано", 0), 0u);
    }
    EXPECT_EQ(appended, 0);
    // Not XML at all.
    EXPECT_EQ(Import(WriteXml(o, "broken.xml", "<Файл><Документ>")), xrFailed);
}

TEST_F(ImportFixture, DocumentTypesAndEntitiesAreNeverExpanded) {
    // Apart from its document type this would be a sound simplified file. That the supplier is
    // never asked for shows that the file is refused before its contents are used. The same body
    // is tried in windows-1251 and in UTF-16, where the bytes of the DOCTYPE are different.
    const std::string body =
            "<!DOCTYPE Файл [<!ENTITY big \"Н-1Н-1Н-1\">]>\n<Файл>\n<Документ>\n<Оборот П000000000003=\"200\">\n"
            "<СведПроизвИмпорт NameOrg=\"&big;\" INN=\"1234567894\" KPP=\"123456789\">\n"
            "<Продукция П200000000013=\"01.02.2026\" П200000000014=\"&big;\" П200000000015=\"\" П200000000016=\"1\"/>\n"
            "</СведПроизвИмпорт>\n</Оборот>\n</Документ>\n</Файл>\n";
    EXPECT_EQ(Import(WriteXml(o, "dtd.xml", body)), xrFailed);
    EXPECT_EQ(Import(WriteUtf16Xml(o, "dtd16.xml", body)), xrFailed);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(salerAsked, 0);
}

TEST_F(ImportFixture, SimplifiedFileOnReceiptsAndOnReturns) {
    // Only returns: nothing on the receipts tab.
    const std::string negative = WriteXml(o, "neg.xml", Simple({"-1.5", "-2"}));
    bool returns = false;
    // The receipts tab takes positive volumes only. With two returns nothing is left to add, so
    // the import fails, but the flag still tells that the file holds returns.
    EXPECT_EQ(Import(negative, fPrihod, &returns), xrFailed);
    EXPECT_TRUE(returns);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(kppAsked, 0) << "one division: no division dialog";
    EXPECT_EQ(salerAsked, 1);

    // The same file on the returns-to-supplier tab: return rows with positive volumes.
    EXPECT_EQ(Import(negative, fVPost, &returns), xrDone);
    ASSERT_EQ(rows.size(), 2u);
    // TypeDecl 3 marks a return to the supplier and 1 a receipt. The minus sign is dropped, since
    // the type already says which way the goods went: "-1.5" becomes 1.5 dal, and Amount is 15.
    EXPECT_EQ(rows[0].TypeDecl, 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(rows[0].Vol), 1.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(rows[0].Amount), 15.0);
    EXPECT_EQ(rows[0].SelfKpp.str(), "770101001");
    EXPECT_EQ(rows[0].sal->sInn.str(), "7701234560");

    // Deliveries beside returns: the deliveries come, and the file is said to hold returns.
    rows.clear();
    // A return beside a delivery is no fault on the receipts tab: it is left out, the delivery is
    // added and the flag is set.
    EXPECT_EQ(Import(WriteXml(o, "mixed.xml", Simple({"2", "-1"})), fPrihod, &returns), xrDone);
    EXPECT_TRUE(returns);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TypeDecl, 1);
    EXPECT_EQ(XmlImportMessage(xrDone, fPrihod, true), "Импорт из XML окончен\n\rВ файле XML есть возврат");
}

TEST_F(ImportFixture, SimplifiedFileFaultsAndChoices) {
    // Volume "0" is taken on neither tab and is listed.
    for (int kind : {fPrihod, fVPost}) {
        // Cleared in each round, so that the count of one belongs to this tab alone. The volume of
        // the opposite sign, "-1" on receipts and "1" on returns, is passed over and not listed as
        // an error.
        shownErrors.clear();
        EXPECT_EQ(Import(WriteXml(o, "zero.xml", Simple({"0", "1", "-1"})), kind), xrFailed);
        ASSERT_EQ(shownErrors.size(), 1u);
        EXPECT_EQ(shownErrors[0], "строка 6 Значение КОЛ-ВО ДЕКАЛИТРОВ не может быть пустым или равным 0");
    }
    // The sound lines beside the zero were not added either.
    EXPECT_EQ(appended, 0);

    // A twelve-digit producer INN gets the KPP "999999999" and imports.
    EXPECT_EQ(Import(WriteXml(o, "inn12.xml", Simple({"1"}, "500100732259", ""))), xrDone);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].product->prod.pKpp.str(), "999999999");

    // With two divisions the division is asked; a cancelled supplier imports nothing.
    o.st.SLKpp->Add("770102001");
    rows.clear();
    EXPECT_EQ(Import(WriteXml(o, "two.xml", Simple({"1"}))), xrDone);
    EXPECT_EQ(kppAsked, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].SelfKpp.str(), "770102001");
    chooseSaler = false;
    EXPECT_EQ(Import(WriteXml(o, "cancel.xml", Simple({"1"}))), xrSalerCancelled);
    // A file without Документ/Оборот says it has no movement and asks nothing.
    const int asked = salerAsked;
    EXPECT_EQ(Import(WriteXml(o, "empty.xml", "<Файл><Документ/></Файл>")), xrNoMovement);
    EXPECT_EQ(salerAsked, asked);
}

TEST_F(ImportFixture, UtfEightFileKeepsItsOwnLineNumbers) {
    // No declaration, UTF-8, the faulty line on line 5.
    const std::string path = o.st.PathDataBase + "/utf8.xml";
    {
        // The inner block closes the stream, so the text is on disk before the import reads it.
        std::ofstream out(path, std::ios::binary);
        out << Simple({"1", "0"});
    }
    EXPECT_EQ(Import(path), xrFailed);
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_EQ(shownErrors[0], "строка 6 Значение КОЛ-ВО ДЕКАЛИТРОВ не может быть пустым или равным 0");
}

namespace {

// A form 11 file of `producers` producers with one delivery each, every one needing its
// own placeholder product and producer; with `faultAtEnd` its last delivery has no date.
std::string ManyProducers(int producers, bool faultAtEnd) {
    std::string refs, blocks;
    for (int i = 0; i < producers; ++i) {
        const std::string id = std::to_string(i + 1);
        char inn[16];
        // No digit 9: with this KPP it would fold onto the code of a 0.
        std::snprintf(inn, sizeof inn, "77%08d", 1000 + (i / 9) * 10 + i % 9);
        refs += "<ПроизводителиИмпортеры ИДПроизвИмп=\"" + id + "\" П000000000004=\"Завод " + id +
                "\" П000000000005=\"" + inn + "\" П000000000006=\"770101001\"/>\n";
        // The fault is in the very last delivery, so the import has already met all the other
        // producers when it finds it.
        const bool faulty = faultAtEnd && i == producers - 1;
        blocks += "<СведПроизвИмпорт ИдПроизвИмп=\"" + id + "\">\n<Поставщик>\n<Продукция П200000000013=\"" +
                  (faulty ? std::string() : std::string("01.02.2026")) + "\" П200000000014=\"Н-" + id +
                  "\" П200000000015=\"\" П200000000016=\"2\"/>\n</Поставщик>\n</СведПроизвИмпорт>\n";
    }
    return "<Файл>\n<ФормаОтч НомФорм=\"11\"/>\n<Справочники>\n" + refs +
           "<Поставщики П000000000007=\"ООО Опт\">\n<ЮЛ П000000000009=\"7701234560\" П000000000010=\"770101001\"/>\n"
           "</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"7707083893\"/>\n"
           "</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"770101001\">\n"
           "<Оборот П000000000003=\"200\">\n" +
           blocks + "</Оборот>\n</ОбъемОборота>\n</Документ>\n</Файл>\n";
}

// Gives the counts as products|producers after an integrity check, so "20|20" is a sound file with
// twenty of each. The connection is closed again because the tests go on to replace or import into
// the same file.
std::string RefCounts(test::RefOrg& o) {
    EXPECT_TRUE(o.Ref().IntegrityCheck());
    const std::string s = o.One(o.Ref(), "SELECT COUNT(*) FROM Production") + "|" +
                          o.One(o.Ref(), "SELECT COUNT(*) FROM Producer");
    RefConnection(o.st).Close();
    return s;
}

} // namespace

// A fault in the last line keeps every placeholder of the lines before out of the
// reference, and out of the caches; a sound file stores them all with its rows.
TEST_F(ImportFixture, PlaceholdersAreStoredOnlyWithTheRows) {
    const std::string faulty = WriteXml(o, "faulty.xml", ManyProducers(20, true));
    EXPECT_EQ(Import(faulty), xrFailed);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(RefCounts(o), "0|0");
    // The lists in memory must be empty as well: a placeholder left there could be taken for a
    // known product by the next import, although the reference does not hold it.
    EXPECT_EQ(o.st.ListProducer->Count(), 0);
    EXPECT_EQ(o.st.ListProduction->Count(), 0);

    const std::string sound = WriteXml(o, "sound.xml", ManyProducers(20, false));
    // The same fixture goes on after the failure, which shows that the failed attempt left nothing
    // in the way of a sound file.
    EXPECT_EQ(Import(sound), xrDone);
    EXPECT_EQ(appended, 20);
    EXPECT_EQ(RefCounts(o), "20|20");
}

// Rows the grid does not take (the editor refuses them, or filling them fails) fail the
// import, and the placeholders made for them do not stay in the reference.
TEST_F(ImportFixture, RowsTheGridDoesNotTakeLeaveNoPlaceholders) {
    const std::string file = WriteXml(o, "sound.xml", ManyProducers(5, false));
    // The grid can turn the rows down in two ways, by reporting that it took none or by throwing.
    // Either must end in xrFailed, so the exception may not leave ImportXML.
    const std::function<int(TRowList&)> refusals[] = {
        [](TRowList&) { return 0; },
        [](TRowList&) -> int { throw std::runtime_error("the grid cannot grow"); },
    };
    for (const auto& refuse : refusals) {
        ports.AppendRows = refuse;
        EXPECT_EQ(Import(file), xrFailed);
        EXPECT_EQ(RefCounts(o), "0|0");
        EXPECT_EQ(o.st.ListProducer->Count(), 0);
        EXPECT_EQ(o.st.ListProduction->Count(), 0);
    }
}

TEST_F(ImportFixture, KilledAtAnyMomentTheReferenceHasNoneOrAllPlaceholders) {
    const std::string file = WriteXml(o, "many.xml", ManyProducers(40, false));
    test::UsePlainDatabases(o.st);
    // Taken before any import, so putting it back starts each round with a reference without
    // placeholders.
    const test::FileSnapshot before({o.st.FileRefBase});
    test::KillAtSpreadMoments(
        12, [&] { before.Restore(); },
        [&](const std::function<void()>& ready) {
            bool hasReturns = false;
            // The reference is opened before ready() is called, so the kills are spread over the
            // import and not over the opening.
            db::Database& ref = o.Ref();
            ready();
            if (ImportXML(o.st, ref, fPrihod, file, hasReturns, 0, ports) != xrDone)
                throw std::runtime_error("not imported");
        },
        [&](bool finished) {
            const std::string state = RefCounts(o);
            // The process may die before or after the rows are committed but not between products
            // and producers: a state such as "40|0" would mean that they are stored in separate
            // steps.
            EXPECT_TRUE(state == "0|0" || state == "40|40") << state;
            if (finished) {
                // A run that was not interrupted has to end with everything stored; without this
                // check an import that stores nothing would pass.
                EXPECT_EQ(state, "40|40");
            }
        });
}

TEST_F(ImportFixture, AFullDiskFailsTheImportAndStoresNothing) {
    test::SmallDisk disk(o.root / "disk", "8m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    // Written to the usual database folder, so filling the small disk does not touch the file to
    // be imported.
    const std::string file = WriteXml(o, "many.xml", ManyProducers(40, false));
    // The connection is closed before the copy, so that the file is copied while nothing here
    // holds it open.
    RefConnection(o.st).Close();
    const std::string moved = o.root / "disk/Dravenholt.ref";
    std::filesystem::copy_file(o.st.FileRefBase, moved);
    // The path is changed both in the state and in the connection; with only one of them changed,
    // the import and the check could work on different files.
    o.st.FileRefBase = moved;
    RefConnection(o.st).Set(moved, o.st.Settings.RefDbPassword);
    // The disk is filled only now, since the copy itself needed room on it.
    disk.Fill();
    EXPECT_EQ(Import(file), xrFailed);
    EXPECT_EQ(appended, 0);
    // Reading the reference must still work on the full disk, and it has to show no trace of the
    // failed import.
    EXPECT_EQ(RefCounts(o), "0|0");
}
