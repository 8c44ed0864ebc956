/*
 * Stands in for a haptic actuator in tests: each request succeeds and is written to a HapticLog
 * that the test reads afterwards. The log is held by reference and even the destructor writes to
 * it, so it must outlive the device.
 */
#pragma once

// An actuator that records what it is asked to do.

#include "platform/haptics/HapticDevice.h"

#include <string>
#include <vector>

struct HapticLog {
    std::vector<RumbleEffect> uploaded;
    std::vector<std::string> calls; // "play 0", "stop 1", "gain 13107", "close"
    int opened = 0;

    std::vector<std::string> plays() const
    {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.starts_with("play"))
                out.push_back(c);
        return out;
    }
};

class FakeHapticDevice : public HapticDevice {
public:
    explicit FakeHapticDevice(HapticLog& log) : m_log(log) { ++m_log.opened; }
    ~FakeHapticDevice() override { m_log.calls.push_back("close"); }
    std::optional<int> upload(const RumbleEffect& effect) override
    {
        m_log.uploaded.push_back(effect);
        // The id is the index into `uploaded`: the first effect gets 0, the second 1, which is
        // what "play 0" and "stop 1" refer to.
        return int(m_log.uploaded.size()) - 1;
    }
    bool play(int id) override { return record("play", id); }
    bool stop(int id) override { return record("stop", id); }
    bool setGain(uint16_t gain) override { return record("gain", gain); }

private:
    bool record(const char* what, int value)
    {
        m_log.calls.push_back(std::string(what) + " " + std::to_string(value));
        return true;
    }
    HapticLog& m_log;
};
