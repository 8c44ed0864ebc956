/*
 * Carries out single HTTP exchanges with a destination through libcurl and sorts each outcome into
 * an answer or a DestinationError. send() builds a fresh handle and ties it to an Exchange on its
 * stack, through which the callbacks supply the body, collect headers and content, and watch the
 * deadline. When writeAnswer or progress stops a transfer it leaves a flag there, which send()
 * reads before libcurl's own code. The URL helpers work apart from this: parseUrl splits an
 * address into origin and path, and the segment functions percent-encode and decode text.
 */
#include "relay/DestinationHttp.h"

#include "platform/base/Files.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes per second, either way, below which an exchange counts as stalled.
constexpr long kLowestSpeed = 1024;

void initialiseCurlOnce()
{
    static std::once_flag once;
    // Workers may send at the same moment; call_once lets one of them initialise libcurl while the
    // others wait for it to finish.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    // Gives an empty string both for a part the URL lacks and for a failed lookup. libcurl
    // allocates the text, so it is copied and then released with curl_free.
    std::string part(CURLUPart which) const
    {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text)
            return {};
        std::string value = text;
        curl_free(text);
        return value;
    }
};

// The state of one exchange, seen by libcurl's callbacks.
struct Exchange {
    // A reference, not a copy: the request must live until the transfer has ended.
    const DestinationRequest& request;
    UniqueFd file;
    size_t offset = 0; // into the body in memory
    DestinationAnswer answer;
    bool tooLarge = false;
    bool late = false;
    std::chrono::seconds answerLimit;
    std::optional<Clock::time_point> bodySent;
};

size_t readBody(char* buffer, size_t size, size_t count, void* data)
{
    auto* exchange = static_cast<Exchange*>(data);
    size_t capacity = size * count;
    // An open file takes precedence over the body in memory.
    if (exchange->file.get() >= 0) {
        ssize_t got;
        do
            got = ::read(exchange->file.get(), buffer, capacity);
        while (got < 0 && errno == EINTR);
        // Returning 0 would tell libcurl that the body is complete, so a read error has to abort
        // the transfer instead.
        return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
    }
    // Once the offset reaches the body's size this is 0, which ends the body.
    size_t part = std::min(capacity, exchange->request.body.size() - exchange->offset);
    std::memcpy(buffer, exchange->request.body.data() + exchange->offset, part);
    exchange->offset += part;
    return part;
}

size_t writeAnswer(char* data, size_t size, size_t count, void* self)
{
    auto* exchange = static_cast<Exchange*>(self);
    size_t bytes = size * count;
    // Checked before appending, so the stored body never exceeds the request's limit. Returning 0
    // for a non-empty piece makes libcurl stop with a write error, and the flag tells send() the
    // real cause.
    if (exchange->answer.body.size() + bytes > exchange->request.answerLimit) {
        exchange->tooLarge = true;
        return 0;
    }
    exchange->answer.body.append(data, bytes);
    return bytes;
}

std::string trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
}

