#pragma once

// What HttpSession and the network library (the shared library that holds libcurl) share.
// Both are built together, so C++ types cross between them; the version tells a library of
// another build apart.

#include "platform/net/HttpSession.h"

// One exchange inside the network library; HttpSession's contract is its own.
class HttpExchange {
public:
    virtual ~HttpExchange() = default;
    virtual HttpOutcome perform(std::chrono::milliseconds limit, std::chrono::milliseconds step,
        const std::function<void()>& betweenSteps) = 0;
    virtual void abort() = 0;
};

struct HttpLibraryEntry {
    int version;
    // `url` is the request's whole address: the server's origin and the target.
    Result<std::unique_ptr<HttpExchange>> (*open)(const std::string& url, HttpRequest request);
};

inline constexpr int kHttpLibraryVersion = 1;
// The one symbol the library exports: extern "C" const HttpLibraryEntry* pictapostHttpLibrary().
inline constexpr char kHttpLibrarySymbol[] = "pictapostHttpLibrary";
