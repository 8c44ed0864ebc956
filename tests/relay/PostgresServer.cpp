#include "PostgresServer.h"

#include "LoopbackPort.h"

#include "platform/base/Files.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <spawn.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

const fs::path kPrograms = "/usr/lib/postgresql/15/bin";
constexpr const char* kUser = "pictapost";

// Runs a program to its end with its output into `log`; whether it succeeded.
bool runToEnd(const std::vector<std::string>& argv, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// PostgreSQL refuses to run as root: a test run by root starts it as the postgres user that
// Debian's package made, owning the folder; it dies with the test all the same.
std::vector<std::string> asServerUser(std::vector<std::string> argv, const fs::path& folder)
{
    if (::geteuid() != 0)
        return argv;
    if (const passwd* user = ::getpwnam("postgres"))
        (void)::chown(folder.c_str(), user->pw_uid, user->pw_gid);
    std::vector<std::string> wrapped { "/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--pdeathsig=KILL" };
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace

PostgresServer& PostgresServer::shared()
{
    static PostgresServer server(Durability::ThrownAway);
    return server;
}

PostgresServer::PostgresServer(Durability durability)
{
    const fs::path data = m_folder.path() / "cluster";
    const fs::path log = m_folder.path() / "server.log";
    if (!runToEnd(asServerUser({ (kPrograms / "initdb").string(), "-D", data.string(), "-U", kUser, "--auth=trust", "--encoding=UTF8",
                                   "--locale=C", "--no-sync" },
                      m_folder.path()),
            log))
        return;
    for (int tries = 0; tries < 3 && m_port == 0; ++tries) {
        const int port = freeLoopbackPort();
        // A test's cluster need not survive a power cut, only a relay killed in its middle.
        // Three relays of 80 connections each fit.
        const std::string fsync = durability == Durability::Full ? "fsync=on" : "fsync=off";
        m_pid = startLoopbackServer(asServerUser({ (kPrograms / "postgres").string(), "-D", data.string(), "-p", std::to_string(port),
                                                     "-k", m_folder.path().string(), "-c", "listen_addresses=127.0.0.1", "-c", fsync,
                                                     "-c", "max_connections=400", "-c", "logging_collector=on", "-c",
                                                     "log_directory=" + (m_folder.path() / "log").string() },
                                        m_folder.path()),
            port, ProcessGroup::Test);
        if (m_pid > 0)
            m_port = port;
    }
    // The port opens before the server takes sessions.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_port != 0 && PQping(urlOf("postgres").c_str()) != PQPING_OK && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

PostgresServer::~PostgresServer()
{
    if (m_pid > 0)
        stopLoopbackServer(m_pid);
}

std::string PostgresServer::log() const
{
    auto text = readFile(m_folder.path() / "server.log");
    std::string all = text ? text.value() : "";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder.path() / "log", error)) {
        if (auto logged = readFile(entry.path()))
            all += logged.value();
    }
    return all;
}

std::string PostgresServer::urlOf(const std::string& database) const
{
    return "postgresql://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PostgresServer::freshDatabase()
{
    if (m_port == 0) {
        ADD_FAILURE() << "PostgreSQL did not start: " << log();
        return {};
    }
    const std::string name = "relay_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
    PGconn* connection = PQconnectdb(urlOf("postgres").c_str());
    bool made = PQstatus(connection) == CONNECTION_OK;
    if (made) {
        PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
        made = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!made)
        ADD_FAILURE() << "cannot make a database: " << PQerrorMessage(connection);
    PQfinish(connection);
    return made ? urlOf(name) : std::string();
}

const char* nameOf(StoreKind kind)
{
    return kind == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

std::vector<std::string> storeArguments(StoreKind kind)
{
    if (kind == StoreKind::Sqlite)
        return {};
    return { "--database", PostgresServer::shared().freshDatabase() };
}
