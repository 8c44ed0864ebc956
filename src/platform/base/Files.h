#pragma once

// File helpers that keep stored data whole across a crash at any point. Their writes and
// reads go through the file system in use (FileSystem.h), where tests inject disk faults.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over
// `path`: afterwards the file holds either the old or the new contents, never a mix.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Copies `from` to a temporary file beside `to`, flushes it, then renames it over `to`, so
// `to` is either the whole copy or as it was. Streams: the file never sits in memory.
Status copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// The temporaries ("." NAME ".tmp" DIGITS) of the two writers above, left in `folder` by a
// writer that was killed, are removed; a live writer's (it holds a lock on its temporary)
// never. Answers how many went.
size_t sweepTemporaries(const std::filesystem::path& folder);

enum class WriteProblem { None, ReadOnly, NoSpace, Other };
struct WriteProbe {
    WriteProblem problem = WriteProblem::None;
    std::string detail; // the system's words, when there is a problem
};
// Writes a block to a temporary in `folder` and removes it again: tells before any real
// write whether the folder's file system takes one, and if not, why.
WriteProbe probeWritable(const std::filesystem::path& folder);

// A file descriptor closed when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return m_fd; }
    // Hands the descriptor over; the caller closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

struct OpenedFile {
    UniqueFd fd;
    uint64_t size = 0;
};

inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// Opens a regular file for reading. Never blocks: a FIFO, a device, a folder or a file above
// maxBytes is refused at once, with the reason.
Result<OpenedFile> openRegularFile(const std::filesystem::path& path, uint64_t maxBytes = kNoSizeLimit);

// Reads from an opened file onto the end of `out` until `limit` bytes or the file's end; on an
// error `out` keeps what was read.
Status appendOpenedFile(const OpenedFile& file, const std::filesystem::path& path, uint64_t limit, std::string& out);
// The same, piece by piece, for files too large to hold.
Status readOpenedFileInPieces(const OpenedFile& file, const std::filesystem::path& path, uint64_t limit,
    const std::function<void(std::string_view piece)>& take);

// A whole regular file into memory (see openRegularFile); an error when it cannot be opened
// or read, or grows past maxBytes while it is read.
Result<std::string> readFile(const std::filesystem::path& path, uint64_t maxBytes = kNoSizeLimit);

// The same for a store's file, made at its first write: one that is not there reads as
// nullopt; one that is there and cannot be read is an error, never taken for an empty store.
Result<std::optional<std::string>> readFileIfThere(const std::filesystem::path& path, uint64_t maxBytes = kNoSizeLimit);

// "812 bytes", "3.1 MB": a size as people read it.
std::string byteSizeText(uint64_t bytes);

// The file system's (UTF-8) form of a path kept as text.
inline std::filesystem::path toPath(const WString& path) { return path.toUtf8(); }

// A plain file name from an outside source: not empty, not "." or "..", no separator,
// no control character. Such names never reach outside the folder they are joined to.
bool isPlainFileName(std::u16string_view name);
