#pragma once

// The commands of pictapost-send by name, each with its options, and the one place that runs
// them: the commands library's entry.

#include "platform/base/WString.h"

#include <string>
#include <vector>

// A command and its arguments (the program name left out); `builtInHost` stands in for an
// empty "server_url". Gives the exit status.
int runSendCommand(const std::vector<std::string>& arguments, const WString& builtInHost);
