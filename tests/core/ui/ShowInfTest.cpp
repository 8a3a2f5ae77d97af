/*
 * Tests the modal message dialog on three levels: the layout calculation alone, the widgets after
 * Prepare, and whole ShowMsg and ShowInputMsg calls answered by simulated clicks and keys.
 * ComputeLayout turns a label size, a message kind and an edit height into positions, so its
 * numbers are checked without a window, and the widget tests then compare real widgets with its
 * result. The Show calls block until the dialog is answered, so an answer is queued with WhenModal
 * before the call. Several tests reuse one dialog, because a message must come out right whatever
 * the previous one left behind.
 */
#include "tests/support/QtTestMain.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>
#include <functional>

#include "core/ui/dfmShowInf.h"

using namespace dh;
using namespace dh::ui;

namespace {

// Runs `act` on the dialog once its modal loop has started.
void WhenModal(std::function<void(TfmShowInf*)> act, int triesLeft = 200) {
    // ShowMsg blocks its caller, so the callback has to run from the dialog's own event loop. A
    // check that finds no visible TfmShowInf queues another one 10 ms later with one try less;
    // with the default 200 it gives up after roughly two seconds, and act is then not run.
    QTimer::singleShot(10, [act, triesLeft] {
        auto* d = qobject_cast<TfmShowInf*>(QApplication::activeModalWidget());
        if (d && d->isVisible())
            act(d);
        else if (triesLeft > 0)
            WhenModal(act, triesLeft - 1);
    });
}

QPushButton* Button(TfmShowInf* d, const char* name) { return d->findChild<QPushButton*>(name); }

void Click(TfmShowInf* d, const char* name) { QTest::mouseClick(Button(d, name), Qt::LeftButton); }

} // namespace

class ShowInfTest : public QObject {
    Q_OBJECT
private slots:
    void layoutMatchesTheDocumentedExample() {
        auto l = TfmShowInf::ComputeLayout(QSize(100, 26), mkInfo, 30);
        // The label is centred in the minimum width of 350, (350 - 100) / 2 = 125, and around y =
        // 44, 44 - 26 / 2 = 31. The button row sits 40 above the bottom edge, 123 - 40 = 83.
        QCOMPARE(l.Client, QSize(350, 123));
        QCOMPARE(l.Label, QPoint(125, 31));
        QCOMPARE(l.Butt1, QPoint(125, 83));
        QCOMPARE(l.Butt1Text, QString("OK"));
        QVERIFY(!l.Butt2Shown);
        QVERIFY(!l.EditShown);
        QCOMPARE(l.Caption, QString::fromUtf8("Информация"));
    }

    void layoutRules_data() {
        QTest::addColumn<QSize>("label");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("labelAt");
        QTest::addColumn<QPoint>("butt1");
        QTest::addColumn<QPoint>("butt2");  // (0,0) when hidden
        QTest::addColumn<int>("editTop");   // -1 when hidden
        QTest::addColumn<int>("icon");
        // Text wider than 241 makes the client text + 108 wide, 300 + 108 = 408. The label stays
        // at x = 88 and the button is centred, (408 - 100) / 2 = 154.
        QTest::newRow("wide text") << QSize(300, 26) << 0 << QSize(408, 123) << QPoint(88, 31) << QPoint(154, 83)
                                   << QPoint() << -1 << 0;
        // 242 + 108 = 350, so the growing width takes over exactly where the minimum ends, without
        // a jump.
        QTest::newRow("just over 241") << QSize(242, 20) << 4 << QSize(350, 123) << QPoint(88, 34)
                                       << QPoint(125, 83) << QPoint() << -1 << 3;
        // Centring would give (350 - 200) / 2 = 75, but the label does not start left of 88.
        QTest::newRow("between 173 and 241") << QSize(200, 26) << 3 << QSize(350, 123) << QPoint(88, 31)
                                             << QPoint(125, 83) << QPoint() << -1 << 2;
        // (350 - 173) / 2 is 88 in integer division, so the centred and the fixed position meet at
        // this width.
        QTest::newRow("exactly 173 is centred") << QSize(173, 26) << 3 << QSize(350, 123) << QPoint(88, 31)
                                                << QPoint(125, 83) << QPoint() << -1 << 2;
        // Above 47 the label starts at y = 20 and the client grows with it: 80 + 75 = 155, with
        // the button at 155 - 40 = 115.
        QTest::newRow("several lines") << QSize(100, 80) << 0 << QSize(350, 155) << QPoint(125, 20)
                                       << QPoint(125, 115) << QPoint() << -1 << 0;
        // The tallest label still centred around 44: 44 - 47 / 2 = 21. One pixel more gives 48 +
        // 75 = 123, the same client height.
        QTest::newRow("47 high stays one block") << QSize(100, 47) << 0 << QSize(350, 123) << QPoint(125, 21)
                                                 << QPoint(125, 83) << QPoint() << -1 << 0;
        QTest::newRow("question") << QSize(100, 26) << 1 << QSize(350, 123) << QPoint(125, 31) << QPoint(65, 83)
                                  << QPoint(205, 83) << -1 << 1;
        // The edit height of 30 that layoutRules passes in is added to the client, 123 + 30 = 153,
        // which moves the buttons from 83 down to 113.
        QTest::newRow("prompt") << QSize(100, 26) << 2 << QSize(350, 153) << QPoint(125, 31) << QPoint(65, 113)
                                << QPoint(185, 113) << 73 << 1;
        QTest::newRow("unknown kind") << QSize(100, 26) << 7 << QSize(350, 123) << QPoint(125, 31)
                                      << QPoint(125, 83) << QPoint() << -1 << -1;
    }
    void layoutRules() {
        QFETCH(QSize, label);
        QFETCH(int, kind);
        auto l = TfmShowInf::ComputeLayout(label, kind, 30);
        QTEST(l.Client, "client");
        QTEST(l.Label, "labelAt");
        QTEST(l.Butt1, "butt1");
        QFETCH(QPoint, butt2);
        // A null point in the table means "no second button", so the position is compared only
        // when one is shown.
        QCOMPARE(l.Butt2Shown, !butt2.isNull());
        if (l.Butt2Shown) QCOMPARE(l.Butt2, butt2);
        QFETCH(int, editTop);
        QCOMPARE(l.EditShown, editTop >= 0);
        if (l.EditShown) QCOMPARE(l.EditTop, editTop);
        QTEST(l.Icon, "icon");
    }

