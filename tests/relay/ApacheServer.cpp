/*
 * Runs a private Apache on a loopback port for tests. The constructor prepares the folder and
 * tries ports until a server starts; startOn writes the configuration and launches the process,
 * and stop and start let a test interrupt the server and bring it back on the same port. The
 * process id tells whether a server is running, and the port is kept across a stop.
 */
#include "ApacheServer.h"

#include "LoopbackPort.h"

#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules/";

// Replaces each occurrence of a text. The search goes on behind the inserted text, so a
// replacement that contains the searched text is not replaced again. The searched text must not be
// empty, as that would match everywhere.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Run as root, the server's workers are nobody's.
const passwd* serverUser()
{
    // The entry lies in storage owned by the C library, which a later lookup may overwrite, so
    // callers use it at once. It is null when not running as root or when there is no such user.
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
    // Another process can take a free port before Apache listens on it, so a failed start is tried
    // again with a new one. After three failures the port stays 0.
    for (int tries = 0; tries < 3 && m_port == 0; ++tries)
        startOn(freeLoopbackPort());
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
    // The call changes a symbolic link itself, not the file it points to, so nothing outside the
    // folder changes owner through a link.
    auto give = [user](const fs::path& one) { (void)::lchown(one.c_str(), user->pw_uid, user->pw_gid); }; // a file it cannot take shows as the server's refusal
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
    // Apache started as root needs a user for its workers. Started by anyone else, it keeps that
    // user and the lines are left out.
    if (const passwd* user = serverUser())
        config << "User " << user->pw_name << "\nGroup #" << user->pw_gid << "\n";
    for (const std::string& module : m_setup.modules) {
        // This module is already loaded above for every setup, so a second line for it is skipped.
        if (module != "authz_core")
            config << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
    }
    // The setup's own lines come last, since Apache knows a module's directives only after its
    // LoadModule line. With the root /tmp/a, "@ROOT@/htdocs" becomes "/tmp/a/htdocs".
    config << replaced(m_setup.config, "@ROOT@", root().string()) << "\n";
    const fs::path configFile = root() / "apache.conf";
    // The temporary stream closes the file here, so it is complete before Apache reads it.
    std::ofstream(configFile) << config.str();

    // FOREGROUND keeps Apache from detaching, so the process id stays that of the server. Its own
    // process group sets it and its workers apart from the test.
    m_pid = startLoopbackServer({ kProgram, "-f", configFile.string(), "-D", "FOREGROUND" }, port, ProcessGroup::Own);
    if (m_pid < 0)
        return false;
    // Set only after a successful start, as the constructor's loop takes a port other than 0 as
    // its sign to end.
    m_port = port;
    return true;
}

void ApacheServer::stop()
{
    if (m_pid <= 0)
        return;
    if (!stopLoopbackServer(m_pid))
        ADD_FAILURE() << "apache2 (pid " << m_pid << ") did not stop; it was killed";
    // Marks the server as stopped, so another stop, such as the destructor's, does nothing and
    // start may run again.
    m_pid = -1;
}

bool ApacheServer::start()
{
    // Does nothing and returns false while a server runs or if none ever started. The old port is
    // used again, so addresses handed out before stay right.
    return m_pid <= 0 && m_port != 0 && startOn(m_port);
}

std::string ApacheServer::errorLog() const
{
    std::ifstream file(root() / "error.log");
    std::ostringstream text;
    // A log that cannot be opened gives an empty text, not an error.
    text << file.rdbuf();
    return text.str();
}
