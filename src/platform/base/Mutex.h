#pragma once

// std::mutex as the thread-safety analysis sees it (libstdc++'s carries no annotations), and
// MutexLock, the holder of one for a scope: it may let go and take the mutex again, and waits
// on a condition variable with it let go meanwhile.

#include "platform/base/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }

    // The predicate runs with the mutex held: annotate it REQUIRES(the mutex).
    template<typename Predicate>
    void wait(std::condition_variable& condition, Predicate done) { condition.wait(m_lock, done); }
    // False when `timeout` passed with `done` still false.
    template<typename Rep, typename Period, typename Predicate>
    bool waitFor(std::condition_variable& condition, std::chrono::duration<Rep, Period> timeout, Predicate done)
    {
        return condition.wait_for(m_lock, timeout, done);
    }

private:
    std::unique_lock<std::mutex> m_lock;
};
