#pragma once

// The login-waiting window of the command line: it takes the browser's hand-over
// (WM_COPYDATA to the class "WCE_Pictapost WaitLogin", as the login screen's window does)
// and ends the wait as soon as one arrived or `cancelled` says so. Also reads the ID and the
// password from the terminal.

#include "platform/win/Window.h"
#include "protocol/LoginWaiter.h"

#include <functional>
#include <string>

class TerminalLogin : public LoginWaiter {
public:
    explicit TerminalLogin(std::function<bool()> cancelled);

    WString waitForLogin(HWND owner, const WString& ticket) override;

    // A line from standard input, the prompt on standard error.
    static WString askLine(const char* prompt);
    // Without echo on a terminal; a plain line from standard input otherwise.
    static WString askPassword(const char* prompt);

private:
    std::function<bool()> m_cancelled;
};
