/*
 * Checks find and replace across the movement editor, its moving dialog and the turnover screen's
 * way into the editor. A fixture stores two receipts, and a sale on request, then loads them as
 * program state. The tests build the main window, create the one replace dialog, register the
 * screens and work the toolbar buttons with the mouse. The replace dialog remembers the grid it
 * was opened on in SGFind, and the tests hold it to that grid when tabs change or another dialog
 * is in front.
 */
#include "tests/support/QtTestMain.h"
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmReplace.h"
#include "core/ui/dfmWork.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/ui/RegisterScreens.h"
#include "register/ui/ReportScreens.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmOborot.h"
#include "tests/references/RefTestDb.h"
#include "transfer/RegisterExports.h"

using namespace dh;
using namespace dh::ui;

namespace {

const char* const kKpp1 = "590101001";

// Two receipts of one product at one division in the second quarter of 2021, with the
// references they need, loaded as the program loads them.
struct Org : test::RefOrg {
    FixedClock clock{EncodeDateTime(2021, 5, 16, 10, 0, 0)};

    // With withSale a sale of the same product is added, so that the receipts tab and the sales
    // tab both have a row to search.
    explicit Org(bool withSale = false) {
        st.CurOrg.Kpp0 = kKpp1;
        st.SelKpp = kKpp1;
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add("590102001");
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        st.IndexKvart = IndexOfWorkingQuarter(st);
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES ('4600000000017', '200', 'Водка', 40, 0.5, 1, 0, '1234567894', "
                    "'500101001')");
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        // The licence runs from 2020 to 2028 and so covers the receipts of May 2021.
        Exec(Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('5', '7707083893', 'А', '777', '2020-01-10 00:00:00', '2028-01-09 00:00:00', 'ФСРАР', "
                    "'770701001')");
        // The two receipts differ in the invoice number alone, Н-1 and Н-2, so a search for a
        // digit can tell them apart in that column.
        for (const char* num : {"Н-1", "Н-2"})
            Exec(Main(), std::string("INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                     "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('1', "
                                     "'2021-05-01 00:00:00', '590101001', '") +
                             num + "', '2021-05-01 00:00:00', '7707083893', '770701001', '4600000000017', '1', 1, "
                                   "'', '1234567894', '500101001')");
        // The sale has no supplier: its columns hold the words 'null' and 'NULL' as text, not an
        // SQL NULL.
        if (withSale)
            Exec(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, "
                         "SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('2', '2021-05-02 00:00:00', "
                         "'590101001', 'null', '2021-05-02 10:00:00', 'NULL', 'NULL', '4600000000017', '1', 1, '', "
                         "'1234567894', '500101001')");
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        // The movements are computed from the rows just loaded, so this has to come after
        // LoadRegisterRows.
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
};

} // namespace

class EditorFindTest : public QObject {
    Q_OBJECT
private slots:
    void editorReplacesOnlyEditableCellsAsEdits() {
        Org o;
        TfmWork work(o.st, o.msg);
        TfmReplace* replace = CreateReplaceDialog(&work, o.msg);
        RegisterReportScreens(work, o.st, o.msg, replace);
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.resize(1280, 800);
        work.show();
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        TGridView* view = fm->CurrentView();
        TextGrid& g = *view->Grid();
        // The column is looked up by its caption, so the test does not depend on its position; 0
        // would be the row number column.
        const int num = FindGridColumnByCaption(g, "№ накладной");
        QVERIFY(num > 0);
        QCOMPARE(g.DataRowCount(), 2);
        // The last column holds the key of the stored row, and both keys are kept here to compare
        // after the replacement.
        const std::string key1 = g.Cell(g.ColCount() - 1, 1), key2 = g.Cell(g.ColCount() - 1, 2);

        // "Найти": the find page on the grid shown.
        QToolButton* find = fm->findChild<QToolButton*>("btn_Find");
        QVERIFY(find && find->isEnabled());
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(replace->Page(), 0);
        // SGFind is the grid that the search will walk, and it has to be the one on the tab shown.
        QCOMPARE(replace->SGFind.data(), view);

        // "Замена" in the whole table: the invoice numbers change, the keys and row numbers
        // not, although they hold the text too; a replacement holding its text ends.
        QTest::mouseClick(fm->findChild<QToolButton*>("btn_Replace"), Qt::LeftButton);
        QCOMPARE(replace->Page(), 1);
        view->FocusCell(num, 1);
        const std::string digit = "1";
        // This is a precondition: the first key must itself contain the text sought, or its
        // staying unchanged would prove nothing.
        QCOMPARE(key1, digit);
        replace->findChild<QLineEdit*>("leStart")->setText(QString::fromStdString(digit));
        // The digit 1 is replaced by 11, which contains 1 again. A search that resumed inside its
        // own replacement would never end; Н-1 has to become Н-11 and stop there.
        replace->findChild<QLineEdit*>("leFinish")->setText(QString::fromStdString(digit + digit));
        QTest::mouseClick(replace->findChild<QPushButton*>("Button6"), Qt::LeftButton);
        QCOMPARE(g.Cell(num, 1), "Н-" + digit + digit);
        QCOMPARE(g.Cell(num, 2), std::string("Н-2"));
        QCOMPARE(g.Cell(g.ColCount() - 1, 1), key1);
        QCOMPARE(g.Cell(g.ColCount() - 1, 2), key2);
        QCOMPARE(g.Cell(0, 1), std::string("1"));
        QVERIFY(o.msg.Saw("Произведено"));
        // Every replaced row counts as an edited row of the editor.
        int changed = 0;
        // Other editable columns can hold a 1 as well, so the number of changed rows is read from
        // the grid instead of being fixed at one.
        for (int r = 1; r <= 2; ++r) changed += g.RowChanged(r) ? 1 : 0;
        QVERIFY(changed >= 1);
        QCOMPARE(fm->Editor().CountEdit(), changed);
        QCOMPARE(fm->PanelText(5), QString::fromUtf8("Изменено строк %1").arg(changed));
        // The editor must be usable again once the replacement is over.
        QVERIFY(fm->isEnabled());
    }

    // The replacement belongs to the grid it was opened on. Since column 3 is the division on both
    // tabs, a search that simply took the grid now shown would find its text there and change the
    // wrong table.
    void replaceOpenedOnOneTabNeverWritesIntoAnother() {
        Org o(true);
        TfmWork work(o.st, o.msg);
        TfmReplace* replace = CreateReplaceDialog(&work, o.msg);
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.resize(1280, 800);
        work.show();
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        TextGrid& receipts = fm->Editor().Grid(fPrihod);
        TextGrid& sales = fm->Editor().Grid(fRashod);
        QCOMPARE(sales.DataRowCount(), 1);
        const std::string kpp2 = "590102001";

        // "Замена" of the division on the receipts tab, then the sales tab is shown: the
        // division column is editable on both, at the same places.
        QTest::mouseClick(fm->findChild<QToolButton*>("btn_Replace"), Qt::LeftButton);
        QVERIFY(replace->isVisible());
        fm->CurrentView()->FocusCell(3, 1);
        replace->findChild<QLineEdit*>("leStart")->setText(QString::fromLatin1(kKpp1));
        replace->findChild<QLineEdit*>("leFinish")->setText(QString::fromStdString(kpp2));
        // Changing the tab with the dialog open is the point of the test: the dialog was opened
        // for the receipts, and the sales are now in front.
        fm->findChild<QTabWidget*>("pgc1")->setCurrentIndex(fRashod);
        QCOMPARE(fm->Editor().Tab(), int(fRashod));
        QTest::mouseClick(replace->findChild<QPushButton*>("Button6"), Qt::LeftButton);

        // The search ended: neither grid changed, nothing counts as an edit.
        QCOMPARE(sales.Cell(3, 1), std::string(kKpp1));
        QVERIFY(!sales.RowChanged(1));
        for (int r = 1; r <= 2; ++r) QCOMPARE(receipts.Cell(3, r), std::string(kKpp1));
        QCOMPARE(fm->Editor().CountEdit(), 0);
        // The report of replacements made must not appear either, because nothing was replaced.
        QVERIFY(!o.msg.Saw("Произведено"));
        QVERIFY(!replace->isVisible());

        // Opened again on the tab shown, it replaces there.
        QTest::mouseClick(fm->findChild<QToolButton*>("btn_Replace"), Qt::LeftButton);
        fm->CurrentView()->FocusCell(3, 1);
        replace->findChild<QLineEdit*>("leStart")->setText(QString::fromLatin1(kKpp1));
        replace->findChild<QLineEdit*>("leFinish")->setText(QString::fromStdString(kpp2));
        QTest::mouseClick(replace->findChild<QPushButton*>("Button6"), Qt::LeftButton);
        QCOMPARE(sales.Cell(3, 1), kpp2);
        // The second replacement is bound to the sales, so the receipts still keep their division.
        for (int r = 1; r <= 2; ++r) QCOMPARE(receipts.Cell(3, r), std::string(kKpp1));
    }

    void movingDialogFindsInItsGrid() {
        Org o;
        TfmWork work(o.st, o.msg);
        TfmReplace* replace = CreateReplaceDialog(&work, o.msg);
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        // On the moves tab, adding a row opens the moving dialog, whose own find button is tested
        // here.
        fm->findChild<QTabWidget*>("pgc1")->setCurrentIndex(fMove);
        bool found = false;
        fm->RunDialog = [&](QDialog& d) {
            auto* button = d.findChild<QToolButton*>("SpeedButton11");
            if (button && button->isEnabled()) {
                button->click();
                auto* view = d.findChild<TGridView*>();
                // The check requires a visible dialog on its find page with the moving dialog's
                // grid as target; a view that was not found counts as a failure.
                found = replace->isVisible() && replace->Page() == 0 && view && replace->SGFind.data() == view;
            }
            return int(QDialog::Rejected);
        };
        // The slot is called directly, because the main window is not shown in this test.
        fm->btn_AddRClick();
        QVERIFY(found);
    }

    void turnoverButtonsOpenTheEditorTab() {
        Org o;
        TfmWork work(o.st, o.msg);
        RegisterReportScreens(work, o.st, o.msg, CreateReplaceDialog(&work, o.msg));
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        QVERIFY(work.ShowScreen("sb_Obor"));
        auto* obor = qobject_cast<TfmOborot*>(work.Screen("sb_Obor"));
        QVERIFY(obor->findChild<QWidget*>("GB_Move")->isEnabled());
        // The button has to open another screen and choose a tab in it: the editor becomes the
        // current screen, and tab 4 is the one for defective goods.
        QTest::mouseClick(obor->findChild<QPushButton*>("btn3"), Qt::LeftButton);  // "Брак"
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(fm));
        QCOMPARE(fm->findChild<QTabWidget*>("pgc1")->currentIndex(), 4);
    }
};

DH_QTEST_MAIN(EditorFindTest)
#include "EditorFindTest.moc"
