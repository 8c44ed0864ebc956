#include "FrameTestSupport.h"

#include "platform/win/Keys.h"
#include "screens/CWndDisclaimer.h"
#include "screens/CWndUploadSetting.h"

namespace {

// One step of the walk through the states: how to get there from the row before, and what the
// frame must then show.
struct StateRow {
    const char* route;
    std::function<void()> reach;
    FrameState state;
    int menu;
    std::vector<std::string> keys;
    std::u16string title;
    int titleLeft; // 0: centred
    bool okButton;
};

class FrameStatesTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Has to come before the load: a site with a stored login is preferred, and the tests
        // count on lenspool being the only one.
        ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
        startAndLoad();
    }
    // Gives the window that must be showing in a state. Home serves three states and the
    // disclaimer two, so the window alone does not tell the state; the menu and title checks do
    // that.
    Window* screenOf(FrameState state)
    {
        switch (state) {
        case FrameState::FS_HOME:
        case FrameState::FS_PICK_SITE:
        case FrameState::FS_PREFERRED_LIST:
            return &m_frame->home();
        case FrameState::FS_EDITOR:
            return &m_frame->editor().screenWindow();
        case FrameState::FS_UPLOAD_SETTINGS:
            return &m_frame->uploadSettings();
        case FrameState::FS_LOGIN:
            return &m_frame->login().screenWindow();
        case FrameState::FS_RESERVATION_LIST:
            return &m_frame->reservationList().screenWindow();
        case FrameState::FS_DISCLAIMER_ACCEPT:
        case FrameState::FS_DISCLAIMER_VIEW:
            return &m_frame->disclaimer();
        default:
            // The reservation form and the upload details end up here. For them the caller skips
            // the checks of window and position, but not those of menu, title and keys.
            return nullptr;
        }
    }
    void press(uint32_t key) { m_display.pressKey(key); }
};

} // namespace

// The rows are one continuous walk, not separate cases: "a picked site" taps the list that the
// "Upload" row opened. A row that is moved or removed changes where the next one starts.
TEST_F(FrameStatesTest, EveryStateShowsItsScreenMenuTitleAndOkButton)
{
    // Makes a step that picks the given row of the options; -1 stands for the dialog's back
    // button. The row is captured by value because the step runs long after this call has
    // returned.
    auto options = [this](int row) { return [this, row] { chooseOption(row); }; };
    const StateRow rows[] = {
        { "start", [] {}, FrameState::FS_HOME, 142, { "Upload", "Options" }, u"Snapdeck", 0, false },
        { "Upload", [this] { press(VK_F1); }, FrameState::FS_PICK_SITE, 143, { "", "Cancel" },
            u"Select Site to upload", 0, true },
        { "a picked site", [this] { m_display.tap(homeRow(0)); },
            FrameState::FS_EDITOR, 149, { "Upload", "Add Files" }, u"Upload to", 10, true },
        { "Options, Upload settings", options(0), FrameState::FS_UPLOAD_SETTINGS, 173, { "" }, u"Upload settings", 10, true },
        { "Options, Upload reservation", options(1), FrameState::FS_RESERVATION_LIST, 180, { "New", "Delete" }, u"Upload reservation",
            67, true },
        { "New on the reservation list", [this] { press(VK_F1); }, FrameState::FS_RESERVATION,
            193, { " ", "Save" }, u"Upload reservation", 10, true },
        { "Options, Upload details", options(2), FrameState::FS_UPLOAD_DETAIL, 173, { "" }, u"Upload details", 10, true },
        { "Options, Preferred list setting", options(3), FrameState::FS_PREFERRED_LIST, 180, { "New", "Delete" },
            u"Preferred list setting", 10, true },
        { "a preferred site", [this] { m_display.tap(homeRow(0)); },
            FrameState::FS_LOGIN, 184, { "Done", "Cancel" }, u"Login", 10, true },
        { "Options, Disclaimer", options(4), FrameState::FS_DISCLAIMER_VIEW, 248, { " ", "Close" }, u"Disclaimer", 10, true },
        { "the back button", options(-1), FrameState::FS_HOME, 142, { "Upload", "Options" }, u"Snapdeck", 0, false },
        { "Options, Preferred list, New, a site, Done",
            [this] {
                // Adds one site, since Done leads to the disclaimer only after a change to the
                // list.
                chooseOption(3);
                press(VK_F1);
                tapRowButton("inkwell");
                press(VK_F2);
            },
            FrameState::FS_DISCLAIMER_ACCEPT, 246, { "Accept", "Cancel" }, u"Disclaimer", 10, true },
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.route);
        row.reach();
        EXPECT_EQ(m_frame->state(), row.state);
        EXPECT_EQ(m_frame->currentMenu(), row.menu);
        EXPECT_EQ(keyTexts(), row.keys);
        EXPECT_EQ(m_frame->titleText(), WString(row.title));
        EXPECT_EQ(m_frame->isTitleCentred(), row.titleLeft == 0);
        // 0 marks a centred title, whose left edge is not compared.
        if (row.titleLeft) {
            EXPECT_EQ(m_frame->titleLeft(), row.titleLeft);
        }
        EXPECT_EQ(bool(m_frame->exStyle() & WS_EX_CAPTIONOKBTN), row.okButton);
        if (Window* screen = screenOf(row.state)) {
            EXPECT_EQ(&m_frame->currentScreen()->screenWindow(), screen);
            EXPECT_TRUE(screen->isShown());
            // Portrait leaves the frame 348 pixels (y 26 to 374 on the screen). The title band
            // takes the first 42, so the screen gets 306.
            EXPECT_EQ(screen->rect(), (Rect { 0, 42, 240, 348 })) << "the screen takes the client area below the title band";
        }
        // Catches a switch that shows the new screen without hiding the old one, which the checks
        // above would let through.
        int shown = 0;
        for (Window* child : m_frame->children())
            shown += child->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1) << "one screen at a time";
        // Named by the state's number, so the second visit to FS_HOME overwrites the picture of
        // the first.
        EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("frame-state-" + std::to_string(int(row.state)))).ok());
    }
}

