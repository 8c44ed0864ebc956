/*
 * Tests the scrolling pane through real window messages: stylus drags, keys, wheel, posted scroll
 * requests and the platform bar's own messages. SpyPane notes the scroll requests before passing
 * them on, and places a child by the vertical offset, which shows whether a repaint followed the
 * scroll. With content 600 high and a page of 348, the offset runs from 0 to 252. Input and posted
 * messages take effect once the display has run until idle, so the checks come after that.
 */
#include "ScrollTestSupport.h"
#include "platform/win/Keys.h"
#include "platform/win/Probe.h"
#include "toolkit/ScrollPane.h"

namespace {

// A pane that places a child by its offsets when it paints (as the login screen places its
// edits) and records the scroll requests it gets.
struct SpyPane : ScrollPane {
    std::vector<std::pair<uint32_t, int>> requests; // message, signed distance of codes 4/5
    std::vector<int> offsetsAtPaint;
    Probe field;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CREATE)
            field.create({ u"TestField", u"", WS_CHILD | WS_VISIBLE, 0, Rect::fromSize(20, 67, 200, 23), handle() });
        // Codes from SB_THUMBPOSITION (4) up are noted with their distance. Lower codes carry none
        // and are noted as -1000 minus the code, so a page down (3) becomes -1003 and cannot be
        // taken for a distance used here.
        if (message == WM_SCROLL_VERTICAL)
            requests.push_back({ message, uint32_t(loWord(wParam)) >= SB_THUMBPOSITION ? int(lParam) : -1000 - loWord(wParam) });
        // Horizontal requests carry the distance in the high word of wParam, not in lParam, and it
        // has to be read as signed.
        if (message == WM_SCROLL_HORIZONTAL)
            requests.push_back({ message, uint32_t(loWord(wParam)) >= SB_THUMBPOSITION ? signedHiWord(wParam) : -1000 - loWord(wParam) });
        if (message == WM_PAINT) {
            // The child is moved while painting, so a scroll that did not repaint would leave it
            // in its old place.
            field.move(20, 67 - posY());
            offsetsAtPaint.push_back(posY());
        }
        // Each message still reaches the pane; the spy just listens.
        return ScrollPane::windowProc(message, wParam, lParam);
    }
    std::vector<int> vertical() const
    {
        std::vector<int> out;
        for (auto& [message, distance] : requests)
            if (message == WM_SCROLL_VERTICAL)
                out.push_back(distance);
        return out;
    }
};

