#pragma once

// The relay's certificate and key, and the TLS settings its connections are made with (TLS 1.2
// or newer, no renegotiation). reload() reads both files again, for a renewed certificate: new
// connections get it, open ones keep the one they started with (each session holds its own
// reference). A reload that fails leaves the certificate in use as it was.

#include "platform/base/Result.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class TlsSession;
typedef struct ssl_ctx_st SSL_CTX;

class TlsContext {
public:
    // Fails with what is wrong with the files: unreadable, not PEM, a key that does not
    // belong to the certificate, one OpenSSL refuses (too weak).
    static Result<std::unique_ptr<TlsContext>> load(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // From any thread.
    Status reload();
    // The certificate in use, for the log: its subject and when it expires.
    std::string description() const;
    // A server session on the connected socket `fd`, its handshake still to come; null when
    // OpenSSL could not make one. From any thread.
    std::unique_ptr<TlsSession> open(int fd) const;

private:
    TlsContext(std::filesystem::path certificate, std::filesystem::path key, SSL_CTX* context, std::string description);
    static Result<SSL_CTX*> read(const std::filesystem::path& certificate, const std::filesystem::path& key, std::string& description);

    const std::filesystem::path m_certificate;
    const std::filesystem::path m_key;
    mutable std::mutex m_lock;
    SSL_CTX* m_context;        // guarded by m_lock; one reference, SSL_CTX_free'd when replaced
    std::string m_description; // guarded by m_lock
};
