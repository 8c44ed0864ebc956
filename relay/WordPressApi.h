#pragma once

// One blog's REST API as one user: each call is one HTTP exchange on libcurl, authenticated
// with the user's application password (basic authentication), never following a redirect.
// Limits: 10 s to connect, an exchange in which nothing moves for 60 s ends, answers above
// 8 MiB are refused; a file's body is streamed from disk, never held whole. What the blog
// said when it refused (its JSON "code" and "message") becomes the error's message; the
// password never appears in one.

#include "relay/Destination.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

class WordPressApi {
public:
    WordPressApi(std::string address, std::string user, std::string password);

    // `route` is "/wp/v2/...", `query` the encoded parameters after it ("a=1&b=2"), `body`
    // sent as JSON unless null. The answer's JSON when the blog took the request.
    DestinationResult<nlohmann::json> get(const std::string& route, const std::string& query = "") const;
    DestinationResult<nlohmann::json> post(const std::string& route, const nlohmann::json& body, const std::string& query = "") const;
    // The file's bytes as the body, with its type and the name the blog stores it under.
    DestinationResult<nlohmann::json> upload(const std::string& route, const std::string& query,
        const std::filesystem::path& file, const std::string& contentType, const std::string& fileName) const;

    // A text as one encoded query value.
    static std::string encode(const std::string& text);

private:
    struct Body;
    DestinationResult<nlohmann::json> exchange(const std::string& route, const std::string& query, const Body& body) const;

    std::string m_address;
    std::string m_user;
    std::string m_password;
};
