#pragma once

// The login-waiting window of the browser login. The screens provide it: it shows "Wait...",
// keeps the user interface dispatching until the user closes it, and meanwhile receives the
// browser's hand-over, which sets its text. Without one (headless callers) the wait ends at
// once with nothing, like a window closed before the hand-over arrived.

#include "platform/base/WString.h"
#include "platform/win/Message.h"

class LoginWaiter {
public:
    virtual ~LoginWaiter() = default;
    // Runs on the user-interface thread and returns once the window is hidden, with the
    // text it ended with ("result ok" after a successful hand-over). Only a hand-over
    // document that names `ticket` counts; any other is left unread.
    virtual WString waitForLogin(HWND owner, const WString& ticket) = 0;
};

// Process-wide; null restores the headless default. The object must outlive every login.
void setLoginWaiter(LoginWaiter* waiter);
LoginWaiter* loginWaiter();
