#include "toolkit/HapticFeedback.h"

#include "platform/win/MessageWindow.h"

namespace {

// The two effects: a light tick on press, a firmer one on click.
constexpr RumbleEffect kEffects[2] = {
    { 15, 0x5000, 0x3000 },
    { 35, 0xA000, 0x6000 },
};
// Strength levels 0..4 as the device strength 2000..10000 out of 10000.
constexpr uint32_t kStrengthLevels = 5;
constexpr uint32_t kStrengthStep = 2000;
constexpr uint32_t kFullStrength = 10000;
constexpr uint32_t WM_APPLY_STRENGTH = WM_USER + 1;

std::unique_ptr<HapticFeedback> gInstance;
HapticFeedback::DeviceOpener gOpenDevice;
Registry* gRegistry = nullptr;

// Gives nothing for a value that is absent or not a number, so play() treats a missing switch as
// off.
std::optional<uint32_t> readNumber(Registry& registry, const char16_t* name)
{
    auto value = registry.queryValue(kVibeKey, name);
    if (!value.ok() || !value->number())
        return std::nullopt;
    return *value->number();
}

} // namespace

HapticFeedback& HapticFeedback::instance()
{
    if (!gInstance) {
        auto device = gOpenDevice ? gOpenDevice() : openHapticDevice();
        gInstance.reset(new HapticFeedback(std::move(device), gRegistry ? *gRegistry : Registry::currentUser()));
    }
    return *gInstance;
}

void HapticFeedback::shutdown()
{
    gInstance.reset();
}

// Does not touch an existing instance. The registry is kept by reference once used, so it must
// outlive the instance built on it.
void HapticFeedback::setSources(DeviceOpener openDevice, Registry* registry)
{
    gOpenDevice = std::move(openDevice);
    gRegistry = registry;
}

HapticFeedback::HapticFeedback(std::unique_ptr<HapticDevice> device, Registry& registry)
    : m_device(std::move(device))
    , m_registry(registry)
    , m_watcher(std::make_unique<MessageWindow>([this](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APPLY_STRENGTH)
            applyStrength();
        return 0;
    }))
{
    if (m_device) {
        for (int i = 0; i < 2; ++i)
            m_effects[i] = m_device->upload(kEffects[i]);
    }
    // The registry announces changes on the writing thread; the post brings them to ours.
    HWND watcher = m_watcher->handle();
    // The callback captures only the window handle, not this, because it runs on the writing
    // thread.
    m_watch = m_registry.watch(kVibeKey, [watcher](const WString&, const WString& name) {
        if (name.equalsNoCase(kTouchVibeStrength))
            postMessage(watcher, WM_APPLY_STRENGTH);
    });
    // Runs after the watch is in place, so a change made during set-up is either read here or
    // posted.
    applyStrength();
}

HapticFeedback::~HapticFeedback()
{
    // The watch goes first, so no callback posts to the window while the members are being
    // destroyed.
    m_watch = {};
    stopAll();
}

void HapticFeedback::applyStrength()
{
    auto level = readNumber(m_registry, kTouchVibeStrength);
    if (!m_device || !level || *level >= kStrengthLevels)
        return; // the device keeps the strength it has
    // Level 2 gives 6000, which scales to 6000 * 65535 / 10000 = 39321; the largest product,
    // 655350000, still fits 32 bits.
    uint32_t strength = (*level + 1) * kStrengthStep;
    (void)m_device->setGain(uint16_t(strength * 0xFFFF / kFullStrength)); // an actuator that refuses is felt as silence
}

void HapticFeedback::stopAll()
{
    if (!m_device)
        return;
    for (auto& id : m_effects)
        if (id)
            (void)m_device->stop(*id); // an effect that goes on ends by itself
}

void HapticFeedback::play(int effect)
{
    if (readNumber(m_registry, kTouchVibeOn) != 1u)
        return;
    stopAll();
    if (effect != PressEffect && effect != ClickEffect)
        return;
    if (m_device && m_effects[effect])
        (void)m_device->play(*m_effects[effect]); // an actuator that refuses is felt as silence
}
