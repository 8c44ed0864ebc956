/*
 * Runs ServiceClient against a local RawHttpServer and compares what went over the wire with what
 * each method should send. A test gives the server a fixed answer, connects the client to its
 * host, makes one call and then reads the recorded requests. The methods return the result of the
 * transport, so a refusal inside the answer still counts as HTTPERROR_NONE. Each request uses up
 * its connect, and the answer text stays with the client until the next request.
 */
#include "data/UploadRecord.h"
#include "platform/shell/BrowserRecorder.h"
#include "platform/net/RawHttpServer.h"
#include "protocol/ServiceClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The five texts all differ, so a header filled from the wrong one shows up in the comparison.
const DeviceIdentity kIdentity(u"Maker", u"ModelM", u"Rev1.2", u"IMEI99", u"+15550100");

WString hostOf(const RawHttpServer& server) { return WString::fromUtf8(server.host()); }

TEST(ServiceClientTest, EveryRequestCarriesTheIdentityHeadersAndAgent)
{
    RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>"));
    ServiceClient client(kIdentity);
    client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
    ASSERT_EQ(client.siteList(u"3"), HTTPERROR_NONE);
    const auto request = server.requests().at(0);
    // One search for the whole block checks the order of the lines as well as their values, and
    // that nothing stands between them. The third text, "Rev1.2", goes out as the model; "ModelM"
    // does not appear there.
    EXPECT_NE(request.head.find("\r\nuserNo: +15550100\r\nimeiNo: IMEI99\r\nmodel: Rev1.2\r\nnation: US\r\nlanguage: en"), std::string::npos)
        << "the model line carries the revision: " << request.head;
    EXPECT_EQ(request.header("User-Agent"), "Rev1.2");
    EXPECT_EQ(client.answer(), WString(u"<response status=\"ok\"/>"));
}

TEST(ServiceClientTest, UnknownIdentityTextsStillSendTheirHeaderLines)
{
    RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>"));
    const DeviceIdentity unknown; // the client keeps a reference: it must outlive the client
    ServiceClient client(unknown);
    client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
    ASSERT_EQ(client.loginCheck(u"s"), HTTPERROR_NONE);
    const std::string head = server.requests().at(0).head;
    for (const char* name : { "userNo", "imeiNo", "model" }) {
        // Asking for the header's presence first tells a line with an empty value apart from a
        // line that was left out.
        EXPECT_TRUE(server.requests()[0].hasHeader(name)) << name << " must go out with an empty value: " << head;
        EXPECT_EQ(server.requests()[0].header(name), "");
    }
    EXPECT_NE(head.find("\r\nnation: US\r\nlanguage: en"), std::string::npos) << head;
}

TEST(ServiceClientTest, RequestsUseTheirMethodPathAndParameters)
{
    struct Case {
        const char* what;
        // The lambdas capture nothing and get the client as an argument, so one table can serve a
        // new client and server per case.
        std::function<HttpError(ServiceClient&)> send;
        std::string requestLine;
        std::string body;
    };
    // Parameters with an empty value are left out whole, name included: an empty password ends the
    // body after "userId=me". Form encoding turns the space in "p w" into a plus sign. The type
    // passed to albumList also picks the path: "b" asks for blogs, "P" for albums.
    const Case cases[] = {
        { "authLogin", [](ServiceClient& c) { return c.authLogin(u"s1", u"me", u"p w"); }, "POST /ppst/v1/auth/login HTTP/1.1", "site=s1&userId=me&password=p+w" },
        { "authLogin, no password", [](ServiceClient& c) { return c.authLogin(u"s1", u"me", u""); }, "POST /ppst/v1/auth/login HTTP/1.1", "site=s1&userId=me" },
        { "oauthLogin", [](ServiceClient& c) { return c.oauthLogin(u"s1"); }, "GET /ppst/v1/oauth/login?site=s1 HTTP/1.1", "" },
        { "loginCheck", [](ServiceClient& c) { return c.loginCheck(u"s1"); }, "GET /ppst/v1/auth/logincheck?site=s1 HTTP/1.1", "" },
        { "siteList", [](ServiceClient& c) { return c.siteList(u"0"); }, "GET /ppst/v1/sites?siteVer=0 HTTP/1.1", "" },
        { "siteList, no version", [](ServiceClient& c) { return c.siteList(u""); }, "GET /ppst/v1/sites HTTP/1.1", "" },
        { "blogs", [](ServiceClient& c) { return c.albumList(u"s1", u"b"); }, "GET /ppst/v1/blogs?site=s1&type=b HTTP/1.1", "" },
        { "albums", [](ServiceClient& c) { return c.albumList(u"s1", u"P"); }, "GET /ppst/v1/albums?site=s1&type=P HTTP/1.1", "" },
        { "history", [](ServiceClient& c) { return c.history(u"1", u"2"); }, "GET /ppst/v1/history?listSize=1&listSizeGb=2 HTTP/1.1", "" },
        { "history of a group", [](ServiceClient& c) { return c.history(u"1", u"2", u"20260101120000"); },
            "GET /ppst/v1/history?listSize=1&listSizeGb=2&groupKey=20260101120000 HTTP/1.1", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer reports a failure on purpose: send must still return HTTPERROR_NONE, as
        // reading the status is left to the caller.
        RawHttpServer server(RawHttpServer::ok("<response status=\"failure\"/>"));
        ServiceClient client(kIdentity);
        client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
        EXPECT_EQ(c.send(client), HTTPERROR_NONE);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].requestLine(), c.requestLine);
        EXPECT_EQ(server.requests()[0].body, c.body);
    }
}

