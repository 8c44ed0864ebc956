/*
 * Runs the run-due command inside the test process and checks that it judges what is due by the
 * replaceable wall clock. The test stores a login and a reservation on disk, moves the clock past
 * the due time and runs the command. It then reads the outcome back from the data folder and from
 * the relay's own database.
 */
#include "cli/RunDueCommand.h"

#include "cli/ExitStatus.h"
#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/UploadQueue.h"
#include "engine/EngineTestSupport.h"
#include "platform/locale/WallClock.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// run-due in this process, against the real relay, with the process's data folder.
class RunDueCommandTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        (void)m_settings.clearLogin(u"lenspool"); // the next test of this process starts without it
        // With an error code, remove_all does not throw, so a test that stopped early still cleans
        // up the rest.
        std::error_code ignored;
        for (const char* name : { "upload.xml", "reservation", "Upload" })
            fs::remove_all(testDataFolder() / name, ignored);
    }

    TestRelay m_relay;
    SettingsStore m_settings;
};

} // namespace

TEST_F(RunDueCommandTest, AReservationDueByTheReplacedClockIsSent)
{
    ASSERT_TRUE(m_relay.start());
    ASSERT_TRUE(m_settings.writeNumber(u"lenspool", kAuthType, kAuthTypePassword));
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    fs::create_directories(testDataFolder() / "reservation");
    ReservationStore store;
    // A day ahead of the system clock, a minute behind the replaced one.
    const int64_t due = wallclock::now() + 24 * 3600;
    const std::string key = "20300101090000";
    ASSERT_FALSE(store.save(pictureGroup(testDataFolder() / "Upload" / key, 2, key), due).empty());
    // Set only after due was computed, because wallclock::now() would otherwise already give the
    // shifted time.
    ScopedWallClock clock(due + 60);

    CommandContext context(WString::fromUtf8(m_relay.host()));
    const CommandLine line = CommandLine::parse({}, {}, {}).value();
    context.useServer(line);
    EXPECT_EQ(RunDueCommand(context).run(line), kExitDone);

    // A fresh store loads from disk, so the count shows what the command left there, not what the
    // first store holds in memory.
    ReservationStore after;
    ASSERT_TRUE(after.loadAll());
    EXPECT_EQ(after.count(), 0u) << "the reservation is still waiting: the command looked at the system clock";
    UploadQueue sent;
    ASSERT_TRUE(sent.loadGroup(WString::fromUtf8((testDataFolder() / "upload.xml").string())));
    EXPECT_EQ(sent.texts.groupKey.toUtf8(), key);
    auto relayStore = SqliteRelayStore::open(m_relay.data() / "relay.sqlite");
    ASSERT_TRUE(relayStore.ok());
    std::vector<int64_t> numbers;
    for (const UploadEntry& entry : relayStore.value()->gallery()) {
        if (entry.groupKey == key)
            numbers.push_back(entry.itemNumber);
    }
    // Sorting makes the check independent of gallery order; a lost file would give {1} and a
    // repeated one {1, 1, 2}, so both fail.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int64_t> { 1, 2 })) << "the relay did not receive both files";
}
