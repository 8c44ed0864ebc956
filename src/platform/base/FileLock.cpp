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
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return openError(path);
    return lock(fd, path, mode, wait);
}

Result<FileLock> FileLock::onFolder(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return openError(path);
    return lock(fd, path, mode, wait);
}

Result<FileLock> FileLock::lock(int fd, const std::filesystem::path& path, Mode mode, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return FileLock(fd);
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kRetryPause);
    }
    Error error { errno == EWOULDBLOCK ? path.string() + " is locked by another program"
                                       : "cannot lock " + path.string() + ": " + std::strerror(errno) };
    ::close(fd);
    return error;
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
