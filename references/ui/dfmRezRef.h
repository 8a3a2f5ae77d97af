#pragma once
// "Добавление данных из справочника": the rows the reference look-up found; a double click
// hands the row to the caller, which copies it into the register row being edited.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/TextGrid.h"

class QPushButton;

namespace dh::ui {

class TGridView;

class TfmRezRef : public QDialog {
    Q_OBJECT
public:
    explicit TfmRezRef(QWidget* parent = nullptr);
    ~TfmRezRef() override;

    // 0 products, 1 suppliers.
    int Tag = 0;
    TextGrid& SG_Filtr() { return grid_; }
    // Copies the double-clicked row (its cell texts, column 0 the number) of kind Tag.
    std::function<void(int kind, const std::vector<std::string>& row)> CopyRow;

    // Every column after the fixed one the same share of the client width.
    void SizeColumns();

public slots:
    void SG_FiltrDblClick(int row);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    TextGrid grid_;
    TGridView* view_;
    QPushButton *btOK_, *Button1_;
};

} // namespace dh::ui
