/*
 * Opens a file or folder, then has lock() try flock on that descriptor until it succeeds or the
 * wait is over. The descriptor moves into the returned FileLock; on failure it is closed on
 * return, and the caller gets an Error naming the path.
 */
#include "platform/base/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kRetryPause { 10 };

Error openError(const std::filesystem::path& path)
{
    return Error { "cannot open " + path.string() + ": " + std::strerror(errno) };
}

} // namespace

Result<FileLock> FileLock::onFile(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return openError(path);
    return lock(std::move(fd), path, mode, wait);
}

Result<FileLock> FileLock::onFolder(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return openError(path);
    return lock(std::move(fd), path, mode, wait);
}

Result<FileLock> FileLock::lock(UniqueFd fd, const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    // Non-blocking, since a blocking flock would ignore the deadline.
    int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(fd.get(), operation) == 0)
            return FileLock(std::move(fd));
        if (errno == EINTR)
            continue;
        // The clock is looked at after an attempt, so a wait of zero still tries once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kRetryPause);
    }
    return Error { errno == EWOULDBLOCK ? path.string() + " is locked by another program"
                                        : "cannot lock " + path.string() + ": " + std::strerror(errno) };
}
