/*
 * Turns the argument list into one command run and its exit status. runSendCommand() prepares the
 * process and the shared context, then run() finds the command by name in a table, parses the
 * remaining words against that entry's options and calls its function. For commands that reach the
 * relay, the server is chosen and the folders are checked before the command starts. A login
 * waiter is registered just for the length of the call.
 */
#include "cli/CommandTable.h"

#include "cli/AlbumsCommand.h"
#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/DiscardCommand.h"
#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/LoginCommand.h"
#include "cli/PrepareCommand.h"
#include "cli/ReservationsCommand.h"
#include "cli/RetryCommand.h"
#include "cli/RunDueCommand.h"
#include "cli/ScheduleCommand.h"
#include "cli/SendCommand.h"
#include "cli/SendUsage.h"
#include "cli/SitesCommand.h"
#include "cli/StatusCommand.h"
#include "cli/TerminalLogin.h"
#include "platform/base/Debug.h"
#include "platform/base/Paths.h"
#include "protocol/LoginWaiter.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

int usageError()
{
    std::fputs(kSendUsage, stderr);
    return kExitUsage;
}

// Gives the command classes one plain function signature, so that the table can hold them as
// function pointers; the command object lives for this one call.
template<class Command>
int runCommand(CommandContext& context, const CommandLine& line)
{
    return Command(context).run(line);
}

int runPrepareCommand(CommandContext& context, const CommandLine& line)
{
    std::optional<uint32_t> preset = context.presetOption(line);
    // presetOption() has already told what is wrong with the size, so an empty result needs just
    // the status.
    return preset ? runPrepare(line, *preset) : kExitUsage;
}

// Preparing files reaches no relay and leaves the settings and data folder alone.
enum class Reach { LocalFiles, RelayAndFolders };

// Inside this namespace the name hides the Command base class; this one is a row of the table.
struct Command {
    const char* name;
    std::set<std::string> values;
    std::set<std::string> flags;
    Reach reach;
    int (*run)(CommandContext&, const CommandLine&);
};

int run(CommandContext& context, const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return usageError();
    const Command commands[] = {
        { "sites", {}, { "--yes" }, Reach::RelayAndFolders, &runCommand<SitesCommand> },
        { "login", { "--user" }, {}, Reach::RelayAndFolders, &runCommand<LoginCommand> },
        { "albums", { "--type" }, {}, Reach::RelayAndFolders, &runCommand<AlbumsCommand> },
        { "prepare", kPrepareOptions, {}, Reach::LocalFiles, &runPrepareCommand },
        { "send", { "--title", "--tags", "--note", "--album", "--size", "--at" }, { "--private", "--draft" }, Reach::RelayAndFolders,
            &runCommand<SendCommand> },
        { "status", {}, {}, Reach::RelayAndFolders, &runCommand<StatusCommand> },
        { "retry", {}, {}, Reach::RelayAndFolders, &runCommand<RetryCommand> },
        { "discard", {}, {}, Reach::RelayAndFolders, &runCommand<DiscardCommand> },
        { "reservations", { "--delete" }, {}, Reach::RelayAndFolders, &runCommand<ReservationsCommand> },
        { "run-due", {}, {}, Reach::RelayAndFolders, &runCommand<RunDueCommand> },
        { "schedule", {}, {}, Reach::RelayAndFolders, &runCommand<ScheduleCommand> },
    };
    for (const auto& command : commands) {
        if (arguments[0] != command.name)
            continue;
        // The first word is the command's name, so parsing starts at the second: "albums X --type
        // P" is parsed as "X --type P".
        auto line = CommandLine::parseCommand({ arguments.begin() + 1, arguments.end() }, command.values, command.flags);
        if (!line) {
            fail(text(line.error()));
            return usageError();
        }
        // Answered before the server and folders are touched, so help works even when a folder
        // cannot be written.
        if (line->has("--help")) {
            std::fputs(kSendUsage, stdout);
            return kExitDone;
        }
        showDebugLinesIfAsked(*line);
        if (command.reach == Reach::RelayAndFolders) {
            // Has to precede the command, whose requests read the server from the context.
            context.useServer(*line);
            if (int trouble = CommandContext::checkFolders(); trouble != kExitDone)
                return trouble;
        }
        // A browser login, from `login` or from a send that has to log in again, waits for
        // the hand-over as the login-waiting window does.
        TerminalLogin waiter([] { return CommandContext::interrupted(); });
        // The waiter is a local object and the registration keeps its address, so it is taken back
        // before the object goes out of scope.
        setLoginWaiter(&waiter);
        int result = command.run(context, *line);
        setLoginWaiter(nullptr);
        return result;
    }
    // Reached when no row matched. A leading dash picks the wording: "-x" is told as an unknown
    // option, "x" as an unknown command.
    fail(text((arguments[0].starts_with("-") ? "unknown option " : "unknown command ") + arguments[0]));
    return usageError();
}

} // namespace

int runSendCommand(const std::vector<std::string>& arguments, const WString& builtInHost)
{
    // Keeps debug lines quiet until the arguments are parsed and showDebugLinesIfAsked() can
    // decide.
    setDebugDefault(DebugDefault::Off);
    CommandContext::stopOnInterrupt();
    // The folders the application makes at its start.
    std::error_code ignored;
    // Errors are ignored at this point; commands that need the folders go through checkFolders()
    // before they run.
    for (const char* folder : { "icons", "Upload", "reservation" })
        fs::create_directories(paths::dataFolder() / folder, ignored);
    CommandContext context(builtInHost);
    return run(context, arguments);
}
