// The main frame's ways to the upload detail screen (Options, "Upload details"; the progress
// popup's button) and its soft keys, on the headless screen against the real relay.

#include "FrameTestSupport.h"

#include "data/Outbox.h"
#include "platform/base/Files.h"
#include "platform/win/Keys.h"
#include "protocol/SiteLogin.h"
#include "relay/SqliteRelayStore.h"
#include "screens/CWndUploadDetail.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Drives a main frame, the upload runner and a relay process together and checks what the upload
// detail screen shows after a failed run, during a run and at a start with a group left waiting.
// The shared fixture logs in and starts a numbered group of pictures. Two small fixtures start the
// relay with different arguments, so a run either fails part way or lasts long enough to be
// stopped. Answers to message boxes are queued before the action that raises them, and the tests
// then pump the display until both the answers and the run are through.
class DetailFlowTest : public FrameTest {
protected:
    explicit DetailFlowTest(std::vector<std::string> relayArguments) : FrameTest(std::move(relayArguments)) { }

    WString server() const { return WString::format(u"127.0.0.1:%d", m_relay.port()); }
    // The frame loaded, the handset logged in to the site with its stored login, and a
    // group of `count` pictures started as the editor starts one.
    void startGroup(int count, const std::string& groupKey)
    {
        // The jobs send as the process's handset, so the frame asks the history as it too.
        const DeviceIdentity& handset = DeviceIdentity::process();
        (void)m_settings.storeSubscriber(handset.subscriberNumber()); // a fresh registry takes it; the test's own checks follow
        // Queued before the frame is made, because the box comes up while it starts. Returning
        // false for a window that is not a message box keeps the step from counting as done.
        m_user.then([](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (box)
                tapAt(centreOf(*box, box->button(CDlgMsgbox::YesButton).rect)); // take the site list
            return box != nullptr;
        });
        m_frame = std::make_unique<CMainFrame>(CMainFrame::Services { m_settings, handset, m_runner, m_data.path() / "sites.xml" });
        ASSERT_TRUE(m_frame->createFrame());
        // Both conditions are needed: the box must have been answered, and the frame must have
        // finished the work that follows the answer.
        ASSERT_TRUE(runUntil([&] { return m_user.finished() && !m_frame->isBusy(); }));
        ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
        (void)m_settings.setLoginKind(u"lenspool", u"password"); // a fresh registry takes it; the test's own checks follow
        ASSERT_TRUE(siteLogin(kNoWindow, u"lenspool", std::nullopt, std::nullopt, m_settings, handset));
        std::vector<UploadRecord> records;
        for (int i = 1; i <= count; ++i) {
            fs::path file = m_data.path() / "Upload" / ("photo-" + std::to_string(i) + ".jpg");
            // Each picture differs in size and content: picture 1 is 20001 bytes of 'b', picture 2
            // is 20002 bytes of 'c'.
            ASSERT_TRUE(writeFileAtomically(file, std::string(20000 + i, char('a' + i))));
            UploadRecord record;
            // Group size and position are passed as text, and positions count from 1. A group of 3
            // gives "3" with "1", "2" and "3"; jobNumbers() reads the position back.
            record.setFields(u"lenspool", {}, {}, {}, WString::fromUtf8(file.string()), {}, u"Title", u"A note", u"tag",
                WString::fromUtf8(groupKey), WString::format(u"%d", count), WString::format(u"%d", i), u"P", u"false", u"Public");
            records.push_back(record);
        }
        // Checks only that the run began. The pictures are still being sent when this returns, so
        // each test waits for the state it needs.
        ASSERT_EQ(m_runner.startGroup(records, { m_frame->handle(), kNoWindow, kNoWindow }, server(), m_data.path() / "upload.xml"),
            StartResult::Started);
    }
    // Null while the frame shows another screen, so the tests assert on it before they use it.
    CWndUploadDetail* detail() const { return dynamic_cast<CWndUploadDetail*>(m_frame->currentScreen()); }
    // Gives each job's position within its group, not its index in the runner. After a retry of
    // pictures 2 and 3, jobs 0 and 1 report 2 and 3.
    std::vector<int64_t> jobNumbers() const
    {
        std::vector<int64_t> out;
        for (int i = 0; i < m_runner.count(); ++i)
            out.push_back(m_runner.job(i)->record().groupItemNum.toInt());
        return out;
    }
    // An idle runner is not enough: the screen must also have stopped following the run before its
    // status text and soft keys can be compared with the final ones.
    bool runEnded() { return !m_runner.isBusy() && detail() && !detail()->isFollowing(); }
};

