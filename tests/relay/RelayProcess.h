#pragma once

// Runs the real pictapost-relay as a child on 127.0.0.1 with a port the system picks,
// and the HTTP client pieces the tests speak to it with (the handset's own wire forms).

#include "data/TempFolder.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Runs pictapost-relay to its end with `arguments`, `input` on its standard input; gives its
// exit code (-1 when it did not start or was killed).
int runRelay(std::vector<std::string> arguments, const std::string& input = {});

class RelayProcess {
public:
    // Starts the relay with --listen 127.0.0.1:0 --data `data` and `arguments`; waits for it
    // to listen (over HTTPS when the arguments give a certificate). port() is 0 when it did not
    // start (log() tells why). `program` is another build of the relay, to compare with.
    RelayProcess(const std::filesystem::path& data, std::vector<std::string> arguments = {}, const std::filesystem::path& program = {});
    ~RelayProcess();

    int port() const { return m_port; }
    std::string baseUrl() const { return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port); }
    // As a client's "server_url" names it.
    std::string host() const { return (m_tls ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(m_port); }
    pid_t pid() const { return m_pid; }
    // Ctrl-C, or another stop signal; gives the wait status.
    int interrupt(int signal = SIGINT);
    // SIGKILL, as a crash would end it.
    void kill();
    // Waits for the relay to end after `signal` was sent to it; gives the wait status. One still
    // running a minute later fails the test and is killed.
    int waitForExit(int signal);
    std::string log() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_tls = false;
    int m_stderr = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::string m_log; // guarded by m_lock
};

// One handset talking to the relay: every request carries its identity headers.
class HandsetClient {
public:
    HandsetClient(int port, std::string userNo, std::string imeiNo = "356938035643809");
    // To `origin` ("https://127.0.0.1:PORT"), trusting the certificate authority in `authority`.
    HandsetClient(const std::string& origin, const std::filesystem::path& authority, std::string userNo);

    httplib::Result get(const std::string& path, const httplib::Params& params = {});
    httplib::Result postForm(const std::string& path, const httplib::Params& params);
    // The handset's multipart body (uploadBody) in one piece.
    httplib::Result upload(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileField,
        const std::string& filePath, const std::string& contentType, const std::string& fileBytes);
    // An upload body as it is given (a malformed one too).
    httplib::Result uploadBody(const std::string& body);
    // A phone cut off: the head announces the whole body, the first `sentBytes` of it go out,
    // then the connection closes without waiting for an answer.
    void uploadCutOff(const std::string& body, size_t sentBytes);
    httplib::Headers identity() const;

    httplib::Client& http() { return m_client; }

private:
    httplib::Client m_client;
    int m_port;
    std::string m_userNo;
    std::string m_imeiNo;
};

// The handset's multipart body: text parts in order, then one file part, between kUploadBoundary lines.
std::string uploadBody(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileField,
    const std::string& filePath, const std::string& contentType, const std::string& fileBytes);
inline const std::string kUploadBoundary = "--MULTIPART-FORM-DATA-BOUNDARY--";

// The common fields of one file of a group, with the given position and group key.
std::vector<std::pair<std::string, std::string>> uploadFields(const std::string& site, const std::string& groupKey, int position,
    int count, const std::string& title = "A title");

// Status attribute, error code and error text of an answer envelope ("" when absent);
// status is "(not xml)" when the body does not parse.
struct Envelope {
    std::string status;
    std::string code;
    std::string message;
};
Envelope envelopeOf(const std::string& body);
// The status of an answer's envelope, or "(no answer)" when none came.
std::string envelopeStatus(const httplib::Result& answer);

// The sample catalogue's demo login, as a handset posts it.
inline const httplib::Params kDemoLogin { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } };

// A plain TCP connection to the relay on 127.0.0.1, for what no well-behaved client sends;
// `from` is the loopback address it comes from.
class RawConnection {
public:
    explicit RawConnection(int port, const char* from = "127.0.0.1");
    RawConnection(RawConnection&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RawConnection& operator=(RawConnection&&) = delete;
    ~RawConnection();

    bool connected() const { return m_fd >= 0; }
    // Writes all of `bytes`; false once the relay has closed or reset the connection.
    bool send(const std::string& bytes);
    // Whether the relay has sent something (or closed) within `limit`.
    bool readable(std::chrono::milliseconds limit);
    // What arrives until the relay closes the connection, or until `limit` passes.
    std::string receive(std::chrono::milliseconds limit);
    // Whether the relay ends the connection (closes or resets it) within `limit`; what it
    // sends meanwhile is dropped.
    bool closed(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
};

// The status of an HTTP answer's first line; 0 when there is none.
int statusOf(const std::string& answer);

// A solid picture as PNG bytes.
std::string solidPng(int width, int height, uint8_t red, uint8_t green, uint8_t blue);
