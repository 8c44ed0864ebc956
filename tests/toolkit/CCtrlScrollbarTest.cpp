/*
 * Checks how a scroll bar turns a content length and a position into a thumb, when it hides
 * itself, and what it tells its owner. A real bar sits at the right edge of a probe window that
 * records the messages it receives, and both are drawn on a headless display. Geometry is read
 * from the bar, colours from the display's pixels and notifications from the probe. The display
 * must be run until idle before pixels or messages are looked at.
 */
#include "platform/display/HeadlessDisplay.h"
#include "platform/win/Probe.h"
#include "toolkit/CCtrlScrollbar.h"

#include <gtest/gtest.h>

namespace {

struct CCtrlScrollbarTest : testing::Test {
    // The owner has to exist before the bar, which takes its handle. A line size of 1 makes
    // positions plain pixels, which the arithmetic in the tests relies on.
    CCtrlScrollbarTest()
    {
        EXPECT_TRUE(owner.create({ u"TestOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        EXPECT_TRUE(bar.create(owner.handle(), Rect::fromSize(240 - kScrollbarWidth, 0, kScrollbarWidth, 348)));
        bar.setColours(kScrollbarThumb, kScrollbarTrack);
        bar.setLineSize(1);
        display.runUntilIdle();
    }
    // Drops the alpha byte so the result compares directly with the colour constants. Column 2
    // lies inside the thumb, clear of its one-pixel outline.
    uint32_t screenPixel(int y) const
    {
        Point at = bar.clientToScreen({ 2, y });
        return display.pixel(at.x, at.y) & 0xFFFFFF;
    }

    // Declared first so that it is destroyed last, after the two windows that live on it.
    HeadlessDisplay display;
    Probe owner;
    CCtrlScrollbar bar;
};

TEST_F(CCtrlScrollbarTest, TheThumbShowsTheVisiblePartAndReachesTheBottomOnlyAtTheEnd)
{
    bar.setRange(1000);
    ASSERT_TRUE(bar.isVisible());
    // 348 visible of 1000 gives 121 in whole pixels. That leaves 227 pixels of travel for 652
    // positions.
    EXPECT_EQ(bar.thumb().height(), 348 * 348 / 1000);
    EXPECT_EQ(bar.maxPosition(), 1000 - 348);
    // The top is position x 227 / 652, multiplied first and rounded down: 326 gives 113, and 651
    // gives 226, one short of the end.
    struct {
        int position;
        int top;
    } cases[] = {
        { 0, 0 },
        { 326, 326 * (348 - 121) / 652 },
        { 651, 651 * (348 - 121) / 652 }, // one before the end: just above the bottom
        { 652, 348 - 121 },
        { 900, 348 - 121 }, // clamped to the end
        { -40, 0 },
    };
    for (auto c : cases) {
        bar.setPosition(c.position);
        EXPECT_EQ(bar.thumb().top, c.top) << c.position;
        EXPECT_EQ(bar.thumb().height(), 121) << "the thumb keeps its height";
        EXPECT_EQ(bar.position(), std::clamp(c.position, 0, 652));
    }
    EXPECT_LT(bar.thumb().bottom, 348 + 1);
    bar.setPosition(651);
    EXPECT_LT(bar.thumb().bottom, 348) << "dividing first would put it at the bottom already";

    display.runUntilIdle();
    // Earlier moves have notified the owner too, so the record is emptied after the queue has
    // drained and before the one move that is counted.
    owner.seen.clear();
    bar.setPosition(100);
    display.runUntilIdle();
    auto told = owner.take(WM_SCROLLBAR_POSITION, WM_SCROLLBAR_POSITION);
    ASSERT_EQ(told.size(), 1u) << "the owner hears of every move";
    EXPECT_EQ(told[0].wParam, 100u);
    EXPECT_EQ(told[0].lParam, 0);
    int thumbMiddle = (bar.thumb().top + bar.thumb().bottom) / 2;
    EXPECT_EQ(screenPixel(thumbMiddle), kScrollbarThumb);
    EXPECT_EQ(screenPixel(bar.thumb().top), kScrollbarTrack) << "a one-pixel outline in the track colour";
    EXPECT_EQ(screenPixel(bar.thumb().bottom + 5), kScrollbarTrack);
}

// Content exactly as long as the bar counts as fitting. For 100000 the proportional thumb would be
// 348 x 348 / 100000 = 1 pixel, so the minimum of 10 applies, and its travel shrinks to match so
// that it still ends at 348.
TEST_F(CCtrlScrollbarTest, ContentThatFitsHidesTheBarAndTinyThumbsKeepTenPixels)
{
    bar.setRange(348);
    EXPECT_FALSE(bar.isVisible());
    bar.setRange(200);
    EXPECT_FALSE(bar.isVisible());
    bar.setRange(100000);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.thumb().height(), 10);
    bar.setPosition(bar.maxPosition());
    EXPECT_EQ(bar.thumb().bottom, 348);

    CCtrlScrollbar unset;
    ASSERT_TRUE(unset.create(owner.handle(), Rect::fromSize(0, 0, 6, 100)));
    unset.setRange(1000);
    EXPECT_EQ(unset.lineSize(), 20) << "a line size never set becomes 20";
    // The range is counted in whole lines: 50 lines of content less 5 in view gives 45.
    EXPECT_EQ(unset.maxPosition(), 1000 / 20 - 100 / 20);
}

// A press on the bar is not passed on to the owner as a stylus message and does not leave the
// mouse captured.
TEST_F(CCtrlScrollbarTest, PressesOnTheBarGoNowhere)
{
    bar.setRange(1000);
    display.runUntilIdle();
    owner.seen.clear();
    display.tap(bar.clientToScreen({ 2, 50 }));
    EXPECT_TRUE(owner.stylus().empty());
    EXPECT_EQ(getCapture(), kNoWindow);
}

} // namespace
