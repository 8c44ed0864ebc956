#pragma once

// The folder of received files. A file is written under a temporary name while it
// arrives and renamed to a name the relay makes once it is complete and on disk; the
// client's own file name is never used for storing. Safe from any thread.

#include "platform/base/Result.h"

#include <filesystem>
#include <set>
#include <sodium.h>
#include <string>
#include <string_view>

class IncomingFile {
public:
    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&&) = delete;
    // An incoming file that was not kept is removed.
    ~IncomingFile();

    [[nodiscard]] bool write(const char* data, size_t length);
    int64_t size() const { return m_size; }
    const std::filesystem::path& path() const { return m_path; }
    // Hex digest of the bytes written so far; what tells one received file from another.
    std::string digest() const;

private:
    friend class ReceivedFiles;
    IncomingFile(int fd, std::filesystem::path path);
    int m_fd;
    std::filesystem::path m_path;
    int64_t m_size = 0;
    crypto_generichash_state m_hash;
};

class ReceivedFiles {
public:
    // Creates the folder and removes what an interrupted run left half written.
    static Result<ReceivedFiles> open(const std::filesystem::path& folder);

    Result<IncomingFile> begin();
    // Flushes the file, gives it a new name ending in `extension` and makes the rename
    // durable; gives the stored name.
    Result<std::string> keep(IncomingFile& file, std::string_view extension);
    std::filesystem::path pathOf(const std::string& storedName) const { return m_folder / storedName; }
    // Removes the files not among `storedNames` (a file kept just before the relay was
    // killed, whose row was never written).
    void removeAllBut(const std::set<std::string>& storedNames);
    // Whether the folder holds a completely received file.
    bool hasStoredFiles() const;
    // The digest IncomingFile::digest gave for a stored file; an error when it cannot be read.
    Result<std::string> digestOf(const std::string& storedName) const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    explicit ReceivedFiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};
