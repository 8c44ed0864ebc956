#include "platform/base/Files.h"

#include <cerrno>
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
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::random_device random;
    fs::path temp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(random()));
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
            Error error = errnoError("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        data += written;
        left -= size_t(written);
    }
    // Keep the mode the old file had, or the usual one for a new file.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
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

Status readFileInPieces(const fs::path& path, const std::function<void(std::string_view piece)>& take)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoError("cannot open", path);
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            Error error = errnoError("cannot read", path);
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        take(std::string_view(buffer, size_t(got)));
    }
    ::close(fd);
    return {};
}

Result<std::string> readFile(const fs::path& path)
{
    std::string out;
    if (Status read = readFileInPieces(path, [&](std::string_view piece) { out += piece; }); !read)
        return Error { read.error() };
    return out;
}

bool isPlainFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}
