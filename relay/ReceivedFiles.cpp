#include "relay/ReceivedFiles.h"

#include "platform/base/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncomingPrefix = ".incoming-";
// The HTTP library hands the body over in pages; one system call per page costs more than
// the copy into a piece of this size, and digesting it beside the receiving halves the time.
constexpr size_t kWritePiece = 256 * 1024;

std::string randomName()
{
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    // Two hex digits for each of the 12 bytes and a terminating null make 25 characters.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

Error errnoError(const std::string& what, const fs::path& path)
{
    return Error { what + " " + path.string() + ": " + std::strerror(errno) };
}

// The state comes by value because finishing it changes it; working on a copy lets a caller ask
// for a digest and still write more.
std::string hexDigest(crypto_generichash_state state)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash_final(&state, hash, sizeof hash);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

} // namespace

IncomingFile::IncomingFile(int fd, fs::path path) : m_fd(fd), m_path(std::move(path)), m_writer(std::make_unique<PieceWriter>(fd))
{
    m_filling.reserve(kWritePiece);
}

IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_size(other.m_size), m_filling(std::move(other.m_filling)),
      m_writer(std::move(other.m_writer))
{
    other.m_fd = -1;
}

IncomingFile::~IncomingFile()
{
    m_writer.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

bool IncomingFile::write(const char* data, size_t length)
{
    m_size += int64_t(length);
    m_filling.append(data, length);
    return m_filling.size() < kWritePiece || m_writer->hand(m_filling);
}

bool IncomingFile::finish()
{
    return (m_filling.empty() || m_writer->hand(m_filling)) && m_writer->drain();
}

std::string IncomingFile::digest() const
{
    return hexDigest(m_writer->hashed());
}

Result<ReceivedFiles> ReceivedFiles::open(const fs::path& folder, Sharing sharing)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };
    ReceivedFiles files(folder, sharing);
    const fs::file_time_type before = files.sweepable();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(kIncomingPrefix) && entry.last_write_time(error) < before)
            fs::remove(entry.path(), error);
    }
    return files;
}

fs::file_time_type ReceivedFiles::sweepable() const
{
    if (m_sharing == Sharing::OneProcess)
        return fs::file_time_type::max();
    return fs::file_time_type::clock::now() - std::chrono::hours(1);
}

Result<IncomingFile> ReceivedFiles::begin()
{
    fs::path path = m_folder / (std::string(kIncomingPrefix) + randomName());
    // O_EXCL turns a name already in use into an error instead of opening that file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoError("cannot create", path);
    return IncomingFile(fd, path);
}

Result<std::string> ReceivedFiles::keep(IncomingFile& file, std::string_view extension)
{
    if (!file.finish())
        return errnoError("cannot write", file.m_path);
    if (::fsync(file.m_fd) != 0)
        return errnoError("cannot flush", file.m_path);
    std::string name = randomName() + std::string(extension);
    fs::path target = m_folder / name;
    if (::rename(file.m_path.c_str(), target.c_str()) != 0)
        return errnoError("cannot keep", target);
    ::close(file.m_fd);
    file.m_fd = -1;
    int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return name;
}

void ReceivedFiles::removeAllBut(const std::set<std::string>& storedNames)
{
    std::error_code error;
    const fs::file_time_type before = sweepable();
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
        if (entry.is_regular_file(error) && !storedNames.count(entry.path().filename().string()) && entry.last_write_time(error) < before)
            fs::remove(entry.path(), error);
    }
}

bool ReceivedFiles::hasStoredFiles() const
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
        if (entry.is_regular_file(error) && !entry.path().filename().string().starts_with(kIncomingPrefix))
            return true;
    }
    return false;
}

Result<std::string> ReceivedFiles::digestOf(const std::string& storedName) const
{
    crypto_generichash_state state;
    // No key and the same length as in IncomingFile's constructor, so that equal bytes give equal
    // text.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    auto file = openRegularFile(pathOf(storedName));
    if (!file)
        return Error { file.error() };
    Status read = readOpenedFileInPieces(*file, pathOf(storedName), kNoSizeLimit, [&](std::string_view piece) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    });
    if (!read)
        return Error { read.error() };
    return hexDigest(state);
}
