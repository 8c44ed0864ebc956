// The login screen and the browser login's waiting window on the headless screen, logging in
// to the real relay.

#include "screens/CWndLogin.h"
#include "screens/DlgWaitLogin.h"

#include "EditorTestSupport.h"
#include "ScreenTestSupport.h"
#include "data/ReservationStore.h"
#include "data/SettingsBytes.h"
#include "data/SiteCatalogue.h"
#include "engine/WaitCursor.h"
#include "platform/win/Keys.h"
#include "protocol/LoginHandOver.h"
#include "platform/net/RawHttpServer.h"
#include "relay/TestRelay.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The page's size in each orientation; pageRect places it 42 below the top of the frame.
constexpr Size kPortraitPage { 240, 306 };
constexpr Size kLandscapePage { 400, 141 };

// The frame as the screens see it: a plain window that notes the commands posted to it.
class FakeFrame : public Window, public ScreenFrame, public WaitCursor {
public:
    // The settings are kept by reference, so the store must outlive the frame. The catalogue works
    // on the same store, with its icons in a folder of its own.
    FakeFrame(SettingsStore& settings, fs::path folder) : m_settings(settings), m_catalogue(settings, folder / "icons") { }

    HWND window() const override { return handle(); }
    WaitCursor& waitCursor() override { return *this; }
    SettingsStore& settings() override { return m_settings; }
    SiteCatalogue& catalogue() override { return m_catalogue; }
    ReservationStore& reservations() override { return m_reservations; }
    bool isBusy() const override { return false; }
    void setMenuBar(int) override { }
    void setProgressPopup(ProgressPopup*) override { }
    void addInputLockWindow(HWND window) override { lockWindows.push_back(window); }
    void setBusy(bool) override { }
    void bringToFront() override { }
    void sitesChanged() override { }
    void reservationsChanged() override { }
    void show() override { ++waitDepth; }
    void hide() override { --waitDepth; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Notes the command and still passes the message on to the base window.
        if (message == WM_COMMAND)
            commands.push_back(uint32_t(wParam));
        return Window::windowProc(message, wParam, lParam);
    }

    std::vector<uint32_t> commands;
    std::vector<HWND> lockWindows;
    int waitDepth = 0;

private:
    SettingsStore& m_settings;
    SiteCatalogue m_catalogue;
    ReservationStore m_reservations;
};

