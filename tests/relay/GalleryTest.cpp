#include "ChromiumSession.h"
#include "NginxFront.h"
#include "PostgresServer.h"
#include "RelayProcess.h"
#include "TestCertificates.h"

#include "platform/base/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Pixels of a PNG file that are close to the colour, or -1 when it does not read.
long countPixelsNear(const fs::path& path, uint8_t red, uint8_t green, uint8_t blue)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    long count = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (std::abs(pixels[i] - red) < 40 && std::abs(pixels[i + 1] - green) < 40 && std::abs(pixels[i + 2] - blue) < 40)
            ++count;
    }
    return count;
}

// Runs headless Chromium on `url` with the extra `mode` flags; gives its standard output.
std::string runChromium(const std::string& url, std::vector<std::string> mode, const fs::path& profile)
{
    std::vector<std::string> arguments { "/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
        "--window-size=1000,900", "--virtual-time-budget=5000", "--user-data-dir=" + profile.string() };
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    arguments.push_back(url);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that its helper processes end with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    std::string output;
    if (spawned == 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        char buffer[8192];
        for (;;) {
            pollfd waiting { out[0], POLLIN, 0 };
            if (std::chrono::steady_clock::now() > deadline || ::poll(&waiting, 1, 1000) < 0)
                break;
            if (waiting.revents == 0)
                continue;
            ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, size_t(got));
        }
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(out[0]);
    return output;
}

// A browser's side of the gallery over plain HTTP: the cookies the relay set, sent back on
// every request as a browser would.
class GalleryBrowser {
public:
    explicit GalleryBrowser(int port) : GalleryBrowser("http://127.0.0.1:" + std::to_string(port)) { }
    // "https://HOST:PORT" with the authority that signed its certificate.
    explicit GalleryBrowser(const std::string& origin, const std::string& caFile = {}) : m_client(origin)
    {
        if (!caFile.empty())
            m_client.set_ca_cert_path(caFile.c_str());
    }

    httplib::Result get(const std::string& path, httplib::Headers headers = {})
    {
        addCookies(headers);
        return keep(m_client.Get(path, headers));
    }
    httplib::Result post(const std::string& path, const httplib::Params& fields, httplib::Headers headers = {})
    {
        addCookies(headers);
        return keep(m_client.Post(path, headers, fields));
    }
    // The sign-in page's form sent with the token it carries; gives the answer to the post.
    httplib::Result signIn(const std::string& site, const std::string& user, const std::string& password)
    {
        auto page = get("/signin");
        if (!page)
            return page;
        return post("/signin", { { "form", formToken(page->body) }, { "site", site }, { "userId", user }, { "password", password } });
    }
    // The sign-out form of the gallery page, sent.
    httplib::Result signOut()
    {
        auto page = get("/");
        return post("/signout", { { "form", page ? formToken(page->body) : "" } });
    }
    static std::string formToken(const std::string& html)
    {
        const std::string field = "name=\"form\" value=\"";
        size_t at = html.find(field);
        return at == std::string::npos ? "" : html.substr(at + field.size(), html.find('"', at + field.size()) - at - field.size());
    }
    std::map<std::string, std::string> cookies;

private:
    void addCookies(httplib::Headers& headers) const
    {
        std::string line;
        for (const auto& [name, value] : cookies)
            line += (line.empty() ? "" : "; ") + name + "=" + value;
        if (!line.empty())
            headers.emplace("Cookie", line);
    }
    httplib::Result keep(httplib::Result answer)
    {
        if (!answer)
            return answer;
        for (auto [at, end] = answer->headers.equal_range("Set-Cookie"); at != end; ++at) {
            const std::string& line = at->second;
            size_t equals = line.find('='), semicolon = line.find(';');
            std::string value = line.substr(equals + 1, semicolon - equals - 1);
            if (line.find("Max-Age=0") != std::string::npos)
                cookies.erase(line.substr(0, equals));
            else
                cookies[line.substr(0, equals)] = value;
        }
        return answer;
    }
    httplib::Client m_client;
};

