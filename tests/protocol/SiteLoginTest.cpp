/*
 * Tests siteLogin and siteLoginCheck from the stored settings down to the request on the wire. The
 * fixture builds a settings store in a folder of its own, and useServer points it at a local
 * server and picks the kind of login for site "s1". Password logins are judged by the server's
 * answer alone. Browser logins go on to the installed LoginWaiter, whose final text decides, so
 * those tests install a FakeWaiter and watch the opened address with a BrowserRecorder.
 */
#include "data/SettingsStore.h"
#include "platform/protect/DataProtection.h"
#include "platform/shell/BrowserRecorder.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/LoginWaiter.h"
#include "platform/net/RawHttpServer.h"
#include "protocol/SiteLogin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Only the revision is set, since these tests compare request lines and bodies, not the identity
// headers.
const DeviceIdentity kIdentity(u"", u"", u"R1", u"", u"");

// Stands in for the waiting window: it returns at once with the text the window would have held
// when it closed, and counts how often it was asked.
class FakeWaiter : public LoginWaiter {
public:
    explicit FakeWaiter(WString finalText) : m_finalText(std::move(finalText)) {}
    WString waitForLogin(HWND) override
    {
        ++shown;
        return m_finalText;
    }
    int shown = 0;

private:
    WString m_finalText;
};

class SiteLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the folders of parallel runs and of different
        // tests apart.
        m_folder = fs::temp_directory_path() / ("pictapost-login-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        auto registry = Registry::open(m_folder / "registry.sqlite");
        // A failed assertion leaves SetUp here, and the test body is then skipped, so no test runs
        // with null stores.
        ASSERT_TRUE(registry.ok()) << registry.error();
        m_registry = std::move(registry.value());
        m_protection = std::make_unique<DataProtection>(KeySource { m_folder / "user.key", false });
        m_settings = std::make_unique<SettingsStore>(*m_registry, *m_protection);
    }
    void TearDown() override
    {
        // The waiter is set for the whole program, while the tests install one that lives on their
        // own stack. Clearing it keeps later tests from calling a destroyed object.
        setLoginWaiter(nullptr);
        // The fixture's members are destroyed only after TearDown, so the registry is still open
        // here. POSIX systems allow an open file to be removed.
        fs::remove_all(m_folder);
    }
    void useServer(const RawHttpServer& server, uint32_t authType)
    {
        // The server address is stored without a site, the login kind under "s1". A test may call
        // this again to move the same store to another server or kind.
        ASSERT_TRUE(m_settings->writeText({}, kServerUrl, WString::fromUtf8(server.host())));
        ASSERT_TRUE(m_settings->writeNumber(u"s1", kAuthType, authType));
    }

    fs::path m_folder;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DataProtection> m_protection;
    // Built from references to the registry and the protection, so it is declared after them:
    // members are destroyed in reverse order, and the store goes first.
    std::unique_ptr<SettingsStore> m_settings;
};

TEST_F(SiteLoginTest, PasswordLoginSucceedsOnlyOnAnExactOk)
{
    struct Case {
        const char* answer;
        bool expected;
    };
    // A password login compares the status exactly, so "OK" in capitals fails here, although the
    // browser login takes a final text in capitals.
    const Case cases[] = {
        { R"(<response status="ok"/>)", true },
        { R"(<response status="OK"/>)", false },
        { R"(<response status="failure"><error code="1">no</error></response>)", false },
        { "not xml at all", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RawHttpServer server(RawHttpServer::ok(c.answer));
        useServer(server, kAuthTypePassword);
        EXPECT_EQ(siteLogin(kNoWindow, u"s1", WString(u"me"), WString(u"pw"), *m_settings, kIdentity), c.expected);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].body, "site=s1&userId=me&password=pw");
        EXPECT_EQ(server.requests()[0].requestLine().find("pw"), std::string::npos) << "the password never goes in the address";
    }
}

TEST_F(SiteLoginTest, AttemptTheRelayHeldBackIsToldApartFromAWrongPassword)
{
    struct Case {
        const char* answer;
        // The text expected in LoginFailure. It is empty when the failure was not a held-back
        // attempt.
        const char16_t* heldBack;
    };
    // Only error 107 passes its text on. Error 103 has a text too, but it must not be reported as
    // held back, and a failure without an error element must cope with there being nothing to
    // read.
    const Case cases[] = {
        { R"(<response status="failure"><error code="107">Too many attempts; try again in 8 s</error></response>)",
            u"Too many attempts; try again in 8 s" },
        { R"(<response status="failure"><error code="103">Incorrect ID or password</error></response>)", u"" },
        { R"(<response status="failure"/>)", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RawHttpServer server(RawHttpServer::ok(c.answer));
        useServer(server, kAuthTypePassword);
        // Made anew for each case, so a text left by the one before cannot pass for this one's.
        LoginFailure why;
        EXPECT_FALSE(siteLogin(kNoWindow, u"s1", WString(u"me"), WString(u"pw"), *m_settings, kIdentity, &why));
        EXPECT_EQ(why.heldBack, WString(c.heldBack));
        EXPECT_TRUE(why.browser.empty());
    }
}

TEST_F(SiteLoginTest, MissingIdOrPasswordComesFromTheStoredLogin)
{
    RawHttpServer server(RawHttpServer::ok(R"(<response status="ok"/>)"));
    useServer(server, kAuthTypePassword);
    // Stored once for three logins. A missing value is filled from here, each on its own: a typed
    // ID can go out with the stored password. An empty password counts as given, so the stored one
    // does not replace it.
    ASSERT_TRUE(m_settings->storeLogin(u"s1", u"stored", u"secret"));
    EXPECT_TRUE(siteLogin(kNoWindow, u"s1", std::nullopt, std::nullopt, *m_settings, kIdentity));
    EXPECT_TRUE(siteLogin(kNoWindow, u"s1", WString(u"typed"), std::nullopt, *m_settings, kIdentity));
    EXPECT_TRUE(siteLogin(kNoWindow, u"s1", WString(u"typed"), WString(u""), *m_settings, kIdentity));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "site=s1&userId=stored&password=secret");
    EXPECT_EQ(requests[1].body, "site=s1&userId=typed&password=secret");
    EXPECT_EQ(requests[2].body, "site=s1&userId=typed") << "an empty password is not sent";
}

