/*
 * Waits at the terminal for a login made in the browser, and reads typed lines. waitForLogin
 * listens under a window class and pumps messages until the window's WM_COPYDATA handler sets
 * handedOver or the cancel callback returns true. The window's text is the result either way.
 */
#include "cli/TerminalLogin.h"

#include "platform/base/Files.h"
#include "platform/shell/CopyData.h"
#include "platform/shell/WindowEndpoint.h"
#include "protocol/ServiceClient.h"
#include "protocol/StatusAnswer.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

inline constexpr char16_t kWaitLoginClass[] = u"WCE_Pictapost WaitLogin";

class HandOverWindow : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_COPYDATA)
            return Window::windowProc(message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Returning here or on an empty path leaves handedOver false, so the wait goes on.
        if (!data || !data->lpData)
            return 1;
        // cbData counts bytes: 10 bytes give 5 characters.
        WString path(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
        path = WString(path.c_str()); // up to the terminator
        if (path.empty())
            return 0;
        // The path stays the result when the file cannot be read or its answer does not parse.
        text = path;
        auto bytes = readFile(path.toUtf8());
        if (bytes) {
            WString answer = ServiceClient::decodeAnswer(bytes.value());
            StatusAnswer reader;
            if (!answer.empty() && reader.parseSource(answer, XmlSource::Text) == 1)
                text = reader.status.equalsNoCase(u"ok") ? u"result ok" : u"result fail";
        }
        handedOver = true;
        return 1;
    }

    WString text = u"Wait...";
    bool handedOver = false;
};

} // namespace

TerminalLogin::TerminalLogin(std::function<bool()> cancelled)
    : m_cancelled(std::move(cancelled))
{
}

WString TerminalLogin::waitForLogin(HWND)
{
    HandOverWindow window;
    auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, window.handle());
    if (!endpoint) {
        std::fprintf(stderr, "pictapost-send: cannot wait for the browser: %s\n", endpoint.error().c_str());
        // The text is still "Wait..." here, as it is after a cancelled wait.
        return window.text;
    }
    std::fprintf(stderr, "Log in in the browser; waiting for the hand-over (Ctrl-C ends the wait).\n");
    // The 200 ms limit lets m_cancelled be asked again when no message comes.
    while (!window.handedOver && !m_cancelled()) {
        waitForMessage(std::chrono::milliseconds(200));
        pumpPendingMessages();
    }
    return window.text;
}

WString TerminalLogin::askLine(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::string line;
    // At end of input the line stays empty, and so does the result.
    std::getline(std::cin, line);
    return WString::fromUtf8(line);
}

WString TerminalLogin::askPassword(const char* prompt)
{
    termios saved {};
    // True only once the settings are saved, so the restore below never writes the zeroed struct.
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    WString password = askLine(prompt);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so the cursor is still on the prompt's line.
        std::fputs("\n", stderr);
    }
    return password;
}
