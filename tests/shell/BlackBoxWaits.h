#pragma once

// What the black-box tests wait for instead of a fixed time, so that a slow machine only
// makes them slower: the program's own debug lines and its screen. Each wait is bounded and
// fails with a message that tells what did not come.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace blackbox {

using namespace std::chrono_literals;

// Runs a command line and gives what it printed (the test's own helpers: xdotool, import).
inline std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            text.append(buffer.data(), n);
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Polls `done` every 50 ms until it holds or `limit` passes.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The debug log the program under test writes (PICTAPOST_DEBUG=<file>), read as it grows.
class ProgramDebugLog {
public:
    explicit ProgramDebugLog(std::filesystem::path file) : m_file(std::move(file)) { }
    std::string text() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The last `count` lines, for a failure message.
    std::string tail(size_t count = 20) const
    {
        const std::string all = text();
        size_t start = all.size();
        for (size_t lines = 0; start > 0 && lines <= count; --start)
            lines += all[start - 1] == '\n';
        return all.substr(start == 0 ? 0 : start + 1);
    }
    // Until `line` shows for the `count`-th time after what earlier waits found, at most
    // `limit`. A found line is used up: the next wait looks past it.
    ::testing::AssertionResult waitFor(const std::string& line, size_t count = 1, std::chrono::milliseconds limit = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string all = text();
            size_t found = 0, at = m_seen;
            while (found < count && (at = all.find(line, at)) != std::string::npos) {
                ++found;
                at += line.size();
            }
            if (found == count) {
                m_seen = at;
                return ::testing::AssertionSuccess();
            }
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "the program's debug log did not show \"" << line << "\" " << count << " time(s) within "
                                                     << std::chrono::duration_cast<std::chrono::seconds>(limit).count() << " s; its tail:\n"
                                                     << tail();
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    std::filesystem::path m_file;
    size_t m_seen = 0;
};

// The window's picture below the task bar, whose clock turns by itself: raw bytes to compare.
inline std::string pictureBelowTaskBar(const std::string& display, const std::string& window, int scale)
{
    return output("DISPLAY=" + display + " import -window " + window + " ppm:- 2>/dev/null | convert ppm:- -chop 0x" + std::to_string(26 * scale)
        + " -depth 8 ppm:-");
}

// After an input whose effect shows on the screen: until the picture differs from `before`
// and then holds still for one more look (the paint finished), at most `limit`.
inline ::testing::AssertionResult waitForSettledChange(
    const std::function<std::string()>& picture, const std::string& before, const std::string& what, std::chrono::milliseconds limit = 30s)
{
    std::string last;
    const bool settled = pollUntil(
        [&] {
            std::string now = picture();
            const bool still = !now.empty() && now != before && now == last;
            last = std::move(now);
            return still;
        },
        limit);
    if (settled)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen did not show " << what << " within " << limit.count() << " ms";
}

} // namespace blackbox
