/*
 * Turns the relay's argument list into one checked RelayOptions, or an error text that names the
 * flag at fault. Defaults go in first, then a single pass over the arguments overwrites them
 * through small helpers that check a value and store it. Rules that involve several options, and
 * defaults derived from other options, wait until the pass is over, so flags may come in any
 * order. The first problem ends parsing, and the half-filled options are dropped with it.
 */
#include "relay/RelayOptions.h"

#include <algorithm>

#include "platform/base/Paths.h"
#include "platform/shell/ProcessPaths.h"

#include <arpa/inet.h>
#include <charconv>

namespace {

// The whole text has to be the number: from_chars stops at the first character that does not fit,
// so "80x" leaves end short of the text and is refused. Empty text, a leading space or "+", and a
// value too large for int64_t are refused too. Both bounds are allowed values.
Result<int64_t> number(const std::string& flag, const std::string& text, int64_t lowest, int64_t highest)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return Error { flag + " needs a number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not \"" + text + "\"" };
    return value;
}

// The cast to T is unchecked, so the caller's bounds must fit the target's type. On an error the
// target keeps its earlier value.
template<typename T>
Status setNumber(const std::string& flag, const std::string& text, int64_t lowest, int64_t highest, T& target)
{
    auto value = number(flag, text, lowest, highest);
    if (!value)
        return Error { value.error() };
    target = T(*value);
    return {};
}

// Accepts a tenth of a second up to ten minutes; zero is refused, so it cannot serve to switch a
// deadline off.
Status setMilliseconds(const std::string& flag, const std::string& text, std::chrono::milliseconds& target)
{
    auto value = number(flag, text, 100, 600000);
    if (!value)
        return Error { value.error() };
    target = std::chrono::milliseconds(*value);
    return {};
}

Status parseListen(const std::string& text, RelayOptions& options)
{
    // The last colon splits, because an IPv6 host has colons of its own: "[::1]:8780" gives host
    // "[::1]", brackets kept, and port 8780.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return Error { "--listen needs HOST:PORT, not \"" + text + "\"" };
    options.host = text.substr(0, colon);
    // An empty port, as in "localhost:", fails in number(). Port 0 is allowed.
    return setNumber("--listen", text.substr(colon + 1), 0, 65535, options.port);
}

// An http or https address of a host, with an optional port and nothing after it; it goes
// into the call-back address that handsets open.
Status parsePublicUrl(std::string text, RelayOptions& options)
{
    while (text.ends_with('/'))
        text.pop_back();
    // Length of the scheme prefix, and 0 for anything else, which is refused. The match is
    // case-sensitive, and secureCookies() relies on the lower-case form.
    size_t scheme = text.starts_with("http://") ? 7 : text.starts_with("https://") ? 8 : 0;
    bool plain = scheme > 0 && text.size() > scheme && text.size() <= 255
        && std::all_of(text.begin() + long(scheme), text.end(), [](unsigned char c) {
               // With "/", "?", "#" and "@" outside this set, a path, query or user name cannot
               // get through. The unsigned char parameter matters: isalnum is undefined for
               // negative values.
               return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           });
    if (!plain)
        return Error { "--public-url needs http://HOST[:PORT] or https://HOST[:PORT], not \"" + text + "\"" };
    options.publicUrl = text;
    return {};
}

