#pragma once

// What the scrolling tests share: a headless display on a fake clock, every frame an
// animation shows recorded, and the debug lines written meanwhile.

#include "platform/display/HeadlessDisplay.h"
#include "platform/win/MessageWindow.h"
#include "platform/win/TickSource.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct ScrollFixture : testing::Test {
    ScrollFixture()
    {
        m_debugFile = std::filesystem::path(PICTAPOST_BINARY_DIR) / ("scroll-debug-" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(m_debugFile);
        ::setenv("PICTAPOST_DEBUG", m_debugFile.c_str(), 1);
        setDisplayHooks({ {}, {}, {}, [this] {
                             ++presented;
                             if (onFrame)
                                 onFrame(presented);
                         } });
    }
    ~ScrollFixture() override
    {
        setDisplayHooks({});
        ::unsetenv("PICTAPOST_DEBUG");
        std::filesystem::remove(m_debugFile);
    }
    // The debug lines that contain `part`.
    std::vector<std::string> debugLines(const std::string& part) const
    {
        std::ifstream in(m_debugFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // A press at `from`, held `heldMs`, moved through `path` (each move on its own), lifted
    // at the last point; screen coordinates. A timer plays the finger, so windows that
    // follow the press in a local loop of their own see it as a user's.
    void drag(Point from, std::vector<Point> path, uint32_t heldMs)
    {
        struct Step {
            uint32_t afterMs;
            StylusAction action;
            Point at;
        };
        std::vector<Step> steps { { 0, StylusAction::Down, from }, { 0, StylusAction::Move, from } };
        for (size_t i = 0; i < path.size(); ++i)
            steps.push_back({ i == 0 ? heldMs : 0, StylusAction::Move, path[i] });
        steps.push_back({ 0, StylusAction::Up, path.empty() ? from : path.back() });
        size_t next = 0;
        MessageWindow finger([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
            if (message != WM_TIMER || next >= steps.size())
                return 0;
            injectStylus(steps[next].action, steps[next].at);
            if (++next < steps.size())
                setTimer(finger.handle(), 1, steps[next].afterMs);
            else
                killTimer(finger.handle(), 1);
            return 0;
        });
        setTimer(finger.handle(), 1, 0);
        for (int guard = 0; next < steps.size() && guard < 10000; ++guard) {
            waitForMessage(std::chrono::seconds(1));
            display.runUntilIdle();
        }
        display.runUntilIdle();
        ASSERT_EQ(next, steps.size()) << "the finger was not played to the end";
    }

    FakeTickSource clock; // before the display: its timers run on it too
    HeadlessDisplay display;
    int presented = 0;
    std::function<void(int frame)> onFrame;

private:
    std::filesystem::path m_debugFile;
};
