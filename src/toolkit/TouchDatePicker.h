#pragma once

// The date picker: a month calendar for the finger. A title with the month and year (a tap
// on the month opens the month list, on the year the year spinner), previous and next month
// keys, weekday letters, a 6 x 7 grid with today and the chosen day marked, and today's
// date below. Pressing and releasing on one day chooses it: WM_COMMAND kDayChosen goes to
// the notify window (else the parent), which reads the date. The picker never hides itself.

#include "toolkit/MonthCalendar.h"
#include "toolkit/PopupSnapshot.h"
#include "toolkit/SkinImage.h"
#include "toolkit/TouchBitmapButton.h"
#include "toolkit/PickerMode.h"
#include "toolkit/TouchItem.h"
#include "toolkit/TouchMonthPopup.h"
#include "toolkit/TouchYearPopup.h"

class TouchDatePicker : public TouchItem {
public:
    static constexpr uint32_t kDayChosen = 302;

    // Reads the week and clock convention of the machine once.
    TouchDatePicker();

    const MonthCalendar& calendar() const { return m_calendar; }
    int year() const { return m_calendar.year(); }
    int month() const { return m_calendar.month(); }
    int day() const { return m_calendar.day(); }
    // Clamped into 1900..2085, 1..12 and the month's days; the owner repaints or shows.
    void setDate(int year, int month, int day) { m_calendar.setDate(year, month, day); }
    void setNotifyWindow(HWND window) { m_notifyWindow = window; }
    // Copies the screen under the picker; it is painted under the picture's open corners.
    void takeSnapshot();

    TouchMonthPopup& monthPopup() { return m_monthPopup; }
    TouchYearPopup& yearPopup() { return m_yearPopup; }

    void ApplyLayout() override;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    int mode() const { return modeNumber(layout.mode); }
    void onCommand(uint32_t id, uint32_t code);
    void onPress(Point point);
    void onRelease(Point point);
    Colour weekdayColour(int column) const;
    void paint();

    MonthCalendar m_calendar;
    HWND m_notifyWindow;
    std::optional<int> m_pressedCell;
    TouchBitmapButton m_previous;
    TouchBitmapButton m_next;
    TouchMonthPopup m_monthPopup;
    TouchYearPopup m_yearPopup;
    SkinImage m_backgrounds[2];
    Bitmap m_markers[2];
    PopupSnapshot m_snapshot;
};
