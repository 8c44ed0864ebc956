// Whole processes, each started as the user starts it: `pictapost-send --help` and
// `pictapost-relay --help` beside a C++ program that only prints its usage, and
// `pictapost-send prepare --size 1` of a 4000 x 3000 photographic JPEG beside ImageMagick
// (`-define jpeg:size=480x360 -thumbnail 480x480`) and `djpeg -scale 1/8 | cjpeg`, the library
// floor. The commands take turns run by run, so a passing load hits all of them; wall time is
// the median, memory the peak resident size. Every folder given is measured (for example a
// build from before a change beside the current one).
//
//   bench_startup [--runs N] [PROGRAMS_DIR...]   (default: 21 runs, this build's programs)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Command {
    Command(std::string label, std::vector<std::string> arguments) : label(std::move(label)), arguments(std::move(arguments)) {}

    std::string label;
    std::vector<std::string> arguments;
    std::vector<double> milliseconds;
    double peakMiB = 0;
    bool failed = false;
};

// Standard output and standard error go to /dev/null; the status must be 0.
void runOnce(Command& command)
{
    std::vector<char*> argv;
    for (std::string& argument : command.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    rusage usage {};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        command.failed = true;
    command.milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    command.peakMiB = std::max(command.peakMiB, usage.ru_maxrss / 1024.0);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int sharedLibraries(const std::string& program)
{
    // What the dynamic loader maps before main(), counted from ldd's lines.
    const std::string command = "ldd '" + program + "' 2>/dev/null | grep -c '=>\\|ld-linux'";
    FILE* pipe = ::popen(command.c_str(), "r");
    int count = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &count) != 1)
            count = 0;
        ::pclose(pipe);
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 21;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            folders.push_back(argv[i]);
    }
    if (folders.empty())
        folders.push_back(PROGRAMS_DIR);

    const fs::path work = fs::temp_directory_path() / ("pictapost-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(work / "out");
    // The programs' data, settings and sockets stay in the scratch folder.
    ::setenv("PICTAPOST_DATA_DIR", (work / "data").c_str(), 1);
    ::setenv("PICTAPOST_CONFIG_DIR", (work / "config").c_str(), 1);
    ::setenv("PICTAPOST_RUNTIME_DIR", (work / "run").c_str(), 1);
    ::setenv("PICTAPOST_KEYRING", "off", 1);
    const std::string photo = (work / "photo.jpg").string();
    Command make("source", { MAKE_SOURCE_PROGRAM, "--make-source", photo });
    runOnce(make);
    if (make.failed) {
        std::fprintf(stderr, "cannot make the source picture\n");
        return 1;
    }

    std::vector<Command> commands;
    commands.push_back(Command("C++ usage program (reference)", { USAGE_PROGRAM }));
    for (const fs::path& folder : folders) {
        const std::string send = (folder / "pictapost-send").string(), relay = (folder / "pictapost-relay").string();
        const std::string tag = folders.size() > 1 ? " [" + folder.string() + "]" : "";
        commands.push_back(Command("pictapost-send --help" + tag, { send, "--help" }));
        commands.push_back(Command("pictapost-relay --help" + tag, { relay, "--help" }));
        commands.push_back(Command("pictapost-send prepare --size 1" + tag,
            { send, "prepare", "--size", "1", photo, "--out", (work / "out").string() }));
    }
    commands.push_back(Command("convert -thumbnail (ImageMagick)",
        { "/usr/bin/convert", photo, "-define", "jpeg:size=480x360", "-thumbnail", "480x480", (work / "magick.jpg").string() }));
    commands.push_back(Command("djpeg -scale 1/8 | cjpeg (floor)",
        { "/bin/sh", "-c", "djpeg -scale 1/8 '" + photo + "' | cjpeg > '" + (work / "floor.jpg").string() + "'" }));

    for (int run = 0; run < runs; ++run) {
        for (Command& command : commands)
            runOnce(command);
    }

    const double usage = median(commands.front().milliseconds);
    const double magick = median(commands[commands.size() - 2].milliseconds);
    const double floor = median(commands.back().milliseconds);
    std::printf("whole processes, median of %d runs taken in turns; 4000 x 3000 JPEG source\n", runs);
    std::printf("%-58s %9s %9s %10s %10s %8s\n", "command", "median", "peak", "/usage", "/convert", "/floor");
    for (const Command& command : commands) {
        const double ms = median(command.milliseconds);
        std::printf("%-58s %6.1f ms %5.1f MiB %9.2fx %9.2fx %7.2fx%s\n", command.label.c_str(), ms, command.peakMiB, ms / usage, ms / magick,
            ms / floor, command.failed ? "   FAILED" : "");
    }
    std::printf("goals: --help at most 2x the usage program; prepare below 1.0x convert, at most 1.25x the floor, under 32 MiB\n");
    std::printf("shared libraries loaded at start:");
    for (const fs::path& folder : folders)
        std::printf(" %s send %d, relay %d;", folder.c_str(), sharedLibraries((folder / "pictapost-send").string()),
            sharedLibraries((folder / "pictapost-relay").string()));
    std::printf(" usage program %d\n", sharedLibraries(USAGE_PROGRAM));
    fs::remove_all(work);
    bool failed = std::any_of(commands.begin(), commands.end(), [](const Command& c) { return c.failed; });
    return failed ? 1 : 0;
}