    void prepareAppliesTheLayoutToTheWidgets() {
        TfmShowInf d;
        d.Prepare(QString::fromUtf8("Сохранить изменения?"), mkConfirm);
        auto* lbl = d.findChild<QLabel*>("Lbl");
        // The label's real size depends on the font, so the expected layout is computed from it
        // instead of being written as numbers.
        auto l = TfmShowInf::ComputeLayout(lbl->size(), mkConfirm, d.findChild<QLineEdit*>("Edit1")->height());
        QCOMPARE(d.size(), l.Client);
        QCOMPARE(lbl->pos(), l.Label);
        QCOMPARE(lbl->text(), QString::fromUtf8("Сохранить изменения?"));
        QCOMPARE(d.windowTitle(), QString::fromUtf8("Подтверждение"));
        QCOMPARE(Button(&d, "Butt1")->text(), QString::fromUtf8("Да"));
        QCOMPARE(Button(&d, "Butt2")->text(), QString::fromUtf8("Нет"));
        QCOMPARE(Button(&d, "Butt1")->pos(), l.Butt1);
        QCOMPARE(Button(&d, "Butt2")->pos(), l.Butt2);
        QVERIFY(Button(&d, "Butt2")->isEnabled());
        QVERIFY(!d.findChild<QLineEdit*>("Edit1")->isEnabled());
        // The icon in use is at y = 20; the others are parked at y = 1000, far below the client
        // area, rather than hidden.
        QCOMPARE(d.findChild<QLabel*>("Conf")->y(), 20);
        QCOMPARE(d.findChild<QLabel*>("Err")->y(), 1000);

        // A later message of another kind takes the second button away again.
        d.Prepare(QString::fromUtf8("Готово"), mkInfo);
        QVERIFY(!Button(&d, "Butt2")->isEnabled());
        QCOMPARE(Button(&d, "Butt1")->text(), QString("OK"));
        QCOMPARE(d.findChild<QLabel*>("Inf")->y(), 20);
        QCOMPARE(d.findChild<QLabel*>("Conf")->y(), 1000);
        // Other kinds keep the previous caption.
        d.Prepare(QString::fromUtf8("?"), 9);
        QCOMPARE(d.windowTitle(), QString::fromUtf8("Информация"));
    }

    void lineBreaksMakeTheDialogTaller() {
        TfmShowInf d;
        d.Prepare(QString::fromUtf8("Одна строка"), mkError);
        const int oneLine = d.height();
        // Both orders of the pair, \n\r and \r\n, must count as one line break, or empty lines
        // would appear.
        d.Prepare(QString::fromUtf8("Первая строка\n\rвторая строка\r\nтретья"), mkError);
        QCOMPARE(d.findChild<QLabel*>("Lbl")->text(), QString::fromUtf8("Первая строка\nвторая строка\nтретья"));
        QVERIFY(d.height() > oneLine);
        // The sum applies because three lines are higher than 47; lower labels get the fixed
        // height of 123.
        QCOMPARE(d.height(), d.findChild<QLabel*>("Lbl")->height() + 75);
    }

