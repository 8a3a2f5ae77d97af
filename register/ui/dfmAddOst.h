#pragma once
// The manual balances of the automatic expense: per product the balance to keep or the
// expense to write, and the list the register editor turns into sales.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/TextGrid.h"

class QPushButton;

namespace dh::ui {

class TGridView;
class TfmReplace;

// What the balance template buttons need: messages, the file dialogs, the program that
// shows the error file, and the product names of the lines it lists.
struct TBalanceTemplatePorts {
    Messenger* Msg = nullptr;
    FileDialogs* Dialogs = nullptr;
    Desktop* Desk = nullptr;
    std::function<std::string(const std::string& ean13)> ProductName;
    bool Complete() const { return Msg && Dialogs && Desk; }
};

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
    // The template buttons work once the ports are given.
    void SetTemplatePorts(TBalanceTemplatePorts ports);

public slots:
    void btn3Click();
    void btn1Click();
    void btn_shablClick();
    void btn_loadOstClick();

private:
    TfmReplace* FindDialog() const;
    TBalanceTemplatePorts ports_;
    std::unique_ptr<TextGrid> grid_;
    TGridView* SG_Ost_ = nullptr;
    QPushButton *btn1_, *btn2_, *btn3_, *btn_shabl_, *btn_loadOst_;
};

} // namespace dh::ui
