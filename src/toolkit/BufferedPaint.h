#pragma once

// Painting through one off-screen buffer: the content is drawn into a bitmap of the
// rectangle's size (its origin at the rectangle's top-left corner) and copied to the target
// in one go when the object ends, so the screen never shows a half-drawn frame.

#include "platform/gdi/DC.h"

class BufferedPaint {
public:
    BufferedPaint(DC& target, const Rect& rect);
    ~BufferedPaint();
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;

    DC& dc() { return m_buffer; }

private:
    DC& m_target;
    Rect m_rect;
    DC m_buffer;
};
