#pragma once

// Where a process finds itself and the places it shares with the user's other processes.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

// The full path of the running executable.
std::filesystem::path runningExecutable();

// paths::runtimeFolder(), created with mode 0700 when missing; an error when it is not a
// folder owned by this user (another user could otherwise plant sockets or locks in it).
Result<std::filesystem::path> privateRuntimeFolder();

// A file name for `key` (a class name, an executable path): the start of its last path
// component, then a hash of the whole key, so that any key gives a short, plain and
// distinct name.
std::string runtimeFileName(std::string_view kind, std::string_view key, std::string_view extension);
