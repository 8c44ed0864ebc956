#pragma once

// The disclaimer screen: the long notice, word-wrapped, to be accepted once (the frame's
// "Accept" and "Cancel") or read again from the options. It scrolls with the finger, flings
// and springs back at the ends.

#include "screens/FrameScreens.h"
#include "toolkit/CWndScroll.h"

#include <optional>

class ScreenFrame;

class CWndDisclaimer final : public CWndScroll, public FrameScreen {
public:
    explicit CWndDisclaimer(ScreenFrame& frame);

    Window& screenWindow() override { return *this; }
    // Where the text is drawn (content coordinates) and how high the content is.
    Rect textRect() const { return m_textRect; }
    int contentHeight() const { return m_textRect.height() + 20; }
    const CCtrlScrollbar& scrollbar() const { return m_bar; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    Size textSize();
    void layout();
    void paint();

    WString m_text;
    std::optional<Size> m_portraitText;
    std::optional<Size> m_landscapeText;
    Rect m_textRect;
    CCtrlScrollbar m_bar;
};
