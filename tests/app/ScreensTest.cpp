// A look at every screen: the main window starts on the demo organisation (offscreen,
// 1280x800, the application font), every screen the navigation reaches and every dialog
// they open is shown and grabbed into <build>/screens/<objectName>.png, and the test fails
// when a visible caption is cut (its text wider or taller than its space), a widget sticks
// out of its parent, or two visible siblings overlap. A new screen joins by being
// reachable from the navigation.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "app/StartUp.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ui/AppSetup.h"
#include "core/ui/NavButton.h"
#include "core/ui/QtPorts.h"
#include "core/ui/dfmAbout.h"
#include "core/ui/dfmBD.h"
#include "core/ui/dfmEditAdres.h"
#include "core/ui/dfmGetOrg.h"
#include "core/ui/dfmInfo.h"
#include "core/ui/dfmNewOrg.h"
#include "core/ui/dfmProgress.h"
#include "core/ui/dfmSelPeriod.h"
#include "core/ui/dfmSetting.h"
#include "core/ui/dfmShowInf.h"
#include "core/ui/dfmWork.h"
#include "register/AutoExpense.h"
#include "register/ui/dfmAddOst.h"
#include "register/ui/dfmAllOst.h"
#include "register/ui/dfmAutoRash.h"
#include "register/ui/dfmCorOst.h"
#include "register/ui/dfmMove.h"
#include "register/ui/dfmMoving.h"
#include "exchange/SelfUpdate.h"
#include "exchange/ui/dfmDataExchange.h"
#include "register/ui/dfmProcent.h"
#include "transfer/Statistics.h"
#include "transfer/ui/dfmCena.h"
#include "transfer/ui/dfmSelAllKPP.h"
#include "references/ui/dfmImportRefDBF.h"
#include "tests/transfer/DbfFiles.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "transfer/ui/dfmErrXML.h"

using namespace dh;
using namespace dh::ui;

