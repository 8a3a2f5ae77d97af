// The journal, the statistics with its price dialog, and the balance template buttons of
// the manual balances, driven as a user does.
#include "tests/support/QtTestMain.h"
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <fstream>

#include "core/DateTime.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/OrgSettingsStore.h"
#include "core/SavedFile.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridHeader.h"
#include "core/ui/GridView.h"
#include "platform/ini/IniFile.h"
#include "register/AutoExpense.h"
#include "register/RegisterRows.h"
#include "register/ui/dfmAddOst.h"
#include "transfer/BalanceTemplate.h"
#include "transfer/Journal.h"
#include "transfer/ui/dfmCena.h"
#include "transfer/ui/dfmJournal.h"
#include "transfer/ui/dfmSelAllKPP.h"
#include "transfer/ui/dfmStatistic.h"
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

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// An organisation working in the second quarter of 2021 with two divisions and register
// rows in memory.
struct Org {
    test::TempDataRoot root;
    TProgramState st;
    test::FakeMessenger msg;
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    test::FakeProgress progress;
    MemoryOrgSettings settings;
    SystemClock clock;
    Shared<TProduction> a, b;
    Shared<TSaler> saler;

    // The order matters: the lists must exist before SLKpp and SLKvart are filled, and the paths
    // must be set before the database files are created.
    Org() {
        CreateGlobalLists(st);
        st.CurOrg.Inn = kInn;
        st.CurOrg.Kpp0 = kKpp1;
        SetOrgPaths(st, kInn);
        // A failed QVERIFY would only return from this constructor and let the test go on without
        // databases, so qFatal stops the run instead.
        if (!CreateOrgDbFiles(st, msg)) qFatal("cannot make the databases");
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add(kKpp2);
        st.NowYear = 2021;
        st.CurYear = 2021;
        st.CurKvart = 2;
        st.CurDBeg = D(2021, 4, 1);
        st.CurDEnd = D(2021, 6, 30);
        // The list starts with the last quarter of the year before, so the quarters of 2021 take
        // indexes 1 to 4 and IndexKvart 2 is the second quarter, in step with CurKvart and the
        // dates above.
        st.SLKvart->Add(QuarterCaption(4, 2020));
        for (int q = 1; q <= 4; ++q) st.SLKvart->Add(QuarterCaption(q, 2021));
        st.IndexKvart = 2;
        // Product a is a half-litre bottle and b holds a litre. The statistics count in dal of 10
        // litres: 20 of a are 10 l or 1 dal, and 5 of b are 0,5 dal.
        a = Product(kEanA, "200", 0.5L);
        b = Product(kEanB, "263", 1);
        TSaler s;
        s.sId = "3";
        s.sInn = "7707083893";
        s.sKpp = "770701001";
        s.sName = "Поставщик";
        saler = s;
    }
    ~Org() {
        // The connections close before the lists of the state are freed. Members are destroyed
        // after this body and root, the first of them, goes last, so the data folder outlives the
        // open databases.
        MainConnection(st).Close();
        RefConnection(st).Close();
        FreeGlobalLists(st);
    }
    // Static, so that the balance test can make products without an Org and its databases.
    static TProduction Product(const char* ean, const char* fns, long double capacity) {
        TProduction p;
        p.EAN13 = ean;
        p.FNSCode = fns;
        p.Productname = std::string("Товар ") + ean;
        p.ProductNameF = p.Productname.str();
        p.Capacity = capacity;
        return p;
    }
    // Adds a register row to memory and writes nothing to the database. The key is the row count
    // plus 1, so rows are numbered from 1 in the order they are added, and the waybill number
    // follows the key. The tests use type 1 for a receipt, 2 for a sale, 3 for a return to the
    // supplier, 4 for a return from a buyer and 5 for defective goods.
    void Row(int type, TDateTime day, long double amount, const Shared<TProduction>& p, const char* kpp = kKpp1) {
        TDeclaration r;
        NullDecl(st, r);
        r.pk = std::to_string(st.SLAllDecl->Count() + 1);
        r.TypeDecl = type;
        r.SelfKpp = kpp;
        r.DeclDate = day;
        r.RepDate = day;
        r.Amount = amount;
        r.product = p;
        r.forma = 11;
        r.DeclNum = "Н-" + r.pk.str();
        // Receipts and returns to the supplier name a supplier; for the other types this function
        // sets none.
        if (type == 1 || type == 3) r.sal = saler;
        AddRowToMemory(st, r);
    }
};

