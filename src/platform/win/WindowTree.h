#pragma once

// Internal to the window system: the state behind WindowSystem.h and the hooks the message
// core calls. User-interface thread only, except uiThreadOnly(), which any thread may ask.

#include "platform/win/WindowSystem.h"

#include <atomic>
#include <thread>

class WindowTree {
public:
    static WindowTree& instance();

    // The thread whose windows form the tree; set by the first create().
    bool isUiThread() const { return m_uiThread.load() == std::this_thread::get_id(); }
    void adoptCallingThread();

    void schedulePaint(HWND window);
    // WM_PAINT for the first window of the calling thread with an update area.
    bool nextPaintMessage(MSG& out, HWND filter, uint32_t first, uint32_t last);
    // Every shown window repaints its visible part of `screenArea`.
    void invalidateScreen(const Region& screenArea);
    // Before a window leaves the tree: capture, focus, activation and hot keys let go. A
    // window that only hides or is disabled keeps existing, so the one that held the focus
    // in it is told it lost it (its caret goes); a window being destroyed is not told.
    enum class Leaving { HiddenOrDisabled, Destroyed };
    void forget(Window& window, Leaving how);
    void activateNextAfter(const Window& leaving);
    void sendSize(Window& window);
    void turn(Size size);
    static void visitShown(Window& root, const std::function<void(Window&)>& visit);
    // For walks that call handlers, which may destroy windows on the way: look each one up
    // again before use.
    static std::vector<HWND> handlesOf(const std::vector<Window*>& windows);
    // The message core calls this when a window object ends.
    static void windowEnding(Window& window);

    std::vector<Window*> topLevels; // top first
    std::vector<WindowClass> classes;
    Size screen = kPortraitScreen;
    HWND capture;
    HWND focus;
    HWND active;
    struct HotKey {
        HWND window;
        int id;
        uint32_t virtualKey;
    };
    std::vector<HotKey> hotKeys;
    struct LastDown {
        HWND window;
        Point at;
        uint32_t time = 0;
    } lastDown;
    bool stylusIsDown = false;
    uint32_t turnSerial = 0;

private:
    std::vector<HWND> m_paintQueue;
    std::atomic<std::thread::id> m_uiThread {};
};
