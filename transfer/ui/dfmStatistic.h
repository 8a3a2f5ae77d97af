#pragma once
// "Отчетность в статистику": the yearly statistics table of sales and stocks by product
// group for the chosen period, the average prices it uses and its export into a workbook.
#include <QWidget>
#include <functional>
#include <memory>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "transfer/Statistics.h"

class QComboBox;
class QDateEdit;
class QDialog;

namespace dh::ui {

class TGridView;
class TfmCena;

class TfmStatistic : public QWidget {
    Q_OBJECT
public:
    TfmStatistic(TProgramState& state, Messenger& messenger, const Clock& clock, FileDialogs& dialogs,
                 Desktop& desktop, QWidget* parent = nullptr);
    ~TfmStatistic() override;

    std::function<void()> ShowMain;
    // Runs a modal dialog; exec() by default, replaced by tests.
    std::function<int(QDialog&)> RunDialog;

    TextGrid& Grid() { return grid_; }
    const TStatTable& Table() const { return table_; }
    TDateTime DBeg() const { return dBeg_; }
    TDateTime DEnd() const { return dEnd_; }
    TfmCena* Cena() const { return cena_; }
    TStatPrices& Prices() { return prices_; }

public slots:
    // The period list again (after a change of the working year), its first entry chosen.
    void CreateStatistic();
    void cbbAllKvartChange();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

private:
    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    TStatPrices prices_;
    TStatTable table_;
    TextGrid grid_;
    TDateTime dBeg_ = 0, dEnd_ = 0;
    QComboBox* cbbAllKvart_ = nullptr;
    QDateEdit *dtpDBeg_ = nullptr, *dtpDEnd_ = nullptr;
    TGridView* SG_Stat_ = nullptr;
    TfmCena* cena_ = nullptr;
};

} // namespace dh::ui
