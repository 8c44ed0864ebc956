/*
 * Builds small window trees on a HeadlessDisplay and reads pixels back to check stacking,
 * clipping, turning and the task bar. Painted fills the middle of its window with its own colour
 * over the class background, so a pixel's colour tells which window shows there. Tests change the
 * windows, call runUntilIdle() to let pending paints happen, and only then compare. The work area
 * begins at screen row 26, below the task bar, hence the 26 added to client rows.
 */
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/DC.h"

#include <gtest/gtest.h>

namespace {

// Paints its class background, then a filled square of its own colour in the middle.
struct Painted : Window {
    Colour colour = 0;
    std::vector<MSG> seen;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Recorded before any handling, so the list also holds the messages that the base class
        // deals with.
        seen.push_back({ handle(), message, wParam, lParam });
        if (message != WM_PAINT)
            return Window::windowProc(message, wParam, lParam);
        DC dc = DC::beginPaint(*this);
        Rect r = clientRect();
        // The square runs from one quarter to three quarters of each side: in a client area of 120
        // by 100 it covers x 30 to 89 and y 25 to 74.
        dc.fillRect({ r.width() / 4, r.height() / 4, r.width() * 3 / 4, r.height() * 3 / 4 }, colour);
        return 0;
    }
};

std::filesystem::path screenshot(const char* name)
{
    return std::filesystem::path(PICTAPOST_BINARY_DIR) / (std::string("display-") + name + ".png");
}

struct HeadlessTest : testing::Test {
    static void SetUpTestSuite()
    {
        registerWindowClass({ u"TestWhite", 0, 0xFFFFFF });
        registerWindowClass({ u"TestGrey", 0, 0xCCCCCC });
    }
    // Each test gets a new fixture and so a new display. Windows local to a test body are
    // destroyed before it, since the body ends before the fixture does.
    HeadlessDisplay display;
};

TEST_F(HeadlessTest, WindowsPaintInZOrderAndRegionsClipThem)
{
    Painted frame;
    frame.colour = 0x0670A5;
    ASSERT_TRUE(frame.create({ u"TestWhite", u"Paint", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    Painted child;
    child.colour = 0xFF0000;
    ASSERT_TRUE(child.create({ u"TestGrey", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 0, 120, 100 }, frame.handle() }));
    Painted popup;
    popup.colour = 0x00AA00;
    // Created without WS_VISIBLE, so the region is in place before the popup first shows. Its
    // rectangle is in screen coordinates, while the child's is relative to the frame's client
    // area.
    ASSERT_TRUE(popup.create({ u"TestGrey", u"", WS_POPUP, 0, { 40, 150, 200, 310 }, frame.handle() }));
    // The two overlapping rectangles form a broad cross that leaves a 10 by 10 square out at each
    // corner. Screen point (41, 151) is (1, 1) in the popup and in neither rectangle; (45, 165) is
    // (5, 15) and in the second.
    Region rounded(Rect { 10, 0, 150, 160 });
    rounded.unite(Rect { 0, 10, 160, 150 });
    popup.setRegion(rounded);
    popup.show();
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("zorder")).ok());

    struct {
        Point at;
        uint32_t expected;
        const char* what;
    } cases[] = {
        { { 5, 26 + 5 }, 0xFFCCCCCC, "child background over the frame" },
        { { 60, 26 + 50 }, 0xFFFF0000, "child's square" },
        { { 200, 26 + 40 }, 0xFFFFFFFF, "frame background" },
        { { 120, 130 }, 0xFF0670A5, "frame's square above the popup" },
        { { 120, 230 }, 0xFF00AA00, "popup's square above the frame's" },
        { { 41, 151 }, 0xFFFFFFFF, "cut corner of the popup shows the frame" },
        { { 45, 165 }, 0xFFCCCCCC, "inside the outline" },
        { { 120, 25 }, display.pixel(2, 2), "the task bar's last row is the bar's, not the frame's" },
    };
    for (auto& c : cases)
        EXPECT_EQ(display.pixel(c.at.x, c.at.y), c.expected) << c.what;
    // Gives the last case above its meaning, which would also hold if the bar and the frame were
    // both plain white.
    EXPECT_NE(display.pixel(2, 2), 0xFFFFFFFFu) << "the task bar is drawn";

    popup.hide();
    display.runUntilIdle();
    EXPECT_EQ(display.pixel(120, 230), 0xFF0670A5u) << "hiding repaints the frame beneath";
    // While the popup was up this point was its grey background, at (60, 150) inside it; now the
    // frame's white shows again.
    EXPECT_EQ(display.pixel(100, 300), 0xFFFFFFFFu);
}

