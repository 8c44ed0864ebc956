/*
 * Runs the upload detail screen against a test relay and a real upload runner, and checks its
 * state, rows, counter, bar, soft keys and pixels. The fixture creates the frame, the screen and a
 * popup recorder; a test then starts a group and calls refresh. With a busy runner the screen
 * becomes the jobs' listener and follows their reports; with an idle one it asks the relay's
 * history what arrived. Reports come as posted window messages, so they are handled only while the
 * test pumps the loop. HeldJob keeps a run busy until the test lets it go.
 */
#include "screens/CWndUploadDetail.h"

#include "EngineTestSupport.h"
#include "data/Outbox.h"
#include "data/ReservationStore.h"
#include "data/SiteCatalogue.h"
#include "data/UploadFailures.h"
#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"
#include "engine/WaitCursor.h"
#include "platform/controls/CommandBar.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/gdi/DC.h"
#include "protocol/DeviceIdentity.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestRelay.h"
#include "resources/Resources.h"
#include "screens/CDlgMsgbox.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "screens/EditorTestSupport.h"
#include "screens/ScreenTestSupport.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>
#include <condition_variable>
#include <httplib.h>
#include <mutex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr Size kLandscapeScreen { 400, 240 };

// Shows and hides are counted apart, so a cursor left on the screen is noticed. The tests also
// read the number of shows as the number of history requests.
class CountingCursor : public WaitCursor {
public:
    void show() override { ++shown; }
    void hide() override { ++hidden; }
    int shown = 0;
    int hidden = 0;
};

// The main frame as the detail screen sees it: a title band, the soft-key bar of the menu
// the screen asks for, and the commands of that bar offered to the screen first.
class DetailFrame : public Window, public ScreenFrame {
public:
    DetailFrame(SettingsStore& settings, const fs::path& folder)
        : m_settings(settings)
        , m_catalogue(settings, folder / "icons")
        , m_reservations(WString::fromUtf8((folder / "reservation").string()), settings, folder / "icons")
    {
    }

    void setScreen(CWndUploadDetail* screen) { m_screen = screen; }
    void layout()
    {
        // The frame can be sized before it has a screen, and again after the screen is gone, so
        // both conditions are checked. The screen gets everything below the title band: from y 42
        // in portrait, 47 in landscape.
        if (m_screen && m_screen->isCreated())
            m_screen->setRect({ 0, bandHeight(), clientRect().right, clientRect().bottom });
    }
    int bandHeight() const { return isPortraitScreen() ? 42 : 47; }

    HWND window() const override { return handle(); }
    WaitCursor& waitCursor() override { return cursor; }
    SettingsStore& settings() override { return m_settings; }
    SiteCatalogue& catalogue() override { return m_catalogue; }
    ReservationStore& reservations() override { return m_reservations; }
    bool isBusy() const override { return busy; }
    void setMenuBar(int menuId) override
    {
        // Each menu asked for is kept: the last one tells which soft keys are up, and the length
        // of the list tells whether a hidden screen asked for any.
        menus.push_back(menuId);
        // The old bar is destroyed before its successor is made, so the frame does not hold two at
        // once.
        if (bar)
            bar->destroy();
        bar = std::make_unique<CommandBar>();
        (void)bar->create(handle(), menuId); // the menus asked for are what is checked
    }
    void setProgressPopup(ProgressPopup*) override { }
    void addInputLockWindow(HWND) override { }
    HWND progressPopupWindow() const override { return popup; }

    void setBusy(bool on) override
    {
        busy = on;
        // The flag alone is back to false by the time a modal box has closed; the list still shows
        // that it was changed.
        busyChanges.push_back(on);
    }
    void bringToFront() override { }
    void sitesChanged() override { }
    void reservationsChanged() override { }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_PAINT: {
            DC dc = DC::beginPaint(*this);
            dc.fillRect({ 0, 0, clientRect().right, 47 }, 0xFFFFFF);
            drawBitmapResource(dc, isPortraitScreen() ? 131 : 140, 0, 0);
            drawSkinText(dc, resourceString(6020), { 10, 0, clientRect().right, bandHeight() }, 0x000000, u"Tahoma", 18, false,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
            return 0;
        }
        case WM_SIZE:
            layout();
            return 0;
        case WM_COMMAND:
            // A busy frame drops commands. That is how setBusy keeps a second command from the
            // screen while its message box is up.
            if (m_screen && !busy)
                m_screen->onCommand(uint32_t(loWord(wParam)));
            return 0;
        case WM_COMMANDSTATE: {
            // An empty answer means that the screen does not know the command. 0 is returned then
            // and the state stays as the caller set it; 1 says that it was filled in through
            // lParam.
            std::optional<bool> enabled = m_screen ? m_screen->isCommandEnabled(uint32_t(wParam)) : std::nullopt;
            if (!enabled)
                return 0;
            reinterpret_cast<CommandState*>(lParam)->enabled = *enabled;
            return 1;
        }
        }
        return Window::windowProc(message, wParam, lParam);
    }

    bool busy = false;
    std::vector<bool> busyChanges;
    std::vector<int> menus;
    std::unique_ptr<CommandBar> bar;
    HWND popup = kNoWindow;
    CountingCursor cursor;

private:
    SettingsStore& m_settings;
    SiteCatalogue m_catalogue;
    ReservationStore m_reservations;
    CWndUploadDetail* m_screen = nullptr;
};

