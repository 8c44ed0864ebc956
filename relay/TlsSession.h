#pragma once

// One connection's TLS over a non-blocking socket. The calls never block and answer as the
// socket calls do: -1 with errno EAGAIN when they can go on only once the socket is ready for
// wanted() (a read may need to write, and a write to read), -1 with another errno when the
// connection failed (an alert, bytes that are not TLS, a reset). The session is used by one
// thread at a time; it leaves the socket open.

#include <memory>
#include <sys/types.h>

typedef struct ssl_st SSL;

class TlsSession {
public:
    explicit TlsSession(SSL* session);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // 1 once the handshake is complete.
    int handshake();
    // Bytes read, as many as have come up to `size`; 0 at the peer's end.
    ssize_t read(char* data, size_t size);
    ssize_t write(const char* data, size_t size);
    // POLLIN or POLLOUT: what the last call that answered EAGAIN waits for.
    short wanted() const { return m_wanted; }
    // Whether decrypted bytes wait to be read: poll() does not see them.
    bool buffered() const;
    // Tells the peer that nothing more comes (close_notify) if the socket takes it now.
    void close();

private:
    ssize_t finish(int result);

    SSL* m_session;
    short m_wanted;
};
