#pragma once

// The loop nested in a handler that follows one window: press tracking, bounces, flings,
// snaps, the jog wheel. It takes one message at a time from the thread's queue. The
// window's own stylus messages are the loop's (after its ancestors have seen them, as in
// dispatchMessage); every other message is dispatched, so posted notifications, timers,
// commands, painting and sizing go on while the loop runs. WM_QUIT is posted again for the
// outer loop and ends this one. The loop also ends when its window is destroyed or hidden,
// and, when the window held the stylus capture as the loop began, when it loses it.
//
// After the loop has ended the caller checks isWindow(handle) before touching the window:
// a dispatched message may have ended the window's object.
//
//     setCapture(handle());
//     LocalLoop loop(handle());
//     MSG msg;
//     while (loop.next(msg) == LocalLoop::Stylus)
//         if (msg.message == WM_LBUTTONUP)
//             break;
//
// Animations step with runFrame(): each step is drawn and shown before the next, paced at
// the display's frame rate on the tick source.

#include "platform/win/Message.h"

#include <chrono>

// About one frame of a 60 Hz display.
inline constexpr std::chrono::milliseconds kFrameInterval { 16 };

class LocalLoop {
public:
    enum Result { Stylus, TimedOut, Ended };
    static constexpr std::chrono::milliseconds kForever { -1 };

    explicit LocalLoop(HWND window);

    // The window's next stylus message, dispatching everything else meanwhile. TimedOut
    // when none came within `timeout` (0 only runs what is queued); Ended when the loop is
    // over (then and from then on).
    Result next(MSG& msg, std::chrono::milliseconds timeout = kForever);
    // One step of an animation: runs what is queued (the window's own stylus input is
    // dropped: an animation ignores presses), paints, shows the screen and waits until the
    // next frame is due. False when the loop has ended.
    bool runFrame();
    bool ended();
    HWND window() const { return m_window; }

private:
    bool isOwnStylus(const MSG& msg) const;

    HWND m_window;
    bool m_watchCapture;
    bool m_ended = false;
    uint64_t m_lastFrame;
};
