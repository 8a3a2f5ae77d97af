/*
 * Qt tests that fill rows of the register's receipts grid from the reference look-up and check the
 * result against typing the codes by hand. Each test builds an Org, which writes a small reference
 * set and one receipt to the databases, loads them into the program state and computes movements;
 * forms opened on that state then see the same rows. Dialogs are answered by static hooks on their
 * classes, so a hook has to be set before the action that opens its dialog. Two tests go beyond
 * the look-up, to a product deleted in the reference books and to moving a row to another
 * division.
 */
#include "tests/support/QtTestMain.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "core/DateTime.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "references/RefRecords.h"
#include "references/ui/dfmFiltrRef.h"
#include "references/ui/dfmRef.h"
#include "references/ui/dfmRezRef.h"
#include "references/ui/dfmSelKPP.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/ui/MoveChoosers.h"
#include "register/ui/dfmMove.h"
#include "tests/references/RefTestDb.h"

using namespace dh;
using namespace dh::ui;

namespace {

// These values are repeated as literals in the SQL below, so a change here has to be made there as
// well.
const char* const kKpp1 = "590101001";
const char* const kKpp2 = "590102001";
const char* const kEan = "4600000000017";
const char* const kSalInn = "7707083893";
const char* const kSalKpp = "770701001";

// Two divisions, one product of a known producer, one licensed supplier, one receipt.
struct Org : test::RefOrg {
    // The clock stands at 16 May 2021, inside the second quarter that the constructor sets as the
    // working period.
    FixedClock clock{EncodeDateTime(2021, 5, 16, 10, 0, 0)};

