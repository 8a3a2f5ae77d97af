#pragma once
// The manual balances of the automatic expense: per product the balance to keep or the
// expense to write, and the list the register editor turns into sales.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/TextGrid.h"

class QPushButton;

namespace dh::ui {

class TGridView;

class TfmAddOst : public QDialog {
    Q_OBJECT
public:
    explicit TfmAddOst(QWidget* parent = nullptr);
    ~TfmAddOst() override;

    // The dialog's result: "KPP + EAN13 = balance kept" per row with an expense.
    std::vector<std::string> SLROstRash;

    TextGrid& Grid() { return *grid_; }
    TGridView* View() const { return SG_Ost_; }
    // LoadAddOstGrid: the movements whose closing balance is above 0.
    void LoadAddOstGrid(const std::vector<TMove>& moves);

public slots:
    void btn1Click();

private:
    std::unique_ptr<TextGrid> grid_;
    TGridView* SG_Ost_ = nullptr;
    QPushButton *btn1_, *btn2_, *btn3_, *btn_shabl_, *btn_loadOst_;
};

} // namespace dh::ui
