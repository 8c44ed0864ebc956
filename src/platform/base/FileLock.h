#pragma once

// Advisory locks (flock) between processes on one machine. Every FileLock is an open file of
// its own, so two of them exclude each other also within one process; the kernel drops a
// lock when its holder ends, even by a crash, so a stale lock file never blocks anyone.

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

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    // Takes the lock on `fd`, trying again until `wait` has passed; closes `fd` on failure.
    static Result<FileLock> lock(int fd, const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait);

    int m_fd = -1;
};
