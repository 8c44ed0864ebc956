#pragma once

// Slows password guessing. Failed attempts are counted against each key of the attempt: the
// handset that sends it, the address it comes from, and, for a handset the account does not
// know yet, the account it names (known or not). The account's own handsets are kept out of
// its count, so that strangers guessing its password do not lock its owner out.
//
// A handset or account key that has failed has its attempts checked one at a time; from its
// fourth failure on, its next attempt waits a delay that doubles with each failure, up to a
// minute. An address, which many handsets may share, is given twenty failures before the same
// rules hold for it. A successful login clears its keys; a key left alone for a quarter of an
// hour starts afresh. Safe from any thread.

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
    enum class KeyKind { Handset, Address, Account };
    struct Key {
        KeyKind kind;
        std::string name;
    };

    // Gives 0 when the attempt may be checked now (finish() must follow), or the whole
    // seconds one of the keys must still wait (the attempt must not be checked).
    int64_t admit(const std::vector<Key>& keys, Clock::time_point now);
    void finish(const std::vector<Key>& keys, Outcome outcome, Clock::time_point now);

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
