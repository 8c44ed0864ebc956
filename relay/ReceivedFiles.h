#pragma once

// The folder of received files. A file is written under a temporary name while it
// arrives and renamed to a name the relay makes once it is complete and on disk; the
// client's own file name is never used for storing. Safe from any thread.

#include "platform/base/Result.h"
#include "relay/PieceWriter.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class IncomingFile {
public:
    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&&) = delete;
    // An incoming file that was not kept is removed.
    ~IncomingFile();

    // Gathers bytes into large pieces, written behind while the next one fills: the file on
    // disk is whole only once finish() said so.
    [[nodiscard]] bool write(const char* data, size_t length);
    [[nodiscard]] bool finish();
    int64_t size() const { return m_size; }
    const std::filesystem::path& path() const { return m_path; }
    // Hex digest of the file once finished; what tells one received file from another.
    std::string digest() const;

private:
    friend class ReceivedFiles;
    IncomingFile(int fd, std::filesystem::path path);
    int m_fd;
    std::filesystem::path m_path;
    int64_t m_size = 0;
    std::string m_filling;
    std::unique_ptr<PieceWriter> m_writer;
};

// Whether other relay processes write into the folder too. Then what looks left behind by a
// relay that was killed may be another's upload on its way, or a file whose row is being
// written: only what nobody touched for an hour is taken as left behind (an upload that
// stalls for 30 s is cut off).
enum class Sharing { OneProcess, Shared };

class ReceivedFiles {
public:
    // Creates the folder and removes what an interrupted run left half written.
    static Result<ReceivedFiles> open(const std::filesystem::path& folder, Sharing sharing = Sharing::OneProcess);

    Result<IncomingFile> begin();
    // Finishes and flushes the file, gives it a new name ending in `extension` and makes the rename
    // durable; gives the stored name.
    Result<std::string> keep(IncomingFile& file, std::string_view extension);
    std::filesystem::path pathOf(const std::string& storedName) const { return m_folder / storedName; }
    // Removes the files not among `storedNames` (a file kept just before the relay was
    // killed, whose row was never written), of those last written before sweepable().
    void removeAllBut(const std::set<std::string>& storedNames);
    // What was last written before this time may be taken as left behind.
    std::filesystem::file_time_type sweepable() const;
    // Whether the folder holds a completely received file.
    bool hasStoredFiles() const;
    // The digest IncomingFile::digest gave for a stored file; an error when it cannot be read.
    Result<std::string> digestOf(const std::string& storedName) const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    ReceivedFiles(std::filesystem::path folder, Sharing sharing) : m_folder(std::move(folder)), m_sharing(sharing) {}
    std::filesystem::path m_folder;
    Sharing m_sharing;
};
