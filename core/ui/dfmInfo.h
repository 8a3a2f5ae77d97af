#pragma once
// The confirmation dialog "ПОДТВЕРЖДЕНИЕ" of the service screens: a picture, the question
// in lText, and "Да" (accepted) / "Нет".
#include <QDialog>
#include <string>

class QLabel;

namespace dh::ui {

class TfmInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfmInfo(const std::string& text, QWidget* parent = nullptr);
    QLabel* Text() const { return lText_; }

    // Shows the question modally: 1 for "Да", 2 for "Нет" or a closed dialog.
    static int Ask(const std::string& text, QWidget* parent = nullptr);

private:
    QLabel* lText_ = nullptr;
};

} // namespace dh::ui
