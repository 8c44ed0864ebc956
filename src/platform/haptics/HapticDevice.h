#pragma once

// A vibration actuator: rumble effects uploaded once and played by id, with an overall
// strength. The real one is an evdev force-feedback device; tests give their own.

#include <cstdint>
#include <memory>
#include <optional>

struct RumbleEffect {
    uint16_t durationMs = 0;
    uint16_t strongMagnitude = 0; // 0..0xFFFF
    uint16_t weakMagnitude = 0;
};

class HapticDevice {
public:
    virtual ~HapticDevice() = default;
    // The id to play it by; nothing when the device refuses it.
    virtual std::optional<int> upload(const RumbleEffect& effect) = 0;
    virtual bool play(int effectId) = 0;
    virtual bool stop(int effectId) = 0;
    // 0..0xFFFF, applied to every effect.
    virtual bool setGain(uint16_t gain) = 0;
};

// The first /dev/input/event* device that can rumble, or the device named by
// $PICTAPOST_HAPTICS_DEVICE; null when there is none (a handset without an actuator).
std::unique_ptr<HapticDevice> openHapticDevice();
