/*
 * Waits for an exclusive lock on one file in the folder and hands it to the caller, or words the
 * failure as an error.
 */
#include "data/DataFolderLock.h"

Result<FileLock> lockDataFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait)
{
    auto lock = FileLock::onFile(folder / ".lock", FileLock::Mode::Exclusive, wait);
    if (!lock)
        return Error { "the data folder " + folder.string() + " is busy (" + lock.error() + "); nothing was changed" };
    return lock;
}