TEST(ServiceClientTest, UploadOfAPictureLeavesOutEmptyFieldsAndSendsTheFileLast)
{
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    std::filesystem::path photo = std::filesystem::temp_directory_path() / ("pictapost-upload-" + std::to_string(::getpid()) + ".jpg");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the upload reads the file.
    std::ofstream(photo, std::ios::binary) << "jpeg";
    UploadRecord record;
    // Four of the fifteen texts are empty, which leaves the eleven part names expected below. The
    // photo's path is the fifth text here, but its part must come last in the request.
    record.setFields(u"s1", u"", u"", u"", WString::fromUtf8(photo.string()), u"", u"T", u"note", u"a,b",
        u"20260102030405", u"2", u"1", u"P", u"false", u"Public");
    RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>"));
    ServiceClient client(kIdentity);
    client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
    ASSERT_EQ(client.upload(record), HTTPERROR_NONE);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.requestLine(), "POST /ppst/v1/upload HTTP/1.1");
    std::vector<std::string> names;
    const std::string marker = "form-data; name=\"";
    // Each round steps past the marker, takes the name up to the closing quote and searches on
    // from there. Stepping forward is what ends the loop: searching again from the same place
    // would find the same marker.
    for (size_t at = request.body.find(marker); at != std::string::npos; at = request.body.find(marker, at)) {
        at += marker.size();
        names.push_back(request.body.substr(at, request.body.find('"', at) - at));
    }
    const std::vector<std::string> expected = { "site", "title", "content", "tags", "groupKey", "groupCnt", "groupItemNum", "type", "isDraft", "privacy", "photo" };
    EXPECT_EQ(names, expected);
    // The type is image/jpeg although the content is just the word "jpeg", so it cannot come from
    // the file's bytes. The blank line before the content and the line end after it belong to the
    // multipart format.
    EXPECT_NE(request.body.find("Content-Type: image/jpeg\r\n\r\njpeg\r\n"), std::string::npos);
    std::filesystem::remove(photo);
}

TEST(ServiceClientTest, SecondRequestNeedsANewConnect)
{
    RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>"));
    ServiceClient client(kIdentity);
    client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
    EXPECT_EQ(client.loginCheck(u"s"), HTTPERROR_NONE);
    // The first request used up the connection, so this one fails before anything is sent.
    EXPECT_EQ(client.loginCheck(u"s"), HTTPERROR_NOTOPENED);
    EXPECT_TRUE(client.answer().empty()) << "a failed request leaves no answer";
    client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
    EXPECT_EQ(client.loginCheck(u"s"), HTTPERROR_NONE);
    // Three calls were made, but the one without a connect never reached the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ServiceClientTest, AnswerDecodingTrimsAfterTheLastTag)
{
    struct Case {
        std::string bytes;
        WString expected;
    };
    // The cases fix the exact trimming. Two characters after the last tag are cut, but a single
    // one stays, as in "<r/>\n". A longer text without any tag becomes empty, while the single
    // character "x" is kept. The bytes C3 A9 show that the answer is decoded as UTF-8.
    const Case cases[] = {
        { "<r/>\r\n", u"<r/>" },
        { "<r/>\n", u"<r/>\n" },
        { "<r/>", u"<r/>" },
        { "<r/>  trailing junk", u"<r/>" },
        { "plain text error page", u"" },
        { "x", u"x" },
        { "", u"" },
        { "<t>\xc3\xa9</t>\r\n", "<t>é</t>"_w },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceClient::decodeAnswer(c.bytes), c.expected) << c.bytes;
}

TEST(ServiceClientTest, BrowserLoginOpensOnlyAWebCallBackOfAnOkAnswer)
{
    BrowserRecorder browser;
    struct Case {
        std::string answer;
        // No value means that the browser must not be started at all.
        std::optional<std::string> opened;
    };
    // The status is accepted in capitals here, and the &amp; of the XML reaches the browser as a
    // plain ampersand. A file address and a text that a program could take for an option are both
    // refused, and a web address counts only when the status is ok.
    const Case cases[] = {
        { R"(<response status="OK"><call_back_url>https://login.example/a?b=c&amp;d=e</call_back_url></response>)", "https://login.example/a?b=c&d=e" },
        { R"(<response status="ok"><call_back_url></call_back_url></response>)", std::nullopt },
        { R"(<response status="ok"><call_back_url>file:///etc/passwd</call_back_url></response>)", std::nullopt },
        { R"(<response status="ok"><call_back_url>--help</call_back_url></response>)", std::nullopt },
        { R"(<response status="failure"><call_back_url>http://a/</call_back_url></response>)", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The recorder is shared by the cases, so an address opened in an earlier one must be
        // cleared first.
        browser.reset();
        RawHttpServer server(RawHttpServer::ok(c.answer));
        ServiceClient client(kIdentity);
        client.connect(kNoWindow, kNoWindow, hostOf(server), 80);
        EXPECT_EQ(client.oauthLogin(u"s1"), HTTPERROR_NONE) << "the result is the request's alone";
        // An expected address gets up to 3 seconds to arrive. That nothing was opened can only be
        // shown by waiting, so those cases use a short 300 ms.
        EXPECT_EQ(browser.openedAddress(std::chrono::milliseconds(c.opened ? 3000 : 300)), c.opened);
    }
}

} // namespace
