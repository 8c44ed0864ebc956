/*
 * Drives the main frame inside the test process, against a test relay and a simulated display. A
 * test stores a login first if it needs a preferred site, because the load decides from it the
 * order of the sites and whether Upload is live. Most tests then run the whole start-up through
 * startAndLoad; the closing test starts the frame alone and runs the loop itself. After that,
 * taps, keys and posted messages go in, and the frame's state, title, soft keys and list are read
 * back.
 */
#include "FrameTestSupport.h"

#include "platform/shell/BrowserRecorder.h"
#include "platform/win/Keys.h"
#include "resources/Resources.h"
#include "screens/CWndLogin.h"

#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A missing bar gives false just as a disabled one does, so only a true answer proves that the bar
// is there.
bool taskBarEnabled()
{
    Window* bar = windowFromHandle(findWindow(u"HHTaskBar"));
    return bar && bar->isEnabled();
}

// In the order homeIds() gives them when no login is stored; the comparison depends on the order.
const std::vector<std::string> kSampleSites { "lenspool", "inkwell", "reelbox", "tagtide", "snapline" };

} // namespace

TEST_F(FrameTest, StartupCheckHoldsTheInputLockUntilTheSitesAreLoaded)
{
    // All start as the opposite of what is expected, so the checks also fail if the callback does
    // not run.
    bool inputWhileAsked = true, screenWhileAsked = true, taskBarWhileAsked = true, keysWhileAsked = true;
    startAndLoad(CDlgMsgbox::YesButton, [&] {
        inputWhileAsked = m_frame->isInputEnabled();
        screenWhileAsked = m_frame->home().isEnabled();
        taskBarWhileAsked = taskBarEnabled();
        // Either key being live makes this true, so one check covers both Upload (0) and Options
        // (1).
        keysWhileAsked = keyLive(0) || keyLive(1);
    });
    EXPECT_FALSE(inputWhileAsked) << "the lock is held through the question";
    EXPECT_FALSE(screenWhileAsked);
    EXPECT_FALSE(taskBarWhileAsked);
    EXPECT_FALSE(keysWhileAsked);

    EXPECT_EQ(homeIds(), kSampleSites);
    EXPECT_TRUE(m_frame->isInputEnabled());
    EXPECT_TRUE(m_frame->home().isEnabled());
    EXPECT_TRUE(taskBarEnabled());
    EXPECT_FALSE(keyLive(0)) << "no preferred site: Upload stays off";
    EXPECT_TRUE(keyLive(1)) << "Options is live";
    EXPECT_TRUE(fs::exists(m_data.path() / "sites.xml"));
    EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("frame-home-after-start")).ok());
}

TEST_F(FrameTest, UploadIsLiveAfterTheLoadWhenAPreferredSiteIsStored)
{
    // reelbox is third in kSampleSites, so finding it first shows that the load moved it.
    ASSERT_TRUE(m_settings.storeLogin(u"reelbox", u"demo", u"reelbox-demo"));
    startAndLoad();
    ASSERT_FALSE(homeIds().empty());
    ASSERT_EQ(homeIds().front(), "reelbox") << "the preferred site comes first";
    EXPECT_TRUE(keyLive(0)) << "a lock poll during the load must not leave Upload grey";
    EXPECT_TRUE(keyLive(1));
}

TEST_F(FrameTest, RefusedFirstListLeavesAWhiteListAndTheFrameLive)
{
    startAndLoad(CDlgMsgbox::NoButton);
    EXPECT_TRUE(m_frame->home().rows().empty());
    EXPECT_TRUE(m_frame->isInputEnabled());
    EXPECT_TRUE(keyLive(1));
    // With sites loaded this point would lie in the third row: the list starts at 26 + 42 = 68 and
    // rows are 51 high, so that row covers 170 to 220.
    EXPECT_EQ(m_display.pixel(120, 200), 0xFFFFFFFFu) << "an empty catalogue draws a white list";
}

TEST_F(FrameTest, PickSiteFlowReachesTheEditorAndBack)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    startAndLoad();
    EXPECT_EQ(m_frame->state(), FrameState::FS_HOME);
    EXPECT_FALSE(m_frame->exStyle() & WS_EX_CAPTIONOKBTN) << "no OK button on the home screen";

    m_display.pressKey(VK_F1); // Upload
    EXPECT_EQ(m_frame->state(), FrameState::FS_PICK_SITE);
    EXPECT_EQ(homeIds(), std::vector<std::string> { "lenspool" }) << "only the preferred sites";
    EXPECT_EQ(m_frame->titleText(), u"Select Site to upload");
    EXPECT_TRUE(m_frame->exStyle() & WS_EX_CAPTIONOKBTN);

    // The same tap on the home screen opens the site's address; here the pick state makes it open
    // the editor.
    m_display.tap(homeRow(0));
    EXPECT_EQ(m_frame->state(), FrameState::FS_EDITOR);
    EXPECT_EQ(m_frame->editor().siteId(), u"lenspool");
    EXPECT_EQ(m_frame->titleText(), u"Upload to");
    EXPECT_EQ(m_frame->titleLeft(), 10);

    injectOkButton();
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->state(), FrameState::FS_HOME) << "OK leaves an upload-now editor for home";
}

