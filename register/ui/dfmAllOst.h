#pragma once
// "Остатки продукции": the non-zero balances of the working quarter by division and
// product; the user picks one by a click, a double click or by typing its EAN13.
#include <QDialog>
#include <memory>

#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "register/BalanceDialogs.h"

class QLineEdit;
class QMenu;
class QPushButton;

namespace dh::ui {

class TGridView;

class TfmAllOst : public QDialog {
    Q_OBJECT
public:
    explicit TfmAllOst(TProgramState& state, QWidget* parent = nullptr);
    ~TfmAllOst() override;

    // The balance chosen; its EAN13 is empty when none is.
    TEANOst ostEAN;
    TextGrid& Grid() { return *grid_; }
    TGridView* View() const { return AdvSG_Ost_; }

public slots:
    void FormShow();
    void le_EANChange();
    void btn1Click();
    void mniN1Click();
    void tmr1Timer();
    void AdvSG_OstSelectCell(int col, int row);
    void AdvSG_OstDblClick(int col, int row);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TProgramState& st_;
    std::unique_ptr<TextGrid> grid_;
    TGridView* AdvSG_Ost_ = nullptr;
    QLineEdit* le_EAN_ = nullptr;
    QPushButton* btn1_ = nullptr;
    QPushButton* btn_Ok_ = nullptr;
    QMenu* pm_ = nullptr;
    bool selecting_ = false;
};

} // namespace dh::ui
