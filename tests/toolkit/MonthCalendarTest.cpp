/*
 * Checks the month calendar's date arithmetic, its grid of day numbers and its hit test. The grid
 * is seven columns wide, holds 0 in cells outside the month, and places day d at the first day's
 * cell plus d - 1. Dates are limited to January 1900 through December 2085. The hit test is static
 * and depends on the mode and the point alone, not on the month shown.
 */
#include "toolkit/MonthCalendar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The grid as text, one row per line, "." for an empty cell.
std::string draw(const MonthCalendar::Grid& grid)
{
    std::string out;
    for (size_t i = 0; i < grid.size(); ++i) {
        out += grid[i] ? std::to_string(grid[i]) : ".";
        out += i % 7 == 6 ? "\n" : " ";
    }
    return out;
}

TEST(MonthCalendarTest, GridsStartOnTheRightWeekdayAndHoldTheWholeMonth)
{
    // firstCell is the weekday of the 1st counted from the start of the week. With firstCell 6 and
    // 31 days the month fills cells 6 to 36, which needs a sixth row.
    struct Case {
        int year;
        int month;
        WeekStart start;
        int firstCell;
        int lastDay;
    } cases[] = {
        { 2000, 2, WeekStart::Sunday, 2, 29 }, // leap: divisible by 400
        { 1900, 2, WeekStart::Sunday, 4, 28 }, // not leap: divisible by 100
        { 2004, 2, WeekStart::Sunday, 0, 29 },
        { 2085, 2, WeekStart::Sunday, 4, 28 },
        { 2008, 6, WeekStart::Sunday, 0, 30 }, // 1 June 2008 was a Sunday
        { 2008, 6, WeekStart::Monday, 6, 30 }, // ... so with Monday weeks it ends row 0
        { 2008, 3, WeekStart::Sunday, 6, 31 }, // a 31-day month starting on Saturday: 37 cells
        { 2008, 3, WeekStart::Monday, 5, 31 },
        { 2009, 1, WeekStart::Sunday, 4, 31 }, // 1 January 2009 was a Thursday
        { 1900, 1, WeekStart::Monday, 0, 31 }, // 1 January 1900 was a Monday
    };
    for (const Case& c : cases) {
        MonthCalendar calendar(c.start);
        calendar.setDate(c.year, c.month, 1);
        const auto& grid = calendar.grid();
        std::string where = std::to_string(c.year) + "-" + std::to_string(c.month);
        // The three loops cover the whole grid: blanks before the 1st, the days in order, and
        // blanks after the last day. A wrong cell prints the grid as text.
        for (int i = 0; i < c.firstCell; ++i)
            EXPECT_EQ(grid[size_t(i)], 0) << where << "\n" << draw(grid);
        for (int day = 1; day <= c.lastDay; ++day)
            EXPECT_EQ(grid[size_t(c.firstCell + day - 1)], day) << where << "\n" << draw(grid);
        for (size_t i = size_t(c.firstCell + c.lastDay); i < grid.size(); ++i)
            EXPECT_EQ(grid[i], 0) << where << "\n" << draw(grid);
        EXPECT_EQ(MonthCalendar::daysInMonth(c.year, c.month), c.lastDay) << where;
    }
}

