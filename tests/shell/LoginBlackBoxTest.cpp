// The login screens of the real pictapost under Xvfb against the real relay, as a user meets
// them: the site added to the preferred list, its ID and password typed with xdotool, "Saved";
// and a browser login, where the browser is a script that fills in the relay's login page,
// saves the ".ppst" document and opens it with pictapost. Afterwards the command line logs in
// with what the application stored. The whole story once against a real WordPress: logged in
// to the blog on the login screen, a group composed and sent, and the post on the blog's front
// page with its pictures.

#include "BlackBoxSession.h"
#include "relay/wordpress/WordPressServer.h"

#include "data/SettingsBytes.h"
#include "data/SettingsStore.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"

#include <algorithm>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using blackbox::Screenshot;

namespace {

// Colours of the program's own pictures, as the window shows them.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRowLine = 0xCCCCCC;
constexpr uint32_t kAccentBlue = 0x0670A5; // back arrow, "+" and key marks, scroll bars
constexpr uint32_t kEditBackground = 0xF0F0F0;
constexpr uint32_t kMessageTitleBand = 0xE8F2F9;
constexpr uint32_t kMessageIcon = 0x2086BF;

// Logical places: rows of 51 pixels under the 26-pixel status bar and the 42-pixel title.
constexpr int kRowTop = 26 + 42;
constexpr int rowCentre(int row) { return kRowTop + 51 * row + 25; }
constexpr int rowLine(int row) { return kRowTop + 51 * (row + 1) - 1; }
constexpr int kRowMarkX = 208; // the "+" button of a row, or its key mark
constexpr int kIdEditY = 146;
constexpr int kPasswordEditY = 246;

struct CommandResult {
    int status = -1;
    std::string output;
};

class LoginBlackBoxTest : public blackbox::BlackBoxTest {
protected:
    explicit LoginBlackBoxTest(std::vector<std::string> relayArguments = {}) : BlackBoxTest(std::move(relayArguments)) { }

    // The start-up question answered with "Yes", the relay's sites listed, the input free.
    void startAndTakeTheSiteList(std::vector<std::string> extraEnvironment = {})
    {
        startApp(std::move(extraEnvironment));
        ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return s.at(120, 120) == kMessageTitleBand && s.at(68, 274) != kWhite; }))
            << "the update question";
        tap(68, 274); // "Yes"
        ASSERT_TRUE(waitForFile(m_home.path() / "data" / "sites.xml", 10s));
        ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return s.at(120, rowLine(0)) == kRowLine && optionsKeyLive(s); }))
            << "the home screen with the sites, its soft keys live";
    }
    // Options, "Preferred list setting", "New", the site's "+", "Done", "Accept": the preferred
    // list with the site, which has no login yet.
    void addToPreferredList(int rowInAddList)
    {
        key("F2");
        ASSERT_TRUE(waitForPixel(32, 47, kAccentBlue)) << "the options with their back arrow";
        tap(100, rowCentre(3)); // "Preferred list setting"
        ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return s.at(32, 47) == kWhite && s.at(120, rowLine(0)) == kWhite; }))
            << "the empty preferred list";
        key("F1"); // "New"
        ASSERT_TRUE(waitForPixel(kRowMarkX, rowCentre(rowInAddList), kAccentBlue)) << "the sites to add, each with its +";
        tap(kRowMarkX, rowCentre(rowInAddList));
        ASSERT_TRUE(waitForPixel(120, rowLine(4), kWhite)) << "the added site leaves the list of the others";
        key("F2"); // "Done"
        ASSERT_TRUE(waitForPixel(236, 90, kAccentBlue)) << "the disclaimer with its scroll bar";
        key("F1"); // "Accept"
        ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
            return s.at(120, rowLine(0)) == kRowLine && s.at(120, rowLine(1)) == kWhite && s.at(236, 90) == kWhite;
        })) << "the preferred list with the one site";
        EXPECT_EQ(screenshot().at(kRowMarkX, rowCentre(0)), kWhite) << "no key mark before the login";
    }
    void openLoginScreen()
    {
        tap(100, rowCentre(0));
        ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
            return s.at(120, kIdEditY) == kEditBackground && s.at(120, kPasswordEditY) == kEditBackground;
        })) << "the login screen with its ID and password fields";
    }
    // Typed text in an edit: dark pixels wider than a caret.
    static bool showsText(const Screenshot& shot, int editY)
    {
        auto [left, right] = shot.darkColumns(12, editY - 14, 228, editY + 14);
        return left >= 0 && right - left > 15;
    }
    static bool optionsKeyLive(const Screenshot& shot)
    {
        // The "Options" label is white once the input is free, grey while it is locked.
        for (int x = 150; x < 215; ++x)
            for (int y = 378; y < 394; ++y)
                if (shot.at(x, y) == kWhite)
                    return true;
        return false;
    }
    static bool showsSavedBox(const Screenshot& shot)
    {
        return shot.at(120, 140) == kMessageTitleBand && shot.at(120, 180) == kMessageIcon
            && shot.darkColumns(30, 212, 210, 232).first >= 0;
    }
    // The preferred list again, its first site with the key mark.
    bool waitForKeyMark() const
    {
        return waitForScreen([](const Screenshot& s) {
            return s.at(120, rowLine(0)) == kRowLine && s.at(kRowMarkX, rowCentre(0)) == kAccentBlue;
        });
    }

    SiteLogin storedLogin(const WString& siteId) const
    {
        auto registry = Registry::open(m_home.path() / "config" / "registry.sqlite");
        if (!registry)
            return {};
        DataProtection protection(KeySource { m_home.path() / "config" / "user.key", false });
        return SettingsStore(**registry, protection).readLogin(siteId);
    }

    // pictapost-send with the application's folders and relay.
    CommandResult send(const std::string& arguments) const
    {
        std::string command = "env";
        for (const std::string& setting : environment())
            command += " '" + setting + "'";
        command += " timeout 60 " PICTAPOST_SEND_PROGRAM " " + arguments + " 2>&1";
        CommandResult result;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[1024];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                result.output.append(buffer, n);
            int status = ::pclose(pipe);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return result;
    }
};

