#pragma once
// The turnover screen: the movement of every product over a chosen period, per product for
// the whole organisation (tab "EAN") and per division and product (tab "КПП и EAN"), in
// pieces or decalitres. The grids and their arithmetic live in register/ReportGrids.
#include <QWidget>
#include <functional>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace dh::ui {

class TGridView;
class TfmReplace;

class TfmOborot : public QWidget {
    Q_OBJECT
public:
    TfmOborot(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
              TfmReplace* replace, QWidget* parent = nullptr);
    ~TfmOborot() override;

    // Back to the dashboard ("Вернуться на главную").
    std::function<void()> ShowMain;
    // Opens the register editor on a tab (1 sales, 2 returns to supplier, 3 returns from
    // buyers, 4 write-offs); without it the "Переход к ..." buttons are disabled.
    std::function<void(int tab)> OpenEditorTab;
    void SetOpenEditorTab(std::function<void(int tab)> open);

    TextGrid& GridEan() { return sgEan_; }
    TextGrid& GridKpp() { return sgKpp_; }
    // The grid of the active tab, for find, filter and export.
    TGridView* ActiveView() const;
    TDateTime PeriodBegin() const { return dBeg_; }
    TDateTime PeriodEnd() const { return dEnd_; }

public slots:
    void CreateOborot();
    void FillFormOborot();
    void cbAllKvartChange();
    void dtpDBegChange();
    void dtpDEndChange();
    void SpeedButton1Click();
    void rb1Click();
    void rb2Click();
    void chklstVisibleClickCheck(QListWidgetItem* item);
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void SpeedButton5Click();
    void N1Click();
    void Button1Click();

private:
    void SetPickers();

    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    TfmReplace* replace_;
    TDateTime dBeg_ = 0, dEnd_ = 0;
    TMoveList perEan_{true}, perKpp_{true};
    TextGrid sgEan_, sgKpp_;
    QComboBox* cbAllKvart_ = nullptr;
    QDateEdit *dtpDBeg_ = nullptr, *dtpDEnd_ = nullptr;
    QRadioButton *rb1_ = nullptr, *rb2_ = nullptr;
    QListWidget* chklstVisible_ = nullptr;
    QGroupBox* GB_Move_ = nullptr;
    QTabWidget* pgc1_ = nullptr;
    TGridView *SG_EAN_ = nullptr, *SG_EANKpp_ = nullptr;
    QMenu* pm1_ = nullptr;
};

} // namespace dh::ui
