#include "NginxFront.h"

#include "LoopbackPort.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "/usr/sbin/nginx";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the shipped nginx configuration no longer holds \"" << from << "\"";
    for (; at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string textOf(const fs::path& path)
{
    auto text = readFile(path);
    return text ? text.value() : std::string();
}

} // namespace

NginxFront::NginxFront(int relayPort, const fs::path& certificate, const fs::path& key)
{
    std::string block = textOf(fs::path(PICTAPOST_SOURCE_DIR) / "relay" / "deploy" / "pictapost-relay.nginx");
    block = replaced(block, "listen [::]:443 ssl;", "");
    block = replaced(block, "server_name relay.example;", "server_name localhost;");
    block = replaced(block, "/etc/letsencrypt/live/relay.example/fullchain.pem", certificate.string());
    block = replaced(block, "/etc/letsencrypt/live/relay.example/privkey.pem", key.string());
    block = replaced(block, "http://127.0.0.1:8780", "http://127.0.0.1:" + std::to_string(relayPort));
    for (const char* folder : { "body", "proxy", "fastcgi", "uwsgi", "scgi" })
        fs::create_directories(m_folder.path() / "temp" / folder);
    for (int tries = 0; tries < 3 && m_port == 0; ++tries)
        startOn(freeLoopbackPort(), block);
}

NginxFront::~NginxFront()
{
    stop();
}

bool NginxFront::startOn(int port, const std::string& serverBlock)
{
    const fs::path root = m_folder.path();
    std::ostringstream config;
    // One process that stays in the foreground: no master to outlive the test, no user switch.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << (root / "nginx.pid").string() << ";\n"
           << "error_log " << (root / "error.log").string() << " warn;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n    access_log off;\n";
    for (const char* folder : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" }) {
        std::string name = std::string(folder) == "client_body" ? "body" : folder;
        config << "    " << folder << "_temp_path " << (root / "temp" / name).string() << ";\n";
    }
    config << replaced(serverBlock, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;") << "}\n";
    const fs::path configFile = root / "nginx.conf";
    std::ofstream(configFile) << config.str();

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that crashes must not leave its server running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::execl(kProgram, kProgram, "-p", root.c_str(), "-c", configFile.c_str(), "-e", (root / "error.log").c_str(),
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (acceptsOnLoopback(port)) {
            m_port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void NginxFront::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string NginxFront::errorLog() const
{
    return textOf(m_folder.path() / "error.log");
}