// A job of a group that waits to be let go before it runs, so a test can hold the runner
// busy at a chosen moment. With `releaseOnListener` the listener the screen sets lets it go
// and comes only after the whole run has ended (the run ends before the screen listens).
class HeldJob : public UploadJob {
public:
    // Waits on the runner's thread. The lock ends with the inner block, before the upload starts,
    // so release() on the test's thread is not held up by a running upload.
    FileStatus run() override
    {
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_released; });
        }
        return UploadJob::run();
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        // The flag stays set, so a release that comes before run() is not lost: the wait then ends
        // at once.
        m_released = true;
        m_changed.notify_all();
    }
    void setListener(HWND listener) override
    {
        // The order is the point: let the job go, wait until the runner is idle, and only then
        // pass the listener on. By that time every report has been sent without it. Taking the
        // listener away, with no window, skips the wait, and 3000 turns of 5 ms limit the wait to
        // about 15 seconds.
        if (listener && m_runner) {
            release();
            for (int i = 0; i < 3000 && m_runner->isBusy(); ++i)
                std::this_thread::sleep_for(5ms);
        }
        UploadJob::setListener(listener);
    }
    UploadRunner* m_runner = nullptr; // set: the listener comes after the run

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
};

// Keeps the relay, runner, popup recorder, frame and screen of one test together. startRelay comes
// first in a test that uploads; after that runGroup gives a run that goes at its own speed, and
// followHeldFile one that stands still until the test releases it.
struct UploadDetailTest : ScreensTest {
    void SetUp() override
    {
        ScreensTest::SetUp();
        fs::create_directories(temp.path() / "icons");
        frame = std::make_unique<DetailFrame>(*settings, temp.path());
        ASSERT_TRUE(frame->create({ u"DetailFrame", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        screen = std::make_unique<CWndUploadDetail>(*frame, runner, DeviceIdentity::process(),
            CWndUploadDetail::Files { queueFile, temp.path() / "icons" });
        ASSERT_TRUE(screen->create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, {}, frame->handle(), kUploadDetailScreenId }));
        // The frame learns of the screen after it is created, and the screen has an empty rect
        // until layout() places it.
        frame->setScreen(screen.get());
        frame->layout();
        ASSERT_TRUE(popup.create({ u"PopupRecorder", u"", WS_POPUP, 0, {}, kNoWindow }));
        frame->popup = popup.handle();
        display.runUntilIdle();
    }
    void TearDown() override
    {
        // The runner is stopped while the windows its jobs report to still exist. The portrait
        // size is put back here too, for a test that left early in landscape.
        runner.shutdown();
        setScreenSize(kPortraitScreen);
    }
    void startRelay(std::vector<std::string> faults = {})
    {
        ASSERT_TRUE(relay.start(std::move(faults)));
        server = relay.host();
        ASSERT_TRUE(loginToRelay(server));
        // The screen reads the relay's address from the settings, so it must be stored before the
        // first refresh that asks for the history.
        ASSERT_TRUE(settings->writeText(u"", kServerUrl, WString::fromUtf8(server)));
        // The stored login of the site, which Retry logs in with.
        ASSERT_TRUE(settings->storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
        (void)settings->setLoginKind(u"lenspool", u"password"); // a fresh registry takes it; the test's own checks follow
    }
    // A group run as the editor starts one: the queue file written, the popup told.
    void runGroup(const std::vector<UploadRecord>& records)
    {
        ASSERT_EQ(runner.startGroup(records, { frame->handle(), popup.handle(), kNoWindow }, WString::fromUtf8(server), queueFile),
            StartResult::Started);
    }
    // A one-file group whose file waits to be let go, followed by the screen: the runner is
    // busy for as long as the test wants.
    void followHeldFile(const std::string& groupKey, HeldJob*& held)
    {
        auto records = pictureGroup(files.path(), 1, groupKey);
        // Written first, because the screen reads the group it shows from the queue file.
        ASSERT_TRUE(UploadQueue::save(records, WString::fromUtf8(queueFile.string())));
        auto job = std::make_unique<HeldJob>();
        held = job.get();
        job->init(frame->handle(), popup.handle(), WString::fromUtf8(server), 80);
        job->setFields(records[0]);
        ASSERT_TRUE(runner.add(std::move(job)));
        // The run starts before the refresh: an idle runner would send the screen to the history
        // instead of making it follow.
        runner.start();
        screen->refresh();
        ASSERT_TRUE(screen->isFollowing());
    }
    // Runs the loop until `done` holds; a watchdog of a minute ends a hang.
    void runUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the screen did not get there";
            // The wait ends after 10 ms even without a message, so a condition that changes on the
            // runner's thread, such as isBusy, is looked at again.
            waitForMessage(10ms);
            pumpPendingMessages();
        }
        // Paints and messages that the last step caused are finished here, so pixels and
        // screenshots taken next are up to date.
        display.runUntilIdle();
    }
    void followToTheEnd()
    {
        // Both are needed: the runner can be idle while its last report still waits in the queue,
        // and the screen follows until it has handled the end.
        runUntil([&] { return !runner.isBusy() && !screen->isFollowing(); });
    }
    std::vector<FileStatus> rowStatuses() const
    {
        std::vector<FileStatus> out;
        for (const auto& [number, entry] : screen->group().files)
            out.push_back(entry.status);
        return out;
    }
    std::vector<int64_t> jobNumbers() const
    {
        // Item numbers within the group, not places in the runner: a retry of files 2 and 3 gives
        // { 2, 3 } although its jobs are 0 and 1.
        std::vector<int64_t> out;
        for (int i = 0; i < runner.count(); ++i)
            out.push_back(runner.job(i)->record().groupItemNum.toInt());
        return out;
    }
    std::string counter() const { return std::to_string(screen->uploadCount()) + "/" + std::to_string(screen->groupCount()); }
    // Both menus of a group that can be sent again have Retry on the right key.
    bool retryIsLive() const
    {
        // Key 1 is the right one. The delete menu counts as well, because a waiting group that can
        // be deleted can also be sent again.
        return frame->bar && (frame->bar->menuId() == kMenuDetailRetry || frame->bar->menuId() == kMenuDetailDelete)
            && frame->bar->isKeyLive(1);
    }
    void command(uint32_t id)
    {
        // Goes through the frame, as a soft key does, so the frame's busy check applies. A box
        // that the command opens runs inside the pumping, so this returns after the box was
        // answered.
        postMessage(frame->handle(), WM_COMMAND, id, 0);
        pumpPendingMessages();
    }
    void rotate(Size size)
    {
        // The size comes first, since the work area and the height of the title band are both
        // taken from it.
        setScreenSize(size);
        frame->setRect(workArea());
        frame->layout();
        display.runUntilIdle();
    }
    // The colour at a point of the detail screen's client area.
    uint32_t screenPixel(int x, int y) const
    {
        Point at = screen->clientToScreen({ x, y });
        return display.pixel(at.x, at.y) & 0xFFFFFF;
    }
    std::vector<UploadEntry> received()
    {
        // Reads the relay's own database, so the check does not rest on what the screen or the
        // runner claim.
        auto store = SqliteRelayStore::open(relay.data() / "relay.sqlite");
        EXPECT_TRUE(store.ok());
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }
    TempFolder files;
    fs::path queueFile = temp.path() / "upload.xml";
    TestRelay relay;
    std::string server;
    UploadRunner runner;
    NotifyRecorder popup;
    std::unique_ptr<DetailFrame> frame;
    // Declared last and so destroyed first, while the frame and the runner it was built with are
    // still there.
    std::unique_ptr<CWndUploadDetail> screen;
};

} // namespace

