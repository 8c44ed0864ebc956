#include "platform/win/Window.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Recorder : Window {
    std::vector<MSG> seen;
    // Optional. Its return value is the answer a sendMessage caller gets; without a handler the
    // answer is 0.
    std::function<LRESULT(uint32_t, WPARAM, LPARAM)> onMessage;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Stored before the handler runs, so a message that starts a nested loop is listed ahead
        // of those the nested loop dispatches.
        seen.push_back({ handle(), message, wParam, lParam });
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }
};

// Runs the calling thread's loop until `done` or a watchdog ends the test.
template<typename Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    // The limit is measured on the real clock. The caller must be the thread that owns the
    // windows, because their messages are dispatched from here.
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // The 20 ms cap makes sure `done` is looked at again even if it depends on another thread
        // and no message arrives.
        waitForMessage(std::chrono::milliseconds(20));
        pumpPendingMessages();
    }
    return true;
}

} // namespace

TEST(MessageCore, PostedMessagesArriveInOrderFromAnyThread)
{
    Recorder window;
    std::thread other([h = window.handle()] {
        for (int i = 0; i < 100; ++i)
            postMessage(h, WM_UPLOAD_NOTIFY, 3, i);
    });
    // Joining before the first pump shows that posting does not wait for the receiver: the 100
    // messages queue up while this thread is blocked.
    other.join();
    ASSERT_TRUE(pumpUntil([&] { return window.seen.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(window.seen[i].lParam, i);
}

TEST(MessageCore, PostToDestroyedWindowIsDropped)
{
    // Kept outside the scope so that the calls below use the handle of a window that is gone. A
    // post then reports false, and a send returns 0 at once instead of waiting.
    HWND gone;
    {
        Recorder window;
        gone = window.handle();
        EXPECT_TRUE(postMessage(gone, WM_USER + 1));
    }
    EXPECT_FALSE(isWindow(gone));
    EXPECT_FALSE(postMessage(gone, WM_USER + 2));
    EXPECT_EQ(sendMessage(gone, WM_USER + 3), 0);
    MSG msg;
    EXPECT_FALSE(peekMessage(msg, kNoWindow, 0, 0, PeekRemove::Yes)) << "the message queued before destruction is dropped";
}

TEST(MessageCore, SendIsDirectOnOwnerAndWaitsFromOtherThreads)
{
    Recorder window;
    window.onMessage = [&](uint32_t, WPARAM w, LPARAM) -> LRESULT { return LRESULT(w * 2); };
    EXPECT_EQ(sendMessage(window.handle(), WM_USER, 21), 42);
    EXPECT_EQ(window.seen.size(), 1u) << "a send on the owning thread calls the handler at once";

    // The handler returns twice the wParam, so -1 cannot be a real answer and marks "still
    // waiting". The sender blocks until this thread pumps, so the join has to come after the
    // answer; joining first would deadlock.
    std::atomic<LRESULT> answer { -1 };
    std::thread other([&, h = window.handle()] { answer = sendMessage(h, WM_USER, 50); });
    ASSERT_TRUE(pumpUntil([&] { return answer.load() != -1; }));
    other.join();
    EXPECT_EQ(answer.load(), 100);
}

TEST(MessageCore, SenderIsReleasedWhenTheTargetThreadEnds)
{
    std::atomic<uint32_t> id { 0 };
    std::atomic<bool> release { false };
    std::thread owner([&] {
        Recorder window;
        id = window.handle().id;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ends without ever pumping.
    });
    while (!id)
        std::this_thread::yield();
    // The sender's queue waits through hooks of the test's own: the first wait means the
    // call is queued at the owner, so the owner ends only once the sender waits for it.
    std::mutex lock;
    std::condition_variable changed;
    bool senderWaits = false, senderWoken = false;
    std::thread sender([&] {
        DisplayHooks hooks;
        hooks.wait = [&](std::chrono::milliseconds) {
            std::unique_lock guard(lock);
            senderWaits = true;
            changed.notify_all();
            changed.wait(guard, [&] { return senderWoken; });
            senderWoken = false;
        };
        hooks.wake = [&] {
            std::lock_guard guard(lock);
            senderWoken = true;
            changed.notify_all();
        };
        setDisplayHooks(hooks);
        EXPECT_EQ(sendMessage(HWND { id }, WM_USER), 0);
        setDisplayHooks({});
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return senderWaits; });
    }
    release = true;
    owner.join();
    sender.join();
}

TEST(MessageCore, PeekFiltersByWindowAndRangeAndCanLeaveMessages)
{
    Recorder a, b;
    postMessage(a.handle(), WM_USER + 1);
    postMessage(b.handle(), WM_USER + 2);
    postMessage(a.handle(), WM_PAINT);
    MSG msg;
    // The message for `b` is queued behind one for `a`, so finding it takes the window filter; 0,
    // 0 sets no limit on the message range. PeekRemove::No leaves it queued for the pump below.
    ASSERT_TRUE(peekMessage(msg, b.handle(), 0, 0, PeekRemove::No));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    ASSERT_TRUE(peekMessage(msg, kNoWindow, WM_PAINT, WM_PAINT, PeekRemove::Yes));
    EXPECT_EQ(msg.hwnd, a.handle());
    // The one WM_PAINT was removed by the peek above and not dispatched, which is why `a` ends
    // with a single message.
    EXPECT_FALSE(peekMessage(msg, a.handle(), WM_PAINT, WM_PAINT, PeekRemove::Yes));
    pumpPendingMessages();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u);
}

TEST(MessageCore, TimersRepeatUntilKilledAndSleepBetween)
{
    Recorder window;
    int ticks = 0;
    window.onMessage = [&](uint32_t message, WPARAM id, LPARAM) -> LRESULT {
        // The counter moves only for timer 101, and the third tick kills the timer from inside its
        // own handler.
        if (message == WM_TIMER && id == 101 && ++ticks == 3)
            killTimer(window.handle(), 101);
        return 0;
    };
    auto start = std::chrono::steady_clock::now();
    setTimer(window.handle(), 101, 30);
    ASSERT_TRUE(pumpUntil([&] { return ticks == 3; }));
    // Three periods of 30 ms make 90 ms; the check leaves 5 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(85));
    // False, because the handler has already removed the timer.
    EXPECT_FALSE(killTimer(window.handle(), 101));
    EXPECT_FALSE(waitForMessage(std::chrono::milliseconds(80))) << "a killed timer fires no more";
}

TEST(MessageCore, QuitEndsTheLoopAfterQueuedMessagesAndNestedLoopsWork)
{
    Recorder window;
    window.onMessage = [&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1) {
            // A nested loop, as a modal box runs, sees messages posted meanwhile.
            postMessage(window.handle(), WM_USER + 2);
            MSG msg;
            while (getMessage(msg)) {
                dispatchMessage(msg);
                if (msg.message == WM_USER + 2)
                    break;
            }
        }
        return 0;
    };
    // Handling +1 posts +2 behind the waiting +3; the nested loop dispatches +3, then +2, and
    // breaks. The quit was posted before +2 but is delivered after it. Delivered in posting order,
    // it would make getMessage return false and end the nested loop before +2. The outer loop then
    // takes the quit and returns 7.
    postMessage(window.handle(), WM_USER + 1);
    postMessage(window.handle(), WM_USER + 3);
    postQuitMessage(7);
    EXPECT_EQ(runMessageLoop(), 7);
    ASSERT_EQ(window.seen.size(), 3u);
    EXPECT_EQ(window.seen[1].message, WM_USER + 3u) << "the nested loop dispatches what was queued before";
    EXPECT_EQ(window.seen[2].message, WM_USER + 2u);
}

