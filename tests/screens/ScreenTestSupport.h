#pragma once

// What the screen and frame tests share: a user at the modal dialogs, taps and key presses
// that arrive while a nested loop runs, and where screenshots go.

#include "platform/win/Window.h"
#include "platform/win/WindowSystem.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

// Plays the user at whatever modal window is up: every 20 ms (a timer, so it also runs
// inside nested loops) it offers the active window to the first waiting step, which gives
// true once it acted. Steps run in order.
class ModalUser : public Window {
public:
    using Step = std::function<bool(Window& active)>;
    ModalUser() { setTimer(handle(), 1, 20); }
    ~ModalUser() override { killTimer(handle(), 1); }

    void then(Step step) { m_steps.push_back(std::move(step)); }
    bool finished() const { return m_steps.empty(); }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // A step that pumps the queue itself sees this timer again: the step is not run
        // again inside itself (it would run twice, and pop itself while still running).
        if (message == WM_TIMER && !m_steps.empty() && !m_inStep) {
            Window* active = windowFromHandle(activeWindow());
            m_inStep = true;
            const bool done = active && m_steps.front()(*active);
            m_inStep = false;
            if (done)
                m_steps.pop_front();
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

private:
    std::deque<Step> m_steps;
    bool m_inStep = false;
};

// Input posted as a finger would give it; it runs when the loop that is up takes it.
inline void tapAt(Point screen)
{
    injectStylus(StylusAction::Down, screen);
    injectStylus(StylusAction::Up, screen);
}
inline void pressKeyNow(uint32_t key)
{
    injectKey(KeyAction::Down, key);
    injectKey(KeyAction::Up, key);
}
// The screen point at the middle of a rectangle in a window's client coordinates.
inline Point centreOf(const Window& window, const Rect& client)
{
    return window.clientToScreen({ (client.left + client.right) / 2, (client.top + client.bottom) / 2 });
}

inline std::filesystem::path screenshotPath(const std::string& name)
{
    return std::filesystem::path(PICTAPOST_BINARY_DIR) / "screenshots" / (name + ".png");
}
