#pragma once

// The skinned image button of the framework screens: a plain record inside the screen, not
// a window. The screen draws it into its paint buffer and, from its stylus-down handler,
// lets trackPress follow the press in a local loop over the same queue.

#include "toolkit/SkinImage.h"

class Window;

struct SkinButton {
    enum Kind { None = 0, Bitmaps = 1, Pictures = 2 };
    enum State { Normal = 0, Pressed = 1, Disabled = 2 };

    // Images for the normal, pressed (or on) and disabled states; number 0 leaves that
    // state without a picture. The image size is the normal image's.
    void setup(int kind, int left, int top, int right, int bottom, int normalImage, int pressedImage, int disabledImage, bool pushOnly);
    void setText(const WString& text, Colour textColour, const WString& face, int size, bool bold, int inset, bool centred,
        bool wordBreak, bool underline);
    void setIcon(SkinImage icon) { this->icon = std::move(icon); }
    // Into the (buffered) context, moved by (dx, dy); nothing for kind None or disabled.
    void draw(DC& dc, int dx, int dy) const;
    // 1 for a click (released inside), 0 for a press released outside, -1 when the press
    // is not on an enabled button. (x, y) is in the window's client coordinates; the
    // scroll offset moves it into content coordinates. When the window's object ends during
    // the press, it gives 0 at once and touches the button no more.
    int trackPress(Window* window, int x, int y, int scrollX, int scrollY);

    int kind = None;
    Rect rect;
    Bitmap bitmaps[3];
    SkinImage pictures[3];
    Size imageSize;
    SkinImage icon;
    int inset = 0;
    WString text;
    Colour textColour = 0x000000;
    Colour disabledTextColour = 0xC0C0C0;
    WString face;
    int size = 0;
    bool bold = false;
    bool underline = false;
    bool wordBreak = false;
    bool centred = false;
    bool enabled = true;
    int state = Normal;
    bool pushOnly = true;
    bool on = false;
};
