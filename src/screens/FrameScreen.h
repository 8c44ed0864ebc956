#pragma once

// A screen of the main frame as the frame sees it: a child window, created once hidden and
// shown one at a time, to which the frame offers every command, and every query whether a
// command is live, first. A screen class derives from its window class (a plain Window, a
// scrolling window) and from this.

#include <cstdint>
#include <optional>

class Window;

class FrameScreen {
public:
    virtual ~FrameScreen() = default;

    virtual Window& screenWindow() = 0;
    // True when the screen handled the command.
    virtual bool onCommand(uint32_t /*command*/) { return false; }
    // Whether the command is live; none when the screen leaves it to the frame.
    virtual std::optional<bool> isCommandEnabled(uint32_t /*command*/) const { return std::nullopt; }
};