class GalleryTest : public ::testing::Test {
protected:
    explicit GalleryTest(std::vector<std::string> relayArguments = {}) : relay(data.path(), std::move(relayArguments)) { }

    void SetUp() override
    {
        if (!fs::exists("/usr/bin/chromium"))
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        ASSERT_NE(relay.port(), 0) << relay.log();
        auto login = phone.postForm("/ppst/v1/auth/login", { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
        ASSERT_TRUE(login);
    }

    void upload(int position, const std::string& title, const std::string& field, const std::string& path, const std::string& type,
        const std::string& bytes, const std::map<std::string, std::string>& changed = {})
    {
        auto fields = uploadFields("lenspool", "20261224160000", position, 2, title);
        fields.emplace_back("albumName", "Seaside");
        for (auto& [name, value] : fields) {
            if (auto found = changed.find(name); found != changed.end())
                value = found->second;
        }
        auto answer = phone.upload(fields, field, path, type, bytes);
        ASSERT_TRUE(answer);
        ASSERT_EQ(envelopeOf(answer->body).status, "ok") << answer->body;
    }

    TempFolder data;
    TempFolder browserProfile;
    RelayProcess relay;
    HandsetClient phone { relay.port(), "+15550500" };
};

TEST_F(GalleryTest, PageShowsTheUploadedPictureAndItsTexts)
{
    upload(1, "Red <b id=\"injected\">square</b>", "photo", "C:/Pictures/red.png", "image/png", solidPng(400, 300, 230, 20, 20));

    // The thumbnail is made away from the request; once made it is a real picture, smaller
    // than the upload. Until then the icon stands in.
    httplib::Client viewer("127.0.0.1", relay.port());
    auto thumbnail = viewer.Get("/thumbs/1");
    for (int i = 0; i < 600 && thumbnail && thumbnail->get_header_value("Content-Type") == "image/svg+xml"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thumbnail = viewer.Get("/thumbs/1");
    }
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_TRUE(thumbnail->body.starts_with("\xff\xd8")) << "JPEG";

    std::string dom = runChromium(relay.baseUrl() + "/", { "--dump-dom" }, browserProfile.path() / "dom");
    ASSERT_NE(dom.find("Lenspool Photos"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<img src=\"/thumbs/1\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("Seaside"), std::string::npos);
    EXPECT_NE(dom.find("one two"), std::string::npos) << "tags";
    EXPECT_NE(dom.find("A note"), std::string::npos);
    EXPECT_NE(dom.find("Public"), std::string::npos);
    EXPECT_EQ(dom.find("<b id=\"injected\">"), std::string::npos) << "a title is text, never markup";
    EXPECT_NE(dom.find("Red &lt;b id=\"injected\"&gt;square&lt;/b&gt;"), std::string::npos);

    fs::path shot = browserProfile.path() / "gallery.png";
    runChromium(relay.baseUrl() + "/", { "--screenshot=" + shot.string() }, browserProfile.path() / "shot");
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot";
    fs::copy_file(shot, fs::path(PICTAPOST_BINARY_DIR) / "relay-gallery.png", fs::copy_options::overwrite_existing);
    // The 220 x 165 thumbnail of the red picture is on the page.
    EXPECT_GT(countPixelsNear(shot, 230, 20, 20), 220 * 165 * 9 / 10);
}

TEST_F(GalleryTest, ClipsShowAsVideoAndFilesAreServedAsReceived)
{
    const std::string clip = "\0\0\0\x18" "ftypmp42 not really a clip";
    upload(1, "A clip", "video", "/Videos/clip.mp4", "video/mp4", clip);
    upload(2, "Unknown kind", "photo", "/p/file.xyz", "application/x-strange", "<script>alert(1)</script>");

    httplib::Client browser("127.0.0.1", relay.port());
    auto page = browser.Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<video controls preload=\"metadata\" src=\"/files/1\">"), std::string::npos) << page->body;
    auto served = browser.Get("/files/1");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, clip);
    EXPECT_EQ(served->get_header_value("Content-Type"), "video/mp4");
    // A file of unknown kind is never served as something a browser would run.
    auto strange = browser.Get("/files/2");
    ASSERT_TRUE(strange);
    EXPECT_EQ(strange->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(strange->get_header_value("X-Content-Type-Options"), "nosniff");
    // One range is answered as such; several, with the whole file.
    const std::string strangeBytes = "<script>alert(1)</script>";
    auto part = browser.Get("/files/2", { { "Range", "bytes=4-7" } });
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 4-7/" + std::to_string(strangeBytes.size()));
    EXPECT_EQ(part->body, strangeBytes.substr(4, 4));
    auto parts = browser.Get("/files/2", { { "Range", "bytes=0-3,8-11" } });
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->status, 200);
    EXPECT_EQ(parts->body, strangeBytes);
    for (const char* missing : { "/files/99", "/thumbs/99", "/files/abc" }) {
        auto answer = browser.Get(missing);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << missing;
    }
}

// However many files arrived, a page holds a bounded number, newest first, with links on.
TEST_F(GalleryTest, ManyFilesArePagedNewestFirst)
{
    for (int i = 1; i <= 205; ++i)
        upload(i, "File " + std::to_string(i), "photo", "/p/f.bin", "application/octet-stream", "bytes " + std::to_string(i));
    httplib::Client browser("127.0.0.1", relay.port());
    auto cards = [](const std::string& html) {
        size_t count = 0;
        for (size_t at = html.find("class=\"file\""); at != std::string::npos; at = html.find("class=\"file\"", at + 1))
            ++count;
        return count;
    };
    struct Case {
        const char* query;
        size_t cards;
        const char* first;
        bool newer, older;
    };
    const Case cases[] = {
        { "/", 100, "File 205<", false, true },
        { "/?page=2", 100, "File 105<", true, true },
        { "/?page=3", 5, "File 5<", true, false },
        { "/?page=9", 0, nullptr, true, false },
    };
    for (const Case& c : cases) {
        auto page = browser.Get(c.query);
        ASSERT_TRUE(page);
        const std::string& html = page->body;
        EXPECT_EQ(cards(html), c.cards) << c.query;
        if (c.first) {
            size_t firstCard = html.find("class=\"title\">");
            EXPECT_EQ(html.find(c.first), html.find(">", firstCard) + 1) << c.query << " starts with " << c.first;
        }
        EXPECT_EQ(html.find("id=\"newer\"") != std::string::npos, c.newer) << c.query;
        EXPECT_EQ(html.find("id=\"older\"") != std::string::npos, c.older) << c.query;
    }
}

// Only public files are shown or served to a browser: a private file or a draft is as
// unknown as a missing one, page, file and thumbnail alike; --gallery off shows nothing.
TEST_F(GalleryTest, PrivateFilesAndDraftsAreNeitherShownNorServed)
{
    const std::string picture = solidPng(40, 30, 20, 200, 20);
    upload(1, "Open to all", "photo", "/p/open.png", "image/png", picture);
    upload(2, "Kept private", "photo", "/p/private.png", "image/png", picture, { { "privacy", "Private" } });
    upload(3, "Still a draft", "photo", "/p/draft.png", "image/png", picture, { { "isDraft", "true" } });
    upload(4, "Unknown privacy", "photo", "/p/odd.png", "image/png", picture, { { "privacy", "friends" } });

    std::string dom = runChromium(relay.baseUrl() + "/", { "--dump-dom" }, browserProfile.path() / "dom");
    EXPECT_NE(dom.find("Open to all"), std::string::npos) << dom;
    for (const char* hidden : { "Kept private", "Still a draft", "Unknown privacy", "/thumbs/2", "/thumbs/3", "/thumbs/4" })
        EXPECT_EQ(dom.find(hidden), std::string::npos) << hidden << " is on the public page";

    httplib::Client browser("127.0.0.1", relay.port());
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : { Case { "/files/1", 200 }, Case { "/thumbs/1", 200 }, Case { "/files/2", 404 }, Case { "/thumbs/2", 404 },
             Case { "/files/3", 404 }, Case { "/thumbs/3", 404 }, Case { "/files/4", 404 }, Case { "/thumbs/4", 404 } }) {
        auto answer = browser.Get(c.path);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
        if (c.status == 404) {
            EXPECT_NE(answer->body, picture) << c.path;
        }
    }

