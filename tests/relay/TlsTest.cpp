// The relay serving HTTPS itself (--tls-cert, --tls-key): the protocol and the gallery over
// TLS only, certificates that cannot serve refused at start, renewals read on SIGHUP, and
// handshakes that stall or are not TLS at all, which must hold no worker.

#include "RelayProcess.h"
#include "TestCertificates.h"
#include "TlsConnection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kLoopbackNames = "DNS:localhost,IP:127.0.0.1";
// The identity headers for requests written by hand. Each line ends in CRLF but the blank line is
// left out, so a caller can add more headers and must end the head itself.
std::string identityLines(const std::string& userNo)
{
    return "userNo: " + userNo + "\r\nimeiNo: 356938035643809\r\nmodel: PP-1.0\r\n";
}

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Gives each test an authority, one certificate issued by it, and two separate folders. The relay
// reads its certificate from `served` and keeps its state in `data`, so replacing certificate
// files never touches the state. Tests start the relay themselves, since some install other files
// or pass other flags first.
class RelayTlsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on a
    // certificate and key being in place.
    void SetUp() override
    {
        ASSERT_TRUE(certificates.ok()) << "openssl could not make the test authority";
        first = certificates.issue("relay", kLoopbackNames);
        ASSERT_FALSE(first.certificate.empty());
        install(first.certificate, first.key);
    }

    // The files the relay is told to serve, replaced as a renewal replaces them.
    void install(const fs::path& certificate, const fs::path& key)
    {
        // The old file has to go first, because copy_file without options fails when its target
        // exists. The two files are replaced one after the other, so a relay should be told to
        // read them only once this has returned.
        for (auto [from, to] : { std::pair { certificate, servedCertificate() }, std::pair { key, servedKey() } }) {
            fs::remove(to);
            // An empty path leaves the served file missing, which is how the tests make the
            // "cannot open" cases.
            if (!from.empty())
                fs::copy_file(from, to);
        }
    }
    fs::path servedCertificate() const { return served.path() / "cert.pem"; }
    fs::path servedKey() const { return served.path() / "key.pem"; }

    // The TLS flags always name the served paths, even when install left one of the files out. A
    // relay that could not start is still returned, with port 0, so its log can be examined.
    std::unique_ptr<RelayProcess> start(std::vector<std::string> flags = {})
    {
        flags.insert(flags.end(), { "--tls-cert", servedCertificate().string(), "--tls-key", servedKey().string() });
        return std::make_unique<RelayProcess>(data.path(), std::move(flags));
    }

    // Waits (up to 20 s) until the relay's log holds `line` `count` times.
    static bool logged(const RelayProcess& relay, const std::string& line, size_t count)
    {
        // The whole log is counted from its beginning on each turn, so `count` is a running total:
        // a caller waiting for the second occurrence of a line passes 2, not 1.
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            if (occurrences(relay.log(), line) >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A test holds its relay in a local variable, which is destroyed before these members, so the
    // folders outlive the process that uses them.
    TestCertificates certificates;
    TestCertificates::Pair first;
    TempFolder served;
    TempFolder data;
};

TEST_F(RelayTlsTest, TheProtocolAndTheGalleryAreServedOverHttpsAndNothingInClear)
{
    auto relay = start();
    ASSERT_NE(relay->port(), 0) << relay->log();
    EXPECT_TRUE(relay->baseUrl().starts_with("https://")) << relay->log();
    EXPECT_TRUE(logged(*relay, "pictapost-relay: certificate CN=relay, valid until", 1)) << relay->log();

    HandsetClient phone(relay->baseUrl(), certificates.authority(), "+15551000");
    auto login = phone.postForm("/ppst/v1/auth/login", kDemoLogin);
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    ASSERT_EQ(envelopeOf(login->body).status, "ok") << login->body;
    const std::string picture = solidPng(64, 48, 200, 10, 10);
    auto fields = uploadFields("lenspool", "20270103100000", 1, 1, "Sent over TLS");
    fields.emplace_back("albumName", "Secure");
    auto uploaded = phone.upload(fields, "photo", "/p/red.png", "image/png", picture);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(envelopeOf(uploaded->body).status, "ok") << uploaded->body;

    auto gallery = phone.http().Get("/");
    ASSERT_TRUE(gallery);
    EXPECT_NE(gallery->body.find("Sent over TLS"), std::string::npos);
    // The data folder started empty, so the one picture uploaded is file 1. Its bytes must come
    // back exactly as they were sent.
    auto file = phone.http().Get("/files/1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, picture);
    // A browser login sends the phone to the relay's own https address.
    auto ticket = phone.get("/ppst/v1/oauth/login", { { "site", "inkwell" } });
    ASSERT_TRUE(ticket);
    // The address handed to the phone has to begin with the https base URL; a relay that built it
    // with a fixed http scheme would fail here.
    EXPECT_NE(ticket->body.find("<![CDATA[" + relay->baseUrl() + "/login?ticket="), std::string::npos) << ticket->body;

    // Plain HTTP on the port is not TLS: no answer, in clear or otherwise.
    RawConnection clear(relay->port());
    ASSERT_TRUE(clear.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string answer = clear.receive(5s);
    EXPECT_EQ(answer.find("HTTP/1.1"), std::string::npos) << answer;
    // The receive above has already waited for the end of the connection, up to 5 s, so no further
    // time is granted here.
    EXPECT_TRUE(clear.closed(0ms)) << "a request in clear is dropped at once";
}

// Each case installs one unusable pair, starts a relay and expects three things: no port, an exit
// with status 1, and a log line that names the file at fault.
TEST_F(RelayTlsTest, ACertificateOrKeyThatCannotServeStopsTheStartSayingWhy)
{
    const TestCertificates::Pair other = certificates.issue("other", kLoopbackNames);
    ASSERT_FALSE(other.certificate.empty());
    const fs::path garbage = served.path() / "garbage";
    std::ofstream(garbage) << "not a certificate\n";
    struct Case {
        const char* what;
        fs::path certificate;
        fs::path key;
        std::string message;
    };
    // The messages name the served paths, not the files copied from, because those are the paths
    // the relay was given. In the fourth case the key file is valid PEM but holds a certificate,
    // so being readable as PEM is not enough.
    const Case cases[] = {
        { "no certificate file", fs::path(), first.key, "cannot open " + servedCertificate().string() },
        { "no key file", first.certificate, fs::path(), "cannot open " + servedKey().string() },
        { "a certificate that is not PEM", garbage, first.key, servedCertificate().string() + " holds no PEM certificate" },
        { "a key that is not one", first.certificate, first.certificate, servedKey().string() + " holds no PEM private key" },
        { "the key of another certificate", first.certificate, other.key,
            "the key in " + servedKey().string() + " does not belong to the certificate in " + servedCertificate().string() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install(c.certificate, c.key);
        auto relay = start();
        EXPECT_EQ(relay->port(), 0);
        // This is a wait status, not an exit code. WIFEXITED must be checked first, so that a
        // relay killed by a signal is not taken for one that exited with 1.
        const int status = relay->interrupt();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(relay->log().find("pictapost-relay: " + c.message), std::string::npos) << relay->log();
    }
    // All five starts shared this data folder, so a single one that created the database too early
    // would be caught.
    EXPECT_FALSE(fs::exists(data.path() / "relay.sqlite")) << "nothing is set up before the certificate is known to serve";
}

// One relay lives through a good reload and then three bad ones. Each step is checked through a
// new connection, since the certificate is presented during the handshake.
TEST_F(RelayTlsTest, SighupServesARenewedCertificateToNewConnectionsAndAFailedReloadKeepsTheOneInUse)
{
    auto relay = start();
    ASSERT_NE(relay->port(), 0) << relay->log();
    TlsConnection before(relay->port(), certificates.authority());
    ASSERT_TRUE(before.connected()) << before.error();
    EXPECT_EQ(before.peerName(), "relay");

    const TestCertificates::Pair renewed = certificates.issue("renewed", kLoopbackNames);
    ASSERT_FALSE(renewed.certificate.empty());
    // Both files must be in place before the signal. A reload between the two copies would find a
    // certificate and a key that do not belong together.
    install(renewed.certificate, renewed.key);
    ::kill(relay->pid(), SIGHUP);
    // kill returns before the relay has acted on the signal, so the log line is what tells that
    // new connections will get the new certificate.
    ASSERT_TRUE(logged(*relay, "certificate reloaded: CN=renewed", 1)) << relay->log();
    TlsConnection after(relay->port(), certificates.authority());
    ASSERT_TRUE(after.connected()) << after.error();
    EXPECT_EQ(after.peerName(), "renewed");
    // The connection made before carries on with its own session.
    ASSERT_TRUE(before.send("GET /ppst/v1/sites?siteVer=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + identityLines("+15551010") + "\r\n"));
    const std::string answer = before.receive(10s);
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 80);

    const TestCertificates::Pair other = certificates.issue("other", kLoopbackNames);
    ASSERT_FALSE(other.certificate.empty());
    const fs::path garbage = served.path() / "garbage";
    // Unlike the garbage of the start test, this has the PEM markers, so the relay has to reject
    // what stands between them.
    std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n";
    struct Case {
        const char* what;
        fs::path certificate;
        fs::path key;
        std::string reason;
    };
    const Case cases[] = {
        { "a key of another certificate", other.certificate, renewed.key, "does not belong to the certificate" },
        { "a broken certificate", garbage, renewed.key, "holds no PEM certificate" },
        { "a key file gone", renewed.certificate, fs::path(), "cannot open " + servedKey().string() },
    };
    size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install(c.certificate, c.key);
        ::kill(relay->pid(), SIGHUP);
        // The log keeps the earlier failures, so the number waited for grows with each case: 1, 2,
        // then 3. Waiting for 1 each time would succeed at once on the previous case's line.
        ASSERT_TRUE(logged(*relay, "the certificate was not reloaded, the one in use stays: ", ++failures)) << relay->log();
        // The three reasons differ, so each must stand exactly once in the whole log by the time
        // its own case has run.
        EXPECT_EQ(occurrences(relay->log(), c.reason), 1u) << relay->log();
        TlsConnection still(relay->port(), certificates.authority());
        ASSERT_TRUE(still.connected()) << still.error();
        // The files on disk are unusable at this point, so "renewed" can only come from the
        // certificate the relay kept in memory.
        EXPECT_EQ(still.peerName(), "renewed");
    }
    EXPECT_EQ(relay->interrupt(), 0) << "the relay still stops cleanly";
}

// Clients that stop in the middle of their handshake, or never start it, hold their socket
// only; handshakes that are not TLS end at once. A handset is served meanwhile.
TEST_F(RelayTlsTest, StalledAndBrokenHandshakesHoldNoWorker)
{
    auto relay = start();
    ASSERT_NE(relay->port(), 0) << relay->log();
    // More than there are workers: twenty send nothing, twenty a client hello that breaks off.
    std::vector<RawConnection> stalled;
    // The connections stay in the vector until the test ends, so all forty are open at once while
    // the handset is served. Odd turns send the broken-off hello and even turns send nothing.
    for (int i = 0; i < 40; ++i) {
        stalled.emplace_back(relay->port());
        ASSERT_TRUE(stalled.back().connected());
        if (i % 2) {
            // The length is given because the bytes contain zeros; built from the literal alone,
            // the string would end after four bytes.
            ASSERT_TRUE(stalled.back().send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
        }
    }
    struct Broken {
        const char* what;
        std::string bytes;
    };
    // The lengths 7, 10 and 13 count the zeros inside the literals and must follow any change to
    // them. A hex escape also takes in every hex digit after it, so the text behind one must not
    // begin with a digit or a letter from a to f.
    const Broken broken[] = {
        { "a fatal alert", std::string("\x15\x03\x03\x00\x02\x02\x28", 7) },
        { "a record of no known type", std::string("\x42\x03\x03\x00\x05hello", 10) },
        { "a handshake record of garbage", std::string("\x16\x03\x01\x00\x08garbage!", 13) },
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        RawConnection connection(relay->port());
        ASSERT_TRUE(connection.send(b.bytes));
        const std::string answer = connection.receive(5s);
        EXPECT_EQ(answer.find("HTTP/"), std::string::npos) << answer;
        EXPECT_TRUE(connection.closed(0ms)) << "dropped at once";
    }

    // The stalled connections are still open here. If they held the workers, this login would run
    // into the five-second limits instead of being answered.
    HandsetClient hurried(relay->baseUrl(), certificates.authority(), "+15551020");
    hurried.http().set_connection_timeout(5, 0);
    hurried.http().set_read_timeout(5, 0);
    auto login = hurried.postForm("/ppst/v1/auth/login", kDemoLogin);
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    EXPECT_EQ(envelopeOf(login->body).status, "ok");
    auto sites = hurried.get("/ppst/v1/sites", { { "siteVer", "0" } });
    ASSERT_TRUE(sites);
    EXPECT_EQ(envelopeOf(sites->body).status, "ok");

    // The head's deadline covers the handshake: they end then, without an answer.
    for (RawConnection& connection : stalled)
        EXPECT_TRUE(connection.closed(40s)) << "a handshake that never ends";
    EXPECT_EQ(relay->interrupt(), 0);
}

// An answer given before the body has all come (a refusal at the gate, or a worker's once the
// body outgrew its limit) reaches the client: the rest is drained, not reset.
TEST_F(RelayTlsTest, AnAnswerGivenBeforeTheBodyEndsReachesTheClient)
{
    // Both requests below carry more than 300000 bytes or close to it, far above this limit, so
    // much of the body is still on its way when the relay can answer.
    auto relay = start({ "--max-body", "65536" });
    ASSERT_NE(relay->port(), 0) << relay->log();
    HandsetClient phone(relay->baseUrl(), certificates.authority(), "+15551030");
    // The requests written by hand carry the same user number as this login, so the upload is not
    // turned away for want of one.
    ASSERT_EQ(envelopeOf(phone.postForm("/ppst/v1/auth/login", kDemoLogin)->body).status, "ok");

    std::string upload;
    // The form is written by hand with the boundary B, which has to match the Content-Type header
    // of the second case.
    for (const auto& [name, value] : uploadFields("lenspool", "20270103110000", 1, 1))
        upload += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    upload += "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"/p/big.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
        + std::string(300000, 'c') + "\r\n--B--\r\n";
    std::string chunked;
    // Each piece is preceded by its size in hex, so a full one starts with "2000" for 8192. Eight
    // full pieces make exactly 65536 bytes, and the ninth takes the body over the limit.
    for (size_t at = 0; at < upload.size(); at += 8192) {
        const std::string piece = upload.substr(at, 8192);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
    };
    // The first request declares its length, so the head alone shows it is too long. The second is
    // chunked and declares none, so the excess shows only while the body is read.
    const Case cases[] = {
        { "a form declared too long, refused at the gate",
            "POST /ppst/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + identityLines("+15551030") + "Content-Length: 300000\r\n\r\n"
                + std::string(300000, 'f') },
        { "an upload that outgrows the limit, answered by a worker",
            "POST /ppst/v1/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + identityLines("+15551030")
                + "Content-Type: multipart/form-data; boundary=B\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsConnection connection(relay->port(), certificates.authority());
        ASSERT_TRUE(connection.connected()) << connection.error();
        // The whole request is written before anything is read. Were the connection reset as soon
        // as the relay had answered, this write would fail or the 413 would be lost.
        EXPECT_TRUE(connection.send(c.request));
        const std::string answer = connection.receive(10s);
        EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 80);
    }
}

} // namespace
