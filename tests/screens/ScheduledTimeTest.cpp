/*
 * Checks the texts a ScheduledTime gives for buttons and rows on both clocks, and its conversion
 * from and to epoch seconds in a set time zone.
 */
#include "screens/ScheduledTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(ScheduledTimeTest, ButtonAndRowTextsPutNoonInTheAfternoon)
{
    // Hour 0 stays 0 on the twelve-hour clock and 12 becomes PM 12, while 13 becomes PM 1. Rows
    // pad the hour to two digits and leave month and day unpadded; the date text below does pad
    // them.
    struct Case {
        int hour;
        int minute;
        const char* button12;
        const char* button24;
        const char* row12;
        const char* row24;
    } cases[] = {
        { 0, 15, "AM 0:15", "0:15", "2009.1.5 AM 00:15", "2009.1.5 00:15" },
        { 11, 59, "AM 11:59", "11:59", "2009.1.5 AM 11:59", "2009.1.5 11:59" },
        { 12, 30, "PM 12:30", "12:30", "2009.1.5 PM 12:30", "2009.1.5 12:30" },
        { 13, 5, "PM 1:05", "13:05", "2009.1.5 PM 01:05", "2009.1.5 13:05" },
        { 23, 59, "PM 11:59", "23:59", "2009.1.5 PM 11:59", "2009.1.5 23:59" },
    };
    for (const Case& c : cases) {
        ScheduledTime time = ScheduledTime::at(2009, 1, 5, c.hour, c.minute);
        EXPECT_EQ(time.timeText(ClockHours::Twelve).toUtf8(), c.button12);
        EXPECT_EQ(time.timeText(ClockHours::TwentyFour).toUtf8(), c.button24);
        EXPECT_EQ(time.rowText(ClockHours::Twelve).toUtf8(), c.row12);
        EXPECT_EQ(time.rowText(ClockHours::TwentyFour).toUtf8(), c.row24);
    }
    EXPECT_EQ(ScheduledTime::at(2009, 1, 5, 8, 0).dateText().toUtf8(), "2009.01.05");
    EXPECT_EQ(ScheduledTime::at(2085, 12, 31, 8, 0).dateText().toUtf8(), "2085.12.31");
}

TEST(ScheduledTimeTest, ItIsAMinuteOfTheLocalTimeZone)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old serves just to
    // tell whether TZ was set.
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    ScheduledTime time = ScheduledTime::fromEpoch(1230768000 + 59); // seconds are dropped
    EXPECT_EQ(time, ScheduledTime::at(2009, 1, 1, 9, 0));
    EXPECT_EQ(time.epoch(), std::optional<int64_t>(1230768000));
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}
