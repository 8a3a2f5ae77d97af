#pragma once
// "Сверка по накладным поставщика": the register's receipts from one supplier at one
// division in one quarter beside what the supplier's XML files give, per date, waybill
// and product kind, and the quarter's receipts from the supplier per division.
#include <QWidget>
#include <functional>
#include <string>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace dh::ui {

class TGridView;
class TfmWork;

class TfmCorrect : public QWidget {
    Q_OBJECT
public:
    TfmCorrect(TProgramState& state, Messenger& messenger, FileDialogs& dialogs,
               std::function<db::Database*()> refDb, QWidget* parent = nullptr);
    ~TfmCorrect() override;

    TextGrid& GridSaler() { return sgSaler_; }
    TextGrid& GridAll() { return sgAll_; }
    std::vector<std::string> Files() const;
    QString SkippedText() const;

public slots:
    // The quarter list again, the working quarter selected; the screen runs it when the
    // notice tells of a new working year or quarter.
    void CreateCorrect();
    // cbbKPP from SLKpp, the division chosen kept while it is listed.
    void FillDivisions();
    // Another screen's quarter index mirrored here.
    void SelectQuarter(int index);
    void FormCreate();
    void FormShow();
    void btn1Click();
    void btn2Click();
    void btn4Click();
    void btnSalClick();
    void cbbAllKvartChange();
    void cbbKPPChange();
    void cbbSalChange();
    void rb_allClick();
    void rb_deltaClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ClearGrids();
    void FillSalers(const std::vector<std::string>& items);
    void RememberSaler();

    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    std::function<db::Database*()> refDb_;
    std::string salInn_, salKpp_, kvartCaption_, kpp_;
    TextGrid sgSaler_, sgAll_;
    TRowList fileRows_{true};
    QComboBox *cbbAllKvart_, *cbbKPP_, *cbbSal_;
    QPushButton *btn1_, *btn2_, *btn4_, *btnSal_;
    QListWidget* lst_file_;
    QRadioButton *rb_delta_, *rb_all_;
    QLabel* lbl_Skipped_;
    TGridView *SG_Saler_, *SG_All_;
};

// Joins the screen to the navigation button "btn_Correct" (made on first use and kept).
void RegisterCorrectScreen(TfmWork& work, TProgramState& state, Messenger& messenger, FileDialogs& dialogs,
                           std::function<db::Database*()> refDb);

} // namespace dh::ui
