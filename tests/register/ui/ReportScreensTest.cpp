/*
 * Qt tests of the three report screens, balances, turnover and receipts by supplier, together with
 * the find and replace dialog they share and their place in the main window's navigation. Org
 * creates empty databases in a temporary folder and puts register rows straight into memory; the
 * screens compute their grids from those rows, while the table receives just what a move writes.
 * Modal steps are replaced by hooks and fake ports that play the user's part. A screen keeps its
 * figures until its report is formed again, so tests that change rows press the form button before
 * reading new numbers.
 */
#include "tests/support/QtTestMain.h"
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include "core/GridColors.h"
#include "core/GridSearch.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmReplace.h"
#include "core/ui/dfmWork.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/ui/ReportScreens.h"
#include "register/ui/dfmMoves.h"
#include "register/ui/dfmOborot.h"
#include "register/ui/dfmOstatki.h"
#include "register/ui/dfmSaler.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::ui;

namespace {

const char* const kInn = "7701234560";
const char* const kKpp1 = "590101001";
const char* const kKpp2 = "590102001";
const char* const kEanA = "4600000000017";
const char* const kEanB = "4600000000024";

// Gives midnight of the day; a time is added as a fraction, so `+ 0.9` means 21:36 and `+ 23.0 /
// 24` means 23:00.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// An organisation working in the second quarter of 2021, with its databases, one or two
// divisions and register rows in memory.
struct Org {
    // Declared first and therefore destroyed last, after the destructor has closed the databases
    // kept in this folder.
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    Shared<TProduction> a, b;
    Shared<TSaler> saler, saler2;

    // `divisions` is 1 or 2. Many expectations depend on it, since the screens show their
    // per-division tab only when there is more than one.
    explicit Org(int divisions) {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        st.CurOrg.Kpp0 = kKpp1;
        SetOrgPaths(st, kInn);
        // qFatal ends the whole run here, because no test could go on without the databases.
        if (!CreateOrgDbFiles(st, msg)) qFatal("cannot make the databases");
        st.SLKpp->Add(kKpp1);
        if (divisions > 1) st.SLKpp->Add(kKpp2);
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = D(2021, 4, 1);
        st.CurDEnd = D(2021, 6, 30);
        st.CurDate = D(2021, 5, 20);
        // Puts the fourth quarter of 2020 at index 0 and the quarters of 2021 at 1 to 4, so index
        // 2 is the working quarter and the combo box indices used below follow this order.
        st.SLKvart->Add(QuarterCaption(4, 2020));
        for (int q = 1; q <= 4; ++q) st.SLKvart->Add(QuarterCaption(q, 2021));
        st.IndexKvart = 2;
        // The two products differ in group code and in volume, half a litre against one litre, so
        // that grouping and decalitre sums can tell them apart.
        a = Product(kEanA, "200", 0.5L);
        b = Product(kEanB, "263", 1);
        saler = Saler("7707083893", "770701001", "Поставщик");
        saler2 = Saler("5902000002", "590201001", "Второй");
    }
    ~Org() {
        // The connections are closed before the global lists go and before the folder is removed.
        MainConnection(st).Close();
        RefConnection(st).Close();
        FreeGlobalLists(st);
    }
    static TProduction Product(const char* ean, const char* fns, long double capacity) {
        TProduction p;
        p.EAN13 = ean;
        p.FNSCode = fns;
        p.Productname = std::string("Товар ") + ean;
        p.ProductNameF = std::string("Товар ") + ean;
        p.Capacity = capacity;
        p.prod.pInn = "500100732259";
        p.prod.pKpp = "500101001";
        p.prod.pName = "Завод";
        return p;
    }
    static TSaler Saler(const char* inn, const char* kpp, const char* name) {
        TSaler s;
        s.sInn = inn;
        s.sKpp = kpp;
        s.sName = name;
        return s;
    }
    // Adds a register row to memory alone, not to the Declaration table, so Sql starts from zero
    // in each test. The types used below are 1 for a receipt, 2 for a sale, 3 for a return to the
    // supplier, and 6 and 7 for the outgoing and incoming sides of a move.
    void Row(int type, TDateTime day, long double amount, const Shared<TProduction>& p, const char* kpp = kKpp1,
             const Shared<TSaler>* s = nullptr) {
        TDeclaration r;
        // The blank record comes first and the fields after it; the other way round the reset
        // would wipe them.
        NullDecl(st, r);
        // Keys are the running count plus one, so they stay unique as long as rows are only added.
        r.pk = std::to_string(st.SLAllDecl->Count() + 1);
        r.TypeDecl = type;
        r.SelfKpp = kpp;
        r.DeclDate = day;
        r.RepDate = day;
        r.Amount = amount;
        r.product = p;
        r.forma = 11;
        r.sal = s ? *s : saler;
        AddRowToMemory(st, r);
    }
    // `where` is pasted into the query as it stands; "1 = 1" counts the whole table.
    int Sql(const std::string& where) {
        db::Statement q(*MainConnection(st).Get(), "SELECT COUNT(*) FROM Declaration WHERE " + where);
        q.Step();
        return static_cast<int>(q.Int(0));
    }
};

// Never returns null: a missing child stops the run with its name, so callers use the result
// without a check.
template <class T>
T* Find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no %s", name);
    return c;
}

