#pragma once
// The current local date and time; tests give a fixed clock.
#include "core/DateTime.h"

namespace dh {

class Clock {
public:
    virtual ~Clock() = default;
    virtual TDateTime Now() const = 0;
};

// The machine's local time.
class SystemClock : public Clock {
public:
    TDateTime Now() const override;
};

// A clock standing at a set moment.
class FixedClock : public Clock {
public:
    explicit FixedClock(TDateTime now) : now_(now) {}
    TDateTime Now() const override { return now_; }
    void Set(TDateTime now) { now_ = now; }

private:
    TDateTime now_;
};

} // namespace dh
