#include "engine/UploadRunner.h"
#include "engine/PreparedCopies.h"

#include "EngineTestSupport.h"
#include "data/UploadNotify.h"
#include "data/Outbox.h"
#include "data/UploadQueue.h"
#include "relay/TestRelay.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The runner against the real relay, started with the given fault flags.
class UploadRunnerTest : public ::testing::Test {
protected:
    void startRelay(std::vector<std::string> faults = {})
    {
        ASSERT_TRUE(m_relay.start(std::move(faults)));
        m_server = m_relay.host();
        ASSERT_TRUE(loginToRelay(m_server));
    }
    StartResult startGroup(std::span<const UploadRecord> records)
    {
        return m_runner.startGroup(records, { m_owner.handle(), m_notify.handle(), m_listener.handle() },
            WString::fromUtf8(m_server), m_queueFile);
    }
    std::vector<FileStatus> statuses() const { return jobStatuses(m_runner); }

    TempFolder m_files;
    fs::path m_queueFile = m_files.path() / "upload.xml";
    TestRelay m_relay;
    std::string m_server;
    NotifyRecorder m_owner, m_notify, m_listener;
    UploadRunner m_runner;
};

using Results = std::vector<std::pair<WPARAM, LPARAM>>;

} // namespace

TEST_F(UploadRunnerTest, RunStopsAtTheFirstFailureAndARerunSendsOnlyWhatIsNotDone)
{
    // The fault hits the second upload the relay receives, not the second file for good. The
    // rerun's uploads are the third and fourth, so they get through.
    startRelay({ "--fail-upload", "2" });
    auto records = pictureGroup(m_files.path(), 3, "20260101120000");
    ASSERT_EQ(startGroup(records), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(m_runner));

    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_FAILED, UFS_BEFORE }));
    // The value sent with UN_FILE_DONE is 1 for the group's last file and 0 for the others. A
    // failure carries 0, even though it ends the run.
    EXPECT_EQ(m_notify.fileResults(), (Results { { UN_FILE_DONE, 0 }, { UN_FILE_FAILED, 0 } }));
    EXPECT_EQ(m_listener.fileResults(), m_notify.fileResults()) << "the listener hears every job report too";
    EXPECT_EQ(m_notify.count(UN_REQUEST_OPENED), 2) << "the third file is never sent";
    EXPECT_EQ(m_owner.received.size(), 0u);
    // After a failed run upload.xml still names the whole group, including the file that is
    // already done.
    UploadQueue saved;
    ASSERT_TRUE(saved.loadGroup(WString::fromUtf8(m_queueFile.string())));
    EXPECT_EQ(saved.files.size(), 3u);

    // Clearing the recorder makes the counts below cover the rerun alone: two requests, for files
    // two and three.
    m_notify.received.clear();
    m_runner.start();
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE, UFS_DONE }));
    EXPECT_EQ(m_notify.fileResults(), (Results { { UN_FILE_DONE, 0 }, { UN_FILE_DONE, 1 } }))
        << "the done file is skipped without a message; the last carries 1";
    EXPECT_EQ(m_notify.count(UN_REQUEST_OPENED), 2);
    // Job 0 was skipped in the rerun, so this answer is the one it kept from the first run.
    EXPECT_FALSE(m_runner.job(0)->answer().empty());
}

TEST_F(UploadRunnerTest, AWindowThatIsNotifyAndListenerHearsEachReportOnce)
{
    startRelay();
    auto records = pictureGroup(m_files.path(), 2, "20260101120020");
    // The detail screen's own Retry names it as notify window; opening it again while that
    // run goes on makes it the listener too.
    ASSERT_EQ(m_runner.startGroup(records, { m_owner.handle(), m_notify.handle(), m_notify.handle() }, WString::fromUtf8(m_server),
                  std::nullopt),
        StartResult::Started);
    // Both roles hold the same handle here. A runner that posted once per role would double each
    // entry, giving four file results instead of two.
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_notify.fileResults(), (Results { { UN_FILE_DONE, 0 }, { UN_FILE_DONE, 1 } }));
    for (WPARAM code : { UN_REQUEST_OPENED, UN_TOTAL_SIZE, UN_BODY_SENT, UN_ANSWER_RECEIVED })
        EXPECT_EQ(m_notify.count(code), 2) << "transport code " << code << " came twice per file";
}