namespace {

// No test reaches the maker's server: the update check answers "no update" at once.
bool NoUpdateServer(const dh::TSelfUpdateOptions&, dh::ui::TfmDataExchange&) { return false; }

QString Plain(QString s) { return s.remove(QLatin1Char('&')); }

QString PathOf(const QWidget* w) {
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        parts.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
        if (p->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

// Qt's own parts of compound widgets: they lay themselves out.
bool Internal(const QWidget* w) {
    const QString n = w->objectName();
    return n.startsWith(QLatin1String("qt_")) && n != QLatin1String("qt_toolbox_toolboxbutton");
}

// Inside a scroll area the content may be larger than what is shown.
bool Scrolled(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (p->objectName() == QLatin1String("qt_scrollarea_viewport")) return true;
    return false;
}

struct Checker {
    QStringList problems;

    void Add(const QWidget* w, const QString& what) { problems << PathOf(w) + ": " + what; }

    void Caption(const QWidget* w, const QString& text, int need, int have) {
        if (need > have) Add(w, QString("\"%1\" needs %2 px, has %3").arg(text).arg(need).arg(have));
    }

    void Label(const QLabel* l) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || !l->pixmap().isNull()) return;
        const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const QFontMetrics fm = l->fontMetrics();
        if (l->wordWrap()) {
            const QRect b = fm.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap | l->alignment(),
                                            l->text());
            Caption(l, l->text(), b.height(), r.height());
            return;
        }
        const QRect b = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, l->text());
        Caption(l, l->text(), b.width(), r.width());
        Caption(l, l->text(), b.height(), r.height());
    }

    // A read-only edit stands for a label: its whole text must show.
    void ReadOnlyEdit(const QLineEdit* e) {
        if (!e->isReadOnly() || e->text().isEmpty()) return;
        const QRect r = e->contentsRect();
        const QMargins m = e->textMargins();
        // The frame and the edit's own padding take a few pixels on each side.
        const int have = r.width() - m.left() - m.right() - 6;
        Caption(e, e->text(), e->fontMetrics().horizontalAdvance(e->text()), have);
    }

    void Button(const QAbstractButton* b) {
        const QString text = Plain(b->text());
        if (text.isEmpty()) return;
        const QFontMetrics fm = b->fontMetrics();
        if (auto* nav = qobject_cast<const TNavButton*>(b)) {
            // Glyph on top, the caption wrapped onto two lines below it.
            const QRect area(0, 0, nav->width() - 4, nav->height() - 40);
            const QRect need = fm.boundingRect(QRect(0, 0, area.width(), 100000), Qt::AlignHCenter | Qt::TextWordWrap,
                                               text);
            Caption(b, text, need.width(), area.width());
            Caption(b, text, need.height(), area.height());
            return;
        }
        int have = b->width();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
        if (qobject_cast<const QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
        if (qobject_cast<const QPushButton*>(b) || qobject_cast<const QCheckBox*>(b) ||
            qobject_cast<const QRadioButton*>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            have = b->style()->subElementRect(contents, &opt, b).width();
            if (contents == QStyle::SE_PushButtonContents) {
                have -= 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) / 2;
                if (!b->icon().isNull()) have -= b->iconSize().width() + 4;
            }
        } else if (auto* tb = qobject_cast<const QToolButton*>(b)) {
            have = tb->width() - 6;
            if (!tb->icon().isNull() && tb->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
                have -= tb->iconSize().width() + 4;
            if (tb->objectName() == QLatin1String("qt_toolbox_toolboxbutton")) have = tb->width() - 24;
        }
        if (text.contains(QLatin1Char('\n'))) {
            // A caption of several lines: its widest line and all its lines must fit.
            const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
            Caption(b, text, need.width(), have);
            Caption(b, text, need.height(), b->height());
            return;
        }
        Caption(b, text, fm.horizontalAdvance(text), have);
        Caption(b, text, fm.height(), b->height());
    }

    void Group(const QGroupBox* g) {
        if (g->title().isEmpty()) return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        opt.lineWidth = 1;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        Caption(g, Plain(g->title()), label.right() + 2, g->width());
    }

    void Tabs(const QTabBar* t) {
        for (int i = 0; i < t->count(); ++i) {
            // A hidden tab has no place on the bar.
            if (!t->isTabVisible(i)) continue;
            const QRect r = t->tabRect(i);
            if (!t->rect().contains(r)) Add(t, QString("tab \"%1\" lies outside the bar").arg(t->tabText(i)));
            const int need = t->fontMetrics().horizontalAdvance(Plain(t->tabText(i)));
            Caption(t, Plain(t->tabText(i)), need, r.width() - 8);
        }
    }

    void Walk(QWidget* w) {
        const QList<QWidget*> kids = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QList<QWidget*> shown;
        for (QWidget* c : kids)
            if (c->isVisible() && !c->isWindow()) shown << c;
        for (QWidget* c : shown) {
            if (auto* l = qobject_cast<QLabel*>(c)) Label(l);
            if (auto* e = qobject_cast<QLineEdit*>(c)) ReadOnlyEdit(e);
            if (auto* b = qobject_cast<QAbstractButton*>(c)) Button(b);
            if (auto* g = qobject_cast<QGroupBox*>(c)) Group(g);
            if (auto* t = qobject_cast<QTabBar*>(c)) Tabs(t);
            if (!Internal(c) && !Scrolled(c) && !w->rect().contains(c->geometry()))
                Add(c, QString("sticks out of its parent (%1 in %2x%3)")
                           .arg(QString("%1,%2 %3x%4")
                                    .arg(c->x())
                                    .arg(c->y())
                                    .arg(c->width())
                                    .arg(c->height()))
                           .arg(w->width())
                           .arg(w->height()));
        }
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j) {
                QWidget *a = shown[i], *b = shown[j];
                if (Internal(a) || Internal(b)) continue;
                const QRect x = a->geometry().intersected(b->geometry());
                if (x.width() > 0 && x.height() > 0) Add(a, "overlaps " + PathOf(b));
            }
        for (QWidget* c : shown)
            if (!qobject_cast<QSpinBox*>(c)) Walk(c);
    }
};

