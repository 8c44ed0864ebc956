/*
 * Tests the upload progress popup in two ways: with real runs against a test relay, and with
 * notification messages sent by hand while a job sits unsent. For a real run, startRelay() must
 * come before startUpload(), which uses the server name it stores. follow() then pumps the queue
 * and gathers the popup's status texts in `seen`, where tests look for texts and their order, and
 * the relay's database shows what arrived. Hand-driven tests that add a job also switch to a fake
 * clock, so a pause can be passed with runFor(). The popup's callbacks write to `actions` in place
 * of opening screens.
 */
#include "screens/UploadProgressPopup.h"

#include "EngineTestSupport.h"
#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"
#include "platform/controls/Dialog.h"
#include "platform/win/TickSource.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestRelay.h"
#include "screens/EditorTestSupport.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A plain coloured parent. The layout test looks for this colour at the popup's corner to prove
// that the window's outline leaves the corner uncovered.
struct FramePlate : Window {
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0x336699);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

struct UploadProgressPopupTest : ScreensTest {
    void SetUp() override
    {
        // The frame must exist before the popup, which is created with its handle.
        ASSERT_TRUE(frame.create({ u"FramePlate", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        ASSERT_TRUE(popup.create(frame.handle()));
        display.runUntilIdle();
    }
    void TearDown() override
    {
        // The runner was given the handles of the frame and popup, so it is shut down while both
        // windows still exist. The screen size is put back because the layout test ends in
        // landscape.
        m_runner.shutdown();
        setScreenSize(kPortraitScreen);
    }
    void startRelay(std::vector<std::string> faults = {})
    {
        ASSERT_TRUE(relay.start(std::move(faults)));
        server = relay.host();
        ASSERT_TRUE(loginToRelay(server));
    }
    // As the editor starts a group: the run first, the popup only when it started.
    void startUpload(std::vector<UploadRecord> records)
    {
        ASSERT_EQ(m_runner.startGroup(records, { frame.handle(), popup.handle(), kNoWindow }, WString::fromUtf8(server), std::nullopt),
            StartResult::Started);
        popup.showUpload(frame.handle());
    }
    // Runs the queue message by message, noting every status text the popup shows (the one
    // it already shows first: a tap may have set it, and a slow run's next message can be a
    // later file's), until `done` holds (a watchdog ends it after a minute).
    void follow(const std::function<bool()>& done)
    {
        auto note = [this] {
            // A text is added only when it differs from the last one, so `seen` is the sequence of
            // changes and not one entry per message. The same text may still appear again later.
            std::string text = popup.statusText().toUtf8();
            if (seen.empty() || seen.back() != text)
                seen.push_back(text);
        };
        note();
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            // A fatal assertion leaves only this helper. The test itself goes on, and its later
            // checks run on whatever state was reached.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the popup did not get there";
            MSG msg;
            if (peekMessage(msg, kNoWindow, 0, 0, PeekRemove::Yes)) {
                dispatchMessage(msg);
                note();
            } else {
                // The wait is bounded so that `done` and the deadline are checked again even when
                // no message arrives.
                waitForMessage(20ms);
            }
        }
        display.runUntilIdle();
    }
    void followUntilState(int32_t state)
    {
        // Both conditions are needed: the popup can show its end state while the runner is still
        // winding up, and a retry or a check of the jobs should find it idle.
        follow([&] { return popup.state() == state && !m_runner.isBusy(); });
    }
    bool saw(const std::string& text) const { return std::find(seen.begin(), seen.end(), text) != seen.end(); }
    // Gives seen.size() for a text that never appeared, so a "less than" check also passes when
    // the later text is missing. Check that text separately.
    size_t indexOf(const std::string& text) const { return size_t(std::find(seen.begin(), seen.end(), text) - seen.begin()); }
    void tap(UploadProgressPopup::Button button)
    {
        ASSERT_TRUE(popup.isButtonVisible(button));
        Rect r = popup.buttonRect(button);
        display.tap(popup.clientToScreen({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 }));
    }
    // Lists buttons in the order of their enum values, so expected lists must use that order too.
    std::vector<UploadProgressPopup::Button> visibleButtons() const
    {
        std::vector<UploadProgressPopup::Button> visible;
        for (int b = 0; b < UploadProgressPopup::kButtonCount; ++b)
            if (popup.isButtonVisible(UploadProgressPopup::Button(b)))
                visible.push_back(UploadProgressPopup::Button(b));
        return visible;
    }
    // Reads the relay's own database, so the result shows what was stored and not what the popup
    // or runner claims.
    std::vector<UploadEntry> received()
    {
        auto store = SqliteRelayStore::open(relay.data() / "relay.sqlite");
        EXPECT_TRUE(store.ok());
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }
    // For tests that drive the popup's states themselves: one job and no run. A popup that
    // shows an upload takes an idle runner's jobs to say how the run ended, so from here on
    // the loop's time moves only when it would sleep (runFor), never between two steps of a
    // slow run.
    void addJobThatNeverRuns(const std::string& groupKey)
    {
        auto job = std::make_unique<UploadJob>();
        job->init(frame.handle(), popup.handle(), u"127.0.0.1:1", 80);
        job->setFields(pictureGroup(files.path(), 1, groupKey)[0]);
        ASSERT_TRUE(m_runner.add(std::move(job)));
        // The fake clock starts at the present tick, so timers that are already set see no jump in
        // time.
        m_clock.emplace(tickSource().now());
    }
    std::vector<FileStatus> statuses() const { return jobStatuses(m_runner); }
    TempFolder files;
    TestRelay relay;
    std::string server;
    FramePlate frame;
    UploadRunner m_runner;
    std::vector<std::string> actions;
    // The popup refers to the runner, and its callbacks use `actions`. Both are declared before it
    // and so outlive it.
    UploadProgressPopup popup { m_runner,
        { [this] { actions.push_back("details"); }, [this] { actions.push_back("site list"); },
            [this](const WString& site) { actions.push_back("open " + site.toUtf8()); } } };
    std::vector<std::string> seen;
    // Empty in tests with real runs, which need real time. Declared last, so the fake clock is the
    // first member to go.
    std::optional<FakeTickSource> m_clock;
};

using B = UploadProgressPopup::Button;

} // namespace

TEST_F(UploadProgressPopupTest, AFailedFileEndsInFailedAndRetrySendsOnlyTheRest)
{
    // The second upload fails once. The retry sends that file again and gets through.
    startRelay({ "--fail-upload", "2" });
    startUpload(pictureGroup(files.path(), 3, "20260101120000"));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.state(), UPS_UPLOADING);
    EXPECT_EQ(visibleButtons(), (std::vector<B> { B::Background, B::Cancel }));
    followUntilState(UPS_FAILED);
    EXPECT_TRUE(saw("Uploading... (1/3)"));
    EXPECT_TRUE(saw("Uploading... (2/3)"));
    EXPECT_FALSE(saw("Uploading... (3/3)")) << "the run ends at the failed file";
    EXPECT_LT(indexOf("Uploading... (2/3)"), indexOf("Upload failed"));
    EXPECT_EQ(popup.statusText(), u"Upload failed");
    EXPECT_EQ(visibleButtons(), (std::vector<B> { B::Retry, B::Details, B::SiteList }));
    // The third file was never tried, so it keeps its starting status.
    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_FAILED, UFS_BEFORE }));
    ASSERT_TRUE(display.saveScreenshot(screenshot("popup-failed-portrait")));

    // Forget the first run's texts; otherwise "(1/3)" from before the retry would break the check
    // below.
    seen.clear();
    tap(B::Retry);
    EXPECT_EQ(popup.state(), UPS_UPLOADING);
    followUntilState(UPS_UPLOADED);
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(saw("Uploading... (1/3)")) << "the counter resumes at the first file not sent";
    EXPECT_TRUE(saw("Uploading... (2/3)") && saw("Uploading... (3/3)"));
    EXPECT_EQ(popup.statusText(), u"Uploaded");
    EXPECT_EQ(visibleButtons(), (std::vector<B> { B::Details, B::GoToSite, B::SiteList }));
    auto stored = received();
    // One picture from the first run and two from the retry make 3; sending file 1 again would
    // make 4.
    EXPECT_EQ(stored.size(), 3u) << "file 1 was not sent again";
    ASSERT_TRUE(display.saveScreenshot(screenshot("popup-uploaded-portrait")));

    // The buttons of the end state hand over to the frame and hide the popup.
    const std::pair<B, const char*> buttons[] = { { B::GoToSite, "open lenspool" }, { B::Details, "details" }, { B::SiteList, "site list" } };
    for (const auto& [button, action] : buttons) {
        // The tap in the previous round hid the popup, and tap() insists on a visible button.
        popup.show();
        actions.clear();
        tap(button);
        EXPECT_EQ(actions, (std::vector<std::string> { action }));
        EXPECT_FALSE(popup.isVisible());
        EXPECT_EQ(popup.state(), UPS_UPLOADED) << "hiding keeps the state";
    }
}

