// Starts pictapost-relay on 127.0.0.1 with a fresh data folder and times password logins:
// the demo user with its password (a known user, checked against its hash) beside made-up
// users (unknown). Every attempt comes from a handset and for a user of its own, so none is
// held back. Prints the median and the spread of both, side by side: they should match, or
// the answer time tells which users exist.
//
//   bench_relay_login [--rounds N]   (default 40)

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Relay {
    pid_t pid = -1;
    int port = 0;
};

Relay startRelay(const fs::path& data)
{
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::string dataText = data.string();
    std::vector<char*> argv { const_cast<char*>(PICTAPOST_RELAY_PROGRAM), const_cast<char*>("--listen"), const_cast<char*>("127.0.0.1:0"),
        const_cast<char*>("--data"), dataText.data(), nullptr };
    Relay relay;
    if (posix_spawn(&relay.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    // The rest of the log is read and dropped, so that the relay never waits on a full pipe.
    std::thread([fd = out[0]] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    const std::string announced = "listening on http://127.0.0.1:";
    if (size_t at = line.find(announced); at != std::string::npos)
        relay.port = std::atoi(line.c_str() + at + announced.size());
    if (relay.port == 0) {
        std::fprintf(stderr, "the relay did not start: %s\n", line.c_str());
        std::exit(1);
    }
    return relay;
}

double loginMilliseconds(int port, const std::string& userNo, const std::string& user, const std::string& password)
{
    httplib::Client client("127.0.0.1", port);
    httplib::Headers identity { { "userNo", userNo }, { "imeiNo", "356938035643809" } };
    auto start = Clock::now();
    auto answer = client.Post("/ppst/v1/auth/login", identity, httplib::Params { { "site", "lenspool" }, { "userId", user }, { "password", password } });
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answer) {
        std::fprintf(stderr, "no answer from the relay\n");
        std::exit(1);
    }
    return elapsed;
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-32s median %7.1f ms   fastest %7.1f ms   slowest %7.1f ms\n", what, times[times.size() / 2], times.front(), times.back());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 40;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(1, std::atoi(argv[2]));
    fs::path data = fs::temp_directory_path() / ("pp-bench-relay-login-" + std::to_string(::getpid()));
    Relay relay = startRelay(data);

    std::vector<double> known, unknown;
    for (int i = 0; i < rounds; ++i) {
        // Alternating, so that both meet the same machine load.
        known.push_back(loginMilliseconds(relay.port, "+1555200" + std::to_string(i), "demo", "lenspool-demo"));
        unknown.push_back(loginMilliseconds(relay.port, "+1555300" + std::to_string(i), "nobody" + std::to_string(i), "lenspool-demo"));
    }
    std::printf("password login, %d rounds each:\n", rounds);
    report("known user (reference)", known);
    report("unknown user", unknown);

    ::kill(relay.pid, SIGINT);
    ::waitpid(relay.pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return 0;
}
