#pragma once

// The date picker's year spinner: up and down keys (repeating) and the year in a box. A tap
// on the box confirms: WM_COMMAND kYearConfirmed goes to the owner and the popup hides.
// Losing activation hides it silently, dropping the year chosen so far.

#include "toolkit/MonthCalendar.h"
#include "toolkit/SkinImage.h"
#include "toolkit/TouchBitmapButton.h"
#include "toolkit/TouchPopup.h"

class TouchYearPopup : public TouchPopup {
public:
    static constexpr uint32_t kYearConfirmed = 306;

    TouchYearPopup();

    int year() const { return m_year; }
    void setYear(int year) { m_year = std::clamp(year, MonthCalendar::kFirstYear, MonthCalendar::kLastYear); }
    // The box the year is written in, in client coordinates.
    Rect yearBox() const;

    void ApplyLayout() override;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void onCommand(uint32_t id, uint32_t code);
    void paint();

    int m_year;
    TouchBitmapButton m_up;
    TouchBitmapButton m_down;
    SkinImage m_backgrounds[2];
    Bitmap m_boxes[2];
};
