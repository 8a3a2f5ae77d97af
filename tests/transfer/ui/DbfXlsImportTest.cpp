// The register editor's "Импорт" with DBF and workbook files, as a user runs it.
#include "tests/support/QtTestMain.h"
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "core/ui/GridView.h"
#include "register/ui/dfmMove.h"
#include "tests/register/EditorFixture.h"
#include "tests/transfer/DbfFiles.h"
#include "transfer/RegisterDbfImport.h"
#include "transfer/ui/DbfXlsImport.h"
#include "transfer/ui/RegisterImport.h"

using namespace dh;
using namespace dh::ui;

namespace {

// The form takes its state, connections, messenger and clock from o and a pointer to files, so
// both are declared before it and outlive it. The import hook set in the constructor captures
// this, so a Screen has to stay where it was built.
struct Screen {
    test::EditorOrg o;
    test::FakeFileDialogs files;
    TfmMove fm{o.st, o.Main(), o.Ref(), o.msg, o.clock, {}, &files};

    Screen() {
        // The importers are built once here and the hook keeps its own copy of them.
        // ApplyToolbarState follows, so that the toolbar is brought in line with the hook just
        // set.
        fm.Import = [this, imports = DbfXlsImports(o.st, o.msg, &o.bar, {})](TfmMove& m) {
            RunRegisterImport(m, files, imports);
        };
        fm.ApplyToolbarState();
        fm.resize(1200, 700);
        fm.show();
    }
    void Tab(int i) { fm.findChild<QTabWidget*>("pgc1")->setCurrentIndex(i); }
    // Chooses `file` in the open dialog of "Импорт" and returns the message shown.
    std::string ImportFile(const std::string& file) {
        files.Answers = {file};
        // Clearing the log ties the result to this one import. A single message gives its text;
        // none or several give a count such as "<2 messages>", so a comparison with the expected
        // text fails and shows how many came.
        o.msg.Log.clear();
        auto* b = fm.findChild<QToolButton*>("btn_Import");
        if (!b || !b->isEnabled()) return "<no import button>";
        QTest::mouseClick(b, Qt::LeftButton);
        return o.msg.Log.size() == 1 ? o.msg.Log.back().Text : "<" + std::to_string(o.msg.Log.size()) + " messages>";
    }
    int Kind() const { return o.msg.Log.empty() ? -1 : o.msg.Log.back().Kind; }
    TextGrid& Grid(int tab) { return fm.Editor().Grid(tab); }
};

// The values go by position, in the field order of ReceiptFields. The date is 10 May 2021 in the
// yyyymmdd form of DBF dates, and the amount is 2.
std::vector<std::string> Receipt(const std::string& num) {
    return {test::kEdKpp1, num, "20210510", test::kEdSalInn, test::kEdSalKpp, test::kEdEanA, "2", "", "", ""};
}

} // namespace

class DbfXlsImportTest : public QObject {
    Q_OBJECT
private slots:
    void receiptsDbfAddsRowsAndSaysDone() {
        Screen s;
        test::WriteRawDbf(s.o.root / "r.dbf", test::ReceiptFields(), {Receipt("Н-1"), Receipt("Н-2")});
        QCOMPARE(s.ImportFile(s.o.root / "r.dbf"), std::string("Импорт из DBF окончен"));
        QCOMPARE(s.Kind(), int(mkInfo));
        QCOMPARE(s.files.Titles.back(), std::string("Выбор файла для импорта: "));
        QCOMPARE(s.Grid(fPrihod).DataRowCount(), 2);
        QCOMPARE(s.fm.PanelText(4), QString::fromUtf8("Добавлено строк 2"));
        QVERIFY(s.Grid(fPrihod).FilterActive());
        // The save button stores them.
        QTest::mouseClick(s.fm.findChild<QToolButton*>("btn_Save"), Qt::LeftButton);
        // The query goes to the database and not to the grid, so it proves that the save reached
        // the table. DeclType 1 stands for receipts.
        QCOMPARE(s.o.One(s.o.Main(), "SELECT COUNT(*) FROM Declaration WHERE DeclType = 1"), std::string("2"));
    }

