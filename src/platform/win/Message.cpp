#include "platform/win/Message.h"

#include "platform/base/Mutex.h"
#include "platform/win/TickSource.h"
#include "platform/win/Window.h"
#include "platform/win/WindowSystem.h"
#include "platform/win/WindowTree.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

uint64_t nowMs()
{
    return tickSource().now();
}

// Latest: a running value such as a byte count, merged into its predecessor while queued.
enum class PostKind { Queued, Latest };

struct SentCall {
    MSG msg;
    std::atomic<bool> done { false };
    LRESULT result = 0;
    std::function<void()> wakeSender;
};

struct Timer {
    HWND window;
    uint32_t id;
    std::chrono::milliseconds interval;
    uint64_t due; // on the tick source
};

} // namespace

// The lParam of a queued Latest message that its poster keeps changing without the queue's
// lock. The queue closes the slot, under its lock, when it takes the message or queues
// another message for the same window behind it; from then on a merge fails and the poster
// goes through the lock. One value of LPARAM marks the slot closed: a post of it takes the
// lock every time.
struct LatestSlot {
    static constexpr LPARAM kClosed = std::numeric_limits<LPARAM>::min();

    bool tryMerge(LPARAM newValue)
    {
        if (newValue == kClosed)
            return false;
        LPARAM current = value.load();
        while (current != kClosed) {
            if (value.compare_exchange_weak(current, newValue))
                return true;
        }
        return false;
    }
    // The last value merged in.
    LPARAM close() { return value.exchange(kClosed); }

    std::atomic<LPARAM> value { kClosed };
};

class ThreadQueue {
public:
    ~ThreadQueue() { retire(); }

    // `slot`, for a Latest post, lets later posts of the same poster merge without the lock.
    // A held wake-up is left to the poster, which calls wake() later.
    bool post(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, PostKind kind, const std::shared_ptr<LatestSlot>& slot = {},
        WindowPoster::Wake wake = WindowPoster::Wake::Now)
    {
        m_lock.lock();
        if (m_retired) {
            m_lock.unlock();
            return false;
        }
        Posted* last = kind == PostKind::Latest || m_openSlots > 0 ? lastFor(window) : nullptr;
        // A stylus move right behind another for the same window replaces it: a drag the
        // loop fell behind on jumps to where the finger is instead of replaying the way.
        if (message == WM_MOUSEMOVE && !m_posted.empty() && m_posted.back().msg.message == WM_MOUSEMOVE
            && m_posted.back().msg.hwnd == window && m_posted.back().msg.wParam == wParam)
            m_posted.back().msg = MSG { window, message, wParam, lParam, tickCount() };
        else if (kind == PostKind::Latest && last && last->kind == PostKind::Latest && last->msg.message == message
                 && last->msg.wParam == wParam) {
            closeSlot(*last);
            last->msg.lParam = lParam;
            openSlot(*last, slot);
        } else {
            if (last)
                closeSlot(*last); // a message behind it ends its merging
            m_posted.push_back({ MSG { window, message, wParam, lParam, tickCount() }, kind, nullptr });
            openSlot(m_posted.back(), slot);
        }
        if (wake == WindowPoster::Wake::Now)
            signal();
        else
            m_lock.unlock();
        return true;
    }

    bool pushSent(std::shared_ptr<SentCall> call)
    {
        m_lock.lock();
        if (m_retired) {
            m_lock.unlock();
            return false;
        }
        m_sent.push_back(std::move(call));
        signal();
        return true;
    }

    void wake()
    {
        m_lock.lock();
        signal();
    }

    // Owning thread only.
    void handleSentCalls()
    {
        for (;;) {
            std::shared_ptr<SentCall> call;
            {
                MutexLock lock(m_lock);
                if (m_sent.empty())
                    return;
                call = std::move(m_sent.front());
                m_sent.pop_front();
            }
            Window* window = windowFromHandle(call->msg.hwnd);
            call->result = window ? window->windowProc(call->msg.message, call->msg.wParam, call->msg.lParam) : 0;
            complete(*call);
        }
    }

