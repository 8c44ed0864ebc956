#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for transport tests, where exact bytes
// matter: it records each request's head and body as they arrived and answers with raw
// bytes, or misbehaves on purpose (never answers, hangs up, stops reading). One connection
// at a time, one request per connection; the destructor stops it and closes its sockets.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class RawHttpServer {
public:
    struct Request {
        std::string head; // request line and header lines, up to and without the blank line
        std::string body;

        std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
        // The value of the first header with this name (compared ignoring case), or "".
        std::string header(std::string_view name) const
        {
            size_t at = head.find("\r\n");
            while (at != std::string::npos && at + 2 < head.size()) {
                size_t end = head.find("\r\n", at + 2);
                std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
                size_t colon = line.find(':');
                if (colon != std::string::npos && colon == name.size()
                    && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                    size_t value = line.find_first_not_of(' ', colon + 1);
                    return value == std::string::npos ? "" : line.substr(value);
                }
                at = end;
            }
            return "";
        }
        bool hasHeader(std::string_view name) const
        {
            std::string lower(head);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
            std::string wanted = "\r\n" + std::string(name) + ":";
            std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](char c) { return char(std::tolower(c)); });
            return lower.find(wanted) != std::string::npos;
        }
    };

    enum class Behaviour {
        Answer,       // read the whole request, send `bytes`, close
        NeverAnswer,  // read the whole request, then keep the connection open, silent
        HangUp,       // read the whole request, close without a byte
        StopReading,  // read the head only, then neither read nor answer
    };
    struct Reply {
        Behaviour behaviour = Behaviour::Answer;
        std::string bytes;
        // A reader that falls behind once: after this many body bytes it stops reading for
        // `pauseFor`, then reads on.
        size_t pauseAfter = 0;
        std::chrono::milliseconds pauseFor { 0 };
        // When set, `bytes` go out four at a time with this pause between (a dripping peer).
        std::chrono::milliseconds dripEvery { 0 };
        // After `bytes`, `unit` so many times and then `tail`: a huge answer never held whole.
        std::string unit {};
        size_t unitCount = 0;
        std::string tail {};
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit RawHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || m_stop < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Always the same answer.
    explicit RawHttpServer(Reply reply)
        : RawHttpServer([reply](const Request&) { return reply; })
    {
    }

    ~RawHttpServer()
    {
        uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one); // a full pipe has woken the reader already
        m_thread.join();
        ::close(m_listener);
        ::close(m_stop);
    }

    uint16_t port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

    std::vector<Request> requests() const
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    // Bytes of body that arrived on the current or last connection so far.
    size_t bodyBytesSoFar() const { return m_bodyBytes.load(); }

    // "HTTP/1.1 200 OK" with a Content-Length and the body.
    static Reply ok(const std::string& body)
    {
        return { Behaviour::Answer, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body };
    }

    // "200 OK" whose body is `head`, `unit` `count` times, then `tail`.
    static Reply okRepeated(const std::string& head, const std::string& unit, size_t count, const std::string& tail)
    {
        Reply reply = ok(head);
        const size_t length = head.size() + unit.size() * count + tail.size();
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n" + head;
        reply.unit = unit;
        reply.unitCount = count;
        reply.tail = tail;
        return reply;
    }

    // A port on which nothing listens (bound, then closed again).
    static uint16_t refusingPort()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

private:
    // Waits `length`; false when the server is stopping meanwhile.
    bool pause(std::chrono::milliseconds length) const
    {
        pollfd stop { m_stop, POLLIN, 0 };
        return ::poll(&stop, 1, int(length.count())) == 0;
    }

    // Waits until fd is readable; false when the server is stopping.
    bool waitReadable(int fd) const
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        while (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                return false;
        }
        return !(fds[1].revents & POLLIN);
    }

    // Reads at least up to `wanted` bytes in total into `data`; false at end or stop.
    bool readUntil(int fd, std::string& data, size_t wanted)
    {
        char buffer[65536];
        while (data.size() < wanted) {
            if (!waitReadable(fd))
                return false;
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, size_t(got));
            m_bodyBytes.store(data.size());
        }
        return true;
    }

    void serve()
    {
        while (waitReadable(m_listener)) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection)
    {
        std::string data;
        size_t headEnd = std::string::npos;
        char buffer[4096];
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!waitReadable(connection))
                return;
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            data.append(buffer, size_t(got));
            // Not a request line (a TLS hello, say): hang up at once.
            if (!std::isupper(static_cast<unsigned char>(data[0]))) {
                std::lock_guard lock(m_lock);
                m_requests.push_back({ "(not HTTP)", data });
                return;
            }
        }
        Request request;
        request.head = data.substr(0, headEnd);
        std::string body = data.substr(headEnd + 4);
        m_bodyBytes.store(body.size());
        Reply reply = m_handler(request);
        if (reply.behaviour != Behaviour::StopReading) {
            std::string lengthText = request.header("Content-Length");
            size_t length = lengthText.empty() ? 0 : std::stoull(lengthText);
            if (reply.pauseFor.count() > 0 && readUntil(connection, body, std::min(reply.pauseAfter, length)))
                std::this_thread::sleep_for(reply.pauseFor);
            readUntil(connection, body, length);
        }
        request.body = body;
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
        }
        switch (reply.behaviour) {
        case Behaviour::Answer:
            if (reply.unitCount > 0) {
                std::string piece;
                for (size_t i = 0; i < 65536 / std::max<size_t>(reply.unit.size(), 1); ++i)
                    piece += reply.unit;
                const size_t perPiece = piece.size() / reply.unit.size();
                std::string rest = reply.bytes;
                for (size_t left = reply.unitCount; left > 0 || !rest.empty();) {
                    if (rest.empty()) {
                        const size_t units = std::min(left, perPiece);
                        rest = piece.substr(0, units * reply.unit.size());
                        left -= units;
                    }
                    ssize_t put = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (put <= 0)
                        break;
                    rest.erase(0, size_t(put));
                }
                reply.bytes = reply.tail;
            }
            for (size_t sent = 0; sent < reply.bytes.size();) {
                const bool drip = reply.dripEvery.count() > 0;
                ssize_t put = ::send(connection, reply.bytes.data() + sent, drip ? std::min<size_t>(4, reply.bytes.size() - sent) : reply.bytes.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += size_t(put);
                if (drip && !pause(reply.dripEvery))
                    break;
            }
            ::shutdown(connection, SHUT_WR);
            // Let the client read everything before the socket goes away.
            while (waitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
            break;
        case Behaviour::NeverAnswer:
            while (waitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
            break;
        case Behaviour::StopReading: {
            // Unread data keeps the socket readable, so wait for the hang-up alone.
            pollfd fds[2] = { { connection, POLLRDHUP, 0 }, { m_stop, POLLIN, 0 } };
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) { }
            break;
        }
        case Behaviour::HangUp:
            break;
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_stop = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests; // guarded by m_lock
    std::atomic<size_t> m_bodyBytes { 0 };
};
