#pragma once

// A window of another process of this user, reached through the socket that its
// WindowEndpoint listens on. Finding connects and checks that the listener runs as this
// user and is not this process; every call then connects again.

#include "platform/base/Result.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

class RemoteWindow {
public:
    // A window registered under `className` (the handset's FindWindow by class).
    static std::optional<RemoteWindow> findByClass(const WString& className);
    // The top-level window of a running instance of `executable`.
    static std::optional<RemoteWindow> findByExecutable(const std::filesystem::path& executable);

    pid_t process() const { return m_pid; }

    // WM_COPYDATA with sender 0 and a record of `data` and `bytes`, handled by the window on
    // its own thread; gives the window's answer once it has handled it. An error when the
    // window is gone or does not answer within `timeout`.
    Result<LRESULT> sendCopyData(uintptr_t data, std::string_view bytes,
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Brings the window and the windows it owns to the foreground.
    Status bringToForeground(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    RemoteWindow(std::filesystem::path socket, pid_t pid) : m_socket(std::move(socket)), m_pid(pid) {}
    static std::optional<RemoteWindow> find(const std::filesystem::path& socket);
    Result<LRESULT> call(uint32_t request, uintptr_t data, std::string_view bytes, std::chrono::milliseconds timeout);

    std::filesystem::path m_socket;
    pid_t m_pid;
};
