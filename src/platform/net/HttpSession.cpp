/*
 * Runs an HTTP request through an exchange made by the separately loaded network library. Creation
 * loads the library and opens the exchange, passing on either one's error; performing and aborting
 * then go straight to that exchange.
 */
#include "platform/net/HttpSession.h"

#include "platform/net/HttpExchange.h"
#include "platform/shell/OwnLibrary.h"

namespace {

// Opened at the first request.
const Result<const HttpLibraryEntry*>& httpLibrary()
{
    // Initialised once even when threads race here; a failed load is remembered as well, and every
    // later request gets the same error.
    static const Result<const HttpLibraryEntry*> loaded = openOwnLibrary<HttpLibraryEntry>(
        "PICTAPOST_NET_LIBRARY", PICTAPOST_NET_LIBRARY_PATH, kHttpLibrarySymbol, kHttpLibraryVersion, "no request can be made: the network library");
    return loaded;
}

} // namespace

HttpSession::HttpSession(std::unique_ptr<HttpExchange> exchange) : m_exchange(std::move(exchange)) {}

HttpSession::~HttpSession() = default;

Result<std::unique_ptr<HttpSession>> HttpSession::create(HttpRequest request)
{
    const Result<const HttpLibraryEntry*>& library = httpLibrary();
    if (!library)
        return Error { library.error() };
    // Built before the call below, because the request is moved into it.
    const std::string url = request.server.origin() + request.target;
    Result<std::unique_ptr<HttpExchange>> exchange = library.value()->open(url, std::move(request));
    if (!exchange)
        return Error { exchange.error() };
    return std::unique_ptr<HttpSession>(new HttpSession(std::move(exchange.value())));
}

HttpOutcome HttpSession::perform(std::chrono::milliseconds limit, std::chrono::milliseconds step,
    const std::function<void()>& betweenSteps)
{
    return m_exchange->perform(limit, step, betweenSteps);
}

void HttpSession::abort()
{
    m_exchange->abort();
}
