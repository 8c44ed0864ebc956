#pragma once

// What pictapost-send tells on standard error, and its texts.

#include "cli/CommandLine.h"
#include "platform/base/Debug.h"
#include "platform/base/WString.h"

#include <cstdio>
#include <string>

inline WString text(const std::string& utf8)
{
    return WString::fromUtf8(utf8);
}

inline void fail(const WString& message)
{
    std::fprintf(stderr, "pictapost-send: %s\n", message.toUtf8().c_str());
}

// The debug lines are for whoever asks; the normal output is progress and results.
inline void showDebugLinesIfAsked(const CommandLine& line)
{
    setDebugDefault(line.has("--verbose") ? DebugDefault::StandardError : DebugDefault::Off);
}
