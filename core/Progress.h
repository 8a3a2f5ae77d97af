#pragma once
// Progress of long work: a window with a caption and a bar of 0..Max. Let the event
// queue run between steps (user input excluded) through ProcessEvents.
#include <string>

namespace dh {

class Progress {
public:
    virtual ~Progress() = default;
    virtual void Show(const std::string& caption) = 0;
    virtual void Hide() = 0;
    virtual void SetText(const std::string& caption) = 0;
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
    virtual void ProcessEvents() = 0;
};

// Minimum 0, maximum 100, position 0.
void ResetProgress(Progress& bar);
// Position := done * 100 / total, truncated, with done held within 0..total (0 when
// total is not above 0); then the queue runs.
void StepProgress(Progress& bar, long long done, long long total);
// Position 100, then 0, letting the queue run after each.
void FinishProgress(Progress& bar);

// Shows the window for the life of the object and hides it on every path out.
class ProgressScope {
public:
    ProgressScope(Progress* bar, const std::string& caption);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    Progress* Bar() const { return bar_; }

private:
    Progress* bar_;
};

} // namespace dh
