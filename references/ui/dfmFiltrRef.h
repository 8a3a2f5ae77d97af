#pragma once
// The look-up of the reference books for the register editor: products by name and kind
// or suppliers by name; the result window copies a double-clicked row into the editor.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgramState.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace dh::ui {

class TfmRezRef;

class TfmFiltrRef : public QDialog {
    Q_OBJECT
public:
    TfmFiltrRef(TProgramState& state, QWidget* parent = nullptr);

    using CopyRow = std::function<void(int kind, const std::vector<std::string>& row)>;
    // Runs the look-up on page `page` (0 products, 1 suppliers); `copy` gets the row the
    // user double-clicks in the result window.
    static void Run(TProgramState& state, int page, CopyRow copy, QWidget* parent = nullptr);
    // How Run shows the two windows; QDialog::exec unless a test answers them.
    static std::function<int(TfmFiltrRef&)> RunModal;
    static std::function<int(TfmRezRef&)> RunResult;

    CopyRow Copy;
    void SelectPage(int page);

public slots:
    void FormShow();
    void btOKClick();

private:
    TProgramState& st_;
    QTabWidget* nbFiltr_;
    QLineEdit *leProdName_, *leSalName_;
    QComboBox* cbFNS_;
    QPushButton *btOK_, *btCancel_;
    QProgressBar* pb_filtr_;
};

} // namespace dh::ui