TEST_F(UploadProgressPopupTest, CancelStopsTheRunAndCountsWhatArrived)
{
    // The delay leaves time to tap Cancel while the second file is still under way.
    startRelay({ "--delay", "400" });
    startUpload(pictureGroup(files.path(), 4, "20260101120001"));
    follow([&] { return saw("Uploading... (2/4)"); });
    tap(B::Cancel);
    followUntilState(UPS_STOPPED);
    EXPECT_EQ(popup.statusText(), u"Upload stopped.");
    // The file under way when Cancel is tapped counts as canceled: of 4 files, 1 finished and the
    // other 3 make up the second count.
    EXPECT_EQ(popup.stoppedCounts(), u"\r\n(1/4) Succeeded.\r\n(3/4) Canceled.");
    EXPECT_EQ(visibleButtons(), (std::vector<B> { B::Ok }));
    ASSERT_TRUE(display.saveScreenshot(screenshot("popup-stopped-portrait")));
    // In the stopped state any tap hides it.
    display.tap(popup.clientToScreen({ 100, 20 }));
    EXPECT_FALSE(popup.isVisible());
    // The relay may have stored the second file before the stop closed its connection;
    // nothing after it was sent.
    for (const auto& entry : received())
        EXPECT_LE(entry.itemNumber, 2);
}

