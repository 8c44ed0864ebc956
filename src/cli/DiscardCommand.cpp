/*
 * Takes one group key, has the kept groups delete that group, and turns each outcome into a
 * message and an exit status.
 */
#include "cli/DiscardCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "platform/base/Paths.h"

#include <cstdio>

int DiscardCommand::run(const CommandLine& line)
{
    auto key = m_context.groupKeyArgument(line, "usage: pictapost-send discard GROUPKEY");
    // A missing key arrives as an empty string without any message, while a malformed one arrives
    // as nullopt with the usage already told. The inner test keeps the usage from being printed
    // twice.
    if (!key || key->empty()) {
        if (key)
            fail(u"usage: pictapost-send discard GROUPKEY");
        return kExitUsage;
    }
    // This program sends nothing meanwhile; a group another program sends goes all the same.
    switch (m_context.keptGroups().discard(*key, nullptr)) {
    case KeptGroups::Discarded::Deleted:
        std::printf("deleted group %s; its files that were not sent will not be\n", key->toUtf8().c_str());
        return kExitDone;
    case KeptGroups::Discarded::NotKept:
        fail(u"no group " + *key + u" waits to be sent");
        return kExitUsage;
    case KeptGroups::Discarded::Sending:
        fail(u"group " + *key + u" is being sent");
        return kExitFileFailed;
    case KeptGroups::Discarded::Failed:
        fail(u"group " + *key + u" could not be deleted");
        return kExitFileFailed;
    case KeptGroups::Discarded::FolderBusy:
        fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program; nothing was changed"));
        return kExitFolderBusy;
    }
    // The cases above all return, so this serves a value outside them and counts it as a failure.
    return kExitFileFailed;
}
