#pragma once

// The connect-error box (Retry or Cancel) that the transport shows when the data
// connection does not come up. The application installs its own; without one every caller
// is headless and the box answers Cancel.

#include "platform/base/WString.h"
#include "platform/win/Message.h"

class ConnectErrorPrompt {
public:
    virtual ~ConnectErrorPrompt() = default;
    // True for Retry. Runs on the thread that called open().
    virtual bool askRetry(HWND owner, const WString& caption, const WString& text) = 0;
};

// Process-wide; null restores the headless default. The object must outlive every request.
void setConnectErrorPrompt(ConnectErrorPrompt* prompt);
ConnectErrorPrompt* connectErrorPrompt();
