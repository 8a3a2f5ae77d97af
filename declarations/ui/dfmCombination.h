#pragma once
// The merge dialog: the user lists declaration files of the older formats and merges them
// into one signed file beside the first of them. The merge itself is CombineDeclFiles.
#include <QDialog>

#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace dh {

class TfmCombination : public QDialog {
    Q_OBJECT
public:
    // `dialogs` is the main window's file choice, `clock` gives the dates of the merged
    // file; all must outlive the dialog.
    TfmCombination(TProgramState& st, Messenger& msg, FileDialogs& dialogs, const Clock& clock,
                   QWidget* parent = nullptr);

public slots:
    void FormShow();
    void btn2Click();
    void btnSalClick();
    void tmr1Timer();
    void btn1Click();
    void btn_CombClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    const Clock& clock_;
    QListWidget* lst_file_ = nullptr;
    QPushButton* btn2_ = nullptr;
    QPushButton* btnSal_ = nullptr;
    QPushButton* btn_Comb_ = nullptr;
    QPushButton* btn1_ = nullptr;
    QLabel* lb1_ = nullptr;
    QTimer* tmr1_ = nullptr;
};

}  // namespace dh
