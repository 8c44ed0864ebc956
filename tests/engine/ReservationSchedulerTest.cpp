/*
 * Runs the check for due reservations from stored file to finished upload, against a relay process
 * started for each test. A reservation is saved and listed in the store; dueCheck() then logs in,
 * writes the group to upload.xml, takes the reservation out of the store and starts the runner.
 * Fake screens log the order of what they are asked, and the clock is a plain member, so due times
 * are exact. Uploads report through window messages, so a test has to pump them before it looks at
 * results.
 */
#include "engine/ReservationScheduler.h"

#include "EngineTestSupport.h"
#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/UploadNotify.h"
#include "data/UploadQueue.h"
#include "engine/UploadRunner.h"
#include "protocol/DeviceIdentity.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A fixed time for the scheduler's clock; the tests place reservations before, at or after it.
constexpr int64_t kNow = 1'900'000'000;

// The due check against the real relay, with the process's settings and identity (the
// runner's jobs speak for the same handset as the logins).
class ReservationSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 means the relay did not start. Its port goes into the settings, which lead the
        // login and the runner's jobs to it.
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
        ASSERT_TRUE(m_settings.writeText(u"", kServerUrl, WString::format(u"127.0.0.1:%d", m_relay.port())));
        fs::create_directories(reservationFolder());
    }
    // The settings belong to the process and outlive the fixture. A login left behind would let
    // the failed-login test succeed, depending on the order of the tests.
    void TearDown() override
    {
        (void)m_settings.clearLogin(u"lenspool"); // a fresh registry takes it; the test's own checks follow
        (void)m_settings.clearLogin(u"tagtide"); // a fresh registry takes it; the test's own checks follow
    }
    fs::path reservationFolder() const { return m_folder.path() / "reservation"; }
    fs::path uploadFolder() const { return m_folder.path() / "Upload"; }
    fs::path queueFile() const { return m_folder.path() / "upload.xml"; }
    void storeLogin(const char16_t* site, const char16_t* password)
    {
        // ASSERT_TRUE returns from this helper only, not from the test that called it, so a test
        // goes on after a failure here.
        ASSERT_TRUE(m_settings.writeNumber(site, kAuthType, kAuthTypePassword));
        ASSERT_TRUE(m_settings.storeLogin(site, u"demo", password));
    }
    // A reservation of `count` pictures due at `time`, its copies in its group's folder.
    WString reserve(int64_t time, int count, const std::string& groupKey, const std::string& site = "lenspool")
    {
        // The folder is named after the group key, which is how the later checks tell whose copies
        // were kept or removed.
        auto records = pictureGroup(uploadFolder() / groupKey, count, groupKey, site);
        // save() writes the file and add() lists it; the scheduler works from this listing. EXPECT
        // is used because ASSERT returns without a value, which a function returning WString does
        // not allow.
        WString path = m_store.save(records, time);
        EXPECT_FALSE(path.empty());
        EXPECT_TRUE(m_store.add(path));
        return path;
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Up to 3000 waits of 20 ms bound this to about a minute if no messages come. The
        // condition is tested before each wait and once more at the end, so a change in the last
        // round still counts.
        for (int i = 0; i < 3000 && !done(); ++i) {
            waitForMessage(std::chrono::milliseconds(20));
            pumpPendingMessages();
        }
        return done();
    }

    TempFolder m_folder;
    TempFolder m_relayData;
    // Members are destroyed in reverse order: the runner goes before the relay it talks to, and
    // the relay before the folder it keeps its data in.
    RelayProcess m_relay { m_relayData.path() };
    SettingsStore m_settings;
    ReservationStore m_store { WString::fromUtf8(reservationFolder().string()) };
    UploadRunner m_runner;
    FakeShell m_shell;
    FakePopup m_popup;
    // The scheduler's clock function reads this on each call. It can be changed in a test to move
    // time on without waiting.
    int64_t m_now = kNow;
    // Declared last, so that the store, runner, settings and screens it is given exist before it
    // and outlive it. The shell is passed twice because it plays both the frame and the wait
    // cursor.
    ReservationScheduler m_scheduler { { m_store, m_runner, m_settings, DeviceIdentity::process(), m_shell, m_popup, m_shell },
        m_folder.path(), [this] { return m_now; } };
};

} // namespace

