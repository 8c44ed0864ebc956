#pragma once

// The prepared copies that upload.xml, an outbox group or a reservation names. The editor's rows own their
// copies in the upload folder and delete them with the row, so a group keeps its own links
// to them in a folder named by its group key ("Upload/<groupKey>/"). A group folder goes
// once neither upload.xml nor the outbox nor any reservation file names a file inside it.

#include "data/UploadRecord.h"
#include "platform/base/Paths.h"
#include "platform/base/Result.h"

#include <filesystem>
#include <vector>

namespace preparedCopies {

// "Upload" in the data folder.
std::filesystem::path uploadFolder(const std::filesystem::path& dataFolder = paths::dataFolder());

// Links (or, across file systems, copies) every record's file into the group's folder and
// points the record at it. An error names the file that could not be kept; nothing is
// sent or saved then.
Status keepForGroup(std::vector<UploadRecord>& records, const std::filesystem::path& uploadFolder);

// Deletes every group folder of `uploadFolder` that the queue file, the outbox beside it and
// the reservation files no longer name and no runner holds (UploadRunner::startGroup). The editor's own
// copies (plain files) are never touched, and nothing is deleted while the reservation
// folder cannot be read. Call with the data folder's lock held.
void removeUnnamed(const std::filesystem::path& uploadFolder, const std::filesystem::path& queueFile,
    const std::filesystem::path& reservationFolder);

} // namespace preparedCopies
