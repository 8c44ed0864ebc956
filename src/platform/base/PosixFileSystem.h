/*
 * Implements FileSystem with the matching system calls and keeps no state, so one instance serves
 * all threads.
 */
#pragma once

// The file system itself.

#include "platform/base/FileSystem.h"

class PosixFileSystem : public FileSystem {
public:
    int open(const std::filesystem::path& path, int flags, mode_t mode) override;
    // May write fewer bytes than asked; writeAll loops over the rest.
    ssize_t write(int fd, const void* bytes, size_t size) override;
    ssize_t read(int fd, void* bytes, size_t size) override;
    int sync(int fd) override;
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    int remove(const std::filesystem::path& path) override;
};
