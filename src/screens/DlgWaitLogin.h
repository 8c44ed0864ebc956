#pragma once

// The browser login's waiting window: "Wait..." over the frame while the user logs in in the
// browser, until the second start of the program hands over the relay's document (then
// "result ok" or "result fail") and the user presses "close". It listens for the hand-over
// only while it waits, so the command line's login can use the same window class at other
// times. One process-wide object, installed as the login waiter; its window is made on first
// use and then only shown and hidden.

#include "platform/controls/ButtonPress.h"
#include "platform/gdi/Font.h"
#include "platform/win/Window.h"
#include "protocol/LoginWaiter.h"

class ScreenFrame;

inline constexpr uint32_t kWaitLoginClose = 9922;

class DlgWaitLogin final : public Window, public LoginWaiter {
public:
    explicit DlgWaitLogin(ScreenFrame& frame);
    ~DlgWaitLogin() override;

    // A nested wait (a second login while one waits) refuses at once with an empty text.
    WString waitForLogin(HWND owner, const WString& ticket) override;
    bool isWaiting() const { return m_waiting; }
    // "none" before the first wait, "Wait...", "result ok", "result fail", or the path of a
    // document that could not be read.
    const WString& text() const { return m_text; }
    bool loginSucceeded() const { return m_text.equalsNoCase(u"result ok"); }
    // In the window's client coordinates.
    Rect closeButton() const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    bool createWindow();
    void centreOverParent();
    void paint();
    LRESULT onHandOver(LPARAM lParam);

    ScreenFrame& m_frame;
    Font m_font;
    ButtonPress m_press;
    WString m_text = u"none";
    WString m_ticket; // the login being waited for; its hand-over names it
    bool m_waiting = false;
};
