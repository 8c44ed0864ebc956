#pragma once

// The one HTTP client of the destinations' kinds, on libcurl: one blocking exchange per
// call on the calling worker, no connection kept between calls. Bodies go from memory or,
// for received files, streamed from disk through libcurl's read callback as they arrive
// (IncomingFile::readAt), never whole in memory. Every exchange ends within bounded time (connect timeout, a stall limit on the
// transfer, a deadline for the answer once the body is sent), redirects are never followed
// (a 3xx is a failure naming where it pointed), and the password goes as HTTP Basic and never
// into a message.

#include "relay/Destination.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where a destination is: "http://host:port" and the path below it, ending in "/".
struct DestinationUrl {
    std::string origin;
    std::string path;
};

struct DestinationRequest {
    std::string method = "GET";
    std::string target; // an encoded path (with query) under the destination's origin
    std::vector<std::string> headers; // "Name: value"
    // HTTP Basic when user is not empty.
    std::string user;
    std::string password;
    // A body from memory; with bodyFile, the received file follows it and bodyTail ends it.
    std::string body;
    const IncomingFile* bodyFile = nullptr;
    std::string bodyTail;
    size_t answerLimit = 4 * 1024 * 1024;
};

struct DestinationAnswer {
    int status = 0;
    std::string reason; // the status line's text, "Insufficient Storage"
    std::map<std::string, std::string> headers; // names in lower case, the last of each
    std::string body;

    std::string header(const std::string& lowerName) const;
    // "507 Insufficient Storage", for messages.
    std::string statusText() const;
};

struct DestinationLimits {
    std::chrono::seconds connect { 10 };
    // Less than 1 KiB/s moving either way for this long ends the exchange.
    std::chrono::seconds stall { 30 };
    // From the end of the body to the end of the answer.
    std::chrono::seconds answer { 60 };
};

class DestinationHttp {
public:
    // A "url" attribute: http or https, a host, no user part, query or fragment.
    static Result<DestinationUrl> parseUrl(const std::string& text);

    // One path segment percent-encoded (all but unreserved characters), and back; decoding
    // gives nullopt for a broken escape.
    static std::string encodeSegment(std::string_view text);
    static std::optional<std::string> decodeSegment(std::string_view text);

    DestinationHttp(DestinationUrl url, DestinationLimits limits) : m_url(std::move(url)), m_limits(limits) {}
    const DestinationUrl& url() const { return m_url; }

    // An answer of any status but 3xx; Unreachable when the destination could not be reached
    // or did not answer in time, BadAnswer for a redirect or what is not HTTP, Failed when the
    // received file broke off while it was being sent.
    DestinationResult<DestinationAnswer> send(const DestinationRequest& request) const;

private:
    DestinationUrl m_url;
    DestinationLimits m_limits;
};
