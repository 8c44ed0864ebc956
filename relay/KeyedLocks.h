#pragma once

// One lock per key, made while someone holds or waits for it and gone after: the relay
// sends one upload group's files to its destination one at a time (a twin request waits
// and then finds the file sent), while other groups go on at once.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class KeyedLocks {
public:
    class Held {
    public:
        Held(KeyedLocks& locks, std::string key);
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

    private:
        KeyedLocks& m_locks;
        std::string m_key;
    };

    Held lock(std::string key) { return Held(*this, std::move(key)); }

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    std::map<std::string, int> m_waiting; // holders and waiters per key; guarded by m_lock
    std::map<std::string, bool> m_held;   // guarded by m_lock
};
