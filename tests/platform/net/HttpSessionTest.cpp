#include "platform/net/HttpSession.h"
#include "platform/net/RawHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

using namespace std::chrono_literals;
using Behaviour = RawHttpServer::Behaviour;

namespace {

TEST(ServerAddressTest, ParsesHostPortAndScheme)
{
    struct Case {
        const char* text;
        bool ok;
        std::string host;
        uint16_t port;
        bool tls;
    };
    // Without a port, https gives 443 rather than the default of 80 passed in. Ports run from 1 to
    // 65535, so 0 and 65536 are refused, and an IPv6 host needs brackets to set its colons apart
    // from the one before the port.
    const Case cases[] = {
        { "relay.test", true, "relay.test", 80, false },
        { "relay.test:8780", true, "relay.test", 8780, false },
        { "http://relay.test:81", true, "relay.test", 81, false },
        { "https://relay.test", true, "relay.test", 443, true },
        { "https://relay.test:8443", true, "relay.test", 8443, true },
        { "[::1]:99", true, "::1", 99, false },
        { "", false, "", 0, false },
        { ":80", false, "", 0, false },
        { "relay.test:", false, "", 0, false },
        { "relay.test:0", false, "", 0, false },
        { "relay.test:65536", false, "", 0, false },
        { "relay.test:8x", false, "", 0, false },
        { "relay.test/path", false, "", 0, false },
        { "user@relay.test", false, "", 0, false },
        { "a:b:c", false, "", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseServerAddress(c.text, 80);
        ASSERT_EQ(parsed.ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->tls, c.tls);
    }
    // The host is stored without brackets, so origin() has to put them back.
    EXPECT_EQ(parseServerAddress("[::1]:99", 80)->origin(), "http://[::1]:99");
}

HttpRequest getFrom(const RawHttpServer& server)
{
    HttpRequest request;
    request.server = parseServerAddress(server.host(), 80).value();
    request.target = "/x";
    return request;
}

TEST(HttpSessionTest, AbortFromAnotherThreadEndsAStalledExchangeAtOnce)
{
    RawHttpServer server({ Behaviour::NeverAnswer, "" });
    auto session = HttpSession::create(getFrom(server));
    ASSERT_TRUE(session.ok()) << session.error();
    // perform() blocks, so it runs on a second thread. The future is declared after the server and
    // the session and is therefore destroyed first; its destructor waits for the thread, which
    // still uses the session.
    auto outcome = std::async(std::launch::async, [&] { return (*session)->perform(); });
    // A NeverAnswer server records a request once it has read it whole, so after this loop the
    // client has nothing left to do but wait.
    while (server.requests().empty())
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(outcome.wait_for(200ms), std::future_status::timeout) << "the server never answers";
    (*session)->abort();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get().failure, HttpFailure::Aborted);
}

TEST(HttpSessionTest, OutcomesTellWhatWentWrong)
{
    struct Case {
        const char* what;
        RawHttpServer::Reply reply;
        size_t answerLimit;
        HttpFailure failure;
        bool headers;
        std::string answer;
    };
    // An answer cut short keeps what arrived, 3 of the 10 promised bytes. One over the limit, 5000
    // bytes against 1024, leaves no answer at all, though its headers still count as received.
    const Case cases[] = {
        { "answer", RawHttpServer::ok("hello"), 1024, HttpFailure::None, true, "hello" },
        { "cut short", { Behaviour::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc" }, 1024, HttpFailure::Transfer, true, "abc" },
        { "too large", RawHttpServer::ok(std::string(5000, 'a')), 1024, HttpFailure::AnswerTooLarge, true, "" },
        { "silent", { Behaviour::NeverAnswer, "" }, 1024, HttpFailure::TimedOut, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server(c.reply);
        HttpRequest request = getFrom(server);
        request.answerLimit = c.answerLimit;
        auto session = HttpSession::create(request);
        ASSERT_TRUE(session.ok());
        int steps = 0;
        HttpOutcome outcome = (*session)->perform(300ms, 10ms, [&] { ++steps; });
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.headersReceived, c.headers);
        EXPECT_EQ(outcome.answer, c.answer);
        // The other cases may end before the first step. A limit of 300 ms in steps of 10 ms
        // leaves room for about 30, so asking for 5 allows for a slow machine.
        if (c.failure == HttpFailure::TimedOut) {
            EXPECT_GE(steps, 5) << "the caller gets its steps while it waits";
        }
    }

    HttpRequest refused;
    refused.server = parseServerAddress("127.0.0.1:" + std::to_string(RawHttpServer::refusingPort()), 80).value();
    auto session = HttpSession::create(refused);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)->perform().failure, HttpFailure::Connect);
}

// The network library is opened at the first request, once per process: each case runs in a
// process of its own, started afresh.
TEST(HttpSessionTest, AMissingOrForeignNetworkLibraryIsNamedAndNoRequestIsMade)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* library;
        const char* says;
    };
    const Case cases[] = {
        { "/nonexistent/libpictapost-net.so", "no request can be made: the network library could not be loaded" },
        { "libm.so.6", "no request can be made: the network library libm.so.6 is not the one this program was built with" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_EXIT(
            {
                ::setenv("PICTAPOST_NET_LIBRARY", c.library, 1);
                HttpRequest request;
                request.server = parseServerAddress("127.0.0.1:9", 80).value();
                auto session = HttpSession::create(request);
                std::fprintf(stderr, "%s\n", session ? "made" : session.error().c_str());
                std::_Exit(session ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), c.says);
    }
}

TEST(HttpSessionTest, StreamedBodyIsFramedByItsSizeWithoutChunkingOrExpect)
{
    RawHttpServer server(RawHttpServer::ok("done"));
    HttpRequest request = getFrom(server);
    request.method = HttpMethod::Post;
    const std::string body(300000, 'b');
    size_t offset = 0;
    size_t calls = 0;
    request.streamedSize = int64_t(body.size());
    request.readBody = [&](char* buffer, size_t capacity) {
        // At most 1000 bytes a call, however much is offered: 300000 bytes take 300 calls. The
        // exact count checked below thus also shows that the callback is not asked again once the
        // announced size is reached.
        size_t count = std::min<size_t>(std::min<size_t>(capacity, 1000), body.size() - offset);
        std::memcpy(buffer, body.data() + offset, count);
        offset += count;
        ++calls;
        return count;
    };
    auto session = HttpSession::create(request);
    ASSERT_TRUE(session.ok());
    HttpOutcome outcome = (*session)->perform();
    EXPECT_EQ(outcome.failure, HttpFailure::None) << outcome.detail;
    EXPECT_EQ(outcome.answer, "done");
    EXPECT_EQ(calls, 300u);
    const auto received = server.requests().at(0);
    EXPECT_EQ(received.body, body);
    EXPECT_EQ(received.header("Content-Length"), "300000");
    // The test server measures a body by Content-Length alone and sends no 100 Continue, while
    // libcurl can add either of these headers by itself.
    EXPECT_FALSE(received.hasHeader("Transfer-Encoding"));
    EXPECT_FALSE(received.hasHeader("Expect"));
}

TEST(HttpSessionTest, StreamedBodyPiecesGrowWhileTheSocketKeepsUpAndStartSmallAfterAWait)
{
    constexpr size_t kSmallest = 64 * 1024, kLargest = 512 * 1024;
    std::string body(24 * 1024 * 1024, '\0');
    // The pattern repeats every 23 bytes, which does not divide the smallest piece: 65536 leaves a
    // remainder of 9, so losing or repeating such a piece shifts everything after it and shows up
    // as a mismatch.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 23);
    RawHttpServer::Reply reply = RawHttpServer::ok("done");
    // The server stops reading after 12 MiB, so pieces have time to grow before the client has to
    // wait for a full socket.
    reply.pauseAfter = body.size() / 2;
    reply.pauseFor = 300ms; // long enough for the socket to fill up
    RawHttpServer server(reply);
    HttpRequest request = getFrom(server);
    request.method = HttpMethod::Post;
    size_t offset = 0;
    std::vector<size_t> offered;
    request.streamedSize = int64_t(body.size());
    request.readBody = [&](char* buffer, size_t capacity) {
        offered.push_back(capacity);
        size_t count = std::min(capacity, body.size() - offset);
        std::memcpy(buffer, body.data() + offset, count);
        offset += count;
        return count;
    };
    auto session = HttpSession::create(request);
    ASSERT_TRUE(session.ok());
    HttpOutcome outcome = (*session)->perform();
    EXPECT_EQ(outcome.failure, HttpFailure::None) << outcome.detail;
    // Compared inside EXPECT_TRUE so that a mismatch does not print bodies of 24 MiB.
    EXPECT_TRUE(server.requests().at(0).body == body) << "the body arrives whole, in order";

    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), kSmallest);
    EXPECT_LE(*std::max_element(offered.begin(), offered.end()), kLargest);
    // The search for a small piece below starts from the first large one; from the beginning it
    // would just find the opening piece.
    auto grown = std::find_if(offered.begin(), offered.end(), [&](size_t c) { return c > kSmallest; });
    EXPECT_NE(grown, offered.end()) << "a peer that keeps up gets larger pieces";
    EXPECT_NE(std::find(grown, offered.end(), kSmallest), offered.end()) << "after waiting for the socket, pieces start small again";
}

