#include "platform/base/Files.h"

#include "platform/base/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Error errnoError(const std::string& what, const fs::path& path)
{
    return Error { what + " " + path.string() + ": " + std::strerror(errno) };
}

constexpr char kTemporaryMark[] = ".tmp";

// A temporary beside `path`, created new and locked (flock) by its writer until it has been
// renamed or removed: a sweep tells a live writer's temporary from a dead one's by the lock.
Result<std::pair<fs::path, UniqueFd>> createTemporaryBeside(const fs::path& path)
{
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::random_device random;
    fs::path temp = folder / ("." + path.filename().string() + kTemporaryMark + std::to_string(random()));
    UniqueFd fd(fileSystem().open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return errnoError("cannot create", temp);
    if (::flock(fd.get(), LOCK_EX) != 0) {
        Error error = errnoError("cannot lock", temp);
        fileSystem().remove(temp);
        return error;
    }
    return std::pair { temp, std::move(fd) };
}

Status writeAll(int fd, const fs::path& path, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = fileSystem().write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return errnoError("cannot write", path);
        bytes.remove_prefix(size_t(written));
    }
    return {};
}

// Flushes the written temporary and renames it over `path`; the temporary is gone afterwards
// either way. The lock is held until the rename is done.
Status replaceWithTemporary(const fs::path& temp, UniqueFd fd, const fs::path& path)
{
    if (fileSystem().sync(fd.get()) != 0) {
        Error error = errnoError("cannot flush", temp);
        fileSystem().remove(temp);
        return error;
    }
    if (fileSystem().rename(temp, path) != 0) {
        Error error = errnoError("cannot replace", path);
        fileSystem().remove(temp);
        return error;
    }
    // The rename itself is made durable by flushing the folder.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    UniqueFd dir(fileSystem().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() >= 0)
        fileSystem().sync(dir.get());
    return {};
}

// ".NAME.tmpDIGITS" for some NAME: what createTemporaryBeside makes, and nothing a user names.
bool isTemporaryName(const std::string& name)
{
    const size_t mark = name.rfind(kTemporaryMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2)
        return false;
    const size_t digits = mark + std::strlen(kTemporaryMark);
    return digits < name.size()
        && std::all_of(name.begin() + long(digits), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A writer creates its temporary empty and locks it a moment later; an empty one this young
// may be such a writer's.
constexpr int64_t kYoungEmptySeconds = 10;

} // namespace

Status writeFileAtomically(const fs::path& path, std::string_view contents)
{
    auto created = createTemporaryBeside(path);
    if (!created)
        return Error { created.error() };
    auto& [temp, fd] = created.value();
    if (Status written = writeAll(fd.get(), temp, contents); !written) {
        fileSystem().remove(temp);
        return written;
    }
    // Keep the mode the old file had, or the usual one for a new file. A link or anything
    // else at the path is replaced, never followed: its target's mode is not ours to take.
    struct stat old {};
    const bool oldIsPlainFile = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    ::fchmod(fd.get(), oldIsPlainFile ? (old.st_mode & 07777) : 0644);
    return replaceWithTemporary(temp, std::move(fd), path);
}

Status copyFileAtomically(const fs::path& from, const fs::path& to)
{
    auto source = openRegularFile(from);
    if (!source)
        return Error { source.error() };
    auto created = createTemporaryBeside(to);
    if (!created)
        return Error { created.error() };
    auto& [temp, fd] = created.value();
    Status written;
    // Named, not captured as bindings: clang 14 cannot capture a structured binding.
    const int out = fd.get();
    const fs::path& tempPath = temp;
    Status read = readOpenedFileInPieces(*source, from, kNoSizeLimit, [&](std::string_view piece) {
        if (written)
            written = writeAll(out, tempPath, piece);
    });
    if (!read || !written) {
        fileSystem().remove(temp);
        return !read ? read : written;
    }
    ::fchmod(fd.get(), 0644);
    return replaceWithTemporary(temp, std::move(fd), to);
}

WriteProbe probeWritable(const fs::path& folder)
{
    auto classify = [](int error, std::string detail) {
        WriteProbe probe { WriteProblem::Other, std::move(detail) };
        if (error == EROFS || error == EACCES || error == EPERM)
            probe.problem = WriteProblem::ReadOnly;
        else if (error == ENOSPC || error == EDQUOT)
            probe.problem = WriteProblem::NoSpace;
        return probe;
    };
    auto created = createTemporaryBeside(folder / "write-probe");
    if (!created)
        return classify(errno, created.error());
    auto& [temp, fd] = created.value();
    // A block, as the smallest real write needs one.
    const std::string block(4096, '\0');
    Status written = writeAll(fd.get(), temp, block);
    const int error = errno;
    fileSystem().remove(temp);
    if (!written)
        return classify(error, written.error());
    return {};
}

size_t sweepTemporaries(const fs::path& folder)
{
    size_t removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path path = entry.path();
        if (!isTemporaryName(path.filename().string()))
            continue;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        // Locked: its writer lives and will rename or remove it itself.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (opened.st_size == 0 && std::time(nullptr) - opened.st_mtime < kYoungEmptySeconds)
            continue;
        // Still the file that was locked, not one a writer put under the name since.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
            && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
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
    UniqueFd fd(fileSystem().open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
    if (fd.get() < 0)
        return errnoError("cannot open", path);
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

Status readOpenedFileInPieces(const OpenedFile& file, const fs::path& path, uint64_t limit,
    const std::function<void(std::string_view piece)>& take)
{
    char buffer[65536];
    for (uint64_t done = 0; done < limit;) {
        const size_t want = size_t(std::min<uint64_t>(sizeof buffer, limit - done));
        ssize_t got = fileSystem().read(file.fd.get(), buffer, want);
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
    const uint64_t expected = offset >= 0 && file.size > uint64_t(offset) ? file.size - uint64_t(offset) : 0;
    const size_t start = out.size();
    out.resize(start + size_t(std::min(limit, expected)));
    char spill[65536];
    uint64_t done = 0;
    while (done < limit) {
        const bool direct = out.size() > start + done;
        char* into = direct ? out.data() + start + done : spill;
        const size_t room = direct ? out.size() - start - done : size_t(std::min<uint64_t>(sizeof spill, limit - done));
        ssize_t got = fileSystem().read(file.fd.get(), into, room);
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

Result<std::optional<std::string>> readFileIfThere(const fs::path& path, uint64_t maxBytes)
{
    std::error_code error;
    if (fs::status(path, error).type() == fs::file_type::not_found)
        return std::optional<std::string>();
    Result<std::string> bytes = readFile(path, maxBytes);
    if (!bytes)
        return Error { bytes.error() };
    return std::optional<std::string>(std::move(bytes).value());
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
