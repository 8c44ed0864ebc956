#pragma once

// The pixels of the handset's screen at logical size. Windows draw into it through their
// device contexts; a display shows it. It follows the window system's screen size (a turn
// makes a new one, which every window then repaints). User-interface thread only.

#include "platform/gdi/Bitmap.h"

class Screen {
public:
    static Bitmap& pixels();
    // Grows with every drawing context made on the screen: a display presents when it moved.
    static uint64_t generation();
    static void markChanged();
    // A copy of the screen's pixels under the rectangle (screen coordinates) as drawn now;
    // a pop-up takes it just before it is shown and paints it first.
    static Bitmap snapshot(const Rect& screenRect);
};
