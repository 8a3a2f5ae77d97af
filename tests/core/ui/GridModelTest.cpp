#include "tests/support/QtTestMain.h"
#include <QAbstractItemModelTester>
#include <QAction>
#include <QMenu>
#include <QtTest>

#include "core/TextGrid.h"
#include "core/ui/Colors.h"
#include "core/ui/GridHeader.h"
#include "core/ui/GridModel.h"
#include "core/ui/GridView.h"

using namespace dh;
using namespace dh::ui;

namespace {

void Fill(TextGrid& g) {
    g.SetColCount(4);
    g.SetRowCount(1);
    g.SetHeaders({"№", "КПП", "Кол-во", "PK"});
    g.SetFooter(true);
    g.SetAutoNumber(true);
    g.SetFooterSums({2});
    const char* rows[][3] = {{"770101001", "1", "10"}, {"770101002", "-2", "11"}, {"770101001", "3", "12"}};
    for (auto& r : rows) {
        int at = g.AddRow();
        for (int c = 0; c < 3; ++c) g.SetCell(c + 1, at, r[c]);
    }
}

QStringList Column(const QAbstractItemModel& m, int col) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, col).data().toString();
    return out;
}

} // namespace

class GridModelTest : public QObject {
    Q_OBJECT
private slots:
    void colorsConvertFromStoredOrder() {
        QCOMPARE(FromTColor(16056309), QColor(0xF5, 0xFF, 0xF4));
        QCOMPARE(FromTColor(0x00CACAFF), QColor(0xFF, 0xCA, 0xCA));
        QCOMPARE(FromTColor(clYellow), QColor(Qt::yellow));
        QVERIFY(!FromTColor(clNone).isValid());
        QPalette pal;
        pal.setColor(QPalette::WindowText, QColor(1, 2, 3));
        QCOMPARE(FromTColor(clWindowText, pal), QColor(1, 2, 3));
        QCOMPARE(ToTColor(QColor(0xFF, 0xCA, 0xCA)), 0x00CACAFF);
    }

    void modelPassesTheTesterThroughChanges() {
        TextGrid g;
        Fill(g);
        TGridModel m(&g);
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.SetCell(2, 1, "5");
        g.HideColumn(1);
        g.SetFilter(2, "<0");
        g.SetFilterActive(true);
        g.AddRow();
        g.BeginUpdate();
        g.RemoveRows(1, 2);
        g.UnhideAllColumns();
        g.EndUpdate();
        g.SetFilterActive(false);
        g.ClearRows();
        QCOMPARE(m.rowCount(), 1);  // the footer alone
    }

    void modelShowsDisplayedRowsAndVisibleColumns() {
        TextGrid g;
        Fill(g);
        TGridModel m(&g);
        QCOMPARE(m.columnCount(), 4);
        QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("КПП"));
        QCOMPARE(Column(m, 0), (QStringList{"1", "2", "3", "3"}));  // footer counts rows
        QCOMPARE(Column(m, 2), (QStringList{"1", "-2", "3", "2,00000"}));

