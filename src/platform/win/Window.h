#pragma once

// Base of every window. Construction gives the object a handle on the calling thread; the
// destructor retires the handle, so queued messages for it are dropped from then on.
// Subclasses handle messages in windowProc.

#include "platform/win/Message.h"

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND handle() const { return m_handle; }

    virtual LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam);

private:
    HWND m_handle;
};
