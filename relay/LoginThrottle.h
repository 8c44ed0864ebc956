#pragma once

// Slows password guessing. Failed attempts are counted against each key of the attempt (the
// account it names, known or not, and the handset that sends it). Once a key has failed, its
// attempts are checked one at a time; from its fourth failure on, its next attempt waits a
// delay that doubles with each failure, up to a minute. A successful login clears its keys;
// a key left alone for a quarter of an hour starts afresh. Safe from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Succeeded, Failed };

    // Gives 0 when the attempt may be checked now (finish() must follow), or the whole
    // seconds one of the keys must still wait (the attempt must not be checked).
    int64_t admit(const std::vector<std::string>& keys, Clock::time_point now);
    void finish(const std::vector<std::string>& keys, Outcome outcome, Clock::time_point now);

private:
    struct Record {
        int failures = 0;
        int checking = 0;
        Clock::time_point last;
        Clock::time_point nextAllowed;
    };
    void forgetOld(Clock::time_point now);

    std::mutex m_lock;
    std::map<std::string, Record> m_records; // guarded by m_lock
};
