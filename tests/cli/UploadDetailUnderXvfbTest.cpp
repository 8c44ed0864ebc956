// The real program under a private X server, driven by real X input (xdotool): after a run
// of pictapost-send in which a file failed, Options, "Upload details" shows the group merged
// with the relay's history, and Retry on the soft key sends only the files that are missing.

#include "shell/BlackBoxWaits.h"

#include "data/TempFolder.h"
#include "platform/base/Files.h"
#include "platform/display/XvfbSession.h"
#include "platform/imaging/PictureFixtures.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using blackbox::output;

namespace {

// Starts `program` with exactly `environment`, its standard input from `input`; gives the pid.
pid_t start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment, const std::string& input = "")
{
    int in[2];
    if (::pipe(in) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::close(in[1]);
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        std::vector<std::string> args = arguments, env;
        for (const auto& [name, value] : environment)
            env.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    (void)!::write(in[1], input.data(), input.size()); // a child that reads nothing is judged by its output
    ::close(in[1]);
    return child;
}

int exitStatus(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(UploadDetailUnderXvfb, OptionsUploadDetailsAfterAFailedRunAndRetrySendsOnlyTheMissingFiles)
{
    if (!xvfb::installed("Xvfb") || !xvfb::installed("xdotool") || !xvfb::installed("import"))
        GTEST_SKIP() << "scripts/setup installs Xvfb, xdotool and ImageMagick";
    TempFolder home, relayData;
    RelayProcess relay(relayData.path(), { "--fail-upload", "2" });
    ASSERT_NE(relay.port(), 0) << relay.log();
    const std::string server = relay.host();
    std::map<std::string, std::string> environment { { "PICTAPOST_DATA_DIR", (home.path() / "data").string() },
        { "PICTAPOST_CONFIG_DIR", (home.path() / "config").string() }, { "PICTAPOST_RUNTIME_DIR", (home.path() / "run").string() },
        { "XDG_DATA_HOME", (home.path() / "share").string() }, { "HOME", home.path().string() }, { "PICTAPOST_KEYRING", "off" },
        { "PICTAPOST_BROWSER", "/bin/true" }, { "PICTAPOST_DEBUG", "off" }, { "PATH", "/usr/bin:/bin" } };
    fs::create_directories(home.path() / "run");

    // The failed run, from the command line.
    std::vector<std::string> pictures;
    for (int i = 1; i <= 3; ++i) {
        fs::path file = home.path() / ("picture-" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(writeFileAtomically(file, fixtures::jpeg(fixtures::quadrants(64 + i, 48))));
        pictures.push_back(file.string());
    }
    environment["PICTAPOST_RELAY_HOST"] = server;
    ASSERT_EQ(exitStatus(start({ PICTAPOST_SEND_PROGRAM, "sites", "--yes" }, environment)), 0);
    ASSERT_EQ(exitStatus(start({ PICTAPOST_SEND_PROGRAM, "login", "lenspool", "--user", "demo" }, environment, "lenspool-demo\n")), 0);
    ASSERT_EQ(exitStatus(start({ PICTAPOST_SEND_PROGRAM, "send", "lenspool", pictures[0], pictures[1], pictures[2], "--album", "1" },
                  environment)),
        1)
        << "file 2 fails";

    xvfb::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    const fs::path log = home.path() / "pictapost.log";
    auto app = environment;
    app["DISPLAY"] = x.display();
    app["PICTAPOST_SCALE"] = "2";
    app["PICTAPOST_RELAY_HOST"] = server;
    app["PICTAPOST_DEBUG"] = log.string();
    pid_t program = start({ PICTAPOST_APP_PROGRAM }, app);
    ASSERT_GT(program, 0);
    std::string window = output("timeout 30 xdotool search --sync --onlyvisible --name '^Pictapost$' | head -1");
    ASSERT_FALSE(window.empty()) << "the program's window did not show";
    auto shoot = [&](const std::string& name) {
        fs::create_directories(fs::path(PICTAPOST_BINARY_DIR) / "screenshots");
        (void)output("import -window " + window + " " + (fs::path(PICTAPOST_BINARY_DIR) / "screenshots" / (name + ".png")).string()); // a picture for people; the test asserts on state and pixels
    };
    auto at = [&](int x, int y, const std::string& action) {
        // Logical pixels of the handset at the window's scale of 2.
        (void)output("xdotool mousemove --window " + window + " " + std::to_string(2 * x) + " " + std::to_string(2 * y) + " " + action); // the screen it leads to is what is checked
    };
    // The relay's request lines tell how far the program got.
    auto requests = [&](const std::string& path) { return occurrences(relay.log(), " GET " + path + " "); };
    auto waitFor = [](const std::function<bool()>& done) { return blackbox::pollUntil(done, 30s); };
    ASSERT_TRUE(waitFor([&] { return requests("/ppst/v1/sites") == 2; })) << "the program's start-up check:\n" << relay.log();
    blackbox::ProgramDebugLog debug(log);
    ASSERT_TRUE(debug.waitFor("<Pictapost> start-up check done")) << "its answer read and the input unlocked";
    // The failed group waits in the outbox: the start asks whether to show it. Escape says no,
    // and the way through the options below still leads to it.
    ASSERT_TRUE(debug.waitFor("<Pictapost> unsent groups: 1")) << "the start tells of the waiting group\n" << debug.tail();
    at(120, 200, "key Escape");
    ASSERT_TRUE(debug.waitFor("<Pictapost> unsent groups: left")) << debug.tail();

    // The program aims a tap at the window there when it takes it in: the options must show first.
    auto picture = [&] { return blackbox::pictureBelowTaskBar(x.display(), window, 2); };
    const std::string beforeOptions = picture();
    at(120, 200, "key F2"); // the pointer on the window takes the keys; F2 is the right soft key, Options
    ASSERT_TRUE(blackbox::waitForSettledChange(picture, beforeOptions, "the options")) << debug.tail();
    shoot("xvfb-options");
    // The options list starts below the 42-pixel title band under the 26-pixel task bar; its
    // third row, 51 high, is "Upload details".
    at(120, 26 + 42 + 2 * 51 + 25, "click 1");
    ASSERT_TRUE(debug.waitFor("<Pictapost> CMainFrame::switchState(6)")) << "the detail screen";
    ASSERT_TRUE(waitFor([&] { return requests("/ppst/v1/history") == 1; })) << "the detail screen asks for the history";
    std::this_thread::sleep_for(800ms); // only for the picture: the answer merged and painted
    shoot("xvfb-detail-partly-failed");

    at(120, 200, "key F2"); // Retry
    std::vector<UploadEntry> stored;
    for (int i = 0; i < 300 && stored.size() < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        auto store = SqliteRelayStore::open(relayData.path() / "relay.sqlite");
        ASSERT_TRUE(store.ok());
        stored = store.value()->gallery();
    }
    // The relay stores a file before the program has read its answer: wait for the program's
    // own account of the last one, then let the screen settle.
    ASSERT_TRUE(debug.waitFor("upload_cnt(3), grp_cnt(3)"));
    ASSERT_TRUE(debug.waitFor("file_status : UFS_DONE"));
    std::this_thread::sleep_for(300ms); // only for the picture: the paint
    shoot("xvfb-detail-uploaded");
    ::kill(program, SIGTERM);
    (void)exitStatus(program); // only reaps the program ended by the signal

    EXPECT_EQ(stored.size(), 3u) << "the two missing files arrived";
    const std::string lines = fileText(log);
    EXPECT_EQ(occurrences(lines, "<Pictapost> upload result : "), 2u) << "the program sent two files:\n" << lines;
    EXPECT_NE(lines.find("upload_cnt(2), grp_cnt(3)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("upload_cnt(3), grp_cnt(3)"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("upload_cnt(1)"), std::string::npos) << "file 1 was sent again:\n" << lines;
    EXPECT_NE(lines.find("file_status : UFS_DONE"), std::string::npos) << lines;
}
