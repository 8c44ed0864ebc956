#pragma once

// The date picker's calendar: a shown year and month with a chosen day, and the 6 x 7 grid
// of day numbers (0 = empty cell), weeks starting on Sunday or Monday. The year stays within
// 1900..2085, the month within 1..12 and the day within the month.

#include "platform/win/Geometry.h"

#include <array>
#include <optional>

enum class WeekStart { Sunday, Monday };

class MonthCalendar {
public:
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2085;
    static constexpr int kColumns = 7;
    static constexpr int kRows = 6;
    using Grid = std::array<int, kColumns * kRows>;

    static bool isLeapYear(int year);
    // Month 1..12.
    static int daysInMonth(int year, int month);
    // 0 = Sunday.
    static int weekdayOfFirst(int year, int month);

    explicit MonthCalendar(WeekStart weekStart = WeekStart::Sunday);

    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }
    WeekStart weekStart() const { return m_weekStart; }
    const Grid& grid() const { return m_grid; }

    // Out-of-range values are clamped into the calendar.
    void setDate(int year, int month, int day);
    void setMonth(int month) { setDate(m_year, month, m_day); }
    void setYear(int year) { setDate(year, m_month, m_day); }
    // January 1900 and December 2085 stay where they are. False when nothing changed.
    bool previousMonth();
    bool nextMonth();
    // A day of the shown month; false (nothing changes) for any other number.
    bool chooseDay(int day);

    // The grid cell under a point of the picker (mode 0 portrait, 1 landscape), the same
    // bounds for a press and a release; none above or left of the grid or past its last row
    // or column. The cell may be empty.
    static std::optional<int> cellAt(int mode, Point point);
    // Where cell `index` is painted.
    static Rect cellRect(int mode, int index);

private:
    void rebuild();

    WeekStart m_weekStart;
    int m_year = 2008;
    int m_month = 1;
    int m_day = 1;
    Grid m_grid {};
};
