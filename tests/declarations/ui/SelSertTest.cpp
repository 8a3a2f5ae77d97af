/*
 * Drives the certificate selection dialog through Qt Test against a real list of four
 * certificates. Setup copies the test store into a temporary directory and has CheckCryptoPro fill
 * the program state, which the first two dialog tests then share. Qt Test runs the slots in
 * declaration order, so a choice made in one test stays visible to those after it. The test
 * without certificates uses its own state instead.
 */
#include "tests/support/QtTestMain.h"
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>
#include <ctime>

#include "declarations/Cert.h"
#include "declarations/SelSertLogic.h"
#include "declarations/ui/dfmSelSert.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;

class SelSertTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<dh::test::TempDir> dir_;
    TProgramState st_;

    // Gives null when no button has that index, so Shown, which dereferences the result, needs an
    // index from 0 to 3.
    QPushButton* Button(TfmSelSert& dlg, int i) { return dlg.findChild<QPushButton*>(QString("btnSert%1").arg(i)); }
    // A certificate's panel is not hidden by the filter (also after the dialog closed).
    bool Shown(TfmSelSert& dlg, int i) { return !Button(dlg, i)->parentWidget()->isHidden(); }

private slots:
    void initTestCase() {
        dir_ = std::make_unique<dh::test::TempDir>();
        CreateGlobalLists(st_);
        st_.PathProg = dir_->Path() + "/";
        dh::test::GostTestStore::Get().CopyTo(st_.PathProg);
        FixedClock clock(LocalDateTimeOf(std::time(nullptr)));
        QVERIFY(CheckCryptoPro(st_, clock));
        QCOMPARE(st_.ArrSert.size(), std::size_t(4));
    }

    void listsEveryContainerWithItsCaption() {
        TfmSelSert dlg(st_);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("Выбор сертификата"));
        QVERIFY(dlg.findChild<QScrollArea*>("sbBut"));
        for (int i = 0; i < 4; ++i) {
            QPushButton* b = Button(dlg, i);
            QVERIFY(b);
            QCOMPARE(b->property("caption").toString().toStdString(), SertButtonCaption(st_.ArrSert[std::size_t(i)]));
            QVERIFY(b->text().startsWith(QString::fromUtf8("Владелец ")));
            QVERIFY(b->isVisible());
            QCOMPARE(b->parentWidget()->height(), 95);
        }
    }

    void filterHidesTheOthersAndClickChooses() {
        // A placeholder INN that differs from the chosen certificate's, so the later comparison
        // with 7701234567 proves that the click replaced it.
        st_.CurOrg.Inn = "0000000000";
        TfmSelSert dlg(st_);
        dlg.show();
        QVERIFY(!st_.SertSelected);
        auto* filter = dlg.findChild<QLineEdit*>("leFiltr");
        QVERIFY(filter);
        QTest::keyClicks(filter, "7701");
        // The -1 is never used as an index: QCOMPARE leaves the test unless exactly one panel was
        // shown.
        int visible = -1, shown = 0;
        for (int i = 0; i < 4; ++i)
            if (Shown(dlg, i)) {
                visible = i;
                ++shown;
            }
        QCOMPARE(shown, 1);
        QCOMPARE(st_.ArrSert[std::size_t(visible)].path, std::string("org256"));
        QTest::mouseClick(Button(dlg, visible), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(st_.SertSelected);
        QCOMPARE(st_.CurSert.path, std::string("org256"));
        QCOMPARE(st_.CurOrg.Inn, std::string("7701234567"));

        // Lower-case organisation names match as well, and clearing shows everything.
        filter->setText(QString::fromUtf8("ромашка"));
        QVERIFY(Shown(dlg, visible));
        // Picks a certificate other than the match: index 1 if the match is 0, otherwise 0.
        QCOMPARE(Shown(dlg, visible == 0 ? 1 : 0), false);
        filter->clear();
        for (int i = 0; i < 4; ++i) QVERIFY(Shown(dlg, i));
    }

    void closesAtOnceWithoutCertificates() {
        TProgramState empty;
        empty.findecp = false;
        // Starts as true so that the last check proves Choose resets it.
        empty.SertSelected = true;
        QVERIFY(!TfmSelSert::Choose(empty));
        QVERIFY(!empty.SertSelected);
    }

    void cleanupTestCase() { dir_.reset(); }
};

DH_QTEST_MAIN(SelSertTest)
#include "SelSertTest.moc"
