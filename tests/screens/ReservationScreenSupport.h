/*
 * Gives reservation screen tests a small working program: registry, settings, site catalogue and
 * reservation store, with their files in a folder of the test's own. The fixture's constructor
 * sets the environment, then builds the stores in the order they refer to one another, with the
 * fake frame last; the destructor takes the frame down first. A test loads sites, creates the
 * frame's window and writes reservation files through the helpers, then reads back the messages
 * the frame recorded, its change count and the folder's file names. A second window, driven by a
 * timer, answers message boxes while their own loops run.
 */
#pragma once

// What the reservation screen tests share: a private data folder with a reservation folder,
// a frame stand-in that owns the store, a catalogue and the screens as the real frame
// does (its window is their parent and gets their posts), and a user that answers the
// program's message box.

#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/TempFolder.h"
#include "data/UploadQueue.h"
#include "engine/WaitCursor.h"
#include "platform/base/Files.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/DC.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "screens/CDlgMsgbox.h"
#include "screens/ScreenFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// One object plays three parts: the window that screens use as parent, the frame interface they
// call, and the wait cursor that interface hands out. Calls a test has no use for do nothing, and
// isBusy() stays false, so a screen never finds this frame busy.
class FakeScreenFrame : public Window, public ScreenFrame, public WaitCursor {
public:
    // The three stores are held by reference, so they must outlive the frame.
    FakeScreenFrame(SettingsStore& settings, SiteCatalogue& catalogue, ReservationStore& store)
        : m_settings(settings), m_catalogue(catalogue), m_store(store) { }

    HWND window() const override { return handle(); }
    WaitCursor& waitCursor() override { return *this; }
    SettingsStore& settings() override { return m_settings; }
    SiteCatalogue& catalogue() override { return m_catalogue; }
    ReservationStore& reservations() override { return m_store; }
    bool isBusy() const override { return false; }
    void setMenuBar(int) override { }
    void setProgressPopup(ProgressPopup*) override { }
    void addInputLockWindow(HWND) override { }
    void setBusy(bool) override { }
    void bringToFront() override { }
    void sitesChanged() override { }
    void reservationsChanged() override { ++changes; }
    void show() override { }
    void hide() override { }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Program messages, posted or sent, are recorded and answered with 0 and do not reach the
        // base class. Tests read them through postsOf().
        if (message >= WM_USER) {
            posts.push_back({ handle(), message, wParam, lParam });
            return 0;
        }
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0xFFFFFF);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

    std::vector<MSG> posts;
    int changes = 0;

private:
    SettingsStore& m_settings;
    SiteCatalogue& m_catalogue;
    ReservationStore& m_store;
};

// The user at the program's message box: taps "Yes" when `answer` is IDYES, otherwise
// presses Escape (the box's No, or its OK). Counts the boxes answered.
class MessageBoxAnswerer : public Window {
public:
    // The box runs a nested loop while the test's own code waits for it to return, so the answer
    // has to come from a timer that this loop also dispatches.
    MessageBoxAnswerer() { setTimer(handle(), 1, 20); }
    ~MessageBoxAnswerer() override { killTimer(handle(), 1); }
    int answer = IDNO;
    int answered = 0;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER) {
            auto* box = dynamic_cast<CDlgMsgbox*>(windowFromHandle(activeWindow()));
            // A box can still be up at the next tick, 20 ms later, before it has taken its input.
            // Remembering its handle keeps it from being answered and counted twice. Any other
            // active window fails the cast and is left alone.
            if (box && box->isVisible() && box->handle() != m_answeredBox) {
                m_answeredBox = box->handle();
                ++answered;
                if (answer == IDYES) {
                    Rect yes = box->button(CDlgMsgbox::YesButton).rect;
                    // The button's rectangle is in the box's client coordinates, while the stylus
                    // works in screen coordinates.
                    Point at = box->clientToScreen({ (yes.left + yes.right) / 2, (yes.top + yes.bottom) / 2 });
                    injectStylus(StylusAction::Down, at);
                    injectStylus(StylusAction::Up, at);
                } else {
                    injectKey(KeyAction::Down, VK_ESCAPE);
                    injectKey(KeyAction::Up, VK_ESCAPE);
                }
            }
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

private:
    HWND m_answeredBox;
};

