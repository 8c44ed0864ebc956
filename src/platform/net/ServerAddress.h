#pragma once

// Where the relay server is: the host text of the settings, optionally "https://" in front
// (TLS with certificate verification) and ":port" behind.

#include "platform/base/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ServerAddress {
    std::string host;
    uint16_t port = 80;
    bool tls = false;

    // "http://host:port" or "https://host:port", the base of every request URL.
    std::string origin() const;
};

// An explicit ":port" wins; otherwise 443 for "https://", else defaultPort. An empty host,
// a port that is not a number from 1 to 65535, or a host with a path, user part or space is
// an error.
Result<ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort);
