/*
 * Drives the dialogs opened from the movement editor's sales tab, and the balance correction,
 * against a small database with known balances. A fixture fills the tables, loads them into
 * program state and shows the editor in a main window. The editor's RunDialog hook is replaced, so
 * a dialog is shown and worked by a function of the test instead of waiting for a user. After the
 * click that opens it, the tests compare the sales grid, the program state, the messages and the
 * stored rows. Two tests make the settings file unwritable to see the failure reported.
 */
#include "tests/support/QtTestMain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <filesystem>

#include "core/DateTime.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/dfmWork.h"
#include "register/RegisterLoad.h"
#include "register/ui/BalanceScreens.h"
#include "register/ui/RegisterScreens.h"
#include "core/ui/dfmReplace.h"
#include "register/ui/dfmAddOst.h"
#include "register/ui/dfmAutoRash.h"
#include "register/ui/dfmCorOst.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmProcent.h"
#include "tests/references/RefTestDb.h"
#include "tests/support/Crash.h"

using namespace dh;
using namespace dh::ui;

namespace {

const char* const kKpp1 = "590101001";
const char* const kKpp2 = "590102001";
const char* const kEanA = "4600000000017";
const char* const kEanB = "4600000000024";
const char* const kProdInn = "1234567894";
const char* const kProdKpp = "500101001";

// Two divisions in the second quarter of 2021; product A: 10 received in the first
// quarter, 4 sold in the second; product B of beer: 6 received in the second.
struct BalanceOrg : test::RefOrg {
    FixedClock clock{EncodeDateTime(2021, 5, 16, 10, 0, 0)};

    BalanceOrg() {
        st.CurOrg.Kpp0 = kKpp1;
        st.SelKpp = kKpp1;
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add(kKpp2);
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = Kvart_Beg(2, 2021);
        st.CurDEnd = Kvart_End(2, 2021);
        st.TypeOst = 1;
        // The quarter list has to be built before the index of the working quarter can be looked
        // up in it.
        BuildQuarterList(st, clock);
        st.IndexKvart = IndexOfWorkingQuarter(st);
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Product(kEanA, "200");
        Product(kEanB, "500");
        // Product A ends with 10 - 4 = 6 bottles and product B with 6, so both balances read 6 and
        // the tests tell the products apart by code.
        Decl("1", kEanA, "10", "2021-02-01 00:00:00");
        Decl("2", kEanA, "4", "2021-05-01 00:00:00");
        Decl("1", kEanB, "6", "2021-05-02 00:00:00");
        // The rows are read last: a declaration inserted after this call would be in the table but
        // not in SLAllDecl.
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
    }
    void Product(const char* ean, const char* kind) {
        db::Statement q(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                               "SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, 40, 0.5, 1, 0, :PI, :PK)");
        q.Bind(":E", std::string(ean)).Bind(":F", kind).Bind(":N", std::string("Водка ") + ean);
        q.Bind(":PI", kProdInn).Bind(":PK", kProdKpp).Exec();
    }
    // One date serves as report date and document date, and the same supplier is written for
    // receipts and sales alike.
    void Decl(const char* type, const char* ean, const char* amount, const char* date) {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :D, :S, "
                                "'Н-1', :D, '7707083893', '770701001', :E, :A, 1, '', :PI, :PK)");
        q.Bind(":T", type).Bind(":D", date).Bind(":S", kKpp1).Bind(":E", ean).Bind(":A", amount);
        q.Bind(":PI", kProdInn).Bind(":PK", kProdKpp).Exec();
    }
    // The condition goes into the SQL text as it stands, so callers pass complete SQL with their
    // literals already quoted.
    std::string Count(const std::string& where) { return One(Main(), "SELECT COUNT(*) FROM Declaration WHERE " + where); }
};

// Types into a cell as a user does: select it, start the editor, type, press Enter.
void Type(TGridView* v, int col, int row, const QString& text) {
    // A failed QVERIFY returns from this helper alone; the failure is recorded and the calling
    // test runs on.
    v->setFocus();
    v->FocusCell(col, row);
    const QModelIndex i = v->currentIndex();
    QVERIFY(i.isValid());
    QVERIFY2(i.flags() & Qt::ItemIsEditable, qPrintable(QString("column %1 is not editable").arg(col)));
    v->edit(i);
    // The viewport can hold more than one line edit, for instance an earlier one waiting to be
    // deleted, so the visible one is taken.
    QLineEdit* le = nullptr;
    for (QLineEdit* e : v->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) le = e;
    QVERIFY2(le, "a text editor opens");
    le->selectAll();
    QTest::keyClicks(le, text);
    // The guarded pointer turns null when the view destroys the editor, and QTRY_VERIFY runs the
    // event loop until then. Reading the grid sooner could miss the committed value.
    QPointer<QLineEdit> open(le);
    QTest::keyClick(le, Qt::Key_Return);
    QTRY_VERIFY(!open);
}

