/*
 * Drives the modal message box the way a person would and checks its answers, looks and placement.
 * messageBox returns only once its loop has ended, so a test first posts a step to `user` and then
 * opens the box. The step runs inside the box's loop, looks at the live window and answers it with
 * a tap or key; the answer comes back as messageBox's result. A step posted after the call would
 * come too late to answer the box.
 */
#include "ControlsTestSupport.h"

#include "platform/controls/MessageBoxWindow.h"
#include "platform/win/Keys.h"

namespace {

struct MessageBoxTest : ControlsTest {
    // The box that is up, from inside its loop.
    static MessageBoxWindow* box() { return dynamic_cast<MessageBoxWindow*>(windowFromHandle(activeWindow())); }
    // Taps the button with the label, from inside the box's loop.
    void tapButton(const WString& label)
    {
        // The cast gives null when the active window is some other kind, so a step that runs with
        // no box in front fails here. ASSERT leaves only this function, not the step that called
        // it.
        MessageBoxWindow* shown = box();
        ASSERT_NE(shown, nullptr);
        for (const auto& b : shown->buttons())
            if (b.label == label) {
                // Button rectangles are in the box's client coordinates while the stylus works on
                // the screen. A button from 10 to 50 across is tapped at client x 30, then shifted
                // by the box's position.
                Point centre = shown->clientToScreen({ (b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2 });
                injectStylus(StylusAction::Down, centre);
                injectStylus(StylusAction::Up, centre);
                return;
            }
        ADD_FAILURE() << "no button " << label.toUtf8();
    }
    // A member of the fixture, so it outlives the messageBox calls whose loops run its steps.
    WhileModal user;
};

TEST_F(MessageBoxTest, EachButtonGivesTheHandsetsCode)
{
    struct {
        uint32_t type;
        const char16_t* button;
        int result;
    } cases[] = {
        { MB_OK | MB_ICONINFORMATION, u"OK", IDOK },
        { MB_YESNO | MB_ICONWARNING, u"Yes", IDYES },
        { MB_YESNO | MB_ICONWARNING, u"No", IDNO },
        { MB_RETRYCANCEL, u"Retry", IDRETRY },
        { MB_RETRYCANCEL, u"Cancel", IDCANCEL },
        { MB_OKCANCEL | MB_SYSTEMMODAL, u"Cancel", IDCANCEL },
    };
    for (auto c : cases) {
        bool ownerWasDisabled = false;
        // Capturing the loop's locals by reference works because messageBox below does not return
        // before this step has answered the box.
        user.post([&] {
            // Read before the tap: the answer ends the box, and the owner is enabled again by the
            // time messageBox returns.
            ownerWasDisabled = !parent.isEnabled();
            tapButton(c.button);
        });
        int result = messageBox(parent.handle(), u"Incorrect password (or ID)\nRetry again?", u"Snapdeck", c.type);
        EXPECT_EQ(result, c.result) << c.type << " " << WString(c.button).toUtf8();
        EXPECT_TRUE(ownerWasDisabled) << "the box is modal over its owner";
        EXPECT_TRUE(parent.isEnabled()) << "the owner is enabled again";
    }
}

TEST_F(MessageBoxTest, KeysAnswerOnlyWhereTheBoxAllowsIt)
{
    // Escape gives IDOK when OK is the sole button and IDCANCEL where there is a Cancel. Return
    // takes the default button, which MB_DEFBUTTON2 moves from Yes to No.
    struct {
        uint32_t type;
        uint32_t key;
        int result;
    } cases[] = {
        { MB_OK, VK_ESCAPE, IDOK },
        { MB_RETRYCANCEL, VK_ESCAPE, IDCANCEL },
        { MB_YESNO, VK_RETURN, IDYES },
        { MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO },
    };
    for (auto c : cases) {
        user.post([&] {
            injectKey(KeyAction::Down, c.key);
            injectKey(KeyAction::Up, c.key);
        });
        EXPECT_EQ(messageBox(parent.handle(), u"text", u"caption", c.type), c.result) << c.type;
    }
    // Escape cannot answer a Yes/No question: the box is still up afterwards.
    bool stillUp = false;
    user.post([&] {
        injectKey(KeyAction::Down, VK_ESCAPE);
        // Looking for the box takes a second step, run by this further message, so that Escape has
        // been handled by then. Checking in the same step could find the box merely because the
        // key was still waiting.
        postMessage(user.handle(), WM_USER);
        user.step = [&] {
            stillUp = box() != nullptr;
            // Ends the box, since Escape did not; the IDNO expected below therefore comes from
            // this tap.
            tapButton(u"No");
        };
    });
    EXPECT_EQ(messageBox(parent.handle(), u"text", u"caption", MB_YESNO), IDNO);
    EXPECT_TRUE(stillUp);
}

TEST_F(MessageBoxTest, ShowsTextCaptionIconAndButtons)
{
    user.post([&] {
        // Lets the box paint first, as the pixels below are read from the display.
        display.runUntilIdle();
        ASSERT_TRUE(display.saveScreenshot(screenshot("messagebox")).ok());
        MessageBoxWindow* shown = box();
        ASSERT_NE(shown, nullptr);
        Rect r = shown->screenRect();
        // Centred in the work area, the caption bar in the accent colour, the warning icon
        // in amber left of the text.
        EXPECT_EQ(r.left + r.right, screenSize().width);
        EXPECT_EQ(display.pixel(r.left + r.width() / 2, r.top + 2), 0xFF0670A5u);
        EXPECT_EQ(display.pixel(r.left + 8 + 7, r.top + 24 + 8 + 26), 0xFFF2B705u);
        tapButton(u"Yes");
    });
    messageBox(parent.handle(), u"Can't upload to this site.\r\nBecause deleted in preferred list", u"Snapdeck",
        MB_YESNO | MB_ICONWARNING);
}

TEST_F(MessageBoxTest, AVeryLongTextKeepsTheButtonsOnTheScreen)
{
    WString text;
    // 200 repeats of 23 characters make 4600, far more than a screen holds, so the box has to
    // limit its height and still leave room for the button row.
    for (int i = 0; i < 200; ++i)
        text += u"Failed to get history. ";
    user.post([&] {
        MessageBoxWindow* shown = box();
        ASSERT_NE(shown, nullptr);
        Rect area = workArea();
        for (const auto& b : shown->buttons())
            EXPECT_TRUE(area.contains(shown->clientToScreen({ b.rect.left, b.rect.bottom - 1 })));
        tapButton(u"OK");
    });
    EXPECT_EQ(messageBox(parent.handle(), text, u"Snapdeck", MB_OK | MB_ICONWARNING), IDOK);
}

TEST_F(MessageBoxTest, ATurnWhileTheBoxIsUpCentresItAgainWithItsButtonsOnTheScreen)
{
    // Long enough to fill the portrait work area, so that landscape must cut it.
    WString text;
    // 40 repeats of 35 characters, 1400 in all.
    for (int i = 0; i < 40; ++i)
        text += u"connection lost after 48592 bytes. ";
    struct {
        Size screen;
        const char* name;
    } turns[] = { { { 400, 240 }, "landscape" }, { kPortraitScreen, "portrait" } };
    user.post([&] {
        MessageBoxWindow* shown = box();
        ASSERT_NE(shown, nullptr);
        // Both turns happen within one step, so the same open box has to follow the screen to
        // landscape and back to portrait.
        for (auto turn : turns) {
            setScreenSize(turn.screen);
            display.runUntilIdle();
            Rect area = workArea();
            Rect placed = shown->rect();
            // Right and bottom lie just outside a rectangle, so the last pixel inside is at right
            // - 1 and bottom - 1.
            EXPECT_TRUE(area.contains({ placed.left, placed.top }) && area.contains({ placed.right - 1, placed.bottom - 1 }))
                << turn.name << ": the box inside the work area";
            // An odd remainder cannot be split evenly: 39 spare pixels leave 19 on one side and 20
            // on the other, hence the tolerance of 1.
            EXPECT_LE(std::abs((placed.left - area.left) - (area.right - placed.right)), 1) << turn.name << ": centred across";
            EXPECT_LE(std::abs((placed.top - area.top) - (area.bottom - placed.bottom)), 1) << turn.name << ": centred down";
            for (const auto& b : shown->buttons())
                EXPECT_TRUE(area.contains(shown->clientToScreen({ b.rect.right - 1, b.rect.bottom - 1 }))) << turn.name;
            ASSERT_TRUE(display.saveScreenshot(screenshot(std::string("messagebox-turned-") + turn.name)).ok());
        }
        tapButton(u"OK");
    });
    EXPECT_EQ(messageBox(parent.handle(), text, u"Snapdeck", MB_OK | MB_ICONERROR), IDOK);
}

TEST_F(MessageBoxTest, QuittingMeanwhileCancelsAndReachesTheOuterLoop)
{
    user.post([] { postQuitMessage(3); });
    EXPECT_EQ(messageBox(parent.handle(), u"text", u"caption", MB_YESNO), IDCANCEL);
    MSG msg;
    // The box's loop meets the quit first and must pass it on: getMessage returns false for it
    // here, with the exit code 3 intact. If the box swallowed it, the program's outer loop would
    // never learn that it should end.
    EXPECT_FALSE(getMessage(msg));
    EXPECT_EQ(msg.wParam, 3u);
}

} // namespace
