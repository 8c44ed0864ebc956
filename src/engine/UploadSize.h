#pragma once

// What a group of prepared copies will send, told the same way by the editor and the command
// line: "3 files, about 2.4 MB".

#include "platform/base/WString.h"

#include <cstdint>
#include <vector>

// The bytes of the files at these paths; a file that is gone counts nothing.
uint64_t filesBytes(const std::vector<WString>& paths);

// "1 file, about 240 KB", "3 files, about 2.4 MB" (binary kilo- and megabytes).
WString uploadSizeText(size_t files, uint64_t bytes);
