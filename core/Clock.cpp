/*
 * Reads the system clock once, so that the seconds and the milliseconds of the local date-time
 * belong to the same instant.
 */
#include "core/Clock.h"

#include <chrono>
#include <ctime>

namespace dh {

TDateTime SystemClock::Now() const {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    // EncodeTime raises above 59, so a leap second counts as 59.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, ms);
}

} // namespace dh
