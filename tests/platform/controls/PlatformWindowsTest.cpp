/*
 * Checks the wait cursor, the input panel, the task bar's OK button and dialogs built from
 * resources, by their effect on the display and on the messages that the fixture's parent window
 * counts. Painting normally waits for the message loop, so the tests call runUntilIdle before
 * reading pixels. Where they leave it out, the missing loop run is the very thing under test.
 * Modal dialogs block their caller, so their input is posted beforehand and runs inside the
 * dialog's loop.
 */
#include "ControlsTestSupport.h"

#include "platform/controls/Dialog.h"
#include "platform/controls/InputPanel.h"
#include "platform/controls/WaitIndicator.h"
#include "platform/win/Keys.h"

namespace {

using PlatformWindowsTest = ControlsTest;

TEST_F(PlatformWindowsTest, WaitCursorIsDrawnOverTheScreenAndNests)
{
    Size screen = screenSize();
    Point centre { screen.width / 2, screen.height / 2 };
    EXPECT_EQ(display.pixel(centre.x, centre.y), 0xFFFFFFFFu);
    WaitIndicator wait;
    wait.show();
    // Shows are counted: two shows and one hide leave a depth of 1, and the cursor stays until the
    // second hide.
    wait.show();
    // Painted at once, before the loop runs again.
    EXPECT_EQ(display.pixel(centre.x, centre.y), 0xFF1F2A36u);
    ASSERT_TRUE(display.saveScreenshot(screenshot("wait")).ok());
    wait.hide();
    // Gives the loop its chance to repaint, so a cursor removed too early would show up in the
    // next check.
    display.runUntilIdle();
    EXPECT_EQ(display.pixel(centre.x, centre.y), 0xFF1F2A36u) << "one hide of two keeps it";
    wait.hide();
    wait.hide(); // one too many is harmless
    display.runUntilIdle();
    EXPECT_EQ(display.pixel(centre.x, centre.y), 0xFFFFFFFFu);
    // The surplus hide must stop at 0. A depth of -1 would make the next show count up to 0 only.
    EXPECT_EQ(wait.depth(), 0);
}

TEST_F(PlatformWindowsTest, WaitCursorShowsTheScreenAsItIsNowBeforeTheWorkBlocksTheLoop)
{
    // A menu closed just before slow work: what lay under it and the wheel must reach the
    // display without the loop running again.
    struct RedMenu : Window {
        LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            if (message != WM_PAINT)
                return defaultProc(message, wParam, lParam);
            DC dc = DC::beginPaint(*this);
            // Colours are given here as 0xRRGGBB and read back with an opaque alpha byte in front,
            // so this red is 0xFFFF0000 in the checks.
            dc.fillRect(clientRect(), 0xFF0000);
            return 0;
        }
    } menu;
    // The menu's corner is at (10, 60), so the point (20, 70) probed below lies on it.
    ASSERT_TRUE(menu.create({ u"Menu", u"", WS_POPUP | WS_VISIBLE, 0, Rect { 10, 60, 110, 100 }, parent.handle() }));
    display.runUntilIdle();
    ASSERT_EQ(display.pixel(20, 70), 0xFFFF0000u);
    menu.hide();
    ASSERT_EQ(display.pixel(20, 70), 0xFFFF0000u) << "nothing repaints before the loop runs";

    Size screen = screenSize();
    std::vector<std::pair<uint32_t, uint32_t>> presented; // (under the menu, centre)
    // Samples both points at the moment of presenting. Reading them after show returned could not
    // tell whether the frame sent out already had the menu removed and the wheel drawn.
    setDisplayHooks({ {}, {}, {}, [&] { presented.emplace_back(display.pixel(20, 70), display.pixel(screen.width / 2, screen.height / 2)); } });
    WaitIndicator wait;
    wait.show();
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(presented.size(), 1u) << "shown once, at once";
    EXPECT_EQ(presented[0].first, 0xFFFFFFFFu) << "the closed menu is gone from the screen shown";
    EXPECT_EQ(presented[0].second, 0xFF1F2A36u) << "the wheel is on the screen shown";
    wait.show();
    EXPECT_EQ(presented.size(), 1u) << "a nested show changes nothing";
    wait.hide();
    wait.hide();
}