TEST_F(FrameTest, TapOnHomeOpensTheSiteAddressOnlyForAPlainId)
{
    BrowserRecorder browser;
    startAndLoad();
    // Row 1 is inkwell, as no stored login changes the order.
    m_display.tap(homeRow(1));
    EXPECT_EQ(browser.openedAddress(), "http://www.inkwell.com");
    EXPECT_EQ(m_frame->state(), FrameState::FS_HOME);
}

TEST_F(FrameTest, PostedPicksNameSitesByKeyAndUnknownKeysAreDropped)
{
    BrowserRecorder browser;
    startAndLoad();
    // The message carries a site's key, not its row. The valid key posted afterwards shows that
    // the silence here comes from the unknown key and not from a message that went nowhere.
    postMessage(m_frame->handle(), WM_PICK_NOTIFY, 0, 987654);
    m_display.runUntilIdle();
    EXPECT_EQ(browser.openedAddress(500ms), std::nullopt) << "a key no site has opens nothing";
    postMessage(m_frame->handle(), WM_PICK_NOTIFY, 0, LPARAM(m_frame->catalogue().findSite(u"tagtide")->key));
    m_display.runUntilIdle();
    EXPECT_EQ(browser.openedAddress(), "http://www.tagtide.com");
}

TEST_F(FrameTest, OkAndSoftKeysDoNothingWhileInputIsLocked)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    startAndLoad();
    m_frame->setBusy(true);
    // Posted directly, the command goes round the soft key, so the frame itself has to refuse it
    // while locked.
    postMessage(m_frame->handle(), WM_COMMAND, ID_UPLOAD);
    m_display.pressKey(VK_F1);
    m_display.pressKey(VK_F2);
    injectOkButton();
    m_display.runFor(150ms);
    EXPECT_EQ(m_frame->state(), FrameState::FS_HOME);
    EXPECT_FALSE(m_frame->isInputEnabled());
    m_frame->setBusy(false);
    m_display.runFor(150ms);
    EXPECT_TRUE(keyLive(0) && keyLive(1)) << "unlocking enables both keys";
    // The key that was ignored above now works, so it was the lock that held it back.
    m_display.pressKey(VK_F1);
    EXPECT_EQ(m_frame->state(), FrameState::FS_PICK_SITE);
}

class SlowRelayFrameTest : public FrameTest {
protected:
    // The delay of 10 s is twice the 5 s the test allows, so a loop that waited for the answer
    // would fail.
    SlowRelayFrameTest() : FrameTest({ "--delay", "10000" }) { }
};

TEST_F(SlowRelayFrameTest, ClosingDuringTheStartupCheckEndsTheProgram)
{
    startFrame();
    // runMessageLoop blocks this thread, so the close has to come from another one.
    std::thread user([this] {
        std::this_thread::sleep_for(600ms); // the check is waiting for the relay by now
        m_display.closeWindow();
    });
    auto started = std::chrono::steady_clock::now();
    int exitCode = runMessageLoop();
    auto took = std::chrono::steady_clock::now() - started;
    // Joined before any check, since destroying a thread that is still joinable would end the
    // whole test program.
    user.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(took, 5s) << "the loop ends without waiting out the relay";
    EXPECT_EQ(m_frame->catalogue().siteCount(), 0);
}

// The login screen opened again after a login was saved starts where it started the first
// time: the keys go to the ID field, and the password field shows no caret.
TEST_F(FrameTest, LoginScreenOpenedAgainAfterSavedFocusesTheId)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    startAndLoad();
    chooseOption(3); // the preferred list
    ASSERT_EQ(m_frame->state(), FrameState::FS_PREFERRED_LIST);
    // Taken once and used on both visits, which relies on the frame keeping the same login window.
    auto& login = dynamic_cast<CWndLogin&>(m_frame->login());
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE("visit " + std::to_string(visit));
        m_display.tap(homeRow(0));
        ASSERT_EQ(m_frame->state(), FrameState::FS_LOGIN);
        EXPECT_EQ(getFocus(), login.idEdit().handle());
        EXPECT_FALSE(login.passwordEdit().hasFocus());
        // The second visit stays on the login screen for the typing after the loop.
        if (visit == 2)
            break;
        m_display.pressKey(VK_RETURN);
        ASSERT_EQ(getFocus(), login.passwordEdit().handle());
        // Set up before the Return that brings the box, so that the answer is ready when it opens.
        m_user.then([](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (!box)
                return false;
            tapAt(centreOf(*box, box->button(CDlgMsgbox::CloseButton).rect));
            return true;
        });
        m_display.pressKey(VK_RETURN); // Done
        // Both must hold before the next visit taps the list: the box answered and the frame back
        // on the preferred list.
        ASSERT_TRUE(runUntil([&] { return m_user.finished() && m_frame->state() == FrameState::FS_PREFERRED_LIST; })) << "Saved";
    }
    // A caret at the end would give "demox", and a selected text would be replaced by "x".
    m_display.type(u"x");
    EXPECT_EQ(login.idEdit().text(), u"xdemo") << "typed keys reach the ID field, its caret at the start";
}
