/*
 * Drives the reference book screen, its entry card and the chooser dialogs through their widgets,
 * then checks what reached the database, the caches, the loaded receipts and the message log. Each
 * test starts from an Org of its own with a small set of producers, products and suppliers.
 * Dialogs do not block: a RunModal hook replaces the modal loop, so it must be set before the
 * click or call that opens the dialog, and it runs inside that call. Hooks mostly collect values,
 * and the checks follow once the call has returned. The card's hook belongs to one card, while the
 * choosers' hooks are static.
 */
#include "tests/support/QtTestMain.h"
#include <filesystem>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "core/Checks.h"
#include "core/DateTime.h"
#include "core/ui/GridView.h"
#include "exchange/RefExchange.h"
#include "references/RefBooks.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "references/ui/dfmFiltrRef.h"
#include "references/ui/dfmFiltrSal.h"
#include "references/ui/dfmQuery.h"
#include "references/ui/dfmRef.h"
#include "references/ui/dfmRezRef.h"
#include "references/ui/dfmSelKPP.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "tests/exchange/AnswerRecords.h"
#include "transfer/RegisterExports.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/references/RefTestDb.h"

using namespace dh;
using namespace dh::ui;

namespace {

// The rows are chosen to be easily confused: two producers with one name and INN but different
// KPPs, two products whose names differ only by a percent sign, and one supplier with a licence
// beside one without.
struct Org : test::RefOrg {
    Org() {
        st.CurDBeg = EncodeDate(2026, 1, 1);
        st.CurDEnd = EncodeDate(2026, 3, 31);
        st.ExeVersion = "3.2.10.0";
        Exec(Ref(),
             "INSERT INTO Producer (PK, FullName, INN, KPP, RegionCode, Address, LocRef) VALUES "
             "(1, 'ЗАВОД ВОСТОК', '5900000002', '590001001', '59', 'Пермь, Заводская 1', 1), "
             "(2, 'ЗАВОД ВОСТОК', '5900000002', '590002002', '59', 'Кунгур', 1), "
             "(3, 'Винзавод Юг', '2300000005', '230001001', '23', 'Краснодар', 1)");
        // "Водка 100%" and "Водка 100" tell a literal search from one that treats the percent sign
        // as an SQL wildcard: a wildcard would find both.
        Exec(Ref(),
             "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, prodkod, "
             "prodcod) VALUES ('4600000000017', '200', 'Водка 100%', 40, 0.5, 1, 0, '5900000002', '590001001'), "
             "('4600000000024', '200', 'Водка 100', 40, 0.7, 1, 0, '5900000002', '590001001'), "
             "('4600000000031', '401', 'Вино', 12, 0.75, 1, 0, '2300000005', '230001001')");
        Exec(Ref(),
             "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, Address, LocRef, SelfMade) VALUES "
             "('1', 'Опт', '7702345672', '770101001', 'Москва', 1, 0), "
             "('2', 'Без лицензии', '5901234564', '590101001', 'Пермь', 1, 0)");
        Exec(Ref(),
             "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) VALUES "
             "('1', '7702345672', 'АБ', '123', '2024-01-01 00:00:00', '2029-12-31 00:00:00', 'ФС РАР', '770101001')");
        // The caches are filled from the tables, so this comes after the inserts. A test that adds
        // rows later and needs them cached has to load again.
        LoadReferenceCaches(st, Ref(), nullptr);
    }
};

template <class T>
T* Child(QWidget* w, const char* name) {
    // qFatal ends the whole run with the widget's name, so callers may use the result without a
    // null check.
    T* c = w->findChild<T*>(name);
    if (!c) qFatal("no %s", name);
    return c;
}
QLineEdit* Edit(QWidget* w, const char* name) { return Child<QLineEdit>(w, name); }
QString U(const char* s) { return QString::fromUtf8(s); }
// The card shows the outcome of its field checks by enabling or disabling this button, so most
// validation tests read it here.
bool SaveEnabled(TfmQuery& card) { return Child<QPushButton>(&card, "btSave")->isEnabled(); }
// Keys for Latin texts; Cyrillic ones (which the test keyboard lacks) are set as typed.
void Type(QLineEdit* e, const QString& text) {
    // Selecting everything and pressing Backspace empties the field as a user would, so the new
    // text replaces the old one instead of being added to it.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    // One character outside ASCII sends the whole text through setText. That path skips validators
    // and emits textChanged but not textEdited, so only the key path shows how a field filters its
    // input.
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(e, text);
    else
        e->setText(text);
}
// Reads the "marked" property, not the colour on the screen. A field that never got the property
// yields an invalid QVariant and so counts as unmarked.
bool Yellow(QLineEdit* e) { return e->property("marked").toBool(); }

// Fills the product page of a new entry.
void FillNewProduct(TfmQuery& card, const char* ean, const char* alc, const char* cap) {
    Type(Edit(&card, "le0_NameProd"), U("Водка Новая"));
    auto* kind = Child<QComboBox>(&card, "cb0_Wap");
    // The kind is found by its stored data rather than its caption. An unknown kind would give -1
    // and leave the box empty.
    kind->setCurrentIndex(kind->findData("200"));
    Type(Edit(&card, "le0_EAN"), ean);
    Type(Edit(&card, "le0_AlcVol"), alc);
    Type(Edit(&card, "le0_Capacity"), cap);
    // Typing part of a name narrows the producer list and the card picks a match, so no producer
    // has to be chosen separately. The lower-case text has to find the upper-case "ЗАВОД ВОСТОК".
    Type(Edit(&card, "leFiltr"), U("восток"));
}

// Has the card, when it is shown, fill a new product with `ean` and save it.
void SaveNewProductWhenShown(TfmQuery& card, const char* ean) {
    // The hook keeps a reference to the card and the bare pointer to the code, so both must live
    // until the card is opened. Callers pass string literals, which last for the whole run.
    card.ConnectDelayMs = 0;
    card.RunModal = [&card, ean](QDialog& d) {
        d.show();
        FillNewProduct(card, ean, "40", "0,5");
        QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
        // The dialog's own result is passed on, so the caller sees Accepted only if saving
        // accepted the card.
        return d.result();
    };
}

// The card opened for a new entry of `page`, stored here when saved; shown, not waited for.
void OpenCopyCard(TfmQuery& card, int page) {
    // Returning 0 at once lets the opening call finish while the card is still visible, so the
    // test can go on typing into it. Here the result says nothing about saving.
    card.RunModal = [](QDialog& d) {
        d.show();
        return 0;
    };
    // TypeRef is read when the card opens and saves, so it is set before the call.
    card.TypeRef = fCopyRef;
    card.OpenReferenceRequestForm(page, 2, TDeclaration{});
}

// The organisation above working in the first quarter of 2026 with one receipt loaded:
// the product of `ean` from the first supplier.
struct OrgWithReceipt : Org {
    // Works in three steps: the period and own KPP are set, the receipt is written to the main
    // database, then the rows are loaded and the movements recomputed. The period must agree with
    // the receipt's report date of 2026-03-31. If the code is not in Production, the receipt
    // starts without a known product.
    explicit OrgWithReceipt(const std::string& ean) {
        st.NowYear = st.CurYear = 2026;
        st.CurKvart = 1;
        st.SLKpp->Add("770101001");
        db::Statement q(Main(), "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (1, '1', "
                                "'2026-03-31 00:00:00', '770101001', 'Н-1', '2026-03-10 00:00:00', '7702345672', "
                                "'770101001', :E, '10', 1, '', '5900000002', '590001001')");
        q.Bind(":E", ean).Exec();
        // Loading ties the receipt to its supplier and product from the reference data. The
        // recomputing after it works on these loaded rows and gives the CountErr the tests read.
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
    // Looks the row up afresh on each call, so tests call it again after a change instead of
    // keeping a reference across a reload.
    const TDeclaration& Receipt() const { return st.SLAllDecl->Objects(0)->Data; }
};

} // namespace

class RefScreensTest : public QObject {
    Q_OBJECT
private slots:
    void copiedProductGetsA29CodeAndNeedsAVolume() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        TfmQuery& card = screen.Card();
        QString ean;
        bool savedDisabled = false;
        QStringList seen;
        // The hook returns int, so checks that return nothing on failure cannot stand in it. It
        // stores what it sees in the locals above, and the comparisons come after the click.
        card.RunModal = [&](QDialog& d) {
            d.show();
            ean = Edit(&card, "le0_EAN")->text();
            seen << Edit(&card, "le0_NameProd")->text() << Edit(&card, "le0_AlcVol")->text()
                 << Child<QComboBox>(&card, "cb0_Wap")->currentData().toString() << Edit(&card, "le0_Producer")->text()
                 << Edit(&card, "le0_Capacity")->text();
            // The copy leaves the volume empty, so saving must be off until one is typed.
            savedDisabled = !SaveEnabled(card);
            QLineEdit* cap = Edit(&card, "le0_Capacity");
            cap->setFocus();
            // After "0,5" a second separator and a letter are both refused, so the text stays
            // "0,5".
            QTest::keyClicks(cap, "0,5");
            QTest::keyClick(cap, '.');
            QTest::keyClick(cap, 'x');
            seen << cap->text();
            // Position 1 is the comma. With it selected, the typed point replaces it instead of
            // being a second separator, which gives "0.5".
            cap->setSelection(1, 1);
            QTest::keyClick(cap, '.');
            seen << cap->text();
            QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
            return d.result();
        };
        // No row is focused beforehand, so the copy is taken from the row the screen starts on,
        // "Водка 100%".
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_CopyR"), Qt::LeftButton);
        QVERIFY(ean.startsWith("29"));
        QCOMPARE(ean.size(), 13);
        QVERIFY(savedDisabled);
        // The values are in the order the hook collected them: five fields of the fresh copy, with
        // the empty volume last, then the two states of the volume after typing.
        QCOMPARE(seen, (QStringList{U("Водка 100%"), "40", "200", U("ЗАВОД ВОСТОК"), "", "0,5", "0.5"}));
        QCOMPARE(screen.TypeRef, fCopyRef);
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        QCOMPARE(QString::fromStdString(o.One(o.Ref(), "SELECT Productname || '|' || Capacity FROM Production WHERE "
                                                       "EAN13 = '" + ean.toStdString() + "'")),
                 U("Водка 100%|0.5"));
        // The three products of Org and the copy, listed without reopening the screen.
        QCOMPARE(screen.SG_Product().DataRowCount(), 4);
    }

