#pragma once
// The certificate chooser: one button per usable certificate, a filter by INN or
// organisation name. Accepting means a certificate became CurSert.
#include <QDialog>
#include <vector>

#include "core/ProgramState.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dh {

class TfmSelSert : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelSert(TProgramState& st, QWidget* parent = nullptr);

    // Shows the chooser modally; true when a certificate was chosen.
    static bool Choose(TProgramState& st, QWidget* parent = nullptr);

public slots:
    void FormShow();
    void leFiltrChange(const QString& text);
    void btnSertClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TProgramState& st_;
    QScrollArea* sbBut_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLineEdit* leFiltr_ = nullptr;
    std::vector<QFrame*> panels_;
};

} // namespace dh
