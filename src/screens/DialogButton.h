#pragma once

// A button that a dialog draws itself (the message box, the options menu's back button): a
// plain record of the owner, its images loaded from the resources at every draw.

#include "platform/base/WString.h"
#include "platform/gdi/DC.h"

class Window;

struct DialogButton {
    enum Kind { None = 0, Bitmaps = 1, Pictures = 2 };

    // The images and the place; the button stays disabled until the owner enables it.
    void setup(int kind, const Rect& rect, int normalImage, int pressedImage);
    // Nothing unless a kind is set, the button is enabled and both images are set.
    void draw(DC& dc, int dx, int dy) const;
    // -1 when the press is not on an enabled button; otherwise follows the press until the
    // stylus is lifted and gives 1 when it was lifted inside, else 0. (x, y) and the scroll
    // offset are as for SkinButton::trackPress.
    int trackPress(Window& window, int x, int y, int scrollX, int scrollY);

    int kind = None;
    Rect rect;
    int normalImage = 0;
    int pressedImage = 0;
    // White draws bitmaps opaque; any other colour is left out.
    Colour transparentColour = 0xFFFFFF;
    bool enabled = true;
    bool pressed = false;
    WString label;
    Colour labelColour = 0x000000;
    WString face = u"Tahoma";
    int size = 9;
    bool bold = false;
    bool underline = false;
};
