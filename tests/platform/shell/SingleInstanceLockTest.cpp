/*
 * Checks that a lock named after an executable's path lets later holders see the first one, and
 * that it is free again once its holder dies. acquire succeeds in either case and heldElsewhere()
 * tells them apart; a failed result stands for trouble such as an unusable runtime folder. Forked
 * children play the other instances, and the fixture's own runtime folder keeps these locks apart
 * from those of other tests.
 */
#include "platform/shell/SingleInstanceLock.h"

#include "ShellTestSupport.h"
#include "platform/shell/ProcessPaths.h"

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

using SingleInstanceLockTest = ShellTest;

TEST_F(SingleInstanceLockTest, SecondHolderOfTheSameExecutableSeesTheFirst)
{
    auto first = SingleInstanceLock::acquire("/opt/pictapost/bin/pictapost");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_FALSE(first->heldElsewhere());
    // Both holders live in this one process, so a lock that only told processes apart would not
    // notice the first.
    auto second = SingleInstanceLock::acquire("/opt/pictapost/bin/pictapost");
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->heldElsewhere());
    auto other = SingleInstanceLock::acquire("/opt/pictapost/bin/pictapost-2");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->heldElsewhere()) << "another executable has its own lock";
}

namespace {

// SIGKILL leaves the child no chance to clean up, and waitpid returns only when it has ended, so
// the kernel has closed its files by then.
void endChild(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A child that takes the lock as the first instance and holds it until killed; -1 when it
// could not take it first.
pid_t firstInstanceInChild(const char* executable)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        // One byte through the pipe says whether the child was first. The parent's read blocks
        // until the child has tried, so no sleep is needed.
        auto lock = SingleInstanceLock::acquire(executable);
        char held = lock && !lock->heldElsewhere() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1); // the parent reads it or fails its own wait
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    bool first = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    // A child that was not first is waiting in pause() as well, so it has to be ended here or it
    // would stay behind.
    if (!first) {
        endChild(child);
        return -1;
    }
    return child;
}

} // namespace

TEST_F(SingleInstanceLockTest, LockOfAKilledProcessIsFreeAgain)
{
    pid_t child = firstInstanceInChild("/usr/bin/app");
    ASSERT_GT(child, 0);
    // The temporary lock goes at the end of this statement, so it cannot stand in the way of the
    // later check.
    EXPECT_TRUE(SingleInstanceLock::acquire("/usr/bin/app")->heldElsewhere());
    endChild(child);
    EXPECT_FALSE(SingleInstanceLock::acquire("/usr/bin/app")->heldElsewhere()) << "a crash must not leave a stale lock";
}

TEST_F(SingleInstanceLockTest, InstanceThatStartedBesideAnotherKeepsTheLockTakenAfterItEnds)
{
    // This process starts beside the first, as a start does after waiting out its searches.
    pid_t first = firstInstanceInChild("/usr/bin/app");
    ASSERT_GT(first, 0);
    auto beside = SingleInstanceLock::acquire("/usr/bin/app");
    ASSERT_TRUE(beside.ok()) << beside.error();
    EXPECT_TRUE(beside->heldElsewhere());
    endChild(first);

    // The first holder is dead by now, so the third instance has to run into beside, which is
    // still alive in this process although it did not get the lock at first.
    pid_t third = runInChild([] {
        auto lock = SingleInstanceLock::acquire("/usr/bin/app");
        return lock && lock->heldElsewhere() ? 0 : 1;
    });
    EXPECT_EQ(pumpUntilExit(third), 0) << "the instance that still runs must be seen";
}

TEST_F(SingleInstanceLockTest, RuntimeFolderIsPrivate)
{
    ASSERT_TRUE(SingleInstanceLock::acquire("/usr/bin/app").ok());
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / "run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod((m_dir / "run").c_str(), 0777);
    ASSERT_TRUE(privateRuntimeFolder().ok());
    ASSERT_EQ(::stat((m_dir / "run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder others could write to is closed again";

    // With a file in the folder's place the lock cannot be stored, and acquire must report that
    // instead of posing as the first instance.
    fs::remove_all(m_dir / "run");
    std::ofstream(m_dir / "run") << "not a folder";
    EXPECT_FALSE(SingleInstanceLock::acquire("/usr/bin/app").ok());
}

TEST_F(SingleInstanceLockTest, RuntimeNamesAreShortPlainAndDistinct)
{
    std::string longPath = "/" + std::string(500, 'x') + "/app";
    // The second path differs from the first only in case and the third only in an underscore for
    // a slash, so lower-casing or replacing slashes would make them collide. The fourth is longer
    // than the 255 bytes a file name may usually have.
    std::string names[] = {
        runtimeFileName("instance", "/usr/bin/app", ".lock"),
        runtimeFileName("instance", "/usr/bin/App", ".lock"),
        runtimeFileName("instance", "/usr/bin_app", ".lock"),
        runtimeFileName("instance", longPath, ".lock"),
        runtimeFileName("class", "WCE_Pictapost WaitLogin", ".sock"),
    };
    for (size_t i = 0; i < std::size(names); ++i) {
        // A socket name has to fit with its folder into sun_path, which holds 108 bytes on Linux.
        EXPECT_LT(names[i].size(), 64u) << names[i];
        EXPECT_EQ(names[i].find('/'), std::string::npos) << names[i];
        for (size_t j = i + 1; j < std::size(names); ++j)
            EXPECT_NE(names[i], names[j]);
    }
    EXPECT_EQ(names[0], runtimeFileName("instance", "/usr/bin/app", ".lock")) << "the same path must give the same lock";
}
