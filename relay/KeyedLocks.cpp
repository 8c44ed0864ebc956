/*
 * Makes each holder of a key wait its turn, counting holders and waiters so that the last one out
 * erases the key's entries.
 */
#include "relay/KeyedLocks.h"

KeyedLocks::Held::Held(KeyedLocks& locks, std::string key)
    : m_locks(locks), m_key(std::move(key))
{
    std::unique_lock guard(m_locks.m_lock);
    ++m_locks.m_waiting[m_key];
    m_locks.m_released.wait(guard, [&] { return !m_locks.m_held[m_key]; });
    m_locks.m_held[m_key] = true;
}

KeyedLocks::Held::~Held()
{
    std::lock_guard guard(m_locks.m_lock);
    if (--m_locks.m_waiting[m_key] == 0) {
        m_locks.m_waiting.erase(m_key);
        m_locks.m_held.erase(m_key);
    } else {
        m_locks.m_held[m_key] = false;
    }
    // One condition serves every key, so waking a single waiter could wake one of another key.
    m_locks.m_released.notify_all();
}
