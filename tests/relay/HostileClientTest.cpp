// The relay against clients that do not play by the rules: raced tickets, missing identity,
// password guessing, stalled and flooding connections, bodies past their limit, uploads from
// handsets that never logged in, pictures made to exhaust the decoder, and files a killed
// relay left behind.

#include "PostgresServer.h"
#include "RelayProcess.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string envelopeMessage(const httplib::Result& answer)
{
    return answer ? envelopeOf(answer->body).message : "(no answer)";
}

uint64_t folderBytes(const fs::path& folder)
{
    uint64_t bytes = 0;
    std::error_code error;
    // A folder that cannot be opened counts as 0 bytes, since this overload then gives an empty
    // range instead of throwing.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        bytes += entry.is_regular_file(error) ? entry.file_size(error) : 0;
    return bytes;
}

// The head of a multipart upload whose text fields name `site`, up to its file part.
std::string uploadStart(const std::string& site, const std::string& boundary)
{
    std::string body;
    for (const auto& [name, value] : uploadFields(site, "20261224180000", 1, 1))
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // Ends right after the blank line of the file part, so the caller appends the picture bytes
    // and then the closing boundary, or leaves them out to stall.
    return body + "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"/p/big.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
}

std::string identityLines(const std::string& userNo)
{
    // Raw uploads depend on a login made earlier through HandsetClient with the same number, so
    // the imeiNo here has to match the one that client sends.
    return "userNo: " + userNo + "\r\nimeiNo: 356938035643809\r\nmodel: PP-1.0\r\nnation: US\r\nlanguage: en\r\n";
}

// The head of a multipart upload from handset `userNo`; `framing` is its length or coding line.
std::string uploadHead(const std::string& userNo, const std::string& framing)
{
    // The boundary is fixed to B, so the body must come from uploadStart() with the same boundary.
    return "POST /ppst/v1/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + identityLines(userNo) + "Content-Type: multipart/form-data; boundary=B\r\n"
        + framing + "\r\n\r\n";
}

class HostileClientTest : public ::testing::Test {
protected:
    std::unique_ptr<RelayProcess> start(std::vector<std::string> flags = {})
    {
        flags.insert(flags.end(), store.begin(), store.end());
        auto relay = std::make_unique<RelayProcess>(data.path(), std::move(flags));
        EXPECT_NE(relay->port(), 0) << relay->log();
        return relay;
    }

    TempFolder data;
    std::vector<std::string> store; // the relay's own SQLite file unless a test names another store
};

// What a login attempt counts and what a ticket allows are kept in the store: against both kinds.
class HostileLoginTest : public HostileClientTest, public ::testing::WithParamInterface<StoreKind> {
protected:
    HostileLoginTest() { store = storeArguments(GetParam()); }
};

TEST_P(HostileLoginTest, OneTicketRacedByTenPostsLogsInOnce)
{
    auto relay = start();
    HandsetClient phone(relay->port(), "+15550600");
    auto started = phone.get("/ppst/v1/oauth/login", { { "site", "inkwell" } });
    ASSERT_TRUE(started);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(started->body.c_str()));
    std::string callBack = document.child("response").child_value("call_back_url");
    std::string ticket = callBack.substr(callBack.find("ticket=") + 7);
    ASSERT_FALSE(ticket.empty()) << started->body;

    constexpr int kPosts = 10;
    std::vector<std::string> outcomes(kPosts);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> browsers;
    for (int i = 0; i < kPosts; ++i) {
        browsers.emplace_back([&, i] {
            httplib::Client browser("127.0.0.1", relay->port());
            ++ready;
            while (ready < kPosts)
                std::this_thread::yield();
            auto answer = browser.Post("/login",
                httplib::Params { { "ticket", ticket }, { "confirm", "yes" }, { "userId", "demo" }, { "password", "inkwell-demo" } });
            Envelope envelope = answer ? envelopeOf(answer->body) : Envelope { "(no answer)", "", "" };
            outcomes[i] = envelope.status + envelope.code;
        });
    }
    for (std::thread& browser : browsers)
        browser.join();
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "ok"), 1) << "one ticket hands over exactly one login";
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "failure105"), kPosts - 1) << "the others find it spent";
    EXPECT_EQ(envelopeStatus(phone.get("/ppst/v1/auth/logincheck", { { "site", "inkwell" } })), "ok");
}

