#pragma once

// A headless screen with a plain full-screen parent that records what its children tell it.

#include "platform/controls/Dialog.h"
#include "platform/controls/EditControl.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/gdi/DC.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

struct RecordingParent : Window {
    std::vector<MSG> seen;
    std::optional<Colour> brush; // answers the colour request when set

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    int count(uint32_t message, WPARAM wParam) const;
    int commands(uint16_t code) const;
};

inline LRESULT RecordingParent::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        seen.push_back({ handle(), message, wParam, lParam });
    if (message == WM_CTLCOLOREDIT && brush) {
        auto* colours = reinterpret_cast<ControlColours*>(wParam);
        colours->brush = brush;
        return 1;
    }
    if (message == WM_PAINT) {
        DC dc = DC::beginPaint(*this);
        dc.fillRect(clientRect(), 0xFFFFFF);
        return 0;
    }
    return defaultProc(message, wParam, lParam);
}

inline int RecordingParent::count(uint32_t message, WPARAM wParam) const
{
    return int(std::count_if(seen.begin(), seen.end(), [&](const MSG& m) { return m.message == message && m.wParam == wParam; }));
}

inline int RecordingParent::commands(uint16_t code) const
{
    return int(std::count_if(seen.begin(), seen.end(), [&](const MSG& m) { return m.message == WM_COMMAND && (m.wParam >> 16) == code; }));
}

// Runs a step from inside a modal loop: post() before the loop starts, and the step runs
// once the dialog is up, as a user's input would arrive. That dialog still up after a few
// seconds fails the test and is ended, so that a fault cannot hang the run; a later dialog
// of a slow run is left alone.
struct WhileModal : Window {
    static constexpr uint32_t kWatchdog = 1;
    std::function<void()> step;
    HWND stepDialog {}; // the dialog whose loop ran the step
    void post(std::function<void()> then)
    {
        step = std::move(then);
        postMessage(handle(), WM_USER);
        setTimer(handle(), kWatchdog, 5000);
    }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER && step) {
            stepDialog = activeWindow();
            std::exchange(step, nullptr)();
        }
        if (message == WM_TIMER && wParam == kWatchdog) {
            killTimer(handle(), kWatchdog);
            HWND watched = step ? activeWindow() : stepDialog;
            if (auto* dialog = dynamic_cast<Dialog*>(windowFromHandle(watched)); dialog && dialog->isRunning()) {
                ADD_FAILURE() << "the dialog did not end";
                dialog->endDialog(-2);
            }
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

struct ControlsTest : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(parent.create({ u"TestParent", u"Test", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        display.runUntilIdle();
    }
    static std::filesystem::path screenshot(const std::string& name)
    {
        return std::filesystem::path(PICTAPOST_BINARY_DIR) / ("controls-" + name + ".png");
    }
    // Screen coordinates of a point in a window's client area.
    static Point at(const Window& window, int x, int y) { return window.clientToScreen({ x, y }); }

    HeadlessDisplay display;
    RecordingParent parent;
};
