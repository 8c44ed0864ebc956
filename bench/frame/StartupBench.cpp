// The start of pictapost to its first painted home screen, the whole process, beside a
// minimal SDL2 program that opens a window and paints once, in the same run and on the same
// X server (Xvfb when no display is set). Each program is started ten times in turn; the
// time runs from the start of the process to the line that says it painted (stderr).
// pictapost runs on a fresh data folder, with a relay host nobody listens on, and a private
// XDG data home: the first run registers the document type there, the others find it in place,
// as every start after the first does.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 10;

pid_t spawn(std::vector<std::string> args, int stderrFd)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Milliseconds from the start of the program to the first stderr line containing `mark`;
// negative when it never came within 20 s. The program is ended afterwards (by its pid).
double timeToMark(std::vector<std::string> args, const std::string& mark)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    auto started = Clock::now();
    pid_t pid = spawn(std::move(args), fds[1]);
    ::close(fds[1]);
    double result = -1;
    std::string text;
    while (pid > 0) {
        pollfd waiting { fds[0], POLLIN, 0 };
        if (::poll(&waiting, 1, 20000) <= 0)
            break;
        char buffer[512];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        if (text.find(mark) != std::string::npos) {
            result = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
    }
    ::close(fds[0]);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main()
{
    pid_t xvfb = -1;
    if (!std::getenv("DISPLAY")) {
        int fds[2];
        if (::pipe(fds) != 0)
            return 1;
        xvfb = spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x900x24", "-nolisten", "tcp" }, -1);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    char pattern[] = "/tmp/pp-startup-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    ::setenv("PICTAPOST_CONFIG_DIR", (root / "config").c_str(), 1);
    ::setenv("PICTAPOST_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("PICTAPOST_KEYRING", "off", 1);
    ::setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
    ::setenv("PICTAPOST_RELAY_HOST", "127.0.0.1:9", 1);
    ::unsetenv("PICTAPOST_DEBUG");

    std::vector<double> application, minimal;
    for (int run = 0; run < kRuns; ++run) {
        fs::path data = root / ("data" + std::to_string(run));
        ::setenv("PICTAPOST_DATA_DIR", data.c_str(), 1);
        application.push_back(timeToMark({ PICTAPOST_PROGRAM }, "home screen painted"));
        minimal.push_back(timeToMark({ MINIMAL_WINDOW_PROGRAM }, "painted"));
    }
    std::printf("start to first painted home screen, median of %d: pictapost %.1f ms, minimal SDL2 window %.1f ms\n", kRuns,
        median(application), median(minimal));
    fs::remove_all(root);
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    bool measured = median(application) > 0 && median(minimal) > 0;
    return measured ? 0 : 1;
}
