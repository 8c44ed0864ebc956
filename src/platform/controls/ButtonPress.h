#pragma once

// A press on one of the buttons a window draws itself: the stylus is captured while it is
// down, the pressed button is drawn pressed, and a release on the same button is a click.

class Window;

class ButtonPress {
public:
    // On stylus-down over button `index` (nothing when negative).
    void down(Window& window, int index);
    // On stylus-up over button `index`: the button clicked, or -1.
    int up(Window& window, int index);
    // The capture went elsewhere: the press ends without a click.
    void cancel(Window& window);
    int pressed() const { return m_pressed; }

private:
    int m_pressed = -1;
};
