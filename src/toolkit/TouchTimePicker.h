#pragma once

// The time picker: hour and minute tabs, an AM/PM key (12-hour clock only), step keys,
// "Done" and a semicircular jog wheel. The active value steps while the knob is held off
// the top of the arc, faster the further it is pulled; on release the knob springs back.
// The owner sets the time, calls updateLabels, shows the picker and reads the time when it
// hears WM_COMMAND kDoneCommand (posted to the notify window, else the parent). The picker
// never hides itself.

#include "toolkit/SkinImage.h"
#include "toolkit/TimeOfDay.h"
#include "toolkit/TouchBitmapButton.h"
#include "toolkit/TouchCheckButton.h"
#include "toolkit/TouchItem.h"

class TouchTimePicker : public TouchItem {
public:
    static constexpr uint32_t kDoneCommand = 256;
    enum Field { HourField = 0, MinuteField = 1 };
    // updateLabels flags.
    enum : uint32_t { kAmPmLabel = 1, kHourLabel = 2, kMinuteLabel = 4, kAllLabels = 7 };

    // Reads the week and clock convention of the machine once.
    TouchTimePicker();

    bool clock24() const { return m_clock == ClockHours::TwentyFour; }
    const TimeOfDay& time() const { return m_time; }
    void setTime(TimeOfDay time) { m_time = time; }
    void updateLabels(uint32_t flags);
    Field activeField() const { return m_activeField; }
    void selectField(Field field);
    void setNotifyWindow(HWND window) { m_notifyWindow = window; }
    // Where the knob stands (0 at rest).
    int knobIndex() const { return m_knobIndex; }

    void ApplyLayout() override;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Draws the knob on a dot straight to the screen, over a fresh dial.
    virtual void drawKnobAt(int index);

private:
    void createChildren();
    void onCommand(uint32_t id, uint32_t code);
    void onStepKey(StepDirection direction, uint32_t code);
    void step(StepDirection direction);
    void springBack(int from);
    void dragKnob(Point press);
    void paintDial(DC& dc, int knobIndex) const;
    void paint();

    ClockHours m_clock;
    TimeOfDay m_time;
    Field m_activeField = MinuteField;
    HWND m_notifyWindow;
    int m_knobIndex = 0;
    TouchCheckButton m_hourTab;
    TouchCheckButton m_minuteTab;
    TouchBitmapButton m_amPm;
    TouchBitmapButton m_stepUp;
    TouchBitmapButton m_stepDown;
    TouchBitmapButton m_done;
    Bitmap m_dial;
    SkinImage m_knob;
};
