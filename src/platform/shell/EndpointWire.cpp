/*
 * Holds what both ends of a window's socket share: the socket's path, whole-buffer reads and
 * writes, the peer's identity and the making of the socket. The two path functions build on
 * runtimeFileName, so a listener and a caller that start from the same folder and key arrive at
 * the same path without talking first.
 */
#include "platform/shell/EndpointWire.h"

#include "platform/shell/ProcessPaths.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path classEndpointPath(const fs::path& folder, const WString& className)
{
    return folder / runtimeFileName("class", className.toUtf8(), ".sock");
}

// Shares its kind and key with the file of SingleInstanceLock; only the extension, ".sock" against
// ".lock", keeps the two apart.
fs::path instanceEndpointPath(const fs::path& folder, const fs::path& executable)
{
    return folder / runtimeFileName("instance", executable.string(), ".sock");
}

// A stream may deliver a record in pieces, so this loops until `size` bytes are in. After false
// the buffer may be partly filled. A size of 0 gives true without touching the socket.
bool readFully(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = ::recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, size_t size)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the process; this way it is an ordinary error.
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

Result<PeerCredentials> peerCredentials(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return Error { std::string("cannot identify the peer: ") + std::strerror(errno) };
    return PeerCredentials { credentials.pid, credentials.uid };
}

// On success the caller owns the descriptor and must close it; `address` is filled in, but nothing
// is connected or bound yet.
Result<int> unixSocketFor(const fs::path& socketPath, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    // The comparison is >= because the terminating zero, copied below, needs a byte of sun_path
    // too.
    if (text.size() >= sizeof address.sun_path)
        return Error { "socket path too long: " + text };
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error { std::string("cannot make a socket: ") + std::strerror(errno) };
    return fd;
}
