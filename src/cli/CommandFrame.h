#pragma once

// The main frame's part for a command line: a window for owners and timers, no input to
// lock, and the update question on the terminal.

#include "engine/FrameHost.h"
#include "engine/UpdateQuestion.h"
#include "engine/WaitCursor.h"
#include "platform/win/Window.h"

#include <functional>

class CommandFrame : public Window, public FrameHost, public WaitCursor, public UpdateQuestion {
public:
    // `alwaysYes` takes every update without asking.
    explicit CommandFrame(bool alwaysYes) : m_alwaysYes(alwaysYes) {}

    HWND window() const override { return handle(); }
    void setBusy(bool) override {}
    void bringToFront() override {}
    void sitesChanged() override {}
    void reservationsChanged() override {}
    void show() override {}
    void hide() override {}
    bool askToUpdate(const WString& question, const WString& caption, uint32_t style) override;
    // A newer site list was offered and the answer was no.
    bool refusedUpdate() const { return m_refusedUpdate; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::function<void(uint32_t)> onTimer;

private:
    bool m_alwaysYes;
    bool m_refusedUpdate = false;
};
