// A look at every screen: the main window starts on the demo organisation (offscreen,
// 1366x768, the application font, its data down a long path), every screen the navigation
// reaches and every dialog they open is shown and grabbed into <build>/screens/<objectName>.png,
// and the test fails when a visible caption, grid header, grid cell, chosen drop-down entry
// or dialog title is cut (its text wider or taller than its space), a widget sticks out
// of its parent, two visible siblings overlap, a window lies partly off the screen, a grid
// opens scrolled to the right or shows pieces of earlier captions in its header after a
// horizontal scroll, or the main window changes its width from one screen to the next.
// The main window is looked at in the size the program gives it at start. A new screen
// joins by being reachable from the navigation.
#include "tests/support/QtTestMain.h"
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QStyleOptionComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "app/StartUp.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ui/AppSetup.h"
#include "core/ui/GridHeader.h"
#include "core/ui/GridView.h"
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
#include "transfer/ui/dfmJournal.h"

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

    // The captions of a grid's header, each within its cell; sections scrolled partly
    // out of view are not cut.
    void Header(const QHeaderView* h) {
        if (!h->isVisible() || !h->model()) return;
        const int right = h->viewport()->width();
        if (auto* gh = qobject_cast<const TGridHeader*>(h)) {
            for (const TGridHeader::Cell& c : gh->Cells()) {
                if (c.Text.isEmpty() || c.Rect.left() < 0 || c.Rect.right() >= right) continue;
                const QRect room = gh->TextRect(c);
                const QRect need = gh->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                                  TGridHeader::TextFlags(), c.Text);
                if (need.width() > room.width() || need.height() > room.height())
                    Add(h, QString("header \"%1\" needs %2x%3 px, has %4x%5")
                               .arg(c.Text)
                               .arg(need.width())
                               .arg(need.height())
                               .arg(room.width())
                               .arg(room.height()));
            }
            return;
        }
        for (int s = 0; s < h->count(); ++s) {
            if (h->isSectionHidden(s)) continue;
            const int x = h->sectionViewportPosition(s);
            if (x < 0 || x + h->sectionSize(s) > right) continue;
            const QString text = h->model()->headerData(s, h->orientation()).toString();
            if (text.isEmpty()) continue;
            const QRect need = h->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, text);
            if (need.width() + 8 > h->sectionSize(s) || need.height() > h->height())
                Add(h, QString("header \"%1\" needs %2 px, has %3").arg(text).arg(need.width() + 8).arg(h->sectionSize(s)));
        }
    }

    // What a header shows after a horizontal scroll must be what it paints afresh: a
    // caption placed anew for the offset, over pixels the scroll only moved, leaves pieces
    // of itself behind. The grid is scrolled back where it was.
    void ScrolledHeader(QTableView* v) {
        QHeaderView* h = v->horizontalHeader();
        QScrollBar* bar = v->horizontalScrollBar();
        if (!h->isVisible() || bar->maximum() <= 0 || !h->window()->windowHandle()) return;
        const int was = bar->value();
        for (const int to : {bar->maximum() / 2, bar->maximum() / 2 + std::max(1, bar->singleStep()) * 3}) {
            bar->setValue(std::min(to, bar->maximum()));
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            QWidget* port = h->viewport();
            const QPoint at = port->mapTo(port->window(), QPoint(0, 0));
            const QPixmap grabbed =
                port->screen()->grabWindow(port->window()->winId(), at.x(), at.y(), port->width(), port->height());
            const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
            const QImage fresh = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (!shown.isNull() && shown.size() == fresh.size() && shown != fresh) {
                Add(v, QString("header shows pieces of earlier captions after a scroll to %1").arg(bar->value()));
                break;
            }
        }
        bar->setValue(was);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // A window lies whole on its screen.
    void OnScreen(const QWidget* window) {
        const QScreen* screen = window->screen();
        if (!screen) return;
        const QRect room = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (!room.contains(frame))
            Add(window, QString("lies outside the screen (%1,%2 %3x%4 on %5x%6)")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(room.width())
                            .arg(room.height()));
    }

    // The cells in view: each text whole within its cell (a merged cell's whole width).
    void Cells(const QTableView* v) {
        const QAbstractItemModel* m = v->model();
        if (!m || m->rowCount() == 0) return;
        Header(v->horizontalHeader());
        const int first = std::max(0, v->rowAt(0));
        int last = v->rowAt(v->viewport()->height() - 1);
        if (last < 0) last = m->rowCount() - 1;
        const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                if (v->isColumnHidden(c) || v->isRowHidden(r)) continue;
                const QModelIndex i = m->index(r, c);
                const QString text = i.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || text.contains(QLatin1Char('\n'))) continue;
                const QRect rect = v->visualRect(i);
                if (rect.left() < 0 || rect.right() >= v->viewport()->width()) continue;
                const QVariant f = i.data(Qt::FontRole);
                const QFontMetrics fm(f.isValid() ? f.value<QFont>() : v->font());
                int have = rect.width() - 2 * margin;
                if (i.data(Qt::CheckStateRole).isValid())
                    have -= v->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, v) + margin;
                if (!i.data(Qt::DecorationRole).isNull()) have -= v->iconSize().width() + margin;
                const int need = fm.horizontalAdvance(text);
                if (need > have)
                    Add(v, QString("cell %1,%2 \"%3\" needs %4 px, has %5").arg(r).arg(c).arg(text).arg(need).arg(have));
            }
    }

    // A drop-down's chosen entry shows whole.
    void Combo(const QComboBox* cb) {
        const QString text = cb->currentText();
        if (text.isEmpty()) return;
        QStyleOptionComboBox opt;
        opt.initFrom(cb);
        opt.editable = cb->isEditable();
        opt.frame = cb->hasFrame();
        opt.currentText = text;
        opt.subControls = QStyle::SC_All;
        const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
        Caption(cb, text, cb->fontMetrics().horizontalAdvance(text) + 4, field.width());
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
            if (auto* v = qobject_cast<QTableView*>(c)) {
                Cells(v);
                // A grid first shown is at its left edge.
                const QScrollBar* bar = v->horizontalScrollBar();
                if (bar->value() > bar->minimum() && !v->property("looked").toBool())
                    Add(v, QString("opens scrolled to the right (by %1)").arg(bar->value()));
                v->setProperty("looked", true);
                ScrolledHeader(v);
            }
            if (auto* cb = qobject_cast<QComboBox*>(c)) Combo(cb);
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
    if (screen == QLatin1String("fmJournal")) return QStringLiteral("sb_print");
    if (screen == QLatin1String("fmStatistic")) return QStringLiteral("btn2");
    if (screen == QLatin1String("fmCorrect")) return QStringLiteral("btn1");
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
    c.OnScreen(window);
    // A dialog's title with the window's buttons beside it.
    if (qobject_cast<QDialog*>(window)) {
        const int need = TitleWidth(*window);
        if (need > window->width())
            c.problems << QString("%1: title \"%2\" needs %3 px, has %4")
                              .arg(name, window->windowTitle())
                              .arg(need)
                              .arg(window->width());
    }
    return c.problems;
}

