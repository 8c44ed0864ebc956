#include "platform/shell/SingleInstanceLock.h"

#include "platform/shell/ProcessPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Open file description locks: they belong to the open file, like flock, and the kernel
// drops them when the holder ends; unlike flock, turning a write lock into a read lock is
// atomic, so no other start can slip in between.
bool setLock(int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    int result;
    do
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

Result<SingleInstanceLock> SingleInstanceLock::acquire(const std::filesystem::path& executable)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return Error { folder.error() };
    auto file = folder.value() / runtimeFileName("instance", executable.string(), ".lock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error { "cannot open " + file.string() + ": " + std::strerror(errno) };
    // Only a start that finds no holder at all gets the write lock. Every instance then keeps
    // a read hold for its life, so the lock stays taken while any instance runs, also one
    // that started after waiting out its searches.
    bool first = setLock(fd, F_WRLCK, false);
    bool locked = first || errno == EAGAIN || errno == EACCES;
    // Waits only while another start is between its two steps.
    if (!locked || !setLock(fd, F_RDLCK, !first)) {
        Error error { "cannot lock " + file.string() + ": " + std::strerror(errno) };
        ::close(fd);
        return error;
    }
    return SingleInstanceLock(fd, !first);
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
