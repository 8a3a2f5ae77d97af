#pragma once
// The about form, shown without a modal loop as the splash while the organisation loads;
// the loaders report through it as through any progress window (text in lHelp, bar PB).
#include <QDialog>

#include "core/Progress.h"

class QLabel;
class QProgressBar;

namespace dh::ui {

class TAboutBox : public QDialog, public Progress {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The splash form: bar visible at 0..0, version shown, painted once.
    void ShowSplash(const QString& version);

    void Show(const std::string& caption) override;
    void Hide() override;
    void SetText(const std::string& caption) override;
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override;
    int Position() const override;
    void ProcessEvents() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* lbl2_;
    QLabel* lblVersion_;
    QLabel* lHelp_;
    QProgressBar* pb_;
};

} // namespace dh::ui
