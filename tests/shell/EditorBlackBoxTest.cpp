// The real pictapost under a private X server against the real relay, driven by real X
// input as a user would drive it: Upload, the site, a title typed, two pictures through the
// picker, an album, Upload, and the popup going to "Uploaded"; a failed file and Retry; a
// slow relay and Background. The screens are kept in the build folder ("blackbox-*.png").

#include "BlackBoxSession.h"

#include "data/UploadQueue.h"
#include "platform/base/Files.h"
#include "platform/imaging/PictureFixtures.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestRelay.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using blackbox::output;

namespace {

class EditorBlackBoxTest : public ::testing::Test {
protected:
    // The popup's buttons on the portrait screen: the box is centred over the frame's area
    // (y 26 to 374), 218 wide, 228 high when it ended and 194 while it sends.
    static constexpr Point kRetry { 11 + 108, 26 + 60 + 172 };
    static constexpr Point kBackground { 11 + 57, 26 + 77 + 172 };

    // Starts the relay with `faults`, the site list and the stored login.
    void prepare(std::vector<std::string> faults = {})
    {
        if (!xvfb::installed("Xvfb") || !xvfb::installed("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(relay.start(std::move(faults)));
        relayHost = relay.host();
        fs::create_directories(home.path() / "pictures");
        fs::create_directories(home.path() / "xdg");
        ASSERT_TRUE(writeFileAtomically(home.path() / "xdg" / "user-dirs.dirs",
            "XDG_PICTURES_DIR=\"" + (home.path() / "pictures").string() + "\"\n"));
        for (const char* name : { "harbour.jpg", "dunes.jpg" })
            ASSERT_TRUE(writeFileAtomically(home.path() / "pictures" / name, fixtures::jpeg(fixtures::quadrants(320, 240))));
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("PICTAPOST_SCALE", "2", 1);
        ::setenv("PICTAPOST_DATA_DIR", (home.path() / "data").c_str(), 1);
        ::setenv("PICTAPOST_CONFIG_DIR", (home.path() / "config").c_str(), 1);
        ::setenv("PICTAPOST_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "xdg").c_str(), 1);
        ::setenv("PICTAPOST_KEYRING", "off", 1);
        ::setenv("PICTAPOST_BROWSER", "/bin/true", 1); // a site's page never opens a real browser
        ::setenv("PICTAPOST_RELAY_HOST", relayHost.c_str(), 1);
        ::setenv("PICTAPOST_DEBUG", (home.path() / "debug.log").c_str(), 1);
        // The site list and a stored login, as the preferred list and the login screen leave them.
        std::string send = std::string(PICTAPOST_SEND_PROGRAM) + " ";
        ASSERT_EQ(std::system((send + "sites --yes --server " + relayHost + " >/dev/null").c_str()), 0);
        ASSERT_EQ(std::system(("echo lenspool-demo | " + send + "login lenspool --user demo --server " + relayHost + " >/dev/null").c_str()), 0);
    }
    // Starts the program and composes: lenspool, a title, both pictures, the first album.
    // The program takes in all waiting input at once and aims each event at the window there
    // at that moment: every step waits until the program shows it took the one before.
    void compose()
    {
        app = xvfb::spawn({ PICTAPOST_PROGRAM });
        ASSERT_GT(app, 0);
        window = output("timeout 30 xdotool search --sync --onlyvisible --name Pictapost | head -n1");
        ASSERT_FALSE(window.empty()) << "the program's window showed; " << debug.tail();
        ASSERT_EQ(std::system(("xdotool windowmove " + window + " 0 0").c_str()), 0);
        ASSERT_TRUE(debug.waitFor("<Pictapost> start-up check done"));
        tap(120, 100); // gives the window the keyboard
        shot("home");
        key("F1"); // "Upload": the preferred sites
        ASSERT_TRUE(debug.waitFor("<Pictapost> CMainFrame::switchState(1)"));
        tap(120, 26 + 42 + 25); // the first (only) preferred site, lenspool
        ASSERT_TRUE(debug.waitFor("<Pictapost> CMainFrame::switchState(2)")) << "the editor";
        ASSERT_NO_FATAL_FAILURE(showing([&] { tap(120, 26 + 42 + 60); }, "the title field taking the typing"));
        shot("editor-empty");
        ASSERT_NO_FATAL_FAILURE(showing([&] { type("Harbour and dunes"); }, "the typed title"));
        for (int row : { 0, 1 }) {
            ASSERT_NO_FATAL_FAILURE(showing([&] { key("F2"); }, "the picker")); // "Add Files"
            shot("picker-" + std::to_string(row));
            // The picker lists dunes.jpg, then harbour.jpg; a tap selects, a second picks.
            int y = 26 + 80 + 45 * row;
            ASSERT_NO_FATAL_FAILURE(showing([&] { tap(100, y); }, "the picture selected"));
            tap(100, y);
            ASSERT_TRUE(debug.waitFor("<Pictapost> >> Add file : ")) << "picture " << row << " picked";
        }
        // Under Title (88) the two file rows (51 each), then the album row's box.
        const std::string before = picture();
        tap(150, 26 + 42 + 88 + 102 + 23);
        ASSERT_TRUE(blackbox::pollUntil([&] { return relay->log().find(" GET /ppst/v1/albums ") != std::string::npos; }, 30s))
            << "the relay's albums:\n" << relay->log();
        ASSERT_TRUE(blackbox::waitForSettledChange([&] { return picture(); }, before, "the album list"));
        shot("album-list");
        ASSERT_NO_FATAL_FAILURE(showing([&] { tap(120, 26 + 42 + 88 + 102 + 40 + 16); }, "the first album chosen"));
        shot("composed");
    }
    // The program's picture, less the task bar's clock.
    std::string picture() const { return blackbox::pictureBelowTaskBar(server.display(), window, 2); }
    // Does `input` and waits until its effect has shown on the screen.
    void showing(const std::function<void()>& input, const std::string& what)
    {
        const std::string before = picture();
        input();
        ASSERT_TRUE(blackbox::waitForSettledChange([&] { return picture(); }, before, what)) << debug.tail();
    }
    void waitForReceived(size_t count)
    {
        for (int i = 0; i < 300 && received().size() < count; ++i)
            std::this_thread::sleep_for(100ms);
    }
    void TearDown() override
    {
        if (app > 0) {
            ::kill(app, SIGTERM);
            ::waitpid(app, nullptr, 0);
        }
        for (const char* name : { "DISPLAY", "PICTAPOST_DATA_DIR", "PICTAPOST_CONFIG_DIR", "PICTAPOST_RUNTIME_DIR", "XDG_CONFIG_HOME",
                 "PICTAPOST_RELAY_HOST", "PICTAPOST_DEBUG", "PICTAPOST_BROWSER" })
            ::unsetenv(name);
    }
    // A press at a point of the logical screen, as the finger gives it.
    void tap(int x, int y)
    {
        ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(2 * x) + " " + std::to_string(2 * y)
                                  + " click 1").c_str()),
            0);
    }
    void key(const std::string& name) { ASSERT_EQ(std::system(("xdotool key " + name).c_str()), 0); }
    void type(const std::string& text) { ASSERT_EQ(std::system(("xdotool type --delay 40 '" + text + "'").c_str()), 0); }
    void shot(const std::string& name)
    {
        std::string file = (fs::path(PICTAPOST_BINARY_DIR) / ("blackbox-" + name + ".png")).string();
        (void)std::system(("import -window root -crop 480x800+0+0 '" + file + "' 2>/dev/null").c_str()); // a picture for people; the test asserts on state and pixels
    }
    std::vector<UploadEntry> received()
    {
        auto store = SqliteRelayStore::open(relay.data() / "relay.sqlite");
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }

