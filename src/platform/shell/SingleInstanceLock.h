#pragma once

// The lock that keeps an application to one running instance: a file under the private
// runtime folder, named from the executable's path, held with flock for the life of the
// object. The kernel drops the lock when its holder ends, even by a crash, so a stale file
// never blocks a later start.

#include "platform/base/Result.h"

#include <filesystem>

class SingleInstanceLock {
public:
    // Opens the lock of `executable` and tries to take it. It is an error only when the
    // lock file cannot be opened; heldElsewhere() then tells whether another process has it.
    static Result<SingleInstanceLock> acquire(const std::filesystem::path& executable);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    ~SingleInstanceLock();

    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    SingleInstanceLock(int fd, bool heldElsewhere) : m_fd(fd), m_heldElsewhere(heldElsewhere) {}

    int m_fd = -1;
    bool m_heldElsewhere = false;
};
