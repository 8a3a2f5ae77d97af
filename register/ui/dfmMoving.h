#pragma once
// The dialog that chooses balances of one division to move to another (mode fMoving) or
// to turn into sales (mode fAutoRash): the source and recipient divisions, and the
// balances of the source with a check box per row.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "core/ProgramState.h"
#include "core/TextGrid.h"

class QComboBox;
class QPushButton;
class QToolButton;

namespace dh::ui {

class TGridView;

enum TTypeFormOst { fMoving, fAutoRash };

class TfmMoving : public QDialog {
    Q_OBJECT
public:
    explicit TfmMoving(TProgramState& state, QWidget* parent = nullptr);
    ~TfmMoving() override;

    TTypeFormOst TypeF = fMoving;
    std::string KppSourse;
    std::string KppRecipient;
    // The find dialog on the grid; "Найти" stays disabled without it.
    std::function<void(TfmMoving&)> FindDialog;
    // What OK does before the dialog closes; false keeps it open.
    std::function<bool(TfmMoving&)> OkPressed;

    TextGrid& Grid() { return *grid_; }
    TGridView* View() const { return SG_Moving_; }
    // The grid's headers and the source combo filled with SLKpp, set to `source`.
    void Prepare(const std::string& source);
    int CheckedCount() const;

public slots:
    void FormShow();
    void cbSourceChange(int index);
    void cbRecipientChange(int index);
    void SG_MovingCheckAll();
    void SpeedButton11Click();
    void btn_OkClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void CheckChanged(int row);

    TProgramState& st_;
    std::unique_ptr<TextGrid> grid_;
    QWidget* pKPP_ = nullptr;
    QComboBox* cbSource_ = nullptr;
    QComboBox* cbRecipient_ = nullptr;
    TGridView* SG_Moving_ = nullptr;
    QToolButton* SpeedButton11_ = nullptr;
    QPushButton* btn_Ok_ = nullptr;
    QPushButton* Button1_ = nullptr;
    bool busy_ = false;
};

} // namespace dh::ui
