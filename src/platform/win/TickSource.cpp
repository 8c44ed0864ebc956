/*
 * Supplies the current time source: an installed fake if there is one, otherwise a steady clock
 * counting from its own construction.
 */
#include "platform/win/TickSource.h"

#include <thread>

namespace {

class SteadyTickSource final : public TickSource {
public:
    uint64_t now() const override
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
    }
    void sleep(std::chrono::milliseconds duration) override
    {
        if (duration.count() > 0)
            std::this_thread::sleep_for(duration);
    }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

SteadyTickSource gSteady;
// Not owned; the fake's constructor sets it and its destructor clears it.
std::atomic<TickSource*> gInstalled { nullptr };

} // namespace

FakeTickSource::FakeTickSource(uint64_t start) : m_now(start)
{
    gInstalled.store(this);
}

FakeTickSource::~FakeTickSource()
{
    TickSource* self = this;
    // Clears the pointer only while it still names this object, so a source installed later stays
    // in place.
    gInstalled.compare_exchange_strong(self, nullptr);
}

TickSource& tickSource()
{
    TickSource* installed = gInstalled.load();
    return installed ? *installed : gSteady;
}

void sleepFor(std::chrono::milliseconds duration)
{
    tickSource().sleep(duration);
}
