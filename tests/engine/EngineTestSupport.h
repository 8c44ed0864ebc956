#pragma once

// What the engine tests share: a private data and config folder for the whole process
// (set before anything reads settings or the device identity), a window that records
// WM_UPLOAD_NOTIFY, a login to the relay, and picture records of a group.

#include "data/UploadRecord.h"
#include "platform/win/Window.h"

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

class NotifyRecorder : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // (code, value) in arrival order.
    std::vector<std::pair<WPARAM, LPARAM>> messages;
    std::function<void(WPARAM code, LPARAM value)> onNotify;

    int count(WPARAM code) const;
    // The codes 10 to 12 with their values, in order.
    std::vector<std::pair<WPARAM, LPARAM>> fileResults() const;
};

// Pumps this thread's messages until the runner is idle and every posted report arrived;
// false when it is still busy after `limit` (a watchdog, never a measurement).
bool pumpUntilIdle(const UploadRunner& runner, std::chrono::milliseconds limit = std::chrono::seconds(60));

// ID and password login of the process's handset on the relay at `server`.
bool loginToRelay(const std::string& server, const std::string& site = "lenspool", const std::string& user = "demo",
    const std::string& password = "lenspool-demo");

// `count` picture files in `folder` and the records of one group of them for `site`.
std::vector<UploadRecord> pictureGroup(const std::filesystem::path& folder, int count, const std::string& groupKey,
    const std::string& site = "lenspool");
