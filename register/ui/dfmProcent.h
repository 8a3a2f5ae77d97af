#pragma once
// "Процент остатка": the share of each balance the automatic expense keeps, per
// declaration form or per product kind, stored in the organisation's ini file.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "register/AutoExpense.h"

class QPushButton;
class QRadioButton;
class QSpinBox;
class QLabel;

namespace dh::ui {

class TGridView;

class TfmProcent : public QDialog {
    Q_OBJECT
public:
    // `moves` gives the working quarter's movements when the dialog is shown.
    TfmProcent(TProgramState& state, TProcOstStore& store, std::function<std::vector<TMove>()> moves,
               QWidget* parent = nullptr);
    ~TfmProcent() override;

    TextGrid& Grid() { return *grid_; }
    // Where a failed save of the percentages is reported; nothing is shown when null.
    Messenger* Msg = nullptr;

public slots:
    void FormShow();
    void rb_formClick();
    void rb_fnsClick();
    void seOst_11Exit();
    void seOst_12Exit();
    void SG_FNSExit();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowPercents();
    // The error for a save that did not reach the settings file.
    void Saved(bool ok);
    void EnableForm(bool byForm);

    TProgramState& st_;
    TProcOstStore& store_;
    std::function<std::vector<TMove>()> moves_;
    std::unique_ptr<TextGrid> grid_;
    QWidget *pnl_RB_, *pnl_11_, *pnl_12_;
    QRadioButton *rb_form_, *rb_fns_;
    QSpinBox *seOst_11_, *seOst_12_;
    QLabel *lb11_, *lb12_;
    TGridView* SG_FNS_ = nullptr;
    QPushButton *btn_Ok_, *btn_Cancel_;
};

} // namespace dh::ui
