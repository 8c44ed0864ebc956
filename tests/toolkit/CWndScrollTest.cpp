/*
 * Tests the scrolling window base: dragging, the glide after a flick, the spring back from beyond
 * an end, and snapping to rows. A list of coloured rows is dragged on a headless display with a
 * controlled clock, and a hook run at each presented frame records the offset, so motion is
 * checked step by step as well as by where it ends. Some tests swap in their own hook to press the
 * stylus, post a message or destroy the window in the middle of a movement.
 */
#include "ScrollTestSupport.h"
#include "platform/gdi/DC.h"
#include "platform/win/MessageWindow.h"
#include "toolkit/CWndScroll.h"

#include <memory>

namespace {

constexpr int kRowHeight = 40;

// A long list of rows, one line step a row; it records the offset at every frame shown.
struct RowScreen : CWndScroll {
    int rows = 200;
    // Painting is done here from the current scroll offset; other messages must go on to the base
    // class, which does the scrolling under test.
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            for (int i = 0; i < rows; ++i)
                dc.fillRect(Rect::fromSize(0, i * kRowHeight - scrollY(), 240, kRowHeight), i % 2 ? 0xFFFFFF : 0xDDDDDD);
            return 0;
        }
        return CWndScroll::windowProc(message, wParam, lParam);
    }
};