TEST_F(UploadProgressPopupTest, BackgroundHidesWhileTheRunGoesOnAndKeepsTheState)
{
    startRelay({ "--delay", "200" });
    startUpload(pictureGroup(files.path(), 3, "20260101120002"));
    follow([&] { return saw("Uploading... (1/3)"); });
    ASSERT_TRUE(display.saveScreenshot(screenshot("popup-uploading-portrait")));
    tap(B::Background);
    EXPECT_FALSE(popup.isVisible());
    follow([&] { return !m_runner.isBusy(); });
    // Waits longer than the one-second pause that follows the end of a visible upload, so a late
    // change of state or a reappearing popup would show up in the checks below.
    display.runFor(1500ms);
    EXPECT_EQ(statuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE, UFS_DONE }));
    EXPECT_FALSE(popup.isVisible()) << "the end does not bring it back";
    // The hidden popup does not move on to the uploaded state, even though all three files are
    // done.
    EXPECT_EQ(popup.state(), UPS_UPLOADING);
    EXPECT_TRUE(saw("Uploading... (3/3)")) << "a hidden popup still follows the texts";
    EXPECT_EQ(received().size(), 3u);
}

TEST_F(UploadProgressPopupTest, TheEndIsTakenFromTheRunnerWhenTheLastReportDoesNotSayLast)
{
    // As after a rerun that skipped a done last file: the last job sent is not the group's last.
    startRelay();
    auto records = pictureGroup(files.path(), 2, "20260101120003");
    // The records claim a group of 3 but there are 2 jobs, so the last file sent is number 2 of 3
    // and its report cannot mark the end of the group. The popup has to see that the runner is
    // idle and its jobs are done.
    for (auto& record : records)
        record.groupCnt = u"3";
    startUpload(records);
    followUntilState(UPS_UPLOADED);
    EXPECT_EQ(popup.statusText(), u"Uploaded");
    EXPECT_TRUE(saw("Uploading... (2/3)"));
}

