/*
 * Tests the program's outer window, its navigation column and the small windows around it, with Qt
 * running offscreen or not but always set up by the program's own SetupApplication. Screens are
 * plain labels registered under a button's name, so the tests see when a screen is made, refreshed
 * or refused without needing the real ones. Messages go to a scripted messenger that replies from
 * a queue. The process starts under an English environment on purpose, because the Russian texts
 * must come from the program and not from the system's language.
 */
#include "tests/support/QtTestMain.h"
#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolBox>
#include <QtTest>
#include <deque>

#include "core/ProgramState.h"
#include "core/ui/AppSetup.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmAbout.h"
#include "core/ui/dfmProgress.h"
#include "core/ui/dfmWork.h"

using namespace dh;
using namespace dh::ui;

namespace {

// Answers prompts from a script and records what was shown.
struct ScriptedMessenger : Messenger {
    // Result 1 confirms the prompt and 2 cancels it. Typed is delivered in both cases, so a test
    // can cancel with the right text already entered.
    struct Answer {
        int Result;
        std::string Typed;
    };
    std::deque<Answer> Answers;
    std::vector<std::string> Shown;
    std::vector<bool> Masked;
    int Cleared = 0;
    int ShowMsg(const std::string& text, int) override {
        Shown.push_back(text);
        return 1;
    }
    int ShowInputMsg(const std::string& text, int, std::string& value, bool masked) override {
        Shown.push_back(text);
        Masked.push_back(masked);
        // An empty queue answers as a cancel, so an unexpected prompt confirms nothing.
        Answer a = Answers.empty() ? Answer{2, ""} : Answers.front();
        if (!Answers.empty()) Answers.pop_front();
        value = a.Typed;
        return a.Result;
    }
    void ClearInput() override { ++Cleared; }
};

// Qt gives no public access to the header buttons of a QToolBox, so they are found by Qt's
// internal object name and then by caption. Returns nullptr if no header has it.
QAbstractButton* Header(QToolBox* box, const QString& caption) {
    for (auto* b : box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton"))
        if (b->text() == caption) return b;
    return nullptr;
}

// Gives "name=caption" for each button in the order of the child list, so one comparison covers
// names, captions and their order.
QStringList ButtonNames(QWidget* group) {
    QStringList out;
    for (auto* b : group->findChildren<TNavButton*>()) out << b->objectName() + "=" + b->text();
    return out;
}

} // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test. The application object already exists by then,
    // made in RunFrame.
    void initTestCase() { SetupApplication(*qApp); }

