#include "platform/protect/DataProtection.h"

#include "platform/base/Debug.h"
#include "platform/base/Paths.h"
#include "platform/base/SharedLibrary.h"
#include "platform/protect/KeyringAccess.h"
#include "platform/shell/ProcessPaths.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;

std::string toBase64(std::string_view bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> fromBase64(std::string_view text)
{
    std::string bytes(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
            text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string randomKey()
{
    std::string key(kKeySize, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

bool sessionBusReachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    // Without an address GLib would look here (and otherwise try to launch a bus).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtime && *runtime && fs::exists(fs::path(runtime) / "bus", ignored);
}

// Opened once, when the key is first needed, and kept for the life of the process: the one in
// PICTAPOST_KEYRING_LIBRARY when set, else the program's own (the build's or the installed one).
// Without it the keyring is taken as one that does not answer.
const KeyringEntry* keyringLibrary()
{
    static const KeyringEntry* loaded = [] () -> const KeyringEntry* {
        const char* chosen = std::getenv("PICTAPOST_KEYRING_LIBRARY");
        Result<void*> entry = openLibraryEntry(
            chosen && *chosen ? std::string(chosen) : ownFilePath(PICTAPOST_KEYRING_LIBRARY_PATH, InstalledFolder::PrivateLibraries).string(), kKeyringLibrarySymbol);
        const KeyringEntry* library = entry ? reinterpret_cast<const KeyringEntry* (*)()>(entry.value())() : nullptr;
        if (!library || library->version != kKeyringLibraryVersion) {
            debugPrint(u"<Pictapost> keyring not used: the keyring library %s\r\n",
                WString::fromUtf8(entry ? "is of another build" : entry.error()));
            return nullptr;
        }
        return library;
    }();
    return loaded;
}

// The key kept in the keyring: nullopt when the keyring did not answer, "" when it has none.
std::optional<std::string> lookUpKeyringKey(std::chrono::milliseconds timeout)
{
    const KeyringEntry* library = keyringLibrary();
    std::optional<std::string> text = library ? library->lookUp(timeout) : std::nullopt;
    if (!text)
        return std::nullopt;
    std::optional<std::string> decoded = fromBase64(*text);
    sodium_memzero(text->data(), text->size());
    if (decoded && (decoded->empty() || decoded->size() == kKeySize))
        return decoded;
    return std::nullopt;
}

bool storeKeyringKey(const std::string& key, std::chrono::milliseconds timeout)
{
    const KeyringEntry* library = keyringLibrary();
    if (!library)
        return false;
    std::string text = toBase64(key);
    bool stored = library->store(text, timeout);
    sodium_memzero(text.data(), text.size());
    return stored;
}

Result<std::string> readKeyFile(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error { std::string("cannot open key file: ") + std::strerror(errno) };
    std::string key(kKeySize + 1, '\0');
    ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != ssize_t(kKeySize))
        return Error { "key file is damaged" };
    key.resize(kKeySize);
    return key;
}

// Written under a temporary name and linked into place, so two processes creating the key
// at once agree on one of them and nobody ever reads a half-written key.
Result<std::string> createKeyFile(const fs::path& file)
{
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::string key = randomKey();
    fs::path temp = file;
    temp += ".new" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error { std::string("cannot create key file: ") + std::strerror(errno) };
    bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
    int linkError = errno;
    ::unlink(temp.c_str());
    if (linked)
        return key;
    if (written && linkError == EEXIST)
        return readKeyFile(file);
    return Error { "cannot create key file" };
}

Result<std::string> fileKey(const fs::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT)
        return createKeyFile(file);
    return readKeyFile(file);
}

} // namespace

DataProtection& DataProtection::currentUser()
{
    static DataProtection protection([] {
        const char* keyring = std::getenv("PICTAPOST_KEYRING");
        return KeySource { paths::configFolder() / "user.key", !(keyring && std::strcmp(keyring, "off") == 0) };
    }());
    return protection;
}

DataProtection::DataProtection(KeySource source) : m_source(std::move(source)) {}

Result<std::string> DataProtection::key()
{
    std::lock_guard lock(m_lock);
    if (m_key)
        return *m_key;
    if (sodium_init() < 0)
        return Error { "no crypto library" };
    if (m_source.useKeyring && sessionBusReachable()) {
        if (auto stored = lookUpKeyringKey(m_source.keyringTimeout)) {
            if (!stored->empty())
                return *(m_key = std::move(*stored));
            // The keyring answers but has no key: keep using a key file from an earlier
            // session without keyring, else make a new key there.
            if (auto existing = readKeyFile(m_source.keyFile))
                return *(m_key = existing.value());
            std::string fresh = randomKey();
            if (storeKeyringKey(fresh, m_source.keyringTimeout))
                return *(m_key = std::move(fresh));
        }
    }
    // The keyring is asked once per process; a failing key file is tried again next time.
    m_source.useKeyring = false;
    auto key = fileKey(m_source.keyFile);
    if (key)
        m_key = key.value();
    return key;
}

Result<std::string> DataProtection::protect(std::string_view plain)
{
    auto secret = key();
    if (!secret)
        return Error { secret.error() };
    std::string sealed(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = kFormatVersion;
    unsigned char* nonce = out + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), nonce, reinterpret_cast<const unsigned char*>(secret->data()));
    return toBase64(sealed);
}

Result<std::string> DataProtection::unprotect(std::string_view text)
{
    auto secret = key();
    if (!secret)
        return Error { secret.error() };
    auto sealed = fromBase64(text);
    constexpr size_t kOverhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!sealed || sealed->size() < kOverhead || static_cast<unsigned char>((*sealed)[0]) != kFormatVersion)
        return Error { "not protected data" };
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const unsigned char* nonce = in + 1;
    std::string plain(sealed->size() - kOverhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            sealed->size() - 1 - crypto_secretbox_NONCEBYTES, nonce, reinterpret_cast<const unsigned char*>(secret->data()))
        != 0)
        return Error { "protected data does not match the key" };
    return plain;
}
