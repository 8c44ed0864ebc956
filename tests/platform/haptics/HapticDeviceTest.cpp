/*
 * Points an environment variable at a plain file, the null device and a missing path in turn, and
 * checks that opening a haptic device gives a null result for all three.
 */
#include "platform/haptics/HapticDevice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

TEST(HapticDevice, FilesThatCannotRumbleAreNoDevice)
{
    auto plainFile = std::filesystem::path(PICTAPOST_BINARY_DIR) / "haptics-not-a-device";
    FILE* f = std::fopen(plainFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    for (std::string path : { plainFile.string(), std::string("/dev/null"), std::string("/nonexistent/event0") }) {
        setenv("PICTAPOST_HAPTICS_DEVICE", path.c_str(), 1);
        EXPECT_EQ(openHapticDevice(), nullptr) << path;
    }
    unsetenv("PICTAPOST_HAPTICS_DEVICE");
}
