/*
 * Checks the arithmetic of a time of day held as an hour from 0 to 23 and a minute. Tables of
 * start values and expected results run through the step, toggle and label methods. The stepping
 * tests compare the whole time, so a change to the part that should stay put fails too.
 */
#include "toolkit/TimeOfDay.h"

#include "platform/locale/Locale.h"

#include <gtest/gtest.h>

namespace {

// The clock decides the range an hour wraps in: 0 to 23 for TwentyFour, but 0 to 11 or 12 to 23
// for Twelve, so 23 steps up to 12 there and not to 0.
TEST(TimeOfDayTest, HoursStepAroundTheDayOrTheirHalfOfIt)
{
    struct Case {
        ClockHours clock;
        int hour;
        int down;
        int up;
    } cases[] = {
        { ClockHours::TwentyFour, 0, 23, 1 },
        { ClockHours::TwentyFour, 11, 10, 12 },
        { ClockHours::TwentyFour, 12, 11, 13 },
        { ClockHours::TwentyFour, 23, 22, 0 },
        { ClockHours::Twelve, 0, 11, 1 },
        { ClockHours::Twelve, 11, 10, 0 },  // AM stays AM
        { ClockHours::Twelve, 12, 23, 13 }, // PM stays PM
        { ClockHours::Twelve, 23, 22, 12 },
    };
    for (const Case& c : cases) {
        TimeOfDay down { c.hour, 30 };
        down.stepHour(StepDirection::Down, c.clock);
        EXPECT_EQ(down, (TimeOfDay { c.down, 30 })) << "down from " << c.hour;
        TimeOfDay up { c.hour, 30 };
        up.stepHour(StepDirection::Up, c.clock);
        EXPECT_EQ(up, (TimeOfDay { c.up, 30 })) << "up from " << c.hour;
    }
}

TEST(TimeOfDayTest, MinutesWrapAndAmPmCrossesNoonOnly)
{
    struct Case {
        int minute;
        int down;
        int up;
    } minutes[] = { { 0, 59, 1 }, { 30, 29, 31 }, { 59, 58, 0 } };
    // A minute wrap carries nothing into the hour: 7:59 stepped up is 7:00, not 8:00.
    for (const Case& c : minutes) {
        TimeOfDay down { 7, c.minute };
        down.stepMinute(StepDirection::Down);
        EXPECT_EQ(down, (TimeOfDay { 7, c.down }));
        TimeOfDay up { 7, c.minute };
        up.stepMinute(StepDirection::Up);
        EXPECT_EQ(up, (TimeOfDay { 7, c.up }));
    }
    struct Toggle {
        int hour;
        int toggled;
    } toggles[] = { { 0, 12 }, { 11, 23 }, { 12, 0 }, { 23, 11 } };
    for (const Toggle& t : toggles) {
        TimeOfDay time { t.hour, 5 };
        time.toggleAmPm();
        EXPECT_EQ(time, (TimeOfDay { t.toggled, 5 })) << t.hour;
    }
}

TEST(TimeOfDayTest, LabelsShowTheClockOfTheConvention)
{
    Locale c = Locale::named("C");
    struct Case {
        int hour;
        const char* twelve;
        const char* twentyFour;
    } cases[] = { { 0, "12", "00" }, { 9, "09", "09" }, { 12, "12", "12" }, { 13, "01", "13" }, { 23, "11", "23" } };
    // Hours 0 and 12 both read 12 on the twelve-hour clock, and 13 reads 01 with its leading zero.
    for (const Case& k : cases) {
        TimeOfDay time { k.hour, 7 };
        EXPECT_EQ(time.hourLabel(ClockHours::Twelve, c).toUtf8(), k.twelve) << k.hour;
        EXPECT_EQ(time.hourLabel(ClockHours::TwentyFour, c).toUtf8(), k.twentyFour) << k.hour;
        EXPECT_EQ(time.minuteLabel(c).toUtf8(), "07");
    }
}

}
