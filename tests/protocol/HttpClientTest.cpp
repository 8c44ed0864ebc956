#include "data/UploadNotify.h"
#include "protocol/ConnectErrorPrompt.h"
#include "protocol/DataLink.h"
#include "protocol/HttpClient.h"
#include "protocol/NotifyRecorder.h"
#include "platform/net/RawHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Behaviour = RawHttpServer::Behaviour;

namespace {

// The delimiter as it stands in the body: two dashes, then the boundary from the Content-Type
// header. The trailing dashes belong to the boundary itself, so the closing delimiter adds two
// more.
const std::string kBoundaryLine = "----MULTIPART-FORM-DATA-BOUNDARY--";

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run side by side out of each other's
        // folder.
        m_folder = fs::temp_directory_path() / ("pictapost-http-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writing a name a second time replaces the contents under the same path, which the progress
    // test relies on to size its file.
    WString writeFile(const std::string& name, const std::string& contents)
    {
        fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << contents;
        return WString::fromUtf8(path.string());
    }

    // A failed assertion in here returns from this helper only; the calling test goes on with a
    // client that is not open.
    void open(HttpClient& client, const std::string& host, bool threaded = true)
    {
        // Set first on purpose: open and close keep the listener.
        client.setListener(m_listener.handle());
        ASSERT_EQ(client.open(kNoWindow, m_notify.handle(), WString::fromUtf8(host), 80, u"agent/1", threaded, 1000), HTTPERROR_NONE);
    }

    fs::path m_folder;
    // The window passed to open. m_listener is set separately, and an upload reports the same
    // sequence to both.
    NotifyRecorder m_notify;
    NotifyRecorder m_listener;
};

TEST_F(HttpClientTest, GetSendsTheEncodedQueryAndReportsTheDeclaredLength)
{
    struct Case {
        std::vector<std::pair<WString, WString>> fields;
        std::string expectedLine;
    };
    // A space becomes +, while & and ~ become %26 and %7E, and é goes out as its two UTF-8 bytes.
    // A field with an empty value is left out altogether, so the third line has no "empty=".
    const Case cases[] = {
        { {}, "GET /ppst/v1/sites HTTP/1.1" },
        { { { u"site", u"a" }, { u"title", u"b c&d" } }, "GET /ppst/v1/sites?site=a&title=b+c%26d HTTP/1.1" },
        { { { u"site", u"a" }, { u"empty", u"" }, { u"t", "é~/"_w } }, "GET /ppst/v1/sites?site=a&t=%C3%A9%7E%2F HTTP/1.1" },
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>"));
        HttpClient client;
        open(client, server.host(), false);
        for (const auto& [name, value] : c.fields)
            client.addField(name, value);
        std::string answer;
        // The recorder lives as long as the test, so it is emptied for each case.
        m_notify.received.clear();
        EXPECT_EQ(client.get(u"/ppst/v1/sites", answer), HTTPERROR_NONE);
        pumpPendingMessages();
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].requestLine(), c.expectedLine);
        EXPECT_EQ(answer, "<response status=\"ok\"/>");
        // For a GET the total is the declared length of the answer, here the 23 bytes of the
        // response element. It comes before the notification that the answer is in.
        const std::vector<Notification> expected = { { UN_REQUEST_OPENED, 0 }, { UN_TOTAL_SIZE, 23 }, { UN_ANSWER_RECEIVED, 0 } };
        EXPECT_EQ(m_notify.received, expected);
        EXPECT_FALSE(server.requests()[0].hasHeader("Accept")) << "a GET names no accept types";
        EXPECT_FALSE(client.isOpen()) << "every request ends closed";
    }
}

