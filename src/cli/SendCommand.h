#pragma once

// pictapost-send: the command line over the same engine, settings and data folder as the
// application.

#include "cli/ExitStatus.h"
#include "platform/base/WString.h"

#include <string>
#include <vector>

// A command and its arguments (the program name left out); `builtInHost` stands in for an
// empty "server_url".
int runSendCommand(const std::vector<std::string>& arguments, const WString& builtInHost);