        g.HideColumn(1);
        QCOMPARE(m.columnCount(), 3);
        QCOMPARE(m.RealCol(1), 2);
        g.SetFilter(1, "770101001");  // hidden, still filters
        g.SetFilterActive(true);
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.RealRow(1), 3);
        QCOMPARE(m.RealRow(2), g.FooterRow());
        QVERIFY(m.IsFooter(m.index(2, 0)));
        QCOMPARE(Column(m, 0), (QStringList{"1", "2", "2"}));
        QVERIFY(!m.IndexOf(2, 2).isValid());  // filtered out
        QCOMPARE(m.IndexOf(2, 3), m.index(1, 1));

        // The footer stays the last model row after a row is added.
        int added = g.AddRow();
        QCOMPARE(m.RealRow(m.rowCount() - 1), g.FooterRow());
        QCOMPARE(m.RealRow(m.rowCount() - 2), added);
    }

    void modelColoursAndEditsFollowTheGrid() {
        TextGrid g;
        Fill(g);
        TGridModel m(&g);
        g.SetCellColor(2, 1, clRed, clWhite);
        g.SetRowColor(2, clChangedRow);
        g.SetRowEnabled(3, false);
        QCOMPARE(m.index(0, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(m.index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
        QCOMPARE(m.index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xD6, 0xE9, 0xD6));
        QVERIFY(!m.index(0, 1).data(Qt::BackgroundRole).isValid());
        QCOMPARE(m.flags(m.index(2, 1)), Qt::NoItemFlags);

        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        QVERIFY(!m.setData(m.index(0, 1), "x"));  // nothing editable by default
        m.CanEditCell = [](int col, int) { return col == 1; };
        QVERIFY(m.setData(m.index(0, 1), "770101009"));
        QCOMPARE(g.Cell(1, 1), "770101009");
        QVERIFY(!m.setData(m.index(0, 2), "7"));
        QVERIFY(!m.setData(m.index(3, 1), "footer"));  // the footer is not data
        QVERIFY(changed.count() >= 1);

        std::string seen;
        m.CellEdited = [&](int, int, const std::string& t) { seen = t; return false; };
        QVERIFY(!m.setData(m.index(1, 1), "typed"));
        QCOMPARE(seen, "typed");
        QCOMPARE(g.Cell(1, 2), "770101002");

        g.AddCheckBox(0, 1, false);
        QVERIFY(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(g.IsChecked(0, 1));
    }

    void viewFiltersThroughHeaderDropDowns() {
        TextGrid g;
        Fill(g);
        g.SetFilterColumns({1});
        g.SetFilterList(2, {TextGrid::kClearFilter, "Минусы"});
        TGridView v(&g);
        QCOMPARE(v.FilterEntries(1), (QStringList{QString::fromUtf8("Очистить"), "770101001", "770101002"}));
        QVERIFY(v.FilterEntries(3).isEmpty());

        QMenu* menu = v.PopupFilter(1);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 3);
        menu->actions().at(2)->trigger();
        QVERIFY(g.FilterActive());
        QCOMPARE(v.model()->rowCount(), 2);
        QCOMPARE(v.GridModel()->RealRow(0), 2);
        menu->close();

        v.ChooseFilter(1, QString::fromUtf8("Очистить"));
        QCOMPARE(v.model()->rowCount(), 4);

        // A screen decides what its own entries mean.
        v.FilterSelect = [&](int col, const std::string& value) {
            if (value != "Минусы") return false;
            g.SetFilter(col, "<0");
            return true;
        };
        v.ChooseFilter(2, QString::fromUtf8("Минусы"));
        QCOMPARE(v.model()->rowCount(), 2);
        v.FocusCell(2, 2);
        QCOMPARE(v.CurrentRow(), 2);
        QCOMPARE(v.CurrentCol(), 2);
    }

    // A view that is laid out when shown gets, once shown, the spans and widths a view laid
    // out at every refill has; while hidden it keeps the old ones. Refilled while shown, it
    // is laid out at once.
    void viewLaidOutWhenShownMatchesOneLaidOutAtOnce() {
        auto refill = [](TextGrid& g, const std::string& name) {
            g.BeginUpdate();
            g.Clear();
            Fill(g);
            g.SetCell(1, 1, name);
            g.MergeCells(2, 2, 2, 1);
            g.EndUpdate();
        };
        auto layoutOf = [](const TGridView& v) {
            QList<int> out;
            for (int s = 0; s < v.model()->columnCount(); ++s) out << v.columnWidth(s);
            out << v.columnSpan(1, 2);
            return out;
        };
        const std::string longName = "Общество с ограниченной ответственностью «Длинное имя»";
        TextGrid atOnce, whenShown;
        Fill(atOnce);
        Fill(whenShown);
        TGridView a(&atOnce), w(&whenShown);
        w.SetLayoutWhenShown(true);
        const QList<int> before = layoutOf(w);
        QCOMPARE(before, layoutOf(a));

        refill(atOnce, longName);
        refill(whenShown, longName);
        QVERIFY(layoutOf(a) != before);
        QCOMPARE(layoutOf(w), before);  // hidden: not laid out yet
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(layoutOf(w), layoutOf(a));

        // Shown, a refill lays the view out at once.
        const std::string longer = longName + " и ещё длиннее, чтобы колонка стала шире";
        refill(atOnce, longer);
        refill(whenShown, longer);
        QCOMPARE(layoutOf(w), layoutOf(a));
        QVERIFY(w.columnWidth(1) > before[1]);
    }

    void viewDrawsMergedCellsBoldRowsAlignmentAndHints() {
        // Two header rows: "Группа" over columns 1..3, "№" over both rows; data rows with a
        // group caption over columns 1..3 and a tall cell over two rows.
        TextGrid g(5, 7, 1, 2);
        g.SetCell(0, 0, "№");
        g.SetCell(1, 0, "Группа");
        for (int c = 1; c <= 4; ++c) g.SetCell(c, 1, "Колонка " + std::to_string(c));
        g.MergeCells(0, 0, 1, 2);
        g.MergeCells(1, 0, 3, 1);
        g.SetCell(1, 2, "Дата 01.02.2026 Накладная Н-1");
        g.MergeCells(1, 2, 3, 1);
        g.SetAlignment(1, 2, CellAlign::Right);
        g.SetRowBold(2, true);
        g.SetCell(4, 3, "высокая");
        g.MergeCells(4, 3, 1, 2);
        g.SetCell(2, 5, "Водка \"Пшеничная\" 40% объем 0,5");
        g.SetCellHints(true);
        TGridView v(&g);
        v.resize(600, 300);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));

        QCOMPARE(v.columnSpan(0, 1), 3);
        QCOMPARE(v.rowSpan(0, 1), 1);
        QCOMPARE(v.rowSpan(1, 4), 2);
        QCOMPARE(v.columnSpan(3, 2), 1);
        const QModelIndex caption = v.model()->index(0, 1);
        QVERIFY(caption.data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!v.model()->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(caption.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(v.model()->index(3, 2).data(Qt::ToolTipRole).toString(),
                 QString::fromUtf8("Водка \"Пшеничная\" 40% объем 0,5"));
        QVERIFY(v.model()->index(3, 3).data(Qt::ToolTipRole).isNull());

        // The header draws "Группа" once over its three columns and "№" over both bands.
        auto* header = qobject_cast<TGridHeader*>(v.horizontalHeader());
        QVERIFY(header);
        int groups = 0;
        for (const TGridHeader::Cell& c : header->Cells()) {
            if (c.Text == QString::fromUtf8("Группа")) {
                ++groups;
                QCOMPARE(c.Rect.width(), v.columnWidth(1) + v.columnWidth(2) + v.columnWidth(3));
            }
            if (c.Text == QString::fromUtf8("№")) QCOMPARE(c.Rect.height(), header->height());
        }
        QCOMPARE(groups, 1);
        // Scrolled partly out of view, the group keeps its caption over the part in view.
        v.resize(v.columnWidth(0) + v.columnWidth(1) + 40, 300);
        QCoreApplication::processEvents();
        groups = 0;
        for (const TGridHeader::Cell& c : header->Cells())
            if (c.Text == QString::fromUtf8("Группа")) {
                ++groups;
                QVERIFY(c.Rect.right() >= header->viewport()->width());
                QVERIFY(header->PaintRect(c).right() < header->viewport()->width());
                QCOMPARE(header->PaintRect(c).left(), header->TextRect(c).left());
            }
        QCOMPARE(groups, 1);

        // A hidden column narrows the span; a filtered-out row takes its span along.
        g.HideColumn(2);
        QCOMPARE(v.columnSpan(0, 1), 2);
        QCOMPARE(v.rowSpan(1, 3), 2);
        g.SetFilter(4, "=высокая");  // the group row and the tall cell's second row go
        g.SetFilterActive(true);
        g.ApplyFilter();
        QCOMPARE(v.model()->rowCount(), 1);
        QCOMPARE(v.columnSpan(0, 1), 1);
        QCOMPARE(v.rowSpan(0, 3), 1);
        g.ClearFilters();
        g.ApplyFilter();
        QCOMPARE(v.columnSpan(0, 1), 2);
        QCOMPARE(v.rowSpan(1, 3), 2);
    }

    // Widths given together lay the header out as widths set one by one do: the same
    // caption cells, band heights and header height, with a section moved into a group, a
    // column hidden and captions that wrap more as their columns narrow.
    void widthsGivenTogetherLayTheHeaderOutAsWidthsSetOneByOne() {
        auto make = [](TextGrid& g) {
            g.SetCell(0, 0, "№");
            g.MergeCells(0, 0, 1, 2);
            g.SetCell(1, 0, "Сведения о поставщике продукции");
            g.MergeCells(1, 0, 3, 1);
            g.SetCell(4, 0, "Объём поставленной продукции");
            g.MergeCells(4, 0, 3, 1);
            const char* captions[] = {"Наименование организации", "ИНН", "КПП", "Дата накладной",
                                      "Номер накладной", "Объём в декалитрах"};
            for (int c = 1; c <= 6; ++c) g.SetCell(c, 1, captions[c - 1]);
            g.SetCell(1, 2, "ООО Ромашка");
            g.SetCell(6, 3, "12,5");
            g.HideColumn(2);
        };
        TextGrid ga(7, 4, 1, 2), gb(7, 4, 1, 2);
        make(ga);
        make(gb);
        TGridView one(&ga), together(&gb);
        for (TGridView* v : {&one, &together}) {
            v->horizontalHeader()->moveSection(4, 1);  // "Номер накладной" before the supplier's group
            v->resize(900, 300);
            v->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&together));
        auto* a = qobject_cast<TGridHeader*>(one.horizontalHeader());
        auto* b = qobject_cast<TGridHeader*>(together.horizontalHeader());
        QVERIFY(a && b);
        const int sections = b->count();
        QCOMPARE(sections, 6);
        auto cells = [](const TGridHeader& h) {
            QStringList out;
            for (const TGridHeader::Cell& c : h.Cells())
                out << QStringLiteral("%1 %2 %3 %4,%5 %6x%7")
                           .arg(c.Text)
                           .arg(c.Col)
                           .arg(c.Row)
                           .arg(c.Rect.x())
                           .arg(c.Rect.y())
                           .arg(c.Rect.width())
                           .arg(c.Rect.height());
            return out;
        };
        const std::vector<std::vector<int>> tables = {
            {30, 40, 45, 50, 35, 40},         // narrow: the captions wrap onto several lines
            {200, 150, 220, 180, 160, 240},   // wide: each caption on one line
            {30, 300, 40, 45, 260, 35, 500},  // one width more than there are sections
        };
        int narrowHeight = 0, wideHeight = 0;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const std::vector<int>& w = tables[t];
            for (int s = 0; s < sections; ++s) one.setColumnWidth(s, w[static_cast<std::size_t>(s)]);
            b->ResizeSections(w);
            QCoreApplication::processEvents();
            for (int s = 0; s < sections; ++s) QCOMPARE(together.columnWidth(s), w[static_cast<std::size_t>(s)]);
            QCOMPARE(cells(*b), cells(*a));
            QCOMPARE(b->sizeHint(), a->sizeHint());
            QCOMPARE(b->height(), a->height());
            QCOMPARE(together.viewport()->geometry(), one.viewport()->geometry());
            if (t == 0) narrowHeight = b->height();
            if (t == 1) wideHeight = b->height();
        }
        QVERIFY(narrowHeight > wideHeight);
        // The group's caption runs from the first to the last of its sections in view.
        const QStringList drawn = cells(*b);
        QCOMPARE(drawn.filter(QString::fromUtf8("Сведения о поставщике продукции")).size(), 1);
        QCOMPARE(drawn.filter(QString::fromUtf8("Объём поставленной продукции")).size(), 1);
    }

    // Each column is as wide as the widest text the model shows in it, in the font the
    // model gives its cell: automatic row numbers, footer sums, bold rows, a hidden column
    // and rows filtered out included, measured alone and with widths shared by views.
    void contentWidthsFollowWhatTheModelShows() {
        TextGrid g;
        Fill(g);
        g.SetHeaders({"", "", "", ""});
        for (int i = 0; i < 12; ++i) {
            const int at = g.AddRow();
            g.SetCell(1, at, i % 2 ? "770101001" : "Обособленное подразделение " + std::to_string(i));
            g.SetCell(2, at, std::to_string(1000000 * i));
            g.SetCell(3, at, i % 3 ? "" : "Ромашка");
            if (i % 4 == 0) g.SetRowBold(at, true);
        }
        TGridModel m(&g);
        QTableView v;
        v.setModel(&m);
        const int pad = 2 * (v.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &v) + 1) + 6;
        auto expected = [&] {
            std::vector<int> out;
            for (int s = 0; s < m.columnCount(); ++s) {
                int need = 10;  // an empty caption
                for (int r = 0; r < m.rowCount(); ++r) {
                    const QModelIndex i = m.index(r, s);
                    const QString text = i.data().toString();
                    if (text.isEmpty()) continue;
                    const QVariant f = i.data(Qt::FontRole);
                    const QFontMetrics fm(f.isValid() ? f.value<QFont>() : v.font());
                    need = std::max(need, fm.horizontalAdvance(text) + pad);
                }
                out.push_back(std::min(need, 640));
            }
            return out;
        };
        TextWidths shared;
        auto check = [&](const char* what) {
            const std::vector<int> want = expected();
            QVERIFY2(ContentWidths(v, m) == want, what);
            QVERIFY2(ContentWidths(v, m, shared) == want, what);
        };
        check("all rows");
        g.HideColumn(1);
        check("a column hidden");
        g.SetFilter(3, "=Ромашка");
        g.SetFilterActive(true);
        g.ApplyFilter();
        QVERIFY(m.rowCount() < g.DataRowCount());
        check("rows filtered out");
    }

    // Texts measured once for several views give each view the widths it measures alone,
    // whatever the views' fonts and the rows drawn in bold.
    void widthsMeasuredOnceForSeveralViewsAreEachViewsOwn() {
        TextGrid a, b;
        Fill(a);
        Fill(b);
        a.SetCell(1, 2, "Пивзавод Очень Длинное Наименование");
        a.SetRowBold(2, true);
        b.SetCell(1, 1, "Пивзавод Очень Длинное Наименование");
        b.SetRowBold(3, true);
        b.SetHeaders({"Номер по порядку", "КПП", "Кол-во", "PK"});
        TGridModel ma(&a), mb(&b);
        QTableView va, vb;
        va.setModel(&ma);
        vb.setModel(&mb);
        QFont big = vb.font();
        big.setPointSize(big.pointSize() + 6);
        vb.setFont(big);
        const std::vector<int> aloneA = ContentWidths(va, ma), aloneB = ContentWidths(vb, mb);
        QVERIFY(aloneB[1] > aloneA[1]);
        TextWidths measured;
        QCOMPARE(ContentWidths(va, ma, measured), aloneA);
        QCOMPARE(ContentWidths(vb, mb, measured), aloneB);
        QCOMPARE(ContentWidths(va, ma, measured), aloneA);
    }
};

DH_QTEST_MAIN(GridModelTest)
#include "GridModelTest.moc"
