#pragma once

// What DataProtection and the keyring library (the shared library that holds libsecret) share.
// Both are built together, so C++ types cross between them; the version tells a library of
// another build apart.

#include <chrono>
#include <optional>
#include <string>

struct KeyringEntry {
    int version;
    // The text kept under the program's key entry: nullopt when the keyring did not answer
    // within `timeout`, "" when it has no such entry.
    std::optional<std::string> (*lookUp)(std::chrono::milliseconds timeout);
    // True once the keyring has stored `text` under the entry within `timeout`.
    bool (*store)(const std::string& text, std::chrono::milliseconds timeout);
};

inline constexpr int kKeyringLibraryVersion = 1;
// The one symbol the library exports: extern "C" const KeyringEntry* pictapostKeyringLibrary().
inline constexpr char kKeyringLibrarySymbol[] = "pictapostKeyringLibrary";
