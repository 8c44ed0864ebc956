#include "relay/TlsSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

TlsSession::TlsSession(SSL* session)
    : m_session(session), m_wanted(POLLIN)
{
}

TlsSession::~TlsSession()
{
    SSL_free(m_session);
}

// OpenSSL tells what a call's failure was from the thread's error queue, which must be empty
// before the call; it is left empty after it.
int TlsSession::handshake()
{
    ERR_clear_error();
    int result = SSL_accept(m_session);
    return result == 1 ? 1 : int(finish(result));
}

// One SSL_read gives one record (16 KiB at most); a large read takes all that has come, so a
// body arrives in pieces as large as in clear. What stops a read after some bytes (nothing more
// yet, the end, a failure) stops the next one again.
ssize_t TlsSession::read(char* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ERR_clear_error();
        int result = SSL_read(m_session, data + got, int(std::min<size_t>(size - got, INT_MAX)));
        if (result <= 0) {
            if (got == 0)
                return finish(result);
            ERR_clear_error();
            break;
        }
        got += size_t(result);
    }
    return ssize_t(got);
}

ssize_t TlsSession::write(const char* data, size_t size)
{
    if (size == 0)
        return 0;
    ERR_clear_error();
    int result = SSL_write(m_session, data, int(std::min<size_t>(size, INT_MAX)));
    return result > 0 ? result : finish(result);
}

ssize_t TlsSession::finish(int result)
{
    const int failure = SSL_get_error(m_session, result);
    const int systemError = errno;
    ERR_clear_error();
    switch (failure) {
    case SSL_ERROR_WANT_READ:
        m_wanted = POLLIN;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        m_wanted = POLLOUT;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        errno = systemError && systemError != EAGAIN ? systemError : ECONNRESET;
        return -1;
    default:
        errno = EPROTO;
        return -1;
    }
}

// Decrypted bytes only: the part of a record that has come so far is not readable yet, and
// taking it for readable would spin instead of waiting for the rest.
bool TlsSession::buffered() const
{
    return SSL_pending(m_session) > 0;
}

void TlsSession::close()
{
    if (!SSL_is_init_finished(m_session))
        return;
    ERR_clear_error();
    // A socket too full to take it now goes without: the answer's own framing ends it anyway.
    (void)SSL_shutdown(m_session);
    ERR_clear_error();
}
