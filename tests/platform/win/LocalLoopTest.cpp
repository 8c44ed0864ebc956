/*
 * Drives LocalLoop, a nested loop run on behalf of one window, on a fake clock so that waits can
 * be checked to the millisecond. Input is injected or messages are posted, next() or runFrame() is
 * called, and the Probe windows then tell what was dispatched to them. The queue, the capture and
 * the display hooks are shared state outside the fixture, so TearDown resets them after each test.
 */
#include "platform/win/LocalLoop.h"
#include "platform/win/Probe.h"
#include "platform/win/TickSource.h"
#include "platform/win/WindowSystem.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t WM_TRIGGER = WM_USER + 7;

struct LocalLoopTest : testing::Test {
    void SetUp() override
    {
        setScreenSize(kPortraitScreen);
        ASSERT_TRUE(tracked.create({ u"TestTracked", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        ASSERT_TRUE(other.create({ u"TestOther", u"", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, { 0, 380, 240, 400 }, kNoWindow }));
    }
    void TearDown() override
    {
        // The hooks go first because they can refer to locals of the test body, which are gone by
        // now. The final pump drains leftovers while the fixture's windows still exist.
        setDisplayHooks({});
        releaseCapture();
        pumpPendingMessages();
    }
    void stylus(StylusAction action, Point client)
    {
        Point at = tracked.clientToScreen(client);
        injectStylus(action, at);
    }

    // Declared first, so the fake clock is in place before the windows are constructed and is
    // destroyed after them.
    FakeTickSource clock;
    Probe tracked;
    Probe other;
};

TEST_F(LocalLoopTest, TakesItsWindowsStylusAndDispatchesEverythingElse)
{
    setCapture(tracked.handle());
    setTimer(other.handle(), 1, 30);
    postMessage(other.handle(), WM_UPLOAD_NOTIFY, 3, 9);
    postMessage(tracked.handle(), WM_COMMAND, 5);
    stylus(StylusAction::Move, { 10, 10 });
    stylus(StylusAction::Up, { 10, 40 });
    tracked.invalidate();

    LocalLoop loop(tracked.handle());
    std::vector<uint32_t> taken;
    MSG msg;
    // next() hands over the stylus messages of `tracked` undispatched and dispatches the others it
    // meets on the way. The break is needed because no stylus input is left after the up and this
    // call has no limit.
    while (loop.next(msg) == LocalLoop::Stylus) {
        taken.push_back(msg.message);
        if (msg.message == WM_LBUTTONUP)
            break;
    }
    EXPECT_EQ(taken, (std::vector<uint32_t> { WM_MOUSEMOVE, WM_LBUTTONUP }));
    EXPECT_TRUE(tracked.stylus().empty()) << "the loop's own input is not dispatched";
    EXPECT_EQ(other.count(WM_UPLOAD_NOTIFY), 1u) << "a posted notification is never dropped";
    EXPECT_EQ(tracked.count(WM_COMMAND), 1u);
    EXPECT_FALSE(loop.ended());

    // Waiting with a limit lets timers run; the fake clock moves by exactly the limit.
    uint32_t before = tickCount();
    EXPECT_EQ(loop.next(msg, std::chrono::milliseconds(100)), LocalLoop::TimedOut);
    EXPECT_EQ(tickCount() - before, 100u);
    EXPECT_EQ(other.count(WM_TIMER), 3u) << "the 30 ms timer at 30, 60 and 90 ms";
    // The count spans both phases, so the invalidate made before the loop led to exactly one
    // paint.
    EXPECT_EQ(tracked.count(WM_PAINT), 1u);
}

TEST_F(LocalLoopTest, EndsWhenItsWindowGoesHidesLosesTheCaptureOrTheApplicationQuits)
{
    struct Case {
        const char* what;
        std::function<void(LocalLoopTest&)> trigger;
        bool quitLeftForOuterLoop;
    } cases[] = {
        { "destroyed", [](LocalLoopTest& t) { t.tracked.destroy(); }, false },
        { "hidden", [](LocalLoopTest& t) { t.tracked.hide(); }, false },
        { "capture taken", [](LocalLoopTest& t) { setCapture(t.other.handle()); }, false },
        { "quit", [](LocalLoopTest&) { postQuitMessage(4); }, true },
    };
    for (auto& c : cases) {
        // The "destroyed" case leaves no window for the next one, so it is made anew; show() below
        // undoes the "hidden" case.
        if (!tracked.isCreated()) {
            ASSERT_TRUE(tracked.create({ u"TestTracked", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        }
        tracked.show();
        setCapture(tracked.handle());
        // The trigger runs in another window's handler, so the change happens while next() is
        // dispatching and not before the loop exists.
        other.onMessage = [&](uint32_t message) {
            if (message == WM_TRIGGER)
                c.trigger(*this);
        };
        postMessage(other.handle(), WM_TRIGGER);
        LocalLoop loop(tracked.handle());
        MSG msg;
        EXPECT_EQ(loop.next(msg), LocalLoop::Ended) << c.what;
        // With a zero limit TimedOut would be possible too; Ended has to win.
        EXPECT_EQ(loop.next(msg, std::chrono::milliseconds(0)), LocalLoop::Ended) << c.what << ": ended stays ended";
        // Removing the WM_QUIT keeps it from reaching the next case. If some other message is
        // found, `quit` stays false.
        bool quit = peekMessage(msg, kNoWindow, 0, 0, PeekRemove::Yes) && msg.message == WM_QUIT;
        EXPECT_EQ(quit, c.quitLeftForOuterLoop) << c.what;
        if (quit) {
            EXPECT_EQ(msg.wParam, 4u);
        }
        // The handler captures `c` by reference, so it must not outlive this round.
        other.onMessage = nullptr;
        releaseCapture();
    }
}

TEST_F(LocalLoopTest, WithoutTheCaptureAtTheStartOnlyTheWindowItselfEndsIt)
{
    // Unlike in the "capture taken" case, another window holds the capture when the loop starts,
    // so the release takes nothing from `tracked`.
    setCapture(other.handle());
    LocalLoop loop(tracked.handle());
    releaseCapture();
    EXPECT_FALSE(loop.ended()) << "an animation runs after the stylus is released";
}

TEST_F(LocalLoopTest, FramesAreShownOneByOneAtTheFrameRateAndIgnorePresses)
{
    int presented = 0;
    uint32_t paintsAtPresent = 0;
    // The fourth hook is called when a frame is shown. Sampling the paint count inside it, not
    // after runFrame(), proves the order: at step 3 the count must already be 3.
    setDisplayHooks({ {}, {}, {}, [&] {
                         ++presented;
                         paintsAtPresent = uint32_t(tracked.count(WM_PAINT));
                     } });
    LocalLoop loop(tracked.handle());
    uint32_t start = tickCount();
    stylus(StylusAction::Down, { 50, 50 });
    for (int step = 1; step <= 5; ++step) {
        tracked.invalidate(Erase::No); // a scroll step
        ASSERT_TRUE(loop.runFrame());
        EXPECT_EQ(presented, step);
        EXPECT_EQ(paintsAtPresent, uint32_t(step)) << "each step is painted before it is shown";
    }
    EXPECT_EQ(tickCount() - start, 5 * uint32_t(kFrameInterval.count()));
    EXPECT_EQ(tracked.count(WM_LBUTTONDOWN), 0u) << "a press during an animation is ignored";

    // A slow step (a long paint) is not made up for by a shorter wait later on.
    clock.advance(std::chrono::milliseconds(40));
    // The 40 ms put the next frame past its due time, so it is shown at once and the clock stands
    // still. The frame after it waits a full interval, counted from the late one.
    uint32_t late = tickCount();
    ASSERT_TRUE(loop.runFrame());
    EXPECT_EQ(tickCount(), late);
    ASSERT_TRUE(loop.runFrame());
    EXPECT_EQ(tickCount() - late, uint32_t(kFrameInterval.count()));
}

TEST_F(LocalLoopTest, DisplayInputBecomesMessagesInsideAFilteredPeek)
{
    // A display whose events wait to be taken, like the SDL one.
    int pendingUps = 1;
    // The third hook lets the display hand in its input. Nothing is queued beforehand, so the peek
    // finds the up only by calling this hook before it gives up. The counter limits it to one up.
    setDisplayHooks({ {}, {}, [&] {
                         for (; pendingUps > 0; --pendingUps)
                             stylus(StylusAction::Up, { 5, 5 });
                     },
        {} });
    MSG msg;
    ASSERT_TRUE(peekMessage(msg, tracked.handle(), WM_LBUTTONUP, WM_LBUTTONUP, PeekRemove::Yes)) << "the up reaches a loop that takes only ups";
    EXPECT_EQ(msg.hwnd, tracked.handle());
}

TEST_F(LocalLoopTest, AncestorsSeeTheInputALocalLoopTakes)
{
    struct Watcher : Probe {
        std::vector<uint32_t> before;
        bool preTranslateMessage(const MSG& msg) override
        {
            before.push_back(msg.message);
            // Returning true takes the message away from the loop, so next() goes on to the up.
            return msg.message == WM_MOUSEMOVE;
        }
    } editor;
    ASSERT_TRUE(editor.create({ u"TestEditor", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    Probe field;
    ASSERT_TRUE(field.create({ u"TestField", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 0, 100, 100 }, editor.handle() }));
    setCapture(field.handle());
    injectStylus(StylusAction::Move, field.clientToScreen({ 30, 30 }));
    injectStylus(StylusAction::Up, field.clientToScreen({ 30, 30 }));
    LocalLoop loop(field.handle());
    MSG msg;
    ASSERT_EQ(loop.next(msg), LocalLoop::Stylus);
    EXPECT_EQ(msg.message, WM_LBUTTONUP) << "the move was taken by the editor";
    EXPECT_EQ(editor.before, (std::vector<uint32_t> { WM_MOUSEMOVE, WM_LBUTTONUP }));
}

TEST(TickSource, TheFakeClockRunsTimersWithoutSleepingAndOtherThreadsReadIt)
{
    Probe window;
    FakeTickSource clock(5000);
    setTimer(window.handle(), 2, 100);
    auto wallStart = std::chrono::steady_clock::now();
    for (int guard = 0; window.count(WM_TIMER) < 50 && guard < 200; ++guard) {
        // The wait ends when the timer is due, not after 10 s, so 50 ticks of 100 ms bring the
        // clock from 5000 to 10000. The guard ends the loop if the timer does not fire.
        waitForMessage(std::chrono::seconds(10));
        pumpPendingMessages();
    }
    EXPECT_EQ(window.count(WM_TIMER), 50u);
    EXPECT_EQ(tickCount(), 5000u + 50 * 100);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(2)) << "5 s of fake time pass at once";
    uint32_t seenElsewhere = 0;
    std::thread([&] { seenElsewhere = tickCount(); }).join();
    EXPECT_EQ(seenElsewhere, tickCount());
    // sleepFor moves the fake clock as well: 10000 + 250 = 10250.
    sleepFor(std::chrono::milliseconds(250));
    EXPECT_EQ(tickCount(), 5000u + 5000 + 250);
    killTimer(window.handle(), 2);
}

} // namespace