TEST_F(HeadlessTest, PaintingOutsideWmPaintIsClippedToTheVisiblePart)
{
    Painted frame;
    ASSERT_TRUE(frame.create({ u"TestWhite", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    Painted lower, upper;
    ASSERT_TRUE(lower.create({ u"TestWhite", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 0, 100, 100 }, frame.handle() }));
    // The siblings overlap from x = 50 to 99, and the one created later lies on top.
    ASSERT_TRUE(upper.create({ u"TestWhite", u"", WS_CHILD | WS_VISIBLE, 0, { 50, 0, 150, 100 }, frame.handle() }));
    display.runUntilIdle();
    {
        DC dc = DC::forWindow(lower);
        // The fill asks for x 0 to 99 of the lower window, but only 0 to 49 may change, because
        // the rest belongs to the sibling above. The pixels at 10, 60 and 110 test the open part,
        // the overlap and the area outside.
        dc.fillRect(lower.clientRect(), 0x000000);
    }
    EXPECT_EQ(display.pixel(10, 26 + 10), 0xFF000000u);
    EXPECT_EQ(display.pixel(60, 26 + 10), 0xFFFFFFFFu) << "the sibling above is not painted over";
    EXPECT_EQ(display.pixel(110, 26 + 10), 0xFFFFFFFFu);
}

TEST_F(HeadlessTest, TurningRelaysOutAndRepaintsEverything)
{
    Painted frame;
    frame.colour = 0x0670A5;
    ASSERT_TRUE(frame.create({ u"TestWhite", u"Turn", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    display.runUntilIdle();
    display.turn();
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("landscape")).ok());
    EXPECT_FALSE(display.isPortrait());
    EXPECT_EQ(display.screen().size(), (Size { 400, 240 }));
    // Of the 240 rows, 188 are left to the frame: 26 go to the task bar above and 26 to the
    // soft-key area below.
    EXPECT_EQ(frame.clientRect().size(), (Size { 400, 188 }));
    EXPECT_EQ(display.pixel(200, 26 + 94), 0xFF0670A5u) << "the frame painted at its new size";
    // The last column of the turned screen, which exists only at the new width.
    EXPECT_EQ(display.pixel(399, 26 + 1), 0xFFFFFFFFu);
    EXPECT_EQ(display.pixel(399, 239), display.pixel(0, 239)) << "the soft-key area spans the new width";
    EXPECT_EQ(display.taskBar().rect().width(), 400);
    // A second turn undoes the first instead of going on to a third orientation.
    display.turn();
    display.runUntilIdle();
    EXPECT_TRUE(display.isPortrait());
}

TEST_F(HeadlessTest, TaskBarOkButtonAndDisabling)
{
    Painted frame;
    ASSERT_TRUE(frame.create({ u"TestWhite", u"Options", WS_POPUP | WS_VISIBLE, WS_EX_CAPTIONOKBTN, workArea(), kNoWindow }));
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("taskbar")).ok());
    HWND bar = findWindow(u"HHTaskBar");
    ASSERT_EQ(bar, display.taskBar().handle());

    // Counts over all recorded messages, so an unchanged 1 after a later tap shows that nothing
    // new arrived.
    auto commands = [&] {
        return std::count_if(frame.seen.begin(), frame.seen.end(), [](const MSG& m) { return m.message == WM_COMMAND && m.wParam == IDOK; });
    };
    display.tap({ 230, 13 });
    EXPECT_EQ(commands(), 1) << "the caption OK button sends IDOK to the active window";

    ASSERT_TRUE(enableWindow(bar, false));
    display.runUntilIdle();
    display.tap({ 230, 13 });
    EXPECT_EQ(commands(), 1) << "a disabled task bar takes no taps";
    enableWindow(bar, true);

    frame.setExStyle(0);
    display.runUntilIdle();
    display.tap({ 230, 13 });
    EXPECT_EQ(commands(), 1) << "no button without the style";
}

} // namespace
