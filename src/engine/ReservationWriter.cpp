/*
 * Saving passes through a fixed order under one lock: keep the copies, write the new file, drop
 * the edited one, list the new one, clean up. A failure up to the write ends the call before the
 * old reservation is touched.
 */
#include "engine/ReservationWriter.h"

#include "data/DataFolderLock.h"
#include "data/ReservationStore.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"

ReservationWriter::ReservationWriter(ReservationStore& store, std::filesystem::path uploadFolder, std::filesystem::path queueFile)
    : m_store(store)
    , m_uploadFolder(std::move(uploadFolder))
    , m_queueFile(std::move(queueFile))
{
}

void ReservationWriter::removeUnnamedCopies() { preparedCopies::removeUnnamed(m_uploadFolder, m_queueFile, toPath(m_store.folder())); }

// `records` is the call's own copy, so the paths keepForGroup rewrites do not change the caller's
// records.
ReservationWriter::Result ReservationWriter::save(std::vector<UploadRecord> records, int64_t time, const WString& editedPath)
{
    if (!ReservationStore::isStorableTime(time))
        return { Outcome::NotStorable, {}, {} };
    auto folderLock = lockDataFolder(m_queueFile.parent_path());
    if (!folderLock)
        return { Outcome::FolderBusy, {}, WString::fromUtf8(folderLock.error()) };
    if (Status kept = preparedCopies::keepForGroup(records, m_uploadFolder); !kept) {
        // Files ahead of the failing one may already be linked; this clears their folder if
        // nothing names it.
        removeUnnamedCopies();
        return { Outcome::KeepFailed, {}, WString::fromUtf8(kept.error()) };
    }
    std::error_code ignored;
    std::filesystem::create_directories(toPath(m_store.folder()), ignored);
    WString path = m_store.save(records, time, editedPath);
    if (path.empty()) {
        removeUnnamedCopies();
        return { Outcome::WriteFailed, {}, {} };
    }
    Outcome outcome = Outcome::Saved;
    // An edited reservation that fired meanwhile is no longer listed: nothing else goes.
    if (!editedPath.empty() && !path.equalsNoCase(editedPath) && !m_store.remove(editedPath))
        outcome = Outcome::OldKept;
    if (!m_store.add(path))
        outcome = Outcome::WriteFailed;
    // This comes last because an old reservation file still on disk would keep its group folder
    // named.
    removeUnnamedCopies();
    return { outcome, path, {} };
}
