#include "platform/shell/WindowEndpoint.h"

#include "platform/shell/CopyData.h"
#include "platform/shell/EndpointWire.h"
#include "platform/shell/ProcessPaths.h"
#include "platform/win/WindowSystem.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The courier's only message; it is a private window, so any number will do.
constexpr uint32_t kDeliverCall = WM_USER + 1;
// A peer that connects and then says nothing may not hold the listener up for long.
constexpr timeval kRequestTimeout { 5, 0 };

bool someoneListens(const fs::path& socketPath)
{
    sockaddr_un address;
    auto fd = unixSocketFor(socketPath, address);
    if (!fd)
        return false;
    bool live = ::connect(fd.value(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd.value());
    return live;
}

struct Call {
    EndpointRequest request;
    uintptr_t data;
    std::string bytes;
    LRESULT result = 0;
    bool delivered = false;
    bool done = false; // guarded by EndpointState::lock
};

void deliver(HWND target, Call& call)
{
    call.delivered = isWindow(target);
    if (!call.delivered)
        return;
    if (call.request == EndpointRequest::CopyData) {
        COPYDATASTRUCT record { call.data, uint32_t(call.bytes.size()), call.bytes.data() };
        call.result = sendMessage(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
        return;
    }
    // Raising a window keeps the pop-ups it owns above it.
    if (Window* window = windowFromHandle(target))
        window->raise();
    setActiveWindow(target);
}

} // namespace

struct EndpointState {
    HWND target;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false; // guarded by lock
    std::deque<std::shared_ptr<Call>> calls; // guarded by lock
    // UI thread only: set while the target handles a call, and the courier parked here when
    // the handler destroyed the endpoint.
    bool delivering = false;
    std::unique_ptr<Window> retiredCourier;
};

namespace {

class EndpointCourier : public Window {
public:
    explicit EndpointCourier(std::shared_ptr<EndpointState> shared) : m_shared(std::move(shared)) {}

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kDeliverCall)
            return Window::windowProc(message, wParam, lParam);
        // Locals only from here on: the handler may destroy the endpoint and this courier.
        auto shared = m_shared;
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(shared->lock);
            if (shared->calls.empty())
                return 0;
            call = std::move(shared->calls.front());
            shared->calls.pop_front();
        }
        shared->delivering = true;
        deliver(shared->target, *call);
        shared->delivering = false;
        {
            std::lock_guard lock(shared->lock);
            call->done = true;
        }
        shared->changed.notify_all();
        shared->retiredCourier.reset();
        return 0;
    }

private:
    std::shared_ptr<EndpointState> m_shared;
};

} // namespace

Result<std::unique_ptr<WindowEndpoint>> WindowEndpoint::listenForClass(const WString& className, HWND window)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return Error { folder.error() };
    return listen(classEndpointPath(folder.value(), className), window);
}

Result<std::unique_ptr<WindowEndpoint>> WindowEndpoint::listenForInstance(const fs::path& executable, HWND window)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return Error { folder.error() };
    return listen(instanceEndpointPath(folder.value(), executable), window);
}

Result<std::unique_ptr<WindowEndpoint>> WindowEndpoint::listen(const fs::path& socketPath, HWND window)
{
    if (someoneListens(socketPath))
        return Error { "another window listens on " + socketPath.string() };
    sockaddr_un address;
    auto fd = unixSocketFor(socketPath, address);
    if (!fd)
        return Error { fd.error() };
    // Left behind by a process that ended without cleaning up.
    ::unlink(socketPath.c_str());
    int wake[2] = { -1, -1 };
    bool ready = ::bind(fd.value(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::chmod(socketPath.c_str(), 0600) == 0
        && ::listen(fd.value(), 16) == 0
        && ::pipe2(wake, O_CLOEXEC) == 0;
    if (!ready) {
        Error error { "cannot listen on " + socketPath.string() + ": " + std::strerror(errno) };
        ::close(fd.value());
        return error;
    }
    return std::unique_ptr<WindowEndpoint>(new WindowEndpoint(socketPath, fd.value(), wake, window));
}

WindowEndpoint::WindowEndpoint(fs::path socketPath, int listener, const int wake[2], HWND target)
    : m_socketPath(std::move(socketPath))
    , m_listener(listener)
    , m_wake { wake[0], wake[1] }
    , m_shared(std::make_shared<EndpointState>())
{
    m_shared->target = target;
    m_courier = std::make_unique<EndpointCourier>(m_shared);
    m_courierHandle = m_courier->handle();
    struct stat info {};
    if (::stat(m_socketPath.c_str(), &info) == 0)
        m_socketInode = info.st_ino;
    m_thread = std::thread([this] { serve(); });
}

WindowEndpoint::~WindowEndpoint()
{
    // First, so that nobody finds the window any more. Only our own socket file: a later
    // listener may have replaced it.
    struct stat info {};
    if (::stat(m_socketPath.c_str(), &info) == 0 && info.st_ino == m_socketInode)
        ::unlink(m_socketPath.c_str());
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->stopping = true;
    }
    m_shared->changed.notify_all();
    (void)!::write(m_wake[1], "x", 1); // a full pipe has woken the thread already
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    // Destroyed after the thread, so a notice still queued for it is dropped; when we are
    // inside its call, it goes once that call returns.
    if (m_shared->delivering)
        m_shared->retiredCourier = std::move(m_courier);
}

void WindowEndpoint::serve()
{
    for (;;) {
        pollfd watched[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        int ready = ::poll(watched, 2, -1);
        {
            std::lock_guard lock(m_shared->lock);
            if (m_shared->stopping)
                return;
        }
        if (ready <= 0 || !(watched[0].revents & POLLIN))
            continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void WindowEndpoint::answer(int client)
{
    auto peer = peerCredentials(client);
    if (!peer || peer->uid != ::getuid())
        return;
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &kRequestTimeout, sizeof kRequestTimeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kRequestTimeout, sizeof kRequestTimeout);
    EndpointRequestHeader header {};
    // A peer that only looked for the window closes without a request.
    if (!readFully(client, &header, sizeof header) || header.magic != kEndpointMagic || header.size > kMaxCopyDataBytes)
        return;
    if (header.request != uint32_t(EndpointRequest::CopyData) && header.request != uint32_t(EndpointRequest::Foreground))
        return;
    auto call = std::make_shared<Call>(Call { EndpointRequest(header.request), uintptr_t(header.data), std::string(header.size, '\0') });
    if (!readFully(client, call->bytes.data(), call->bytes.size()))
        return;
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->calls.push_back(call);
    }
    std::unique_lock lock(m_shared->lock);
    if (!postMessage(m_courierHandle, kDeliverCall)) {
        std::erase(m_shared->calls, call);
        return;
    }
    m_shared->changed.wait(lock, [&] { return call->done || m_shared->stopping; });
    if (!call->done)
        return;
    lock.unlock();
    EndpointAnswer reply { call->delivered ? 1u : 0u, 0, int64_t(call->result) };
    (void)writeFully(client, &reply, sizeof reply); // a caller that has gone takes no answer
}
