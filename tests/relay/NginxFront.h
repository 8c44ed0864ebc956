#pragma once

// Debian's nginx (/usr/sbin/nginx) as a child of the test, in front of a relay on loopback, or
// of three relays sharing a database: the server block of relay/deploy/pictapost-relay.nginx
// (or pictapost-relays.nginx) as shipped, with only its port, host name, certificate and
// upstream ports replaced, in a folder of its own, on 127.0.0.1 on a free port, stopped by its
// pid. One process by default; with more workers, a master that stops them when it stops.

#include "data/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

class NginxFront {
public:
    // Starts nginx and waits until it takes connections; port() is 0 when it did not
    // (errorLog() tells why).
    NginxFront(int relayPort, const std::filesystem::path& certificate, const std::filesystem::path& key, int workers = 1);
    // Balances the three relays of the shipped configuration for many relays.
    NginxFront(const std::vector<int>& relayPorts, const std::filesystem::path& certificate, const std::filesystem::path& key,
        int workers = 1);
    // nginx alone, for comparison: the configuration for many relays with every setting of its
    // own, but each PUT body is stored as a file under `root` instead of being passed on.
    static std::unique_ptr<NginxFront> storingInto(const std::filesystem::path& root, const std::filesystem::path& certificate,
        const std::filesystem::path& key, int workers);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    int port() const { return m_port; }
    // The process that stops its workers, if it has any.
    pid_t pid() const { return m_pid; }
    std::string errorLog() const;

private:
    // The shipped configuration `file` for this test's certificate, with `upstreams` (the
    // shipped address and the relay's port) replaced; started on a free port.
    NginxFront() = default;
    std::string shippedBlock(const std::string& file, const std::filesystem::path& certificate, const std::filesystem::path& key,
        const std::vector<std::pair<std::string, int>>& upstreams);
    void start(const std::string& serverBlock, int workers);
    bool startOn(int port, const std::string& serverBlock, int workers);
    void stop();

    TempFolder m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};
