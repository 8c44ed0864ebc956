#pragma once

// What the picker tests share: the headless screen on a fake clock, a frame-like host
// window over the work area that owns the picker and records its notifications, the
// machine's language for the week and clock convention, and the "C" system locale.

#include "data/TempFolder.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/registry/Registry.h"
#include "platform/win/TickSource.h"
#include "platform/win/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The frame stand-in: parent of the picker, its notify window, and a clock of its own
// (timer 1 runs `onTimer`) to act while a picker's loop holds the thread.
struct PickerHost : Window {
    std::vector<MSG> commands;
    std::function<void()> onTimer;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_PICK_NOTIFY) {
            commands.push_back({ handle(), message, wParam, lParam });
            return 0;
        }
        if (message == WM_TIMER && wParam == 1) {
            killTimer(handle(), 1);
            if (onTimer)
                onTimer();
            return 0;
        }
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0xFFFFFF);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
    // In `ms` milliseconds of the (fake) clock.
    void after(uint32_t ms, std::function<void()> action)
    {
        onTimer = std::move(action);
        setTimer(handle(), 1, ms);
    }
};

class PickerTest : public ::testing::Test {
protected:
    // `sysLang` is the machine's language, none for a machine without the value.
    void startHost(std::optional<uint32_t> sysLang)
    {
        setenv("PICTAPOST_SYSTEM_LOCALE", "C", 1);
        m_machine = std::move(Registry::open(m_folder.path() / "machine.sqlite")).value();
        if (sysLang) {
            ASSERT_TRUE(m_machine->setValue(kSystemLanguageKey, kSystemLanguageValue, *sysLang).ok());
        }
        Registry::setLocalMachine(m_machine.get());
        ASSERT_TRUE(host.create({ u"TestPickerHost", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
    }
    void TearDown() override
    {
        releaseCapture();
        host.destroy();
        display.runUntilIdle();
        Registry::setLocalMachine(nullptr);
        unsetenv("PICTAPOST_SYSTEM_LOCALE");
    }
    void turn(Size screen)
    {
        setScreenSize(screen);
        host.setRect(workArea());
    }
    // A point of `window`'s client area on the screen.
    static Point at(const Window& window, Point client) { return window.clientToScreen(client); }
    void tap(const Window& window, Point client) { display.tap(at(window, client)); }
    std::vector<MSG> commandsOf(uint32_t message) const
    {
        std::vector<MSG> out;
        for (const MSG& m : host.commands)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    void screenshot(const char* name) { (void)display.saveScreenshot(std::filesystem::path(PICTAPOST_BINARY_DIR) / name); } // a picture for people; the test asserts on state and pixels

    FakeTickSource clock;
    HeadlessDisplay display;
    TempFolder m_folder;
    std::unique_ptr<Registry> m_machine;
    PickerHost host;
};
