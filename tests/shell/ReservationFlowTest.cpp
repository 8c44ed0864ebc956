/*
 * Drives the main frame inside the test process through the reservation list, the form, the editor
 * and the pickers, using taps, keys and posted messages, then checks screen states, stored files
 * and upload jobs. Each test stores a login first, and any prepared reservation too, so that both
 * exist when the frame starts. Tests that expect an upload start through startAsTheHandset() and
 * then wait with runUntil while the due check passes the reservation to the runner. Due times are
 * compared with wallclock, which the last test replaces so that it can move time forward itself.
 */
#include "FrameTestSupport.h"

#include "data/ProgressPopup.h"
#include "data/UploadQueue.h"
#include "platform/base/Files.h"
#include "platform/locale/WallClock.h"
#include "platform/controls/ControlsTestSupport.h"
#include "platform/controls/FileOpenDialog.h"
#include "platform/win/Keys.h"
#include "screens/CWndEditor.h"
#include "screens/EditorFieldRow.h"
#include "screens/CWndReservation.h"
#include "screens/CWndReservationList.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ReservationFlowTest : public FrameTest {
protected:
    // A reservation of one picture for `site` at `time`, as `pictapost-send send --at` leaves it.
    WString reserve(int64_t time, const char* site)
    {
        // The folder name is fixed and repeated in the record below, so a second call in the same
        // test would write over the same picture.
        fs::path group = m_data.path() / "Upload" / "20260101120000";
        fs::create_directories(group);
        (void)writeFileAtomically(group / "walk.jpg", std::string(6000, 'p')); // the test's fixture: a failed write shows in its checks
        UploadRecord r;
        // The record holds the picture's full path, not its contents, so the file must stay in
        // place until the upload has read it.
        r.setFields(WString::fromUtf8(site), {}, {}, {}, WString::fromUtf8((group / "walk.jpg").string()), {}, u"Walk", u"", u"",
            u"20260101120000", u"1", u"1", u"P", u"false", u"Public");
        ReservationStore store;
        // The tests use this path to recognise the reservation in the form and to see its file
        // disappear from disk.
        return store.save(std::vector<UploadRecord> { r }, time);
    }
    // Here a wrong window type throws, but form() follows a pointer; call both only once the frame
    // has been created.
    CWndReservationList& list() { return dynamic_cast<CWndReservationList&>(m_frame->reservationList()); }
    CWndReservation& form() { return *dynamic_cast<CWndReservation*>(windowFromHandle(screenHandle(59654))); }
    HWND screenHandle(uint32_t id) { return m_frame->childById(id)->handle(); }
    void showList()
    {
        // The step is posted, not called, so it takes effect only when the loop runs; running
        // until idle lets callers check the list straight away.
        postMessage(m_frame->handle(), WM_RESERVATION_STEP, 0, 1);
        m_display.runUntilIdle();
    }
    // The frame with the process's identity, which the runner sends with: the due check's
    // login and the upload then speak for the same handset.
    void startAsTheHandset()
    {
        // The subscriber number is stored before the frame is built, so start-up already finds the
        // number that belongs to this identity.
        const DeviceIdentity& handset = DeviceIdentity::process();
        (void)m_settings.storeSubscriber(handset.subscriberNumber()); // a fresh registry takes it; the test's own checks follow
        m_frame = std::make_unique<CMainFrame>(CMainFrame::Services { m_settings, handset, m_runner, m_data.path() / "sites.xml" });
        ASSERT_TRUE(m_frame->createFrame());
        // Answers the message box that comes up during start-up with Yes. The step reports true
        // only when the active window really was a message box, and the wait below needs it
        // finished as well as the frame idle.
        m_user.then([](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (box)
                tapAt(centreOf(*box, box->button(CDlgMsgbox::YesButton).rect));
            return box != nullptr;
        });
        ASSERT_TRUE(runUntil([&] { return m_user.finished() && !m_frame->isBusy(); }));
    }
};

TEST_F(ReservationFlowTest, AStoredReservationIsListedAtStartAndOpensWithItsOwnSite)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    // One hour ahead keeps the reservation from falling due while the test looks at it.
    WString path = reserve(wallclock::now() + 3600, "inkwell"); // a site that is not preferred
    ASSERT_FALSE(path.empty());
    startAndLoad();
    showList();
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION_LIST);
    EXPECT_EQ(m_frame->titleText(), u"Upload reservation");
    EXPECT_EQ(m_frame->titleLeft(), 67);
    ASSERT_EQ(list().rowCount(), 1u);
    (void)m_display.saveScreenshot(screenshotPath("frame-reservation-list")); // a picture for people; the test asserts on state and pixels

    Rect row = list().rowRect(0);
    m_display.tap(centreOf(list(), row));
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION);
    // The same path shows that the form edits the stored reservation and has not begun a new one.
    EXPECT_EQ(form().form().editedPath(), path);
    ASSERT_NE(form().form().chosenSite(), nullptr);
    EXPECT_EQ(form().form().chosenSite()->id, u"inkwell") << "its own site, not the first preferred one";
    (void)m_display.saveScreenshot(screenshotPath("frame-reservation-form")); // a picture for people; the test asserts on state and pixels

    injectOkButton();
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION_LIST);
}

