#pragma once

// Starting helper programs: always with posix_spawnp and an argument vector, never through
// a shell, so no argument is ever interpreted.

#include "platform/base/Result.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts `arguments[0]` (searched in PATH) with the environment of this process.
Result<pid_t> spawnProgram(const std::vector<std::string>& arguments);

// Starts the program and waits for it; a program still running after `timeout` is killed.
// Gives the exit status (128 + signal number when it was ended by a signal).
Result<int> runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);
