/*
 * Tests how CUploadApp starts: its constructor hands the command line to a waiting login window,
 * and initInstance() then either brings a running instance forward and returns false, or sets up
 * folders, relay host and document type and returns true. The first tests play the other side in
 * this process, with a lock, a recording window and an endpoint, and fork a child where a second
 * process is needed. The last group runs a real helper program and reads its output line by line.
 * Whoever owns a receiving window must keep pumping messages while the other process runs.
 * Settings are shared by the whole binary, while data folders and executable paths are separate
 * for each test.
 */
#include "shell/UploadApp.h"

#include "data/SettingsStore.h"
#include "protocol/LoginHandOver.h"
#include "platform/shell/ShellTestSupport.h"
#include "platform/base/Files.h"
#include "platform/shell/CopyData.h"
#include "platform/shell/SingleInstanceLock.h"
#include "platform/shell/WindowEndpoint.h"
#include "platform/win/WindowSystem.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; Instance copies the variables from it for the
// helper.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Settings and the registry are process-wide, so the whole binary shares one private
// configuration and runtime folder; each test gets its own data folders below it.
struct PrivateEnvironment {
    PrivateEnvironment()
    {
        // mkdtemp writes the final name into this array, so it has to be writable and not a string
        // literal.
        char pattern[] = "/tmp/pp-app-XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("PICTAPOST_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("PICTAPOST_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("PICTAPOST_KEYRING", "off", 1);
    }
    ~PrivateEnvironment() { fs::remove_all(root); }
    fs::path root;
};
// Built before main runs, so the variables are set before a test opens the settings. Its
// destructor deletes the shared folder, which is why forked children must leave through _exit or
// be killed: a normal exit would delete it under the parent.
PrivateEnvironment environment;

// Stands in for the login window or the main window of a running instance and keeps what reaches
// it.
class Recorder : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COPYDATA) {
            const auto& record = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // Copies by the stated byte count, terminator included, because the sender's data is
            // only valid while this message is being handled.
            copies.emplace_back(static_cast<const char*>(record.lpData), record.cbData);
            return 1;
        }
        // Counts activations only, not deactivations, and still passes the message on so that the
        // window behaves as usual.
        if (message == WM_ACTIVATE && wParam == WA_ACTIVE)
            ++activations;
        return Window::windowProc(message, wParam, lParam);
    }
    std::vector<std::string> copies;
    int activations = 0;
};

std::string utf16Bytes(const WString& text)
{
    // Two bytes for each UTF-16 unit plus the terminating zero: an empty text gives 2 bytes, a
    // text of two letters gives 6.
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.length() + 1) * 2);
}

} // namespace

class UploadAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name makes both the data folder and the executable path unique. Locks and
        // endpoints are looked up by executable, so one test's instance is not found by another.
        m_dir = environment.root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::setenv("PICTAPOST_DATA_DIR", (m_dir / "deep" / "data" / "Pictapost").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir / "xdg").c_str(), 1);
        // A program of the build tree: the one that registers its document type itself.
        m_executable = fs::path(PICTAPOST_BINARY_DIR) / "apps" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Must stay the same path as PICTAPOST_DATA_DIR in SetUp; the parents "deep" and "data" are
    // missing on purpose, so start-up has to create them.
    fs::path dataFolder() const { return m_dir / "deep" / "data" / "Pictapost"; }

    fs::path m_dir;
    fs::path m_executable;
};

TEST_F(UploadAppTest, StartUpMakesTheFoldersAndRewritesHostAndRegistration)
{
    // A different host is stored first, so the check below can only pass if start-up overwrites
    // it.
    ASSERT_TRUE(SettingsStore().writeText(u"", kServerUrl, u"changed.by.hand"));
    {
        // The inner braces end this application before the second start below.
        CUploadApp app(u"", m_executable, u"relay.test:8780");
        EXPECT_TRUE(app.initInstance());
        EXPECT_EQ(app.exitInstance(), 0);
    }
    for (const char* folder : { "icons", "Upload", "reservation" })
        EXPECT_TRUE(fs::is_directory(dataFolder() / folder)) << folder << " and its parents must be created";
    EXPECT_EQ(SettingsStore().readText(u"", kServerUrl, u""), u"relay.test:8780");
    std::string entry = readFile(m_dir / "xdg" / "applications" / "org.pictapost.Pictapost.desktop").value();
    EXPECT_NE(entry.find("Exec=" + m_executable.string() + " %f"), std::string::npos) << entry;
    EXPECT_NE(readFile(m_dir / "xdg" / "mime" / "packages" / "application-pictapost.xml").value().find("*.ppst"),
        std::string::npos);

    // A second start with everything in place changes nothing and goes on.
    ASSERT_TRUE(writeFileAtomically(dataFolder() / "icons" / "site.png", "icon").ok());
    // The icon written just before is the marker: a start that emptied or rebuilt the folder would
    // lose it.
    CUploadApp again(u"", m_executable, u"relay.test:8780");
    EXPECT_TRUE(again.initInstance());
    EXPECT_EQ(readFile(dataFolder() / "icons" / "site.png").value(), "icon");
}

