#include "ApacheServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules/";

int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Run as root, the server's workers are nobody's.
const passwd* serverUser()
{
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

} // namespace

ApacheServer::ApacheServer(Setup setup) : m_setup(std::move(setup))
{
    // Apache's workers must reach the folder even when they are not its owner.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(root() / "run");
    fs::create_directories(root() / "htdocs");
    handOver(root() / "run");
    for (int tries = 0; tries < 3 && m_port == 0; ++tries)
        startOn(freePort());
}

ApacheServer::~ApacheServer()
{
    stop();
}

void ApacheServer::handOver(const fs::path& path) const
{
    const passwd* user = serverUser();
    if (!user)
        return;
    auto give = [user](const fs::path& one) { (void)::lchown(one.c_str(), user->pw_uid, user->pw_gid); };
    give(path);
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::recursive_directory_iterator(path))
            give(entry.path());
    }
}

bool ApacheServer::startOn(int port)
{
    std::ostringstream config;
    config << "ServerRoot \"" << root().string() << "\"\n"
           << "ServerName 127.0.0.1\n"
           << "Listen 127.0.0.1:" << port << "\n"
           << "PidFile \"" << (root() / "apache.pid").string() << "\"\n"
           << "ErrorLog \"" << (root() / "error.log").string() << "\"\n"
           << "LogLevel warn\n"
           << "DefaultRuntimeDir \"" << (root() / "run").string() << "\"\n"
           << "Mutex file:" << (root() / "run").string() << " default\n"
           << "DocumentRoot \"" << (root() / "htdocs").string() << "\"\n"
           << "LoadModule mpm_" << m_setup.mpm << "_module " << kModules << "mod_mpm_" << m_setup.mpm << ".so\n"
           << "LoadModule authz_core_module " << kModules << "mod_authz_core.so\n";
    if (const passwd* user = serverUser())
        config << "User " << user->pw_name << "\nGroup #" << user->pw_gid << "\n";
    for (const std::string& module : m_setup.modules) {
        if (module != "authz_core")
            config << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
    }
    config << replaced(m_setup.config, "@ROOT@", root().string()) << "\n";
    const fs::path configFile = root() / "apache.conf";
    std::ofstream(configFile) << config.str();

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that crashes must not leave its server running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // Apache ends its whole process group when it stops (prefork does): a group of its own,
        // so that the test is not ended with it.
        ::setpgid(0, 0);
        ::execl(kProgram, kProgram, "-f", configFile.c_str(), "-D", "FOREGROUND", static_cast<char*>(nullptr));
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
        if (accepts(port)) {
            m_port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void ApacheServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "apache2 (pid " << m_pid << ") did not stop; it is killed now";
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

bool ApacheServer::start()
{
    return m_pid <= 0 && m_port != 0 && startOn(m_port);
}

std::string ApacheServer::errorLog() const
{
    std::ifstream file(root() / "error.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
