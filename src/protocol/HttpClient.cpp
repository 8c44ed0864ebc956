#include "protocol/HttpClient.h"

#include "data/SettingsStore.h"
#include "data/UploadNotify.h"
#include "platform/base/Debug.h"
#include "platform/net/HttpSession.h"
#include "protocol/ConnectErrorPrompt.h"
#include "protocol/DataLink.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr std::u16string_view kConnectErrorCaption = u"Connect Error";
constexpr std::u16string_view kConnectErrorText = u"Cannot connect. Ensure that your phone is correctly configured, service is available, and that flight mode is turned off before trying again.";
constexpr std::u16string_view kMultipartHeaders = u"Accept: */*\r\nContent-Type: multipart/form-data; boundary=%s\r\n";
constexpr std::u16string_view kFormHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n";

std::vector<std::string> headerLines(const WString& block)
{
    std::vector<std::string> lines;
    std::string text = block.toUtf8();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string extraCaFile()
{
    if (const char* file = std::getenv("PICTAPOST_CA_FILE"); file && *file)
        return file;
    return SettingsStore().readText(u"", kCaFile, u"").toUtf8();
}

} // namespace

HttpClient::~HttpClient()
{
    close();
}

std::string HttpClient::certificateProblem() const
{
    std::lock_guard lock(m_lock);
    return m_certificateProblem;
}

WString HttpClient::failureText() const
{
    return transportFailureText(lastFailure(), {}, certificateProblem());
}

bool HttpClient::isOpen() const
{
    return m_open.load();
}

HttpError HttpClient::open(HWND owner, HWND notify, const WString& host, uint16_t port, const WString& agent,
    bool threadedSend, uint32_t connectTimeoutMs, const WString& errorCaption, const WString& errorText)
{
    m_owner.store(owner);
    m_notify.store(notify);
    m_threadedSend = threadedSend;
    close();
    m_failure.store(TransportFailure::None);

    while (!dataLink().bringUp(std::chrono::milliseconds(connectTimeoutMs))) {
        ConnectErrorPrompt* prompt = connectErrorPrompt();
        WString caption = errorCaption.empty() ? WString(kConnectErrorCaption) : errorCaption;
        WString text = errorText.empty() ? WString(kConnectErrorText) : errorText;
        if (!prompt || !prompt->askRetry(owner, caption, text))
            return fail(HTTPERROR_CHECKCONNECT, TransportFailure::Unreachable);
    }
    // The proxy is libcurl's business: it reads http_proxy, https_proxy and no_proxy itself.
    auto server = parseServerAddress(host.toUtf8(), port);
    if (!server)
        return fail(HTTPERROR_INTERNETCONNECT, TransportFailure::Unreachable);

    std::string caFile = server.value().tls ? extraCaFile() : std::string();
    std::lock_guard lock(m_lock);
    m_server = server.value();
    m_extraCaFile = std::move(caFile);
    m_agent = agent.toUtf8();
    m_headerBlock = {};
    m_open = true;
    return HTTPERROR_NONE;
}

void HttpClient::setHeaders(const WString& headerBlock)
{
    std::lock_guard lock(m_lock);
    m_headerBlock = headerBlock;
}

void HttpClient::addField(const WString& name, const WString& value, bool isFile)
{
    if (value.empty())
        return;
    std::lock_guard lock(m_lock);
    m_fields.add(name, value, isFile);
}

void HttpClient::close()
{
    std::lock_guard lock(m_lock);
    m_open = false;
    m_headerBlock = {};
    m_fields.clear();
    m_contentLength.store(0);
    if (m_active)
        m_active->abort();
}

void HttpClient::notify(WPARAM code, LPARAM value)
{
    HWND notify = m_notify.load();
    HWND listener = m_listener.load();
    report(m_notifyPoster, notify, code, value);
    // A window that is both hears each report once.
    report(m_listenerPoster, listener == notify ? kNoWindow : listener, code, value);
}

// The poster follows the window: the listener may change while an upload runs.
void HttpClient::report(WindowPoster& poster, HWND window, WPARAM code, LPARAM value)
{
    if (!window)
        return;
    if (poster.window() != window)
        poster.setWindow(window);
    // A window that has not read the last byte count yet gets the newer count in its place;
    // the counts of one piece wake it when the piece is complete (see bodyReader).
    if (code == UN_BYTES_SENT)
        poster.postLatest(WM_UPLOAD_NOTIFY, code, value, WindowPoster::Wake::Held);
    else
        poster.post(WM_UPLOAD_NOTIFY, code, value);
}

