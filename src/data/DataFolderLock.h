#pragma once

// The application and pictapost-send may run at once on one data folder. Every
// read-modify-write of its shared files (upload.xml, sites.xml, the reservation folder, the
// prepared copies) is made while holding this lock, briefly and never across a request to
// the relay.

#include "platform/base/FileLock.h"
#include "platform/base/Files.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr std::chrono::seconds kDataFolderLockWait { 5 };

// The exclusive lock of the data folder at `folder` (its ".lock" file). When another process
// holds it longer than kDataFolderLockWait, an error that says so; the caller then changes
// nothing. A folder that cannot be written is named as such, never as busy.
Result<FileLock> lockDataFolder(const std::filesystem::path& folder,
    std::chrono::milliseconds wait = kDataFolderLockWait);

// Why nothing can be written in `folder` (called `name`), in words for the user ("the data
// folder ... is read-only; ...", "no space left on the device holding the data folder ...;
// ..."); nothing when it takes a write.
std::optional<std::string> writeTrouble(const std::filesystem::path& folder, const std::string& name);
// The first of the data and the settings folder that takes no write.
std::optional<std::string> foldersTrouble(const std::filesystem::path& dataFolder, const std::filesystem::path& settingsFolder);

// At a program's start: foldersTrouble(); when there is none, and no other program holds the
// data folder's lock, the temporaries that killed writers left in the data folder and its
// folders of kept files are removed.
std::optional<std::string> startOnFolders(const std::filesystem::path& dataFolder, const std::filesystem::path& settingsFolder);
