#pragma once

// Debian's PostgreSQL 15 as a child of the test: a cluster made by initdb in a temporary
// folder, its server on 127.0.0.1 on a free port with its socket in that folder, stopped by
// its pid when the test program ends. One server per test program; each test takes a fresh
// database of its own on it.

#include "data/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

class PostgresServer {
public:
    // Whether the cluster writes through to the disk: a test's cluster is thrown away after
    // the run, a benchmark's must cost what a real one costs.
    enum class Durability { ThrownAway, Full };

    // The program's server for tests, started on first use; port() is 0 when it could not
    // start (log() tells why).
    static PostgresServer& shared();
    explicit PostgresServer(Durability durability);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return m_port; }
    // The server's main process; its children serve the connections.
    pid_t pid() const { return m_pid; }
    std::string log() const;
    // Makes a new, empty database; its postgresql:// address, "" when it could not be made.
    std::string freshDatabase();
    // The address of a database of this server.
    std::string urlOf(const std::string& database) const;

private:

    TempFolder m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_databases = 0;
};

// The relay's two kinds of store, for tests that run against both.
enum class StoreKind { Sqlite, Postgres };
const char* nameOf(StoreKind kind);
inline void PrintTo(StoreKind kind, std::ostream* out)
{
    *out << nameOf(kind);
}
// Names the instances of a suite run over both kinds: .../Sqlite and .../Postgres.
inline std::string storeNameOf(const ::testing::TestParamInfo<StoreKind>& info)
{
    return nameOf(info.param);
}
inline const auto kBothStores = ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres);
// The relay's arguments for a store of that kind: none for its own SQLite file, --database
// with a fresh database for PostgreSQL.
std::vector<std::string> storeArguments(StoreKind kind);
