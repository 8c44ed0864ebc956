#pragma once

// Every screen switches between its portrait and landscape layout at each resize, by the
// screen's shape: portrait while the screen is narrower than high.

#include "platform/win/WindowSystem.h"

inline bool isPortraitScreen()
{
    Size screen = screenSize();
    return screen.width < screen.height;
}