TEST_F(UploadProgressPopupTest, TheBarStaysInItsTrackForAThreeGigabyteFile)
{
    // The job must be added before showUpload(), which shows nothing for a runner without jobs.
    addJobThatNeverRuns("20260101120004");
    popup.showUpload(frame.handle());
    display.runUntilIdle();
    // 3221225472 bytes is more than a signed 32-bit number can hold, so sizes cut to 32 bits would
    // give a wrong or negative bar.
    const int64_t total = int64_t(3) << 30;
    const int trackWidth = loadBitmapResource(135).width();
    ASSERT_EQ(trackWidth, 198);
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_REQUEST_OPENED, 0);
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_TOTAL_SIZE, LPARAM(total));
    EXPECT_EQ(m_runner.job(0)->totalSize(), total) << "the job keeps the whole size";
    EXPECT_EQ(popup.statusText(), u"Uploading... (1/1)");
    struct Step {
        int64_t sent;
        int fill;
    };
    // The expected widths scale with the 198-pixel track, are rounded down and stop at 196, which
    // leaves one pixel free at either end. Three quarters is 148.5 and gives 148; one byte short
    // of the total gives 197, held to 196. Twice the total stays at 196, and a negative count
    // gives 0.
    const Step steps[] = { { 0, 0 }, { total / 2, 99 }, { total / 4 * 3, 148 }, { total - 1, 196 }, { total, 196 }, { total * 2, 196 },
        { -5, 0 } };
    Bitmap fill = loadBitmapResource(147);
    uint32_t fillColour = fill.pixel(0, fill.height() / 2) & 0xFFFFFF;
    for (const auto& step : steps) {
        sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_BYTES_SENT, LPARAM(step.sent));
        EXPECT_EQ(popup.fillWidth(), step.fill) << step.sent;
        display.runUntilIdle();
        // The track is centred, and the fill starts one pixel inside it: a client area 218 wide
        // gives (218 - 198) / 2 + 1 = 11. The row is the middle of the fill's height.
        Point bar = popup.clientToScreen({ (popup.clientRect().width() - trackWidth) / 2 + 1, 127 + fill.height() / 2 });
        // An empty bar has no first or last filled pixel to look at; only the check after this
        // block applies to it.
        if (step.fill > 0) {
            EXPECT_EQ(display.pixel(bar.x, bar.y) & 0xFFFFFF, fillColour);
            EXPECT_EQ(display.pixel(bar.x + step.fill - 1, bar.y) & 0xFFFFFF, fillColour);
        }
        // The first pixel after the fill must have another colour. At the full 196 this is the
        // last column of the track.
        EXPECT_NE(display.pixel(bar.x + step.fill, bar.y) & 0xFFFFFF, fillColour) << "the fill ends at " << step.fill;
        if (step.sent == total / 2) {
            ASSERT_TRUE(display.saveScreenshot(screenshot("popup-bar-half")));
        }
    }
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_ANSWER_RECEIVED, 0);
    // The last step above sent -5, so a position equal to the total can only come from the answer
    // message.
    EXPECT_EQ(popup.progressPosition(), total);

    // The file's end while visible: the state changes one second later, on a timer.
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_FILE_DONE, 1);
    EXPECT_EQ(popup.state(), UPS_UPLOADING) << "no blocking pause";
    // 1200 ms on the fake clock is enough for the one-second timer to fire.
    display.runFor(1200ms);
    EXPECT_EQ(popup.state(), UPS_UPLOADED);
    EXPECT_EQ(popup.statusText(), u"Uploaded");

    // A new run starts from an empty bar and the plain text.
    popup.showUpload(frame.handle());
    EXPECT_EQ(popup.state(), UPS_UPLOADING);
    EXPECT_EQ(popup.statusText(), u"Uploading... ");
    EXPECT_EQ(popup.progressTotal(), 0);
    EXPECT_EQ(popup.fillWidth(), 0);
    // A pause still pending from an end is dropped by a new run.
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_FILE_FAILED, 0);
    popup.showUpload(frame.handle());
    display.runFor(1200ms);
    EXPECT_NE(popup.state(), UPS_FAILED);
    EXPECT_NE(popup.statusText(), u"Upload failed");
}

// No job is added here, so the popup must stay hidden and keep the state it had before any run.
TEST_F(UploadProgressPopupTest, NeverShownForARunWithoutJobs)
{
    popup.showUpload(frame.handle());
    display.runUntilIdle();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.state(), UPS_NONE);
}

