#include "engine/NewGroup.h"

#include "data/DataFolderLock.h"
#include "data/ReservationStore.h"
#include "engine/GroupKeys.h"
#include "engine/PreparedCopies.h"
#include "engine/ReservationWriter.h"
#include "platform/base/Files.h"

#include <optional>


namespace fs = std::filesystem;

namespace {

// Takes the data folder's lock and builds the group's records under a newly issued key; null
// (with the group's outcome and problem said) when either fails.
std::optional<FileLock> lockAndBuild(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input,
    NewGroup& group)
{
    auto folderLock = lockDataFolder(dataFolder);
    if (!folderLock) {
        group.outcome = NewGroup::Outcome::FolderBusy;
        group.problem = folderLock.error();
        return std::nullopt;
    }
    auto key = issueGroupKey(dataFolder, UploadGroupBuilder::groupKeyNow());
    if (!key) {
        group.problem = key.error();
        return std::nullopt;
    }
    group.records = builder.build(input, *key);
    return std::move(folderLock).value();
}

} // namespace

NewGroup startNewGroup(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input, UploadRunner& runner,
    const JobWindows& windows, const WString& server)
{
    NewGroup group;
    auto folderLock = lockAndBuild(dataFolder, builder, input, group);
    if (!folderLock)
        return group;
    fs::path uploadFolder = preparedCopies::uploadFolder(dataFolder), queueFile = dataFolder / "upload.xml";
    if (Status kept = preparedCopies::keepForGroup(group.records, uploadFolder); !kept)
        group.problem = kept.error();
    else if (StartResult started = runner.startGroup(group.records, windows, server, queueFile); started == StartResult::Busy)
        group.problem = "an upload is still running";
    else if (started == StartResult::SaveFailed)
        group.problem = "upload.xml could not be written";
    else
        group.outcome = NewGroup::Outcome::Stored;
    // Copies kept for a group that was not written are named by nothing: they go here too.
    preparedCopies::removeUnnamed(uploadFolder, queueFile, dataFolder / "reservation");
    return group;
}

NewGroup reserveNewGroup(const fs::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input, ReservationStore& store,
    int64_t time)
{
    NewGroup group;
    // Recorded as issued, the key is this group's alone once the lock is let go; the writer
    // takes it again for the copies and the file.
    if (!lockAndBuild(dataFolder, builder, input, group))
        return group;
    ReservationWriter writer(store, preparedCopies::uploadFolder(dataFolder), dataFolder / "upload.xml");
    ReservationWriter::Result written = writer.save(group.records, time, {});
    switch (written.outcome) {
    case ReservationWriter::Outcome::Saved:
        group.outcome = NewGroup::Outcome::Stored;
        group.reservationPath = written.path;
        break;
    case ReservationWriter::Outcome::FolderBusy:
        group.outcome = NewGroup::Outcome::FolderBusy;
        group.problem = written.message.toUtf8();
        break;
    case ReservationWriter::Outcome::NotStorable:
    case ReservationWriter::Outcome::KeepFailed:
    case ReservationWriter::Outcome::WriteFailed:
    case ReservationWriter::Outcome::OldKept:
        group.problem = written.message.empty() ? "the reservation could not be saved" : written.message.toUtf8();
        break;
    }
    return group;
}

Result<WString> issueNewGroupKey(const fs::path& dataFolder)
{
    auto folderLock = lockDataFolder(dataFolder);
    if (!folderLock)
        return Error { folderLock.error() };
    return issueGroupKey(dataFolder, UploadGroupBuilder::groupKeyNow());
}
