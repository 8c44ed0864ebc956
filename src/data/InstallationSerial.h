#pragma once

// A handset that cannot read its modem still needs a serial number of its own: the relay
// tells handsets apart by it, and two installations that both sent none would share one
// login and one upload history. Each data folder gets one, generated once in the form of an
// IMEI (fifteen digits, the last a Luhn check digit) and kept in "installation-id" there.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>

// The data folder's serial, generated and stored under the folder's lock when it has none
// yet, so two programs starting at once agree on one. An error when it cannot be stored.
Result<std::string> installationSerial(const std::filesystem::path& dataFolder);

// Fifteen random digits whose last one is the Luhn check digit of the others.
std::string generateSerial();
