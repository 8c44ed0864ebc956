/*
 * Takes messages from the thread's queue in next(), which returns the window's own stylus input
 * and dispatches the rest; runFrame() drains the queue through it before showing the screen.
 * ended() runs before each message is taken, because the previous dispatch may have destroyed the
 * window. Its answer is kept in m_ended, so a finished loop stays finished.
 */
#include "platform/win/LocalLoop.h"

#include "platform/win/TickSource.h"
#include "platform/win/WindowSystem.h"

LocalLoop::LocalLoop(HWND window)
    : m_window(window)
    , m_watchCapture(window && getCapture() == window)
    , m_lastFrame(tickSource().now())
{
}

bool LocalLoop::ended()
{
    if (m_ended)
        return true;
    Window* window = windowFromHandle(m_window);
    if (!window || !window->isShown() || (m_watchCapture && getCapture() != m_window))
        m_ended = true;
    return m_ended;
}

bool LocalLoop::isOwnStylus(const MSG& msg) const
{
    return msg.hwnd == m_window && msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
}

LocalLoop::Result LocalLoop::next(MSG& msg, std::chrono::milliseconds timeout)
{
    // A negative timeout counts as 0 here; kForever waits without looking at the deadline.
    uint64_t deadline = tickSource().now() + uint64_t(std::max<int64_t>(timeout.count(), 0));
    while (!ended()) {
        if (!peekMessage(msg, kNoWindow, 0, 0, PeekRemove::Yes)) {
            if (timeout == kForever) {
                waitMessage();
                continue;
            }
            uint64_t now = tickSource().now();
            if (now >= deadline)
                return TimedOut;
            waitForMessage(std::chrono::milliseconds(deadline - now));
            continue;
        }
        if (msg.message == WM_QUIT) {
            postQuitMessage(int(msg.wParam)); // for the loop that owns the thread
            m_ended = true;
            break;
        }
        if (isOwnStylus(msg)) {
            if (!preTranslateInput(msg))
                return Stylus;
            continue;
        }
        dispatchMessage(msg);
    }
    return Ended;
}

bool LocalLoop::runFrame()
{
    MSG msg;
    while (next(msg, std::chrono::milliseconds(0)) == Stylus) {
        // presses and moves during an animation are ignored
    }
    if (ended())
        return false;
    presentScreen();
    uint64_t due = m_lastFrame + uint64_t(kFrameInterval.count());
    uint64_t now = tickSource().now();
    if (due > now)
        sleepFor(std::chrono::milliseconds(due - now));
    // With the last frame at 1000, the next is due at 1016. Arriving at 1005 sleeps 11 ms and
    // records 1016; arriving at 1040 records 1040, so late frames are not made up in a burst.
    m_lastFrame = std::max(due, now);
    return !ended();
}
