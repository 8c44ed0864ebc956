/*
 * Sends each debug line to standard error, to a file or nowhere. PICTAPOST_DEBUG is read anew on
 * every call, and the stored default counts only while it is unset or empty. One mutex spans the
 * whole write, so threads take turns.
 */
#include "platform/base/Debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <mutex>

namespace {

std::mutex gDebugLock;
std::atomic<DebugDefault> gDefault { DebugDefault::StandardError };

} // namespace

void setDebugDefault(DebugDefault where)
{
    gDefault.store(where);
}

DebugTarget debugTarget(std::string_view setting)
{
    // The lowered copy serves the comparisons only: "Trace.LOG" matches ".log", yet the file keeps
    // its name as typed.
    std::string lower(setting);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "off" || lower == "0" || lower == "no" || lower == "false")
        return { DebugTarget::Kind::Off, {} };
    // Only what plainly names a file is one: "1" is a wish for the lines, not a file named 1.
    if (setting.find('/') != std::string_view::npos || lower.ends_with(".log"))
        return { DebugTarget::Kind::File, std::string(setting) };
    return { DebugTarget::Kind::StandardError, {} };
}

void debugOutput(const WString& line)
{
    const char* setting = std::getenv("PICTAPOST_DEBUG");
    // Tested before debugTarget, which would turn an empty value into standard error and override
    // an Off default.
    if ((!setting || !*setting) && gDefault.load() == DebugDefault::Off)
        return;
    DebugTarget target = setting && *setting ? debugTarget(setting) : DebugTarget { DebugTarget::Kind::StandardError, {} };
    if (target.kind == DebugTarget::Kind::Off)
        return;
    std::string bytes = line.toUtf8();
    std::lock_guard lock(gDebugLock);
    if (target.kind == DebugTarget::Kind::File) {
        // A file that cannot be opened drops the line; it does not fall back to standard error.
        if (FILE* file = std::fopen(target.file.c_str(), "ab")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}
