#pragma once

// The identity texts of the handset's cellular modem, from ModemManager on the system bus
// (the first modem it lists). Nothing when there is no system bus, ModemManager does not
// run or has no modem, or the bus does not answer within the time limit; start-up must not
// hang on a slow bus.

#include <chrono>
#include <optional>
#include <string>

struct ModemIdentity {
    std::string manufacturer;
    std::string model;
    std::string revision;
    std::string serialNumber;     // the equipment identifier (IMEI)
    std::string subscriberNumber; // the first of the modem's own numbers
};

std::optional<ModemIdentity> readModemIdentity(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
