// The scrolling window and a press-and-hold loop on the real SDL display under a private X
// server, moved by real X input (xdotool). Runs wherever the project's setup ran (it
// installs Xvfb and xdotool).

#include "platform/display/SdlDisplay.h"
#include "platform/display/XvfbSession.h"
#include "platform/gdi/DC.h"
#include "platform/win/LocalLoop.h"
#include "toolkit/CWndScroll.h"

#include <SDL.h>
#include <fstream>
#include <unistd.h>

namespace {

using namespace xvfb;

constexpr int kRowHeight = 40;

struct RowList : CWndScroll {
    int paints = 0;
    int releases = 0; // handled to the end, the glide a release starts included
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONUP) {
            CWndScroll::windowProc(message, wParam, lParam);
            ++releases;
            return 0;
        }
        if (message == WM_PAINT) {
            ++paints;
            DC dc = DC::beginPaint(*this);
            for (int i = 0; i < 200; ++i)
                dc.fillRect(Rect::fromSize(0, i * kRowHeight - scrollY(), 180, kRowHeight), i % 2 ? 0xFFFFFF : 0x0670A5);
            return 0;
        }
        return CWndScroll::windowProc(message, wParam, lParam);
    }
};

// Follows a press in a local loop that wakes every 50 ms while the finger is held, as the
// jog wheel and auto-repeat do.
struct HoldKey : Window {
    int ticks = 0;
    bool released = false;
    bool inLoop = false;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_LBUTTONDOWN)
            return defaultProc(message, wParam, lParam);
        inLoop = true;
        setCapture(handle());
        LocalLoop loop(handle());
        MSG msg;
        for (;;) {
            LocalLoop::Result got = loop.next(msg, std::chrono::milliseconds(50));
            if (got == LocalLoop::Ended)
                break;
            if (got == LocalLoop::TimedOut)
                ++ticks;
            else if (msg.message == WM_LBUTTONUP) {
                released = true;
                break;
            }
        }
        releaseCapture();
        inLoop = false;
        return 0;
    }
};

TEST(ScrollingUnderXvfb, ADragAndAFlingMoveALongListAndAHeldPressEndsOnRelease)
{
    ASSERT_TRUE(installed("Xvfb") && installed("xdotool")) << "scripts/setup installs Xvfb and xdotool";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("PICTAPOST_SCALE", "2", 1);
    std::string log = std::string(PICTAPOST_BINARY_DIR) + "/scrolling-xvfb-" + std::to_string(getpid()) + ".log";
    setenv("PICTAPOST_DEBUG", log.c_str(), 1);

    auto display = SdlDisplay::create(u"Pictapost scrolling");
    ASSERT_TRUE(display.ok()) << display.error();
    Window frame;
    ASSERT_TRUE(frame.create({ u"TestFrame", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    RowList list;
    ASSERT_TRUE(list.create({ u"TestRows", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 0, 180, workArea().height() }, frame.handle() }));
    list.setLineStep(kRowHeight);
    list.setContentSize(180, 200 * kRowHeight);
    HoldKey hold;
    ASSERT_TRUE(hold.create({ u"TestHold", u"", WS_CHILD | WS_VISIBLE, 0, { 180, 0, 240, 100 }, frame.handle() }));
    runAndWait({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "Pictapost scrolling" });
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(display.value()->sdlWindow(), &wx, &wy);
    // A client point of the frame as X pointer coordinates at scale 2.
    auto x = [&](int client) { return std::to_string(wx + 2 * client); };
    auto y = [&](int client) { return std::to_string(wy + 2 * (workArea().top + client)); };

    // A slow drag: 100 pixels up over about 1.7 s; the first move only records the point.
    std::vector<std::string> slow { "xdotool", "mousemove", x(90), y(300), "mousedown", "1" };
    for (int to = 280; to >= 200; to -= 20)
        for (std::string part : { std::string("sleep"), std::string("0.25"), std::string("mousemove"), x(90), y(to) })
            slow.push_back(part);
    for (std::string part : { "sleep", "0.5", "mouseup", "1" })
        slow.push_back(part);
    // xdotool ends when the X server has its input, not when the list has it: on a loaded
    // machine the release may come well after.
    runAndWait(slow);
    ASSERT_TRUE(pumpUntil([&] { return list.releases == 1; })) << "the release did not reach the list";
    EXPECT_EQ(getCapture(), kNoWindow);
    EXPECT_EQ(list.scrollY(), 80) << "the content followed the finger and did not glide on";

    // A flick: the same way, fast; the list glides on past where the finger stopped.
    int paintsBefore = list.paints;
    runAndWait({ "xdotool", "mousemove", x(90), y(300), "mousedown", "1", "mousemove", x(90), y(260), "mousemove", x(90), y(220), "mouseup", "1" });
    ASSERT_TRUE(pumpUntil([&] { return list.releases == 2; })) << "the release did not reach the list";
    EXPECT_EQ(getCapture(), kNoWindow);
    EXPECT_GT(list.scrollY(), 80 + 40 + kRowHeight) << "a fling travels on after the finger";
    EXPECT_GT(list.paints - paintsBefore, 10) << "every step was drawn";
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("<Pictapost> CWndScroll::OnLButtonUp::VScroll("), std::string::npos);
    // What the X server shows after the fling, for people to look at.
    runAndWait({ "import", "-window", "root", std::string(PICTAPOST_BINARY_DIR) + "/scrolling-xvfb.png" });

    // Press and hold on the key: its loop wakes while held and ends on the release.
    runAndWait({ "xdotool", "mousemove", x(210), y(50), "mousedown", "1", "sleep", "0.6", "mouseup", "1" });
    ASSERT_TRUE(pumpUntil([&] { return hold.released && !hold.inLoop; })) << hold.ticks << " ticks, still in the loop: " << hold.inLoop;
    EXPECT_GE(hold.ticks, 3) << "the loop ran while the finger was held";
    EXPECT_EQ(getCapture(), kNoWindow);

    hold.destroy();
    list.destroy();
    frame.destroy();
    display.value().reset();
    setScreenSize(kPortraitScreen);
    unsetenv("PICTAPOST_DEBUG");
    std::remove(log.c_str());
}

} // namespace