HttpError HttpClient::fail(HttpError error, TransportFailure why)
{
    m_failure.store(why);
    notify(UN_TRANSPORT_FAILED, 0);
    close();
    return error;
}

bool HttpClient::attach(HttpSession* session)
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return false;
    m_active = session;
    return true;
}

void HttpClient::detach()
{
    std::lock_guard lock(m_lock);
    m_active = nullptr;
}

HttpError HttpClient::get(const WString& path, std::string& answer)
{
    return request(Kind::Get, path, answer);
}

HttpError HttpClient::postForm(const WString& path, std::string& answer)
{
    return request(Kind::Form, path, answer);
}

HttpError HttpClient::postMultipart(const WString& path, std::string& answer)
{
    return request(Kind::Multipart, path, answer);
}

// libcurl asks for up to its upload buffer at a time. The body is read in as few pieces as
// that allows, then reported chunk by chunk of at most kChunkSize; the request is looked up
// before every chunk, so a close stops it within one chunk. The windows are woken once
// the piece is ready to go out, not for every count they take while it is being reported.
std::function<size_t(char*, size_t)> HttpClient::bodyReader(StreamedBody& body, uint64_t& sent)
{
    return [this, &body, &sent](char* buffer, size_t capacity) {
        size_t filled = readPiece(body, sent, buffer, capacity);
        m_bodyRanShort = filled == 0 && !body.finished() && isOpen();
        m_notifyPoster.releaseWake();
        m_listenerPoster.releaseWake();
        return filled;
    };
}

size_t HttpClient::readPiece(StreamedBody& body, uint64_t& sent, char* buffer, size_t capacity)
{
    if (sent == 0) {
        m_contentLength.store(int32_t(std::min<uint64_t>(body.size(), INT32_MAX)));
        notify(UN_TOTAL_SIZE, LPARAM(body.size()));
    }
    size_t filled = 0;
    while (filled < capacity) {
        size_t count = body.read(buffer + filled, capacity - filled);
        if (count == 0)
            break;
        for (size_t reported = 0; reported < count;) {
            if (!isOpen())
                return 0;
            size_t chunk = std::min(kChunkSize, count - reported);
            reported += chunk;
            sent += chunk;
            m_bytesSent.store(sent);
            notify(UN_BYTES_SENT, LPARAM(sent));
        }
        filled += count;
    }
    if (body.finished() && filled > 0)
        notify(UN_BODY_SENT, 0);
    return filled;
}

TransportFailure HttpClient::failureOf(const HttpOutcome& outcome) const
{
    switch (outcome.failure) {
    case HttpFailure::None:
        return TransportFailure::None;
    case HttpFailure::Connect:
        return TransportFailure::Unreachable;
    case HttpFailure::Aborted:
        // libcurl ends a body that ran short through the same abort as a close.
        return m_bodyRanShort ? TransportFailure::BodyChanged : TransportFailure::Stopped;
    case HttpFailure::TimedOut:
    case HttpFailure::AnswerLate:
        return TransportFailure::StoppedAnswering;
    case HttpFailure::Stalled:
        return outcome.requestSent ? TransportFailure::StoppedAnswering : TransportFailure::StoppedReading;
    case HttpFailure::AnswerTooLarge:
        return TransportFailure::AnswerTooLarge;
    case HttpFailure::NoAnswer:
        return TransportFailure::ClosedWithoutAnswer;
    case HttpFailure::NotHttp:
        return TransportFailure::NotHttp;
    case HttpFailure::Transfer:
        break;
    }
    return TransportFailure::ConnectionLost;
}

