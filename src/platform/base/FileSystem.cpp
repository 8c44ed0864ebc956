/*
 * Holds the process-wide pointer to the file system in use, which ScopedFileSystem swaps.
 */
#include "platform/base/FileSystem.h"

#include "platform/base/PosixFileSystem.h"

#include <atomic>

namespace {

PosixFileSystem gReal;
std::atomic<FileSystem*> gInUse { &gReal };

} // namespace

FileSystem& fileSystem()
{
    return *gInUse.load();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : m_previous(gInUse.exchange(&replacement)) {}

ScopedFileSystem::~ScopedFileSystem()
{
    // Nested scopes must end in reverse order.
    gInUse.store(m_previous);
}
