#pragma once

// The edit control of the login and editor screens: the platform edit with an optional
// background colour, and two notifications posted to the parent before the edit handles
// the input (so the parent can raise the input panel or act on Enter).

#include "platform/controls/EditControl.h"

enum : uint32_t {
    WM_EDITEX_PENUP = WM_USER + 300,   // wParam the edit's window, lParam 0
    WM_EDITEX_KEYDOWN = WM_USER + 301, // wParam the virtual-key code, lParam the edit's window
};

class CEditEx : public EditControl {
public:
    // Behind the text, which is then drawn on it without a background of its own.
    void setBackColour(Colour colour) { m_background = colour; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool reflectedColours(ControlColours& colours) override;

private:
    std::optional<Colour> m_background;
};
