#pragma once

// Why files of upload groups failed, kept in a file beside upload.xml so that a later look at
// a group (the command line's status, the detail screen) can say why. Reasons are kept per
// group until the group is wholly sent or deleted (forget).

#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <map>

class UploadFailures {
public:
    // "upload-failures.xml" in the folder of upload.xml.
    static std::filesystem::path fileBeside(const std::filesystem::path& queueFile);

    // Adds or replaces the reason of one file of a group, written atomically under the lock
    // of the folder that holds it. False when the file could not be written or the folder
    // stayed locked; the old one is then untouched.
    [[nodiscard]] static bool record(const std::filesystem::path& file, const WString& groupKey, int64_t number, const WString& reason);
    // The same, for a caller that holds the folder's lock.
    [[nodiscard]] static bool recordHeld(const std::filesystem::path& file, const WString& groupKey, int64_t number, const WString& reason);
    // Drops every reason of the group. Call with the folder's lock held.
    [[nodiscard]] static bool forget(const std::filesystem::path& file, const WString& groupKey);

    // The group's reasons by file number; empty when the file is missing or unreadable.
    static std::map<int64_t, WString> load(const std::filesystem::path& file, const WString& groupKey);
};
