#pragma once

// File helpers that keep stored data whole across a crash at any point.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over
// `path`: afterwards the file holds either the old or the new contents, never a mix.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Copies `from` to a temporary file beside `to`, flushes it, then renames it over `to`, so
// `to` is either the whole copy or as it was. Streams: the file never sits in memory.
Status copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Whole file into memory; an error when it cannot be opened or read.
Result<std::string> readFile(const std::filesystem::path& path);
// The file piece by piece, for files too large to hold; same errors as readFile.
Status readFileInPieces(const std::filesystem::path& path, const std::function<void(std::string_view piece)>& take);

// The file system's (UTF-8) form of a path kept as text.
inline std::filesystem::path toPath(const WString& path) { return path.toUtf8(); }

// A plain file name from an outside source: not empty, not "." or "..", no separator,
// no control character. Such names never reach outside the folder they are joined to.
bool isPlainFileName(std::u16string_view name);
