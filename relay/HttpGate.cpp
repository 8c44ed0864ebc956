#include "relay/HttpGate.h"

#include "relay/TlsContext.h"
#include "relay/TlsSession.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// Bodies up to this size are read at the gate, before a worker is taken.
constexpr size_t kSmallBody = 64 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainBytes = 1 << 20;
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr size_t kReadPiece = 256 * 1024; // what a body's read takes from the socket at once

// The default covers 503, so a new refusal status needs its own case or it goes out with the wrong
// phrase.
const char* reasonOf(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Service Unavailable";
    }
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// What the gate needs of a head: where the request goes and how its body is framed.
struct Head {
    int refusal = 0;
    std::string method;
    std::string target;
    int64_t contentLength = -1;
    bool chunked = false;
    bool expectsContinue = false;
    std::map<std::string, std::string> fields; // by lower-case name
    bool severalRanges = false;
};

// Removes the head's lines of the header `name` (lower case); `headLength` follows.
void dropHeader(std::string& buffer, size_t& headLength, const std::string& name)
{
    for (size_t at = buffer.find("\r\n"); at != std::string::npos && at + 2 < headLength;) {
        size_t end = buffer.find("\r\n", at + 2);
        if (lowered(buffer.substr(at + 2, name.size() + 1)) == name + ":") {
            buffer.erase(at, end - at);
            headLength -= end - at;
        } else {
            at = end;
        }
    }
}

Head refused(Head head, int status)
{
    head.refusal = status;
    return head;
}

Head parseHead(const std::string& text)
{
    Head head;
    size_t lineEnd = text.find("\r\n");
    std::string requestLine = text.substr(0, lineEnd);
    size_t space = requestLine.find(' ');
    head.method = requestLine.substr(0, space);
    if (space != std::string::npos)
        head.target = requestLine.substr(space + 1, requestLine.find(' ', space + 1) - space - 1);
    for (size_t at = lineEnd + 2; at < text.size();) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return refused(head, 400);
        std::string name = lowered(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        head.fields.emplace(name, value);
        if (name == "content-length") {
            if (value.empty() || value.size() > 15 || !std::all_of(value.begin(), value.end(), ::isdigit))
                return refused(head, 400);
            int64_t length = std::stoll(value);
            if (head.contentLength >= 0 && head.contentLength != length)
                return refused(head, 400);
            head.contentLength = length;
        } else if (name == "transfer-encoding") {
            if (lowered(value) != "chunked")
                return refused(head, 501);
            head.chunked = true;
        } else if (name == "content-encoding") {
            // Nobody sends compressed bodies here; inflating them would let a small
            // request grow past every limit.
            if (lowered(value) != "identity")
                return refused(head, 415);
        } else if (name == "expect") {
            head.expectsContinue = lowered(value) == "100-continue";
        } else if (name == "range" && value.find(',') != std::string::npos) {
            head.severalRanges = true;
        }
    }
    // Both framings at once is how requests are smuggled past a proxy.
    if (head.chunked && head.contentLength >= 0)
        return refused(head, 400);
    return head;
}

// A connection's bytes, in clear or through its TLS session, as recv() and send() give them.
ssize_t receiveFrom(int fd, TlsSession* tls, char* data, size_t size)
{
    return tls ? tls->read(data, size) : ::recv(fd, data, size, 0);
}

ssize_t sendTo(int fd, TlsSession* tls, const char* data, size_t size)
{
    return tls ? tls->write(data, size) : ::send(fd, data, size, MSG_NOSIGNAL);
}

