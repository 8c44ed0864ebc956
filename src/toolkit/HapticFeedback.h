#pragma once

// A short vibration when a touch control is pressed and a firmer one when the press ends
// in a click. One process-wide object, set up on first use: it opens the actuator once,
// uploads the two effects, and follows the user's settings under "ControlPanel\VibeTonz":
// "TouchVibeOn" is read before every effect, "TouchVibeStrength" (0..4) is applied at
// set-up and again whenever it changes. Without an actuator everything is silent.
// User-interface thread only.

#include "platform/haptics/HapticDevice.h"
#include "platform/registry/Registry.h"

#include <functional>
#include <memory>
#include <optional>

class MessageWindow;

enum : int {
    PressEffect = 0,
    ClickEffect = 1,
};

inline constexpr char16_t kVibeKey[] = u"ControlPanel\\VibeTonz";
inline constexpr char16_t kTouchVibeOn[] = u"TouchVibeOn";
inline constexpr char16_t kTouchVibeStrength[] = u"TouchVibeStrength";

class HapticFeedback {
public:
    static HapticFeedback& instance();
    // PressEffect or ClickEffect; any other number only stops what is playing.
    void play(int effect);
    // Releases the device and the settings watch; a later instance() starts afresh.
    static void shutdown();

    // Where the next set-up takes its actuator and settings from (tests); the defaults are
    // the first rumble device and the current user's registry.
    using DeviceOpener = std::function<std::unique_ptr<HapticDevice>()>;
    static void setSources(DeviceOpener openDevice, Registry* registry);

    ~HapticFeedback();

private:
    HapticFeedback(std::unique_ptr<HapticDevice> device, Registry& registry);
    void applyStrength();
    void stopAll();

    std::unique_ptr<HapticDevice> m_device; // null without an actuator
    std::optional<int> m_effects[2];
    Registry& m_registry;
    std::unique_ptr<MessageWindow> m_watcher;
    RegistryWatch m_watch;
};
