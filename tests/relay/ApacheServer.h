#pragma once

// Debian's Apache (/usr/sbin/apache2) as a child of the test: its own folder with its
// configuration, pid file and logs, listening on 127.0.0.1 on a free port, stopped by its pid.
// Run as root it serves as nobody; handOver() gives it the folders it must write.

#include "data/TempFolder.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class ApacheServer {
public:
    struct Setup {
        // Loaded from /usr/lib/apache2/modules/mod_<name>.so; authz_core is always there.
        std::vector<std::string> modules;
        // Lines added to the configuration; "@ROOT@" stands for root().
        std::string config;
        std::string mpm = "event";
    };

    // Starts the server and waits until it takes connections; port() is 0 when it did not
    // (errorLog() tells why).
    explicit ApacheServer(Setup setup);
    ~ApacheServer();
    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The server's folder, for its files and what the configuration names.
    const std::filesystem::path& root() const { return m_folder.path(); }
    std::string errorLog() const;
    // Makes `path` (a folder with all below it, or a file) the server's own, so that it can write there.
    void handOver(const std::filesystem::path& path) const;

    // Stops the server (SIGTERM to its pid, waited for) and starts it again on the same port.
    void stop();
    bool start();

private:
    bool startOn(int port);

    Setup m_setup;
    TempFolder m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};
