/*
 * Creates and paints the two windows that frame the application. The desktop fills the screen and
 * goes to the bottom; the task bar stays on top and paints from a remembered copy of the active
 * window's handle, title and OK style. refresh updates that copy and asks for a repaint, and both
 * painting and tap handling read it, so the button reacts where it was drawn. A timer repaints the
 * clock.
 */
#include "platform/display/Desktop.h"

#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"

#include <ctime>

namespace {

constexpr Colour kDesktopColour = 0x000000;
constexpr Colour kBarColour = 0x1F2A36;
constexpr Colour kBarText = 0xFFFFFF;
constexpr Colour kDisabledBarText = 0x8A96A3;
constexpr uint32_t kClockTimer = 1;
constexpr int kOkButtonWidth = 34;

} // namespace

DesktopWindow::DesktopWindow()
{
    Size screen = screenSize();
    create({ u"Desktop", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, { 0, 0, screen.width, screen.height }, kNoWindow });
    lower();
}

LRESULT DesktopWindow::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return defaultProc(message, wParam, lParam);
    DC dc = DC::beginPaint(*this);
    Rect all = clientRect();
    dc.fillRect(all, kDesktopColour);
    dc.fillRect({ 0, all.bottom - kSoftKeyBarHeight, all.right, all.bottom }, kBarColour);
    return 0;
}

TaskBar::TaskBar()
{
    create({ u"HHTaskBar", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE | WS_EX_TOPMOST, { 0, 0, screenSize().width, kTaskBarHeight }, kNoWindow });
    armClock();
}

void TaskBar::armClock()
{
    // Wake once a minute, at the turn of the minute, rather than polling.
    std::time_t now = std::time(nullptr);
    // At 45 seconds past the minute this waits 15 seconds, at 0 a full 60, so the interval is
    // never zero. Each tick arms the timer anew from the current time, so a late one does not
    // shift those that follow.
    setTimer(handle(), kClockTimer, uint32_t(60 - now % 60) * 1000);
}

void TaskBar::refresh()
{
    Window* active = captionWindow();
    HWND shownActive = active ? active->handle() : kNoWindow;
    WString title = active ? active->title() : WString();
    bool ok = active && (active->exStyle() & WS_EX_CAPTIONOKBTN);
    // Without this check each refresh would invalidate the bar, and a display that refreshes
    // before sleeping, and returns to the loop when the bar needs paint, would never get to sleep.
    if (shownActive == m_shownActive && title == m_shownTitle && ok == m_shownOk)
        return;
    m_shownActive = shownActive;
    m_shownTitle = title;
    m_shownOk = ok;
    invalidate();
}

Rect TaskBar::okButtonRect() const
{
    // With no button the rectangle is empty, so no tap hits it and the clock may use the full
    // width.
    return m_shownOk ? Rect { clientRect().right - kOkButtonWidth, 0, clientRect().right, kTaskBarHeight } : Rect {};
}

LRESULT TaskBar::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kClockTimer) {
            armClock();
            invalidate();
        }
        return 0;
    case WM_ENABLE:
        invalidate();
        return 0;
    case WM_LBUTTONUP:
        if (okButtonRect().contains(pointFromLParam(lParam)))
            injectOkButton();
        return 0;
    case WM_PAINT: {
        DC dc = DC::beginPaint(*this);
        Rect all = clientRect();
        dc.fillRect(all, kBarColour);
        dc.setFont(Font::create({ u"Tahoma", -13, FW_BOLD }));
        dc.setTextColour(isEnabled() ? kBarText : kDisabledBarText);
        char clock[8];
        std::time_t now = std::time(nullptr);
        std::strftime(clock, sizeof clock, "%H:%M", std::localtime(&now));
        Rect ok = okButtonRect();
        // On a bar 240 wide the clock ends at 234, or at 200 beside the button.
        Rect clockRect { all.left, 0, (ok.isEmpty() ? all.right : ok.left) - 6, all.bottom };
        dc.drawText(WString::fromAscii(clock), clockRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // Stops 44 pixels before the clock's right edge, which leaves the time its room; longer
        // titles end in an ellipsis.
        Rect titleRect { 6, 0, clockRect.right - 44, all.bottom };
        dc.drawText(m_shownTitle, titleRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (!ok.isEmpty()) {
            dc.frameRect({ ok.left + 2, 4, ok.right - 3, ok.bottom - 4 }, isEnabled() ? kBarText : kDisabledBarText);
            dc.drawText(u"ok", ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        return 0;
    }
    }
    return defaultProc(message, wParam, lParam);
}
