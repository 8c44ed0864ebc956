/*
 * Gives a command a private folder whose file lock marks it as in use, and clears away folders
 * whose lock is free. create() sweeps first, then makes and locks the new folder; the object keeps
 * that lock until it is destroyed, when the folder is removed.
 */
#include "engine/CommandRowFolder.h"

#include "data/DataFolderLock.h"
#include "engine/PreparedCopies.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = ".send-";

} // namespace

Result<CommandRowFolder> CommandRowFolder::create(const fs::path& dataFolder)
{
    // Held until create() returns. Between mkdtemp() and the lock on it, the new folder looks
    // abandoned, and another command's sweep would delete it.
    auto folderLock = lockDataFolder(dataFolder);
    if (!folderLock)
        return Error { folderLock.error() };
    fs::path upload = preparedCopies::uploadFolder(dataFolder);
    std::error_code error;
    fs::create_directories(upload, error);
    for (const auto& entry : fs::directory_iterator(upload, error)) {
        if (!entry.path().filename().string().starts_with(kPrefix))
            continue;
        // A folder nobody holds belongs to a command that has ended without removing it.
        if (auto unused = FileLock::onFolder(entry.path(), FileLock::Mode::Exclusive, std::chrono::milliseconds(0)))
            fs::remove_all(entry.path(), error);
    }
    // mkdtemp() replaces the X's in place, so pattern holds the real path afterwards.
    std::string pattern = (upload / (std::string(kPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return Error { "cannot create a folder in " + upload.string() + ": " + std::strerror(errno) };
    auto hold = FileLock::onFolder(pattern, FileLock::Mode::Exclusive, std::chrono::milliseconds(0));
    if (!hold) {
        fs::remove_all(pattern, error);
        return Error { hold.error() };
    }
    return CommandRowFolder(pattern, std::move(hold).value());
}

// The source's path is explicitly emptied, because its destructor would otherwise remove the
// folder now owned here.
CommandRowFolder::CommandRowFolder(CommandRowFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, fs::path()))
    , m_hold(std::move(other.m_hold))
{
}

CommandRowFolder::~CommandRowFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}
