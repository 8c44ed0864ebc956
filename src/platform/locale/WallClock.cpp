/*
 * Supplies the current time from a replaceable process-wide source and converts between epoch
 * seconds and local calendar time. now() asks the override that ScopedWallClock installs, or the
 * system clock when there is none; a mutex guards the shared function. The two conversions do not
 * look at the override.
 */
#include "platform/locale/WallClock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;
std::function<int64_t()> g_override; // guarded by g_lock

int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}

namespace wallclock {

int64_t now()
{
    std::function<int64_t()> source;
    {
        std::lock_guard lock(g_lock);
        // Copied under the lock but called after its release, so a source that itself calls now()
        // does not deadlock.
        source = g_override;
    }
    return source ? source() : systemNow();
}

LocalTime toLocal(int64_t secondsSinceEpoch)
{
    time_t t = time_t(secondsSinceEpoch);
    tm parts {};
    if (!localtime_r(&t, &parts))
        return {};
    return { parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec };
}

std::optional<int64_t> fromLocal(const LocalTime& time)
{
    tm parts {};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    parts.tm_isdst = -1;
    time_t t = mktime(&parts);
    // -1 is both the failure and one second before 1970 UTC.
    if (t == time_t(-1) && !(toLocal(-1) == time))
        return std::nullopt;
    return int64_t(t);
}

} // namespace wallclock

ScopedWallClock::ScopedWallClock(std::function<int64_t()> now)
{
    std::lock_guard lock(g_lock);
    m_previous = std::exchange(g_override, std::move(now));
}

ScopedWallClock::~ScopedWallClock()
{
    // Overrides must end in the reverse order of their creation, or an outdated source would be
    // put back.
    std::lock_guard lock(g_lock);
    g_override = std::move(m_previous);
}
