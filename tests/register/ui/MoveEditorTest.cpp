/*
 * Works the movement editor as a user would, by typing, clicking and shortcuts, and compares the
 * grids, the status panel and the Declaration table. The fixture stores four rows and loads them;
 * Screen shows the editor alone, while InWindow puts it in the main window, where unsaved work
 * locks the navigation. An edit goes from the cell editor into the grid, marks its row and raises
 * a counter, and reaches the table on a save or on a yes to the leave check. Triggers that abort a
 * write show that a failed save keeps both the table and the edits.
 */
#include "tests/support/QtTestMain.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <tuple>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ui/Colors.h"
#include "core/ui/GridView.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmWork.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RowChecks.h"
#include "register/WorkingYear.h"
#include "register/ui/dfmAllOst.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmMoving.h"
#include "tests/references/RefTestDb.h"

using namespace dh;
using namespace dh::ui;

namespace {

const char* const kKpp1 = "590101001";
const char* const kKpp2 = "590102001";
const char* const kEanA = "4600000000017";
const char* const kEanB = "4600000000024";
const char* const kSalInn = "7707083893";
const char* const kSalKpp = "770701001";
const char* const kProdInn = "1234567894";
const char* const kProdKpp = "500101001";

QString U(const char* s) { return QString::fromUtf8(s); }

// One organisation with two divisions, working in the second quarter of 2021 while the
// clock stands in the third: the working date lies outside the working quarter.
struct EditorOrg : test::RefOrg {
    FixedClock clock{EncodeDateTime(2021, 8, 16, 10, 0, 0)};

