/*
 * Seals short texts with DataProtection and opens them again, in a folder made new for each test,
 * so that no key file passes from one test to another. A text goes through protect() and back
 * through unprotect(), often on a second object that shares only the key file with the first.
 * Other tests alter the sealed text, spoil the key file, let several processes create it at once,
 * or put a mute session bus in front of it.
 */
#include "platform/protect/DataProtection.h"

#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pp-protect-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        // The config folder does not exist yet, so the first protect() has to create the parent
        // folder as well as the key.
        m_keyFile = m_dir / "config" / "user.key";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // The false leaves the session keyring out, so the result depends on the key file alone and
    // not on the desktop the tests run in.
    KeySource fileOnly() const { return KeySource { m_keyFile, false }; }

    fs::path m_dir;
    fs::path m_keyFile;
};

TEST_F(DataProtectionTest, RoundTripWithFreshNonceAndNoPlainText)
{
    DataProtection protection(fileOnly());
    const std::string password = "correct horse battery staple";
    auto first = protection.protect(password);
    auto second = protection.protect(password);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.value(), second.value()) << "every write needs its own nonce";
    EXPECT_EQ(first.value().find(password), std::string::npos);
    EXPECT_EQ(first.value().find("horse"), std::string::npos);
    EXPECT_EQ(protection.unprotect(first.value()).value(), password);
    EXPECT_EQ(protection.unprotect(second.value()).value(), password);
    auto empty = protection.protect("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(protection.unprotect(empty.value()).value(), "");

    struct stat info {};
    ASSERT_EQ(::stat(m_keyFile.c_str(), &info), 0) << "the key file is made on first use";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST_F(DataProtectionTest, KeyPersistsAndAnotherKeyCannotOpen)
{
    std::string sealed = DataProtection(fileOnly()).protect("secret").value();
    EXPECT_EQ(DataProtection(fileOnly()).unprotect(sealed).value(), "secret") << "a new process reads the same key";
    DataProtection other(KeySource { m_dir / "other.key", false });
    EXPECT_FALSE(other.unprotect(sealed).ok());
}

TEST_F(DataProtectionTest, DamagedOrForeignDataIsRefused)
{
    DataProtection protection(fileOnly());
    std::string sealed = protection.protect("secret").value();
    std::string flipped = sealed;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character really changes and is
    // still a base64 digit: the refusal must come from checking the content, not from decoding.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // Eight characters are two whole base64 groups, so the cut does not break the grouping by
    // itself.
    std::string truncated = sealed.substr(0, sealed.size() - 8);
    // "AAAA" is well-formed base64 but decodes to three bytes only, which tests the length check
    // after decoding.
    for (const std::string& bad : { flipped, truncated, std::string("secret"), std::string("!!not base64!!"),
             std::string(), std::string("AAAA") }) {
        EXPECT_FALSE(protection.unprotect(bad).ok()) << "accepted: " << bad;
    }
}

TEST_F(DataProtectionTest, UnreadableOrDamagedKeyFileFailsWithoutReplacingIt)
{
    fs::create_directories(m_keyFile.parent_path());
    // Five bytes stand where a key has 32.
    ASSERT_TRUE(writeFileAtomically(m_keyFile, "short").ok());
    DataProtection damaged(fileOnly());
    EXPECT_FALSE(damaged.protect("secret").ok());
    EXPECT_FALSE(damaged.unprotect("AAAA").ok());
    EXPECT_EQ(readFile(m_keyFile).value(), "short") << "a damaged key is left for the user, not overwritten";

    fs::remove(m_keyFile);
    // A folder in place of the key file cannot be read as a key even by root, whom permission bits
    // would not stop.
    fs::create_directories(m_keyFile);
    EXPECT_FALSE(DataProtection(fileOnly()).protect("secret").ok());
}

TEST_F(DataProtectionTest, ProcessesCreatingTheKeyAtOnceAgreeOnIt)
{
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    std::vector<fs::path> outputs;
    for (int i = 0; i < kProcesses; ++i) {
        outputs.push_back(m_dir / ("sealed" + std::to_string(i)));
        pid_t pid = ::fork();
        // The child leaves through _exit, so it never returns into the test and cannot run
        // TearDown, which would delete the folder its siblings still use.
        if (pid == 0) {
            auto sealed = DataProtection(fileOnly()).protect("shared " + std::to_string(i));
            ::_exit(sealed && writeFileAtomically(outputs.back(), sealed.value()).ok() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Had two children sealed with different keys, the one key left in the file could not open
    // both of their texts.
    DataProtection protection(fileOnly());
    for (int i = 0; i < kProcesses; ++i)
        EXPECT_EQ(protection.unprotect(readFile(outputs[i]).value()).value(), "shared " + std::to_string(i));
}

// A session bus that accepts connections but never answers must not hang the caller: the
// key then comes from the key file.
TEST_F(DataProtectionTest, SilentKeyringFallsBackToTheKeyFile)
{
    fs::path socketPath = m_dir / "bus";
    // Nothing ever calls accept(): the kernel completes connections from the listen queue, so the
    // client connects and then waits for a reply that does not come.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A copy is needed because setenv may invalidate the pointer that getenv returned.
    std::string savedValue = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath.string()).c_str(), 1);
    DataProtection protection(KeySource { m_keyFile, true, std::chrono::milliseconds(300) });
    auto sealed = protection.protect("secret");
    // The variable is put back before the first ASSERT on the result, since a failing ASSERT
    // returns at once and would leave later tests with the dead bus.
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedValue.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::close(listener);

    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_TRUE(fs::exists(m_keyFile));
    // Opening with the file-only source proves that the key used for sealing is the one in the
    // file.
    EXPECT_EQ(DataProtection(fileOnly()).unprotect(sealed.value()).value(), "secret");
}
