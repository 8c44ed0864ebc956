#include "data/InstallationSerial.h"

#include "data/DataFolderLock.h"
#include "platform/base/Files.h"

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSerialDigits = 15;

bool isSerial(const std::string& text)
{
    return text.size() == kSerialDigits && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stored serial, or "" when there is none (or something else stands in the file); an
// error when the file cannot be read: a new serial would make the handset a stranger.
Result<std::string> storedSerial(const fs::path& file)
{
    auto bytes = readFileIfThere(file, 64);
    if (!bytes)
        return Error { bytes.error() };
    if (!bytes.value())
        return std::string();
    std::string text = *bytes.value();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return isSerial(text) ? text : std::string();
}

} // namespace

std::string generateSerial()
{
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string serial;
    for (size_t i = 0; i + 1 < kSerialDigits; ++i)
        serial += char('0' + digit(random));
    // Luhn: from the right of the final number, every second digit (starting beside the
    // check digit) is doubled.
    int sum = 0;
    for (size_t i = 0; i < serial.size(); ++i) {
        int value = serial[serial.size() - 1 - i] - '0';
        if (i % 2 == 0)
            value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        sum += value;
    }
    return serial + char('0' + (10 - sum % 10) % 10);
}

Result<std::string> installationSerial(const fs::path& dataFolder)
{
    const fs::path file = dataFolder / "installation-id";
    if (auto serial = storedSerial(file); !serial || !serial->empty())
        return serial;
    std::error_code ignored;
    fs::create_directories(dataFolder, ignored);
    auto folderLock = lockDataFolder(dataFolder);
    if (!folderLock)
        return Error { folderLock.error() };
    // Another program may have stored one while this one waited for the lock.
    if (auto serial = storedSerial(file); !serial || !serial->empty())
        return serial;
    std::string serial = generateSerial();
    // The relay takes whoever sends it for this handset: only the user may read it. The
    // atomic write keeps the mode of the file it replaces.
    UniqueFd placeholder(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (placeholder.get() >= 0)
        ::fchmod(placeholder.get(), 0600);
    if (Status written = writeFileAtomically(file, serial + "\n"); !written)
        return Error { written.error() };
    return serial;
}