TEST_F(UploadRunnerTest, OneFileGroupReportsItsLastFileAndTransportCodesComeInOrder)
{
    startRelay();
    auto records = pictureGroup(m_files.path(), 1, "20260101120001");
    ASSERT_EQ(startGroup(records), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_notify.fileResults(), (Results { { UN_FILE_DONE, 1 } }));
    std::vector<WPARAM> order;
    // Runs of the same code collapse into one entry, because the number of UN_BYTES_SENT messages
    // is not fixed. For example, opened, size, bytes, bytes, body becomes opened, size, bytes,
    // body.
    for (const auto& [code, value] : m_notify.received) {
        if (order.empty() || order.back() != code)
            order.push_back(code);
    }
    EXPECT_EQ(order, (std::vector<WPARAM> { UN_REQUEST_OPENED, UN_TOTAL_SIZE, UN_BYTES_SENT, UN_BODY_SENT, UN_ANSWER_RECEIVED, UN_FILE_DONE }));
}

TEST_F(UploadRunnerTest, StopDuringTheSecondFileEndsTheRunThere)
{
    // Each answer waits, so the stop lands while the second file's request is open.
    startRelay({ "--delay", "400" });
    auto records = pictureGroup(m_files.path(), 3, "20260101120002");
    bool stopped = false;
    // The handler runs while this thread pumps messages, with the worker still waiting for the
    // delayed answer. The count already includes the message being handled, so 2 means the second
    // file. A failed ASSERT in here leaves only the lambda, and the check of `stopped` after the
    // pump then ends the test.
    m_notify.onNotify = [&](WPARAM code, LPARAM) {
        if (code == UN_REQUEST_OPENED && m_notify.count(UN_REQUEST_OPENED) == 2 && !stopped) {
            ASSERT_EQ(m_runner.currentJob(), m_runner.job(1));
            m_runner.currentJob()->stop();
            stopped = true;
        }
    };
    ASSERT_EQ(startGroup(records), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    ASSERT_TRUE(stopped);
    // A stop ends the run as a failure does: the file in progress becomes UFS_STOPPED and the next
    // one keeps UFS_BEFORE.
    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_STOPPED, UFS_BEFORE }));
    EXPECT_EQ(m_notify.fileResults(), (Results { { UN_FILE_DONE, 0 }, { UN_FILE_STOPPED, 0 } }));
    EXPECT_EQ(m_notify.count(UN_REQUEST_OPENED), 2);
}

TEST_F(UploadRunnerTest, BusyRunnerIsNeverChanged)
{
    startRelay({ "--delay", "300" });
    auto records = pictureGroup(m_files.path(), 2, "20260101120003");
    ASSERT_EQ(startGroup(records), StartResult::Started);
    // The pointer is kept so that the check below can tell an untouched job list from one rebuilt
    // with the same length.
    UploadJob* first = m_runner.job(0);
    // Busy from start(), even before the worker made the first job current.
    ASSERT_TRUE(m_runner.isBusy());
    // The refused group has three files and another key, so both the job count and the saved
    // groupKey would show it if it got in.
    auto other = pictureGroup(m_files.path() / "other", 3, "20260101120004");
    EXPECT_EQ(startGroup(other), StartResult::Busy);
    EXPECT_FALSE(m_runner.clear());
    EXPECT_FALSE(m_runner.add(std::make_unique<UploadJob>()));
    EXPECT_EQ(m_runner.count(), 2);
    EXPECT_EQ(m_runner.job(0), first);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE }));
    UploadQueue saved;
    ASSERT_TRUE(saved.loadGroup(WString::fromUtf8(m_queueFile.string())));
    EXPECT_EQ(saved.texts.groupKey, u"20260101120003") << "the refused group did not overwrite upload.xml";
}

TEST_F(UploadRunnerTest, AGroupBeyond128FilesKeepsTheFirst128)
{
    // Nothing listens on port 1: the first file fails at once and ends the run.
    auto records = pictureGroup(m_files.path(), 130, "20260101120006");
    // Of 130 records the first 128 become jobs, with indexes 0 to 127, and the queue file is cut
    // at the same place. The last two are dropped without an error, since the result is still
    // Started.
    ASSERT_EQ(m_runner.startGroup(records, { kNoWindow, m_notify.handle(), kNoWindow }, u"127.0.0.1:1", m_queueFile), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_runner.count(), UploadRunner::kMaxJobs);
    EXPECT_EQ(m_runner.job(0)->status(), UFS_FAILED);
    EXPECT_EQ(m_runner.job(127)->status(), UFS_BEFORE);
    UploadQueue saved;
    ASSERT_TRUE(saved.loadGroup(WString::fromUtf8(m_queueFile.string())));
    EXPECT_EQ(saved.files.size(), 128u);
    // The runner is idle by now, so this refusal comes from the full list and not from a run in
    // progress.
    EXPECT_FALSE(m_runner.add(std::make_unique<UploadJob>()));
}