    void boxCodesFiltersAndNumberChecks() {
        Org o;
        TfmQuery card(o.st, o.msg);
        card.RunModal = [](QDialog& d) {
            d.show();
            return 0;
        };
        card.TypeRef = fCopyRef;
        card.OpenReferenceRequestForm(0, 2, TDeclaration{});
        // A volume of 0 would block an ordinary code. With the code 510 it does not, which the
        // check of the save button below relies on.
        FillNewProduct(card, "510", "4,5", "0");
        // The lower-case filter found the upper-case producer; its first KPP is chosen.
        QCOMPARE(Child<QComboBox>(&card, "cbFullName")->currentText(), U("5900000002 - ЗАВОД ВОСТОК"));
        // Producers 1 and 2 share an INN, so they appear as one name with two KPPs. The address
        // shown belongs to the KPP chosen.
        QCOMPARE(Child<QComboBox>(&card, "cbKPP")->count(), 2);
        QCOMPARE(Child<QComboBox>(&card, "cbKPP")->currentText(), QString("590001001"));
        QCOMPARE(Edit(&card, "le0_Adress")->text(), U("Пермь, Заводская 1"));
        QVERIFY2(SaveEnabled(card), "a box code keeps its volume of 1 whatever is typed");

        // An ordinary code: a volume of 0 or a lone separator, or a strength above 100, blocks saving.
        struct Case {
            // A strength of 0 is allowed and 101 is not, while a volume must be above 0. A lone
            // comma is no number in either field. The last pair is valid and stays in the card for
            // the save below.
            const char *alc, *cap;
            bool enabled;
        } cases[] = {{"4,5", "0", false}, {"4,5", ",", false}, {"101", "0,5", false},
                     {"0", "0,5", true},  {",", "0,5", false}, {"4,5", "0,5", true}};
        // The check digit of this code is right, so only strength and volume decide. The twelve
        // digits weighted 1 and 3 in turn give 4 + 6·3 + 9·3 = 49, and 1 brings that to 50.
        Type(Edit(&card, "le0_EAN"), "4600000000091");
        for (const auto& c : cases) {
            Type(Edit(&card, "le0_AlcVol"), c.alc);
            Type(Edit(&card, "le0_Capacity"), c.cap);
            QVERIFY2(SaveEnabled(card) == c.enabled, c.cap);
        }
        // Going back to the box code must bring back its fixed volume: 0,7 is typed, yet 1.0 is
        // stored.
        Type(Edit(&card, "le0_EAN"), "510");
        Type(Edit(&card, "le0_Capacity"), "0,7");
        QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
        // The kind stored is 510, the box code itself, although 200 was chosen in the list. The
        // typed "4,5" is stored with a point.
        QCOMPARE(QString::fromStdString(o.Rows(o.Ref(), "SELECT FNSCode, Productname, AlcVol, Capacity, prodcod FROM "
                                                        "Production WHERE EAN13 = '510'")),
                 U("510|Водка Новая|4.5|1.0|590001001\n"));
        QVERIFY(card.SG_Query().Cell(1, card.SG_Query().LastDataRow()) == "Добавление EAN13 510");
    }

