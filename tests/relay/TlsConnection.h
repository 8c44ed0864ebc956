#pragma once

// A TLS client connection to 127.0.0.1 made with OpenSSL, for what the tests ask of a server's
// TLS itself: which certificate it presents, and requests written as no library writes them.

#include <chrono>
#include <filesystem>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class TlsConnection {
public:
    // Connects and does the handshake, verifying the server's certificate against `authority`
    // for the address 127.0.0.1; connected() is false when either failed (error() says why).
    TlsConnection(int port, const std::filesystem::path& authority);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool connected() const { return m_session != nullptr; }
    const std::string& error() const { return m_error; }
    // The common name of the certificate the server presented.
    std::string peerName() const;
    // Writes all of `bytes`; false once the connection failed.
    bool send(const std::string& bytes);
    // What arrives until the server ends the connection, or until `limit` passes.
    std::string receive(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_session = nullptr;
    std::string m_error;
};