class ReservationScreenTest : public ::testing::Test {
protected:
    ReservationScreenTest()
    {
        // The environment is set before any store is built, so that whatever reads it during
        // construction already sees the test's folder, locale and time zone.
        setenv("PICTAPOST_DATA_DIR", m_data.path().c_str(), 1);
        setenv("PICTAPOST_SYSTEM_LOCALE", "C", 1);
        setenv("TZ", "UTC", 1);
        // A changed TZ takes effect for the C library's local time functions through tzset(); the
        // destructor calls it again after removing the variable.
        tzset();
        std::filesystem::create_directories(m_data.path() / "reservation");
        std::filesystem::create_directories(m_data.path() / "Upload");
        m_registry = std::move(Registry::open(m_data.path() / "registry.sqlite")).value();
        m_machine = std::move(Registry::open(m_data.path() / "machine.sqlite")).value();
        // This pointer is global and does not own the registry. The destructor sets it back to
        // null before m_machine is destroyed, so it never dangles into the next test.
        Registry::setLocalMachine(m_machine.get());
        m_protection = std::make_unique<DataProtection>(KeySource { m_data.path() / "user.key", false });
        m_settings = std::make_unique<SettingsStore>(*m_registry, *m_protection);
        m_catalogue = std::make_unique<SiteCatalogue>(*m_settings, m_data.path() / "icons");
        m_store = std::make_unique<ReservationStore>(WString::fromUtf8((m_data.path() / "reservation").string()));
        frame = std::make_unique<FakeScreenFrame>(*m_settings, *m_catalogue, *m_store);
    }
    ~ReservationScreenTest() override
    {
        // The frame goes while the stores it refers to are still alive; the queue is then drained
        // so that no leftover message reaches a later test.
        frame.reset();
        display.runUntilIdle();
        Registry::setLocalMachine(nullptr);
        unsetenv("PICTAPOST_DATA_DIR");
        unsetenv("PICTAPOST_SYSTEM_LOCALE");
        unsetenv("TZ");
        tzset();
    }

    // Wraps the given site elements in a full response and loads it from a file. The ids in
    // `preferred` must occur in `sitesXml`, because the lookup result is dereferenced unchecked.
    // An id listed twice is toggled twice.
    void loadSites(const std::string& sitesXml, std::initializer_list<const char16_t*> preferred)
    {
        std::string text = "<?xml version=\"1.0\"?><response status=\"ok\"><sites sitever=\"1\">" + sitesXml + "</sites></response>";
        ASSERT_TRUE(writeFileAtomically(m_data.path() / "sites.xml", text).ok());
        ASSERT_TRUE(m_catalogue->load(m_data.path() / "sites.xml"));
        for (const char16_t* id : preferred)
            m_catalogue->toggle(*m_catalogue->findSite(id));
    }
    // The constructor makes the frame object but no window. A test that needs a parent handle
    // calls this first.
    void createFrame()
    {
        ASSERT_TRUE(frame->create({ u"TestReservationFrame", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    }
    // A reservation file for `site` at `time` naming `files` prepared copies of its own group.
    WString reserve(int64_t time, const char* site, const char* title, int files = 1)
    {
        // Makes a 14-digit group key that depends on the time: 1767225600 % 9000 is 3600, which
        // gives 20260101004600. Times that differ by a multiple of 9000 share a key, and so a
        // folder. The time must not be negative, or the last part could lose a digit.
        std::string key = "2026010100" + std::to_string(1000 + time % 9000);
        std::filesystem::path group = m_data.path() / "Upload" / key;
        std::filesystem::create_directories(group);
        std::vector<UploadRecord> records;
        for (int i = 1; i <= files; ++i) {
            std::filesystem::path photo = group / ("photo-" + std::to_string(i) + ".jpg");
            (void)writeFileAtomically(photo, "picture"); // the test's fixture: a failed write shows in its checks
            UploadRecord r;
            // Each record carries the group's size and its own number from 1: with `files` 3 the
            // pairs are 3 and 1, 3 and 2, 3 and 3.
            r.setFields(WString::fromUtf8(site), {}, {}, {}, WString::fromUtf8(photo.string()), {}, WString::fromUtf8(title), u"", u"",
                WString::fromUtf8(key), WString::format(u"%d", files), WString::format(u"%d", i), u"P", u"false", u"Public");
            records.push_back(r);
        }
        WString path = m_store->pathForTime(time);
        EXPECT_TRUE(UploadQueue::save(records, path));
        return path;
    }
    std::vector<std::string> reservationFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_data.path() / "reservation"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to let tests compare
        // whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Copies the matches and leaves the record as it is. Messages below WM_USER are not recorded,
    // so asking for one gives an empty list.
    std::vector<MSG> postsOf(uint32_t message) const
    {
        std::vector<MSG> out;
        for (const MSG& m : frame->posts)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    void turn(Size screen)
    {
        // The size changes first, so that workArea() on the next line already describes the turned
        // screen.
        setScreenSize(screen);
        frame->setRect(workArea());
    }
    void screenshot(const std::string& name) { (void)display.saveScreenshot(std::filesystem::path(PICTAPOST_BINARY_DIR) / (name + ".png")); } // a picture for people; the test asserts on state and pixels

    // Members are destroyed in reverse order, so the declaration order matters: the folder
    // outlives the registries with files in it, the display outlives the windows, and the stores
    // outlive the frame.
    TempFolder m_data;
    HeadlessDisplay display;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<Registry> m_machine;
    std::unique_ptr<DataProtection> m_protection;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<SiteCatalogue> m_catalogue;
    std::unique_ptr<ReservationStore> m_store;
    std::unique_ptr<FakeScreenFrame> frame;
};