TEST_F(HttpClientTest, AnswerWithoutContentLengthIsReadToTheEnd)
{
    // The body is far larger than one network read, and its distinct first and last characters
    // would reveal a lost start or end. Without a declared length, the closing of the connection
    // marks where it stops.
    std::string body(200000, 'x');
    body.front() = '<';
    body.back() = '>';
    RawHttpServer server({ Behaviour::Answer, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body });
    HttpClient client;
    open(client, server.host());
    std::string answer;
    EXPECT_EQ(runPumping([&] { return client.get(u"/x", answer); }), HTTPERROR_NONE);
    EXPECT_EQ(answer, body);
    ASSERT_GE(m_notify.received.size(), 2u);
    // A successful open posts nothing, so entry 0 is the opened request and entry 1 the total. An
    // unknown length is reported as 0, not as an error.
    EXPECT_EQ(m_notify.received[1], (Notification { UN_TOTAL_SIZE, 0 }));
    EXPECT_EQ(client.contentLength(), 0);
}

TEST_F(HttpClientTest, ErrorPageBodyIsTheAnswerWhateverTheStatus)
{
    RawHttpServer server({ Behaviour::Answer, "HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nbroke" });
    HttpClient client;
    open(client, server.host(), false);
    std::string answer;
    // The returned code covers the transport alone: a 500 still gives HTTPERROR_NONE, so a caller
    // has to judge the answer itself.
    EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_NONE);
    EXPECT_EQ(answer, "broke");
}

TEST_F(HttpClientTest, FailuresGiveTheirCodeAndReportTransportFailed)
{
    WString file = writeFile("a.jpg", "JPEGDATA");
    struct Case {
        const char* what;
        RawHttpServer::Reply reply;
        bool refuse;
        bool multipart;
        HttpError expected;
    };
    // The same event can give different codes: an empty answer or a hang-up is a disconnect for an
    // upload, while a GET gives ETC or SENDREQUEST. A refused connection gives SENDREQUEST for
    // both, as no transfer has begun.
    const Case cases[] = {
        { "empty GET answer", RawHttpServer::ok(""), false, false, HTTPERROR_ETC },
        { "empty upload answer", RawHttpServer::ok(""), false, true, HTTPERROR_SENDREQUEST_DISCONNECT },
        { "GET hung up", { Behaviour::HangUp, "" }, false, false, HTTPERROR_SENDREQUEST },
        { "upload hung up", { Behaviour::HangUp, "" }, false, true, HTTPERROR_SENDREQUEST_DISCONNECT },
        { "GET refused", {}, true, false, HTTPERROR_SENDREQUEST },
        { "upload refused", {}, true, true, HTTPERROR_SENDREQUEST },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server(c.reply);
        // In the refused cases the server above still runs, but the client is pointed at another
        // port.
        std::string host = c.refuse ? "127.0.0.1:" + std::to_string(RawHttpServer::refusingPort()) : server.host();
        HttpClient client;
        open(client, host);
        client.addField(u"site", u"s");
        client.addField(u"photo", file, true);
        m_notify.received.clear();
        // The old text shows that a failed request empties the answer instead of leaving it
        // untouched.
        std::string answer = "stale";
        HttpError error = runPumping([&] { return c.multipart ? client.postMultipart(u"/up", answer) : client.get(u"/x", answer); });
        EXPECT_EQ(error, c.expected);
        EXPECT_TRUE(answer.empty());
        ASSERT_FALSE(m_notify.received.empty());
        // The failure must be the last notification and come exactly once, so a window can take it
        // as the end of the request.
        EXPECT_EQ(m_notify.received.back().code, UN_TRANSPORT_FAILED);
        EXPECT_EQ(m_notify.count(UN_TRANSPORT_FAILED), 1);
        EXPECT_FALSE(client.isOpen());
    }
}

