#include "platform/display/Display.h"

Display::Display(Size screen)
{
    setScreenSize(screen);
    m_desktop = std::make_unique<DesktopWindow>();
    m_taskBar = std::make_unique<TaskBar>();
}

Display::~Display() = default;

void Display::turn()
{
    Size now = screenSize();
    setScreenSize({ now.height, now.width });
}

bool Display::isPortrait() const
{
    return screenSize().width < screenSize().height;
}
