#pragma once

// Bringing up the device's data connection before a request. A Linux machine's network is
// simply there, so the default link is always up; a test installs one that is down.

#include <chrono>

class DataLink {
public:
    virtual ~DataLink() = default;
    // Waits at most `limit`; true once the connection is up.
    virtual bool bringUp(std::chrono::milliseconds limit) = 0;
};

// Process-wide; null restores the default. The object must outlive every request.
void setDataLink(DataLink* link);
DataLink& dataLink();