TEST_F(UploadAppTest, InstalledProgramLeavesTheRegistrationToItsPackage)
{
    // Only the executable's path differs from the first start above, so the path alone decides
    // whether the document type is registered.
    CUploadApp app(u"", "/usr/bin/pictapost", u"relay.test:8780");
    EXPECT_TRUE(app.initInstance());
    EXPECT_EQ(app.exitInstance(), 0);
    EXPECT_EQ(SettingsStore().readText(u"", kServerUrl, u""), u"relay.test:8780") << "the relay host is still written";
    EXPECT_FALSE(fs::exists(m_dir / "xdg" / "applications")) << "the package's desktop entry must not be shadowed";
    EXPECT_FALSE(fs::exists(m_dir / "xdg" / "mime")) << "the package's MIME type must not be shadowed";
}

// The registry refuses the write of the relay host (as a full disk would): the run still
// sends its requests to the built-in host, never to the one left in the settings.
TEST_F(UploadAppTest, RelayHostThatCannotBeStoredIsStillTheOneThisRunUses)
{
    ASSERT_TRUE(SettingsStore().writeText(u"", kServerUrl, u"changed.by.hand"));
    sqlite3* db = nullptr;
    // A second connection to the registry file. The trigger becomes part of the database itself,
    // so it also stops writes made through the settings' own connection.
    ASSERT_EQ(sqlite3_open((environment.root / "config" / "registry.sqlite").c_str(), &db), SQLITE_OK);
    auto execute = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    ASSERT_TRUE(execute("CREATE TRIGGER refuse_host BEFORE INSERT ON key_values WHEN NEW.name = 'server_url'"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    {
        CUploadApp app(u"", m_executable, u"relay.test:8780");
        EXPECT_TRUE(app.initInstance());
        // The two checks belong together: the registry keeps the old host while the running
        // application answers with the built-in one.
        EXPECT_EQ(SettingsStore().readText(u"", kServerUrl, u""), u"changed.by.hand") << "the write was refused";
        EXPECT_EQ(app.settings().relayHost(), u"relay.test:8780");
        EXPECT_EQ(app.exitInstance(), 0);
    }
    // The registry outlives this test, so a trigger left behind would refuse the host in later
    // tests too.
    EXPECT_TRUE(execute("DROP TRIGGER refuse_host"));
    sqlite3_close(db);
}

TEST_F(UploadAppTest, CommandLineIsHandedToTheWaitingLoginWindowWithItsTerminator)
{
    Recorder waitLogin;
    auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, waitLogin.handle());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    // An empty line, one with a space, and one with characters outside ASCII. The last has 14
    // UTF-16 units, as the emoji takes two, so 15 * 2 = 30 bytes arrive.
    const WString lines[] = { u"", u"/home/u/Downloads/login result.ppst", u"/tmp/\u00e4\u20ac\U0001F600.ppst" };
    for (const WString& line : lines) {
        pid_t child = ::fork();
        if (child == 0) {
            // Building the object is enough to hand the line over; initInstance() is not called
            // here.
            CUploadApp app(line, m_executable, u"relay.test");
            ::_exit(0);
        }
        // The window belongs to the parent, which has to pump messages until the child ends for
        // the copy to arrive. Waiting for each child in turn also keeps the copies in the order of
        // the lines.
        EXPECT_EQ(pumpUntilExit(child), 0);
    }
    ASSERT_EQ(waitLogin.copies.size(), std::size(lines));
    EXPECT_EQ(waitLogin.copies[0].size(), 2u) << "an empty command line still sends its terminating zero";
    for (size_t i = 0; i < std::size(lines); ++i)
        EXPECT_EQ(waitLogin.copies[i], utf16Bytes(lines[i])) << lines[i].toUtf8();
}

TEST_F(UploadAppTest, SecondStartBringsTheRunningInstanceForwardAndEndsAtOnce)
{
    // This process plays the running instance: it holds the lock, and its frame listens under the
    // same executable path.
    auto lock = SingleInstanceLock::acquire(m_executable);
    ASSERT_TRUE(lock.ok());
    ASSERT_FALSE(lock->heldElsewhere());
    Recorder frame;
    CreateParams params;
    params.className = u"WCE_Pictapost";
    params.style = WS_POPUP;
    params.rect = { 0, 0, 240, 400 };
    ASSERT_TRUE(frame.create(params));
    auto endpoint = WindowEndpoint::listenForInstance(m_executable, frame.handle());
    ASSERT_TRUE(endpoint.ok());

    pid_t child = ::fork();
    if (child == 0) {
        // The exit code is turned round: 0 means that initInstance() told the program to end, 1
        // that it wanted to go on.
        CUploadApp app(u"/tmp/doc.ppst", m_executable, u"relay.test");
        ::_exit(app.initInstance() ? 1 : 0);
    }
    EXPECT_EQ(pumpUntilExit(child), 0) << "the second start must end early";
    EXPECT_EQ(frame.activations, 1);
    EXPECT_EQ(activeWindow(), frame.handle());
    EXPECT_TRUE(frame.copies.empty()) << "without a waiting login nothing is handed over";
    EXPECT_FALSE(fs::exists(dataFolder())) << "an ended start writes nothing";
    frame.destroy();
}

TEST_F(UploadAppTest, LockWithoutAnyInstanceWindowIsRetriedFortyTimesThenStartsNormally)
{
    // The lock is held but no endpoint listens, so every search for the instance's window comes
    // back empty.
    auto lock = SingleInstanceLock::acquire(m_executable);
    ASSERT_TRUE(lock.ok());
    CUploadApp app(u"", m_executable, u"relay.test");
    std::vector<std::chrono::milliseconds> waits;
    // Replaces the real pause, so the test records the waits and does not spend 39 * 250 ms = 9750
    // ms on them.
    app.setRetryWait([&waits](std::chrono::milliseconds pause) { waits.push_back(pause); });
    EXPECT_TRUE(app.initInstance());
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(39, 250ms)) << "40 searches with 250 ms between two";
    EXPECT_TRUE(fs::is_directory(dataFolder() / "Upload"));
}