template <class T>
T* Find(QWidget* w, const char* name) {
    // An unknown name stops the run, so callers can use the result without a null check.
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no %s", name);
    return c;
}

void Click(QWidget* w, const char* name) { QTest::mouseClick(Find<QPushButton>(w, name), Qt::LeftButton); }

void Choose(QComboBox* combo, int index) {
    // setCurrentIndex does not emit activated, the signal Qt sends for a user's choice, so it is
    // sent by hand. The index is set first, so that a handler reading the combo sees the new
    // entry.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Where a view's header draws a caption; an empty rectangle when it draws none.
QRect Caption(TGridView& view, const char* text) {
    // The first cell with the text wins. A missing caption has width 0, so comparing it with a sum
    // of column widths fails.
    auto* header = qobject_cast<TGridHeader*>(view.horizontalHeader());
    if (!header) return {};
    for (const TGridHeader::Cell& c : header->Cells())
        if (c.Text == QString::fromUtf8(text)) return c.Rect;
    return {};
}

// The width of real columns c1..c2 of a view.
int Widths(TGridView& view, int c1, int c2) {
    int w = 0;
    for (int s = 0; s < view.model()->columnCount(); ++s) {
        // The range is given in grid columns, both ends included, so each section of the view is
        // mapped to its grid column before it is tested.
        const int c = view.GridModel()->RealCol(s);
        if (c >= c1 && c <= c2) w += view.columnWidth(s);
    }
    return w;
}

std::string Python(const std::string& script, const std::string& args) {
    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the script is on disk
    // before Python starts.
    std::ofstream(dir / "s.py") << script;
    std::string out;
    // args goes into the command line as it stands, so callers put paths in single quotes. A
    // failed script gives "FAILED " and its output, which matches no expected text and shows the
    // reason in the test report.
    if (test::RunCommand("/usr/bin/python3 '" + (dir / "s.py") + "' " + args, &out) != 0) return "FAILED " + out;
    return out;
}

} // namespace

class TransferScreensTest : public QObject {
    Q_OBJECT
private slots:
    void journalOfTwoDivisionsOnScreenAndInWorkbooks() {
        Org org;
        // In the first quarter the first division gets a receipt of 12 and expenses of 2, 1 and 3,
        // the second a receipt of 7. For the first division that makes 4 rows, 12 in and 2 + 1 + 3
        // = 6 out.
        org.Row(1, D(2021, 1, 10), 12, org.a);
        org.Row(2, D(2021, 1, 12), 2, org.a);
        org.Row(4, D(2021, 1, 13), 1, org.a);  // a return from a buyer: not in the journal
        org.Row(5, D(2021, 2, 1), 1, org.b);
        // One minute before midnight on the last day. The row must be counted, so the end of the
        // period has to cover the whole day and not just its first moment.
        org.Row(3, D(2021, 3, 31) + EncodeTime(23, 59, 0), 3, org.a);
        org.Row(1, D(2021, 2, 5), 7, org.b, kKpp2);
        org.Row(1, D(2021, 5, 5), 9, org.a);  // second quarter
        // One character for each division, in the order of SLKpp: 1 is checked, 0 unchecked.
        org.settings.WriteOrgSetting(kCheckKppJournKey, "10");
        LoadCheckKppJourn(org.st, org.settings);

        TfmJournal fm(org.st, org.msg, org.dialogs, org.settings, &org.progress);
        fm.resize(1200, 700);
        fm.show();
        auto* tabs = Find<QTabWidget>(&fm, "pgc_KPP");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(1), QString::fromUtf8("КПП - 590102001"));
        QVERIFY(!fm.TabShown(0) && !fm.TabShown(1));
        auto* combo = Find<QComboBox>(&fm, "cbAllKvart");
        // SLKvart has five quarters but four are offered, and entry 0 proves to be quarter 1
        // below. The last quarter of 2020 is left out, so indexes here are one lower than in
        // SLKvart.
        QCOMPARE(combo->count(), 4);
        QCOMPARE(combo->currentText(), QString::fromUtf8("2 квартал 2021 года"));

        // Export before any build.
        Click(&fm, "sb_excel");
        QVERIFY(org.msg.Saw(kJournalNotBuilt));