QTabWidget* Tabs(QWidget* w) { return Find<QTabWidget>(w, "pgc1"); }
QString TabText(QWidget* w, int i) { return Tabs(w)->tabText(i); }

// Data row of the grid whose column `col` holds `text`; -1 when none.
int RowOf(const TextGrid& g, int col, const std::string& text, int col2 = -1, const std::string& text2 = {}) {
    // The first match wins. A negative `col2` turns the second condition off, so one function
    // serves both the EAN grid and the grid keyed by division and EAN.
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(col, r) == text && (col2 < 0 || g.Cell(col2, r) == text2)) return r;
    return -1;
}

} // namespace

class ReportScreensTest : public QObject {
    Q_OBJECT
private slots:
    // With one division the per-division tab is hidden. The balance is struck on the day after the
    // quarter, here 1 July, and rows dated at any time on that day still count.
    void balancesOfOneDivisionAndTheChosenQuarter() {
        Org o(1);
        o.Row(1, D(2021, 4, 5), 10, o.a);
        o.Row(2, D(2021, 6, 30), 10, o.a);            // A cancels out
        o.Row(1, D(2021, 7, 1) + 0.9, 4, o.b);        // first day of the next quarter, late
        o.Row(1, D(2021, 7, 2), 100, o.b);            // after the date
        TfmOstatki s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        QCOMPARE(s.windowTitle(), QString::fromUtf8("Остатки"));
        QCOMPARE(Find<QDateEdit>(&s, "dtpDEnd")->date(), QDate(2021, 7, 1));
        QVERIFY(!Tabs(&s)->isTabVisible(0));
        QCOMPARE(Tabs(&s)->currentIndex(), 1);
        QCOMPARE(TabText(&s, 1), QString("EAN"));
        // 10 received and 10 sold leave zero, and a product with a zero balance gets no row.
        QCOMPARE(RowOf(s.GridEan(), 2, kEanA), -1);
        const int b = RowOf(s.GridEan(), 2, kEanB);
        QVERIFY(b > 0);
        // The 4 pieces from the evening of 1 July are in; the 100 from 2 July are not.
        QCOMPARE(s.GridEan().Cell(6, b), std::string("4,00000"));
        QVERIFY(s.GridEan().IsHiddenColumn(1));

        s.pm1Popup();
        // There is no other division to move to, so the menu item stays disabled.
        QVERIFY(!s.findChild<QAction*>("mniMoveOst")->isEnabled());

        // The first quarter: the balance on 01.04 holds nothing yet.
        auto* combo = Find<QComboBox>(&s, "cbAllKvart");
        combo->setCurrentIndex(1);
        s.cbAllKvartChange();
        QCOMPARE(Find<QDateEdit>(&s, "dtpDEnd")->date(), QDate(2021, 4, 1));
        // The earliest row is dated 5 April, after the balance date of 1 April.
        QCOMPARE(s.GridEan().DataRowCount(), 0);
        // Back to the second: the late row of 01.07 counts.
        combo->setCurrentIndex(2);
        s.cbAllKvartChange();
        QCOMPARE(s.GridEan().Cell(6, RowOf(s.GridEan(), 2, kEanB)), std::string("4,00000"));

        // A date typed in the picker.
        Find<QDateEdit>(&s, "dtpDEnd")->setDate(QDate(2021, 7, 2));
        QTest::mouseClick(Find<QPushButton>(&s, "btn1"), Qt::LeftButton);
        // With 2 July as the date both receipts count: 4 + 100 = 104.
        QCOMPARE(s.GridEan().Cell(6, RowOf(s.GridEan(), 2, kEanB)), std::string("104,00000"));
    }

