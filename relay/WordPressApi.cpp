#include "relay/WordPressApi.h"

#include "platform/base/Files.h"

#include <curl/curl.h>

#include <memory>
#include <unistd.h>

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kStallSeconds = 60;
constexpr size_t kAnswerLimit = 8 * 1024 * 1024;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Answer {
    std::string body;
    bool tooLarge = false;
};

size_t takeAnswer(char* data, size_t size, size_t count, void* context)
{
    auto* answer = static_cast<Answer*>(context);
    if (answer->body.size() + size * count > kAnswerLimit) {
        answer->tooLarge = true;
        return 0;
    }
    answer->body.append(data, size * count);
    return size * count;
}

size_t readFileBody(char* buffer, size_t size, size_t count, void* context)
{
    const ssize_t got = ::read(static_cast<OpenedFile*>(context)->fd.get(), buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

DestinationError failure(DestinationProblem problem, std::string message) { return { problem, std::move(message) }; }

// What the blog said, from its JSON error ("code", "message"), or the bare status.
DestinationError refusal(long status, const nlohmann::json& answer)
{
    std::string said;
    if (answer.is_object() && answer.contains("code")) {
        said = answer.value("message", std::string()) + " (" + answer.value("code", std::string()) + ")";
    } else if (status == 413) {
        said = "the file is larger than the blog takes (413)";
    } else {
        said = "it answered HTTP " + std::to_string(status);
    }
    std::string message = "WordPress said: " + said;
    if (status == 401)
        return failure(DestinationProblem::WrongLogin, message);
    return failure(DestinationProblem::Refused, message);
}

} // namespace

struct WordPressApi::Body {
    std::string json;                  // empty for none
    const std::filesystem::path* file = nullptr;
    std::string contentType;
    std::string fileName;
};

WordPressApi::WordPressApi(std::string address, std::string user, std::string password)
    : m_address(std::move(address)), m_user(std::move(user)), m_password(std::move(password))
{
}

std::string WordPressApi::encode(const std::string& text)
{
    std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(nullptr, text.data(), int(text.size())), curl_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

DestinationResult<nlohmann::json> WordPressApi::get(const std::string& route, const std::string& query) const
{
    return exchange(route, query, Body {});
}

DestinationResult<nlohmann::json> WordPressApi::post(const std::string& route, const nlohmann::json& body, const std::string& query) const
{
    return exchange(route, query, Body { body.dump(), nullptr, "application/json", {} });
}

DestinationResult<nlohmann::json> WordPressApi::upload(const std::string& route, const std::string& query,
    const std::filesystem::path& file, const std::string& contentType, const std::string& fileName) const
{
    return exchange(route, query, Body { {}, &file, contentType, fileName });
}

DestinationResult<nlohmann::json> WordPressApi::exchange(const std::string& route, const std::string& query, const Body& body) const
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failure(DestinationProblem::Failed, "the relay could not make an HTTP request");
    const std::string url = m_address + "?rest_route=" + encode(route) + (query.empty() ? "" : "&" + query);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "pictapost-relay");

    Answer answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, takeAnswer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    auto addHeader = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
    addHeader("Accept: application/json");
    OpenedFile opened;
    if (body.file) {
        Result<OpenedFile> file = openRegularFile(*body.file);
        if (!file)
            return failure(DestinationProblem::Failed, "the relay could not read the received file: " + file.error());
        opened = std::move(file).value();
        addHeader("Content-Type: " + body.contentType);
        addHeader("Content-Disposition: attachment; filename=\"" + body.fileName + "\"");
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(opened.size));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, readFileBody);
        curl_easy_setopt(handle, CURLOPT_READDATA, &opened);
    } else if (!body.json.empty()) {
        addHeader("Content-Type: " + body.contentType);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.json.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.json.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (answer.tooLarge)
        return failure(DestinationProblem::BadAnswer, "the blog's answer was too large to be WordPress's");
    if (code != CURLE_OK && status == 0)
        return failure(DestinationProblem::Unreachable, "the blog could not be reached: " + std::string(curl_easy_strerror(code)));
    if (code != CURLE_OK && status < 300)
        return failure(DestinationProblem::Unreachable, "the blog broke off the exchange: " + std::string(curl_easy_strerror(code)));
    if (status >= 300 && status < 400) {
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        return failure(DestinationProblem::BadAnswer,
            "the blog sent the relay elsewhere (" + std::string(location ? location : "no address") + ")");
    }
    nlohmann::json parsed = nlohmann::json::parse(answer.body, nullptr, false);
    if (status < 200 || status >= 300)
        return refusal(status, parsed);
    if (parsed.is_discarded())
        return failure(DestinationProblem::BadAnswer, "the blog's answer is not WordPress's REST API (HTTP " + std::to_string(status) + ")");
    return parsed;
}
