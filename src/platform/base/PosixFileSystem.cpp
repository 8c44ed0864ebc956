/*
 * Passes each call straight to the system, leaving errno and short counts to the caller.
 */
#include "platform/base/PosixFileSystem.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int PosixFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode)
{
    return ::open(path.c_str(), flags, mode);
}

ssize_t PosixFileSystem::write(int fd, const void* bytes, size_t size)
{
    return ::write(fd, bytes, size);
}

ssize_t PosixFileSystem::read(int fd, void* bytes, size_t size)
{
    return ::read(fd, bytes, size);
}

int PosixFileSystem::sync(int fd)
{
    return ::fsync(fd);
}

int PosixFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Replaces an existing target in one step, which the atomic writers rely on.
    return std::rename(from.c_str(), to.c_str());
}

int PosixFileSystem::remove(const std::filesystem::path& path)
{
    // Removes a link itself, not its target, and fails on a folder.
    return ::unlink(path.c_str());
}
