// The real program on a Wayland compositor: Debian's weston on a socket of its own, and no X
// server for the program to fall back on (SDL picks its Wayland driver itself). Weston draws
// into a private X server rather than with its headless back end: that one offers no seat,
// and this SDL release crashes at start on a compositor without one.

#include "BlackBoxSession.h"
#include "platform/base/Files.h"

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace blackbox;

namespace {

// Ends a child of the test however the test ends.
struct ChildGuard {
    pid_t pid;
    ~ChildGuard()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) { // still running, not yet reaped
            ::kill(pid, SIGTERM);
            waitFor(pid, 30s);
        }
    }
};

// The parameter is the compositor's output scale.
class WaylandBlackBox : public testing::TestWithParam<int> { };

TEST_P(WaylandBlackBox, HomeScreenShowsAtTheCompositorsScaleAndSigtermEndsTheProgram)
{
    const int outputScale = GetParam();
    ASSERT_TRUE(xvfb::installed("weston") && xvfb::installed("weston-screenshooter") && xvfb::installed("convert")
        && xvfb::installed("Xvfb"))
        << "scripts/setup installs weston, Xvfb and ImageMagick";
    xvfb::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder relayData, home;
    RelayProcess relay(relayData.path(), {});
    ASSERT_NE(relay.port(), 0) << relay.log();
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string socket = "pp-wayland-" + std::to_string(::getpid());
    // --debug lets weston-screenshooter take the output.
    pid_t weston = xvfb::spawn({ "env", "XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=" + server.display(), "weston", "--backend=x11-backend.so",
        "--socket=" + socket, "--width=600", "--height=900", "--scale=" + std::to_string(outputScale), "--use-pixman", "--idle-time=0", "--no-config", "--debug",
        "--log=" + (home.path() / "weston.log").string() });
    ASSERT_GT(weston, 0);
    ChildGuard westonGuard { weston };
    ASSERT_TRUE(pollUntil([&] { return fs::exists(runtime / socket); }, 30s)) << "weston made no socket";

    const std::vector<std::string> environment { "XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=" + socket,
        "HOME=" + home.path().string(), "PICTAPOST_DATA_DIR=" + (home.path() / "data").string(),
        "PICTAPOST_CONFIG_DIR=" + (home.path() / "config").string(), "PICTAPOST_KEYRING=off",
        "PICTAPOST_RELAY_HOST=" + relay.host(), "PATH=/usr/bin:/bin",
        "PICTAPOST_DEBUG=" + (home.path() / "debug.log").string() };
    auto withEnvironment = [&](std::vector<std::string> command) {
        command.insert(command.begin(), environment.begin(), environment.end());
        command.insert(command.begin(), { "env", "-i" });
        return command;
    };
    // The site list taken beforehand, so the start goes straight to the home screen.
    pid_t sites = xvfb::spawn(withEnvironment({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", relay.host() }));
    ASSERT_EQ(waitFor(sites, 60s), 0);
    ProgramDebugLog debug(home.path() / "debug.log");
    // With the client's side of the protocol on its standard error, to see what it asked for.
    const fs::path protocol = home.path() / "wayland-client.log";
    std::vector<std::string> program = withEnvironment({ "WAYLAND_DEBUG=client", PICTAPOST_PROGRAM });
    program.insert(program.begin(), { "sh", "-c", "exec \"$@\" 2>" + protocol.string(), "sh" });
    pid_t app = xvfb::spawn(program);
    ASSERT_GT(app, 0);
    ChildGuard appGuard { app };
    EXPECT_TRUE(debug.waitFor("<Pictapost> start-up check done")) << "the home screen came up; " << debug.tail();

    // The compositor's picture of its output: the home screen's site rows are in it.
    const fs::path shot = fs::path(PICTAPOST_BINARY_DIR) / ("wayland-home-scale" + std::to_string(outputScale) + ".png");
    fs::remove(shot);
    EXPECT_TRUE(pollUntil(
        [&] {
            output("cd " + home.path().string() + " && rm -f wayland-screenshot*.png && XDG_RUNTIME_DIR=" + runtime.string()
                + " WAYLAND_DISPLAY=" + socket + " weston-screenshooter >/dev/null 2>&1 && mv wayland-screenshot*.png "
                + shot.string());
            // The five rows' 0xCCCCCC lines: 240 by 1 logical pixels, each one 2 by 2 in the
            // compositor's units and the output scale again in its pixels.
            const std::string lines = output("convert " + shot.string()
                + " -format %c histogram:info:- | awk '/#CCCCCC /{ print $1 + 0 }'");
            return fs::exists(shot) && std::atoi(lines.c_str()) >= 5 * 480 * 2 * outputScale * outputScale;
        },
        30s))
        << "no screenshot shows the site rows; " << debug.tail();

    // The window's surface is drawn at the output's scale: a buffer of that many pixels per
    // unit, twice the logical screen in units, which the compositor shows without scaling it.
    auto read = readFile(protocol);
    ASSERT_TRUE(read.ok()) << read.error();
    const std::string& asked = read.value();
    const int side = 2 * outputScale;
    EXPECT_NE(asked.find("set_app_id(\"org.pictapost.Pictapost\")"), std::string::npos) << "the desktop entry's name";
    EXPECT_NE(asked.find("create_buffer(new id wl_buffer@"), std::string::npos);
    EXPECT_NE(asked.find(", 0, " + std::to_string(240 * side) + ", " + std::to_string(400 * side) + ", "), std::string::npos)
        << "no buffer of " << 240 * side << " x " << 400 * side << " pixels";
    if (outputScale > 1) {
        EXPECT_NE(asked.find("set_buffer_scale(" + std::to_string(outputScale) + ")"), std::string::npos);
    }

    ::kill(app, SIGTERM);
    EXPECT_EQ(waitFor(app, 30s), 0) << "SIGTERM ends the program as closing its window does";
}

INSTANTIATE_TEST_SUITE_P(OutputScales, WaylandBlackBox, testing::Values(1, 2),
    [](const testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

} // namespace