// Each way a relay can misbehave is told apart, so that the message says what it did.
TEST_F(HttpClientTest, HostileAnswersNameWhatTheRelayDid)
{
    // Larger than the socket buffers take, so that a relay that stops reading is seen to.
    WString file = writeFile("a.jpg", std::string(32 * 1024 * 1024, 'p'));
    const std::string okHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    struct Case {
        const char* what;
        RawHttpServer::Reply reply;
        bool refuse;
        bool multipart;
        TransportFailure expected;
    };
    const Case cases[] = {
        { "refused", {}, true, false, TransportFailure::Unreachable },
        { "hung up before answering", { Behaviour::HangUp, "" }, false, false, TransportFailure::ClosedWithoutAnswer },
        { "upload hung up before answering", { Behaviour::HangUp, "" }, false, true, TransportFailure::ClosedWithoutAnswer },
        { "garbage status line", { Behaviour::Answer, "SSH-2.0-OpenSSH_9.2\r\n\r\n<response/>" }, false, false, TransportFailure::NotHttp },
        { "10 MB header line", { Behaviour::Answer, okHead + "X-Junk: " + std::string(10 * 1024 * 1024, 'j') + "\r\n\r\n<r/>" }, false, false,
            TransportFailure::NotHttp },
        { "dripped GET answer", { Behaviour::Answer, okHead + "\r\n" + std::string(4000, ' ') + "<r/>", 0, {}, std::chrono::milliseconds(100) }, false,
            false, TransportFailure::StoppedAnswering },
        { "dripped upload answer", { Behaviour::Answer, okHead + "\r\n" + std::string(4000, ' ') + "<r/>", 0, {}, std::chrono::milliseconds(100) },
            false, true, TransportFailure::StoppedAnswering },
        { "upload never answered", { Behaviour::NeverAnswer, "" }, false, true, TransportFailure::StoppedAnswering },
        { "stopped reading the upload", { Behaviour::StopReading, "" }, false, true, TransportFailure::StoppedReading },
        { "empty answer", RawHttpServer::ok(""), false, false, TransportFailure::EmptyAnswer },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server(c.reply);
        std::string host = c.refuse ? "127.0.0.1:" + std::to_string(RawHttpServer::refusingPort()) : server.host();
        HttpClient client;
        client.setAnswerDeadline(std::chrono::seconds(1));
        client.setStallLimit(std::chrono::seconds(2));
        open(client, host);
        client.addField(u"photo", file, true);
        std::string answer;
        auto request = std::async(std::launch::async, [&] { return c.multipart ? client.postMultipart(u"/up", answer) : client.get(u"/x", answer); });
        ASSERT_EQ(request.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "every hostile answer ends the request";
        EXPECT_NE(request.get(), HTTPERROR_NONE);
        EXPECT_EQ(client.lastFailure(), c.expected) << transportFailureText(client.lastFailure()).toUtf8();
        pumpPendingMessages();
    }
}

// A copy cut down while it goes out is not a lost connection.
TEST_F(HttpClientTest, FileCutDownDuringTheUploadSaysTheFileChanged)
{
    fs::path file = m_folder / "photo.jpg";
    std::ofstream(file, std::ios::binary) << std::string(4 * 1024 * 1024, 'p');
    RawHttpServer server({ Behaviour::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>", 64 * 1024, std::chrono::milliseconds(500) });
    HttpClient client;
    open(client, server.host());
    client.addField(u"photo", WString::fromUtf8(file.string()), true);
    std::string answer;
    auto upload = std::async(std::launch::async, [&] { return client.postMultipart(u"/up", answer); });
    while (server.bodyBytesSoFar() < 64 * 1024 && upload.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) { }
    fs::resize_file(file, 1000);
    ASSERT_EQ(upload.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(upload.get(), HTTPERROR_SENDREQUEST_DISCONNECT);
    EXPECT_EQ(client.lastFailure(), TransportFailure::BodyChanged);
    pumpPendingMessages();
}

TEST_F(HttpClientTest, SilentServerHitsTheSendLimitWhileTheWaitKeepsNotificationsForLater)
{
    // Notes the messages in the order they are handled, then passes them on to the base window.
    struct Counter : Window {
        LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            seen.push_back(message);
            return Window::windowProc(message, wParam, lParam);
        }
        std::vector<uint32_t> seen;
    } counter;
    RawHttpServer server({ Behaviour::NeverAnswer, "" });
    HttpClient client;
    open(client, server.host());
    // The limit has to outlast the 50 ms timer below, so that the timer falls due while the
    // request is still waiting.
    client.setSendLimit(std::chrono::milliseconds(400));
    // These are queued before the request starts, and get is called directly on this thread, so it
    // is the client's own wait that meets them.
    postMessage(counter.handle(), WM_UPLOAD_NOTIFY, 4);
    postMessage(counter.handle(), WM_LBUTTONDOWN);
    postMessage(counter.handle(), WM_KEYDOWN);
    postMessage(counter.handle(), WM_PAINT);
    postMessage(counter.handle(), WM_SIZE);
    setTimer(counter.handle(), 7, 50);
    std::string answer;
    EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_SENDREQUEST);
    // The paint was posted before the size but is handled after it, since painting yields to other
    // messages.
    EXPECT_EQ(counter.seen, (std::vector<uint32_t> { WM_SIZE, WM_PAINT })) << "the wait handles size and paint only";
    counter.seen.clear();
    pumpPendingMessages();
    killTimer(counter.handle(), 7);
    // About eight timer periods fit into the 400 ms, yet a single WM_TIMER is left: timer ticks
    // that were not fetched do not pile up.
    EXPECT_EQ(counter.seen, (std::vector<uint32_t> { WM_UPLOAD_NOTIFY, WM_TIMER }))
        << "the notification and the timer wait for the loop; the stylus and the key are dropped";
}

TEST_F(HttpClientTest, QuitDuringAWaitEndsTheRequestAndStaysForTheLoop)
{
    RawHttpServer server({ Behaviour::NeverAnswer, "" });
    HttpClient client;
    open(client, server.host());
    client.setSendLimit(std::chrono::seconds(30));
    // The quit is already pending when the wait begins. With a send limit of 30 seconds, finishing
    // in under 10 shows that the quit ended the request and not the limit.
    postQuitMessage(3);
    auto started = std::chrono::steady_clock::now();
    std::string answer;
    EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_SENDREQUEST);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the request ends long before its limit";
    EXPECT_TRUE(isQuitPending());
    // The wait must not swallow the quit: the loop still has to return its exit code, 3, or the
    // program would keep running after it was told to end.
    EXPECT_EQ(runMessageLoop(), 3) << "the quit reaches the outer loop after the request's notifications";
}

TEST_F(HttpClientTest, FormPostSendsTheEncodedBodyWithItsContentType)
{
    RawHttpServer server(RawHttpServer::ok("<r/>"));
    HttpClient client;
    open(client, server.host());
    client.setHeaders(u"userNo: 1\r\nimeiNo: 2\r\n");
    client.addField(u"site", u"s1");
    client.addField(u"userId", "jö e"_w);
    client.addField(u"password", u"");
    std::string answer;
    EXPECT_EQ(runPumping([&] { return client.postForm(u"/ppst/v1/auth/login", answer); }), HTTPERROR_NONE);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.requestLine(), "POST /ppst/v1/auth/login HTTP/1.1");
    // The ö becomes C3 B6 and the space +. The empty password has no pair in the body, not even a
    // bare name.
    EXPECT_EQ(request.body, "site=s1&userId=j%C3%B6+e");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("userNo"), "1");
    EXPECT_EQ(request.header("imeiNo"), "2");
    EXPECT_EQ(request.header("User-Agent"), "agent/1");
    EXPECT_FALSE(request.hasHeader("Expect"));
    EXPECT_FALSE(request.hasHeader("Accept"));
    // A form post reports a total of 0, where a GET reports the length of the answer and a
    // multipart upload the size of its body.
    EXPECT_EQ(m_notify.received[1], (Notification { UN_TOTAL_SIZE, 0 }));
}

