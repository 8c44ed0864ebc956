#pragma once

// A private X server for tests of the SDL display, driven by real X input (xdotool), as the
// black-box runs drive the program. The server ends with the object; only the processes
// started here are ended, by their pid.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win/Message.h"

extern char** environ;

namespace xvfb {

inline pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

inline bool installed(const char* program)
{
    for (const char* dir : { "/usr/bin", "/usr/local/bin" })
        if (std::filesystem::exists(std::filesystem::path(dir) / program))
            return true;
    return false;
}

// Xvfb picks a free display number itself (-displayfd), so servers of tests running side
// by side never meet.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x900x24", "-nolisten", "tcp" });
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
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

inline void runAndWait(std::vector<std::string> args)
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

} // namespace xvfb