TEST(MessageCore, ConsecutiveStylusMovesForOneWindowCollapseIntoTheLatest)
{
    Recorder a, b;
    auto post = [](Recorder& to, uint32_t message, WPARAM keys, int x) { postMessage(to.handle(), message, keys, makeLParam(x, x)); };
    // A drag the loop fell behind on.
    post(a, WM_LBUTTONDOWN, MK_LBUTTON, 1);
    // 4 replaces 2 and 3. The move for `b` parts 4 from 6, WM_USER + 1 parts 6 from 7, and the
    // changed key state parts 7 from 8. So the nine posts to `a` arrive as seven.
    post(a, WM_MOUSEMOVE, MK_LBUTTON, 2);
    post(a, WM_MOUSEMOVE, MK_LBUTTON, 3);
    post(a, WM_MOUSEMOVE, MK_LBUTTON, 4);
    post(b, WM_MOUSEMOVE, MK_LBUTTON, 5);
    post(a, WM_MOUSEMOVE, MK_LBUTTON, 6);
    post(a, WM_USER + 1, 0, 0);
    post(a, WM_MOUSEMOVE, MK_LBUTTON, 7);
    post(a, WM_MOUSEMOVE, 0, 8);
    post(a, WM_LBUTTONUP, 0, 9);
    pumpPendingMessages();

    std::vector<std::pair<uint32_t, int>> seen; // message, x
    for (const MSG& m : a.seen)
        seen.emplace_back(m.message, pointFromLParam(m.lParam).x);
    std::vector<std::pair<uint32_t, int>> expected { { WM_LBUTTONDOWN, 1 }, { WM_MOUSEMOVE, 4 }, { WM_MOUSEMOVE, 6 }, { WM_USER + 1, 0 },
        { WM_MOUSEMOVE, 7 }, { WM_MOUSEMOVE, 8 }, { WM_LBUTTONUP, 9 } };
    EXPECT_EQ(seen, expected) << "only moves right behind a move of the same window and key state merge";
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(pointFromLParam(b.seen[0].lParam).x, 5);
}

