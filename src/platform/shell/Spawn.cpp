/*
 * Starts programs directly from an argument list, without a shell. spawnProgram returns as soon as
 * the child is started and leaves it to the caller to reap; runProgram builds on it and reaps the
 * child itself, within a time limit.
 */
#include "platform/shell/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

Result<pid_t> spawnProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return Error { "no program to start" };
    // posix_spawnp takes pointers to non-const characters. They point into `copies`, which must
    // stay unchanged until the call is done.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error is the return value, not errno. The program is looked up in PATH when its name has
    // no slash.
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        return Error { "cannot start " + arguments[0] + ": " + std::strerror(error) };
    return pid;
}

Result<int> runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    auto pid = spawnProgram(arguments);
    if (!pid)
        return Error { pid.error() };
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child still runs, so the loop polls every 10 ms. An
        // interrupted wait is simply tried again on the next round.
        pid_t done = ::waitpid(pid.value(), &status, WNOHANG);
        if (done == pid.value())
            break;
        if (done < 0 && errno != EINTR)
            return Error { std::string("cannot wait for ") + arguments[0] + ": " + std::strerror(errno) };
        // Tested after the wait, so a child that has already ended counts as finished even past
        // the deadline. A late one is killed and then waited for, so that no zombie stays.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid.value(), SIGKILL);
            ::waitpid(pid.value(), &status, 0);
            return Error { arguments[0] + " did not finish in time" };
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
