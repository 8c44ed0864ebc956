#pragma once

// The handset's identity texts, sent as header lines with every request: from the modem
// when ModemManager answers on the system bus, otherwise from the settings under the sub key
// "device" ("manufacturer", "model", "revision", "serial", "subscriber"); empty when unset,
// except the serial number: without one the data folder's installation serial stands in, so
// that no two installations look like one handset to the relay.

#include "platform/base/WString.h"

#include <filesystem>
#include <optional>

class SettingsStore;
struct ModemIdentity;

class DeviceIdentity {
public:
    DeviceIdentity() = default;
    DeviceIdentity(WString manufacturer, WString model, WString revision, WString serialNumber, WString subscriberNumber);

    // The modem's texts when there is a modem, else the settings'; the serial number, when
    // neither gives one, that of the installation in `dataFolder`.
    static DeviceIdentity load(const std::optional<ModemIdentity>& modem, const SettingsStore& settings,
        const std::filesystem::path& dataFolder);
    // The process-wide identity, read once on first use (ModemManager, then the settings,
    // the data folder in use).
    static const DeviceIdentity& process();

    const WString& manufacturer() const { return m_manufacturer; }
    const WString& model() const { return m_model; }
    const WString& revision() const { return m_revision; }
    const WString& serialNumber() const { return m_serialNumber; }
    const WString& subscriberNumber() const { return m_subscriberNumber; }

    // The header lines of every request. The relay knows handsets by their software
    // revision, so the "model" line carries the revision, not the model text.
    WString headerBlock() const;
    // The user agent of every connection: the revision text as well.
    const WString& userAgent() const { return m_revision; }

private:
    WString m_manufacturer;
    WString m_model;
    WString m_revision;
    WString m_serialNumber;
    WString m_subscriberNumber;
};