TEST_F(UploadDetailTest, IdleAfterAFailedFileShowsPartlyFailedAndRetrySendsOnlyTheRest)
{
    // The fault hits the second upload that the relay receives. The run ends there, so file 3 is
    // not sent, and the retry gets through because its uploads are the third and later ones.
    startRelay({ "--fail-upload", "2" });
    // The site's wide icon as the site-list update leaves it.
    fs::copy_file(fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample/icons/lenspool-wide.png", temp.path() / "icons/lenspool-wide.png");
    ASSERT_TRUE(settings->writeText(u"lenspool", kLongIcon, u"lenspool-wide.png"));
    runGroup(pictureGroup(files.path(), 3, "20260101130000"));
    ASSERT_TRUE(pumpUntilIdle(runner));

    screen->refresh();
    display.runUntilIdle();
    EXPECT_EQ(frame->cursor.shown, 1) << "the history request shows the wait cursor";
    EXPECT_EQ(frame->cursor.hidden, 1);
    EXPECT_EQ(screen->state(), UDS_PARTIALLY_FAILED);
    EXPECT_EQ(screen->statusText(), u"Status : Partially failed");
    EXPECT_EQ(counter(), "1/3");
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_FAILED, UFS_BEFORE }))
        << "the relay's history says which arrived; the third was never sent";
    EXPECT_FALSE(screen->failureReason(2).empty()) << "the failed file says why";
    EXPECT_TRUE(screen->failureReason(3).empty());
    EXPECT_TRUE(retryIsLive());
    EXPECT_FALSE(screen->isCommandEnabled(ID_DETAIL_STOP).value_or(true));
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-partly-failed-portrait")));

    // Layout in portrait: the rows from y 153, 51 high; the icon 6 from the left, centred.
    EXPECT_EQ(screen->rowRect(1), Rect::fromSize(0, 153, 240, 51));
    EXPECT_EQ(screen->rowRect(3), Rect::fromSize(0, 255, 240, 51));
    EXPECT_EQ(screenPixel(5, 50), 0xCCCCCCu) << "the status band's line";
    EXPECT_EQ(screenPixel(5, 152), 0xCCCCCCu) << "the bar band's line";
    // The line is the last pixel row inside the row: 153 + 51 - 1 = 203.
    EXPECT_EQ(screenPixel(100, 203), 0xCCCCCCu) << "the first row's bottom line";
    EXPECT_EQ(screenPixel(100, 70), 0xFFFFFFu) << "left of the icon";
    int iconPixels = 0;
    // Looks along one line, 14 below the icon's top, over 100 columns. More than 10 pixels that
    // are not white are enough, so the test does not depend on the icon's exact drawing.
    for (int x = 109; x < 209; ++x)
        iconPixels += screenPixel(x, 63 + 14) != 0xFFFFFFu;
    EXPECT_GT(iconPixels, 10) << "the site's wide icon at 109, 63";

    rotate(kLandscapeScreen);
    EXPECT_EQ(screen->rowRect(2), Rect::fromSize(0, 200, 400, 47));
    EXPECT_EQ(screenPixel(300, 50), 0xCCCCCCu) << "the status band's line across the width";
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-partly-failed-landscape")));
    // The rows lie below the short landscape page: scrolled up to them.
    ASSERT_TRUE(screen->scroll(153));
    display.runUntilIdle();
    EXPECT_EQ(screenPixel(300, 93), 0xCCCCCCu) << "the second row's bottom line, 47 below the first's";
    EXPECT_EQ(screenPixel(300, 46), 0xCCCCCCu);
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-partly-failed-landscape-rows")));
    rotate(kPortraitScreen);

    // Cleared so that the results checked below are those of the retry alone.
    popup.received.clear();
    command(ID_DETAIL_RETRY);
    EXPECT_EQ(jobNumbers(), (std::vector<int64_t> { 2, 3 })) << "the file that arrived is not sent again";
    for (int i = 0; i < runner.count(); ++i) {
        // Two jobs run, but they keep the group's full count and its first key, so the files join
        // the one that already arrived instead of forming a new group.
        EXPECT_EQ(runner.job(i)->record().groupCnt, u"3");
        EXPECT_EQ(runner.job(i)->record().groupKey, u"20260101130000");
        EXPECT_EQ(runner.job(i)->notifyWindow(), screen->handle());
        EXPECT_EQ(runner.job(i)->listener(), popup.handle()) << "the popup hears the retry";
    }
    EXPECT_EQ(screen->state(), UDS_UPLOADING);
    EXPECT_EQ(frame->menus.back(), kMenuDetailStop);
    followToTheEnd();
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(screen->statusText(), u"Status : Uploaded");
    EXPECT_EQ(counter(), "3/3");
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE, UFS_DONE }));
    EXPECT_TRUE(screen->failureReason(2).empty()) << "a file that arrived on retry has no reason left";
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand);
    // The second value tells whether the file is the group's last: 0 for file 2, 1 for file 3 of
    // 3.
    EXPECT_EQ(popup.fileResults(), (std::vector<std::pair<WPARAM, LPARAM>> { { UN_FILE_DONE, 0 }, { UN_FILE_DONE, 1 } }));
    EXPECT_EQ(received().size(), 3u);
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-uploaded-portrait")));
}