    // The state of the period comes first, then the reference books, then the declarations, and
    // the load at the end. Products, supplier and licence have to be stored before it, since the
    // rows are loaded against the reference database.
    EditorOrg() {
        st.CurOrg.Kpp0 = kKpp1;
        st.SelKpp = kKpp1;
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add(kKpp2);
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        BuildQuarterList(st, clock);
        st.IndexKvart = IndexOfWorkingQuarter(st);
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        // Both products are of kind 200 and hold 0.5 litre, so a bottle counts as 0.05 decalitre
        // in the expected volumes.
        for (const char* ean : {kEanA, kEanB}) {
            db::Statement q(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                                   "SelfMade, prodkod, prodcod) VALUES (:E, '200', :N, 40, 0.5, 1, 0, :PI, :PK)");
            q.Bind(":E", std::string(ean)).Bind(":N", std::string("Водка ") + ean).Bind(":PI", kProdInn);
            q.Bind(":PK", kProdKpp).Exec();
        }
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        Exec(Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('5', '7707083893', 'А', '777', '2020-01-10 00:00:00', '2028-01-09 00:00:00', 'ФСРАР', "
                    "'770701001')");
        // 1: receipt; 2: sale with an old-stamp balance (3); 4: a sale below zero.
        Decl("1", kKpp1, kEanA, "10", "2021-05-01 00:00:00", "2021-05-01 00:00:00", kSalInn, kSalKpp);
        // The sale and the row of type 8 after it share division, product and both dates. Product
        // A then stands at 10 - 1 = 9 bottles, the figure that the moving and balance dialogs are
        // expected to show; the type 8 row does not lower it.
        Decl("2", kKpp1, kEanA, "1", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
        Decl("8", kKpp1, kEanA, "2", "2021-05-10 00:00:00", "2021-05-10 14:30:00");
        Decl("2", kKpp1, kEanB, "-2", "2021-05-11 00:00:00", "2021-05-11 09:00:00");
        Load();
    }

    // A declaration without a supplier gets the word NULL as text in both supplier columns, which
    // is why the defaults are strings.
    void Decl(const std::string& type, const std::string& kpp, const std::string& ean, const std::string& amount,
              const std::string& repDate, const std::string& declDate, const std::string& inn = "NULL",
              const std::string& salKpp = "NULL") {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, "
                                "'Н-1', :D, :I, :K, :E, :A, 1, '', :PI, :PK)");
        q.Bind(":T", type).Bind(":R", repDate).Bind(":S", kpp).Bind(":D", declDate);
        q.Bind(":I", inn).Bind(":K", salKpp).Bind(":E", ean).Bind(":A", amount);
        q.Bind(":PI", kProdInn).Bind(":PK", kProdKpp).Exec();
    }
    // The movements are computed last, from the rows and the old-stamp balances that the two calls
    // before have read. Rows inserted after a call stay unknown to the state until something loads
    // them again.
    void Load() {
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        LoadOstOldAcz(st, Main());
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
    std::string Count(const std::string& where) {
        return One(Main(), "SELECT COUNT(*) FROM Declaration WHERE " + where);
    }
};

QToolButton* Button(QWidget* w, const char* name) { return w->findChild<QToolButton*>(name); }

// A disabled button would swallow a mouse click without a sign, so its state is checked first and
// a wrong state is reported under the button's name.
void Click(QWidget* w, const char* name) {
    QToolButton* b = Button(w, name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// The grid row showing `key` in the last column; -1 when none.
int RowOfKey(const TextGrid& g, const std::string& key) {
    // Only data rows are searched, so neither the heading nor the footer can match. Rows move when
    // the grid is refilled, which is why the tests look a row up again by its key.
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(g.ColCount() - 1, r) == key) return r;
    return -1;
}

// Types into a cell as a user does: select it, start the editor, type, press Enter.
void Type(TGridView* v, int col, int row, const QString& text) {
    // A failed check in this helper returns from the helper alone, so the calling test goes on
    // with the failure recorded.
    v->setFocus();
    v->FocusCell(col, row);
    const QModelIndex i = v->currentIndex();
    QVERIFY(i.isValid());
    QVERIFY2(i.flags() & Qt::ItemIsEditable, qPrintable(QString("column %1 is not editable").arg(col)));
    v->edit(i);
    // Line edits of earlier edits can still hang under the viewport, so the visible one is taken.
    QLineEdit* le = nullptr;
    for (QLineEdit* e : v->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) le = e;
    QVERIFY2(le, "a text editor opens");
    le->selectAll();
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(le, c.toLatin1());
        else  // a key the test keyboard lacks arrives as its text
            QTest::sendKeyEvent(QTest::Click, le, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The guarded pointer becomes null when the view destroys its editor, which tells the helper
    // that the edit is over.
    QPointer<QLineEdit> open(le);
    QTest::keyClick(le, Qt::Key_Return);
    // The view commits what the editor holds from the event queue, then drops it.
    QTRY_VERIFY(!open);
}

// The cell is focused first, so that its index is current and its rectangle known, and then really
// clicked, so that handlers bound to a click or a changed selection run too.
void SelectRow(TGridView* v, int col, int row) {
    v->setFocus();
    v->FocusCell(col, row);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->currentIndex()).center());
}

// Ticks product A in the moving dialog and presses OK. It relies on the source division being the
// first and the recipient the second, and leaves the dialog's result to the caller.
void TickFirstProduct(TfmMoving& m) {
    QDialog& d = m;
    d.show();
    QCOMPARE(m.KppSourse, std::string(kKpp1));
    QCOMPARE(m.KppRecipient, std::string(kKpp2));
    TextGrid& g = m.Grid();
    int row = -1;
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(2, r) == kEanA) row = r;
    QVERIFY(row >= 0);
    // The balance offered is the 10 received less the 1 sold.
    QCOMPARE(g.Cell(4, row), std::string("9,00000"));
    TGridView* v = m.View();
    // The tick goes through the model under the check-state role, as a click on the check box
    // would, so that the count of ticked rows and the footer follow it.
    v->model()->setData(v->GridModel()->IndexOf(0, row), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(m.CheckedCount(), 1);
    QCOMPARE(g.Cell(1, g.FooterRow()), std::string("1"));
    QTest::mouseClick(d.findChild<QPushButton*>("btn_Ok"), Qt::LeftButton);
}

// A write that fails keeps the dialog open; the second OK goes through.
void TickAndFailOnce(TfmMoving& m, EditorOrg& o) {
    // The trigger refuses type 7 alone, so the outgoing half of the pair, type 6, can already be
    // inserted when the second half fails.
    o.Exec(o.Main(), "CREATE TRIGGER no_insert BEFORE INSERT ON Declaration WHEN NEW.DeclType = '7' BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END");
    TickFirstProduct(m);
    QVERIFY(m.isVisible());
    QVERIFY(o.msg.Saw("disk full"));
    // Neither half may remain: a pair is written in full or not at all.
    QCOMPARE(o.Count("DeclType IN ('6', '7')"), std::string("0"));
    o.Exec(o.Main(), "DROP TRIGGER no_insert");
    // The row is still ticked from the first try, so OK alone is enough to write the pair.
    QTest::mouseClick(m.findChild<QPushButton*>("btn_Ok"), Qt::LeftButton);
}

// Picks the balance of product A as a user does: narrow the list by a part of the code, select the
// row, then double-click it to accept the dialog.
void PickBalanceByEan(TfmAllOst& a) {
    QDialog& d = a;
    // Of the two codes, 4600000000017 contains 017 and 4600000000024 does not.
    d.show();
    // Typing a part of the code and "Найти" leaves the one matching row.
    QTest::keyClicks(d.findChild<QLineEdit*>("le_EAN"), "017");
    QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton);
    QCOMPARE(a.ostEAN.EAN13, std::string(kEanA));
    QCOMPARE(a.ostEAN.SelfKpp, std::string(kKpp1));
    TGridView* v = a.View();
    QCOMPARE(v->model()->rowCount(), 2);  // the row and the footer
    const QPoint at = v->visualRect(v->model()->index(0, 2)).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// The editor is constructed from the state, databases, messages and clock of o, so o has to stand
// before it: members are built in the order they are declared and destroyed in reverse.
struct Screen {
    EditorOrg o;
    TfmMove fm{o.st, o.Main(), o.Ref(), o.msg, o.clock};
    Screen() {
        fm.resize(1200, 700);
        fm.show();
    }
    TGridView* View(const char* name) { return fm.findChild<TGridView*>(name); }
    void Tab(int i) {
        auto* tabs = fm.findChild<QTabWidget*>("pgc1");
        tabs->setCurrentIndex(i);
    }
};

// The editor in the main window, shown, beside a dashboard that stands in for the rest.
struct InWindow {
    EditorOrg o;
    TfmWork work{o.st, o.msg};
    InWindow() {
        // The leave check needs a screen to go to, so a plain widget is registered under sb_Main.
        work.RegisterScreen("sb_Main", [](QWidget* p) { return new QWidget(p); });
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.show();
        work.ShowScreen("sb_MoveProduction");
    }
    // The screen is looked up by its name on each call; the cast gives null when it is missing or
    // of another type.
    TfmMove* Editor() { return qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction")); }
};

} // namespace

class MoveEditorTest : public QObject {
    Q_OBJECT
private slots:
    void layoutCarriesTheDocumentedNames() {
        Screen s;
        for (const char* n : {"btn_Save", "btn_Import", "btn_Export", "btn_Find", "btn_Replace", "btn_Copy", "btn_Past",
                              "btn_AddR", "btn_DelR", "btn_DelAll", "btn_DupR", "btAutoRash", "btnOst", "btn_FirstErr",
                              "btn_LastErr"})
            QVERIFY2(Button(&s.fm, n), n);
        for (const char* n : {"SG_Prih", "SG_Rash", "SG_VPost", "SG_VPok", "SG_Brak", "SG_Dvizh", "SG_1"})
            QVERIFY2(s.View(n), n);
        for (const char* n : {"labErrPrih", "labErrRash", "labErrVPost", "lblErrVPok", "labErrBrak", "lblRowErrPrih"})
            QVERIFY2(s.fm.findChild<QLabel*>(n), n);
        for (const char* n : {"mniN11", "mniN12", "mniN13", "N_Ref", "mniN14", "N3", "N2", "N1", "N7", "N8"})
            QVERIFY2(s.fm.findChild<QAction*>(n), n);
        auto* tabs = s.fm.findChild<QTabWidget*>("pgc1");
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(0), U("Приход продукции  "));
        QCOMPARE(tabs->tabText(5), U(" Перемещение внутри организации"));
        QCOMPARE(Button(&s.fm, "btn_Save")->text(), U("Сохран."));
        QCOMPARE(Button(&s.fm, "btn_Save")->toolTip(), U("Сохранить"));
        // The work of later issues stays disabled until its hook is there.
        for (const char* n : {"btn_Import", "btn_Find", "btn_Replace"}) QVERIFY2(!Button(&s.fm, n)->isEnabled(), n);
        // The toolbar travels with the tab shown; "Разное" only on sales.
        QVERIFY(s.fm.findChild<QWidget*>("ts_Prih")->isAncestorOf(s.fm.findChild<QWidget*>("pnl_Decl")));
        QVERIFY(!Button(&s.fm, "btAutoRash")->isVisible());
        s.Tab(1);
        QVERIFY(s.fm.findChild<QWidget*>("ts_Rash")->isAncestorOf(s.fm.findChild<QWidget*>("pnl_Decl")));
        QVERIFY(Button(&s.fm, "btAutoRash")->isVisible());
        // A sale cannot be duplicated, so the button is off on this tab, although it works for
        // receipts.
        QVERIFY(!Button(&s.fm, "btn_DupR")->isEnabled());
    }

    void cellsOpenTheirEditors() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        const int row = RowOfKey(*v->Grid(), "1");
        // Opens the editor of a cell, notes its object name and closes it with Escape, so that
        // nothing is changed. An empty name means that the cell opens none.
        auto open = [&](int col) -> QString {
            v->FocusCell(col, row);
            v->edit(v->currentIndex());
            QString name;
            QWidget* w = nullptr;
            // Only direct children of the viewport are looked at, because a combo box or date edit
            // contains line edits of its own.
            for (QWidget* e : v->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (e->objectName().endsWith(QLatin1String("Editor"))) w = e;
            if (w) {
                name = w->objectName();
                QTest::keyClick(w, Qt::Key_Escape);
            }
            // Closed editors are only scheduled for deletion. Carrying that out now keeps the next
            // call from finding the previous editor.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return name;
        };
        v->FocusCell(3, row);
        v->edit(v->currentIndex());
        auto* kpp = v->viewport()->findChild<QComboBox*>("KppEditor");
        QVERIFY(kpp);
        QCOMPARE(kpp->count(), 2);
        QCOMPARE(kpp->itemText(1), QString(kKpp2));
        QTest::keyClick(kpp, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Pairs of column and editor name. Column 8 holds the supplier's name, which comes from
        // the reference books and so opens no editor.
        const std::vector<std::pair<int, QString>> receipts = {
            {5, "DateEditor"}, {6, "DigitsEditor"}, {11, "DecimalEditor"}, {4, "PlainEditor"}, {8, ""}};
        for (const auto& [col, name] : receipts) QCOMPARE(open(col), name);
        s.Tab(1);
        v = s.View("SG_Rash");
        QCOMPARE(open(4), QString("DateEditor"));
        QCOMPARE(open(8), QString("DecimalEditor"));
        QCOMPARE(open(5), QString());  // the time follows the date
    }

    void rowMovesToAnotherDivision() {
        Screen s;
        s.Tab(1);
        // The hook takes the place of the question for a division. Returning true means a choice
        // was made; here it is the division the row does not have.
        s.fm.ChooseKpp = [](const std::string& current, std::string& chosen) {
            chosen = current == kKpp1 ? kKpp2 : kKpp1;
            return true;
        };
        TGridView* v = s.View("SG_Rash");
        SelectRow(v, 3, RowOfKey(*v->Grid(), "2"));
        s.fm.findChild<QAction*>("N8")->trigger();
        // The new division is in the table at once, without a press of the save button.
        QCOMPARE(s.o.One(s.o.Main(), "SELECT SelfKPP FROM Declaration WHERE PK = 2"), std::string(kKpp2));
        QVERIFY(s.o.msg.Saw("КПП заменено успешно"));
        QCOMPARE(v->Grid()->Cell(3, RowOfKey(*v->Grid(), "2")), std::string(kKpp2));

        // On the moves tab the item is off: it has no row it could move.
        s.fm.pmRefPopup();
        // The menu's items are enabled or disabled when it pops up, so the handler is called
        // before each look at them.
        QVERIFY(s.fm.findChild<QAction*>("N8")->isEnabled());
        s.Tab(5);
        s.fm.pmRefPopup();
        QVERIFY(!s.fm.findChild<QAction*>("N8")->isEnabled());
    }

    void addedReceiptIsFilledCellByCellAndSaved() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        Click(&s.fm, "btn_AddR");
        const int row = g.LastDataRow();
        // The clock says 16 August, outside the second quarter, so the new row takes the last day
        // of the working quarter.
        QCOMPARE(g.Cell(5, row), std::string("30.06.2021"));  // the clock stands in another quarter
        QCOMPARE(g.Cell(3, row), std::string(kKpp1));
        QCOMPARE(s.fm.PanelText(4), U("Добавлено строк 1"));
        // The cells that must be filled carry the input mark from the start; the date and the
        // division are filled in already and are not in the list.
        for (int c : {4, 6, 7, 8, 9, 10, 11, 12}) QVERIFY2(g.Object(c, row) == csInput, qPrintable(QString::number(c)));
        // An empty required cell names its error as its hint; the key cell has none.
        QCOMPARE(v->GridModel()->IndexOf(6, row).data(Qt::ToolTipRole).toString(), U("Ошибка ввода"));
        QVERIFY(v->GridModel()->IndexOf(17, row).data(Qt::ToolTipRole).isNull());

        // A step types one text into a column, names the text the cell then shows and lists the
        // columns whose marks must be gone after it.
        struct Step {
            int Col;
            const char* Text;
            const char* Shown;
            std::vector<int> Cleared;
        };
        // The supplier's INN alone clears nothing: the supplier is found by INN and KPP together,
        // so the marks of 6, 7 and 8 go with the KPP. The code clears the product's cells and the
        // producer's with them. The amount 4 is shown with five decimals.
        const std::vector<Step> steps = {
            {4, "Н-100", "Н-100", {4}},
            {6, kSalInn, kSalInn, {}},
            {7, kSalKpp, kSalKpp, {6, 7, 8}},
            {9, kEanA, kEanA, {9, 10, 14, 15, 16}},
            {11, "4", "4,00000", {11, 12}},
        };
        for (const Step& st : steps) {
            // The mark has to be there before the typing, or its absence afterwards would prove
            // nothing.
            QVERIFY2(IsMarked(g.Object(st.Col, row)), "marked until typed");
            Type(v, st.Col, row, U(st.Text));
            QCOMPARE(QString::fromStdString(g.Cell(st.Col, row)), U(st.Shown));
            for (int c : st.Cleared) QVERIFY2(!IsMarked(g.Object(c, row)), qPrintable(QString("col %1").arg(c)));
        }
        QCOMPARE(g.Cell(8, row), std::string("Поставщик"));
        // 4 bottles of 0.5 litre are 2 litres, or 0,20000 decalitres.
        QCOMPARE(g.Cell(12, row), std::string("0,20000"));
        QVERIFY(!g.Cell(10, row).empty());

        Click(&s.fm, "btn_Save");
        // The report date is compared by its first ten characters, which leaves the time of day
        // out.
        QCOMPARE(s.o.Count("DeclNumber = 'Н-100' AND DeclType = '1' AND substr(ReportDate, 1, 10) = '2021-06-30' "
                           "AND SelfKPP = '590101001' AND EAN13 = '4600000000017' AND SalerINN = '7707083893'"),
                 std::string("1"));
        const std::string pk = s.o.One(s.o.Main(), "SELECT PK FROM Declaration WHERE DeclNumber = 'Н-100'");
        // The row gets its key only with the insert, so finding that key in the grid shows that
        // the saved row was taken up there.
        QVERIFY(RowOfKey(g, pk) >= 0);
        QCOMPARE(s.fm.PanelText(4), U("Добавлено строк 0"));
    }

    void divisionAndWorkingDateGoIntoNewRows() {
        Screen s;
        auto* kpp = s.fm.findChild<QComboBox*>("cbKPP");
        kpp->setFocus();
        // The End key chooses the last division, and it does so as a user's choice, so the handler
        // that stores it runs.
        QTest::keyClick(kpp, Qt::Key_End);
        QCOMPARE(s.o.st.SelKpp.str(), std::string(kKpp2));
        // The choice also goes into the organisation's settings; the default "-" would show that
        // nothing was written.
        QCOMPARE(OrgIniSettings(s.o.st.CurOrg.Inn).ReadOrgSetting("KPP", "-"), std::string(kKpp2));
        auto* date = s.fm.findChild<QDateEdit*>("dtp_WorkDate");
        // 15 May lies in the working quarter, so it is used as it stands and not replaced by the
        // quarter's last day.
        date->setDate(QDate(2021, 5, 15));
        Click(&s.fm, "btn_AddR");
        TextGrid& g = *s.View("SG_Prih")->Grid();
        QCOMPARE(g.Cell(3, g.LastDataRow()), std::string(kKpp2));
        QCOMPARE(g.Cell(5, g.LastDataRow()), std::string("15.05.2021"));
    }

    // An edited sale must be updated under its own key. The old-stamp balance is a row of its own
    // beside the sale, and deleting and inserting the sale anew could lose it.
    void editedSaleKeepsItsOldStampBalance() {
        Screen s;
        s.Tab(1);
        TGridView* v = s.View("SG_Rash");
        TextGrid& g = *v->Grid();
        const int row = RowOfKey(g, "2");
        QVERIFY(row >= 0);
        SelectRow(v, 8, row);
        auto* box = s.fm.findChild<QGroupBox*>("GB_1");
        QVERIFY(box->isVisible());
        // The box beside the sales names the product and division of the selected row.
        QCOMPARE(box->title(), U("EAN 4600000000017 КПП 590101001"));
        QVERIFY(s.View("SG_Dvizh")->Grid()->DataRowCount() >= 2);  // the receipt and the sale
        Type(v, 8, row, "3");
        // The grid's own mark for the row and the counter on the panel have to agree.
        QVERIFY(g.RowChanged(row));
        QCOMPARE(s.fm.PanelText(5), U("Изменено строк 1"));
        Click(&s.fm, "btn_Save");
        QCOMPARE(s.o.One(s.o.Main(), "SELECT Amount FROM Declaration WHERE PK = 2"), std::string("3"));
        // The balance still has type 8 and its old key 3, so the save touched the sale alone.
        QCOMPARE(s.o.Count("DeclType = '8' AND PK = 3"), std::string("1"));
        QCOMPARE(s.fm.PanelText(5), U("Изменено строк 0"));
    }

    // A deletion goes through two stages: the row is greyed and counted, which can be undone, and
    // only the save removes it from the table and the grid.
    void deleteUndoDeleteAgainAndSave() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        const int row = RowOfKey(g, "1");
        SelectRow(v, 4, row);
        Click(&s.fm, "btn_DelR");
        // The row keeps its place while it is greyed, so the same row number serves for the undo.
        QVERIFY(!g.RowEnabled(row));
        QCOMPARE(s.fm.PanelText(3), U("Удалено строк 1"));
        SelectRow(v, 4, row);
        s.fm.findChild<QAction*>("N1")->trigger();
        QVERIFY(g.RowEnabled(row));
        QCOMPARE(s.fm.PanelText(3), U("Удалено строк 0"));

        // Ctrl+Y is the toolbar's delete.
        SelectRow(v, 4, row);
        QTest::keyClick(v, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(!g.RowEnabled(row));
        QCOMPARE(s.fm.PanelText(3), U("Удалено строк 1"));
        Click(&s.fm, "btn_Save");
        QCOMPARE(s.o.Count("PK = 1"), std::string("0"));
        // After the save the row has left the grid as well, and the counter starts again from 0.
        QCOMPARE(RowOfKey(g, "1"), -1);
        QCOMPARE(s.fm.PanelText(3), U("Удалено строк 0"));
    }

    void duplicateMakesANewRowBelow() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        const int row = RowOfKey(g, "1");
        SelectRow(v, 4, row);
        Click(&s.fm, "btn_DupR");
        QCOMPARE(g.Cell(4, row + 1), g.Cell(4, row));
        QCOMPARE(g.Cell(9, row + 1), g.Cell(9, row));
        // The copy has no key, which makes it a new row: the save has to insert it and must not
        // touch the original.
        QCOMPARE(g.Cell(g.ColCount() - 1, row + 1), std::string());
        QCOMPARE(s.fm.PanelText(4), U("Добавлено строк 1"));
        // A copy counts as unsaved work, although nothing was typed into it.
        QVERIFY(RegisterGridModified(g));
    }

