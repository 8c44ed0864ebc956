/*
 * Turns the server text of the settings into host, port and TLS flag, and those back into the base
 * of a URL. Parsing takes the scheme off first, then splits host from port, and returns an address
 * only once both have passed their checks. Brackets around an IPv6 host are dropped while parsing
 * and put back by origin().
 */
#include "platform/net/ServerAddress.h"

#include <charconv>

std::string ServerAddress::origin() const
{
    std::string bracketed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return (tls ? "https://" : "http://") + bracketed + ":" + std::to_string(port);
}

Result<ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort)
{
    ServerAddress address;
    address.port = defaultPort;
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    if (text.starts_with(kHttps)) {
        address.tls = true;
        address.port = 443;
        text.remove_prefix(kHttps.size());
    } else if (text.starts_with(kHttp)) {
        text.remove_prefix(kHttp.size());
    }

    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return Error { "unclosed bracket in server address" };
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return Error { "unexpected text after the server host" };
            port = rest.substr(1);
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // The last colon splits, so "::1" without brackets gives host ":" and port "1", and is
        // refused below for the colon left in the host.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }

    if (host.empty())
        return Error { "the server host is empty" };
    for (char c : host) {
        if (c == '/' || c == '@' || c == '?' || c == '#' || c == ' ' || static_cast<unsigned char>(c) < 0x20)
            return Error { "the server host holds a character that is not allowed" };
    }
    if (!text.starts_with('[') && host.find(':') != std::string_view::npos)
        return Error { "the server host holds a second ':'" };

    // The second test catches a bare colon: "relay:" leaves the port text empty, which is an error
    // and does not select the default port.
    if (!port.empty() || text.ends_with(':')) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return Error { "the server port is not a number from 1 to 65535" };
        address.port = static_cast<uint16_t>(value);
    }
    address.host = std::string(host);
    return address;
}