TEST_F(UploadDetailTest, OpenedMidRunItFollowsToTheEndAndMovesTheBar)
{
    // The delay keeps each upload going long enough for the test to find the second file on its
    // way.
    startRelay({ "--delay", "250" });
    runGroup(pictureGroup(files.path(), 3, "20260101130001"));
    runUntil([&] { return runner.job(0)->status() == UFS_DONE && runner.job(1)->status() == UFS_NOW; });

    screen->refresh();
    EXPECT_EQ(frame->cursor.shown, 0) << "a busy runner asks the relay for nothing";
    EXPECT_TRUE(screen->isFollowing());
    EXPECT_EQ(screen->state(), UDS_UPLOADING);
    EXPECT_EQ(screen->statusText(), u"Status : Uploading");
    EXPECT_EQ(frame->menus.back(), kMenuDetailStop);
    // While a run goes on the first number is the file being sent; after it, the number of files
    // that arrived. Here one file is done and the counter already says 2.
    EXPECT_EQ(counter(), "2/3") << "the counter names the file being sent";
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_NOW, UFS_BEFORE }));
    for (int i = 0; i < runner.count(); ++i)
        EXPECT_EQ(runner.job(i)->listener(), screen->handle());
    EXPECT_TRUE(screen->isCommandEnabled(ID_DETAIL_STOP).value_or(false));
    EXPECT_FALSE(screen->isCommandEnabled(ID_DETAIL_RETRY).value_or(true));

    bool barMoved = false;
    bool shot = false;
    std::vector<std::string> counters;
    // The condition is called at each turn of the loop, so it also serves to watch the bar and the
    // counter. A counter text is noted only when it differs from the one before.
    runUntil([&] {
        barMoved = barMoved || screen->fillWidth() > 0;
        if (counters.empty() || counters.back() != counter())
            counters.push_back(counter());
        if (screen->uploadCount() == 3 && screen->fillWidth() > 0 && !shot)
            shot = display.saveScreenshot(screenshot("detail-uploading-portrait")).ok(); // the last file on its way
        return !runner.isBusy() && !screen->isFollowing();
    });
    EXPECT_TRUE(barMoved);
    EXPECT_NE(std::find(counters.begin(), counters.end(), "3/3"), counters.end());
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand);
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE, UFS_DONE }));
    EXPECT_EQ(popup.fileResults().size(), 3u) << "the popup, the notify window, heard every file";
}

TEST_F(UploadDetailTest, ARunThatEndsBeforeTheScreenListensStillEnds)
{
    startRelay();
    auto records = pictureGroup(files.path(), 2, "20260101130002");
    ASSERT_TRUE(UploadQueue::save(records, WString::fromUtf8(queueFile.string())));
    HeldJob* held = nullptr;
    for (const UploadRecord& record : records) {
        auto job = std::make_unique<HeldJob>();
        job->init(frame->handle(), popup.handle(), WString::fromUtf8(server), 80);
        job->setFields(record);
        // Just the first job waits for the screen; the others are released beforehand. Once the
        // listener call frees the first, the whole run goes through without stopping.
        if (!held) {
            held = job.get();
            held->m_runner = &runner;
        } else {
            job->release();
        }
        ASSERT_TRUE(runner.add(std::move(job)));
    }
    runner.start();
    ASSERT_TRUE(runner.isBusy());

    // Busy when the screen looks; idle, with every report gone elsewhere, once it listens.
    screen->refresh();
    EXPECT_FALSE(runner.isBusy());
    EXPECT_FALSE(screen->isFollowing()) << "the screen waits for a report that never comes";
    // Leaves time for a late message or timer to change the state wrongly before it is checked.
    display.runFor(300ms);
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE }));
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand) << "no Stop is left on an idle screen";
}

