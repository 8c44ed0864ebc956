#include "relay/TlsContext.h"

#include "platform/base/Files.h"
#include "relay/TlsSession.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace fs = std::filesystem;

namespace {

// Certificate chains and keys are a few KiB; anything far larger is not one.
constexpr uint64_t kLargestPemFile = 1 << 20;

// What OpenSSL says about the failure it just had; its error queue is emptied.
std::string openSslReason()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "no reason given";
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// A key protected by a passphrase is refused rather than asked for on a terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

std::string describe(X509* certificate)
{
    Bio text(BIO_new(BIO_s_mem()));
    if (!text)
        return {};
    X509_NAME_print_ex(text.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    BIO_puts(text.get(), ", valid until ");
    ASN1_TIME_print(text.get(), X509_get0_notAfter(certificate));
    char* data = nullptr;
    long length = BIO_get_mem_data(text.get(), &data);
    return std::string(data, size_t(length));
}

Status useCertificateChain(SSL_CTX* context, const fs::path& path, const std::string& text, std::string& description)
{
    Bio input(BIO_new_mem_buf(text.data(), int(text.size())));
    X509* leaf = input ? PEM_read_bio_X509_AUX(input.get(), nullptr, noPassphrase, nullptr) : nullptr;
    if (!leaf)
        return Error { path.string() + " holds no PEM certificate (" + openSslReason() + ")" };
    description = describe(leaf);
    const bool used = SSL_CTX_use_certificate(context, leaf) == 1;
    X509_free(leaf);
    if (!used)
        return Error { "the certificate in " + path.string() + " is refused (" + openSslReason() + ")" };
    // The rest of the file is the chain up to the authority, as a "fullchain" file holds it.
    while (X509* intermediate = PEM_read_bio_X509(input.get(), nullptr, noPassphrase, nullptr)) {
        if (SSL_CTX_add0_chain_cert(context, intermediate) != 1) {
            X509_free(intermediate);
            return Error { "a certificate of the chain in " + path.string() + " is refused (" + openSslReason() + ")" };
        }
    }
    // Reading past the last certificate leaves "no start line" in the queue.
    ERR_clear_error();
    return {};
}

// The key must belong to the certificate in use: OpenSSL's own check would only say "key
// values mismatch".
Status usePrivateKey(SSL_CTX* context, const fs::path& path, std::string& text, const fs::path& certificatePath)
{
    Bio input(BIO_new_mem_buf(text.data(), int(text.size())));
    EVP_PKEY* key = input ? PEM_read_bio_PrivateKey(input.get(), nullptr, noPassphrase, nullptr) : nullptr;
    input.reset();
    OPENSSL_cleanse(text.data(), text.size());
    if (!key)
        return Error { path.string() + " holds no PEM private key without a passphrase (" + openSslReason() + ")" };
    Status used;
    if (X509_check_private_key(SSL_CTX_get0_certificate(context), key) != 1) {
        ERR_clear_error();
        used = Error { "the key in " + path.string() + " does not belong to the certificate in " + certificatePath.string() };
    } else if (SSL_CTX_use_PrivateKey(context, key) != 1) {
        used = Error { "the key in " + path.string() + " is refused (" + openSslReason() + ")" };
    }
    EVP_PKEY_free(key);
    return used;
}

} // namespace

Result<std::unique_ptr<TlsContext>> TlsContext::load(const fs::path& certificate, const fs::path& key)
{
    std::string description;
    auto context = read(certificate, key, description);
    if (!context)
        return Error { context.error() };
    return std::unique_ptr<TlsContext>(new TlsContext(certificate, key, *context, std::move(description)));
}

TlsContext::TlsContext(fs::path certificate, fs::path key, SSL_CTX* context, std::string description)
    : m_certificate(std::move(certificate)), m_key(std::move(key)), m_context(context), m_description(std::move(description))
{
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

Result<SSL_CTX*> TlsContext::read(const fs::path& certificate, const fs::path& key, std::string& description)
{
    auto certificateText = readFile(certificate, kLargestPemFile);
    if (!certificateText)
        return Error { certificateText.error() };
    auto keyText = readFile(key, kLargestPemFile);
    if (!keyText)
        return Error { keyText.error() };
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return Error { "cannot make a TLS context (" + openSslReason() + ")" };
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Renegotiation is a way to make the server do handshakes over and over; a peer that
    // closes without close_notify ends its stream as a socket would.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Writes go as far as the socket takes them, and are retried from wherever the data is.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    Status ready = useCertificateChain(context, certificate, *certificateText, description);
    if (ready)
        ready = usePrivateKey(context, key, *keyText, certificate);
    if (!ready) {
        SSL_CTX_free(context);
        return Error { ready.error() };
    }
    return context;
}

Status TlsContext::reload()
{
    std::string description;
    auto context = read(m_certificate, m_key, description);
    if (!context)
        return Error { context.error() };
    SSL_CTX* replaced;
    {
        std::lock_guard guard(m_lock);
        replaced = std::exchange(m_context, *context);
        m_description = std::move(description);
    }
    // Sessions made with it hold references of their own.
    SSL_CTX_free(replaced);
    return {};
}

std::string TlsContext::description() const
{
    std::lock_guard guard(m_lock);
    return m_description;
}

std::unique_ptr<TlsSession> TlsContext::open(int fd) const
{
    SSL* session;
    {
        std::lock_guard guard(m_lock);
        session = SSL_new(m_context);
    }
    if (!session || SSL_set_fd(session, fd) != 1) {
        SSL_free(session);
        ERR_clear_error();
        return nullptr;
    }
    return std::make_unique<TlsSession>(session);
}
