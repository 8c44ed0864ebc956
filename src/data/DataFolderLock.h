#pragma once

// The application and pictapost-send may run at once on one data folder. Every
// read-modify-write of its shared files (upload.xml, sites.xml, the reservation folder, the
// prepared copies) is made while holding this lock, briefly and never across a request to
// the relay.

#include "platform/base/FileLock.h"

#include <chrono>
#include <filesystem>

inline constexpr std::chrono::seconds kDataFolderLockWait { 5 };

// The exclusive lock of the data folder at `folder` (its ".lock" file). When another process
// holds it longer than kDataFolderLockWait, an error that says so; the caller then changes
// nothing.
Result<FileLock> lockDataFolder(const std::filesystem::path& folder,
    std::chrono::milliseconds wait = kDataFolderLockWait);