TEST_F(SiteLoginTest, UnknownLoginKindMakesNoRequest)
{
    RawHttpServer server(RawHttpServer::ok(R"(<response status="ok"/>)"));
    // These numbers lie on either side of the known kinds. The request count is checked after the
    // loop, so it covers both.
    for (uint32_t kind : { 0u, 3u }) {
        useServer(server, kind);
        EXPECT_FALSE(siteLogin(kNoWindow, u"s1", WString(u"me"), WString(u"pw"), *m_settings, kIdentity));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SiteLoginTest, BrowserLoginWaitsForTheHandOver)
{
    BrowserRecorder browser;
    const std::string okWithUrl = R"(<response status="ok"><call_back_url>http://127.0.0.1/cb</call_back_url></response>)";
    struct Case {
        const char* what;
        std::string answer;
        // What the waiting window holds at the end. "RESULT OK" is accepted, so case does not
        // matter, while "Wait..." stands for a window closed before any result came.
        const char16_t* windowText;
        bool expected;
    };
    const Case cases[] = {
        { "hand-over said ok", okWithUrl, u"RESULT OK", true },
        { "closed before the hand-over", okWithUrl, u"Wait...", false },
        { "no call-back still waits", R"(<response status="ok"><call_back_url/></response>)", u"Wait...", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server(RawHttpServer::ok(c.answer));
        useServer(server, kAuthTypeBrowser);
        FakeWaiter waiter(c.windowText);
        setLoginWaiter(&waiter);
        EXPECT_EQ(siteLogin(kNoWindow, u"s1", std::nullopt, std::nullopt, *m_settings, kIdentity), c.expected);
        EXPECT_EQ(waiter.shown, 1) << "the waiting window follows every successful request";
        EXPECT_EQ(server.requests().at(0).requestLine(), "GET /ppst/v1/oauth/login?site=s1 HTTP/1.1");
        // The waiter must be shown in all three cases, but the browser opens only for the answer
        // that holds an address.
        bool hasCallBack = c.answer == okWithUrl;
        // The wait is long when an address should come and short when none should, as the short
        // one is always spent in full.
        EXPECT_EQ(browser.openedAddress(std::chrono::milliseconds(hasCallBack ? 3000 : 200)).has_value(), hasCallBack);
        browser.reset();
    }
    // Headless: without a waiting window the login fails.
    setLoginWaiter(nullptr);
    RawHttpServer server(RawHttpServer::ok(okWithUrl));
    useServer(server, kAuthTypeBrowser);
    EXPECT_FALSE(siteLogin(kNoWindow, u"s1", std::nullopt, std::nullopt, *m_settings, kIdentity));
    // The browser was opened although no waiter was installed: the request and the call-back come
    // first, and only the wait fails.
    EXPECT_EQ(browser.openedAddress(), "http://127.0.0.1/cb");
}

TEST_F(SiteLoginTest, BrowserLoginWithAFailedRequestShowsNoWindow)
{
    RawHttpServer server(RawHttpServer::ok(""));
    useServer(server, kAuthTypeBrowser);
    // This text would make the login succeed if the waiter were asked, so the false result below
    // also shows that it was not.
    FakeWaiter waiter(u"result ok");
    setLoginWaiter(&waiter);
    EXPECT_FALSE(siteLogin(kNoWindow, u"s1", std::nullopt, std::nullopt, *m_settings, kIdentity));
    EXPECT_EQ(waiter.shown, 0);
}

TEST_F(SiteLoginTest, LoginCheckWantsAnExactOk)
{
    // The check is as strict about case as the password login: "ok" passes and "OK" does not.
    for (auto [answer, expected] : { std::pair { R"(<response status="ok"/>)", true }, std::pair { R"(<response status="OK"/>)", false } }) {
        RawHttpServer server(RawHttpServer::ok(answer));
        useServer(server, kAuthTypePassword);
        EXPECT_EQ(siteLoginCheck(kNoWindow, u"s1", *m_settings, kIdentity), expected) << answer;
        EXPECT_EQ(server.requests().at(0).requestLine(), "GET /ppst/v1/auth/logincheck?site=s1 HTTP/1.1");
    }
    // Nothing accepts connections on this port, so the last check covers a request that fails
    // before there is any answer.
    ASSERT_TRUE(m_settings->writeText({}, kServerUrl, WString::fromUtf8("127.0.0.1:" + std::to_string(RawHttpServer::refusingPort()))));
    EXPECT_FALSE(siteLoginCheck(kNoWindow, u"s1", *m_settings, kIdentity));
}

} // namespace
