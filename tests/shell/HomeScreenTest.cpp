/*
 * Checks the home screen's site list through the real frame: row layout, tap against drag, gliding
 * to row boundaries, and the rows and buttons each filter and edit mode gives. The fixture stores
 * one login and runs the start-up check before each test, so every test begins with five listed
 * sites. Tests send stylus input to the headless display, let its loop run, then read rows, scroll
 * offset and pixels. Those that depend on drag speed first switch the loop to a fake clock, which
 * they move on by hand.
 */
#include "FrameTestSupport.h"

#include "platform/shell/BrowserRecorder.h"
#include "platform/win/TickSource.h"

#include <optional>

using namespace std::chrono_literals;

namespace {

class HomeScreenTest : public FrameTest {
protected:
    void SetUp() override
    {
        // The base must come first, as it writes the relay's address into the settings. The login
        // has to be stored before the frame loads its list, because it puts tagtide ahead of the
        // other sites.
        FrameTest::SetUp();
        ASSERT_TRUE(m_settings.storeLogin(u"tagtide", u"demo", u"tagtide-demo"));
        startAndLoad();
    }
    CWndHome& home() { return m_frame->home(); }
    // From here on the loop's time moves only when the test or a wait moves it, so how fast
    // a drag is depends on the test alone. It goes on from the time the frame was started in.
    FakeTickSource& fakeTicks()
    {
        // Made once per test and seeded with the current time, so later drags share one clock and
        // it does not jump when it takes over.
        if (!m_ticks)
            m_ticks.emplace(tickSource().now());
        return *m_ticks;
    }
    // A slow drag by `dy` (negative: the finger moves up), then the release; slow enough
    // that it does not fling. Gives the offset just before the release.
    int drag(Point from, int dy)
    {
        FakeTickSource& ticks = fakeTicks();
        m_display.stylusDown(from);
        m_display.runUntilIdle();
        int step = dy < 0 ? -5 : 5;
        // Moves go in steps of 5, so dy should be a multiple of 5 for the last move to reach the
        // release point.
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step) {
            m_display.stylusMove({ from.x, from.y + moved });
            m_display.runUntilIdle();
        }
        // Time passes between the last move and the release, which keeps the finger's speed low:
        // 60 pixels in 1200 ms is 50 a second.
        ticks.advance(1200ms);
        // Read before the release, since the glide that follows changes the offset.
        int before = home().scrollY();
        m_display.stylusUp({ from.x, from.y + dy });
        m_display.runFor(300ms);
        return before;
    }

    // Empty until fakeTicks() is first called, so the start-up in SetUp runs on the ordinary
    // clock.
    std::optional<FakeTickSource> m_ticks;
};

} // namespace

TEST_F(HomeScreenTest, RowsInBothOrientations)
{
    struct Case {
        bool portrait;
        int width, height;
        bool scrolls;
        const char* screenshot;
    } cases[] = {
        { true, 240, 51, false, "home-portrait" },
        { false, 400, 47, true, "home-landscape" },
    };
    for (const Case& c : cases) {
        if (m_display.isPortrait() != c.portrait)
            m_display.turn();
        m_display.runUntilIdle();
        SCOPED_TRACE(c.screenshot);
        ASSERT_EQ(homeIds(), (std::vector<std::string> { "tagtide", "lenspool", "inkwell", "reelbox", "snapline" }))
            << "the preferred site with a login first";
        for (size_t i = 0; i < home().rows().size(); ++i)
            EXPECT_EQ(home().rows()[i].rect, Rect::fromSize(0, int(i) * c.height, c.width, c.height));
        EXPECT_EQ(home().scrollbar().isVisible(), c.scrolls);
        EXPECT_EQ(home().scrollbar().rect(), (Rect { c.width - 6, 0, c.width, home().clientRect().bottom }));
        // The row lines and the login mark of the first row.
        Point origin = home().clientToScreen({ 0, 0 });
        EXPECT_EQ(m_display.pixel(origin.x + 120, origin.y + c.height - 1), 0xFFCCCCCCu);
        // The mark is looked for in 20 columns at mid-height of the row, from x = 198 in portrait
        // and 358 in landscape; one pixel that is not white is enough.
        int markLeft = c.width - 42;
        bool markDrawn = false;
        for (int x = markLeft; x < markLeft + 20; ++x)
            markDrawn |= m_display.pixel(origin.x + x, origin.y + c.height / 2) != 0xFFFFFFFFu;
        EXPECT_TRUE(markDrawn) << "the key mark of the logged-in site";
        EXPECT_TRUE(m_display.saveScreenshot(screenshotPath(c.screenshot)).ok());
    }
}

