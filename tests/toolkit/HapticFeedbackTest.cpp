/*
 * Checks how HapticFeedback turns registry settings into calls on an actuator. The fixture gives
 * it a device factory and a registry through setSources(); the first instance() then opens the
 * device, and the calls end up in `log`. Setting changes made while it runs take effect once
 * pending messages are pumped. shutdown() closes the device, so the next instance() starts afresh
 * from the current settings.
 */
#include "FakeHapticDevice.h"
#include "platform/win/Message.h"
#include "toolkit/HapticFeedback.h"

#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

struct HapticFeedbackTest : testing::Test {
    void SetUp() override
    {
        // One database per test process: CTest runs tests side by side.
        file = std::filesystem::path(PICTAPOST_BINARY_DIR) / ("haptics-registry-" + std::to_string(getpid()) + ".sqlite");
        std::filesystem::remove(file);
        auto opened = Registry::open(file);
        ASSERT_TRUE(opened.ok()) << opened.error();
        registry = std::move(*opened);
        HapticFeedback::setSources([this] { return std::make_unique<FakeHapticDevice>(log); }, registry.get());
    }
    void TearDown() override
    {
        // The order matters: shutdown() destroys the device, which still writes "close" to the
        // log, and the sources drop their raw registry pointer before the registry goes.
        HapticFeedback::shutdown();
        HapticFeedback::setSources(nullptr, nullptr);
        registry.reset();
        // SQLite may leave write-ahead log and shared-memory files beside the database, so these
        // go too, after the registry has been closed.
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(file.string() + suffix);
    }
    // A failed ASSERT here leaves just this helper; the calling test carries on.
    void set(const char16_t* name, uint32_t value) { ASSERT_TRUE(registry->setValue(kVibeKey, name, value).ok()); }

    HapticLog log;
    std::filesystem::path file;
    std::unique_ptr<Registry> registry;
};

TEST_F(HapticFeedbackTest, StrengthLevelsMapToDeviceStrength)
{
    // Level n is (n + 1) * 2000 of 10000, given to the device as a gain out of 0xFFFF.
    struct {
        // Level 2 gives 6000 of 10000, and 65535 * 0.6 = 39321. Levels above 4 set no gain at all.
        uint32_t level;
        std::vector<std::string> expected;
    } cases[] = { { 0, { "gain 13107" } }, { 2, { "gain 39321" } }, { 4, { "gain 65535" } }, { 5, {} }, { 77, {} } };
    for (auto& c : cases) {
        log = {};
        set(kTouchVibeStrength, c.level);
        HapticFeedback::instance();
        EXPECT_EQ(log.calls, c.expected) << "level " << c.level;
        // Without this the next level would meet the running instance instead of a fresh start.
        // The "close" it logs is wiped at the top of the loop.
        HapticFeedback::shutdown();
    }
}

TEST_F(HapticFeedbackTest, OffOrMissingSettingPlaysNothingButTheDeviceIsOpened)
{
    HapticFeedback::instance().play(PressEffect);
    set(kTouchVibeOn, 0);
    HapticFeedback::instance().play(ClickEffect);
    set(kTouchVibeOn, 2);
    // A value of 2 counts as off, just like 0 and a missing value.
    HapticFeedback::instance().play(ClickEffect);
    EXPECT_EQ(log.opened, 1) << "the device is opened once, on first use";
    EXPECT_EQ(log.uploaded.size(), 2u);
    EXPECT_TRUE(log.plays().empty());
    EXPECT_LT(log.uploaded[0].strongMagnitude, log.uploaded[1].strongMagnitude) << "the click is firmer than the press";
}

TEST_F(HapticFeedbackTest, EachEffectStopsWhatStillPlays)
{
    set(kTouchVibeOn, 1);
    auto& haptics = HapticFeedback::instance();
    haptics.play(PressEffect);
    haptics.play(ClickEffect);
    // Id 9 has no effect behind it: both uploaded effects are stopped, but no play follows.
    haptics.play(9);
    std::vector<std::string> expected { "stop 0", "stop 1", "play 0", "stop 0", "stop 1", "play 1", "stop 0", "stop 1" };
    EXPECT_EQ(log.calls, expected);
}

TEST_F(HapticFeedbackTest, StrengthChangesApplyWhileRunning)
{
    set(kTouchVibeStrength, 1);
    HapticFeedback::instance();
    // Drops the gain set at start, 26214 for level 1, so that just later changes are counted.
    log.calls.clear();
    set(kTouchVibeStrength, 3);
    set(kTouchVibeOn, 1); // another value of the key: no strength change
    pumpPendingMessages();
    EXPECT_EQ(log.calls, std::vector<std::string> { "gain 52428" });
    set(kTouchVibeStrength, 5);
    pumpPendingMessages();
    EXPECT_EQ(log.calls.size(), 1u) << "an out-of-range level leaves the strength";

    HapticFeedback::shutdown();
    set(kTouchVibeStrength, 0);
    // A watch still alive would add "gain 13107" for level 0 here.
    pumpPendingMessages();
    EXPECT_EQ(log.calls, (std::vector<std::string> { "gain 52428", "stop 0", "stop 1", "close" }))
        << "shutdown stops the effects, closes the device, and the watch is gone";
}

TEST_F(HapticFeedbackTest, WithoutAnActuatorEverythingIsSilentAndWorks)
{
    HapticFeedback::setSources([] { return std::unique_ptr<HapticDevice>(); }, registry.get());
    set(kTouchVibeOn, 1);
    set(kTouchVibeStrength, 2);
    HapticFeedback::instance().play(PressEffect);
    set(kTouchVibeStrength, 3);
    pumpPendingMessages();
    HapticFeedback::instance().play(ClickEffect);
    EXPECT_EQ(log.opened, 0);
}

} // namespace