class DetailAfterFailureTest : public DetailFlowTest {
protected:
    DetailAfterFailureTest() : DetailFlowTest({ "--fail-upload", "2" }) { }
};

class DetailWhileSendingTest : public DetailFlowTest {
protected:
    DetailWhileSendingTest() : DetailFlowTest({ "--delay", "300" }) { }
};

} // namespace

TEST_F(DetailAfterFailureTest, OptionsUploadDetailsAfterAFailedRunAndRetrySendsOnlyTheMissingFiles)
{
    // A failed ASSERT inside the helper returns only from the helper. This wrapper ends the test
    // too, so it doesn't go on without a started group.
    ASSERT_NO_FATAL_FAILURE(startGroup(3, "20260102090000"));
    ASSERT_TRUE(runUntil([&] { return !m_runner.isBusy(); }));

    chooseOption(2);
    EXPECT_EQ(m_frame->state(), FrameState::FS_UPLOAD_DETAIL);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->statusText(), u"Status : Partially failed");
    // Picture 1 arrived and the relay failed the second upload, so one of three counts as sent,
    // and the retry below has 2 and 3 left.
    EXPECT_EQ(detail()->uploadCount(), 1);
    EXPECT_EQ(detail()->groupCount(), 3);
    EXPECT_EQ(m_frame->currentMenu(), kMenuDetailDelete) << "the failed group waits in the outbox";
    EXPECT_EQ(keyTexts(), (std::vector<std::string> { "Delete", "Retry" }));
    EXPECT_TRUE(keyLive(0)) << "a waiting group can be deleted";
    EXPECT_TRUE(keyLive(1)) << "Retry is offered";
    EXPECT_EQ(m_frame->titleText(), u"Upload details");
    ASSERT_TRUE(m_display.saveScreenshot(screenshotPath("frame-detail-failed-portrait")));

    m_display.pressKey(VK_F2); // Retry
    EXPECT_EQ(jobNumbers(), (std::vector<int64_t> { 2, 3 })) << "only the files that did not arrive";
    EXPECT_EQ(m_frame->currentMenu(), kMenuDetailStop);
    ASSERT_TRUE(runUntil([&] { return runEnded(); }));
    EXPECT_EQ(detail()->statusText(), u"Status : Uploaded");
    // The count covers the whole group and not just the retry: one picture from the first run and
    // two from the second.
    EXPECT_EQ(detail()->uploadCount(), 3);
    EXPECT_EQ(m_frame->currentMenu(), kMenuNoCommand);
    // Reads the relay's own database, so the result does not rest on the screen's count. Exactly
    // three entries also shows that picture 1 was not sent twice.
    auto store = SqliteRelayStore::open(m_relayData.path() / "relay.sqlite");
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value()->gallery().size(), 3u);
}

