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
    // Asking for RGB makes libpng convert whatever the file holds to three bytes a pixel.
    // PNG_IMAGE_SIZE depends on this format, so it must be set before the buffer is sized.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    long count = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        // The bytes are promoted to int, so differences may be negative. With 230, 20, 20 a pixel
        // counts when red is 191 to 255 and green and blue are 0 to 59.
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
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    arguments.push_back(url);
    // These pointers lead into the strings of arguments, so that vector must not change from here
    // until the spawn. The closing null marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC the child loses both original pipe ends at exec; the copy that dup2 makes on
    // standard output stays open.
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
    // Group 0 means the child's own pid becomes its group id, which is what the later kill(-pid)
    // relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // The parent's write end must be closed by now, because read() reports the end of output only
    // when no process holds one.
    std::string output;
    if (spawned == 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        char buffer[8192];
        for (;;) {
            pollfd waiting { out[0], POLLIN, 0 };
            // The one second poll limit brings the loop back here regularly, so a silent browser
            // is given up soon after the 90 s deadline.
            if (std::chrono::steady_clock::now() > deadline || ::poll(&waiting, 1, 1000) < 0)
                break;
            // Nothing happened within the second. A hang-up does set revents, and the read below
            // then returns 0 and ends the loop.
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
    // After a timeout this is whatever had arrived, and it is empty when the spawn failed. The
    // exit status is not reported.
    return output;
}

class GalleryTest : public ::testing::Test {
protected:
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

    // Declaration order matters: the relay needs the data path and the handset needs the relay's
    // port. Destruction runs backwards, so the relay goes before its folder.
    TempFolder data;
    TempFolder browserProfile;
    RelayProcess relay { data.path() };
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