    void keyboardCopyPasteAndErrorNavigation() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        const int row = RowOfKey(g, "1");
        SelectRow(v, 4, row);
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), U("Н-1"));
        // Column 13 starts empty and takes any text, so the pasted invoice number shows there
        // unchanged.
        SelectRow(v, 13, row);
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(QString::fromStdString(g.Cell(13, row)), U("Н-1"));
        // A paste is an edit like typing: it marks the row and raises the counter.
        QVERIFY(g.RowChanged(row));
        QCOMPARE(s.fm.PanelText(5), U("Изменено строк 1"));
        // The key column never takes a paste.
        SelectRow(v, 17, row);
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
        // The key identifies the stored row, so a changed key would make the save write to another
        // one.
        QCOMPARE(g.Cell(17, row), std::string("1"));

        s.Tab(1);
        TGridView* sales = s.View("SG_Rash");
        SelectRow(sales, 3, RowOfKey(*sales->Grid(), "2"));
        QTest::keyClick(sales, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End stops at the last data row and does not land on the footer below it.
        QCOMPARE(sales->CurrentRow(), sales->Grid()->LastDataRow());
        SelectRow(sales, 3, sales->Grid()->FirstDataRow());
        Click(&s.fm, "btn_LastErr");
        QVERIFY(IsMarked(int(sales->Grid()->Object(sales->CurrentCol(), sales->CurrentRow()))));
        // The error sought is the sale of -2 bottles, stored under key 4, and the cell focused
        // there must carry a mark.
        QCOMPARE(sales->Grid()->Cell(sales->Grid()->ColCount() - 1, sales->CurrentRow()), std::string("4"));
    }

    void minusFilterShowsTheNegativeSales() {
        Screen s;
        s.Tab(1);
        TGridView* v = s.View("SG_Rash");
        QCOMPARE(v->FilterEntries(8), (QStringList{U("Очистить"), U("Минусы")}));
        const int before = v->model()->rowCount();
        v->ChooseFilter(8, U("Минусы"));
        QCOMPARE(v->model()->rowCount(), 2);  // the sale below zero and the footer
        // A filter hides rows without renumbering the grid, so the first row shown is translated
        // back to its real row before the cell is read.
        QCOMPARE(v->Grid()->Cell(8, v->GridModel()->RealRow(0)), std::string("-2,00000"));
        v->ChooseFilter(8, U("Очистить"));
        QCOMPARE(v->model()->rowCount(), before);

        // "Фильтр по текущему значению" and "Очистить все фильтры" from the menu.
        SelectRow(v, 6, RowOfKey(*v->Grid(), "4"));
        s.fm.findChild<QAction*>("mniN11")->trigger();
        QCOMPARE(v->model()->rowCount(), 2);
        QCOMPARE(v->Grid()->Filter(6), std::string(kEanB));
        s.fm.findChild<QAction*>("mniN13")->trigger();
        QCOMPARE(v->model()->rowCount(), before);
    }

    void lastQuarterOfThePreviousYearIsReadOnly() {
        Screen s;
        auto* cb = s.fm.findChild<QComboBox*>("cbAllKvart");
        cb->setFocus();
        // The first entry of the quarter list is the last quarter of the year before, so the
        // working quarter becomes 4.
        QTest::keyClick(cb, Qt::Key_Home);
        QCOMPARE(cb->currentIndex(), 0);
        QCOMPARE(int(s.o.st.CurKvart), 4);
        // The buttons that change rows are all off, and so are those that walk the errors, since
        // errors cannot be corrected there.
        for (const char* n : {"btn_Save", "btn_AddR", "btn_DelR", "btn_DelAll", "btn_DupR", "btn_Past", "btn_FirstErr",
                              "btn_LastErr"})
            QVERIFY2(!Button(&s.fm, n)->isEnabled(), n);
        // Going back to the end of the list has to lift the restriction again.
        QTest::keyClick(cb, Qt::Key_End);
        QVERIFY(Button(&s.fm, "btn_AddR")->isEnabled());
    }

    void leaveCheckAsksAndNoKeepsTheOtherTabs() {
        EditorOrg o;
        TfmWork work(o.st, o.msg);
        work.RegisterScreen("sb_Main", [](QWidget* p) { return new QWidget(p); });
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.show();
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        auto* tabs = fm->findChild<QTabWidget*>("pgc1");

        // A deleted stored sale carries no mark: the tab change asks nothing.
        tabs->setCurrentIndex(1);
        TGridView* sales = fm->findChild<TGridView*>("SG_Rash");
        const int sale = RowOfKey(*sales->Grid(), "2");
        SelectRow(sales, 4, sale);
        Click(fm, "btn_DelR");
        QVERIFY(!work.NavigationEnabled());
        tabs->setCurrentIndex(0);
        QVERIFY(o.msg.Log.empty());

        TGridView* v = fm->findChild<TGridView*>("SG_Prih");
        const int row = RowOfKey(*v->Grid(), "1");
        Type(v, 13, row, "10ТД");
        QVERIFY(v->Grid()->RowChanged(row));
        // The navigation is locked; the editor's own way back runs the leave check.
        QVERIFY(!work.NavButton("sb_Main")->isEnabled());
        // The answers are the numbers of the buttons: 2 is "Нет" and 1 is "Да".
        o.msg.Answers = {2};
        QTest::mouseClick(fm->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QCOMPARE(work.CurrentScreen(), work.Screen("sb_Main"));
        QVERIFY(o.msg.Saw("Сохранить изменения?"));
        // "Нет" puts the stored value back, and column 13 of this receipt was stored empty.
        QCOMPARE(v->Grid()->Cell(13, RowOfKey(*v->Grid(), "1")), std::string());
        // The answer concerns the receipts tab alone: the sale deleted on the other tab stays
        // greyed, and its row stays in the table.
        QVERIFY(!sales->Grid()->RowEnabled(RowOfKey(*sales->Grid(), "2")));
        QVERIFY(work.NavigationEnabled());
        QCOMPARE(o.Count("PK = 2"), std::string("1"));
        // The colour of the navigation panel is a second sign of the lock and must change together
        // with it.
        QCOMPARE(work.findChild<QWidget*>("JvRoll_Decl")->palette().color(QPalette::Window),
                 FromTColor(clNavUnlocked));

        // Closing the main window from the editor asks as well; "Да" saves.
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        Type(v, 13, RowOfKey(*v->Grid(), "1"), "10ТД");
        QVERIFY(!work.NavigationEnabled());
        QCOMPARE(work.findChild<QWidget*>("JvRoll_Decl")->palette().color(QPalette::Window), FromTColor(clNavLocked));
        o.msg.Log.clear();
        o.msg.Answers = {1};
        work.close();
        QVERIFY(o.msg.Saw("Сохранить изменения?"));
        // The close itself has saved: the save button was not pressed after this edit.
        QCOMPARE(o.One(o.Main(), "SELECT TM FROM Declaration WHERE PK = 1"), std::string("10ТД"));
    }

    // Leaving is refused when the user wants to save and the save fails. The test tries each way
    // out, a tab, a quarter, a screen and the close of the window, and after each one the edit
    // must still be in the grid and marked as unsaved.
    void failedSaveInTheLeaveCheckKeepsTheEditorAndItsEdits() {
        EditorOrg o;
        TfmWork work(o.st, o.msg);
        work.RegisterScreen("sb_Main", [](QWidget* p) { return new QWidget(p); });
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.show();
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        auto* fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        QVERIFY(fm);
        auto* tabs = fm->findChild<QTabWidget*>("pgc1");
        auto* quarters = fm->findChild<QComboBox*>("cbAllKvart");
        TGridView* v = fm->findChild<TGridView*>("SG_Prih");
        const int row = RowOfKey(*v->Grid(), "1");
        Type(v, 13, row, "10ТД");
        QVERIFY(v->Grid()->RowChanged(row));
        // The trigger refuses updates alone, which is how an edit of a stored row is written.
        o.Exec(o.Main(), "CREATE TRIGGER no_update BEFORE UPDATE ON Declaration BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END");
        o.msg.DefaultAnswer = 1;  // "Да" to every question
        // The row is looked up by its key each time, since a refill may have moved it; text and
        // mark must both have survived.
        auto edited = [&] {
            const int r = RowOfKey(*v->Grid(), "1");
            return r > 0 && v->Grid()->Cell(13, r) == "10ТД" && v->Grid()->RowChanged(r);
        };

        // The tab change: the receipts stay shown with the edit, the failing row focused.
        tabs->setCurrentIndex(1);
        QVERIFY(o.msg.Saw("Сохранить изменения?"));
        QVERIFY(o.msg.Saw("Ошибка сохранения данных"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The page shown and the tab the editor works on are separate values, and both have to be
        // back on the receipts.
        QCOMPARE(fm->Editor().Tab(), int(fPrihod));
        QVERIFY(edited());
        QCOMPARE(v->CurrentRow(), row);

        // Another quarter: refused, the combo back on the working quarter.
        const int quarter = quarters->currentIndex();
        const int kvart = o.st.CurKvart;
        // Setting the index from code raises no user signal, so the handler is called by hand with
        // the same index, after the combo has already moved, as it would have for a user.
        quarters->setCurrentIndex(quarter - 1);
        fm->cbAllKvartChange(quarter - 1);
        QCOMPARE(quarters->currentIndex(), quarter);
        QCOMPARE(int(o.st.CurKvart), kvart);
        QVERIFY(edited());

        // Another screen and the close of the main window: both refused.
        o.msg.Log.clear();
        QTest::mouseClick(fm->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(o.msg.Saw("Ошибка сохранения данных"));
        QCOMPARE(work.CurrentScreen(), static_cast<QWidget*>(fm));
        // The flag for having left the editor must not stay set after a refused leave.
        QVERIFY(!o.st.OutOfMove);
        // QWidget::close returns false when the close event was not accepted.
        QVERIFY(!work.close());
        QVERIFY(work.isVisible());
        QVERIFY(edited());
        // None of the attempts has reached the table; the stored value is still empty.
        QCOMPARE(o.One(o.Main(), "SELECT TM FROM Declaration WHERE PK = 1"), std::string());

        // Once the table takes it, the close saves and goes ahead.
        o.Exec(o.Main(), "DROP TRIGGER no_update");
        QVERIFY(work.close());
        QCOMPARE(o.One(o.Main(), "SELECT TM FROM Declaration WHERE PK = 1"), std::string("10ТД"));
    }

    // An edit is committed by its own grid's delegate alone: Qt warns of no other view.
    void anEditTalksOnlyToItsOwnGrid() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        // Each view owns its delegate. With a shared one, a commit would be signalled to other
        // views too, and Qt warns about an editor that is not theirs.
        QCOMPARE(v->itemDelegate()->parent(), static_cast<QObject*>(v));
        s.Tab(1);
        QVERIFY(s.View("SG_Rash")->itemDelegate() != v->itemDelegate());
        s.Tab(0);
        // A message handler is a plain function pointer, so the lambda cannot capture and the list
        // has to be static. It is cleared because a static keeps its contents between runs.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains(QLatin1String("does not belong to this view"))) warnings << m;
        });
        Type(v, 4, RowOfKey(*v->Grid(), "1"), U("Н-2"));
        // The earlier handler is put back before the checks, so that a failing check cannot leave
        // this one installed.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join("\n")));
        QCOMPARE(v->Grid()->Cell(4, RowOfKey(*v->Grid(), "1")), std::string("Н-2"));
    }

    void tabChangeAsksOnlyForAnEditedCell() {
        Screen s;
        auto* tabs = s.fm.findChild<QTabWidget*>("pgc1");
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(0);
        // Going to another tab and back without an edit must raise no question, or the one below
        // would prove little.
        QVERIFY2(s.o.msg.Log.empty(), "nothing changed, nothing asked");
        TGridView* v = s.View("SG_Prih");
        Type(v, 4, RowOfKey(*v->Grid(), "1"), U("Н-2"));
        s.o.msg.Answers = {1};
        tabs->setCurrentIndex(1);
        QVERIFY(s.o.msg.Saw("Сохранить изменения?"));
        // "Да" on a tab change saves the edit before the other tab is shown.
        QCOMPARE(s.o.One(s.o.Main(), "SELECT DeclNumber FROM Declaration WHERE PK = 1"), std::string("Н-2"));
    }

    // Moving goods inside the organisation is stored as two rows, type 6 at the division that
    // gives and type 7 at the one that receives. Each names the other division as its partner,
    // under the organisation's own INN.
    void movesTabWritesOnePairPerTickedBalance() {
        Screen s;
        s.Tab(5);
        s.fm.RunDialog = [&s](QDialog& d) -> int {
            // The editor opens the moving dialog for this tab, so the cast to TfmMoving holds
            // here; the helper lets the first write fail and the second succeed.
            TickAndFailOnce(static_cast<TfmMoving&>(d), s.o);
            return d.result();
        };
        Click(&s.fm, "btn_AddR");
        QCOMPARE(s.o.Rows(s.o.Main(), "SELECT DeclType, SelfKPP, SalerINN, SalerKPP, EAN13, Amount FROM Declaration "
                                      "WHERE DeclType IN ('6', '7') ORDER BY PK"),
                 std::string("6|590101001|7701234560|590102001|4600000000017|9\n"
                             "7|590102001|7701234560|590101001|4600000000017|9\n"));
        // The two keys follow each other directly, so nothing came between the halves of the pair.
        QCOMPARE(s.o.One(s.o.Main(), "SELECT MAX(PK) - MIN(PK) FROM Declaration WHERE DeclType IN ('6', '7')"),
                 std::string("1"));
        // The move rows listed with receipts and sales take no typing.
        const std::string out = s.o.One(s.o.Main(), "SELECT PK FROM Declaration WHERE DeclType = '6'");
        const std::string in = s.o.One(s.o.Main(), "SELECT PK FROM Declaration WHERE DeclType = '7'");
        // The giving half is listed in the receipts grid and the receiving half in the sales grid,
        // each found by its key.
        for (const auto& [tab, grid, key] : {std::tuple{0, "SG_Prih", out}, std::tuple{1, "SG_Rash", in}}) {
            s.Tab(tab);
            TGridView* v = s.View(grid);
            const int row = RowOfKey(*v->Grid(), key);
            QVERIFY2(row >= 0, grid);
            for (int c = 1; c < v->Grid()->ColCount(); ++c) {
                const QModelIndex i = v->GridModel()->IndexOf(c, row);
                // Column 0 is the row number and is left out. A cell without a valid index cannot
                // be edited at all, so it passes.
                QVERIFY2(!i.isValid() || !(i.flags() & Qt::ItemIsEditable), qPrintable(QString("%1 col %2").arg(grid).arg(c)));
            }
        }
    }

    void addFromBalancesFillsASale() {
        Screen s;
        s.Tab(1);
        s.fm.RunDialog = [](QDialog& d) -> int {
            // The menu item on the sales tab opens the dialog of balances, which is what the cast
            // relies on.
            PickBalanceByEan(static_cast<TfmAllOst&>(d));
            return d.result();
        };
        TextGrid& g = *s.View("SG_Rash")->Grid();
        const int rows = g.DataRowCount();
        s.fm.findChild<QAction*>("mniN14")->trigger();
        QCOMPARE(g.DataRowCount(), rows + 1);
        const int row = g.LastDataRow();
        QCOMPARE(g.Cell(3, row), std::string(kKpp1));
        QCOMPARE(g.Cell(6, row), std::string(kEanA));
        // The new sale offers the whole balance, 10 received less 1 sold, for the user to lower.
        QCOMPARE(g.Cell(8, row), std::string("9,00000"));
        QCOMPARE(s.fm.PanelText(4), U("Добавлено строк 1"));
    }

    void exportWritesTheGridShown() {
        EditorOrg o;
        test::FakeFileDialogs files;
        TfmMove fm(o.st, o.Main(), o.Ref(), o.msg, o.clock, {}, &files);
        // The name is given without an extension; the export adds .txt, which the message and the
        // file read below both show.
        files.Answers = {o.root / "receipts"};
        Click(&fm, "btn_Export");
        QCOMPARE(files.Titles, (std::vector<std::string>{"Сохранить файл"}));
        QCOMPARE(o.msg.LastText(), "Таблица сохранена в файле " + (o.root / "receipts.txt"));
        const std::string text = test::ReadFileBytes(o.root / "receipts.txt");
        QVERIFY(text.find("4600000000017") != std::string::npos);
        QVERIFY(Button(&fm, "btn_Export")->isEnabled());
    }

    void failedInsertLeavesTableAndGridAsBefore() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        Click(&s.fm, "btn_AddR");
        const int row = g.LastDataRow();
        Type(v, 4, row, U("Н-7"));
        // The product code matters: a new row without one is kept back by the save, and then no
        // insert would be tried at all.
        Type(v, 9, row, kEanA);
        Type(v, 11, row, "2");
        s.o.Exec(s.o.Main(), "CREATE TRIGGER no_insert BEFORE INSERT ON Declaration BEGIN "
                             "SELECT RAISE(ABORT, 'disk full'); END");
        const std::string before = s.o.Rows(s.o.Main(), "SELECT * FROM Declaration ORDER BY PK");
        // The snapshot is taken after the typing, so it holds the unsaved row that must survive
        // the failure.
        const GridMatrix cells = g.Snapshot();
        const int rows = g.DataRowCount();
        Click(&s.fm, "btn_Save");
        QCOMPARE(s.o.Rows(s.o.Main(), "SELECT * FROM Declaration ORDER BY PK"), before);
        QCOMPARE(g.DataRowCount(), rows);
        QVERIFY(g.Snapshot() == cells);
        // The known code still carries no mark: a refused write must not turn into an error of the
        // cell.
        QCOMPARE(g.Object(9, row), std::int64_t(csNone));
        QVERIFY(RegisterGridModified(g));
        QVERIFY(!s.o.msg.Log.empty());
        QCOMPARE(s.o.msg.Log.back().Kind, int(mkError));
    }

    // The lock and the counters follow what is left to save on every path: a new row
    // deleted again, a cell typed back while another row is new, the leave check's "Нет".
    void theLockAndTheCountersFollowWhatIsLeftToSave() {
        InWindow w;
        EditorOrg& o = w.o;
        TfmWork& work = w.work;
        TfmMove* fm = w.Editor();
        TGridView* v = fm->findChild<TGridView*>("SG_Prih");
        TextGrid& g = *v->Grid();
        const int rows = g.DataRowCount();
        // The whole table is kept as text, to show at the end that none of the steps wrote
        // anything.
        const std::string stored = o.Rows(o.Main(), "SELECT * FROM Declaration ORDER BY PK");
        // Three signs have to agree: the window's own state, the button of the navigation and the
        // colour of its panel.
        auto unlocked = [&] {
            return work.NavigationEnabled() && work.NavButton("sb_Main")->isEnabled() &&
                   work.findChild<QWidget*>("JvRoll_Decl")->palette().color(QPalette::Window) ==
                       FromTColor(clNavUnlocked);
        };

        Click(fm, "btn_AddR");
        QVERIFY(!work.NavigationEnabled());
        SelectRow(v, 4, g.LastDataRow());
        Click(fm, "btn_DelR");
        // A new row has nothing stored behind it, so its deletion removes it at once instead of
        // greying it for the save.
        QCOMPARE(g.DataRowCount(), rows);
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 0"));
        QVERIFY(unlocked());

        // An edit typed back while a new row waits leaves the navigation locked.
        Click(fm, "btn_AddR");
        const int row = RowOfKey(g, "1");
        Type(v, 4, row, "Н-2");
        QVERIFY(g.RowChanged(row));
        Type(v, 4, row, "Н-1");
        QVERIFY(!g.RowChanged(row));
        // The receipt is back as stored, but the new row is still unsaved; the lock depends on all
        // that is left, not on the last edit.
        QVERIFY(!work.NavigationEnabled());

        // "Нет" drops the unsaved rows, and with them their count: one row added next is one.
        Click(fm, "btn_AddR");
        // The row added before the edit is still there, so this is the second.
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 2"));
        o.msg.Answers = {2};
        QTest::mouseClick(fm->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(o.msg.Saw("Сохранить изменения?"));
        QVERIFY(unlocked());
        QCOMPARE(g.DataRowCount(), rows);
        QVERIFY(work.ShowScreen("sb_MoveProduction"));
        Click(fm, "btn_AddR");
        // A counter that kept the two dropped rows would show 3 here.
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 1"));
        SelectRow(v, 4, g.LastDataRow());
        Click(fm, "btn_DelR");
        QVERIFY(unlocked());
        QCOMPARE(o.Rows(o.Main(), "SELECT * FROM Declaration ORDER BY PK"), stored);
    }

    // Another screen's change refills the grids from the stored rows: the unsaved rows go,
    // and their counts with them; a deletion stays until the save.
    void aRefillForAnotherScreensChangeCountsOnlyTheRowsKept() {
        InWindow w;
        EditorOrg& o = w.o;
        TfmWork& work = w.work;
        TfmMove* fm = w.Editor();
        TGridView* v = fm->findChild<TGridView*>("SG_Prih");
        TextGrid& g = *v->Grid();
        const int rows = g.DataRowCount();
        Click(fm, "btn_AddR");
        Click(fm, "btn_AddR");
        Click(fm, "btn_AddR");
        SelectRow(v, 4, RowOfKey(g, "1"));
        Click(fm, "btn_DelR");
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 3"));
        QCOMPARE(fm->PanelText(3), U("Удалено строк 1"));
        // The notice tells the editor that the reference books changed, which makes it fill its
        // grids again from the loaded rows.
        o.st.Notice.Send(TChange::References);
        // The three new rows are gone, while the greyed row is still listed, so the number is that
        // of the beginning.
        QCOMPARE(g.DataRowCount(), rows);
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 0"));
        // The deletion waits for the save, greyed, and keeps the navigation locked.
        QVERIFY(!g.RowEnabled(RowOfKey(g, "1")));
        QCOMPARE(fm->PanelText(3), U("Удалено строк 1"));
        QVERIFY(!work.NavigationEnabled());
        Click(fm, "btn_AddR");
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 1"));
        Click(fm, "btn_Save");
        QCOMPARE(o.Count("PK = 1"), std::string("0"));
        // The new row without a code is kept for later, and counted alone.
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 1"));
        QCOMPARE(fm->PanelText(3), U("Удалено строк 0"));
    }

    // After a switch of the working year the movement box beside the sales shows a row of
    // the new year, not the movements of the old one.
    void theMovementBoxFollowsAYearSwitch() {
        Screen s;
        // The sale of 2020 is written after the load, so the editor does not know it until the
        // year switch reads the table again.
        s.o.Decl("2", kKpp1, kEanB, "3", "2020-09-30 00:00:00", "2020-08-10 12:00:00");
        s.Tab(1);
        TGridView* v = s.View("SG_Rash");
        SelectRow(v, 8, RowOfKey(*v->Grid(), "2"));
        auto* box = s.fm.findChild<QGroupBox*>("GB_1");
        QCOMPARE(box->title(), U("EAN 4600000000017 КПП 590101001"));
        MemoryOrgSettings settings;
        // The change of year asks for confirmation, and 1 is "Да".
        s.o.msg.Answers = {1};
        // The settings are kept in memory, so the switch leaves the organisation's file alone. The
        // editor is passed along so that its grids follow the new year.
        QVERIFY(ChangeWorkYear(s.o.st, settings, s.o.clock, s.o.msg, s.o.Main(), s.o.Ref(), nullptr, 2020,
                               &s.fm.Editor()));
        // The one row is the sale of product B, the only declaration of 2020.
        QCOMPARE(v->Grid()->DataRowCount(), 1);
        QVERIFY(box->isVisible());
        QCOMPARE(box->title(), U("EAN 4600000000024 КПП 590101001"));
        const TextGrid& moves = *s.View("SG_Dvizh")->Grid();
        QCOMPARE(moves.DataRowCount(), 2);  // the sale and the sums
        // The cell begins with the date of the sale; what follows the date is not compared.
        QVERIFY(moves.Cell(1, moves.FirstDataRow()).rfind("10.08.2020", 0) == 0);
    }

    // A code with a wrong check digit typed into a cell is an input error, not a product
    // missing from the reference books; a known product's code stays as it is.
    void aMistypedCodeIsAnInputError() {
        Screen s;
        TGridView* v = s.View("SG_Prih");
        TextGrid& g = *v->Grid();
        const int row = RowOfKey(g, "1");
        // The first twelve digits give 24 in the odd places and 23 in the even ones: 24 + 3 * 23 =
        // 93, so the check digit has to be 7. The typed 8 is wrong.
        Type(v, 9, row, "4601234567818");
        QCOMPARE(g.Object(9, row), std::int64_t(csInput));
        QCOMPARE(v->GridModel()->IndexOf(9, row).data(Qt::ToolTipRole).toString(), U("Ошибка ввода"));
        // Right check digit, unknown product: missing from the books.
        Type(v, 9, row, "4601234567817");
        QCOMPARE(g.Object(9, row), std::int64_t(csMissing));
        // The code of product A sums to 4 + 3 * 7 = 25, which calls for a check digit of 5, yet it
        // ends in 7. It is in the reference books, so it still gets no mark.
        Type(v, 9, row, kEanA);
        QCOMPARE(g.Object(9, row), std::int64_t(csNone));
    }
};

DH_QTEST_MAIN(MoveEditorTest)
#include "MoveEditorTest.moc"