    // Moves 4 of 10 pieces from the first division to the second, checks table and report, then
    // makes the write fail and expects nothing to change.
    void moveOfPartOfABalance() {
        Org o(2);
        o.Row(1, D(2021, 4, 5), 10, o.a);
        o.Row(1, D(2021, 4, 6), 3, o.a, kKpp2);
        TfmOstatki s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        QVERIFY(Tabs(&s)->isTabVisible(0));
        QCOMPARE(TabText(&s, 0), QString::fromUtf8("КПП и EAN"));
        Tabs(&s)->setCurrentIndex(0);
        auto* view = Find<TGridView>(&s, "SG_EANKpp");
        const int row = RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA);
        QVERIFY(row > 0);
        QVERIFY(!s.GridKpp().IsHiddenColumn(1));
        // The focused row decides which balance the move starts from: division 590101001 with the
        // first product.
        view->FocusCell(3, row);
        s.pm1Popup();
        QVERIFY(s.findChild<QAction*>("mniMoveOst")->isEnabled());

        QStringList targets;
        bool startsDisabled = false;
        // Stands in for the modal loop: it works the dialog's controls and returns the result the
        // dialog would have given.
        s.RunMoves = [&](TfmMoves& d) {
            auto* to = Find<QComboBox>(&d, "cbKPP2");
            for (int i = 0; i < to->count(); ++i) targets << to->itemText(i);
            // QCOMPARE leaves its function with a plain return, which the outer lambda cannot have
            // because it returns int; the checks therefore sit in a void lambda of their own.
            [&] {
                QCOMPARE(Find<QLineEdit>(&d, "leEAN")->text(), QString(kEanA));
                QCOMPARE(Find<QLineEdit>(&d, "leKPP1")->text(), QString(kKpp1));
                QCOMPARE(Find<QLineEdit>(&d, "leOst")->text(), QString("10"));
                QCOMPARE(Find<QLineEdit>(&d, "leSaInn")->text(), QString("7707083893"));
                // The quantity field is hidden at first and comes into use with `rb2`, the choice
                // of moving a part.
                QVERIFY(Find<QDoubleSpinBox>(&d, "edtCount")->isHidden());
            }();
            Find<QRadioButton>(&d, "rb2")->click();
            // After switching to a part the quantity is 0 and saving is disabled. The result is
            // kept in a flag and checked once the dialog is done.
            startsDisabled = Find<QDoubleSpinBox>(&d, "edtCount")->value() == 0 &&
                             !Find<QPushButton>(&d, "btnSave")->isEnabled();
            Find<QDoubleSpinBox>(&d, "edtCount")->setValue(4);
            // The timer handler is called by hand, so the Save button is brought up to date
            // without waiting for the timer.
            d.tmr1Timer();
            if (!Find<QPushButton>(&d, "btnSave")->isEnabled()) return int(QDialog::Rejected);
            Find<QPushButton>(&d, "btnSave")->click();
            return d.result();
        };
        s.mniMoveOstClick();
        // The source division is not among the targets.
        QCOMPARE(targets, QStringList{kKpp2});
        QVERIFY(startsDisabled);
        QVERIFY(o.msg.Saw("Перенос продукции прошел успешно"));
        // A move is a pair of rows with the same amount: type 6 takes 4 pieces from the source and
        // type 7 brings them to the target.
        QCOMPARE(o.Sql("DeclType = '6' AND SelfKPP = '590101001' AND EAN13 = '4600000000017' AND Amount = '4'"), 1);
        QCOMPARE(o.Sql("DeclType = '7' AND SelfKPP = '590102001' AND EAN13 = '4600000000017' AND Amount = '4'"), 1);
        // The two receipts exist in memory alone, so the pair is all the table holds.
        QCOMPARE(o.Sql("1 = 1"), 2);

