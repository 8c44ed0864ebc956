#include "RelayProcess.h"
#include "relay/PostgresDatabase.h"

#include <gtest/gtest.h>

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

} // namespace
