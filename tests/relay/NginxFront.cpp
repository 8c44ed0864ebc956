#include "NginxFront.h"

#include "LoopbackPort.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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
    start("pictapost-relay.nginx", certificate, key, { { "http://127.0.0.1:8780", relayPort } });
}

NginxFront::NginxFront(const std::vector<int>& relayPorts, const fs::path& certificate, const fs::path& key)
{
    EXPECT_EQ(relayPorts.size(), 3u) << "the shipped configuration names three relays";
    std::vector<std::pair<std::string, int>> upstreams;
    for (size_t i = 0; i < relayPorts.size() && i < 3; ++i)
        upstreams.emplace_back("127.0.0.1:878" + std::to_string(i + 1), relayPorts[i]);
    start("pictapost-relays.nginx", certificate, key, upstreams);
}

void NginxFront::start(const std::string& file, const fs::path& certificate, const fs::path& key,
    const std::vector<std::pair<std::string, int>>& upstreams)
{
    std::string block = textOf(fs::path(PICTAPOST_SOURCE_DIR) / "relay" / "deploy" / file);
    block = replaced(block, "listen [::]:443 ssl;", "");
    block = replaced(block, "server_name relay.example;", "server_name localhost;");
    block = replaced(block, "/etc/letsencrypt/live/relay.example/fullchain.pem", certificate.string());
    block = replaced(block, "/etc/letsencrypt/live/relay.example/privkey.pem", key.string());
    for (const auto& [shipped, port] : upstreams)
        block = replaced(block, shipped, shipped.substr(0, shipped.rfind(':') + 1) + std::to_string(port));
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
           << "events { worker_connections 1024; }\n"
           << "http {\n    access_log off;\n";
    for (const char* folder : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" }) {
        std::string name = std::string(folder) == "client_body" ? "body" : folder;
        config << "    " << folder << "_temp_path " << (root / "temp" / name).string() << ";\n";
    }
    config << replaced(serverBlock, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;") << "}\n";
    const fs::path configFile = root / "nginx.conf";
    std::ofstream(configFile) << config.str();

    m_pid = startLoopbackServer({ kProgram, "-p", root.string(), "-c", configFile.string(), "-e", (root / "error.log").string() }, port,
        ProcessGroup::Test);
    if (m_pid < 0)
        return false;
    m_port = port;
    return true;
}

void NginxFront::stop()
{
    if (m_pid <= 0)
        return;
    stopLoopbackServer(m_pid);
    m_pid = -1;
}

std::string NginxFront::errorLog() const
{
    return textOf(m_folder.path() / "error.log");
}
