#pragma once
// The balances screen: the non-zero balances of every product on a chosen date, for the
// whole organisation (tab "EAN") and per division (tab "КПП и EAN"), from where a balance
// is moved to another division.
#include <QWidget>
#include <functional>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

class QAction;
class QComboBox;
class QDateEdit;
class QMenu;
class QTabWidget;

namespace dh::ui {

class TGridView;
class TfmMoves;
class TfmReplace;

class TfmOstatki : public QWidget {
    Q_OBJECT
public:
    TfmOstatki(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, Desktop& desktop,
               TfmReplace* replace, QWidget* parent = nullptr);
    ~TfmOstatki() override;

    std::function<void()> ShowMain;
    // Runs the move dialog; QDialog::exec by default, replaced by tests.
    std::function<int(TfmMoves&)> RunMoves;

    TextGrid& GridEan() { return sgEan_; }
    TextGrid& GridKpp() { return sgKpp_; }
    TGridView* ActiveView() const;
    TDateTime BalanceDate() const { return d_; }
    TfmMoves* Moves() const { return fmMoves_; }
    // The non-zero per-division balances shown on tab "КПП и EAN".
    const TMoveList& BalancesKpp() const { return ostKpp_; }

public slots:
    void CreateOstatki();
    void FillFormOstatki();
    void cbAllKvartChange();
    void btn1Click();
    void btn5Click();
    void SpeedButton5Click();
    void pm1Popup();
    void mniMoveOstClick();
    void N1Click();
    void Button1Click();

private:
    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    TfmReplace* replace_;
    TDateTime d_ = 0;
    // The balances on the screen's day, its own: the program-wide lists keep the
    // working quarter for the other screens.
    TMoveList perEan_{true};
    TMoveList perKpp_{true};
    TMoveList ostKpp_{false};
    TextGrid sgEan_, sgKpp_;
    QComboBox* cbAllKvart_ = nullptr;
    QDateEdit* dtpDEnd_ = nullptr;
    QTabWidget* pgc1_ = nullptr;
    TGridView *SG_EAN_ = nullptr, *SG_EANKpp_ = nullptr;
    QMenu* pm1_ = nullptr;
    QAction *mniMoveOst_ = nullptr, *N1_ = nullptr;
    TfmMoves* fmMoves_ = nullptr;
};

} // namespace dh::ui
