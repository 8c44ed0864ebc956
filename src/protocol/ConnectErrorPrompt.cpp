/*
 * Keeps one process-wide prompt pointer in an atomic, so threads can replace and read it without a
 * lock.
 */
#include "protocol/ConnectErrorPrompt.h"

#include <atomic>

namespace {
std::atomic<ConnectErrorPrompt*> gPrompt { nullptr };
}

void setConnectErrorPrompt(ConnectErrorPrompt* prompt) { gPrompt.store(prompt); }
ConnectErrorPrompt* connectErrorPrompt() { return gPrompt.load(); }
