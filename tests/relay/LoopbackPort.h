#pragma once

// Servers the tests start on 127.0.0.1: a free port, whether it takes connections, and the
// server as a child of the test, started and stopped by its pid.

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A port the system has just handed out and taken back; 0 when none was given.
inline int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Whether something takes connections on `port`.
inline bool acceptsOnLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Whether the server child leads a process group of its own: one that ends its whole group
// when it stops (Apache's prefork does) must not take the test with it.
enum class ProcessGroup { Test, Own };

// Starts `argv` (a full program path first) as a child that dies with the test, and waits up
// to 20 s until it takes connections on `port`. Its pid, or -1 when it ended or never listened
// (then it is stopped).
inline pid_t startLoopbackServer(const std::vector<std::string>& argv, int port, ProcessGroup group);

// Stops the child: SIGTERM, waited for up to 30 s, then SIGKILL. False when it had to be killed.
inline bool stopLoopbackServer(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline pid_t startLoopbackServer(const std::vector<std::string>& argv, int port, ProcessGroup group)
{
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes must not leave its server running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (group == ProcessGroup::Own)
            ::setpgid(0, 0);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        if (acceptsOnLoopback(port))
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stopLoopbackServer(pid);
    return -1;
}