struct CWndScrollTest : ScrollFixture {
    // The line step equals the row height, so one line of a fling is one row. With 200 rows of 40
    // the content is 8000 pixels long, enough to glide from the middle without meeting an end.
    CWndScrollTest()
    {
        list = std::make_unique<RowScreen>();
        EXPECT_TRUE(list->create({ u"TestRows", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        list->setLineStep(kRowHeight);
        list->setContentSize(240, list->rows * kRowHeight);
        onFrame = [this](int) { offsets.push_back(list->scrollY()); };
        display.runUntilIdle();
    }
    // Tests think in the list's client coordinates, while the stylus works in display coordinates.
    Point at(int x, int y) const { return list->clientToScreen({ x, y }); }

    std::unique_ptr<RowScreen> list;
    std::vector<int> offsets; // at every frame shown
};

// Every glide of a fling of `units`, as the stride table gives it.
int expectedTravel(int units, int lineStep, int& glides)
{
    // Ten units with 40-pixel lines: three strides of two lines at step 10 give 3 x 70, and the
    // last four units give 4 x 35, together 350 pixels in 7 glides.
    int travel = 0;
    glides = 0;
    while (units > 0) {
        FlingStride s = flingStride(units);
        // A glide stops one step short of its full lines, hence the subtraction; the lower bound
        // of 0 keeps a line step smaller than the animation step from counting backwards.
        travel += std::max(0, s.lineSteps * lineStep - s.step);
        units -= s.lineSteps;
        ++glides;
    }
    return travel;
}

TEST(FlingStride, StridesShrinkAsTheUnitsRunOut)
{
    // Both edges of each band are listed, such as 5 and 6 or 10 and 11, so a comparison that is
    // off by one shows up. The last band is open-ended.
    struct {
        int units;
        int lineSteps;
        int step;
    } cases[] = { { 1, 1, 5 }, { 5, 1, 5 }, { 6, 2, 10 }, { 10, 2, 10 }, { 11, 4, 15 }, { 20, 4, 15 }, { 21, 8, 20 }, { 30, 8, 20 },
        { 31, 16, 25 }, { 40, 16, 25 }, { 41, 32, 30 }, { 500, 32, 30 } };
    for (auto c : cases) {
        FlingStride s = flingStride(c.units);
        EXPECT_EQ(s.lineSteps, c.lineSteps) << c.units;
        EXPECT_EQ(s.step, c.step) << c.units;
    }
}

TEST_F(CWndScrollTest, AFlickGlidesOnByTheStrideTableAndASlowDragDoesNot)
{
    // A unit stands for 300 px/s in whole numbers, except that exactly 300 still gives none: 301
    // gives 1, 3000 gives 10 and 15000 gives 50. A travel of -1 marks the case that is judged only
    // by reaching the end.
    struct {
        int distance; // finger upward, pixels
        uint32_t ms;
        int units;
        int travel; // after the drag itself
        int glides;
        const char* firstGlide = ""; // its trace: the signed glide distance and the last step
    } cases[] = {
        { 150, 1000, 0, 0, 0 },     // 150 px/s
        { 299, 1000, 0, 0, 0 },     // just below
        { 300, 1000, 0, 0, 0 },     // exactly 300 px/s does not fling
        { 301, 1000, 1, 35, 1, "VScroll(40, 0)" }, // just above: one line step less one step
        { 300, 100, 10, 350, 7, "VScroll(80, 0)" }, // 3000 px/s: ten line steps less 50
        { 300, 20, 50, 1890, 10, "VScroll(1280, 0)" }, // 15000 px/s
        { 200, 0, 666, -1, -1 },    // no time at all counts as 1 ms
    };
    for (auto c : cases) {
        // The list is put back to 2000 for each case, so leftovers of the previous fling cannot
        // carry over.
        list->resetScroll();
        list->scroll(2000); // the middle of a long list: no end is reached
        display.runUntilIdle();
        offsets.clear();
        // Trace lines pile up over the whole test; remembering the count lets each case look at
        // its own lines only.
        size_t linesBefore = debugLines("VScroll").size();
        drag(at(100, 320), { at(100, 320 - c.distance) }, c.ms);
        // The drag itself moves the list pixel for pixel with the finger; what lies beyond this
        // offset is the fling's doing.
        int afterDrag = 2000 + c.distance;
        // An upward finger is a negative distance. A duration of 0 is raised to 1 before the
        // division, so 200 pixels become 200000 px/s and 666 units.
        EXPECT_EQ(flingUnits(-c.distance, std::max<uint32_t>(c.ms, 1)), c.units);
        if (c.travel < 0) {
            int glides = 0;
            // The first twenty strides alone would cover 20 x 1250 = 25000 pixels, far more than
            // the 8000 of content, so the glide has to be cut off at the end.
            c.travel = std::min(expectedTravel(c.units, kRowHeight, glides), list->maxScrollY() - afterDrag);
            EXPECT_EQ(list->scrollY(), list->maxScrollY()) << "a very fast flick runs into the end and stops there";
            continue;
        }
        int glides = 0;
        EXPECT_EQ(expectedTravel(c.units, kRowHeight, glides), c.travel);
        EXPECT_EQ(glides, c.glides);
        EXPECT_EQ(list->scrollY() - afterDrag, c.travel) << c.distance << " px in " << c.ms << " ms";
        auto lines = debugLines("VScroll");
        EXPECT_EQ(int(lines.size() - linesBefore), c.glides) << "one trace line per glide";
        if (c.glides > 0) {
            // The trace shows the full stride before the last step is taken off: 80 for two lines,
            // although the list moves 70.
            EXPECT_EQ(lines[linesBefore], std::string("<Pictapost> CWndScroll::OnLButtonUp::") + c.firstGlide + "\r");
        }
        EXPECT_FALSE(list->isBusy());
        for (size_t i = 1; i < offsets.size(); ++i)
            EXPECT_GT(offsets[i], offsets[i - 1]) << "every frame moves on, toward the end the finger went to";
    }

}

// Checks the mirror image of the upward flick, 300 pixels of drag plus 350 of glide toward the
// top, and the time the glide takes.
TEST_F(CWndScrollTest, AFlingIsPacedAtTheFrameRateAndADownwardFlickGoesTowardTheTop)
{
    list->scroll(2000);
    display.runUntilIdle();
    offsets.clear();
    uint32_t start = tickCount();
    drag(at(100, 20), { at(100, 320) }, 100); // 3000 px/s downward
    EXPECT_EQ(list->scrollY(), 2000 - 300 - 350);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.back(), list->scrollY());
    // The 100 is the drag's own duration. An exact comparison is possible because the clock moves
    // only as the test display drives it.
    EXPECT_EQ(tickCount() - start, 100 + offsets.size() * 16) << "one frame of about 16 ms a step";
}

TEST_F(CWndScrollTest, ReleasingPastAnEndSpringsBackInTenthsPlusOnePixelToExactlyTheEnd)
{
    drag(at(100, 100), { at(100, 137) }, 2000); // 37 px down from the top
    std::vector<int> expected;
    for (int d = 37; d > 0;) {
        // From 37 the distance goes 33, 29, 26. The extra pixel keeps it moving once a tenth
        // rounds down to 0, and since it takes 1 off a distance of 1, it lands on 0 without
        // overshooting.
        d -= d / 10 + 1;
        expected.push_back(-d);
    }
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(std::vector<int>(offsets.begin(), offsets.begin() + 3), (std::vector<int> { -33, -29, -26 }));
    EXPECT_EQ(list->scrollY(), 0);
    EXPECT_TRUE(debugLines("VScroll").empty()) << "a bounce ends the release: no fling";

    int end = list->maxScrollY();
    list->scroll(end);
    display.runUntilIdle();
    offsets.clear();
    drag(at(100, 300), { at(100, 250) }, 2000);
    ASSERT_FALSE(offsets.empty());
    // 50 pixels past the end, the first step is 50 / 10 + 1 = 6.
    EXPECT_EQ(offsets.front(), end + 50 - 6);
    EXPECT_EQ(list->scrollY(), end);
}

TEST_F(CWndScrollTest, APressDuringABounceIsIgnoredAndItsReleaseDoesNotFling)
{
    // Replaces the fixture's hook, so it has to record the offset itself. The press and move are
    // injected on the second frame, while the bounce is still running.
    onFrame = [this](int frame) {
        offsets.push_back(list->scrollY());
        if (frame == 2) {
            display.stylusDown(at(100, 200));
            display.stylusMove(at(100, 100));
        }
    };
    // 60 pixels in 50 ms is 1200 px/s, well above the fling limit, so the absence of a fling is
    // due to the bounce and not to a slow finger.
    drag(at(100, 100), { at(100, 160) }, 50); // fast, but past the top: a bounce
    EXPECT_EQ(list->scrollY(), 0);
    EXPECT_EQ(getCapture(), kNoWindow) << "the press during the bounce took nothing";
    offsets.clear();
    // This release belongs to the press that was ignored; the window has no drag of its own to
    // finish.
    display.stylusUp(at(100, 100));
    display.runUntilIdle();
    EXPECT_TRUE(offsets.empty()) << "its release neither bounces nor flings";
    EXPECT_TRUE(debugLines("VScroll").empty());
}

// The list is pushed past the top by code, so a release that was wrongly taken for the end of a
// drag would visibly spring it back.
TEST_F(CWndScrollTest, AnUpWithoutThisWindowsOwnDragNeitherBouncesNorFlings)
{
    list->scroll(-50);
    display.runUntilIdle();
    display.stylusUp(at(100, 100));
    display.runUntilIdle();
    EXPECT_EQ(list->scrollY(), -50);
    EXPECT_TRUE(offsets.empty());
}

// The fling animates inside the handling of the release, so it must keep dispatching messages
// itself or the notification would wait until it ended.
TEST_F(CWndScrollTest, ANotificationPostedDuringAFlingIsDeliveredWhileItRuns)
{
    std::vector<int> deliveredAtFrame;
    MessageWindow popup([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_UPLOAD_NOTIFY)
            deliveredAtFrame.push_back(presented);
        return 0;
    });
    onFrame = [&](int frame) {
        offsets.push_back(list->scrollY());
        if (frame == 3)
            postMessage(popup.handle(), WM_UPLOAD_NOTIFY, 2, 7);
    };
    list->scroll(2000);
    display.runUntilIdle();
    drag(at(100, 320), { at(100, 20) }, 100);
    // Posted at the third frame and handled while the count still read 3, so it was delivered
    // before the fourth was shown.
    ASSERT_EQ(deliveredAtFrame, std::vector<int> { 3 }) << "handled in the frame after it was posted, not dropped";
    EXPECT_GT(presented, 10) << "and the fling went on";
}

// The list is destroyed from within its own running fling, which must then stop without touching
// the window again.
TEST_F(CWndScrollTest, AWindowClosedDuringAFlingStopsItQuietly)
{
    MessageWindow closer([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CLOSE)
            list.reset();
        return 0;
    });
    // The fixture's hook reads the list at each frame and so could not stay in place once the list
    // is gone.
    onFrame = [&](int frame) {
        if (frame == 2)
            postMessage(closer.handle(), WM_CLOSE);
    };
    list->scroll(2000);
    display.runUntilIdle();
    // Kept aside because the window object no longer exists when the handle is checked.
    HWND handle = list->handle();
    drag(at(100, 320), { at(100, 20) }, 100);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(isWindow(handle));
    EXPECT_EQ(presented, 2) << "no frame after the window went";
}