HttpError HttpClient::request(Kind kind, const WString& path, std::string& answer)
{
    answer.clear();
    HttpRequest description;
    WString headerBlock;
    MultipartBody fields;
    bool open = false;
    {
        std::lock_guard lock(m_lock);
        open = m_open;
        description.server = m_server;
        description.extraCaFile = m_extraCaFile;
        m_certificateProblem.clear();
        description.userAgent = m_agent;
        headerBlock = m_headerBlock;
        fields = m_fields;
    }
    // A client whose open() failed keeps that failure's reason.
    if (!open)
        return fail(HTTPERROR_NOTOPENED, m_failure.load() == TransportFailure::None ? TransportFailure::Unreachable : m_failure.load());
    description.method = kind == Kind::Get ? HttpMethod::Get : HttpMethod::Post;
    description.target = (kind == Kind::Get ? fields.queryString(path) : path).toUtf8();
    description.answerLimit = m_answerLimit;
    description.stallLimit = m_stallLimit;
    description.answerDeadline = m_answerDeadline;

    std::optional<StreamedBody> body;
    uint64_t sent = 0;
    m_bytesSent.store(0);
    m_failure.store(TransportFailure::None);
    m_bodyRanShort = false;
    if (kind == Kind::Form) {
        description.body = fields.formBody();
        headerBlock = WString(kFormHeaders) + headerBlock;
    } else if (kind == Kind::Multipart) {
        notify(UN_REQUEST_OPENED, 0);
        auto built = fields.streamedBody();
        if (!built)
            return fail(HTTPERROR_WRONGARG, TransportFailure::BodyChanged);
        body.emplace(std::move(built.value()));
        headerBlock = WString::format(kMultipartHeaders, MultipartBody::kBoundary) + headerBlock;
        description.streamedSize = int64_t(body->size());
        description.readBody = bodyReader(*body, sent);
    }
    description.headers = headerLines(headerBlock);

    auto created = HttpSession::create(std::move(description));
    if (!created) {
        debugPrint(u"<Pictapost> request not made: %s\r\n", WString::fromUtf8(created.error()));
        return fail(HTTPERROR_OPENREQUEST, TransportFailure::Unreachable);
    }
    std::unique_ptr<HttpSession> session = std::move(created.value());
    if (kind != Kind::Multipart)
        notify(UN_REQUEST_OPENED, 0);
    if (!attach(session.get()))
        return fail(kind == Kind::Multipart ? HTTPERROR_SENDREQUEST_DISCONNECT : HTTPERROR_SENDREQUEST, TransportFailure::Stopped);

    HttpOutcome outcome;
    if (kind != Kind::Multipart && m_threadedSend)
        // The wait keeps the screen painted; a quit (the window closed) ends the request so
        // that the program can end at once.
        outcome = session->perform(m_sendLimit, std::chrono::milliseconds(100), [&session] {
            pumpDuringWait();
            if (isQuitPending())
                session->abort();
        });
    else
        outcome = session->perform();
    detach();
    session.reset();
    const TransportFailure why = failureOf(outcome);
    {
        std::lock_guard lock(m_lock);
        m_certificateProblem = outcome.certificateProblem;
    }

    if (kind == Kind::Multipart) {
        // Nothing went out: the server could not be reached at all.
        if (outcome.failure == HttpFailure::Connect && sent == 0)
            return fail(HTTPERROR_SENDREQUEST, why);
        if (outcome.failure != HttpFailure::None)
            return fail(HTTPERROR_SENDREQUEST_DISCONNECT, why);
        if (outcome.answer.empty())
            return fail(HTTPERROR_SENDREQUEST_DISCONNECT, TransportFailure::EmptyAnswer);
    } else {
        // A stalled or late answer is not all there: unlike one cut short by a close, it fails.
        bool broken = outcome.failure == HttpFailure::TimedOut || outcome.failure == HttpFailure::AnswerTooLarge
            || outcome.failure == HttpFailure::AnswerLate || outcome.failure == HttpFailure::Stalled;
        if (broken || !outcome.headersReceived)
            return fail(HTTPERROR_SENDREQUEST, why == TransportFailure::None ? TransportFailure::NotHttp : why);
        // An answer cut short (closed meanwhile, connection lost) still counts with what came.
        int32_t declared = kind == Kind::Get ? int32_t(std::clamp<int64_t>(outcome.contentLength, 0, INT32_MAX)) : 0;
        m_contentLength.store(declared);
        notify(UN_TOTAL_SIZE, declared);
        if (outcome.answer.empty())
            return fail(HTTPERROR_ETC, why == TransportFailure::None ? TransportFailure::EmptyAnswer : why);
    }
    answer = std::move(outcome.answer);
    notify(UN_ANSWER_RECEIVED, 0);
    close();
    return HTTPERROR_NONE;
}
