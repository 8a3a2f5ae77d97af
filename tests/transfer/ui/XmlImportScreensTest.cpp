// The register editor's XML import as a user runs it, the XML error window with its
// reachability check and support mail, and the reconciliation screen.
#include "tests/support/QtTestMain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmWork.h"
#include "exchange/SupportReach.h"
#include "platform/net/Icmp.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/ui/RegisterScreens.h"
#include "register/ui/dfmMove.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/references/RefTestDb.h"
#include "transfer/Reconciliation.h"
#include "transfer/XmlImport.h"
#include "transfer/ui/RegisterImport.h"
#include "transfer/ui/dfmCorrect.h"
#include "transfer/ui/dfmErrXML.h"

using namespace dh;
using namespace dh::ui;

namespace {

const char* const kKpp1 = "590101001";
const std::string kMailbox = "support@example.test";
const std::string kPassword = "S3cret-Mail%&pass";
const std::string kSmtpScript = std::string(DH_SOURCE_DIR) + "/tests/servers/smtp_server.py";

// The second quarter of 2021 with one stored receipt from the supplier of the files.
struct Org : test::RefOrg {
    // A fixed day inside the second quarter of 2021, so that whatever depends on the current date
    // comes out the same whenever the tests run.
    FixedClock clock{EncodeDateTime(2021, 5, 16, 10, 0, 0)};

    Org() {
        st.CurOrg.Inn = "7701234560";
        st.CurOrg.SelfName = "Магазин";
        st.CurOrg.Kpp0 = kKpp1;
        st.SelKpp = kKpp1;
        st.SLKpp->Add(kKpp1);
        // The working period is set before the quarter list is built, and the index is then looked
        // up in that list, so these steps have to keep their order.
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        st.IndexKvart = IndexOfWorkingQuarter(st);
        FillFNSCodeList(st);
        // The producer's INN and KPP are repeated in the product (prodkod, prodcod) and in the
        // receipt (inn, kpp), and the supplier's in the receipt and in Form11. A change to one of
        // them has to be made in the others too, or the rows no longer belong together.
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES ('4600000000017', '200', 'Водка', 40, 0.5, 1, 0, '1234567894', "
                    "'500101001')");
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        // The amount is in bottles: 4 × 0,5 l = 2 l or 0,2 dal, the figure that the reconciliation
        // shows for the register.
        Exec(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, "
                     "SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('1', '2021-05-01 00:00:00', "
                     "'590101001', 'Н-1', '2021-05-01 00:00:00', '7707083893', '770701001', '4600000000017', '4', "
                     "1, '', '1234567894', '500101001')");
        // The rows are read once the tables are filled, and the movements are worked out after
        // that, so neither call can move up.
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }

    std::string Write(const std::string& name, const std::string& utf8Body) {
        const std::string path = st.PathDataBase + "/" + name;
        std::ofstream(path, std::ios::binary)
                << text::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + utf8Body);
        return path;
    }
};

