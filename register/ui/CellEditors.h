#pragma once
// The cell editors of the register grids: a drop-down of the division KPPs, a date, a
// time, digits only, a decimal number or plain text, chosen per cell by the screen.
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

#include "register/MoveEditor.h"

namespace dh::ui {

class TCellEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TCellEditorDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The editor of a real cell (column, row).
    std::function<TCellEditor(int col, int row)> EditorOf;
    // Real coordinates of a model index.
    std::function<std::pair<int, int>(const QModelIndex&)> RealCell;
    // Entries of the KPP drop-down.
    std::function<QStringList()> KppList;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    TCellEditor KindOf(const QModelIndex& index) const;
};

} // namespace dh::ui
