#include "protocol/DeviceIdentity.h"

#include "data/InstallationSerial.h"
#include "data/SettingsStore.h"
#include "platform/base/Debug.h"
#include "platform/base/Paths.h"
#include "platform/telephony/ModemIdentity.h"

namespace {
constexpr char16_t kDeviceKey[] = u"device";
}

DeviceIdentity::DeviceIdentity(WString manufacturer, WString model, WString revision, WString serialNumber, WString subscriberNumber)
    : m_manufacturer(std::move(manufacturer))
    , m_model(std::move(model))
    , m_revision(std::move(revision))
    , m_serialNumber(std::move(serialNumber))
    , m_subscriberNumber(std::move(subscriberNumber))
{
}

DeviceIdentity DeviceIdentity::load(const std::optional<ModemIdentity>& modem, const SettingsStore& settings,
    const std::filesystem::path& dataFolder)
{
    DeviceIdentity identity;
    if (modem) {
        identity = DeviceIdentity(WString::fromUtf8(modem->manufacturer), WString::fromUtf8(modem->model),
            WString::fromUtf8(modem->revision), WString::fromUtf8(modem->serialNumber),
            WString::fromUtf8(modem->subscriberNumber));
    } else {
        auto text = [&](const char16_t* name) { return settings.readText(kDeviceKey, name, {}); };
        identity = DeviceIdentity(text(u"manufacturer"), text(u"model"), text(u"revision"), text(u"serial"), text(u"subscriber"));
    }
    if (identity.m_serialNumber.empty()) {
        auto serial = installationSerial(dataFolder);
        if (!serial)
            debugPrint(u"<Pictapost> installation serial not stored (%s); one for this run only\r\n", WString::fromUtf8(serial.error()));
        identity.m_serialNumber = WString::fromAscii(serial ? serial.value() : generateSerial());
    }
    return identity;
}

const DeviceIdentity& DeviceIdentity::process()
{
    static const DeviceIdentity identity = load(readModemIdentity(), SettingsStore(), paths::dataFolder());
    return identity;
}

WString DeviceIdentity::headerBlock() const
{
    // Each line ends in CR LF, where HttpClient splits the block. An unset text still gives its
    // line, such as "userNo: " with nothing after it.
    return WString::format(u"userNo: %s\r\nimeiNo: %s\r\nmodel: %s\r\nnation: US\r\nlanguage: en\r\n",
        m_subscriberNumber, m_serialNumber, m_revision);
}