TEST(MessageCore, LatestValuePostsMergeOnlyWhileTheyAreTheWindowsLastMessage)
{
    Recorder a, b;
    constexpr WPARAM kCount = 3, kOther = 4;
    struct Post {
        Recorder* to;
        bool latest;
        WPARAM code;
        LPARAM value;
    };
    // For `a`, 200 replaces 100, the plain 1 ends that run, and 400 replaces 300. The 5 stays
    // apart from the 3 before it, which has the same wParam but was a plain post. For `b`, 250
    // replaces 150 although posts to `a` lie between them; stylus moves, by contrast, are parted
    // by another window's message.
    const Post posts[] = {
        { &a, true, kCount, 100 },
        { &b, true, kCount, 150 }, // another window's message in between does not part them
        { &a, true, kCount, 200 },
        { &a, false, kOther, 1 },  // a status code: never merged, and later counts queue behind it
        { &a, true, kCount, 300 },
        { &a, true, kCount, 400 },
        { &a, false, kOther, 2 },
        { &a, false, kOther, 3 },  // plain posts of the same code stay two
        { &a, true, kOther, 5 },   // a latest post with another wParam does not merge into a count
        { &b, true, kCount, 250 },
    };
    WindowPoster toA(a.handle()), toB(b.handle());
    for (const Post& post : posts) {
        WindowPoster& poster = post.to == &a ? toA : toB;
        ASSERT_TRUE(post.latest ? poster.postLatest(WM_UPLOAD_NOTIFY, post.code, post.value)
                                : poster.post(WM_UPLOAD_NOTIFY, post.code, post.value));
    }
    pumpPendingMessages();

    auto received = [](const Recorder& window) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const MSG& m : window.seen)
            out.emplace_back(m.wParam, m.lParam);
        return out;
    };
    using Seen = std::vector<std::pair<WPARAM, LPARAM>>;
    EXPECT_EQ(received(a), (Seen { { kCount, 200 }, { kOther, 1 }, { kCount, 400 }, { kOther, 2 }, { kOther, 3 }, { kOther, 5 } }));
    EXPECT_EQ(received(b), (Seen { { kCount, 250 } }));

    // Once read, a count is not changed any more: the next one is a message of its own.
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 500);
    pumpPendingMessages();
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 600);
    pumpPendingMessages();
    // Without two entries, size() - 2 below would wrap around to a huge index.
    ASSERT_GE(a.seen.size(), 2u);
    EXPECT_EQ(a.seen[a.seen.size() - 2].lParam, 500);
    EXPECT_EQ(a.seen.back().lParam, 600);
}

namespace {

using Seen = std::vector<std::pair<WPARAM, LPARAM>>;

// Leaves out the message number, so it suits tests in which wParam alone tells the messages apart.
Seen notifications(const Recorder& window)
{
    Seen out;
    for (const MSG& m : window.seen)
        out.emplace_back(m.wParam, m.lParam);
    return out;
}

} // namespace