// Only this machine reaches an address of 127.0.0.0/8 or ::1; of names, only "localhost"
// is taken as one (any other could resolve elsewhere).
bool isLoopback(std::string host)
{
    if (host == "localhost")
        return true;
    // inet_pton takes an IPv6 address only without brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr v4 {};
    in6_addr v6 {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

bool RelayOptions::secureCookies() const
{
    return servesTls() || publicUrl.starts_with("https://");
}

Result<RelayOptions> RelayOptions::parse(const std::vector<std::string>& arguments)
{
    RelayOptions options;
    options.dataFolder = paths::xdgDataHome() / "pictapost-relay";
    options.sitesFile = ownFilePath(PICTAPOST_RELAY_SAMPLE_SITES, InstalledFolder::RelaySample).string();

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--insecure-plain-http") {
            options.insecurePlainHttp = true;
            continue;
        }
        // A command word must come after the options: with "account" at index 2, exactly 6
        // arguments are required, so a flag after USER gives the usage error. A folder named
        // "account" still works as a value, since the flag before it consumes it.
        if (flag == "account") {
            if (arguments.size() != i + 4 || arguments[i + 1] != "add")
                return Error { "usage: pictapost-relay [--data DIR] account add SITE USER" };
            options.addAccount = true;
            options.accountSite = arguments[i + 2];
            options.accountUser = arguments[i + 3];
            break;
        }
        if (flag == "migrate-from") {
            if (arguments.size() != i + 2)
                return Error { "usage: pictapost-relay --database URL [--files DIR] migrate-from DATA_FOLDER" };
            options.migrateFrom = arguments[i + 1];
            break;
        }
        if (i + 1 >= arguments.size())
            return Error { "unknown option or missing value: " + flag };
        // Steps past the value, so the loop never reads it as a flag.
        const std::string& value = arguments[++i];
        // Stays a success in branches that merely assign; the check after the chain catches what
        // the helpers report.
        Status status;
        if (flag == "--listen") {
            status = parseListen(value, options);
        } else if (flag == "--public-url") {
            status = parsePublicUrl(value, options);
        } else if (flag == "--gallery") {
            if (value != "on" && value != "off")
                return Error { "--gallery needs on or off, not \"" + value + "\"" };
            options.gallery = value == "on";
        } else if (flag == "--data") {
            options.dataFolder = value;
        } else if (flag == "--sites") {
            options.sitesFile = value;
        } else if (flag == "--max-body") {
            status = setNumber(flag, value, 1024, int64_t(1) << 40, options.maxBodyBytes);
        } else if (flag == "--empty-identity") {
            if (value != "local" && value != "refuse")
                return Error { "--empty-identity needs local or refuse, not \"" + value + "\"" };
            options.emptyIdentity = value == "local" ? EmptyIdentity::LocalOnly : EmptyIdentity::Refused;
        } else if (flag == "--delay") {
            status = setNumber(flag, value, 0, 600000, options.faults.delayMilliseconds);
        } else if (flag == "--cut-upload-after") {
            // Zero is a real setting here, cutting at the first bytes; the default of -1 means
            // off.
            status = setNumber(flag, value, 0, int64_t(1) << 40, options.faults.cutUploadAfter);
        } else if (flag == "--fail-upload") {
            // Upload requests are counted from 1, so the default 0 matches none of them.
            status = setNumber(flag, value, 1, int64_t(1) << 40, options.faults.failUpload);
        } else if (flag == "--die-after-publish") {
            status = setNumber(flag, value, 1, int64_t(1) << 40, options.faults.dieAfterPublish);
        } else if (flag == "--destination-wait") {
            status = setNumber(flag, value, 1, 3600, options.destinationWaitSeconds);
        } else if (flag == "--head-deadline") {
            status = setMilliseconds(flag, value, options.gateLimits.headDeadline);
        } else if (flag == "--body-idle") {
            status = setMilliseconds(flag, value, options.gateLimits.bodyIdle);
        } else if (flag == "--database") {
            // This message leaves the value out, unlike its neighbours: a database address can
            // contain a password.
            if (!value.starts_with("postgresql://") && !value.starts_with("postgres://"))
                return Error { "--database needs a postgresql:// address" };
            options.databaseUrl = value;
        } else if (flag == "--files") {
            options.filesFolder = value;
        } else if (flag == "--tls-cert") {
            options.tlsCertificate = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--key-file") {
            options.keyFile = value;
        } else if (flag == "--empty-body") {
            options.faults.emptyBodyFor = value;
        } else if (flag == "--not-xml") {
            options.faults.notXmlFor = value;
        } else {
            return Error { "unknown option: " + flag };
        }
        if (!status)
            return Error { status.error() };
    }
    // True when exactly one of the two is given.
    if (options.tlsCertificate.empty() != options.tlsKey.empty())
        return Error { "--tls-cert and --tls-key go together: the certificate and its key" };
    // Plain HTTP carries passwords, sessions and private pictures readable by anyone on the path.
    if (!options.migrateFrom.empty() && options.databaseUrl.empty())
        return Error { "migrate-from copies into the database that --database names" };
    // Checked after the loop, as --tls-cert may follow --listen. Adding an account is exempt.
    if (!options.addAccount && !options.servesTls() && !options.insecurePlainHttp && !isLoopback(options.host))
        return Error { "--listen " + options.host + " reaches beyond this machine over plain HTTP; give --tls-cert and --tls-key, "
                       "or listen on loopback behind a TLS front (see relay/deploy), or say --insecure-plain-http" };
    // Derived only now, so that it follows --data wherever that stood: "--data /srv/relay" gives
    // "/srv/relay/credentials.key".
    if (options.keyFile.empty())
        options.keyFile = options.dataFolder / "credentials.key";
    if (options.filesFolder.empty())
        options.filesFolder = options.dataFolder;
    return options;
}
