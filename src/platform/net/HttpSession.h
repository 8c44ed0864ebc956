#pragma once

// One HTTP exchange on libcurl: a fresh easy handle inside its own multi handle, made for
// one request and destroyed after it (no connection is shared between requests). libcurl and
// what it pulls in live in a shared library of their own, opened at the first request: a
// start of the application loads none of it before its first screen.
//
// perform() drives the transfer on the calling thread with curl_multi_poll, so the thread
// that asked for the request is the only one that ever touches the handles or the socket.
// abort() may be called from any thread: it sets a flag and wakes the poll with
// curl_multi_wakeup, which ends the transfer at once even when the server stalls and the
// socket would block forever. A streamed body is pulled through `readBody` as libcurl
// needs it, so it never has to be held in memory: 64 KiB at a time, growing to 512 KiB
// while the socket takes every piece without a wait. The proxy comes from the environment
// (http_proxy, https_proxy, no_proxy) as libcurl reads it.
//
// TLS (an https server address) is version 1.2 or newer, and the server's certificate must
// verify against the system's store and, when given, an extra CA file; one that does not
// ends the exchange as a Connect failure with `certificateProblem` saying which check failed.
// There is no fallback to plain HTTP.

#include "platform/base/Result.h"
#include "platform/net/ServerAddress.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpExchange;

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    ServerAddress server;
    std::string target = "/"; // path and query, already encoded
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value" lines without CR LF; a blank value is sent blank
    // A POST body either in memory...
    std::string body;
    // ...or streamed: `streamedSize` bytes pulled through readBody(buffer, capacity), which
    // gives the bytes it wrote, 0 to stop early (the transfer then fails).
    int64_t streamedSize = -1;
    std::function<size_t(char* buffer, size_t capacity)> readBody;
    // Answers above this size end the transfer (HttpFailure::AnswerTooLarge).
    size_t answerLimit = 32 * 1024 * 1024;
    // An exchange in which no byte moves either way for this long ends (HttpFailure::Stalled),
    // however long it has run in all; zero for none.
    std::chrono::seconds stallLimit { 60 };
    // The whole answer must have come this long after the request went out whole, however
    // the server paces it (HttpFailure::AnswerLate); zero for none. The time a streamed
    // body takes to go out is not part of it.
    std::chrono::milliseconds answerDeadline { 0 };
    // A PEM file of authorities trusted besides the system's store (a self-hosted relay's CA).
    std::string extraCaFile;
};

enum class HttpFailure {
    None,
    Connect,        // the server could not be reached (name, refused, TLS handshake)
    Transfer,       // the exchange broke off after the connection was made
    Aborted,        // abort() was called
    TimedOut,       // the time limit of perform() ran out
    AnswerTooLarge, // the answer passed answerLimit
    Stalled,        // nothing moved for stallLimit
    AnswerLate,     // the answer was not complete within answerDeadline
    NoAnswer,       // the server closed the connection without a byte of answer
    NotHttp,        // what came back is not an HTTP answer (status line, header lines)
};

struct HttpOutcome {
    HttpFailure failure = HttpFailure::None;
    bool requestSent = false; // the request, with its whole body, went out
    bool headersReceived = false;
    int64_t contentLength = -1; // the answer's declared length, -1 when it declares none
    std::string answer;         // what arrived, also when the exchange broke off
    std::string detail;         // libcurl's message, for diagnostics
    // Why the server's certificate was refused ("the server's certificate has expired"),
    // empty when it was not.
    std::string certificateProblem;
};

class HttpSession {
public:
    [[nodiscard]] static Result<std::unique_ptr<HttpSession>> create(HttpRequest request);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Runs the exchange to its end. `limit` of zero means no limit. `betweenSteps` runs on
    // the calling thread at least every `step` while the transfer is under way.
    HttpOutcome perform(std::chrono::milliseconds limit = {}, std::chrono::milliseconds step = std::chrono::milliseconds(100),
        const std::function<void()>& betweenSteps = {});

    // Any thread; safe before, during and after perform().
    void abort();

private:
    explicit HttpSession(std::unique_ptr<HttpExchange> exchange);

    std::unique_ptr<HttpExchange> m_exchange;
};
