/*
 * Writes one debug line to standard error or appends it to a file, reading PICTAPOST_DEBUG anew on
 * each call and falling back on the stored default when it is unset or empty.
 */
#include "platform/base/Debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex gDebugLock;
std::atomic<DebugDefault> gDefault { DebugDefault::StandardError };

} // namespace

void setDebugDefault(DebugDefault where)
{
    gDefault.store(where);
}

void debugOutput(const WString& line)
{
    const char* target = std::getenv("PICTAPOST_DEBUG");
    if (!target || !*target) {
        if (gDefault.load() == DebugDefault::Off)
            return;
        target = "on";
    }
    if (std::strcmp(target, "off") == 0)
        return;
    std::string bytes = line.toUtf8();
    // Held from open to close, so lines from several threads cannot mix.
    std::lock_guard lock(gDebugLock);
    if (std::strcmp(target, "on") != 0) {
        if (FILE* file = std::fopen(target, "ab")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}
