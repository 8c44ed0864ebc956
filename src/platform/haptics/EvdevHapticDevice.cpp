/*
 * Drives a rumble motor through the Linux force-feedback interface: openHapticDevice picks an
 * event file, and open keeps it only if the kernel reports rumble support. Effects are uploaded by
 * an ioctl that hands back an id; play, stop and gain are then input events written to the same
 * descriptor, which the object owns until it is destroyed.
 */
#include "platform/haptics/EvdevHapticDevice.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool hasBit(const unsigned long* bits, int bit)
{
    // With 64-bit longs, bit 80 is bit 16 of element 1.
    constexpr int kBitsPerLong = sizeof(unsigned long) * 8;
    return (bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1;
}

} // namespace

std::unique_ptr<EvdevHapticDevice> EvdevHapticDevice::open(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    unsigned long features[(FF_MAX + 1) / (sizeof(unsigned long) * 8) + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_FF, sizeof features), features) < 0 || !hasBit(features, FF_RUMBLE)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<EvdevHapticDevice>(new EvdevHapticDevice(fd));
}

EvdevHapticDevice::~EvdevHapticDevice()
{
    // The effects are removed while the descriptor is still open, since the ioctl needs it.
    for (int id : m_uploaded)
        ioctl(m_fd, EVIOCRMFF, id);
    ::close(m_fd);
}

std::optional<int> EvdevHapticDevice::upload(const RumbleEffect& effect)
{
    ff_effect ff {};
    ff.type = FF_RUMBLE;
    // An id of -1 asks the kernel for a new slot; it writes the id it chose back into the struct.
    ff.id = -1;
    ff.replay.length = effect.durationMs;
    ff.u.rumble.strong_magnitude = effect.strongMagnitude;
    ff.u.rumble.weak_magnitude = effect.weakMagnitude;
    if (ioctl(m_fd, EVIOCSFF, &ff) < 0)
        return std::nullopt;
    m_uploaded.push_back(ff.id);
    return ff.id;
}

bool EvdevHapticDevice::play(int effectId)
{
    // The value is a repeat count: 1 plays the effect once, and 0 in stop() ends it.
    return write(EV_FF, uint16_t(effectId), 1);
}

bool EvdevHapticDevice::stop(int effectId)
{
    return write(EV_FF, uint16_t(effectId), 0);
}

bool EvdevHapticDevice::setGain(uint16_t gain)
{
    return write(EV_FF, FF_GAIN, gain);
}

bool EvdevHapticDevice::write(uint16_t type, uint16_t code, int32_t value)
{
    input_event event {};
    event.type = type;
    event.code = code;
    event.value = value;
    return ::write(m_fd, &event, sizeof event) == ssize_t(sizeof event);
}

std::unique_ptr<HapticDevice> openHapticDevice()
{
    // When the chosen device cannot be opened the result is null; the scan below is not tried
    // instead.
    if (const char* chosen = std::getenv("PICTAPOST_HAPTICS_DEVICE"))
        return EvdevHapticDevice::open(chosen);
    std::error_code error;
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error))
        if (entry.path().filename().string().starts_with("event"))
            candidates.push_back(entry.path());
    // event2 before event10.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // Skips the five letters of "event" and compares the numbers; as text, event10 would come
        // before event2.
        return std::atoi(a.filename().c_str() + 5) < std::atoi(b.filename().c_str() + 5);
    });
    for (const auto& path : candidates)
        if (auto device = EvdevHapticDevice::open(path))
            return device;
    return nullptr;
}
