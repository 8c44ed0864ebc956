#pragma once

// The real pictapost under its own Xvfb against the real relay, driven with xdotool as a user
// would, and what the black-box tests see of it: screenshots of its window in logical pixels
// (two window pixels each at scale 2). Every wait is for something the program shows or
// writes, with a watchdog; only the processes started here are ended, by their pid.

#include "BlackBoxWaits.h"
#include "data/TempFolder.h"
#include "platform/display/XvfbSession.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>

namespace blackbox {

using namespace std::chrono_literals;

// Waits for the child; its exit status, or -1 when it is still running after `limit`.
inline int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// One screenshot of the window, read from ImageMagick's binary PPM.
class Screenshot {
public:
    static Screenshot parse(const std::string& ppm)
    {
        Screenshot shot;
        std::istringstream in(ppm);
        std::string magic;
        int maxValue = 0;
        in >> magic >> shot.m_width >> shot.m_height >> maxValue;
        in.get(); // the single blank before the samples
        if (magic != "P6" || maxValue != 255 || shot.m_width <= 0 || shot.m_height <= 0)
            return {};
        size_t bytes = size_t(shot.m_width) * size_t(shot.m_height) * 3;
        shot.m_rgb.resize(bytes);
        if (!in.read(reinterpret_cast<char*>(shot.m_rgb.data()), std::streamsize(bytes)))
            return {};
        return shot;
    }
    bool empty() const { return m_rgb.empty(); }
    // In logical pixels.
    int width() const { return m_width / 2; }
    // 0xRRGGBB of the logical pixel; 0xFF000000 outside the picture.
    uint32_t at(int x, int y) const
    {
        const int px = 2 * x, py = 2 * y;
        if (px < 0 || py < 0 || px >= m_width || py >= m_height)
            return 0xFF000000;
        const uint8_t* p = &m_rgb[(size_t(py) * size_t(m_width) + size_t(px)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // "RRGGBB" of the logical pixel.
    std::string hex(int x, int y) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", unsigned(at(x, y) & 0xFFFFFF));
        return text;
    }
    // The columns (logical) of the dark pixels (all channels below 0x60: text, not the
    // grey frames) in the rows top..bottom between left and right; {-1, -1} when none.
    std::pair<int, int> darkColumns(int left, int top, int right, int bottom) const
    {
        std::pair<int, int> found { -1, -1 };
        for (int y = 2 * top; y < 2 * bottom; ++y)
            for (int x = 2 * left; x < 2 * right; ++x) {
                if (x >= m_width || y >= m_height)
                    continue;
                const uint8_t* p = &m_rgb[(size_t(y) * size_t(m_width) + size_t(x)) * 3];
                if (p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60) {
                    found.first = found.first < 0 ? x / 2 : std::min(found.first, x / 2);
                    found.second = std::max(found.second, x / 2);
                }
            }
        return found;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_rgb;
};

class BlackBoxTest : public ::testing::Test {
protected:
    explicit BlackBoxTest(std::vector<std::string> relayArguments = {}) : m_relay(m_relayData.path(), std::move(relayArguments)) { }
    void SetUp() override
    {
        ASSERT_TRUE(xvfb::installed("Xvfb") && xvfb::installed("xdotool") && xvfb::installed("import"))
            << "scripts/setup installs Xvfb, xdotool and ImageMagick";
        ASSERT_FALSE(m_server.display().empty()) << "Xvfb did not start";
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
    }
    void TearDown() override
    {
        if (HasFailure() && !m_window.empty())
            saveScreenshot(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed");
        if (m_app > 0 && waitFor(m_app, 0ms) == -1) {
            ::kill(m_app, SIGKILL);
            ::waitpid(m_app, nullptr, 0);
        }
    }
    std::string relayHost() const { return m_relay.host(); }
    // The program's own folders and relay, as the application and the command line see them;
    // the document type it registers goes to a data home of its own, not the user's.
    std::vector<std::string> environment() const
    {
        const std::filesystem::path& root = m_home.path();
        return { "DISPLAY=" + m_server.display(), "PICTAPOST_DATA_DIR=" + (root / "data").string(),
            "XDG_DATA_HOME=" + (root / "share").string(),
            "PICTAPOST_CONFIG_DIR=" + (root / "config").string(), "PICTAPOST_RUNTIME_DIR=" + (root / "run").string(),
            "PICTAPOST_KEYRING=off", "PICTAPOST_SCALE=2", "PICTAPOST_RELAY_HOST=" + relayHost(),
            "PICTAPOST_DEBUG=" + (root / "debug.log").string() };
    }
    void startApp(std::vector<std::string> extraEnvironment = {})
    {
        std::vector<std::string> command = environment();
        command.insert(command.begin(), "env");
        command.insert(command.end(), extraEnvironment.begin(), extraEnvironment.end());
        command.push_back(PICTAPOST_PROGRAM);
        m_app = xvfb::spawn(command);
        ASSERT_GT(m_app, 0);
        m_window = output(onDisplay("timeout 30 xdotool search --sync --pid " + std::to_string(m_app) + " 2>/dev/null | head -n1"));
        ASSERT_FALSE(m_window.empty()) << "the window opened; " << m_debug.tail();
    }
    // Ends the program as closing its window does (SDL turns SIGTERM into the close).
    int closeApp()
    {
        ::kill(m_app, SIGTERM);
        return waitFor(m_app, 30s);
    }
    std::string onDisplay(const std::string& command) const { return "DISPLAY=" + m_server.display() + " " + command; }
    // Logical pixels are two window pixels at scale 2.
    void tap(int x, int y)
    {
        output(onDisplay("xdotool mousemove --window " + m_window + " " + std::to_string(2 * x) + " " + std::to_string(2 * y) + " click 1"));
    }
    // F9 turns the handset; the window goes to the screen's corner so that all of it shows.
    void turn()
    {
        key("F9");
        output(onDisplay("xdotool windowmove " + m_window + " 0 0"));
    }
    void key(const std::string& name) { output(onDisplay("xdotool key --window " + m_window + " " + name)); }
    // `text` is the test's own: letters, digits and "-".
    void type(const std::string& text) { output(onDisplay("xdotool type --delay 30 --window " + m_window + " " + text)); }
    Screenshot screenshot() const { return Screenshot::parse(output(onDisplay("import -window " + m_window + " -depth 8 ppm:-"))); }
    // Kept beside the build for a person to look at.
    void saveScreenshot(const std::string& name) const
    {
        output(onDisplay("import -window " + m_window + " " + std::string(PICTAPOST_BINARY_DIR) + "/blackbox-" + name + ".png"));
    }
    // "RRGGBB" of the logical pixel, from a screenshot of the window.
    std::string pixel(int x, int y) const { return screenshot().hex(x, y); }
    // Until the window shows what `shows` looks for, at most `limit`.
    bool waitForScreen(const std::function<bool(const Screenshot&)>& shows, std::chrono::milliseconds limit = 30s) const
    {
        return pollUntil(
            [&] {
                Screenshot shot = screenshot();
                return !shot.empty() && shows(shot);
            },
            limit);
    }
    bool waitForPixel(int x, int y, uint32_t rgb, std::chrono::milliseconds limit = 30s) const
    {
        return waitForScreen([&](const Screenshot& shot) { return shot.at(x, y) == rgb; }, limit);
    }
    bool waitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit = 30s) const
    {
        return pollUntil([&] { return std::filesystem::exists(file); }, limit);
    }

    xvfb::XServer m_server;
    TempFolder m_relayData;
    TempFolder m_home;
    ProgramDebugLog m_debug { m_home.path() / "debug.log" };
    RelayProcess m_relay;
    pid_t m_app = -1;
    std::string m_window;
};

} // namespace blackbox
