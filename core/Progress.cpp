#include "core/Progress.h"

#include <algorithm>

namespace dh {

void ResetProgress(Progress& bar) {
    bar.SetRange(0, 100);
    bar.SetPosition(0);
}

void StepProgress(Progress& bar, long long done, long long total) {
    // A total of 0 (an empty list) leaves the bar at its start instead of dividing by zero.
    // A count past the total (or below 0) is held at the bar's end (or start); the share is
    // taken in 128 bits, where done * 100 always fits.
    int pos = 0;
    if (total > 0) {
        done = std::clamp(done, 0LL, total);
        pos = static_cast<int>(static_cast<__int128>(done) * 100 / total);
    }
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
