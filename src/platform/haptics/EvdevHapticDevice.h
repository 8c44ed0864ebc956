#pragma once

// An evdev force-feedback device (FF_RUMBLE), opened for writing.

#include "platform/haptics/HapticDevice.h"

#include <filesystem>
#include <vector>

class EvdevHapticDevice : public HapticDevice {
public:
    // Null when the file cannot be opened or cannot rumble.
    static std::unique_ptr<EvdevHapticDevice> open(const std::filesystem::path& path);
    ~EvdevHapticDevice() override;

    std::optional<int> upload(const RumbleEffect& effect) override;
    bool play(int effectId) override;
    bool stop(int effectId) override;
    bool setGain(uint16_t gain) override;

private:
    explicit EvdevHapticDevice(int fd) : m_fd(fd) {}
    bool write(uint16_t type, uint16_t code, int32_t value);

    int m_fd;
    std::vector<int> m_uploaded;
};
