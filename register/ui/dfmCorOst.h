#pragma once
// "Корректировка остатков": the register's opening balance of a quarter for one division,
// product kind and producer against the balance the user states for the end of the
// quarter before, and the adjusting rows on confirmation.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"
#include "register/BalanceCorrection.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace dh::ui {

class TGridView;

class TfmCorOst : public QDialog {
    Q_OBJECT
public:
    TfmCorOst(TProgramState& state, db::Database& main, db::Database& ref, Messenger& messenger,
              QWidget* parent = nullptr);
    ~TfmCorOst() override;

    // The dashboard's quarter entry (of SLKvart) when the dialog is shown; -1 for none.
    std::function<int()> DashboardQuarter;
    // FormClose: the dashboard recomputes the working quarter.
    std::function<void()> Closed;

    TextGrid& Grid1() { return *sg1_; }
    TextGrid& Grid2() { return *sg2_; }
    TCorrectionQuery Query() const;
    const TCorrectionResult& LastResult() const { return last_; }

public slots:
    void FormShow();
    void cbKvartChange(int index);
    void cbKPPChange();
    void leWAPChange(const QString& text);
    void cbbWapChange(int index);
    void le2Change(const QString& text);
    void cbFullNameChange(int index);
    void btn2Click();
    void leOstOldChange();
    void chk1Click(bool checked);
    void btnButt1Click();
    void btn1Click();
    void UpdateButtons();  // tmr1

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void ClearData();
    void RefreshGrids();

    TProgramState& st_;
    db::Database& main_;
    db::Database& ref_;
    Messenger& msg_;
    std::unique_ptr<TextGrid> sg1_, sg2_;
    std::vector<std::string> producers_;
    std::vector<std::string> kvart_;
    TCorrectionResult last_;
    bool busy_ = false;

    QComboBox *cbKvart_, *cbKPP_, *cbbWap_, *cbFullName_, *cbbKPP1_;
    QLineEdit *leWAP_, *le2_, *le0_INN_, *le0_Producer_, *leOstCur_, *leOstOld_, *leOstDelta_;
    QCheckBox* chk1_;
    QPushButton *btn2_, *btnButt1_, *btn1_, *btnButt2_;
    QGroupBox *GB_4_, *GB_5_;
    TGridView *SG_1_, *SG_2_;
};

} // namespace dh::ui
