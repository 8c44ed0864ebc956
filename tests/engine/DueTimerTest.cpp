/*
 * Exercises turning the due timer on and off when the systemd units come from a package. The
 * fixture lays out a package folder and a user folder under one temporary home and points the
 * process's environment at it. The tests then call install() and uninstall() and read the result
 * back from disk as links, drop-in files and unit files. What install() writes depends on the
 * environment at the time of the call, so SetUp() has to run first.
 */
#include "engine/DueTimer.h"

#include "data/TempFolder.h"
#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// A packaged program: the package's units in a folder of their own, the user's folder empty.
class PackagedDueTimerTest : public ::testing::Test {
protected:
    // setenv changes the whole process, and its last argument of 1 replaces the folders an earlier
    // test left there. The blanks in the data folder's name are deliberate: they make the quoting
    // in the drop-in matter.
    void SetUp() override
    {
        ::setenv("PICTAPOST_DATA_DIR", (m_home.path() / "data with blanks").c_str(), 1);
        ::setenv("PICTAPOST_CONFIG_DIR", (m_home.path() / "config").c_str(), 1);
        ::setenv("PICTAPOST_KEYRING", "off", 1);
        // copy_file does not create parent folders, so the package folder has to exist first. The
        // user folder is left uncreated, which makes install() create it.
        fs::create_directories(packaged());
        fs::copy_file(fs::path(PICTAPOST_SOURCE_DIR) / "packaging" / "systemd" / DueTimer::kTimerName,
            packaged() / DueTimer::kTimerName);
        fs::copy_file(fs::path(PICTAPOST_BINARY_DIR) / "packaging" / DueTimer::kServiceName,
            packaged() / DueTimer::kServiceName);
    }
    fs::path packaged() const { return m_home.path() / "usr-lib-systemd-user"; }
    fs::path units() const { return m_home.path() / "user-units"; }
    // Builds a new object on each call, so a check after install() cannot lean on members the
    // installing object kept.
    DueTimer timer() const { return DueTimer(units(), "/usr/bin/pictapost-send", "relay.test:8780", packaged()); }

    TempFolder m_home;
};

TEST_F(PackagedDueTimerTest, EnablesThePackagedTimerWithTheFoldersInADropIn)
{
    ASSERT_TRUE(timer().install().ok());
    EXPECT_EQ(fs::read_symlink(units() / "timers.target.wants" / DueTimer::kTimerName), packaged() / DueTimer::kTimerName);
    std::string dropIn = readFile(units() / "pictapost-due.service.d" / "pictapost.conf").value();
    // The whole text is compared, so the order of the lines counts too. systemd splits an
    // Environment= line at blanks, so each assignment needs its quotes to keep a path such as
    // "data with blanks" in one piece.
    EXPECT_EQ(dropIn,
        "[Service]\nEnvironment=\"PICTAPOST_DATA_DIR=" + (m_home.path() / "data with blanks").string()
            + "\"\nEnvironment=\"PICTAPOST_CONFIG_DIR=" + (m_home.path() / "config").string()
            + "\"\nEnvironment=\"PICTAPOST_KEYRING=off\"\nEnvironment=\"PICTAPOST_DUE_ARGUMENTS=--server relay.test:8780\"\n")
        << "the service goes to the relay the timer was turned on for";
    EXPECT_FALSE(fs::exists(units() / DueTimer::kServiceName)) << "a written unit would shadow the package's";
    EXPECT_FALSE(fs::exists(units() / DueTimer::kTimerName)) << "a written unit would shadow the package's";
    EXPECT_TRUE(timer().installed());
    EXPECT_TRUE(timer().enabled());
    std::string service = readFile(packaged() / DueTimer::kServiceName).value();
    // The variable stands without braces as a word of its own, which systemd splits at blanks:
    // "--server relay.test:8780" reaches the program as two arguments.
    EXPECT_NE(service.find("ExecStart=/usr/bin/pictapost-send run-due $PICTAPOST_DUE_ARGUMENTS\n"), std::string::npos)
        << "the packaged service runs the packaged program:\n" << service;

    ASSERT_TRUE(timer().uninstall().ok());
    EXPECT_FALSE(fs::exists(units() / "pictapost-due.service.d"));
    // is_symlink looks at the link itself. exists() would follow it and also report false for a
    // link left dangling.
    EXPECT_FALSE(fs::is_symlink(units() / "timers.target.wants" / DueTimer::kTimerName));
    EXPECT_TRUE(fs::exists(packaged() / DueTimer::kTimerName)) << "the package's files are the package's";
    EXPECT_FALSE(timer().installed());
}

TEST_F(PackagedDueTimerTest, KeepsTheUsersOwnDropInsAndRefusesMissingUnits)
{
    ASSERT_TRUE(timer().install().ok());
    // A second file in the same drop-in folder means uninstall() may delete its own file but not
    // the folder.
    ASSERT_TRUE(writeFileAtomically(units() / "pictapost-due.service.d" / "nice.conf", "[Service]\nNice=5\n").ok());
    ASSERT_TRUE(timer().uninstall().ok());
    EXPECT_TRUE(fs::exists(units() / "pictapost-due.service.d" / "nice.conf"));
    EXPECT_FALSE(fs::exists(units() / "pictapost-due.service.d" / "pictapost.conf"));

    // Only the timer unit goes and the service unit stays, so one missing unit is enough for
    // install() to refuse.
    fs::remove(packaged() / DueTimer::kTimerName);
    Status installed = timer().install();
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("the package's units are missing"), std::string::npos) << installed.error();
    EXPECT_FALSE(fs::exists(units() / "timers.target.wants" / DueTimer::kTimerName));
}

} // namespace
