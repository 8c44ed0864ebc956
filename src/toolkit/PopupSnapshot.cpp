/*
 * Copies the screen pixels under a window and later paints them back unscaled from its top left
 * corner.
 */
#include "toolkit/PopupSnapshot.h"

#include "platform/gdi/Screen.h"
#include "platform/win/Window.h"

void PopupSnapshot::take(const Window& window)
{
    m_pixels = Screen::snapshot(window.screenRect());
}

void PopupSnapshot::draw(DC& dc) const
{
    if (!m_pixels.isEmpty())
        dc.bitBlt(Rect { 0, 0, m_pixels.width(), m_pixels.height() }, m_pixels, { 0, 0 });
}
