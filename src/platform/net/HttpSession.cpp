#include "platform/net/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isConnectFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return true;
    default:
        return false;
    }
}

// Answers that came from a peer which does not speak HTTP, or not within its limits. libcurl
// gives "out of memory" for a header line longer than it takes (100 KB).
bool isNotHttp(CURLcode code)
{
    switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}

// libcurl drops a custom header whose value is blank; "Name;" is its way to send "Name:".
std::string headerToSend(const std::string& line)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find_first_not_of(" \t", colon + 1) != std::string::npos)
        return line;
    return line.substr(0, colon) + ";";
}

} // namespace

HttpSession::HttpSession(HttpRequest request)
    : m_request(std::move(request))
{
}

HttpSession::~HttpSession()
{
    if (m_multi && m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
}

Result<std::unique_ptr<HttpSession>> HttpSession::create(HttpRequest request)
{
    initialiseCurlOnce();
    std::unique_ptr<HttpSession> session(new HttpSession(std::move(request)));
    HttpRequest& r = session->m_request;
    session->m_easy = curl_easy_init();
    session->m_multi = curl_multi_init();
    if (!session->m_easy || !session->m_multi)
        return Error { "cannot create a libcurl handle" };
    CURL* easy = session->m_easy;

    curl_slist* headers = nullptr;
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers, line.c_str());
        if (grown)
            headers = grown;
        return grown != nullptr;
    };
    // Our body is framed by its known size; waiting for 100-continue only costs a round trip.
    // libcurl's own Accept goes too: a request carries the Accept line its caller gives, if any.
    bool headersOk = addHeader("Expect:") && addHeader("Accept:");
    for (const std::string& line : r.headers)
        headersOk = headersOk && addHeader(headerToSend(line));
    session->m_headerList = headers;
    if (!headersOk)
        return Error { "cannot build the request headers" };

    std::string url = r.server.origin() + r.target;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, r.server.tls ? "https" : "http") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSession::onWrite) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, session.get()) == CURLE_OK;
    if (r.stallLimit.count() > 0) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(r.stallLimit.count())) == CURLE_OK;
    }
    if (!r.userAgent.empty())
        ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, r.userAgent.c_str()) == CURLE_OK;
    if (r.method == HttpMethod::Post) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
        if (r.readBody) {
            ok = ok && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpSession::onRead) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_READDATA, session.get()) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, long(kLargestFill)) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.streamedSize)) == CURLE_OK;
        } else {
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size())) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data()) == CURLE_OK;
        }
    }
    if (!ok)
        return Error { "libcurl refused an option" };
    if (curl_multi_add_handle(session->m_multi, easy) != CURLM_OK)
        return Error { "cannot add the transfer to its multi handle" };
    return session;
}

size_t HttpSession::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* session = static_cast<HttpSession*>(self);
    if (session->m_aborted.load())
        return CURL_READFUNC_ABORT;
    // A fill that went out within one step (the socket took it whole) lets the next one be
    // twice as large: fewer, larger sends, and fewer progress wake-ups, on a fast link. One
    // that had to wait for room starts over at the smallest, so on a slow link the count
    // handed over still moves in small steps.
    session->m_fill = session->m_stepsSinceFill <= 1 ? std::clamp(session->m_fill * 2, kSmallestFill, kLargestFill) : kSmallestFill;
    session->m_stepsSinceFill = 0;
    size_t written = session->m_request.readBody(buffer, std::min(size * count, session->m_fill));
    // Zero before the announced size means the body broke off: libcurl must not wait for more.
    return written == 0 ? CURL_READFUNC_ABORT : written;
}

size_t HttpSession::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<HttpSession*>(self);
    size_t bytes = size * count;
    if (session->m_aborted.load())
        return 0;
    if (session->m_answer.size() + bytes > session->m_request.answerLimit) {
        session->m_tooLarge = true;
        return 0;
    }
    session->m_answer.append(data, bytes);
    return bytes;
}

HttpOutcome HttpSession::perform(std::chrono::milliseconds limit, std::chrono::milliseconds step,
    const std::function<void()>& betweenSteps)
{
    using Clock = std::chrono::steady_clock;
    HttpOutcome outcome;
    const auto start = Clock::now();
    auto lastStep = start;
    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (m_aborted.load()) {
            outcome.failure = HttpFailure::Aborted;
            break;
        }
        int running = 0;
        ++m_stepsSinceFill;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            outcome.failure = HttpFailure::Transfer;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                finished = true;
            }
        }
        if (finished)
            break;
        const auto now = Clock::now();
        if (limit.count() > 0 && now - start >= limit) {
            outcome.failure = HttpFailure::TimedOut;
            break;
        }
        if (!m_requestSentAt && requestWentOut())
            m_requestSentAt = now;
        if (m_requestSentAt && m_request.answerDeadline.count() > 0 && now - *m_requestSentAt >= m_request.answerDeadline) {
            outcome.failure = HttpFailure::AnswerLate;
            break;
        }
        if (betweenSteps && now - lastStep >= step) {
            betweenSteps();
            lastStep = now;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(step);
        if (limit.count() > 0)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - now) + std::chrono::milliseconds(1));
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(std::max<int64_t>(wait.count(), 1)), nullptr);
    }

    outcome.requestSent = m_requestSentAt.has_value() || requestWentOut();
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    outcome.headersReceived = status != 0;
    curl_off_t length = -1;
    if (curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        outcome.contentLength = length;
    if (outcome.failure == HttpFailure::None && code != CURLE_OK) {
        if (m_tooLarge)
            outcome.failure = HttpFailure::AnswerTooLarge;
        else if (m_aborted.load() || code == CURLE_ABORTED_BY_CALLBACK)
            outcome.failure = HttpFailure::Aborted;
        else if (code == CURLE_OPERATION_TIMEDOUT)
            outcome.failure = HttpFailure::Stalled;
        else if (code == CURLE_GOT_NOTHING)
            outcome.failure = HttpFailure::NoAnswer;
        else if (isNotHttp(code))
            outcome.failure = HttpFailure::NotHttp;
        else
            outcome.failure = isConnectFailure(code) ? HttpFailure::Connect : HttpFailure::Transfer;
        outcome.detail = curl_easy_strerror(code);
    }
    if (m_tooLarge)
        m_answer.clear();
    outcome.answer = std::move(m_answer);
    return outcome;
}

// The request line and headers go out with the first send; a body has gone when libcurl
// counts all of its bytes as sent.
bool HttpSession::requestWentOut() const
{
    if (!connected())
        return false;
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK)
        return false;
    const int64_t bodySize = m_request.readBody ? m_request.streamedSize : m_request.method == HttpMethod::Post ? int64_t(m_request.body.size()) : 0;
    return uploaded >= bodySize;
}

bool HttpSession::connected() const
{
    curl_off_t connectedAt = 0;
    return curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connectedAt) == CURLE_OK && connectedAt > 0;
}

void HttpSession::abort()
{
    m_aborted.store(true);
    curl_multi_wakeup(m_multi);
}
