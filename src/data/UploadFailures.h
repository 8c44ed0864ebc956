#pragma once

// Why files of the newest upload group failed, kept in a file beside upload.xml so that a
// later look at the group (the command line's status, the detail screen) can say why. Only
// one group's reasons are kept: recording a reason for another group starts afresh.

#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <map>

class UploadFailures {
public:
    // "upload-failures.xml" in the folder of upload.xml.
    static std::filesystem::path fileBeside(const std::filesystem::path& queueFile);

    // Adds or replaces the reason of one file of the group, written atomically under the lock
    // of the folder that holds it. False when the file could not be written or the folder
    // stayed locked; the old one is then untouched.
    static bool record(const std::filesystem::path& file, const WString& groupKey, int64_t number, const WString& reason);

    // By file number; empty when the file is missing, unreadable or of another group.
    static std::map<int64_t, WString> load(const std::filesystem::path& file, const WString& groupKey);
};
