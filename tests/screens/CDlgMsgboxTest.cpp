/*
 * Drives the message box through its modal loop and checks its layout, its answers and its
 * self-closing timer. Show() returns only when the box has ended, so each test queues its user's
 * steps in a ModalUser first, and they run from inside that loop. The fixture's run() packs this
 * for the plain case: it waits for the box, notes its size, lets the test act and hands back the
 * result. Whatever a test wants to know about the box is copied out during the step, because the
 * box is over once Show() returns.
 */
#include "screens/CDlgMsgbox.h"

#include "ScreenTestSupport.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/win/Keys.h"
#include "platform/win/TickSource.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class CDlgMsgboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain white owner fills the work area, so screenshots have the same background each
        // time.
        registerWindowClass({ u"WhiteOwner", 0, 0xFFFFFF });
        ASSERT_TRUE(m_owner.create({ u"WhiteOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        m_display.runUntilIdle();
        fs::create_directories(screenshotPath("x").parent_path());
    }
    // Runs the box; `act` plays the user once the box is up and may look at it first.
    int run(uint32_t flags, std::function<void(CDlgMsgbox&)> act, const char* screenshot = nullptr,
        const WString& text = u"Your site lists\r\nhave been updated.\r\nContinue to update?")
    {
        // Queued before Show() is called, since that call blocks. The step answers false while the
        // active window is not the box yet, and true once it has acted.
        m_user.then([this, act, screenshot](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (!box)
                return false;
            // Lets pending painting finish before the size is noted and the picture taken.
            m_display.runUntilIdle();
            m_size = box->clientRect().size();
            if (screenshot)
                (void)m_display.saveScreenshot(screenshotPath(screenshot)); // a picture for people; the test asserts on state and pixels
            act(*box);
            return true;
        });
        return CDlgMsgbox::Show(m_owner.handle(), text, u"Snapdeck", flags);
    }
    static void tap(CDlgMsgbox& box, CDlgMsgbox::ButtonId id) { tapAt(centreOf(box, box.button(id).rect)); }

    HeadlessDisplay m_display;
    Window m_owner;
    ModalUser m_user;
    Size m_size;
};

} // namespace

TEST_F(CDlgMsgboxTest, FlagsChooseTheBoxAndItsButtonsInBothOrientations)
{
    // Each case names flags and an orientation, and what the box must then show. `yesNo` covers
    // both buttons, as they come and go together.
    struct Case {
        uint32_t flags;
        bool portrait;
        Size size;
        bool close, ok, yesNo;
        const char* why;
    } cases[] = {
        { kMsgboxSaved, true, { 218, 142 }, true, false, false, "the short self-closing box" },
        { kMsgboxQuestion, true, { 218, 194 }, false, false, true, "the tall question" },
        { kMsgboxNotice, true, { 218, 194 }, false, true, false, "the tall notice" },
        { kMsgboxQuestion, false, { 251, 182 }, false, false, true, "the landscape pictures are 251 wide" },
        { kMsgboxSaved, false, { 251, 152 }, true, false, false, "the landscape short box" },
        { 0x34, true, { 218, 194 }, false, false, true, "neither size flag gives the tall box, never an invisible one" },
        { 0x3034, true, { 218, 194 }, false, false, true, "the tall flag wins over the short one" },
        { 0x2004, true, { 218, 142 }, false, false, true, "a short Yes/No box" },
        { 0x2002, false, { 251, 152 }, false, true, false, "a short landscape OK box" },
    };
    for (const Case& c : cases) {
        // The display keeps its orientation from case to case, so it is turned only when the next
        // case needs the other one.
        if (m_display.isPortrait() != c.portrait)
            m_display.turn();
        bool buttons[CDlgMsgbox::kButtonCount] = {};
        Rect okRect, yesRect, messageRect;
        int result = run(c.flags, [&](CDlgMsgbox& box) {
            for (int id = 0; id < CDlgMsgbox::kButtonCount; ++id)
                buttons[id] = box.button(CDlgMsgbox::ButtonId(id)).enabled;
            okRect = box.button(CDlgMsgbox::OkButton).rect;
            yesRect = box.button(CDlgMsgbox::YesButton).rect;
            messageRect = box.messageRect();
            // The box stays up until something answers it. Escape comes last, after the buttons
            // and rectangles have been copied out.
            pressKeyNow(VK_ESCAPE);
        });
        SCOPED_TRACE(c.why);
        EXPECT_EQ(m_size, c.size);
        EXPECT_EQ(buttons[CDlgMsgbox::CloseButton], c.close);
        EXPECT_EQ(buttons[CDlgMsgbox::OkButton], c.ok);
        EXPECT_EQ(buttons[CDlgMsgbox::YesButton], c.yesNo);
        EXPECT_EQ(buttons[CDlgMsgbox::NoButton], c.yesNo);
        // The bottom row sits 37 above the box's bottom edge, inside even the short box.
        EXPECT_EQ(okRect.top, c.size.height - 37);
        // With the check above this fixes a row 31 high: in the 142 high box it runs from 105 to
        // 136, in the 194 high one from 157 to 188.
        EXPECT_EQ(yesRect.bottom, c.size.height - 6);
        // A box with only the close button has nothing in the bottom row, so its message is not
        // held to end above it.
        if (c.ok || c.yesNo) {
            EXPECT_LE(messageRect.bottom, okRect.top) << "the message ends above the buttons";
        }
        EXPECT_EQ(result, c.yesNo ? int(IDNO) : int(IDOK)) << "Escape gives the box's cancel answer";
    }
}