TEST_F(HostileClientTest, RequestsWithoutIdentityAreRefusedWhereTheyTouchAnAccount)
{
    // The flag is needed because an empty identity is accepted by default, as the next test shows.
    auto relay = start({ "--empty-identity", "refuse" });
    // With a real login in place, an anonymous request that slipped through would reach an account
    // instead of failing just because nobody is logged in.
    HandsetClient owner(relay->port(), "+15550601");
    ASSERT_EQ(envelopeStatus(owner.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");

    httplib::Client anonymous("127.0.0.1", relay->port());
    const httplib::Headers empty { { "userNo", "" }, { "imeiNo", "" } };
    struct Case {
        const char* what;
        // Wrapping the request in a function lets the loop send the same one twice, with the
        // identity headers missing and with them empty.
        std::function<httplib::Result(const httplib::Headers&)> request;
    };
    const Case cases[] = {
        { "password login", [&](const httplib::Headers& h) { return anonymous.Post("/ppst/v1/auth/login", h, kDemoLogin); } },
        { "browser login", [&](const httplib::Headers& h) { return anonymous.Get("/ppst/v1/oauth/login?site=inkwell", h); } },
        { "login check", [&](const httplib::Headers& h) { return anonymous.Get("/ppst/v1/auth/logincheck?site=lenspool", h); } },
        { "albums", [&](const httplib::Headers& h) { return anonymous.Get("/ppst/v1/albums?site=lenspool", h); } },
        { "blogs", [&](const httplib::Headers& h) { return anonymous.Get("/ppst/v1/blogs?site=inkwell", h); } },
        { "history", [&](const httplib::Headers& h) { return anonymous.Get("/ppst/v1/history?listSize=1", h); } },
        { "upload", [&](const httplib::Headers& h) {
             return anonymous.Post("/ppst/v1/upload", h, uploadStart("lenspool", "B") + "bytes\r\n--B--\r\n", "multipart/form-data; boundary=B");
         } },
    };
    for (const Case& c : cases) {
        for (const httplib::Headers& headers : { httplib::Headers {}, empty }) {
            auto answer = c.request(headers);
            ASSERT_TRUE(answer) << c.what;
            Envelope envelope = envelopeOf(answer->body);
            EXPECT_EQ(envelope.status + envelope.code, "failure100") << c.what << (headers.empty() ? " without headers" : " with empty headers");
        }
    }
    EXPECT_EQ(envelopeStatus(anonymous.Get("/ppst/v1/sites?siteVer=0")), "ok") << "the catalogue needs no identity";
    EXPECT_TRUE(fs::is_empty(data.path() / "files"));
    // Half an identity is an identity, and it is not the owner's.
    auto halfIdentity = anonymous.Get("/ppst/v1/auth/logincheck?site=lenspool", { { "userNo", "+15550601" }, { "imeiNo", "" } });
    // Code 102 instead of 100 tells the two refusals apart: this request counts as having an
    // identity, but one without a login.
    EXPECT_EQ(envelopeOf(halfIdentity->body).code, "102");
}

TEST_F(HostileClientTest, AnEmptyIdentityIsTakenFromThisMachineByDefault)
{
    // A desktop without a readable modem sends empty identity lines: the relay beside it serves it.
    auto relay = start();
    HandsetClient modemless(relay->port(), "", "");
    EXPECT_EQ(envelopeStatus(modemless.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    // This succeeds only if both requests, each with an empty number and IMEI, are resolved to the
    // same identity.
    EXPECT_EQ(envelopeStatus(modemless.get("/ppst/v1/auth/logincheck", { { "site", "lenspool" } })), "ok");
}

// The growing delays themselves are the throttle's rules (LoginThrottleTest); here, that the
// relay holds guesses back by them, tells the wait, and checks a guess again after it.
TEST_P(HostileLoginTest, WrongPasswordsAreHeldBackForKnownAndUnknownUsersAlike)
{
    auto relay = start();
    for (const char* user : { "demo", "nobody" }) {
        HandsetClient guesser(relay->port(), std::string("+1555070") + (user[0] == 'd' ? "1" : "2"));
        auto guess = [&] { return guesser.postForm("/ppst/v1/auth/login", { { "site", "reelbox" }, { "userId", user }, { "password", "guess" } }); };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(envelopeMessage(guess()), "Incorrect ID or password") << user << " attempt " << i;
        EXPECT_EQ(envelopeMessage(guess()), "Too many attempts; try again in 1 s") << user;
        std::this_thread::sleep_for(1100ms);
        EXPECT_EQ(envelopeMessage(guess()), "Incorrect ID or password") << user << ": after its wait a guess is checked again";
        EXPECT_EQ(envelopeMessage(guess()), "Too many attempts; try again in 2 s") << user << ": and the next wait is longer";
    }
}

TEST_P(HostileLoginTest, ParallelGuessingIsCheckedOnlyAFewTimesAndHoldsTheRightPasswordBackToo)
{
    auto relay = start();
    constexpr int kGuessers = 8, kGuessesEach = 30;
    std::atomic<int> checked { 0 }, heldBack { 0 };
    std::vector<std::thread> guessers;
    for (int g = 0; g < kGuessers; ++g) {
        guessers.emplace_back([&, g] {
            // Each guesser is a different handset: the account itself is what slows them.
            HandsetClient guesser(relay->port(), "+155508" + std::to_string(g));
            for (int i = 0; i < kGuessesEach; ++i) {
                std::string message = envelopeMessage(guesser.postForm("/ppst/v1/auth/login",
                    { { "site", "lenspool" }, { "userId", "demo" }, { "password", "guess" + std::to_string(i) } }));
                ++(message == "Incorrect ID or password" ? checked : heldBack);
            }
        });
    }
    for (std::thread& guesser : guessers)
        guesser.join();
    EXPECT_EQ(checked + heldBack, kGuessers * kGuessesEach);
    EXPECT_LE(checked, 10) << "of " << kGuessers * kGuessesEach << " guesses, only a few reach the password check";
    HandsetClient owner(relay->port(), "+15550890");
    EXPECT_NE(envelopeMessage(owner.postForm("/ppst/v1/auth/login", kDemoLogin)).find("Too many attempts"), std::string::npos)
        << "while held back, even the right password is not checked";
}

// Strangers guessing an account's password from ever-new handsets on eight addresses: the
// account's own handset still logs in, a stranger is told the truth about the wait.
TEST_P(HostileLoginTest, StrangersGuessingAPasswordDoNotLockItsOwnerOut)
{
    auto relay = start();
    HandsetClient owner(relay->port(), "+15550950");
    ASSERT_EQ(envelopeStatus(owner.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");

    std::atomic<bool> attacking { true };
    std::atomic<int> heldBack { 0 }, answered { 0 };
    std::vector<std::thread> attackers;
    for (int a = 0; a < 8; ++a) {
        attackers.emplace_back([&, a] {
            const std::string from = "127.0.0." + std::to_string(2 + a);
            const std::string body = "site=lenspool&userId=demo&password=guess";
            for (int i = 0; attacking; ++i) {
                RawConnection guess(relay->port(), from.c_str());
                guess.send("POST /ppst/v1/auth/login HTTP/1.1\r\nHost: relay\r\nuserNo: +1555" + std::to_string(a * 100000 + i)
                    + "\r\nimeiNo: 1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                    + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                std::string answer = guess.receive(10s);
                ++answered;
                Envelope envelope = envelopeOf(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n"))));
                if (envelope.code == "107")
                    ++heldBack;
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    while (heldBack < 40)
        std::this_thread::sleep_for(20ms);

    HandsetClient stranger(relay->port(), "+15550951");
    auto strangerAnswer = stranger.postForm("/ppst/v1/auth/login", kDemoLogin);
    ASSERT_TRUE(strangerAnswer);
    Envelope refused = envelopeOf(strangerAnswer->body);
    EXPECT_EQ(refused.status + " " + refused.code, "failure 107") << "a new handset waits while the account is under attack";
    EXPECT_TRUE(refused.message.starts_with("Too many attempts; try again in ") && refused.message.ends_with(" s")) << refused.message;

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(envelopeStatus(owner.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok") << "the owner's own handset, attempt " << i;
        std::this_thread::sleep_for(100ms);
    }
    attacking = false;
    for (std::thread& attacker : attackers)
        attacker.join();
    EXPECT_GT(answered - heldBack, 0) << "some guesses were checked";
}

TEST_F(HostileClientTest, StalledClientsHoldNoWorkerAndAreAnswered408AtTheirDeadline)
{
    // Deadlines shorter than the relay's own, still long enough for the hurried handset below.
    auto relay = start({ "--head-deadline", "5000", "--body-idle", "5000" });
    HandsetClient phone(relay->port(), "+15550900");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");

    // Forty stop in the middle of their head, eight in the middle of an upload's body.
    std::vector<RawConnection> heads, bodies;
    for (int i = 0; i < 40; ++i) {
        heads.emplace_back(relay->port());
        ASSERT_TRUE(heads.back().send("POST /ppst/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nuserNo: +1555"));
    }
    for (int i = 0; i < 8; ++i) {
        bodies.emplace_back(relay->port());
        ASSERT_TRUE(bodies.back().send(uploadHead("+15550900", "Content-Length: 1000000") + uploadStart("lenspool", "B")));
    }
    std::this_thread::sleep_for(500ms);

    // While they all wait, a handset is answered at once (its client gives up after 5 s).
    HandsetClient hurried(relay->port(), "+15550900");
    hurried.http().set_read_timeout(5, 0);
    hurried.http().set_connection_timeout(5, 0);
    EXPECT_EQ(envelopeStatus(hurried.get("/ppst/v1/sites", { { "siteVer", "0" } })), "ok");
    auto stored = hurried.upload(uploadFields("lenspool", "20261224180100", 1, 1), "photo", "/p/a.jpg", "image/jpeg", "small picture");
    EXPECT_EQ(envelopeStatus(stored), "ok");

    // Their deadlines end them with an answer, and nothing half-received is kept.
    for (RawConnection& stalled : heads)
        EXPECT_EQ(statusOf(stalled.receive(40s)), 408) << "a head that never ends";
    for (RawConnection& stalled : bodies)
        EXPECT_EQ(statusOf(stalled.receive(40s)), 408) << "a body that stopped coming";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
        ++files;
    EXPECT_EQ(files, 1u) << "only the hurried handset's picture";
}

TEST_F(HostileClientTest, SlowUploadsFromOneAddressLeaveWorkersForOthers)
{
    auto relay = start();
    HandsetClient phone(relay->port(), "+15550910");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    // More slow uploads than there are workers, all from 127.0.0.1.
    std::vector<RawConnection> slow;
    for (int i = 0; i < 40; ++i) {
        slow.emplace_back(relay->port());
        ASSERT_TRUE(slow.back().send(uploadHead("+15550910", "Content-Length: 1000000") + uploadStart("lenspool", "B")));
    }
    std::this_thread::sleep_for(500ms);
    // A handset behind another address is served at once.
    RawConnection other(relay->port(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.send("GET /ppst/v1/sites?siteVer=0 HTTP/1.1\r\n" + identityLines("+15550911") + "\r\n"));
    std::string answer = other.receive(5s);
    // The slow uploads are still open at this point, so an answer within 5 s means a worker was
    // free for this address.
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 80);
    EXPECT_NE(answer.find("status=\"ok\""), std::string::npos);
}

// Strangers from two addresses trickle the fields of large uploads, and slow chunked login
// forms; the logged-in handset's upload and the gallery are served while they do.
TEST_F(HostileClientTest, SlowStrangersWaitOnlyForEachOther)
{
    auto relay = start();
    HandsetClient phone(relay->port(), "+15550960");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    std::vector<RawConnection> slow;
    for (int i = 0; i < 32; ++i) {
        slow.emplace_back(relay->port(), i % 2 ? "127.0.0.2" : "127.0.0.3");
        ASSERT_TRUE(slow.back().send(uploadHead("+1555097" + std::to_string(i), "Content-Length: 400000000")));
    }
    for (int i = 0; i < 8; ++i) {
        slow.emplace_back(relay->port(), i % 2 ? "127.0.0.4" : "127.0.0.5");
        ASSERT_TRUE(slow.back().send("POST /login HTTP/1.1\r\nHost: relay\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n"));
    }
    std::atomic<bool> attacking { true };
    std::thread trickle([&] {
        const std::string title = "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + std::string(400, 't') + "\r\n";
        while (attacking) {
            for (size_t i = 0; i < slow.size(); ++i)
                (void)slow[i].send(i < 32 ? title : "1\r\na\r\n"); // the relay may have cut it off: that is its defence
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(1s);
    phone.http().set_read_timeout(20s);
    auto fields = uploadFields("lenspool", "20261224190000", 1, 1, "Beside strangers");
    fields.emplace_back("albumId", "1");
    auto uploaded = phone.upload(fields, "photo", "/p/own.png", "image/png", solidPng(64, 48, 1, 2, 3));
    httplib::Client viewer("127.0.0.1", relay->port());
    viewer.set_read_timeout(20s);
    auto gallery = viewer.Get("/");
    attacking = false;
    trickle.join();
    EXPECT_EQ(envelopeStatus(uploaded), "ok") << "the logged-in handset's upload";
    ASSERT_TRUE(gallery) << "the gallery";
    EXPECT_NE(gallery->body.find("Beside strangers"), std::string::npos);
}

TEST_F(HostileClientTest, RepeatedFieldsCountAgainstTheFieldLimits)
{
    auto relay = start();
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + std::string(400, 't') + "\r\n";
    body += "--B--\r\n";
    RawConnection stranger(relay->port(), "127.0.0.2");
    ASSERT_TRUE(stranger.send(uploadHead("+15550980", "Content-Length: " + std::to_string(body.size())) + body));
    std::string answer = stranger.receive(10s);
    Envelope envelope = envelopeOf(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n"))));
    EXPECT_EQ(envelope.status + " " + envelope.code, "failure 100") << answer;
    EXPECT_TRUE(envelope.message == "too many parts" || envelope.message == "the fields are too long together") << envelope.message;
}

// Half-sent heads from eight addresses fill every connection; a new client still gets in.
TEST_F(HostileClientTest, AFullRelayClosesHalfSentHeadsToLetANewClientIn)
{
    auto relay = start();
    std::vector<RawConnection> held;
    for (int i = 0; i < 512; ++i) {
        held.emplace_back(relay->port(), ("127.0.0." + std::to_string(2 + i % 8)).c_str());
        ASSERT_TRUE(held.back().send("GET / HTTP/1.1\r\nHost: relay\r\n"));
    }
    std::this_thread::sleep_for(300ms);
    for (int round = 0; round < 3; ++round) {
        HandsetClient phone(relay->port(), "+15550990");
        EXPECT_EQ(envelopeStatus(phone.get("/ppst/v1/sites", { { "siteVer", "0" } })), "ok") << "a newcomer, round " << round;
    }
    int closed = 0;
    for (RawConnection& connection : held)
        closed += connection.readable(0ms) ? 1 : 0;
    EXPECT_GE(closed, 1) << "half-sent heads made room";
    EXPECT_LE(closed, 3) << "only as many as were needed";
}

TEST_F(HostileClientTest, OneAddressCannotTakeEveryConnection)
{
    auto relay = start();
    // 134 connections are opened in all, and the last 6 exceed the cap of 128 for one address.
    constexpr int kHeld = 128, kMore = 6;
    std::vector<RawConnection> connections;
    for (int i = 0; i < kHeld + kMore; ++i) {
        connections.emplace_back(relay->port());
        // Without the closing blank line the head stays unfinished, so a connection within the cap
        // keeps its place and gets no answer yet.
        connections.back().send("GET / HTTP/1.1\r\n");
    }
    // The ones past the cap are answered at once; the others wait for the rest of their head.
    for (int i = kHeld; i < kHeld + kMore; ++i)
        EXPECT_EQ(statusOf(connections[i].receive(5s)), 503) << "connection " << i;
    // Checked after the refused ones have answered, so the relay has already dealt with every
    // connection. A wait of 0 ms only looks whether something has arrived.
    for (int i = 0; i < kHeld; ++i)
        EXPECT_FALSE(connections[i].readable(0ms)) << "connection " << i << " within the cap was answered";
    // Closing them all must give their places back. After a short pause for the relay to notice, a
    // new client from the same address has to be served.
    connections.clear();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(envelopeStatus(HandsetClient(relay->port(), "+15550901").get("/ppst/v1/sites", { { "siteVer", "0" } })), "ok");
}

TEST_F(HostileClientTest, BadHeadsAreRefusedBeforeTheirBody)
{
    auto relay = start();
    const std::string identity = identityLines("+15550902");
    // One head has too many short lines, the other a single line of over 20000 characters, so the
    // two limits are tested apart.
    std::string manyHeaders, longHeader = "X-Long: " + std::string(20000, 'a') + "\r\n";
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": x\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    // The two cases with conflicting framing lines send no identity at all, and still the answer
    // is about the framing.
    const Case cases[] = {
        { "declared length above --max-body", "POST /ppst/v1/upload HTTP/1.1\r\n" + identity + "Content-Length: 1000000000000\r\n\r\n", 413 },
        { "a form longer than any form", "POST /ppst/v1/auth/login HTTP/1.1\r\n" + identity + "Content-Length: 100000\r\n\r\n", 413 },
        { "compressed body", "POST /ppst/v1/auth/login HTTP/1.1\r\n" + identity + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", 415 },
        { "unknown transfer coding", "POST /ppst/v1/upload HTTP/1.1\r\n" + identity + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501 },
        { "length and chunks at once", "POST /ppst/v1/upload HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400 },
        { "two lengths", "POST /ppst/v1/upload HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400 },
        { "too many header lines", "GET /ppst/v1/sites HTTP/1.1\r\n" + manyHeaders + "\r\n", 431 },
        { "a header line too long", "GET /ppst/v1/sites HTTP/1.1\r\n" + longHeader + "\r\n", 431 },
    };
    for (const Case& c : cases) {
        RawConnection connection(relay->port());
        ASSERT_TRUE(connection.send(c.head)) << c.what;
        // No body follows: the answer must come without it.
        std::string answer = connection.receive(5s);
        EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 80);
        // Operations that are posted to answer with an XML envelope even for errors at this level.
        // The text behind the first blank line is the body; adding 4 skips the two line ends.
        if (c.head.starts_with("POST /ppst/")) {
            EXPECT_EQ(envelopeOf(answer.substr(answer.find("\r\n\r\n") + 4)).status, "failure") << c.what;
        }
    }
}

TEST_F(HostileClientTest, HeaderFloodsAreCutOffEarly)
{
    auto relay = start();
    constexpr int kFlooders = 8;
    // 100 MiB for each flooder. The bound checked below is a fifth of that, 20 MiB, which leaves
    // room for data the socket buffers accepted but the relay never read.
    constexpr size_t kFloodBytes = 100u << 20;
    // One element for each thread, written without a lock and read only after the joins.
    std::vector<size_t> sent(kFlooders);
    std::vector<int> statuses(kFlooders);
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f) {
        flooders.emplace_back([&, f] {
            RawConnection connection(relay->port());
            std::string lines = "GET /ppst/v1/sites HTTP/1.1\r\n";
            // Builds a block of at least 64 KiB that is sent again and again. It holds no blank
            // line, so the head never ends however often it is repeated.
            while (lines.size() < 64 * 1024)
                lines += "X-Flood: " + std::to_string(lines.size()) + "\r\n";
            // Stops when the flood is complete, when sending fails or as soon as an answer can be
            // read.
            while (sent[f] < kFloodBytes && connection.send(lines) && !connection.readable(0ms))
                sent[f] += lines.size();
            statuses[f] = statusOf(connection.receive(5s));
        });
    }
    for (std::thread& flooder : flooders)
        flooder.join();
    for (int f = 0; f < kFlooders; ++f) {
        EXPECT_EQ(statuses[f], 431) << "flooder " << f;
        EXPECT_LT(sent[f], kFloodBytes / 5) << "flooder " << f << " was stopped long before its flood ended";
    }
    EXPECT_EQ(envelopeStatus(HandsetClient(relay->port(), "+15550903").get("/ppst/v1/sites", { { "siteVer", "0" } })), "ok");
}

TEST_F(HostileClientTest, ChunkedBodiesCountAgainstTheLimit)
{
    auto relay = start({ "--max-body", "65536" });
    HandsetClient phone(relay->port(), "+15550904");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    // One picture stays below the limit of 65536 with its form fields included, the other is far
    // above it. No length is announced, so the relay can find out only by counting.
    for (size_t pictureBytes : { size_t(20000), size_t(300000) }) {
        RawConnection connection(relay->port());
        std::string body = uploadStart("lenspool", "B") + std::string(pictureBytes, 'c') + "\r\n--B--\r\n";
        std::string chunked;
        for (size_t at = 0; at < body.size(); at += 8192) {
            // substr shortens the last piece to what is left.
            std::string piece = body.substr(at, 8192);
            char size[16];
            // Chunk sizes are hexadecimal, so a full piece of 8192 bytes is announced as 2000.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunked += size + piece + "\r\n";
        }
        chunked += "0\r\n\r\n";
        // The result of send is ignored, because the relay may answer and close before it has
        // taken the whole oversized body.
        connection.send(uploadHead("+15550904", "Transfer-Encoding: chunked") + chunked);
        std::string answer = connection.receive(10s);
        if (pictureBytes < 65536) {
            EXPECT_EQ(statusOf(answer), 200) << answer;
            EXPECT_NE(answer.find("status=\"ok\""), std::string::npos) << answer;
        } else {
            EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 80);
        }
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(data.path() / "files"))
        files += fs::file_size(entry.path()) == 20000;
    EXPECT_EQ(files, 1u) << "the body within the limit is stored, the longer one is not";
    // Sums all files, dot names included, so a large remainder of the refused body would be
    // noticed.
    EXPECT_LT(folderBytes(data.path() / "files"), 65536u);
}

TEST_F(HostileClientTest, AnUploadFromAHandsetThatNeverLoggedInIsRefusedBeforeItsFileIsWritten)
{
    auto relay = start();
    constexpr size_t kPictureBytes = 200u << 20;
    RawConnection connection(relay->port());
    std::string start = uploadStart("lenspool", "B");
    // The announced length covers the whole 200 MiB picture, so the relay cannot take the upload
    // for finished when the client stops early.
    ASSERT_TRUE(connection.send(uploadHead("+15550905", "Content-Length: " + std::to_string(start.size() + kPictureBytes + 8)) + start));
    const std::string piece(1 << 16, 'a');
    size_t sent = 0;
    uint64_t mostOnDisk = 0;
    // Goes on until the picture is sent, an answer arrives or the connection breaks.
    while (sent < kPictureBytes && !connection.readable(0ms) && connection.send(piece)) {
        sent += piece.size();
        // True after every 64 pieces, that is every 4 MiB, since listing the folder for each 64
        // KiB piece would slow the sending.
        if (sent % (1 << 22) == 0)
            mostOnDisk = std::max(mostOnDisk, folderBytes(data.path() / "files"));
    }
    std::string answer = connection.receive(5s);
    // The refusal is an ordinary 200 answer with the error in its envelope, so the code has to be
    // looked for in the body.
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 80);
    EXPECT_NE(answer.find("<error code=\"102\">"), std::string::npos) << answer;
    // The limit is 50 MiB of the 200 MiB, generous enough for data that was under way while the
    // relay answered.
    EXPECT_LT(sent, kPictureBytes / 4) << "the answer came before the picture was sent";
    EXPECT_LT(mostOnDisk, 1u << 20);
    EXPECT_TRUE(fs::is_empty(data.path() / "files"));
}

// A PNG whose header claims width x height and whose picture data breaks off.
std::string truncatedPng(uint32_t width, uint32_t height)
{
    // The CRC-32 that PNG prescribes, worked out bit by bit. The subtraction gives all ones when
    // the lowest bit is set and zero otherwise, so the polynomial is applied without a branch.
    auto crc = [](const std::string& bytes) {
        uint32_t value = 0xffffffffu;
        for (unsigned char c : bytes) {
            value ^= c;
            for (int k = 0; k < 8; ++k)
                value = (value >> 1) ^ (0xedb88320u & (0u - (value & 1)));
        }
        return ~value;
    };
    auto bigEndian = [](uint32_t value) {
        // PNG stores numbers with the highest byte first: 3000 becomes 00 00 0b b8.
        return std::string { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the checksum covers type and data. Correct
        // checksums matter here, because a decoder should fail on the picture data and not at the
        // chunk test.
        return bigEndian(uint32_t(data.size())) + type + data + bigEndian(crc(type + data));
    };
    // The explicit length of 5 keeps the zero bytes, at which a plain literal would end.
    std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // A zlib stream of stored blocks of zero rows that stops after 64 KiB.
    std::string data = "\x78\x01";
    for (int block = 0; block < 4; ++block)
        data += std::string("\x00\x00\x40\xff\xbf", 5) + std::string(0x4000, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data);
}

TEST_F(HostileClientTest, PicturesMadeToExhaustTheDecoderAreDecodedAtMostOnce)
{
    auto relay = start();
    HandsetClient phone(relay->port(), "+15550906");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    // Too many pixels to decode at all, and few enough to try but broken off.
    const std::string pictures[] = { truncatedPng(8192, 8192), truncatedPng(3000, 3000) };
    for (int i = 0; i < 2; ++i) {
        auto answer = phone.upload(uploadFields("lenspool", "20261224180200", i + 1, 2), "photo", "/p/bomb.png", "image/png", pictures[i]);
        ASSERT_EQ(envelopeStatus(answer), "ok");
    }
    const std::string failure = "no thumbnail for ";
    auto failuresLogged = [&] {
        std::string log = relay->log();
        size_t first = log.find(failure);
        return first != std::string::npos && log.find(failure, first + 1) != std::string::npos;
    };
    // Viewers before and after both were tried: each is answered at once, with the icon.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> viewers;
        std::atomic<int> answered { 0 };
        for (int v = 0; v < 16; ++v) {
            viewers.emplace_back([&, v] {
                auto thumbnail = httplib::Client("127.0.0.1", relay->port()).Get("/thumbs/" + std::to_string(v % 2 + 1));
                answered += thumbnail && thumbnail->status == 200 && thumbnail->get_header_value("Content-Type") == "image/svg+xml";
            });
        }
        for (std::thread& viewer : viewers)
            viewer.join();
        EXPECT_EQ(answered, 16) << "round " << round;
        for (int i = 0; i < 600 && !failuresLogged(); ++i)
            std::this_thread::sleep_for(50ms);
    }
    std::string log = relay->log();
    EXPECT_NE(log.find("too many pixels"), std::string::npos) << log;
    std::map<std::string, int> failures;
    for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1)) {
        size_t name = at + failure.size();
        ++failures[log.substr(name, log.find(':', name) - name)];
    }
    EXPECT_EQ(failures.size(), 2u) << log;
    for (const auto& [picture, count] : failures)
        EXPECT_EQ(count, 1) << picture << " was decoded more than once";
}

TEST_F(HostileClientTest, ThumbnailIsMadeWhenThePictureIsStored)
{
    auto relay = start();
    HandsetClient phone(relay->port(), "+15550907");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    auto answer = phone.upload(uploadFields("lenspool", "20261224180300", 1, 1), "photo", "/p/a.png", "image/png", solidPng(400, 300, 20, 200, 20));
    ASSERT_EQ(envelopeStatus(answer), "ok");
    // Nobody asks for it, yet it appears.
    std::vector<fs::path> made;
    // Waits up to 200 times 50 ms, 10 s in all, and stops at the first listing that has a finished
    // thumbnail.
    for (int i = 0; i < 200 && made.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        // The thumbs folder may not exist yet. With the error code the listing is then empty and
        // the loop tries again, where the other overload would throw.
        std::error_code error;
        // A dot name is a thumbnail still being written.
        for (const auto& entry : fs::directory_iterator(data.path() / "thumbs", error)) {
            if (!entry.path().filename().string().starts_with("."))
                made.push_back(entry.path());
        }
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].extension(), ".jpg");
    auto thumbnail = httplib::Client("127.0.0.1", relay->port()).Get("/thumbs/1");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/jpeg");
    // Equal sizes stand in for comparing the contents.
    EXPECT_EQ(thumbnail->body.size(), fs::file_size(made[0])) << "the gallery serves the one made at upload";
}

TEST_F(HostileClientTest, FilesNoUploadNamesAreRemovedAtStart)
{
    {
        // The inner block destroys this relay before files are planted and a second one starts on
        // the same folder.
        auto relay = start();
        HandsetClient phone(relay->port(), "+15550908");
        ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
        ASSERT_EQ(envelopeStatus(phone.upload(uploadFields("lenspool", "20261224180400", 1, 1), "photo", "/p/a.jpg", "image/jpeg", "kept")), "ok");
    }
    // What a relay killed between keeping a file and writing its row leaves behind.
    fs::path planted = data.path() / "files" / "0123456789abcdef01234567.jpg";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next relay starts.
    std::ofstream(planted) << "nobody's";
    fs::create_directories(data.path() / "thumbs");
    // Its name carries the number of an upload that does exist, and the file is still expected to
    // go.
    fs::path oldThumbnail = data.path() / "thumbs" / "1.jpg";
    std::ofstream(oldThumbnail) << "nobody's";

    auto relay = start();
    // Checked without waiting, so the removal has to be done by the time start() returns with a
    // port.
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(oldThumbnail));
    auto file = httplib::Client("127.0.0.1", relay->port()).Get("/files/1");
    ASSERT_TRUE(file);
    // The file that an upload does name survives the cleaning and is still served under its old
    // number.
    EXPECT_EQ(file->body, "kept");
}

INSTANTIATE_TEST_SUITE_P(Stores, HostileLoginTest, kBothStores, storeNameOf);

} // namespace