    // The test runs under LANG=C.UTF-8 (see main): the calendar and Qt's own texts are
    // Russian all the same.
    void calendarsAreRussianWhateverTheEnvironment() {
        QCOMPARE(qgetenv("LANG"), QByteArray("C.UTF-8"));
        // Guards the premise: on a Russian system locale the checks below would pass even if the
        // program set no language.
        QVERIFY(QLocale::system().language() != QLocale::Russian);
        QCalendarWidget calendar;
        calendar.setSelectedDate(QDate(2026, 5, 18));
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QCOMPARE(calendar.locale().language(), QLocale::Russian);
        // This is the object name Qt itself gives to the month button inside the calendar.
        auto* month = calendar.findChild<QToolButton*>("qt_calendar_monthbutton");
        QVERIFY(month);
        QCOMPARE(month->text(), QString::fromUtf8("май"));
        QCOMPARE(calendar.locale().dayName(1, QLocale::ShortFormat), QString::fromUtf8("пн"));
        // A default-constructed QLocale is the application's default, which shows that the setting
        // reaches beyond the calendar.
        QCOMPARE(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("d MMM")), QString::fromUtf8("16 дек."));
        // Qt's own buttons come translated.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
    }

    void applicationFontHasCyrillic() {
        QFontInfo info(QApplication::font());
        QVERIFY2(!info.family().isEmpty(), "the application font resolves to no family");
        QFontMetrics fm(QApplication::font());
        // Ё and ё are tested separately because they lie outside the continuous range А to я in
        // Unicode.
        for (QChar c : QString::fromUtf8("ДекларацияЁё")) QVERIFY2(fm.inFont(c), "no Cyrillic glyphs");
    }

    void qtsOwnDialogsSpeakRussian() {
        // What the standard buttons and the file dialog show, as the user sees them.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        // The ampersand marks a keyboard shortcut and is not part of the visible word.
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString::fromUtf8("Отмена"));
        QCOMPARE(box.button(QDialogButtonBox::Open)->text().remove('&'), QString::fromUtf8("Открыть"));
        for (const char* text : {"Look in:", "Directory:", "File &name:"}) {
            const QString shown = QCoreApplication::translate("QFileDialog", text);
            // translate returns the source text when there is no translation, so the text must
            // differ from it and also contain a Cyrillic letter.
            QVERIFY2(shown != QLatin1String(text) && shown.contains(QRegularExpression("[А-Яа-я]")), text);
        }
    }

    void frameHasItsCaptionGroupsAndButtons() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        QCOMPARE(w.windowTitle(),
                 QString::fromUtf8("Декларирование оборота алкогольной продукции в организациях розничной торговли"));
        QToolBox* box = w.RollBox();
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QString::fromUtf8("Декларация"));
        QCOMPARE(box->itemText(1), QString::fromUtf8("Отчетность"));
        QCOMPARE(box->itemText(2), QString::fromUtf8("Настройки"));
        QCOMPARE(ButtonNames(w.findChild<QWidget*>("JvRoll_Decl")),
                 QString::fromUtf8("sb_Main=Главная|sb_DataExchange=Обмен данными|sb_MoveProduction=Движение "
                                   "продукции|sb_Decl=Формирование декларации|sb_Ref=Справочники|sb_journ="
                                   "Формирование журнала")
                     .split('|'));
        QCOMPARE(ButtonNames(w.findChild<QWidget*>("JvRoll_View")),
                 QString::fromUtf8("sb_Ost=Остатки|sb_Obor=Обороты|sb_Saler=Сверка с поставщиками|sb_Statictic="
                                   "Статистика|btn_Correct=Сверка по накладным поставщика")
                     .split('|'));
        QCOMPARE(ButtonNames(w.findChild<QWidget*>("JvRoll_Set")),
                 QString::fromUtf8("sb_Set=Параметры|sb_Org=Данные организации|sb_Admin=Администри- "
                                   "рование|sb_help=Справка")
                     .split('|'));
        auto* egais = w.findChild<QWidget*>("JvRoll_EGAIS");
        QVERIFY(egais);
        // This group is built with its button but is not a page of the tool box, so users cannot
        // reach it, and the box counts three pages.
        QCOMPARE(box->indexOf(egais), -1);
        QCOMPARE(ButtonNames(egais), QStringList{QString::fromUtf8("SpeedButton2=Обмен данными с ЕГАИС")});
        for (const char* name : {"Panel_JvRoll", "pnl1", "pnl2", "lbOrg", "lbVers", "PanelForm", "pbWork"})
            QVERIFY2(w.findChild<QWidget*>(name), name);
        // Until the window is shown, isVisible is false for all its children, so the next check
        // would prove nothing before this call.
        w.show();
        QVERIFY(!egais->isVisible());
        QVERIFY(!w.NavButton("sb_help")->isVisible());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(0xF5, 0xFF, 0xF4));
    }

    void everyNavigationCaptionFitsItsButton() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        w.show();
        QToolBox* box = w.RollBox();
        int checked = 0;
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            // Lets the layout of the newly opened page settle, since the geometry read below would
            // otherwise be stale.
            QApplication::processEvents();
            for (auto* b : box->widget(i)->findChildren<TNavButton*>()) {
                if (!b->isVisible()) continue;
                const QRect room = b->TextRect();
                // Measures the caption wrapped at words within the button's own text area. The
                // result grows beyond the area when the text does not fit, which is what the
                // height and width checks detect.
                const QRect needed =
                    b->fontMetrics().boundingRect(room, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, b->text());
                const QByteArray what = b->text().toUtf8();
                QVERIFY2(needed.height() <= room.height(), what.constData());
                QVERIFY2(needed.width() <= room.width(), what.constData());
                // QRect::bottom is the last row inside the rectangle, top + height - 1, so
                // strictly less than the parent's height means that the button is not cut off.
                QVERIFY2(b->geometry().bottom() < b->parentWidget()->height(), what.constData());
                ++checked;
            }
        }
        // The pages list 6 + 5 + 4 = 15 buttons, and sb_help is hidden, which leaves 14. The count
        // also stops the test from passing because the loop skipped everything.
        QCOMPARE(checked, 14);
    }

    void exactlyOneGroupIsAlwaysOpen() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        w.show();
        QToolBox* box = w.RollBox();
        auto open = [&] {
            QStringList names;
            // JvRoll_EGAIS is included although it is no page of the box, so its turning up by
            // mistake would be noticed.
            for (const char* g : {"JvRoll_Decl", "JvRoll_View", "JvRoll_EGAIS", "JvRoll_Set"})
                if (w.findChild<QWidget*>(g)->isVisible()) names << g;
            return names;
        };
        QCOMPARE(open(), QStringList{"JvRoll_Decl"});

        QTest::mouseClick(Header(box, QString::fromUtf8("Отчетность")), Qt::LeftButton);
        QCOMPARE(open(), QStringList{"JvRoll_View"});
        QCOMPARE(st.ActiveRollOut, 2);
        // Clicking the open group's header does not leave the column without a group.
        QTest::mouseClick(Header(box, QString::fromUtf8("Отчетность")), Qt::LeftButton);
        QCOMPARE(open(), QStringList{"JvRoll_View"});

        QTest::mouseClick(Header(box, QString::fromUtf8("Настройки")), Qt::LeftButton);
        QCOMPARE(open(), QStringList{"JvRoll_Set"});
        // ActiveRollOut is a group number, not the page index: the third page has index 2 but
        // gives 4.
        QCOMPARE(st.ActiveRollOut, 4);
        // The group can also be opened from code, and the number in the state has to follow as it
        // does after a click.
        w.JvRoll_DeclExpand();
        QCOMPARE(open(), QStringList{"JvRoll_Decl"});
        QCOMPARE(st.ActiveRollOut, 1);
        // A resize must leave the open group as it is.
        w.Panel_JvRollResize();
        QCOMPARE(open(), QStringList{"JvRoll_Decl"});
    }

    void screensAreCreatedOnceAndMarked() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        int made = 0, refreshed = 0, leaveChecks = 0;
        w.LeaveCheck = [&] {
            ++leaveChecks;
            return true;
        };
        // The first function makes the screen and runs at most once. The optional second one is
        // called when the screen is shown, the first time included.
        w.RegisterScreen("sb_Ost", [&](QWidget* parent) {
            ++made;
            auto* s = new QLabel("ost", parent);
            s->setObjectName("fmOstatki");
            return s;
        });
        w.RegisterScreen("sb_Org", [](QWidget* parent) { return new QLabel("org", parent); },
                         [&](QWidget*) { ++refreshed; });
        w.RegisterScreen("sb_MoveProduction", [](QWidget* parent) { return new QLabel("move", parent); });
        w.show();
        QVERIFY(!w.Screen("sb_Ost"));

        auto* ost = w.NavButton("sb_Ost");
        // The second click finds the screen already made, so made stays at 1, but the leave check
        // runs for both clicks and gives 2.
        QTest::mouseClick(ost, Qt::LeftButton);
        QTest::mouseClick(ost, Qt::LeftButton);
        QCOMPARE(made, 1);
        QVERIFY(w.Screen("sb_Ost"));
        QCOMPARE(w.CurrentScreen(), w.Screen("sb_Ost"));
        // The screen becomes a page of the stack, so the stack owns it and keeps it while other
        // screens are in front.
        QCOMPARE(w.Screen("sb_Ost")->parentWidget(), w.findChild<QStackedWidget*>("PanelForm"));
        // The button of the current screen is raised and the others are flat.
        QVERIFY(!ost->Flat());
        QVERIFY(w.NavButton("sb_Main")->Flat());
        QCOMPARE(leaveChecks, 2);
        QVERIFY(st.OutOfMove);

        // The register editor runs no leave check and clears the flag.
        QTest::mouseClick(w.NavButton("sb_MoveProduction"), Qt::LeftButton);
        // Going to the editor is not leaving it, so the count stays at 2. The flag OutOfMove is
        // false only while the editor is the current screen.
        QCOMPARE(leaveChecks, 2);
        QVERIFY(!st.OutOfMove);
        QVERIFY(ost->Flat());

        QTest::mouseClick(w.NavButton("sb_Org"), Qt::LeftButton);
        QCOMPARE(refreshed, 1);
        QCOMPARE(leaveChecks, 3);
        QVERIFY(st.OutOfMove);
        QVERIFY(!w.NavButton("sb_Org")->Flat());
        QVERIFY(w.NavButton("sb_Set")->Flat());

        // A button whose screen does not exist yet changes nothing.
        QWidget* before = w.CurrentScreen();
        // No screen is registered for sb_Decl, so neither the current page nor the marked button
        // may change.
        QTest::mouseClick(w.NavButton("sb_Decl"), Qt::LeftButton);
        QCOMPARE(w.CurrentScreen(), before);
        QVERIFY(w.NavButton("sb_Decl")->Flat());
        QVERIFY(!w.NavButton("sb_Org")->Flat());
        // The earlier screens are kept.
        QCOMPARE(w.findChild<QStackedWidget*>("PanelForm")->count(), 3);
    }

    void closingFromTheEditorRunsTheLeaveCheck() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        int leaveChecks = 0;
        bool mayLeave = true;
        // Stands for saving the editor's changes. Returning false means that the save failed and
        // the editor must stay.
        w.LeaveCheck = [&] {
            ++leaveChecks;
            return mayLeave;
        };
        w.RegisterScreen("sb_MoveProduction", [](QWidget* parent) { return new QLabel("move", parent); });
        w.RegisterScreen("sb_Ost", [](QWidget* parent) { return new QLabel("ost", parent); });
        w.show();
        w.close();
        QCOMPARE(leaveChecks, 0);  // the editor was never made
        w.show();
        w.sb_MoveProductionClick();
        // The close succeeds and hides the window, but the object lives on, so it can be shown
        // again below.
        w.close();
        QCOMPARE(leaveChecks, 1);

        // A leave check whose save failed keeps the editor: no other screen, no close.
        w.show();
        w.sb_MoveProductionClick();
        QWidget* editor = w.CurrentScreen();
        mayLeave = false;
        // The refused switch must leave things as they were: the same screen, the flag still
        // cleared and the target's button still flat.
        QVERIFY(!w.ShowScreen("sb_Ost"));
        QCOMPARE(w.CurrentScreen(), editor);
        QVERIFY(!st.OutOfMove);
        QVERIFY(w.NavButton("sb_Ost")->Flat());
        // close returns false when the window refuses the event, and the window must then still be
        // visible.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        mayLeave = true;
        QVERIFY(w.close());
        // One check from the earlier close, one from the refused switch, one from the refused
        // close and one from the last close make 4.
        QCOMPARE(leaveChecks, 4);
    }

    void administratorPrompt() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        // The window does not know the password itself; it asks this callback.
        w.CheckAdminPassword = [](const std::string& p) { return p == "640918"; };
        w.RegisterScreen("sb_Admin", [](QWidget* parent) { return new QLabel("admin", parent); });
        w.RegisterScreen("sb_Set", [](QWidget* parent) { return new QLabel("set", parent); });
        w.show();
        w.sb_SetClick();
        QWidget* set = w.CurrentScreen();

        // Three attempts: confirmed with a wrong word, cancelled with the right one, confirmed
        // with the right one. The second proves that the button pressed counts and not just the
        // text.
        msg.Answers = {{1, "wrong"}, {2, "640918"}, {1, "640918"}};
        w.sb_AdminClick();
        QCOMPARE(msg.Shown.back(), "Неверный пароль");
        QCOMPARE(w.CurrentScreen(), set);
        w.sb_AdminClick();  // "Отмена": nothing shown
        // The last text shown is the prompt itself, so no message followed the cancel.
        QCOMPARE(msg.Shown.back(), "Пароль администратора");
        QCOMPARE(w.CurrentScreen(), set);
        w.sb_AdminClick();
        QCOMPARE(w.CurrentScreen(), w.Screen("sb_Admin"));
        QVERIFY(!w.NavButton("sb_Admin")->Flat());
        QVERIFY(w.NavButton("sb_Set")->Flat());
        // The typed text is cleared after each prompt, the cancelled one included, and the input
        // was masked each time.
        QCOMPARE(msg.Cleared, 3);
        QCOMPARE(msg.Masked, (std::vector<bool>{true, true, true}));
    }

    void progressWindowAndSplash() {
        QWidget main;
        main.show();
        TfmProgress p;
        // The progress window has to know the main window, because it disables that window while
        // it is up.
        p.SetMainWindow(&main);
        QCOMPARE(p.findChild<QLabel*>("lblcap")->text(), QString::fromUtf8("Подождите немного...."));
        QVERIFY(p.findChild<QLabel*>("lblcap")->wordWrap());
        {
            // The scope object shows the window on construction. Its destructor hides it and
            // enables the main window again, so leaving the block is what the two checks after it
            // depend on.
            ProgressScope scope(&p, "Загрузка справочников");
            QVERIFY(p.isVisible());
            QVERIFY(!main.isEnabled());
            QCOMPARE(p.findChild<QLabel*>("lblcap")->text(), QString::fromUtf8("Загрузка справочников"));
            // Step 1 of 4 becomes 1 * 100 / 4 = 25 on the bar.
            StepProgress(p, 1, 4);
            QCOMPARE(p.findChild<QProgressBar*>("pb")->value(), 25);
        }
        QVERIFY(!p.isVisible());
        QVERIFY(main.isEnabled());

        TAboutBox a;
        QCOMPARE(a.windowTitle(), QString::fromUtf8("Информация о программе"));
        QCOMPARE(a.size(), QSize(483, 322));
        QCOMPARE(a.findChild<QLabel*>("lbl2")->text(), QString("Dravenholt"));
        auto* pb = a.findChild<QProgressBar*>("PB");
        // isHidden is true only for a widget that was hidden explicitly, whereas isVisible would
        // be false anyway because the box has not been shown yet.
        QVERIFY(pb->isHidden());
        a.ShowSplash("3.2.10.0");
        QVERIFY(pb->isVisible());
        // With its minimum at 0 as well, a QProgressBar with maximum 0 shows a busy indicator
        // instead of a percentage.
        QCOMPARE(pb->maximum(), 0);
        QCOMPARE(a.findChild<QLabel*>("lbl_Version")->text(), QString("3.2.10.0"));
        a.SetText("Загрузка движения");
        QCOMPARE(a.findChild<QLabel*>("lHelp")->text(), QString::fromUtf8("Загрузка движения"));
    }

    void frameRendersAScreenshot() {
        TProgramState st;
        ScriptedMessenger msg;
        TfmWork w(st, msg);
        w.SetOrgLine(QString::fromUtf8("ООО Ромашка   ИНН 7701010101   КПП 770101001"),
                     QString::fromUtf8("Версия 3.2.10.0   "));
        w.resize(1024, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPixmap shot = w.grab();
        QVERIFY(!shot.isNull());
        // grab returns device pixels, so on a scaled display the picture is larger than the
        // window's logical size.
        QCOMPARE(shot.size(), w.size() * shot.devicePixelRatio());
        // Something other than the background was drawn in the navigation column.
        QImage img = shot.toImage();
        QSet<QRgb> colours;
        // Samples every third row and every second column of the leftmost 140 pixels. An empty
        // column would give a single colour, while captions and icons give many.
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < 140; x += 2) colours.insert(img.pixel(x, y));
        QVERIFY(colours.size() > 10);
        const QByteArray out = qgetenv("DH_FRAME_PNG");
        // The picture is saved only if the variable names a file; an ordinary run writes nothing.
        if (!out.isEmpty()) QVERIFY(shot.save(QString::fromLocal8Bit(out)));
    }
};

// Started as a user with an English environment would start the program.
static int RunFrame(int argc, char** argv) {
    // The environment has to be set before QApplication is constructed, because Qt takes the
    // system locale from it. LC_ALL overrides LANG, and LANGUAGE could still name a preferred
    // language, so it is removed.
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    QApplication app(argc, argv);
    FrameTest test;
    return QTest::qExec(&test, argc, argv);
}

// The class is declared in a .cpp file, so its moc file is included below, where the full
// declaration has already been seen.
DH_QTEST_ENTRY(FrameTest, RunFrame)

#include "FrameTest.moc"
