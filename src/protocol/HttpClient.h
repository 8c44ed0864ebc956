#pragma once

// The only way the system talks to the relay server: one request at a time, each following
// the cycle open, add parameters, one request, close. Every request ends closed, whatever
// its result. Progress goes out as WM_UPLOAD_NOTIFY to the notify window and then the
// listener window (posted, never waited for; a window that is both gets one); failures come
// back as HttpError.
//
// GET and form POST with threaded send are limited in time (60 s); while the caller waits,
// size and paint messages of its thread are handled, user input is dropped and everything
// else (notifications, timers, WM_QUIT) stays queued for after the request.
// The multipart POST streams its body in chunks of at most 2048 bytes with UN_BYTES_SENT
// after each (a count the window has not read yet takes the newer one in its place) and has
// no time limit of its own; its answer, like every answer, must be complete kAnswerDeadline
// after the request went out whole. close() may come from any thread: it ends a transfer
// in progress at once, even against a server that has stopped reading. An answer above
// kAnswerLimit fails the request (HTTPERROR_SENDREQUEST, or HTTPERROR_SENDREQUEST_DISCONNECT
// for an upload) instead of filling memory.

#include "platform/base/WString.h"
#include "platform/net/ServerAddress.h"
#include "platform/win/Message.h"
#include "protocol/HttpError.h"
#include "protocol/MultipartBody.h"
#include "protocol/TransportFailure.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

class HttpSession;
struct HttpOutcome;

class HttpClient {
public:
    static constexpr std::chrono::milliseconds kSendLimit { 60000 };
    static constexpr size_t kChunkSize = 2048;
    // Far above any real answer (2,000 sites with their icons take some 20 MB); an answer
    // is held three times over while it is decoded and read, within what a command may use.
    static constexpr size_t kAnswerLimit = 32 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kAnswerDeadline { 60000 };

    HttpClient() = default;
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // `host` may be "https://host" (TLS, verified against the system's store and the CA file
    // of PICTAPOST_CA_FILE or the setting "ca_file") and may end in ":port", which wins over
    // `port`. Empty caption or text keep the default connect-error texts.
    HttpError open(HWND owner, HWND notify, const WString& host, uint16_t port, const WString& agent, bool threadedSend,
        uint32_t connectTimeoutMs, const WString& errorCaption = {}, const WString& errorText = {});
    void setListener(HWND listener) { m_listener.store(listener); }
    // Extra header lines, each ending in CR LF.
    void setHeaders(const WString& headerBlock);
    // An empty value is not added at all.
    void addField(const WString& name, const WString& value, bool isFile = false);

    HttpError get(const WString& path, std::string& answer);
    HttpError postForm(const WString& path, std::string& answer);
    HttpError postMultipart(const WString& path, std::string& answer);

    // Any thread, any time.
    void close();

    int32_t contentLength() const { return m_contentLength.load(); }
    // Why the last open() or request failed; None after a success.
    TransportFailure lastFailure() const { return m_failure.load(); }
    // Why the relay's certificate was refused in the last request; empty when it was not.
    std::string certificateProblem() const;
    // The last failure in the user's words (transportFailureText), the refused certificate's
    // reason included; empty after a success.
    WString failureText() const;
    // Body bytes of the last upload that went out, also when it broke off.
    uint64_t bytesSent() const { return m_bytesSent.load(); }
    bool isOpen() const;

    // Tests shorten these; the product keeps the defaults.
    void setSendLimit(std::chrono::milliseconds limit) { m_sendLimit = limit; }
    void setAnswerLimit(size_t bytes) { m_answerLimit = bytes; }
    void setStallLimit(std::chrono::seconds limit) { m_stallLimit = limit; }
    void setAnswerDeadline(std::chrono::milliseconds limit) { m_answerDeadline = limit; }

private:
    enum class Kind { Get, Form, Multipart };
    HttpError request(Kind kind, const WString& path, std::string& answer);
    std::function<size_t(char*, size_t)> bodyReader(StreamedBody& body, uint64_t& sent);
    size_t readPiece(StreamedBody& body, uint64_t& sent, char* buffer, size_t capacity);
    HttpError fail(HttpError error, TransportFailure why);
    TransportFailure failureOf(const HttpOutcome& outcome) const;
    // On the thread that runs the requests, which alone uses the posters.
    void notify(WPARAM code, LPARAM value);
    static void report(WindowPoster& poster, HWND window, WPARAM code, LPARAM value);
    // Registers the session so that close() can abort it; false when closed meanwhile.
    bool attach(HttpSession* session);
    void detach();

    std::atomic<HWND> m_owner { kNoWindow };
    std::atomic<HWND> m_notify { kNoWindow };
    std::atomic<HWND> m_listener { kNoWindow };
    WindowPoster m_notifyPoster;
    WindowPoster m_listenerPoster;
    std::atomic<int32_t> m_contentLength { 0 };
    std::atomic<uint64_t> m_bytesSent { 0 };
    std::atomic<TransportFailure> m_failure { TransportFailure::None };
    // The body reader ran out before the announced size; the requests' thread only.
    bool m_bodyRanShort = false;
    bool m_threadedSend = true;
    std::chrono::milliseconds m_sendLimit = kSendLimit;
    size_t m_answerLimit = kAnswerLimit;
    // An upload whose answer never comes fails after this long without a byte moving.
    std::chrono::seconds m_stallLimit { 60 };
    std::chrono::milliseconds m_answerDeadline = kAnswerDeadline;

    mutable std::mutex m_lock;
    // Changed under m_lock; read without it before every chunk of an upload.
    std::atomic<bool> m_open { false };
    // Guarded by m_lock: close() may come from another thread.
    ServerAddress m_server;
    std::string m_extraCaFile;
    std::string m_certificateProblem;
    std::string m_agent;
    WString m_headerBlock;
    MultipartBody m_fields;
    HttpSession* m_active = nullptr;
};
