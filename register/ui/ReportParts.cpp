/*
 * Small building blocks for the report screens: conversion between TDateTime and Qt dates,
 * ready-made widgets, the quarter list, and filtering and sorting of a grid view. They keep no
 * state of their own; the sort direction is remembered in properties of the view itself.
 */
#include "register/ui/ReportParts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "register/ReportGrids.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
// Day 0 of TDateTime, so the value 2 is 01.01.1900.
const QDate kDayZero(1899, 12, 30);
}

// The cast drops the time of day: 2.75 also gives 01.01.1900.
QDate ToQDate(TDateTime d) { return kDayZero.addDays(static_cast<qint64>(d)); }
// Gives midnight of the day. An invalid date becomes 0, since daysTo returns 0 for it.
TDateTime FromQDate(const QDate& d) { return static_cast<TDateTime>(kDayZero.daysTo(d)); }

QDateEdit* MakeDatePicker(QWidget* parent, const char* name) {
    auto* e = new QDateEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setCalendarPopup(true);
    e->setMinimumWidth(110);
    return e;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, bool bold) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

QWidget* AddTabPage(QTabWidget* tabs, const char* name, const char* caption, QWidget* content) {
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    content->setParent(page);
    lay->addWidget(content);
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

void FillQuarterCombo(QComboBox* combo, const TProgramState& st) {
    // Clearing, filling and selecting would each be able to signal a quarter change to the screen;
    // the block lasts until the function returns.
    const QSignalBlocker block(combo);
    combo->clear();
    if (st.SLKvart)
        for (const auto& item : *st.SLKvart) combo->addItem(Q(item.Text));
    int i = st.IndexKvart;
    // IndexKvart may not fit the list just filled, in which case the position is looked up from
    // the working quarter.
    if (i < 0 || i >= combo->count()) i = IndexOfWorkingQuarter(st);
    combo->setCurrentIndex(i);
}

bool QuarterOfCaption(const QString& caption, int& kvart, int& year) {
    return ParseQuarterCaption(caption.toStdString(), kvart, year);
}

void FilterByCurrentValue(TGridView* view) {
    if (!view) return;
    TextGrid* g = view->Grid();
    const int col = view->CurrentCol(), row = view->CurrentRow();
    if (col < 0 || !g->IsDataRow(row)) return;
    // The old filter is off while the column's text is replaced, and the grid is updated as one
    // step. Only this column's filter text is set here.
    g->BeginUpdate();
    g->SetFilterActive(false);
    g->SetFilter(col, g->Cell(col, row));
    g->SetFilterActive(true);
    g->ApplyFilter();
    g->EndUpdate();
}

void SortOnHeaderClick(TGridView* view) {
    // With the view as context, the connection ends when the view is destroyed.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, view, [view](int section) {
        const int col = view->GridModel()->RealCol(section);
        if (col < 0 || view->Grid()->OffersFilter(col)) return;
        // Clicks on column 3 sort ascending, descending, then ascending again. Before the first
        // click "sortCol" reads as 0, which equals column 0, but "sortAsc" reads as false, so that
        // column starts ascending too.
        const bool again = view->property("sortCol").toInt() == col && view->property("sortAsc").toBool();
        SortGridRows(*view->Grid(), col, !again);
        view->setProperty("sortCol", col);
        view->setProperty("sortAsc", !again);
    });
}

} // namespace dh::ui
