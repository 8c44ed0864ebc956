#pragma once

// Points PICTAPOST_BROWSER at a small script that writes the address it was given to a file,
// so that tests see what would have been opened and no real browser ever starts.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

class BrowserRecorder {
public:
    BrowserRecorder()
        : m_folder(std::filesystem::temp_directory_path() / ("pictapost-browser-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
        std::filesystem::path script = m_folder / "browser";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (m_folder / "opened.tmp").string()
                              << "\"\nmv \"" << (m_folder / "opened.tmp").string() << "\" \"" << opened().string() << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PICTAPOST_BROWSER", script.c_str(), 1);
    }
    ~BrowserRecorder()
    {
        ::unsetenv("PICTAPOST_BROWSER");
        std::filesystem::remove_all(m_folder);
    }

    // The address the script was started with, waiting a little for it to run; nothing when
    // it was not started.
    std::optional<std::string> openedAddress(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) const
    {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (!std::filesystem::exists(opened())) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(opened());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void reset() const { std::filesystem::remove(opened()); }

private:
    std::filesystem::path opened() const { return m_folder / "opened"; }
    std::filesystem::path m_folder;
};