// The browser of the browser login: it takes the call-back address, reads the relay's login
// page for its ticket, waits until the test lets it go on, posts the form with the demo
// account, keeps the ".ppst" document and opens it with pictapost by its absolute path.
const char kBrowserScript[] = R"sh(#!/bin/sh
set -e
dir="$(dirname "$0")"
echo "$1" >> "$dir/opened"
curl -fsS --max-time 10 -o "$dir/page.part" "$1"
mv "$dir/page.part" "$dir/page.html"
ticket=$(sed -n 's/.*name="ticket" value="\([^"]*\)".*/\1/p' "$dir/page.html")
tries=0
while [ ! -e "$dir/go" ]; do
  tries=$((tries + 1))
  [ $tries -le 300 ] || exit 1
  sleep 0.1
done
curl -fsS --max-time 10 -o "$dir/login.ppst" --data-urlencode "ticket=$ticket" \
  --data-urlencode confirm=yes --data-urlencode userId=demo --data-urlencode password=inkwell-demo "${1%%/login*}/login"
status=0
timeout 20 "$PICTAPOST_TEST_PROGRAM" "$dir/login.ppst" || status=$?
echo $status > "$dir/status.part"
mv "$dir/status.part" "$dir/handover.status"
)sh";

// The story's blog and the relay's catalogue of it, made before the relay starts.
struct StoryBlog {
    WordPressServer blog;
    TempFolder catalogue;
};
StoryBlog& storyBlog()
{
    static StoryBlog story;
    return story;
}

std::vector<std::string> storyRelayArguments()
{
    StoryBlog& story = storyBlog();
    const std::string icons = std::string(PICTAPOST_SOURCE_DIR) + "/relay/sample/icons/";
    (void)writeFileAtomically(story.catalogue.path() / "sites.xml",
        "<relay><site id=\"myblog\" name=\"My Blog\" login=\"password\"><destination kind=\"wordpress\" url=\"" + story.blog.url()
            + "\"/><icon file=\"" + icons + "inkwell.png\"/><wideicon file=\"" + icons
            + "inkwell-wide.png\"/><item><title required=\"M\" maxlenth=\"120\"/><photo required=\"M\"/></item></site></relay>\n"); // the test's fixture: a failed write shows in its checks
    return { "--sites", (story.catalogue.path() / "sites.xml").string() };
}

