/*
 * Steps an hour and a minute independently round their ranges and formats them as labels.
 */
#include "toolkit/TimeOfDay.h"

#include "platform/locale/Locale.h"

namespace {

// `value` one step along the cycle first..last.
int cycle(int value, int first, int last, StepDirection direction)
{
    // A value outside the range is brought back by one step: in 0..59, both 59 and 75 go up to 0,
    // and 0 and 75 go down to 59.
    if (direction == StepDirection::Up)
        return value >= last || value < first ? first : value + 1;
    return value <= first || value > last ? last : value - 1;
}

}

// The hour is not carried: 10:59 steps up to 10:00.
void TimeOfDay::stepMinute(StepDirection direction) { minute = cycle(minute, 0, 59, direction); }

void TimeOfDay::stepHour(StepDirection direction, ClockHours clock)
{
    if (clock == ClockHours::TwentyFour)
        hour = cycle(hour, 0, 23, direction);
    else if (hour < 12)
        hour = cycle(hour, 0, 11, direction);
    else
        hour = cycle(hour, 12, 23, direction);
}

// 9 becomes 21, 0 becomes 12 and 12 becomes 0, so two calls restore the hour.
void TimeOfDay::toggleAmPm() { hour = hour < 12 ? hour + 12 : hour - 12; }

WString TimeOfDay::hourLabel(ClockHours clock, const Locale& locale) const
{
    if (clock == ClockHours::TwentyFour)
        return WString::format(u"%02d", hour);
    return locale.format(u"hh", { .hour = hour, .minute = minute });
}

WString TimeOfDay::minuteLabel(const Locale& locale) const { return locale.format(u"mm", { .hour = hour, .minute = minute }); }
