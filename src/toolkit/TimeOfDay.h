#pragma once

// The hour and minute the time picker edits, with its stepping rules. On a 12-hour clock the
// hour steps inside its half of the day (11 -> 0, 23 -> 12); only the AM/PM key crosses noon.

#include "platform/base/WString.h"

class Locale;

enum class StepDirection { Down, Up };
enum class ClockHours { Twelve, TwentyFour };

struct TimeOfDay {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59

    void stepMinute(StepDirection direction);
    void stepHour(StepDirection direction, ClockHours clock);
    // Moves the hour across noon, keeping its place in the half day.
    void toggleAmPm();

    // The tab labels: the 12-hour "hh" of the locale, or the hour as two digits on a
    // 24-hour clock; the minute as "mm".
    WString hourLabel(ClockHours clock, const Locale& locale) const;
    WString minuteLabel(const Locale& locale) const;

    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};
