#pragma once

// The world of the touch-item tests: a headless display on a fake clock, the haptics on a
// recording actuator, trace lines caught in a file, and an owner window that records the
// WM_COMMAND notifications of its items.

#include "FakeHapticDevice.h"
#include "data/TempFolder.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/win/TickSource.h"
#include "toolkit/HapticFeedback.h"
#include "toolkit/SkinDrawing.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>

struct Notice {
    uint32_t id;
    uint32_t code;
    friend bool operator==(const Notice&, const Notice&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Notice& n) { return out << "(" << n.id << ", " << n.code << ")"; }
};

class ItemOwner : public Window {
public:
    std::vector<Notice> notices;
    // Runs inside the handler: a sent TBN_REPEAT is still being handled while it runs.
    std::function<void(const Notice&)> onCommand;
    Colour page = 0xFFFFFF;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_COMMAND: {
            EXPECT_EQ(lParam, 0) << "touch notifications carry no second parameter";
            Notice notice { uint32_t(loWord(wParam)), uint32_t(hiWord(wParam)) };
            notices.push_back(notice);
            if (onCommand)
                onCommand(notice);
            return 0;
        }
        case WM_PAINT: {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), page);
            return 0;
        }
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

struct TouchFixture : testing::Test {
    void SetUp() override
    {
        ::setenv("PICTAPOST_DEBUG", traceFile().c_str(), 1);
        auto opened = Registry::open(folder.path() / "registry.sqlite");
        ASSERT_TRUE(opened.ok()) << opened.error();
        userRegistry = std::move(*opened);
        ASSERT_TRUE(userRegistry->setValue(kVibeKey, kTouchVibeOn, uint32_t(1)).ok());
        HapticFeedback::setSources([this] { return std::make_unique<FakeHapticDevice>(haptics); }, userRegistry.get());
        ASSERT_TRUE(owner.create({ u"TouchItemOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        display.runUntilIdle();
    }
    void TearDown() override
    {
        HapticFeedback::shutdown();
        HapticFeedback::setSources(nullptr, nullptr);
        ::unsetenv("PICTAPOST_DEBUG");
    }

    std::string traceFile() const { return (folder.path() / "trace.log").string(); }
    // The debug lines written so far.
    std::vector<std::string> traceLines() const
    {
        std::ifstream in(traceFile(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        std::string text = all.str();
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }

    static Point onScreen(const Window& window, Point client) { return window.clientToScreen(client); }
    uint32_t pixelAt(const Window& window, Point client) const
    {
        Point p = onScreen(window, client);
        return display.pixel(p.x, p.y) & 0xFFFFFF;
    }
    // Pixels of `window` (from its client origin) that differ from the resource bitmap,
    // leaving out the bitmap's magenta ones; -1 when the bitmap does not exist.
    int mismatchesWithBitmap(const Window& window, int resource) const
    {
        Bitmap bitmap = loadBitmapResource(resource);
        if (bitmap.isEmpty())
            return -1;
        int mismatches = 0;
        Rect area = Rect { 0, 0, bitmap.width(), bitmap.height() }.intersected(window.clientRect());
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                uint32_t want = bitmap.pixel(x, y) & 0xFFFFFF;
                if (want != kMagenta && pixelAt(window, { x, y }) != want)
                    ++mismatches;
            }
        return mismatches;
    }

    FakeTickSource clock; // first: before any window takes a timer
    HeadlessDisplay display;
    TempFolder folder;
    HapticLog haptics;
    std::unique_ptr<Registry> userRegistry;
    ItemOwner owner;
};
