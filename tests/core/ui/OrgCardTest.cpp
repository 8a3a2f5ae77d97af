/*
 * Exercises the organisation card and its address editor as a user would, then reads the outcome
 * back from the division row, the ini file, the program state and the recorded messages. Apart
 * from the address-line test, the tests build an Org, whose constructor makes the databases, and a
 * card over its state. butReftClick has to run before a division's widgets are looked up, because
 * it builds them; their names end in the division's index, as in le1_0. The address dialog is
 * replaced through RunEditor and questions are answered from the queues of FakeMessenger, so
 * nothing waits for a person.
 */
#include "tests/support/QtTestMain.h"
#include <filesystem>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QDateEdit>
#include <QtTest>

#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ui/dfmEditAdres.h"
#include "core/ui/dfmOrg.h"
#include "platform/registry/Registry.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::ui;

namespace {

// With the INN weights 2, 4, 10, 3, 5, 9, 4, 6, 8 the first nine digits sum to 176, which is 16
// times 11, so the last digit has to be 0.
const char* const kInn = "7701234560";  // a valid check digit

struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    // The lists and the paths come before the databases, since CreateOrgDbFiles learns where to
    // work from st alone. A failure ends the run with qFatal: a QVERIFY here could only return and
    // let the test go on with a half-built organisation.
    Org() {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        st.CurOrg.NPhone = "(342) 000-00-00";
        SetOrgPaths(st, kInn);
        if (!CreateOrgDbFiles(st, msg)) qFatal("cannot make the databases");
    }
    ~Org() { FreeGlobalLists(st); }
    db::Database& Db() { return *MainConnection(st).Get(); }
    // Stored divisions are read first and the default one is added after them, so a test that
    // calls this starts with the single division 770101001.
    void Load() {
        if (!LoadDivisionAddresses(st, Db()) || !AddDefaultDivision(st, Db())) qFatal("cannot load divisions");
    }
    // Returns name, country, region and city as stored for one KPP. An empty list means there is
    // no such row, while a row with blank fields gives four empty strings; the deletion test
    // relies on that difference.
    QStringList Row(const std::string& kpp) {
        db::Statement q(Db(), "SELECT namename, Countrycode, Codereg, City FROM self_adres WHERE KPP = :k");
        q.Bind(":k", kpp);
        QStringList out;
        if (q.Step())
            for (int i = 0; i < 4; ++i) out << QString::fromStdString(q.Text(i));
        return out;
    }
};

QLineEdit* Edit(QWidget* w, const QString& name) { return w->findChild<QLineEdit*>(name); }

} // namespace

