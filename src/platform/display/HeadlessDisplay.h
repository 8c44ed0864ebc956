#pragma once

// The display of tests: the same windows on the in-memory screen. Input is injected as a
// user's would arrive (posted, in order) and runs when the test pumps the queue.

#include "platform/display/Display.h"
#include "platform/gdi/Bitmap.h"

#include <atomic>
#include <chrono>
#include <filesystem>

class HeadlessDisplay : public Display {
public:
    explicit HeadlessDisplay(Size screen = kPortraitScreen);
    ~HeadlessDisplay() override;

    void stylusDown(Point screen) { injectStylus(StylusAction::Down, screen); }
    void stylusMove(Point screen) { injectStylus(StylusAction::Move, screen); }
    void stylusUp(Point screen) { injectStylus(StylusAction::Up, screen); }
    // Down and up at the point, then runs until idle.
    void tap(Point screen);
    // Key down and up, then runs until idle.
    void pressKey(uint32_t virtualKey);
    void type(const WString& text);
    // The user closes the program's window, as the desktop display reports it: any thread
    // may call it, and the user-interface thread finds WM_QUIT at its next look at the queue.
    void closeWindow() { m_closeRequested = true; }

    // Handles everything that is queued or due (painting included).
    void runUntilIdle();
    // Also lets timers fire for the given time (on the tick source: with a fake clock the
    // time passes at once and the same timers fire on every run).
    void runFor(std::chrono::milliseconds time);

    uint32_t pixel(int x, int y) const; // 0xFFRRGGBB
    const Bitmap& screen() const;
    Status saveScreenshot(const std::filesystem::path& path) const;

private:
    std::atomic<bool> m_closeRequested { false };
};
