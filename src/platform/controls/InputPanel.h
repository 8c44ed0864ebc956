#pragma once

// The soft input panel. Here it is the display's text input: raising it starts taking
// typed text (a handset with an on-screen keyboard shows that keyboard), lowering it stops.

enum SipState : int {
    SIP_UP = 0,
    SIP_DOWN = 1,
    SIP_FORCEUP = 2,
    SIP_UNCHANGED = 3,
};

// SIP_UP and SIP_FORCEUP raise the panel, SIP_DOWN lowers it. False when there is no display.
bool sipPreference(SipState state);
bool isInputPanelUp();
