// The network library: HTTP exchanges on libcurl, opened by HttpSession at the first request.

#include "platform/net/HttpExchange.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h> // the verify result codes only

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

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

// A chain that failed reports OpenSSL's verify result. libcurl checks the host name itself
// once the chain has verified, and before it records the chain's result: a name that does not
// match leaves its initial value of 1 (or X509_V_OK).
std::string certificateProblem(CURLcode code, long verifyResult, const std::string& extraCaFile, const std::string& detail)
{
    if (code == CURLE_SSL_CACERT_BADFILE)
        return "the CA file " + extraCaFile + " could not be read";
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return {};
    switch (verifyResult) {
    case X509_V_OK:
    case 1:
        return "the server's certificate is for another host name";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "the server's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "the server's certificate is not valid yet";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "the server's certificate is from an unknown issuer";
    case X509_V_ERR_CERT_REVOKED:
        return "the server's certificate is revoked";
    default:
        return "the server's certificate did not verify (" + detail + ")";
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

// One exchange on a fresh easy handle inside its own multi handle, both destroyed with it.
class CurlExchange final : public HttpExchange {
public:
    static Result<std::unique_ptr<HttpExchange>> open(const std::string& url, HttpRequest request);
    ~CurlExchange() override;

    HttpOutcome perform(std::chrono::milliseconds limit, std::chrono::milliseconds step,
        const std::function<void()>& betweenSteps) override;
    void abort() override;

private:
    explicit CurlExchange(HttpRequest request);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    bool requestWentOut() const;
    bool connected() const;

    static constexpr size_t kSmallestFill = 64 * 1024;
    static constexpr size_t kLargestFill = 512 * 1024;

    HttpRequest m_request;
    // How much of libcurl's upload buffer the last read could fill, and how many steps of
    // perform() went by since; perform()'s thread only.
    size_t m_fill = 0;
    int m_stepsSinceFill = 0;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    curl_slist* m_headerList = nullptr;
    std::atomic<bool> m_aborted { false };
    bool m_tooLarge = false;
    // When the last byte of the request went out; perform()'s thread only.
    std::optional<std::chrono::steady_clock::time_point> m_requestSentAt;
    std::string m_answer;
    // libcurl's own words for the last failure (CURLOPT_ERRORBUFFER).
    char m_errorText[256] = {};
};

} // namespace

CurlExchange::CurlExchange(HttpRequest request)
    : m_request(std::move(request))
{
}

CurlExchange::~CurlExchange()
{
    if (m_multi && m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headerList);
}

Result<std::unique_ptr<HttpExchange>> CurlExchange::open(const std::string& url, HttpRequest request)
{
    initialiseCurlOnce();
    std::unique_ptr<CurlExchange> session(new CurlExchange(std::move(request)));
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

    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, r.server.tls ? "https" : "http") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    if (r.server.tls) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        // The bundle file is replaced; the system's store stays in use through libcurl's CA
        // folder (/etc/ssl/certs), which OpenSSL searches as well.
        if (!r.extraCaFile.empty())
            ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, r.extraCaFile.c_str()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, session->m_errorText) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onWrite) == CURLE_OK;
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
            ok = ok && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlExchange::onRead) == CURLE_OK;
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
    return std::unique_ptr<HttpExchange>(std::move(session));
}

size_t CurlExchange::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* session = static_cast<CurlExchange*>(self);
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

size_t CurlExchange::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<CurlExchange*>(self);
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

HttpOutcome CurlExchange::perform(std::chrono::milliseconds limit, std::chrono::milliseconds step,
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
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        outcome.certificateProblem = certificateProblem(code, verifyResult, m_request.extraCaFile, m_errorText);
    }
    if (m_tooLarge)
        m_answer.clear();
    outcome.answer = std::move(m_answer);
    return outcome;
}

// The request line and headers go out with the first send; a body has gone when libcurl
// counts all of its bytes as sent.
bool CurlExchange::requestWentOut() const
{
    if (!connected())
        return false;
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK)
        return false;
    const int64_t bodySize = m_request.readBody ? m_request.streamedSize : m_request.method == HttpMethod::Post ? int64_t(m_request.body.size()) : 0;
    return uploaded >= bodySize;
}

bool CurlExchange::connected() const
{
    curl_off_t connectedAt = 0;
    return curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connectedAt) == CURLE_OK && connectedAt > 0;
}

void CurlExchange::abort()
{
    m_aborted.store(true);
    curl_multi_wakeup(m_multi);
}

extern "C" __attribute__((visibility("default"))) const HttpLibraryEntry* pictapostHttpLibrary()
{
    static constexpr HttpLibraryEntry kEntry { kHttpLibraryVersion, &CurlExchange::open };
    return &kEntry;
}