TEST_F(FrameStatesTest, LandscapeTitleBandAndReservationTitle)
{
    chooseOption(1);
    m_display.turn();
    m_display.runUntilIdle();
    // The band grows from 42 to 47 in landscape and this title moves from 67 to 71. The screen
    // must follow the band: 188 - 47 leaves it 141 pixels.
    EXPECT_EQ(m_frame->titleBandHeight(), 47);
    EXPECT_EQ(m_frame->titleLeft(), 71);
    EXPECT_EQ(m_frame->currentScreen()->screenWindow().rect(), (Rect { 0, 47, 400, 188 }));
    EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("frame-reservations-landscape")).ok());
}

// OK goes one step back from the site choice and the reservation form, and opens the options from
// the other two screens. Each case starts where the one before ended, so only the first may rely
// on being at home.
TEST_F(FrameStatesTest, OkButtonActsByMenu)
{
    struct Case {
        const char* where;
        std::function<void()> reach;
        int optionsRow; // the row tapped when the OK opens the options; -2 when it must not open
        FrameState after;
    } cases[] = {
        { "pick site", [&] { press(VK_F1); }, -2, FrameState::FS_HOME },
        { "upload settings", [&] { chooseOption(0); }, 4, FrameState::FS_DISCLAIMER_VIEW },
        { "disclaimer view", [&] { chooseOption(4); }, 3, FrameState::FS_PREFERRED_LIST },
        { "reservation form", [&] { chooseOption(1); press(VK_F1); }, -2, FrameState::FS_RESERVATION_LIST },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        c.reach();
        if (c.optionsRow >= -1) {
            // Queued before OK is pressed. It returns false for any other window and so is done
            // only once the options were tapped. The row is copied, as the step runs later.
            m_user.then([row = c.optionsRow](Window& active) {
                auto* options = dynamic_cast<CDlgOptionMain*>(&active);
                if (!options)
                    return false;
                CctrlPopupList& list = options->list();
                // Taps the middle of the row: with rows 40 high, row 3 is hit at 3 * 40 + 20 = 140
                // below the list's top.
                tapAt(list.clientToScreen({ 120, row * list.itemHeight() + list.itemHeight() / 2 }));
                return true;
            });
        }
        injectOkButton();
        ASSERT_TRUE(runUntil([&] { return m_user.finished(); }));
        m_display.runUntilIdle();
        EXPECT_EQ(m_frame->state(), c.after);
    }
}

