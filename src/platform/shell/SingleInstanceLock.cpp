#include "platform/shell/SingleInstanceLock.h"

#include "platform/shell/ProcessPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

Result<SingleInstanceLock> SingleInstanceLock::acquire(const std::filesystem::path& executable)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return Error { folder.error() };
    auto file = folder.value() / runtimeFileName("instance", executable.string(), ".lock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error { "cannot open " + file.string() + ": " + std::strerror(errno) };
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK) {
        Error error { "cannot lock " + file.string() + ": " + std::strerror(errno) };
        ::close(fd);
        return error;
    }
    return SingleInstanceLock(fd, locked != 0);
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_heldElsewhere(other.m_heldElsewhere)
{
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_heldElsewhere = other.m_heldElsewhere;
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
