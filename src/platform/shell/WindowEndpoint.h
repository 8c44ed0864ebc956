#pragma once

// Makes a window reachable from the user's other processes: a Unix socket (mode 0600, in
// the private runtime folder) named after a window class or an executable path, so that
// another process can find the window and send it WM_COPYDATA or bring it forward.
//
// A listener thread accepts connections and refuses peers of other users (SO_PEERCRED).
// It hands each request to a message-only courier window on the thread that created the
// endpoint; there the target gets a real WM_COPYDATA (sender 0, a COPYDATASTRUCT in
// lParam) or is raised and activated, and the answer goes back to the waiting peer. Create
// and destroy the endpoint on the target window's thread.

#include "platform/base/Result.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"

#include <filesystem>
#include <memory>
#include <thread>

class Window;
struct EndpointState;

class WindowEndpoint {
public:
    // A socket already taken by a live listener is an error; a stale one is replaced.
    static Result<std::unique_ptr<WindowEndpoint>> listenForClass(const WString& className, HWND window);
    static Result<std::unique_ptr<WindowEndpoint>> listenForInstance(const std::filesystem::path& executable, HWND window);
    ~WindowEndpoint();

    const std::filesystem::path& socketPath() const { return m_socketPath; }

private:
    WindowEndpoint(std::filesystem::path socketPath, int listener, const int wake[2], HWND target);
    static Result<std::unique_ptr<WindowEndpoint>> listen(const std::filesystem::path& socketPath, HWND window);
    void serve();
    void answer(int client);

    std::filesystem::path m_socketPath;
    int m_listener;
    int m_wake[2]; // a write wakes the listener to stop
    ino_t m_socketInode = 0;
    std::shared_ptr<EndpointState> m_shared; // with the courier, which may outlive this object briefly
    std::unique_ptr<Window> m_courier;
    HWND m_courierHandle;
    std::thread m_thread;
};
