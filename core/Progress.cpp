#include "core/Progress.h"

namespace dh {

void ResetProgress(Progress& bar) {
    bar.SetRange(0, 100);
    bar.SetPosition(0);
}

void StepProgress(Progress& bar, long long done, long long total) {
    // A total of 0 (an empty list) leaves the bar at its start instead of dividing by zero.
    int pos = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    bar.SetPosition(pos);
    bar.ProcessEvents();
}

void FinishProgress(Progress& bar) {
    bar.SetPosition(100);
    bar.ProcessEvents();
    bar.SetPosition(0);
    bar.ProcessEvents();
}

ProgressScope::ProgressScope(Progress* bar, const std::string& caption) : bar_(bar) {
    if (bar_) {
        bar_->Show(caption);
        ResetProgress(*bar_);
    }
}

ProgressScope::~ProgressScope() {
    if (bar_) bar_->Hide();
}

} // namespace dh