    void wrongFilesGetTheirMessagesAndAddNothing() {
        Screen s;
        test::WriteRawDbf(s.o.root / "prod.dbf", {{"PRODNAME", 'C', 20}, {"ALCVOL", 'C', 5}, {"CAPACITY", 'C', 5}},
                          {{"Водка", "40", "0,5"}});
        test::WriteRawDbf(s.o.root / "empty.dbf", test::ReceiptFields(), {});
        test::WriteRawDbf(s.o.root / "bad.dbf", test::ReceiptFields(), {Receipt("Н-1")});
        std::string bytes = test::ReadFileBytes(s.o.root / "bad.dbf");
        // This copy is taken before the byte below is changed. A DBF header has 32 bytes plus 32
        // for each field, so 50 bytes end inside the description of the first field.
        test::WriteFileBytes(s.o.root / "cut.dbf", bytes.substr(0, 50));
        // The index is 75 bytes before the end (1 + 179 - 105) and falls in the amount of the only
        // record, whose text then reads "z 2" in the expected message.
        bytes[bytes.size() - 1 - 179 + 105] = 'z';
        test::WriteFileBytes(s.o.root / "bad.dbf", bytes);
        test::WriteFileBytes(s.o.root / "broken.xlsx", "PK\x03\x04 not a workbook");
        const struct {
            const char* file;
            const char* message;
        } cases[] = {
            {"prod.dbf", "Неверная структура файла.\n\rВозможно Вы выбрали файл справочника.\n\rВыберите другой DBF файл."},
            {"empty.dbf", "В файле DBF нет движения подукции"},
            {"bad.dbf", "Ошибка импорта данных из файла DBF\nзапись 1, поле amount: \"z 2\" не число"},
            {"cut.dbf", kImportReadErrorDbf},
            {"broken.xlsx", kImportReadErrorXls},
        };
        // One screen serves the five cases, so a row count of 0 after each also shows that no
        // earlier refusal left rows behind.
        for (const auto& c : cases) {
            QCOMPARE(s.ImportFile(s.o.root / c.file), std::string(c.message));
            QCOMPARE(s.Kind(), int(mkError));
            QCOMPARE(s.Grid(fPrihod).DataRowCount(), 0);
        }
        QCOMPARE(s.fm.PanelText(4), QString::fromUtf8("Добавлено строк 0"));
    }

    void workbookImportsOnlyIntoReceipts() {
        Screen s;
        // The refusal depends on the tab shown: the same workbook is turned down on the sales tab
        // and then gives 3 rows on the receipts tab.
        s.Tab(fRashod);
        QCOMPARE(s.ImportFile(DH_TEST_DATA "/workbook/ReceiptsSheet.xls"),
                 std::string("Ошибка импорта данных из файла Excel\nимпорт из Excel выполняется только на вкладке прихода"));
        QCOMPARE(s.Grid(fRashod).DataRowCount(), 0);
        s.Tab(fPrihod);
        QCOMPARE(s.ImportFile(DH_TEST_DATA "/workbook/ReceiptsSheet.xls"), std::string("Импорт даннных из Excel окончен"));
        QCOMPARE(s.Kind(), int(mkInfo));
        QCOMPARE(s.Grid(fPrihod).DataRowCount(), 3);
        QCOMPARE(s.fm.PanelText(4), QString::fromUtf8("Добавлено строк 3"));
        // The group line and the unknown-producer lines are counted as errors at once.
        auto* label = s.fm.findChild<QLabel*>("labErrPrih");
        QVERIFY(label);
        QVERIFY2(!label->text().contains(QString::fromUtf8("нет ошибок")), qPrintable(label->text()));
    }

    void salesDbfWithoutAmountIsRefusedOnce() {
        Screen s;
        s.Tab(fRashod);
        test::WriteRawDbf(s.o.root / "s.dbf", {{"selfkpp", 'C', 9}, {"reportdate", 'D', 8}, {"ean13", 'C', 13}},
                          {{test::kEdKpp1, "20210512", test::kEdEanA}});
        // This file has a product code but no amount and is refused for its structure; the next
        // has an amount but no product code and gets the message for sales files. ImportFile
        // returns a text only when a single message came, which proves one refusal per file.
        QCOMPARE(s.ImportFile(s.o.root / "s.dbf"),
                 std::string("Неверная структура файла.\n\rВозможно Вы выбрали файл справочника.\n\rВыберите другой DBF файл."));
        test::WriteRawDbf(s.o.root / "s2.dbf",
                          {{"selfkpp", 'C', 9}, {"reportdate", 'D', 8}, {"amount", 'N', 6, 1}},
                          {{test::kEdKpp1, "20210512", "1"}});
        QCOMPARE(s.ImportFile(s.o.root / "s2.dbf"), std::string("Не правильный формат файла расхода DBF"));
        QCOMPARE(s.Grid(fRashod).DataRowCount(), 0);
    }
};

DH_QTEST_MAIN(DbfXlsImportTest)
#include "DbfXlsImportTest.moc"
