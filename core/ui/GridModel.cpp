/*
 * Translates between the positions a view uses, which count only what is displayed, and the real
 * columns and rows by which the grid is addressed. Rebuild stores the column maps and the row
 * count; cell contents, colours and flags are read from the grid at each request and never kept
 * here. Changes come back through the observer calls: GridCellChanged turns one cell into a change
 * signal, and GridReset renews the maps within a model reset. A change in which columns or rows
 * are displayed therefore needs GridReset before the positions are right again.
 */
#include "core/ui/GridModel.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>

#include "core/ui/Colors.h"

namespace dh::ui {

TGridModel::TGridModel(TextGrid* grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    grid_->SetObserver(this);
    Rebuild();
}

TGridModel::~TGridModel() {
    // Another observer may have taken this one's place, and it must stay registered. The grid is
    // still used here, so it has to outlive the model.
    if (grid_->Observer() == this) grid_->SetObserver(nullptr);
}

// With columns 0, 2 and 3 visible out of four, cols_ is {0, 2, 3} and colOf_ is {0, -1, 1, 2}. The
// row count stops at zero when the grid displays fewer rows than it has fixed.
void TGridModel::Rebuild() {
    cols_ = grid_->VisibleColumns();
    colOf_.assign(static_cast<std::size_t>(grid_->ColCount()), -1);
    for (std::size_t i = 0; i < cols_.size(); ++i) colOf_[static_cast<std::size_t>(cols_[i])] = static_cast<int>(i);
    rows_ = std::max(0, grid_->DisplayRowCount() - grid_->FixedRows());
}

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cols_.size());
}

int TGridModel::RealCol(int modelCol) const {
    return modelCol >= 0 && modelCol < static_cast<int>(cols_.size()) ? cols_[static_cast<std::size_t>(modelCol)] : -1;
}

int TGridModel::RealRow(int modelRow) const {
    if (modelRow < 0 || modelRow >= rows_) return -1;
    // Display rows count the fixed rows first: with two of them, model row 0 is display row 2.
    return grid_->RealRowIndex(modelRow + grid_->FixedRows());
}

QModelIndex TGridModel::IndexOf(int col, int row) const {
    if (col < 0 || col >= static_cast<int>(colOf_.size())) return {};
    int mc = colOf_[static_cast<std::size_t>(col)];
    int d = grid_->DisplRowIndex(row);
    // A hidden column has -1 in the map, and a display row below FixedRows belongs to the header
    // or to no row shown; neither has an index.
    if (mc < 0 || d < grid_->FixedRows()) return {};
    return index(d - grid_->FixedRows(), mc);
}

bool TGridModel::IsFooter(const QModelIndex& i) const {
    return grid_->HasFooter() && RealRow(i) == grid_->FooterRow();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    int col = RealCol(index), row = RealRow(index);
    if (col < 0 || row < 0) return {};
    const GridCell& cell = grid_->CellAt(col, row);
    const bool footer = grid_->HasFooter() && row == grid_->FooterRow();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(grid_->Cell(col, row));
    case Qt::CheckStateRole:
        if (cell.Check < 0) return {};
        return cell.Check == 1 ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
        QColor c = FromTColor(cell.Color);
        // The cell's own colour wins over the row's, and the footer's button colour comes last. An
        // invalid result leaves the choice to the view.
        if (!c.isValid()) c = FromTColor(grid_->RowColor(row));
        if (!c.isValid() && footer) c = QApplication::palette().color(QPalette::Button);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole: {
        QColor c = FromTColor(cell.FontColor);
        if (!c.isValid()) c = FromTColor(grid_->RowFontColor(row));
        return c.isValid() ? QVariant(c) : QVariant();
    }
    // The font must depend on the row alone: ContentWidths asks for it once a row, in column 0,
    // and measures the whole row with it. A bold row is tested first, so a bold footer also gets 9
    // points.
    case Qt::FontRole:
        if (grid_->RowBold(row)) {
            // Group and total rows: 9-point bold, as in the printed workbooks.
            QFont f;
            f.setPointSize(9);
            f.setBold(true);
            return f;
        }
        if (footer) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        switch (grid_->Alignment(col, row)) {
        case CellAlign::Left: return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case CellAlign::Right: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case CellAlign::Center: return QVariant(Qt::AlignCenter);
        default: return {};
        }
    case Qt::ToolTipRole: {
        const std::string hint = grid_->CellHint(col, row);
        return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
    }
    default:
        return {};
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < rows_) return section + 1;
        return {};
    }
    int col = RealCol(section);
    if (col < 0) return {};
    if (role == Qt::DisplayRole) {
        QStringList lines;
        for (int r = 0; r < grid_->FixedRows(); ++r) lines << QString::fromStdString(grid_->Cell(col, r));
        return lines.join(QLatin1Char('\n'));
    }
    if (role == Qt::DecorationRole && grid_->OffersFilter(col)) {
        if (filterIcon_.isNull()) filterIcon_ = QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
        return filterIcon_;
    }
    if (role == Qt::ToolTipRole && !grid_->Filter(col).empty()) return QString::fromStdString(grid_->Filter(col));
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    int col = RealCol(index), row = RealRow(index);
    if (col < 0 || row < 0) return Qt::NoItemFlags;
    if (!grid_->RowEnabled(row)) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Rows that hold no data, though enabled, can be selected but neither checked nor edited.
    if (!grid_->IsDataRow(row)) return f;
    if (grid_->HasCheckBox(col, row)) f |= Qt::ItemIsUserCheckable;
    // Without CanEditCell nothing is editable, and fixed columns stay read-only whatever it would
    // answer.
    if (CanEditCell && col >= grid_->FixedCols() && CanEditCell(col, row)) f |= Qt::ItemIsEditable;
    return f;
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    int col = RealCol(index), row = RealRow(index);
    if (col < 0 || row < 0 || !grid_->IsDataRow(row)) return false;
    if (role == Qt::CheckStateRole && grid_->HasCheckBox(col, row)) {
        // Only the full checked state counts; a partial one clears the box.
        grid_->SetChecked(col, row, value.toInt() == Qt::Checked);
        return true;
    }
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    std::string text = value.toString().toStdString();
    // The callback takes over the edit entirely: nothing is written here, even when it returns
    // false.
    if (CellEdited) return CellEdited(col, row, text);
    grid_->SetCell(col, row, std::move(text));
    return true;
}

// A fixed-row cell has no index of its own, so its whole header section is announced. Changes in
// hidden columns are dropped.
void TGridModel::GridCellChanged(int col, int row) {
    if (row < grid_->FixedRows()) {
        if (col < static_cast<int>(colOf_.size()) && colOf_[static_cast<std::size_t>(col)] >= 0) {
            int s = colOf_[static_cast<std::size_t>(col)];
            emit headerDataChanged(Qt::Horizontal, s, s);
        }
        return;
    }
    QModelIndex i = IndexOf(col, row);
    if (i.isValid() && i.row() < rows_) emit dataChanged(i, i);
}

void TGridModel::GridReset() {
    // The maps change between the two calls because endResetModel emits modelReset, on which
    // TGridView lays out its spans and widths from the new maps.
    beginResetModel();
    Rebuild();
    endResetModel();
}

} // namespace dh::ui

#include "moc_GridModel.cpp"
