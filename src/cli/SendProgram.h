#pragma once

// pictapost-send itself. Its commands live in a library of their own that the program opens
// only to run one, so that its help, version and usage errors load nothing of the engine and
// of what the engine links.

#include "platform/base/WString.h"

#include <string>
#include <vector>

// What the commands library exports: extern "C" const SendCommandsEntry* pictapostSendCommands().
struct SendCommandsEntry {
    int version;
    int (*run)(const std::vector<std::string>& arguments, const WString& builtInHost);
};
inline constexpr int kSendCommandsVersion = 1;
inline constexpr char kSendCommandsSymbol[] = "pictapostSendCommands";

// The program's own options are answered here; every command goes to the library.
int runSendProgram(const std::vector<std::string>& arguments, const WString& builtInHost);
