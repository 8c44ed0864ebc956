/*
 * Runs the relay program's account command as a child process, with the password on its standard
 * input, and judges it by its exit code. A relay is then started on the same data folder, and a
 * login over HTTP shows whether the account took effect. The command and the relay meet only in
 * that folder, and the tests run them one after the other.
 */
#include "RelayProcess.h"

#include "platform/base/Files.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed on so that the child gets the test's
// own environment.
extern char** environ;

namespace {

// Runs pictapost-relay with `arguments`, `input` on its standard input; gives its exit code.
int runRelay(std::vector<std::string> arguments, const std::string& input)
{
    // The program comes first, as argv[0]. The pointers taken next lead into these strings, so the
    // vector must not change from here until the child has been started.
    arguments.insert(arguments.begin(), PICTAPOST_RELAY_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int in[2];
    // Both ends close when the child starts the program; the copy made by dup2 does not carry the
    // flag and stays open. If the child kept the write end, it would wait for an end of input that
    // cannot come.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    // A relay that refuses its arguments exits before reading its input: the write below must
    // then fail with EPIPE instead of ending the test. The child keeps the default action.
    ::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // An ignored signal stays ignored in a new program, so the default has to be asked for. The
    // set counts only together with the flag below.
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        // The same value as for a child ended by a signal. It differs from 0, 1 and 2, the codes
        // the tests expect.
        return -1;
    }
    // EPIPE can arise because the parent has closed its own read end above. A failed write is
    // passed over, since the exit code carries the verdict, and the close that follows gives the
    // child its end of input.
    [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string loginStatus(int port, const std::string& user, const std::string& password)
{
    HandsetClient phone(port, "+15550400");
    auto answer = phone.postForm("/ppst/v1/auth/login", { { "site", "reelbox" }, { "userId", user }, { "password", password } });
    return answer ? envelopeOf(answer->body).status : "(no answer)";
}

TEST(AccountCommandTest, AddsAnAccountWithThePasswordFromStandardInput)
{
    TempFolder data;
    const std::string password = "correct horse battery";
    ASSERT_EQ(runRelay({ "--data", data.path().string(), "account", "add", "reelbox", "alice" }, password + "\n"), 0);
    // Only a hash is stored.
    std::string database = readFile(data.path() / "relay.sqlite").value();
    EXPECT_EQ(database.find(password), std::string::npos);
    // The usual opening of an encoded Argon2id hash.
    EXPECT_NE(database.find("$argon2id$"), std::string::npos);

    {
        // The block ends this relay before the account is changed, so the later checks run against
        // a newly started one.
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        EXPECT_EQ(loginStatus(relay.port(), "alice", password), "ok");
        // The beginning of the real password, so a comparison that stopped early would show.
        EXPECT_EQ(loginStatus(relay.port(), "alice", "correct horse"), "failure");
        EXPECT_EQ(loginStatus(relay.port(), "demo", "reelbox-demo"), "ok") << "the demo accounts are there too";
    }

    // Adding again gives the account a new password.
    ASSERT_EQ(runRelay({ "--data", data.path().string(), "account", "add", "reelbox", "alice" }, "second\r\n"), 0);
    RelayProcess relay(data.path());
    ASSERT_NE(relay.port(), 0) << relay.log();
    // The input ended in CR LF, and neither character may have become part of the password.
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
    // Exit code 1 is for a well-formed command that cannot be carried out: unknown site or empty
    // password. Code 2 is for wrong usage: a missing user name or an unknown verb.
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
    // A refused command must leave no account behind, so the user and password of the last case do
    // not log in.
    EXPECT_EQ(loginStatus(relay.port(), "bob", "pw"), "failure");
}

} // namespace
