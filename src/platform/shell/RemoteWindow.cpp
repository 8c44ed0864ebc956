/*
 * Finds a window of another process by its socket and sends it requests. Both finders work out a
 * socket path and probe it with Connection::open, which also checks who listens; the object then
 * keeps just the path and the process id. Each request goes through call, which opens a fresh
 * connection, compares the process id with the one found, sends a header and the bytes, and waits
 * for one answer.
 */
#include "platform/shell/RemoteWindow.h"

#include "platform/shell/EndpointWire.h"
#include "platform/shell/ProcessPaths.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A connection to a listener of this user in another process.
class Connection {
public:
    // Takes ownership of the descriptor, which the destructor closes.
    explicit Connection(int fd) : m_fd(fd) {}
    // The source is left with -1, so the descriptor is closed once, by the last holder.
    Connection(Connection&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_pid(other.m_pid) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    static Result<Connection> open(const fs::path& socketPath)
    {
        sockaddr_un address;
        auto fd = unixSocketFor(socketPath, address);
        if (!fd)
            return Error { fd.error() };
        // Wrapped before the connect, so that each early return below closes the socket.
        Connection connection(fd.value());
        if (::connect(fd.value(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return Error { std::string("no window listens: ") + std::strerror(errno) };
        auto peer = peerCredentials(fd.value());
        if (!peer)
            return Error { peer.error() };
        // The checks come before anything is sent: a caller gets a connection only to a process of
        // the same user.
        if (peer->uid != ::getuid())
            return Error { "the listener belongs to another user" };
        // A process that listens on this path itself thus finds no window, rather than its own.
        if (peer->pid == ::getpid())
            return Error { "the listener is this process" };
        connection.m_pid = peer->pid;
        return connection;
    }

    int fd() const { return m_fd; }
    pid_t pid() const { return m_pid; }

private:
    int m_fd;
    pid_t m_pid = 0;
};

} // namespace

std::optional<RemoteWindow> RemoteWindow::findByClass(const WString& className)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return std::nullopt;
    return find(classEndpointPath(folder.value(), className));
}

std::optional<RemoteWindow> RemoteWindow::findByExecutable(const fs::path& executable)
{
    auto folder = privateRuntimeFolder();
    if (!folder)
        return std::nullopt;
    return find(instanceEndpointPath(folder.value(), executable));
}

std::optional<RemoteWindow> RemoteWindow::find(const fs::path& socket)
{
    auto probe = Connection::open(socket);
    if (!probe)
        return std::nullopt;
    // The probe sends no request and is closed on return; a later call can therefore still fail
    // when the window has gone in the meantime.
    return RemoteWindow(socket, probe->pid());
}

Result<LRESULT> RemoteWindow::sendCopyData(uintptr_t data, std::string_view bytes, std::chrono::milliseconds timeout)
{
    return call(uint32_t(EndpointRequest::CopyData), data, bytes, timeout);
}

Status RemoteWindow::bringToForeground(std::chrono::milliseconds timeout)
{
    // Carries no data, and the window's result value is dropped; only whether the request was
    // delivered and answered counts.
    auto answer = call(uint32_t(EndpointRequest::Foreground), 0, {}, timeout);
    if (!answer)
        return Error { answer.error() };
    return {};
}

Result<LRESULT> RemoteWindow::call(uint32_t request, uintptr_t data, std::string_view bytes, std::chrono::milliseconds timeout)
{
    // Exactly 1 << 20 (1048576) bytes still pass. The limit also ensures that the size fits the
    // header's 32-bit field.
    if (bytes.size() > kMaxCopyDataBytes)
        return Error { "too much data for one message" };
    auto opened = Connection::open(m_socket);
    if (!opened)
        return Error { opened.error() };
    Connection& connection = opened.value();
    // Another process may have taken over the same socket path since the find; the message is
    // meant for the one found then.
    if (connection.pid() != m_pid)
        return Error { "the window's process has changed" };
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. When a limit
    // runs out, readFully or writeFully gives false. To the kernel a limit of zero means none.
    timeval limit { time_t(timeout.count() / 1000), suseconds_t(timeout.count() % 1000 * 1000) };
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Sent as it lies in memory, which works because both ends run on one machine and must share
    // this struct's layout. With no bytes to send, the second write succeeds at once.
    EndpointRequestHeader header { kEndpointMagic, request, data, uint32_t(bytes.size()), 0 };
    if (!writeFully(connection.fd(), &header, sizeof header) || !writeFully(connection.fd(), bytes.data(), bytes.size()))
        return Error { "cannot reach the window" };
    EndpointAnswer answer {};
    if (!readFully(connection.fd(), &answer, sizeof answer))
        return Error { "the window did not answer" };
    // An answer came, but its result means nothing here because the window was not there to handle
    // the request.
    if (!answer.delivered)
        return Error { "the window is gone" };
    return LRESULT(answer.result);
}
