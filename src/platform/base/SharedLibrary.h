#pragma once

// A shared library opened by its path and kept for the life of the process, reached through
// the one entry it exports. Lets a program load what only some of its work needs (clip
// decoding, the engine behind a command) when that work comes, instead of at every start.

#include "platform/base/Result.h"

#include <string>

// The address of `symbol` in the library; the message says what failed (missing, not
// loadable, no such entry).
Result<void*> openLibraryEntry(const std::string& path, const char* symbol);
