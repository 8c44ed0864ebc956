/*
 * Stands in for the main window when there is only a terminal: the update question goes to
 * standard error and its answer comes from standard input, while timer messages are passed to
 * onTimer.
 */
#include "cli/CommandFrame.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

bool CommandFrame::askToUpdate(const WString& question, const WString&, uint32_t)
{
    if (m_alwaysYes)
        return true;
    WString oneLine;
    // "\r\n" becomes one space: the carriage return turns into a NUL that the erase below drops.
    for (char16_t c : question.view())
        oneLine += c == u'\r' ? u'\0' : c == u'\n' ? u' ' : c;
    std::string line = oneLine.toUtf8();
    std::erase(line, '\0');
    std::fprintf(stderr, "%s [y/N] ", line.c_str());
    std::string answer;
    std::getline(std::cin, answer);
    const bool taken = answer == "y" || answer == "Y" || answer == "yes";
    m_refusedUpdate = !taken;
    return taken;
}

LRESULT CommandFrame::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && onTimer)
        onTimer(uint32_t(wParam));
    return Window::windowProc(message, wParam, lParam);
}
