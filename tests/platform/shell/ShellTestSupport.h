#pragma once

// A private runtime folder per test, and children that run a function in another process
// while the test pumps its own messages.

#include "platform/win/Message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Pumps this thread's messages until the child ends; its exit status, or -1 when it
// had to be killed after the watchdog time.
inline int pumpUntilExit(pid_t child, std::chrono::seconds watchdog = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        waitForMessage(std::chrono::milliseconds(10));
        pumpPendingMessages();
    }
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pp-shell-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        ::setenv("PICTAPOST_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("PICTAPOST_RUNTIME_DIR");
        std::filesystem::remove_all(m_dir);
    }

    // Runs `body` in a child process; its answer is the child's exit status.
    static pid_t runInChild(const std::function<int()>& body)
    {
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body());
        return pid;
    }

    std::filesystem::path m_dir;
};
