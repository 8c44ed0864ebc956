#pragma once

// The toolkit's own diagnostic lines on the platform's debug output, always on:
// "[EMTRACE][A/D] message\r\n" ("[A/I]" for the few informational lines). Each line is
// one write, so lines from several threads never split each other.

#include "platform/base/Debug.h"

enum class TraceCategory { Debug, Info };

WString traceLineText(TraceCategory category, const WString& message);

template<typename... Args>
void TraceLine(TraceCategory category, std::u16string_view format, const Args&... args)
{
    debugOutput(traceLineText(category, WString::format(format, args...)));
}