TEST_F(UploadAppTest, InstanceWindowThatAppearsDuringTheRetriesIsBroughtForward)
{
    auto lock = SingleInstanceLock::acquire(m_executable);
    ASSERT_TRUE(lock.ok());
    // The forked instance reports through this pipe: "r" once it listens, "a" when it has been
    // activated.
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t instance = -1;
    int waitCount = 0;
    CUploadApp app(u"", m_executable, u"relay.test");
    app.setRetryWait([&](std::chrono::milliseconds) {
        // The first two pauses pass with no instance; the third starts one, so the fourth search
        // is the first that can succeed.
        if (++waitCount != 3)
            return;
        instance = ::fork();
        if (instance == 0) {
            Recorder frame;
            auto endpoint = WindowEndpoint::listenForInstance(m_executable, frame.handle());
            (void)!::write(toParent[1], endpoint ? "r" : "x", 1); // the parent reads it or fails its own wait
            // The child must not return into its copy of the test, so it loops until the parent
            // kills it.
            for (;;) {
                waitForMessage(100ms);
                pumpPendingMessages();
                if (frame.activations > 0) {
                    (void)!::write(toParent[1], "a", 1); // the parent reads it or fails its own wait
                    frame.activations = 0;
                }
            }
        }
        char ready = 0;
        // Blocks until the child listens; otherwise the next search could come too early and the
        // count of three would not hold.
        ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
        ASSERT_EQ(ready, 'r');
    });
    EXPECT_FALSE(app.initInstance());
    EXPECT_EQ(waitCount, 3) << "the search after the third pause finds the window";
    pollfd answer { toParent[0], POLLIN, 0 };
    // The parent also holds the write end, so a read would never meet end of file; poll limits the
    // wait for the activation to ten seconds.
    ASSERT_EQ(::poll(&answer, 1, 10000), 1);
    char activated = 0;
    EXPECT_EQ(::read(toParent[0], &activated, 1), 1);
    EXPECT_EQ(activated, 'a');
    ::kill(instance, SIGKILL);
    ::waitpid(instance, nullptr, 0);
    ::close(toParent[0]);
    ::close(toParent[1]);
}

#ifdef PICTAPOST_INSTANCE_HELPER