    // A message wider than the screen, a long path in it, wraps and the dialog fits.
    void longTextsWrapWithinTheScreen() {
        TfmShowInf d;
        // The path has no spaces, so wrapping between words alone could not break it.
        const QString path = QString::fromUtf8("/home/пользователь/.local/share/Dravenholt/certs/") +
                             QString(60, QLatin1Char('x')) + QString::fromUtf8("/RES_59.cer");
        const QString text = QString::fromUtf8("Не удалось зашифровать декларацию\r\nНе найден сертификат получателя ") +
                             path + QString::fromUtf8(" и ещё несколько слов, чтобы строка была длиннее экрана");
        d.Prepare(text, mkError);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(d.width() <= screen.width(), qPrintable(QString("%1 > %2").arg(d.width()).arg(screen.width())));
        auto* lbl = d.findChild<QLabel*>("Lbl");
        QVERIFY(lbl->wordWrap());
        QVERIFY(lbl->x() + lbl->width() <= d.width());
        // Every character is still there and the label is tall enough for all its lines.
        QString plain = lbl->text();
        // The label text may hold zero-width spaces as extra break points; they are dropped before
        // comparing with the message.
        plain.remove(QChar(0x200B));
        QCOMPARE(plain, QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(lbl->height(), lbl->heightForWidth(lbl->width()));
        QCOMPARE(d.height(), lbl->height() + 75);
        // The next short message is laid out on one line again.
        d.Prepare(QString::fromUtf8("Готово"), mkInfo);
        // Wrapping is state of the label, so Prepare has to switch it off again for the next
        // message.
        QVERIFY(!lbl->wordWrap());
        QCOMPARE(d.size(), QSize(350, 123));
    }

    void confirmationAnswers() {
        TfmShowInf d;
        WhenModal([](TfmShowInf* m) { Click(m, "Butt1"); });
        QCOMPARE(d.ShowMsg("Удалить строку?", mkConfirm), 1);
        WhenModal([](TfmShowInf* m) { Click(m, "Butt2"); });
        QCOMPARE(d.ShowMsg("Удалить строку?", mkConfirm), 2);
        // Closing the window and pressing Escape both count as the second answer, so a
        // confirmation is not given by accident.
        WhenModal([](TfmShowInf* m) { m->close(); });
        QCOMPARE(d.ShowMsg("Удалить строку?", mkConfirm), 2);
        WhenModal([](TfmShowInf* m) { QTest::keyClick(m, Qt::Key_Escape); });
        QCOMPARE(d.ShowMsg("Удалить строку?", mkConfirm), 2);
        WhenModal([](TfmShowInf* m) { QTest::keyClick(m, Qt::Key_Return); });
        QCOMPARE(d.ShowMsg("Ошибка записи", mkError), 1);
        // Closing gives 2 for an error message as well, while Return gave 1.
        WhenModal([](TfmShowInf* m) { m->close(); });
        QCOMPARE(d.ShowMsg("Ошибка записи", mkError), 2);
    }

    void promptKeepsItsTextUntilCleared() {
        TfmShowInf d;
        std::string value;
        WhenModal([](TfmShowInf* m) {
            auto* e = m->findChild<QLineEdit*>("Edit1");
            QVERIFY(e->isEnabled());
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            QTest::keyClicks(e, "640918");
            Click(m, "Butt1");
        });
        // The last argument turns on the password echo; the typed text comes back through value.
        QCOMPARE(d.ShowInputMsg("Пароль администратора", mkInput, value, true), 1);
        QCOMPARE(value, "640918");
        QCOMPARE(d.windowTitle(), QString::fromUtf8("Ввод данных"));

        WhenModal([](TfmShowInf* m) {
            // Without that argument the echo mode must return to normal, although the same field
            // was masked a moment ago.
            QCOMPARE(m->findChild<QLineEdit*>("Edit1")->echoMode(), QLineEdit::Normal);
            Click(m, "Butt2");
        });
        QCOMPARE(d.ShowInputMsg("Ещё раз", mkInput, value), 2);
        QCOMPARE(value, "640918");  // kept between prompts

        d.ClearInput();
        WhenModal([](TfmShowInf* m) { m->close(); });
        // value still holds "640918" here, so the empty result shows that the field's text is
        // written back even when the answer is 2.
        QCOMPARE(d.ShowInputMsg("После очистки", mkInput, value), 2);
        QCOMPARE(value, "");
    }

    void availableBeforeAnyMainWindow() {
        // The main window is static state shared by the dialogs, so the test sets its starting
        // point itself.
        TfmShowInf::SetMainWindow(nullptr);
        TfmShowInf& d = fmShowInf();
        QCOMPARE(&fmShowInf(), &d);
        WhenModal([](TfmShowInf* m) { Click(m, "Butt1"); });
        QCOMPARE(d.ShowMsg("Запуск", mkInfo), 1);
        // Centred on the screen while there is no main window.
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(d.geometry().center().x() - screen.center().x()) <= 2);

        QWidget main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        TfmShowInf::SetMainWindow(&main);
        // Prepare alone positions the dialog, so no modal loop is needed to check the centring.
        d.Prepare("x", mkInfo);
        QVERIFY(qAbs(d.geometry().center().x() - main.frameGeometry().center().x()) <= 3);
        QVERIFY(qAbs(d.geometry().center().y() - main.frameGeometry().center().y()) <= 3);
        // main is a local widget; the static pointer must be cleared before it is destroyed.
        TfmShowInf::SetMainWindow(nullptr);
    }
};

// The Q_OBJECT class lives in a .cpp file, so the moc output has to be included after it.
DH_QTEST_MAIN(ShowInfTest)
#include "ShowInfTest.moc"