TEST_F(UploadDetailTest, ARetryWhoseLastFileIsNotTheGroupsLastStillEnds)
{
    // Files 1 and 3 arrive, file 2 fails: the retry sends file 2 alone, whose report says
    // it is not the group's last.
    startRelay({ "--fail-upload", "3" });
    auto records = pictureGroup(files.path(), 3, "20260101130010");
    // Sent in the order 1, 3, 2, so the third upload, the one that fails, is file 2.
    runGroup({ records[0], records[2], records[1] });
    ASSERT_TRUE(pumpUntilIdle(runner));
    screen->refresh();
    ASSERT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_FAILED, UFS_DONE }));
    EXPECT_EQ(counter(), "2/3");

    command(ID_DETAIL_RETRY);
    EXPECT_EQ(jobNumbers(), (std::vector<int64_t> { 2 }));
    followToTheEnd();
    // The 0 says "not the group's last", although no job is left. A screen that waited for a 1
    // would follow for ever.
    EXPECT_EQ(popup.fileResults().back(), (std::pair<WPARAM, LPARAM> { UN_FILE_DONE, 0 }));
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(counter(), "3/3");
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand);
}

TEST_F(UploadDetailTest, StopShowsWhatArrivedAndWhatWasCanceled)
{
    struct Case {
        int files;
        int doneBeforeStop;
        const char16_t* message;
    };
    // The second in landscape.
    const Case cases[] = {
        { 5, 2, u"Upload stopped.\r\n(2/5) Succeeded.\r\n(3/5) Canceled." },
        { 4, 0, u"Upload stopped.\r\n(4/4) Canceled." },
    };
    startRelay({ "--delay", "300" });
    int group = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        if (group == 1)
            rotate(kLandscapeScreen);
        runGroup(pictureGroup(files.path() / std::to_string(group), c.files, "2026010113010" + std::to_string(group)));
        // Raised here, so from this point on 1 stands for the first, portrait case, and at the top
        // of the next turn the same 1 asks for landscape.
        ++group;
        screen->refresh();
        ASSERT_TRUE(screen->isFollowing());
        // Stop has to come while file doneBeforeStop + 1 is being sent: file 3 in the first case,
        // file 1 in the second. The relay's delay keeps it there.
        runUntil([&] { return runner.currentJob() && runner.currentJob()->record().groupItemNum.toInt() == c.doneBeforeStop + 1; });

        WString shown;
        bool busyWhileShown = false;
        int menuWhileShown = 0;
        ModalUser user;
        // Set up before the command, which does not return while the box is open. False means that
        // the active window is not the box yet; the values are read while it is up, because busy
        // and the menu can change once it closes.
        user.then([&](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (!box)
                return false;
            shown = screen->stopMessage();
            busyWhileShown = frame->busy;
            menuWhileShown = frame->menus.back();
            box->endDialog(IDOK);
            return true;
        });
        command(ID_DETAIL_STOP);
        ASSERT_TRUE(user.finished());
        EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(busyWhileShown) << "the busy flag holds the frame while the box is up";
        EXPECT_EQ(menuWhileShown, kMenuDetailRetry);
        EXPECT_EQ(frame->busyChanges.back(), false);
        followToTheEnd();
        EXPECT_EQ(screen->state(), UDS_STOPPED);
        EXPECT_EQ(screen->statusText(), u"Status : Stopped");
        EXPECT_TRUE(retryIsLive()) << "after a stop Retry is offered";
        // With the run over the counter is back to the files that arrived.
        EXPECT_EQ(screen->uploadCount(), c.doneBeforeStop);
        ASSERT_TRUE(display.saveScreenshot(screenshot(group == 1 ? "detail-stopped-portrait" : "detail-stopped-landscape")));
    }
}

