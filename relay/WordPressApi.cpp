#include "relay/WordPressApi.h"

namespace {

DestinationError refusal(const DestinationAnswer& answer, const nlohmann::json& said)
{
    const DestinationProblem byStatus = answer.status == 401 ? DestinationProblem::WrongLogin : DestinationProblem::Refused;
    if (!WordPressApi::text(said, "code").empty())
        return { byStatus, "WordPress said: " + WordPressApi::text(said, "message") + " (" + WordPressApi::text(said, "code") + ")" };
    // Not WordPress's own refusal: its web server's (a size limit, an error of its own), or an
    // address that is not the REST API at all.
    if (answer.status == 401 || answer.status == 403 || answer.status == 413 || answer.status >= 500)
        return { byStatus, "The blog's server answered " + answer.statusText() };
    return { DestinationProblem::BadAnswer, "The blog answered " + answer.statusText() + ", not WordPress's REST API" };
}

} // namespace

WordPressApi::WordPressApi(const DestinationHttp& http, std::string user, std::string password)
    : m_http(http), m_user(std::move(user)), m_password(std::move(password))
{
}

const nlohmann::json& WordPressApi::member(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto found = object.find(key);
    return found == object.end() ? none : *found;
}

int64_t WordPressApi::number(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    return value.is_number_integer() ? value.get<int64_t>() : 0;
}

std::string WordPressApi::text(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

DestinationResult<nlohmann::json> WordPressApi::get(const std::string& route, const std::string& query) const
{
    return exchange(DestinationRequest {}, route, query);
}

DestinationResult<nlohmann::json> WordPressApi::post(const std::string& route, const nlohmann::json& body, const std::string& query) const
{
    DestinationRequest request;
    request.method = "POST";
    request.headers = { "Content-Type: application/json" };
    request.body = body.dump();
    return exchange(std::move(request), route, query);
}

DestinationResult<nlohmann::json> WordPressApi::remove(const std::string& route, const std::string& query) const
{
    DestinationRequest request;
    request.method = "DELETE";
    return exchange(std::move(request), route, query);
}

DestinationResult<nlohmann::json> WordPressApi::upload(const std::string& route, const std::string& query, const IncomingFile& file,
    const std::string& contentType, const std::string& fileName) const
{
    // As a form's file: PHP then takes the file only when its part ended, so a body that broke
    // off makes no media item (a raw body's first half would be one).
    static const std::string boundary = "pictapost-media-8d1c4e27b3f5";
    DestinationRequest request;
    request.method = "POST";
    request.headers = { "Content-Type: multipart/form-data; boundary=" + boundary };
    request.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\nContent-Type: " + contentType
        + "\r\n\r\n";
    request.bodyFile = &file;
    request.bodyTail = "\r\n--" + boundary + "--\r\n";
    return exchange(std::move(request), route, query);
}

DestinationResult<nlohmann::json> WordPressApi::exchange(DestinationRequest request, const std::string& route, const std::string& query) const
{
    request.target = m_http.url().path + "?rest_route=" + DestinationHttp::encodeSegment(route) + (query.empty() ? "" : "&" + query);
    request.headers.push_back("Accept: application/json");
    request.user = m_user;
    request.password = m_password;
    DestinationResult<DestinationAnswer> answer = m_http.send(request);
    if (!answer)
        return answer.failure();
    nlohmann::json parsed = nlohmann::json::parse(answer->body, nullptr, false);
    if (answer->status < 200 || answer->status >= 300)
        return refusal(*answer, parsed);
    if (parsed.is_discarded())
        return DestinationError { DestinationProblem::BadAnswer,
            "The blog's answer is not WordPress's REST API (" + answer->statusText() + ")" };
    return parsed;
}
