#pragma once
// The product-kind chooser "Код алкогольной продукции".
#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;

namespace dh::ui {

class TfmFNS : public QDialog {
    Q_OBJECT
public:
    explicit TfmFNS(QWidget* parent = nullptr);

    // The chosen kind code, in and out (0: none).
    int Tag = 0;

    // Runs the chooser starting at `code`; the chosen code, `code` when cancelled.
    static int Choose(int code, QWidget* parent = nullptr);
    static std::function<int(TfmFNS&)> RunModal;

public slots:
    void FormShow();
    void btn1Click();

private:
    QComboBox* cbbFNS_;
    QPushButton *btn1_, *btn2_;
};

} // namespace dh::ui