TEST(MessageCore, PosterLatestPostsMergeByTheSameRulesAsPostsByHandle)
{
    Recorder a, b;
    constexpr WPARAM kCount = 3, kOther = 4;
    WindowPoster toA(a.handle());
    EXPECT_EQ(toA.window(), a.handle());
    // Up to the pump, 300 replaces 100 and 200, 500 replaces 400 and 450, and 650 replaces 600.
    // The 7 stays apart from the 2 before it although both carry kOther, the 2 being a plain post.
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 100));
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 200));
    postMessage(b.handle(), WM_UPLOAD_NOTIFY, kCount, 150); // another window's message does not part them
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 300));
    postMessage(a.handle(), WM_UPLOAD_NOTIFY, kOther, 1); // a status code from elsewhere ends the merging
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 400));
    WindowPoster(a.handle()).postLatest(WM_UPLOAD_NOTIFY, kCount, 450); // another poster's count merges into this one's
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 500));   // and the poster's next one merges again
    ASSERT_TRUE(toA.post(WM_UPLOAD_NOTIFY, kOther, 2));
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kOther, 7)); // another wParam is a message of its own
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 600));
    ASSERT_TRUE(toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 650));
    pumpPendingMessages();
    EXPECT_EQ(notifications(a), (Seen { { kCount, 300 }, { kOther, 1 }, { kCount, 500 }, { kOther, 2 }, { kOther, 7 }, { kCount, 650 } }));
    EXPECT_EQ(notifications(b), (Seen { { kCount, 150 } }));

    // A look that leaves the count queued sees the newest value; once taken, the count is
    // not changed any more and the next one is a message of its own.
    a.seen.clear();
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 700);
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 800);
    MSG peeked;
    ASSERT_TRUE(peekMessage(peeked, a.handle(), 0, 0, PeekRemove::No));
    EXPECT_EQ(peeked.lParam, 800);
    // The peek did not remove the 800, so 900 can still replace it. The pump then takes the 900,
    // and 1000 has nothing left to merge into.
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 900);
    pumpPendingMessages();
    toA.postLatest(WM_UPLOAD_NOTIFY, kCount, 1000);
    pumpPendingMessages();
    EXPECT_EQ(notifications(a), (Seen { { kCount, 900 }, { kCount, 1000 } }));
}

TEST(MessageCore, PosterOfADestroyedWindowPostsNothingThatIsDispatched)
{
    std::vector<LPARAM> heard; // outlives the window
    struct Listener : Window {
        std::vector<LPARAM>* heard = nullptr;
        LRESULT windowProc(uint32_t message, WPARAM, LPARAM lParam) override
        {
            if (message == WM_UPLOAD_NOTIFY)
                heard->push_back(lParam);
            return 0;
        }
    };
    Recorder other;
    auto window = std::make_unique<Listener>();
    window->heard = &heard;
    WindowPoster poster(window->handle());
    auto fromWorker = [&](auto post) {
        // The thread is joined before the result is read, so a plain bool is enough. The join also
        // fixes the order: one post has finished before the next begins.
        bool result = false;
        std::thread([&] { result = post(); }).join();
        return result;
    };
    EXPECT_TRUE(fromWorker([&] { return poster.post(WM_UPLOAD_NOTIFY, 1, 1); }));
    EXPECT_TRUE(fromWorker([&] { return poster.postLatest(WM_UPLOAD_NOTIFY, 3, 10); }));
    pumpPendingMessages();
    EXPECT_EQ(heard, (std::vector<LPARAM> { 1, 10 }));

    // Queued (and merged) while the window still lived; then it goes before the loop runs.
    EXPECT_TRUE(fromWorker([&] { return poster.postLatest(WM_UPLOAD_NOTIFY, 3, 20) && poster.postLatest(WM_UPLOAD_NOTIFY, 3, 25); }));
    EXPECT_TRUE(fromWorker([&] { return poster.post(WM_UPLOAD_NOTIFY, 1, 2); }));
    // Two messages are queued here, 25 (which replaced 20) and 2. Destroying the window drops
    // both, so `heard` keeps its earlier 1 and 10.
    window.reset();
    EXPECT_FALSE(fromWorker([&] { return poster.postLatest(WM_UPLOAD_NOTIFY, 3, 30); })) << "the poster finds its window gone";
    EXPECT_FALSE(fromWorker([&] { return poster.post(WM_UPLOAD_NOTIFY, 1, 3); }));
    // A message to a living window proves that the pump ran at all; otherwise an unchanged `heard`
    // would say nothing.
    postMessage(other.handle(), WM_USER + 1);
    pumpPendingMessages();
    EXPECT_EQ(heard, (std::vector<LPARAM> { 1, 10 })) << "nothing reaches a destroyed window";
    ASSERT_EQ(other.seen.size(), 1u);
    EXPECT_EQ(other.seen[0].message, WM_USER + 1u);
}

