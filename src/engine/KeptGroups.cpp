/*
 * Manages the groups that stay in a data folder after sending: the last one in the queue file and
 * the unsent ones in the outbox beside it. look() joins a stored group with the relay's history
 * and the recorded failure reasons, and its result is what stateOf() judges and startRetry() takes
 * up again. discard() gives a group up. Whatever changes the outbox does so under the data
 * folder's lock, because other processes work on the same files.
 */
#include "engine/KeptGroups.h"

#include "data/DataFolderLock.h"
#include "data/Outbox.h"
#include "data/UploadFailures.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"
#include "protocol/HistoryReader.h"
#include "protocol/ServiceClient.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

KeptGroups::KeptGroups(fs::path dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

fs::path KeptGroups::failureFile() const
{
    return UploadFailures::fileBeside(queueFile());
}

std::vector<WString> KeptGroups::unsentKeys() const
{
    return Outbox::beside(queueFile()).keys();
}

bool KeptGroups::waits(const WString& key) const
{
    return Outbox::beside(queueFile()).contains(key);
}

// Empty both when the queue file does not load and when its group has no key.
WString KeptGroups::lastKey() const
{
    UploadQueue last;
    return last.loadGroup(WString::fromUtf8(queueFile().string())) ? last.texts.groupKey : WString();
}

// The last group leads the list, and is left out of the rest because an unsent last group is in
// the outbox as well.
std::vector<WString> KeptGroups::shownKeys() const
{
    std::vector<WString> keys;
    const WString last = lastKey();
    if (!last.empty())
        keys.push_back(last);
    for (const WString& key : unsentKeys()) {
        if (key != last)
            keys.push_back(key);
    }
    return keys;
}

// The last group is read from the queue file even when the outbox holds it too. The group is
// cleared first, so nothing of an earlier one shows through.
bool KeptGroups::readGroup(const WString& key, UploadQueue& group) const
{
    group.clear();
    if (key.empty() || key == lastKey())
        return group.loadGroup(WString::fromUtf8(queueFile().string()));
    fs::path file = Outbox::beside(queueFile()).fileOf(key);
    return !file.empty() && group.loadGroup(WString::fromUtf8(file.string()));
}

// The relay is asked before anything is loaded, so `group` is left as it was when the relay cannot
// be reached.
GroupLook KeptGroups::look(const WString& key, UploadQueue& group, ServiceClient& client) const
{
    GroupLook look;
    const WString groupKey = key.empty() ? lastKey() : key;
    // upload.xml may name no group yet; the request still goes, as the screen always asked.
    if (client.history(u"1", u"2", groupKey) != HTTPERROR_NONE) {
        look.outcome = GroupLook::Outcome::Unreachable;
        look.transport = client.lastFailure();
        return look;
    }
    if (!readGroup(groupKey, group))
        return look;
    look.outcome = GroupLook::Outcome::Shown;
    look.historyUnreadable = !readHistory(group, client.answer());
    look.historyFailed = !look.historyUnreadable && group.status == u"failure";
    look.reasons = UploadFailures::load(failureFile(), group.texts.groupKey);
    // A file the relay reports as done stays done, even if an old reason for it is still on
    // record.
    for (auto& [number, entry] : group.files) {
        // A file that failed before the relay heard of it is failed all the same.
        if (entry.status != UFS_DONE && look.reasons.contains(number))
            entry.status = UFS_FAILED;
    }
    // Tidying up is a side effect of looking. If the lock is not to be had, the group simply stays
    // in the outbox and a later look tries again; the result shown is the same.
    Outbox outbox = Outbox::beside(queueFile());
    if (stateOf(group) == UDS_UPLOADED && outbox.contains(group.texts.groupKey)) {
        // The relay holds every file: the group is sent, whatever run last broke off.
        if (auto folderLock = lockDataFolder(m_dataFolder); folderLock && outbox.remove(group.texts.groupKey)) {
            (void)UploadFailures::forget(failureFile(), group.texts.groupKey); // reasons of a group gone are never looked up
            preparedCopies::removeUnnamed(preparedCopies::uploadFolder(m_dataFolder), queueFile(), m_dataFolder / "reservation");
        }
    }
    return look;
}

// A failure outranks a file still waiting: one failed, one done and one waiting give
// UDS_PARTIALLY_FAILED, while two done and one waiting give UDS_STOPPED. The empty group is
// settled first, as zero failed of zero files would otherwise pass for UDS_FAILED.
DetailState KeptGroups::stateOf(const UploadQueue& group)
{
    size_t failed = 0, done = 0, n = group.files.size();
    for (const auto& [number, entry] : group.files) {
        failed += entry.status == UFS_FAILED;
        done += entry.status == UFS_DONE;
    }
    if (n == 0)
        return UDS_NONE;
    if (failed == n)
        return UDS_FAILED;
    if (failed > 0)
        return UDS_PARTIALLY_FAILED;
    return done == n ? UDS_UPLOADED : UDS_STOPPED;
}

RetryStart KeptGroups::startRetry(const UploadQueue& group, UploadRunner& runner, const JobWindows& windows, const WString& server) const
{
    RetryStart start;
    if (runner.isBusy()) {
        start.outcome = RetryStart::Outcome::Busy;
        return start;
    }
    // Held until the runner holds the copies' folders, so no sweep comes between the check
    // and the hold.
    auto folderLock = lockDataFolder(m_dataFolder);
    if (!folderLock) {
        start.outcome = RetryStart::Outcome::FolderBusy;
        start.problem = folderLock.error();
        return start;
    }
    // `whole` takes every file for the outbox, `records` just those to send. With file 1 done, the
    // copy of file 2 gone and file 3 intact, `whole` has three entries, `records` has file 3 and
    // `start.gone` has 2; the retry goes ahead with file 3.
    std::vector<UploadRecord> whole, records;
    for (const auto& [number, entry] : group.files) {
        whole.push_back(group.recordOf(entry));
        if (entry.status == UFS_DONE)
            continue;
        std::error_code error;
        if (!fs::exists(toPath(entry.path), error)) {
            (void)UploadFailures::recordHeld(failureFile(), group.texts.groupKey, number, kCopyGone); // told now either way
            start.gone.push_back(number);
            continue;
        }
        records.push_back(whole.back());
    }
    if (records.empty()) {
        start.outcome = start.gone.empty() ? RetryStart::Outcome::NothingLeft : RetryStart::Outcome::CopiesGone;
        return start;
    }
    // A last group from before the outbox, or one taken out meanwhile, waits there again.
    Outbox outbox = Outbox::beside(queueFile());
    // The complete group is saved, done files included, so that the kept group does not shrink to
    // what this retry sends.
    if (!outbox.contains(group.texts.groupKey)) {
        if (Status saved = outbox.save(whole); !saved) {
            start.outcome = RetryStart::Outcome::SaveFailed;
            start.problem = saved.error();
            return start;
        }
    }
    runner.setQueueFile(queueFile());
    start.outcome = runner.startGroup(records, windows, server, std::nullopt) == StartResult::Started ? RetryStart::Outcome::Started
                                                                                                        : RetryStart::Outcome::Busy;
    return start;
}

// The lock is taken before the checks, so their answers still hold when the group is removed.
KeptGroups::Discarded KeptGroups::discard(const WString& key, const UploadRunner* runner) const
{
    auto folderLock = lockDataFolder(m_dataFolder);
    if (!folderLock)
        return Discarded::FolderBusy;
    Outbox outbox = Outbox::beside(queueFile());
    if (!outbox.contains(key))
        return Discarded::NotKept;
    // Only the group being sent is protected, recognised by the key of the runner's first job;
    // another group can be deleted meanwhile. A null runner skips this check.
    if (runner && runner->isBusy() && runner->job(0) && runner->job(0)->record().groupKey == key)
        return Discarded::Sending;
    if (!outbox.remove(key))
        return Discarded::Failed;
    (void)UploadFailures::forget(failureFile(), key); // reasons of a group gone are never looked up
    preparedCopies::removeUnnamed(preparedCopies::uploadFolder(m_dataFolder), queueFile(), m_dataFolder / "reservation");
    return Discarded::Deleted;
}
