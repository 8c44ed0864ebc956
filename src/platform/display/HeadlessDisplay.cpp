#include "platform/display/HeadlessDisplay.h"

#include "platform/gdi/Screen.h"

HeadlessDisplay::HeadlessDisplay(Size screen) : Display(screen)
{
    runUntilIdle();
}

void HeadlessDisplay::tap(Point screen)
{
    stylusDown(screen);
    stylusUp(screen);
    runUntilIdle();
}

void HeadlessDisplay::pressKey(uint32_t virtualKey)
{
    injectKey(KeyAction::Down, virtualKey);
    injectKey(KeyAction::Up, virtualKey);
    runUntilIdle();
}

void HeadlessDisplay::type(const WString& text)
{
    injectText(text);
    runUntilIdle();
}

void HeadlessDisplay::runUntilIdle()
{
    // Refreshing the task bar may invalidate it, so pump once more afterwards.
    pumpPendingMessages();
    refreshPlatformWindows();
    pumpPendingMessages();
}

void HeadlessDisplay::runFor(std::chrono::milliseconds time)
{
    auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        runUntilIdle();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        waitForMessage(left);
    }
}

uint32_t HeadlessDisplay::pixel(int x, int y) const
{
    return Screen::pixels().pixel(x, y);
}

const Bitmap& HeadlessDisplay::screen() const
{
    return Screen::pixels();
}

Status HeadlessDisplay::saveScreenshot(const std::filesystem::path& path) const
{
    return Screen::pixels().writePng(path);
}
