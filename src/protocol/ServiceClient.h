#pragma once

// The transport as the service operations use it: connect with the identity headers, one
// request, the answer kept as text. After a request the client is closed again, so every
// further request needs a new connect().

#include "protocol/DeviceIdentity.h"
#include "protocol/HttpClient.h"

#include <string_view>

struct UploadRecord;

class ServiceClient : public HttpClient {
public:
    explicit ServiceClient(const DeviceIdentity& identity = DeviceIdentity::process());
    // The identity is kept by reference: a temporary would not outlive the client.
    explicit ServiceClient(DeviceIdentity&&) = delete;

    // A failed open is not reported here: the request that follows gives HTTPERROR_NOTOPENED.
    void connect(HWND owner, HWND notify, const WString& host, uint16_t port);

    HttpError authLogin(const WString& site, const WString& userId, const WString& password);
    // Also opens the call-back address in the browser when the answer says "ok" (any case)
    // and holds one; the result is the request's alone, and browserFailure() says why the
    // browser was not opened (an address that is not http or https, no browser to start).
    HttpError oauthLogin(const WString& site);
    const std::string& browserFailure() const { return m_browserFailure; }
    HttpError loginCheck(const WString& site);
    HttpError siteList(const WString& version);
    // Type "B" (any case) asks for blogs, anything else for albums.
    HttpError albumList(const WString& site, const WString& type);
    HttpError upload(const UploadRecord& record);
    // With a group key the relay answers for that group alone; without one (and on a relay
    // that does not know the parameter) for its newest groups.
    HttpError history(const WString& listSize, const WString& listSizeGb, const WString& groupKey = {});

    // The last answer as text; empty after a failed request.
    const WString& answer() const { return m_answer; }

    // UTF-8 to text, then everything after the last ">" is cut when it is two characters or
    // more (a trailing CR LF); a text without ">" of two characters or more becomes empty.
    static WString decodeAnswer(std::string_view bytes);

private:
    enum class Method { Get, Form, Multipart };
    HttpError send(Method method, const WString& path);

    const DeviceIdentity& m_identity;
    WString m_answer;
    std::string m_browserFailure;
};
