/*
 * Holds the index of the pressed button, or -1 when idle, from down until up or cancel clears it.
 * Releasing over another button, or over none, still ends the press but makes up return -1.
 */
#include "platform/controls/ButtonPress.h"

#include "platform/win/WindowSystem.h"

void ButtonPress::down(Window& window, int index)
{
    m_pressed = index < 0 ? -1 : index;
    if (m_pressed < 0)
        return;
    setCapture(window.handle());
    window.invalidate();
}

int ButtonPress::up(Window& window, int index)
{
    int pressed = m_pressed;
    if (pressed < 0)
        return -1;
    m_pressed = -1; // before letting go, so the capture change is not a cancel
    if (getCapture() == window.handle())
        releaseCapture();
    window.invalidate();
    return index == pressed ? pressed : -1;
}

void ButtonPress::cancel(Window& window)
{
    if (m_pressed < 0)
        return;
    m_pressed = -1;
    window.invalidate();
}
