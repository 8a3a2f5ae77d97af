// "Импорт DBF" of the reference books: the supplier's product file chosen, checked,
// completed by the user and its new products stored.
#include "tests/support/QtTestMain.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "core/DateTime.h"
#include "core/GridColors.h"
#include "core/ui/GridView.h"
#include "references/ProductDbf.h"
#include "references/ui/dfmFNS.h"
#include "references/ui/dfmFiltrProd.h"
#include "references/ui/dfmImportRefDBF.h"
#include "references/ui/dfmRef.h"
#include "tests/references/RefTestDb.h"
#include "tests/transfer/DbfFiles.h"

using namespace dh;
using namespace dh::ui;

namespace {

// The rows passed to WriteRawDbf list their values in this column order. Strength and volume are
// text columns, so a row can hold "40%" or "0,5 л" as a supplier might write them.
const std::vector<test::TRawField> kFields = {{"EAN13", 'C', 13},    {"PRODNAME", 'C', 60}, {"ALCVOL", 'C', 10},
                                             {"CAPACITY", 'C', 10}, {"MANUFNAME", 'C', 60}, {"MANUFINN", 'C', 12},
                                             {"MANUFKPP", 'C', 9},  {"MANUFADDR", 'C', 60}, {"VAP", 'C', 3}};

// One stored producer and one stored product, with a product file that overlaps them: of its three
// rows, only the two whose code is not yet in Production count as new. The second file has receipt
// columns and no rows, for the refusal test.
struct Org : test::RefOrg {
    test::FakeFileDialogs dialogs;
    test::FakeDesktop desktop;
    Org() {
        st.CurDBeg = EncodeDate(2026, 1, 1);
        st.CurDEnd = EncodeDate(2026, 3, 31);
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, Address, LocRef) VALUES "
                    "(1, 'Завод', '5900000002', '590001001', 'Пермь', 1)");
        Exec(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                    "prodkod, prodcod) VALUES ('4600000000017', '200', 'Водка', 40, 0.5, 1, 0, '5900000002', "
                    "'590001001')");
        // 17 as stored; 24 complete; 31 without a kind and with an 11-digit INN.
        test::WriteRawDbf(root / "prod.dbf", kFields,
                          {{"4600000000017", "Водка", "40", "0,5 л", "Завод", "5900000002", "590001001", "", "200"},
                           {"4600000000024", "Коньяк", "40%", "0,7", "Завод", "5900000002", "590001001", "", "229"},
                           {"4600000000031", "Бренди", "40", "0,5", "Завод", "59000000021", "590001001", "", ""}});
        test::WriteRawDbf(root / "receipts.dbf", test::ReceiptFields(), {});
    }
    // Gives the count as text, so callers compare it with "0" or "1". The code is pasted into the
    // SQL unquoted, which suits the plain digit literals used here.
    std::string Count(const std::string& ean) {
        return One(Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '" + ean + "'");
    }
};