        Choose(combo, 0);
        QCOMPARE(fm.Period().Kvart, 1);
        // The chooser shows the stored marks: the second division unchecked; OK.
        int asked = 0;
        // RunDialog stands in for the modal run, and its return value is the answer the form acts
        // on. QtTest checks cannot be used inside it, because they leave with a plain return and
        // the lambda has to give an int. Wrong marks therefore give Rejected, and the test fails
        // afterwards at the tab that was not built.
        fm.RunDialog = [&](QDialog& d) {
            ++asked;
            d.show();
            auto* list = Find<QListWidget>(&d, "chklst_KPP");
            if (list->count() != 2 || list->item(0)->checkState() != Qt::Checked ||
                list->item(1)->checkState() != Qt::Unchecked)
                return int(QDialog::Rejected);
            Click(&d, "btn_Ok");
            return d.result();
        };
        Click(&fm, "sb_print");
        QCOMPARE(asked, 1);
        QCOMPARE(org.settings.Get(kCheckKppJournKey), std::string("10"));
        QVERIFY(fm.TabShown(0));
        QVERIFY(!fm.TabShown(1));
        TextGrid& g = fm.Grid(0);
        QCOMPARE(g.DataRowCount(), 4);
        const int r = g.FirstDataRow();
        // Rows stand in order of date: receipt, sale, defect, return. Columns 1 to 9 are receipts
        // and 10 to 14 expenses, so footer cells 9 and 14 are the two totals, and cell 0 is the
        // number of rows.
        QCOMPARE(g.Cell(5, r), std::string("10.01.2021"));
        QCOMPARE(g.Cell(10, r + 1), std::string("Реализация"));
        QCOMPARE(g.Cell(10, r + 2), std::string("Брак"));
        QCOMPARE(g.Cell(10, r + 3), std::string("Возврат поставщику"));
        QCOMPARE(g.Cell(0, g.FooterRow()), std::string("4"));
        QCOMPARE(g.Cell(9, g.FooterRow()), std::string("12,00000"));
        QCOMPARE(g.Cell(14, g.FooterRow()), std::string("6,00000"));
        // The view draws the group captions merged and gives a cell's text as its hint.
        auto* view = Find<TGridView>(&fm, "SG_0");
        QCOMPARE(Caption(*view, "ПОСТУПЛЕНИЯ").width(), Widths(*view, 1, 9));
        QCOMPARE(Caption(*view, "РАСХОД").width(), Widths(*view, 10, 14));
        QCOMPARE(Caption(*view, "ТТН").width(), Widths(*view, 5, 8));
        // The caption of the number column reaches down through the header rows, so it must end
        // level with a caption of the lowest row.
        QCOMPARE(Caption(*view, "№ п/п").bottom(), Caption(*view, "ИНН").bottom());
        QCOMPARE(view->GridModel()->IndexOf(3, r).data(Qt::ToolTipRole).toString(), QString::fromUtf8("Поставщик"));

        // Both divisions: the chooser, with "Выделить все", then OK.
        fm.RunDialog = [&](QDialog& d) {
            d.show();
            QMenu* menu = Find<QMenu>(&d, "pm1");
            menu->findChild<QAction*>("N1")->trigger();
            Click(&d, "btn_Ok");
            return d.result();
        };
        Click(&fm, "sb_print");
        QVERIFY(fm.TabShown(0) && fm.TabShown(1));
        QCOMPARE(fm.Grid(1).DataRowCount(), 1);
        // OK stores the marks as they now stand, so both divisions are on: 11 in place of 10.
        QCOMPARE(org.settings.Get(kCheckKppJournKey), std::string("11"));

        // A cancelled chooser builds nothing more.
        fm.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
        Click(&fm, "sb_print");
        QVERIFY(fm.TabShown(1));

        test::TempDir out;
        org.dialogs.Answers = {out.Path()};
        Click(&fm, "sb_excel");
        QCOMPARE(org.dialogs.Titles.back(), std::string("Выберите папку для сохранения журнала"));
        // One workbook for each tab shown, hence two. The period stands as 012021 both in the
        // folder and in the file name for the first quarter of 2021.
        QCOMPARE(fm.Exported().size(), std::size_t(2));
        const std::string f1 = out.Path() + "/Journal_7701234560/012021/journal_590101001_012021.xlsx";
        QCOMPARE(fm.Exported()[0], f1);
        QCOMPARE(org.msg.LastText(), std::string(kTableSaved) + f1 + "\n\r" + kTableSaved + fm.Exported()[1]);
        QCOMPARE(org.msg.Log.back().Kind, int(mkInfo));
        const std::string text = Python(
            "import sys, openpyxl\n"
            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
            "print(ws.max_row, ws['K6'].value, ws['N6'].value, ws['J9'].value, ws['O9'].value)\n",
            "'" + f1 + "'");
        QCOMPARE(text, std::string("9 Реализация 2 12 6\n"));
        // The caption stays at the last division exported, while the progress itself must be
        // hidden again.
        QCOMPARE(org.progress.Caption, std::string("Импортирование журнала для КПП 590102001"));
        QVERIFY(!org.progress.Visible);

