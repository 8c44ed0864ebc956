/*
 * Switches the current display's text input and reports its state.
 */
#include "platform/controls/InputPanel.h"

#include "platform/display/Display.h"

bool sipPreference(SipState state)
{
    Display* display = Display::current();
    if (!display)
        return false;
    // SIP_UNCHANGED matches neither branch, yet still gives true when a display exists.
    if (state == SIP_UP || state == SIP_FORCEUP)
        display->setTextInput(true);
    else if (state == SIP_DOWN)
        display->setTextInput(false);
    return true;
}

bool isInputPanelUp()
{
    Display* display = Display::current();
    return display && display->isTextInputOn();
}