TEST(HttpSessionTest, SendsExactlyTheCallersHeaderLinesBlankValuesIncluded)
{
    RawHttpServer server(RawHttpServer::ok("done"));
    HttpRequest request = getFrom(server);
    // libcurl takes a line such as "imeiNo:" as an order to leave that header out, so blank values
    // need a different form to be sent.
    request.headers = { "userNo: 123", "imeiNo:", "model: ", "Accept: text/xml" };
    auto session = HttpSession::create(request);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)->perform().failure, HttpFailure::None);
    const auto received = server.requests().at(0);
    EXPECT_EQ(received.header("userNo"), "123");
    for (const char* blank : { "imeiNo", "model" }) {
        // header() gives an empty text for a missing header too, so presence has to be checked
        // separately.
        EXPECT_TRUE(received.hasHeader(blank)) << blank << " must go out with a blank value: " << received.head;
        EXPECT_EQ(received.header(blank), "");
    }
    EXPECT_EQ(received.header("Accept"), "text/xml") << "the caller's Accept line, not libcurl's";

    HttpRequest bare = getFrom(server);
    auto plain = HttpSession::create(bare);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ((*plain)->perform().failure, HttpFailure::None);
    EXPECT_FALSE(server.requests().at(1).hasHeader("Accept")) << "no Accept line unless the caller gives one";
}

} // namespace