        // Changing the quarter empties the grids and keeps the tabs as they were.
        Choose(combo, 1);
        // An emptied grid keeps one blank data row, so the count is 1 and the cell is checked as
        // well. A grid built without any rows has a count of 0, as the next test shows.
        QCOMPARE(fm.Grid(0).DataRowCount(), 1);
        QCOMPARE(fm.Grid(0).Cell(5, fm.Grid(0).FirstDataRow()), std::string());
        QVERIFY(fm.TabShown(0));
    }

    void journalOfTheOnlyDivisionAndNewDivisions() {
        Org org;
        // Org starts with two divisions. With one left there is nothing to choose, and the build
        // must go ahead without the chooser.
        org.st.SLKpp->Clear();
        org.st.SLKpp->Add(kKpp1);
        LoadCheckKppJourn(org.st, org.settings);
        TfmJournal fm(org.st, org.msg, org.dialogs, org.settings, &org.progress);
        fm.RunDialog = [](QDialog&) -> int { qFatal("no chooser for one division"); };
        fm.show();
        Click(&fm, "sb_print");
        // No rows: the tab is shown with an empty grid and a count of 0.
        QVERIFY(fm.TabShown(0));
        QCOMPARE(fm.Grid(0).DataRowCount(), 0);
        QCOMPARE(fm.Grid(0).Cell(0, fm.Grid(0).FooterRow()), std::string("0"));

        // A division added later gets its tab when the screen is shown again.
        fm.hide();
        // The list changes while the screen is hidden, so the next show has to pick up the new
        // division.
        org.st.SLKpp->Add(kKpp2);
        fm.show();
        QCOMPARE(Find<QTabWidget>(&fm, "pgc_KPP")->count(), 2);
        int items = 0;
        fm.RunDialog = [&](QDialog& d) -> int {
            d.show();
            items = Find<QListWidget>(&d, "chklst_KPP")->count();
            return QDialog::Accepted;
        };
        Click(&fm, "sb_print");
        QCOMPARE(items, 2);
        QVERIFY(fm.TabShown(1) || fm.Grid(1).DataRowCount() == 0);
    }

    void statisticsTableExportAndPrices() {
        Org org;
        // 30 bottles of 0,5 l of vodka received, 20 sold (1 dal, 0,5 dal left); 5 litres of
        // cider received and sold.
        org.Row(1, D(2021, 2, 1), 30, org.a);
        org.Row(2, D(2021, 5, 1), 20, org.a);
        org.Row(1, D(2021, 2, 1), 5, org.b, kKpp2);
        org.Row(2, D(2021, 8, 1), 5, org.b, kKpp2);
        TfmStatistic fm(org.st, org.msg, org.clock, org.dialogs, org.desktop);
        fm.resize(1200, 700);
        fm.show();
        auto* combo = Find<QComboBox>(&fm, "cbbAllKvart");
        // The whole year takes entry 0, so the index of a quarter equals its number: Choose(combo,
        // 2) below is the second quarter.
        QCOMPARE(combo->itemText(0), QString::fromUtf8("2021 год"));
        QCOMPARE(combo->count(), 5);
        QCOMPARE(fm.DBeg(), D(2021, 1, 1));
        QCOMPARE(fm.DEnd(), D(2021, 12, 31));
        TextGrid& g = fm.Grid();
        QCOMPARE(g.Cell(0, 4), std::string("Спиртные напитки - всего"));
        // A blank cell marks a report that has not been built; a built line without movement shows
        // 0,00. The checks of this cell further down rely on that difference.
        QCOMPARE(g.Cell(3, 5), std::string());
        // Header captions merged as on the form; the totals and single groups in bold.
        auto* view = Find<TGridView>(&fm, "SG_Stat");
        QCOMPARE(Caption(*view, "Продано всего").width(), Widths(*view, 3, 6));
        QCOMPARE(Caption(*view, "тыс. руб.").width(), Widths(*view, 5, 6));
        QCOMPARE(Caption(*view, "Наименование товарных групп").bottom(), Caption(*view, "всего").bottom());
        QStringList bold;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->index(r, 0).data(Qt::FontRole).value<QFont>().bold()) bold << QString::number(r + 1);
        QCOMPARE(bold, (QStringList{"1", "8", "14", "15", "16"}));

        Click(&fm, "btn2");
        const auto row = [&](int r) {
            std::string s;
            for (int c = 1; c <= 7; ++c) s += g.Cell(c, r + 3) + (c < 7 ? "|" : "");
            return s;
        };
        QCOMPARE(row(2), std::string("10|15.91.10.111*|1,00|0,10|4,70|0,60|0,50"));
        QCOMPARE(row(1), std::string("9|15.91.10.002*|1,00|0,10|4,70|0,60|0,50"));
        // 0,5 dal at 13 % imported: 0,065 rounds to 0,1; 675 / 100 × 0,5 = 3,375; 915 / 100 × 0,1.
        QCOMPARE(row(16), std::string("24|15.94.10.011*|0,50|0,10|3,40|0,90|0,00"));
        QCOMPARE(row(8), std::string("16|15.93.94.002*|0,00|0,00|0,00|0,00|0,00"));

        // The second quarter: 1 April to 30 June; the cider sale of August is not in it.
        Choose(combo, 2);
        QCOMPARE(fm.DBeg(), D(2021, 4, 1));
        QCOMPARE(fm.DEnd(), D(2021, 6, 30));
        QCOMPARE(g.Cell(3, 5), std::string());
        Click(&fm, "btn2");
        // The cider is still in stock at the end of June.
        QCOMPARE(row(16), std::string("24|15.94.10.011*|0,00|0,00|0,00|0,00|0,50"));

        test::TempDir out;
        org.dialogs.Answers = {out / "Stat14.xlsx"};
        Click(&fm, "btn3");
        QVERIFY(QFile::exists(QString::fromStdString(out / "Stat14.xlsx")));
        QCOMPARE(org.desktop.Opened.back(), out / "Stat14.xlsx");
        QCOMPARE(org.msg.LastText(), std::string(kTableSaved) + (out / "Stat14.xlsx"));
        // The desktop now reports that nothing opened the file. The table is saved all the same,
        // so the notice is added to the saved message and does not replace it.
        org.desktop.Result = false;
        org.dialogs.Answers = {out / "Stat14.xlsx"};
        Click(&fm, "btn3");
        QCOMPARE(org.msg.LastText(), std::string(kTableSaved) + (out / "Stat14.xlsx") + "\n\r" + kNothingOpensFile);
        org.desktop.Result = true;

        // The price dialog: a text that is no number is refused on OK; Cancel keeps the
        // stored prices, also after "Обновить цены".
        TStatPrices& prices = fm.Prices();
        // Collects the steps that worked, to be compared once the dialog is over.
        std::string edited;
        fm.RunDialog = [&](QDialog& d) {
            d.show();
            auto* cena = static_cast<TfmCena*>(&d);
            TextGrid& pg = cena->Grid();
            // Grid row 2 shows the price at index 1 of the stored list, 473 at first. With any
            // other value the lambda leaves at once and edited stays empty.
            if (pg.Cell(1, 2) != "473") return int(QDialog::Rejected);
            pg.SetCell(1, 2, "дорого");
            Click(&d, "btn1");
            // A refusal has two signs: the dialog is still open after OK, and a message quotes the
            // text typed.
            if (d.isVisible() && org.msg.Saw("дорого")) edited += "refused;";
            pg.SetCell(1, 2, "500,5");
            Click(&d, "btn3");
            if (pg.Cell(1, 2) == "473") edited += "defaults;";
            // A price other than the stored one is typed before Cancel, so that a Cancel that
            // saved it would show up as 480 in the store.
            pg.SetCell(1, 2, "480");
            Click(&d, "btn2");
            return d.result();
        };
        Click(&fm, "btn4");
        QCOMPARE(edited, std::string("refused;defaults;"));
        QCOMPARE(prices.Read(kCenaSection)[1], 473.0);
        QCOMPARE(g.Cell(3, 5), std::string("1,00"));  // Cancel leaves the report

        fm.RunDialog = [&](QDialog& d) {
            d.show();
            auto* cena = static_cast<TfmCena*>(&d);
            cena->Grid().SetCell(1, 2, "500");
            Click(&d, "btn1");
            return d.result();
        };
        Click(&fm, "btn4");
        QCOMPARE(prices.Read(kCenaSection)[1], 500.0);
        QCOMPARE(g.Cell(3, 5), std::string());  // the report must be built again
        Click(&fm, "btn2");
        // The new price is in use: 500 / 100 × 1 dal = 5,00 where 4,70 stood before.
        QCOMPARE(g.Cell(5, 5), std::string("5,00"));

        // After a change of the working year the period list follows it.
        org.st.NowYear = 2022;
        org.st.SLKvart->Clear();
        org.st.SLKvart->Add(QuarterCaption(4, 2021));
        for (int q = 1; q <= 4; ++q) org.st.SLKvart->Add(QuarterCaption(q, 2022));
        fm.CreateStatistic();
        QCOMPARE(combo->itemText(0), QString::fromUtf8("2022 год"));
        QCOMPARE(combo->itemText(1), QString::fromUtf8("1 квартал 2022 года"));
        QCOMPARE(fm.DBeg(), D(2022, 1, 1));
        QCOMPARE(g.Cell(3, 5), std::string());
    }

    void balanceTemplateButtons() {
        test::TempDir dir;
        test::FakeMessenger msg;
        test::FakeFileDialogs dialogs;
        test::FakeDesktop desktop;
        // Declared after the fakes, because the dialog gets pointers to them through the ports and
        // has to be destroyed first. Until the ports are set, the template button is disabled.
        TfmAddOst d;
        QVERIFY(!Find<QPushButton>(&d, "btn_shabl")->isEnabled());
        TMove m;
        m.SelfKpp = kKpp1;
        m.product = Org::Product(kEanA, "200", 0.5L);
        m.dv.ost0 = m.dv.ost1 = 10;
        TMove m2 = m;
        m2.product = Org::Product(kEanB, "200", 0.5L);
        m2.dv.ost0 = m2.dv.ost1 = 5;
        d.LoadAddOstGrid({m, m2});
        TBalanceTemplatePorts ports;
        ports.Msg = &msg;
        ports.Dialogs = &dialogs;
        ports.Desk = &desktop;
        ports.ProductName = [](const std::string&) { return std::string("Продукция не найдена"); };
        d.SetTemplatePorts(ports);
        d.show();
        QVERIFY(Find<QPushButton>(&d, "btn_shabl")->isEnabled());

        dialogs.Answers = {dir.Path()};
        Click(&d, "btn_shabl");
        const std::string tpl = dir / "shOst.xlsx";
        QCOMPARE(msg.LastText(), std::string(kShOstSaved) + tpl);
        dialogs.Answers = {""};
        Click(&d, "btn_shabl");
        QCOMPARE(msg.LastText(), std::string(kShOstSaveFailed));

        const std::string filled = dir / "filled.xlsx";
        // The first line filled in has the code of the first grid row and an amount of 4. The
        // second has a code that is not in the grid, so the file can be loaded only in part. The
        // result is saved under a new name, which keeps the template empty for the last step.
        const std::string out = Python(
            "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\nws = wb.worksheets[0]\n"
            "ws['A2'] = '590101001'\nws['B2'] = '4600000000017'\nws['C2'] = 4\n"
            "ws['A3'] = '590101001'\nws['B3'] = '4600000000031'\nws['C3'] = 1\nwb.save(sys.argv[2])\n",
            "'" + tpl + "' '" + filled + "'");
        QCOMPARE(out, std::string());
        dialogs.Answers = {filled};
        Click(&d, "btn_loadOst");
        QCOMPARE(dialogs.Titles.back(), std::string(kShOstOpenTitle));
        QCOMPARE(msg.LastText(), std::string(kShOstLoadPartly));
        // The list of errors is written beside the workbook that was loaded.
        QCOMPARE(desktop.Opened.back(), dir / "error_ost.txt");
        QCOMPARE(d.windowTitle(), QString::fromStdString(filled));
        TextGrid& g = d.Grid();
        // 10 less the 4 from the file gives 6. The second product does not occur in the file and
        // keeps its 5.
        QCOMPARE(g.Cell(aoCurrent, g.FirstDataRow()), std::string("6,00000"));
        QCOMPARE(g.Cell(aoCurrent, g.FirstDataRow() + 1), std::string("5,00000"));

        dialogs.Answers = {tpl};  // the empty template
        Click(&d, "btn_loadOst");
        QCOMPARE(msg.LastText(), std::string(kShOstLoadFailed));
        // A failed load leaves the figures of the load before it in the grid.
        QCOMPARE(g.Cell(aoCurrent, g.FirstDataRow()), std::string("6,00000"));
    }
};

DH_QTEST_MAIN(TransferScreensTest)
#include "TransferScreensTest.moc"
