#pragma once

// File helpers that keep stored data whole across a crash at any point.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over
// `path`: afterwards the file holds either the old or the new contents, never a mix.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Whole file into memory; an error when it cannot be opened or read.
Result<std::string> readFile(const std::filesystem::path& path);

// A plain file name from an outside source: not empty, not "." or "..", no separator,
// no control character. Such names never reach outside the folder they are joined to.
bool isPlainFileName(std::u16string_view name);