struct LoginScreenTest : ScreensTest {
    void SetUp() override
    {
        ScreensTest::SetUp();
        frame = std::make_unique<FakeFrame>(*settings, temp.path());
        ASSERT_TRUE(frame->create({ u"FramePlate", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        login = std::make_unique<CWndLogin>(*frame);
        ASSERT_TRUE(login->create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, pageRect(kPortraitPage), frame->handle(), 59652 }));
        display.runUntilIdle();
    }
    void TearDown() override
    {
        setLoginWaiter(nullptr);
        setScreenSize(kPortraitScreen);
    }
    static Rect pageRect(Size page) { return Rect::fromSize(0, 42, page.width, page.height); }
    void turn(Size screen, Size page)
    {
        setScreenSize(screen);
        login->setRect(pageRect(page));
        display.runUntilIdle();
    }
    void startRelay()
    {
        ASSERT_TRUE(relay.start());
        ASSERT_TRUE(settings->writeText(u"", kServerUrl, WString::fromUtf8(relay.host())));
    }
    void chooseSite(const WString& id, uint32_t authType)
    {
        ASSERT_TRUE(settings->writeNumber(id, kAuthType, authType));
        SiteInfo site;
        site.id = id;
        login->setSite(site);
    }
    void typeInto(CEditEx& edit, const WString& text)
    {
        (void)setFocus(edit.handle()); // the window that had it is not needed
        edit.setText(u"");
        display.type(text);
    }

    std::unique_ptr<FakeFrame> frame;
    std::unique_ptr<CWndLogin> login;
    TestRelay relay;
};

TEST_F(LoginScreenTest, FieldsSitAtTheirPlacesInBothOrientations)
{
    // The edits are 40 narrower than the page, 20 on each side. The content is 220 high: it fits
    // the portrait page of 306, so nothing scrolls, and exceeds the landscape page of 141 by 79.
    const struct {
        const char* name;
        Size screen;
        Size page;
        int editWidth;
        int maxOffset;
        bool barShown;
    } cases[] = {
        { "login-portrait", kPortraitScreen, kPortraitPage, 200, 0, false },
        { "login-landscape", { 400, 240 }, kLandscapePage, 360, 220 - 141, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        turn(c.screen, c.page);
        EXPECT_EQ(login->idEdit().rect(), Rect::fromSize(20, 67, c.editWidth, 23));
        EXPECT_EQ(login->passwordEdit().rect(), Rect::fromSize(20, 167, c.editWidth, 23));
        EXPECT_EQ(login->maxY(), c.maxOffset);
        // The indicator keeps its rectangle when it is hidden, so its place is checked in both
        // cases and its visibility separately.
        EXPECT_EQ(login->scrollbar().rect(), Rect::fromSize(c.page.width - 6, 0, 6, c.page.height)) << "the indicator at the right edge";
        EXPECT_EQ(login->scrollbar().isVisible(), c.barShown);
        EXPECT_TRUE(login->passwordEdit().style() & ES_PASSWORD);
        // The edit frame picture lies behind the ID edit: its grey shows just inside the frame.
        const Point inside = login->clientToScreen({ 14, 67 + 11 });
        EXPECT_NE(display.pixel(inside.x, inside.y), 0xFFFFFFFFu) << "frame picture drawn";
        ASSERT_TRUE(display.saveScreenshot(screenshot(c.name)));
    }
}

TEST_F(LoginScreenTest, EnterMovesToThePasswordScrollingItIntoViewThenAsksForDoneOnce)
{
    turn({ 400, 240 }, kLandscapePage);
    (void)setFocus(login->idEdit().handle()); // the window that had it is not needed
    display.pressKey(VK_RETURN);
    EXPECT_EQ(getFocus(), login->passwordEdit().handle());
    // The password edit's bottom (190) meets the page's bottom (141) at 49, and 8 more.
    EXPECT_EQ(login->posY(), 57);
    EXPECT_EQ(login->passwordEdit().rect().top, 167 - 57) << "the content moves up, never sideways";
    EXPECT_EQ(login->passwordEdit().rect().left, 20);
    EXPECT_EQ(login->scrollbar().position(), 57);
    ASSERT_TRUE(display.saveScreenshot(screenshot("login-landscape-password")));
    EXPECT_TRUE(frame->commands.empty());

    display.pressKey(VK_RETURN);
    EXPECT_EQ(frame->commands, std::vector<uint32_t> { ID_LOGIN_DONE });

    // Turned back, the page holds everything: the offset returns to 0.
    turn(kPortraitScreen, kPortraitPage);
    EXPECT_EQ(login->posY(), 0);
    EXPECT_EQ(login->passwordEdit().rect().top, 167);
}

TEST_F(LoginScreenTest, PasswordLoginStoresOnlyWhatTheRelayTook)
{
    startRelay();
    const struct {
        const char* what;
        const char16_t* id;
        const char16_t* password;
        bool loggedIn;
    } cases[] = {
        { "wrong password", u"demo", u"wrong", false },
        { "empty password", u"demo", u"", false },
        { "right password", u"demo", u"lenspool-demo", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chooseSite(u"lenspool", kAuthTypePassword);
        typeInto(login->idEdit(), c.id);
        typeInto(login->passwordEdit(), c.password);
        EXPECT_EQ(login->login(), c.loggedIn);
        EXPECT_TRUE(login->failureText().empty()) << "the relay answered: the stock question stands";
        const SiteLogin stored = settings->readLogin(u"lenspool");
        EXPECT_EQ(stored.loginName, c.loggedIn ? WString(c.id) : WString());
        EXPECT_EQ(stored.password, c.loggedIn ? WString(c.password) : WString());
        EXPECT_EQ(frame->waitDepth, 0) << "the wait cursor is hidden again";
    }
    // The password is stored protected, never as typed (the registry keeps texts in UTF-16).
    const std::string database = settingsDatabaseBytes(temp.path());
    ASSERT_FALSE(database.empty());
    EXPECT_EQ(database.find("lenspool-demo"), std::string::npos);
    EXPECT_EQ(database.find(utf16Bytes(u"lenspool-demo")), std::string::npos);
    EXPECT_NE(database.find(utf16Bytes(u"demo")), std::string::npos) << "the search reads the stored texts";

    // A new visit fills in what was stored.
    typeInto(login->idEdit(), u"someone");
    chooseSite(u"lenspool", kAuthTypePassword);
    EXPECT_EQ(login->idEdit().text(), u"demo");

    // A relay that hangs up is named as what failed, not the password.
    RawHttpServer hangsUp({ RawHttpServer::Behaviour::HangUp, "" });
    ASSERT_TRUE(settings->writeText(u"", kServerUrl, WString::fromUtf8(hangsUp.host())));
    typeInto(login->passwordEdit(), u"lenspool-demo");
    EXPECT_FALSE(login->login());
    EXPECT_EQ(login->failureText(), u"the relay closed the connection without answering");
}

TEST_F(LoginScreenTest, LoginThatCannotBeStoredIsAFailure)
{
    startRelay();
    // A key file that cannot be made: nothing can be protected, so nothing can be stored.
    DataProtection broken(KeySource { temp.path() / "registry.sqlite" / "user.key", false });
    SettingsStore unwritable(*registry, broken);
    // A second frame and screen are built on the store with the broken protection, while both
    // stores share one registry.
    FakeFrame otherFrame(unwritable, temp.path());
    ASSERT_TRUE(otherFrame.create({ u"FramePlate", u"", WS_POPUP, 0, workArea(), kNoWindow }));
    CWndLogin screen(otherFrame);
    ASSERT_TRUE(screen.create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, pageRect(kPortraitPage), otherFrame.handle(), 59652 }));
    ASSERT_TRUE(unwritable.writeNumber(u"lenspool", kAuthType, kAuthTypePassword));
    SiteInfo site;
    site.id = u"lenspool";
    screen.setSite(site);
    screen.idEdit().setText(u"demo");
    screen.passwordEdit().setText(u"lenspool-demo");
    EXPECT_FALSE(screen.login()) << "the relay took it, but it is not stored: no \"Saved\"";
    // Read through the fixture's own store, whose protection works, so an empty password means
    // that none was stored and not that it couldn't be read.
    EXPECT_TRUE(settings->readLogin(u"lenspool").password.empty());
}

// A browser login: the wait shows "Wait...", the documents come over the hand-over from
// another thread as a second start would send them: a hand-written one is left unread, the
// one naming the login's ticket ends it. "close" ends the wait, and a site logged in without
// a typed ID keeps its login under the site id.
TEST_F(LoginScreenTest, BrowserLoginWaitsForTheHandOverAndKeepsTheSiteLoggedIn)
{
    startRelay();
    // The browser keeps the address it was given: the ticket is in it.
    const fs::path opened = temp.path() / "opened-address";
    const fs::path browser = temp.path() / "browser";
    ASSERT_TRUE(writeFileAtomically(browser, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".new' && mv '" + opened.string() + ".new' '" + opened.string() + "'\n"));
    fs::permissions(browser, fs::perms::owner_all);
    ::setenv("PICTAPOST_BROWSER", browser.c_str(), 1);
    DlgWaitLogin wait(*frame);
    setLoginWaiter(&wait);
    const fs::path forged = temp.path() / "forged.ppst";
    ASSERT_TRUE(writeFileAtomically(forged, "<response status=\"OK\"/>\r\n"));
    const fs::path document = temp.path() / "login.ppst";

    std::vector<WString> seen;
    std::thread sender;
    // Runs inside the wait's loop: hands the document over, then presses "close".
    struct Steps : Window {
        std::function<void()> onTick;
        LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_TIMER && onTick)
                onTick();
            return Window::windowProc(message, wParam, lParam);
        }
    } steps;
    int step = 0;
    steps.onTick = [&] {
        if (!wait.isWaiting())
            return;
        std::error_code error;
        if (step == 0 && fs::exists(opened, error)) {
            seen.push_back(wait.text());
            EXPECT_EQ(frame->lockWindows, std::vector<HWND> { wait.handle() }) << "the frame takes no input meanwhile";
            EXPECT_EQ(frame->waitDepth, 0) << "the wait wheel does not cover the text";
            EXPECT_EQ(captionWindow(), frame.get()) << "the task bar keeps the application's title";
            const std::string address = readFile(opened).value();
            const std::string ticket = address.substr(address.find("ticket=") + 7);
            ASSERT_TRUE(writeFileAtomically(document, "<response status=\"OK\" ticket=\"" + ticket + "\"/>\r\n"));
            sender = std::thread([forgedPath = forged.string(), path = document.string()] {
                // Another process, as the browser's start of the program is.
                auto handOver = [](const std::string& file) {
                    const char* argv[] = { PICTAPOST_HANDOVER_SENDER, file.c_str(), nullptr };
                    pid_t child = 0;
                    EXPECT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
                    int status = 0;
                    ::waitpid(child, &status, 0);
                    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                };
                EXPECT_EQ(handOver(forgedPath), 2) << "a document without the login's ticket is left unread";
                EXPECT_EQ(handOver(path), 0) << "the waiting window took the hand-over";
            });
            step = 1;
        } else if (step == 1 && wait.text() != u"Wait...") {
            seen.push_back(wait.text());
            ASSERT_TRUE(display.saveScreenshot(screenshot("login-wait")));
            const Rect close = wait.closeButton();
            tapAt(wait.clientToScreen({ (close.left + close.right) / 2, (close.top + close.bottom) / 2 }));
            step = 2;
        }
    };
    setTimer(steps.handle(), 1, 20);
    chooseSite(u"inkwell", kAuthTypeBrowser);
    login->idEdit().setText(u"");
    login->passwordEdit().setText(u"");
    const bool loggedIn = login->login();
    if (sender.joinable())
        sender.join();
    killTimer(steps.handle(), 1);
    ::unsetenv("PICTAPOST_BROWSER");

    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(seen, (std::vector<WString> { u"Wait...", u"result ok" }));
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(settings->readLogin(u"inkwell").loginName, u"inkwell");
    const char* argv[] = { PICTAPOST_HANDOVER_SENDER, document.c_str(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "no listening once the wait is over";
}

} // namespace
