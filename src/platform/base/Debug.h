#pragma once

// The platform's debug output. Callers pass whole lines as the system prints them,
// "<Pictapost> ...\r\n" included. PICTAPOST_DEBUG decides where they go: "off" silences
// them, "on" sends them to standard error, any other value is a file they are appended to.
// Without it they follow the program's default. Safe from any thread; lines never interleave.

#include "platform/base/WString.h"

// The application writes its debug lines to standard error; a command line only when asked.
enum class DebugDefault { StandardError, Off };
void setDebugDefault(DebugDefault where);

void debugOutput(const WString& line);

template<typename... Args>
void debugPrint(std::u16string_view format, const Args&... args)
{
    debugOutput(WString::format(format, args...));
}
