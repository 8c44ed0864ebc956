/*
 * Counts login attempts per key in the store and tells how long the next one must wait. admit()
 * looks at every key's record first and marks them as being checked only when none has to wait;
 * finish() takes that mark away and records the outcome. Each does its reading and changing inside
 * one changeThrottle call, whose records are matched to the keys by position.
 */
#include "relay/LoginThrottle.h"

#include "relay/RelayStore.h"

#include <algorithm>

namespace {

using Milliseconds = std::chrono::milliseconds;

constexpr int kFreeFailures = 3;
constexpr int kFreeAddressFailures = 20;
constexpr int64_t kLongestDelayMs = 60 * 1000;
constexpr int64_t kForgetAfterMs = 15 * 60 * 1000;

// Failures a key may have before its attempts are checked one at a time, and before they wait.
int unheldFailures(LoginThrottle::KeyKind kind)
{
    // An address gets 20 - 3 = 17, so from its 18th failure its checks go one at a time; the other
    // kinds start at their first.
    return kind == LoginThrottle::KeyKind::Address ? kFreeAddressFailures - kFreeFailures : 0;
}

int freeFailures(LoginThrottle::KeyKind kind)
{
    return kind == LoginThrottle::KeyKind::Address ? kFreeAddressFailures : kFreeFailures;
}

std::vector<std::string> recordNames(const std::vector<LoginThrottle::Key>& keys)
{
    std::vector<std::string> names;
    // The kind goes in front so that a handset and an account of the same name keep separate
    // records.
    for (const LoginThrottle::Key& key : keys)
        names.push_back(std::to_string(int(key.kind)) + "\n" + key.name);
    return names;
}

int64_t millisecondsOf(LoginThrottle::Clock::time_point time)
{
    return std::chrono::duration_cast<Milliseconds>(time.time_since_epoch()).count();
}

} // namespace

int64_t LoginThrottle::admit(const std::vector<Key>& keys, Clock::time_point time)
{
    const int64_t now = millisecondsOf(time);
    int64_t wait = 0;
    Status changed = m_store.changeThrottle(recordNames(keys), now, [&](std::vector<ThrottleRecord>& records) {
        for (size_t i = 0; i < keys.size(); ++i) {
            ThrottleRecord& record = records[i];
            // A check counted by a relay that died never finishes: a quarter of an hour is
            // far beyond any check's time.
            if (now - record.last > kForgetAfterMs)
                record = {};
            // Rounded up: with 1 ms left, (1 + 999) / 1000 gives 1, where 0 would admit the
            // attempt.
            if (record.nextAllowed > now)
                wait = std::max<int64_t>(wait, (record.nextAllowed - now + 999) / 1000);
            else if (record.failures > unheldFailures(keys[i].kind) && record.checking > 0)
                wait = std::max<int64_t>(wait, 1);
        }
        if (wait > 0)
            return;
        for (ThrottleRecord& record : records) {
            ++record.checking;
            record.last = now;
        }
    });
    return changed ? wait : std::max<int64_t>(wait, 1);
}

void LoginThrottle::finish(const std::vector<Key>& keys, Outcome outcome, Clock::time_point time)
{
    const int64_t now = millisecondsOf(time);
    // A count that cannot be kept is lost: the attempt was checked already.
    (void)m_store.changeThrottle(recordNames(keys), now, [&](std::vector<ThrottleRecord>& records) {
        for (size_t i = 0; i < keys.size(); ++i) {
            ThrottleRecord& record = records[i];
            // admit() may have reset the record while a slow check was still running, so the count
            // can already be 0.
            record.checking = std::max(0, record.checking - 1);
            record.last = now;
            if (outcome == Outcome::Succeeded) {
                record.failures = 0;
                record.nextAllowed = 0;
            } else if (++record.failures > freeFailures(keys[i].kind)) {
                // A handset's 4th failure gives 1000 << 0, one second; the 9th gives 32 seconds;
                // the 10th gives 64, cut to 60. The shift stops at 6 because the cap is reached
                // there, and a larger one would in time overflow.
                int64_t delay = int64_t(1000) << std::min(record.failures - freeFailures(keys[i].kind) - 1, 6);
                record.nextAllowed = now + std::min(delay, kLongestDelayMs);
            }
        }
    });
}
