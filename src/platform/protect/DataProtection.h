#pragma once

// User-scoped data protection: authenticated encryption (XSalsa20-Poly1305, a fresh random
// nonce for every call) under a per-user key. The key lives in the desktop keyring (Secret
// Service) when one answers within a short time, otherwise in a key file of mode 0600 that
// is created on first use. A missing or unreadable key makes every call fail; nothing here
// crashes on bad input.

#include "platform/base/Result.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct KeySource {
    std::filesystem::path keyFile;
    bool useKeyring = true;
    std::chrono::milliseconds keyringTimeout { 3000 };
};

class DataProtection {
public:
    // Key file "user.key" in paths::configFolder(); the keyring unless PICTAPOST_KEYRING is
    // "off". The key is loaded once and kept for the process.
    static DataProtection& currentUser();

    explicit DataProtection(KeySource source);

    // Printable text (base64 of version, nonce and sealed data); never contains `plain`.
    Result<std::string> protect(std::string_view plain);
    // Fails for anything that protect() under the same key did not produce.
    Result<std::string> unprotect(std::string_view sealed);

private:
    Result<std::string> key();

    KeySource m_source;
    std::mutex m_lock;
    std::optional<std::string> m_key; // guarded by m_lock
};
