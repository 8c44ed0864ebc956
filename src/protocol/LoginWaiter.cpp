/*
 * Holds the process-wide waiter pointer in an atomic, without owning it.
 */
#include "protocol/LoginWaiter.h"

#include <atomic>

namespace {
std::atomic<LoginWaiter*> gWaiter { nullptr };
}

void setLoginWaiter(LoginWaiter* waiter) { gWaiter.store(waiter); }
LoginWaiter* loginWaiter() { return gWaiter.load(); }
