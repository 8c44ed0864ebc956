/*
 * Tests a check button, used as a tab, through stylus taps, a posted message and pixel comparison.
 * A tap tells the owner with code 0, and the button flips its own state only when toggling on
 * click is set; otherwise the state is left to setOn. The button writes a trace line when a press
 * takes the capture and another when a lift finds it without the capture, and the tests count
 * both. Drawing is checked by mode and state, with the label inside or beside the image.
 */
#include "TouchTestSupport.h"
#include "toolkit/TouchCheckButton.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr Point kInside { 10, 10 };
constexpr Point kOutside { 10, 80 };
const std::string kSetCaptureLine = "[EMTRACE][A/I] SetCapture()";
const std::string kNoCaptureLine = "[EMTRACE][A/D] GetCapture() return another window handle.";

struct CheckButtonTest : TouchFixture {
    void SetUp() override
    {
        TouchFixture::SetUp();
        tab.layout.mode = DisplayMode::Portrait;
        ASSERT_TRUE(tab.create(owner.handle()));
        display.runUntilIdle();
    }
    // Counts exact matches in the trace gathered so far, so the numbers add up over the steps of a
    // test.
    long countLines(const std::string& line) const
    {
        auto lines = traceLines();
        return std::count(lines.begin(), lines.end(), line);
    }

    TouchCheckButton tab { kHourTab }; // 63 x 33 in portrait
};

TEST_F(CheckButtonTest, ATapNotifiesAndFlipsOnlyWhenToggling)
{
    struct {
        const char* name;
        bool toggleOnClick;
        Point liftAt;
        std::vector<Notice> expected;
        bool on;
        std::vector<std::string> effects;
    } cases[] = {
        { "owner sets the state", false, kInside, { { 254, 0 } }, false, { "play 0", "play 1" } },
        { "toggling", true, kInside, { { 254, 0 } }, true, { "play 0", "play 1" } },
        { "lifted outside", true, kOutside, {}, false, { "play 0" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.notices.clear();
        haptics.calls.clear();
        // A toggling tap leaves the tab on, so each case starts by switching it off.
        tab.setOn(false);
        tab.setToggleOnClick(c.toggleOnClick);
        display.stylusDown(onScreen(tab, kInside));
        display.runUntilIdle(); // the press takes the capture
        // The stylus leaves the tab in each case. The place of the lift decides, so coming back
        // still counts as a tap.
        display.stylusMove(onScreen(tab, kOutside));
        display.stylusUp(onScreen(tab, c.liftAt));
        display.runUntilIdle();
        EXPECT_EQ(owner.notices, c.expected);
        EXPECT_EQ(tab.isOn(), c.on);
        EXPECT_EQ(haptics.plays(), c.effects);
        EXPECT_EQ(getCapture(), kNoWindow);
        display.runFor(600ms);
    }
    EXPECT_EQ(countLines(kSetCaptureLine), 3) << "every press writes its line";
}

TEST_F(CheckButtonTest, ALiftWithoutTheCaptureIsOnlyTraced)
{
    postMessage(tab.handle(), WM_LBUTTONUP, 0, makeLParam(kInside.x, kInside.y));
    display.runUntilIdle();
    EXPECT_TRUE(owner.notices.empty());
    EXPECT_EQ(countLines(kNoCaptureLine), 1);

    // A double tap is one tap: the second press is not the check button's.
    display.tap(onScreen(tab, kInside));
    display.tap(onScreen(tab, kInside));
    EXPECT_EQ(owner.notices, (std::vector<Notice> { { 254, 0 } }));
    // The second press took no capture, so it adds no press line, and its lift is traced like the
    // posted one, which brings the other count to two.
    EXPECT_EQ(countLines(kSetCaptureLine), 1);
    EXPECT_EQ(countLines(kNoCaptureLine), 2);
}

TEST_F(CheckButtonTest, DrawsTheBitmapOfItsStateAndModeWithItsLabel)
{
    EXPECT_EQ(tab.imageSize(), (Size { 63, 33 })) << "the size of the portrait off bitmap";
    struct {
        DisplayMode mode;
        bool on;
        int bitmap;
    } cases[] = {
        { DisplayMode::Portrait, false, 194 },
        { DisplayMode::Portrait, true, 141 },
        { DisplayMode::Landscape, false, 1142 },
        { DisplayMode::Landscape, true, 1143 },
    };
    for (auto& c : cases) {
        // The mode is set without ApplyLayout, so the window keeps its portrait rectangle while
        // the landscape bitmaps are compared.
        tab.layout.mode = c.mode;
        tab.setOn(c.on);
        tab.repaintNow();
        EXPECT_EQ(mismatchesWithBitmap(tab, c.bitmap), 0) << c.bitmap;
    }
}

// The label's pixels: those that differ from the button drawn without a label.
std::vector<std::pair<Point, uint32_t>> labelPixels(TouchFixture& f, TouchCheckButton& button, const WString& label)
{
    // The label is cleared first to record the bare button in its present state, then set and
    // drawn again. The pixels that changed are returned row by row, and the label stays set
    // afterwards.
    button.setLabel(u"", Repaint::Now);
    std::vector<uint32_t> bare;
    Rect client = button.clientRect();
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x)
            bare.push_back(f.pixelAt(button, { x, y }));
    button.setLabel(label, Repaint::Now);
    std::vector<std::pair<Point, uint32_t>> out;
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x)
            if (uint32_t p = f.pixelAt(button, { x, y }); p != bare[size_t(y * client.width() + x)])
                out.push_back({ { x, y }, p });
    return out;
}

int channelSum(uint32_t p)
{
    return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
}

TEST_F(CheckButtonTest, LabelInsideIsWhiteWhenOnAndBlackWhenOff)
{
    for (bool on : { false, true }) {
        tab.setOn(on);
        auto ink = labelPixels(*this, tab, u"07");
        ASSERT_FALSE(ink.empty());
        int brightest = 0, darkest = 3 * 255;
        for (auto& [at, p] : ink) {
            brightest = std::max(brightest, channelSum(p));
            darkest = std::min(darkest, channelSum(p));
        }
        // Text edges may blend with the face, so one pixel near the expected colour is enough: a
        // sum above 645 of 765 for white, below 120 for black.
        if (on)
            EXPECT_GT(brightest, 3 * 215);
        else
            EXPECT_LT(darkest, 3 * 40);
    }
}

struct LabelBeside : TouchCheckButton {
    using TouchCheckButton::TouchCheckButton;
    // Refuses the inside position whatever the size, which forces the label to the right of the
    // image.
    bool labelInside(Size) const override { return false; }
};

TEST_F(CheckButtonTest, ALabelBesideStartsFivePixelsRightOfTheImage)
{
    LabelBeside wide { kMinuteTab };
    ASSERT_TRUE(wide.create(owner.handle(), Rect { 20, 200, 220, 233 }));
    wide.layout.mode = DisplayMode::Portrait;
    wide.setOn(true);
    auto ink = labelPixels(*this, wide, u"Minutes");
    ASSERT_FALSE(ink.empty());
    int left = wide.clientRect().width(), darkest = 3 * 255;
    for (auto& [at, p] : ink) {
        left = std::min(left, at.x);
        darkest = std::min(darkest, channelSum(p));
    }
    EXPECT_LT(darkest, 3 * 40) << "black even when on";
    // The image is 63 pixels wide, so the text area starts at 68. Up to 3 more pixels are allowed
    // for the blank space a glyph may have on its left.
    EXPECT_GE(left, 63 + 5);
    EXPECT_LE(left, 63 + 5 + 3);
}

} // namespace