struct ScrollPaneTest : ScrollFixture {
    ScrollPaneTest()
    {
        EXPECT_TRUE(pane.create({ u"TestPane", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        pane.setDragEnabled(true);
        pane.setContentSize(240, 600); // page 348: up to 252
        // Key presses go to the focused window, so the keyboard tests depend on this.
        setFocus(pane.handle());
        display.runUntilIdle();
    }
    Point at(int x, int y) const { return pane.clientToScreen({ x, y }); }
    void wheel(int delta)
    {
        injectWheel(delta, at(100, 100));
        display.runUntilIdle();
    }

    SpyPane pane;
};

TEST_F(ScrollPaneTest, ADragOf30PixelsUpPostsOneVerticalRequestOf30AfterTheFirstMove)
{
    drag(at(100, 200), { at(100, 170) }, 500);
    EXPECT_EQ(pane.vertical(), std::vector<int> { 30 }) << "the first move only records where the finger is";
    EXPECT_EQ(pane.posY(), 30);
    EXPECT_EQ(pane.scrollInfo(SB_VERT), (ScrollInfo { 0, 600, 348, 30 })) << "the platform bar follows";
    EXPECT_EQ(pane.field.rect().top, 67 - 30) << "what the pane places by the offset moved";
    // The drag must let go of the mouse capture when the finger lifts.
    EXPECT_EQ(getCapture(), kNoWindow);
}

TEST_F(ScrollPaneTest, KeysWheelAndRequestsStayInsideTheContentElasticOrNot)
{
    // Each step starts from the offset the step before it left. A line and a wheel notch both move
    // 10 pixels; a page down from 30 would reach 378 and is held at 252.
    struct Step {
        const char* what;
        std::function<void(ScrollPaneTest&)> act;
        int posY;
    };
    // The positions are the same in both rounds: elasticity must not let keys, wheel or requests
    // leave the content.
    for (bool elastic : { false, true }) {
        pane.setElastic(elastic);
        // scrollY() takes a distance, so minus the current offset returns to the top; the second
        // round would otherwise start at 77.
        pane.scrollY(-pane.posY());
        std::vector<Step> steps {
            { "line back at the top", [](ScrollPaneTest& t) { t.display.pressKey(VK_UP); }, 0 },
            { "three lines", [](ScrollPaneTest& t) { for (int i = 0; i < 3; ++i) t.display.pressKey(VK_DOWN); }, 30 },
            { "page down", [](ScrollPaneTest& t) { t.display.pressKey(VK_NEXT); }, 252 },
            { "page down at the end", [](ScrollPaneTest& t) { t.display.pressKey(VK_NEXT); }, 252 },
            { "wheel turned back", [](ScrollPaneTest& t) { t.wheel(120); }, 242 },
            { "wheel turned on at the end", [](ScrollPaneTest& t) { t.wheel(-120); t.wheel(-120); }, 252 },
            { "page up", [](ScrollPaneTest& t) { t.display.pressKey(VK_PRIOR); }, 0 },
            { "a distance request past the top", [](ScrollPaneTest& t) {
                 postMessage(t.pane.handle(), WM_SCROLL_VERTICAL, SB_THUMBTRACK, -50);
                 t.display.runUntilIdle();
             }, 0 },
            { "a distance request", [](ScrollPaneTest& t) {
                 postMessage(t.pane.handle(), WM_SCROLL_VERTICAL, SB_THUMBPOSITION, 77);
                 t.display.runUntilIdle();
             }, 77 },
            { "an unknown code", [](ScrollPaneTest& t) {
                 // The 10 in lParam must not be applied, since the code is not a known one.
                 postMessage(t.pane.handle(), WM_SCROLL_VERTICAL, 9, 10);
                 t.display.runUntilIdle();
             }, 77 },
        };
        for (auto& s : steps) {
            s.act(*this);
            EXPECT_EQ(pane.posY(), s.posY) << s.what << (elastic ? " (elastic)" : "");
            // 600 - 348 + 1 = 253 is the highest position a platform bar with this maximum and
            // page reports.
            EXPECT_EQ(pane.scrollInfo(SB_VERT).pos, std::min(s.posY, 600 - 348 + 1)) << s.what;
        }
    }
}

TEST_F(ScrollPaneTest, HorizontalRequestsTakeTheDistanceFromTheHighWord)
{
    pane.setContentSize(500, 600); // up to 260 across
    postMessage(pane.handle(), WM_SCROLL_HORIZONTAL, makeWParam(SB_THUMBTRACK, 100), 0);
    display.runUntilIdle();
    EXPECT_EQ(pane.posX(), 100);
    display.pressKey(VK_RIGHT);
    EXPECT_EQ(pane.posX(), 110);
    // In 16 bits -30 is stored as 65506. Read back with its sign it gives 110 - 30 = 80; unsigned
    // it would run to the end at 260.
    postMessage(pane.handle(), WM_SCROLL_HORIZONTAL, makeWParam(SB_THUMBTRACK, -30), 0);
    display.runUntilIdle();
    EXPECT_EQ(pane.posX(), 80) << "a negative distance is no 65506";
    // A page is the 240-pixel width: 80 + 240 = 320, held at 260.
    postMessage(pane.handle(), WM_SCROLL_HORIZONTAL, SB_PAGERIGHT, 0);
    display.runUntilIdle();
    EXPECT_EQ(pane.posX(), 260);
    display.pressKey(VK_LEFT);
    EXPECT_EQ(pane.posX(), 250);
}

TEST_F(ScrollPaneTest, ContentSmallerThanThePageDoesNotScroll)
{
    pane.setContentSize(240, 220);
    drag(at(100, 200), { at(100, 170), at(100, 100) }, 500);
    display.pressKey(VK_NEXT);
    wheel(-120);
    EXPECT_EQ(pane.posY(), 0);
    // 220 - 348 is negative, so the limit has to stop at 0 rather than become -128.
    EXPECT_EQ(pane.maxY(), 0);
}

TEST_F(ScrollPaneTest, OnlyTheDragPullsAnElasticPanePastTheTopAndItsReleaseSpringsBack)
{
    pane.setElastic(true);
    std::vector<int> frames;
    onFrame = [&](int) { frames.push_back(pane.posY()); };
    // The last move and the lift arrive together: the drag's queued request still counts.
    display.stylusDown(at(100, 100));
    display.runUntilIdle();
    // A move without distance gives the drag its reference point, so the next one counts in full.
    display.stylusMove(at(100, 100));
    display.runUntilIdle();
    display.stylusMove(at(100, 120));
    display.runUntilIdle();
    EXPECT_EQ(pane.posY(), -20);
    // Nothing runs between the move and the lift, so the move's request is still queued when the
    // finger goes up. It must be applied first, pulling the pane to -40, before the spring starts.
    display.stylusMove(at(100, 140));
    display.stylusUp(at(100, 140));
    display.runUntilIdle();
    std::vector<int> expected;
    // From 40 the remaining pull is 19, 9, 4, 1 and 0. The extra pixel makes the end reachable, as
    // halving 1 in whole numbers would take away nothing.
    for (int d = 40; d > 0;) {
        d -= d / 2 + 1;
        expected.push_back(-d);
    }
    EXPECT_EQ(frames, expected) << "halves plus one pixel, each step shown";
    EXPECT_EQ(pane.posY(), 0);
    EXPECT_EQ(pane.field.rect().top, 67);
}

TEST_F(ScrollPaneTest, ANewContentSizeMovesTheOffsetsBackThroughTheNormalScroll)
{
    pane.scrollY(200);
    display.runUntilIdle();
    ASSERT_EQ(pane.field.rect().top, 67 - 200);
    // 400 - 348 = 52, so the offset of 200 now lies beyond the end and must come back.
    pane.setContentSize(240, 400); // the end is now 52
    display.runUntilIdle();
    EXPECT_EQ(pane.posY(), 52);
    EXPECT_EQ(pane.field.rect().top, 67 - 52) << "the child is placed anew, no stale place";
    EXPECT_EQ(pane.scrollInfo(SB_VERT), (ScrollInfo { 0, 400, 348, 52 }));

    // Even an elastic pane may not stay beyond its content when the content shrinks; here
    // everything fits and the offset goes to 0.
    pane.setElastic(true);
    pane.setContentSize(240, 220);
    display.runUntilIdle();
    EXPECT_EQ(pane.posY(), 0);
    EXPECT_EQ(pane.field.rect().top, 67);
    EXPECT_EQ(pane.scrollInfo(SB_VERT).pos, 0);
}

TEST_F(ScrollPaneTest, ADragFromTheClientCornerScrollsFromItsSecondMove)
{
    // The finger moves down by 20, so the offset falls from 100 to 80. A pane that took (0, 0) to
    // mean no point yet would lose this distance.
    pane.scrollY(100);
    drag(at(0, 0), { at(0, 20) }, 500);
    EXPECT_EQ(pane.vertical(), std::vector<int> { -20 }) << "(0, 0) is a point like any other";
    EXPECT_EQ(pane.posY(), 80);
}

TEST_F(ScrollPaneTest, TheBarsThumbCodesCarryAPosition)
{
    // WM_VSCROLL from the bar carries a target position in its high word, unlike the pane's own
    // requests, which carry a distance. Tracking to 150 from 30 therefore ends at 150, not 180.
    // SB_ENDSCROLL moves nothing.
    struct {
        uint32_t code;
        int thumb;
        int start;
        int posY;
    } cases[] = {
        { SB_THUMBTRACK, 150, 30, 150 },
        { SB_THUMBPOSITION, 20, 150, 20 },
        { SB_LINEUP, 0, 0, 0 },
        { SB_LINEDOWN, 0, 252, 252 },
        { SB_PAGEUP, 0, 252, 252 - 348 < 0 ? 0 : 252 - 348 },
        { SB_LINEDOWN, 0, 40, 50 },
        { SB_ENDSCROLL, 0, 40, 40 },
    };
    for (auto c : cases) {
        // The difference to the current offset puts the pane at the case's start, whatever the
        // previous case left.
        pane.scrollY(c.start - pane.posY());
        sendMessage(pane.handle(), WM_VSCROLL, makeWParam(int(c.code), c.thumb), 0);
        EXPECT_EQ(pane.posY(), c.posY) << "code " << c.code << " from " << c.start;
    }
    EXPECT_EQ(sendMessage(pane.handle(), WM_SETCURSOR), 1) << "the cursor request is answered";
}

} // namespace