TEST_F(HttpClientTest, MultipartSendsTextPartsThenTheFirstFileWithExactBytes)
{
    // Bytes that are not valid UTF-8, a line break and two dashes would be damaged by any text
    // conversion, or could be mistaken for the start of a delimiter.
    std::string contents = "\xff\xd8 picture bytes \r\n--";
    WString photo = writeFile("p.jpg", contents);
    WString video = writeFile("v.mp4", "video");
    RawHttpServer server(RawHttpServer::ok("<response status=\"ok\"/>\r\n"));
    HttpClient client;
    open(client, server.host());
    client.addField(u"site", u"s1");
    client.addField(u"photo", photo, true);
    client.addField(u"title", "Tït le"_w);
    client.addField(u"video", video, true);
    std::string answer;
    EXPECT_EQ(runPumping([&] { return client.postMultipart(u"/ppst/v1/upload", answer); }), HTTPERROR_NONE);
    EXPECT_EQ(answer, "<response status=\"ok\"/>\r\n");

    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().at(0);
    // The fields were added as site, photo, title, video. Both texts move ahead of the file, the
    // video is left out because photo was the first file, and the file name is the full path as
    // given.
    std::string expected = kBoundaryLine + "\r\nContent-Disposition: form-data; name=\"site\"\r\n\r\ns1\r\n"
        + kBoundaryLine + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nT\xc3\xaft le\r\n"
        + kBoundaryLine + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + photo.toUtf8()
        + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + contents + "\r\n" + kBoundaryLine + "--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=--MULTIPART-FORM-DATA-BOUNDARY--");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_FALSE(request.hasHeader("Transfer-Encoding")) << "the body is framed by its length only";
    EXPECT_FALSE(request.hasHeader("Expect"));
}

