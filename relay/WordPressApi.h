#pragma once

// One blog's REST API as one user, over the destinations' HTTP client: each call one
// exchange, reached as "?rest_route=" under the blog's address (so a blog without pretty
// permalinks works too), authenticated with the user's application password as HTTP Basic.
// What the blog said when it refused (its JSON "code" and "message", or the status when the
// refusal is not WordPress's own, as a 413 from its web server) becomes the error's message;
// an answer that is not WordPress's is a BadAnswer.

#include "relay/DestinationHttp.h"

#include <nlohmann/json.hpp>

#include <string>

class WordPressApi {
public:
    WordPressApi(const DestinationHttp& http, std::string user, std::string password);

    // `route` is "/wp/v2/...", `query` the encoded parameters after it ("a=1&b=2"), `body`
    // sent as JSON. The answer's JSON when the blog took the request.
    DestinationResult<nlohmann::json> get(const std::string& route, const std::string& query = "") const;
    DestinationResult<nlohmann::json> post(const std::string& route, const nlohmann::json& body, const std::string& query = "") const;
    DestinationResult<nlohmann::json> remove(const std::string& route, const std::string& query = "") const;
    // The file's bytes as the body, streamed as they arrive, with its type and the name the
    // blog stores it under.
    DestinationResult<nlohmann::json> upload(const std::string& route, const std::string& query, const IncomingFile& file,
        const std::string& contentType, const std::string& fileName) const;

    // What a blog's answer holds, read without trusting its shape: a member of an object (null
    // when there is none), a number (0 unless it is one), a text ("" unless it is one).
    static const nlohmann::json& member(const nlohmann::json& object, const char* key);
    static int64_t number(const nlohmann::json& object, const char* key);
    static std::string text(const nlohmann::json& object, const char* key);

private:
    DestinationResult<nlohmann::json> exchange(DestinationRequest request, const std::string& route, const std::string& query) const;

    const DestinationHttp& m_http;
    std::string m_user;
    std::string m_password;
};