class WordPressStoryTest : public LoginBlackBoxTest {
protected:
    WordPressStoryTest() : LoginBlackBoxTest(storyRelayArguments()) { }
    // The program's picture, less the task bar's clock.
    std::string picture() const { return blackbox::pictureBelowTaskBar(m_server.display(), m_window, 2); }
    // Does `input` and waits until its effect has shown on the screen.
    void showing(const std::function<void()>& input, const std::string& what)
    {
        const std::string before = picture();
        input();
        ASSERT_TRUE(blackbox::waitForSettledChange([&] { return picture(); }, before, what)) << m_debug.tail();
    }
};

std::string textOf(const fs::path& file)
{
    Result<std::string> content = readFile(file);
    return content ? *content : std::string();
}

} // namespace

TEST_F(LoginBlackBoxTest, PasswordTypedOnTheLoginScreenIsStoredProtectedAndServesTheCommandLine)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheSiteList());
    ASSERT_NO_FATAL_FAILURE(addToPreferredList(0)); // Lenspool Photos
    ASSERT_NO_FATAL_FAILURE(openLoginScreen());

    tap(120, kIdEditY);
    type("demo");
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kIdEditY); })) << "the ID as typed";
    key("Return"); // on to the password
    type("lenspool-demo");
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kPasswordEditY); }))
        << "Enter in the ID field moved the typing to the password field";
    saveScreenshot("login-typed");
    EXPECT_TRUE(showsText(screenshot(), kIdEditY)) << "the ID field kept its text";
    EXPECT_TRUE(storedLogin(u"lenspool").loginName.empty()) << "nothing stored before the login";

    key("Return"); // logs in
    ASSERT_TRUE(waitForScreen(showsSavedBox)) << "\"Saved\"";
    saveScreenshot("login-saved");
    const SiteLogin stored = storedLogin(u"lenspool");
    EXPECT_EQ(stored.loginName, u"demo");
    EXPECT_EQ(stored.password, u"lenspool-demo") << "stored protected for this user, read back";
    const std::string database = settingsDatabaseBytes(m_home.path() / "config");
    ASSERT_NE(database.find(utf16Bytes(u"demo")), std::string::npos) << "the stored texts are searched as stored";
    EXPECT_EQ(database.find("lenspool-demo"), std::string::npos);
    EXPECT_EQ(database.find(utf16Bytes(u"lenspool-demo")), std::string::npos) << "never in the clear";

    ASSERT_TRUE(waitForKeyMark()) << "\"Saved\" closes by itself and the site keeps its key mark";
    saveScreenshot("login-key-mark");
    EXPECT_EQ(closeApp(), 0);

    // The command line uses the stored login without asking.
    CommandResult albums = send("albums lenspool");
    ASSERT_EQ(albums.status, 0) << albums.output;
    const std::string album = albums.output.substr(0, albums.output.find('\t'));
    ASSERT_FALSE(album.empty()) << albums.output;
    const fs::path picture = m_home.path() / "x.jpg";
    ASSERT_TRUE(writeFileAtomically(picture, fixtures::jpeg(fixtures::quadrants(64, 48))));
    CommandResult sent = send("send lenspool " + picture.string() + " --album " + album + " </dev/null");
    EXPECT_EQ(sent.status, 0) << sent.output;
}

