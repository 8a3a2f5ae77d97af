/*
 * Shows a text grid of found rows in a maximised dialog and hands one chosen row back through the
 * CopyRow callback. The caller reaches the grid through SG_Filtr and sets Tag and CopyRow before a
 * row is chosen. A double click and the OK button both go through SG_FiltrDblClick, which calls
 * CopyRow and then accepts. Column widths are worked out again on show and on resize.
 */
#include "references/ui/dfmRezRef.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/ui/GridView.h"
#include "references/RefBooks.h"

namespace dh::ui {

TfmRezRef::TfmRezRef(QWidget* parent) : QDialog(parent) {
    setObjectName("fmRezRef");
    setWindowTitle(QString::fromUtf8("Добавление данных из справочника"));
    setWindowState(Qt::WindowMaximized);
    auto* top = new QVBoxLayout(this);
    view_ = new TGridView(&grid_, this);
    view_->setObjectName("SG_Filtr");
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    top->addWidget(view_, 1);
    auto* bottom = new QHBoxLayout;
    auto* hint = new QLabel(QString::fromUtf8("Для быстрого переноса данных - ДВОЙНОЙ КЛИК МЫШИ"), this);
    hint->setObjectName("lbHint");
    bottom->addWidget(hint);
    bottom->addStretch();
    btOK_ = new QPushButton("OK", this);
    btOK_->setObjectName("btOK");
    Button1_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button1_->setObjectName("Button1");
    bottom->addWidget(btOK_);
    bottom->addWidget(Button1_);
    top->addLayout(bottom);
    // OK takes the chosen row as a double click does; with none chosen it only closes.
    connect(btOK_, &QPushButton::clicked, this, [this] {
        const int row = view_->CurrentRow();
        if (grid_.IsDataRow(row))
            SG_FiltrDblClick(row);
        else
            accept();
    });
    connect(Button1_, &QPushButton::clicked, this, &QDialog::reject);
    connect(view_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { SG_FiltrDblClick(view_->GridModel()->RealRow(i)); });
}

// Left to Qt's parent-child deletion, view_ would be destroyed in the QWidget base destructor,
// after grid_ is already gone.
TfmRezRef::~TfmRezRef() {
    // The view reads the grid, a member: it goes first.
    delete view_;
}

// Divides the viewport width, less column 0 when that column stands in for a hidden vertical
// header, by the n columns after the fixed ones. With a 1000 pixel viewport, a 40 pixel column 0
// and n = 4, w is 240; a column needing 300 gets 300, so the total may exceed the viewport.
void TfmRezRef::SizeColumns() {
    const int n = grid_.ColCount() - grid_.FixedCols();
    if (n <= 0) return;
    const int first = view_->verticalHeader()->isVisible() ? 0 : view_->columnWidth(0);
    const int w = static_cast<int>(std::lround(double(view_->viewport()->width() - first) / n));
    // The shared width, widened where a caption or a text would be cut.
    for (int c = grid_.FixedCols(); c < grid_.ColCount(); ++c) {
        int need = view_->horizontalHeader()->sectionSizeHint(c);
        // At most 201 rows are measured, which bounds the work of each resize; a longer text
        // further down does not widen its column.
        const int last = std::min(grid_.LastDataRow(), grid_.FirstDataRow() + 200);
        for (int r = grid_.FirstDataRow(); r <= last; ++r)
            need = std::max(need, view_->fontMetrics().horizontalAdvance(QString::fromStdString(grid_.Cell(c, r))) + 12);
        grid_.SetColWidth(c, std::max(w, need));
    }
    view_->AutoSizeColumns();
}

// A row that is no data row leaves the dialog open. CopyRow may be unset, and the dialog then
// still accepts.
void TfmRezRef::SG_FiltrDblClick(int row) {
    if (!grid_.IsDataRow(row)) return;
    if (CopyRow) CopyRow(Tag, GridRowTexts(grid_, row));
    accept();
}

void TfmRezRef::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    SizeColumns();
}

// Rows put into the grid after construction are measured here, before the user sees them.
void TfmRezRef::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    SizeColumns();
}

} // namespace dh::ui

#include "moc_dfmRezRef.cpp"