// A header that keeps a caption at the left of its view but lets a scroll move what it
// drew: the caption is left behind in pieces.
class PinnedCaptionHeader : public QHeaderView {
public:
    PinnedCaptionHeader() : QHeaderView(Qt::Horizontal) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QHeaderView::paintEvent(e);
        QPainter p(viewport());
        p.drawText(QRect(0, 0, 120, height()), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("Закреплено"));
    }
};

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetupApplication(*qApp); }

    void theLookFindsCutAndOverlappingCaptions() {
        TextGrid narrow, roomy;  // outlive the views on them
        QWidget w;
        w.setObjectName("w");
        w.setFixedSize(400, 330);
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
        place(new QLabel("x", &w), "outside", {380, 310, 50, 30});
        auto* shown = new QLineEdit(QString::fromUtf8("12 позиций с минусами"), &w);
        shown->setReadOnly(true);
        place(shown, "cutEdit", {200, 60, 60, 24});
        // A grid whose first column is too narrow for its name and whose second caption
        // is one word wider than its column; one that fits; a drop-down cut short.
        for (TextGrid* g : {&narrow, &roomy}) {
            g->SetColCount(2);
            g->SetRowCount(2);
            g->SetFixedRows(1);
            g->SetCell(0, 0, "Имя");
            g->SetCell(0, 1, "Водка \"Северная\"; 40%");
            g->SetCell(1, 1, "1");
        }
        narrow.SetCell(1, 0, "Наименованиепроизводителя");
        roomy.SetCell(1, 0, "Кол-во");
        auto* cutGrid = new TGridView(&narrow, &w);
        place(cutGrid, "cutGrid", {0, 240, 140, 70});
        cutGrid->setColumnWidth(0, 40);
        cutGrid->setColumnWidth(1, 50);
        place(new TGridView(&roomy, &w), "fitGrid", {150, 240, 230, 70});
        auto* combo = new QComboBox(&w);
        combo->addItem(QString::fromUtf8("1 квартал 2026 года"));
        place(combo, "cutCombo", {280, 60, 80, 24});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Checker c;
        c.Walk(&w);
        const QString all = c.problems.join("\n");
        QVERIFY2(all.contains(QLatin1String("cutGrid: cell 0,0")), qPrintable(all));
        QVERIFY2(all.contains(QString::fromUtf8("cutGrid/dh::ui::TGridHeader: header \"Наименованиепроизводителя\"")),
                 qPrintable(all));
        for (const char* name : {"cutLabel", "cutButton", "cutCheck", "left", "cutGroup", "cutTabs", "outside",
                                 "cutEdit", "cutCombo"})
            QVERIFY2(all.contains(QLatin1String(name)), qPrintable(QString(name) + " not found in:\n" + all));
        for (const char* name : {"fitLabel", "fitButton", "fitGrid"})
            QVERIFY2(!all.contains(QLatin1String(name)), qPrintable(all));
    }

    void theLookFindsScrolledGridsAndWindowsOffTheScreen() {
        // The program's grid with a caption over many columns, which is placed over the
        // part in view as the grid scrolls: it must repaint it whole.
        TextGrid wide;
        wide.SetColCount(16);
        wide.SetRowCount(3);
        wide.SetFixedRows(2);
        wide.SetCell(0, 0, "№");
        wide.SetCell(1, 0, "Поступление продукции за квартал");
        wide.MergeCells(1, 0, 15, 1);
        for (int col = 1; col < 16; ++col) wide.SetCell(col, 1, "Столбец " + std::to_string(col));
        wide.SetCell(1, 2, "1");
        QWidget w;
        w.setObjectName("w");
        w.setFixedSize(600, 400);
        auto* pinned = new QTableWidget(2, 30, &w);
        pinned->setObjectName("pinnedGrid");
        pinned->setHorizontalHeader(new PinnedCaptionHeader);
        pinned->setGeometry(0, 0, 580, 120);
        auto* scrolled = new QTableWidget(2, 30, &w);
        scrolled->setObjectName("scrolledGrid");
        scrolled->setGeometry(0, 130, 580, 120);
        auto* own = new TGridView(&wide, &w);
        own->setObjectName("ownGrid");
        own->setGeometry(0, 260, 580, 130);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        scrolled->horizontalScrollBar()->setValue(5);
        QVERIFY(own->horizontalScrollBar()->maximum() > 0);
        Checker c;
        c.Walk(&w);
        const QString all = c.problems.join("\n");
        QVERIFY2(all.contains(QLatin1String("pinnedGrid: header shows pieces of earlier captions")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("scrolledGrid: opens scrolled to the right")), qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("ownGrid")), qPrintable(all));
        QCOMPARE(scrolled->horizontalScrollBar()->value(), 5);  // as it was found

        // A window running off the screen's right edge, and one that lies whole on it.
        const QRect room = w.screen()->availableGeometry();
        QWidget off, on;
        off.setObjectName("offScreen");
        on.setObjectName("onScreen");
        off.setGeometry(room.right() - 100, room.top() + 40, 300, 200);
        on.setGeometry(room.left() + 40, room.top() + 40, 300, 200);
        off.show();
        on.show();
        QVERIFY(QTest::qWaitForWindowExposed(&off));
        QVERIFY(QTest::qWaitForWindowExposed(&on));
        Checker windows;
        windows.OnScreen(&off);
        windows.OnScreen(&on);
        QCOMPARE(windows.problems.size(), 1);
        QVERIFY2(windows.problems.value(0).startsWith(QLatin1String("offScreen: lies outside the screen")),
                 qPrintable(windows.problems.join("\n")));
    }

    void everyScreenAndDialogShowsItsCaptionsWhole() {
        test::TempDataRoot top;
        // A data folder deep down a long path: the fields that show paths must take it.
        const std::string deep = top.Path() + "/Документы бухгалтерии/Организации и их декларации за все годы/"
                                              "Рабочая копия данных программы";
        std::filesystem::create_directories(deep);
        setenv("DRAVENHOLT_HOME", deep.c_str(), 1);
        std::string out;
        QCOMPARE(test::RunCommand(std::string(DH_DEMO_TOOL) + " '" + deep + "'", &out), 0);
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
            // In the size the program gives the window at start, as a desktop without a
            // window manager leaves it: what the first width does not hold is a fault too.
            work.show();
            QVERIFY(QTest::qWaitForWindowExposed(&work));
            const int startWidth = work.width();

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
                // The journal's division chooser is taken as it stands.
                if (auto* journal = qobject_cast<TfmJournal*>(screen))
                    journal->RunDialog = [](QDialog&) { return int(QDialog::Accepted); };
                if (auto* fill = screen->findChild<QPushButton*>(FillButton(name)); fill && fill->isEnabled())
                    fill->click();
                problems << Look(&work, name);
                if (work.width() != startWidth)
                    problems << QString("fmWork: the main window changes its width from %1 to %2 px on %3")
                                    .arg(startWidth)
                                    .arg(work.width())
                                    .arg(name);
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
                     const std::string file = deep + "/products.dbf";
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
        // The whole list, longer than a test message may be.
        QFile list(ScreensDir() + "/problems.txt");
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write((problems.join("\n") + "\n").toUtf8());
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join("\n") + "\n(all in " + list.fileName() + ")"));
    }
};

// The offscreen platform's one screen becomes the 1366x768 of a common laptop, so what
// sizes itself to its screen does so as it would there.
static int RunScreens(int argc, char** argv) {
    char config[] = "/tmp/dh-screens-XXXXXX";
    const int fd = mkstemp(config);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (fd >= 0 && (platform.isEmpty() || platform == "offscreen")) {
        const char json[] = "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": 1366, "
                            "\"height\": 768, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
        if (write(fd, json, sizeof json - 1) == static_cast<ssize_t>(sizeof json - 1))
            qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config);
    }
    if (fd >= 0) close(fd);
    int status = 0;
    {
        QApplication app(argc, argv);
        ScreensTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (fd >= 0) unlink(config);
    return status;
}

DH_QTEST_ENTRY(ScreensTest, RunScreens)

#include "ScreensTest.moc"
