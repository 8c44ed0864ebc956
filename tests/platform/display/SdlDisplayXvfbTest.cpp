// The SDL display under a private X server, driven by real X input (xdotool), as the
// black-box runs drive the program. Skipped where Xvfb or xdotool is not installed.

#include "platform/display/SdlDisplay.h"
#include "platform/display/XvfbSession.h"
#include "platform/gdi/DC.h"

#include <SDL.h>
#include <cstdlib>
#include <dlfcn.h>

namespace {

using namespace xvfb;

// Records the stylus and characters it gets.
struct Target : Window {
    std::vector<MSG> seen;
    std::u16string typed;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHAR)
            typed += char16_t(wParam);
        if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)
            seen.push_back({ handle(), message, wParam, lParam });
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0x0670A5);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

TEST(SdlDisplayUnderXvfb, RealClicksAndTypingArriveAsTheHandsetsInput)
{
    if (!installed("Xvfb") || !installed("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("PICTAPOST_SCALE", "2", 1);

    auto display = SdlDisplay::create(u"Pictapost test");
    ASSERT_TRUE(display.ok()) << display.error();
    Target target;
    ASSERT_TRUE(target.create({ u"TestTarget", u"Target", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    // The pointer comes once the X server shows the window.
    runAndWait({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "Pictapost test" });

    SDL_Window* window = display.value()->sdlWindow();
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // Logical (100, 26 + 50) is (200, 152) in the window at scale 2.
    runAndWait({ "xdotool", "mousemove", std::to_string(wx + 200), std::to_string(wy + 152), "click", "1" });
    // The input panel is down: not taken. xdotool ends when the X server has the keys, not
    // when they have arrived here; the click after them (on the same point) says they have,
    // and they must come before the panel goes up.
    runAndWait({ "xdotool", "type", "--delay", "30", "no" });
    runAndWait({ "xdotool", "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return target.seen.size() >= 4; })) << "the keys and the second click did not arrive: " << target.seen.size() << " stylus messages";
    display.value()->setTextInput(true);
    runAndWait({ "xdotool", "type", "--delay", "30", "ok" });
    ASSERT_TRUE(pumpUntil([&] { return target.seen.size() >= 2 && target.typed.size() >= 2; })) << target.seen.size() << " stylus messages, typed " << target.typed.size();
    EXPECT_EQ(target.seen.front().message, WM_LBUTTONDOWN);
    EXPECT_EQ(pointFromLParam(target.seen.front().lParam), (Point { 100, 50 })) << "the window's pixels are divided by the scale";
    EXPECT_EQ(target.seen.back().message, WM_LBUTTONUP);
    EXPECT_EQ(target.typed, u"ok");

    target.seen.clear();
    runAndWait({ "xdotool", "key", "F9" });
    ASSERT_TRUE(pumpUntil([] { return screenSize() == Size { 400, 240 }; })) << "F9 turns the handset";
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    EXPECT_EQ(ww, 800);
    EXPECT_EQ(wh, 480);
    target.destroy();
    display.value().reset();
    setScreenSize(kPortraitScreen);
}

// The few Xlib calls that play another client of the server, from the library SDL uses.
struct OtherXClient {
    using Open = void* (*)(const char*);
    using Root = unsigned long (*)(void*);
    using Create = unsigned long (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long);
    using Destroy = int (*)(void*, unsigned long);
    using Send = int (*)(void*, unsigned long, int, long, void*);
    using Sync = int (*)(void*, int);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    template<typename F> F function(const char* name) { return x11 ? reinterpret_cast<F>(dlsym(x11, name)) : nullptr; }
    Open open = function<Open>("XOpenDisplay");
    Root root = function<Root>("XDefaultRootWindow");
    Create create = function<Create>("XCreateSimpleWindow");
    Destroy destroy = function<Destroy>("XDestroyWindow");
    Send send = function<Send>("XSendEvent");
    Sync sync = function<Sync>("XSync");
};

enum class Request { SendEvent, DestroyWindow };

// In a child of the test: the SDL display up, then another client's request for a window
// the server no longer has, answered with BadWindow. Ends with status 0 when the program
// went on past the error.
[[noreturn]] void requestForAGoneWindow(Request request)
{
    auto display = SdlDisplay::create(u"Pictapost test");
    OtherXClient x;
    void* other = display.ok() && x.open ? x.open(nullptr) : nullptr;
    if (!other)
        std::exit(3);
    unsigned long gone = x.create(other, x.root(other), 0, 0, 1, 1, 0, 0, 0);
    x.destroy(other, gone);
    x.sync(other, 0);
    if (request == Request::SendEvent) {
        // A client message, as SDL's wake-up is, in Xlib's layout (an XEvent is 24 longs).
        union {
            struct {
                int type;
                unsigned long serial;
                int sendEvent;
                void* display;
                unsigned long window;
                unsigned long messageType;
                int format;
            } message;
            long size[24];
        } event {};
        event.message = { 33, 0, 1, other, gone, 0, 8 };
        x.send(other, gone, 0, 0, &event);
    } else {
        x.destroy(other, gone);
    }
    x.sync(other, 0);
    std::exit(0);
}

// SDL wakes its waiting loop with an event sent to the window over a connection of its own;
// closing the window can beat that event to the server. The program goes on past it; any
// other X error still ends it as Xlib ends it.
TEST(SdlDisplayUnderXvfb, AnEventForAWindowAlreadyGoneDoesNotEndTheProgram)
{
    if (!installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is needed";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_EXIT(requestForAGoneWindow(Request::SendEvent), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(requestForAGoneWindow(Request::DestroyWindow), testing::ExitedWithCode(1), "BadWindow");
}

} // namespace
