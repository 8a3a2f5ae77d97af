/*
 * Drives the merge dialog through its widgets with simulated clicks and then looks at the
 * messages, the folder and the signed result. The program state and the certificate are prepared
 * once in initTestCase and shared by the tests, while init gives each test a new folder with three
 * declarations and resets the logs and flags that a test may have changed. Answers for the file
 * dialog and the PIN have to be queued before the click that uses them, because the click runs the
 * whole action before it returns.
 */
#include "tests/support/QtTestMain.h"
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <ctime>
#include <filesystem>
#include <set>

#include "declarations/Cert.h"
#include "declarations/DeclMerge.h"
#include "declarations/ui/dfmCombination.h"
#include "platform/crypto/Cms.h"
#include "platform/zip/Zip.h"
#include "tests/declarations/MergeFixtures.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::test::merge;
namespace fs = std::filesystem;

// Qt Test runs the private slots in order of declaration and treats initTestCase, init and
// cleanupTestCase as hooks. Helpers stay outside that section, or they would be taken for tests.
class CombinationTest : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that the hooks decide when a folder is made: prog_ once for the run, dir_
    // anew before each test.
    std::unique_ptr<dh::test::TempDir> prog_;
    std::unique_ptr<dh::test::TempDir> dir_;
    TProgramState st_;
    dh::test::FakeMessenger msg_;
    dh::test::FakeFileDialogs dialogs_;
    std::unique_ptr<FixedClock> clock_;
    std::string a_, b_, q4_;

    // qFatal ends the program when a widget is not there or has another type, so callers use the
    // result without a check.
    template <class T>
    T* Find(TfmCombination& dlg, const char* name) {
        T* w = dlg.findChild<T*>(name);
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // A set, so that comparisons do not depend on the order in which the folder is read.
    std::set<std::string> Names() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_->Path())) n.insert(e.path().filename().string());
        return n;
    }
    static std::string Bytes(const std::string& path) { return dh::test::ReadFileBytes(path); }

