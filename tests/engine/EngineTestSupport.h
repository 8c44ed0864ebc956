#pragma once

// What the engine tests share: a private data and config folder for the whole process
// (set before anything reads settings or the device identity), fakes of the screens, a
// login to the relay, and picture records of a group.

#include "data/FileStatus.h"
#include "data/ProgressPopup.h"
#include "data/UploadRecord.h"
#include "engine/FrameHost.h"
#include "engine/UpdateQuestion.h"
#include "engine/WaitCursor.h"
#include "platform/win/Window.h"
#include "protocol/NotifyRecorder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class UploadRunner;

// The process's data and config folders (PICTAPOST_DATA_DIR, PICTAPOST_CONFIG_DIR).
const std::filesystem::path& testDataFolder();
const std::filesystem::path& testConfigFolder();

// The screens as the engine sees them, recording what it asks of them in order.
class FakeShell : public Window, public FrameHost, public WaitCursor, public UpdateQuestion {
public:
    HWND window() const override { return handle(); }
    void setBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void bringToFront() override { events.push_back("front"); }
    void sitesChanged() override { events.push_back("sites"); }
    void reservationsChanged() override { events.push_back("reservations"); }
    void show() override { events.push_back("wait"); }
    void hide() override { events.push_back("end wait"); }
    bool askToUpdate(const WString& text, const WString& caption, uint32_t style) override;
    // Timer ticks go to onTimer.
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool answer = true;
    std::vector<std::string> events;
    std::function<void(uint32_t timer)> onTimer;
};

class FakePopup : public NotifyRecorder, public ProgressPopup {
public:
    HWND window() const override { return handle(); }
    void showSiteListUpdate() override { events.push_back("site list"); }
    void showUpload(HWND parent) override { events.push_back(parent ? "upload" : "upload without parent"); }
    void hide() override { events.push_back("hide"); }

    std::vector<std::string> events;
};

// Pumps this thread's messages until the runner is idle and every posted report arrived;
// false when it is still busy after `limit` (a watchdog, never a measurement).
bool pumpUntilIdle(const UploadRunner& runner, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The statuses of the runner's jobs, in order.
std::vector<FileStatus> jobStatuses(const UploadRunner& runner);

// ID and password login of the process's handset on the relay at `server`.
bool loginToRelay(const std::string& server, const std::string& site = "lenspool", const std::string& user = "demo",
    const std::string& password = "lenspool-demo");

// `count` picture files in `folder` and the records of one group of them for `site`.
std::vector<UploadRecord> pictureGroup(const std::filesystem::path& folder, int count, const std::string& groupKey,
    const std::string& site = "lenspool");
