#pragma once
// Receipts by supplier ("Поставщики"): what each supplier delivered to each division over a
// chosen period and what went back to it, in total (tab "Итог") and per product kind (tab
// "группа АП").
#include <QWidget>
#include <functional>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "register/ReportGrids.h"

class QComboBox;
class QDateEdit;
class QTabWidget;

namespace dh::ui {

class TGridView;
class TfmReplace;

class TfmSaler : public QWidget {
    Q_OBJECT
public:
    TfmSaler(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
             TfmReplace* replace, QWidget* parent = nullptr);
    ~TfmSaler() override;

    std::function<void()> ShowMain;

    TextGrid& GridSaler() { return sgSaler_; }
    TextGrid& GridSalerFns() { return sgSalerFns_; }
    TGridView* ActiveView() const;

public slots:
    void CreateSaler();
    void FillFormSaler();
    void cbAllKvartChange();
    void SpeedButton1Click();
    void SpeedButton5Click();
    void btn5Click();
    void Button1Click();

private:
    void SetPickers();

    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    TfmReplace* replace_;
    TDateTime dBeg_ = 0, dEnd_ = 0;
    TSalerList total_{true}, perFns_{true};
    TextGrid sgSaler_, sgSalerFns_;
    QComboBox* cbAllKvart_ = nullptr;
    QDateEdit *dtpDBeg_ = nullptr, *dtpDEnd_ = nullptr;
    QTabWidget* pgc1_ = nullptr;
    TGridView *SG_Saler_ = nullptr, *SG_SalerFNS_ = nullptr;
};

} // namespace dh::ui
