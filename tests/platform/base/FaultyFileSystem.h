#pragma once

// The real file system with one disk fault: every call of the faulty kind fails as a failing
// disk makes it fail. Put in place with ScopedFileSystem.

#include "platform/base/PosixFileSystem.h"

#include <cerrno>

enum class DiskFault { WriteHalfWay, DiskFull, SyncFails, RenameFails, ReadFails };

inline const char* faultName(DiskFault fault)
{
    switch (fault) {
    case DiskFault::WriteHalfWay: return "a write that stops half-way";
    case DiskFault::DiskFull: return "a full disk";
    case DiskFault::SyncFails: return "a flush that fails";
    case DiskFault::RenameFails: return "a rename that fails";
    case DiskFault::ReadFails: return "a read error";
    }
    return "";
}

class FaultyFileSystem : public PosixFileSystem {
public:
    explicit FaultyFileSystem(DiskFault fault) : m_fault(fault) {}

    // The system's words for the fault, as an error message carries them.
    const char* systemWords() const { return m_fault == DiskFault::DiskFull || m_fault == DiskFault::WriteHalfWay ? "No space left on device" : "Input/output error"; }

    ssize_t write(int fd, const void* bytes, size_t size) override
    {
        if (m_fault == DiskFault::DiskFull || (m_fault == DiskFault::WriteHalfWay && m_wroteHalf))
            return failWith(ENOSPC);
        if (m_fault == DiskFault::WriteHalfWay && size > 1) {
            m_wroteHalf = true;
            return PosixFileSystem::write(fd, bytes, size / 2);
        }
        return PosixFileSystem::write(fd, bytes, size);
    }
    ssize_t read(int fd, void* bytes, size_t size) override
    {
        return m_fault == DiskFault::ReadFails ? failWith(EIO) : PosixFileSystem::read(fd, bytes, size);
    }
    int sync(int fd) override { return m_fault == DiskFault::SyncFails ? int(failWith(EIO)) : PosixFileSystem::sync(fd); }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return m_fault == DiskFault::RenameFails ? int(failWith(EIO)) : PosixFileSystem::rename(from, to);
    }

private:
    static ssize_t failWith(int error)
    {
        errno = error;
        return -1;
    }

    DiskFault m_fault;
    bool m_wroteHalf = false;
};