    bool takePosted(MSG& out, HWND filter, uint32_t first, uint32_t last, PeekRemove remove)
    {
        MutexLock lock(m_lock);
        for (auto it = m_posted.begin(); it != m_posted.end();) {
            if (it->msg.hwnd && !isWindow(it->msg.hwnd)) {
                closeSlot(*it);
                it = m_posted.erase(it); // its window is gone
                continue;
            }
            if (matches(it->msg, filter, first, last)) {
                if (remove == PeekRemove::Yes) {
                    closeSlot(*it);
                    out = it->msg;
                    m_posted.erase(it);
                } else {
                    out = it->msg;
                    if (it->slot)
                        out.lParam = it->slot->value.load();
                }
                return true;
            }
            ++it;
        }
        if (m_quit && !filter) {
            out = MSG { kNoWindow, WM_QUIT, WPARAM(m_exitCode), 0, tickCount() };
            if (remove == PeekRemove::Yes)
                m_quit = false;
            return true;
        }
        return false;
    }

    bool takeTimer(MSG& out, HWND filter, uint32_t first, uint32_t last, PeekRemove remove)
    {
        MutexLock lock(m_lock);
        uint64_t now = nowMs();
        for (auto& timer : m_timers) {
            if (timer.due > now)
                continue;
            MSG msg { timer.window, WM_TIMER, timer.id, 0, tickCount() };
            if (!matches(msg, filter, first, last))
                continue;
            out = msg;
            if (remove == PeekRemove::Yes)
                timer.due = now + uint64_t(timer.interval.count());
            return true;
        }
        return false;
    }

    void setTimer(HWND window, uint32_t id, std::chrono::milliseconds interval)
    {
        MutexLock lock(m_lock);
        uint64_t due = nowMs() + uint64_t(std::max<int64_t>(interval.count(), 0));
        for (auto& timer : m_timers) {
            if (timer.window == window && timer.id == id) {
                timer.interval = interval;
                timer.due = due;
                return;
            }
        }
        m_timers.push_back({ window, id, interval, due });
    }

    bool killTimer(HWND window, uint32_t id)
    {
        MutexLock lock(m_lock);
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
        if (it == m_timers.end())
            return false;
        m_timers.erase(it);
        return true;
    }

    void killTimersOf(HWND window)
    {
        MutexLock lock(m_lock);
        std::erase_if(m_timers, [&](const Timer& t) { return t.window == window; });
    }

    void quit(int exitCode)
    {
        {
            MutexLock lock(m_lock);
            m_quit = true;
            m_exitCode = exitCode;
        }
        wake();
    }

    // Sleeps until signalled or until `limit` (the next due timer when not given).
    void wait(std::optional<std::chrono::milliseconds> limit)
    {
        MutexLock lock(m_lock);
        if (m_signalled) {
            m_signalled = false;
            return;
        }
        std::optional<std::chrono::milliseconds> timeout = limit;
        if (!m_timers.empty()) {
            uint64_t next = std::min_element(m_timers.begin(), m_timers.end(), [](auto& a, auto& b) { return a.due < b.due; })->due;
            uint64_t now = nowMs();
            auto untilTimer = std::chrono::milliseconds(next > now ? int64_t(next - now) : 0);
            timeout = timeout ? std::min(*timeout, untilTimer) : untilTimer;
        }
        TickSource& clock = tickSource();
        if (clock.isFake() && timeout) {
            // Nothing is there: the fake clock jumps to the end of the wait.
            lock.unlock();
            clock.sleep(*timeout);
            return;
        }
        if (m_hooks.wait) {
            auto custom = m_hooks.wait;
            lock.unlock();
            custom(timeout.value_or(std::chrono::milliseconds(-1)));
            lock.lock();
        } else if (timeout) {
            lock.waitFor(m_cv, *timeout, [&]() REQUIRES(m_lock) { return m_signalled; });
        } else {
            lock.wait(m_cv, [&]() REQUIRES(m_lock) { return m_signalled; });
        }
        m_signalled = false;
    }

    void setHooks(DisplayHooks hooks)
    {
        MutexLock lock(m_lock);
        m_hooks = std::move(hooks);
    }

    // Owning thread only: runs one of the display's hooks (takeInput, present) without
    // holding the lock, as the hook may post.
    void runHook(std::function<void()> DisplayHooks::*hook)
    {
        std::function<void()> run;
        {
            MutexLock lock(m_lock);
            run = m_hooks.*hook;
        }
        if (run)
            run();
    }

