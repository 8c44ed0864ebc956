/*
 * Checks a popup that floats over a copy of the screen and closes on a tap outside it. The fixture
 * lays a button on the owner window and creates the popup from that button. One test recolours the
 * owner before and after showing the popup and compares screen pixels. The other taps the button
 * while the popup is up, then taps again once it has gone, and reads the outcome from the owner's
 * notices, the haptic log and the trace file.
 */
#include "TouchTestSupport.h"
#include "toolkit/TouchBitmapButton.h"
#include "toolkit/TouchPopup.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr TouchItemKind kTestPopup = touchPopupKind(u"TestTouchPopup");

// A popup that paints only what was under it.
struct SnapshotPopup : TouchPopup {
    SnapshotPopup() : TouchPopup(kTestPopup) {}
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Painting stops here and does not reach the base class, so the pixels read by the tests
        // come from the snapshot.
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            drawSnapshot(dc);
            return 0;
        }
        return TouchPopup::windowProc(message, wParam, lParam);
    }
};

struct TouchPopupTest : TouchFixture {
    void SetUp() override
    {
        TouchFixture::SetUp();
        button.layout.mode = DisplayMode::Portrait;
        ASSERT_TRUE(button.create(owner.handle())); // (80, 200) to (160, 236) in the owner
        popup.layout.portrait = Rect::fromSize(20, 60, 200, 120);
        popup.layout.mode = DisplayMode::Portrait;
        ASSERT_TRUE(popup.create(button.handle())); // owned by the item that shows it
        display.runUntilIdle();
    }
    void showPopup()
    {
        popup.showPopup();
        display.runUntilIdle();
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(popup.isVisible());
        ASSERT_EQ(activeWindow(), popup.handle());
    }

    // Declared before the popup, so the popup that it owns is destroyed first.
    TouchBitmapButton button { kDoneButton };
    SnapshotPopup popup;
};

TEST_F(TouchPopupTest, ItIsCreatedHiddenAndFloatsOverACopyOfTheScreen)
{
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.className(), WString(u"TestTouchPopup"));
    EXPECT_EQ(popup.exStyle() & WS_EX_TOOLWINDOW, uint32_t(WS_EX_TOOLWINDOW));
    owner.page = 0x3366CC;
    owner.invalidate();
    // The new colour must be on the screen before the popup takes its copy.
    display.runUntilIdle();
    showPopup();
    Rect area = popup.screenRect();
    EXPECT_EQ(display.pixel(area.left + 5, area.top + 5) & 0xFFFFFF, 0x3366CCu) << "the screen beneath, as it was";

    owner.page = 0xFFFFFF; // what lies beneath changes; the popup keeps its copy
    owner.invalidate();
    popup.invalidate();
    display.runUntilIdle();
    EXPECT_EQ(display.pixel(area.left + 5, area.top + 5) & 0xFFFFFF, 0x3366CCu);
}

TEST_F(TouchPopupTest, TheTapThatClosesItNeverReachesTheWindowBeneath)
{
    showPopup();
    Point onButton = onScreen(button, { 10, 10 });
    // Guards the test's premise: a tap inside the popup would prove nothing about the button
    // beneath.
    ASSERT_FALSE(popup.screenRect().contains(onButton));
    display.stylusDown(onButton);
    EXPECT_FALSE(popup.isVisible()) << "losing activation hides it";
    display.stylusUp(onButton);
    display.runUntilIdle();
    EXPECT_TRUE(owner.notices.empty());
    EXPECT_TRUE(haptics.plays().empty()) << "the button never saw the press";
    EXPECT_FALSE(button.isPressed());
    auto lines = traceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[EMTRACE][A/D] Touch event is removed"), 1);

    // Once closed, the screen takes taps again.
    display.runFor(600ms);
    display.tap(onButton);
    EXPECT_EQ(owner.notices, (std::vector<Notice> { { 256, TBN_CLICKED } }));
}

} // namespace