size_t readHeader(char* data, size_t size, size_t count, void* self)
{
    auto* exchange = static_cast<Exchange*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line (after "100 Continue"): the headers start over.
        exchange->answer.headers.clear();
        // The reason is what follows the second space: in "HTTP/1.1 404 Not Found" the spaces are
        // at 8 and 12, which leaves "Not Found". A status line without a reason gives an empty
        // string.
        size_t space = line.find(' ');
        size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
        exchange->answer.reason = second == std::string_view::npos ? std::string() : trimmed(line.substr(second + 1));
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        // Header names are case-insensitive in HTTP; storing them in lower case lets header() find
        // them by a plain lookup. A repeated header replaces the earlier value.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        exchange->answer.headers[name] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

// The answer's deadline runs from the moment the whole body has gone out.
int progress(void* self, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto* exchange = static_cast<Exchange*>(self);
    const auto now = Clock::now();
    if (!exchange->bodySent && uploaded >= uploadTotal)
        exchange->bodySent = now;
    if (exchange->bodySent && now - *exchange->bodySent > exchange->answerLimit) {
        // The non-zero return makes libcurl abort with a general callback error, so this flag is
        // what identifies the missed deadline.
        exchange->late = true;
        return 1;
    }
    return 0;
}

// Separates failures to reach the host or keep the connection from the remaining codes, which
// send() reports as BadAnswer.
bool isUnreachable(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

Result<DestinationUrl> DestinationHttp::parseUrl(const std::string& text)
{
    CurlUrl url;
    // With flags 0 libcurl guesses no scheme, so text without one is refused here.
    if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return Error { "not a URL: \"" + text + "\"" };
    std::string scheme = url.part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return Error { "the destination's url must start with http:// or https://" };
    if (url.part(CURLUPART_HOST).empty() || !url.part(CURLUPART_USER).empty() || !url.part(CURLUPART_QUERY).empty()
        || !url.part(CURLUPART_FRAGMENT).empty())
        return Error { "the destination's url needs a host and no user, query or fragment: \"" + text + "\"" };
    std::string port = url.part(CURLUPART_PORT);
    DestinationUrl result;
    // The port appears in the origin only when the text spelled it out; no default is filled in.
    result.origin = scheme + "://" + url.part(CURLUPART_HOST) + (port.empty() ? "" : ":" + port);
    result.path = url.part(CURLUPART_PATH);
    // The path always ends in a slash: "/dav" becomes "/dav/", and "/dav/" stays as it is.
    if (result.path.empty() || result.path.back() != '/')
        result.path += '/';
    return result;
}

std::string DestinationHttp::encodeSegment(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    // The unsigned type keeps bytes above 127 positive, so both halves are valid indexes into the
    // digits. A slash, 0x2F, is not kept but becomes "%2F", so it cannot split the segment.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::optional<std::string> DestinationHttp::decodeSegment(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must exist: in "a%41" the sign is at 1 and 1 + 2 is below the size 4, so it
        // decodes to "aA", while "a%4" is refused. Checking the digits first also keeps stoi from
        // throwing.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        decoded += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        // Skips the two digits; the loop's own increment passes the percent sign.
        i += 2;
    }
    return decoded;
}

std::string DestinationAnswer::header(const std::string& lowerName) const
{
    // The lookup is exact, so the name must be given in lower case.
    auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

std::string DestinationAnswer::statusText() const
{
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

DestinationResult<DestinationAnswer> DestinationHttp::send(const DestinationRequest& request) const
{
    initialiseCurlOnce();
    auto failed = [](std::string message) { return DestinationError { DestinationProblem::Failed, std::move(message) }; };
    // libcurl keeps pointers to this object, so it has to outlive the transfer. The values follow
    // the order of the fields in Exchange.
    Exchange exchange { request, UniqueFd(), 0, {}, false, false, m_limits.answer, std::nullopt };
    int64_t bodySize = int64_t(request.body.size());
    if (!request.bodyFile.empty()) {
        auto opened = openRegularFile(request.bodyFile);
        if (!opened)
            return failed("The received file cannot be read: " + opened.error());
        exchange.file = std::move(opened->fd);
        // The size found on opening is announced as the body's length and replaces that of the
        // body in memory.
        bodySize = int64_t(opened->size);
    }
    // A named file counts as a body even when it is empty.
    const bool hasBody = !request.bodyFile.empty() || !request.body.empty();

    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    if (!easy)
        return failed("cannot create a libcurl handle");
    for (const std::string& line : request.headers) {
        // The line is copied into the list. On failure the old list is left as it was and its
        // owner still frees it.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return failed("cannot build the request headers");
        (void)headers.release(); // the old list is the head of the grown one
        headers.reset(grown);
    }
    CURL* handle = easy.get();
    const std::string url = m_url.origin + request.target;
    // Each option is set only if those before it succeeded, so one refusal is enough to return
    // before anything is sent.
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are not followed, so login and body go to the configured origin alone; a 3xx
    // status becomes an error below.
    ok = ok && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(std::chrono::milliseconds(m_limits.connect).count())) == CURLE_OK;
    // Together with the next option: a transfer slower than kLowestSpeed for the whole stall
    // period ends as CURLE_OPERATION_TIMEDOUT.
    ok = ok && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, long(kLowestSpeed)) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(m_limits.stall.count())) == CURLE_OK;
    // libcurl calls the progress function only when this is 0; without it the answer's deadline
    // would not be watched.
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeAnswer) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &readHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
    if (!request.user.empty()) {
        // With Basic as the only scheme allowed, libcurl sends the login with the first request
        // and does not wait for a 401.
        ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC)) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_USERNAME, request.user.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_PASSWORD, request.password.c_str()) == CURLE_OK;
    }
    if (request.method == "PUT") {
        // Set for an empty body too, so that a PUT of nothing still announces a length of 0.
        ok = ok && curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodySize)) == CURLE_OK;
    } else if (hasBody) {
        // No post fields are set, so libcurl asks readBody for the content; the size on the next
        // line lets it send a length.
        ok = ok && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize)) == CURLE_OK;
    } else if (request.method == "HEAD") {
        // Tells libcurl to expect no content, since the answer to HEAD has headers only.
        ok = ok && curl_easy_setopt(handle, CURLOPT_NOBODY, 1L) == CURLE_OK;
    }
    if (hasBody || request.method == "PUT") {
        ok = ok && curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readBody) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_READDATA, &exchange) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024) == CURLE_OK;
    }
    // Other methods borrow a transfer and replace just its name: PROPFIND with a body runs as a
    // POST, MKCOL without one as a GET. A POST without a body is named here as well, since it
    // would otherwise go out as a GET.
    if (request.method != "GET" && request.method != "HEAD" && request.method != "PUT" && !(request.method == "POST" && hasBody))
        ok = ok && curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    if (!ok)
        return failed("libcurl refused an option");

    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    exchange.answer.status = int(status);
    const std::string where = m_url.origin;
    // The flags come before the code, because libcurl reports both cases merely as a callback that
    // stopped the transfer.
    if (exchange.late)
        return DestinationError { DestinationProblem::Unreachable,
            where + " did not answer within " + std::to_string(m_limits.answer.count()) + " s" };
    if (exchange.tooLarge)
        return DestinationError { DestinationProblem::BadAnswer, where + " answered more than the relay reads" };
    // Covers the connect timeout and the stall limit; the answer's own deadline was handled above.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return DestinationError { DestinationProblem::Unreachable, where + " did not answer in time (" + curl_easy_strerror(code) + ")" };
    if (code != CURLE_OK) {
        if (isUnreachable(code))
            return DestinationError { DestinationProblem::Unreachable, where + " could not be reached: " + curl_easy_strerror(code) };
        return DestinationError { DestinationProblem::BadAnswer, where + " did not answer in HTTP: " + curl_easy_strerror(code) };
    }
    if (status >= 300 && status < 400) {
        std::string location = exchange.answer.header("location");
        return DestinationError { DestinationProblem::BadAnswer, where + " answered " + exchange.answer.statusText()
                + (location.empty() ? "" : " towards " + location) + "; the relay follows no redirect" };
    }
    // Statuses such as 404 or 500 also arrive here as answers, so callers must look at the status
    // themselves.
    return std::move(exchange.answer);
}