// Setting the index from code does not raise activated, which Qt keeps for a user's choice, so it
// is emitted by hand. A text that is not in the list fails the check before the selection changes.
void Select(QComboBox* c, const QString& text) {
    QVERIFY2(c, "combo");
    const int i = c->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    c->setCurrentIndex(i);
    emit c->activated(i);
}

// The member order matters: work is constructed from the state and messages inside o, so o has to
// be built before it and destroyed after it.
struct Editor {
    BalanceOrg o;
    TfmWork work{o.st, o.msg};
    TfmMove* fm = nullptr;
    std::function<int(QDialog&)> run;  // what the editor's dialogs do
    Editor() {
        work.RegisterScreen("sb_Main", [](QWidget* p) { return new QWidget(p); });
        RegisterMoveEditor(work, o.st, o.msg, o.clock);
        work.show();
        // When the screen cannot be shown, fm stays null, which is why the tests check e.fm before
        // they use it.
        if (!work.ShowScreen("sb_MoveProduction")) return;
        fm = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
        // The dialog is shown without an event loop of its own and run acts on it at once; its
        // return value becomes the dialog's result. With no run set, the dialog counts as
        // rejected.
        fm->RunDialog = [this](QDialog& d) {
            d.show();
            return run ? run(d) : int(QDialog::Rejected);
        };
        // Tab 1 holds the sales, where the expense buttons add their rows.
        fm->findChild<QTabWidget*>("pgc1")->setCurrentIndex(1);
    }
    QToolButton* Button(const char* name) { return fm->findChild<QToolButton*>(name); }
    TextGrid& Sales() { return fm->Editor().Grid(1); }
};

} // namespace

class BalanceDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void autoExpenseByPercentAddsOneSalePerBalance() {
        Editor e;
        QVERIFY(e.fm);
        QVERIFY(e.Button("btAutoRash")->isEnabled());
        const int before = e.Sales().DataRowCount();
        e.run = [](QDialog& d) {
            auto* chooser = qobject_cast<TfmAutoRash*>(&d);
            if (!chooser) return int(QDialog::Rejected);
            auto* byForm = d.findChild<QPushButton*>("sbOst1");
            // The fixture sets TypeOst to 1, and with it the button by form must be enabled and
            // sbOst2 must not.
            if (!byForm->isEnabled() || d.findChild<QPushButton*>("sbOst2")->isEnabled()) return -1;
            byForm->click();
            return d.result();
        };
        QTest::mouseClick(e.Button("btAutoRash"), Qt::LeftButton);
        QCOMPARE(e.Sales().DataRowCount(), before + 2);
        // The added sales are not saved yet, so the navigation has to be locked.
        QVERIFY(!e.work.NavigationEnabled());
        const int last = e.Sales().LastDataRow();
        QCOMPARE(e.Sales().Cell(6, last), std::string(kEanB));
        QCOMPARE(e.Sales().Cell(8, last), std::string("6,00000"));
        QCOMPARE(e.Sales().Cell(8, last - 1), std::string("6,00000"));  // 10 received less 4 sold
    }

    void manualExpenseSellsWhatIsTyped() {
        Editor e;
        QVERIFY(e.fm);
        const int before = e.Sales().DataRowCount();
        // The function runs for two dialogs in turn: first the chooser, where sbOst0 leads on to
        // the manual balances, then the balances dialog, which the cast recognises.
        e.run = [](QDialog& d) {
            if (auto* add = qobject_cast<TfmAddOst*>(&d)) {
                TextGrid& g = add->Grid();
                if (g.DataRowCount() != 2) return -1;
                Type(add->View(), 12, g.FirstDataRow(), "2");  // keep 2 of product A
                // Column 12 takes what is to remain and column 11 shows what is sold: 6 in stock
                // less 2 kept gives 4,00.
                if (g.Cell(11, g.FirstDataRow()) != "4,00") return -1;
                d.findChild<QPushButton*>("btn1")->click();
                return d.result();
            }
            d.findChild<QPushButton*>("sbOst0")->click();
            return d.result();
        };
        QTest::mouseClick(e.Button("btAutoRash"), Qt::LeftButton);
        // Two balances were listed, but only the one with a typed remainder becomes a sale.
        QCOMPARE(e.Sales().DataRowCount(), before + 1);
        const int last = e.Sales().LastDataRow();
        QCOMPARE(e.Sales().Cell(6, last), std::string(kEanA));
        QCOMPARE(e.Sales().Cell(8, last), std::string("4,00000"));
        QCOMPARE(e.o.Count("1 = 1"), std::string("3"));  // nothing is saved before the editor's save
    }

    void manualBalancesFindInTheirGrid() {
        Editor e;
        QVERIFY(e.fm);
        // The replace dialog is created after the editor was registered and shown, and the
        // balances dialog is still expected to reach it.
        TfmReplace* replace = CreateReplaceDialog(&e.work, e.o.msg);
        bool found = false;
        e.run = [&](QDialog& d) {
            if (auto* add = qobject_cast<TfmAddOst*>(&d)) {
                auto* button = d.findChild<QPushButton*>("btn3");
                if (button->isEnabled()) {
                    button->click();
                    // Page 0 is the find page, and its target must be the grid of the balances
                    // dialog, not the editor's grid behind it.
                    found = replace->isVisible() && replace->Page() == 0 && replace->SGFind.data() == add->View();
                }
                return int(QDialog::Rejected);
            }
            d.findChild<QPushButton*>("sbOst0")->click();
            return d.result();
        };
        QTest::mouseClick(e.Button("btAutoRash"), Qt::LeftButton);
        QVERIFY(found);
    }

    void percentDialogSwitchesTheWayAndHidesFormElevenForAnEntrepreneur() {
        Editor e;
        QVERIFY(e.fm);
        QVERIFY(e.Button("btnOst")->isEnabled());
        // form12 and kinds start at values that the first checks refuse, so those pass only if the
        // dialog really ran. The first run leaves form11 true, so the second has to turn it false.
        bool form11 = true, form12 = false;
        int kinds = 0;
        e.run = [&](QDialog& d) {
            auto* p = qobject_cast<TfmProcent*>(&d);
            if (!p) return -1;
            form11 = d.findChild<QWidget*>("pnl_11")->isVisible();
            form12 = d.findChild<QWidget*>("pnl_12")->isVisible();
            kinds = p->Grid().DataRowCount();
            d.findChild<QRadioButton*>("rb_fns")->click();
            d.findChild<QPushButton*>("btn_Cancel")->click();
            return d.result();
        };
        QTest::mouseClick(e.Button("btnOst"), Qt::LeftButton);
        QVERIFY(form11);
        QVERIFY(form12);
        // The fixture's products are of two kinds, 200 and 500, one row for each.
        QCOMPARE(kinds, 2);
        QCOMPARE(e.o.st.TypeOst, 2);
        // An INN of 12 digits belongs to a person and one of 10 digits to a legal entity; the
        // dialog has to follow the new value when it opens again.
        e.o.st.CurOrg.Inn = "500100732259";
        QTest::mouseClick(e.Button("btnOst"), Qt::LeftButton);
        QVERIFY(!form11);
    }

    // A percentage that cannot reach the settings file is reported as an error.
    void percentDialogReportsAFailedSave() {
        Editor e;
        QVERIFY(e.fm);
        const std::string ini = OrgIniFile(e.o.st.CurOrg.Inn);
        std::filesystem::remove(ini);
        // A directory with something in it takes the name of the settings file, so a write can
        // neither open that name as a file nor replace it by a rename.
        std::filesystem::create_directories(ini + "/blocked");
        e.o.msg.Log.clear();
        e.run = [&](QDialog& d) {
            if (!qobject_cast<TfmProcent*>(&d)) return -1;
            d.findChild<QRadioButton*>("rb_fns")->click();
            d.findChild<QPushButton*>("btn_Cancel")->click();
            return d.result();
        };
        QTest::mouseClick(e.Button("btnOst"), Qt::LeftButton);
        QVERIFY(e.o.msg.Saw(kProcOstSaveFailed));
        QCOMPARE(e.o.msg.Log.back().Kind, int(mkError));
    }

    // On a full disk each way of changing a kept percentage says it was not stored: the
    // way of keeping, a form's percentage left with the close button, a kind's percentage.
    void percentDialogOnAFullDiskReportsEveryFailedSave() {
        Editor e;
        QVERIFY(e.fm);
        const std::string ini = OrgIniFile(e.o.st.CurOrg.Inn);
        const std::string bytes = "[Parameters]\r\nTypeOst=1\r\nProcOst_11=10\r\n";
        test::WriteFileBytes(ini, bytes);
        // The dialog's settings file on a full disk of its own.
        const std::string folder = std::filesystem::path(ini).parent_path().string() + "/iniDisk";
        test::SmallDisk disk(folder, "1m");
        if (!disk.Mounted()) QSKIP("a small tmpfs cannot be mounted here");
        const std::string full = folder + "/Dravenholt.ini";
        test::WriteFileBytes(full, bytes);
        // The file is written while there is room and the disk is filled afterwards, so what fails
        // is the rewriting of an existing file.
        disk.Fill();
        TIniProcOstStore store(full);
        auto* dlg = new TfmProcent(e.o.st, store, [] { return std::vector<TMove>{}; }, e.fm);
        dlg->Msg = &e.o.msg;
        dlg->show();
        dlg->activateWindow();
        // Keyboard focus needs an active window, and the Up key below has to arrive in the spin
        // box.
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        e.o.msg.Log.clear();
        auto* spin = dlg->findChild<QSpinBox*>("seOst_11");
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::mouseClick(dlg->findChild<QPushButton*>("btn_Cancel"), Qt::LeftButton);
        QVERIFY(e.o.msg.Saw(kProcOstSaveFailed));
        QCOMPARE(e.o.msg.Log.back().Kind, int(mkError));
        e.o.msg.Log.clear();
        // The same dialog is shown again with an empty log, so the next message can come only from
        // switching the way of keeping.
        dlg->show();
        dlg->findChild<QRadioButton*>("rb_fns")->click();
        QVERIFY(e.o.msg.Saw(kProcOstSaveFailed));
        // A save that fails must leave the earlier file whole, byte for byte, and not cut short.
        QCOMPARE(test::ReadFileBytes(full), bytes);
        // The dialog is a child of e.fm and would otherwise live until e goes, after the local
        // store it was given; deleting it here ends it first.
        delete dlg;
    }

    void correctionWritesTheStatedBalanceAndReportsTheClose() {
        BalanceOrg o;
        QWidget owner;
        o.msg.DefaultAnswer = 1;
        int closed = 0;
        QString current, previous, balance;
        const bool opened = OpenBalanceCorrection(
            owner, o.st, o.msg, [] { return 2; }, [&] { ++closed; },
            [&](QDialog& d) {
                d.show();
                auto* kvart = d.findChild<QComboBox*>("cbKvart");
                current = kvart->currentText();
                previous = d.findChild<QGroupBox*>("GB_5")->title();
                Select(d.findChild<QComboBox*>("cbKPP"), kKpp1);
                // 200 is the kind of product A, and 4567 occurs inside its producer's INN,
                // 1234567894.
                QTest::keyClicks(d.findChild<QLineEdit*>("leWAP"), "200");
                QTest::keyClicks(d.findChild<QLineEdit*>("le2"), "4567");
                auto* form = d.findChild<QPushButton*>("btn2");
                if (!form->isEnabled()) return -1;
                form->click();
                balance = d.findChild<QLineEdit*>("leOstCur")->text();
                d.findChild<QCheckBox*>("chk1")->click();
                auto* correct = d.findChild<QPushButton*>("btnButt1");
                if (!correct->isEnabled()) return -1;
                correct->click();
                d.findChild<QPushButton*>("btnButt2")->click();
                return d.result();
            });
        QVERIFY(opened);
        QCOMPARE(current, QString::fromUtf8("2 квартал 2021 года"));
        QCOMPARE(previous, QString::fromUtf8("1 квартал 2021 года"));
        // 10 bottles of 0.5 litre received in the first quarter are 5 litres, or 0,50000
        // decalitres. The 4 sold in May lie after that quarter and do not lower it.
        QCOMPARE(balance, QString("0,50000"));
        // The correction is stored as a sale of 10 bottles, the whole of the balance shown.
        QCOMPARE(o.Count("DeclType = '2' AND DeclNumber = 'O20211' AND Amount = '10'"), std::string("1"));
        // The close callback has to run once, although two buttons were pressed in the dialog.
        QCOMPARE(closed, 1);
    }
};

// The test class is declared in a .cpp, so the code that moc generates for it has to be included
// after it.
DH_QTEST_MAIN(BalanceDialogsTest)
#include "BalanceDialogsTest.moc"
