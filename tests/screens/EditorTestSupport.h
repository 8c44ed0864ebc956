#pragma once

// What the screen tests share: a headless screen, a private registry and settings, an
// upload folder with a preparer, pictures to pick, and a plain window that hosts rows.

#include "data/SettingsStore.h"
#include "data/TempFolder.h"
#include "engine/MediaPreparer.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct ScreensTest : testing::Test {
    // Made at construction, so that the fixtures' members can be built on the settings.
    ScreensTest()
    {
        EXPECT_FALSE(temp.path().empty());
        registry = std::move(Registry::open(temp.path() / "registry.sqlite").value());
        protection = std::make_unique<DataProtection>(KeySource { temp.path() / "user.key", false });
        settings = std::make_unique<SettingsStore>(*registry, *protection);
        uploadFolder = temp.path() / "Upload";
        std::filesystem::create_directories(uploadFolder);
        std::filesystem::create_directories(temp.path() / "picked");
        preparer = std::make_unique<MediaPreparer>(*settings, uploadFolder,
            [this](const WString& text, const WString&) { messages.push_back(text); });
    }

    // A JPEG of the given size in the "picked" folder.
    WString pickedPicture(const std::string& name, int width = 64, int height = 48,
        const fixtures::Picture& picture = {})
    {
        std::filesystem::path path = temp.path() / "picked" / name;
        EXPECT_TRUE(writeFileAtomically(path, fixtures::jpeg(picture.width ? picture : fixtures::quadrants(width, height))));
        return WString::fromUtf8(path.string());
    }
    static std::filesystem::path screenshot(const std::string& name)
    {
        return std::filesystem::path(PICTAPOST_BINARY_DIR) / ("screens-" + name + ".png");
    }

    TempFolder temp;
    HeadlessDisplay display;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<DataProtection> protection;
    std::unique_ptr<SettingsStore> settings;
    std::filesystem::path uploadFolder;
    std::unique_ptr<MediaPreparer> preparer;
    std::vector<WString> messages;
};
