#include "platform/base/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex gDebugLock;

} // namespace

void debugOutput(const WString& line)
{
    const char* target = std::getenv("PICTAPOST_DEBUG");
    if (target && std::strcmp(target, "off") == 0)
        return;
    std::string bytes = line.toUtf8();
    std::lock_guard lock(gDebugLock);
    if (target && *target) {
        if (FILE* file = std::fopen(target, "ab")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}
