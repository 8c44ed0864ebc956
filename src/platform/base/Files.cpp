/*
 * Replaces files through a temporary neighbour and a rename, and reads files through a checked
 * descriptor. Both writers finish and flush the temporary before renaming it, and remove it when a
 * later step fails. On the reading side openRegularFile vets the file and notes its size, the two
 * readers then continue from the descriptor's current offset, and readFile joins these steps under
 * a size limit.
 */
#include "platform/base/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Error errnoError(const std::string& what, const fs::path& path)
{
    return Error { what + " " + path.string() + ": " + std::strerror(errno) };
}

} // namespace

Status writeFileAtomically(const fs::path& path, std::string_view contents)
{
    // A bare name such as notes.txt has an empty parent path; "." keeps the temporary in the same
    // folder, and so on the same file system, which rename needs.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::random_device random;
    fs::path temp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(random()));
    // O_EXCL refuses a name that already exists instead of writing into it. Mode 0600 keeps the
    // contents private to the owner until fchmod sets the final mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoError("cannot create", temp);
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The message is built first because close and unlink may change errno.
            Error error = errnoError("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        data += written;
        left -= size_t(written);
    }
    // Keep the mode the old file had, or the usual one for a new file. A link or anything
    // else at the path is replaced, never followed: its target's mode is not ours to take.
    struct stat old {};
    const bool oldIsPlainFile = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    ::fchmod(fd, oldIsPlainFile ? (old.st_mode & 07777) : 0644);
    if (::fsync(fd) != 0) {
        Error error = errnoError("cannot flush", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Error error = errnoError("cannot replace", path);
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself is made durable by flushing the folder.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Status copyFileAtomically(const fs::path& from, const fs::path& to)
{
    fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    fs::path temp = folder / ("." + to.filename().string() + ".part");
    std::error_code error;
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, error)) {
        fs::remove(temp, error);
        return Error { "cannot copy " + from.string() + " to " + temp.string() };
    }
    // On disk before it takes the copy's name.
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!flushed) {
        Error failure = errnoError("cannot flush", temp);
        fs::remove(temp, error);
        return failure;
    }
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        Error failure = errnoError("cannot replace", to);
        fs::remove(temp, error);
        return failure;
    }
    return {};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string byteSizeText(uint64_t bytes)
{
    // Below 1,048,576 the exact count is given; from there on the size is in megabytes, so
    // 1,572,864 becomes "1.5 MB".
    if (bytes < 1024 * 1024)
        return std::to_string(bytes) + " bytes";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

Result<OpenedFile> openRegularFile(const fs::path& path, uint64_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return errnoError("cannot open", path);
    // fstat asks about the descriptor already open, so the type and size checked belong to the
    // very file that will be read, even if the path is renamed meanwhile.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return errnoError("cannot read", path);
    if (S_ISDIR(status.st_mode))
        return Error { path.string() + " is a folder, not a file" };
    if (!S_ISREG(status.st_mode))
        return Error { path.string() + " is not a regular file" };
    const uint64_t size = uint64_t(status.st_size);
    if (size > maxBytes)
        return Error { path.string() + " is too large (" + byteSizeText(size) + "; at most " + byteSizeText(maxBytes) + ")" };
    return OpenedFile { std::move(fd), size };
}

// `piece` points into a buffer that the next read overwrites, so `take` has to copy what it wants
// to keep.
Status readOpenedFileInPieces(const OpenedFile& file, const fs::path& path, uint64_t limit,
    const std::function<void(std::string_view piece)>& take)
{
    char buffer[65536];
    for (uint64_t done = 0; done < limit;) {
        // With a limit of 100,000 and full reads, the requests are for 65,536 and then 34,464
        // bytes.
        const size_t want = size_t(std::min<uint64_t>(sizeof buffer, limit - done));
        ssize_t got = ::read(file.fd.get(), buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errnoError("cannot read", path);
        if (got == 0)
            break;
        take(std::string_view(buffer, size_t(got)));
        done += uint64_t(got);
    }
    return {};
}

Status appendOpenedFile(const OpenedFile& file, const fs::path& path, uint64_t limit, std::string& out)
{
    // Read straight into the string, sized by what opening saw; what comes past that (a file
    // that grew, and the probe for its end) goes through a small buffer, so the string is not
    // grown and copied just to learn that the file has ended.
    const off_t offset = ::lseek(file.fd.get(), 0, SEEK_CUR);
    // Counts from the current offset: a 1,000-byte file already read to 200 gives 800. A failed
    // lseek, or an offset at or past the size, gives 0, and all the data then goes through the
    // spill buffer.
    const uint64_t expected = offset >= 0 && file.size > uint64_t(offset) ? file.size - uint64_t(offset) : 0;
    const size_t start = out.size();
    out.resize(start + size_t(std::min(limit, expected)));
    char spill[65536];
    uint64_t done = 0;
    while (done < limit) {
        // True while space from the first resize is still unfilled. For a 1,000-byte file read
        // from its start, one full read fills it, then the next goes to the spill buffer and
        // returns 0 at the end.
        const bool direct = out.size() > start + done;
        char* into = direct ? out.data() + start + done : spill;
        const size_t room = direct ? out.size() - start - done : size_t(std::min<uint64_t>(sizeof spill, limit - done));
        ssize_t got = ::read(file.fd.get(), into, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            out.resize(start + done);
            return errnoError("cannot read", path);
        }
        if (got == 0)
            break;
        if (!direct)
            out.append(spill, size_t(got));
        done += uint64_t(got);
    }
    // Cuts the zero bytes left by resize when the file ended sooner than its size promised.
    out.resize(start + done);
    return {};
}

Result<std::string> readFile(const fs::path& path, uint64_t maxBytes)
{
    Result<OpenedFile> file = openRegularFile(path, maxBytes);
    if (!file)
        return Error { file.error() };
    // One byte past the limit tells a file that grew while it was read.
    const uint64_t limit = maxBytes == kNoSizeLimit ? kNoSizeLimit : maxBytes + 1;
    std::string bytes;
    if (Status read = appendOpenedFile(*file, path, limit, bytes); !read)
        return Error { read.error() };
    // With maxBytes 100 the limit is 101, so a file that grew yields 101 bytes and fails here.
    // Without a size limit, adding 1 would wrap to 0, hence the exception above.
    if (bytes.size() > maxBytes)
        return Error { path.string() + " is too large (at most " + byteSizeText(maxBytes) + ")" };
    return bytes;
}

bool isPlainFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // Control characters include NUL, which would cut the name short in a C string. A leading dot
    // is allowed, so .profile passes.
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}
