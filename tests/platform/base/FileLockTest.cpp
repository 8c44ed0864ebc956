/*
 * Exercises FileLock on real files and folders in a TempFolder: which modes exclude each other,
 * how long a request waits, and when a hold ends. A request returns a result that owns the lock,
 * so a hold lasts as long as that object, or until its process dies. The tests contend through a
 * second object, a thread and a forked child.
 */
#include "platform/base/FileLock.h"

#include "data/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = FileLock::Mode;

namespace {

// Each lock is an open file of its own, so these hold also between objects of one process.
TEST(FileLockTest, ExclusiveExcludesEveryOtherHoldAndSharedOnlyExclusive)
{
    TempFolder folder;
    fs::path file = folder.path() / ".lock";
    struct Case {
        Mode held;
        Mode wanted;
        bool granted;
    };
    const Case cases[] = {
        { Mode::Exclusive, Mode::Exclusive, false },
        { Mode::Exclusive, Mode::Shared, false },
        { Mode::Shared, Mode::Exclusive, false },
        { Mode::Shared, Mode::Shared, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held == Mode::Shared ? "shared" : "exclusive") + " held, "
            + (c.wanted == Mode::Shared ? "shared" : "exclusive") + " wanted");
        auto held = FileLock::onFile(file, c.held, 0ms);
        ASSERT_TRUE(held.ok()) << held.error();
        // The 50 ms wait cannot help here, as the holder belongs to this same thread and lives
        // until the end of the round.
        auto wanted = FileLock::onFile(file, c.wanted, 50ms);
        EXPECT_EQ(wanted.ok(), c.granted);
        if (!c.granted) {
            EXPECT_NE(wanted.error().find("is locked by another program"), std::string::npos) << wanted.error();
        }
    }
    auto free = FileLock::onFile(file, Mode::Exclusive, 0ms);
    EXPECT_TRUE(free.ok()) << "every hold ended with its object";
}

TEST(FileLockTest, WaitingEndsWhenTheHolderLetsGo)
{
    TempFolder folder;
    fs::path file = folder.path() / ".lock";
    // The optional lets the other thread drop the hold by destroying the result.
    auto held = std::make_optional(FileLock::onFile(file, Mode::Exclusive, 0ms));
    ASSERT_TRUE(held->ok());
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        held.reset();
    });
    // The 10 s limit is far above the 100 ms hold, so a slow machine still passes, while a waiter
    // that gives up at once fails.
    auto waited = FileLock::onFile(file, Mode::Exclusive, 10s);
    release.join();
    EXPECT_TRUE(waited.ok()) << waited.error();
}

TEST(FileLockTest, AProcessThatDiesDropsItsLock)
{
    TempFolder folder;
    fs::path file = folder.path() / ".lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto lock = FileLock::onFile(file, Mode::Exclusive, 0ms);
        (void)!::write(ready[1], lock.ok() ? "y" : "n", 1); // the parent reads it or fails its own wait
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Blocks until the child has tried for the lock; without this the check below could run before
    // the child holds it.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_FALSE(FileLock::onFile(file, Mode::Exclusive, 50ms).ok()) << "the child holds it";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child is gone and its descriptors are closed; a wait of 0 ms is
    // enough.
    EXPECT_TRUE(FileLock::onFile(file, Mode::Exclusive, 0ms).ok()) << "a killed holder leaves no stale lock";
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FileLockTest, FolderLocksNeedTheFolderAndCreateNothing)
{
    TempFolder folder;
    fs::path group = folder.path() / "20260101000000";
    EXPECT_FALSE(FileLock::onFolder(group, Mode::Shared, 0ms).ok());
    EXPECT_FALSE(fs::exists(group)) << "a missing folder is not made by locking it";
    fs::create_directories(group);
    auto shared = FileLock::onFolder(group, Mode::Shared, 0ms);
    ASSERT_TRUE(shared.ok()) << shared.error();
    EXPECT_FALSE(FileLock::onFolder(group, Mode::Exclusive, 0ms).ok());
}

} // namespace
