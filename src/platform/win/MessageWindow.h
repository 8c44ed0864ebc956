#pragma once

// A window that is never on screen and hands every message to a function: the target for
// posts that must reach an object on the user-interface thread (change watches, display
// input, workers reporting back).

#include "platform/win/Window.h"

#include <functional>

class MessageWindow : public Window {
public:
    using Handler = std::function<LRESULT(uint32_t message, WPARAM wParam, LPARAM lParam)>;
    explicit MessageWindow(Handler handler) : m_handler(std::move(handler)) {}

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override { return m_handler(message, wParam, lParam); }

private:
    Handler m_handler;
};
