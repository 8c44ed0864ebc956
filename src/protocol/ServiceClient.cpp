/*
 * Turns operations on the relay into single HTTP requests over the inherited transport. An
 * operation queues its parameters with addField() and passes a method and path to send(), which
 * runs the request, keeps the decoded body in m_answer and closes the connection. connect() has to
 * come before every operation, because it opens the connection again and sets the identity
 * headers. The returned HttpError tells how the request went, while the relay's own verdict has to
 * be read from answer().
 */
#include "protocol/ServiceClient.h"

#include "data/UploadRecord.h"
#include "platform/base/Debug.h"
#include "platform/shell/Browser.h"
#include "protocol/StatusAnswer.h"

namespace {
constexpr uint32_t kConnectTimeoutMs = 60000;

// The value of `name` in the address's query, as it stands there.
WString queryValue(const WString& address, std::u16string_view name)
{
    const std::u16string_view text = address.view();
    size_t query = text.find(u'?');
    if (query == std::u16string_view::npos)
        return {};
    // The fragment is looked for from the "?" on, so "p?a=1&ticket=T#x" leaves "a=1&ticket=T" to
    // be split at each "&".
    size_t end = text.find(u'#', query);
    std::u16string_view rest = text.substr(query + 1, end == std::u16string_view::npos ? std::u16string_view::npos : end - query - 1);
    while (!rest.empty()) {
        size_t amp = rest.find(u'&');
        std::u16string_view pair = rest.substr(0, amp);
        // The name must be followed directly by "=", so "ticket" does not match "tickets=1". The
        // size test comes first and keeps pair[name.size()] inside the pair. The first match wins,
        // case counts, and "ticket=" gives an empty value.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == u'=')
            return WString(pair.substr(name.size() + 1));
        // Without a further "&" the rest becomes empty, which ends the loop.
        rest = amp == std::u16string_view::npos ? std::u16string_view() : rest.substr(amp + 1);
    }
    return {};
}

} // namespace

ServiceClient::ServiceClient(const DeviceIdentity& identity)
    : m_identity(identity)
{
}

void ServiceClient::connect(HWND owner, HWND notify, const WString& host, uint16_t port)
{
    (void)open(owner, notify, host, port, m_identity.userAgent(), true, kConnectTimeoutMs); // unopened, the request fails with NOTOPENED
    m_answer = {};
    setHeaders(m_identity.headerBlock());
}

WString ServiceClient::decodeAnswer(std::string_view bytes)
{
    WString text = WString::fromUtf8(bytes);
    size_t last = text.rfind(u'>');
    if (last == WString::npos)
        return text.length() >= 2 ? WString() : text;
    // "<a/>" with CR LF has 6 characters and its last ">" at 3, so 6 - 3 - 1 = 2 characters follow
    // and are cut. With a lone LF the count is 1 and the text stays whole.
    if (text.length() - last - 1 >= 2)
        return text.substr(0, last + 1);
    return text;
}

HttpError ServiceClient::send(Method method, const WString& path)
{
    std::string bytes;
    HttpError error = method == Method::Get ? get(path, bytes)
        : method == Method::Form            ? postForm(path, bytes)
                                            : postMultipart(path, bytes);
    // Emptied before the error is looked at, so a failed request cannot leave the text of an
    // earlier one behind.
    m_answer = {};
    if (error == HTTPERROR_NONE)
        m_answer = decodeAnswer(bytes);
    close();
    return error;
}

HttpError ServiceClient::authLogin(const WString& site, const WString& userId, const WString& password)
{
    addField(u"site", site);
    addField(u"userId", userId);
    addField(u"password", password);
    return send(Method::Form, u"/ppst/v1/auth/login");
}

HttpError ServiceClient::oauthLogin(const WString& site)
{
    addField(u"site", site);
    // Both are reset before the request, so a failure cannot leave the ticket or the browser error
    // of an earlier login.
    m_browserFailure.clear();
    m_loginTicket = {};
    HttpError error = send(Method::Get, u"/ppst/v1/oauth/login");
    if (m_answer.empty())
        return error;
    StatusAnswer reader;
    if (reader.parseSource(m_answer, XmlSource::Text) == 1 && reader.status.equalsNoCase(u"ok") && !reader.callBackUrl.empty()) {
        m_loginTicket = queryValue(reader.callBackUrl, u"ticket");
        // A browser that does not open leaves the HttpError untouched, so the caller has to look
        // at browserFailure() as well.
        if (Status opened = openInBrowser(reader.callBackUrl.toUtf8()); !opened) {
            m_browserFailure = opened.error();
            debugPrint(u"<Pictapost> browser not opened : %s\r\n", WString::fromUtf8(opened.error()));
        }
    }
    return error;
}

HttpError ServiceClient::loginCheck(const WString& site)
{
    addField(u"site", site);
    return send(Method::Get, u"/ppst/v1/auth/logincheck");
}

HttpError ServiceClient::siteList(const WString& version)
{
    addField(u"siteVer", version);
    return send(Method::Get, u"/ppst/v1/sites");
}

HttpError ServiceClient::albumList(const WString& site, const WString& type)
{
    addField(u"site", site);
    addField(u"type", type);
    // The type chooses the path and is also sent as a field in both cases.
    return send(Method::Get, type.equalsNoCase(u"B") ? u"/ppst/v1/blogs" : u"/ppst/v1/albums");
}

HttpError ServiceClient::upload(const UploadRecord& record)
{
    addField(u"site", record.site);
    addField(u"blogId", record.blogId);
    addField(u"albumId", record.albumId);
    addField(u"albumName", record.albumName);
    addField(u"photo", record.photo, true);
    addField(u"video", record.video, true);
    addField(u"title", record.title);
    addField(u"content", record.content);
    addField(u"tags", record.tags);
    addField(u"groupKey", record.groupKey);
    addField(u"groupCnt", record.groupCnt);
    addField(u"groupItemNum", record.groupItemNum);
    addField(u"type", record.type);
    addField(u"isDraft", record.isDraft);
    addField(u"privacy", record.privacy);
    return send(Method::Multipart, u"/ppst/v1/upload");
}

HttpError ServiceClient::history(const WString& listSize, const WString& listSizeGb, const WString& groupKey)
{
    addField(u"listSize", listSize);
    addField(u"listSizeGb", listSizeGb);
    addField(u"groupKey", groupKey);
    return send(Method::Get, u"/ppst/v1/history");
}
