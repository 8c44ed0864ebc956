#pragma once

// Where the user-interface thread takes its time from: tickCount(), timers, waits with a
// limit, frame pacing and sleepFor(). The steady clock unless a test installs a
// FakeTickSource, whose time moves only when the thread would sleep: a wait for a due
// timer, a frame or sleepFor() moves the clock on at once, so flings, auto-repeat and
// other timed behaviour run the same way on every run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

class TickSource {
public:
    virtual ~TickSource() = default;
    // Milliseconds since an arbitrary start; any thread may ask.
    virtual uint64_t now() const = 0;
    // Lets the time pass on the calling thread.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // A fake clock is moved instead of waited on; a wait without a limit still blocks.
    virtual bool isFake() const { return false; }
};

// Installs itself for its lifetime (one at a time, on the user-interface thread, before
// the windows it is meant for take their first timers).
class FakeTickSource final : public TickSource {
public:
    explicit FakeTickSource(uint64_t start = 1000);
    ~FakeTickSource() override;
    FakeTickSource(const FakeTickSource&) = delete;
    FakeTickSource& operator=(const FakeTickSource&) = delete;

    uint64_t now() const override { return m_now.load(); }
    void sleep(std::chrono::milliseconds duration) override { advance(duration); }
    bool isFake() const override { return true; }
    void advance(std::chrono::milliseconds duration) { m_now += uint64_t(std::max<int64_t>(duration.count(), 0)); }

private:
    std::atomic<uint64_t> m_now;
};

// The installed source; the steady clock when none is.
TickSource& tickSource();
// Lets the time pass on the installed source (a real sleep, or a fake clock moved on).
void sleepFor(std::chrono::milliseconds duration);
