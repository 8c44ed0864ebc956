/*
 * Loads a device identity twice from the same stored settings, first without a modem and then with
 * one, and checks the getters, the header block and the user agent. Modem texts take precedence;
 * the settings serve when no modem is given.
 */
#include "data/SettingsStore.h"
#include "platform/protect/DataProtection.h"
#include "platform/telephony/ModemIdentity.h"
#include "protocol/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(DeviceIdentityTest, ModemTextsWinOverSettingsWhichFillInOtherwise)
{
    fs::path folder = fs::temp_directory_path() / ("pictapost-identity-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        // The inner block destroys the registry and the objects that refer to it before the folder
        // holding its file is removed.
        auto registry = Registry::open(folder / "registry.sqlite");
        ASSERT_TRUE(registry.ok());
        DataProtection protection(KeySource { folder / "user.key", false });
        SettingsStore settings(*registry.value(), protection);
        ASSERT_TRUE(settings.writeText(u"device", u"model", u"SetModel"));
        ASSERT_TRUE(settings.writeText(u"device", u"revision", u"SetRev"));
        ASSERT_TRUE(settings.writeText(u"device", u"subscriber", u"+1555"));

        DeviceIdentity fromSettings = DeviceIdentity::load(std::nullopt, settings);
        EXPECT_EQ(fromSettings.manufacturer(), WString()) << "an unset value is empty";
        EXPECT_EQ(fromSettings.model(), WString(u"SetModel"));
        EXPECT_EQ(fromSettings.serialNumber(), WString());
        // A missing serial number keeps its line with an empty value, and the model line shows
        // SetRev, not SetModel.
        EXPECT_EQ(fromSettings.headerBlock(), WString(u"userNo: +1555\r\nimeiNo: \r\nmodel: SetRev\r\nnation: US\r\nlanguage: en\r\n"));
        EXPECT_EQ(fromSettings.userAgent(), WString(u"SetRev"));

        // The modem texts differ from the stored ones, such as +1999 against +1555, so a text
        // taken from the wrong source would show.
        ModemIdentity modem { "Maker", "ModelM", "Rev9", "IMEI1", "+1999" };
        DeviceIdentity fromModem = DeviceIdentity::load(modem, settings);
        EXPECT_EQ(fromModem.manufacturer(), WString(u"Maker"));
        EXPECT_EQ(fromModem.model(), WString(u"ModelM"));
        EXPECT_EQ(fromModem.headerBlock(), WString(u"userNo: +1999\r\nimeiNo: IMEI1\r\nmodel: Rev9\r\nnation: US\r\nlanguage: en\r\n"))
            << "the model line carries the revision";
        EXPECT_EQ(fromModem.userAgent(), WString(u"Rev9"));
    }
    fs::remove_all(folder);
}

} // namespace
