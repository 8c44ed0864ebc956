#pragma once

// The wall clock: "now" as seconds since 1970-01-01 00:00 UTC and the calendar time of the
// platform's time zone (TZ). Tests put a fixed or stepping "now" in place with
// ScopedWallClock; everything that shows "now" or "today" reads it from here.

#include <cstdint>
#include <functional>
#include <optional>

// A calendar time of the local time zone; month 1..12, day 1..31.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

namespace wallclock {

int64_t now();
LocalTime toLocal(int64_t secondsSinceEpoch);
// Daylight saving time is decided by the platform. None when the time cannot be represented.
std::optional<int64_t> fromLocal(const LocalTime& time);
inline LocalTime localNow() { return toLocal(now()); }

} // namespace wallclock

// Replaces the clock for its lifetime (tests); nested overrides restore the previous one.
class ScopedWallClock {
public:
    explicit ScopedWallClock(std::function<int64_t()> now);
    explicit ScopedWallClock(int64_t fixedNow) : ScopedWallClock([fixedNow] { return fixedNow; }) { }
    ~ScopedWallClock();
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;

private:
    std::function<int64_t()> m_previous;
};