TEST_F(FrameStatesTest, OptionsClosedWithEscapeGoesHome)
{
    // Starts away from home, so that ending in FS_HOME proves a change of state.
    chooseOption(0);
    m_user.then([](Window& active) {
        if (!dynamic_cast<CDlgOptionMain*>(&active))
            return false;
        pressKeyNow(VK_ESCAPE);
        return true;
    });
    // Posted, so the call returns at once and the dialog opens while runUntil runs the messages.
    postMessage(m_frame->handle(), WM_COMMAND, ID_OPTIONS);
    ASSERT_TRUE(runUntil([&] { return m_user.finished(); }));
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->state(), FrameState::FS_HOME);
}

TEST_F(FrameStatesTest, NewThenDoneWithoutAPickSkipsTheDisclaimer)
{
    chooseOption(3);
    press(VK_F1);
    EXPECT_EQ(m_frame->currentMenu(), kMenuAddSites);
    EXPECT_EQ(homeIds(), (std::vector<std::string> { "inkwell", "reelbox", "tagtide", "snapline" })) << "the sites not preferred";
    press(VK_F2);
    EXPECT_EQ(m_frame->state(), FrameState::FS_PREFERRED_LIST);
    // The fallback 7 is neither of the two values in use, so a setting that was never written
    // cannot pass for 1.
    EXPECT_EQ(m_settings.readNumber(kOptionsKey, kShowDisclaimer, 7), 1u);
}

TEST_F(FrameStatesTest, CancelOnTheDisclaimerDropsTheAddedSites)
{
    chooseOption(3);
    press(VK_F1);
    tapRowButton("inkwell");
    tapRowButton("tagtide");
    // Both picks are gone from the list at once, but they are not final: the disclaimer still
    // decides.
    EXPECT_EQ(homeIds(), (std::vector<std::string> { "reelbox", "snapline" })) << "added sites leave the list shown";
    press(VK_F2); // Done
    ASSERT_EQ(m_frame->state(), FrameState::FS_DISCLAIMER_ACCEPT);
    // The same key as Done a moment ago. The assertion in between makes sure the menu has changed,
    // so this press is Cancel.
    press(VK_F2); // Cancel
    EXPECT_EQ(m_frame->state(), FrameState::FS_PREFERRED_LIST);
    // Cancel goes by the stored login: lenspool has one and stays, while inkwell and tagtide were
    // only just added and have none.
    EXPECT_EQ(homeIds(), std::vector<std::string> { "lenspool" }) << "the sites without a login are gone again";
    EXPECT_EQ(m_settings.readNumber(kOptionsKey, kShowDisclaimer, 7), 0u);
}

TEST_F(FrameStatesTest, AcceptKeepsTheAddedSiteAndAddAllAsksTheDisclaimer)
{
    chooseOption(3);
    press(VK_F1);
    tapRowButton("reelbox");
    press(VK_F2);
    press(VK_F1); // Accept
    EXPECT_EQ(m_frame->state(), FrameState::FS_PREFERRED_LIST);
    EXPECT_EQ(homeIds(), (std::vector<std::string> { "lenspool", "reelbox" }));
    EXPECT_EQ(m_settings.readNumber(kOptionsKey, kShowDisclaimer, 7), 1u);

    press(VK_F1); // New
    // The second F1 meets the menu for adding sites, where it means "Add all"; the list empties
    // because every site is now preferred.
    press(VK_F1); // Add all
    EXPECT_TRUE(homeIds().empty());
    press(VK_F2); // Done
    // The disclaimer comes again although it was accepted a few steps earlier and the setting
    // already reads 1: what counts is that the list changed.
    EXPECT_EQ(m_frame->state(), FrameState::FS_DISCLAIMER_ACCEPT) << "adding all is a change the disclaimer follows";
}

