#pragma once

// The platform's debug output. Callers pass whole lines as the system prints them,
// "<Pictapost> ...\r\n" included. PICTAPOST_DEBUG decides where they go: "off", "0", "no" or
// "false" silence them; a path (a value with a "/" or ending in ".log") is a file they are
// appended to; any other value ("on", "1", "yes", "true") sends them to standard error.
// Without it they follow the program's default. Safe from any thread; lines never interleave.

#include "platform/base/WString.h"

#include <string>

// The application writes its debug lines to standard error; a command line only when asked.
enum class DebugDefault { StandardError, Off };
void setDebugDefault(DebugDefault where);

// Where a value of PICTAPOST_DEBUG sends the lines; `file` only for DebugTarget::Kind::File.
struct DebugTarget {
    enum class Kind { Off, StandardError, File } kind;
    std::string file;
};
DebugTarget debugTarget(std::string_view setting);

void debugOutput(const WString& line);

template<typename... Args>
void debugPrint(std::u16string_view format, const Args&... args)
{
    debugOutput(WString::format(format, args...));
}
