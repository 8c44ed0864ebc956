// A touchscreen on the real SDL display (under a private X server): finger events pushed into
// SDL's queue as a touch device's driver sends them, each with the mouse event SDL makes of
// it, at several scales and in both orientations. They tap, drag and fling a list, hold a
// repeating button, and a second finger changes nothing.

#include "TouchTestSupport.h"
#include "platform/display/SdlDisplay.h"
#include "platform/display/XvfbSession.h"
#include "toolkit/CWndScroll.h"
#include "toolkit/TouchBitmapButton.h"

#include <SDL.h>

namespace {

using namespace xvfb;

constexpr int kRowHeight = 40;
constexpr int kListWidth = 170;

struct TouchedRows : CWndScroll {
    std::vector<Point> downs; // client points of the stylus presses the list was given
    int moves = 0;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN)
            downs.push_back(pointFromLParam(lParam));
        if (message == WM_MOUSEMOVE)
            ++moves;
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            for (int i = 0; i < 200; ++i)
                dc.fillRect(Rect::fromSize(0, i * kRowHeight - scrollY(), kListWidth, kRowHeight), i % 2 ? 0xFFFFFF : 0x0670A5);
            return 0;
        }
        return CWndScroll::windowProc(message, wParam, lParam);
    }
};

// Pushes what a touch driver and SDL's touch-to-mouse translation put into the queue for one
// finger at a screen point: the finger event (0..1 across the window) and, for the first
// finger, the mouse event marked as coming from touch.
class Finger {
public:
    Finger(SDL_Window* window, int scale, SDL_FingerID id) : m_window(window), m_scale(scale), m_id(id) { }
    void down(Point screen) { push(SDL_FINGERDOWN, SDL_MOUSEBUTTONDOWN, screen); }
    void move(Point screen) { push(SDL_FINGERMOTION, SDL_MOUSEMOTION, screen); }
    void up(Point screen) { push(SDL_FINGERUP, SDL_MOUSEBUTTONUP, screen); }

private:
    void push(uint32_t fingerType, uint32_t mouseType, Point screen)
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(m_window, &width, &height);
        // The middle of the logical pixel, in window pixels.
        const float x = float(screen.x * m_scale) + float(m_scale) / 2, y = float(screen.y * m_scale) + float(m_scale) / 2;
        SDL_Event finger {};
        finger.type = fingerType;
        finger.tfinger.touchId = 7;
        finger.tfinger.fingerId = m_id;
        finger.tfinger.x = x / float(width);
        finger.tfinger.y = y / float(height);
        finger.tfinger.pressure = fingerType == SDL_FINGERUP ? 0 : 1;
        finger.tfinger.windowID = SDL_GetWindowID(m_window);
        ASSERT_EQ(SDL_PushEvent(&finger), 1) << SDL_GetError();
        if (m_id != kFirst)
            return;
        SDL_Event mouse {};
        mouse.type = mouseType;
        mouse.button.windowID = mouse.motion.windowID = SDL_GetWindowID(m_window);
        if (mouseType == SDL_MOUSEMOTION) {
            mouse.motion.which = SDL_TOUCH_MOUSEID;
            mouse.motion.state = SDL_BUTTON_LMASK;
            mouse.motion.x = int(x);
            mouse.motion.y = int(y);
        } else {
            mouse.button.which = SDL_TOUCH_MOUSEID;
            mouse.button.button = SDL_BUTTON_LEFT;
            mouse.button.state = mouseType == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            mouse.button.clicks = 1;
            mouse.button.x = int(x);
            mouse.button.y = int(y);
        }
        ASSERT_EQ(SDL_PushEvent(&mouse), 1) << SDL_GetError();
    }

public:
    static constexpr SDL_FingerID kFirst = 1;

private:
    SDL_Window* m_window;
    int m_scale;
    SDL_FingerID m_id;
};

struct Case {
    const char* scale;
    bool landscape;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << "scale " << c.scale << (c.landscape ? ", landscape" : ", portrait");
}

class TouchUnderSdl : public testing::TestWithParam<Case> { };