    // Order matters: the period and divisions are set first, the tables are filled next, and the
    // rows are loaded and their movements computed last, from what is by then in the tables.
    Org() {
        st.CurOrg.Kpp0 = kKpp1;
        st.SelKpp = kKpp1;
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add(kKpp2);
        st.NowYear = st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        st.IndexKvart = IndexOfWorkingQuarter(st);
        // The producer's INN and KPP, 1234567894 and 500101001, come back in the product and in
        // the receipt; that pair ties the three records together.
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES ('4600000000017', '200', 'Водка 100%', 40, 0.5, 1, 0, '1234567894', "
                    "'500101001')");
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        Exec(Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('5', '7707083893', 'А', '777', '2020-01-10 00:00:00', '2028-01-09 00:00:00', 'ФСРАР', "
                    "'770701001')");
        // One receipt of 10 pieces at the first division, dated 1 May 2021 and so inside the
        // working quarter.
        Exec(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, "
                     "SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES ('1', '2021-05-01 00:00:00', "
                     "'590101001', 'Н-1', '2021-05-01 00:00:00', '7707083893', '770701001', '4600000000017', '10', "
                     "1, '', '1234567894', '500101001')");
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
};

void Click(QWidget* w, const char* name) {
    auto* b = w->findChild<QToolButton*>(name);
    // The pointer is tested before isEnabled is called on it, so a wrong button name is reported
    // by name instead of crashing.
    QVERIFY2(b && b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs "Добавить из справочника" on a cell, answering the look-up with `name` and
// double-clicking the only row found, or choosing it and pressing OK; with `pick` false
// OK is pressed with no row chosen.
void AddFromReference(TfmMove& fm, TGridView* v, int col, int row, const char* name, bool viaOk = false,
                      bool pick = true) {
    v->setFocus();
    v->FocusCell(col, row);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->currentIndex()).center());
    // The hooks stay installed after this function returns, so they capture their values by copy;
    // `name` is a bare pointer, and the callers pass string literals.
    TfmFiltrRef::RunModal = [name](TfmFiltrRef& d) {
        // The page the dialog opened on tells which look-up was asked for: page 0 takes a product
        // name, the other a supplier name.
        const char* edit = d.findChild<QTabWidget*>("nbFiltr")->currentIndex() == 0 ? "leProdName" : "leSalName";
        d.findChild<QLineEdit*>(edit)->setText(QString::fromUtf8(name));
        QTest::mouseClick(d.findChild<QPushButton*>("btOK"), Qt::LeftButton);
        return d.result();
    };
    TfmFiltrRef::RunResult = [viaOk, pick](TfmRezRef& r) {
        r.show();
        auto* view = r.findChild<TGridView*>("SG_Filtr");
        // With no row found, or several, nothing is clicked and the dialog's untouched result goes
        // back, so the caller's cell checks fail.
        if (r.SG_Filtr().DataRowCount() == 1) {
            const QPoint at = view->visualRect(view->GridModel()->IndexOf(2, 1)).center();
            if (pick) QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            if (viaOk)
                QTest::mouseClick(r.findChild<QPushButton*>("btOK"), Qt::LeftButton);
            else
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        }
        return r.result();
    };
    // The popup handler runs before the action is looked at, as it would when the menu opens, so
    // that the enabled state belongs to the focused cell.
    fm.pmRefPopup();
    QAction* add = fm.findChild<QAction*>("N_Ref");
    QVERIFY(add->isEnabled());
    add->trigger();
}

} // namespace

class RefChoosersEditorTest : public QObject {
    Q_OBJECT
private slots:
    // Two new rows get the same receipt, one by typed codes and one through the look-up, and must
    // end up equal in text and in check results.
    void productAndSupplierFromTheChooserFillTheRowAsTypingTheirCodes() {
        Org o;
        TfmMove fm(o.st, o.Main(), o.Ref(), o.msg, o.clock);
        SetReferenceChoosers(fm, o.st);
        fm.resize(1200, 700);
        fm.show();
        TGridView* v = fm.findChild<TGridView*>("SG_Prih");
        TextGrid& g = *v->Grid();
        TMoveEditor& e = fm.Editor();

        Click(&fm, "btn_AddR");
        const int typed = g.LastDataRow();
        for (const auto& [col, text] : std::vector<std::pair<int, std::string>>{
                 {6, kSalInn}, {7, kSalKpp}, {9, kEan}, {11, "6"}})
            QVERIFY(e.SetCellText(col, typed, text));
        Click(&fm, "btn_AddR");
        const int chosen = g.LastDataRow();
        QVERIFY(e.SetCellText(11, chosen, "6"));  // the quantity first: the product's volume still counts
        // Column 8 is the supplier's name and column 10 the product's; the codes in columns 6, 7
        // and 9 have to be filled in by the choice itself.
        AddFromReference(fm, v, 8, chosen, "Пост");
        AddFromReference(fm, v, 10, chosen, "100%");

        QCOMPARE(g.Cell(9, chosen), std::string(kEan));
        QCOMPARE(g.Cell(8, chosen), std::string("Поставщик"));
        // 6 pieces of 0.5 litre make 3 litres, or 0.3 decalitre. The quantity was entered before
        // the product, so choosing the product has to recompute the volume.
        QCOMPARE(g.Cell(12, chosen), std::string("0,30000"));
        // Column 0 is left out of the comparison; the other columns must match in both the text
        // and the object attached to the cell.
        for (int c = 1; c < g.ColCount(); ++c) {
            QVERIFY2(g.Cell(c, chosen) == g.Cell(c, typed), qPrintable(QString("text of column %1").arg(c)));
            QVERIFY2(g.Object(c, chosen) == g.Object(c, typed), qPrintable(QString("check of column %1").arg(c)));
        }
    }

    // OK in the result window takes the chosen row as a double click does; OK with no
    // row chosen only closes it.
    void okTakesTheChosenRow() {
        Org o;
        TfmMove fm(o.st, o.Main(), o.Ref(), o.msg, o.clock);
        SetReferenceChoosers(fm, o.st);
        fm.resize(1200, 700);
        fm.show();
        TGridView* v = fm.findChild<TGridView*>("SG_Prih");
        TextGrid& g = *v->Grid();
        Click(&fm, "btn_AddR");
        const int row = g.LastDataRow();
        QVERIFY(fm.Editor().SetCellText(11, row, "6"));
        // First pass: the row is found but not clicked, so OK has nothing to take and the code
        // cell stays empty.
        AddFromReference(fm, v, 10, row, "100%", true, false);
        QCOMPARE(g.Cell(9, row), std::string());
        AddFromReference(fm, v, 10, row, "100%", true);
        QCOMPARE(g.Cell(9, row), std::string(kEan));
        QCOMPARE(g.Cell(12, row), std::string("0,30000"));
        // Choosing the supplier by name also has to bring in its INN, checked in column 6.
        AddFromReference(fm, v, 8, row, "Пост", true);
        QCOMPARE(g.Cell(8, row), std::string("Поставщик"));
        QCOMPARE(g.Cell(6, row), std::string(kSalInn));
    }

