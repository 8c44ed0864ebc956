/*
 * Drives the windows without a real screen: input is injected, then the queue is pumped until
 * idle, and results are read from the screen's bitmap. Only the input hook is set, to turn a close
 * request into a quit message.
 */
#include "platform/display/HeadlessDisplay.h"

#include "platform/gdi/Screen.h"
#include "platform/win/TickSource.h"

HeadlessDisplay::HeadlessDisplay(Size screen) : Display(screen)
{
    setDisplayHooks({ {}, {}, [this] {
                         // Reading and clearing in one step makes each request post a single quit,
                         // even when it comes from another thread.
                         if (m_closeRequested.exchange(false))
                             postQuitMessage(0);
                     },
        {} });
    runUntilIdle();
}

HeadlessDisplay::~HeadlessDisplay()
{
    // The hook holds a pointer to this object, so it must go first.
    setDisplayHooks({});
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
    uint64_t until = tickSource().now() + uint64_t(std::max<int64_t>(time.count(), 0));
    for (;;) {
        runUntilIdle();
        uint64_t now = tickSource().now();
        if (now >= until)
            return;
        // The check above ensures until is later than now, so the unsigned difference cannot wrap.
        waitForMessage(std::chrono::milliseconds(until - now));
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
