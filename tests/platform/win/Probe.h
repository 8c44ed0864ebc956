/*
 * Logs each message a window handles, runs an optional hook, then hands over to the base class, so
 * default handling stays in place.
 */
#pragma once

#include "platform/win/Window.h"

#include <functional>
#include <vector>

// Records every message; the window system under test is the real one.
struct Probe : Window {
    std::vector<MSG> seen;
    std::function<void(uint32_t message)> onMessage; // after recording
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back({ handle(), message, wParam, lParam });
        if (onMessage)
            onMessage(message);
        return Window::windowProc(message, wParam, lParam);
    }
    // Both ends are included, and the result is a copy in order of arrival, so later messages do
    // not change it.
    std::vector<MSG> take(uint32_t first, uint32_t last)
    {
        std::vector<MSG> out;
        for (auto& m : seen)
            if (m.message >= first && m.message <= last)
                out.push_back(m);
        return out;
    }
    std::vector<MSG> stylus() { return take(WM_MOUSEFIRST, WM_MOUSELAST); }
    size_t count(uint32_t message) { return take(message, message).size(); }
};
