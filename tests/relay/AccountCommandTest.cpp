/*
 * Tests the relay's "account add" command by running the real program and then logging in over
 * HTTP. Command and server share only the data folder: runRelay changes the accounts there and
 * returns the exit code, and a RelayProcess started on the same folder shows whether a login now
 * works. The password goes in through standard input, not the arguments.
 */
#include "RelayProcess.h"

#include "platform/base/Files.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Logs in to the site "reelbox" with a new client for each call and returns the status from the
// answer's envelope.
std::string loginStatus(int port, const std::string& user, const std::string& password)
{
    HandsetClient phone(port, "+15550400");
    return envelopeStatus(phone.postForm("/ppst/v1/auth/login", { { "site", "reelbox" }, { "userId", user }, { "password", password } }));
}

TEST(AccountCommandTest, AddsAnAccountWithThePasswordFromStandardInput)
{
    TempFolder data;
    const std::string password = "correct horse battery";
    ASSERT_EQ(runRelay({ "--data", data.path().string(), "account", "add", "reelbox", "alice" }, password + "\n"), 0);
    // Only a hash is stored.
    std::string database = readFile(data.path() / "relay.sqlite").value();
    // The search runs over the raw bytes of the database file, so it would find the password in
    // any table or column.
    EXPECT_EQ(database.find(password), std::string::npos);
    EXPECT_NE(database.find("$argon2id$"), std::string::npos);

    {
        // The inner block ends this relay before the account is changed, and a second one is
        // started afterwards.
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        EXPECT_EQ(loginStatus(relay.port(), "alice", password), "ok");
        // The beginning of the right password must not be enough.
        EXPECT_EQ(loginStatus(relay.port(), "alice", "correct horse"), "failure");
        EXPECT_EQ(loginStatus(relay.port(), "demo", "reelbox-demo"), "ok") << "the demo accounts are there too";
    }

    // Adding again gives the account a new password.
    ASSERT_EQ(runRelay({ "--data", data.path().string(), "account", "add", "reelbox", "alice" }, "second\r\n"), 0);
    // The new password was sent with "\r\n" and the first one with "\n". Both logins work without
    // the line end, so either form is cut off.
    RelayProcess relay(data.path());
    ASSERT_NE(relay.port(), 0) << relay.log();
    EXPECT_EQ(loginStatus(relay.port(), "alice", "second"), "ok");
    EXPECT_EQ(loginStatus(relay.port(), "alice", password), "failure");
}

TEST(AccountCommandTest, RefusesUnknownSitesEmptyPasswordsAndBadUsage)
{
    TempFolder data;
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
    };
    // Exit code 1 is for a well-formed command that is refused, here for an unknown site or an
    // empty password. Code 2 is for wrong usage: a missing user or an unknown action.
    const Case cases[] = {
        { { "--data", data.path().string(), "account", "add", "nosuchsite", "bob" }, "pw\n", 1 },
        { { "--data", data.path().string(), "account", "add", "reelbox", "bob" }, "\n", 1 },
        { { "--data", data.path().string(), "account", "add", "reelbox" }, "pw\n", 2 },
        { { "--data", data.path().string(), "account", "remove", "reelbox", "bob" }, "pw\n", 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runRelay(c.arguments, c.input), c.exitCode) << c.arguments[3] << " " << c.arguments[4];
    RelayProcess relay(data.path());
    ASSERT_NE(relay.port(), 0) << relay.log();
    // None of the refused commands may have left an account behind.
    EXPECT_EQ(loginStatus(relay.port(), "bob", "pw"), "failure");
}

} // namespace