    relay.interrupt();
    RelayProcess closed(data.path(), { "--gallery", "off" });
    ASSERT_NE(closed.port(), 0) << closed.log();
    httplib::Client closedBrowser("127.0.0.1", closed.port());
    for (const char* path : { "/", "/files/1", "/thumbs/1" }) {
        auto answer = closedBrowser.Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
        EXPECT_EQ(answer->body.find("Open to all"), std::string::npos) << path;
    }
}

// The owner's view over either kind of store.
class OwnerViewTest : public GalleryTest, public ::testing::WithParamInterface<StoreKind> {
protected:
    OwnerViewTest() : GalleryTest(storeArguments(GetParam())) { }
};

// Private files and drafts are shown and served to their owner signed in through the browser,
// to nobody else: not anonymously, not to another account's session, not after sign-out.
TEST_P(OwnerViewTest, OwnerSignedInSeesPrivateFilesAndDraftsNobodyElseDoes)
{
    const std::string picture = solidPng(40, 30, 20, 200, 20);
    upload(1, "Open to all", "photo", "/p/open.png", "image/png", picture);
    upload(2, "Kept private", "photo", "/p/private.png", "image/png", picture, { { "privacy", "Private" } });
    upload(3, "Still a draft", "photo", "/p/draft.png", "image/png", picture, { { "isDraft", "true" } });

    GalleryBrowser anonymous(relay.port()), owner(relay.port()), stranger(relay.port());
    auto signedIn = owner.signIn("lenspool", "demo", "lenspool-demo");
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303) << signedIn->body;
    EXPECT_EQ(signedIn->get_header_value("Location"), "/");
    ASSERT_TRUE(owner.cookies.contains("session")) << "the sign-in sets the session cookie";
    // Another account of the relay: the demo account of another site.
    auto other = stranger.signIn("tagtide", "demo", "tagtide-demo");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->status, 303) << other->body;

    struct Viewer {
        const char* who;
        GalleryBrowser* browser;
        bool seesOwn;
    };
    for (const Viewer& viewer : { Viewer { "anonymous", &anonymous, false }, Viewer { "the owner", &owner, true },
             Viewer { "another account", &stranger, false } }) {
        SCOPED_TRACE(viewer.who);
        auto page = viewer.browser->get("/");
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find("Open to all"), std::string::npos);
        for (const char* own : { "Kept private", "Still a draft", "/thumbs/2", "/thumbs/3" })
            EXPECT_EQ(page->body.find(own) != std::string::npos, viewer.seesOwn) << own;
        EXPECT_EQ(page->body.find("id=\"signout\"") != std::string::npos, viewer.browser != &anonymous);
        for (const char* path : { "/files/2", "/thumbs/2", "/files/3", "/thumbs/3" }) {
            auto served = viewer.browser->get(path);
            ASSERT_TRUE(served) << path;
            EXPECT_EQ(served->status, viewer.seesOwn ? 200 : 404) << path;
            if (viewer.seesOwn && std::string(path).starts_with("/files/")) {
                EXPECT_EQ(served->body, picture) << path;
                EXPECT_EQ(served->get_header_value("Cache-Control"), "private") << "kept out of shared caches";
            }
        }
    }

    // A sign-out without its page's token (from another site's page) ends nothing.
    const std::string session = owner.cookies["session"];
    auto forged = owner.post("/signout", { { "form", "0123" } });
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    EXPECT_EQ(owner.get("/files/2")->status, 200) << "the session lives on";
    auto signedOut = owner.signOut();
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->status, 303);
    EXPECT_FALSE(owner.cookies.contains("session")) << "the cookie is cleared";
    // The session is over in the relay, not only in the browser.
    GalleryBrowser replay(relay.port());
    replay.cookies["session"] = session;
    for (const char* path : { "/files/2", "/thumbs/3" })
        EXPECT_EQ(replay.get(path)->status, 404) << path;
    EXPECT_EQ(replay.get("/")->body.find("Kept private"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, OwnerViewTest, kBothStores, storeNameOf);

// The sign-in checks the password as a handset's login does, under the same throttle, and
// takes only a post that carries its own page's token.
TEST_F(GalleryTest, SignInRefusesWrongPasswordsForgedFormsAndHoldsBackGuessing)
{
    GalleryBrowser browser(relay.port());
    auto page = browser.get("/signin");
    ASSERT_TRUE(page);
    const std::string token = GalleryBrowser::formToken(page->body);
    ASSERT_EQ(token.size(), 32u) << page->body;
    EXPECT_NE(page->get_header_value("Set-Cookie").find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(page->body.find("<option value=\"lenspool\""), std::string::npos);

    struct Case {
        const char* what;
        std::string form;
        bool withCookie;
        const char* site;
        const char* password;
    };
    const Case refused[] = {
        { "no token", "", true, "lenspool", "lenspool-demo" },
        { "another page's token", "00000000000000000000000000000000", true, "lenspool", "lenspool-demo" },
        { "the token without its cookie (a post from another site)", token, false, "lenspool", "lenspool-demo" },
        { "an unknown site", token, true, "nosuchsite", "lenspool-demo" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        GalleryBrowser poster(relay.port());
        if (c.withCookie)
            poster.cookies = browser.cookies;
        auto answer = poster.post("/signin", { { "form", c.form }, { "site", c.site }, { "userId", "demo" }, { "password", c.password } });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403) << answer->body;
        EXPECT_FALSE(poster.cookies.contains("session"));
    }

    auto wrong = browser.signIn("lenspool", "demo", "not-the-password");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_NE(wrong->body.find("Wrong ID or password."), std::string::npos) << wrong->body;
    EXPECT_FALSE(browser.cookies.contains("session"));
    // Guessing on: the account's attempts are held back, the right password then unchecked.
    int status = 0;
    std::string heldBack;
    for (int attempt = 0; attempt < 6 && status != 429; ++attempt) {
        auto guess = browser.signIn("lenspool", "demo", "guess " + std::to_string(attempt));
        ASSERT_TRUE(guess);
        status = guess->status;
        heldBack = guess->body;
    }
    EXPECT_EQ(status, 429) << heldBack;
    EXPECT_NE(heldBack.find("Too many attempts; try again in "), std::string::npos) << heldBack;
    auto right = browser.signIn("lenspool", "demo", "lenspool-demo");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 429) << "held back, the right password is not checked either";
    EXPECT_FALSE(browser.cookies.contains("session"));
    // The phone that has logged in to the account before is not held back by the guessing.
    auto phoneLogin = phone.postForm("/ppst/v1/auth/login", { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
    ASSERT_TRUE(phoneLogin);
    EXPECT_EQ(envelopeOf(phoneLogin->body).status, "ok") << phoneLogin->body;
}

// The session cookie: random, HttpOnly, SameSite=Lax, and Secure when browsers reach the
// relay over TLS: behind nginx with its public address https, or served by the relay itself;
// never over plain HTTP.
TEST_F(GalleryTest, SessionCookieIsSecureExactlyWhenTheRelayIsReachedOverTls)
{
    auto cookieOf = [](GalleryBrowser& browser, const std::string& site) {
        auto page = browser.get("/signin");
        auto answer = browser.post("/signin", { { "form", page ? GalleryBrowser::formToken(page->body) : "" }, { "site", site },
                                                  { "userId", "demo" }, { "password", site + "-demo" } });
        return answer ? answer->get_header_value("Set-Cookie") : std::string();
    };
    GalleryBrowser plain(relay.port());
    const std::string plainCookie = cookieOf(plain, "lenspool");
    EXPECT_TRUE(plainCookie.starts_with("session=")) << plainCookie;
    EXPECT_NE(plainCookie.find("; HttpOnly"), std::string::npos) << plainCookie;
    EXPECT_NE(plainCookie.find("; SameSite=Lax"), std::string::npos) << plainCookie;
    EXPECT_NE(plainCookie.find("; Max-Age=86400"), std::string::npos) << plainCookie;
    EXPECT_EQ(plainCookie.find("Secure"), std::string::npos) << plainCookie;
    GalleryBrowser again(relay.port());
    EXPECT_NE(cookieOf(again, "lenspool").substr(0, 72), plainCookie.substr(0, 72)) << "every session has a token of its own";
    // The store keeps only the token's digest.
    const std::string token = plain.cookies["session"];
    ASSERT_EQ(token.size(), 64u);
    relay.interrupt();
    for (const char* file : { "relay.sqlite", "relay.sqlite-wal" }) {
        auto stored = readFile(data.path() / file);
        EXPECT_EQ(stored ? stored->find(token) : std::string::npos, std::string::npos) << "the session token is in clear in " << file;
    }

    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok());
    const TestCertificates::Pair pair = certificates.issue("relay", "DNS:localhost,IP:127.0.0.1");
    RelayProcess fronted(data.path(), { "--public-url", "https://localhost" });
    ASSERT_NE(fronted.port(), 0) << fronted.log();
    NginxFront front(fronted.port(), pair.certificate, pair.key);
    ASSERT_NE(front.port(), 0) << front.errorLog();
    // A browser over TLS, trusting the test authority.
    GalleryBrowser overTls("https://127.0.0.1:" + std::to_string(front.port()), certificates.authority().string());
    const std::string tlsCookie = cookieOf(overTls, "lenspool");
    EXPECT_TRUE(tlsCookie.starts_with("session=")) << tlsCookie;
    EXPECT_NE(tlsCookie.find("; Secure"), std::string::npos) << tlsCookie;
    EXPECT_NE(tlsCookie.find("; HttpOnly"), std::string::npos) << tlsCookie;
    EXPECT_NE(tlsCookie.find("; SameSite=Lax"), std::string::npos) << tlsCookie;
    auto page = overTls.get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Signed in as <b>demo</b>"), std::string::npos) << "the session works through the front";

    // The relay serving TLS itself, with no public address given.
    fronted.interrupt();
    RelayProcess own(data.path(), { "--tls-cert", pair.certificate.string(), "--tls-key", pair.key.string() });
    ASSERT_NE(own.port(), 0) << own.log();
    GalleryBrowser direct(own.baseUrl(), certificates.authority().string());
    const std::string ownCookie = cookieOf(direct, "lenspool");
    EXPECT_TRUE(ownCookie.starts_with("session=")) << ownCookie;
    EXPECT_NE(ownCookie.find("; Secure"), std::string::npos) << ownCookie;
}

// The request's Host line names no link, redirect or form of the gallery.
TEST_F(GalleryTest, ForgedHostLineChangesNoLink)
{
    upload(1, "Kept private", "photo", "/p/private.png", "image/png", solidPng(40, 30, 20, 200, 20), { { "privacy", "Private" } });
    GalleryBrowser browser(relay.port());
    const httplib::Headers forged { { "Host", "evil.example" } };
    auto page = browser.get("/signin", forged);
    ASSERT_TRUE(page);
    auto signedIn = browser.post("/signin",
        { { "form", GalleryBrowser::formToken(page->body) }, { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } },
        forged);
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303);
    EXPECT_EQ(signedIn->get_header_value("Location"), "/");
    auto gallery = browser.get("/", forged);
    ASSERT_TRUE(gallery);
    EXPECT_NE(gallery->body.find("Kept private"), std::string::npos) << gallery->body;
    auto signedOut = browser.signOut();
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->get_header_value("Location"), "/");
    for (const httplib::Result* answer : { &page, &signedIn, &gallery, &signedOut }) {
        EXPECT_EQ((*answer)->body.find("evil.example"), std::string::npos) << (*answer)->body;
        for (const auto& [name, value] : (*answer)->headers)
            EXPECT_EQ(value.find("evil.example"), std::string::npos) << name << ": " << value;
    }
}