private slots:
    void initTestCase() {
        prog_ = std::make_unique<dh::test::TempDir>();
        // Has to be paired with FreeGlobalLists, which cleanupTestCase calls after the last test.
        CreateGlobalLists(st_);
        st_.PathProg = prog_->Path() + "/";
        dh::test::GostTestStore::Get().CopyTo(st_.PathProg);
        // The organisation of the test certificate "org256".
        st_.CurOrg.Inn = "7701234567";
        st_.ExeVersion = "1.2.3";
        st_.NowYear = 2021;
        st_.CurKvart = 4;
        st_.CurYear = 2021;
        clock_ = std::make_unique<FixedClock>(LocalDateTimeOf(std::time(nullptr)));
        st_.CurSert.path = "org256";
        // If this fails, Qt Test runs none of the test slots, so they can count on a loaded
        // certificate.
        QVERIFY(ReadContainerCertificate(st_, st_.CurSert));
    }
    void init() {
        dir_ = std::make_unique<dh::test::TempDir>();
        a_ = *dir_ / "shopA.xml";
        b_ = *dir_ / "shopB.xml";
        q4_ = *dir_ / "shopQ4.xml";
        dh::test::WriteFileBytes(a_, Cp1251File(ShopA()));
        dh::test::WriteFileBytes(b_, Cp1251File(ShopB()));
        // Differs from the ShopB file above only in its period, which is enough for the merge to
        // refuse it beside shopA.
        Head q4;
        q4.period = "0";
        dh::test::WriteFileBytes(q4_, Cp1251File(ShopB(q4)));
        msg_.Log.clear();
        dialogs_.Titles.clear();
        // refusalKeepsTheDialogOpen switches this off, so it is set again for whatever test comes
        // next.
        st_.findecp = true;
    }
    void cleanupTestCase() { FreeGlobalLists(st_); }

    // Choosing two files, a second choice repeating one, merging: a signed file beside
    // the first, the result as information, the dialog closed.
    void mergesAndSignsTheChosenFiles() {
        TfmCombination dlg(st_, msg_, dialogs_, *clock_);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("Объединение нескольких XML "));
        auto* list = Find<QListWidget>(dlg, "lst_file");
        auto* label = Find<QLabel>(dlg, "lb1");
        auto* comb = Find<QPushButton>(dlg, "btn_Comb");
        QCOMPARE(comb->text(), QString::fromUtf8("Объединить файлы"));
        QCOMPARE(Find<QPushButton>(dlg, "btn1")->text(), QString::fromUtf8("Отмена"));
        QVERIFY(dlg.findChild<QTimer*>("tmr1"));
        QCOMPARE(list->count(), 0);
        QVERIFY(label->text().isEmpty());
        // The button need not change at the moment of the click, so QTRY_VERIFY keeps running the
        // event loop and tries again until the condition holds or its time is up.
        QTRY_VERIFY(!comb->isEnabled());

        // One string per opened dialog, with a newline between several chosen files. The second
        // choice repeats b_, and the list must still count 2.
        dialogs_.Answers = {a_ + "\n" + b_, b_};
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QCOMPARE(dialogs_.Titles.front(), std::string("Выбор файла декларации"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text().toStdString(), a_);
        QCOMPARE(list->item(1)->text().toStdString(), b_);
        QCOMPARE(label->text(), QString::fromUtf8("Новая декларация будет сохранена в папке ") +
                                    QString::fromStdString(dir_->Path()));
        QTRY_VERIFY(comb->isEnabled());

        // Taken before the merge, to prove afterwards that the source files were only read.
        const std::string bytesA = Bytes(a_), bytesB = Bytes(b_);
        msg_.Inputs = {dh::test::GostTestStore::Pin};
        QTest::mouseClick(comb, Qt::LeftButton);
        QCOMPARE(msg_.LastText(), std::string("Декларация прошла проверку по схеме\n\rДекларация подписана"));
        QCOMPARE(msg_.Log.back().Kind, int(mkInfo));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        std::string merged;
        // Part of the new name is not known beforehand, so the file is found by its prefix and its
        // ending. The ending matters, because the envelope has the same prefix but ends in .enc.
        for (const std::string& n : Names())
            if (n.rfind("R1_7701234567_091_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".xml") merged = n;
        QVERIFY(!merged.empty());
        QCOMPARE(Names(), (std::set<std::string>{"shopA.xml", "shopB.xml", "shopQ4.xml", merged,
                                                 merged + ".sig.zip.enc"}));
        QCOMPARE(Bytes(a_), bytesA);
        QCOMPARE(Bytes(b_), bytesB);

        // The envelope opens for the federal recipient and holds the merged file, signed.
        const auto& store = dh::test::GostTestStore::Get();
        std::string zipBytes, err, sig, content;
        QVERIFY(crypto::DecryptEnvelope(Bytes(*dir_ / (merged + ".sig.zip.enc")), store.ResFsrar.Cert,
                                        store.ResFsrar.Key, zipBytes, &err));
        // ReadEntry takes a path, so the decrypted zip is written out first, into the program
        // folder and away from the declarations.
        const std::string zipPath = prog_->Path() + "/check.zip";
        dh::test::WriteFileBytes(zipPath, zipBytes);
        QVERIFY(zip::ReadEntry(zipPath, merged + ".sig", sig));
        QVERIFY(crypto::VerifyAttached(sig, {store.Ca.Cert}, content, &err));
        QCOMPARE(content, Bytes(*dir_ / merged));
    }

    // A refusal leaves the dialog open with its list; without a certificate the result
    // says the file was not signed.
    void refusalKeepsTheDialogOpen() {
        TfmCombination dlg(st_, msg_, dialogs_, *clock_);
        dlg.show();
        auto* list = Find<QListWidget>(dlg, "lst_file");
        dialogs_.Answers = {a_ + "\n" + q4_};
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(dlg, "btn_Comb"), Qt::LeftButton);
        QCOMPARE(msg_.LastText(), std::string(kMergeMsgQuarter));
        QCOMPARE(msg_.Log.back().Kind, int(mkError));
        QVERIFY(dlg.isVisible());
        QCOMPARE(list->count(), 2);
        // The three sources and nothing more: a refused merge writes no file.
        QCOMPARE(Names().size(), std::size_t(3));

        // From here on the program counts as having no certificate. btnSal empties the list, which
        // in turn has to disable the merge button.
        st_.findecp = false;
        QTest::mouseClick(Find<QPushButton>(dlg, "btnSal"), Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        QTRY_VERIFY(!Find<QPushButton>(dlg, "btn_Comb")->isEnabled());
        dialogs_.Answers = {b_ + "\n" + a_};
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(dlg, "btn_Comb"), Qt::LeftButton);
        QCOMPARE(msg_.LastText(), std::string("Декларация прошла проверку по схеме\n\rЭЦП не найдено, Декларация не подписана"));
        QVERIFY(!dlg.isVisible());
        // Three sources and the merged declaration. An envelope would make it five.
        QCOMPARE(Names().size(), std::size_t(4));
    }

    // Shown again, the dialog starts empty; a cancelled choice adds nothing; "Отмена" closes.
    void showAgainStartsEmptyAndCancelCloses() {
        TfmCombination dlg(st_, msg_, dialogs_, *clock_);
        dlg.show();
        dialogs_.Answers = {a_};
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QCOMPARE(Find<QListWidget>(dlg, "lst_file")->count(), 1);
        // The same dialog object is hidden and shown, so the emptying has to happen on showing and
        // not only on construction.
        dlg.hide();
        dlg.show();
        QCOMPARE(Find<QListWidget>(dlg, "lst_file")->count(), 0);
        QVERIFY(Find<QLabel>(dlg, "lb1")->text().isEmpty());
        dialogs_.Answers = {""};
        QTest::mouseClick(Find<QPushButton>(dlg, "btn2"), Qt::LeftButton);
        QCOMPARE(Find<QListWidget>(dlg, "lst_file")->count(), 0);
        QVERIFY(Find<QLabel>(dlg, "lb1")->text().isEmpty());
        QTest::mouseClick(Find<QPushButton>(dlg, "btn1"), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // init cleared the log, so choosing, cancelling and closing have shown no message at all.
        QVERIFY(msg_.Log.empty());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp; without it
// the class has no meta-object code and does not link.
DH_QTEST_MAIN(CombinationTest)
#include "CombinationTest.moc"
