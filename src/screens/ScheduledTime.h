#pragma once

// The date and time a reservation is set for (whole minutes of the local time zone), and
// the texts the reservation screens show for it. Noon and later is PM; a 24-hour clock
// shows no AM/PM.

#include "platform/base/WString.h"
#include "platform/locale/WallClock.h"
#include "toolkit/TimeOfDay.h"

#include <cstdint>
#include <optional>

struct ScheduledTime {
    // Seconds are always 0.
    LocalTime local;

    static ScheduledTime fromEpoch(int64_t secondsSinceEpoch);
    static ScheduledTime at(int year, int month, int day, int hour, int minute) { return { { year, month, day, hour, minute, 0 } }; }
    // Seconds since 1970 UTC of the minute; none when the platform cannot represent it.
    std::optional<int64_t> epoch() const;

    // The date button: "2009.01.31".
    WString dateText() const;
    // The time button: "PM 1:05", or "13:05" on a 24-hour clock.
    WString timeText(ClockHours clock) const;
    // A reservation list row: "2009.1.31 PM 01:05", or "2009.1.31 13:05".
    WString rowText(ClockHours clock) const;

    friend bool operator==(const ScheduledTime&, const ScheduledTime&) = default;
};
