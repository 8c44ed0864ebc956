#pragma once

// The lock that keeps an application to one running instance: a file under the private
// runtime folder, named from the executable's path. Every instance holds it (shared) for the
// life of the object, so it is taken while any instance runs, as a named lock object would
// be. The kernel drops the hold when its holder ends, even by a crash, so a stale file never
// blocks a later start.

#include "platform/base/Result.h"

#include <filesystem>

class SingleInstanceLock {
public:
    // Opens the lock of `executable` and holds it. It is an error only when the lock file
    // cannot be opened or locked; heldElsewhere() tells whether another holder was there.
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