// Without the public gallery, anonymous browsers see nothing; a signed-in owner still sees
// their own files, public and private, and nobody else's.
TEST_F(GalleryTest, WithTheGalleryOffOnlyTheOwnerSeesTheirOwnFiles)
{
    const std::string picture = solidPng(40, 30, 20, 200, 20);
    upload(1, "Open to all", "photo", "/p/open.png", "image/png", picture);
    upload(2, "Kept private", "photo", "/p/private.png", "image/png", picture, { { "privacy", "Private" } });
    relay.interrupt();
    RelayProcess closed(data.path(), { "--gallery", "off" });
    ASSERT_NE(closed.port(), 0) << closed.log();
    GalleryBrowser anonymous(closed.port()), owner(closed.port()), stranger(closed.port());
    ASSERT_EQ(owner.signIn("lenspool", "demo", "lenspool-demo")->status, 303);
    ASSERT_EQ(stranger.signIn("tagtide", "demo", "tagtide-demo")->status, 303);
    for (const char* path : { "/", "/files/1", "/files/2" }) {
        EXPECT_EQ(anonymous.get(path)->status, 404) << path;
        EXPECT_EQ(owner.get(path)->status, 200) << path;
    }
    EXPECT_EQ(stranger.get("/files/1")->status, 404) << "another account sees no public gallery either";
    EXPECT_EQ(stranger.get("/")->body.find("Open to all"), std::string::npos);
    EXPECT_NE(owner.get("/")->body.find("Kept private"), std::string::npos);
}

