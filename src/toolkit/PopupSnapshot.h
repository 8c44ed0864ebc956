#pragma once

// A copy of the screen under a window, taken just before the window is shown and painted
// first, so that a partly transparent popup (or a picker shown over a screen) floats over
// what was there.

#include "platform/gdi/DC.h"

class Window;

class PopupSnapshot {
public:
    // Replaces the previous copy with the pixels under the window's rectangle as drawn now.
    void take(const Window& window);
    void release() { m_pixels = {}; }
    // At the window's client origin; nothing before the first take.
    void draw(DC& dc) const;

private:
    Bitmap m_pixels;
};
