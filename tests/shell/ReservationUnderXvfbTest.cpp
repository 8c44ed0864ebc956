// The real pictapost under a private X server, driven by real X input (xdotool), against
// the real relay: a reservation made with `pictapost-send send --at` is on the phone's
// reservation list at the next start.

#include "data/TempFolder.h"
#include "platform/display/XvfbSession.h"
#include "platform/gdi/Bitmap.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ReservationUnderXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb::installed("Xvfb") && xvfb::installed("xdotool") && xvfb::installed("import") && xvfb::installed("convert"))
            << "scripts/setup installs Xvfb, xdotool and ImageMagick";
        ASSERT_FALSE(m_x.display().empty()) << "Xvfb started";
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
        m_server = "127.0.0.1:" + std::to_string(m_relay.port());
        m_environment = { "PICTAPOST_DATA_DIR=" + (m_home.path() / "data").string(), "PICTAPOST_CONFIG_DIR=" + (m_home.path() / "config").string(),
            "PICTAPOST_RUNTIME_DIR=" + (m_home.path() / "run").string(), "PICTAPOST_KEYRING=off",
            "PICTAPOST_DEBUG=" + (m_home.path() / "debug.log").string(), "PICTAPOST_BROWSER=/bin/true", "PICTAPOST_RELAY_HOST=" + m_server,
            "PICTAPOST_SCALE=1", "DISPLAY=" + m_x.display(), "HOME=" + m_home.path().string(), "PATH=/usr/bin:/bin", "TZ=UTC" };
    }
    void TearDown() override
    {
        if (m_app > 0) {
            ::kill(m_app, SIGTERM);
            ::waitpid(m_app, nullptr, 0);
        }
    }
    pid_t start(std::vector<std::string> arguments) const
    {
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = m_environment;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }
    int run(std::vector<std::string> arguments) const
    {
        pid_t pid = start(std::move(arguments));
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The program's window as the X server shows it now.
    Bitmap screen() const
    {
        fs::path shot = m_home.path() / "shot.png";
        fs::remove(shot);
        if (run({ "import", "-window", m_window, shot.string() }) != 0)
            return {};
        auto picture = Bitmap::fromPngFile(shot);
        return picture ? std::move(picture).value() : Bitmap();
    }
    void click(int x, int y) const { (void)run({ "xdotool", "mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1" }); }
    // Any pixel that is not white in the rectangle.
    static bool inked(const Bitmap& shot, const Rect& rect)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    return true;
        return false;
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    }

    TempFolder m_home;
    TempFolder m_relayData;
    xvfb::XServer m_x;
    RelayProcess m_relay { m_relayData.path() };
    std::string m_server;
    std::vector<std::string> m_environment;
    pid_t m_app = -1;
    std::string m_window;
};

TEST_F(ReservationUnderXvfbTest, AReservationMadeWithTheCommandLineIsListedAtStart)
{
    fs::path photo = m_home.path() / "harbour.jpg";
    ASSERT_EQ(run({ "convert", "-size", "64x48", "xc:blue", photo.string() }), 0);
    ASSERT_EQ(run({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", m_server }), 0);
    ASSERT_EQ(run({ PICTAPOST_SEND_PROGRAM, "send", "tagtide", photo.string(), "--title", "Harbour", "--tags", "sea", "--at", "2030-01-01 10:00",
                  "--server", m_server }),
        0);
    ASSERT_TRUE(fs::exists(m_home.path() / "data" / "reservation" / "1893492000.xml"));

    m_app = start({ PICTAPOST_PROGRAM });
    ASSERT_GT(m_app, 0);
    fs::path found = m_home.path() / "window";
    ASSERT_TRUE(waitFor([&] {
        return run({ "sh", "-c", "xdotool search --onlyvisible --name Pictapost > " + found.string() }) == 0;
    })) << "the window shows";
    std::ifstream(found) >> m_window;
    ASSERT_FALSE(m_window.empty());
    std::this_thread::sleep_for(1500ms); // the start-up site check

    // Options (the right soft key), then its second entry, "Upload reservation".
    (void)run({ "xdotool", "key", "--window", m_window, "F2" });
    std::this_thread::sleep_for(700ms);
    click(120, 26 + 42 + 51 + 25);
    Bitmap shot;
    // The first row (y 68..159 on the screen) shows the date and time, title and file from x 50.
    ASSERT_TRUE(waitFor([&] {
        shot = screen();
        return !shot.isEmpty() && inked(shot, { 50, 26 + 42 + 10, 200, 26 + 42 + 80 });
    })) << "the reservation's row is listed";
    (void)shot.writePng(fs::path(PICTAPOST_BINARY_DIR) / "screenshots" / "xvfb-reservation-list.png");
    EXPECT_FALSE(inked(shot, { 50, 26 + 42 + 91 + 10, 200, 26 + 42 + 91 + 80 })) << "and only that one";
}

}