TEST_F(UploadRunnerTest, StartWithNoJobsReturnsToIdle)
{
    // With an empty list there is no file report to wait for. The runner has to leave the busy
    // state by itself, or the pump below would not see it idle.
    m_runner.start();
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    EXPECT_EQ(m_runner.currentJob(), nullptr);
    EXPECT_TRUE(m_runner.clear()) << "an idle runner takes a new group";
}

TEST_F(UploadRunnerTest, SaveFailureStartsNothing)
{
    auto records = pictureGroup(m_files.path(), 1, "20260101120007");
    // The folder "missing" does not exist, so the queue file cannot be written. The job is already
    // in the runner by then, which is why job(0) can be read below, but the run is not started.
    EXPECT_EQ(m_runner.startGroup(records, {}, u"127.0.0.1:1", m_files.path() / "missing" / "upload.xml"), StartResult::SaveFailed);
    EXPECT_FALSE(m_runner.isBusy());
    EXPECT_EQ(m_runner.job(0)->status(), UFS_BEFORE);
}

// The group upload.xml named may be replaced by another process's group while this runner
// still holds its jobs (for a retry): its copies stay until the jobs are cleared.
TEST_F(UploadRunnerTest, HeldGroupFolderOutlivesTheQueueFileThatNamedIt)
{
    fs::path upload = m_files.path() / "Upload", reservations = m_files.path() / "reservation";
    fs::create_directories(reservations);
    auto held = pictureGroup(upload / "20260101120008", 1, "20260101120008");
    auto newer = pictureGroup(upload / "20260101120009", 1, "20260101120009");
    fs::path queueFile = m_files.path() / "upload.xml";
    ASSERT_EQ(m_runner.startGroup(held, {}, u"127.0.0.1:1", queueFile), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(m_runner));
    ASSERT_TRUE(UploadQueue::save(newer, WString::fromUtf8(queueFile.string())));

    preparedCopies::removeUnnamed(upload, queueFile, reservations);
    EXPECT_TRUE(fs::exists(upload / "20260101120008" / "photo-1.jpg")) << "the runner still holds its jobs";
    ASSERT_TRUE(m_runner.clear());
    preparedCopies::removeUnnamed(upload, queueFile, reservations);
    EXPECT_TRUE(fs::exists(upload / "20260101120008" / "photo-1.jpg")) << "the failed group waits in the outbox";
    ASSERT_TRUE(Outbox::beside(queueFile).remove(u"20260101120008"));
    preparedCopies::removeUnnamed(upload, queueFile, reservations);
    EXPECT_FALSE(fs::exists(upload / "20260101120008")) << "nothing names or holds it any more";
    EXPECT_TRUE(fs::exists(upload / "20260101120009" / "photo-1.jpg"));
}