// With elasticity off, offsets stay between 0 and the maximum, and scroll() reports whether
// anything moved. The second drag is 10000 px/s, which would fling an elastic window.
TEST_F(CWndScrollTest, ANonElasticWindowStopsAtTheEndsAndNeverFlings)
{
    list->setElastic(false);
    EXPECT_FALSE(list->scroll(-10)) << "nothing is left above the top";
    drag(at(100, 100), { at(100, 160) }, 50);
    EXPECT_EQ(list->scrollY(), 0);
    drag(at(100, 300), { at(100, 100) }, 20);
    EXPECT_EQ(list->scrollY(), 200) << "it follows the finger only";
    EXPECT_TRUE(offsets.empty());
    EXPECT_TRUE(list->scroll(list->maxScrollY() + 500));
    EXPECT_EQ(list->scrollY(), list->maxScrollY());
}

// The direction comes from comparing the release with the press: above means forward, below means
// back. The list is first brought into range, and only then is a row boundary looked for.
TEST_F(CWndScrollTest, SnapGoesToTheRowInTheDragsDirectionAndNeverPastAnEnd)
{
    list->setContentSize(240, 20 * kRowHeight + 25); // the end is not on a row boundary
    int end = list->maxScrollY();
    // The cases at the end depend on this: if the end were a row boundary, stopping there and
    // snapping to the row before it could not be told apart.
    ASSERT_NE(end % kRowHeight, 0);
    // From 50, the boundaries on either side are 40 and 80. Past the end, a forward snap stays at
    // the end itself, while a backward one goes to the last boundary before it.
    struct {
        int start;
        int releaseY, pressY; // finger down: release below the press
        int expected;
    } cases[] = {
        { 50, 100, 200, 80 },         // moved up: forward to the next row
        { 50, 200, 100, 40 },         // moved down: back
        { 80, 200, 100, 80 },         // on a row already
        { -30, 200, 100, 0 },         // past the top: back into range, then nothing to snap
        { -30, 100, 200, 0 },         // past the top, finger up: into range, on a row already
        { end + 30, 100, 200, end },  // past the end: never further out
        { end + 30, 200, 100, end - end % kRowHeight },
    };
    for (auto c : cases) {
        list->resetScroll();
        list->scroll(c.start);
        display.runUntilIdle();
        offsets.clear();
        list->snapToRows(kRowHeight, c.releaseY, c.pressY);
        EXPECT_EQ(list->scrollY(), c.expected) << "from " << c.start;
        EXPECT_FALSE(list->isBusy());
    }
    list->resetScroll();
    list->scroll(50);
    list->hide();
    list->snapToRows(kRowHeight, 100, 200);
    EXPECT_EQ(list->scrollY(), 50) << "nothing happens while hidden";
}

// Uses (0, 0) as a real starting point. If that value meant "no point yet", the move to 30 would
// only set a new start and the list would not scroll.
TEST_F(CWndScrollTest, ADragFollowsTheFingerFromTheSecondMoveAndTheCornerIsAPointLikeAnyOther)
{
    Point origin = list->clientToScreen({ 0, 0 });
    display.stylusDown(origin);
    display.runUntilIdle();
    for (int y : { 0, 0, 30 }) { // a press at the client's corner
        display.stylusMove({ origin.x, origin.y + y });
        display.runUntilIdle();
    }
    EXPECT_EQ(list->scrollY(), -30) << "the move from (0, 0) scrolls: (0, 0) is no 'no point'";
    display.stylusUp({ origin.x, origin.y + 30 });
    clock.advance(std::chrono::seconds(1));
    display.runUntilIdle();
    EXPECT_EQ(list->scrollY(), 0);
}

} // namespace