TEST_F(LoginBlackBoxTest, BrowserLoginHandsTheRelaysDocumentOverThroughASecondStart)
{
    const fs::path browserDir = m_home.path() / "browser";
    fs::create_directories(browserDir);
    const fs::path browser = browserDir / "browser.sh";
    ASSERT_TRUE(writeFileAtomically(browser, kBrowserScript));
    fs::permissions(browser, fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheSiteList({ "PICTAPOST_BROWSER=" + browser.string(), "PICTAPOST_TEST_PROGRAM=" PICTAPOST_PROGRAM }));
    ASSERT_NO_FATAL_FAILURE(addToPreferredList(1)); // Inkwell Blog
    ASSERT_NO_FATAL_FAILURE(openLoginScreen());

    key("F1"); // "Done": the call-back address goes to the browser
    ASSERT_TRUE(waitForFile(browserDir / "page.html", 15s)) << "the browser was opened on the relay's login page";
    const std::string page = textOf(browserDir / "page.html");
    EXPECT_NE(page.find("Inkwell Blog"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"ticket\""), std::string::npos) << page;

    // "Wait..." in the waiting window over the login screen; the frame takes no input.
    auto waitingText = [](const Screenshot& s) { return s.darkColumns(24, 170, 216, 200); };
    ASSERT_TRUE(waitForScreen([&](const Screenshot& s) { return s.at(120, kIdEditY) == kWhite && waitingText(s).first >= 0; }))
        << "the waiting window with its text";
    saveScreenshot("browser-wait");
    const auto waitText = waitingText(screenshot());
    key("F1"); // a second "Done" while it waits starts nothing
    std::this_thread::sleep_for(300ms);

    std::ofstream(browserDir / "go").put('\n');
    ASSERT_TRUE(waitForFile(browserDir / "handover.status", 30s)) << textOf(m_home.path() / "debug.log");
    EXPECT_EQ(textOf(browserDir / "handover.status"), "0\n") << "the second start handed the document over and ended";
    EXPECT_NE(textOf(browserDir / "login.ppst").find("status=\"ok\""), std::string::npos) << textOf(browserDir / "login.ppst");

    // "result ok" is wider than "Wait..." on the same line.
    ASSERT_TRUE(waitForScreen([&](const Screenshot& s) {
        auto text = waitingText(s);
        return text.first >= 0 && text.second - text.first > waitText.second - waitText.first + 10;
    })) << "the waiting window shows the result";
    saveScreenshot("browser-result");
    tap(115, 265); // "close"
    ASSERT_TRUE(waitForScreen(showsSavedBox)) << "\"Saved\"";
    saveScreenshot("browser-saved");
    EXPECT_EQ(storedLogin(u"inkwell").loginName, u"inkwell") << "no ID typed: the site id is the login name";
    ASSERT_TRUE(waitForKeyMark());
    EXPECT_EQ(closeApp(), 0);

    std::string opened = textOf(browserDir / "opened");
    EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << "one browser for one login: " << opened;
    EXPECT_EQ(opened.rfind("http://" + relayHost() + "/login?ticket=", 0), 0u) << opened;
    CommandResult albums = send("albums inkwell");
    EXPECT_EQ(albums.status, 0) << "the relay knows this handset's login: " << albums.output;
}

TEST_F(LoginBlackBoxTest, InLandscapeAWrongPasswordAsksAgainKeepsTheTypingAndStoresNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheSiteList());
    ASSERT_NO_FATAL_FAILURE(addToPreferredList(0)); // Lenspool Photos
    ASSERT_NO_FATAL_FAILURE(openLoginScreen());
    turn();
    // The page under the title band is 141 pixels high: the password field is below it.
    constexpr int kIdY = 151, kIdScrolledY = 94, kPasswordScrolledY = 194;
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
        return s.width() == 400 && s.at(200, kIdY) == kEditBackground && s.at(396, 120) == kAccentBlue;
    })) << "the login screen in landscape with its scroll bar";

    tap(200, kIdY);
    type("demo");
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kIdY); }));
    key("Return");
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
        return s.at(200, kIdScrolledY) == kEditBackground && s.at(200, kPasswordScrolledY) == kEditBackground && showsText(s, kIdScrolledY);
    })) << "Enter in the ID field scrolls the password field into view, moving the content up";
    type("wrong");
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kPasswordScrolledY); }));
    saveScreenshot("landscape-password");

    key("Return");
    auto retryQuestion = [](const Screenshot& s) { return s.at(200, 40) == kMessageTitleBand && s.at(120, 188) != kWhite; };
    ASSERT_TRUE(waitForScreen(retryQuestion)) << "the retry question";
    saveScreenshot("landscape-retry");
    EXPECT_TRUE(storedLogin(u"lenspool").loginName.empty()) << "a refused login stores nothing";
    tap(120, 188); // "Yes"
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
        return s.at(200, 40) == kWhite && showsText(s, kIdScrolledY) && showsText(s, kPasswordScrolledY);
    })) << "Yes goes back to the login screen with both texts as typed";

    key("Return"); // the password field still has the focus
    ASSERT_TRUE(waitForScreen(retryQuestion)) << "asked again";
    tap(280, 188); // "No"
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) {
        // The landscape title band is 5 pixels taller.
        return s.at(200, 40) == kWhite && s.at(200, rowLine(0) + 1) == kRowLine && s.at(200, kIdY) != kEditBackground;
    })) << "No goes back to the preferred list";
    saveScreenshot("landscape-no");
    EXPECT_TRUE(storedLogin(u"lenspool").loginName.empty());
    EXPECT_EQ(settingsDatabaseBytes(m_home.path() / "config").find(utf16Bytes(u"wrong")), std::string::npos);
    EXPECT_EQ(closeApp(), 0);
    EXPECT_EQ(send("albums lenspool </dev/null").status, 3) << "the command line finds no login";
}

