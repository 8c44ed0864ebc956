#pragma once

// The main frame on a headless screen against the real relay: a private data folder and
// registry, the relay's sample sites, and a user who answers the start-up question.

#include "data/ProgressPopup.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "engine/UploadRunner.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "protocol/DeviceIdentity.h"
#include "relay/RelayProcess.h"
#include "screens/CDlgMsgbox.h"
#include "screens/CDlgOptionMain.h"
#include "screens/CWndHome.h"
#include "screens/ScreenTestSupport.h"
#include "shell/CMainFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

// The progress popup as the due check sees it: counts the uploads it was shown for.
class CountingPopup : public Window, public ProgressPopup {
public:
    HWND window() const override { return handle(); }
    void showSiteListUpdate() override { }
    void showUpload(HWND) override { ++uploads; }
    void hide() override { }
    int uploads = 0;
};

class FrameTest : public ::testing::Test {
protected:
    explicit FrameTest(std::vector<std::string> relayArguments = {}) : m_relay(m_relayData.path(), std::move(relayArguments)) { }

    void SetUp() override
    {
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
        ::setenv("PICTAPOST_DATA_DIR", m_data.path().c_str(), 1);
        for (const char* folder : { "icons", "Upload", "reservation" })
            std::filesystem::create_directories(m_data.path() / folder);
        std::filesystem::create_directories(screenshotPath("x").parent_path());
        ASSERT_TRUE(m_settings.writeText(u"", kServerUrl, WString::format(u"127.0.0.1:%d", m_relay.port())));
        (void)m_settings.storeSubscriber(m_identity.subscriberNumber()); // a known handset keeps its logins
    }
    void TearDown() override
    {
        m_frame.reset();
        m_display.runUntilIdle();
        // Closing the frame ends the program with WM_QUIT; the next test starts afresh.
        MSG quit;
        (void)peekMessage(quit, kNoWindow, WM_QUIT, WM_QUIT, PeekRemove::Yes); // only empties a quit left queued
    }

    void startFrame()
    {
        m_frame = std::make_unique<CMainFrame>(CMainFrame::Services { m_settings, m_identity, m_runner, m_data.path() / "sites.xml" });
        ASSERT_TRUE(m_frame->createFrame());
        m_display.runUntilIdle();
    }
    // Starts the frame, answers the site-list question with `answer` and waits until the
    // start-up check is over. `whileAsked` looks at the frame while the question is up.
    void startAndLoad(CDlgMsgbox::ButtonId answer = CDlgMsgbox::YesButton, std::function<void()> whileAsked = {})
    {
        m_user.then([answer, whileAsked](Window& active) {
            auto* box = dynamic_cast<CDlgMsgbox*>(&active);
            if (!box)
                return false;
            if (whileAsked)
                whileAsked();
            tapAt(centreOf(*box, box->button(answer).rect));
            return true;
        });
        startFrame();
        ASSERT_TRUE(runUntil([&] { return m_user.finished() && !m_frame->isBusy(); })) << "the start-up check ended";
        m_display.runFor(std::chrono::milliseconds(250)); // a few polls of the input lock
    }
    // Runs the loop until `done` holds; false after `limit` (a watchdog, never a measure).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_display.runFor(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Opens the options (from any state) and taps row `row`, or the back button for -1.
    void chooseOption(int row)
    {
        m_user.then([row](Window& active) {
            auto* options = dynamic_cast<CDlgOptionMain*>(&active);
            if (!options)
                return false;
            if (row < 0) {
                tapAt(centreOf(*options, options->backButton().rect));
            } else {
                CctrlPopupList& list = options->list();
                int y = row * list.itemHeight() + list.itemHeight() / 2 - list.scrollY();
                tapAt(list.clientToScreen({ list.clientRect().width() / 2, y }));
            }
            return true;
        });
        postMessage(m_frame->handle(), WM_COMMAND, ID_OPTIONS);
        ASSERT_TRUE(runUntil([&] { return m_user.finished(); }));
        m_display.runUntilIdle();
    }
    // Taps the add or remove button of the row of `siteId`.
    void tapRowButton(const std::string& siteId)
    {
        CWndHome& home = m_frame->home();
        for (const CWndHome::Row& row : home.rows()) {
            if (m_frame->catalogue().findByKey(row.key)->id.toUtf8() == siteId) {
                m_display.tap(centreOf(home, home.rowButton(row).translated(0, -home.scrollY())));
                return;
            }
        }
        ADD_FAILURE() << siteId << " is not listed";
    }
    std::vector<std::string> keyTexts() const
    {
        std::vector<std::string> texts;
        if (m_frame->commandBar()) {
            for (const SoftKey& key : m_frame->commandBar()->keys())
                texts.push_back(key.text.toUtf8());
        }
        return texts;
    }
    bool keyLive(int position) const { return m_frame->commandBar() && m_frame->commandBar()->isKeyLive(position); }
    // Whether soft key `position` (0 left, 1 right) is drawn live: its label has white pixels.
    bool keyDrawnLive(int position) const
    {
        Size screen = screenSize();
        int centre = screen.width * (2 * position + 1) / 4;
        for (int x = centre - 40; x <= centre + 40; ++x)
            for (int y = screen.height - 20; y < screen.height - 5; ++y)
                if ((m_display.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu)
                    return true;
        return false;
    }
    // The middle of row `index` of the home screen, on the screen.
    Point homeRow(int index) const
    {
        CWndHome& home = m_frame->home();
        return centreOf(home, home.rows().at(size_t(index)).rect);
    }
    std::vector<std::string> homeIds() const
    {
        std::vector<std::string> ids;
        for (const CWndHome::Row& row : m_frame->home().rows())
            ids.push_back(m_frame->catalogue().findByKey(row.key)->id.toUtf8());
        return ids;
    }

    TempFolder m_data;
    TempFolder m_relayData;
    RelayProcess m_relay;
    std::unique_ptr<Registry> m_registry = Registry::open(m_data.path() / "registry.sqlite").value();
    DataProtection m_protection { KeySource { m_data.path() / "user.key", false } };
    SettingsStore m_settings { *m_registry, m_protection };
    DeviceIdentity m_identity { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550100" };
    UploadRunner m_runner;
    HeadlessDisplay m_display;
    ModalUser m_user;
    std::unique_ptr<CMainFrame> m_frame;
};
