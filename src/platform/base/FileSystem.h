#pragma once

// The system calls under the writes and reads of stored files (Files.h): a temporary is
// opened, written, flushed and renamed over the file; a file is opened and read, or removed.
// The real one (PosixFileSystem) is in use unless a test puts one of its own in place with
// ScopedFileSystem to inject disk faults. Every call answers as its system call does: -1 with
// errno set on failure.

#include <cstddef>
#include <filesystem>
#include <sys/types.h>

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int open(const std::filesystem::path& path, int flags, mode_t mode) = 0;
    virtual ssize_t write(int fd, const void* bytes, size_t size) = 0;
    virtual ssize_t read(int fd, void* bytes, size_t size) = 0;
    virtual int sync(int fd) = 0;
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual int remove(const std::filesystem::path& path) = 0;
};

// The one in use; any thread may call it.
FileSystem& fileSystem();

// Puts `replacement` in place for its lifetime (tests, before other threads use files);
// nested ones restore the previous one.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& replacement);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_previous;
};
