#include "relay/LoginThrottle.h"

#include <algorithm>

namespace {

constexpr int kFreeFailures = 3;
constexpr int kFreeAddressFailures = 20;
constexpr auto kLongestDelay = std::chrono::seconds(60);
constexpr auto kForgetAfter = std::chrono::minutes(15);
// Made-up names must not grow the table without end.
constexpr size_t kMostRecords = 20000;

// Failures a key may have before its attempts are checked one at a time, and before they wait.
int unheldFailures(LoginThrottle::KeyKind kind)
{
    return kind == LoginThrottle::KeyKind::Address ? kFreeAddressFailures - kFreeFailures : 0;
}

int freeFailures(LoginThrottle::KeyKind kind)
{
    return kind == LoginThrottle::KeyKind::Address ? kFreeAddressFailures : kFreeFailures;
}

std::string recordName(const LoginThrottle::Key& key)
{
    return std::to_string(int(key.kind)) + "\n" + key.name;
}

} // namespace

int64_t LoginThrottle::admit(const std::vector<Key>& keys, Clock::time_point now)
{
    std::lock_guard guard(m_lock);
    int64_t wait = 0;
    for (const Key& key : keys) {
        auto found = m_records.find(recordName(key));
        if (found == m_records.end())
            continue;
        Record& record = found->second;
        if (record.checking == 0 && now - record.last > kForgetAfter)
            record = {};
        if (record.nextAllowed > now)
            wait = std::max<int64_t>(wait, std::chrono::ceil<std::chrono::seconds>(record.nextAllowed - now).count());
        else if (record.failures > unheldFailures(key.kind) && record.checking > 0)
            wait = std::max<int64_t>(wait, 1);
    }
    if (wait > 0)
        return wait;
    if (m_records.size() + keys.size() > kMostRecords)
        forgetOld(now);
    for (const Key& key : keys) {
        Record& record = m_records[recordName(key)];
        ++record.checking;
        record.last = now;
    }
    return 0;
}

void LoginThrottle::finish(const std::vector<Key>& keys, Outcome outcome, Clock::time_point now)
{
    std::lock_guard guard(m_lock);
    for (const Key& key : keys) {
        auto found = m_records.find(recordName(key));
        if (found == m_records.end())
            continue;
        Record& record = found->second;
        --record.checking;
        record.last = now;
        if (outcome == Outcome::Succeeded) {
            record.failures = 0;
            record.nextAllowed = {};
        } else if (++record.failures > freeFailures(key.kind)) {
            auto delay = std::chrono::seconds(int64_t(1) << std::min(record.failures - freeFailures(key.kind) - 1, 6));
            record.nextAllowed = now + std::min<Clock::duration>(delay, kLongestDelay);
        }
        if (record.failures == 0 && record.checking == 0)
            m_records.erase(found);
    }
}

void LoginThrottle::forgetOld(Clock::time_point now)
{
    std::erase_if(m_records, [now](const auto& entry) {
        const Record& record = entry.second;
        return record.checking == 0 && now - record.last > kForgetAfter;
    });
    // Still full: the least recently tried of those not being checked go first.
    while (m_records.size() >= kMostRecords) {
        auto oldest = m_records.end();
        for (auto entry = m_records.begin(); entry != m_records.end(); ++entry) {
            if (entry->second.checking == 0 && (oldest == m_records.end() || entry->second.last < oldest->second.last))
                oldest = entry;
        }
        if (oldest == m_records.end())
            return;
        m_records.erase(oldest);
    }
}
