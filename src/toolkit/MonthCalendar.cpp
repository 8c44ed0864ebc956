#include "toolkit/MonthCalendar.h"

#include <algorithm>

namespace {

struct GridGeometry {
    int left; // x where column 0 starts for the hit test
    int top;  // y where row 0 starts for the hit test
    int rowHeight;
};

constexpr int kColumnWidth = 29;
// Painted cells: column 0 ends at x 41; rows start at y 83 (portrait) or 62.
constexpr int kFirstCellRight = 41;

GridGeometry geometry(int mode) { return mode == 1 ? GridGeometry { 19, 58, 18 } : GridGeometry { 17, 82, 24 }; }

// A press must lie right of and below these lines in portrait (the release bounds, which
// are the stricter ones, so a press and its release see the same cells).
constexpr Point kPortraitFirstPoint { 18, 83 };
constexpr Point kLandscapeFirstPoint { 20, 59 };

}

bool MonthCalendar::isLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int MonthCalendar::daysInMonth(int year, int month)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return isLeapYear(year) ? 29 : 28;
    default:
        return 31;
    }
}

int MonthCalendar::weekdayOfFirst(int year, int month)
{
    static constexpr int offsets[12] = { 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4 };
    month = std::clamp(month, 1, 12);
    int y = month < 3 ? year - 1 : year;
    int weekday = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + 1) % 7;
    return weekday < 0 ? weekday + 7 : weekday;
}

MonthCalendar::MonthCalendar(WeekStart weekStart) : m_weekStart(weekStart) { rebuild(); }

void MonthCalendar::setDate(int year, int month, int day)
{
    m_year = std::clamp(year, kFirstYear, kLastYear);
    m_month = std::clamp(month, 1, 12);
    m_day = std::clamp(day, 1, daysInMonth(m_year, m_month));
    rebuild();
}

bool MonthCalendar::previousMonth()
{
    if (m_year == kFirstYear && m_month == 1)
        return false;
    if (m_month == 1)
        setDate(m_year - 1, 12, m_day);
    else
        setDate(m_year, m_month - 1, m_day);
    return true;
}

bool MonthCalendar::nextMonth()
{
    if (m_year == kLastYear && m_month == 12)
        return false;
    if (m_month == 12)
        setDate(m_year + 1, 1, m_day);
    else
        setDate(m_year, m_month + 1, m_day);
    return true;
}

bool MonthCalendar::chooseDay(int day)
{
    if (day < 1 || day > daysInMonth(m_year, m_month))
        return false;
    m_day = day;
    return true;
}

void MonthCalendar::rebuild()
{
    m_grid.fill(0);
    int skip = weekdayOfFirst(m_year, m_month);
    if (m_weekStart == WeekStart::Monday)
        skip = (skip + 6) % 7; // a month that starts on Sunday fills the last cell of row 0
    int length = daysInMonth(m_year, m_month);
    for (int day = 1; day <= length; ++day)
        m_grid[size_t(skip + day - 1)] = day;
}

std::optional<int> MonthCalendar::cellAt(int mode, Point point)
{
    Point first = mode == 1 ? kLandscapeFirstPoint : kPortraitFirstPoint;
    if (point.x < first.x || point.y < first.y)
        return std::nullopt;
    GridGeometry g = geometry(mode);
    int column = (point.x - g.left) / kColumnWidth;
    int row = (point.y - g.top) / g.rowHeight;
    if (column >= kColumns || row >= kRows)
        return std::nullopt;
    return row * kColumns + column;
}

Rect MonthCalendar::cellRect(int mode, int index)
{
    int column = index % kColumns;
    int row = index / kColumns;
    int top = mode == 1 ? 62 : 83;
    int height = geometry(mode).rowHeight;
    int right = kFirstCellRight + column * kColumnWidth;
    return { right - kColumnWidth, top + row * height, right, top + (row + 1) * height };
}
