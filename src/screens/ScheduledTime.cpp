/*
 * Converts epoch seconds to a local minute and back, and words that minute for buttons and list
 * rows.
 */
#include "screens/ScheduledTime.h"

namespace {

// The hour as a 12-hour clock shows it: 13 is PM 1, noon PM 12, midnight AM 0.
int clockHour(int hour) { return hour > 12 ? hour - 12 : hour; }
// Needs the 24-hour value, before clockHour() reduces it: 13 gives PM, but 1 would give AM.
const char16_t* amPm(int hour) { return hour >= 12 ? u"PM" : u"AM"; }

}

ScheduledTime ScheduledTime::fromEpoch(int64_t secondsSinceEpoch)
{
    LocalTime local = wallclock::toLocal(secondsSinceEpoch);
    // Dropping the seconds makes two moments of the same minute compare equal: 13:05:42 and
    // 13:05:10 both become 13:05:00.
    local.second = 0;
    return { local };
}

std::optional<int64_t> ScheduledTime::epoch() const { return wallclock::fromLocal(local); }

WString ScheduledTime::dateText() const { return WString::format(u"%d.%02d.%02d", local.year, local.month, local.day); }

WString ScheduledTime::timeText(ClockHours clock) const
{
    if (clock == ClockHours::TwentyFour)
        return WString::format(u"%d:%02d", local.hour, local.minute);
    return WString::format(u"%s %d:%02d", amPm(local.hour), clockHour(local.hour), local.minute);
}

WString ScheduledTime::rowText(ClockHours clock) const
{
    const LocalTime& t = local;
    if (clock == ClockHours::TwentyFour)
        return WString::format(u"%d.%d.%d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return WString::format(u"%d.%d.%d %s %02d:%02d", t.year, t.month, t.day, amPm(t.hour), clockHour(t.hour), t.minute);
}
