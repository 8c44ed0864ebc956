/*
 * Waits at the terminal for the browser's login answer and reads typed lines. waitForLogin()
 * listens under kWaitLoginClass for a HandOverWindow and pumps messages until that window accepts
 * a hand-over or m_cancelled returns true. The window's text carries the outcome back to the
 * caller. Prompts and notices go to standard error, which keeps them out of redirected standard
 * output.
 */
#include "cli/TerminalLogin.h"

#include "platform/shell/CopyData.h"
#include "platform/shell/WindowEndpoint.h"
#include "protocol/LoginHandOver.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

class HandOverWindow : public Window {
public:
    explicit HandOverWindow(WString ticket) : m_ticket(std::move(ticket)) {}

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_COPYDATA)
            return Window::windowProc(message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const std::optional<WString> outcome = readLoginHandOver(data, m_ticket);
        // A message that does not fit the ticket leaves handedOver false, so the wait goes on.
        if (!outcome) {
            if (data && data->lpData && data->cbData > sizeof(char16_t))
                std::fprintf(stderr, "pictapost-send: the opened document is not the hand-over of this login; still waiting\n");
            return data && data->lpData ? 0 : 1;
        }
        text = *outcome;
        handedOver = true;
        return 1;
    }

    // This text is also the result when the wait is cancelled or the endpoint could not be opened.
    WString text = u"Wait...";
    bool handedOver = false;

private:
    WString m_ticket;
};

} // namespace

TerminalLogin::TerminalLogin(std::function<bool()> cancelled)
    : m_cancelled(std::move(cancelled))
{
}

WString TerminalLogin::waitForLogin(HWND, const WString& ticket)
{
    HandOverWindow window(ticket);
    auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, window.handle());
    if (!endpoint) {
        std::fprintf(stderr, "pictapost-send: cannot wait for the browser: %s\n", endpoint.error().c_str());
        return window.text;
    }
    std::fprintf(stderr, "Log in in the browser; waiting for the hand-over (Ctrl-C ends the wait).\n");
    while (!window.handedOver && !m_cancelled()) {
        // The short timeout lets m_cancelled be asked again even when no message arrives.
        waitForMessage(std::chrono::milliseconds(200));
        pumpPendingMessages();
    }
    return window.text;
}

WString TerminalLogin::askLine(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::string line;
    std::getline(std::cin, line);
    return WString::fromUtf8(line);
}

WString TerminalLogin::askPassword(const char* prompt)
{
    termios saved {};
    // Stays false for piped input or unreadable settings, so nothing is changed or restored then.
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    WString password = askLine(prompt);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line break is written here.
        std::fputs("\n", stderr);
    }
    return password;
}