TEST_F(CDlgMsgboxTest, TallPortraitBoxSitsAtItsPlaces)
{
    Rect ok, yes, no, close;
    // All the button flags at once, to read every place from a single box. OK and the Yes/No pair
    // share the bottom row: OK spans 6 to 211, and Yes and No meet at 109.
    run(kMsgboxQuestion | kMsgboxClose | kMsgboxOk, [&](CDlgMsgbox& box) {
        close = box.button(CDlgMsgbox::CloseButton).rect;
        ok = box.button(CDlgMsgbox::OkButton).rect;
        yes = box.button(CDlgMsgbox::YesButton).rect;
        no = box.button(CDlgMsgbox::NoButton).rect;
        pressKeyNow(VK_ESCAPE);
    });
    EXPECT_EQ(close, (Rect { 175, 7, 203, 30 }));
    EXPECT_EQ(ok, (Rect { 6, 157, 211, 188 }));
    EXPECT_EQ(yes, (Rect { 6, 157, 109, 188 }));
    EXPECT_EQ(no, (Rect { 109, 157, 211, 188 }));
}

TEST_F(CDlgMsgboxTest, EveryWayOutGivesItsResult)
{
    // Each case opens a box of its own, answers it in one way and compares what Show() returned.
    struct Case {
        uint32_t flags;
        std::function<void(CDlgMsgbox&)> act;
        int expected;
        const char* why;
    } cases[] = {
        { kMsgboxQuestion, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::YesButton); }, IDYES, "Yes" },
        { kMsgboxQuestion, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::NoButton); }, IDNO, "No" },
        { kMsgboxNotice, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::OkButton); }, IDOK, "OK" },
        { kMsgboxSaved, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::CloseButton); }, IDOK, "the close button" },
        { kMsgboxQuestion, [](CDlgMsgbox&) { injectOkButton(); }, IDNO, "the caption OK on a question is No, never 2" },
        { kMsgboxNotice, [](CDlgMsgbox&) { injectOkButton(); }, IDOK, "the caption OK on a notice is OK" },
        { kMsgboxQuestion, [](CDlgMsgbox& b) { postMessage(b.handle(), WM_COMMAND, IDCANCEL); }, IDNO, "a cancel command" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.flags, c.act), c.expected) << c.why;
}

