#pragma once

// The platform's debug output. Callers pass whole lines as the system prints them,
// "<Pictapost> ...\r\n" included. Goes to standard error unless PICTAPOST_DEBUG says
// otherwise: "off" silences it, any other value is a file the lines are appended to.
// Safe from any thread; lines never interleave.

#include "platform/base/WString.h"

void debugOutput(const WString& line);

template<typename... Args>
void debugPrint(std::u16string_view format, const Args&... args)
{
    debugOutput(WString::format(format, args...));
}
