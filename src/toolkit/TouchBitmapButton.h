#pragma once

// A touch button drawn from four bitmaps (normal and pressed, per mode) with an optional
// label. It captures the stylus on a press and follows it through its own handlers, in
// whichever loop is running: pressed while the finger is on it, released on lift. Its
// parent hears WM_COMMAND with the command id and a TBN_ code:
//   TBN_CLICKED (posted)  lifted on the button after a press that sent no repeat;
//   TBN_REPEAT (sent)     every repeat period while held on it, with auto-repeat;
//   TBN_RELEASED (posted) with auto-repeat, when the press ends any other way: lifted off
//                         the button, lifted after repeats (so a hold never adds one more
//                         step on release), or the capture lost, the button hidden or
//                         disabled mid-press.
// A tick that comes while the previous TBN_REPEAT is still being handled is skipped.

#include "toolkit/ItemBitmaps.h"
#include "toolkit/TouchButtonUses.h"
#include "toolkit/TouchItem.h"

class TouchBitmapButton : public TouchItem {
public:
    explicit TouchBitmapButton(const TouchButtonUse& use);

    const WString& label() const { return m_label; }
    void setLabel(WString label, Repaint repaint);
    // Before use.
    bool autoRepeat() const { return m_autoRepeat; }
    void setAutoRepeat(bool on) { m_autoRepeat = on; }
    uint32_t repeatPeriod() const { return m_repeatPeriod; }
    void setRepeatPeriod(uint32_t milliseconds) { m_repeatPeriod = milliseconds; }
    // The stylus is down on the button and inside it.
    bool isPressed() const { return m_pressed; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void press();
    void followTo(Point client);
    void lift(Point client);
    void endPress(bool notifyRepeatingOwner);
    void repeatTick();
    void paint();

    ItemBitmaps m_bitmaps;
    WString m_label;
    bool m_autoRepeat;
    uint32_t m_repeatPeriod;
    bool m_pressed = false;
    bool m_tracking = false; // a press holds the capture
    bool m_repeated = false; // this press has sent TBN_REPEAT
    bool m_sending = false;  // a TBN_REPEAT is being handled
};
