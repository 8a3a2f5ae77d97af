#pragma once
// The progress window of long work: a caption and a bar. While it is shown the main
// window is disabled, so that only the queue's painting and timers run between steps.
#include <QDialog>
#include <QPointer>

#include "core/Progress.h"

class QLabel;
class QProgressBar;

namespace dh::ui {

class TfmProgress : public QDialog, public Progress {
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    // The window to disable while the progress is shown.
    void SetMainWindow(QWidget* w) { mainWindow_ = w; }

    void Show(const std::string& caption) override;
    void Hide() override;
    void SetText(const std::string& caption) override;
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override;
    int Position() const override;
    void ProcessEvents() override;

private:
    QLabel* lblcap_;
    QProgressBar* pb_;
    QPointer<QWidget> mainWindow_;
};

} // namespace dh::ui