        // The balances follow when the report is formed again.
        QTest::mouseClick(Find<QPushButton>(&s, "btn1"), Qt::LeftButton);
        // 10 - 4 = 6 at the source and 3 + 4 = 7 at the target; the total for the organisation
        // stays 13, as a move only shifts stock.
        QCOMPARE(s.GridKpp().Cell(6, RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA)), std::string("6,00000"));
        QCOMPARE(s.GridKpp().Cell(6, RowOf(s.GridKpp(), 1, kKpp2, 2, kEanA)), std::string("7,00000"));
        QCOMPARE(s.GridEan().Cell(6, RowOf(s.GridEan(), 2, kEanA)), std::string("13,00000"));

        // A failing write: an error, nothing written, the rows in memory as they were.
        MainConnection(o.st).Get()->ExecOrThrow(
            "CREATE TRIGGER no_in BEFORE INSERT ON Declaration WHEN NEW.DeclType = '7' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // The trigger refuses just the incoming row. If the outgoing one were kept on its own, the
        // count below would be 3 and stock would vanish from the source.
        const int rows = o.st.SLAllDecl->Count();
        s.RunMoves = [](TfmMoves& d) {
            Find<QPushButton>(&d, "btnSave")->click();
            return d.result();
        };
        // The row is looked up again, because forming the report has refilled the grid.
        view->FocusCell(3, RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA));
        s.mniMoveOstClick();
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QCOMPARE(o.Sql("1 = 1"), 2);
        QCOMPARE(o.st.SLAllDecl->Count(), rows);
    }

    // Two moves in a row from a balance dated after the working quarter, without forming the
    // report in between: the second must work from the same grid as the first.
    void everyMoveWorksFromTheBalancesShown() {
        Org o(2);
        o.Row(1, D(2021, 7, 5), 10, o.a);  // after the working quarter
        o.Row(1, D(2021, 4, 6), 3, o.b);
        // Fills the working quarter's lists before the screen opens; they are examined at the end,
        // after the moves.
        RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
        TfmOstatki s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        Find<QDateEdit>(&s, "dtpDEnd")->setDate(QDate(2021, 7, 10));
        QTest::mouseClick(Find<QPushButton>(&s, "btn1"), Qt::LeftButton);
        Tabs(&s)->setCurrentIndex(0);
        auto* view = Find<TGridView>(&s, "SG_EANKpp");
        s.RunMoves = [](TfmMoves& d) {
            Find<QRadioButton>(&d, "rb2")->click();
            Find<QDoubleSpinBox>(&d, "edtCount")->setValue(2);
            d.tmr1Timer();
            Find<QPushButton>(&d, "btnSave")->click();
            return d.result();
        };
        for (int move = 1; move <= 2; ++move) {
            // Cleared on each pass, so the success message found below belongs to this move and
            // not to the one before.
            o.msg.Log.clear();
            const int row = RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA);
            QVERIFY(row > 0);
            view->FocusCell(3, row);
            s.mniMoveOstClick();
            QVERIFY2(o.msg.Saw("Перенос продукции прошел успешно"), qPrintable(QString::number(move)));
            QVERIFY(!o.msg.Saw("EAN13"));
            // Made on the day shown, after the working quarter: its rows are dated there, in
            // the table and in memory, and the quarter's balances stay as they were.
            QCOMPARE(o.Sql("DeclType = '6' AND SelfKPP = '590101001' AND EAN13 = '4600000000017' AND "
                           "SalerINN = '7707083893' AND Amount = '2' AND ReportDate LIKE '2021-07-10%' AND "
                           "DeclDate LIKE '2021-07-10%'"),
                     move);
            QCOMPARE(o.st.CountErr[5], 0);
            QCOMPARE(o.st.CountErr[6], 0);
        }
        // Types 6 and 7 are the move rows. In memory they have to carry 10 July, the day shown,
        // and not a date of the working quarter.
        for (const auto& item : *o.st.SLAllDecl)
            if (item.Object->Data.TypeDecl >= 6) QCOMPARE(item.Object->Data.RepDate, D(2021, 7, 10));
        // The dashboard's lists follow the working quarter, the screen keeps its day.
        QVERIFY(FindMoveByKey(*o.st.SLOborotKpp, std::string(kKpp1) + kEanB));
        // The first product has rows only in July, so the second quarter's list must not know it,
        // while the second product, received on 6 April, is there.
        QVERIFY(!FindMoveByKey(*o.st.SLOborotKpp, std::string(kKpp1) + kEanA));
        // The open grid still shows 10. Forming the report again takes off both moves: 10 - 2 - 2
        // = 6.
        QCOMPARE(s.GridKpp().Cell(6, RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA)), std::string("10,00000"));
        QTest::mouseClick(Find<QPushButton>(&s, "btn1"), Qt::LeftButton);
        QCOMPARE(s.GridKpp().Cell(6, RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA)), std::string("6,00000"));
    }

    // The receipt of 5 December leaves a real balance on 1 January 2022, so the refusal comes from
    // the day falling outside 2021 and not from a lack of stock.
    void aMoveOnADayOutsideTheWorkingYearIsRefused() {
        Org o(2);
        o.Row(1, D(2021, 12, 5), 10, o.a);
        TfmOstatki s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        Find<QDateEdit>(&s, "dtpDEnd")->setDate(QDate(2022, 1, 1));
        QTest::mouseClick(Find<QPushButton>(&s, "btn1"), Qt::LeftButton);
        Tabs(&s)->setCurrentIndex(0);
        Find<TGridView>(&s, "SG_EANKpp")->FocusCell(3, RowOf(s.GridKpp(), 1, kKpp1, 2, kEanA));
        bool asked = false;
        // The hook would save if it were called, so a move that got past the check would show up
        // in the table and in memory as well as in `asked`.
        s.RunMoves = [&](TfmMoves& d) {
            asked = true;
            Find<QPushButton>(&d, "btnSave")->click();
            return d.result();
        };
        const int rows = o.st.SLAllDecl->Count();
        s.mniMoveOstClick();
        QVERIFY(!asked);
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QVERIFY(!o.msg.Saw("Перенос продукции прошел успешно"));
        QCOMPARE(o.Sql("1 = 1"), 0);
        QCOMPARE(o.st.SLAllDecl->Count(), rows);
    }

    // Follows one turnover screen through its column sets, units, quarters and a change in the
    // number of divisions; each step starts from the state the one before has left.
    void turnoverTabsUnitsAndQuarters() {
        Org o(2);
        o.Row(1, D(2021, 4, 5), 10, o.a);
        o.Row(2, D(2021, 5, 5), 12, o.a, kKpp2);  // negative at the second division
        o.Row(6, D(2021, 5, 6), 2, o.a);
        o.Row(7, D(2021, 5, 6), 2, o.a, kKpp2);
        o.Row(1, D(2020, 11, 5), 7, o.b);
        TfmOborot s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        QCOMPARE(TabText(&s, 0), QString::fromUtf8("КПП и EAN"));
        QCOMPARE(TabText(&s, 1), QString("EAN"));
        QVERIFY(Tabs(&s)->isTabVisible(0));
        QCOMPARE(Find<QDateEdit>(&s, "dtpDBeg")->date(), QDate(2021, 4, 1));
        QCOMPARE(Find<QDateEdit>(&s, "dtpDEnd")->date(), QDate(2021, 6, 30));
        // Columns 18 and 19 hold moves between divisions. Over the whole organisation these cancel
        // out, so the EAN grid hides them.
        QVERIFY(s.GridEan().IsHiddenColumn(18) && s.GridEan().IsHiddenColumn(19));
        QVERIFY(!s.GridKpp().IsHiddenColumn(18) && !s.GridKpp().IsHiddenColumn(19));
        const int neg = RowOf(s.GridKpp(), 1, kKpp2, 4, kEanA);
        QVERIFY(neg > 0);
        // The second division got 2 by the move and sold 12, leaving -10, so its row is yellow.
        // The first has 10 - 2 = 8 and stays white.
        QCOMPARE(s.GridKpp().RowColor(neg), clYellow);
        QCOMPARE(s.GridKpp().RowColor(RowOf(s.GridKpp(), 1, kKpp1, 4, kEanA)), clWhite);
        QCOMPARE(s.GridEan().RowColor(RowOf(s.GridEan(), 4, kEanA)), clYellow);  // 10 - 12 for the organisation
        QVERIFY(!Find<QWidget>(&s, "GB_Move")->isEnabled());

        // Producer columns after their check box only.
        QVERIFY(s.GridKpp().IsHiddenColumn(6));
        auto* list = Find<QListWidget>(&s, "chklstVisible");
        list->item(0)->setCheckState(Qt::Checked);
        // One check box governs both grids, where the same producer field sits at different
        // positions: column 6 per division, column 8 by EAN.
        QVERIFY(!s.GridKpp().IsHiddenColumn(6) && !s.GridEan().IsHiddenColumn(8));
        QVERIFY(s.GridKpp().IsHiddenColumn(9));

        // Decalitres, then "Сформировать отчет": pieces again with the move columns per division.
        QTest::mouseClick(Find<QRadioButton>(&s, "rb1"), Qt::LeftButton);
        // Switching to decalitres swaps column 12 for column 21; the moves in that unit, columns
        // 27 and 28, stay hidden.
        QVERIFY(s.GridKpp().IsHiddenColumn(12) && !s.GridKpp().IsHiddenColumn(21));
        QVERIFY(s.GridKpp().IsHiddenColumn(27) && s.GridKpp().IsHiddenColumn(28));
        QTest::mouseClick(Find<QPushButton>(&s, "SpeedButton1"), Qt::LeftButton);
        QVERIFY(Find<QRadioButton>(&s, "rb2")->isChecked());
        QVERIFY(!s.GridKpp().IsHiddenColumn(12) && s.GridKpp().IsHiddenColumn(21));
        QVERIFY(!s.GridKpp().IsHiddenColumn(18));
        QVERIFY(s.GridEan().IsHiddenColumn(18) && !s.GridEan().IsHiddenColumn(20));
        QTest::mouseClick(Find<QRadioButton>(&s, "rb2"), Qt::LeftButton);
        // Clicking the pieces button hides the move columns even per division, unlike forming the
        // report, which shows them. The two paths are told apart here on purpose of the check
        // above.
        QVERIFY(s.GridKpp().IsHiddenColumn(18));

        // The previous year's fourth quarter.
        auto* combo = Find<QComboBox>(&s, "cbAllKvart");
        QCOMPARE(combo->itemText(0), QString::fromUtf8("4 квартал 2020 года"));
        combo->setCurrentIndex(0);
        s.cbAllKvartChange();
        QCOMPARE(Find<QDateEdit>(&s, "dtpDBeg")->date(), QDate(2020, 10, 1));
        QCOMPARE(Find<QDateEdit>(&s, "dtpDEnd")->date(), QDate(2020, 12, 31));
        // Only the receipt of 5 November 2020 falls into this quarter, so the second product is
        // the single row.
        QCOMPARE(s.GridEan().DataRowCount(), 1);
        QCOMPARE(s.GridEan().Cell(4, 1), std::string(kEanB));

        // One division: only "EAN".
        o.st.SLKpp->Delete(1);
        s.CreateOborot();
        QVERIFY(!Tabs(&s)->isTabVisible(0));
        QCOMPARE(Tabs(&s)->currentIndex(), 1);
    }

    // Receipts less returns, by division and supplier on the first tab and split by product group
    // on the second.
    void receiptsBySupplier() {
        Org o(2);
        o.Row(1, D(2021, 4, 5), 10, o.a);
        o.Row(1, D(2021, 4, 6), 4, o.b);
        // A return at 23:00 on the quarter's last day still has to be counted.
        o.Row(3, D(2021, 6, 30) + 23.0 / 24, 2, o.a);
        o.Row(1, D(2021, 4, 7), 6, o.a, kKpp2, &o.saler2);
        // A sale, which must leave the supplier's figures alone.
        o.Row(2, D(2021, 4, 8), 1, o.a);
        TfmSaler s(o.st, o.msg, o.dialogs, o.desktop, nullptr);
        QCOMPARE(TabText(&s, 0), QString::fromUtf8("Итог"));
        QCOMPARE(TabText(&s, 1), QString::fromUtf8("группа АП"));
        const TextGrid& g = s.GridSaler();
        // One row for each pair of division and supplier: the first division with the first
        // supplier, the second with the second.
        QCOMPARE(g.DataRowCount(), 2);
        const int first = RowOf(g, 1, kKpp1, 2, "7707083893");
        QVERIFY(first > 0);
        // Received 10 + 4 = 14, returned 2, net 12, in columns 5, 6 and 7.
        QCOMPARE(g.Cell(5, first), std::string("14,00000"));
        QCOMPARE(g.Cell(6, first), std::string("2,00000"));
        QCOMPARE(g.Cell(7, first), std::string("12,00000"));
        QCOMPARE(g.Cell(10, first), std::string("0,80000"));  // 0.5 + 0.4 - 0.1 dal
        QCOMPARE(g.Cell(4, RowOf(g, 1, kKpp2)), std::string("Второй"));
        // The footer adds the net amounts of both rows: 12 + 6 = 18.
        QCOMPARE(g.Float(7, g.FooterRow()), 18.0L);
        const TextGrid& f = s.GridSalerFns();
        // The first division splits into groups 200 and 263, the second has 200 alone, which makes
        // three rows. Group 200 at the first division nets 10 - 2 = 8.
        QCOMPARE(f.DataRowCount(), 3);
        QCOMPARE(f.Cell(6, RowOf(f, 1, kKpp1, 5, "263")), std::string("4,00000"));
        QCOMPARE(f.Cell(8, RowOf(f, 1, kKpp1, 5, "200")), std::string("8,00000"));

        // The first quarter moved nothing.
        auto* combo = Find<QComboBox>(&s, "cbAllKvart");
        combo->setCurrentIndex(1);
        s.cbAllKvartChange();
        QCOMPARE(s.GridSaler().DataRowCount(), 0);
        QCOMPARE(s.GridSalerFns().DataRowCount(), 0);
    }

    void findDialogFromAReportScreenAndExport() {
        Org o(2);
        o.Row(1, D(2021, 4, 5), 10, o.a);
        o.Row(1, D(2021, 4, 6), 4, o.b, kKpp2);
        QWidget host;
        TfmReplace* replace = CreateReplaceDialog(&host, o.msg);
        // A second call for the same window returns the existing dialog, so the screens of a
        // window share one.
        QCOMPARE(CreateReplaceDialog(&host, o.msg), replace);
        TfmOborot s(o.st, o.msg, o.dialogs, o.desktop, replace);
        Tabs(&s)->setCurrentIndex(0);
        s.show();
        QTest::mouseClick(Find<QPushButton>(&s, "btn5"), Qt::LeftButton);
        QVERIFY(replace->isVisible());
        QCOMPARE(replace->windowTitle(), QString::fromUtf8("Найти"));
        QCOMPARE(replace->Page(), 0);
        // The dialog remembers the grid it was called from, here the one on the active tab, and
        // searches that one.
        QCOMPARE(replace->SGFind.data(), Find<TGridView>(&s, "SG_EANKpp"));
        Find<QLineEdit>(replace, "leFind")->setText(kEanB);
        QTest::mouseClick(Find<QPushButton>(replace, "Button2"), Qt::LeftButton);
        auto* view = Find<TGridView>(&s, "SG_EANKpp");
        // The code being sought is in column 4 of the second division's row; the search has to
        // move the focus to that very cell.
        QCOMPARE(view->CurrentRow(), RowOf(s.GridKpp(), 4, kEanB));
        QCOMPARE(view->CurrentCol(), 4);
        QTest::mouseClick(Find<QPushButton>(replace, "Button3"), Qt::LeftButton);
        QVERIFY(!replace->isVisible());

        // The export of the active grid, cancelled and then saved.
        o.dialogs.Answers = {"", (o.root / "turnover.xlsx")};
        QTest::mouseClick(Find<QPushButton>(&s, "SpeedButton5"), Qt::LeftButton);
        // After the cancelled save nothing is opened. The second press writes the file and opens
        // it once.
        QVERIFY(o.desktop.Opened.empty());
        QTest::mouseClick(Find<QPushButton>(&s, "SpeedButton5"), Qt::LeftButton);
        QCOMPARE(o.desktop.Opened.size(), size_t(1));
        QVERIFY(QFile::exists(QString::fromStdString(o.root / "turnover.xlsx")));
    }

    void replacePageOnlyInTheCallersCells() {
        Org o(1);
        // Row 0 is the heading, rows 1 and 2 hold data and row 3 is the footer.
        TextGrid grid(4, 4, 1, 1);
        grid.SetFooter(true);
        grid.SetRowCount(4);
        grid.SetHeaders({"№", "A", "B", "PK"});
        for (int r = 1; r <= 2; ++r) {
            grid.SetCell(0, r, "x");
            grid.SetCell(1, r, "x");
            grid.SetCell(2, r, "xx");
            grid.SetCell(3, r, "x");
        }
        TGridView view(&grid);
        TfmReplace replace(o.msg);
        int checked = 0, counted = 0, disabled = 0;
        TfmReplace::ReplaceHooks hooks;
        // Columns 0 and 3 hold the same text but are ruled out by this hook, so a replacement
        // there would show.
        hooks.CanReplace = [](int col, int) { return col == 1 || col == 2; };
        hooks.CellReplaced = [&](int, int) { ++checked; };
        hooks.ReplacedAll = [&](int n) { counted += n; };
        // Counts only the calls that switch the caller off; exactly one is expected for the whole
        // run.
        hooks.EnableCaller = [&](bool on) { disabled += on ? 0 : 1; };
        replace.ShowReplace(&view, hooks);
        QCOMPARE(replace.Page(), 1);
        QVERIFY(Find<QRadioButton>(&replace, "TableCheck")->isChecked());
        view.FocusCell(1, 1);
        // The search text is a capital X while the cells hold small ones, so the match has to
        // ignore case.
        Find<QLineEdit>(&replace, "leStart")->setText("X");
        Find<QLineEdit>(&replace, "leFinish")->setText("xX");
        QTest::mouseClick(Find<QPushButton>(&replace, "Button6"), Qt::LeftButton);
        QCOMPARE(grid.Cell(1, 1), std::string("xX"));
        // The new text contains the text sought, yet each x is replaced once: "xx" becomes "xXxX"
        // and is not scanned again.
        QCOMPARE(grid.Cell(2, 2), std::string("xXxX"));
        QCOMPARE(grid.Cell(0, 1), std::string("x"));
        QCOMPARE(grid.Cell(3, 2), std::string("x"));
        // Two rows with one cell in column 1 and one in column 2 make 4 changed cells. Column 1
        // gives 1 replacement a row and column 2 gives 2, so 6 in total.
        QCOMPARE(checked, 4);
        QCOMPARE(counted, 6);
        QCOMPARE(disabled, 1);
        QCOMPARE(o.msg.LastText(), std::string("Произведено 6 замен"));
        QCOMPARE(o.msg.Log.back().Kind, int(mkWarning));
        QVERIFY(replace.isEnabled());

        // Search and replacement are now the same text; the dialog has to say so and stay open.
        Find<QLineEdit>(&replace, "leFinish")->setText("X");
        QTest::mouseClick(Find<QPushButton>(&replace, "Button5"), Qt::LeftButton);
        QCOMPARE(o.msg.LastText(), std::string(kReplaceSameText));
        QVERIFY(replace.isVisible());
    }

    // A modal dialog blocks input to other windows, so the shared find dialog has to become its
    // child for as long as it is open, and then go back to the main window.
    void findFromAModalDialogIsUsableAndReturns() {
        Org o(1);
        QWidget mainWindow;
        TfmReplace* replace = CreateReplaceDialog(&mainWindow, o.msg);
        TextGrid grid(3, 3, 1, 1);
        grid.SetCell(1, 1, "a");
        grid.SetCell(1, 2, "b");
        QDialog modal(&mainWindow);
        modal.setModal(true);
        // The view belongs to the modal dialog, which is declared after the grid and so is
        // destroyed before it.
        auto* view = new TGridView(&grid, &modal);
        modal.open();
        replace->ShowFind(view);
        QCOMPARE(replace->parentWidget(), static_cast<QWidget*>(&modal));
        QVERIFY(replace->isVisible());
        Find<QLineEdit>(replace, "leFind")->setText("b");
        QTest::mouseClick(Find<QPushButton>(replace, "Button2"), Qt::LeftButton);
        QCOMPARE(view->CurrentRow(), 2);
        modal.done(QDialog::Accepted);
        // Going back on close also keeps the find dialog alive: as a child of the modal dialog it
        // would be deleted along with it.
        QCOMPARE(replace->parentWidget(), &mainWindow);
        QVERIFY(!replace->isVisible());
        QCOMPARE(FindReplaceDialog(&mainWindow), replace);
    }

    void screensJoinTheNavigationAndAreKept() {
        Org o(2);
        TfmWork work(o.st, o.msg);
        RegisterReportScreens(work, o.st, o.msg, CreateReplaceDialog(&work, o.msg), &o.dialogs, &o.desktop);
        for (const char* button : {"sb_Ost", "sb_Obor", "sb_Saler"}) {
            // No screen exists until its button is first pressed; later presses must bring back
            // the same object and not a new one.
            QVERIFY(!work.Screen(button));
            work.NavButton(button)->click();
            QWidget* first = work.Screen(button);
            QVERIFY(first);
            QCOMPARE(work.CurrentScreen(), first);
            work.sb_MainClick();
            work.NavButton(button)->click();
            QCOMPARE(work.Screen(button), first);
        }
        // A year switch fills them again from the rows now loaded, each when it is next shown.
        o.Row(1, D(2021, 4, 5), 10, o.a);
        // The row above was added after the screens were built, so they show it only after this
        // notice, and only once they are shown.
        o.st.Notice.Send(TChange::WorkingYear);
        auto* obor = qobject_cast<TfmOborot*>(work.Screen("sb_Obor"));
        auto* ost = qobject_cast<TfmOstatki*>(work.Screen("sb_Ost"));
        auto* saler = qobject_cast<TfmSaler*>(work.Screen("sb_Saler"));
        // The main window is not visible yet, so the turnover screen has not refilled its grid.
        QCOMPARE(obor->GridEan().DataRowCount(), 0);
        work.show();
        work.NavButton("sb_Obor")->click();
        QCOMPARE(obor->GridEan().DataRowCount(), 1);
        QCOMPARE(ost->GridEan().DataRowCount(), 0);  // hidden, it waits
        work.NavButton("sb_Ost")->click();
        QCOMPARE(ost->GridEan().DataRowCount(), 1);
        work.NavButton("sb_Saler")->click();
        QCOMPARE(saler->GridSaler().DataRowCount(), 1);
        // "Вернуться на главную" reaches the main window's dashboard navigation.
        bool back = false;
        // The original handler is kept and called from the wrapper, so the test sees the press
        // while the real navigation still runs.
        auto toMain = obor->ShowMain;
        QVERIFY(bool(toMain));
        obor->ShowMain = [&] {
            back = true;
            toMain();
        };
        QTest::mouseClick(Find<QPushButton>(obor, "Button1"), Qt::LeftButton);
        QVERIFY(back);
    }
};

DH_QTEST_MAIN(ReportScreensTest)
#include "ReportScreensTest.moc"