TEST_F(UploadDetailTest, TheBarIsExactAndInsideItsTrackForAnySize)
{
    startRelay();
    HeldJob* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(followHeldFile("20260101130003", held));

    // 3221225472 bytes, more than 32 bits with a sign can hold. Multiplied by the bar's width it
    // leaves 32 bits far behind, so a narrow type anywhere in the calculation would show as a
    // wrong fill.
    const int64_t threeGb = int64_t(3) << 30;
    struct Case {
        int64_t total;
        int64_t position;
        int portrait;
        int landscape;
    };
    // Half of the 196-pixel track is 98, half of 358 is 179. A position beyond the total stops at
    // the full width, the first byte already gives one pixel, and a total of 0 gives an empty bar
    // instead of a division by zero.
    const Case cases[] = {
        { threeGb, threeGb / 2, 98, 179 },
        { threeGb, threeGb, 196, 358 },
        { threeGb, threeGb + 5, 196, 358 },
        { threeGb, 1, 1, 1 }, // a byte sent shows
        { threeGb, 0, 0, 0 },
        { 0, 4096, 0, 0 },
    };
    for (Size size : { kPortraitScreen, kLandscapeScreen }) {
        rotate(size);
        for (const Case& c : cases) {
            postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_TOTAL_SIZE, LPARAM(c.total));
            postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_BYTES_SENT, LPARAM(c.position));
            display.runFor(150ms);
            EXPECT_EQ(screen->progressTotal(), c.total);
            int expected = size == kPortraitScreen ? c.portrait : c.landscape;
            EXPECT_EQ(screen->fillWidth(), expected) << c.position << " of " << c.total;
            // The fill starts 1 right of the track's left edge at x 21 and ends where it says.
            const int barWidth = size == kPortraitScreen ? 196 : 358;
            // With a fill of one pixel, first and last column are the same, so there is nothing to
            // compare. A fill of 98 covers columns 22 to 119.
            if (expected > 1) {
                EXPECT_NE(screenPixel(22, 125), 0xFFFFFFu) << "the fill is drawn";
                EXPECT_EQ(screenPixel(22 + expected - 1, 125), screenPixel(22, 125)) << "its last column";
            }
            // Column 22 + expected is the first one after the fill; at full width it would lie
            // outside the bar.
            if (expected > 0 && expected < barWidth) {
                EXPECT_NE(screenPixel(22 + expected, 125), screenPixel(22, 125)) << "the fill ends at " << expected;
            }
        }
        if (size == kLandscapeScreen) {
            postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_TOTAL_SIZE, LPARAM(threeGb));
            postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_BYTES_SENT, LPARAM(threeGb / 3));
            display.runFor(150ms);
            ASSERT_TRUE(display.saveScreenshot(screenshot("detail-uploading-landscape")));
        }
    }
    // The messages above were made up by the test; the real job is now let go, so that the run is
    // over before the fixture is taken down.
    held->release();
    followToTheEnd();
}

TEST_F(UploadDetailTest, ABurstOfByteCountsIsAppliedAtOnceAndTheStatusCodesInOrder)
{
    startRelay();
    HeldJob* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(followHeldFile("20260101130004", held));

    // What a 30 MB clip gives: one byte count per 2 KB. Applied at ten a second it would
    // take 25 minutes; the watchdog gives the loop a minute.
    const int64_t total = 30 * 1024 * 1024;
    // Posted in the order in which a job reports: request opened, total size, the byte counts,
    // body sent. The total has to come before the counts, as the bar is a share of it.
    postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_REQUEST_OPENED, 0);
    postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_TOTAL_SIZE, LPARAM(total));
    // 31457280 / 2048 = 15360 messages.
    for (int64_t sent = 2048; sent <= total; sent += 2048)
        postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_BYTES_SENT, LPARAM(sent));
    postMessage(screen->handle(), WM_UPLOAD_NOTIFY, UN_BODY_SENT, 0);
    // Looks into the queue without taking anything out, so the screen handles each notification
    // itself and the wait ends once none is left.
    runUntil([&] { MSG m; return !peekMessage(m, screen->handle(), WM_UPLOAD_NOTIFY, WM_UPLOAD_NOTIFY, PeekRemove::No); });
    EXPECT_EQ(screen->progressPosition(), total) << "the last count is the one shown";
    EXPECT_EQ(screen->fillWidth(), 196);
    EXPECT_TRUE(screen->isFollowing()) << "progress alone never ends a follow";

    // The status codes after the burst still end it, as the job's own report says.
    held->release();
    followToTheEnd();
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(counter(), "1/1");
}

TEST_F(UploadDetailTest, ARetriedBlogGroupSendsPicturesAsPicturesAndClipsAsClips)
{
    startRelay();
    std::vector<UploadRecord> records = pictureGroup(files.path(), 3, "20260101130005");
    // The same picture file now stands in the clip's field. What matters is the field a path comes
    // back in, not what the file holds.
    records[1].video = records[1].photo;
    records[1].photo = {};
    for (UploadRecord& record : records) {
        record.type = u"B";
        record.blogId = u"1";
    }
    // Saved without a run, so the screen knows this group from the queue file alone.
    ASSERT_TRUE(UploadQueue::save(records, WString::fromUtf8(queueFile.string())));
    screen->refresh(); // the relay knows nothing of the group: nothing arrived
    EXPECT_EQ(screen->state(), UDS_STOPPED);
    EXPECT_EQ(counter(), "0/3");
    ASSERT_TRUE(retryIsLive());
    command(ID_DETAIL_RETRY);
    ASSERT_EQ(runner.count(), 3);
    // Nothing arrived, so the retry takes the files in their order and job i belongs to record i.
    // A retry that put each path into one field would fail at the second file.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runner.job(i)->record().photo, records[size_t(i)].photo) << "file " << i + 1;
        EXPECT_EQ(runner.job(i)->record().video, records[size_t(i)].video) << "file " << i + 1;
        EXPECT_EQ(runner.job(i)->record().type, u"B");
    }
    followToTheEnd();
}