    void organisationChecksEachFieldAndNewOnesStartAsBeer() {
        Org o;
        TfmQuery card(o.st, o.msg);
        card.RunModal = [](QDialog& d) {
            d.show();
            return 0;
        };
        card.TypeRef = fCopyRef;
        card.OpenReferenceRequestForm(1, 2, TDeclaration{});
        // A new organisation opens as a beer supplier, with "нет" standing for licence details and
        // a fixed licence period, so it can be saved without a licence being entered.
        QVERIFY(Child<QCheckBox>(&card, "cb_beer")->isChecked());
        QCOMPARE(Edit(&card, "le1_Lic")->text(), U("нет"));
        QCOMPARE(Edit(&card, "le1_org")->text(), U("нет"));
        QCOMPARE(Child<QDateEdit>(&card, "dtp1_end")->date(), QDate(2016, 12, 31));
        Type(Edit(&card, "le1_NameOrg"), U("Опт новый"));
        Type(Edit(&card, "le1_adress"), U("Москва"));
        // An invalid INN stays invalid when a valid KPP is checked after it.
        Type(Edit(&card, "le1_Inn"), "7701234561");
        Type(Edit(&card, "le1_KPP"), "770101001");
        // Each field keeps its own verdict, so a good KPP entered last must not clear the mark on
        // the INN or enable saving.
        QVERIFY(Yellow(Edit(&card, "le1_Inn")));
        QVERIFY(!SaveEnabled(card));
        Type(Edit(&card, "le1_Inn"), "7701234560");
        QVERIFY(SaveEnabled(card));
        // One KPP has the right length but only zeros, the other is a digit short. Either alone
        // turns saving off while all other fields are valid.
        for (const char* kpp : {"000000000", "77010100"}) {
            Type(Edit(&card, "le1_KPP"), kpp);
            QVERIFY2(Yellow(Edit(&card, "le1_KPP")), kpp);
            QVERIFY2(!SaveEnabled(card), kpp);
        }
        Type(Edit(&card, "le1_KPP"), "770109009");
        QVERIFY(!Yellow(Edit(&card, "le1_KPP")));
        QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
        // Saving a beer supplier also writes a licence row, with "нет" as its series and the
        // default start date, so later readers find a licence for it.
        QCOMPARE(QString::fromStdString(o.One(o.Ref(), "SELECT ser || ' ' || Date_start FROM Saler_license WHERE "
                                                       "saler_kpp = '770109009'")),
                 U("нет 2010-01-01 00:00:00"));
    }