    xvfb::XServer server;
    TestRelay relay;
    std::string relayHost;
    TempFolder home;
    blackbox::ProgramDebugLog debug { home.path() / "debug.log" };
    pid_t app = -1;
    std::string window;
};

} // namespace

TEST_F(EditorBlackBoxTest, AUserSendsTwoPicturesToAnAlbum)
{
    prepare();
    compose();
    key("F1"); // "Upload"
    waitForReceived(2);
    ASSERT_TRUE(debug.waitFor("<Pictapost> upload popup : Uploaded")) << "after its pause";
    std::this_thread::sleep_for(300ms); // only for the picture: the popup's paint
    shot("uploaded");

    auto entries = received();
    ASSERT_EQ(entries.size(), 2u) << "see blackbox-*.png; " << debug.tail();
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.title, "Harbour and dunes");
        EXPECT_EQ(entry.collectionTitle, "Holidays");
    }
    UploadQueue queue;
    ASSERT_TRUE(queue.loadGroup(WString::fromUtf8((home.path() / "data" / "upload.xml").string())));
    ASSERT_EQ(queue.files.size(), 2u);
    EXPECT_EQ(queue.files.begin()->second.fileName, u"harbour.jpg") << "the newest file is number 1";
}

TEST_F(EditorBlackBoxTest, AFailedFileIsSentAgainByRetryAndOnlyIt)
{
    prepare({ "--fail-upload", "2" });
    compose();
    key("F1");
    waitForReceived(1);
    ASSERT_TRUE(debug.waitFor("<Pictapost> upload popup : Upload failed")) << "the second file fails, then the pause";
    std::this_thread::sleep_for(300ms); // only for the picture: the popup's paint
    shot("failed");
    ASSERT_EQ(received().size(), 1u) << debug.tail();
    tap(kRetry.x, kRetry.y);
    waitForReceived(2);
    ASSERT_TRUE(debug.waitFor("<Pictapost> upload popup : Uploaded"));
    std::this_thread::sleep_for(300ms); // only for the picture
    shot("retried");
    auto entries = received();
    ASSERT_EQ(entries.size(), 2u) << "file 1 was not sent again; " << debug.tail();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.itemNumber < b.itemNumber; });
    EXPECT_EQ(entries[0].itemNumber, 1);
    EXPECT_EQ(entries[1].itemNumber, 2);
}

TEST_F(EditorBlackBoxTest, BackgroundLeavesTheEditorUsableWhileEveryFileArrives)
{
    prepare({ "--delay", "1500" });
    compose();
    key("F1");
    // The login check, then the popup while the first file is on its way; a tap finds it once
    // it is shown, painted or not.
    ASSERT_TRUE(debug.waitFor("<Pictapost> upload popup : Uploading"));
    tap(kBackground.x, kBackground.y);
    ASSERT_TRUE(debug.waitFor("<Pictapost> upload popup hidden"));
    std::this_thread::sleep_for(300ms); // only for the picture: the editor's paint
    shot("background");
    // The editor takes input again: the tag field gets a tap and text.
    ASSERT_NO_FATAL_FAILURE(showing([&] { tap(120, 26 + 42 + 88 + 102 + 47 + 60); }, "the tag field taking the typing"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { type("later"); }, "the typed tag"));
    shot("typing-after-background");
    waitForReceived(2);
    EXPECT_EQ(received().size(), 2u) << debug.tail();
}