// Returns null when no child of that type has the name. Callers use the result directly, so a
// renamed widget breaks them at that point.
template <class T>
T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class ImportRefDbfTest : public QObject {
    Q_OBJECT
private slots:
    void importCompletesAndStoresTheNewProducts() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.SetPorts(&o.dialogs, &o.desktop, &o.bar);
        screen.show();
        screen.FormShow();
        int shown = 0;
        // The hook stands in for the modal loop and runs inside the click on btn1 further down. It
        // is a static member shared by all forms of the class, so it has to be set before that
        // click.
        TfmImportRefDBF::RunModal = [&](TfmImportRefDBF& fm) {
            ++shown;
            fm.show();
            if (!QTest::qWaitForWindowExposed(&fm)) return int(QDialog::Rejected);
            TextGrid& nw = fm.SG_New();
            // A failed QCOMPARE does a plain return, which a function returning int cannot
            // contain. The void inner lambda takes that return, and the form is still hidden and
            // the hook still gives its result.
            [&] {
                QCOMPARE(Child<QLineEdit>(&fm, "le_FileName")->text().toStdString(), o.root / "prod.dbf");
                // Three rows in the file less the stored 4600000000017 leaves 4600000000024 and
                // 4600000000031.
                QCOMPARE(nw.DataRowCount(), 2);
                const int bad = nw.LastDataRow();
                QCOMPARE(nw.Cell(dnEan, bad), std::string("4600000000031"));
                QCOMPARE(nw.CellColor(dnKind, bad), clDbfMissing);
                QCOMPARE(nw.CellColor(dnInn, bad), clDbfMissing);

                // The first try sends only the complete row.
                QTest::mouseClick(Child<QPushButton>(&fm, "btn1"), Qt::LeftButton);
                QCOMPARE(o.msg.LastText(), std::string("Добавлено 1 записей"));
                QCOMPARE(o.Count("4600000000024"), std::string("1"));
                QCOMPARE(nw.DataRowCount(), 1);  // reloaded: only the incomplete row is new now

                // The kind through its chooser, the producer through its chooser.
                const int r = nw.FirstDataRow();
                // The chooser hands its choice back through Tag, so setting 200 and accepting
                // stands for a user picking that kind.
                TfmFNS::RunModal = [](TfmFNS& d) {
                    d.Tag = 200;
                    return int(QDialog::Accepted);
                };
                fm.SG_NewClick(dnKind, r);
                QCOMPARE(nw.Cell(dnKind, r), std::string("200"));
                QCOMPARE(nw.CellColor(dnKind, r), clDbfCorrected);
                // Index 0 is the only producer in the database. Choosing it replaces the 11-digit
                // INN and also fills the address, which was empty in the file, from the Producer
                // row.
                TfmFiltrProd::RunModal = [](TfmFiltrProd& d) {
                    auto* names = d.findChild<QComboBox*>("cbFullName");
                    names->setCurrentIndex(0);
                    return int(QDialog::Accepted);
                };
                fm.SG_NewClick(dnInn, r);
                QCOMPARE(nw.Cell(dnInn, r), std::string("5900000002"));
                QCOMPARE(nw.CellColor(dnInn, r), clDbfCorrected);
                QCOMPARE(nw.Cell(dnAddress, r), std::string("Пермь"));

                // With both marked cells corrected the row is now complete, so the same button
                // stores it and no new rows remain.
                QTest::mouseClick(Child<QPushButton>(&fm, "btn1"), Qt::LeftButton);
                QCOMPARE(o.msg.LastText(), std::string("Добавлено 1 записей"));
                QCOMPARE(o.Count("4600000000031"), std::string("1"));
                QCOMPARE(nw.DataRowCount(), 0);
            }();
            fm.hide();
            return int(QDialog::Accepted);
        };
        o.dialogs.Answers = {o.root / "prod.dbf"};
        QTest::mouseClick(Child<QPushButton>(&screen, "btn1"), Qt::LeftButton);
        QCOMPARE(shown, 1);
        QCOMPARE(o.dialogs.Titles.back(), std::string("Выберите файл справочника"));
    }

    // A store that fails keeps every new product out and says so as an error, with no
    // count of records added after it.
    void aFailedStoreIsAnErrorAndAddsNothing() {
        Org o;
        test::WriteRawDbf(o.root / "two.dbf", kFields,
                          {{"4600000000024", "Коньяк", "40", "0,7", "Завод", "5900000002", "590001001", "", "229"},
                           {"4600000000048", "Виски", "40", "0,7", "Завод", "5900000002", "590001001", "", "237"}});
        // The trigger refuses only the second product. The first is acceptable by itself, so
        // finding neither in the table afterwards shows that the whole batch was rolled back
        // rather than stored row by row.
        o.Exec(o.Ref(), "CREATE TRIGGER refuse BEFORE INSERT ON Production WHEN NEW.EAN13 = '4600000000048' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        TfmImportRefDBF fm(o.st, o.msg);
        fm.FileName = o.root / "two.dbf";
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        QCOMPARE(fm.SG_New().DataRowCount(), 2);
        // Clearing the log limits the checks below to messages caused by this click.
        o.msg.Log.clear();
        QTest::mouseClick(Child<QPushButton>(&fm, "btn1"), Qt::LeftButton);
        QVERIFY(!o.msg.Log.empty());
        QCOMPARE(o.msg.Log.back().Kind, int(mkError));
        QVERIFY(!o.msg.Saw("Добавлено"));
        QCOMPARE(o.Count("4600000000024"), std::string("0"));
        QCOMPARE(o.Count("4600000000048"), std::string("0"));
        QCOMPARE(fm.SG_New().DataRowCount(), 2);  // still new: nothing was stored
    }

    // Whether a cell can be typed into depends on both its mark and its column: the code becomes
    // editable once marked, while the INN stays closed even when marked because it comes from the
    // producer chooser.
    void markedCellsAreEditedInPlace() {
        Org o;
        TfmImportRefDBF fm(o.st, o.msg);
        fm.FileName = o.root / "prod.dbf";
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        TextGrid& nw = fm.SG_New();
        const int r = nw.LastDataRow();
        TGridModel* m = fm.NewView()->GridModel();
        const QModelIndex ean = m->IndexOf(dnEan, r);
        const QModelIndex inn = m->IndexOf(dnInn, r);
        QVERIFY(!(m->flags(ean) & Qt::ItemIsEditable));  // valid, unmarked
        QVERIFY(!(m->flags(inn) & Qt::ItemIsEditable));  // marked, but chosen, not typed
        // The code in this row was accepted on loading, so the mark is set by hand to open the
        // cell for editing.
        nw.SetCellColor(dnEan, r, clDbfMissing);
        QVERIFY(m->flags(m->IndexOf(dnEan, r)) & Qt::ItemIsEditable);
        // The model takes the text "123", but three digits do not make a code, so the cell keeps
        // its missing mark. The full 13 digits below turn it to corrected.
        QVERIFY(m->setData(m->IndexOf(dnEan, r), QStringLiteral("123"), Qt::EditRole));
        QCOMPARE(nw.CellColor(dnEan, r), clDbfMissing);
        QVERIFY(m->setData(m->IndexOf(dnEan, r), QStringLiteral("4600000000031"), Qt::EditRole));
        QCOMPARE(nw.CellColor(dnEan, r), clDbfCorrected);
    }

    // Four answers of the file dialog that must not open the import form: a DBF with other
    // columns, a broken file, a cancelled choice and a path that does not exist. The first two are
    // reported, the last two pass silently.
    void wrongFilesAreRefused() {
        Org o;
        TfmRef screen(o.st, o.msg);
        screen.SetPorts(&o.dialogs, &o.desktop, &o.bar);
        screen.show();
        screen.FormShow();
        int shown = 0;
        // This hook only counts. The count staying at 0 proves the file is checked before the form
        // is shown.
        TfmImportRefDBF::RunModal = [&](TfmImportRefDBF&) { return ++shown, int(QDialog::Accepted); };
        // The hex escape ends at "g", which is no hex digit, so the file is one byte 0x03 and
        // seven letters. That is shorter than the 32 bytes of a DBF header.
        test::WriteFileBytes(o.root / "cut.dbf", "\x03garbage");
        o.dialogs.Answers = {o.root / "receipts.dbf", o.root / "cut.dbf", "", o.root / "missing.dbf"};
        for (int i = 0; i < 4; ++i) {
            o.msg.Log.clear();
            QTest::mouseClick(Child<QPushButton>(&screen, "btn1"), Qt::LeftButton);
            if (i < 2)
                QCOMPARE(o.msg.LastText(), std::string(kDbfNotProductFile));
            else
                QVERIFY(o.msg.Log.empty());
        }
        QCOMPARE(shown, 0);
        // Not offered on the producers page.
        Child<QTabWidget>(&screen, "pgc1")->setCurrentIndex(3);
        QVERIFY(!Child<QPushButton>(&screen, "btn1")->isEnabled());
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not a header.
DH_QTEST_MAIN(ImportRefDbfTest)
#include "ImportRefDbfTest.moc"
