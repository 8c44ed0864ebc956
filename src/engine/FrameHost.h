#pragma once

// The main frame as the engine sees it. The shell's frame implements it; the command line
// and the tests use a plain window.

#include "platform/win/Message.h"

class FrameHost {
public:
    virtual ~FrameHost() = default;

    // The frame's window: owner of dialogs, target of timers.
    virtual HWND window() const = 0;
    // Sets or clears the busy flag together with the frame's input.
    virtual void setBusy(bool busy) = 0;
    // Brings the frame to the top and activates it when it is not visible.
    virtual void bringToFront() = 0;
    // The home screen lists the freshly loaded catalogue.
    virtual void sitesChanged() = 0;
    // The reservation list shows the store again.
    virtual void reservationsChanged() = 0;
};