TEST_F(CDlgMsgboxTest, ReleasingOutsideKeepsTheBoxOpen)
{
    bool stillOpen = false;
    Point no;
    m_user.then([&](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        if (!box)
            return false;
        no = centreOf(*box, box->button(CDlgMsgbox::NoButton).rect);
        // Only the press happens in this step; the lift follows in the next one, so the box
        // handles the two apart.
        injectStylus(StylusAction::Down, no);
        return true;
    });
    // Next tick, inside the press: the finger slides off the box and lifts.
    m_user.then([&](Window&) {
        // No's centre lies about 22 above the bottom edge of the 194 high box, so 60 further down
        // is well outside it.
        injectStylus(StylusAction::Move, { no.x, no.y + 60 });
        injectStylus(StylusAction::Up, { no.x, no.y + 60 });
        return true;
    });
    m_user.then([&](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        // Had the lift answered the box, the cast or isRunning() would fail here and the flag
        // would stay false.
        stillOpen = box && box->isRunning();
        // Ends the box with Yes, an answer that cannot be confused with the No that was pressed
        // first.
        if (box)
            tap(*box, CDlgMsgbox::YesButton);
        return true;
    });
    EXPECT_EQ(CDlgMsgbox::Show(m_owner.handle(), u"Incorrect password (or ID)\nRetry again?", u"Snapdeck", kMsgboxQuestion), IDYES);
    EXPECT_TRUE(stillOpen) << "a press on No lifted outside answers nothing";
}

TEST_F(CDlgMsgboxTest, SelfClosingBoxEndsAfterAboutSixSeconds)
{
    // Replaces the real clock for this test, so the six seconds are counted in the fake source's
    // ticks.
    FakeTickSource clock;
    uint64_t opened = clock.now();
    uint64_t lastSeenOpen = 0;
    // Watches the clock from inside the box's loop, and ends it should it stay too long.
    ModalUser watcher;
    watcher.then([&](Window& active) {
        // Overwritten on each call, so it ends up holding the last moment at which the box was
        // still active.
        if (dynamic_cast<CDlgMsgbox*>(&active))
            lastSeenOpen = clock.now() - opened;
        if (clock.now() - opened > 10000)
            pressKeyNow(VK_ESCAPE);
        // Never reports itself done, so it is asked again for as long as the box's loop runs.
        return false;
    });
    EXPECT_EQ(CDlgMsgbox::Show(m_owner.handle(), u"Saved", u"Snapdeck", kMsgboxSaved), IDOK);
    uint64_t closed = clock.now() - opened;
    // Both sides are bounded: the box was seen open at 5500 or later, and it was gone between 5900
    // and 6500. The Escape at 10000 would break the upper bound instead of letting the test hang.
    EXPECT_GE(lastSeenOpen, 5500u) << "still open at 5.5 s";
    EXPECT_GE(closed, 5900u);
    EXPECT_LE(closed, 6500u) << "closed by itself at the sixth tick";
}

TEST_F(CDlgMsgboxTest, TurningWhileOpenLaysTheBoxOutAgain)
{
    Size before, after;
    run(kMsgboxQuestion, [&](CDlgMsgbox& box) {
        before = box.clientRect().size();
        m_display.turn();
        // Read before the messages are drained, so the new layout must already be in place when
        // turn() returns.
        after = box.clientRect().size();
        m_display.runUntilIdle();
        (void)m_display.saveScreenshot(screenshotPath("msgbox-question-turned")); // a picture for people; the test asserts on state and pixels
        tap(box, CDlgMsgbox::NoButton);
    });
    EXPECT_EQ(before, (Size { 218, 194 }));
    EXPECT_EQ(after, (Size { 251, 182 }));
}

TEST_F(CDlgMsgboxTest, Screenshots)
{
    // The pictures alternate between portrait and landscape, and the names depend on the order of
    // the turns. Only the last file is checked; a failed save of the others does not fail the
    // test.
    run(kMsgboxQuestion, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::YesButton); }, "msgbox-question-portrait");
    run(kMsgboxSaved, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::CloseButton); }, "msgbox-saved-portrait");
    m_display.turn();
    run(kMsgboxNotice, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::OkButton); }, "msgbox-notice-landscape");
    // The login question when the relay, not the password, failed: the longest text it asks.
    const WString relayFailed = u"The relay closed the connection without answering.\nRetry again?";
    run(kMsgboxQuestion, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::NoButton); }, "msgbox-relay-failed-landscape", relayFailed);
    m_display.turn();
    run(kMsgboxQuestion, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::NoButton); }, "msgbox-relay-failed-portrait", relayFailed);
    m_display.turn();
    run(kMsgboxSaved, [](CDlgMsgbox& b) { tap(b, CDlgMsgbox::CloseButton); }, "msgbox-saved-landscape");
    EXPECT_TRUE(fs::exists(screenshotPath("msgbox-saved-landscape")));
}
