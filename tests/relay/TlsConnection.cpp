#include "TlsConnection.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string openSslError()
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

} // namespace

TlsConnection::TlsConnection(int port, const std::filesystem::path& authority)
{
    // The session writes to its socket without MSG_NOSIGNAL: a server that has closed must fail
    // the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_error = "cannot connect";
        return;
    }
    m_context = SSL_CTX_new(TLS_client_method());
    SSL* session = m_context ? SSL_new(m_context) : nullptr;
    if (!session || SSL_CTX_load_verify_locations(m_context, authority.c_str(), nullptr) != 1) {
        m_error = openSslError();
        SSL_free(session);
        return;
    }
    SSL_set_verify(session, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), "127.0.0.1");
    SSL_set_fd(session, m_fd);
    if (SSL_connect(session) != 1) {
        m_error = openSslError();
        SSL_free(session);
        return;
    }
    m_session = session;
}

TlsConnection::~TlsConnection()
{
    SSL_free(m_session);
    SSL_CTX_free(m_context);
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string TlsConnection::peerName() const
{
    if (!m_session)
        return {};
    X509* certificate = SSL_get1_peer_certificate(m_session);
    if (!certificate)
        return {};
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
    X509_free(certificate);
    return name;
}

bool TlsConnection::send(const std::string& bytes)
{
    for (size_t sent = 0; m_session && sent < bytes.size();) {
        int written = SSL_write(m_session, bytes.data() + sent, int(bytes.size() - sent));
        if (written <= 0) {
            ERR_clear_error();
            return false;
        }
        sent += size_t(written);
    }
    return m_session != nullptr;
}

std::string TlsConnection::receive(std::chrono::milliseconds limit)
{
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (m_session) {
        if (SSL_pending(m_session) == 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd waiting { m_fd, POLLIN, 0 };
            if (left <= 0 || ::poll(&waiting, 1, int(left)) <= 0)
                break;
        }
        int got = SSL_read(m_session, buffer, sizeof buffer);
        if (got <= 0) {
            ERR_clear_error();
            break;
        }
        answer.append(buffer, size_t(got));
    }
    return answer;
}