TEST_F(HomeScreenTest, TwoPixelsAreATapThreeADrag)
{
    BrowserRecorder browser;
    Point row = homeRow(1);
    m_display.stylusDown(row);
    m_display.stylusMove({ row.x, row.y + 2 });
    m_display.stylusUp({ row.x, row.y + 2 });
    m_display.runUntilIdle();
    EXPECT_EQ(browser.openedAddress(), "http://www.lenspool.com");
    EXPECT_TRUE(home().rows()[1].selected);

    browser.reset();
    m_display.stylusDown(homeRow(2));
    m_display.stylusMove({ row.x, homeRow(2).y + 3 });
    m_display.stylusUp({ row.x, homeRow(2).y + 3 });
    m_display.runUntilIdle();
    EXPECT_EQ(browser.openedAddress(500ms), std::nullopt) << "a drag picks nothing";
}

TEST_F(HomeScreenTest, DragsGlideToWholeRowsInTheirDirection)
{
    m_display.turn();
    m_display.runUntilIdle();
    // Five rows of 47 are 235 pixels in a view of 141, exactly three rows, so the end of the list
    // at 94 is itself a row boundary.
    ASSERT_EQ(home().maxScrollY(), 5 * 47 - 141);
    // The list follows the finger after the 2-pixel threshold, so one step of 5 is lost.
    EXPECT_EQ(drag(homeRow(2), -60), 55);
    EXPECT_EQ(home().scrollY(), 94) << "the finger moved up: on to the next row boundary";
    // Starts from 94: four steps of 5 with the first lost move the list back by 15, to 79. The
    // boundaries around that are 47 and 94, and the direction picks 47.
    EXPECT_EQ(drag(homeRow(1), 20), 79);
    EXPECT_EQ(home().scrollY(), 47) << "the finger moved down: back to the boundary above";
    Point origin = home().clientToScreen({ 0, 0 });
    EXPECT_EQ(m_display.pixel(origin.x + 120, origin.y), 0xFFCCCCCCu) << "a row's top line at the top edge";
}

TEST_F(HomeScreenTest, FilterAndEditModeChooseTheRowsAndButtons)
{
    struct Case {
        SiteFilter filter;
        HomeEditMode mode;
        std::vector<std::string> ids;
        int buttons;
    } cases[] = {
        { SiteFilter::All, HomeEditMode::None, { "tagtide", "lenspool", "inkwell", "reelbox", "snapline" }, 0 },
        { SiteFilter::Preferred, HomeEditMode::None, { "tagtide" }, 0 },
        { SiteFilter::Preferred, HomeEditMode::Removing, { "tagtide" }, 1 },
        { SiteFilter::NotPreferred, HomeEditMode::Adding, { "lenspool", "inkwell", "reelbox", "snapline" }, 4 },
        { SiteFilter::All, HomeEditMode::Adding, { "tagtide", "lenspool", "inkwell", "reelbox", "snapline" }, 4 },
    };
    // The cases run on one frame, so each also checks the change from the filter and mode before
    // it.
    for (const Case& c : cases) {
        home().setFilter(c.filter);
        home().setEditMode(c.mode);
        EXPECT_EQ(homeIds(), c.ids);
        int buttons = 0;
        for (const CWndHome::Row& row : home().rows()) {
            Rect button = home().rowButton(row);
            if (button.isEmpty())
                continue;
            ++buttons;
            EXPECT_EQ(button, (Rect { 182, row.rect.top + 4, 235, row.rect.top + 47 })) << "58 to 5 from the right, 43 high";
        }
        // With all sites listed in adding mode there are five rows but four buttons: tagtide is
        // preferred already and gets none.
        EXPECT_EQ(buttons, c.buttons);
    }
}

TEST_F(HomeScreenTest, ARefreshDuringTheGlideEndsItOnARowBoundary)
{
    m_display.turn();
    m_display.runUntilIdle();
    FakeTickSource& ticks = fakeTicks();
    Point from = homeRow(2);
    m_display.stylusDown(from);
    m_display.runUntilIdle();
    // The same moves as drag(), written out because drag() runs the loop after the release, and
    // the command below must be queued before the glide gets any time.
    for (int moved = -5; moved >= -60; moved -= 5) {
        m_display.stylusMove({ from.x, from.y + moved });
        m_display.runUntilIdle();
    }
    ticks.advance(1200ms);
    ASSERT_EQ(home().scrollY(), 55);
    m_display.stylusUp({ from.x, from.y - 60 });
    // Behind the release: a state switch that refreshes the list while it glides.
    postMessage(m_frame->handle(), WM_COMMAND, ID_PICK_CANCEL);
    m_display.runFor(400ms);
    // A glide that ran on would have ended at 94, the next boundary after 55.
    EXPECT_EQ(home().scrollY(), 0) << "the refreshed list starts at the top and the glide does not run on";
}
