#pragma once

// What WindowEndpoint and RemoteWindow say to each other over a window's Unix socket: one
// request per connection, then one answer.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <sys/types.h>

enum class EndpointRequest : uint32_t { CopyData = 1, Foreground = 2 };

struct EndpointRequestHeader {
    uint32_t magic;
    uint32_t request;
    uint64_t data; // dwData of WM_COPYDATA
    uint32_t size; // bytes that follow
    uint32_t reserved;
};

struct EndpointAnswer {
    uint32_t delivered; // 0 when the window was gone
    uint32_t reserved;
    int64_t result;
};

inline constexpr uint32_t kEndpointMagic = 0x50504557;
inline constexpr uint32_t kMaxCopyDataBytes = 1 << 20;

std::filesystem::path classEndpointPath(const std::filesystem::path& folder, const WString& className);
std::filesystem::path instanceEndpointPath(const std::filesystem::path& folder, const std::filesystem::path& executable);

// Both give false on an error or end of stream; a socket timeout ends them as well.
bool readFully(int fd, void* buffer, size_t size);
bool writeFully(int fd, const void* buffer, size_t size);

struct PeerCredentials {
    pid_t pid;
    uid_t uid;
};
Result<PeerCredentials> peerCredentials(int fd);

// A stream socket of its own (close-on-exec), or an error. The address must fit sun_path.
Result<int> unixSocketFor(const std::filesystem::path& socketPath, struct sockaddr_un& address);