std::string Bytes(const std::string& path) {
    // Binary mode gives the file as it is stored, so a comparison notices any change, including
    // one of encoding or line ends.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A form 11 file of the supplier 7707083893 / 770701001 with deliveries dated `date`.
std::string Form11(int n, const std::string& date, const std::string& salerKpp = "770701001") {
    // An empty salerKpp leaves the KPP attribute out altogether, which the import reports as an
    // empty KPP of the supplier. The deliveries differ only in their numbers, from Н-1 upwards,
    // and each is 0,5 dal.
    std::string s = "<Файл>\n<ФормаОтч НомФорм=\"11\"/>\n<Справочники>\n"
                    "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"Завод\" П000000000005=\"1234567894\" "
                    "П000000000006=\"500101001\"/>\n<Поставщики П000000000007=\"Поставщик\">\n"
                    "<ЮЛ П000000000009=\"7707083893\"" +
                    (salerKpp.empty() ? std::string() : " П000000000010=\"" + salerKpp + "\"") +
                    "/>\n</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"7701234560\"/>\n"
                    "</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"590101001\">\n"
                    "<Оборот П000000000003=\"200\">\n<СведПроизвИмпорт ИдПроизвИмп=\"1\">\n<Поставщик>\n";
    for (int i = 0; i < n; ++i)
        s += "<Продукция П200000000013=\"" + date + "\" П200000000014=\"Н-" + std::to_string(i + 1) +
             "\" П200000000015=\"\" П200000000016=\"0.5\"/>\n";
    return s + "</Поставщик>\n</СведПроизвИмпорт>\n</Оборот>\n</ОбъемОборота>\n</Документ>\n</Файл>\n";
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Two digits make one byte: D09F gives the two UTF-8 bytes of П. Empty input gives an empty
    // text, and an odd digit at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The mail as Python's email parser reads it.
std::multimap<std::string, std::string> ParseMail(const std::string& eml) {
    std::string out;
    test::RunCommand("/usr/bin/python3 '" + kSmtpScript + "' --dump '" + eml + "'", &out);
    std::multimap<std::string, std::string> parsed;
    std::istringstream in(out);
    std::string key, hex;
    // Each line is a key, a space and a value in hex, which keeps line breaks and binary
    // attachments on one line.
    while (in >> key) {
        std::getline(in, hex);
        // getline starts at the space after the key, hence substr(1). The test for an empty rest
        // is needed because substr(1) throws on an empty string. A multimap keeps keys that occur
        // more than once.
        parsed.emplace(key, FromHex(hex.empty() ? hex : hex.substr(1)));
    }
    return parsed;
}

} // namespace

class XmlImportScreensTest : public QObject {
    Q_OBJECT
private slots:
    void filterOffersOnlyTheImportsThatExist() {
        TRegisterImports none;
        QCOMPARE(RegisterImportFilter(none), std::string());
        TRegisterImports xml;
        // The filter depends on which imports are set and not on what they do, so an empty
        // function is enough. The last entry of the filter joins the masks of the imports present.
        xml.Xml = [](TfmMove&, const std::string&) {};
        QCOMPARE(RegisterImportFilter(xml), std::string("Импорт из XML|*.xml|Импорт декларации|*.xml"));
        TRegisterImports all = xml;
        all.Dbf = xml.Xml;
        all.Xls = xml.Xml;
        QCOMPARE(RegisterImportFilter(all),
                 std::string("Импорт из DBF|*.dbf|Импорт из XLS|*.xls;*.xlsx|Импорт из XML|*.xml|"
                             "Импорт декларации|*.dbf;*.xls;*.xlsx;*.xml"));
    }

    void importButtonAddsTheFileRowsToTheTabShown() {
        Org o;
        TfmWork work(o.st, o.msg);
        test::FakeFileDialogs files;
        // The callback equips the editor. imports is local to it, so the hook takes a copy, while
        // files is taken by reference so that answers set later in the test are seen.
        RegisterMoveEditor(work, o.st, o.msg, o.clock, &files, [&](TfmMove& fm) {
            TRegisterImports imports;
            imports.Xml = XmlRegisterImport(o.st, o.msg, [&o] { return &o.Ref(); }, &work);
            fm.Import = [&files, imports](TfmMove& editor) { RunRegisterImport(editor, files, imports); };
            fm.ApplyToolbarState();
        });
        work.resize(1280, 800);
        work.show();
        work.sb_MoveProductionClick();
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        auto* import = fm->findChild<QToolButton*>("btn_Import");
        QVERIFY(import && import->isEnabled());

        const std::string good = o.Write("good.xml", Form11(3, "05.05.2021"));
        const std::string before = Bytes(good);
        // The database holds a receipt already, so the result is compared with the count before
        // the import and not with a fixed number.
        const int rows = fm->Editor().Current().DataRowCount();
        files.Answers = {good};
        import->click();
        QCOMPARE(files.Titles.back(), std::string(kImportDialogTitle));
        // On the receipts tab the message adds that the file has no returns. The returns tab below
        // gets the plain message for a file of the same form.
        QCOMPARE(o.msg.LastText(), std::string("Импорт из XML окончен\n\rВ файле XML нет возврата"));
        QCOMPARE(fm->Editor().Current().DataRowCount(), rows + 3);
        QCOMPARE(fm->PanelText(4), QString::fromUtf8("Добавлено строк 3"));
        QCOMPARE(Bytes(good), before);
        const TextGrid& g = fm->Editor().Current();
        QVERIFY(g.RowChanged(g.LastDataRow()));

        // Returns to supplier: rows dated outside the quarter are checked into that tab's list.
        fm->findChild<QTabWidget*>("pgc1")->setCurrentIndex(fVPost);
        QCOMPARE(fm->Editor().Tab(), static_cast<int>(fVPost));
        const int prihErrors = o.st.SLErrPrih->Count();
        // February lies before the working quarter. The rows are added all the same and their
        // faults go to the list of the returns tab, while the receipts list must keep the count
        // taken above.
        files.Answers = {o.Write("old.xml", Form11(2, "05.02.2021"))};
        import->click();
        QCOMPARE(o.msg.LastText(), std::string("Импорт из XML окончен"));
        QCOMPARE(fm->Editor().Current().DataRowCount(), 2);
        QCOMPARE(o.st.SLErrPrih->Count(), prihErrors);
        QVERIFY(o.st.SLErrVPost->Count() > 0);
        QVERIFY(fm->Editor().ErrLabel(fVPost).ButtonsEnabled);

        // A faulty supplier: the error window lists it and nothing is added.
        int windows = 0;
        QString memo;
        // RunModal is static, so the replacement would outlast this test. It is put back right
        // after the click and ahead of the checks, because a failed check returns at once and
        // would leave a lambda with references to locals that are gone.
        auto keep = TfmErrXML::RunModal;
        TfmErrXML::RunModal = [&](TfmErrXML& w) {
            ++windows;
            memo = w.findChild<QPlainTextEdit*>("mmo_err")->toPlainText();
            // Unticked, so that closing the window sends no mail.
            w.findChild<QCheckBox*>("Ch_XML")->setChecked(false);
            w.findChild<QPushButton*>("Button1")->click();
            return w.result();
        };
        // The supplier stands once in the file, so its missing KPP gives one error line although
        // 50 deliveries follow. One such error keeps the whole file out, and the grid stays at its
        // 2 rows.
        files.Answers = {o.Write("faulty.xml", Form11(50, "05.05.2021", ""))};
        import->click();
        TfmErrXML::RunModal = keep;
        QCOMPARE(windows, 1);
        QCOMPARE(memo, QString::fromUtf8("строка 7 КПП ПОСТАВЩИКА не может быть пустым"));
        QCOMPARE(o.msg.LastText(), std::string("Ошибка импорта данных из файла XML"));
        QCOMPARE(fm->Editor().Current().DataRowCount(), 2);
    }

    void errorWindowChecksReachabilityAndMailsTheFile() {
        Org o;
        test::TempDir mails;
        test::PythonServer server("smtp_server.py",
                                  {"--user", kMailbox, "--password", kPassword, "--folder", mails.Path()},
                                  "smtp server");
        // The port is asked of the running server, so the server has to be started before the
        // settings are filled in.
        o.st.Settings.SupportSmtpHost = "127.0.0.1:" + std::to_string(server.Port());
        o.st.Settings.SupportMailbox = kMailbox;
        o.st.Settings.SupportMailPassword = kPassword;
        // A host name as PingAddress is resolved before the ping.
        o.st.Settings.PingAddress = "localhost";
        QCOMPARE(ResolvePingAddress("localhost"), std::string("127.0.0.1"));
        QCOMPARE(ResolvePingAddress("127.0.0.1"), std::string("127.0.0.1"));

        const std::string file = o.Write("Поставка.xml", Form11(1, "05.05.2021", ""));
        o.st.SLErrXML->Clear();
        o.st.SLErrXML->Add("строка 7 КПП ПОСТАВЩИКА не может быть пустым");
        TfmErrXML w(o.st, o.msg);
        w.WebHost = "127.0.0.1";
        w.fileName = file;
        w.sal = "Поставщик";
        w.SetLines(*o.st.SLErrXML);
        // The box and its label show the outcome of the reachability check once this returns, so
        // the hosts, the file and the error lines are all given beforehand.
        w.FormCreate();
        auto* box = w.findChild<QCheckBox*>("Ch_XML");
        auto* why = w.findChild<QLabel*>("lbl_Ping");
        // Whether an ICMP socket may be opened depends on the machine. Without one the box must
        // stay clear, with the reason in the label; it is then ticked by hand, so that the mail is
        // tested on both paths.
        if (net::IcmpAvailable()) {
            QVERIFY2(box->isChecked(), qPrintable(why->text()));
        } else {
            qInfo("no ICMP socket may be opened here: the ping part is skipped");
            QVERIFY(!box->isChecked());
            QCOMPARE(why->text(), QString::fromUtf8(kReachNoIcmp));
            box->setChecked(true);
        }
        w.findChild<QPushButton*>("Button1")->click();
        // The mail is looked for as soon as the click returns, so sending has to be finished by
        // then.
        const std::string eml = mails.Path() + "/msg-1.eml";
        QVERIFY(std::filesystem::exists(eml));
        const auto m = ParseMail(eml);
        QCOMPARE(m.find("SUBJECT")->second, std::string("Err_XML 7701234560"));
        QCOMPARE(m.find("ATTACH_NAME")->second, std::string("Поставка.xml"));
        // Compared byte for byte: the windows-1251 file must arrive without being converted.
        QCOMPARE(m.find("ATTACH_BYTES")->second, Bytes(file));
        QVERIFY(m.find("PART_TEXT")->second.find("строка 7 КПП ПОСТАВЩИКА") != std::string::npos);

        // Unticked: closing sends nothing.
        box->setChecked(false);
        // The same window is closed a second time. The server numbers the mails it stores, so a
        // further one would be msg-2.
        w.findChild<QPushButton*>("Button1")->click();
        QVERIFY(!std::filesystem::exists(mails.Path() + "/msg-2.eml"));
    }

    void reconciliationKeepsFilesOnDivisionChangeAndReportsSkippedOnes() {
        Org o;
        o.st.SLKpp->Add("590102001");
        test::FakeFileDialogs files;
        TfmCorrect fm(o.st, o.msg, files, [&o] { return &o.Ref(); });
        fm.resize(1200, 700);
        fm.show();
        auto* sal = fm.findChild<QComboBox*>("cbbSal");
        QCOMPARE(sal->count(), 1);
        QCOMPARE(sal->itemText(0), QString::fromUtf8("7707083893 / 770701001"));
        auto* kvart = fm.findChild<QComboBox*>("cbbAllKvart");
        QCOMPARE(kvart->currentText(), QString::fromUtf8("2 квартал 2021 года"));

        const std::string good = o.Write("sup.xml", Form11(1, "01.05.2021"));
        const std::string bad = o.Write("bad.xml", "<Файл>");
        // Several chosen files come back as one text with a line break between the names. The
        // second file is an element that is never closed, so it cannot be read as XML.
        files.Answers = {good + "\n" + bad};
        fm.findChild<QPushButton*>("btn2")->click();
        auto* list = fm.findChild<QListWidget*>("lst_file");
        // Being listed says nothing about whether a file can be read: both are here, and bad.xml
        // is named as skipped after the comparison.
        QCOMPARE(list->count(), 2);
        fm.findChild<QPushButton*>("btn1")->click();
        const TextGrid& g = fm.GridSaler();
        // waybill, kind, delivery, footer: 0,2 dal in the register, 0,5 in the files.
        QCOMPARE(g.DataRowCount(), 4);
        // The footer counts as a data row in this grid, so LastDataRow is the line of totals. The
        // register has 0,2 dal from the stored receipt, the file 0,5 from its one delivery, and
        // the difference is 0,3.
        QCOMPARE(g.Cell(12, g.LastDataRow()), std::string("0,20000"));
        QCOMPARE(g.Cell(17, g.LastDataRow()), std::string("0,50000"));
        QCOMPARE(g.Cell(18, g.LastDataRow()), std::string("0,30000"));
        // On screen the waybill's caption spans the EAN13, product and quantity columns and
        // the kind's the last two of them, both bold; a delivery row is neither.
        auto* view = fm.findChild<TGridView*>("SG_Saler");
        QVERIFY(view);
        const int r0 = g.FirstDataRow();
        const struct {
            int col, row, span;
            bool bold;
        } cells[] = {{9, r0, 3, true}, {10, r0 + 1, 2, true}, {9, r0 + 2, 1, false}, {10, r0 + 2, 1, false}};
        for (const auto& c : cells) {
            // The table above gives grid columns and rows, which IndexOf turns into a model index;
            // the view and the model are asked by that index. A cell without a span reports 1, the
            // default in Qt.
            const QModelIndex i = view->GridModel()->IndexOf(c.col, c.row);
            QVERIFY(i.isValid());
            QCOMPARE(view->columnSpan(i.row(), i.column()), c.span);
            QCOMPARE(i.data(Qt::FontRole).value<QFont>().bold(), c.bold);
        }
        QCOMPARE(view->GridModel()->IndexOf(9, r0).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(fm.GridAll().Cell(1, 1), std::string(kKpp1));
        QVERIFY(fm.SkippedText().contains("bad.xml"));
        QCOMPARE(Bytes(good).substr(0, 5), std::string("<?xml"));

        auto* kpp = fm.findChild<QComboBox*>("cbbKPP");
        kpp->setCurrentIndex(1);
        // Setting the index from code is not a user's choice to Qt, so the handler is called by
        // name, for which it has to be a slot or invokable.
        QMetaObject::invokeMethod(&fm, "cbbKPPChange");
        QCOMPARE(list->count(), 2);
        QCOMPARE(g.DataRowCount(), 0);
        // A change of division empties the comparison but keeps the chosen files; a change of
        // supplier drops the files as well.
        QMetaObject::invokeMethod(&fm, "cbbSalChange");
        QCOMPARE(list->count(), 0);
    }
};

DH_QTEST_MAIN(XmlImportScreensTest)
#include "XmlImportScreensTest.moc"