TEST_F(UploadProgressPopupTest, SiteListUpdateCountsItsEntriesAndCancelGoesToTheSiteList)
{
    // Unlike an upload, the site list update needs no job in the runner; messages alone drive it.
    popup.showSiteListUpdate();
    display.runUntilIdle();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.state(), UPS_UPDATING);
    EXPECT_EQ(visibleButtons(), (std::vector<B> { B::Cancel }));
    sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_UPDATE_TOTAL, 12);
    EXPECT_EQ(popup.statusText(), u"Updating...(0/12)");
    for (int k = 1; k <= 12; ++k) {
        sendMessage(popup.handle(), WM_UPLOAD_NOTIFY, UN_UPDATE_PROGRESS, k);
        EXPECT_EQ(popup.statusText(), WString::format(u"Updating...(%d/12)", k));
    }
    // 12 of 12 fills the bar to the same 196-pixel limit as an upload.
    EXPECT_EQ(popup.fillWidth(), 196);
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("popup-updating-portrait")));
    tap(B::Cancel);
    EXPECT_FALSE(popup.isVisible());
    // During an update, Cancel calls the same callback as the site list button does after an
    // upload.
    EXPECT_EQ(actions, (std::vector<std::string> { "site list" }));
}

TEST_F(UploadProgressPopupTest, EveryStateHasItsLayoutInBothOrientations)
{
    addJobThatNeverRuns("20260101120005");
    struct Case {
        Size screen;
        int32_t state;
        Size window;
        B button;
        Rect rect;
    };
    // Each row checks one button of a state. Buttons are 31 high in rows 34 apart, with 6 pixels
    // below the last one: in portrait, 188 + 6 = 194. A third button needs one more row, so
    // portrait grows to 228, while landscape keeps 182 and puts that row at 111. A button alone in
    // its row takes the full width, as Cancel does while updating; while uploading it shares the
    // row and starts at 109.
    const Case cases[] = {
        { { 240, 400 }, UPS_UPLOADING, { 218, 194 }, B::Cancel, { 109, 157, 211, 188 } },
        { { 240, 400 }, UPS_UPLOADED, { 218, 228 }, B::GoToSite, { 6, 123, 211, 154 } },
        { { 240, 400 }, UPS_FAILED, { 218, 228 }, B::Details, { 6, 191, 109, 222 } },
        { { 240, 400 }, UPS_STOPPED, { 218, 194 }, B::Ok, { 6, 157, 211, 188 } },
        { { 240, 400 }, UPS_UPDATING, { 218, 194 }, B::Cancel, { 6, 157, 211, 188 } },
        { { 400, 240 }, UPS_UPLOADING, { 251, 182 }, B::Background, { 6, 145, 125, 176 } },
        { { 400, 240 }, UPS_UPLOADED, { 251, 182 }, B::SiteList, { 125, 145, 244, 176 } },
        { { 400, 240 }, UPS_FAILED, { 251, 182 }, B::Retry, { 6, 111, 243, 142 } },
        { { 400, 240 }, UPS_STOPPED, { 251, 182 }, B::Ok, { 6, 145, 243, 176 } },
        { { 400, 240 }, UPS_UPDATING, { 251, 182 }, B::Cancel, { 6, 145, 243, 176 } },
    };
    // The popup must be visible for the pixel check below; from here on the states are set
    // directly.
    popup.showUpload(frame.handle());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + " state " + std::to_string(c.state));
        setScreenSize(c.screen);
        popup.setState(c.state);
        display.runUntilIdle();
        EXPECT_EQ(popup.rect().size(), c.window);
        EXPECT_EQ(popup.rect(), centredOver(frame.handle(), c.window)) << "centred over the frame";
        EXPECT_EQ(popup.buttonRect(c.button), c.rect);
        ASSERT_TRUE(popup.region().has_value()) << "the outline shapes the window";
        // The top left client point lies outside the rounded outline, so the screen there must
        // show the frame's colour and not the popup's.
        Point corner = popup.clientToScreen({ 0, 0 });
        EXPECT_EQ(display.pixel(corner.x, corner.y) & 0xFFFFFF, 0x336699u) << "the frame shows through the rounded corner";
        std::string shot = "popup-state-" + std::to_string(c.state) + (c.screen.width < c.screen.height ? "-portrait" : "-landscape");
        ASSERT_TRUE(display.saveScreenshot(screenshot(shot)));
    }
}