TEST(MonthCalendarTest, SetDateClampsEveryField)
{
    // Fields are clamped, not carried over: month 13 of 2008 becomes December 2008, not January
    // 2009. The day is limited by the month and year that result, so 30 February 2008 becomes the
    // 29th and 29 February 2009 the 28th.
    struct Case {
        int year, month, day;
        int expectYear, expectMonth, expectDay;
    } cases[] = {
        { 2008, 2, 30, 2008, 2, 29 }, { 2009, 2, 29, 2009, 2, 28 }, { 2008, 0, 5, 2008, 1, 5 },   { 2008, 13, 5, 2008, 12, 5 },
        { 2008, 4, 0, 2008, 4, 1 },   { 2008, 4, 32, 2008, 4, 30 }, { 1800, 5, 5, 1900, 5, 5 },   { 2090, 12, 31, 2085, 12, 31 },
        { -5, -5, -5, 1900, 1, 1 },   { 2085, 12, 31, 2085, 12, 31 },
    };
    for (const Case& c : cases) {
        MonthCalendar calendar;
        calendar.setDate(c.year, c.month, c.day);
        EXPECT_EQ(calendar.year(), c.expectYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(calendar.month(), c.expectMonth) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(calendar.day(), c.expectDay) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(MonthCalendarTest, MonthButtonsStopAtTheEndsAndKeepTheDayInTheMonth)
{
    MonthCalendar calendar;
    calendar.setDate(1900, 1, 15);
    EXPECT_FALSE(calendar.previousMonth());
    // Year and month are packed into one number, so a single comparison shows that a refused step
    // left both as they were.
    EXPECT_EQ(calendar.year() * 100 + calendar.month(), 190001);
    calendar.setDate(2085, 12, 15);
    EXPECT_FALSE(calendar.nextMonth());
    EXPECT_EQ(calendar.year() * 100 + calendar.month(), 208512);

    calendar.setDate(2008, 3, 31);
    EXPECT_TRUE(calendar.previousMonth());
    EXPECT_EQ(calendar.day(), 29) << "31 March back to a leap February";
    calendar.setDate(2009, 3, 31);
    calendar.previousMonth();
    EXPECT_EQ(calendar.day(), 28);
    calendar.setDate(2008, 12, 31);
    // Crossing the year end moves the year too, and the 31st is kept because January also has 31
    // days.
    EXPECT_TRUE(calendar.nextMonth());
    EXPECT_EQ(calendar.year() * 10000 + calendar.month() * 100 + calendar.day(), 20090131);
    calendar.setDate(2009, 1, 10);
    calendar.previousMonth();
    EXPECT_EQ(calendar.year() * 10000 + calendar.month() * 100 + calendar.day(), 20081210);

    // The calendar now shows December 2008, so 31 is the highest day accepted. Days outside the
    // month are refused here, whereas setDate() clamps them.
    EXPECT_FALSE(calendar.chooseDay(32));
    EXPECT_FALSE(calendar.chooseDay(0));
    EXPECT_TRUE(calendar.chooseDay(31));
    EXPECT_EQ(calendar.day(), 31);
}

TEST(MonthCalendarTest, CellHitTestHasOneSetOfBoundsAtTheGridEdges)
{
    // A cell is row * 7 + column. In mode 0, (45, 105) is the last pixel of cell 0 in both
    // directions and (46, 106) lies in row 1, column 1, so cell 8. The right edge needs its own
    // check: x 220 would count as column 7, and row 0 would then yield 7, the first cell of the
    // next row.
    struct Case {
        int mode;
        Point point;
        int cell; // -1 none
    } cases[] = {
        { 0, { 18, 83 }, 0 },      { 0, { 17, 90 }, -1 },    { 0, { 30, 82 }, -1 },   { 0, { 30, 80 }, -1 },
        { 0, { 45, 105 }, 0 },     { 0, { 46, 106 }, 8 },    { 0, { 219, 225 }, 41 }, { 0, { 220, 100 }, -1 }, // column 7
        { 0, { 100, 226 }, -1 },   { 1, { 20, 59 }, 0 },     { 1, { 19, 70 }, -1 },   { 1, { 40, 58 }, -1 },
        { 1, { 48, 76 }, 8 },      { 1, { 221, 165 }, 41 },  { 1, { 222, 100 }, -1 },
    };
    for (const Case& c : cases) {
        auto cell = MonthCalendar::cellAt(c.mode, c.point);
        EXPECT_EQ(cell.value_or(-1), c.cell) << "mode " << c.mode << " at " << c.point.x << "," << c.point.y;
    }
}

}