TEST_F(DetailWhileSendingTest, ThePopupsButtonFollowsTheRunAndStopAsksNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(startGroup(4, "20260102090001"));
    // With the first of four jobs done and the relay's delay holding up the others, the run is
    // under way when the detail screen opens.
    ASSERT_TRUE(runUntil([&] { return m_runner.job(0)->status() == UFS_DONE; }));

    // What the popup's "Upload details" button posts.
    postMessage(m_frame->handle(), WM_SHOW_UPLOAD_DETAIL);
    m_display.runUntilIdle();
    ASSERT_NE(detail(), nullptr);
    EXPECT_TRUE(detail()->isFollowing());
    EXPECT_EQ(detail()->statusText(), u"Status : Uploading");
    EXPECT_EQ(keyTexts(), (std::vector<std::string> { " ", "Stop" }));
    EXPECT_TRUE(keyLive(1));

    bool lockedWhileShown = false;
    // Queued before Stop is pressed, since the box is the result of that key. The locked state
    // exists only while the box is up, so it is noted in here and checked afterwards.
    m_user.then([&](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        if (!box)
            return false;
        // Must be read before the tap, because OK closes the box and lets the lock go.
        lockedWhileShown = m_frame->isBusy() && !keyLive(1);
        tapAt(centreOf(*box, box->button(CDlgMsgbox::OkButton).rect));
        return true;
    });
    m_display.pressKey(VK_F2); // Stop
    ASSERT_TRUE(runUntil([&] { return m_user.finished() && runEnded(); }));
    EXPECT_TRUE(lockedWhileShown) << "the frame is busy and the keys are off while the box is up";
    EXPECT_FALSE(m_frame->isBusy());
    EXPECT_EQ(detail()->statusText(), u"Status : Stopped");
    EXPECT_EQ(keyTexts(), (std::vector<std::string> { "Delete", "Retry" })) << "the stopped group waits in the outbox";
    m_display.runFor(250ms); // the input lock polls
    EXPECT_TRUE(keyLive(1)) << "after the stop Retry is live";
    ASSERT_TRUE(m_display.saveScreenshot(screenshotPath("frame-detail-stopped-portrait")));
}

// A group left waiting by an earlier run (killed, failed) is told at the start, once the site
// list is checked; "Yes" opens the detail screen on it.
TEST_F(DetailAfterFailureTest, AtStartAWaitingGroupIsToldAndYesShowsIt)
{
    const std::string waiting = "20260102080000";
    fs::path file = m_data.path() / "Upload" / waiting / "left.jpg";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(writeFileAtomically(file, std::string(5000, 'x')));
    UploadRecord record;
    record.setFields(u"lenspool", {}, {}, {}, WString::fromUtf8(file.string()), {}, u"Left", {}, {}, WString::fromUtf8(waiting), u"1",
        u"1", u"P", u"false", u"Public");
    // Writes the group straight into the outbox without any run, which leaves the same state as an
    // earlier process that ended before sending it.
    ASSERT_TRUE(Outbox::beside(m_data.path() / "upload.xml").save(std::vector<UploadRecord> { record }).ok());

    WString asked;
    m_user.then([](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        if (box)
            tapAt(centreOf(*box, box->button(CDlgMsgbox::YesButton).rect)); // take the site list
        return box != nullptr;
    });
    // The steps are used up in order, one for each state of the screen. This one turns the display
    // and returns true without tapping a button, so the same box stays up for the next step, which
    // photographs it in landscape and answers it.
    m_user.then([&](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        if (!box)
            return false;
        asked = box->message();
        EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("frame-unsent-notice-portrait")).ok());
        m_display.turn(); // the box lays itself out again
        return true;
    });
    m_user.then([&](Window& active) {
        auto* box = dynamic_cast<CDlgMsgbox*>(&active);
        if (!box)
            return false;
        EXPECT_TRUE(m_display.saveScreenshot(screenshotPath("frame-unsent-notice-landscape")).ok());
        tapAt(centreOf(*box, box->button(CDlgMsgbox::YesButton).rect));
        return true;
    });
    m_frame = std::make_unique<CMainFrame>(CMainFrame::Services { m_settings, DeviceIdentity::process(), m_runner, m_data.path() / "sites.xml" });
    ASSERT_TRUE(m_frame->createFrame());
    ASSERT_TRUE(runUntil([&] { return m_user.finished() && m_frame->state() == FrameState::FS_UPLOAD_DETAIL; }));
    EXPECT_EQ(asked, u"An upload was not completely sent.\r\nShow it now?");
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->group().texts.groupKey, WString::fromUtf8(waiting)) << "the waiting group, not upload.xml's";
    // Nothing was ever sent for this group, so it reads "Stopped"; the group with one picture
    // delivered in the first test reads "Partially failed".
    EXPECT_EQ(detail()->statusText(), u"Status : Stopped") << "the relay holds none of it";
    EXPECT_TRUE(Outbox::beside(m_data.path() / "upload.xml").contains(WString::fromUtf8(waiting))) << "looking drops nothing";
}
