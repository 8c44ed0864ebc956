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
// hour starts afresh. The counts live in the relay's store, so that every relay process on
// one store holds back the same attempts. Safe from any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class RelayStore;

class LoginThrottle {
public:
    // The wall clock: relays on several machines compare its times.
    using Clock = std::chrono::system_clock;
    enum class Outcome { Succeeded, Failed };
    enum class KeyKind { Handset, Address, Account };
    struct Key {
        KeyKind kind;
        std::string name;
    };

    explicit LoginThrottle(RelayStore& store) : m_store(store) {}

    // Gives 0 when the attempt may be checked now (finish() must follow), or the whole
    // seconds one of the keys must still wait (the attempt must not be checked). A store that
    // cannot be reached holds the attempt back for a second.
    int64_t admit(const std::vector<Key>& keys, Clock::time_point now);
    void finish(const std::vector<Key>& keys, Outcome outcome, Clock::time_point now);

private:
    RelayStore& m_store;
};