TEST_F(WordPressStoryTest, LoggedInToABlogTheUploadIsAPostWithItsPicturesOnTheFrontPage)
{
    WordPressServer& blog = storyBlog().blog;
    ASSERT_EQ(blog.error(), "");
    const fs::path pictures = m_home.path() / "pictures";
    fs::create_directories(pictures);
    fs::create_directories(m_home.path() / "xdg");
    ASSERT_TRUE(writeFileAtomically(m_home.path() / "xdg" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.string() + "\"\n"));
    for (const char* name : { "harbour.jpg", "dunes.jpg" })
        ASSERT_TRUE(writeFileAtomically(pictures / name, fixtures::jpeg(fixtures::quadrants(320, 240))));
    const std::vector<std::string> environment { "XDG_CONFIG_HOME=" + (m_home.path() / "xdg").string(), "PICTAPOST_BROWSER=/bin/true" };
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheSiteList(environment));
    ASSERT_NO_FATAL_FAILURE(addToPreferredList(0)); // My Blog
    ASSERT_NO_FATAL_FAILURE(openLoginScreen());

    // The blog's user and an application password of it.
    tap(120, kIdEditY);
    type(blog.user());
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kIdEditY); })) << "the ID as typed";
    key("Return");
    type(blog.applicationPassword());
    ASSERT_TRUE(waitForScreen([](const Screenshot& s) { return showsText(s, kPasswordEditY); }));
    key("Return");
    ASSERT_TRUE(waitForScreen(showsSavedBox)) << "\"Saved\": the blog took the login; " << m_relay.log();
    ASSERT_TRUE(waitForKeyMark());
    // Started again, as a user comes back to it: the home screen.
    ASSERT_EQ(closeApp(), 0);
    startApp(environment);
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> start-up check done", 2)) << m_debug.tail();
    tap(120, 100); // gives the window the keyboard

    // Upload, the blog, a title, both pictures, Upload.
    key("F1");
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(1)")) << m_debug.tail();
    tap(120, rowCentre(0));
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(2)")) << "the editor; " << m_debug.tail();
    ASSERT_NO_FATAL_FAILURE(showing([&] { tap(120, 26 + 42 + 60); }, "the title field taking the typing"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { type("Harbour-and-dunes"); }, "the typed title"));
    for (int row : { 0, 1 }) {
        ASSERT_NO_FATAL_FAILURE(showing([&] { key("F2"); }, "the picker")); // "Add Files"
        // The picker lists dunes.jpg, then harbour.jpg; a tap selects, a second picks.
        const int y = 26 + 80 + 45 * row;
        ASSERT_NO_FATAL_FAILURE(showing([&] { tap(100, y); }, "the picture selected"));
        tap(100, y);
        ASSERT_TRUE(m_debug.waitFor("<Pictapost> >> Add file : ")) << "picture " << row << " picked";
    }
    saveScreenshot("wordpress-composed");
    key("F1"); // "Upload"
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> upload popup : Uploaded", 1, 60s)) << m_debug.tail() << m_relay.log();
    saveScreenshot("wordpress-uploaded");

    // The post, with both pictures placed in it, on the blog's front page.
    WordPressServer::Reply posts = blog.rest("GET", "/wp/v2/posts", "context=edit&search=Harbour-and-dunes");
    ASSERT_EQ(posts.status, 200) << posts.text;
    ASSERT_EQ(posts.body.size(), 1u) << posts.text;
    const int64_t post = posts.body[0].value("id", int64_t(0));
    EXPECT_EQ(posts.body[0].value("status", ""), "publish");
    WordPressServer::Reply media = blog.rest("GET", "/wp/v2/media", "per_page=100&parent=" + std::to_string(post));
    ASSERT_EQ(media.status, 200) << media.text;
    ASSERT_EQ(media.body.size(), 2u) << media.text;
    const std::string front = blog.page("/");
    EXPECT_NE(front.find("Harbour-and-dunes"), std::string::npos) << front;
    for (const auto& item : media.body)
        EXPECT_NE(front.find(item.value("source_url", "")), std::string::npos) << item.value("source_url", "") << " on the front page";
    EXPECT_EQ(closeApp(), 0);
}