TEST_F(HttpClientTest, UploadReportsRisingCountsEndingAtTheTotalToBothWindows)
{
    // Size the file so that the whole body is 5000 bytes.
    WString path = writeFile("f.bin", "");
    // With an empty file the body consists of framing alone. If that came to 200 bytes, the file
    // would be filled with 4800 to reach 5000. The probe uses the same field name and path as the
    // real upload, because both are part of the framing.
    MultipartBody probe;
    probe.add(u"photo", path, true);
    auto empty = probe.streamedBody();
    ASSERT_TRUE(empty.ok());
    writeFile("f.bin", std::string(5000 - empty->size(), 'z'));

    RawHttpServer server(RawHttpServer::ok("<ok/>"));
    HttpClient client;
    open(client, server.host());
    client.addField(u"photo", path, true);
    std::string answer;
    EXPECT_EQ(runPumping([&] { return client.postMultipart(u"/up", answer); }), HTTPERROR_NONE);
    EXPECT_EQ(server.requests().at(0).body.size(), 5000u);

    for (NotifyRecorder* window : { &m_notify, &m_listener }) {
        const auto& got = window->received;
        // Five is the least a good upload can give: opened, total, one progress count, body sent
        // and answer received.
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(got[0], (Notification { UN_REQUEST_OPENED, 0 }));
        EXPECT_EQ(got[1], (Notification { UN_TOTAL_SIZE, 5000 }));
        // A count the window had not read yet took the newer one in its place, so reports
        // may skip chunks, but never repeat one or go back. (How many there are depends on
        // how libcurl cuts its reads and on how fast the window reads.)
        LPARAM previous = 0;
        // The first two and the last two entries are not progress. With six entries, i takes the
        // values 2 and 3.
        for (size_t i = 2; i + 2 < got.size(); ++i) {
            EXPECT_EQ(got[i].code, UN_BYTES_SENT);
            EXPECT_GT(got[i].value, previous);
            previous = got[i].value;
        }
        EXPECT_GE(got.size() - 4, 1u);
        EXPECT_EQ(previous, 5000) << "the last progress equals the total";
        EXPECT_EQ(got[got.size() - 2], (Notification { UN_BODY_SENT, 0 }));
        EXPECT_EQ(got.back(), (Notification { UN_ANSWER_RECEIVED, 0 }));
    }
}

