#include "data/DataFolderLock.h"

namespace fs = std::filesystem;

namespace {

// The kept files' folders, where a killed writer may have left a temporary; the prepared
// copies are one folder deeper, per group and per command.
constexpr const char* kSweptFolders[] = { "", "icons", "reservation", "outbox" };
constexpr char kCopiesFolder[] = "Upload";

} // namespace

std::optional<std::string> writeTrouble(const fs::path& folder, const std::string& name)
{
    WriteProbe probe = probeWritable(folder);
    switch (probe.problem) {
    case WriteProblem::None:
        return std::nullopt;
    case WriteProblem::ReadOnly:
        return "the " + name + " " + folder.string() + " is read-only; nothing was changed";
    case WriteProblem::NoSpace:
        return "no space left on the device holding the " + name + " " + folder.string() + "; nothing was changed";
    case WriteProblem::Other:
        break;
    }
    return "the " + name + " " + folder.string() + " cannot be written (" + probe.detail + "); nothing was changed";
}

Result<FileLock> lockDataFolder(const fs::path& folder, std::chrono::milliseconds wait)
{
    auto lock = FileLock::onFile(folder / ".lock", FileLock::Mode::Exclusive, wait);
    if (lock)
        return lock;
    // A lock file that cannot be opened is not another program's doing.
    if (auto trouble = writeTrouble(folder, "data folder"))
        return Error { *trouble };
    return Error { "the data folder " + folder.string() + " is busy (" + lock.error() + "); nothing was changed" };
}

std::optional<std::string> foldersTrouble(const fs::path& dataFolder, const fs::path& settingsFolder)
{
    if (auto trouble = writeTrouble(dataFolder, "data folder"))
        return trouble;
    return writeTrouble(settingsFolder, "settings folder");
}

std::optional<std::string> startOnFolders(const fs::path& dataFolder, const fs::path& settingsFolder)
{
    if (auto trouble = foldersTrouble(dataFolder, settingsFolder))
        return trouble;
    // When another program holds the lock, its own start sweeps or a later one will.
    auto folderLock = FileLock::onFile(dataFolder / ".lock", FileLock::Mode::Exclusive, std::chrono::milliseconds(0));
    if (!folderLock)
        return std::nullopt;
    for (const char* below : kSweptFolders)
        sweepTemporaries(dataFolder / below);
    sweepTemporaries(dataFolder / kCopiesFolder);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dataFolder / kCopiesFolder, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error))
            sweepTemporaries(entry.path());
    }
    return std::nullopt;
}