bool waitFor(int fd, short events, std::chrono::milliseconds limit)
{
    pollfd waiting { fd, events, 0 };
    int ready;
    do {
        // A negative timeout would make poll wait without end, so a time that has already run out
        // becomes 0, a single look. Hang-ups and socket errors also count as ready; the read or
        // write that follows reports them.
        ready = ::poll(&waiting, 1, int(std::max<int64_t>(0, limit.count())));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::string addressOf(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    return text;
}

void socketAddresses(int fd, bool local, std::string& ip, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    int got = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)
                    : ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // On failure the caller's ip and port stay as they were.
    if (got != 0)
        return;
    ip = addressOf(address);
    port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

} // namespace

struct HttpGate::Connection {
    enum class Phase { Handshake, Head, Body, Drain };
    int fd = -1;
    std::unique_ptr<TlsSession> tls; // until the answer or refusal has gone
    std::string address;
    Phase phase = Phase::Head;
    Clock::time_point deadline;
    std::string method = "-"; // and target, once the head is read
    std::string target;
    std::string buffer;
    size_t headLength = 0;
    size_t wanted = 0; // head and small body, in bytes
    int64_t bodyLimit = 0;
    size_t drained = 0;
    bool untrusted = false; // its body is still to come from a client not trusted
    Clock::time_point opened;
};

struct HttpGate::Job {
    int fd;
    std::unique_ptr<TlsSession> tls;
    std::string address;
    std::string buffer;
    size_t headLength;
    int64_t bodyLimit;
    bool untrusted;
};

namespace {

// One request's connection as the HTTP library reads it: first what the gate read, then
// the socket, with the body's limit, idle time and minimum rate.
class GateStream final : public httplib::Stream {
public:
    GateStream(int fd, TlsSession* tls, std::string buffer, size_t headLength, int64_t bodyLimit, const GateLimits& limits)
        : m_fd(fd)
        , m_tls(tls)
        , m_buffer(std::move(buffer))
        , m_bodyBytes(int64_t(m_buffer.size() - headLength))
        , m_bodyLimit(bodyLimit)
        , m_limits(limits)
        , m_started(Clock::now())
    {
    }

    int cutStatus() const { return m_cutStatus; }
    // Shuts the connection down but leaves the descriptor open, because the worker still has to
    // hand it back. Closing it here would let the system reuse its number too early.
    void cut() { ::shutdown(m_fd, SHUT_RDWR); }

    bool is_readable() const override
    {
        return m_offset < m_buffer.size() || (m_tls && m_tls->buffered()) || waitFor(m_fd, POLLIN, m_limits.bodyIdle);
    }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, kWriteTimeout); }

    ssize_t read(char* data, size_t size) override
    {
        if (m_offset < m_buffer.size()) {
            size_t length = std::min(size, m_buffer.size() - m_offset);
            std::memcpy(data, m_buffer.data() + m_offset, length);
            m_offset += length;
            return ssize_t(length);
        }
        if (m_cutStatus)
            return -1;
        if (m_bodyBytes >= m_bodyLimit)
            return stopBody(413);
        for (short events = POLLIN;;) {
            // The body may fall behind by at most the grace time at the minimum rate.
            auto due = m_started + m_limits.bodyGrace + std::chrono::milliseconds(m_bodyBytes * 1000 / m_limits.minBodyBytesPerSecond);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            const bool decrypted = m_tls && m_tls->buffered();
            if (!decrypted && !waitFor(m_fd, events, std::min(left, m_limits.bodyIdle)))
                return stopBody(408);
            // The library asks for a page at a time; a large body is taken in larger pieces,
            // never more than one byte past its limit.
            m_buffer.resize(size_t(std::min<int64_t>(int64_t(kReadPiece), m_bodyLimit - m_bodyBytes + 1)));
            m_offset = 0;
            ssize_t got = receiveFrom(m_fd, m_tls, m_buffer.data(), m_buffer.size());
            m_buffer.resize(size_t(std::max<ssize_t>(got, 0)));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                events = m_tls ? m_tls->wanted() : POLLIN;
                continue;
            }
            if (got <= 0)
                return got;
            m_bodyBytes += got;
            if (m_bodyBytes > m_bodyLimit)
                return stopBody(413);
            return read(data, size);
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        for (short events = POLLOUT;;) {
            if (!waitFor(m_fd, events, kWriteTimeout))
                return -1;
            ssize_t sent = sendTo(m_fd, m_tls, data, size);
            if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
                events = m_tls ? m_tls->wanted() : POLLOUT;
                continue;
            }
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddresses(m_fd, false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddresses(m_fd, true, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    ssize_t stopBody(int status)
    {
        m_cutStatus = status;
        return -1;
    }

    int m_fd;
    TlsSession* m_tls;
    std::string m_buffer;
    size_t m_offset = 0;
    int64_t m_bodyBytes;
    int64_t m_bodyLimit;
    const GateLimits& m_limits;
    Clock::time_point m_started;
    int m_cutStatus = 0;
};

// Lets the static cutStatus() and cutConnection() find the stream of the request being served on
// their own thread. Outside a request it is null, and they return 0 or do nothing.
thread_local GateStream* t_running = nullptr;

} // namespace

Result<std::unique_ptr<HttpGate>> HttpGate::bind(const std::string& host, int port, GateLimits limits, Handlers handlers,
    const TlsContext* tls)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    Error failed { "cannot listen on " + host + ":" + std::to_string(port) };
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return failed;
    int listener = -1;
    for (addrinfo* candidate = found; candidate && listener < 0; candidate = candidate->ai_next) {
        listener = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, candidate->ai_protocol);
        int on = 1;
        if (listener >= 0
            && (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
                || ::bind(listener, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(listener, SOMAXCONN) != 0)) {
            failed.message += std::string(": ") + std::strerror(errno);
            ::close(listener);
            listener = -1;
        }
    }
    ::freeaddrinfo(found);
    if (listener < 0)
        return failed;
    std::string ip;
    int bound = 0;
    socketAddresses(listener, true, ip, bound);
    std::unique_ptr<HttpGate> gate(new HttpGate(listener, bound, limits, std::move(handlers), tls));
    if (::pipe2(gate->m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return Error { std::string("cannot make a pipe: ") + std::strerror(errno) };
    return gate;
}

HttpGate::HttpGate(int listener, int port, GateLimits limits, Handlers handlers, const TlsContext* tls)
    : m_listener(listener), m_port(port), m_limits(limits), m_handlers(std::move(handlers)), m_tls(tls)
{
}

HttpGate::~HttpGate()
{
    for (int fd : { m_listener, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

int HttpGate::cutStatus()
{
    return t_running ? t_running->cutStatus() : 0;
}

void HttpGate::cutConnection()
{
    if (t_running)
        t_running->cut();
}

void HttpGate::stop()
{
    {
        MutexLock guard(m_lock);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    (void)!::write(m_wake[1], "s", 1); // a full pipe has woken the loop already
}

bool HttpGate::run()
{
    const size_t untrusted = std::min(m_limits.untrustedWorkers, m_limits.workers - 1);
    for (size_t i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this, untrusted, i] { work(i < untrusted); });
    bool listening = true;
    std::vector<pollfd> waiting;
    for (;;) {
        {
            MutexLock guard(m_lock);
            if (m_stopping)
                break;
            for (auto& [fd, address] : m_handedBack) {
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connection->address = std::move(address);
                connection->phase = Connection::Phase::Drain;
                connection->deadline = Clock::now() + kDrainTime;
                m_connections.push_back(std::move(connection));
            }
            m_handedBack.clear();
        }
        waiting.assign({ { m_wake[0], POLLIN, 0 }, { m_listener, POLLIN, 0 } });
        auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        for (auto& connection : m_connections) {
            const bool encrypted = connection->tls && connection->phase != Connection::Phase::Drain;
            waiting.push_back({ connection->fd, encrypted ? connection->tls->wanted() : short(POLLIN), 0 });
            next = std::min(next, connection->deadline);
        }
        int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
        if (::poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR) {
            listening = false;
            break;
        }
        if (waiting[0].revents) {
            char drop[64];
            while (::read(m_wake[0], drop, sizeof drop) > 0) {
            }
        }
        if (waiting[1].revents & POLLIN)
            accept();
        // Connections added by accept() are looked at in the next round.
        size_t polled = waiting.size() - 2;
        for (size_t i = 0; i < polled; ++i) {
            if (waiting[i + 2].revents)
                readFrom(*m_connections[i]);
        }
        now = Clock::now();
        for (auto& connection : m_connections) {
            if (connection->fd >= 0 && now >= connection->deadline) {
                if (connection->phase == Connection::Phase::Drain)
                    close(*connection);
                else
                    refuse(*connection, 408);
            }
        }
        std::erase_if(m_connections, [](const auto& connection) { return connection->fd < 0; });
    }

    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    for (auto& connection : m_connections)
        close(*connection);
    m_connections.clear();
    // The workers have ended: nothing is handed back any more.
    MutexLock guard(m_lock);
    for (auto& [fd, address] : m_handedBack)
        ::close(fd);
    m_handedBack.clear();
    return listening;
}

void HttpGate::accept()
{
    for (;;) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        int fd = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors: the listener stays readable, so wait instead of spinning.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->address = addressOf(peer);
        connection->opened = Clock::now();
        const bool pressed = m_open >= m_limits.maxConnections / 2;
        connection->deadline = connection->opened + (pressed ? std::min(m_limits.headDeadline, m_limits.pressedHeadDeadline) : m_limits.headDeadline);
        const bool full = m_open >= m_limits.maxConnections;
        ++m_open;
        size_t& fromAddress = ++m_perAddress[connection->address];
        if (m_tls) {
            connection->tls = m_tls->open(fd);
            connection->phase = Connection::Phase::Handshake;
        }
        if (fromAddress > m_limits.maxConnectionsPerAddress || (full && !makeRoom())) {
            refuse(*connection, 503);
            close(*connection);
            continue;
        }
        if (m_tls && !connection->tls) {
            close(*connection);
            continue;
        }
        m_connections.push_back(std::move(connection));
    }
}

bool HttpGate::makeRoom()
{
    // Of the address with the most connections, its oldest: every connection the gate holds
    // is still in its handshake, sending its head or small body, or is being drained; none
    // holds a worker.
    Connection* victim = nullptr;
    for (auto& connection : m_connections) {
        if (connection->fd < 0)
            continue;
        if (!victim) {
            victim = connection.get();
            continue;
        }
        size_t mine = m_perAddress[connection->address], theirs = m_perAddress[victim->address];
        if (mine > theirs || (mine == theirs && connection->opened < victim->opened))
            victim = connection.get();
    }
    if (!victim)
        return false;
    if (victim->phase != Connection::Phase::Drain)
        refuse(*victim, 503);
    close(*victim);
    return true;
}

void HttpGate::readFrom(Connection& connection)
{
    if (connection.phase == Connection::Phase::Handshake) {
        if (connection.tls->handshake() < 0) {
            // An alert or bytes that are not TLS: there is no way to answer them.
            if (errno != EAGAIN)
                close(connection);
            return;
        }
        connection.phase = Connection::Phase::Head;
    }
    // Records the session has decrypted already are not seen by poll().
    do
        readSome(connection);
    while (connection.fd >= 0 && connection.tls && connection.tls->buffered());
}

void HttpGate::readSome(Connection& connection)
{
    char chunk[16384];
    ssize_t got = receiveFrom(connection.fd, connection.tls.get(), chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0)
        return close(connection);
    if (connection.phase == Connection::Phase::Drain) {
        connection.drained += size_t(got);
        if (connection.drained > kDrainBytes)
            close(connection);
        return;
    }
    size_t searchFrom = connection.buffer.size() < 3 ? 0 : connection.buffer.size() - 3;
    connection.buffer.append(chunk, size_t(got));
    if (connection.phase == Connection::Phase::Head) {
        size_t end = connection.buffer.find("\r\n\r\n", searchFrom);
        if (end == std::string::npos) {
            if (headTooLarge(connection.buffer))
                refuse(connection, 431);
            return;
        }
        connection.headLength = end + 4;
        return examineHead(connection);
    }
    if (connection.buffer.size() >= connection.wanted)
        dispatch(connection);
}

bool HttpGate::headTooLarge(const std::string& head) const
{
    // The request line and the blank line that ends the head are not header lines.
    size_t lines = size_t(std::count(head.begin(), head.end(), '\n'));
    return head.size() > m_limits.maxHeadBytes || lines > m_limits.maxHeaderLines + 2;
}

void HttpGate::examineHead(Connection& connection)
{
    std::string text = connection.buffer.substr(0, connection.headLength);
    Head head = parseHead(text);
    if (headTooLarge(text))
        head.refusal = 431;
    // The library reads header values as C strings: a NUL would cut one short unseen.
    else if (text.find('\0') != std::string::npos)
        head.refusal = 400;
    connection.method = head.method;
    connection.target = head.target;
    if (head.refusal)
        return refuse(connection, head.refusal);
    // The HTTP library answers several ranges of a streamed file with a wrong total length;
    // without the Range line the whole file is the answer, as the protocol allows.
    if (head.severalRanges)
        dropHeader(connection.buffer, connection.headLength, "range");
    connection.bodyLimit = m_handlers.bodyLimit(head.method, head.target);
    // A length above the limit is refused before a byte of the body is read.
    if (head.contentLength > connection.bodyLimit)
        return refuse(connection, 413);
    if (head.contentLength > 0 && size_t(head.contentLength) <= kSmallBody && !head.expectsContinue) {
        connection.phase = Connection::Phase::Body;
        connection.wanted = connection.headLength + size_t(head.contentLength);
        if (connection.buffer.size() < connection.wanted)
            return;
    }
    const bool bodyToCome = head.chunked || head.expectsContinue
        || (head.contentLength > 0 && connection.buffer.size() < connection.headLength + size_t(head.contentLength));
    if (bodyToCome && m_handlers.trusted) {
        connection.untrusted = !m_handlers.trusted([&head](const std::string& name) {
            auto found = head.fields.find(name);
            return found == head.fields.end() ? std::string() : found->second;
        });
    }
    dispatch(connection);
}

void HttpGate::refuse(Connection& connection, int status)
{
    m_handlers.log(connection.address, connection.method, connection.target.substr(0, connection.target.find('?')), status);
    // Before the handshake is done nothing can be said in HTTP.
    if (connection.phase == Connection::Phase::Handshake)
        return close(connection);
    auto [type, body] = m_handlers.refusalPage(status, connection.target);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The connection is drained in clear: its session has nothing more to say.
    (void)!sendTo(connection.fd, connection.tls.get(), answer.data(), answer.size()); // a refusal is small: what the socket does not take at once goes
    if (connection.tls)
        connection.tls->close();
    connection.tls.reset();
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Connection::Phase::Drain;
    connection.deadline = Clock::now() + kDrainTime;
}

void HttpGate::dispatch(Connection& connection)
{
    auto job = std::make_unique<Job>(Job { connection.fd, std::move(connection.tls), connection.address, std::move(connection.buffer),
        connection.headLength, connection.bodyLimit, connection.untrusted });
    connection.fd = -1; // the worker has it now; it comes back through handBack()
    {
        MutexLock guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    // Workers of both pools wait here: one woken for the other's job would take nothing.
    m_jobReady.notify_all();
}

void HttpGate::close(Connection& connection)
{
    // Makes a second call harmless, so the counters go down once per accepted socket.
    if (connection.fd < 0)
        return;
    ::close(connection.fd);
    connection.fd = -1;
    --m_open;
    // Addresses without connections are erased, so the map does not grow with every client ever
    // seen.
    if (--m_perAddress[connection.address] == 0)
        m_perAddress.erase(connection.address);
}

void HttpGate::work(bool untrusted)
{
    const size_t poolSize = untrusted ? std::min(m_limits.untrustedWorkers, m_limits.workers - 1)
                                      : m_limits.workers - std::min(m_limits.untrustedWorkers, m_limits.workers - 1);
    // One address gets at most half the pool, so a few slow uploads cannot take them all.
    auto takeable = [&]() REQUIRES(m_lock) {
        return std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& job) REQUIRES(m_lock) {
            return job->untrusted == untrusted && m_busy[untrusted][job->address] < std::max<size_t>(1, poolSize / 2);
        });
    };
    auto noneLeft = [&]() REQUIRES(m_lock) { return std::none_of(m_jobs.begin(), m_jobs.end(), [&](const auto& job) { return job->untrusted == untrusted; }); };
    for (;;) {
        std::unique_ptr<Job> job;
        {
            MutexLock guard(m_lock);
            guard.wait(m_jobReady, [&]() REQUIRES(m_lock) { return (m_stopping && noneLeft()) || takeable() != m_jobs.end(); });
            auto next = takeable();
            if (next == m_jobs.end())
                return;
            job = std::move(*next);
            m_jobs.erase(next);
            ++m_busy[untrusted][job->address];
        }
        GateStream stream(job->fd, job->tls.get(), std::move(job->buffer), job->headLength, job->bodyLimit, m_limits);
        t_running = &stream;
        m_handlers.serve(stream);
        t_running = nullptr;
        // The drain reads in clear what the client still sends.
        if (job->tls)
            job->tls->close();
        job->tls.reset();
        ::shutdown(job->fd, SHUT_WR);
        handBack(job->fd, std::move(job->address), job->untrusted);
    }
}

void HttpGate::handBack(int fd, std::string address, bool untrusted)
{
    {
        MutexLock guard(m_lock);
        if (--m_busy[untrusted][address] == 0)
            m_busy[untrusted].erase(address);
        m_handedBack.emplace_back(fd, std::move(address));
    }
    m_jobReady.notify_all();
    (void)!::write(m_wake[1], "b", 1); // a full pipe has woken the loop already
}
