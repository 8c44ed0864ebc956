/*
 * Prints the kept upload groups to standard output and condenses their states into one exit
 * status. run() takes the keys from the context's kept groups, has lookAt() fill in each group and
 * its failure reasons, and hands both to printGroup(), which writes a heading and a line per file.
 * A look that fails ends the command with its own status, leaving the groups after it unprinted.
 */
#include "cli/StatusCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "data/Outbox.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A group that is uploading or has no state gets an empty text, so its status line ends after the
// colon.
const char* groupStateName(DetailState state)
{
    switch (state) {
    case UDS_FAILED:
        return "Failed";
    case UDS_PARTIALLY_FAILED:
        return "Partially failed";
    case UDS_UPLOADED:
        return "Uploaded";
    case UDS_STOPPED:
        return "Not finished";
    case UDS_UPLOADING:
    case UDS_NONE:
        break;
    }
    return "";
}

// "2026-01-02 09:00:00" of a group key.
std::string groupKeyTime(const WString& key)
{
    std::string k = key.toUtf8();
    if (!Outbox::isGroupKey(k))
        return k;
    // The key 20260102090000 is cut at offsets 0, 4, 6, 8, 10 and 12. The check above guarantees
    // 14 digits, so no substr() starts past the end.
    return k.substr(0, 4) + "-" + k.substr(4, 2) + "-" + k.substr(6, 2) + " " + k.substr(8, 2) + ":" + k.substr(10, 2) + ":"
        + k.substr(12, 2);
}

} // namespace

void StatusCommand::printGroup(const UploadQueue& group, const GroupLook& look, bool isLast)
{
    size_t done = 0;
    for (const auto& [number, entry] : group.files)
        done += entry.status == UFS_DONE;
    std::printf("Group %s of %s%s\nStatus : %s\nUpload to %s (%zu/%zu)\n", group.texts.groupKey.toUtf8().c_str(),
        groupKeyTime(group.texts.groupKey).c_str(), isLast ? ", the last one" : "", groupStateName(KeptGroups::stateOf(group)),
        group.texts.site.toUtf8().c_str(), done, group.files.size());
    for (const auto& [number, entry] : group.files) {
        std::printf("%lld %s %s", (long long)number, entry.fileName.toUtf8().c_str(), CommandContext::stateName(entry.status));
        if (!entry.errorCode.empty() || !entry.errorText.empty())
            std::printf(" [%s] %s", entry.errorCode.toUtf8().c_str(), entry.errorText.toUtf8().c_str());
        // A reason noted for a file that is done by now is left out.
        if (auto reason = look.reasons.find(number); reason != look.reasons.end() && entry.status != UFS_DONE)
            std::printf(" (%s)", reason->second.toUtf8().c_str());
        std::printf("\n");
    }
}

int StatusCommand::run(const CommandLine& line)
{
    if (!line.positional().empty()) {
        fail(u"usage: pictapost-send status");
        return kExitUsage;
    }
    const KeptGroups kept = m_context.keptGroups();
    const std::vector<WString> keys = kept.shownKeys();
    if (keys.empty()) {
        fail(u"no upload yet");
        return kExitUsage;
    }
    const WString last = kept.lastKey();
    int result = kExitDone;
    for (size_t i = 0; i < keys.size(); ++i) {
        UploadQueue group;
        GroupLook look;
        if (int looked = m_context.lookAt(keys[i], group, look); looked != kExitDone)
            return looked;
        if (i > 0)
            std::printf("\n");
        printGroup(group, look, keys[i] == last);
        // One group that is not uploaded settles the result; a later uploaded group does not set
        // it back.
        if (KeptGroups::stateOf(group) != UDS_UPLOADED)
            result = kExitFileFailed;
    }
    return result;
}