    void editingASupplierKeepsItsLicence() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        auto* tabs = Child<QTabWidget>(&screen, "pgc1");
        tabs->setCurrentIndex(1);
        // Page 1 lists suppliers, which can be edited but not copied.
        QVERIFY(!Child<QPushButton>(&screen, "btn_CopyR")->isEnabled());
        QVERIFY(Child<QPushButton>(&screen, "btn_EditR")->isEnabled());
        auto* view = Child<TGridView>(&screen, "SG_Saler");
        TfmQuery& card = screen.Card();
        QStringList seen;
        // The same hook serves both edits below and only appends, so the list is cleared between
        // them. Nothing is typed: what is stored afterwards is what the card loaded.
        card.RunModal = [&](QDialog& d) {
            d.show();
            seen << Edit(&card, "le1_Lic")->text() << Edit(&card, "le1_num")->text() << Edit(&card, "le1_org")->text()
                 << Child<QDateEdit>(&card, "dtp1_beg")->date().toString("dd.MM.yyyy")
                 << Child<QDateEdit>(&card, "dtp1_end")->date().toString("dd.MM.yyyy")
                 << (Child<QCheckBox>(&card, "cb_beer")->isChecked() ? "beer" : "-");
            QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
            return d.result();
        };
        // Rows by INN: 5901234564 without licence, then 7702345672 with one.
        view->FocusCell(2, 2);
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_EditR"), Qt::LeftButton);
        QCOMPARE(seen, (QStringList{U("АБ"), "123", U("ФС РАР"), "01.01.2024", "31.12.2029", "-"}));
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        // Saving an unchanged card must leave series, number, dates and issuer as they were, and
        // must not add a second licence row.
        QCOMPARE(QString::fromStdString(o.Rows(o.Ref(), "SELECT ser, num, Date_start, Date_finish, regOrg FROM "
                                                        "Saler_license WHERE saler_pk = '7702345672'")),
                 U("АБ|123|2024-01-01 00:00:00|2029-12-31 00:00:00|ФС РАР\n"));
        seen.clear();
        view->FocusCell(2, 1);
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_EditR"), Qt::LeftButton);
        // A supplier with no licence row opens with the beer defaults, the same ones a new
        // organisation gets.
        QCOMPARE(seen, (QStringList{U("нет"), U("нет"), U("нет"), "01.01.2010", "31.12.2016", "beer"}));
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        // Saving this supplier creates the licence row it lacked, filled with those defaults.
        QCOMPARE(QString::fromStdString(o.Rows(o.Ref(), "SELECT ser, Date_finish FROM Saler_license WHERE saler_pk = "
                                                        "'5901234564'")),
                 U("нет|2016-12-31 00:00:00\n"));
    }

    // A supplier with two licences: the card shows the supplier's own fields read-only,
    // and saving writes the licence row edited, for the supplier opened.
    void editingTheSecondLicenceWritesThatRowForThatSupplier() {
        Org o;
        // The row goes in before the screen is created, so the supplier list contains it. It has
        // the same supplier and KPP as licence 1, and only its own key, series, number and dates
        // tell them apart.
        o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                        "saler_kpp) VALUES ('5', '7702345672', 'ВГ', '456', '2025-01-01 00:00:00', "
                        "'2027-06-30 00:00:00', 'ФС РАР', '770101001')");
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(1);
        auto* view = Child<TGridView>(&screen, "SG_Saler");
        // The supplier now fills two lines in the grid, so the line is found by licence number,
        // not by INN. Row 0 is the header, hence the check for a row above 0.
        int row = -1;
        for (int r = view->Grid()->FirstDataRow(); r <= view->Grid()->LastDataRow(); ++r)
            if (view->Grid()->Cell(kSalGridNumCol, r) == "456") row = r;
        QVERIFY(row > 0);
        TfmQuery& card = screen.Card();
        QStringList readOnly;
        card.RunModal = [&](QDialog& d) {
            d.show();
            // Names are collected before the keys are sent. A read-only line edit ignores typed
            // keys, so the list and the stored rows together prove the fields are closed.
            for (const char* name : {"le1_NameOrg", "le1_Inn", "le1_KPP", "le1_adress"}) {
                QLineEdit* e = Edit(&card, name);
                if (e->isReadOnly()) readOnly << name;
                // Typing the INN and KPP of another supplier changes nothing.
                e->setFocus();
                QTest::keyClicks(e, "5901234564");
            }
            // The end date is the only thing changed, so it should be the only difference in the
            // stored rows.
            Child<QDateEdit>(&card, "dtp1_end")->setDate(QDate(2030, 6, 30));
            QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
            return d.result();
        };
        view->FocusCell(2, row);
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_EditR"), Qt::LeftButton);
        QCOMPARE(readOnly, (QStringList{"le1_NameOrg", "le1_Inn", "le1_KPP", "le1_adress"}));
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        // Licence 1 must be untouched, and licence 5 must keep its key and supplier with only the
        // new end date. An update by supplier would have changed both rows.
        QCOMPARE(QString::fromStdString(o.Rows(o.Ref(), "SELECT PK, saler_pk, ser, num, Date_finish FROM "
                                                        "Saler_license ORDER BY PK")),
                 U("1|7702345672|АБ|123|2029-12-31 00:00:00\n"
                   "5|7702345672|ВГ|456|2030-06-30 00:00:00\n"));
        QCOMPARE(QString::fromStdString(o.One(o.Ref(), "SELECT OrgName FROM Saler WHERE PK = '1'")), U("Опт"));

        // The same card opened for a new organisation takes typing again.
        QStringList editable;
        // Replaces the earlier hook on the same card object. This checks that the read-only state
        // of the last edit does not carry over to a new entry.
        card.RunModal = [&](QDialog& d) {
            d.show();
            for (const char* name : {"le1_NameOrg", "le1_Inn", "le1_KPP", "le1_adress"})
                if (!Edit(&card, name)->isReadOnly()) editable << name;
            return 0;
        };
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_AddR"), Qt::LeftButton);
        QCOMPARE(editable, (QStringList{"le1_NameOrg", "le1_Inn", "le1_KPP", "le1_adress"}));
    }

    void aLicenceWithoutSeriesKeepsItsNumberAndDates() {
        Org o;
        o.Exec(o.Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, Address, LocRef, SelfMade) VALUES "
                        "('3', 'Без серии', '6601234565', '660101001', 'Екатеринбург', 1, 0)");
        // The series is empty while the number and dates are real. The card must treat this as a
        // licence and not swap in the beer defaults.
        o.Exec(o.Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                        "saler_kpp) VALUES ('2', '6601234565', '', '456', '2023-02-01 00:00:00', "
                        "'2028-01-31 00:00:00', 'ФС РАР', '660101001')");
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(1);
        auto* view = Child<TGridView>(&screen, "SG_Saler");
        TfmQuery& card = screen.Card();
        QStringList seen;
        bool saveOn = false;
        card.RunModal = [&](QDialog& d) {
            d.show();
            seen << Edit(&card, "le1_Lic")->text() << Edit(&card, "le1_num")->text()
                 << Child<QDateEdit>(&card, "dtp1_beg")->date().toString("dd.MM.yyyy")
                 << Child<QDateEdit>(&card, "dtp1_end")->date().toString("dd.MM.yyyy")
                 << (Child<QCheckBox>(&card, "cb_beer")->isChecked() ? "beer" : "-");
            // The timer's handler is called directly, so the card's periodic check has surely run
            // before the button is read, without waiting for the timer.
            card.Timer1Timer();
            saveOn = SaveEnabled(card);
            QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
            return d.result();
        };
        int row = -1;
        for (int r = view->Grid()->FirstDataRow(); r <= view->Grid()->LastDataRow(); ++r)
            if (view->Grid()->Cell(2, r) == "6601234565" || view->Grid()->Cell(3, r) == "6601234565") row = r;
        QVERIFY(row > 0);
        view->FocusCell(2, row);
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_EditR"), Qt::LeftButton);
        // The empty series is shown as empty, not as "нет", and the beer box stays off because a
        // licence exists.
        QCOMPARE(seen, (QStringList{"", "456", "01.02.2023", "31.01.2028", "-"}));
        QVERIFY(saveOn);
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        // The empty series is also stored back as empty, with the number and both dates unchanged.
        QCOMPARE(QString::fromStdString(o.Rows(o.Ref(), "SELECT ser, num, Date_start, Date_finish FROM Saler_license "
                                                        "WHERE saler_pk = '6601234565'")),
                 U("|456|2023-02-01 00:00:00|2028-01-31 00:00:00\n"));
    }

    void withoutTheReferenceDatabaseTheCardSaysSoAndStays() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        TfmQuery& card = screen.Card();
        int shown = 0;
        // Counts the openings. With no connection the card must not be shown at all, so the count
        // has to stay 0.
        card.RunModal = [&](QDialog&) {
            ++shown;
            return int(QDialog::Rejected);
        };
        // A row is focused so that Copy has a product to work from and its button is enabled.
        Child<TGridView>(&screen, "SG_Product")->FocusCell(2, 1);
        // The reference database cannot be opened again: a folder stands in its place.
        RefConnection(o.st).Close();
        // The connection is closed first, so the next use has to open the file again. A folder of
        // the same name makes that fail, whereas a file that is merely absent could be created on
        // opening.
        const std::string file = o.st.FileRefBase;
        std::filesystem::rename(file, file + ".away");
        std::filesystem::create_directory(file);
        for (const char* button : {"btn_AddR", "btn_CopyR"}) {
            o.msg.Log.clear();
            auto* b = Child<QPushButton>(&screen, button);
            QVERIFY2(b->isEnabled(), button);
            QTest::mouseClick(b, Qt::LeftButton);
            // Both ways of opening a new entry must report the lost connection as an error, so the
            // log is cleared before each click.
            QVERIFY2(o.msg.Saw("Нет соединения с базой данных справочников"), button);
            QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        }
        QCOMPARE(shown, 0);
        QVERIFY(screen.isVisible());
        // Puts the database file back under its name. The folder is empty, so a plain remove is
        // enough.
        std::filesystem::remove(file);
        std::filesystem::rename(file + ".away", file);
    }

    void newProductIsSentAndTheAnswerLandsInTablesAndCaches() {
        Org o;
        test::ProductRecord rec;
        rec.ean = "4600000000107";
        rec.name = "Водка Новая";
        const std::string inn = o.st.CurOrg.Inn;
        const std::string hello = R"({"send": "Connected to server."})";
        // Each helper wraps one protocol line as a step of the JSON script. The text passes
        // through test::Json, which makes it a JSON string.
        auto expect = [](const std::string& l) { return R"({"expect": )" + test::Json(l) + "}"; };
        auto send = [](const std::string& l) { return R"({"send": )" + test::Json(l) + "}"; };
        // The script covers three connections in fixed order: a version greeting answered by NUPD,
        // then the ADRF request for the new entry, then the query for the code, answered by "1"
        // and the product record. A line out of turn makes the check of the server fail.
        const std::string script =
            "[" + hello + "," + expect("EXEC" + inn + " 3.2.10.0") + "," + send("NUPD") + "," + expect("OK") +
            R"(,{"expect_close": true},{"next_connection": true},)" + hello + "," + expect("INN " + inn + " 3.2.10.0") +
            "," + send("OK") + "," + expect("EOQR") + R"(,{"request": "ADRF"},)" + send("OK") +
            R"(,{"expect_close": true},{"next_connection": true},)" + hello + "," + expect("INN " + inn + " 3.2.10.0") +
            "," + send("OK") + "," + expect("EAN4600000000107") + "," + send("1") + R"(,{"answer": )" +
            test::Json(rec.Text()) + "}," + expect("EOQR") + R"(,{"expect_close": true}])";
        // The port is known only once the server exists, so the exchange address is set after it
        // is created and before the screen is used.
        test::ScriptedServer server(script);
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(server.Port());

        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        TfmQuery& card = screen.Card();
        SaveNewProductWhenShown(card, "4600000000107");
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_AddR"), Qt::LeftButton);
        // Checked before the stored data, because the server's account of where the script stopped
        // explains a failure better than a missing row would.
        QVERIFY2(server.Finish(), server.Outcome().c_str());
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        const TextGrid& q = card.SG_Query();
        // The card keeps a log of requests. Its last line must name the code asked for and say
        // that the reference book was filled.
        QCOMPARE(QString::fromStdString(q.Cell(kRequestTextCol, q.LastDataRow())),
                 U("Запрос кода EAN13 4600000000107"));
        QCOMPARE(QString::fromStdString(q.Cell(kRequestStatusCol, q.LastDataRow())), U(kRefFilled));
        QCOMPARE(QString::fromStdString(o.One(o.Ref(), "SELECT Productname FROM Production WHERE EAN13 = "
                                                       "'4600000000107'")),
                 U("Водка Новая"));
        // The product has to be in the memory list as well as in the table, since lookups may go
        // through either one.
        QVERIFY(o.st.ListProduction->IndexOf("4600000000107") >= 0);
    }

    void newProductIsKeptHereWhenTheServerCannotBeReached() {
        Org o;
        // Nothing listens on this port, so the connection fails at once and the card has to fall
        // back on storing the entry itself.
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(test::ClosedPort());
        TfmQuery card(o.st, o.msg);
        SaveNewProductWhenShown(card, "4600000000107");
        card.TypeRef = fNewRef;
        // The opening call returns the hook's result, so Accepted means the save went through
        // although the server was not reached.
        QCOMPARE(card.OpenReferenceRequestForm(0, 2, TDeclaration{}), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        // The producer is stored by INN, taken from the producer the filter text picked.
        QCOMPARE(QString::fromStdString(o.One(o.Ref(), "SELECT Productname || '|' || prodkod FROM Production WHERE "
                                                       "EAN13 = '4600000000107'")),
                 U("Водка Новая|5900000002"));
    }

    void screenListsFiltersSearchesAndDeletesWithConfirmation() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        QVERIFY(!Child<QPushButton>(&screen, "btn_Find")->isEnabled());
        QVERIFY(Child<QPushButton>(&screen, "btn1")->isEnabled());
        TextGrid& g = screen.SG_Product();
        QCOMPARE(g.DataRowCount(), 3);
        auto* view = Child<TGridView>(&screen, "SG_Product");
        // Only "Вино" has the kind 401, so one of three rows stays visible. The filter hides rows
        // without removing them, and DisplayRowCount includes the header, hence the minus one.
        view->ChooseFilter(3, "401");
        QCOMPARE(g.DisplayRowCount() - 1, 1);
        view->ChooseFilter(3, TextGrid::kClearFilter);
        QCOMPARE(g.DisplayRowCount() - 1, 3);
        // The screen's search field narrows the page to the names holding the text as typed.
        auto* search = Child<QLineEdit>(&screen, "edtSearch");
        // Only "Водка 100%" holds this text literally. Unlike the column filter, the search
        // reloads the grid, so DataRowCount itself drops to 1.
        QTest::keyClicks(search, "100%");
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(g.DataRowCount(), 1);
        search->clear();
        // An empty search brings the whole list back.
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(g.DataRowCount(), 3);

        auto* tabs = Child<QTabWidget>(&screen, "pgc1");
        // Producers can be viewed here but not added, copied or edited.
        tabs->setCurrentIndex(3);
        QVERIFY(!Child<QPushButton>(&screen, "btn_AddR")->isEnabled());
        QVERIFY(!Child<QPushButton>(&screen, "btn_CopyR")->isEnabled());
        QVERIFY(!Child<QPushButton>(&screen, "btn_EditR")->isEnabled());
        QCOMPARE(screen.SG_Prod().DataRowCount(), 3);
        tabs->setCurrentIndex(0);

        // The pop-up acts on the row under the mouse, not the focused one.
        view->FocusCell(2, 1);
        // Focus is on row 1 while the click falls on column 4 of row 2, which is product
        // 4600000000024. Deleting the focused row instead would show up in the checks below.
        const QRect rect = view->visualRect(view->GridModel()->IndexOf(4, 2));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        auto* menu = Child<QMenu>(&screen, "pmSG");
        QAction* del = menu->findChild<QAction*>("N1");
        // Answer 2 declines the confirmation. The row stays, and the question must have named the
        // product under the mouse.
        o.msg.Answers = {2};
        del->trigger();
        QCOMPARE(g.DataRowCount(), 3);
        QVERIFY(o.msg.LastText().find("4600000000024") != std::string::npos);
        // The second attempt starts with a new right click, since that is what tells the menu its
        // row. The rectangle is still correct because nothing was removed.
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        o.msg.Answers = {1};
        del->trigger();
        QCOMPARE(g.DataRowCount(), 2);
        // The third product has moved up into row 2, so the grid shows no gap after the deletion.
        QCOMPARE(QString::fromStdString(g.Cell(2, 2)), QString("4600000000031"));
        QVERIFY(o.st.ListProduction->IndexOf("4600000000024") < 0);
        TProduction p;
        p.EAN13 = "4600000000024";
        bool producer = false;
        // The deleted code must not be found by lookup either, while a product that was not
        // deleted still is. This catches a cache that was left stale or emptied too far.
        QVERIFY(!FindProductByEan(o.st, o.Ref(), p, producer, true));
        p.EAN13 = "4600000000017";
        QVERIFY(FindProductByEan(o.st, o.Ref(), p, producer, true));
    }

    // "Обновить текущую запись" tells how it ended: nothing after "Нет", the failure when
    // the server cannot be reached.
    void refreshingARecordTellsItsOutcome() {
        Org o;
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(test::ClosedPort());
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        auto* view = Child<TGridView>(&screen, "SG_Product");
        const QRect rect = view->visualRect(view->GridModel()->IndexOf(4, 1));
        // The page control and the menu are shared, so the same action serves the product page and
        // the supplier page below.
        QAction* refresh = Child<QMenu>(&screen, "pmSG")->findChild<QAction*>("N4");
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        o.msg.Answers = {2};
        refresh->trigger();
        // After a refusal the log holds only the question. A second entry would mean that an
        // outcome was reported for something that never ran.
        QCOMPARE(o.msg.Log.size(), std::size_t(1));
        QCOMPARE(o.msg.Log[0].Kind, int(mkConfirm));

        for (int page : {0, 1}) {
            o.msg.Log.clear();
            Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(page);
            auto* v = Child<TGridView>(&screen, page == 0 ? "SG_Product" : "SG_Saler");
            QTest::mouseClick(v->viewport(), Qt::RightButton, {}, v->visualRect(v->GridModel()->IndexOf(2, 1)).center());
            o.msg.Answers = {1};
            refresh->trigger();
            // One question and one error for each page: the refresh was agreed to and then failed
            // to reach the server.
            QCOMPARE(o.msg.Log.size(), std::size_t(2));
            QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefRecordUpdateFailed));
            QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        }
    }

    void exportWritesTheActiveGridAndTheFocusedCellGoesToTheClipboard() {
        Org o;
        test::FakeFileDialogs dialogs;
        test::FakeDesktop desktop;
        TfmRef screen(o.st, o.msg);
        screen.SetPorts(&dialogs, &desktop, &o.bar);
        screen.show();
        screen.FormShow();
        Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(1);
        const std::string file = o.root.Path() + "/suppliers.xls";
        // The first answer is empty and stands for a cancelled dialog: nothing is written or
        // opened. The second names the file.
        dialogs.Answers = {"", file};
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_Imp"), Qt::LeftButton);  // cancelled
        QVERIFY(desktop.Opened.empty());
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_Imp"), Qt::LeftButton);
        QCOMPARE(desktop.Opened.size(), std::size_t(1));
        QVERIFY(QFile::exists(QString::fromStdString(desktop.Opened[0])));

        // Column 3 of row 2 is the INN of the second supplier in the list, and the copy action
        // takes just that cell.
        Child<TGridView>(&screen, "SG_Saler")->FocusCell(3, 2);
        screen.findChild<QAction*>("N2")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("7702345672"));

        // A workbook that cannot be written, or one the desktop does not open, is said.
        o.msg.Log.clear();
        // The folder does not exist, so the workbook cannot be created and the export ends in an
        // error.
        dialogs.Answers = {o.root.Path() + "/no such folder/suppliers.xls"};
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_Imp"), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kExportImpossible));
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        // Here the workbook can be written but the desktop refuses to open it. The message names
        // the file so the user can find it, and it is the second in the log after the failed
        // write.
        desktop.Result = false;
        dialogs.Answers = {o.root.Path() + "/suppliers2.xls"};
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_Imp"), Qt::LeftButton);
        QCOMPARE(o.msg.Log.size(), std::size_t(2));
        QVERIFY2(o.msg.LastText().find("suppliers2") != std::string::npos, o.msg.LastText().c_str());
    }

    // The card refuses a code whose check digit is wrong and says why; the program's own
    // codes (prefix 2) and the box codes pass.
    void aWrongCheckDigitBlocksTheCardAndIsNamed() {
        Org o;
        TfmQuery card(o.st, o.msg);
        OpenCopyCard(card, 0);
        // The last digit of this code is right: the odd places add up to 24, the even ones to 23·3
        // = 69, together 93, and 7 brings that to 100. Ending it in 8 breaks the rule.
        FillNewProduct(card, "4601234567817", "40", "0,5");
        QLineEdit* ean = Edit(&card, "le0_EAN");
        QVERIFY(SaveEnabled(card));
        QVERIFY(ean->toolTip().isEmpty());
        Type(ean, "4601234567818");
        QVERIFY(Yellow(ean));
        QVERIFY(!SaveEnabled(card));
        QCOMPARE(ean->toolTip(), U(kEan13CheckDigitWrong));
        // The button is disabled, so the click has no effect: no row is stored and no message
        // appears. The tooltip alone explains the refusal.
        QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
        QCOMPARE(o.One(o.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '4601234567818'"), std::string("0"));
        QVERIFY(o.msg.Log.empty());
        // The first code would need a 9 as its last digit, since 24 + 29·3 = 111, and it passes
        // only for its prefix. Going from a refused code to an accepted one must also clear the
        // mark and the tooltip.
        for (const char* ok : {"2768135792127", "500", "4601234567817"}) {
            Type(ean, ok);
            QVERIFY2(!Yellow(ean), ok);
            QVERIFY2(ean->toolTip().isEmpty(), ok);
        }
        QVERIFY(SaveEnabled(card));
    }

    // Every field of the organisation page either takes what is typed or looks read-only;
    // the licence dates take typed digits.
    void theOrganisationPageTakesTypingOrLooksReadOnly() {
        Org o;
        TfmQuery card(o.st, o.msg);
        OpenCopyCard(card, 1);
        QWidget* page = Child<QWidget>(&card, "nbOrg");
        // The window colour is the reference: a field counts as looking read-only when its
        // background has this colour and it also refuses editing.
        const QColor window = card.palette().color(QPalette::Window);
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
            // A date edit contains a line edit of its own. It is skipped here because it takes
            // digits by section, and the dates are tried separately below.
            if (qobject_cast<QDateEdit*>(e->parentWidget())) continue;
            const QString before = e->text();
            e->setFocus();
            // Moves the cursor to the end without selecting, so that a typed digit is appended and
            // can be recognised.
            e->end(false);
            QTest::keyClicks(e, "7");
            const bool typed = e->text() == before + "7";
            const bool lookReadOnly = e->isReadOnly() && e->palette().color(QPalette::Base) == window;
            // Exactly one of the two must hold. A field that ignores keys but looks open fails,
            // and so does one that takes keys while looking closed.
            QVERIFY2(typed != lookReadOnly, qPrintable(e->objectName()));
        }
        QVERIFY(Edit(&card, "le1_num")->isReadOnly());
        auto* end = Child<QDateEdit>(&card, "dtp1_end");
        end->setFocus();
        // Typing starts in the day section, and the points carry the input on to month and year.
        end->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(end, "15.03.2027");
        QCOMPARE(end->date(), QDate(2027, 3, 15));
    }

    // A product deleted and added again with the same code gives the loaded rows their
    // product back before the other screens hear of it.
    void aProductAddedAgainIsFoundByTheLoadedRows() {
        OrgWithReceipt o("4601234567817");
        // The code is not among Org's products, so the receipt was loaded without one. After the
        // insert the caches are loaded first, then the rows that look products up in them, then
        // the movements, which leaves no errors.
        o.Exec(o.Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                        "prodkod, prodcod) VALUES ('4601234567817', '200', 'Водка Старая', 40, 0.5, 1, 0, "
                        "'5900000002', '590001001')");
        LoadReferenceCaches(o.st, o.Ref(), nullptr);
        LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl);
        RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
        QCOMPARE(o.st.CountErr[0], 0);
        // With no server to reach, the new entry is stored from the card, so the name found later
        // is surely the one typed there.
        o.st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(test::ClosedPort());
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        auto* view = Child<TGridView>(&screen, "SG_Product");
        TextGrid& g = screen.SG_Product();
        int row = -1;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            if (g.Cell(2, r) == "4601234567817") row = r;
        QVERIFY(row > 0);
        const QRect rect = view->visualRect(view->GridModel()->IndexOf(4, row));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        o.msg.Answers = {1};
        Child<QMenu>(&screen, "pmSG")->findChild<QAction*>("N1")->trigger();
        // Deleting the product updates the loaded receipt at once: it shows the not-found name and
        // counts as one error, with no reload by the test.
        QCOMPARE(o.Receipt().product->Productname.str(), std::string(kProductNotFound));
        QCOMPARE(o.st.CountErr[0], 1);

        int told = 0;
        std::string nameTold;
        // What the screens read at the last notice.
        const int id = o.st.Notice.Subscribe([&](TChange c) {
            if (c != TChange::References) return;
            ++told;
            nameTold = o.Receipt().product->Productname.str();
        });
        TfmQuery& card = screen.Card();
        SaveNewProductWhenShown(card, "4601234567817");
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_AddR"), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        QCOMPARE(QString::fromStdString(o.Receipt().product->Productname.str()), U("Водка Новая"));
        // The same name inside the notice and after it shows that the rows were repaired before
        // the listeners were told.
        QCOMPARE(QString::fromStdString(nameTold), U("Водка Новая"));
        QVERIFY(told >= 1);
        QCOMPARE(o.st.CountErr[0], 0);
        o.st.Notice.Unsubscribe(id);
    }

    // A licence whose end is moved before the working quarter flags the loaded receipts of
    // the supplier at once.
    void aShortenedLicenceFlagsTheLoadedReceipts() {
        OrgWithReceipt o("4600000000017");
        QCOMPARE(o.st.CountErr[0], 0);
        TfmRef screen(o.st, o.msg);
        screen.show();
        screen.FormShow();
        Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(1);
        auto* view = Child<TGridView>(&screen, "SG_Saler");
        TfmQuery& card = screen.Card();
        // Only the year is typed over, so 31.12.2029 becomes 31.12.2025, the last day before the
        // working quarter begins on 01.01.2026.
        card.RunModal = [&](QDialog& d) {
            d.show();
            auto* end = Child<QDateEdit>(&card, "dtp1_end");
            end->setFocus();
            end->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(end, "2025");
            QTest::mouseClick(Child<QPushButton>(&card, "btSave"), Qt::LeftButton);
            return d.result();
        };
        // Row 2 is the supplier of the receipt, as the list is ordered by INN.
        view->FocusCell(2, 2);
        QTest::mouseClick(Child<QPushButton>(&screen, "btn_EditR"), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(o.msg.LastText()), U(kRefUpdated));
        QCOMPARE(o.One(o.Ref(), "SELECT Date_finish FROM Saler_license WHERE saler_pk = '7702345672'"),
                 std::string("2025-12-31 00:00:00"));
        // The loaded receipt sees the new date through its supplier, and the error count goes from
        // 0 to 1 without the register being loaded again.
        QCOMPARE(DateToStr(o.Receipt().sal->lic.dEnd), std::string("31.12.2025"));
        QCOMPARE(o.st.CountErr[0], 1);
    }

    void choosersSpeakRussian() {
        Org o;
        TfmFiltrRef filter(o.st);
        auto* tabs = Child<QTabWidget>(&filter, "nbFiltr");
        QCOMPARE(tabs->tabText(0), U("Продукция"));
        QCOMPARE(tabs->tabText(1), U("Поставщик"));
        QCOMPARE(Child<QPushButton>(&filter, "btCancel")->text(), U("Отмена"));
        TfmRezRef result;
        QCOMPARE(Child<QPushButton>(&result, "Button1")->text(), U("Отмена"));
        // Both dialogs are handled through their common base, and their buttons are collected
        // whatever their names are, so a button added later is covered too.
        for (QDialog* d : std::initializer_list<QDialog*>{&filter, &result})
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
                const QString t = b->text();
                // "OK" is the one caption allowed in Latin letters. In the rest a single Latin
                // letter is enough to fail.
                QVERIFY2(t == "OK" || !t.contains(QRegularExpression("[A-Za-z]")), qPrintable(t));
            }
    }

    void choosers() {
        Org o;
        // There are two KPPs and the organisation's own is one of them. For correcting codes the
        // chooser leaves that one out, so a single entry remains. The hook gives up with 0 if the
        // count differs.
        for (const char* k : {"590101001", "590201001"}) o.st.SLKpp->Add(k);
        o.st.CurOrg.Kpp0 = "590101001";
        TfmSelKPP::RunModal = [](TfmSelKPP& d) {
            auto* cb = Child<QComboBox>(&d, "cbbKPP");
            if (cb->count() != 1) return 0;
            QTest::mouseClick(Child<QPushButton>(&d, "btn_Ok"), Qt::LeftButton);
            return d.result();
        };
        QCOMPARE(QString::fromStdString(TfmSelKPP::Choose(o.st, fKppCorrectEan)), QString("590201001"));
        // For XML the organisation's own KPP is offered, and it is preselected.
        TfmSelKPP xml(o.st, fKppXML);
        QCOMPARE(xml.Tag, 0);
        QCOMPARE(Child<QComboBox>(&xml, "cbbKPP")->currentText(), QString("590101001"));

        // The text goes into the field named for the INN but matches the supplier's name,
        // regardless of case.
        TfmFiltrSal::RunModal = [](TfmFiltrSal& d) {
            Type(Edit(&d, "eInn"), U("опт"));
            QTest::mouseClick(Child<QPushButton>(&d, "btOK"), Qt::LeftButton);
            return d.result();
        };
        const TChosenSaler s = TfmFiltrSal::Choose(o.st);
        QVERIFY(s.Chosen);
        QCOMPARE(QString::fromStdString(s.Inn + "|" + s.Name + "|" + s.Kpp), U("7702345672|Опт|770101001"));

        std::vector<std::string> copied;
        TfmFiltrRef::RunModal = [](TfmFiltrRef& d) {
            QTest::keyClicks(Edit(&d, "leProdName"), "100%");
            QTest::mouseClick(Child<QPushButton>(&d, "btOK"), Qt::LeftButton);
            return d.result();
        };
        // The second of two dialogs: the first takes the filter, this one shows what was found. A
        // row is picked only when there is exactly one, so a percent sign taken as a wildcard
        // would leave the test without a result.
        TfmFiltrRef::RunResult = [](TfmRezRef& r) {
            if (r.SG_Filtr().DataRowCount() == 1) r.SG_FiltrDblClick(1);
            return r.result();
        };
        // Starts at a value that is not a kind in use here, so a callback that never ran is told
        // apart from one reporting kind 0.
        int copiedKind = -1;
        TfmFiltrRef::Run(o.st, 0, [&](int kind, const std::vector<std::string>& row) {
            copiedKind = kind;
            copied = row;
        });
        QCOMPARE(copiedKind, 0);
        QCOMPARE(copied.size(), 9u);
        // Item 1 of the copied row is the product code and item 6 the producer's name, which comes
        // from the producer's record and not from the product's own.
        QCOMPARE(QString::fromStdString(copied[1] + "|" + copied[6]), U("4600000000017|ЗАВОД ВОСТОК"));
    }
};

// QApplication has to exist before any widget is created. The returned value is that of qExec,
// which is 0 only when nothing failed.
static int RunRefScreens(int argc, char** argv) {
    QApplication app(argc, argv);
    RefScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

DH_QTEST_ENTRY(RefScreensTest, RunRefScreens)

#include "RefScreensTest.moc"
