// The SDL display under a private X server, driven by real X input (xdotool), as the
// black-box runs drive the program. Skipped where Xvfb or xdotool is not installed.

#include "platform/display/SdlDisplay.h"
#include "platform/gdi/DC.h"

#include <SDL.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool installed(const char* program)
{
    for (const char* dir : { "/usr/bin", "/usr/local/bin" })
        if (std::filesystem::exists(std::filesystem::path(dir) / program))
            return true;
    return false;
}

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

class XServer {
public:
    XServer()
    {
        for (int n = 90 + getpid() % 50; n < 200 && m_display.empty(); ++n) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            std::string name = ":" + std::to_string(n);
            m_pid = spawn({ "Xvfb", name, "-screen", "0", "800x900x24", "-nolisten", "tcp" });
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until && !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                m_display = name;
        }
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Pumps the real loop (sleeping in SDL) until `done` or the watchdog.
template<typename Pred>
bool pumpUntil(Pred done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
        waitForMessage(std::chrono::milliseconds(20));
        pumpPendingMessages();
    }
    return done();
}

void runAndWait(std::vector<std::string> args)
{
    pid_t pid = spawn(std::move(args));
    ASSERT_GT(pid, 0);
    // Keep the loop running while xdotool works: its input arrives meanwhile.
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        waitForMessage(std::chrono::milliseconds(10));
        pumpPendingMessages();
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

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
    runAndWait({ "xdotool", "type", "--delay", "30", "no" }); // the input panel is down: not taken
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

} // namespace
