#pragma once

// Advisory locks (flock) between processes on one machine. Every FileLock is an open file of
// its own, so two of them exclude each other also within one process; the kernel drops a
// lock when its holder ends, even by a crash, so a stale lock file never blocks anyone.

#include "platform/base/Files.h"
#include "platform/base/Result.h"

#include <chrono>
#include <filesystem>

class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    // The lock of a lock file, created (mode 0600) when missing.
    static Result<FileLock> onFile(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait);
    // The lock of an existing folder.
    static Result<FileLock> onFolder(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait);

private:
    explicit FileLock(UniqueFd fd) : m_fd(std::move(fd)) {}
    // Takes the lock on `fd`, trying again until `wait` has passed.
    static Result<FileLock> lock(UniqueFd fd, const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait);

    UniqueFd m_fd; // the lock goes with it
};
