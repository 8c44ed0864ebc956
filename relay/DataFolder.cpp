/*
 * Brings the relay's storage directory into a private state, in order: restrict the umask, create
 * the path, check its owner and write bits, then close the known entries inside it. The first step
 * that fails returns an Error that names the path concerned.
 */
#include "relay/DataFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What an earlier relay wrote readable by all: the database with its journal, and the folders
// of received files and thumbnails.
constexpr const char* kPrivateEntries[] = { "relay.sqlite", "relay.sqlite-wal", "relay.sqlite-shm", "files", "thumbs" };

} // namespace

Status prepareDataFolder(const fs::path& folder)
{
    ::umask(077);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return Error { "cannot read " + folder.string() + ": " + std::strerror(errno) };
    if (info.st_uid != ::geteuid())
        return Error { "the data folder " + folder.string() + " belongs to another user; give the relay a folder of its own" };
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Error { "the data folder " + folder.string() + " may be written by other users; make it private (chmod 700) "
            "or give the relay a folder of its own" };
    for (const char* name : kPrivateEntries) {
        fs::path entry = folder / name;
        struct stat entryInfo {};
        // lstat looks at the entry itself, so a symbolic link is skipped; chmod would follow it
        // and change its target. Entries that are absent or already private need nothing.
        if (::lstat(entry.c_str(), &entryInfo) != 0 || S_ISLNK(entryInfo.st_mode) || !(entryInfo.st_mode & (S_IRWXG | S_IRWXO)))
            continue;
        // Only the owner's bits stay: 0644 becomes 0600, 0755 becomes 0700.
        if (::chmod(entry.c_str(), entryInfo.st_mode & S_IRWXU) != 0)
            return Error { "cannot make " + entry.string() + " private: " + std::strerror(errno) };
    }
    return {};
}