TEST_F(FrameStatesTest, OkOnThePreferredListDropsSitesWithoutLogin)
{
    chooseOption(3);
    press(VK_F1);
    tapRowButton("snapline");
    press(VK_F2);
    press(VK_F1); // Accept: snapline is preferred without a login
    // Accept keeps a site without a login, but only while the list is open; leaving by OK clears
    // it.
    ASSERT_EQ(homeIds(), (std::vector<std::string> { "lenspool", "snapline" }));
    m_user.then([](Window& active) {
        if (!dynamic_cast<CDlgOptionMain*>(&active))
            return false;
        pressKeyNow(VK_ESCAPE);
        return true;
    });
    injectOkButton();
    ASSERT_TRUE(runUntil([&] { return m_user.finished(); })) << "OK opens the options";
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->catalogue().preferredCount(), 1);
    // The site stays in the catalogue and loses only its preferred mark, so it can be added again.
    EXPECT_FALSE(m_frame->catalogue().findSite(u"snapline")->preferred);
}

TEST_F(FrameStatesTest, RemovingNeedsAReleaseInsideTheButton)
{
    chooseOption(3);
    press(VK_F2); // Delete
    ASSERT_EQ(m_frame->currentMenu(), kMenuRemoveSites);
    CWndHome& home = m_frame->home();
    Point button = centreOf(home, home.rowButton(home.rows().at(0)));
    m_display.stylusDown(button);
    // Moves 60 pixels left and only 4 down, so the stylus leaves the button but stays about level
    // with it: from (200, 100) it would end at (140, 104).
    m_display.stylusMove({ button.x - 60, button.y + 4 });
    m_display.stylusUp({ button.x - 60, button.y + 4 });
    m_display.runUntilIdle();
    EXPECT_TRUE(m_settings.hasLogin(u"lenspool")) << "a press that slides off deletes nothing";
    EXPECT_EQ(homeIds(), std::vector<std::string> { "lenspool" });
    // The same point still hits the button, because the row did not move. Pressed and released
    // there, it removes the stored login as well as the row.
    m_display.tap(button);
    EXPECT_FALSE(m_settings.hasLogin(u"lenspool"));
    EXPECT_TRUE(homeIds().empty());
    EXPECT_TRUE(home.changed());
}

TEST_F(FrameStatesTest, RotatingTheOptionsLaysThemOutAgain)
{
    Rect portraitBack, landscapeBack, landscapeList;
    bool barShown = false;
    int rowHeight = 0;
    m_user.then([&](Window& active) {
        auto* options = dynamic_cast<CDlgOptionMain*>(&active);
        if (!options)
            return false;
        portraitBack = options->backButton().rect;
        m_display.turn();
        m_display.runUntilIdle();
        landscapeBack = options->backButton().rect;
        landscapeList = options->list().rect();
        rowHeight = options->list().itemHeight();
        barShown = options->list().scrollbar().isVisible();
        (void)m_display.saveScreenshot(screenshotPath("options-landscape")); // a picture for people; the test asserts on state and pixels
        pressKeyNow(VK_ESCAPE);
        return true;
    });
    postMessage(m_frame->handle(), WM_COMMAND, ID_OPTIONS);
    ASSERT_TRUE(runUntil([&] { return m_user.finished(); }));
    EXPECT_EQ(portraitBack, (Rect { 5, 3, 60, 39 }));
    EXPECT_EQ(landscapeBack, (Rect { 8, 5, 63, 41 }));
    EXPECT_EQ(landscapeList, (Rect { 0, 47, 400, 188 }));
    EXPECT_EQ(rowHeight, 47);
    EXPECT_TRUE(barShown) << "five rows of 47 do not fit 141 pixels: the list scrolls";
}
