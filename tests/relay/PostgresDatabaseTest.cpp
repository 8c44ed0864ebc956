#include "PostgresServer.h"
#include "RelayProcess.h"
#include "relay/PostgresDatabase.h"

#include <gtest/gtest.h>
#include <set>

namespace {

TEST(PostgresDatabaseTest, AnAddressIsShownWithoutItsPassword)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        { "postgresql://relay:s3cret@db.example:5432/pictapost", "postgresql://relay:***@db.example:5432/pictapost" },
        { "postgresql://relay@db.example/pictapost?password=s3cret&sslmode=require",
            "postgresql://relay@db.example/pictapost?password=***&sslmode=require" },
        { "postgres://relay:a:b@db.example/pictapost?password=s3cret", "postgres://relay:***@db.example/pictapost?password=***" },
        { "postgresql://relay@db.example/pictapost", "postgresql://relay@db.example/pictapost" },
        { "postgresql://db.example:5432/pictapost", "postgresql://db.example:5432/pictapost" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PostgresDatabase::redacted(c.url), c.shown) << c.url;
}

TEST(PostgresDatabaseTest, ARelayThatCannotReachItsDatabaseSaysSoWithoutThePassword)
{
    TempFolder data;
    // Nothing listens on port 1 of loopback.
    RelayProcess relay(data.path(), { "--database", "postgresql://relay:s3cret@127.0.0.1:1/pictapost" });
    EXPECT_EQ(relay.port(), 0);
    const std::string log = relay.log();
    EXPECT_NE(log.find("cannot connect to postgresql://relay:***@127.0.0.1:1/pictapost"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// Making a connection costs the server a process: a burst of statements at once, as many
// uploads arriving together make, must not have its connections closed and made again.
TEST(PostgresDatabaseTest, ConnectionsOfABurstAreLentAgainAfterItInsteadOfBeingMadeAnew)
{
    PostgresServer& server = PostgresServer::shared();
    ASSERT_NE(server.port(), 0) << server.log();
    auto database = PostgresDatabase::connect(server.freshDatabase());
    ASSERT_TRUE(database) << database.error();
    auto burst = [&] {
        std::vector<PostgresDatabase::Session> sessions;
        std::set<std::string> backends;
        for (int i = 0; i < 24; ++i) {
            auto session = (*database)->session();
            EXPECT_TRUE(session) << session.error();
            if (!session)
                break;
            auto backend = session->run("SELECT pg_backend_pid()");
            EXPECT_TRUE(backend) << backend.error();
            if (backend)
                backends.insert(backend->text(0, 0));
            sessions.push_back(std::move(session.value()));
        }
        return backends;
    };
    const std::set<std::string> first = burst();
    EXPECT_EQ(first.size(), 24u) << "every session of a burst is a connection of its own";
    EXPECT_EQ(burst(), first) << "the second burst was served by new connections";
}

} // namespace
