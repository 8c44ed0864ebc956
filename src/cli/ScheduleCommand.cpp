/*
 * Turns the timer on or off or asks for its state, and translates the report: a message on
 * standard output when done, otherwise a failure message and a matching exit status.
 */
#include "cli/ScheduleCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "engine/DueTimer.h"
#include "platform/shell/ProcessPaths.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

int ScheduleCommand::run(const CommandLine& line)
{
    // A missing or surplus argument ends in the same usage message as a misspelt one.
    const std::string choice = line.positional().size() == 1 ? line.positional()[0] : "";
    if (choice != "on" && choice != "off" && choice != "status") {
        fail(u"usage: pictapost-send schedule on|off|status");
        return kExitUsage;
    }
    // A packaged program enables the package's units; a build's writes its own.
    const fs::path program = runningExecutable();
    // The server is handed over because the timer keeps the relay it was turned on with, whatever
    // later commands name.
    DueTimer timer(DueTimer::userUnitFolder(), program, m_context.server().toUtf8(),
        liesInBuildFolder(program) ? std::nullopt : std::optional<fs::path>(PICTAPOST_PACKAGED_USER_UNITS));
    TimerReport report = choice == "on" ? timer.turnOn() : choice == "off" ? timer.turnOff() : timer.status();
    if (report.outcome == TimerReport::Outcome::Done)
        std::printf("%s\n", report.message.c_str());
    else
        fail(text(report.message));
    return report.outcome == TimerReport::Outcome::Done ? kExitDone
        : report.outcome == TimerReport::Outcome::NoUserManager ? kExitNoUserManager
                                                                : kExitFileFailed;
}