TEST_F(ReservationSchedulerTest, DueReservationsAreHandedOverOneAtATimeOnceTheRunnerIsIdle)
{
    storeLogin(u"lenspool", u"lenspool-demo");
    // Two reservations are due, 100 and 50 seconds ago, and the third lies an hour ahead and must
    // stay untouched throughout.
    WString first = reserve(kNow - 100, 2, "20260301090000");
    WString second = reserve(kNow - 50, 1, "20260301090500");
    reserve(kNow + 3600, 1, "20260301100000");

    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::HandedOver);
    EXPECT_FALSE(fs::exists(first.toUtf8())) << "the handed-over reservation's file is gone";
    EXPECT_EQ(m_store.count(), 2u);
    EXPECT_EQ(m_runner.count(), 2);
    EXPECT_EQ(m_runner.job(0)->owner(), m_shell.handle());
    EXPECT_EQ(m_runner.job(0)->notifyWindow(), m_shell.handle());
    EXPECT_EQ(m_runner.job(0)->listener(), m_popup.handle());
    EXPECT_EQ(m_popup.events, (std::vector<std::string> { "upload" }));
    // The reservation list is refreshed while the wait cursor is still up, and the window comes to
    // the front before either.
    EXPECT_EQ(m_shell.events, (std::vector<std::string> { "front", "wait", "reservations", "end wait" }));
    UploadQueue saved;
    ASSERT_TRUE(saved.loadGroup(WString::fromUtf8(queueFile().string())));
    EXPECT_EQ(saved.texts.groupKey, u"20260301090000");
    EXPECT_EQ(saved.files.size(), 2u);

    // Checked right after the hand-over, with the first group still uploading: the second
    // reservation must neither start nor lose its file.
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::RunnerBusy);
    EXPECT_TRUE(fs::exists(second.toUtf8()));
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_runner.job(0)->status(), UFS_DONE);
    EXPECT_EQ(m_runner.job(1)->status(), UFS_DONE);
    ASSERT_FALSE(m_popup.fileResults().empty()) << "the popup listens";
    // The second value is the job's index counted from 0, so 1 is the second and last picture.
    EXPECT_EQ(m_popup.fileResults().back(), (std::pair<WPARAM, LPARAM> { UN_FILE_DONE, 1 }));

    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::HandedOver);
    EXPECT_FALSE(fs::exists(second.toUtf8()));
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::NothingDue) << "the future reservation waits";
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    // upload.xml holds one group at a time, so the second hand-over replaced the first group
    // there. That decides which of the three picture folders is still needed.
    EXPECT_TRUE(fs::exists(uploadFolder() / "20260301090500" / "photo-1.jpg")) << "upload.xml names these copies";
    EXPECT_TRUE(fs::exists(uploadFolder() / "20260301100000")) << "a stored reservation names these";
    EXPECT_FALSE(fs::exists(uploadFolder() / "20260301090000")) << "nothing names the first group any more";
}

TEST_F(ReservationSchedulerTest, TimerTicksHandOverEveryDueReservationInTurn)
{
    storeLogin(u"lenspool", u"lenspool-demo");
    reserve(kNow - 10, 1, "20260302090000");
    reserve(kNow - 5, 1, "20260302090100");
    std::vector<DueCheckResult> results;
    // Stands in for the application's frame, which would pass the timer's ticks on to dueCheck().
    m_shell.onTimer = [&](uint32_t timer) {
        if (timer == ReservationScheduler::kDueCheckTimer)
            results.push_back(m_scheduler.dueCheck());
    };
    // Armed once only. The second reservation can be reached only if the scheduler arms the timer
    // again by itself.
    m_scheduler.arm();
    // An empty store is not enough to stop on, since the last reservation leaves it while its
    // upload is still running.
    ASSERT_TRUE(pumpUntil([&] { return m_store.count() == 0 && !m_runner.isBusy(); }))
        << "the timer is re-armed after the first hand-over";
    // Other results may lie between the two hand-overs, for example ticks that found the runner
    // busy, so only the hand-overs are counted.
    EXPECT_EQ(std::count(results.begin(), results.end(), DueCheckResult::HandedOver), 2);
    UploadQueue saved;
    ASSERT_TRUE(saved.loadGroup(WString::fromUtf8(queueFile().string())));
    EXPECT_EQ(saved.texts.groupKey, u"20260302090100");
    // The handler refers to the local results vector, so no tick may be dispatched to it after
    // this test body ends.
    killTimer(m_shell.handle(), ReservationScheduler::kDueCheckTimer);
}

TEST_F(ReservationSchedulerTest, PictureAndClipBecomeJobsOfTheirTypeInFileOrder)
{
    storeLogin(u"tagtide", u"tagtide-demo");
    fs::path folder = uploadFolder() / "20260303090000";
    auto records = pictureGroup(folder, 2, "20260303090000", "tagtide");
    // The path has to be copied to the clip's field before the picture's field is cleared. Which
    // of the two is filled must match the type, here V.
    records[1].video = records[1].photo;
    records[1].photo = {};
    records[1].type = u"V";
    for (auto& record : records)
        record.groupItemNum = u"7"; // a reservation's numbers are made again at hand-over
    // Saved directly rather than through reserve(), which would build its own unchanged records.
    WString path = m_store.save(records, kNow - 1);
    ASSERT_TRUE(m_store.add(path));

    // Fatal checks here and on the count, because the jobs are dereferenced right below.
    ASSERT_EQ(m_scheduler.dueCheck(), DueCheckResult::HandedOver);
    ASSERT_EQ(m_runner.count(), 2);
    const UploadRecord& picture = m_runner.job(0)->record();
    const UploadRecord& clip = m_runner.job(1)->record();
    EXPECT_EQ(picture.type, u"P");
    // The 7 stored above gives way to the position in the group, counted from 1.
    EXPECT_EQ(picture.groupItemNum, u"1");
    EXPECT_FALSE(picture.photo.empty());
    EXPECT_TRUE(picture.video.empty());
    EXPECT_EQ(clip.type, u"V");
    EXPECT_EQ(clip.groupItemNum, u"2");
    EXPECT_TRUE(clip.photo.empty());
    EXPECT_EQ(clip.video, records[1].video);
    EXPECT_EQ(picture.groupCnt, u"2");
    EXPECT_EQ(clip.groupCnt, u"2");
    EXPECT_EQ(clip.title, records[0].title);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
}

