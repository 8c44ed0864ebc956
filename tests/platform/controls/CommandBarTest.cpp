/*
 * Drives a CommandBar on a headless display and checks which WM_COMMAND messages reach its frame.
 * Taps and the F1 and F2 keys go in through the display; whether a command is allowed is asked of
 * the frame with WM_COMMANDSTATE, and the test frame answers from its refused set. The drawing is
 * checked separately by reading pixels, because a key must look as it acts.
 */
#include "ControlsTestSupport.h"

#include "platform/controls/CommandBar.h"
#include "platform/win/Keys.h"

#include <set>

namespace {

// A frame that refuses the commands its current screen would not allow.
struct Frame : RecordingParent {
    std::set<WPARAM> refused;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Answered here and not passed on, so these queries never enter seen. wParam is the
        // command id and lParam points at the state to fill in.
        if (message == WM_COMMANDSTATE) {
            reinterpret_cast<CommandState*>(lParam)->enabled = !refused.count(wParam);
            return 1;
        }
        return RecordingParent::windowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> commandsSeen() const
    {
        std::vector<WPARAM> out;
        for (const MSG& m : seen)
            if (m.message == WM_COMMAND)
                out.push_back(m.wParam);
        return out;
    }
};

struct CommandBarTest : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(frame.create({ u"TestFrame", u"Frame", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        ASSERT_TRUE(bar.create(frame.handle(), 142));
        display.runUntilIdle();
    }
    // The bar is 26 pixels high, so 13 above the bottom edge is its middle. Both points are worked
    // out from the current screen size and stay on their keys after a turn: right() moves from
    // (180, 387) to (340, 227).
    Point left() const { return { 60, screenSize().height - 13 }; }
    Point right() const { return { screenSize().width - 60, screenSize().height - 13 }; }

    // Declared first, so it is destroyed last, after the bar and the frame that live on it.
    HeadlessDisplay display;
    Frame frame;
    CommandBar bar;
};

TEST_F(CommandBarTest, KeysComeFromTheMenuAndSendTheirCommands)
{
    ASSERT_EQ(bar.keys().size(), 2u);
    EXPECT_EQ(bar.keys()[0].text, u"Upload");
    EXPECT_EQ(bar.rect(), (Rect { 0, 374, 240, 400 }));
    display.tap(left());
    display.tap(right());
    display.pressKey(VK_F1);
    display.pressKey(VK_F2);
    // Key 0 on the left sends 32773 and key 1 on the right 32771, by stylus and by F key alike.
    EXPECT_EQ(frame.commandsSeen(), (std::vector<WPARAM> { 32773, 32771, 32773, 32771 }));
    ASSERT_TRUE(display.saveScreenshot(ControlsTest::screenshot("softkeys")).ok());
}

TEST_F(CommandBarTest, PressReleasedOnTheOtherKeySendsNothing)
{
    display.stylusDown(left());
    display.stylusMove(right());
    display.stylusUp(right());
    display.runUntilIdle();
    EXPECT_TRUE(frame.commandsSeen().empty());
}

TEST_F(CommandBarTest, DisabledRefusedGreyedKeysAndADisabledFrameSendNothing)
{
    struct {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    } cases[] = {
        { "position disabled", [&] { bar.enableKey(0, false); }, [&] { bar.enableKey(0, true); } },
        { "refused by the frame", [&] { frame.refused = { 32773 }; }, [&] { frame.refused.clear(); } },
        { "frame disabled by a modal box", [&] { frame.setEnabled(false); }, [&] { frame.setEnabled(true); } },
    };
    for (auto& c : cases) {
        c.arrange();
        display.runUntilIdle();
        display.tap(left());
        display.pressKey(VK_F1);
        EXPECT_TRUE(frame.commandsSeen().empty()) << c.what;
        c.undo();
        display.tap(left());
        // The tap after the undo shows that the silence came from the condition and not from a tap
        // that missed the key.
        EXPECT_EQ(frame.commandsSeen(), (std::vector<WPARAM> { 32773 })) << c.what;
        frame.seen.clear();
    }
    // The refused key is drawn greyed: its label is dimmer than the live one's.
    frame.refused = { 32773 };
    bar.invalidate();
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(ControlsTest::screenshot("softkeys-refused")).ok());
    EXPECT_FALSE(bar.isKeyLive(0));
    EXPECT_TRUE(bar.isKeyLive(1));

    bar.destroy();
    ASSERT_TRUE(bar.create(frame.handle(), 143)); // 32781 "" greyed, 32775 "Cancel"
    display.tap(left());
    display.tap(right());
    // The frame still refuses 32773 alone, so here 32781 is silent because of its menu entry.
    EXPECT_EQ(frame.commandsSeen(), (std::vector<WPARAM> { 32775 }));
}

// A key is drawn as it acts: its label is white only while it is live, and a change of the
// frame's state that the bar was not told of shows at the next refresh.
TEST_F(CommandBarTest, KeysAreDrawnAsTheyActAfterARefresh)
{
    // Looks for one pure white pixel in a box of 81 by 17 around the key's centre; the mask
    // ignores the alpha byte.
    auto drawnLive = [&](Point at) {
        for (int dx = -40; dx <= 40; ++dx)
            for (int dy = -8; dy <= 8; ++dy)
                if ((display.pixel(at.x + dx, at.y + dy) & 0xFFFFFFu) == 0xFFFFFFu)
                    return true;
        return false;
    };
    // Proves first that a live label yields such a pixel, since otherwise the checks for a greyed
    // key would pass for nothing.
    ASSERT_TRUE(drawnLive(left()));
    struct {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    } cases[] = {
        { "refused by the frame", [&] { frame.refused = { 32773 }; }, [&] { frame.refused.clear(); } },
        { "frame disabled by a modal box", [&] { frame.setEnabled(false); }, [&] { frame.setEnabled(true); } },
    };
    for (auto& c : cases) {
        c.arrange();
        bar.refreshKeys();
        display.runUntilIdle();
        EXPECT_FALSE(drawnLive(left())) << c.what;
        c.undo();
        bar.refreshKeys();
        display.runUntilIdle();
        EXPECT_TRUE(drawnLive(left())) << c.what;
    }
}

TEST_F(CommandBarTest, AnUnknownMenuMakesNoBar)
{
    CommandBar none;
    EXPECT_FALSE(none.create(frame.handle(), 9999));
    EXPECT_FALSE(none.isCreated());
}

TEST_F(CommandBarTest, TheBarFollowsTheTurnOfTheHandset)
{
    display.turn();
    display.runUntilIdle();
    EXPECT_EQ(bar.rect(), (Rect { 0, 214, 400, 240 }));
    display.tap(right());
    EXPECT_EQ(frame.commandsSeen(), (std::vector<WPARAM> { 32771 }));
}

} // namespace