TEST_P(TouchUnderSdl, FingersTapDragFlingAndHoldAsTheStylus)
{
    ASSERT_TRUE(installed("Xvfb")) << "scripts/setup installs Xvfb";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("PICTAPOST_SCALE", GetParam().scale, 1);
    const int scale = std::atoi(GetParam().scale);
    auto display = SdlDisplay::create(u"Pictapost touch");
    ASSERT_TRUE(display.ok()) << display.error();
    if (GetParam().landscape)
        display.value()->turn();
    ItemOwner owner;
    ASSERT_TRUE(owner.create({ u"TouchOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    TouchedRows list;
    ASSERT_TRUE(list.create({ u"TouchRows", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 0, kListWidth, workArea().height() }, owner.handle() }));
    list.setLineStep(kRowHeight);
    list.setContentSize(kListWidth, 200 * kRowHeight);
    TouchBitmapButton repeater { kStepUpButton };
    repeater.layout.mode = GetParam().landscape ? DisplayMode::Landscape : DisplayMode::Portrait;
    ASSERT_TRUE(repeater.create(owner.handle()));
    ASSERT_TRUE(repeater.autoRepeat());
    SDL_Window* window = display.value()->sdlWindow();
    Finger first(window, scale, Finger::kFirst), second(window, scale, 2);
    auto onList = [&](int x, int y) { return list.clientToScreen({ x, y }); };

    // A tap lands on the logical pixel under the finger, once (not again for SDL's mouse twin).
    first.down(onList(33, 57));
    first.up(onList(33, 57));
    ASSERT_TRUE(pumpUntil([&] { return !list.downs.empty() && !list.isBusy() && getCapture() == kNoWindow; }));
    ASSERT_EQ(list.downs.size(), 1u) << "the touch-to-mouse events doubled the tap";
    EXPECT_EQ(list.downs[0], (Point { 33, 57 }));

    // A slow drag moves the list with the finger; a second finger meanwhile is ignored.
    first.down(onList(90, 150));
    ASSERT_TRUE(pumpUntil([&] { return getCapture() != kNoWindow; }));
    second.down(onList(120, 20));
    for (int y = 140; y >= 70; y -= 10) {
        int movesBefore = list.moves;
        first.move(onList(90, y));
        second.move(onList(120, 20 + (150 - y)));
        ASSERT_TRUE(pumpUntil([&] { return list.moves > movesBefore; }));
    }
    second.up(onList(120, 100));
    // The first move only records the point: the content went 140 -> 70 with the finger.
    ASSERT_TRUE(pumpUntil([&] { return list.scrollY() == 70; })) << list.scrollY();
    // Held still before the lift: the list stays where the finger left it.
    SDL_Delay(400);
    first.move(onList(90, 70));
    first.up(onList(90, 70));
    ASSERT_TRUE(pumpUntil([&] { return !list.isBusy() && getCapture() == kNoWindow; }));
    EXPECT_EQ(list.scrollY(), 70) << "the content followed the one finger and did not glide on";
    EXPECT_EQ(list.downs.size(), 2u) << "the second finger pressed the list";

    // A flick glides on past where the finger stopped.
    first.down(onList(90, 150));
    first.move(onList(90, 130));
    first.move(onList(90, 100));
    first.move(onList(90, 70));
    first.up(onList(90, 70));
    ASSERT_TRUE(pumpUntil([&] { return list.scrollY() > 70 && !list.isBusy() && getCapture() == kNoWindow; }));
    EXPECT_GT(list.scrollY(), 70 + 60 + kRowHeight) << "a fling travels on after the finger";

    // A held finger on the repeating button repeats until it is lifted.
    Point button = repeater.clientToScreen({ 10, 10 });
    first.down(button);
    ASSERT_TRUE(pumpUntil([&] {
        return std::count(owner.notices.begin(), owner.notices.end(), Notice { kStepUpButton.id, TBN_REPEAT }) >= 3;
    })) << "the button did not repeat while held";
    first.up(button);
    ASSERT_TRUE(pumpUntil([&] { return getCapture() == kNoWindow; }));
    EXPECT_EQ(owner.notices.back(), (Notice { kStepUpButton.id, TBN_RELEASED })) << "the lift ends the hold";

    repeater.destroy();
    list.destroy();
    owner.destroy();
    display.value().reset();
    setScreenSize(kPortraitScreen);
    ::unsetenv("PICTAPOST_SCALE");
}

INSTANTIATE_TEST_SUITE_P(ScalesAndTurns, TouchUnderSdl,
    testing::Values(Case { "2", false }, Case { "1", true }, Case { "3", true }),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string("scale") + info.param.scale + (info.param.landscape ? "Landscape" : "Portrait");
    });

} // namespace