TEST_F(ReservationSchedulerTest, FailedLoginKeepsTheReservationForTheNextStart)
{
    // No login is stored for the site, so the check gets as far as the login and stops there.
    WString path = reserve(kNow - 10, 1, "20260304090000");
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::LoginFailed);
    // There is no "reservations" entry, as the list did not change, and the wait cursor is ended
    // on this path as well.
    EXPECT_EQ(m_shell.events, (std::vector<std::string> { "front", "wait", "end wait" }));
    EXPECT_TRUE(fs::exists(path.toUtf8()));
    ASSERT_EQ(m_store.count(), 1u);
    // The entry stays listed but marked as taken, which is why the second check below finds
    // nothing due. The file remains on disk for a later start to list again.
    EXPECT_TRUE(m_store.at(0).taken);
    EXPECT_EQ(m_runner.count(), 0) << "the runner is not touched";
    EXPECT_TRUE(m_popup.events.empty());
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::NothingDue) << "not tried again in this run";
    EXPECT_TRUE(fs::exists(uploadFolder() / "20260304090000"));
}

TEST_F(ReservationSchedulerTest, ReservationWithoutFilesStartsAnEmptyRunAndLeaves)
{
    storeLogin(u"lenspool", u"lenspool-demo");
    UploadRecord noFile;
    noFile.site = u"lenspool";
    // Due at exactly the current time, which already counts as due. The record names a site but no
    // picture or clip, so there is nothing to make a job from.
    WString path = m_store.save(std::vector<UploadRecord> { noFile }, kNow);
    ASSERT_TRUE(m_store.add(path));
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::HandedOver);
    EXPECT_EQ(m_runner.count(), 0);
    EXPECT_EQ(m_store.count(), 0u);
    EXPECT_TRUE(pumpUntilIdle(m_runner));
}

TEST_F(ReservationSchedulerTest, UnwritableQueueFileStartsNothingAndKeepsTheReservation)
{
    storeLogin(u"lenspool", u"lenspool-demo");
    WString path = reserve(kNow - 5, 2, "20260304100000");
    // A folder in upload.xml's place: the atomic write cannot replace it.
    fs::create_directories(queueFile() / "blocked");
    // The queue file is written before the runner, the popup or the store is touched, so a failure
    // at this point leaves nothing to undo.
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::SaveFailed);
    EXPECT_FALSE(m_runner.isBusy());
    EXPECT_EQ(m_store.count(), 1u);
    EXPECT_TRUE(fs::exists(path.toUtf8()));
    EXPECT_TRUE(fs::exists(uploadFolder() / "20260304100000")) << "the reservation's copies stay";
    EXPECT_TRUE(m_popup.events.empty()) << "no popup is shown without a run";
    EXPECT_EQ(m_shell.events.back(), "end wait");
}

// Another process on the same data folder handed the first reservation over after this one
// listed it: this check lets it go without sending it, and the next tick takes the next one.
TEST_F(ReservationSchedulerTest, ReservationHandedOverElsewhereIsNotSentAgain)
{
    storeLogin(u"lenspool", u"lenspool-demo");
    WString first = reserve(kNow - 100, 1, "20260305090000");
    WString second = reserve(kNow - 50, 1, "20260305090100");
    // A second store on the same folder plays the other process. Removing the reservation there
    // leaves m_store with an entry that is out of date.
    ReservationStore otherProcess { WString::fromUtf8(reservationFolder().string()) };
    ASSERT_TRUE(otherProcess.add(first));
    ASSERT_TRUE(otherProcess.remove(first));

    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::ClaimedElsewhere);
    EXPECT_EQ(m_runner.count(), 0) << "the runner is not touched";
    EXPECT_TRUE(m_popup.events.empty());
    // The lost reservation is dropped from this store's list as well, or each later check would
    // stop at it again and never reach the second.
    ASSERT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).path, second);

    // Follows at once without pumping, since the check before it started no run that could keep
    // the runner busy.
    EXPECT_EQ(m_scheduler.dueCheck(), DueCheckResult::HandedOver);
    EXPECT_FALSE(fs::exists(second.toUtf8()));
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_runner.job(0)->status(), UFS_DONE);
}