TEST_F(HttpClientTest, CloseFromAnotherThreadStopsAnUploadToAStalledServer)
{
    fs::path big = m_folder / "big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking to the last byte and writing just that one gives a 64 MiB file without writing
        // its contents. The size has to exceed what the socket buffers can take, or the upload
        // would never stall.
        out.seekp(64 * 1024 * 1024 - 1);
        out.put('\0');
    }
    RawHttpServer server({ Behaviour::StopReading, "" });
    HttpClient client;
    open(client, server.host());
    client.addField(u"photo", WString::fromUtf8(big.string()), true);
    std::string answer;
    // The upload runs on its own thread so that this one can pump messages and call close. The
    // future is declared after the client and the answer, and its destructor waits for the thread,
    // so both outlive the call even if an assertion ends the test early.
    auto upload = std::async(std::launch::async, [&] { return client.postMultipart(u"/up", answer); });

    // Wait until the socket buffers are full and the transfer stands still.
    LPARAM last = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pumpPendingMessages();
        LPARAM now = m_notify.received.empty() ? -1 : m_notify.received.back().value;
        // Two looks 300 ms apart with the same count mean that nothing moves. The check for a
        // positive value passes over the opened notification, which carries 0.
        if (now > 0 && now == last)
            break;
        last = now;
    }
    ASSERT_GT(last, 0);
    client.close();
    ASSERT_EQ(upload.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "close must end a stalled transfer at once";
    EXPECT_EQ(upload.get(), HTTPERROR_SENDREQUEST_DISCONNECT);
    pumpPendingMessages();
    // A chunk may have been under way after the last look, so the highest count is compared with
    // some slack: a stall at 100000 allows up to 102048.
    LPARAM highest = 0;
    for (const Notification& n : m_notify.received) {
        if (n.code == UN_BYTES_SENT)
            highest = std::max(highest, n.value);
    }
    EXPECT_LE(highest, last + 2048) << "no progress beyond the chunk under way";
    EXPECT_EQ(m_notify.received.back().code, UN_TRANSPORT_FAILED);
    EXPECT_EQ(m_notify.count(UN_BODY_SENT), 0);
}