    // The thread is ending: later posts are refused, waiting senders are released.
    void retire()
    {
        std::deque<std::shared_ptr<SentCall>> pending;
        {
            MutexLock lock(m_lock);
            m_retired = true;
            pending.swap(m_sent);
            for (Posted& posted : m_posted)
                closeSlot(posted);
            m_posted.clear();
        }
        for (auto& call : pending)
            complete(*call);
    }

private:
    struct Posted {
        MSG msg;
        PostKind kind;
        std::shared_ptr<LatestSlot> slot; // while open, it holds lParam
    };

    // An open slot belongs to its window's last message.
    void closeSlot(Posted& posted) REQUIRES(m_lock)
    {
        if (!posted.slot)
            return;
        posted.msg.lParam = posted.slot->close();
        posted.slot.reset();
        --m_openSlots;
    }

    void openSlot(Posted& posted, const std::shared_ptr<LatestSlot>& slot) REQUIRES(m_lock)
    {
        if (!slot || posted.msg.lParam == LatestSlot::kClosed)
            return;
        slot->value.store(posted.msg.lParam);
        posted.slot = slot;
        ++m_openSlots;
    }

    // The message queued last for `window`.
    Posted* lastFor(HWND window) REQUIRES(m_lock)
    {
        for (auto it = m_posted.rbegin(); it != m_posted.rend(); ++it) {
            if (it->msg.hwnd == window)
                return &*it;
        }
        return nullptr;
    }

    // Marks the queue signalled and wakes its thread; releases the lock. A queue that is
    // already signalled has had its wake-up and is not woken again, which keeps a stream of
    // posts (upload progress) cheap.
    void signal() RELEASE(m_lock)
    {
        if (m_signalled) {
            m_lock.unlock();
            return;
        }
        m_signalled = true;
        if (m_hooks.wake) {
            std::function<void()> custom = m_hooks.wake;
            m_lock.unlock();
            custom();
        } else {
            m_lock.unlock();
            m_cv.notify_one();
        }
    }

    static bool matches(const MSG& msg, HWND filter, uint32_t first, uint32_t last)
    {
        if (filter && msg.hwnd != filter)
            return false;
        if (first == 0 && last == 0)
            return true;
        return msg.message >= first && msg.message <= last;
    }

    static void complete(SentCall& call)
    {
        call.done = true;
        if (call.wakeSender)
            call.wakeSender();
    }

    // Taken before the handle lock, never while it is held.
    Mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Posted> m_posted GUARDED_BY(m_lock);
    std::deque<std::shared_ptr<SentCall>> m_sent GUARDED_BY(m_lock);
    std::vector<Timer> m_timers GUARDED_BY(m_lock);
    DisplayHooks m_hooks GUARDED_BY(m_lock);
    bool m_signalled GUARDED_BY(m_lock) = false;
    bool m_quit GUARDED_BY(m_lock) = false;
    bool m_retired GUARDED_BY(m_lock) = false;
    int m_exitCode GUARDED_BY(m_lock) = 0;
    int m_openSlots GUARDED_BY(m_lock) = 0;
};

namespace {

struct HandleEntry {
    Window* window;
    std::shared_ptr<ThreadQueue> queue;
    std::thread::id thread;
};

// Taken inside a queue's lock (a queue drops messages of windows gone), never around one.
Mutex gHandleLock;
std::unordered_map<uint32_t, HandleEntry> gHandles GUARDED_BY(gHandleLock);
uint32_t gNextHandle GUARDED_BY(gHandleLock) = 1;
// Counts destroyed windows, so that a poster knows when to look its window up again.
std::atomic<uint64_t> gWindowsEnded { 0 };

// Retires the thread's queue when the thread ends, so senders never wait forever.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    ~QueueHolder() { queue->retire(); }
};

std::optional<HandleEntry> lookup(HWND window)
{
    MutexLock lock(gHandleLock);
    auto it = gHandles.find(window.id);
    if (it == gHandles.end())
        return std::nullopt;
    return it->second;
}

} // namespace

namespace {

std::shared_ptr<ThreadQueue> owningQueue()
{
    thread_local QueueHolder holder;
    return holder.queue;
}

} // namespace

Window::Window()
{
    MutexLock lock(gHandleLock);
    m_handle = HWND { gNextHandle++ };
    gHandles[m_handle.id] = { this, owningQueue(), std::this_thread::get_id() };
}

Window::~Window()
{
    WindowTree::windowEnding(*this);
    std::shared_ptr<ThreadQueue> queue;
    {
        MutexLock lock(gHandleLock);
        auto it = gHandles.find(m_handle.id);
        if (it != gHandles.end()) {
            queue = it->second.queue;
            gHandles.erase(it);
            gWindowsEnded.fetch_add(1);
        }
    }
    if (queue)
        queue->killTimersOf(m_handle);
}

