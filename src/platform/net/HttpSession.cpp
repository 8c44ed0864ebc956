#include "platform/net/HttpSession.h"

#include "platform/base/SharedLibrary.h"
#include "platform/net/HttpExchange.h"
#include "platform/shell/ProcessPaths.h"

#include <cstdlib>

namespace {

// Opened once, at the first request, and kept for the life of the process: the one in
// PICTAPOST_NET_LIBRARY when set, else the program's own (the build's or the installed one).
Result<const HttpLibraryEntry*> loadHttpLibrary()
{
    const char* chosen = std::getenv("PICTAPOST_NET_LIBRARY");
    Result<void*> entry = openLibraryEntry(
        chosen && *chosen ? std::string(chosen) : ownFilePath(PICTAPOST_NET_LIBRARY_PATH, InstalledFolder::PrivateLibraries).string(), kHttpLibrarySymbol);
    if (!entry)
        return Error { "no request can be made: the network library " + entry.error() };
    using EntryFunction = const HttpLibraryEntry* (*)();
    const HttpLibraryEntry* library = reinterpret_cast<EntryFunction>(entry.value())();
    if (!library || library->version != kHttpLibraryVersion)
        return Error { "no request can be made: the network library is of another build" };
    return library;
}

const Result<const HttpLibraryEntry*>& httpLibrary()
{
    static const Result<const HttpLibraryEntry*> loaded = loadHttpLibrary();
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