TEST_F(ReservationFlowTest, NewGoesThroughTheEditorInReservationModeAndBack)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    startAndLoad();
    showList();
    m_display.pressKey(VK_F1); // New
    ASSERT_EQ(m_frame->state(), FrameState::FS_RESERVATION);
    EXPECT_TRUE(form().form().isNew());
    // The answer is optional: value_or(true) makes a missing answer fail this check, and
    // value_or(false) does the same for the opposite check after the editor.
    EXPECT_FALSE(form().isCommandEnabled(ID_RESERVATION_SAVE).value_or(true));

    // Ten pixels into the third row, below two full rows; this row leads to the editor.
    m_display.tap(form().clientToScreen({ 60, 2 * form().rowHeight() + 10 }));
    EXPECT_EQ(m_frame->state(), FrameState::FS_EDITOR);
    EXPECT_EQ(m_frame->editor().mode(), EditorMode::Reservation);
    EXPECT_EQ(m_frame->editor().siteId(), u"lenspool");
    injectOkButton();
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION) << "OK leaves a reservation's editor for the form";
    EXPECT_TRUE(form().isCommandEnabled(ID_RESERVATION_SAVE).value_or(false));
    m_display.runFor(250ms);
    EXPECT_TRUE(keyDrawnLive(1)) << "Save saves: drawn live";

    // With the time picker open, Save does nothing and is drawn so; OK leaves the form and
    // takes the picker with it.
    Rect time = form().timeButton().rect;
    m_display.tap(centreOf(form(), time));
    ASSERT_TRUE(form().isPickerVisible());
    m_display.runFor(250ms);
    EXPECT_FALSE(keyDrawnLive(1)) << "Save does nothing while the picker is open: drawn grey";
    injectOkButton();
    m_display.runUntilIdle();
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION_LIST);
    EXPECT_FALSE(form().isPickerVisible());
    // The picker must not leave the task bar disabled behind it. Where no task bar window exists
    // there is nothing to check.
    Window* bar = windowFromHandle(findWindow(u"HHTaskBar"));
    EXPECT_TRUE(!bar || bar->isEnabled());
}