TEST_F(UploadDetailTest, WithoutAGroupOrARelayTheScreenStaysPlain)
{
    startRelay();
    screen->refresh();
    EXPECT_EQ(screen->state(), UDS_NONE);
    EXPECT_EQ(screen->statusText(), u"Status : ");
    EXPECT_EQ(counter(), "0/0");
    EXPECT_TRUE(screen->group().files.empty());
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand);
    EXPECT_EQ(screen->maxScrollY(), 0);
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-empty-portrait")));

    // Every file done: Retry sends nothing and starts no run.
    auto records = pictureGroup(files.path(), 2, "20260101130006");
    runGroup(records);
    ASSERT_TRUE(pumpUntilIdle(runner));
    screen->refresh();
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    // Called directly, because the menu shown for a finished group has no Retry key to press.
    screen->onCommand(ID_DETAIL_RETRY);
    EXPECT_FALSE(runner.isBusy());
    EXPECT_EQ(runner.count(), 2) << "the jobs of the last run were kept";

    // The relay gone: a failed history request keeps the rows and their state.
    relay.stop();
    screen->refresh();
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_DONE }));
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_EQ(counter(), "2/2");
}

TEST_F(UploadDetailTest, TheRelaysRefusalsAreToldInTheMessageBox)
{
    // A history answer that says "failure", from a small relay of the test's own.
    httplib::Server history;
    history.Get("/ppst/v1/history", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<response status=\"failure\"><error code=\"301\">No history here</error></response>", "text/xml");
    });
    // The port is taken before the serving thread starts, so its number is known when the settings
    // are written.
    int port = history.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { history.listen_after_bind(); });
    // The address is written here and not by startRelay, which would also store a login, and the
    // second case needs a site without one.
    ASSERT_TRUE(settings->writeText(u"", kServerUrl, WString::format(u"127.0.0.1:%d", port)));
    auto records = pictureGroup(files.path(), 2, "20260101130011");
    ASSERT_TRUE(UploadQueue::save(records, WString::fromUtf8(queueFile.string())));

    // Without a stored login of the site, Retry says the site left the preferred list.
    struct Case {
        std::function<void()> act;
        const char16_t* text;
    };
    // The order matters: the refresh reads the group from the queue file, and Retry then works on
    // the rows it left.
    const Case cases[] = {
        { [&] { screen->refresh(); }, u"Failed to get history\nNo history here\n[errcode : 301" },
        { [&] { command(ID_DETAIL_RETRY); }, u"Can't upload to this site.\r\nBecause deleted in preferred list" },
    };
    for (const Case& c : cases) {
        WString shown, caption;
        ModalUser user;
        user.then([&](Window& active) {
            auto* box = dynamic_cast<MessageBoxWindow*>(&active);
            if (!box)
                return false;
            shown = box->text();
            caption = box->title();
            box->endDialog(IDOK);
            return true;
        });
        c.act();
        EXPECT_TRUE(user.finished());
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(caption, u"Snapdeck");
    }
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_BEFORE, UFS_BEFORE })) << "the rows still show what was read";
    EXPECT_EQ(screen->state(), UDS_STOPPED);
    EXPECT_EQ(runner.count(), 0) << "nothing is sent for a site without a login";
    // Ends the blocking listen call, so that the thread can be joined. Without the join,
    // destroying the running thread would end the whole test program.
    history.stop();
    serving.join();
}

TEST_F(UploadDetailTest, AHiddenScreenFollowsOnAndLeavesTheSoftKeysAlone)
{
    startRelay({ "--delay", "200" });
    runGroup(pictureGroup(files.path(), 2, "20260101130007"));
    screen->refresh();
    ASSERT_EQ(screen->state(), UDS_UPLOADING);
    // Another screen is shown mid-run: this one keeps following.
    screen->hide();
    size_t menusBefore = frame->menus.size();
    ASSERT_TRUE(pumpUntilIdle(runner));
    display.runUntilIdle();
    EXPECT_EQ(frame->menus.size(), menusBefore) << "a hidden screen changed another screen's soft keys";
    EXPECT_EQ(screen->state(), UDS_UPLOADED);
    EXPECT_FALSE(screen->isFollowing());
}

