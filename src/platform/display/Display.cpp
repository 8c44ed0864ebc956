/*
 * Sets the screen size before making the desktop and the task bar, whose constructors read it, and
 * registers the display as the current one.
 */
#include "platform/display/Display.h"

namespace {
Display* g_current = nullptr;
}

Display* Display::current()
{
    return g_current;
}

Display::Display(Size screen)
{
    g_current = this;
    setScreenSize(screen);
    m_desktop = std::make_unique<DesktopWindow>();
    m_taskBar = std::make_unique<TaskBar>();
}

Display::~Display()
{
    // A display made later may have taken the place, and it must stay registered.
    if (g_current == this)
        g_current = nullptr;
}

void Display::turn()
{
    Size now = screenSize();
    setScreenSize({ now.height, now.width });
}

bool Display::isPortrait() const
{
    return isPortraitScreen();
}
