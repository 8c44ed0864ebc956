#pragma once

// The wait cursor: a busy wheel drawn over the middle of the screen, above every window,
// while long work runs on the user-interface thread. show and hide nest: the wheel goes
// with the last hide. It is painted and shown at once, with whatever else waits to be
// painted, since the work that follows may not return to the loop for a while.

#include "platform/win/Window.h"

class WaitIndicator : public Window {
public:
    WaitIndicator();
    void show();
    void hide();
    int depth() const { return m_depth; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    int m_depth = 0;
};