// The button that builds a screen's tables from the working quarter, if it has one.
QString FillButton(const QString& screen) {
    if (screen == QLatin1String("fmDecl")) return QStringLiteral("btn_print");
    return QStringLiteral("-");
}

QString ScreensDir() { return QStringLiteral(DH_SCREENS_DIR); }

// Grabs the window into the screens folder and checks what it shows.
QStringList Look(QWidget* window, const QString& name) {
    // Layout requests travel up one parent per pass of the queue.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QDir().mkpath(ScreensDir());
    const QString file = ScreensDir() + "/" + name + ".png";
    if (!window->grab().save(file)) return {file + ": cannot be written"};
    Checker c;
    c.Walk(window);
    return c.problems;
}

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetupApplication(*qApp); }

    void theLookFindsCutAndOverlappingCaptions() {
        QWidget w;
        w.setObjectName("w");
        w.setFixedSize(400, 240);
        auto place = [&](QWidget* c, const char* name, QRect r) {
            c->setObjectName(name);
            c->setGeometry(r);
        };
        place(new QLabel(QString::fromUtf8("Надпись, которой тесно"), &w), "cutLabel", {0, 0, 40, 20});
        place(new QLabel(QString::fromUtf8("Хватает"), &w), "fitLabel", {0, 200, 200, 30});
        place(new QPushButton(QString::fromUtf8("Загрузить файлы поставщиков"), &w), "cutButton", {0, 30, 90, 25});
        place(new QPushButton(QString::fromUtf8("OK"), &w), "fitButton", {300, 30, 90, 25});
        place(new QCheckBox(QString::fromUtf8("Длинный флажок"), &w), "cutCheck", {0, 60, 40, 20});
        place(new QLabel(QString::fromUtf8("А"), &w), "left", {100, 0, 40, 20});
        place(new QLabel(QString::fromUtf8("Б"), &w), "right", {120, 5, 40, 20});
        place(new QGroupBox(QString::fromUtf8("ОЧЕНЬ ДЛИННЫЙ ЗАГОЛОВОК"), &w), "cutGroup", {0, 100, 60, 50});
        auto* tabs = new QTabBar(&w);
        for (const char* t : {"Первая вкладка", "Вторая вкладка", "Третья вкладка"}) tabs->addTab(QString::fromUtf8(t));
        place(tabs, "cutTabs", {150, 100, 120, 30});
        place(new QLabel("x", &w), "outside", {380, 220, 50, 30});
        auto* shown = new QLineEdit(QString::fromUtf8("12 позиций с минусами"), &w);
        shown->setReadOnly(true);
        place(shown, "cutEdit", {200, 60, 60, 24});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Checker c;
        c.Walk(&w);
        const QString all = c.problems.join("\n");
        for (const char* name :
             {"cutLabel", "cutButton", "cutCheck", "left", "cutGroup", "cutTabs", "outside", "cutEdit"})
            QVERIFY2(all.contains(QLatin1String(name)), qPrintable(QString(name) + " not found in:\n" + all));
        for (const char* name : {"fitLabel", "fitButton"})
            QVERIFY2(!all.contains(QLatin1String(name)), qPrintable(all));
    }

    void everyScreenAndDialogShowsItsCaptionsWhole() {
        test::TempDataRoot root;
        std::string out;
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + root.Path() + "'", &out), 0);
        TProgramState st;
        test::FakeMessenger msg;
        msg.DefaultAnswer = 2;  // every question "Нет": nothing is changed by looking
        SystemClock clock;
        QStringList problems;
        QStringList seen;
        {
            TfmWork work(st, msg);
            app::TStartUp su(st, msg, clock);
            su.RunSelfUpdate = NoUpdateServer;
            su.ShowSplash = false;
            su.RunChooser = [&](TfmGetOrg& d) {
                d.findChild<QSpinBox*>("edt1")->setValue(YearOf(clock.Now()));
                d.findChild<QPushButton*>("btn_Ok")->click();
                return d.result();
            };
            QVERIFY(su.FormCreate(work));
            work.setFixedSize(1280, 800);
            work.show();
            QVERIFY(QTest::qWaitForWindowExposed(&work));

            // Every screen of the navigation, in the order of the column.
            for (TNavButton* b : work.findChildren<TNavButton*>()) {
                if (b->isHidden() || !b->isEnabled()) continue;
                if (b->objectName() == QLatin1String("sb_Admin")) msg.Inputs = {kDefaultAdminPassword};
                msg.DefaultAnswer = b->objectName() == QLatin1String("sb_Admin") ? 1 : 2;
                QMetaObject::invokeMethod(&work, (b->objectName() + "Click").toLatin1().constData());
                msg.DefaultAnswer = 2;
                QWidget* screen = work.Screen(b->objectName());
                if (!screen) continue;
                // The group of the button opens, as a user would see it.
                for (QWidget* p = b->parentWidget(); p; p = p->parentWidget())
                    if (p->property("tag").isValid()) {
                        const int tag = p->property("tag").toInt();
                        const char* expand[] = {"", "JvRoll_DeclExpand", "JvRoll_ViewExpand", "JvRoll_EGAISExpand",
                                                "JvRoll_SetExpand"};
                        if (tag >= 1 && tag <= 4) QMetaObject::invokeMethod(&work, expand[tag]);
                    }
                QVERIFY2(work.CurrentScreen() == screen, qPrintable(b->objectName()));
                const QString name = screen->objectName().isEmpty() ? b->objectName() : screen->objectName();
                seen << name;
                // Screens that build their tables on a press show them built.
                if (auto* fill = screen->findChild<QPushButton*>(FillButton(name)); fill && fill->isEnabled())
                    fill->click();
                problems << Look(&work, name);
                // Each page of the screen's notebooks, as a click on its tab shows it.
                for (QTabWidget* tabs : screen->findChildren<QTabWidget*>()) {
                    if (!tabs->isVisible()) continue;
                    const int first = tabs->currentIndex();
                    for (int i = 0; i < tabs->count(); ++i) {
                        if (i == first) continue;
                        tabs->setCurrentIndex(i);
                        problems << Look(&work, QString("%1_%2").arg(name, tabs->widget(i)->objectName()));
                    }
                    tabs->setCurrentIndex(first);
                }
            }
            QVERIFY2(seen.contains("fmMain"), "the dashboard is reachable");
            QVERIFY2(seen.contains("fmOrg"), "the organisation card is reachable");
            QVERIFY2(seen.contains("fmSetting"), "the settings screen is reachable");
            QVERIFY2(seen.contains("fmAdmim"), "the administration screen is reachable");

            auto* editor = qobject_cast<TfmMove*>(work.Screen("sb_MoveProduction"));
            QVERIFY2(editor, "the register editor is reachable");
            TIniProcOstStore procOst(OrgIniFile(st.CurOrg.Inn));
            MemoryOrgSettings journalMarks;
            TStatPrices statPrices(OrgIniFile(st.CurOrg.Inn));
            QtFileDialogs toolsDialogs(&work);
            QtDesktop toolsDesktop;
            // Dialogs the screens open, with nothing of the user's in them.
            std::vector<std::pair<QString, std::function<QDialog*()>>> dialogs = {
                {"fmSelPeriod", [&]() -> QDialog* { return new TfmSelPeriod(st, clock, &work); }},
                {"fmEditAdres", [&]() -> QDialog* { return new TfmEditAdres(&work); }},
                {"AboutBox", [&]() -> QDialog* { return new TAboutBox(&work); }},
                {"fmGetOrg", [&]() -> QDialog* { return new TfmGetOrg(st, msg, clock, su.Picker, &work); }},
                {"fmNewOrg",
                 [&]() -> QDialog* { return new TfmNewOrg(st, msg, clock, su.Picker, std::string(), &work); }},
                {"fmMoving",
                 [&]() -> QDialog* {
                     auto* d = new TfmMoving(st, &work);
                     d->Prepare(st.SelKpp.str());
                     return d;
                 }},
                {"fmAllOst", [&]() -> QDialog* { return new TfmAllOst(st, &work); }},
                {"fmErrXML",
                 [&]() -> QDialog* {
                     auto* d = new TfmErrXML(st, msg, &work);
                     TStringList lines;
                     lines.Add("строка 7 КПП ПОСТАВЩИКА не может быть пустым");
                     lines.Add("строка 12 Не правильный ИНН ПРОИЗВОДИТЕЛЯ (чек-сумма)");
                     d->SetLines(lines);
                     return d;
                 }},
                {"fmInfo", [&]() -> QDialog* { return new TfmInfo(kAskDbTools, &work); }},
                {"fmBD",
                 [&]() -> QDialog* { return new TfmBD(st, msg, clock, toolsDialogs, toolsDesktop, &work); }},
                {"fmCorOst",
                 [&]() -> QDialog* {
                     return new TfmCorOst(st, *MainConnection(st).Get(), *RefConnection(st).Get(), msg, &work);
                 }},
                {"fmAutoRash", [&]() -> QDialog* { return new TfmAutoRash(st, editor->Editor(), &work); }},
                {"fmAddOst",
                 [&]() -> QDialog* {
                     auto* d = new TfmAddOst(&work);
                     d->LoadAddOstGrid(editor->Editor().CurrentMovements());
                     return d;
                 }},
                {"fmSelAllKPP", [&]() -> QDialog* { return new TfmSelAllKPP(st, journalMarks, &work); }},
                {"fmCena", [&]() -> QDialog* { return new TfmCena(statPrices, msg, &work); }},
                {"fmProcent",
                 [&]() -> QDialog* {
                     return new TfmProcent(st, procOst, [&] { return editor->Editor().CurrentMovements(); }, &work);
                 }},
                {"fmImportRefDBF",
                 [&]() -> QDialog* {
                     // A supplier's file with one product the demo lacks and one marked fault.
                     const std::string file = root / "products.dbf";
                     test::WriteRawDbf(file,
                                       {{"EAN13", 'C', 13}, {"PRODNAME", 'C', 60}, {"ALCVOL", 'C', 10},
                                        {"CAPACITY", 'C', 10}, {"MANUFNAME", 'C', 60}, {"MANUFINN", 'C', 12},
                                        {"MANUFKPP", 'C', 9}, {"MANUFADDR", 'C', 60}, {"VAP", 'C', 3}},
                                       {{"4600000099990", "Водка «Северная» 0,5 л", "40", "", "ООО Ликёрный завод",
                                         "5900000002", "590001001", "Пермь", "200"}});
                     auto* d = new TfmImportRefDBF(st, msg, &work);
                     d->FileName = file;
                     return d;
                 }},
            };
            for (auto& [name, make] : dialogs) {
                std::unique_ptr<QDialog> d(make());
                d->setModal(false);
                d->show();
                QVERIFY(QTest::qWaitForWindowExposed(d.get()));
                problems << Look(d.get(), name);
                seen << name;
                d->hide();
            }
            {
                TfmProgress& p = static_cast<TfmProgress&>(work.ProgressWindow());
                p.Show("Подождите немного....");
                problems << Look(&p, "fmProgress");
                p.Hide();
            }
            // The message dialog with the longest texts the dashboard shows, in each kind.
            const std::pair<const char*, int> messages[] = {
                {"Ошибка подключения к серверу.\n\rОбратитесь в службу поддержки или попробуйте зайти позже.", mkError},
                {"Текущий год будет изменен.\n\rПродолжить?", mkConfirm},
                {"Пароль администратора", mkInput},
                {"Загружено два файла декларации", mkInfo},
                {"Файл удаленного помощника на рабочем столе не найден, скачать файл?", mkWarning},
            };
            TfmShowInf info(&work);
            for (const auto& [text, kind] : messages) {
                info.Prepare(QString::fromUtf8(text), kind);
                info.setModal(false);
                info.show();
                QVERIFY(QTest::qWaitForWindowExposed(&info));
                problems << Look(&info, QString("fmShowInf_%1").arg(kind));
                info.hide();
            }
        }
        qInfo("screens: %s", qPrintable(ScreensDir()));
        qInfo("shown: %s", qPrintable(seen.join(", ")));
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join("\n")));
    }
};

QTEST_MAIN(ScreensTest)
#include "ScreensTest.moc"
