#include "data/InstallationSerial.h"
#include "data/SettingsStore.h"
#include "data/TempFolder.h"
#include "platform/base/Files.h"
#include "platform/protect/DataProtection.h"
#include "platform/telephony/ModemIdentity.h"
#include "protocol/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(DeviceIdentityTest, ModemTextsWinOverSettingsWhichFillInOtherwise)
{
    fs::path folder = fs::temp_directory_path() / ("pictapost-identity-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        auto registry = Registry::open(folder / "registry.sqlite");
        ASSERT_TRUE(registry.ok());
        DataProtection protection(KeySource { folder / "user.key", false });
        SettingsStore settings(*registry.value(), protection);
        ASSERT_TRUE(settings.writeText(u"device", u"model", u"SetModel"));
        ASSERT_TRUE(settings.writeText(u"device", u"revision", u"SetRev"));
        ASSERT_TRUE(settings.writeText(u"device", u"subscriber", u"+1555"));

        DeviceIdentity fromSettings = DeviceIdentity::load(std::nullopt, settings, folder / "data");
        EXPECT_EQ(fromSettings.manufacturer(), WString()) << "an unset value is empty";
        EXPECT_EQ(fromSettings.model(), WString(u"SetModel"));
        const WString serial = fromSettings.serialNumber();
        EXPECT_EQ(serial.length(), 15u) << "an unset serial is the installation's, never empty";
        EXPECT_EQ(fromSettings.headerBlock(), u"userNo: +1555\r\nimeiNo: " + serial + u"\r\nmodel: SetRev\r\nnation: US\r\nlanguage: en\r\n");
        EXPECT_EQ(fromSettings.userAgent(), WString(u"SetRev"));

        ModemIdentity modem { "Maker", "ModelM", "Rev9", "IMEI1", "+1999" };
        DeviceIdentity fromModem = DeviceIdentity::load(modem, settings, folder / "data");
        EXPECT_EQ(fromModem.manufacturer(), WString(u"Maker"));
        EXPECT_EQ(fromModem.model(), WString(u"ModelM"));
        EXPECT_EQ(fromModem.headerBlock(), WString(u"userNo: +1999\r\nimeiNo: IMEI1\r\nmodel: Rev9\r\nnation: US\r\nlanguage: en\r\n"))
            << "the model line carries the revision";
        EXPECT_EQ(fromModem.userAgent(), WString(u"Rev9"));
    }
    fs::remove_all(folder);
}

bool passesLuhn(const std::string& digits)
{
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        int value = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 1)
            value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        sum += value;
    }
    return sum % 10 == 0;
}

// Without a modem every data folder is a handset of its own: one serial, generated once,
// the same for every program that starts on the folder, also when several start at once.
TEST(DeviceIdentityTest, EachDataFolderKeepsOneGeneratedSerialThatProgramsStartingAtOnceAgreeOn)
{
    TempFolder home;
    const fs::path first = home.path() / "first";
    constexpr int kPrograms = 8;
    int pipes[kPrograms][2];
    pid_t children[kPrograms];
    for (int i = 0; i < kPrograms; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        if (children[i] == 0) {
            auto serial = installationSerial(first);
            std::string line = serial ? serial.value() : "error: " + serial.error();
            (void)!::write(pipes[i][1], line.data(), line.size()); // a child that reads nothing is judged by its output
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::set<std::string> seen;
    for (int i = 0; i < kPrograms; ++i) {
        char buffer[128];
        ssize_t got = ::read(pipes[i][0], buffer, sizeof buffer);
        ::close(pipes[i][0]);
        ::waitpid(children[i], nullptr, 0);
        seen.insert(std::string(buffer, size_t(std::max<ssize_t>(got, 0))));
    }
    ASSERT_EQ(seen.size(), 1u) << "programs starting at once on one folder must agree on one serial; got " << seen.size();
    const std::string serial = *seen.begin();
    ASSERT_EQ(serial.size(), 15u) << serial;
    EXPECT_TRUE(std::all_of(serial.begin(), serial.end(), ::isdigit)) << serial;
    EXPECT_TRUE(passesLuhn(serial)) << serial << " is not in the form of an IMEI";
    EXPECT_EQ(installationSerial(first).value(), serial) << "a later start reads the stored one";
    EXPECT_EQ(fs::status(first / "installation-id").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "whoever reads it can act as this handset at the relay";

    auto second = installationSerial(home.path() / "second");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(second.value(), serial) << "two data folders must not share one identity";

    // A damaged file is replaced by a whole serial, never sent as it stands.
    ASSERT_TRUE(writeFileAtomically(home.path() / "second" / "installation-id", "12ab\n").ok());
    auto mended = installationSerial(home.path() / "second");
    ASSERT_TRUE(mended.ok());
    EXPECT_EQ(mended.value().size(), 15u);
}

} // namespace
