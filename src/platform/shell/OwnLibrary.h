#pragma once

// A library of the program's own that is opened at its first use instead of at start, and kept
// for the life of the process: the one an environment variable names when set, else the
// program's own (the build's or the installed one). Its one entry hands out a table of
// functions whose version must be this build's, since C++ types cross between the two.

#include "platform/base/Result.h"
#include "platform/base/SharedLibrary.h"
#include "platform/shell/ProcessPaths.h"

#include <cstdlib>
#include <string>

// `cannot` opens each failure's message, e.g. "clips cannot be read: the media library".
template <class Entry>
Result<const Entry*> openOwnLibrary(const char* chosenVariable, const char* builtPath, const char* symbol, int version, const std::string& cannot)
{
    const char* chosen = std::getenv(chosenVariable);
    Result<void*> entry = openLibraryEntry(
        chosen && *chosen ? std::string(chosen) : ownFilePath(builtPath, InstalledFolder::PrivateLibraries).string(), symbol);
    if (!entry)
        return Error { cannot + " " + entry.error() };
    using EntryFunction = const Entry* (*)();
    const Entry* library = reinterpret_cast<EntryFunction>(entry.value())();
    if (!library || library->version != version)
        return Error { cannot + " is of another build" };
    return library;
}
