#pragma once

// What the screen and frame tests share: a headless screen, a private registry and settings,
// an upload folder with a preparer, pictures to pick, a plain window that hosts rows, a user
// at the modal dialogs, taps and key presses that arrive while a nested loop runs, and where
// screenshots go.

#include "data/SettingsStore.h"
#include "data/TempFolder.h"
#include "engine/MediaPreparer.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "platform/win/Window.h"
#include "platform/win/WindowSystem.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ScreensTest : testing::Test {
    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        registry = std::move(Registry::open(temp.path() / "registry.sqlite").value());
        protection = std::make_unique<DataProtection>(KeySource { temp.path() / "user.key", false });
        settings = std::make_unique<SettingsStore>(*registry, *protection);
        uploadFolder = temp.path() / "Upload";
        std::filesystem::create_directories(uploadFolder);
        std::filesystem::create_directories(temp.path() / "picked");
        preparer = std::make_unique<MediaPreparer>(*settings, uploadFolder,
            [this](const WString& text, const WString&) { messages.push_back(text); });
    }

    // A JPEG of the given size in the "picked" folder.
    WString pickedPicture(const std::string& name, int width = 64, int height = 48,
        const fixtures::Picture& picture = {})
    {
        std::filesystem::path path = temp.path() / "picked" / name;
        EXPECT_TRUE(writeFileAtomically(path, fixtures::jpeg(picture.width ? picture : fixtures::quadrants(width, height))));
        return WString::fromUtf8(path.string());
    }
    static std::filesystem::path screenshot(const std::string& name)
    {
        return std::filesystem::path(PICTAPOST_BINARY_DIR) / ("screens-" + name + ".png");
    }

    TempFolder temp;
    HeadlessDisplay display;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<DataProtection> protection;
    std::unique_ptr<SettingsStore> settings;
    std::filesystem::path uploadFolder;
    std::unique_ptr<MediaPreparer> preparer;
    std::vector<WString> messages;
};

// Plays the user at whatever modal window is up: every 20 ms (a timer, so it also runs
// inside nested loops) it offers the active window to the first waiting step, which gives
// true once it acted. Steps run in order.
class ModalUser : public Window {
public:
    using Step = std::function<bool(Window& active)>;
    ModalUser() { setTimer(handle(), 1, 20); }
    ~ModalUser() override { killTimer(handle(), 1); }

    void then(Step step) { m_steps.push_back(std::move(step)); }
    bool finished() const { return m_steps.empty(); }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && !m_steps.empty()) {
            Window* active = windowFromHandle(activeWindow());
            if (active && m_steps.front()(*active))
                m_steps.pop_front();
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

private:
    std::deque<Step> m_steps;
};

// Input posted as a finger would give it; it runs when the loop that is up takes it.
inline void tapAt(Point screen)
{
    injectStylus(StylusAction::Down, screen);
    injectStylus(StylusAction::Up, screen);
}
inline void pressKeyNow(uint32_t key)
{
    injectKey(KeyAction::Down, key);
    injectKey(KeyAction::Up, key);
}
// The screen point at the middle of a rectangle in a window's client coordinates.
inline Point centreOf(const Window& window, const Rect& client)
{
    return window.clientToScreen({ (client.left + client.right) / 2, (client.top + client.bottom) / 2 });
}

inline std::filesystem::path screenshotPath(const std::string& name)
{
    return std::filesystem::path(PICTAPOST_BINARY_DIR) / "screenshots" / (name + ".png");
}
