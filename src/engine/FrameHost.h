#pragma once

// The main frame as the engine sees it (how the screens, the frame and the engine talk:
// screens/ScreenFrame.h). The shell's frame implements it; the command line and the tests
// use a plain window.

#include "platform/win/Message.h"

class FrameHost {
public:
    virtual ~FrameHost() = default;

    // The frame's window: owner of dialogs, target of timers; in the application also the
    // parent of the screens and the target of their posts.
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
