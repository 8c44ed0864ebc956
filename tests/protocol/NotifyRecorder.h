#pragma once

// A window on the test thread that records every WM_UPLOAD_NOTIFY it gets, and a helper that
// runs a request on another thread while the test thread pumps its messages (as the
// upload worker and the user-interface thread do).

#include "data/UploadNotify.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

struct Notification {
    WPARAM code;
    LPARAM value;
    friend bool operator==(const Notification&, const Notification&) = default;
};

class NotifyRecorder : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_UPLOAD_NOTIFY) {
            received.push_back({ wParam, lParam });
            if (onNotify)
                onNotify(wParam, lParam);
        }
        return Window::windowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> codes() const
    {
        std::vector<WPARAM> out;
        for (const Notification& n : received)
            out.push_back(n.code);
        return out;
    }
    long count(WPARAM code) const
    {
        return std::count_if(received.begin(), received.end(), [code](const Notification& n) { return n.code == code; });
    }

    // The per-file results (done, failed, stopped) with their values, in order.
    std::vector<std::pair<WPARAM, LPARAM>> fileResults() const
    {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Notification& n : received) {
            if (n.code >= UN_FILE_DONE && n.code <= UN_FILE_STOPPED)
                out.emplace_back(n.code, n.value);
        }
        return out;
    }

    std::vector<Notification> received;
    std::function<void(WPARAM code, LPARAM value)> onNotify;
};

// Runs `work` on a new thread, pumping the calling thread's queue until it ends (with a
// watchdog so that a hang fails the test instead of blocking the suite).
template<typename Work>
auto runPumping(Work work, std::chrono::seconds watchdog = std::chrono::seconds(30))
{
    auto future = std::async(std::launch::async, std::move(work));
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("request did not end within the watchdog time");
        waitForMessage(std::chrono::milliseconds(5));
        pumpPendingMessages();
    }
    pumpPendingMessages();
    return future.get();
}
