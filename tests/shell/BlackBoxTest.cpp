// The real pictapost under Xvfb against the real relay, driven with xdotool as a user
// would: it opens its window, asks to take the relay's site list, lists the sites, and
// ends when its window is closed (SIGTERM, which the SDL display turns into the close of
// its window), also during the start-up check. Only the processes started here are ended.

#include "data/TempFolder.h"
#include "platform/display/XvfbSession.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <signal.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a command line and gives what it printed (the test's own helpers: xdotool, convert).
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            text.append(buffer.data(), n);
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Waits for the child; its exit status, or -1 when it is still running after `limit`.
int waitFor(pid_t pid, std::chrono::milliseconds limit)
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

class BlackBoxTest : public ::testing::Test {
protected:
    explicit BlackBoxTest(std::vector<std::string> relayArguments = {}) : m_relay(m_relayData.path(), std::move(relayArguments)) { }
    void SetUp() override
    {
        ASSERT_TRUE(xvfb::installed("Xvfb") && xvfb::installed("xdotool") && xvfb::installed("convert"))
            << "scripts/setup installs Xvfb, xdotool and ImageMagick";
        ASSERT_FALSE(m_server.display().empty()) << "Xvfb did not start";
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
    }
    void TearDown() override
    {
        if (m_app > 0 && waitFor(m_app, 0ms) == -1) {
            ::kill(m_app, SIGKILL);
            ::waitpid(m_app, nullptr, 0);
        }
    }
    void startApp()
    {
        std::string host = "127.0.0.1:" + std::to_string(m_relay.port());
        const fs::path& root = m_home.path();
        m_app = xvfb::spawn({ "env", "DISPLAY=" + m_server.display(), "PICTAPOST_DATA_DIR=" + (root / "data").string(),
            "PICTAPOST_CONFIG_DIR=" + (root / "config").string(), "PICTAPOST_RUNTIME_DIR=" + (root / "run").string(),
            "PICTAPOST_KEYRING=off", "PICTAPOST_SCALE=2", "PICTAPOST_RELAY_HOST=" + host,
            "PICTAPOST_DEBUG=" + (root / "debug.log").string(), PICTAPOST_PROGRAM });
        ASSERT_GT(m_app, 0);
        m_window = output("DISPLAY=" + m_server.display() + " timeout 10 xdotool search --sync --pid " + std::to_string(m_app)
            + " 2>/dev/null | head -n1");
        ASSERT_FALSE(m_window.empty()) << "the window opened";
    }
    // Logical pixels are two window pixels at scale 2.
    void tap(int x, int y)
    {
        output("DISPLAY=" + m_server.display() + " xdotool mousemove --window " + m_window + " " + std::to_string(2 * x) + " "
            + std::to_string(2 * y) + " click 1");
    }
    // 0xRRGGBB of the logical pixel, from a screenshot of the window.
    std::string pixel(int x, int y)
    {
        fs::path shot = m_home.path() / "shot.png";
        output("DISPLAY=" + m_server.display() + " import -window " + m_window + " " + shot.string());
        return output("convert " + shot.string() + " -format '%[hex:p{" + std::to_string(2 * x) + "," + std::to_string(2 * y)
            + "}]' info:");
    }
    bool waitForFile(const fs::path& file, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(file)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    xvfb::XServer m_server;
    TempFolder m_relayData;
    TempFolder m_home;
    RelayProcess m_relay;
    pid_t m_app = -1;
    std::string m_window;
};

class SlowRelayBlackBoxTest : public BlackBoxTest {
protected:
    SlowRelayBlackBoxTest() : BlackBoxTest({ "--delay", "10000" }) { }
};

} // namespace

TEST_F(BlackBoxTest, FirstStartTakesTheSiteListAndShowsTheSites)
{
    startApp();
    std::this_thread::sleep_for(1500ms); // the start-up check asks
    EXPECT_NE(pixel(68, 275), "FFFFFF") << "the question's Yes button over the empty list";
    tap(68, 275); // "Yes"
    ASSERT_TRUE(waitForFile(m_home.path() / "data" / "sites.xml", 10s));
    std::this_thread::sleep_for(800ms);
    // Row lines at the bottom of each of the five 51-pixel rows under the title band.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(pixel(120, 26 + 42 + 51 * (row + 1) - 1), "CCCCCC") << "row " << row;
    EXPECT_EQ(pixel(120, 26 + 42 + 51 * 5 + 20), "FFFFFF") << "nothing below the fifth site";
    EXPECT_TRUE(fs::exists(m_home.path() / "data" / "icons"));
    ::kill(m_app, SIGTERM); // the window is closed
    EXPECT_EQ(waitFor(m_app, 5s), 0) << "closing the window ends the program";
}

TEST_F(SlowRelayBlackBoxTest, ClosingDuringTheStartupCheckEndsTheProgram)
{
    startApp();
    std::this_thread::sleep_for(1000ms); // the check waits for the slow relay now
    auto closed = std::chrono::steady_clock::now();
    ::kill(m_app, SIGTERM);
    EXPECT_EQ(waitFor(m_app, 5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 4s) << "without waiting out the relay";
    EXPECT_FALSE(fs::exists(m_home.path() / "data" / "sites.xml"));
}
