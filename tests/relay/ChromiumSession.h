#pragma once

// Headless Chromium (/usr/bin/chromium) driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands on its descriptor 3, answers on 4, each message ended by
// a NUL), for pages that need a browser's own cookies and forms: one tab, navigated, read,
// typed into by script and photographed. Started in a profile folder of its own, in its own
// process group, which the destructor kills.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

class ChromiumSession {
public:
    // Starts the browser with a window of `width` x `height` and opens one blank tab; ok()
    // is false when it did not come up.
    ChromiumSession(const std::filesystem::path& profile, int width, int height);
    ~ChromiumSession();
    ChromiumSession(const ChromiumSession&) = delete;
    ChromiumSession& operator=(const ChromiumSession&) = delete;

    bool ok() const { return !m_session.empty(); }
    // Opens the address and waits until its page has loaded; false when it did not in time.
    bool open(const std::string& url);
    // The value of a script run in the page, as text; "" when it failed.
    std::string evaluate(const std::string& expression);
    // Waits until `expression` gives "true" (a page after a form was sent, say).
    bool waitFor(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(20));
    // Writes a PNG of the tab's picture; false when none came.
    bool screenshot(const std::filesystem::path& file);

private:
    // Sends a command (to the tab unless `toBrowser`) and gives the text of its answer's "result".
    std::string command(const std::string& method, const std::string& params, bool toBrowser = false);

    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
    int m_nextId = 1;
    std::string m_pending; // what arrived after the last whole message
    std::string m_session;
};

// The string value at `"name":"` in a protocol message, with its escapes undone.
std::string jsonString(const std::string& message, const std::string& name);