// Counts merge without the queue's lock while the loop takes them on another thread: the
// window must still see them rising, each status code once and in order, and right before
// each status code the count that was posted last before it.
TEST(MessageCore, PosterCountsRacingTheLoopNeverCrossAStatusOrLoseTheNewest)
{
    Recorder window;
    constexpr WPARAM kCount = 3, kStatus = 4;
    // This gives 1000000 / 1000 = 1000 statuses. The last count is a multiple of kEvery, so a
    // status is the very last post, and the wait below can take status 1000 as the end of the
    // stream.
    constexpr LPARAM kCounts = 1000000, kEvery = 1000;
    std::thread worker([h = window.handle()] {
        WindowPoster poster(h);
        for (LPARAM count = 1; count <= kCounts; ++count) {
            poster.postLatest(WM_UPLOAD_NOTIFY, kCount, count);
            if (count % kEvery == 0)
                poster.post(WM_UPLOAD_NOTIFY, kStatus, count / kEvery);
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return !window.seen.empty() && window.seen.back().wParam == kStatus && window.seen.back().lParam == kCounts / kEvery; }));
    worker.join();

    LPARAM lastCount = 0, statuses = 0;
    for (const MSG& m : window.seen) {
        if (m.wParam == kCount) {
            ASSERT_GT(m.lParam, lastCount) << "counts only rise";
            lastCount = m.lParam;
        } else {
            ASSERT_EQ(m.lParam, ++statuses) << "each status code once, in order";
            // Status 5, for example, must come right after count 5000. A 5001 there would mean
            // that a later count had merged across the status, a 4999 that the newest one was
            // lost.
            ASSERT_EQ(lastCount, statuses * kEvery) << "the newest count before the status was not lost";
        }
    }
    EXPECT_EQ(statuses, kCounts / kEvery);
    // Unmerged, the window would see 1001000 messages, so a total below 1000000 proves that
    // merging took place.
    EXPECT_LT(window.seen.size(), size_t(kCounts)) << "counts the loop had not taken yet merged";
}

// A held count is queued at once but wakes the sleeping loop only when the poster releases
// it (or goes to another window, or away); the display's wake hook tells each wake-up.
TEST(MessageCore, HeldCountsWakeTheLoopOnceWhenThePosterReleasesThem)
{
    Recorder window, next;
    constexpr WPARAM kCount = 3;
    // Brings the thread to the state of an idle loop, with no message queued and no wake-up
    // pending, so that the next wake can be counted.
    auto asleep = [] {
        pumpPendingMessages();
        waitForMessage(std::chrono::milliseconds(0)); // takes a wake-up still pending
    };
    asleep();
    int wakes = 0;
    setDisplayHooks({ .wait = {}, .wake = [&] { ++wakes; }, .takeInput = {}, .present = {} });
    // Clears the hooks on each way out of the test, a failed ASSERT included. Declared after
    // `wakes`, it is destroyed first, so the hook is gone before the counter it refers to.
    struct Unhook {
        ~Unhook() { setDisplayHooks({}); }
    } unhook;
    struct Case {
        const char* how;
        // Takes the unique_ptr itself by reference, because the "gone" case has to destroy the
        // poster.
        std::function<void(std::unique_ptr<WindowPoster>&)> release;
    };
    const Case cases[] = {
        { "released", [](auto& poster) { poster->releaseWake(); } },
        { "retargeted", [&](auto& poster) { poster->setWindow(next.handle()); } },
        { "gone", [](auto& poster) { poster.reset(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        window.seen.clear();
        wakes = 0;
        auto poster = std::make_unique<WindowPoster>(window.handle());
        ASSERT_TRUE(poster->postLatest(WM_UPLOAD_NOTIFY, kCount, 10, WindowPoster::Wake::Held));
        ASSERT_TRUE(poster->postLatest(WM_UPLOAD_NOTIFY, kCount, 20, WindowPoster::Wake::Held));
        EXPECT_EQ(wakes, 0) << "held counts do not wake the loop";
        MSG queued;
        ASSERT_TRUE(peekMessage(queued, kNoWindow, 0, 0, PeekRemove::No)) << "but they are queued";
        // The two held posts have merged into one queued message, so a single wake-up serves both
        // and the window sees just 20.
        c.release(poster);
        EXPECT_EQ(wakes, 1);
        // Delivers the count and uses up the wake-up, so the next case starts idle again.
        asleep();
        EXPECT_EQ(notifications(window), (Seen { { kCount, 20 } }));
    }
}
