#pragma once

// The relay's front door. One thread accepts connections and reads each request's head
// (and a small body) itself, so a client that sends slowly or stops half-way holds only its
// socket, and only until its deadline; no worker waits for it. A whole head goes to a fixed
// pool of workers, at most half of them for one address, which run it through the HTTP
// library's request handling over a stream that replays what was read and bounds the rest
// of the body by its limit and a minimum rate. A request whose body is still to come from a
// client the handlers do not trust goes to a small pool of its own, so that slow strangers
// can only ever wait for each other. One request per connection (answers say
// "Connection: close"); after the answer the connection goes back to the gate thread, which
// reads and drops what the client still sends for a moment, so that the answer is not lost
// to a reset.
//
// When every connection is taken, a new client is let in by closing one that has not yet
// sent its whole request (or is being drained), the oldest of the address that holds the
// most; and while more than half are taken, new connections have less time for their head.
//
// Given a TLS context, the gate also does each connection's handshake, without blocking and
// within the head's deadline, so a client that stalls in it holds only its socket too; the
// worker's stream then reads and writes through the connection's session. A handshake that
// fails (an alert, bytes that are not TLS) ends the connection without an answer. The program
// must ignore SIGPIPE: a session writes to its socket without MSG_NOSIGNAL.

#include "platform/base/Mutex.h"
#include "platform/base/Result.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Stream;
}
class TlsContext;

struct GateLimits {
    std::chrono::milliseconds headDeadline { 20000 }; // the head, and a small body, in full
    size_t maxHeadBytes = 16 * 1024;
    size_t maxHeaderLines = 100;
    // Below what the HTTP library's select() can watch, with room for the relay's own files.
    size_t maxConnections = 512;
    size_t maxConnectionsPerAddress = 128;
    size_t workers = 32;
    // Of the workers, those for the bodies of untrusted clients (see Handlers::trusted).
    size_t untrustedWorkers = 4;
    std::chrono::milliseconds pressedHeadDeadline { 5000 }; // while over half the connections are taken
    std::chrono::milliseconds bodyIdle { 30000 };
    std::chrono::milliseconds bodyGrace { 30000 };
    int64_t minBodyBytesPerSecond = 4096; // the average a body keeps up after its grace time
};

class HttpGate {
public:
    struct Handlers {
        // The largest body the request (method, target) may carry.
        std::function<int64_t(const std::string& method, const std::string& target)> bodyLimit;
        // Content type and text of a refusal the gate answers itself (408, 413, 431, ...).
        std::function<std::pair<std::string, std::string>(int status, const std::string& target)> refusalPage;
        // Whether a client whose request body is still to come may wait on the main workers;
        // `field` gives a header's value by its name in lower case. Runs on the gate thread.
        std::function<bool(const std::function<std::string(const std::string& field)>& field)> trusted;
        // Runs one request read from the stream and writes its answer there.
        std::function<void(httplib::Stream&)> serve;
        std::function<void(const std::string& address, const std::string& method, const std::string& target, int status)> log;
    };

    // Without `tls` the gate speaks plain HTTP; with it, only HTTPS. `tls` outlives the gate.
    static Result<std::unique_ptr<HttpGate>> bind(const std::string& host, int port, GateLimits limits, Handlers handlers,
        const TlsContext* tls = nullptr);
    ~HttpGate();

    int port() const { return m_port; }
    // Serves until stop(); false when the listening socket failed.
    bool run();
    // From any thread.
    void stop();

    // On a worker, about the request it runs: 408 or 413 once its body was cut off for
    // coming too slowly or growing past its limit, else 0.
    static int cutStatus();
    // On a worker: ends the request's connection at once, without an answer.
    static void cutConnection();

private:
    struct Connection;
    struct Job;

    HttpGate(int listener, int port, GateLimits limits, Handlers handlers, const TlsContext* tls);
    void accept();
    void readFrom(Connection& connection);
    void readSome(Connection& connection);
    bool headTooLarge(const std::string& head) const;
    void examineHead(Connection& connection);
    void refuse(Connection& connection, int status);
    void dispatch(Connection& connection);
    void close(Connection& connection);
    // Closes a connection the gate still reads or drains; false when there is none.
    bool makeRoom();
    void work(bool untrusted);
    void handBack(int fd, std::string address, bool untrusted);

    int m_listener;
    int m_port;
    int m_wake[2] = { -1, -1 };
    GateLimits m_limits;
    Handlers m_handlers;
    const TlsContext* m_tls;

    // The gate thread's own: connections it reads, and open connections per address.
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::map<std::string, size_t> m_perAddress;
    size_t m_open = 0;

    Mutex m_lock;
    std::condition_variable m_jobReady;
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::deque<std::unique_ptr<Job>> m_jobs GUARDED_BY(m_lock);
    std::map<std::string, size_t> m_busy[2] GUARDED_BY(m_lock); // workers per address in each pool
    std::vector<std::pair<int, std::string>> m_handedBack GUARDED_BY(m_lock);
    std::vector<std::thread> m_workers;
};