class OrgCardTest : public QObject {
    Q_OBJECT
private slots:
    // Works on the dialog alone, with no database. Fill puts a division's address into the edits,
    // leExit composes the full line from them, and Store copies them back.
    void editorComposesTheLineAndDefaultsCodes() {
        TfmEditAdres dlg;
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("Редактирование адреса"));
        TKpp d;
        d.IndexP = "614000";
        d.City = "Пермь";
        dlg.Fill(d);
        QCOMPARE(dlg.Edit("leCountrycode")->text(), QString("643"));
        QCOMPARE(dlg.Edit("leCodereg")->text(), QString("59"));
        dlg.Edit("leStreet")->setText(QString::fromUtf8("Ленина"));
        dlg.Edit("leHouse")->setText("10");
        dlg.Edit("leQuart")->setText("5");
        dlg.leExit();
        // Country, index and region are joined by bare commas, the later parts by a comma, a blank
        // and their own prefix. Parts that were not filled in leave no empty place between commas.
        QCOMPARE(dlg.Edit("leFullAdr")->text(), QString::fromUtf8("643,614000,59, г.Пермь, ул.Ленина, д.10, кв.5"));
        TKpp out;
        // The name is not part of the address, so Store must leave it alone; a name lost here
        // would be lost for the division too.
        out.namename = "keep";
        dlg.Store(out);
        QCOMPARE(out.namename, std::string("keep"));
        QCOMPARE(out.Street, std::string("Ленина"));
        QCOMPARE(dlg.Edit("leCodereg")->maxLength(), 2);
        // The region proposed is the one the organisation's INN names; a stored one stays.
        dlg.Fill(d, TfmEditAdres::RegionOfInn("7701234560"));
        QCOMPARE(dlg.Edit("leCodereg")->text(), QString("77"));
        d.Codereg = "50";
        dlg.Fill(d, "77");
        QCOMPARE(dlg.Edit("leCodereg")->text(), QString("50"));
        // The region is the first two digits, for a twelve-digit INN as for a ten-digit one:
        // 500100732259 gives 50.
        QCOMPARE(TfmEditAdres::RegionOfInn("500100732259"), std::string("50"));
        // Text that is empty, too short, begins with 00 or begins with letters names no region,
        // and the default 59 is used.
        for (const char* unknown : {"", "7", "0012345678", "AB01234567"})
            QCOMPARE(TfmEditAdres::RegionOfInn(unknown), std::string("59"));
    }

    void defaultDivisionPanelAndMarks() {
        Org o;
        o.Load();
        TfmOrg card(o.st, o.msg);
        card.butReftClick();
        QVERIFY(card.findChild<QWidget*>("KPP_0"));
        QVERIFY(!card.findChild<QWidget*>("KPP_1"));
        // The default KPP shares its first four digits, 7701, with the INN.
        QCOMPARE(Edit(&card, "le1_0")->text(), QString("770101001"));
        QVERIFY(Edit(&card, "le1_0")->isReadOnly());
        QVERIFY(!IsMarked(Edit(&card, "le1_0")));
        // The proposed name is built from the KPP and starts with a blank; later checks compare it
        // with that blank included.
        QCOMPARE(Edit(&card, "le3_0")->text(), QString::fromUtf8(" КПП 770101001"));
        QVERIFY(IsMarked(Edit(&card, "le2_0")));
        QVERIFY2(IsMarked(Edit(&card, "eTel")), "the default telephone holds a blank");
        QVERIFY(IsMarked(Edit(&card, "eNameOrg")));
        QVERIFY(!IsMarked(Edit(&card, "eInn")));

        // A second refresh rebuilds, it does not add.
        card.butReftClick();
        QCOMPARE(card.findChildren<QWidget*>(QRegularExpression("^KPP_")).size(), 1);
    }

    // Load is skipped so that a malformed KPP can be put straight into the list. ArrKpp is resized
    // by hand because it runs parallel to SLKpp: entry 0 of one belongs to entry 0 of the other.
    void invalidInnAndKppAreMarked() {
        Org o;
        o.st.SLKpp->Add("77AB01001");
        o.st.ArrKpp.resize(1);
        // The first nine digits are those of kInn and call for a final 0, so the 7 fails.
        o.st.CurOrg.Inn = "7701234567";  // wrong check digit
        TfmOrg card(o.st, o.msg);
        card.butReftClick();
        QVERIFY(IsMarked(Edit(&card, "eInn")));
        QVERIFY(IsMarked(Edit(&card, "le1_0")));
    }

    void editorCancelKeepsNameButWritesRowOkStoresDefaults() {
        Org o;
        o.Load();
        TfmOrg card(o.st, o.msg);
        card.butReftClick();
        // RunEditor takes the place of showing the dialog: it receives the editor already filled,
        // may type into it, and its return value is taken as the dialog's result.
        card.RunEditor = [](TfmEditAdres& dlg) {
            dlg.Edit("leCity")->setText(QString::fromUtf8("Кунгур"));
            return int(QDialog::Rejected);
        };
        Edit(&card, "le3_0")->setText(QString::fromUtf8("Магазин"));
        card.LabeledEditClick(Edit(&card, "le2_0"));
        // Cancelling drops the typed city, yet the row is written with the name from le3_0, both
        // in the database and in ArrKpp.
        QCOMPARE(o.Row("770101001"), (QStringList{QString::fromUtf8("Магазин"), "", "", ""}));
        QCOMPARE(o.st.ArrKpp[0].namename, std::string("Магазин"));

        card.RunEditor = [](TfmEditAdres& dlg) {
            dlg.Edit("leCity")->setText(QString::fromUtf8("Кунгур"));
            return int(QDialog::Accepted);
        };
        card.LabeledEditClick(Edit(&card, "le2_0"));
        // The organisation's INN begins with 77: the region proposed is Moscow's.
        QCOMPARE(o.Row("770101001"), (QStringList{QString::fromUtf8("Магазин"), "643", "77", QString::fromUtf8("Кунгур")}));
        // With no index typed the line runs from the country straight to the region, and the edit
        // stays marked because the address is incomplete.
        QCOMPARE(Edit(&card, "le2_0")->text(), QString::fromUtf8("643,77, г.Кунгур"));
        QVERIFY2(IsMarked(Edit(&card, "le2_0")), "no index yet");

        // Leaving the address edit throws away typed text and keeps the stored line.
        Edit(&card, "le2_0")->setText("typed");
        Edit(&card, "le3_0")->setText("");
        card.LabeledNameEditExit(Edit(&card, "le2_0"));
        QCOMPARE(Edit(&card, "le2_0")->text(), QString::fromUtf8("643,77, г.Кунгур"));
        QVERIFY(IsMarked(Edit(&card, "le3_0")));
        // The emptied name has reached the row as well, although the exit handler was called for
        // the address edit.
        QCOMPARE(o.Row("770101001").first(), QString());
        QVERIFY(o.msg.Log.empty());
    }

    void requisiteExitsWriteTheirKeys() {
        Org o;
        TfmOrg card(o.st, o.msg);
        card.butReftClick();
        Edit(&card, "eEmail")->setText("shop@example.ru");
        card.eEmailExit();
        Edit(&card, "eAdress")->setText(QString::fromUtf8("г. Пермь"));
        card.eAdressExit();
        QLineEdit* tel = Edit(&card, "eTel");
        tel->setFocus();
        tel->selectAll();
        // Ten bare digits are typed over the selected text and come out as (342)212-34-56. The
        // state is checked before eTelExit, so it has to follow the typing; the ini file is read
        // only after the exit.
        QTest::keyClicks(tel, "3422123456");
        QCOMPARE(o.st.CurOrg.NPhone, std::string("(342)212-34-56"));
        card.eTelExit();
        QVERIFY(!IsMarked(Edit(&card, "eTel")));
        QVERIFY(!IsMarked(Edit(&card, "eEmail")));
        Edit(&card, "eFRuk")->setText("");
        card.eFRukExit();
        QVERIFY(IsMarked(Edit(&card, "eFRuk")));

        OrgIniSettings ini(kInn);
        // Mind the key names: "Address" holds the e-mail and "AddressOrg" the postal address.
        // Swapping them would misread the ini files already written.
        QCOMPARE(ini.ReadOrgSetting("Address", "-"), std::string("shop@example.ru"));
        QCOMPARE(ini.ReadOrgSetting("AddressOrg", "-"), std::string("г. Пермь"));
        QCOMPARE(ini.ReadOrgSetting("NPhone", "-"), std::string("(342)212-34-56"));
        QCOMPARE(o.st.CurOrg.Email, std::string("shop@example.ru"));
        QCOMPARE(o.st.CurOrg.Address, std::string("г. Пермь"));
    }

    // In the room the main window gives the card at 1024x700 the divisions pane shows a
    // whole division, and the licence dates take a date typed with its dots.
    void aWholeDivisionShowsAndLicenceDatesTakeTyping() {
        Org o;
        o.Load();
        TfmOrg card(o.st, o.msg);
        card.resize(880, 660);
        card.show();
        // Sizes mean little until the window is exposed, and the rebuilt panels are laid out only
        // when their posted events run, hence processEvents before the heights are compared.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.butReftClick();
        QCoreApplication::processEvents();
        auto* pane = card.findChild<QScrollArea*>("sbKPP");
        QWidget* division = card.findChild<QWidget*>("KPP_0");
        QVERIFY(pane && division);
        QVERIFY2(pane->viewport()->height() >= division->sizeHint().height(),
                 qPrintable(QString("%1 < %2").arg(pane->viewport()->height()).arg(division->sizeHint().height())));

        auto* end = card.findChild<QDateEdit*>("dtpLicDEnd");
        end->setFocus();
        // Typing starts in the day section, and the typed dots carry it on to month and year. Tab
        // then leaves the edit before the ini file is read.
        end->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(end, "15.03.2027");
        QTest::keyClick(end, Qt::Key_Tab);
        QCOMPARE(end->date(), QDate(2027, 3, 15));
        // Only the first ten characters, the length of dd.mm.yyyy, are compared, so the stored
        // value may go on after the date.
        QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("EndLic", "-").substr(0, 10), std::string("15.03.2027"));
    }

    // Three attempts at one copy: no registry key, an ini file that cannot be written, and
    // success. Quarter, year and main KPP are set beforehand to show that the copy leaves them
    // alone.
    void legacyCopy() {
        Org o;
        o.st.CurKvart = 2;
        o.st.CurYear = 2024;
        o.st.CurOrg.Kpp0 = "770101001";
        TfmOrg card(o.st, o.msg);
        card.butReftClick();
        card.SpeedButton1Click();
        QVERIFY(o.msg.Saw("Данные организации в реестре не найдены"));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        {
            // The scope closes the key before the card reads it. NKvart is 4 on purpose, so that a
            // copied quarter would show against the current 2.
            reg::RegistryKey rk(LegacyRegistryRoot());
            QVERIFY(rk.OpenKey(LegacyRegistryKey(kInn), true));
            rk.WriteString("SelfName", "ИП Петров");
            rk.WriteString("KPP0", "");
            rk.WriteInteger("NKvart", 4);
            QVERIFY(rk.Flush());
        }
        int told = 0;
        const int subscription = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::OrgSettings) ++told;
        });
        // An ini file that cannot be rewritten: said, and the program keeps the requisites
        // it had, on screen and in memory.
        const std::string iniFile = OrgIniSettings(kInn).IniFile();
        std::filesystem::remove(iniFile);
        // A directory under the ini file's name blocks the write. The file is removed first
        // because a directory cannot be created in its place while it exists.
        std::filesystem::create_directories(iniFile);
        o.st.CurOrg.SelfName = "ООО Прежнее";
        // The refresh puts the changed name on screen, so the check after the failed copy compares
        // a value the card really showed.
        card.butReftClick();
        card.SpeedButton1Click();
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QCOMPARE(o.st.CurOrg.SelfName, std::string("ООО Прежнее"));
        QCOMPARE(Edit(&card, "eNameOrg")->text(), QString::fromUtf8("ООО Прежнее"));
        QCOMPARE(told, 0);
        std::filesystem::remove_all(iniFile);

        card.SpeedButton1Click();
        QCOMPARE(told, 1);  // the main window's organisation line follows
        // The callback refers to a local counter that is destroyed before o, so the subscription
        // is ended while both are alive.
        o.st.Notice.Unsubscribe(subscription);
        QCOMPARE(o.st.CurOrg.SelfName, std::string("ИП Петров"));
        QCOMPARE(Edit(&card, "eNameOrg")->text(), QString::fromUtf8("ИП Петров"));
        QCOMPARE(OrgIniSettings(kInn).ReadOrgSetting("SelfName", "-"), std::string("ИП Петров"));
        // The old ini file was deleted above and the registry key was given no EndLic, so the key
        // was written along with this copy.
        QVERIFY(OrgIniSettings(kInn).HasOrgSetting("EndLic"));
        QCOMPARE(int(o.st.CurKvart), 2);
        QCOMPARE(int(o.st.CurYear), 2024);
        QCOMPARE(o.st.CurOrg.Kpp0.str(), std::string("770101001"));
    }
    void divisionsAreAddedAndRetiredOnTheCard() {
        Org o;
        o.Load();
        o.st.CurOrg.Kpp0 = "770101001";
        TfmOrg card(o.st, o.msg);
        int changed = 0;
        const int told = o.st.Notice.Subscribe([&](TChange c) {
            if (c == TChange::Divisions) ++changed;
        });
        card.butReftClick();
        // Clearing the log makes LastText speak of this attempt alone; the queued input is what
        // the KPP prompt receives.
        auto add = [&](const char* typed) {
            o.msg.Log.clear();
            o.msg.Inputs = {typed};
            QTest::mouseClick(card.findChild<QPushButton*>("btnAddKpp"), Qt::LeftButton);
        };
        add("770103001");
        add(" 770102001 ");
        // The later addition takes index 1 and pushes 770103001 to 2: panels follow KPP order, not
        // the order of entry. The blanks around the typed KPP are gone.
        QCOMPARE(Edit(&card, "le1_1")->text(), QString("770102001"));
        QCOMPARE(Edit(&card, "le1_2")->text(), QString("770103001"));
        QCOMPARE(Edit(&card, "le3_1")->text(), QString::fromUtf8(" КПП 770102001"));
        QCOMPARE(o.Row("770102001").first(), QString::fromUtf8(" КПП 770102001"));
        QCOMPARE(changed, 2);
        // Too short, all zeros, and a duplicate. Nine zeros pass the length test but get the same
        // message as eight digits.
        struct {
            const char* typed;
            const char* message;
        } refused[] = {{"77010200", "КПП подразделения должен состоять из 9 цифр"},
                       {"000000000", "КПП подразделения должен состоять из 9 цифр"},
                       {"770102001", "Подразделение с КПП 770102001 уже есть"}};
        for (const auto& c : refused) {
            add(c.typed);
            QCOMPARE(o.msg.LastText(), std::string(c.message));
            QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        }
        QCOMPARE(o.st.SLKpp->Count(), 3);
        QCOMPARE(changed, 2);

        // The division the register editor works on stays.
        o.st.SelKpp = "770102001";
        o.msg.Answers = {1};
        QTest::mouseClick(card.findChild<QPushButton*>("btnDelKpp_1"), Qt::LeftButton);
        QVERIFY(o.msg.LastText().find("выбрано текущим КПП") != std::string::npos);
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QCOMPARE(o.st.SLKpp->Count(), 3);
        QCOMPARE(changed, 2);
        o.st.SelKpp = "770101001";

        // A division whose KPP a register row carries stays; a free one goes after "Да".
        QVERIFY(o.Db().Exec("INSERT INTO Declaration (DeclType, SelfKPP) VALUES ('1', '770103001')"));
        o.msg.Log.clear();
        o.msg.Answers = {1, 1};
        QTest::mouseClick(card.findChild<QPushButton*>("btnDelKpp_2"), Qt::LeftButton);
        // Two entries, the question and then the refusal: the register is searched after the user
        // has agreed.
        QCOMPARE(o.msg.Log.size(), std::size_t(2));
        QVERIFY(o.msg.Log[1].Text.find("удалить нельзя") != std::string::npos);
        QVERIFY(card.findChild<QWidget*>("KPP_2"));
        o.msg.Answers = {2};
        QTest::mouseClick(card.findChild<QPushButton*>("btnDelKpp_1"), Qt::LeftButton);
        QCOMPARE(o.st.SLKpp->Count(), 3);
        o.msg.Answers = {1};
        QTest::mouseClick(card.findChild<QPushButton*>("btnDelKpp_1"), Qt::LeftButton);
        QCOMPARE(o.st.SLKpp->Count(), 2);
        QVERIFY(!card.findChild<QWidget*>("KPP_2"));
        // After a deletion the panels are numbered anew, so the division that was at index 2 is
        // now found at 1.
        QCOMPARE(Edit(&card, "le1_1")->text(), QString("770103001"));
        QVERIFY(o.Row("770102001").isEmpty());
        QCOMPARE(changed, 3);
        o.msg.Answers = {1};
        // The main division is refused even after a "Да", and neither the list nor the subscribers
        // see a change.
        QTest::mouseClick(card.findChild<QPushButton*>("btnDelKpp_0"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string("Подразделение с основным КПП организации удалить нельзя"));
        QCOMPARE(o.st.SLKpp->Count(), 2);
        QCOMPARE(changed, 3);
        o.st.Notice.Unsubscribe(told);
    }
};

DH_QTEST_MAIN(OrgCardTest)
#include "OrgCardTest.moc"
