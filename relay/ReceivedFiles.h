#pragma once

// The folder of received files. A file is written under a temporary name while it
// arrives and renamed to a name the relay makes once it is complete and on disk; the
// client's own file name is never used for storing. Safe from any thread.

#include "platform/base/Result.h"
#include "relay/PieceWriter.h"

#include <atomic>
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

    // Reading while the file arrives, from any thread. The receiving side first says how
    // large the file will be, and at the end seals it as whole (at that size) or broken.
    // Until it is sealed whole the last byte is held back, so that whoever is handed the
    // bytes cannot take the file as complete before the relay has checked it.
    void expect(int64_t size) { m_expected = size; }
    // The size given to expect(); the size itself once the file is sealed without one.
    int64_t expectedSize() const { return m_expected; }
    // Whole when the file is finished at its expected size; the readers wake either way.
    void seal(bool whole);
    // Waits until the file is sealed; whether it is whole.
    bool awaitSealed() const;
    // Up to `capacity` bytes from `offset`, waiting for them to arrive; 0 at the end, -1 when
    // the file was sealed broken or cannot be read.
    ssize_t readAt(int64_t offset, char* buffer, size_t capacity) const;

private:
    friend class ReceivedFiles;
    IncomingFile(int fd, std::filesystem::path path);
    int m_fd;
    std::filesystem::path m_path;
    int64_t m_size = 0;
    std::atomic<int64_t> m_expected { -1 };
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
