#include "engine/NewGroup.h"

#include "data/DataFolderLock.h"
#include "data/ReservationStore.h"
#include "engine/GroupKeys.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"

#include <functional>

namespace fs = std::filesystem;

namespace {

// The steps both kinds share, then `write` (a problem text, empty on success), under the lock.
NewGroup storeNewGroup(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input,
    const std::function<std::string(NewGroup&)>& write)
{
    NewGroup group;
    auto folderLock = lockDataFolder(dataFolder);
    if (!folderLock) {
        group.outcome = NewGroup::Outcome::FolderBusy;
        group.problem = folderLock.error();
        return group;
    }
    auto key = issueGroupKey(dataFolder, UploadGroupBuilder::groupKeyNow());
    if (!key) {
        group.problem = key.error();
        return group;
    }
    group.records = builder.build(input, *key);
    if (Status kept = preparedCopies::keepForGroup(group.records, preparedCopies::uploadFolder(dataFolder)); !kept) {
        group.problem = kept.error();
        return group;
    }
    group.problem = write(group);
    if (group.problem.empty())
        group.outcome = NewGroup::Outcome::Stored;
    // Copies kept for a group that was not written are named by nothing: they go here too.
    preparedCopies::removeUnnamed(preparedCopies::uploadFolder(dataFolder), dataFolder / "upload.xml", dataFolder / "reservation");
    return group;
}

} // namespace

NewGroup startNewGroup(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input, UploadRunner& runner,
    const JobWindows& windows, const WString& server)
{
    return storeNewGroup(dataFolder, builder, input, [&](NewGroup& group) -> std::string {
        switch (runner.startGroup(group.records, windows, server, dataFolder / "upload.xml")) {
        case StartResult::Started:
            return {};
        case StartResult::Busy:
            return "an upload is still running";
        case StartResult::SaveFailed:
            break;
        }
        return "upload.xml could not be written";
    });
}

NewGroup reserveNewGroup(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input,
    const ReservationStore& store, int64_t time)
{
    return storeNewGroup(dataFolder, builder, input, [&](NewGroup& group) -> std::string {
        std::error_code ignored;
        fs::create_directories(toPath(store.folder()), ignored);
        group.reservationPath = store.save(group.records, time);
        return group.reservationPath.empty() ? "the reservation could not be saved" : "";
    });
}