WindowPoster::WindowPoster(HWND window) : m_window(window)
{
}

WindowPoster::~WindowPoster()
{
    releaseWake();
}

void WindowPoster::setWindow(HWND window)
{
    releaseWake();
    m_window = window;
    m_queue.reset();
    m_slot.reset();
}

void WindowPoster::releaseWake()
{
    if (m_wakeHeld && m_queue)
        m_queue->wake();
    m_wakeHeld = false;
}

bool WindowPoster::post(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return queue() && m_queue->post(m_window, message, wParam, lParam, PostKind::Queued);
}

bool WindowPoster::postLatest(uint32_t message, WPARAM wParam, LPARAM lParam, Wake wake)
{
    if (!queue())
        return false;
    // While the count queued last is still waiting, it only takes the new value.
    if (m_slot && message == m_slotMessage && wParam == m_slotWParam && m_slot->tryMerge(lParam))
        return true;
    if (!m_slot)
        m_slot = std::make_shared<LatestSlot>();
    m_slotMessage = message;
    m_slotWParam = wParam;
    m_wakeHeld = m_wakeHeld || wake == Wake::Held;
    return m_queue->post(m_window, message, wParam, lParam, PostKind::Latest, m_slot, wake);
}

// A window that ended after the look-up may still get a message queued; the queue drops
// it before dispatch, as it does for every message whose window is gone.
ThreadQueue* WindowPoster::queue()
{
    uint64_t ended = gWindowsEnded.load();
    if (!m_queue || ended != m_endedAtLookup) {
        releaseWake();
        auto entry = lookup(m_window);
        m_queue = entry ? entry->queue : nullptr;
        m_endedAtLookup = ended;
    }
    return m_queue.get();
}

bool postMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    auto entry = lookup(window);
    return entry && entry->queue->post(window, message, wParam, lParam, PostKind::Queued);
}

LRESULT sendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    auto entry = lookup(window);
    if (!entry)
        return 0;
    if (entry->thread == std::this_thread::get_id())
        return entry->window->windowProc(message, wParam, lParam);
    auto own = owningQueue();
    auto call = std::make_shared<SentCall>();
    call->msg = MSG { window, message, wParam, lParam, tickCount() };
    std::weak_ptr<ThreadQueue> weakOwn = own;
    call->wakeSender = [weakOwn] {
        if (auto queue = weakOwn.lock())
            queue->wake();
    };
    if (!entry->queue->pushSent(call))
        return 0;
    while (!call->done) {
        own->handleSentCalls();
        if (!call->done)
            own->wait(std::nullopt);
    }
    // Our wake may have consumed a signal meant for a posted message; re-arm it.
    own->wake();
    return call->result;
}

void postQuitMessage(int exitCode)
{
    owningQueue()->quit(exitCode);
}

bool peekMessage(MSG& msg, HWND filter, uint32_t first, uint32_t last, PeekRemove remove)
{
    auto queue = owningQueue();
    queue->handleSentCalls();
    queue->runHook(&DisplayHooks::takeInput);
    // Posted messages first, then painting, then timers: the handset's order.
    return queue->takePosted(msg, filter, first, last, remove) || WindowTree::instance().nextPaintMessage(msg, filter, first, last)
        || queue->takeTimer(msg, filter, first, last, remove);
}

bool getMessage(MSG& msg, HWND filter, uint32_t first, uint32_t last)
{
    auto queue = owningQueue();
    while (!peekMessage(msg, filter, first, last, PeekRemove::Yes))
        queue->wait(std::nullopt);
    return msg.message != WM_QUIT;
}

bool waitForMessage(std::chrono::milliseconds timeout)
{
    MSG msg;
    if (peekMessage(msg, kNoWindow, 0, 0, PeekRemove::No))
        return true;
    owningQueue()->wait(timeout);
    return peekMessage(msg, kNoWindow, 0, 0, PeekRemove::No);
}

namespace {
thread_local int t_dispatchDepth = 0;
} // namespace

