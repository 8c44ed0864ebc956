/*
 * Exercises a skinned button's press tracking and drawing on a headless display. A stylus press
 * reaches ButtonScreen as WM_LBUTTONDOWN, whose handler stays inside trackPress and its local
 * message loop until the press ends, then records the answer: 1 for a click, 0 for none, -1 for a
 * press that was not tracked. Because that call blocks, a test queues the whole gesture, or the
 * message that cuts it short, before it runs the display. The fixture's haptic log tells which
 * effects played. Label drawing is tested apart, on memory pages without a window.
 */
#include "FakeHapticDevice.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/Screen.h"
#include "platform/win/MessageWindow.h"
#include "toolkit/HapticFeedback.h"
#include "toolkit/SkinButton.h"

#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

constexpr int kWideButton = 142; // 205 x 31
constexpr int kWideButtonPressed = 141;
// Posted between the down and the up, so during a tracked press it is the loop inside trackPress
// that dispatches it.
constexpr uint32_t WM_SAMPLE = WM_USER + 50;

// A screen with one skinned button that it tracks from its stylus-down handler.
struct ButtonScreen : Window {
    SkinButton button;
    Point scroll;
    std::vector<int> results;
    // Points at the screen's own list unless a test destroys the screen mid-press. Then the list
    // must live outside, because the answer is stored after the screen is gone.
    std::vector<int>* resultsOut = &results;
    std::vector<uint32_t> sampled; // screen pixels at the button while the press is held
    std::vector<uint32_t> others;  // messages dispatched by the local loop
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_LBUTTONDOWN: {
            Point p = pointFromLParam(lParam);
            // Copied to the stack before the call, since `this` may no longer exist when
            // trackPress returns. Nothing after the call may touch a member.
            auto* out = resultsOut; // the screen may end during the press
            out->push_back(button.trackPress(this, p.x, p.y, scroll.x, scroll.y));
            return 0;
        }
        case WM_SAMPLE: {
            // The middle of the 205 x 31 picture. With the button at 10,100 and no scroll this is
            // client point 110,115, where the click test also reads the normal look.
            Point at = clientToScreen({ button.rect.left - scroll.x + 100, button.rect.top - scroll.y + 15 });
            sampled.push_back(Screen::pixels().pixel(at.x, at.y));
            others.push_back(message);
            return 0;
        }
        case WM_PAINT: {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0xFFFFFF);
            // Drawing takes the negated scroll and trackPress the plain one. The two must agree,
            // or the button would react somewhere other than where it is seen.
            button.draw(dc, -scroll.x, -scroll.y);
            return 0;
        }
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