// A stand-in relay for the cases the real one cannot make: an exact answer body, or an
// upload that is held unanswered until the test lets it go.
class ScriptedServer {
public:
    // The handler numbers each upload as it arrives and waits only if that number has reached
    // m_holdFrom. After hold(2), upload 1 is answered at once and upload 2 waits for release().
    // Waiting gives up the lock, so other calls can still get in. The body is read after the wait,
    // so the answer is the text set at that moment. Binding comes before the thread starts, so
    // host() has its port once the constructor returns.
    ScriptedServer()
    {
        m_server.Post("/ppst/v1/upload", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_lock);
            int number = ++m_requests;
            m_changed.wait(lock, [&] { return !m_hold || number < m_holdFrom; });
            response.set_content(m_body, "text/xml");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // release() has to come first: a handler still waiting on m_changed would keep the listening
    // thread from finishing, and join() would hang.
    ~ScriptedServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }
    // The port is part of the host text. Jobs are also given 80 by init(), so the tests rely on
    // the port in the text taking precedence.
    WString host() const { return WString::format(u"127.0.0.1:%d", m_port); }
    void answerWith(std::string body)
    {
        std::lock_guard lock(m_lock);
        m_body = std::move(body);
    }
    // Uploads from the `fromRequest`th on wait for release().
    void hold(int fromRequest = 1)
    {
        std::lock_guard lock(m_lock);
        m_hold = true;
        m_holdFrom = fromRequest;
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_hold = false;
        m_changed.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_body = "<response status=\"ok\"/>"; // guarded by m_lock
    bool m_hold = false;  // guarded by m_lock
    int m_holdFrom = 1;   // guarded by m_lock
    int m_requests = 0;   // guarded by m_lock
};

TEST(UploadJobAnswerTest, OnlyAnOkStatusInAnyCaseMeansDone)
{
    struct Case {
        const char* body;
        FileStatus expected;
    };
    // The server sends HTTP 200 in every case, so the body alone decides. An empty body, text that
    // is not XML and a response without a status all count as failures.
    const Case cases[] = {
        { "<response status=\"OK\"/>", UFS_DONE },
        { "<response status=\"ok\"></response>", UFS_DONE },
        { "", UFS_FAILED },
        { "not xml at all", UFS_FAILED },
        { "<response status=\"failure\"><error code=\"9\">no</error></response>", UFS_FAILED },
        { "<response/>", UFS_FAILED },
    };
    ScriptedServer server;
    TempFolder files;
    auto records = pictureGroup(files.path(), 1, "20260101120008");
    for (const auto& c : cases) {
        server.answerWith(c.body);
        NotifyRecorder notify;
        UploadJob job;
        // The job runs directly on the test thread, with no runner around it. Outside a group it
        // counts as its own last file, so success carries 1.
        job.init(kNoWindow, notify.handle(), server.host(), 80);
        job.setFields(records[0]);
        EXPECT_EQ(job.run(), c.expected) << "answer: " << c.body;
        // The reports are posted, not delivered by a direct call, so they reach the recorder only
        // once the queue is pumped.
        pumpPendingMessages();
        Results expected { c.expected == UFS_DONE ? std::pair<WPARAM, LPARAM> { UN_FILE_DONE, 1 } : std::pair<WPARAM, LPARAM> { UN_FILE_FAILED, 0 } };
        EXPECT_EQ(notify.fileResults(), expected) << c.body;
    }
}

TEST(UploadRunnerShutdownTest, ShutdownStopsTheFileBeingSent)
{
    ScriptedServer server;
    // No upload is answered until the server is destroyed, so the run can end only through the
    // shutdown. The server is declared first and thus outlives the runner.
    server.hold();
    TempFolder files;
    auto records = pictureGroup(files.path(), 2, "20260101120009");
    NotifyRecorder notify;
    UploadRunner runner;
    // UN_BODY_SENT marks the point where the whole file is out and only the answer is missing, so
    // the shutdown has to break off a wait for the server.
    notify.onNotify = [&](WPARAM code, LPARAM) {
        if (code == UN_BODY_SENT)
            runner.shutdown();
    };
    ASSERT_EQ(runner.startGroup(records, { kNoWindow, notify.handle(), kNoWindow }, server.host(), std::nullopt), StartResult::Started);
    // The loop waits for the stop report itself. It gives up after 3000 rounds of up to 20 ms,
    // about 60 seconds.
    for (int i = 0; i < 3000 && notify.fileResults().empty(); ++i) {
        waitForMessage(std::chrono::milliseconds(20));
        pumpPendingMessages();
    }
    EXPECT_EQ(notify.fileResults(), (Results { { UN_FILE_STOPPED, 0 } })) << "the held answer was never waited for";
    // Shutdown also drops the jobs, unlike a stop or a failure, which keep them for a rerun.
    EXPECT_EQ(runner.count(), 0);
    EXPECT_FALSE(runner.isBusy());
}

TEST(UploadRunnerListenerTest, ListenerSetDuringARunHearsTheRest)
{
    ScriptedServer server;
    // The first upload passes and the second waits, so the listener is certain to be set while a
    // job is still running.
    server.hold(2);
    TempFolder files;
    auto records = pictureGroup(files.path(), 2, "20260101120005");
    NotifyRecorder notify, listener;
    UploadRunner runner;
    notify.onNotify = [&](WPARAM code, LPARAM) {
        // The detail screen opens while the second file waits for its answer.
        if (code == UN_FILE_DONE) {
            // The listener is set before the release. The other way round, the second answer could
            // arrive while the runner still had no listener. The handler runs again for the second
            // file, where both calls change nothing.
            runner.setListener(listener.handle());
            server.release();
        }
    };
    ASSERT_EQ(runner.startGroup(records, { kNoWindow, notify.handle(), kNoWindow }, server.host(), std::nullopt), StartResult::Started);
    ASSERT_TRUE(pumpUntilIdle(runner));
    // The first file's report may reach it too: the job posts to the listener after the notify
    // window, whose handler set it.
    ASSERT_FALSE(listener.fileResults().empty());
    EXPECT_EQ(listener.fileResults().back(), (std::pair<WPARAM, LPARAM> { UN_FILE_DONE, 1 }));
    EXPECT_EQ(listener.count(UN_ANSWER_RECEIVED), 1) << "the transport of the running job posts to the new listener";
    EXPECT_EQ(notify.fileResults(), (Results { { UN_FILE_DONE, 0 }, { UN_FILE_DONE, 1 } }));
}

namespace {

// A file that arrives at once; `onRun` plays what the UI thread does at that moment.
class ArrivingJob : public UploadJob {
public:
    explicit ArrivingJob(std::function<void()> onRun) : m_onRun(std::move(onRun)) {}
    // This replaces the whole upload: no request is opened and no report is posted. The runner
    // calls it in place of a real run, so onRun executes on the worker and not on the test thread.
    FileStatus run() override
    {
        m_onRun();
        return UFS_DONE;
    }

private:
    std::function<void()> m_onRun;
};

// Builds a job for add(), for tests that assemble the list themselves and so bypass startGroup and
// its queue file.
std::unique_ptr<UploadJob> realJob(const UploadRecord& record, HWND notify, const WString& server)
{
    auto job = std::make_unique<UploadJob>();
    job->init(kNoWindow, notify, server, 80);
    job->setFields(record);
    return job;
}

} // namespace

TEST(UploadRunnerStopTest, StopAsAFileArrivesStopsTheNextFileBeforeItIsSent)
{
    ScriptedServer server;
    TempFolder files;
    auto records = pictureGroup(files.path(), 3, "20260101120010");
    NotifyRecorder notify;
    UploadRunner runner;
    // The stop comes while current still names the file that has just arrived.
    ASSERT_TRUE(runner.add(std::make_unique<ArrivingJob>([&] { runner.stop(); })));
    ASSERT_TRUE(runner.add(realJob(records[1], notify.handle(), server.host())));
    ASSERT_TRUE(runner.add(realJob(records[2], notify.handle(), server.host())));
    runner.start();
    ASSERT_TRUE(pumpUntilIdle(runner));
    EXPECT_EQ(runner.job(1)->status(), UFS_STOPPED) << "the Stop was lost between two files";
    EXPECT_EQ(runner.job(2)->status(), UFS_BEFORE);
    // The single entry belongs to job 1: the arriving job posts nothing, and job 2 is not reached.
    EXPECT_EQ(notify.fileResults(), (Results { { UN_FILE_STOPPED, 0 } }));
    EXPECT_EQ(notify.count(UN_REQUEST_OPENED), 0) << "nothing is sent after the Stop";
}

TEST(UploadRunnerStopTest, LateStopKeepsTheFailureAndAStopWhileIdleIsForgotten)
{
    TempFolder files;
    auto records = pictureGroup(files.path(), 1, "20260101120011");
    NotifyRecorder notify;
    UploadRunner runner;
    // Nothing listens on port 1: the file fails at once.
    ASSERT_TRUE(runner.add(realJob(records[0], notify.handle(), u"127.0.0.1:1")));
    runner.start();
    ASSERT_TRUE(pumpUntilIdle(runner));
    ASSERT_EQ(runner.job(0)->status(), UFS_FAILED);
    runner.job(0)->stop();
    EXPECT_EQ(runner.job(0)->status(), UFS_FAILED) << "a stop after the failure was reported changes nothing";

    // If the runner remembered this stop, the next run would report UN_FILE_STOPPED. The second
    // UN_FILE_FAILED shows that the file was really tried again.
    runner.stop();
    runner.start();
    ASSERT_TRUE(pumpUntilIdle(runner));
    EXPECT_EQ(runner.job(0)->status(), UFS_FAILED) << "the rerun was sent, not stopped by the earlier idle Stop";
    EXPECT_EQ(notify.fileResults(), (Results { { UN_FILE_FAILED, 0 }, { UN_FILE_FAILED, 0 } }));
}
