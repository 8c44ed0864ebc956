/*
 * Seals text with a secret key that belongs to the user and opens it again. protect() and
 * unprotect() both get the key from key(), which loads it on first use and keeps it in memory
 * under m_lock. It asks the keyring first, through asynchronous calls that runKeyringCall() turns
 * into blocking ones with a time limit, and falls back to a key file when that yields no key.
 * Sealed text carries its format version and nonce in front, so opening it needs nothing but the
 * key.
 */
#include "platform/protect/DataProtection.h"

#include "platform/base/Paths.h"

#include <libsecret/secret.h>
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

const SecretSchema* keyringSchema()
{
    static const SecretSchema schema = {
        "org.pictapost.UserKey", SECRET_SCHEMA_NONE,
        { { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return &schema;
}
constexpr const char* kKeyringPurpose = "data-protection";

// The encoded length from libsodium counts a closing NUL: a 32-byte key needs 45 bytes for 44
// characters. The NUL is cut off again before the text is returned.
std::string toBase64(std::string_view bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Strict: no characters are ignored, so line breaks or trailing text make it fail. The buffer is
// as long as the text, which is enough because decoding shrinks it.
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

// One keyring call, run on a private main context and abandoned after `timeout`, so a
// missing or stuck bus never hangs the caller. The state outlives an abandoned call: its
// answer would arrive on a context nobody iterates any more.
struct KeyringCall {
    bool done = false;
    gchar* password = nullptr;
    gboolean stored = FALSE;
    GError* error = nullptr;
};

// Returns the finished call, which the caller must release with freeCall(), or null after a
// timeout. `start` must begin one asynchronous operation whose callback sets `done`, since only
// that or the timer ends the loop.
template<typename Start>
KeyringCall* runKeyringCall(std::chrono::milliseconds timeout, Start start)
{
    auto* call = new KeyringCall;
    GMainContext* context = g_main_context_new();
    // GLib delivers an asynchronous result to the thread-default context in force when the
    // operation starts, so the push has to come before start().
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    start(cancellable, call);
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(guint(timeout.count()));
    g_source_set_callback(
        timer, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
        &timedOut, nullptr);
    g_source_attach(timer, context);
    while (!call->done && !timedOut)
        g_main_context_iteration(context, TRUE);
    // The timer holds a pointer to the local `timedOut`, so it must be gone before this function
    // returns.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    KeyringCall* answer = call->done ? call : nullptr;
    if (!answer)
        g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    return answer;
}

// Takes null, so callers can pass on the result of a timed-out call unchecked.
// secret_password_free also wipes the password.
void freeCall(KeyringCall* call)
{
    if (!call)
        return;
    if (call->password)
        secret_password_free(call->password);
    if (call->error)
        g_error_free(call->error);
    delete call;
}

// The key kept in the keyring: nullopt when the keyring did not answer, "" when it has none.
std::optional<std::string> lookUpKeyringKey(std::chrono::milliseconds timeout)
{
    KeyringCall* call = runKeyringCall(timeout, [](GCancellable* cancellable, KeyringCall* call) {
        secret_password_lookup(keyringSchema(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<KeyringCall*>(data);
                call->password = secret_password_lookup_finish(result, &call->error);
                call->done = true;
            },
            call, "purpose", kKeyringPurpose, nullptr);
    });
    std::optional<std::string> key;
    if (call && !call->error) {
        // No password is a clear answer and becomes an empty string. A password that does not
        // decode or has the wrong length leaves `key` unset, so key() goes on to the key file and
        // does not overwrite the keyring entry.
        auto decoded = call->password ? fromBase64(call->password) : std::string();
        if (decoded && (decoded->empty() || decoded->size() == kKeySize))
            key = std::move(*decoded);
    }
    freeCall(call);
    return key;
}

bool storeKeyringKey(const std::string& key, std::chrono::milliseconds timeout)
{
    std::string text = toBase64(key);
    KeyringCall* call = runKeyringCall(timeout, [&text](GCancellable* cancellable, KeyringCall* call) {
        secret_password_store(keyringSchema(), SECRET_COLLECTION_DEFAULT, "Pictapost data protection key",
            text.c_str(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<KeyringCall*>(data);
                call->stored = secret_password_store_finish(result, &call->error);
                call->done = true;
            },
            call, "purpose", kKeyringPurpose, nullptr);
    });
    bool stored = call && call->stored && !call->error;
    // The text is the key in readable form; it is wiped because freeing memory does not clear it.
    sodium_memzero(text.data(), text.size());
    freeCall(call);
    return stored;
}

Result<std::string> readKeyFile(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error { std::string("cannot open key file: ") + std::strerror(errno) };
    // One byte of room beyond the key exposes a file that is too long: 33 bytes read are refused
    // just as 31 are.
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
    // The data is forced to disk before the final name appears, so that a crash does not leave
    // that name on a partial key.
    bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when the name exists, where rename() would replace a key that another process
    // may already be using.
    bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
    // Saved at once because unlink() may change errno.
    int linkError = errno;
    ::unlink(temp.c_str());
    if (linked)
        return key;
    if (written && linkError == EEXIST)
        return readKeyFile(file);
    return Error { "cannot create key file" };
}

// Creates a key only when the file is absent. A damaged or unreadable file gives an error, because
// a new key could not open what the old one sealed.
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

// The lock is held for the whole load, so other threads wait for the first one and do not load or
// create a key themselves. That can take two keyring timeouts, lookup and store: 6 seconds with
// the default of 3000 ms.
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
    // One version byte, 24 bytes of nonce, a 16-byte tag, then as many bytes as `plain`. Five
    // bytes of text become 46 sealed bytes and 64 characters of base64.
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
    // The length test comes before the version byte is read and the overhead of 41 bytes is
    // subtracted below, so neither can go past the data or under zero.
    if (!sealed || sealed->size() < kOverhead || static_cast<unsigned char>((*sealed)[0]) != kFormatVersion)
        return Error { "not protected data" };
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const unsigned char* nonce = in + 1;
    std::string plain(sealed->size() - kOverhead, '\0');
    // The tag is checked before anything is decrypted, so a changed byte or another key gives an
    // error and no partial text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            sealed->size() - 1 - crypto_secretbox_NONCEBYTES, nonce, reinterpret_cast<const unsigned char*>(secret->data()))
        != 0)
        return Error { "protected data does not match the key" };
    return plain;
}