struct SkinButtonTest : testing::Test {
    void SetUp() override
    {
        // One database per test process: CTest runs tests side by side.
        file = std::filesystem::path(PICTAPOST_BINARY_DIR) / ("skinbutton-registry-" + std::to_string(getpid()) + ".sqlite");
        std::filesystem::remove(file);
        registry = std::move(*Registry::open(file));
        ASSERT_TRUE(registry->setValue(kVibeKey, kTouchVibeOn, uint32_t(1)).ok());
        // The lambda and the raw registry pointer both refer to fixture members, so TearDown has
        // to clear them before those members go.
        HapticFeedback::setSources([this] { return std::make_unique<FakeHapticDevice>(log); }, registry.get());
        ASSERT_TRUE(screen.create({ u"TestButtonScreen", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        // The rectangle spans 10,100 to 215,131, exactly the size of the picture. The press points
        // in the tests are chosen around these edges.
        screen.button.setup(SkinButton::Pictures, 10, 100, 215, 131, kWideButton, kWideButtonPressed, 0, true);
        screen.button.setText(u"OK", 0x000000, u"Tahoma", 10, true, 0, true, false, false);
        display.runUntilIdle();
    }
    void TearDown() override
    {
        // The order matters: haptics let go of the registry, then the database is closed, and only
        // then are its files removed, including the -wal and -shm files SQLite may keep beside it.
        HapticFeedback::shutdown();
        HapticFeedback::setSources(nullptr, nullptr);
        registry.reset();
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(file.string() + suffix);
    }
    // A press at `down` in client coordinates, a slide, a sample of the screen mid-press,
    // and the release at `up`.
    void press(Point down, Point up)
    {
        Point origin = screen.clientToScreen({ 0, 0 });
        display.stylusDown({ origin.x + down.x, origin.y + down.y });
        // Far off the button, so the sample shows how it looks with the finger away.
        display.stylusMove({ origin.x + 500, origin.y + 500 });
        postMessage(screen.handle(), WM_SAMPLE);
        display.stylusUp({ origin.x + up.x, origin.y + up.y });
        display.runUntilIdle();
    }

    // Members are destroyed from the last to the first, so the screen goes before the log and the
    // display it was created on.
    HeadlessDisplay display;
    HapticLog log;
    // What the closer window does to the press in the current case of the cut-short test. It is
    // set before each press, as the closer calls it without a check.
    std::function<void()> cut;
    // A member because the case that takes the capture is written before the closer window exists;
    // the handle is filled in before a case runs.
    HWND closerHandle;
    std::filesystem::path file;
    std::unique_ptr<Registry> registry;
    ButtonScreen screen;
};

TEST_F(SkinButtonTest, LoadsItsPicturesAndDrawsThemWithTheLabel)
{
    EXPECT_EQ(screen.button.imageSize, (Size { 205, 31 }));
    ASSERT_TRUE(display.saveScreenshot(std::filesystem::path(PICTAPOST_BINARY_DIR) / "skinbutton.png").ok());
    Point at = screen.clientToScreen({ 10 + 4, 100 + 15 });
    EXPECT_NE(display.pixel(at.x, at.y), 0xFFFFFFFFu) << "the normal picture is drawn at the button's place";
}

TEST_F(SkinButtonTest, PressReleasedInsideIsAClickWithBothEffects)
{
    uint32_t normalLook = display.pixel(screen.clientToScreen({ 110, 115 }).x, screen.clientToScreen({ 110, 115 }).y);
    // The finger slides out to 500,500 and comes back to 60,120: where it lifts decides the click,
    // not the way there.
    press({ 50, 110 }, { 60, 120 });
    ASSERT_EQ(screen.results, std::vector<int> { 1 });
    ASSERT_EQ(screen.sampled.size(), 1u) << "other messages are dispatched while the press is held";
    EXPECT_NE(screen.sampled[0], normalLook) << "the pressed picture is drawn at once and stays when the finger slides off";
    EXPECT_EQ(log.plays(), (std::vector<std::string> { "play 0", "play 1" }));
    EXPECT_EQ(screen.button.state, SkinButton::Normal);
    EXPECT_EQ(getCapture(), kNoWindow);
}

TEST_F(SkinButtonTest, ReleaseOutsideIsNoClickAndPlaysOnlyThePressEffect)
{
    // Lifted at y 200, below the button's bottom edge at 131.
    press({ 50, 110 }, { 50, 200 });
    EXPECT_EQ(screen.results, std::vector<int> { 0 });
    EXPECT_EQ(log.plays(), std::vector<std::string> { "play 0" });
    EXPECT_EQ(screen.button.state, SkinButton::Normal);
}

TEST_F(SkinButtonTest, DisabledOrMissedPressesAreNotTracked)
{
    // Client y 20 is above the button's top edge at 100, so this press misses an enabled button.
    press({ 50, 20 }, { 50, 20 });
    screen.button.state = SkinButton::Disabled;
    press({ 50, 110 }, { 50, 110 });
    // Back to Normal first, so that the third -1 comes from `enabled` alone.
    screen.button.state = SkinButton::Normal;
    screen.button.enabled = false;
    press({ 50, 110 }, { 50, 110 });
    EXPECT_EQ(screen.results, (std::vector<int> { -1, -1, -1 }));
    EXPECT_TRUE(log.plays().empty());
    EXPECT_EQ(screen.button.trackPress(nullptr, 50, 110, 0, 0), -1);
}

TEST_F(SkinButtonTest, ToggleFlipsWhereverItIsReleased)
{
    // The return value and the toggle are separate: trackPress still answers 0 or 1 by where the
    // finger lifted, while `on` flips both times and the resting state follows it.
    screen.button.pushOnly = false;
    press({ 50, 110 }, { 50, 300 });
    EXPECT_EQ(screen.results.back(), 0);
    EXPECT_TRUE(screen.button.on) << "released outside, a toggle still flips";
    EXPECT_EQ(screen.button.state, SkinButton::Pressed);
    press({ 50, 110 }, { 50, 110 });
    EXPECT_EQ(screen.results.back(), 1);
    EXPECT_FALSE(screen.button.on);
    EXPECT_EQ(screen.button.state, SkinButton::Normal);
}

TEST_F(SkinButtonTest, ScrollOffsetMovesThePointIntoContent)
{
    // Moves the button up to client y 20 to 51, so the same client point now hits different
    // content.
    screen.scroll = { 0, 80 };
    screen.invalidate();
    display.runUntilIdle();
    press({ 50, 30 }, { 50, 30 }); // content y 110
    press({ 50, 110 }, { 50, 110 }); // content y 190: below the button
    EXPECT_EQ(screen.results, (std::vector<int> { 1, -1 }));
}

// The button drawn on a white page, and the pixels its label added.
struct Label {
    Rect box;
    std::set<uint32_t> colours;
};
// Draws the button twice, with and without its text, and compares the pages pixel by pixel. What
// differs is the label alone, whatever pictures or icon lie under it. The button gets its text
// back before the return.
Label drawnLabel(SkinButton& button)
{
    DC withText = DC::memory(240, 60), withoutText = DC::memory(240, 60);
    for (DC* page : { &withText, &withoutText })
        page->fillRect({ 0, 0, 240, 60 }, 0xFFFFFF);
    button.draw(withText, 0, 0);
    WString text = std::exchange(button.text, WString());
    button.draw(withoutText, 0, 0);
    button.text = text;
    // Starts inside out, so the first differing pixel sets all four edges: one at 40,20 gives
    // 40,20 to 41,21. If nothing differs, the box stays empty, which the caller checks for.
    Label label { { 240, 60, 0, 0 }, {} };
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x)
            if (uint32_t p = withText.bitmap().pixel(x, y); p != withoutText.bitmap().pixel(x, y)) {
                label.box = { std::min(label.box.left, x), std::min(label.box.top, y), std::max(label.box.right, x + 1), std::max(label.box.bottom, y + 1) };
                // The alpha byte is dropped so that the colours compare with plain RGB values.
                label.colours.insert(p & 0xFFFFFF);
            }
    return label;
}

TEST(SkinButtonDraw, LabelStartsAfterInsetIconOrToggleImageInTheColourOfItsState)
{
    constexpr int kInset = 6, kIconPicture = 187; // 28 x 28
    struct {
        const char* name;
        bool pushOnly;
        bool icon;
        int state;
        // For the icon case 6 + 28 + 6 = 40, so with rect.left at 4 the text should start at x 44;
        // for the toggle 6 + 205 = 211, so at x 215.
        int textLeft; // from rect.left
        Colour colour;
    } cases[] = {
        { "plain", true, false, SkinButton::Normal, kInset, 0x0670A5 },
        { "icon", true, true, SkinButton::Normal, kInset + 28 + kInset, 0x0670A5 },
        { "toggle", false, false, SkinButton::Normal, kInset + 205, 0x0670A5 },
        { "pressed", true, false, SkinButton::Pressed, kInset, 0x1E1E1E },
        { "disabled", true, false, SkinButton::Disabled, kInset, 0xC0C0C0 },
    };
    for (auto& c : cases) {
        SkinButton button;
        // Only the toggle has a normal picture (205 wide): a toggle's label starts after it.
        button.setup(SkinButton::Pictures, 4, 10, 4 + 236, 41, c.pushOnly ? 0 : kWideButton, 0, 0, c.pushOnly);
        button.setText(u"Hello", 0x0670A5, u"Tahoma", 10, true, kInset, false, false, false);
        if (c.icon) {
            ASSERT_TRUE(button.icon.load(kIconPicture));
        }
        // Set after setText, which always gets 0x0670A5: the pressed and disabled cases must
        // replace that colour by their own.
        button.state = c.state;
        Label label = drawnLabel(button);
        ASSERT_FALSE(label.box.isEmpty()) << c.name;
        EXPECT_GE(label.box.left, 4 + c.textLeft) << c.name;
        // Up to three pixels of slack, because the ink of a letter need not begin right at its
        // origin.
        EXPECT_LE(label.box.left, 4 + c.textLeft + 3) << c.name;
        EXPECT_NEAR((label.box.top + label.box.bottom) / 2, (10 + 41) / 2, 2) << c.name << ": one line, centred vertically";
        // Smoothed edges blend with the background, so one pixel of the pure colour is enough.
        EXPECT_TRUE(label.colours.contains(c.colour)) << c.name << ": solid strokes in the state's colour";
    }
}

TEST_F(SkinButtonTest, APressEndsQuietlyWhenItsScreenIsClosedMeanwhile)
{
    // Held by pointer so that the closer can destroy it while its own WM_LBUTTONDOWN handler is
    // still running.
    auto popup = std::make_unique<ButtonScreen>();
    std::vector<int> results;
    popup->resultsOut = &results;
    ASSERT_TRUE(popup->create({ u"TestButtonScreen", u"", WS_POPUP | WS_VISIBLE, 0, { 0, 150, 240, 300 }, screen.handle() }));
    popup->button.setup(SkinButton::Pictures, 10, 50, 215, 81, kWideButton, kWideButtonPressed, 0, true);
    display.runUntilIdle();
    // Worked out now, because the closer needs the point for the lift after the pop-up is gone.
    Point at = popup->clientToScreen({ 50, 60 });
    // Something the press loop dispatches closes the pop-up; the finger lifts afterwards.
    MessageWindow closer([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CLOSE) {
            popup.reset();
            display.stylusUp(at);
        }
        return 0;
    });
    display.stylusDown(at);
    // Queued behind the down, so the press is already being tracked when this arrives.
    postMessage(closer.handle(), WM_CLOSE);
    display.runUntilIdle();
    EXPECT_EQ(popup, nullptr);
    EXPECT_EQ(results, std::vector<int> { 0 }) << "no click from a closed screen";
    EXPECT_EQ(log.plays(), std::vector<std::string> { "play 0" });
    EXPECT_EQ(getCapture(), kNoWindow);
}

TEST_F(SkinButtonTest, APressCutShortByHidingOrALostCaptureIsNoClickAndFlipsNoToggle)
{
    struct {
        const char* what;
        std::function<void()> cut;
    } cases[] = {
        { "hidden", [&] { screen.hide(); } },
        { "capture taken", [&] { setCapture(closerHandle); } },
    };
    MessageWindow closer([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1)
            cut();
        return 0;
    });
    closerHandle = closer.handle();
    // As a toggle, the button would show a wrongly completed press in `on`, even with no click
    // reported.
    screen.button.pushOnly = false;
    for (auto& c : cases) {
        cut = c.cut;
        // The first case leaves the screen hidden, and a hidden screen would get no press in the
        // next one.
        screen.show();
        display.runUntilIdle();
        screen.results.clear();
        Point at = screen.clientToScreen({ 50, 110 });
        display.stylusDown(at);
        postMessage(closer.handle(), WM_USER + 1);
        display.runUntilIdle(); // without an up: only the cut ends the press
        EXPECT_EQ(screen.results, std::vector<int> { 0 }) << c.what;
        EXPECT_FALSE(screen.button.on) << c.what;
        EXPECT_EQ(screen.button.state, SkinButton::Normal) << c.what;
        // The second case leaves the capture with the closer. Freeing it and then lifting the
        // finger gives the next press a fresh start.
        releaseCapture();
        display.stylusUp(at);
        display.runUntilIdle();
    }
}

} // namespace