TEST_F(PlatformWindowsTest, InputPanelStartsAndStopsTextInput)
{
    // The order matters: SIP_UNCHANGED has to keep what the step before it left, here the panel
    // forced up.
    struct {
        SipState state;
        bool up;
    } steps[] = { { SIP_UP, true }, { SIP_DOWN, false }, { SIP_FORCEUP, true }, { SIP_UNCHANGED, true }, { SIP_DOWN, false } };
    EXPECT_FALSE(isInputPanelUp());
    for (auto s : steps) {
        EXPECT_TRUE(sipPreference(s.state));
        EXPECT_EQ(isInputPanelUp(), s.up) << s.state;
        // The panel's own state and the display's text input have to move together, or typing
        // would be accepted with the panel down.
        EXPECT_EQ(display.isTextInputOn(), s.up) << s.state;
    }
}

TEST_F(PlatformWindowsTest, TheCaptionOkButtonSendsIdokToTheWindowThatAsksForIt)
{
    parent.setExStyle(WS_EX_CAPTIONOKBTN);
    setActiveWindow(parent.handle());
    // Lets the task bar take up the new style and active window before it is tapped.
    display.runUntilIdle();
    Point ok { screenSize().width - 10, kTaskBarHeight / 2 };
    display.tap(ok);
    // The count runs on through the test, so the later checks that still expect 1 prove that their
    // taps sent nothing.
    EXPECT_EQ(parent.count(WM_COMMAND, IDOK), 1);
    HWND taskBar = findWindow(u"HHTaskBar");
    ASSERT_TRUE(taskBar);
    enableWindow(taskBar, false);
    display.tap(ok);
    EXPECT_EQ(parent.count(WM_COMMAND, IDOK), 1) << "a disabled task bar takes no taps";
    // Enabled again before the style is removed; otherwise the last tap would be refused for the
    // disabled bar and prove nothing about the style.
    enableWindow(taskBar, true);
    parent.setExStyle(0);
    display.runUntilIdle();
    display.tap(ok);
    EXPECT_EQ(parent.count(WM_COMMAND, IDOK), 1) << "no OK button without the style";
}

// A dialog that ends itself with a command of its own.
struct Options : Dialog {
    Options() : Dialog(172) { }
    Rect openedAt;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Noted while the dialog opens, because its window is gone once doModal returns. The
        // message still goes on to Dialog below.
        if (message == WM_INITDIALOG)
            openedAt = screenRect();
        if (message == WM_COMMAND && wParam == 12) {
            // The value given here becomes doModal's result, and the command does not reach the
            // base class.
            endDialog(12);
            return 0;
        }
        return Dialog::windowProc(message, wParam, lParam);
    }
};

TEST_F(PlatformWindowsTest, ModalDialogsFromResourcesEndWithTheirResult)
{
    WhileModal user;
    Options options;
    // The handle is read when the step runs, as the window does not exist until doModal has
    // created it.
    user.post([&] { postMessage(options.handle(), WM_COMMAND, 12); });
    EXPECT_EQ(options.doModal(parent.handle()), 12);
    EXPECT_EQ(options.openedAt, parent.screenRect()) << "a full-screen template covers its owner";
    EXPECT_FALSE(options.isCreated());
    EXPECT_EQ(activeWindow(), parent.handle());

    // The popup template is centred over the owner; Escape cancels.
    struct : Dialog {
        using Dialog::Dialog;
    } box(242);
    Rect shownAt;
    user.post([&] {
        // Must come before Escape, which closes the dialog.
        shownAt = box.screenRect();
        display.pressKey(VK_ESCAPE);
    });
    EXPECT_EQ(box.doModal(parent.handle()), IDCANCEL);
    Rect owner = parent.screenRect();
    EXPECT_EQ(shownAt.size(), (Size { 218, 194 }));
    EXPECT_EQ(shownAt.left - owner.left, owner.right - shownAt.right);

    Dialog unknown(9999);
    // With no template of this number doModal gives -1 at once, so no step is posted to end it.
    // The owner must not be left disabled.
    EXPECT_EQ(unknown.doModal(parent.handle()), -1);
    EXPECT_TRUE(parent.isEnabled());
}

} // namespace