// The owner's gallery in a real browser: signed in through the form, the private picture on
// the page beside the public one, marked as the owner's own.
TEST_F(GalleryTest, OwnersGalleryInChromium)
{
    upload(1, "Open to all", "photo", "/p/open.png", "image/png", solidPng(400, 300, 20, 20, 230));
    upload(2, "Kept private", "photo", "/p/private.png", "image/png", solidPng(400, 300, 230, 20, 20), { { "privacy", "Private" } });
    // The thumbnails are made away from the requests; the owner's is there once served.
    GalleryBrowser owner(relay.port());
    ASSERT_EQ(owner.signIn("lenspool", "demo", "lenspool-demo")->status, 303);
    for (int i = 0; i < 600 && owner.get("/thumbs/2")->get_header_value("Content-Type") != "image/jpeg"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ChromiumSession browser(browserProfile.path() / "owner", 1000, 700);
    ASSERT_TRUE(browser.ok()) << "chromium did not answer on its debugging pipe";
    ASSERT_TRUE(browser.open(relay.baseUrl() + "/"));
    EXPECT_EQ(browser.evaluate("document.body.innerText.includes('Kept private')"), "false");
    ASSERT_TRUE(browser.open(relay.baseUrl() + "/signin"));
    browser.evaluate("(document.getElementById('userId').value = 'demo', document.getElementById('password').value = 'lenspool-demo', "
                     "document.getElementById('site').value = 'lenspool', document.getElementById('signin-button').click(), 'sent')");
    ASSERT_TRUE(browser.waitFor("location.pathname === '/' && document.readyState === 'complete' && !!document.getElementById('viewer')"))
        << browser.evaluate("document.body.innerText");
    ASSERT_TRUE(browser.waitFor("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"));
    EXPECT_EQ(browser.evaluate("document.querySelector('#file-2 .title').textContent"), "Kept private");
    EXPECT_EQ(browser.evaluate("document.getElementById('file-2').classList.contains('own')"), "true");
    EXPECT_EQ(browser.evaluate("document.cookie"), "") << "the session cookie is HttpOnly";
    const fs::path shot = browserProfile.path() / "owner-gallery.png";
    ASSERT_TRUE(browser.screenshot(shot));
    fs::copy_file(shot, fs::path(PICTAPOST_BINARY_DIR) / "relay-owner-gallery.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(countPixelsNear(shot, 230, 20, 20), 220 * 165 * 9 / 10) << "the private picture's thumbnail";
    EXPECT_GT(countPixelsNear(shot, 20, 20, 230), 220 * 165 * 9 / 10) << "the public one's";

    browser.evaluate("(document.getElementById('signout').click(), 'sent')");
    ASSERT_TRUE(browser.waitFor("document.readyState === 'complete' && !!document.getElementById('signin')"));
    EXPECT_EQ(browser.evaluate("document.body.innerText.includes('Kept private')"), "false") << "signed out, the private file is gone";
}

} // namespace

// The relay serving HTTPS itself, seen by a browser: the page and its thumbnail come over
// TLS, with the throwaway certificate pinned by its public key.
TEST(GalleryOverHttpsTest, ChromiumShowsTheGalleryOverHttps)
{
    if (!fs::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << "openssl could not make the test authority";
    const TestCertificates::Pair pair = certificates.issue("relay", "DNS:localhost,IP:127.0.0.1");
    ASSERT_FALSE(pair.certificate.empty());
    const std::string pin = TestCertificates::publicKeyHash(pair.certificate);
    ASSERT_FALSE(pin.empty());
    TempFolder data, profile;
    RelayProcess relay(data.path(), { "--tls-cert", pair.certificate.string(), "--tls-key", pair.key.string() });
    ASSERT_NE(relay.port(), 0) << relay.log();
    HandsetClient phone(relay.baseUrl(), certificates.authority(), "+15550510");
    auto login = phone.postForm("/ppst/v1/auth/login", { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    auto fields = uploadFields("lenspool", "20270103120000", 1, 1, "Green over TLS");
    fields.emplace_back("albumName", "Secure");
    auto uploaded = phone.upload(fields, "photo", "/p/green.png", "image/png", solidPng(400, 300, 20, 200, 20));
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(envelopeOf(uploaded->body).status, "ok") << uploaded->body;
    // The thumbnail is made away from the request; the page shows an icon until then.
    auto thumbnail = phone.http().Get("/thumbs/1");
    for (int i = 0; i < 600 && thumbnail && thumbnail->get_header_value("Content-Type") == "image/svg+xml"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        thumbnail = phone.http().Get("/thumbs/1");
    }
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->get_header_value("Content-Type"), "image/jpeg");

    const std::string trust = "--ignore-certificate-errors-spki-list=" + pin;
    std::string dom = runChromium(relay.baseUrl() + "/", { trust, "--dump-dom" }, profile.path() / "dom");
    EXPECT_NE(dom.find("Green over TLS"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<img src=\"/thumbs/1\""), std::string::npos) << dom;

    const fs::path shot = profile.path() / "gallery-https.png";
    runChromium(relay.baseUrl() + "/", { trust, "--screenshot=" + shot.string() }, profile.path() / "shot");
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot";
    fs::copy_file(shot, fs::path(PICTAPOST_BINARY_DIR) / "relay-gallery-https.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(countPixelsNear(shot, 20, 200, 20), 220 * 165 * 9 / 10) << "the thumbnail came over TLS";
    // Without the pin the browser refuses the certificate: the page is not shown.
    std::string refused = runChromium(relay.baseUrl() + "/", { "--dump-dom" }, profile.path() / "refused");
    EXPECT_EQ(refused.find("Green over TLS"), std::string::npos) << refused;
}
