#include "NginxFront.h"

#include "LoopbackPort.h"

#include <fstream>
#include <pwd.h>
#include <unistd.h>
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

NginxFront::NginxFront(int relayPort, const fs::path& certificate, const fs::path& key, int workers)
{
    start(shippedBlock("pictapost-relay.nginx", certificate, key, { { "http://127.0.0.1:8780", relayPort } }), workers);
}

NginxFront::NginxFront(const std::vector<int>& relayPorts, const fs::path& certificate, const fs::path& key, int workers)
{
    EXPECT_EQ(relayPorts.size(), 3u) << "the shipped configuration names three relays";
    std::vector<std::pair<std::string, int>> upstreams;
    for (size_t i = 0; i < relayPorts.size() && i < 3; ++i)
        upstreams.emplace_back("127.0.0.1:878" + std::to_string(i + 1), relayPorts[i]);
    start(shippedBlock("pictapost-relays.nginx", certificate, key, upstreams), workers);
}

std::unique_ptr<NginxFront> NginxFront::storingInto(const fs::path& root, const fs::path& certificate, const fs::path& key, int workers)
{
    std::unique_ptr<NginxFront> front(new NginxFront);
    std::string block = front->shippedBlock("pictapost-relays.nginx", certificate, key, {});
    const size_t upstream = block.find("upstream pictapost_relays {");
    EXPECT_NE(upstream, std::string::npos) << "the shipped configuration no longer names its upstream";
    if (upstream != std::string::npos)
        block.erase(upstream, block.find("}\n", upstream) + 2 - upstream);
    block = replaced(block, "proxy_pass http://pictapost_relays;", "root " + root.string() + "; dav_methods PUT; create_full_put_path on;");
    front->start(block, workers);
    return front;
}

std::string NginxFront::shippedBlock(const std::string& file, const fs::path& certificate, const fs::path& key,
    const std::vector<std::pair<std::string, int>>& upstreams)
{
    std::string block = textOf(fs::path(PICTAPOST_SOURCE_DIR) / "relay" / "deploy" / file);
    block = replaced(block, "listen [::]:443 ssl;", "");
    block = replaced(block, "server_name relay.example;", "server_name localhost;");
    block = replaced(block, "/etc/letsencrypt/live/relay.example/fullchain.pem", certificate.string());
    block = replaced(block, "/etc/letsencrypt/live/relay.example/privkey.pem", key.string());
    for (const auto& [shipped, port] : upstreams)
        block = replaced(block, shipped, shipped.substr(0, shipped.rfind(':') + 1) + std::to_string(port));
    return block;
}

void NginxFront::start(const std::string& serverBlock, int workers)
{
    for (const char* folder : { "body", "proxy", "fastcgi", "uwsgi", "scgi" })
        fs::create_directories(m_folder.path() / "temp" / folder);
    for (int tries = 0; tries < 3 && m_port == 0; ++tries)
        startOn(freeLoopbackPort(), serverBlock, workers);
}

NginxFront::~NginxFront()
{
    stop();
}

bool NginxFront::startOn(int port, const std::string& serverBlock, int workers)
{
    const fs::path root = m_folder.path();
    std::ostringstream config;
    // In the foreground. One process has no master to outlive the test; with several workers
    // the master stops them when it is stopped, and they run as the test's own user, as the
    // files they write into are the test's.
    config << "daemon off;\n";
    if (workers <= 1)
        config << "master_process off;\nworker_processes 1;\n";
    else if (const passwd* user = ::getpwuid(::geteuid()))
        config << "worker_processes " << workers << ";\nuser " << user->pw_name << ";\n";
    config << "pid " << (root / "nginx.pid").string() << ";\n"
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
