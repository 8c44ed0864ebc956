#pragma once

// What every display shares: the platform's windows (desktop and task bar) and turning
// the handset. A display is made once, on the user-interface thread, before the
// application's windows.

#include "platform/display/Desktop.h"
#include "platform/win/WindowSystem.h"

#include <memory>

class Display {
public:
    explicit Display(Size screen);
    virtual ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Portrait to landscape and back; every window is resized and repainted.
    virtual void turn();
    bool isPortrait() const;
    TaskBar& taskBar() { return *m_taskBar; }

    // The display of this process; nullptr before it is made or after it ends.
    static Display* current();
    // The input panel's stand-in: whether typed text is taken (a handset with an on-screen
    // keyboard raises it). Off until the application raises the panel.
    virtual void setTextInput(bool on) { m_textInput = on; }
    bool isTextInputOn() const { return m_textInput; }

protected:
    // Brings the platform's windows up to date before the screen is shown.
    void refreshPlatformWindows() { m_taskBar->refresh(); }

private:
    std::unique_ptr<DesktopWindow> m_desktop;
    std::unique_ptr<TaskBar> m_taskBar;
    bool m_textInput = false;
};