    void productDeletedFromTheReferenceBooksIsNotFoundByTheEditor() {
        Org o;
        TfmRef books(o.st, o.msg);
        books.show();
        books.FormShow();
        auto* view = books.findChild<TGridView*>("SG_Product");
        QCOMPARE(books.SG_Product().DataRowCount(), 1);
        const QRect rect = view->visualRect(view->GridModel()->IndexOf(4, 1));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        // The reply is queued before the trigger, because the deletion asks its question while the
        // action runs.
        o.msg.Answers = {1};
        books.findChild<QAction*>("N1")->trigger();
        QCOMPARE(books.SG_Product().DataRowCount(), 0);
        // The product has to leave the list in memory too, not just the grid: the register form
        // opened next works on the same state.
        QVERIFY(o.st.ListProduction->IndexOf(kEan) < 0);

        TfmMove fm(o.st, o.Main(), o.Ref(), o.msg, o.clock);
        fm.show();
        TextGrid& g = *fm.findChild<TGridView*>("SG_Prih")->Grid();
        // The loaded receipt and a new row typed with the code both show the product as not found.
        QCOMPARE(g.Cell(10, g.FirstDataRow()), std::string(kProductNotFound));
        Click(&fm, "btn_AddR");
        QVERIFY(fm.Editor().SetCellText(9, g.LastDataRow(), kEan));
        QCOMPARE(g.Cell(10, g.LastDataRow()), std::string(kProductNotFound));
    }

    void salesTakeNothingAndTheMoveOffersOnlyOtherDivisions() {
        Org o;
        TfmMove fm(o.st, o.Main(), o.Ref(), o.msg, o.clock);
        SetReferenceChoosers(fm, o.st);
        fm.resize(1200, 700);
        fm.show();
        TGridView* v = fm.findChild<TGridView*>("SG_Prih");
        const int row = v->Grid()->FirstDataRow();
        QStringList offered;
        // The hook notes the divisions on offer and presses OK without touching the combo box, so
        // the preselected one is taken.
        TfmSelKPP::RunModal = [&offered](TfmSelKPP& d) {
            auto* cb = d.findChild<QComboBox*>("cbbKPP");
            for (int i = 0; i < cb->count(); ++i) offered << cb->itemText(i);
            QTest::mouseClick(d.findChild<QPushButton*>("btn_Ok"), Qt::LeftButton);
            return d.result();
        };
        v->setFocus();
        v->FocusCell(3, row);
        fm.findChild<QAction*>("N8")->trigger();
        // The receipt belongs to the first division, which must not be offered as its own target;
        // that leaves the second.
        QCOMPARE(offered, QStringList{kKpp2});
        // The table holds a single receipt, so this query without a condition reads the moved row,
        // now under the new KPP.
        QCOMPARE(o.One(o.Main(), "SELECT SelfKPP FROM Declaration"), std::string(kKpp2));

        fm.findChild<QTabWidget*>("pgc1")->setCurrentIndex(1);
        TGridView* sales = fm.findChild<TGridView*>("SG_Rash");
        sales->setFocus();
        fm.pmRefPopup();
        // On the sales page the popup handler has to leave the look-up disabled.
        QVERIFY(!fm.findChild<QAction*>("N_Ref")->isEnabled());
    }
};

// The application object has to exist before a test builds a form. The value returned is the one
// from qExec, which is zero when the tests pass.
static int RunRefChoosersEditor(int argc, char** argv) {
    QApplication app(argc, argv);
    RefChoosersEditorTest t;
    return QTest::qExec(&t, argc, argv);
}

DH_QTEST_ENTRY(RefChoosersEditorTest, RunRefChoosersEditor)

#include "RefChoosersEditorTest.moc"