bool isInputMessage(uint32_t message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

bool preTranslateInput(const MSG& msg)
{
    if (!isInputMessage(msg.message))
        return false;
    Window* target = windowFromHandle(msg.hwnd);
    if (!target)
        return false;
    // Handlers may end windows on the way: go by handle, outermost last.
    std::vector<HWND> ancestors;
    for (Window* w = target->parent(); w; w = w->parent())
        ancestors.push_back(w->handle());
    for (HWND handle : ancestors) {
        Window* ancestor = windowFromHandle(handle);
        if (ancestor && ancestor->preTranslateMessage(msg))
            return true;
    }
    return false;
}

void waitMessage()
{
    MSG msg;
    auto queue = owningQueue();
    while (!peekMessage(msg, kNoWindow, 0, 0, PeekRemove::No))
        queue->wait(std::nullopt);
}

LRESULT dispatchMessage(const MSG& msg)
{
    if (preTranslateInput(msg))
        return 0;
    Window* window = windowFromHandle(msg.hwnd);
    if (!window)
        return 0;
    ++t_dispatchDepth;
    LRESULT result = window->windowProc(msg.message, msg.wParam, msg.lParam);
    --t_dispatchDepth;
    return result;
}

int dispatchDepth()
{
    return t_dispatchDepth;
}

int runMessageLoop()
{
    MSG msg;
    while (getMessage(msg))
        dispatchMessage(msg);
    return int(msg.wParam);
}

void pumpPendingMessages()
{
    MSG msg;
    while (peekMessage(msg, kNoWindow, 0, 0, PeekRemove::Yes)) {
        if (msg.message == WM_QUIT) {
            postQuitMessage(int(msg.wParam)); // leave it for the loop that owns the thread
            return;
        }
        dispatchMessage(msg);
    }
}

bool isQuitPending()
{
    MSG msg;
    return peekMessage(msg, kNoWindow, WM_QUIT, WM_QUIT, PeekRemove::No) && msg.message == WM_QUIT;
}

void pumpDuringWait(int limit)
{
    // Ranges taken in turn; a range never hands out what lies outside it, so the rest stays
    // queued in its order. WM_QUIT comes with any range and is put back.
    struct Range {
        uint32_t first;
        uint32_t last;
        bool handled;
    };
    static constexpr Range kRanges[] = {
        { WM_SIZE, WM_SIZE, true },
        { WM_PAINT, WM_PAINT, true },
        { WM_KEYFIRST, WM_KEYLAST, false },
        { WM_MOUSEFIRST, WM_MOUSELAST, false },
        { WM_HOTKEY, WM_HOTKEY, false },
    };
    int taken = 0;
    for (const Range& range : kRanges) {
        MSG msg;
        while ((limit < 0 || taken < limit) && peekMessage(msg, kNoWindow, range.first, range.last, PeekRemove::Yes)) {
            if (msg.message == WM_QUIT) {
                postQuitMessage(int(msg.wParam));
                return;
            }
            ++taken;
            if (range.handled)
                dispatchMessage(msg);
        }
    }
}

uint32_t setTimer(HWND window, uint32_t id, uint32_t intervalMs)
{
    auto entry = lookup(window);
    if (!entry)
        return 0;
    entry->queue->setTimer(window, id, std::chrono::milliseconds(intervalMs));
    entry->queue->wake(); // the loop may be asleep with a longer limit
    return id;
}

bool killTimer(HWND window, uint32_t id)
{
    auto entry = lookup(window);
    return entry && entry->queue->killTimer(window, id);
}

bool isWindow(HWND window)
{
    MutexLock lock(gHandleLock);
    return gHandles.contains(window.id);
}

Window* windowFromHandle(HWND window)
{
    auto entry = lookup(window);
    if (!entry || entry->thread != std::this_thread::get_id())
        return nullptr;
    return entry->window;
}

uint32_t tickCount()
{
    return uint32_t(nowMs());
}

void setDisplayHooks(DisplayHooks hooks)
{
    owningQueue()->setHooks(std::move(hooks));
}

void presentScreen()
{
    owningQueue()->runHook(&DisplayHooks::present);
}

void paintAndPresent()
{
    // One turn each: a window whose painting leaves it invalid must not hold the work up.
    std::vector<HWND> painted;
    MSG msg;
    while (WindowTree::instance().nextPaintMessage(msg, kNoWindow, WM_PAINT, WM_PAINT)
        && std::find(painted.begin(), painted.end(), msg.hwnd) == painted.end()) {
        painted.push_back(msg.hwnd);
        dispatchMessage(msg);
    }
    presentScreen();
}