TEST_F(UploadDetailTest, AFailedHistoryRequestNeverLeavesStopOnAnIdleScreen)
{
    startRelay({ "--delay", "100" });
    runGroup(pictureGroup(files.path(), 2, "20260101130009"));
    screen->refresh();
    ASSERT_EQ(screen->state(), UDS_UPLOADING);
    // The run ends while the loop is elsewhere (no report handled yet), then the relay goes.
    for (int i = 0; i < 3000 && runner.isBusy(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(runner.isBusy());
    relay.stop();
    // The runner is idle, the history cannot be had and the reports are still waiting. A screen
    // that kept its state from the follow would show Uploading with a live Stop key here.
    screen->refresh();
    EXPECT_FALSE(screen->isFollowing());
    EXPECT_EQ(screen->state(), UDS_UPLOADED) << "the state comes from the rows, not from the follow";
    EXPECT_EQ(frame->menus.back(), kMenuNoCommand);
    EXPECT_FALSE(screen->isCommandEnabled(ID_DETAIL_STOP).value_or(true));
    // Now the old reports are read, after the follow has ended.
    display.runUntilIdle();
    EXPECT_EQ(screen->state(), UDS_UPLOADED) << "the late reports change nothing";
}

TEST_F(UploadDetailTest, TheScreenGoingMidRunLeavesTheRunAlone)
{
    startRelay({ "--delay", "150" });
    runGroup(pictureGroup(files.path(), 3, "20260101130008"));
    screen->refresh();
    ASSERT_TRUE(screen->isFollowing());
    HWND gone = screen->handle();
    // The frame holds a plain pointer, so it is cleared before the screen is destroyed; a later
    // command or size change would otherwise reach a deleted object.
    frame->setScreen(nullptr);
    screen.reset();
    EXPECT_FALSE(isWindow(gone));
    ASSERT_TRUE(pumpUntilIdle(runner));
    EXPECT_EQ(jobStatuses(runner), (std::vector<FileStatus> { UFS_DONE, UFS_DONE, UFS_DONE }))
        << "the run goes on; its reports to the gone screen are dropped";
}

// A group that did not arrive waits behind a newer one: the band's arrow reaches it, Retry
// sends what is missing (leaving out a file whose kept copy another program swept, and
// saying so), and Delete takes a waiting group away only once the user says yes.
TEST_F(UploadDetailTest, AnOlderWaitingGroupIsReachedRetriedAndDeletedOnlyWhenConfirmed)
{
    // The second upload is file 2 of the older group, whose run ends there. The newer group's
    // single file is the third upload and arrives.
    startRelay({ "--fail-upload", "2" });
    const std::string older = "20260101140000", newer = "20260101140001";
    runGroup(pictureGroup(files.path() / "a", 3, older));
    ASSERT_TRUE(pumpUntilIdle(runner));
    runGroup(pictureGroup(files.path() / "b", 1, newer));
    ASSERT_TRUE(pumpUntilIdle(runner));

    // Landscape first, so that the loop ends in portrait, where the steps below go on.
    for (Size size : { kLandscapeScreen, kPortraitScreen }) {
        rotate(size);
        screen->refresh();
        display.runUntilIdle();
        EXPECT_EQ(screen->state(), UDS_UPLOADED) << "the last group is shown first";
        ASSERT_TRUE(screen->showsGroupBand());
        EXPECT_EQ(screen->shownKeys(), (std::vector<WString> { WString::fromUtf8(newer), WString::fromUtf8(older) }));
        // The band is 51 high and pushes the rows from 153 to 204.
        EXPECT_EQ(screen->rowRect(1).top, 204) << "the rows start below the band";
        if (size == kPortraitScreen) {
            EXPECT_EQ(screenPixel(5, 203), 0xCCCCCCu) << "the band's line (below a landscape screen's bottom)";
        }
        ASSERT_TRUE(display.saveScreenshot(screenshot(size == kPortraitScreen ? "detail-waiting-last-portrait" : "detail-waiting-last-landscape")));
    }
    tapAt(centreOf(*screen, screen->nextArrowRect()));
    display.runUntilIdle();
    EXPECT_EQ(screen->shownIndex(), 1u);
    EXPECT_EQ(screen->group().texts.groupKey, WString::fromUtf8(older));
    EXPECT_EQ(screen->state(), UDS_PARTIALLY_FAILED) << "its own history, asked by its key";
    EXPECT_EQ(rowStatuses(), (std::vector<FileStatus> { UFS_DONE, UFS_FAILED, UFS_BEFORE }));
    EXPECT_EQ(frame->menus.back(), kMenuDetailDelete);
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-waiting-older-portrait")));
    screen->refresh(); // opened again from the options
    EXPECT_EQ(screen->group().texts.groupKey, WString::fromUtf8(newer)) << "an open shows the last group";
    tapAt(centreOf(*screen, screen->nextArrowRect()));
    display.runUntilIdle();
    ASSERT_EQ(screen->group().texts.groupKey, WString::fromUtf8(older));
    rotate(kLandscapeScreen);
    ASSERT_TRUE(display.saveScreenshot(screenshot("detail-waiting-older-landscape")));
    rotate(kPortraitScreen);

    // Another program swept the third file's copy; the retry checks under the folder's lock.
    ASSERT_TRUE(fs::remove(toPath(screen->group().files.at(3).path)));
    command(ID_DETAIL_RETRY);
    EXPECT_EQ(jobNumbers(), (std::vector<int64_t> { 2 })) << "only the missing file whose copy is there";
    followToTheEnd();
    EXPECT_EQ(screen->failureReason(3), u"the kept copy is gone");
    // File 2 has arrived by now but file 3 cannot be sent, so the group is still not complete.
    EXPECT_EQ(screen->state(), UDS_PARTIALLY_FAILED);
    EXPECT_TRUE(Outbox::beside(queueFile).contains(WString::fromUtf8(older))) << "still not whole, it waits";

    // Delete asks first; No keeps the group.
    for (int answer : { IDNO, IDYES }) {
        // No comes first, as Yes takes the group away and leaves nothing to ask about.
        SCOPED_TRACE(answer);
        WString asked;
        ModalUser user;
        user.then([&](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (!box)
                return false;
            asked = box->message();
            box->endDialog(answer);
            return true;
        });
        command(ID_DETAIL_DELETE);
        ASSERT_TRUE(user.finished());
        // Files 1 and 2 are at the relay by now, so file 3 is the one that will not be sent.
        EXPECT_EQ(asked, u"Delete this upload?\r\n1 of 3 files will not be sent.");
        EXPECT_EQ(Outbox::beside(queueFile).contains(WString::fromUtf8(older)), answer == IDNO);
    }
    EXPECT_FALSE(screen->showsGroupBand()) << "no other group waits";
    EXPECT_EQ(screen->group().texts.groupKey, WString::fromUtf8(newer));
}
