#pragma once

// The platform's own windows under and around the application: the desktop behind every
// window (it also paints the soft-key bar's area until a soft-key bar covers it) and the
// task bar at the top (class "HHTaskBar": the active window's title, the clock, and the
// caption OK button when the active window asks for it).

#include "platform/win/Window.h"

class DesktopWindow : public Window {
public:
    DesktopWindow();
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
};

class TaskBar : public Window {
public:
    TaskBar();
    // Repaints when what it shows of the active window changed.
    void refresh();
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    Rect okButtonRect() const;
    void armClock();

    HWND m_shownActive;
    WString m_shownTitle;
    bool m_shownOk = false;
};