namespace {

// A real instance of the helper program, its output read line by line.
class Instance {
public:
    Instance(std::vector<std::string> arguments, bool waitForLogin)
    {
        int out[2];
        // Close-on-exec keeps both pipe ends out of other helpers, where a stray write end would
        // hide the end of the output. The copy that dup2 makes as standard output does not carry
        // the flag.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The program's path goes in before the pointers are taken, since inserting later could
        // move the strings they point to.
        arguments.insert(arguments.begin(), PICTAPOST_INSTANCE_HELPER);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            // A value inherited from the test's own environment is dropped, so waitForLogin alone
            // decides.
            if (!std::string_view(*variable).starts_with("PICTAPOST_HELPER_WAIT_LOGIN="))
                variables.emplace_back(*variable);
        }
        if (waitForLogin)
            variables.emplace_back("PICTAPOST_HELPER_WAIT_LOGIN=1");
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now, so the read end reports end of file once the
        // helper has gone.
        m_output = out[0];
    }
    ~Instance()
    {
        // The check matters: kill with -1 would signal every process this user may signal. The pid
        // is -1 when the spawn failed or the status has already been collected.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }

    // The next line of output; "" when none came within the time.
    std::string nextLine(std::chrono::milliseconds timeout = 15s)
    {
        // One deadline for the whole line, however many pieces it arrives in.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Looks in the buffer before reading, because one read may bring several lines; the
            // rest waits for the next call.
            if (size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable { m_output, POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) != 1)
                return {};
            char chunk[256];
            ssize_t got = ::read(m_output, chunk, sizeof chunk);
            // End of output or an error also gives an empty string, and an unfinished line stays
            // in the buffer.
            if (got <= 0)
                return {};
            m_buffer.append(chunk, size_t(got));
        }
    }
    // Exit status once it has ended by itself; -1 when it was still running.
    int exitStatus(std::chrono::milliseconds timeout = 15s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns at once while the helper still runs, so the loop can keep to its
            // deadline.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The process has been collected and its number may be reused, so the destructor
                // must not signal it.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
};

} // namespace

TEST_F(UploadAppTest, OpeningADocumentWhileALoginWaitsHandsItOverAndEndsTheSecondProcess)
{
    Instance running({}, true);
    // The first instance has to be up before the second starts, or the second could become the
    // running one itself.
    ASSERT_EQ(running.nextLine(), "ready");
    Instance opened({ "/tmp/login result.ppst" }, false);
    EXPECT_EQ(opened.nextLine(), "ended");
    EXPECT_EQ(opened.exitStatus(), 3);
    // The path has 22 units, space included, so (22 + 1) * 2 = 46 bytes arrive. The document comes
    // before the activation.
    EXPECT_EQ(running.nextLine(), "copydata 46 terminated /tmp/login result.ppst");
    EXPECT_EQ(running.nextLine(), "activated");

    Instance plain({}, false);
    EXPECT_EQ(plain.exitStatus(), 3);
    EXPECT_EQ(running.nextLine(), "copydata 2 terminated ") << "an empty command line is still sent";
}

TEST_F(UploadAppTest, OpeningADocumentWithoutAWaitingLoginOnlyBringsTheInstanceForward)
{
    Instance running({}, false);
    ASSERT_EQ(running.nextLine(), "ready");
    Instance opened({ "/tmp/doc.ppst" }, false);
    EXPECT_EQ(opened.exitStatus(), 3);
    // Had the document been handed over, a copydata line would have come before this one, as in
    // the previous test.
    EXPECT_EQ(running.nextLine(), "activated") << "nothing is handed over, the instance comes forward";
}

// The login that waits may be the command line's: with no instance to bring forward, the
// start that handed the document over still ends there, without starting the application.
TEST_F(UploadAppTest, OpeningADocumentForALoginWaitingWithoutAnInstanceEndsAfterTheHandOver)
{
    struct Waiting : Window {
        LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            if (message != WM_COPYDATA)
                return Window::windowProc(message, wParam, lParam);
            const auto& record = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // Reads up to the terminating zero and ignores the byte count, so it relies on the
            // sender including that zero.
            received = WString(static_cast<const char16_t*>(record.lpData)).toUtf8();
            return 1;
        }
        std::string received;
    } waiting;
    auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, waiting.handle());
    ASSERT_TRUE(endpoint) << endpoint.error();
    Instance opened({ "/tmp/login.ppst" }, false);
    int status = -1;
    // The login window lives in this process, so pumping alternates with status checks of 10 ms;
    // one long wait for the exit would keep the document from being delivered.
    for (auto deadline = std::chrono::steady_clock::now() + 15s; status == -1 && std::chrono::steady_clock::now() < deadline;) {
        pumpPendingMessages();
        status = opened.exitStatus(10ms);
    }
    EXPECT_EQ(waiting.received, "/tmp/login.ppst");
    EXPECT_EQ(status, 3) << "the start ends once the document is handed over";
    EXPECT_FALSE(fs::exists(dataFolder() / "reservation")) << "nothing of the application was set up";
}

TEST_F(UploadAppTest, OpeningADocumentWithNoInstanceStartsNormally)
{
    Instance first({ "/tmp/doc.ppst" }, false);
    // Reading "ready" first makes sure start-up is over before the folder is looked for. The
    // helper inherits this test's data folder through the copied environment.
    EXPECT_EQ(first.nextLine(), "ready");
    EXPECT_TRUE(fs::is_directory(dataFolder() / "reservation"));
}

#endif
