/*
 * Answers help, version and unknown options itself, runs a prepare with a given size in place, and
 * leaves the rest to a library opened at run time. That library is reached through one exported
 * function, whose entry carries a version and the function to run; its result becomes the exit
 * status.
 */
#include "cli/SendProgram.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/PrepareCommand.h"
#include "cli/SendUsage.h"
#include "platform/base/SharedLibrary.h"
#include "platform/shell/ProcessPaths.h"

#include <cstdio>

int runSendProgram(const std::vector<std::string>& arguments, const WString& builtInHost)
{
    if (arguments.empty()) {
        std::fputs(kSendUsage, stderr);
        return kExitUsage;
    }
    const std::string& first = arguments[0];
    if (first == "--help" || first == "help") {
        std::fputs(kSendUsage, stdout);
        return kExitDone;
    }
    if (first == "--version") {
        std::printf("pictapost-send %s\n", PICTAPOST_VERSION);
        return kExitDone;
    }
    if (first.starts_with("-")) {
        std::fprintf(stderr, "pictapost-send: unknown option %s\n", first.c_str());
        std::fputs(kSendUsage, stderr);
        return kExitUsage;
    }
    // With its size given, a prepare needs nothing of the settings or the network: it runs
    // here, without the commands library and what that links.
    if (first == "prepare") {
        // When parsing fails, --size is missing or --help is given, control falls through to the
        // library, which gets the arguments unchanged.
        auto line = CommandLine::parseCommand({ arguments.begin() + 1, arguments.end() }, kPrepareOptions, {});
        if (line && line->value("--size") && !line->has("--help")) {
            showDebugLinesIfAsked(*line);
            std::optional<uint32_t> preset = sizePreset(*line);
            return preset ? runPrepare(*line, *preset) : kExitUsage;
        }
    }
    Result<void*> entry = openLibraryEntry(ownFilePath(PICTAPOST_SEND_COMMANDS_PATH, InstalledFolder::PrivateLibraries).string(), kSendCommandsSymbol);
    using EntryFunction = const SendCommandsEntry* (*)();
    // The symbol is the address of a function that has to be called to get the entry; a library
    // that did not open gives null.
    const SendCommandsEntry* commands = entry ? reinterpret_cast<EntryFunction>(entry.value())() : nullptr;
    // The version is compared before run is touched, as another build may lay out the entry
    // differently.
    if (!commands || commands->version != kSendCommandsVersion) {
        std::fprintf(stderr, "pictapost-send: the commands library %s\n",
            entry ? "is of another build" : entry.error().c_str());
        return kExitUsage;
    }
    return commands->run(arguments, builtInHost);
}