// A relay that takes the whole upload and never answers: the upload fails once nothing has
// moved for the stall limit, instead of waiting for ever.
TEST_F(HttpClientTest, UploadWhoseAnswerNeverComesFailsAfterTheStallLimit)
{
    fs::path file = m_folder / "photo.jpg";
    std::ofstream(file, std::ios::binary) << std::string(100000, 'p');
    RawHttpServer server({ Behaviour::NeverAnswer, "" });
    HttpClient client;
    // Short, so that the wait for the missing answer ends well within the 30 seconds allowed
    // below. The limit counts time without movement, not the length of the whole upload.
    client.setStallLimit(std::chrono::seconds(1));
    open(client, server.host());
    client.addField(u"photo", WString::fromUtf8(file.string()), true);
    std::string answer;
    auto upload = std::async(std::launch::async, [&] { return client.postMultipart(u"/up", answer); });
    ASSERT_EQ(upload.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stall limit must end the upload";
    EXPECT_EQ(upload.get(), HTTPERROR_SENDREQUEST_DISCONNECT);
    pumpPendingMessages();
    // UN_BODY_SENT is therefore no sign of success: the failure can still follow it.
    EXPECT_EQ(m_notify.count(UN_BODY_SENT), 1) << "the whole body went out before the wait";
    EXPECT_EQ(m_notify.received.back().code, UN_TRANSPORT_FAILED);
}

TEST_F(HttpClientTest, SecondRequestWithoutOpenIsNotOpened)
{
    RawHttpServer server(RawHttpServer::ok("<a/>"));
    HttpClient client;
    open(client, server.host(), false);
    std::string answer;
    EXPECT_EQ(client.get(u"/one", answer), HTTPERROR_NONE);
    // The first request closed the client. The second fails before reaching the server, yet it
    // still empties the earlier answer and posts the failure like any other failed request.
    EXPECT_EQ(client.get(u"/two", answer), HTTPERROR_NOTOPENED);
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(server.requests().size(), 1u);
    pumpPendingMessages();
    EXPECT_EQ(m_notify.received.back().code, UN_TRANSPORT_FAILED);
}

TEST_F(HttpClientTest, FieldsAddedBeforeOpenAreLost)
{
    RawHttpServer server(RawHttpServer::ok("<a/>"));
    HttpClient client;
    // Open starts with an empty field list, so this field vanishes without an error. Fields have
    // to be added between open and the request.
    client.addField(u"early", u"x");
    open(client, server.host(), false);
    client.addField(u"late", u"y");
    std::string answer;
    EXPECT_EQ(client.get(u"/p", answer), HTTPERROR_NONE);
    EXPECT_EQ(server.requests().at(0).requestLine(), "GET /p?late=y HTTP/1.1");
}

TEST_F(HttpClientTest, OversizedAnswerFailsInsteadOfFillingMemory)
{
    RawHttpServer server(RawHttpServer::ok("<" + std::string(100000, 'a') + ">"));
    WString file = writeFile("a.jpg", "x");
    for (bool multipart : { false, true }) {
        HttpClient client;
        open(client, server.host());
        // The answer has 100002 bytes, well past this limit. The limit is set after open and
        // before the request.
        client.setAnswerLimit(4096);
        client.addField(u"photo", file, true);
        std::string answer;
        HttpError error = runPumping([&] { return multipart ? client.postMultipart(u"/u", answer) : client.get(u"/g", answer); });
        EXPECT_EQ(error, multipart ? HTTPERROR_SENDREQUEST_DISCONNECT : HTTPERROR_SENDREQUEST);
        // The part that had arrived before the limit was passed is not handed out.
        EXPECT_TRUE(answer.empty());
    }
}

TEST_F(HttpClientTest, UploadWithoutAUsableFileIsAWrongArgument)
{
    RawHttpServer server(RawHttpServer::ok("<a/>"));
    struct Case {
        const char* what;
        bool addFile;
        WString path;
    };
    // Text fields alone do not make an upload, and the path has to name an existing regular file;
    // a folder is refused like a missing file.
    const Case cases[] = {
        { "no file field", false, {} },
        { "missing file", true, WString::fromUtf8((m_folder / "missing.jpg").string()) },
        { "a folder", true, WString::fromUtf8(m_folder.string()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient client;
        open(client, server.host());
        client.addField(u"site", u"s");
        if (c.addFile)
            client.addField(u"photo", c.path, true);
        std::string answer;
        m_notify.received.clear();
        // The file is checked before anything is sent, so the server sees no request at all. The
        // windows are still told that the request was opened, and then that it failed.
        EXPECT_EQ(client.postMultipart(u"/u", answer), HTTPERROR_WRONGARG);
        pumpPendingMessages();
        EXPECT_EQ(m_notify.codes(), (std::vector<WPARAM> { UN_REQUEST_OPENED, UN_TRANSPORT_FAILED }));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, HttpsPrefixSpeaksTlsAndABadHostFailsToConnect)
{
    RawHttpServer server(RawHttpServer::ok("<a/>"));
    HttpClient client;
    open(client, "https://" + server.host());
    std::string answer;
    EXPECT_EQ(runPumping([&] { return client.get(u"/x", answer); }), HTTPERROR_SENDREQUEST) << "a plain server cannot pass the TLS handshake";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].head, "(not HTTP)") << "the client opened with a TLS hello";

    // The port is above 65535, so open itself refuses the host. The failed open leaves the client
    // closed, which the next call confirms.
    EXPECT_EQ(client.open(kNoWindow, m_notify.handle(), u"host:99999", 80, u"", true, 1000), HTTPERROR_INTERNETCONNECT);
    EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_NOTOPENED);
}

// A data link that stays down for the given number of attempts and then comes up.
class ScriptedLink : public DataLink {
public:
    explicit ScriptedLink(int failures) : m_failures(failures) {}
    // The count is compared before it is lowered: starting from 2, the calls return false, false,
    // true.
    bool bringUp(std::chrono::milliseconds) override { return m_failures-- <= 0; }

private:
    int m_failures;
};

// Gives the same reply each time and keeps what it was asked, so a test can count the boxes shown
// and check their texts.
class ScriptedPrompt : public ConnectErrorPrompt {
public:
    explicit ScriptedPrompt(bool retry) : m_retry(retry) {}
    bool askRetry(HWND, const WString& caption, const WString& text) override
    {
        captions.push_back(caption);
        texts.push_back(text);
        return m_retry;
    }
    std::vector<WString> captions;
    std::vector<WString> texts;

private:
    bool m_retry;
};

TEST_F(HttpClientTest, ConnectErrorBoxCancelEndsOpenAndRetryTriesAgain)
{
    RawHttpServer server(RawHttpServer::ok("<a/>"));
    {
        // Far more failures than the test can use up, so the link counts as down for good and the
        // Cancel reply has to end the attempts.
        ScriptedLink link(1000);
        ScriptedPrompt cancel(false);
        setDataLink(&link);
        setConnectErrorPrompt(&cancel);
        HttpClient client;
        EXPECT_EQ(client.open(kNoWindow, m_notify.handle(), WString::fromUtf8(server.host()), 80, u"", true, 10), HTTPERROR_CHECKCONNECT);
        pumpPendingMessages();
        // A failed open posts the failure without an opened notification before it.
        EXPECT_EQ(m_notify.codes(), (std::vector<WPARAM> { UN_TRANSPORT_FAILED }));
        std::string answer;
        EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_NOTOPENED);
        pumpPendingMessages();
        // The recorder was not emptied, so the second entry comes from the get on the closed
        // client.
        EXPECT_EQ(m_notify.codes(), (std::vector<WPARAM> { UN_TRANSPORT_FAILED, UN_TRANSPORT_FAILED }));
        ASSERT_EQ(cancel.captions.size(), 1u);
        // Open was given no caption or text, so these are the defaults.
        EXPECT_EQ(cancel.captions[0], WString(u"Connect Error"));
        EXPECT_EQ(cancel.texts[0], WString(u"Cannot connect. Ensure that your phone is correctly configured, service is available, and that flight mode is turned off before trying again."));
    }
    {
        // Two failures mean two boxes, both with the caller's own caption and text, and the third
        // attempt succeeds.
        ScriptedLink link(2);
        ScriptedPrompt retry(true);
        setDataLink(&link);
        setConnectErrorPrompt(&retry);
        HttpClient client;
        EXPECT_EQ(client.open(kNoWindow, kNoWindow, WString::fromUtf8(server.host()), 80, u"", false, 10, u"Own caption", u"Own text"), HTTPERROR_NONE);
        EXPECT_EQ(retry.captions, (std::vector<WString> { u"Own caption", u"Own caption" }));
        EXPECT_EQ(retry.texts, (std::vector<WString> { u"Own text", u"Own text" }));
        std::string answer;
        EXPECT_EQ(client.get(u"/x", answer), HTTPERROR_NONE);
    }
    // The link and the prompt are locals of the blocks above and are already gone, so the global
    // pointers must be cleared before another open could use them.
    setDataLink(nullptr);
    setConnectErrorPrompt(nullptr);
    // Headless: no prompt installed answers Cancel.
    ScriptedLink down(1000);
    setDataLink(&down);
    HttpClient client;
    EXPECT_EQ(client.open(kNoWindow, kNoWindow, WString::fromUtf8(server.host()), 80, u"", true, 10), HTTPERROR_CHECKCONNECT);
    setDataLink(nullptr);
}

} // namespace
