#pragma once
// Shows a TextGrid in a Qt view: one model row per displayed data row (the footer last),
// one model column per visible grid column; the fixed rows become the header. The model
// only forwards: what is shown, coloured or editable is the grid's business.
#include <QAbstractTableModel>
#include <QIcon>
#include <functional>
#include <string>
#include <vector>

#include "core/TextGrid.h"

namespace dh::ui {

class TGridModel : public QAbstractTableModel, public GridObserver {
    Q_OBJECT
public:
    explicit TGridModel(TextGrid* grid, QObject* parent = nullptr);
    ~TGridModel() override;

    TextGrid* Grid() const { return grid_; }

    // Whether a data cell may be edited (real column and row); none may by default.
    std::function<bool(int col, int row)> CanEditCell;
    // An edit typed by the user; true when it is taken. Without it the text goes into the cell.
    std::function<bool(int col, int row, const std::string& text)> CellEdited;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Real grid coordinates of a model index, -1 when it has none.
    int RealCol(int modelCol) const;
    int RealRow(int modelRow) const;
    int RealCol(const QModelIndex& i) const { return i.isValid() ? RealCol(i.column()) : -1; }
    int RealRow(const QModelIndex& i) const { return i.isValid() ? RealRow(i.row()) : -1; }
    // The model index showing a real cell; invalid when hidden or filtered out.
    QModelIndex IndexOf(int col, int row) const;
    bool IsFooter(const QModelIndex& i) const;

    void GridCellChanged(int col, int row) override;
    void GridReset() override;

private:
    void Rebuild();

    TextGrid* grid_;
    std::vector<int> cols_;     // model column -> real column
    std::vector<int> colOf_;    // real column -> model column or -1
    int rows_ = 0;
    // The filter arrow of the header, made once: the style loads it from an image each time.
    mutable QIcon filterIcon_;
};

} // namespace dh::ui