TEST_F(ReservationFlowTest, AReservationFallingDueWhileTheApplicationRunsIsSentAndLeavesTheList)
{
    ASSERT_TRUE(m_settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    // Three seconds leave time for start-up and for seeing the row in the list before it falls
    // due.
    WString path = reserve(wallclock::now() + 3, "lenspool");
    startAsTheHandset();
    CountingPopup popup;
    m_frame->setProgressPopup(&popup);
    showList();
    ASSERT_EQ(list().rowCount(), 1u);
    // An empty list alone is not enough: the runner must be idle too, or the job's status below
    // could still change.
    ASSERT_TRUE(runUntil([&] { return list().rowCount() == 0 && popup.uploads == 1 && !m_runner.isBusy(); }, 20s))
        << "the due check hands it over within a second of its time";
    EXPECT_FALSE(fs::exists(toPath(path)));
    ASSERT_EQ(m_runner.count(), 1);
    EXPECT_EQ(m_runner.job(0)->status(), UFS_DONE) << "the picture reached the relay: " << m_runner.job(0)->answer().toUtf8();
    // The popup is a local of this test while the frame belongs to the fixture, so the frame has
    // to let go of it first.
    m_frame->setProgressPopup(nullptr);
}

// The whole way on the phone: New, the editor in reservation mode with a picked picture,
// the time two minutes ahead, Save; when the (wall) clock reaches it, the picture goes.
TEST_F(ReservationFlowTest, AReservationMadeOnThePhoneTwoMinutesAheadIsSentWhenItsTimeComes)
{
    // The file picker is led to a private pictures folder through user-dirs.dirs, which keeps the
    // developer's own pictures out of the test.
    TempFolder xdg;
    fs::create_directories(xdg.path() / "pictures");
    ASSERT_EQ(std::system(("convert -size 64x48 xc:green '" + (xdg.path() / "pictures" / "pier.jpg").string() + "'").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(xdg.path() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (xdg.path() / "pictures").string() + "\"\n").ok());
    ::setenv("XDG_CONFIG_HOME", xdg.path().c_str(), 1);
    // Rounds down to the minute, then adds five: 659 gives 10 * 60 + 5 = 605. The clock reads this
    // variable by reference, so it stands still until the test assigns a new value.
    int64_t now = wallclock::now() / 60 * 60 + 5; // five seconds into a minute
    ScopedWallClock clock([&now] { return now; });
    ASSERT_TRUE(m_settings.storeLogin(u"tagtide", u"demo", u"tagtide-demo"));
    startAsTheHandset();
    showList();
    m_display.pressKey(VK_F1); // New
    ASSERT_EQ(m_frame->state(), FrameState::FS_RESERVATION);
    m_display.tap(form().clientToScreen({ 60, 2 * form().rowHeight() + 10 }));
    ASSERT_EQ(m_frame->state(), FrameState::FS_EDITOR);

    auto& editor = dynamic_cast<CWndEditor&>(m_frame->editor());
    WhileModal picking;
    postMessage(m_frame->handle(), WM_COMMAND, ID_ADD_FILES); // the soft key: the picker's loop runs the step
    // The step is only queued here and runs inside the picker's loop once the display runs. A
    // failed assertion leaves just this lambda, so the file count below is checked separately.
    picking.post([&] {
        auto* picker = dynamic_cast<FileOpenDialog*>(windowFromHandle(activeWindow()));
        ASSERT_NE(picker, nullptr) << "the file picker is up";
        ASSERT_FALSE(picker->entries().empty());
        Rect row = picker->rowRect(0);
        Point at = picker->clientToScreen({ (row.left + row.right) / 2, (row.top + row.bottom) / 2 });
        m_display.tap(at); // selects
        m_display.tap(at); // picks
    });
    m_display.runUntilIdle();
    ASSERT_EQ(editor.rows().fileCount(), 1);
    for (auto [kind, text] : { std::pair { kRowTitle, u"Pier" }, std::pair { kRowTag, u"sea" } }) {
        auto* field = dynamic_cast<EditorFieldRow*>(editor.rows().findKind(kind));
        ASSERT_NE(field, nullptr);
        Rect box = field->fieldBox();
        // The field box is in the coordinates of the scrolled content, so the scroll offset comes
        // off: a box from 300 to 320 with a scroll of 100 is tapped at y 210.
        m_display.tap(editor.clientToScreen({ (box.left + box.right) / 2, (box.top + box.bottom) / 2 - editor.scrollY() }));
        m_display.type(text);
    }
    m_display.pressKey(VK_F1); // the editor's Upload goes on to the date and time
    ASSERT_EQ(m_frame->state(), FrameState::FS_RESERVATION);

    m_display.tap(centreOf(form(), form().timeButton().rect));
    TouchTimePicker& picker = form().timePicker();
    ASSERT_TRUE(picker.isVisible());
    // Child 252 puts the minute up by one; two taps make the 120 seconds expected below.
    Rect up = picker.childById(252)->rect();
    for (int i = 0; i < 2; ++i)
        m_display.tap(picker.clientToScreen({ (up.left + up.right) / 2, (up.top + up.bottom) / 2 }));
    // Done has to close the picker first, because Save does nothing while it is open.
    Rect done = picker.childById(TouchTimePicker::kDoneCommand)->rect();
    m_display.tap(picker.clientToScreen({ (done.left + done.right) / 2, (done.top + done.bottom) / 2 }));
    m_display.pressKey(VK_F2); // Save
    EXPECT_EQ(m_frame->state(), FrameState::FS_RESERVATION_LIST);
    // The form saves whole minutes, so the five seconds drop out: a clock at 605 gives 600 + 120 =
    // 720 and the file 720.xml.
    int64_t due = now - 5 + 120;
    fs::path file = m_data.path() / "reservation" / (std::to_string(due) + ".xml");
    ASSERT_TRUE(fs::exists(file)) << "saved for two minutes ahead";
    ASSERT_EQ(list().rowCount(), 1u);
    (void)m_display.saveScreenshot(screenshotPath("frame-reservation-made-on-the-phone")); // a picture for people; the test asserts on state and pixels

    // Longer than the one second within which the due check acts, so it has had its chance while
    // the clock still stands before the due time.
    m_display.runFor(1500ms);
    EXPECT_TRUE(fs::exists(file)) << "not before its time";
    now = due;
    ASSERT_TRUE(runUntil([&] { return list().rowCount() == 0 && m_runner.count() == 1 && !m_runner.isBusy(); }, 20s));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(m_runner.job(0)->status(), UFS_DONE) << m_runner.job(0)->answer().toUtf8();
    // The title typed in the editor has come through the stored file into the job.
    EXPECT_EQ(m_runner.job(0)->record().title, u"Pier");
    ::unsetenv("XDG_CONFIG_HOME");
}

}
